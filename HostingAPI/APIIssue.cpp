/*
 * Reads issues from JSON and turns their state text into the enum. The required entries are
 * property names, not JSON keys: the JSON's "state" is listed as "stateName" and its "id" as
 * "objectID".
 */
#include "APIIssue.h"

#include "ModelClass.h"

const ModelClass &APIIssue::staticModelClass()
{
    static const ModelClass modelClass([] {
        ModelClass::Definition definition(QStringLiteral("APIIssue"), 1, &APIObject::staticModelClass(),
                                          [] { return std::make_shared<APIIssue>(); });
        definition.property(&APIIssue::m_number, QStringLiteral("number"), QStringLiteral("number"))
            .property(&APIIssue::m_title, QStringLiteral("title"), QStringLiteral("title"))
            .property(&APIIssue::m_state, QStringLiteral("stateName"), QStringLiteral("state"),
                      ModelPropertyOptions::oneOf({QStringLiteral("open"), QStringLiteral("closed")}))
            .property(&APIIssue::m_htmlURL, QStringLiteral("htmlURL"), QStringLiteral("html_url"))
            .requireInJSON({QStringLiteral("objectID"), QStringLiteral("number"), QStringLiteral("stateName")});
        return definition;
    }());
    return modelClass;
}

APIIssueState APIIssue::state() const
{
    // Any text but exactly "closed" counts as open, including the empty state of a newly made
    // issue.
    return m_state == QLatin1String("closed") ? APIIssueState::Closed : APIIssueState::Open;
}
