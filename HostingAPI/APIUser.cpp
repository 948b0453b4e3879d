/*
 * Describes users to the model layer on top of APIEntity and builds a provisional user from a
 * typed login.
 */
#include "APIUser.h"

#include "ModelClass.h"

const ModelClass &APIUser::staticModelClass()
{
    static const ModelClass modelClass([] {
        ModelClass::Definition definition(QStringLiteral("APIUser"), 1, &APIEntity::staticModelClass(),
                                          [] { return std::make_shared<APIUser>(); });
        // Registered without a JSON key, unlike the required login, which is inherited.
        definition.property(&APIUser::m_rawLogin, QStringLiteral("rawLogin"))
            .requireInJSON({QStringLiteral("objectID"), QStringLiteral("login")});
        return definition;
    }());
    return modelClass;
}

std::shared_ptr<APIUser> APIUser::userWithRawLogin(const QString &rawLogin, const APIServer &server)
{
    auto user = std::make_shared<APIUser>();
    user->setRawLogin(rawLogin);
    // The typed text also serves as the login; no objectID is set here.
    user->setLogin(rawLogin);
    user->setServer(server);
    return user;
}
