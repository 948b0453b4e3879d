/*
 * Maps a pull request's nested JSON onto one flat object: dotted paths such as "head.ref" and
 * "base.repo" reach into the head and base objects, so branches and repositories sit beside the
 * number and title.
 */
#include "APIPullRequest.h"

#include "ModelClass.h"

const ModelClass &APIPullRequest::staticModelClass()
{
    static const ModelClass modelClass([] {
        ModelClass::Definition definition(QStringLiteral("APIPullRequest"), 1, &APIObject::staticModelClass(),
                                          [] { return std::make_shared<APIPullRequest>(); });
        // Only the id and number are required. The head repository has to stay optional, or a pull
        // request whose fork was deleted could not be read; callers must check that pointer for
        // null.
        definition.property(&APIPullRequest::m_number, QStringLiteral("number"), QStringLiteral("number"))
            .property(&APIPullRequest::m_title, QStringLiteral("title"), QStringLiteral("title"))
            .property(&APIPullRequest::m_body, QStringLiteral("body"), QStringLiteral("body"))
            .property(&APIPullRequest::m_state, QStringLiteral("state"), QStringLiteral("state"),
                      ModelPropertyOptions::oneOf({QStringLiteral("open"), QStringLiteral("closed")}))
            .property(&APIPullRequest::m_htmlURL, QStringLiteral("htmlURL"), QStringLiteral("html_url"))
            .property(&APIPullRequest::m_headBranch, QStringLiteral("headBranch"), QStringLiteral("head.ref"))
            .property(&APIPullRequest::m_headRepository, QStringLiteral("headRepository"), QStringLiteral("head.repo"))
            .property(&APIPullRequest::m_baseBranch, QStringLiteral("baseBranch"), QStringLiteral("base.ref"))
            .property(&APIPullRequest::m_baseRepository, QStringLiteral("baseRepository"), QStringLiteral("base.repo"))
            .requireInJSON({QStringLiteral("objectID"), QStringLiteral("number")});
        return definition;
    }());
    return modelClass;
}
