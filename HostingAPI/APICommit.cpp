/*
 * Maps a commit's JSON onto the model through a table built on first use. Only the SHA is required
 * there, so the object id is filled in from it once decoding is done.
 */
#include "APICommit.h"

#include "ModelClass.h"

const ModelClass &APICommit::staticModelClass()
{
    static const ModelClass modelClass([] {
        ModelClass::Definition definition(QStringLiteral("APICommit"), 1, &APIObject::staticModelClass(),
                                          [] { return std::make_shared<APICommit>(); });
        definition.property(&APICommit::m_sha, QStringLiteral("sha"), QStringLiteral("sha"))
            .property(&APICommit::m_message, QStringLiteral("message"), QStringLiteral("commit.message"))
            .property(&APICommit::m_authorLogin, QStringLiteral("authorLogin"), QStringLiteral("author.login"))
            .requireInJSON({QStringLiteral("sha")});
        return definition;
    }());
    return modelClass;
}

void APICommit::didDecodeJSON(const ModelDecodingContext &context)
{
    APIObject::didDecodeJSON(context);
    // Without an id, APIObject::isEqual would compare commits by all their values instead of by
    // SHA and server.
    setObjectID(m_sha);
}
