#pragma once

#include <QMetaType>
#include <QRegularExpression>
#include <QString>
#include <QVariantMap>

#include <optional>

// The host, owner and repository name of a git remote's URL, so that the program can tell which
// hosted repository a remote points to. Understands https and http, git:// and the scp-like
// "git@host:owner/name" form, with or without ".git"; anything else (ports, ssh:// URLs, local
// paths, deeper paths) gives no info at all.
class VLURLInfo {
public:
    // The parsed URL, or nothing when the text does not have the form of a remote URL.
    static std::optional<VLURLInfo> URLInfoWithString(const QString &string);
    // "hostName", then "ownerName", then "repositoryName" as far as the URL has them; nothing when
    // the text does not match. A name is only given together with an owner.
    static std::optional<QVariantMap> URLComponentsFromString(const QString &string);
    // The expression that splits remote URLs: group 1 the host, 2 the owner, 3 the name.
    static const QRegularExpression &URLRegex();

    VLURLInfo() = default;

    // Everything between the scheme (or "git@") and the first ":" or "/", a user name included.
    QString hostName() const { return host; }
    // Null when the URL names no owner.
    QString ownerName() const { return owner; }
    // The last path segment without a trailing ".git"; null when the URL names none.
    QString repositoryName() const { return repository; }
    // Whether both the owner and the repository name are non-empty.
    bool hasNameWithOwner() const { return !owner.isEmpty() && !repository.isEmpty(); }

    bool operator==(const VLURLInfo &other) const = default;

private:
    QString host;
    QString owner;
    QString repository;
};

size_t qHash(const VLURLInfo &info, size_t seed = 0);

Q_DECLARE_METATYPE(VLURLInfo)
