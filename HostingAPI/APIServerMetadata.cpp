/*
 * Tells the model layer which JSON key fills the optional password flag, through a ModelClass that
 * is built on the first call and shared by later ones.
 */
#include "APIServerMetadata.h"

#include "ModelClass.h"

const ModelClass &APIServerMetadata::staticModelClass()
{
    static const ModelClass modelClass([] {
        ModelClass::Definition definition(QStringLiteral("APIServerMetadata"), 1, nullptr,
                                          [] { return std::make_shared<APIServerMetadata>(); });
        definition.property(&APIServerMetadata::m_verifiablePasswordAuthentication,
                            QStringLiteral("verifiablePasswordAuthentication"),
                            QStringLiteral("verifiable_password_authentication"));
        return definition;
    }());
    return modelClass;
}
