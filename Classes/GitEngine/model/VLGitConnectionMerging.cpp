// Merge analysis and reference lookup.

#include "VLGitConnection.h"

#include "VLGitError.h"

namespace {

// The tree of the commit a branch pointed to when it was read.
int treeOfBranch(VLGitOwned<git_tree> &tree, git_repository *repository, const VLGitBranch &branch)
{
    const auto target = branch.targetOID();
    if (!target) {
        // No libgit2 call has failed at this point, so the message that goes with the returned
        // code is set by hand.
        git_error_set_str(GIT_ERROR_REFERENCE,
                          QStringLiteral("The branch %1 points to no commit").arg(branch.name()).toUtf8().constData());
        return GIT_ENOTFOUND;
    }
    git_commit *commit = nullptr;
    int code = git_commit_lookup(&commit, repository, target->git_oid_ptr());
    if (code < 0)
        return code;
    // The commit gets its owner before the next call, so it is freed on each path out. The tree is
    // an object of its own and outlives it.
    VLGitOwned<git_commit> ownedCommit(commit);
    git_tree *commitTree = nullptr;
    code = git_commit_tree(&commitTree, commit);
    if (code < 0)
        return code;
    // The caller's tree is replaced only on success; after an error code it is as it was.
    tree.reset(commitTree);
    return 0;
}

}  // namespace

// The merge happens in memory: it yields an index and leaves HEAD, the branches and the work tree
// alone. The source branch is "theirs" and the destination is "ours", so swapping the arguments
// swaps the sides of every conflict.
rx::Signal<VLGitIndexHandle> VLGitConnection::indexByMergingBranch(const VLGitBranch &sourceBranch,
                                                                   const VLGitBranch &destinationBranch)
{
    auto merge =
        withRepository<VLGitIndexHandle>([sourceBranch, destinationBranch](const VLGitRepositoryHandle &repository) {
            VLGitOwned<git_tree> theirs;
            int code = treeOfBranch(theirs, repository.get(), sourceBranch);
            if (code < 0)
                return rx::Signal<VLGitIndexHandle>::error(vl_gitError(code));
            VLGitOwned<git_tree> ours;
            code = treeOfBranch(ours, repository.get(), destinationBranch);
            if (code < 0)
                return rx::Signal<VLGitIndexHandle>::error(vl_gitError(code));

            // Unrelated histories merge against an empty base; a failing lookup counts as no base.
            VLGitOwned<git_tree> ancestor;
            git_oid base;
            // Dereferencing targetOID() relies on the two treeOfBranch calls above, which have
            // already returned an error for a branch without a target. Keep them before this line.
            if (git_merge_base(&base, repository.get(), sourceBranch.targetOID()->git_oid_ptr(),
                               destinationBranch.targetOID()->git_oid_ptr())
                == 0) {
                git_commit *baseCommit = nullptr;
                if (git_commit_lookup(&baseCommit, repository.get(), &base) == 0) {
                    VLGitOwned<git_commit> ownedBase(baseCommit);
                    git_tree *baseTree = nullptr;
                    if (git_commit_tree(&baseTree, baseCommit) == 0)
                        ancestor.reset(baseTree);
                }
            }
            // A missing base is accepted, so the message it left behind is cleared and cannot be
            // mistaken for that of a later failure.
            git_error_clear();

            git_index *index = nullptr;
            // The ancestor may be null here, which libgit2 takes as an empty base. Conflicts do
            // not make the call fail with default options: they are recorded in the index, so a
            // caller has to ask the index for them.
            code = git_merge_trees(&index, repository.get(), ancestor.get(), ours.get(), theirs.get(), nullptr);
            if (code < 0)
                return rx::Signal<VLGitIndexHandle>::error(vl_gitError(code));
            return rx::Signal<VLGitIndexHandle>::just(vl_gitShare(index, repository));
        });
    return vl_benchmarkWithSelector(merge, "indexByMergingBranch", shared_from_this());
}

rx::Signal<VLGitCommitHandle> VLGitConnection::mergeBaseBetweenFirstOID(const VLGitOID &firstOID,
                                                                        const VLGitOID &secondOID)
{
    auto base = withRepository<VLGitCommitHandle>([firstOID, secondOID](const VLGitRepositoryHandle &repository) {
        git_oid oid;
        // Without a common ancestor this returns GIT_ENOTFOUND, which goes out as an error,
        // whereas indexByMergingBranch carries on without a base.
        int code = git_merge_base(&oid, repository.get(), firstOID.git_oid_ptr(), secondOID.git_oid_ptr());
        if (code < 0)
            return rx::Signal<VLGitCommitHandle>::error(vl_gitError(code));
        git_commit *commit = nullptr;
        code = git_commit_lookup(&commit, repository.get(), &oid);
        if (code < 0)
            return rx::Signal<VLGitCommitHandle>::error(vl_gitError(code));
        // Ownership of the commit passes to the handle made here, together with the repository it
        // was read from; a libgit2 commit must not be used after its repository is freed.
        return rx::Signal<VLGitCommitHandle>::just(vl_gitShare(commit, repository));
    });
    return vl_benchmarkWithSelector(base, "mergeBaseBetweenFirstOID", shared_from_this());
}

// The name has to be complete, such as "refs/heads/main" or "HEAD"; a short "main" is not
// expanded. A symbolic reference is returned unresolved, and currentBranchName depends on that to
// read where HEAD points.
rx::Signal<VLGitReferenceHandle> VLGitConnection::lookUpRefWithName(const QString &refName)
{
    VL_ASSERT(!refName.isNull());
    return withRepository<VLGitReferenceHandle>([refName](const VLGitRepositoryHandle &repository) {
        git_reference *reference = nullptr;
        const int code = git_reference_lookup(&reference, repository.get(), refName.toUtf8().constData());
        if (code < 0)
            return rx::Signal<VLGitReferenceHandle>::error(vl_gitError(code));
        return rx::Signal<VLGitReferenceHandle>::just(vl_gitShare(reference, repository));
    });
}
