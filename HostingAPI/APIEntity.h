#pragma once

#include "APIObject.h"
#include "APIPlan.h"
#include "APIRepository.h"

#include <QList>
#include <QUrl>

#include <optional>
#include <memory>

// What users and organizations have in common: a login, a display name, an e-mail address, an
// avatar, a plan with its count of private repositories, and the entity's repositories (kept by the
// program, not read from JSON).
class APIEntity : public APIObject {
    VL_MODEL_CLASS

public:
    QString login() const { return m_login; }
    void setLogin(const QString &value) { m_login = value; }
    QString name() const { return m_name; }
    void setName(const QString &value) { m_name = value; }
    QString email() const { return m_email; }
    void setEmail(const QString &value) { m_email = value; }
    QUrl avatarURL() const { return m_avatarURL; }
    void setAvatarURL(const QUrl &value) { m_avatarURL = value; }
    // The entity's web page
    QUrl htmlURL() const { return m_htmlURL; }
    void setHTMLURL(const QUrl &value) { m_htmlURL = value; }
    APIPlanPtr plan() const { return m_plan; }
    void setPlan(const APIPlanPtr &value) { m_plan = value; }
    // The count of the entity's own private repositories; absent when not told
    std::optional<qint64> ownedPrivateRepos() const { return m_ownedPrivateRepos; }
    void setOwnedPrivateRepos(const std::optional<qint64> &value) { m_ownedPrivateRepos = value; }
    QList<APIRepositoryPtr> repositories() const { return m_repositories; }
    void setRepositories(const QList<APIRepositoryPtr> &value) { m_repositories = value; }

    // Makes the repository list the fetched list, in its order: a repository already listed keeps
    // Its stored values with the fetched ones merged in (as a copy), others are taken as fetched.
    void mergeRepositoryArray(const QList<APIRepositoryPtr> &fetched);

private:
    QString m_login;
    QString m_name;
    QString m_email;
    QUrl m_avatarURL;
    QUrl m_htmlURL;
    APIPlanPtr m_plan;
    std::optional<qint64> m_ownedPrivateRepos;
    QList<APIRepositoryPtr> m_repositories;

    // The model merge: a list that the other entity has replaces this one's through
    // MergeRepositoryArray; an entity read without repositories leaves them alone.
    static void mergeRepositoriesFromModel(APIEntity &to, const APIEntity &from);
};

using APIEntityPtr = std::shared_ptr<APIEntity>;
