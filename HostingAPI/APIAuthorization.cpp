/*
 * Describes the authorization to the JSON model layer, with a token that an answer must contain
 * and that is marked as a secret.
 */
#include "APIAuthorization.h"

#include "ModelClass.h"

const ModelClass &APIAuthorization::staticModelClass()
{
    // The function-local static builds the definition once, on first use.
    static const ModelClass modelClass([] {
        ModelClass::Definition definition(QStringLiteral("APIAuthorization"), 1, &APIObject::staticModelClass(),
                                          [] { return std::make_shared<APIAuthorization>(); });
        definition
            .property(&APIAuthorization::m_token, QStringLiteral("token"), QStringLiteral("token"),
                      ModelPropertyOptions::secretValue())
            .requireInJSON({QStringLiteral("token")});
        return definition;
    }());
    return modelClass;
}
