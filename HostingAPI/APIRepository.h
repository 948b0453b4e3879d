#pragma once

#include "APIObject.h"

#include <QUrl>

#include <memory>

// A hosted repository: its owner's login and name, description, private and fork flags, web page,
// clone URLs and, for a fork fetched on its own, its fork parent.
class APIRepository : public APIObject {
    VL_MODEL_CLASS

public:
    QString name() const { return m_name; }
    void setName(const QString &value) { m_name = value; }
    QString ownerLogin() const { return m_ownerLogin; }
    void setOwnerLogin(const QString &value) { m_ownerLogin = value; }
    QString repoDescription() const { return m_repoDescription; }
    void setRepoDescription(const QString &value) { m_repoDescription = value; }
    bool isPrivate() const { return m_private; }
    void setPrivate(bool value) { m_private = value; }
    bool isFork() const { return m_fork; }
    void setFork(bool value) { m_fork = value; }
    // The repository's web page
    QUrl htmlURL() const { return m_htmlURL; }
    void setHTMLURL(const QUrl &value) { m_htmlURL = value; }
    // The HTTPS clone URL
    QUrl httpsURL() const { return m_httpsURL; }
    void setHTTPSURL(const QUrl &value) { m_httpsURL = value; }
    // The SSH clone address (not a URL: "git@host:owner/name.git")
    QString sshURL() const { return m_sshURL; }
    void setSSHURL(const QString &value) { m_sshURL = value; }
    // The git protocol clone URL
    QUrl gitURL() const { return m_gitURL; }
    void setGitURL(const QUrl &value) { m_gitURL = value; }
    // The branch the service shows first; absent when the service named none
    QString defaultBranch() const { return m_defaultBranch; }
    void setDefaultBranch(const QString &value) { m_defaultBranch = value; }
    // The fork parent; absent unless the repository was fetched on its own
    std::shared_ptr<APIRepository> parent() const { return m_parent; }
    void setParent(const std::shared_ptr<APIRepository> &value) { m_parent = value; }

private:
    QString m_name;
    QString m_ownerLogin;
    QString m_repoDescription;
    bool m_private = false;
    bool m_fork = false;
    QUrl m_htmlURL;
    QUrl m_httpsURL;
    QString m_sshURL;
    QUrl m_gitURL;
    QString m_defaultBranch;
    std::shared_ptr<APIRepository> m_parent;
};

using APIRepositoryPtr = std::shared_ptr<APIRepository>;
