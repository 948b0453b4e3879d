/*
 * Binds the two membership members to their stored names and server paths in a model class built
 * once, which extends the APIObject definition instead of repeating it.
 */
#include "VLOrgMembership.h"

#include "ModelClass.h"

const ModelClass &VLOrgMembership::staticModelClass()
{
    static const ModelClass modelClass([] {
        ModelClass::Definition definition(QStringLiteral("VLOrgMembership"), 1, &APIObject::staticModelClass(),
                                          [] { return std::make_shared<VLOrgMembership>(); });
        // The dotted path reaches into the nested "permissions" object.
        definition
            .property(&VLOrgMembership::m_organization, QStringLiteral("organization"), QStringLiteral("organization"))
            .property(&VLOrgMembership::m_canCreateRepository, QStringLiteral("_canCreateRepository"),
                      QStringLiteral("permissions.can_create_repository"));
        return definition;
    }());
    return modelClass;
}
