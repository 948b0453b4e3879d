// References and branches: HEAD and the current branch, reading, creating, moving and deleting
// branches, revisions and stash entries.

#include "VLGitConnection.h"

#include "Extensions/VLStringExtensions.h"
#include "Localized.h"
#include "QRVErrorExtensions.h"
#include "VLGitError.h"
#include "VLRepositoryErrors.h"

namespace {

// One libgit2 test of the repository that answers 1, 0 or an error code.
rx::Signal<bool> repositoryTest(const rx::Signal<VLGitRepositoryHandle> &handle, int (*test)(git_repository *))
{
    // The test runs anew for each repository handle that arrives, and a negative result becomes an
    // error instead of false.
    return handle.flattenMap([test](const VLGitRepositoryHandle &repository) {
        const int result = test(repository.get());
        if (result < 0)
            return rx::Signal<bool>::error(vl_gitError(result));
        return rx::Signal<bool>::just(result == 1);
    });
}

// Whether the repository has no commits at all. libgit2 calls a repository empty only while HEAD
// names the configured initial branch ("master" unless configured otherwise), so a repository made
// with another first branch ("git init -b main") would never count as empty: an unborn HEAD in a
// repository without any reference is empty too.
int repositoryIsEmpty(git_repository *repository)
{
    const int empty = git_repository_is_empty(repository);
    // Both 1 (empty) and a negative error code are final; only 0 needs the closer look below.
    if (empty != 0)
        return empty;
    const int unborn = git_repository_head_unborn(repository);
    // Zero means that HEAD leads to a commit, so the repository is not empty; a negative code is
    // passed on.
    if (unborn <= 0)
        return unborn;
    git_reference_iterator *iterator = nullptr;
    int code = git_reference_iterator_new(&iterator, repository);
    if (code < 0)
        return code;
    VLGitOwned<git_reference_iterator> ownedIterator(iterator);
    git_reference *reference = nullptr;
    // One step of the iterator is enough, since a single reference of whatever kind proves that
    // the repository is not empty. An orphan checkout beside existing branches ends here with 0
    // although its HEAD is unborn.
    code = git_reference_next(&reference, iterator);
    if (code == GIT_ITEROVER) {
        git_error_clear();
        return 1;
    }
    if (code < 0)
        return code;
    git_reference_free(reference);
    return 0;
}

// The branch of the name and kind, when it exists and (with a remote name) its upstream is on
// that remote or it has none. Not finding the branch is no error; every other failure is.
rx::Signal<VLGitBranch> lookUpBranchStep(const rx::Signal<VLGitRepositoryHandle> &handle, const QString &name,
                                         git_branch_t kind, const QString &remoteName)
{
    return handle.flattenMap([name, kind, remoteName](const VLGitRepositoryHandle &repository) {
        git_reference *reference = nullptr;
        // The name is the short one for its kind: "main" for a local branch, "origin/main" for a
        // remote-tracking one.
        const int code = git_branch_lookup(&reference, repository.get(), name.toUtf8().constData(), kind);
        if (code == GIT_ENOTFOUND) {
            git_error_clear();
            return rx::Signal<VLGitBranch>::empty();
        }
        if (code < 0)
            return rx::Signal<VLGitBranch>::error(vl_gitError(code));
        VLGitOwned<git_reference> owned(reference);

        // A null remoteName switches the upstream test off. That is needed for remote-tracking
        // branches, which have no upstream of their own.
        if (!remoteName.isNull()) {
            QString upstreamName;
            const int upstreamCode = VLGitBranch::upstreamReferenceName(repository.get(), name, &upstreamName);
            if (upstreamCode < 0)
                return rx::Signal<VLGitBranch>::error(vl_gitError(upstreamCode));
            git_reference *upstream = nullptr;
            if (!upstreamName.isEmpty()) {
                const int lookup = git_reference_lookup(&upstream, repository.get(), upstreamName.toUtf8().constData());
                if (lookup == GIT_ENOTFOUND)
                    git_error_clear();  // an upstream that does not exist is none
                else if (lookup < 0)
                    return rx::Signal<VLGitBranch>::error(vl_gitError(lookup));
            }
            // The pointer is still null when no upstream is configured or its reference is
            // missing; the test below is then skipped and the branch is accepted.
            VLGitOwned<git_reference> ownedUpstream(upstream);
            if (upstream) {
                const auto upstreamBranch = VLGitBranch::fromReference(upstream, repository.get());
                // With remoteName "origin", a local main that tracks main on another remote counts
                // as not found. The signal completes empty instead of failing, so that orElse can
                // go on to the next lookup.
                if (!upstreamBranch || upstreamBranch->remoteName() != remoteName)
                    return rx::Signal<VLGitBranch>::empty();
            }
        }

        const auto branch = VLGitBranch::fromReference(reference, repository.get());
        return branch ? rx::Signal<VLGitBranch>::just(*branch) : rx::Signal<VLGitBranch>::empty();
    });
}

// The lookup that fails with 280 "Invalid branch" for the name.
rx::Signal<VLGitBranch> missingBranch(const QString &name)
{
    return rx::Signal<VLGitBranch>::error(
        qrv_errorWithDomain(VLRepositoryErrorDomain, VLRepositoryErrorInvalidBranch,
                            {{ErrorLocalizedDescriptionKey, vl::localized("Invalid branch")},
                             {ErrorLocalizedRecoverySuggestionKey,
                              vl::localized("Branch \"%1\" does not exist in the repository.").arg(name)}}));
}

// The first lookup's branch, else the second lookup, which starts only when the first found nothing.
rx::Signal<VLGitBranch> orElse(const rx::Signal<VLGitBranch> &first, const rx::Signal<VLGitBranch> &second)
{
    // collect turns "no value" into one empty vector, so the decision below is made even when the
    // first lookup emits nothing. An error of the first lookup passes straight through, and the
    // second is not tried.
    return first.take(1).collect().flattenMap([second](const std::vector<VLGitBranch> &found) {
        return found.empty() ? second : rx::Signal<VLGitBranch>::just(found.front());
    });
}

// The error of a branch name that libgit2's rules refuse; nothing is run or created with it.
Error invalidBranchNameError(const QString &name)
{
    return VLGitBranch::invalidNameError(name);
}

// The reference of a branch read earlier, looked up again in this repository.
int lookUpBranchReference(VLGitOwned<git_reference> &reference, git_repository *repository, const VLGitBranch &branch)
{
    git_reference *found = nullptr;
    // The lookup goes by the full reference name, so the result shows where the branch points now,
    // which may differ from the target stored in the VLGitBranch. A branch deleted in the meantime
    // gives GIT_ENOTFOUND.
    const int code = git_reference_lookup(&found, repository, branch.referenceName().toUtf8().constData());
    if (code < 0)
        return code;
    reference.reset(found);
    return 0;
}

}  // namespace

// ---- HEAD

rx::Signal<std::optional<VLGitBranch>> VLGitConnection::currentBranch()
{
    using Result = std::optional<VLGitBranch>;
    auto current = withRepository<Result>([](const VLGitRepositoryHandle &repository) {
        const int detached = git_repository_head_detached(repository.get());
        if (detached < 0)
            return rx::Signal<Result>::error(vl_gitError(detached));
        // A detached HEAD is a valid state and gives an empty optional, not an error.
        if (detached == 1)
            return rx::Signal<Result>::just(Result());
        git_reference *head = nullptr;
        // On an unborn branch this returns an error code, because the reference named by HEAD does
        // not exist yet. currentBranchName catches that error to find the name in another way.
        const int code = git_repository_head(&head, repository.get());
        if (code < 0)
            return rx::Signal<Result>::error(vl_gitError(code));
        VLGitOwned<git_reference> owned(head);
        const auto branch = VLGitBranch::fromReference(head, repository.get());
        if (!branch) {
            // libgit2 has reported no failure here, so the message is set before the error is made
            // from GIT_EINVALID.
            git_error_set_str(GIT_ERROR_REFERENCE,
                              QStringLiteral("HEAD points to %1, which is no branch")
                                  .arg(QString::fromUtf8(git_reference_name(head)))
                                  .toUtf8()
                                  .constData());
            return rx::Signal<Result>::error(vl_gitError(GIT_EINVALID));
        }
        return rx::Signal<Result>::just(branch);
    });
    return vl_benchmarkWithSelector(current, "currentBranch", shared_from_this());
}

rx::Signal<QString> VLGitConnection::currentBranchName()
{
    auto self = shared_from_this();
    // A remote-tracking branch is named with its remote, as HEAD's target would name it.
    auto named = currentBranch().map(
        [](const std::optional<VLGitBranch> &branch) { return branch ? branch->name() : QStringLiteral("HEAD"); });
    // Every error of currentBranch leads here, not only that of an unborn branch; if HEAD itself
    // cannot be looked up, the signal fails after all.
    return named.catchError([self](const Error &) {
        // An unborn branch (a repository without commits) has no reference yet: HEAD still names it.
        return self->lookUpRefWithName(QStringLiteral("HEAD")).map([](const VLGitReferenceHandle &head) {
            // A direct reference means HEAD holds a commit id, so there is no branch to name. This
            // also guards the next call, since a direct reference has no symbolic target.
            if (git_reference_type(head.get()) != GIT_REFERENCE_SYMBOLIC)
                return QStringLiteral("HEAD");
            const QString target = QString::fromUtf8(git_reference_symbolic_target(head.get()));
            // Only the leading namespace is cut, so slashes inside the name survive:
            // "refs/heads/feature/x" gives "feature/x". A target outside both namespaces is
            // returned whole.
            for (const QLatin1String prefix : {QLatin1String("refs/heads/"), QLatin1String("refs/remotes/")}) {
                if (target.startsWith(prefix))
                    return target.mid(prefix.size());
            }
            return target;
        });
    });
}

rx::Signal<bool> VLGitConnection::isEmpty()
{
    return vl_benchmarkWithSelector(repositoryTest(repositoryHandle(), repositoryIsEmpty), "isEmpty",
                                    shared_from_this());
}

rx::Signal<bool> VLGitConnection::isHEADUnborn()
{
    // This can be true in a repository that has commits, for instance after an orphan checkout;
    // isEmpty is the stricter question.
    return vl_benchmarkWithSelector(repositoryTest(repositoryHandle(), git_repository_head_unborn), "isHEADUnborn",
                                    shared_from_this());
}

rx::Signal<bool> VLGitConnection::isHEADDetached()
{
    return vl_benchmarkWithSelector(repositoryTest(repositoryHandle(), git_repository_head_detached), "isHEADDetached",
                                    shared_from_this());
}

rx::Signal<QString> VLGitConnection::preparedCommitMessage()
{
    auto message = withRepository<QString>([](const VLGitRepositoryHandle &repository) {
        VLGitBuffer buffer;
        const int code = git_repository_message(buffer.get(), repository.get());
        // No prepared message is the usual state, not a failure.
        if (code == GIT_ENOTFOUND) {
            git_error_clear();
            // The null string stands for "nothing prepared", so a caller can use the value without
            // handling an error.
            return rx::Signal<QString>::just(QString());
        }
        if (code < 0)
            return rx::Signal<QString>::error(vl_gitError(code));
        return rx::Signal<QString>::just(QString::fromUtf8(buffer.data()));
    });
    return vl_benchmarkWithSelector(message, "preparedCommitMessage", shared_from_this());
}

// ---- Reading branches

rx::Signal<std::optional<VLGitBranch>>
VLGitConnection::trackingBranchForBranch(const std::optional<VLGitBranch> &branch)
{
    using Result = std::optional<VLGitBranch>;
    auto tracking = withRepository<Result>([branch](const VLGitRepositoryHandle &repository) {
        // No branch in gives no branch out, so the result of currentBranch can be passed on
        // directly even when HEAD is detached.
        if (!branch)
            return rx::Signal<Result>::just(Result());
        if (branch->branchType() != VLGitBranch::Type::Local) {
            git_error_set_str(GIT_ERROR_INVALID,
                              QStringLiteral("reference '%1' is not a local branch.")
                                  .arg(branch->referenceName())
                                  .toUtf8()
                                  .constData());
            return rx::Signal<Result>::error(vl_gitError(GIT_EINVALID));
        }
        QString upstreamName;
        const int code = VLGitBranch::upstreamReferenceName(repository.get(), branch->name(), &upstreamName);
        if (code < 0)
            return rx::Signal<Result>::error(vl_gitError(code));
        // Three cases give an empty optional: no branch given, no upstream configured, and an
        // upstream whose reference does not exist. A remote-tracking branch as argument is an
        // error instead.
        if (upstreamName.isEmpty())
            return rx::Signal<Result>::just(Result());
        git_reference *upstream = nullptr;
        const int lookup = git_reference_lookup(&upstream, repository.get(), upstreamName.toUtf8().constData());
        // An upstream that was never fetched is none yet.
        if (lookup == GIT_ENOTFOUND) {
            git_error_clear();
            return rx::Signal<Result>::just(Result());
        }
        if (lookup < 0)
            return rx::Signal<Result>::error(vl_gitError(lookup));
        VLGitOwned<git_reference> owned(upstream);
        return rx::Signal<Result>::just(VLGitBranch::fromReference(upstream, repository.get()));
    });
    return vl_benchmarkWithSelector(tracking, "trackingBranchForBranch", shared_from_this());
}

rx::Signal<VLGitCommitHandle> VLGitConnection::targetCommitForBranch(const VLGitBranch &branch)
{
    VL_ASSERT(!branch.referenceName().isEmpty());
    auto commit = withRepository<VLGitCommitHandle>([branch](const VLGitRepositoryHandle &repository) {
        VLGitOwned<git_reference> reference;
        int code = lookUpBranchReference(reference, repository.get(), branch);
        if (code < 0)
            return rx::Signal<VLGitCommitHandle>::error(vl_gitError(code));
        git_object *object = nullptr;
        // Peeling follows symbolic references, such as "refs/remotes/origin/HEAD", down to the
        // commit. Because a commit was asked for, the cast of the object below is valid.
        code = git_reference_peel(&object, reference.get(), GIT_OBJECT_COMMIT);
        if (code < 0)
            return rx::Signal<VLGitCommitHandle>::error(vl_gitError(code));
        return rx::Signal<VLGitCommitHandle>::just(vl_gitShare(reinterpret_cast<git_commit *>(object), repository));
    });
    return vl_benchmarkWithSelector(commit, "targetCommitForBranch", shared_from_this());
}

rx::Signal<VLGitBranch> VLGitConnection::branches()
{
    auto list = withRepository<VLGitBranch>([](const VLGitRepositoryHandle &repository) {
        git_branch_iterator *iterator = nullptr;
        int code = git_branch_iterator_new(&iterator, repository.get(), GIT_BRANCH_ALL);
        if (code < 0)
            return rx::Signal<VLGitBranch>::error(vl_gitError(code));
        VLGitOwned<git_branch_iterator> ownedIterator(iterator);
        // The remotes are read once for all remote-tracking branches.
        Error error;
        const auto remotes = VLGitRemote::configuredRemotes(repository.get(), &error);
        if (!remotes)
            return rx::Signal<VLGitBranch>::error(error);

        // The list is gathered completely before anything is emitted: a failure halfway gives an
        // error and no partial list, and the iterator is released when this function returns.
        std::vector<VLGitBranch> found;
        git_reference *reference = nullptr;
        git_branch_t type;
        while ((code = git_branch_next(&reference, &type, iterator)) == 0) {
            // Each step hands over a new reference, so it is owned per pass and freed before the
            // next one.
            VLGitOwned<git_reference> owned(reference);
            // References that fromReference cannot turn into a branch are left out silently.
            if (auto branch = VLGitBranch::fromReference(reference, *remotes))
                found.push_back(std::move(*branch));
        }
        // The loop stops at any nonzero code; only GIT_ITEROVER means that all branches were seen.
        if (code != GIT_ITEROVER)
            return rx::Signal<VLGitBranch>::error(vl_gitError(code));
        git_error_clear();
        return rx::Signal<VLGitBranch>::fromValues(std::move(found));
    });
    return vl_benchmarkWithSelector(list, "branches", shared_from_this());
}

rx::Signal<QString> VLGitConnection::SHAFromRef(const QString &revparse)
{
    VL_ASSERT(!revparse.isNull());
    auto SHA = withRepository<QString>([revparse](const VLGitRepositoryHandle &repository) {
        git_object *object = nullptr;
        // Any revision syntax works, such as "HEAD~2" or a shortened hash. The object is not
        // peeled, so an annotated tag gives the id of the tag object and not of its commit;
        // "v1^{commit}" would ask for the latter.
        const int code = git_revparse_single(&object, repository.get(), revparse.toUtf8().constData());
        if (code < 0)
            return rx::Signal<QString>::error(vl_gitError(code));
        VLGitOwned<git_object> owned(object);
        return rx::Signal<QString>::just(VLGitOID(*git_object_id(object)).SHA());
    });
    return vl_benchmarkWithSelector(SHA, "SHAFromRef", shared_from_this());
}

rx::Signal<QString> VLGitConnection::stashFromSHA(const QString &SHA)
{
    VL_ASSERT(!SHA.isNull());
    // The quotes are part of the format: git prints them around each line.
    auto entry =
        runShellWithArguments({QStringLiteral("stash"), QStringLiteral("list"), QStringLiteral("--format='%H %gd'")})
            .flattenMap([SHA](const QByteArray &output) {
                const QString wanted = SHA.trimmed();
                const QStringList lines = stringFromData(output).split(u'\n');
                // A line such as "'<hash> stash@{0}'" loses its quotes and splits at the space
                // into the hash and "stash@{0}", the part that is returned.
                for (QString line : lines) {
                    while (line.startsWith(u'\''))
                        line.remove(0, 1);
                    while (line.endsWith(u'\''))
                        line.chop(1);
                    const QStringList parts = line.split(u' ');
                    // The output ends with a newline, so the last piece is empty and has one part
                    // only; it is skipped here, as is all output when there are no stashes.
                    if (parts.size() < 2)
                        continue;
                    // The comparison is exact and %H prints full hashes, so a shortened SHA finds
                    // nothing and ends in the error below.
                    if (parts.at(0).trimmed() == wanted)
                        return rx::Signal<QString>::just(parts.at(1));
                }
                return rx::Signal<QString>::error(qrv_errorWithDomain(
                    VLRepositoryErrorDomain, VLRepositoryErrorNoStashForSHA,
                    {{ErrorLocalizedDescriptionKey, vl::localized("No stash found for SHA %1").arg(SHA)}}));
            });
    return vl_benchmarkWithSelector(entry, "stashFromSHA", shared_from_this());
}

// ---- Creating and changing branches

rx::Signal<VLGitBranch> VLGitConnection::createBranchNamed(const QString &name, const VLGitOID &OID)
{
    VL_ASSERT(!name.isEmpty());
    auto self = shared_from_this();
    auto create = withRepository<VLGitBranch>([self, name, OID](const VLGitRepositoryHandle &repository) {
        // A bad name arrives as an error of the signal, before the repository is changed.
        if (!VLGitBranch::isValidName(name))
            return rx::Signal<VLGitBranch>::error(invalidBranchNameError(name));
        git_commit *commit = nullptr;
        int code = git_commit_lookup(&commit, repository.get(), OID.git_oid_ptr());
        if (code < 0)
            return rx::Signal<VLGitBranch>::error(vl_gitError(code));
        VLGitOwned<git_commit> ownedCommit(commit);
        git_reference *reference = nullptr;
        // The last argument is the force flag. With 0, an existing branch of that name makes the
        // call fail and is not moved.
        code = git_branch_create(&reference, repository.get(), name.toUtf8().constData(), commit, 0);
        if (code < 0)
            return rx::Signal<VLGitBranch>::error(vl_gitError(code));
        VLGitOwned<git_reference> ownedReference(reference);
        const VLGitBranch branch = *VLGitBranch::fromReference(reference, repository.get());
        // The subscriber gets the branch first, then the Branches update goes out, then completion
        // follows. The branch already exists by then, so whoever reloads on the update will find
        // it.
        return rx::Signal<VLGitBranch>::create([self, branch](const rx::SubscriberPtr<VLGitBranch> &subscriber) {
            subscriber->sendNext(branch);
            self->sendUpdate(VLGitConnectionUpdate::Branches);
            subscriber->sendCompleted();
            return rx::Disposable();
        });
    });
    return vl_benchmarkWithSelector(create, "createBranchNamed", self);
}

rx::Signal<VLGitBranch> VLGitConnection::createBranchNamed(const QString &name, const VLGitBranch &branch)
{
    VL_ASSERT(!name.isNull());
    VL_ASSERT(!name.isEmpty());
    VL_ASSERT(!branch.referenceName().isEmpty());
    auto self = shared_from_this();
    auto create = withRepository<VLGitBranch>([self, name, branch](const VLGitRepositoryHandle &repository) {
        VLGitOwned<git_reference> reference;
        int code = lookUpBranchReference(reference, repository.get(), branch);
        git_oid target;
        // The target is resolved only if the lookup succeeded, since the reference is null
        // otherwise. One check below then covers both failures.
        if (code == 0)
            code = vl_gitResolvedTarget(&target, reference.get());
        if (code < 0)
            return rx::Signal<VLGitBranch>::error(vl_gitError(code));
        // The new branch starts where the base points now. The overload taking an OID does the
        // rest, including the name check and the Branches update, so neither is repeated here.
        return self->createBranchNamed(name, VLGitOID(target));
    });
    return vl_benchmarkWithSelector(create, "createBranchNamedFromBranch", self);
}

rx::Signal<VLGitBranch> VLGitConnection::createBranchNamedFromBranchNamed(const QString &newBranchName,
                                                                          const QString &baseBranchName)
{
    VL_ASSERT(!newBranchName.isNull());
    VL_ASSERT(!baseBranchName.isNull());
    auto self = shared_from_this();
    // A base that cannot be found ends in the "Invalid branch" error of branchWithName, and
    // nothing is created.
    return branchWithName(baseBranchName).flattenMap([self, newBranchName](const VLGitBranch &base) {
        return self->createBranchNamed(newBranchName, base);
    });
}

rx::Signal<VLGitBranch> VLGitConnection::createBranchFromCurrentHEADWithName(const QString &name)
{
    VL_ASSERT(!name.isNull());
    VL_ASSERT(!name.isEmpty());
    auto self = shared_from_this();
    // The branch is created at the commit of HEAD but not checked out: createBranchNamed only adds
    // the reference.
    auto create = HEADCommit().flattenMap([self, name](const VLGitCommitHandle &commit) {
        return self->createBranchNamed(name, VLGitOID(*git_commit_id(commit.get())));
    });
    return vl_benchmarkWithSelector(create, "createBranchFromCurrentHEADWithName", self);
}

rx::Signal<rx::Unit> VLGitConnection::updateBranch(const VLGitBranch &branch, const VLGitReferenceHandle &ref,
                                                   const QString &message)
{
    VL_ASSERT(!branch.referenceName().isEmpty());
    VL_ASSERT(ref != nullptr);
    auto update = withRepository<rx::Unit>([branch, ref, message](const VLGitRepositoryHandle &repository) {
        git_oid target;
        // The given reference may be symbolic, so it is resolved to an object id first; a direct
        // target can only be set to an id.
        int code = vl_gitResolvedTarget(&target, ref.get());
        if (code < 0)
            return rx::Signal<rx::Unit>::error(vl_gitError(code));
        VLGitOwned<git_reference> reference;
        code = lookUpBranchReference(reference, repository.get(), branch);
        if (code < 0)
            return rx::Signal<rx::Unit>::error(vl_gitError(code));
        git_reference *moved = nullptr;
        // libgit2 refuses the move if the branch has changed since the lookup just above, so a
        // concurrent update is not overwritten. The temporary UTF-8 bytes of the message live
        // until the end of this statement, which covers the call.
        code = git_reference_set_target(&moved, reference.get(), &target,
                                        message.isNull() ? nullptr : message.toUtf8().constData());
        if (code < 0)
            return rx::Signal<rx::Unit>::error(vl_gitError(code));
        git_reference_free(moved);
        // Success is a completion without a value, so callers must wait for completion and not for
        // a next value. No VLGitConnectionUpdate is sent from here.
        return rx::Signal<rx::Unit>::empty();
    });
    return vl_benchmarkWithSelector(update, "updateBranch", shared_from_this());
}

rx::Signal<rx::Unit> VLGitConnection::deleteBranch(const VLBranchPtr &branch, const VLGitRemote &remote)
{
    VL_ASSERT(branch != nullptr);
    VL_ASSERT(!remote.name().isEmpty());
    // Only the short name is taken from the branch; the remote comes from the second argument,
    // even if the branch names another one.
    const QString shortName = branch->shortName();
    const QString remoteName = remote.name();
    auto self = shared_from_this();
    auto remove = rx::Signal<rx::Unit>::defer([self, shortName, remoteName] {
        // Both go on git's command line: a name that git would read otherwise (an option, a
        // refspec of several parts) never gets there.
        if (!VLGitBranch::isValidName(shortName))
            return rx::Signal<rx::Unit>::error(invalidBranchNameError(shortName));
        if (!VLGitRemote::isValidName(remoteName))
            return rx::Signal<rx::Unit>::error(VLGitRemote::invalidNameError(remoteName));
        // A refspec with nothing before the colon deletes on the remote: "push -- origin :feature"
        // removes feature there. A local branch of the same name stays.
        const auto push = self->runShellWithArguments(
            {QStringLiteral("push"), QStringLiteral("--"), remoteName, QStringLiteral(":") + shortName});
        // Pruning drops every remote-tracking branch of this remote whose counterpart is gone, not
        // just the one deleted here.
        const auto prune = self->runShellWithArguments(
            {QStringLiteral("remote"), QStringLiteral("prune"), QStringLiteral("--"), remoteName});
        // The prune follows only a push that succeeded. If either command fails, the error goes
        // out and no update is sent.
        return push.ignoreValues().concat(prune.ignoreValues()).asUnit().doCompleted([self] {
            self->sendUpdate(VLGitConnectionUpdate::Branches);
        });
    });
    return vl_benchmarkWithSelector(remove, "deleteBranch", self);
}

rx::Signal<rx::Unit> VLGitConnection::deleteBranch(const VLGitBranch &branch, const VLGitRemote &remote)
{
    return deleteBranch(VLBranch::create(branch.shortName(), branch.remoteName()), remote);
}

rx::Signal<rx::Unit> VLGitConnection::renameUnbornBranch(const QString &branchName)
{
    VL_ASSERT(!branchName.isNull());
    auto self = shared_from_this();
    auto rename = rx::Signal<rx::Unit>::defer([self, branchName] {
        if (!VLGitBranch::isValidName(branchName))
            return rx::Signal<rx::Unit>::error(invalidBranchNameError(branchName));
        // On an unborn HEAD this only makes HEAD name another branch, and the old name vanishes
        // because it never had a reference. Once there are commits, the same command would add a
        // second branch and keep the old one; that precondition is not checked here.
        return self->runShellWithArguments({QStringLiteral("checkout"), QStringLiteral("-b"), branchName})
            .ignoreValues()
            .asUnit()
            .doCompleted([self] {
                // Both updates wait for the command to complete, and a failure sends neither.
                self->sendUpdate(VLGitConnectionUpdate::HEAD);
                self->sendUpdate(VLGitConnectionUpdate::Branches);
            });
    });
    return vl_benchmarkWithSelector(rename, "renameUnbornBranch", self);
}

rx::Signal<VLGitBranch> VLGitConnection::branchWithName(const QString &name, const QString &remoteName)
{
    VL_ASSERT(!name.isNull());
    auto self = shared_from_this();

    const auto local = lookUpBranchStep(repositoryHandle(), name, GIT_BRANCH_LOCAL, remoteName);
    // Deferred, so the default remote is looked up only when no local branch was accepted.
    const auto remote = rx::Signal<VLGitBranch>::defer([self, name, remoteName] {
        const auto remoteNameSignal = remoteName.isNull()
            ? self->findDefaultRemote().map(
                [](const std::optional<VLGitRemote> &remote) { return remote ? remote->name() : QString(); })
            : rx::Signal<QString>::just(remoteName);
        return remoteNameSignal.flattenMap([self, name, remoteName](const QString &remote) {
            // Without a default remote there is nothing left to try, and the empty signal leads on
            // to the missing-branch error.
            if (remote.isEmpty())
                return rx::Signal<VLGitBranch>::empty();
            // Remote "origin" and name "main" give "origin/main". The null remote name skips the
            // upstream test, as the remote is already part of the name.
            return lookUpBranchStep(self->repositoryHandle(), remote + u'/' + name, GIT_BRANCH_REMOTE, QString());
        });
    });
    // The order is local branch, remote-tracking branch, error. A lookup that fails for another
    // reason ends the chain with its own error.
    return vl_benchmarkWithSelector(orElse(local, orElse(remote, missingBranch(name))), "branchWithName", self);
}

rx::Signal<VLGitBranch> VLGitConnection::branchNamedBy(const VLBranch &record)
{
    // A record without a remote takes the general search, which tries the local branch first.
    if (record.remoteName().isEmpty())
        return branchWithName(record.shortName());
    // With a remote, only the remote-tracking branch counts: "origin" and "main" look for
    // "origin/main", and a local main is not considered. The same joined name appears in the error
    // if it is missing.
    const QString name = record.remoteName() + u'/' + record.shortName();
    const auto remote = lookUpBranchStep(repositoryHandle(), name, GIT_BRANCH_REMOTE, QString());
    return vl_benchmarkWithSelector(orElse(remote, missingBranch(name)), "branchNamedBy", shared_from_this());
}
