/*
 * Describes a plan's values in a table without a parent or required entries, so a plan has no
 * object id or server and compares as a plain Model.
 */
#include "APIPlan.h"

#include "ModelClass.h"

const ModelClass &APIPlan::staticModelClass()
{
    static const ModelClass modelClass([] {
        ModelClass::Definition definition(QStringLiteral("APIPlan"), 1, nullptr,
                                          [] { return std::make_shared<APIPlan>(); });
        definition.property(&APIPlan::m_name, QStringLiteral("name"), QStringLiteral("name"))
            .property(&APIPlan::m_privateRepos, QStringLiteral("privateRepos"), QStringLiteral("private_repos"));
        return definition;
    }());
    return modelClass;
}
