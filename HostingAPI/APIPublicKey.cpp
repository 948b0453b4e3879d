/*
 * Maps a key's JSON onto the model, with the key text read from "key". Only the object id is
 * required, so callers can't count on a title or key text.
 */
#include "APIPublicKey.h"

#include "ModelClass.h"

const ModelClass &APIPublicKey::staticModelClass()
{
    static const ModelClass modelClass([] {
        ModelClass::Definition definition(QStringLiteral("APIPublicKey"), 1, &APIObject::staticModelClass(),
                                          [] { return std::make_shared<APIPublicKey>(); });
        definition.property(&APIPublicKey::m_title, QStringLiteral("title"), QStringLiteral("title"))
            .property(&APIPublicKey::m_publicKey, QStringLiteral("publicKey"), QStringLiteral("key"))
            .requireInJSON({QStringLiteral("objectID")});
        return definition;
    }());
    return modelClass;
}
