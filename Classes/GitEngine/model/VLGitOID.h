#pragma once

#include <git2/oid.h>

#include <QMetaType>
#include <QString>

#include <optional>

// A git object id as a plain value: what leaves a connection instead of libgit2's objects.
class VLGitOID {
public:
    VLGitOID();  // the zero id
    explicit VLGitOID(const git_oid &oid) : value(oid) {}

    // The id of a full 40-digit hexadecimal SHA; nothing for anything else.
    static std::optional<VLGitOID> fromSHA(const QString &SHA);

    QString SHA() const;
    const git_oid *git_oid_ptr() const { return &value; }
    bool isZero() const;

    bool operator==(const VLGitOID &other) const;
    bool operator!=(const VLGitOID &other) const { return !(*this == other); }

private:
    git_oid value;
};

size_t qHash(const VLGitOID &oid, size_t seed = 0);

Q_DECLARE_METATYPE(VLGitOID)
