#pragma once

#include "APIObject.h"

#include <QUrl>

#include <memory>

// The state of an issue, and the filter of an issue listing.
enum class APIIssueState { Open = 0, Closed = 1 };
enum class APIIssueStateFilter { Open = 0, Closed = 1, All = 2 };

// An issue of a hosted repository: number, title, state and web page.
class APIIssue : public APIObject {
    VL_MODEL_CLASS

public:
    qint64 number() const { return m_number; }
    void setNumber(qint64 value) { m_number = value; }
    QString title() const { return m_title; }
    void setTitle(const QString &value) { m_title = value; }
    // "open" or "closed"
    QString stateName() const { return m_state; }
    void setStateName(const QString &value) { m_state = value; }
    QUrl htmlURL() const { return m_htmlURL; }
    void setHTMLURL(const QUrl &value) { m_htmlURL = value; }

    APIIssueState state() const;

private:
    qint64 m_number = 0;
    QString m_title;
    QString m_state;
    QUrl m_htmlURL;
};

using APIIssuePtr = std::shared_ptr<APIIssue>;
