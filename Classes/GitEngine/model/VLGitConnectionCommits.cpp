// Commit walks: commits by SHA, streaming walks with an optional first-parent mode, the commits
// unique to one commit or added between two, the local (unpushed) commits and ahead/behind counts.

#include "VLGitConnection.h"

#include "QRVErrorExtensions.h"
#include "VLGitError.h"
#include "VLGitExtensions.h"
#include "VLGitRevisionWalk.h"
#include "VLRepositoryErrors.h"

namespace {

// A walk that yields the commits reachable from head and not from base (none: all of head's).
int uniqueCommitsWalker(VLGitRevwalkHandle *out, const VLGitRepositoryHandle &repository, const git_oid *head,
                        const git_oid *base)
{
    // Built in a local handle and moved out only at the end, so a caller's handle keeps its old
    // value when push or hide fails.
    VLGitRevwalkHandle walk;
    int code = VLGitRevisionWalk::create(&walk, repository);
    if (code < 0)
        return code;
    code = walk->push(head);
    // Hiding base also hides everything reachable from it. With history A-B-C-D, head D and base B
    // leave D and C; an ancestor shared by two diverged tips is left out as well.
    if (code == 0 && base)
        code = walk->hide(base);
    if (code < 0)
        return code;
    *out = std::move(walk);
    return 0;
}

// The tip of a branch as its reference is now (a branch value may be older than this connection).
int branchTip(git_oid *out, git_repository *repository, const VLGitBranch &branch)
{
    git_reference *reference = nullptr;
    const int code = git_reference_lookup(&reference, repository, branch.referenceName().toUtf8().constData());
    if (code < 0)
        return code;
    // A looked-up reference belongs to the caller; from here the owner releases it on return,
    // after the target has been read.
    VLGitOwned<git_reference> owned(reference);
    return vl_gitResolvedTarget(out, reference);
}

// The upstream (tracking) branch of a local branch as the configuration names it; none when it
// has none, when its upstream does not exist, and for a remote-tracking branch. Read from the
// configuration: libgit2's own upstream lookup leaks memory with every call.
int upstreamOfBranch(std::optional<VLGitBranch> *out, git_repository *repository, const VLGitBranch &branch)
{
    *out = std::nullopt;
    // Having no upstream is reported as success with an empty `out`, so callers must test the
    // optional as well as the code.
    if (branch.branchType() != VLGitBranch::Type::Local)
        return 0;
    QString upstreamName;
    int code = VLGitBranch::upstreamReferenceName(repository, branch.name(), &upstreamName);
    // One return serves two cases: a negative code is a failure, while zero with an empty name
    // means that no upstream is configured.
    if (code < 0 || upstreamName.isEmpty())
        return code;
    git_reference *upstream = nullptr;
    code = git_reference_lookup(&upstream, repository, upstreamName.toUtf8().constData());
    // The configuration can still name a remote-tracking reference that was pruned or never
    // fetched. That counts as no upstream, and libgit2's per-thread error is cleared so that it
    // isn't taken for the cause of a later failure.
    if (code == GIT_ENOTFOUND) {
        git_error_clear();
        return 0;
    }
    if (code < 0)
        return code;
    VLGitOwned<git_reference> owned(upstream);
    *out = VLGitBranch::fromReference(upstream, repository);
    return 0;
}

// The branch HEAD refers to; none for a detached HEAD.
int currentBranchOf(std::optional<VLGitBranch> *out, git_repository *repository)
{
    *out = std::nullopt;
    // The answer is 1 for detached, 0 for attached and negative on failure, so the failure test
    // has to come before the comparison with 1.
    int code = git_repository_head_detached(repository);
    if (code < 0)
        return code;
    if (code == 1)
        return 0;
    git_reference *head = nullptr;
    code = git_repository_head(&head, repository);
    // A branch without commits yet fails here with libgit2's unborn-branch code and reaches the
    // caller as an error, not as an empty `out`.
    if (code < 0)
        return code;
    VLGitOwned<git_reference> owned(head);
    *out = VLGitBranch::fromReference(head, repository);
    return 0;
}

Error walkError(int code)
{
    return vl_gitError(code);
}

}  // namespace

// SHA must be the full hexadecimal id: git_oid_fromstr rejects an abbreviated one, which ends the
// signal with an error. The id must name a commit itself, as an annotated tag's id is not followed
// to its commit.
rx::Signal<VLGitCommitHandle> VLGitConnection::commitFromSHA(const QString &SHA)
{
    VL_ASSERT(!SHA.isNull());
    const auto commit = withRepository<VLGitCommitHandle>([SHA](const VLGitRepositoryHandle &repository) {
        git_oid oid;
        int code = git_oid_fromstr(&oid, SHA.toLatin1().constData());
        if (code < 0)
            return rx::Signal<VLGitCommitHandle>::error(vl_gitError(code));
        git_commit *result = nullptr;
        code = git_commit_lookup(&result, repository.get(), &oid);
        if (code < 0)
            return rx::Signal<VLGitCommitHandle>::error(vl_gitError(code));
        // libgit2 objects must not outlive their repository, hence the repository handle is passed
        // along when the raw commit is shared.
        return rx::Signal<VLGitCommitHandle>::just(vl_gitShare(result, repository));
    });
    return vl_benchmarkWithSelector(commit, "commitFromSHA", shared_from_this());
}

rx::Signal<VLGitCommitHandle> VLGitConnection::commitsFromSHAs(const QStringList &SHAs)
{
    auto self = shared_from_this();
    // Each lookup starts when the one before has completed.
    const auto commits = rx::Signal<VLGitCommitHandle>::defer([self, SHAs] {
        std::vector<rx::Signal<VLGitCommitHandle>> lookups;
        for (const QString &SHA : SHAs)
            lookups.push_back(self->commitFromSHA(SHA));
        // The commits come in the order of the list, and a SHA listed twice is looked up and sent
        // twice. If the third of five lookups fails, the first two commits have been sent and the
        // last two are not looked up.
        return rx::concat(std::move(lookups));
    });
    return vl_benchmarkWithSelector(commits, "commitsFromSHAs", self);
}

// Steps a walk that is already set up: its pushes and hides must be done before the call, as
// uniqueCommitsFromOID and commitsAddedFromOID do. The walker keeps its position between steps, so
// it must not be shared with another reader while this runs.
rx::Signal<VLGitCommitHandle> VLGitConnection::commitsWithEnumerator(const VLGitRevwalkHandle &enumerator,
                                                                     bool firstParent)
{
    VL_ASSERT(enumerator != nullptr);
    auto self = shared_from_this();
    return rx::Signal<VLGitCommitHandle>::create(
        [self, enumerator, firstParent](const rx::SubscriberPtr<VLGitCommitHandle> &subscriber) {
            // The whole walk is one block on the serial scheduler and occupies it until the walk
            // ends, fails or is disposed of. The cached repository is read inside the block, not
            // when the signal is made.
            return self->serialScheduler->schedule([self, enumerator, firstParent, subscriber] {
                // Walkers are made from this connection's repository, which is open by now.
                const VLGitRepositoryHandle repository = self->cachedRepository;
                // The walker must come from this same repository, because each commit it yields is
                // shared below under this connection's handle.
                VL_ASSERT(repository != nullptr && enumerator->repository() == repository.get());
                // A first-parent walk leaves out what merges brought in through their later parents
                // and goes on down the first parent's line, as git's does.
                if (firstParent)
                    enumerator->simplifyFirstParent();
                // Whoever takes the commits judges their parents by the walk's own boundaries.
                const VLGitShallowScope shallow(repository.get(), &enumerator->shallowBoundaries());
                for (;;) {
                    git_commit *commit = nullptr;
                    const int step = enumerator->nextCommit(&commit);
                    // GIT_ITEROVER is the ordinary end of a walk although its value is negative,
                    // so it has to be tested before the general failure check.
                    if (step == GIT_ITEROVER) {
                        git_error_clear();
                        return subscriber->sendCompleted();
                    }
                    if (step < 0)
                        return subscriber->sendError(walkError(step));
                    const VLGitCommitHandle handle = vl_gitShare(commit, repository);
                    // Sent while the shallow scope above is still alive, so that a subscriber
                    // reading parents during this call sees the walk's boundaries.
                    subscriber->sendNext(handle);
                    // A subscriber may dispose of itself during sendNext. One that wants 10
                    // commits of a long history thus stops the walk after the tenth, without a
                    // completion event.
                    if (subscriber->isDisposed())
                        return;
                }
            });
        });
}

rx::Signal<VLGitCommitHandle>
VLGitConnection::uniqueCommitsFromOID(const VLGitOID &headOID, const std::optional<VLGitOID> &baseOID, bool firstParent)
{
    auto self = shared_from_this();
    const auto walk = withRepository<VLGitRevwalkHandle>([headOID, baseOID](const VLGitRepositoryHandle &repository) {
        VLGitRevwalkHandle walker;
        // Without a base a null pointer goes in, and the walk covers all of head's history. The
        // ids are captured by value, so their pointers hold throughout the call.
        const int code =
            uniqueCommitsWalker(&walker, repository, headOID.git_oid_ptr(), baseOID ? baseOID->git_oid_ptr() : nullptr);
        if (code < 0)
            return rx::Signal<VLGitRevwalkHandle>::error(vl_gitError(code));
        return rx::Signal<VLGitRevwalkHandle>::just(walker);
    });
    // Setup and stepping are separate stages: when the walker can't be made, its error passes
    // straight through and no commit is read.
    const auto commits = walk.flattenMap([self, firstParent](const VLGitRevwalkHandle &walker) {
        return self->commitsWithEnumerator(walker, firstParent);
    });
    return vl_benchmarkWithSelector(commits, "uniqueCommitsFromOID", self);
}

rx::Signal<VLGitCommitHandle> VLGitConnection::commitsAddedFromOID(const VLGitOID &fromOID, const VLGitOID &toOID,
                                                                   const std::optional<VLGitOID> &ignoringOID,
                                                                   bool firstParent)
{
    const QString name = QStringLiteral("[-commitsAddedFromOID: %1 toOID: %2 firstParent: %3]")
                             .arg(fromOID.SHA(), toOID.SHA(), QString::number(firstParent ? 1 : 0));
    // Equal ids complete empty at once. Further down they would fail instead, since libgit2 does
    // not count a commit as its own descendant.
    if (fromOID == toOID)
        return rx::Signal<VLGitCommitHandle>::empty().setName(name);

    auto self = shared_from_this();
    // Whether `to` descends from `from` is asked of the commit graph, not read off a walk: a walk
    // ordered by commit time gives a wrong answer when a commit is dated before its parent.
    const auto walker =
        withRepository<VLGitRevwalkHandle>([fromOID, toOID, ignoringOID](const VLGitRepositoryHandle &repository) {
            // A shallow clone lacks parents the graph would read (and libgit2 leaks on that failure);
            // our walk stops at its shallow commits, so it answers there: `to` descends when `from`
            // has nothing `to` lacks.
            const int shallow = git_repository_is_shallow(repository.get());
            // In a shallow clone GIT_ENOTFOUND is only a marker set here to choose the walk below;
            // no lookup has failed. The graph itself may also answer with it, and then the same
            // walk decides.
            int descends = shallow == 1
                ? GIT_ENOTFOUND
                : git_graph_descendant_of(repository.get(), toOID.git_oid_ptr(), fromOID.git_oid_ptr());
            if (descends == GIT_ENOTFOUND) {
                VLGitRevwalkHandle fromWalk;
                git_oid first;
                // The arguments are swapped on purpose: the walk starts at `from` and hides `to`.
                // In A-B-C with `from` A and `to` C, hiding C hides A too, nothing is left and the
                // answer is 1. A commit X on a side branch would be yielded, giving 0.
                descends = uniqueCommitsWalker(&fromWalk, repository, fromOID.git_oid_ptr(), toOID.git_oid_ptr());
                if (descends == 0) {
                    // One step is enough, as a single commit that `to` lacks settles the question.
                    // Failures other than the end of the walk keep their negative code for the
                    // check below.
                    const int next = fromWalk->next(&first);
                    descends = next == GIT_ITEROVER ? 1 : next < 0 ? next : 0;
                }
            }
            if (descends < 0)
                return rx::Signal<VLGitRevwalkHandle>::error(vl_gitError(descends));
            if (descends == 0)
                return rx::Signal<VLGitRevwalkHandle>::error(
                    Error(VLRepositoryErrorDomain, VLRepositoryErrorCommitsNotDescendant));
            VLGitRevwalkHandle walk;
            int code = uniqueCommitsWalker(&walk, repository, toOID.git_oid_ptr(), fromOID.git_oid_ptr());
            // A second boundary next to `from`. In A-B-C with `from` A, ignoring B leaves only C.
            if (code == 0 && ignoringOID)
                code = walk->hide(ignoringOID->git_oid_ptr());
            if (code < 0)
                return rx::Signal<VLGitRevwalkHandle>::error(vl_gitError(code));
            return rx::Signal<VLGitRevwalkHandle>::just(walk);
        });
    const auto added = walker.flattenMap([self, firstParent](const VLGitRevwalkHandle &walk) {
        // As `to` descends from `from` and differs from it, hiding `from` can't hide `to`. The
        // walk is therefore empty only when ignoringOID is `to` or contains it, and that becomes
        // an error, unlike the equal ids above.
        return vl_ifEmptyConcat(
            self->commitsWithEnumerator(walk, firstParent),
            rx::Signal<VLGitCommitHandle>::error(Error(VLRepositoryErrorDomain, VLRepositoryErrorNoCommitsAdded)));
    });
    return vl_benchmarkWithSelector(added, "commitsAddedFromOID", self).setName(name);
}

// Walks back from SHA and leaves out whatever a remote-tracking branch contains. Without such
// branches, nothing is hidden and the whole history of SHA is sent.
rx::Signal<VLGitCommitHandle>
VLGitConnection::commitsNotInDefaultRemoteOfRepository(const VLGitRepositoryHandle &repository, const QString &SHA)
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(!SHA.isNull());
    auto self = shared_from_this();
    return rx::Signal<VLGitCommitHandle>::create(
        [self, repository, SHA](const rx::SubscriberPtr<VLGitCommitHandle> &subscriber) {
            return self->serialScheduler->schedule([repository, SHA, subscriber] {
                auto fail = [&subscriber](int code) { subscriber->sendError(vl_gitError(code)); };
                VLGitRevwalkHandle walker;
                int code = VLGitRevisionWalk::create(&walker, repository);
                if (code < 0)
                    return fail(code);
                code = walker->sortByTime();
                if (code < 0)
                    return fail(code);
                git_oid start;
                code = git_oid_fromstr(&start, SHA.toLatin1().constData());
                if (code == 0)
                    code = walker->push(&start);
                if (code < 0)
                    return fail(code);

                // Every remote's branches, not only the default remote's.
                git_branch_iterator *rawIterator = nullptr;
                code = git_branch_iterator_new(&rawIterator, repository.get(), GIT_BRANCH_REMOTE);
                if (code < 0)
                    return fail(code);
                // Frees the iterator on every way out of the block, including the early returns in
                // the loops below.
                VLGitOwned<git_branch_iterator> iterator(rawIterator);
                for (;;) {
                    git_reference *rawReference = nullptr;
                    git_branch_t type;
                    code = git_branch_next(&rawReference, &type, rawIterator);
                    if (code == GIT_ITEROVER) {
                        git_error_clear();
                        break;
                    }
                    if (code < 0)
                        return fail(code);
                    // Each step of the iterator hands over a new reference, which is released at
                    // the end of its pass, also on `continue`.
                    VLGitOwned<git_reference> reference(rawReference);
                    // Nothing has been sent yet, but hiding many branches takes time, so a
                    // subscriber that has left is noticed here as well.
                    if (subscriber->isDisposed())
                        return;
                    git_oid target;
                    if (vl_gitResolvedTarget(&target, rawReference) < 0) {
                        // A symbolic remote HEAD whose branch is gone hides nothing.
                        git_error_clear();
                        continue;
                    }
                    // Hides add up across branches. With one remote branch at C, another at its
                    // child D and a local commit E on top, only E remains.
                    code = walker->hide(&target);
                    if (code < 0)
                        return fail(code);
                }

                for (;;) {
                    git_oid oid;
                    code = walker->next(&oid);
                    if (code < 0)
                        break;
                    git_commit *commit = nullptr;
                    code = git_commit_lookup(&commit, repository.get(), &oid);
                    // A failed lookup leaves the loop with its own code, which the check after the
                    // loop tells apart from GIT_ITEROVER and reports. The commits sent before it
                    // stay sent.
                    if (code < 0)
                        break;
                    subscriber->sendNext(vl_gitShare(commit, repository));
                    if (subscriber->isDisposed())
                        return;
                }
                if (code == GIT_ITEROVER || code == 0) {
                    git_error_clear();
                    return subscriber->sendCompleted();
                }
                fail(code);
            });
        });
}

// What counts as local depends on the upstream: with one, the commits it lacks; without one, those
// that no remote-tracking branch contains. A commit already pushed to some other remote branch is
// therefore still local in the first case.
rx::Signal<VLGitCommitHandle> VLGitConnection::localCommitsOnBranch(const VLGitBranch &branch)
{
    VL_ASSERT(!branch.referenceName().isEmpty());
    auto self = shared_from_this();
    const auto local = withRepository<VLGitCommitHandle>([self, branch](const VLGitRepositoryHandle &repository) {
        std::optional<VLGitBranch> upstream;
        git_oid tip;
        int code = upstreamOfBranch(&upstream, repository.get(), branch);
        if (code == 0)
            code = branchTip(&tip, repository.get(), branch);
        if (code < 0)
            return rx::Signal<VLGitCommitHandle>::error(vl_gitError(code));
        if (!upstream)
            return self->commitsNotInDefaultRemoteOfRepository(repository, VLGitOID(tip).SHA());

        // The commits the upstream lacks, read to the end before the first is sent.
        git_oid upstreamTip;
        VLGitRevwalkHandle walker;
        code = branchTip(&upstreamTip, repository.get(), *upstream);
        if (code == 0)
            code = uniqueCommitsWalker(&walker, repository, &tip, &upstreamTip);
        std::vector<VLGitCommitHandle> commits;
        // A failure in the setup above skips the loop and keeps its code, so the single check
        // after it covers setup, walk and lookups. Only GIT_ITEROVER means that the list is
        // complete.
        while (code == 0) {
            git_oid oid;
            code = walker->next(&oid);
            if (code < 0)
                break;
            git_commit *commit = nullptr;
            code = git_commit_lookup(&commit, repository.get(), &oid);
            if (code == 0)
                commits.push_back(vl_gitShare(commit, repository));
        }
        if (code != GIT_ITEROVER)
            return rx::Signal<VLGitCommitHandle>::error(vl_gitError(code));
        git_error_clear();
        // A failure halfway sends no commits at all, in contrast to the streaming walks. A branch
        // level with its upstream gives an empty list, which is a success.
        return rx::Signal<VLGitCommitHandle>::fromValues(std::move(commits));
    });
    return vl_benchmarkWithSelector(local, "localCommitsOnBranch", self);
}

rx::Signal<VLGitCommitHandle> VLGitConnection::localCommitsOnCurrentBranch()
{
    auto self = shared_from_this();
    const auto current = withRepository<std::optional<VLGitBranch>>([](const VLGitRepositoryHandle &repository) {
        std::optional<VLGitBranch> branch;
        const int code = currentBranchOf(&branch, repository.get());
        if (code < 0)
            return rx::Signal<std::optional<VLGitBranch>>::error(vl_gitError(code));
        // A detached HEAD is sent as a value holding no branch, not as an empty signal; otherwise
        // the flattenMap below would not run and the detached case would yield nothing.
        return rx::Signal<std::optional<VLGitBranch>>::just(branch);
    });
    const auto local = current.flattenMap([self](const std::optional<VLGitBranch> &branch) {
        if (branch)
            return self->localCommitsOnBranch(*branch);
        // A detached HEAD: the commits of HEAD that no remote-tracking branch contains.
        return rx::zip(self->HEADCommit(), self->repositoryHandle())
            .flattenMap([self](const std::tuple<VLGitCommitHandle, VLGitRepositoryHandle> &both) {
                // zip waits for both HEAD's commit and the repository, and a failure of either one
                // ends the signal with that error.
                const auto &[commit, repository] = both;
                return self->commitsNotInDefaultRemoteOfRepository(repository,
                                                                   VLGitOID(*git_commit_id(commit.get())).SHA());
            });
    });
    return vl_benchmarkWithSelector(local, "localCommitsOnCurrentBranch", self);
}

// The first count is of commits only head has, the second of those only base has. If both share B,
// head adds C and D and base adds E, the result is {2, 1}; equal ids give {0, 0}. Swapping the
// arguments swaps the counts.
rx::Signal<std::pair<size_t, size_t>> VLGitConnection::calculateAheadAndBehindForOID(const VLGitOID &headOID,
                                                                                     const VLGitOID &baseOID)
{
    using Counts = std::pair<size_t, size_t>;
    const auto counts = withRepository<Counts>([headOID, baseOID](const VLGitRepositoryHandle &repository) {
        size_t ahead = 0;
        size_t behind = 0;
        const int code =
            git_graph_ahead_behind(&ahead, &behind, repository.get(), headOID.git_oid_ptr(), baseOID.git_oid_ptr());
        if (code < 0)
            return rx::Signal<Counts>::error(vl_gitError(code));
        return rx::Signal<Counts>::just({ahead, behind});
    });
    return vl_benchmarkWithSelector(counts, "calculateAheadAndBehindForOID", shared_from_this());
}

// Counts everything reachable from HEAD, merged side branches included, and works for a detached
// HEAD too. A repository without commits gives an error, not zero, because HEAD then resolves to
// no commit.
rx::Signal<size_t> VLGitConnection::numberOfCommitsInCurrentBranch()
{
    const auto count = withRepository<size_t>([](const VLGitRepositoryHandle &repository) {
        VLGitRevwalkHandle walker;
        git_oid head;
        int code = VLGitRevisionWalk::create(&walker, repository);
        if (code == 0)
            code = git_reference_name_to_id(&head, repository.get(), "HEAD");
        if (code == 0)
            code = walker->push(&head);
        size_t commits = 0;
        git_oid oid;
        // The first test keeps an earlier failure from being overwritten by a step. For three
        // commits, next returns 0 three times and then GIT_ITEROVER, leaving the count at 3. Only
        // ids are read, so no commit object is handed out or needs freeing.
        while (code == 0 && (code = walker->next(&oid)) == 0)
            ++commits;
        if (code != GIT_ITEROVER)
            return rx::Signal<size_t>::error(vl_gitError(code));
        git_error_clear();
        return rx::Signal<size_t>::just(commits);
    });
    return vl_benchmarkWithSelector(count, "numberOfCommitsInCurrentBranch", shared_from_this());
}
