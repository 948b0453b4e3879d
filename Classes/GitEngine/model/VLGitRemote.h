#pragma once

#include "Error.h"

#include <git2/types.h>

#include <QMetaType>
#include <QString>

#include <optional>
#include <vector>

// A remote of a repository's configuration as a plain value: its name and the URL text it fetches
// from, as the configuration holds them.
class VLGitRemote {
public:
    VLGitRemote() = default;
    VLGitRemote(QString name, QString URLString) : remoteName(std::move(name)), url(std::move(URLString)) {}

    QString name() const { return remoteName; }
    QString URLString() const { return url; }

    bool operator==(const VLGitRemote &other) const = default;

    // The remotes of the repository's configuration, in the configuration's own order, each with
    // the URL text its "url" entry holds. Read from the configuration entries themselves: libgit2's
    // remote lookup (and everything built on it, such as git_branch_remote_name) leaks memory in
    // its pattern matching with every call, so the engine does not use it for reading.
    static std::optional<std::vector<VLGitRemote>> configuredRemotes(git_repository *repository,
                                                                     Error *error = nullptr);

    // Whether libgit2's rules for remote names accept the name; names from outside are checked with
    // it before they reach a git command line.
    static bool isValidName(const QString &name);
    // VLGitErrorDomain GIT_EINVALIDSPEC, "'<name>' is not a valid remote name."
    static Error invalidNameError(const QString &name);

private:
    QString remoteName;
    QString url;
};

Q_DECLARE_METATYPE(VLGitRemote)
