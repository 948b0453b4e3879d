#pragma once

#include "Error.h"
#include "VLGitOID.h"

#include <git2/types.h>

#include <QMetaType>
#include <QString>

#include <optional>
#include <vector>

class VLGitRemote;

// A branch of a repository as libgit2 sees it, copied into a plain value when it was read: its
// reference, its names and the commit it pointed to. Operations that take a branch look its
// reference up again by name in their own connection's repository, so a branch read by one
// operation can be handed to another.
//
// For the remote-tracking branch "refs/remotes/origin/main": referenceName is that,
// name "origin/main", shortName "main", remoteName "origin". For the local branch
// "refs/heads/main": name and shortName "main", no remoteName.
class VLGitBranch {
public:
    enum class Type { Local = GIT_BRANCH_LOCAL, Remote = GIT_BRANCH_REMOTE };

    VLGitBranch() = default;

    // The branch of a reference under refs/heads/ or refs/remotes/; nothing for any other
    // reference. The repository tells the remote's name from its fetch refspecs; without a
    // matching remote the first component of the name is taken.
    static std::optional<VLGitBranch> fromReference(git_reference *reference, git_repository *repository);
    // The same with the repository's remotes already read (VLGitRemote::configuredRemotes), for
    // reading many branches at once.
    static std::optional<VLGitBranch> fromReference(git_reference *reference, const std::vector<VLGitRemote> &remotes);

    // The reference name of a local branch's upstream, as the configuration names it
    // ("branch.<name>.remote" and ".merge", mapped through the remote's fetch refspecs): 0 with the
    // name, 0 with a null name when the branch has no upstream, else a libgit2 error code. (In
    // place of libgit2's upstream lookup, which leaks memory with every call.)
    static int upstreamReferenceName(git_repository *repository, const QString &localBranchName, QString *upstream);

    // Whether libgit2's rules for branch names accept the name (a valid reference name under
    // refs/heads/, not "HEAD", not starting with "-"). Names from outside are checked with it
    // before they reach libgit2 or a git command line.
    static bool isValidName(const QString &name);
    // The error of a name that fails isValidName: VLGitErrorDomain GIT_EINVALIDSPEC, "'<name>' is not
    // a valid branch name."
    static Error invalidNameError(const QString &name);
    // The eight characters a normalized branch name never holds: space, tilde, caret, colon,
    // backslash, question mark, opening bracket and asterisk.
    static const QString &disallowedCharacterSet();
    // The name with each disallowed character replaced by one "-" (runs are not merged).
    static QString normalizedBranchNameWithName(const QString &name);

    QString referenceName() const { return fullName; }
    // The reference name without refs/heads/ or refs/remotes/.
    QString name() const { return branchName; }
    QString shortName() const { return shortBranchName; }
    // Null for a local branch.
    QString remoteName() const { return remote; }
    Type branchType() const { return type; }
    // The commit the branch pointed to when it was read; nothing for a symbolic reference whose
    // target did not resolve.
    std::optional<VLGitOID> targetOID() const { return target; }

    bool operator==(const VLGitBranch &other) const = default;

private:
    QString fullName;
    QString branchName;
    QString shortBranchName;
    QString remote;
    Type type = Type::Local;
    std::optional<VLGitOID> target;
};

Q_DECLARE_METATYPE(VLGitBranch)
