#pragma once

#include "APIObject.h"
#include "APIRepository.h"

#include <QUrl>

#include <memory>

// A pull request: its number, title, body and state, its web page, and its head and base, each a
// branch name in a repository (the head repository is absent when the fork was deleted).
class APIPullRequest : public APIObject {
    VL_MODEL_CLASS

public:
    qint64 number() const { return m_number; }
    void setNumber(qint64 value) { m_number = value; }
    QString title() const { return m_title; }
    void setTitle(const QString &value) { m_title = value; }
    QString body() const { return m_body; }
    void setBody(const QString &value) { m_body = value; }
    // "open" or "closed"
    QString state() const { return m_state; }
    void setState(const QString &value) { m_state = value; }
    QUrl htmlURL() const { return m_htmlURL; }
    void setHTMLURL(const QUrl &value) { m_htmlURL = value; }
    QString headBranch() const { return m_headBranch; }
    void setHeadBranch(const QString &value) { m_headBranch = value; }
    APIRepositoryPtr headRepository() const { return m_headRepository; }
    void setHeadRepository(const APIRepositoryPtr &value) { m_headRepository = value; }
    QString baseBranch() const { return m_baseBranch; }
    void setBaseBranch(const QString &value) { m_baseBranch = value; }
    APIRepositoryPtr baseRepository() const { return m_baseRepository; }
    void setBaseRepository(const APIRepositoryPtr &value) { m_baseRepository = value; }

private:
    qint64 m_number = 0;
    QString m_title;
    QString m_body;
    QString m_state;
    QUrl m_htmlURL;
    QString m_headBranch;
    APIRepositoryPtr m_headRepository;
    QString m_baseBranch;
    APIRepositoryPtr m_baseRepository;
};

using APIPullRequestPtr = std::shared_ptr<APIPullRequest>;
