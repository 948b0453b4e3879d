// Renaming a local branch (with its automatic-stash record) and setting its upstream.

#include "VLExclusiveGitConnection.h"

#include "Localized.h"
#include "VLGitError.h"

#include <git2.h>

namespace {

// The branch's local reference, looked up again in this connection's repository.
int lookUpLocalBranch(VLGitOwned<git_reference> &reference, git_repository *repository, const VLGitBranch &branch)
{
    git_reference *found = nullptr;
    const int code = git_branch_lookup(&found, repository, branch.name().toUtf8().constData(), GIT_BRANCH_LOCAL);
    if (code == 0)
        reference.reset(found);
    return code;
}

}  // namespace

rx::Signal<VLGitBranch> VLExclusiveGitConnection::renameBranch(const VLGitBranch &branch, const QString &name)
{
    VL_ASSERT(!branch.referenceName().isEmpty());
    VL_ASSERT(!name.isNull());
    auto self = sharedExclusive();
    const QString oldName = branch.name();
    // The reference is renamed first and the record moved after it: a record written under the new
    // name before a refused rename would stand for, or replace the record of, the branch that
    // already has that name.
    auto renameReference = withRepository<VLGitBranch>([branch, name](const VLGitRepositoryHandle &repository) {
        if (!VLGitBranch::isValidName(name)) {
            return rx::Signal<VLGitBranch>::error(
                Error(VLGitErrorDomain, GIT_EINVALIDSPEC,
                      {{ErrorLocalizedDescriptionKey, vl::localized("'%1' is not a valid branch name.").arg(name)},
                       {VLGitErrorClassKey, int(GIT_ERROR_REFERENCE)}}));
        }
        VLGitOwned<git_reference> reference;
        int code = lookUpLocalBranch(reference, repository.get(), branch);
        if (code < 0)
            return rx::Signal<VLGitBranch>::error(vl_gitError(code));
        // The branch's configuration (its upstream) moves along, as with "git branch -m"; HEAD
        // follows a renamed current branch.
        git_reference *renamed = nullptr;
        code = git_branch_move(&renamed, reference.get(), name.toUtf8().constData(), 0);
        if (code < 0)
            return rx::Signal<VLGitBranch>::error(vl_gitError(code));
        VLGitOwned<git_reference> ownedRenamed(renamed);
        return rx::Signal<VLGitBranch>::just(*VLGitBranch::fromReference(renamed, repository.get()));
    });
    auto rename = renameReference.flattenMap([self, oldName, name](const VLGitBranch &renamed) {
        auto moveRecord = self->stashSHAForBranchNamed(oldName).flattenMap([self, oldName, name](const QString &SHA) {
            if (SHA.isEmpty())
                return rx::Signal<rx::Unit>::empty();
            return self->storeStashSHA(SHA, name).then(
                [self, oldName] { return self->removeStoredStashSHAForBranchNamed(oldName); });
        });
        return moveRecord.then([self, renamed] {
            return rx::Signal<VLGitBranch>::create([self, renamed](const rx::SubscriberPtr<VLGitBranch> &subscriber) {
                self->sendUpdate(VLGitConnectionUpdate::Branches);
                subscriber->sendNext(renamed);
                subscriber->sendCompleted();
                return rx::Disposable();
            });
        });
    });
    return vl_benchmarkWithSelector(rename, "renameBranch", self);
}

rx::Signal<rx::Unit>
VLExclusiveGitConnection::setTrackingBranchForBranch(const VLGitBranch &branch,
                                                     const std::optional<VLGitBranch> &trackingBranch)
{
    VL_ASSERT(!branch.referenceName().isEmpty());
    auto self = sharedExclusive();
    auto set = withRepository<rx::Unit>([branch, trackingBranch](const VLGitRepositoryHandle &repository) {
                   VLGitOwned<git_reference> reference;
                   int code = lookUpLocalBranch(reference, repository.get(), branch);
                   if (code == 0) {
                       const QByteArray upstream = trackingBranch ? trackingBranch->name().toUtf8() : QByteArray();
                       code = git_branch_set_upstream(reference.get(), trackingBranch ? upstream.constData() : nullptr);
                   }
                   if (code < 0)
                       return rx::Signal<rx::Unit>::error(vl_gitError(code));
                   return rx::Signal<rx::Unit>::empty();
               }).doCompleted([self] { self->sendUpdate(VLGitConnectionUpdate::Branches); });
    return vl_benchmarkWithSelector(set, "setTrackingBranchForBranch", self);
}
