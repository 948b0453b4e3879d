/*
 * Registers a team's name and slug on top of the definition of APIObject, in one ModelClass built
 * on first use.
 */
#include "APITeam.h"

#include "ModelClass.h"

const ModelClass &APITeam::staticModelClass()
{
    static const ModelClass modelClass([] {
        ModelClass::Definition definition(QStringLiteral("APITeam"), 1, &APIObject::staticModelClass(),
                                          [] { return std::make_shared<APITeam>(); });
        // The slug is not among the required keys, so it can be empty.
        definition.property(&APITeam::m_name, QStringLiteral("name"), QStringLiteral("name"))
            .property(&APITeam::m_slug, QStringLiteral("slug"), QStringLiteral("slug"))
            .requireInJSON({QStringLiteral("objectID"), QStringLiteral("name")});
        return definition;
    }());
    return modelClass;
}
