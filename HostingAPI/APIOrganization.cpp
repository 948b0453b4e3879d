/*
 * Adds teams to the values inherited through APIEntity's table, and requires an id and a login in
 * the JSON, which that parent table does not ask for.
 */
#include "APIOrganization.h"

#include "ModelClass.h"

const ModelClass &APIOrganization::staticModelClass()
{
    static const ModelClass modelClass([] {
        ModelClass::Definition definition(QStringLiteral("APIOrganization"), 1, &APIEntity::staticModelClass(),
                                          [] { return std::make_shared<APIOrganization>(); });
        definition.property(&APIOrganization::m_teams, QStringLiteral("teams"))
            .requireInJSON({QStringLiteral("objectID"), QStringLiteral("login")});
        return definition;
    }());
    return modelClass;
}
