#pragma once

#include "APIUser.h"

#include <QString>

#include <memory>
#include <vector>

// A git author identity as commits record it (e-mail and optional name), with the service users
// the user cache knows for it. History rows make one from a commit's author to ask the cache for
// the author's service user.
class VLGitUser {
public:
    // The e-mail is required; an empty name is kept as no name.
    static std::shared_ptr<VLGitUser> gitUserWithEmail(const QString &email, const QString &name = {});

    QString email() const { return gitEmail; }
    QString name() const { return gitName; }
    std::vector<APIUserPtr> users() const { return gitUsers; }
    void setUsers(std::vector<APIUserPtr> users) { gitUsers = std::move(users); }

private:
    VLGitUser(QString email, QString name) : gitEmail(std::move(email)), gitName(std::move(name)) {}
    QString gitEmail;
    QString gitName;
    std::vector<APIUserPtr> gitUsers;
};
using VLGitUserPtr = std::shared_ptr<VLGitUser>;
