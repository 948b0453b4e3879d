/*
 * Turns a libgit2 reference into a branch value. The prefix of the full name decides between local
 * and remote, and anything else, such as a tag, gives nullopt. For a remote branch the remote's
 * name is settled first, since the short name is what remains after it. The target comes last,
 * through a symbolic reference where needed.
 */
#include "VLGitBranch.h"

#include "VLGitHandles.h"

#include <git2.h>

namespace {

const QString localPrefix = QStringLiteral("refs/heads/");
const QString remotePrefix = QStringLiteral("refs/remotes/");

}  // namespace

std::optional<VLGitBranch> VLGitBranch::fromReference(git_reference *reference, git_repository *repository)
{
    if (!reference)
        return std::nullopt;
    VLGitBranch branch;
    branch.fullName = QString::fromUtf8(git_reference_name(reference));
    if (branch.fullName.startsWith(localPrefix)) {
        branch.type = Type::Local;
        branch.branchName = branch.fullName.mid(localPrefix.size());
        branch.shortBranchName = branch.branchName;
    } else if (branch.fullName.startsWith(remotePrefix)) {
        branch.type = Type::Remote;
        branch.branchName = branch.fullName.mid(remotePrefix.size());
        VLGitBuffer remoteName;
        if (repository && git_branch_remote_name(remoteName.get(), repository, git_reference_name(reference)) == 0) {
            branch.remote = QString::fromUtf8(remoteName.data());
        } else {
            git_error_clear();
            branch.remote = branch.branchName.section(u'/', 0, 0);
        }
        // For "refs/remotes/origin/feature/x" the branch name is "origin/feature/x"; dropping the
        // 6 characters of "origin" and the slash leaves "feature/x".
        branch.shortBranchName = branch.branchName.mid(branch.remote.size() + 1);
    } else {
        return std::nullopt;
    }

    if (git_reference_type(reference) == GIT_REFERENCE_DIRECT) {
        if (const git_oid *oid = git_reference_target(reference))
            branch.target = VLGitOID(*oid);
    } else {
        git_reference *resolved = nullptr;
        if (git_reference_resolve(&resolved, reference) == 0) {
            VLGitOwned<git_reference> owned(resolved);
            if (const git_oid *oid = git_reference_target(resolved))
                branch.target = VLGitOID(*oid);
        } else {
            // A symbolic reference that leads nowhere still gives a branch, only without a target
            // set here.
            git_error_clear();
        }
    }
    return branch;
}
