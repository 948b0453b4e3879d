// Fetch, push, fast-forward of the other branches and the last-synced date.

#include "VLGitConnection.h"

#include "GitEngine/VLUpstreamRemoteName.h"
#include "Localized.h"
#include "Log.h"
#include "QRVErrorExtensions.h"
#include "VLGitError.h"
#include "VLRepository.h"
#include "VLRepositoryErrors.h"
#include "VLTask.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds lazy signals that run git as a child process to fetch, push and upload Git LFS objects,
// and turns the progress it prints into fractions. Fetch, pull request and push look up the
// default remote first and end with the same error when there is none. A full fetch goes on to
// move local branches that are merely behind their upstream, and only then announces the change.
// The modification time of FETCH_HEAD in the git directory doubles as the last-synced date, which
// can be read or moved to now.
Error noRemoteError(const char *recoverySuggestion)
{
    return qrv_errorWithDomain(VLRepositoryErrorDomain, VLRepositoryErrorNoRemote,
                               {{ErrorLocalizedDescriptionKey, vl::localized("No Remote Repository")},
                                {ErrorLocalizedRecoverySuggestionKey, vl::localized(recoverySuggestion)}});
}

// These three stay untranslated here; noRemoteError passes the chosen one to vl::localized when
// the error is made, so the text must match its entry in the translations.
const char *const pullRequestsNeedRemote = "Pull requests can't be fetched on an unpublished repository.";
const char *const fetchNeedsRemote = "The repository hasn't been pushed to any remote server.";
const char *const pushNeedsRemote = "The repository has no remote. Publish it to Vantrel before pushing.";

// Compares with the ASCII range, not with QChar::isDigit, which also accepts the digits of other
// scripts. "42" and "007" pass; "+42", "4:2" and " 42" do not.
bool isDigitsOnly(const QString &text)
{
    // Without this the loop would find nothing to reject in an empty text, and the refspec would
    // become "refs/pull//head".
    if (text.isEmpty())
        return false;
    for (const QChar character : text) {
        if (character < u'0' || character > u'9')
            return false;
    }
    return true;
}

}  // namespace

// Each key is the start of a progress line as git prints it, each value that step's share of the
// whole: 0.1 + 0.7 + 0.2 = 1. When fetching, the server compresses the objects, hence the "remote:
// " in front of that step.
const VLGitProgressTracker::StepCosts &VLGitConnection::fetchStepCosts()
{
    // Made at the first call and never deleted, so the returned reference stays valid even while
    // other statics are destroyed at exit.
    static const auto *const costs = new VLGitProgressTracker::StepCosts{
        {QStringLiteral("remote: Compressing objects:"), 0.1},
        {QStringLiteral("Receiving objects:"), 0.7},
        {QStringLiteral("Resolving deltas:"), 0.2},
    };
    return *costs;
}

// When pushing, the objects are compressed on this machine, so the line has no "remote: " prefix.
// The shares again add up to 1.
const VLGitProgressTracker::StepCosts &VLGitConnection::pushStepCosts()
{
    static const auto *const costs = new VLGitProgressTracker::StepCosts{
        {QStringLiteral("Compressing objects:"), 0.1},
        {QStringLiteral("Writing objects:"), 0.9},
    };
    return *costs;
}

rx::Signal<double>
VLGitConnection::trackProgressOfShellWithArguments(const QStringList &arguments,
                                                   const VLGitProgressTracker::StepCosts &costsByStep)
{
    VL_ASSERT(!arguments.isEmpty());
    auto self = shared_from_this();
    // A new task for every subscription: a task runs once.
    auto run = rx::Signal<double>::defer([self, arguments, costsByStep] {
        const auto task = shellTaskWithArguments(arguments);
        // The tracker gets both the task and the signal of its run, so they must belong to the
        // same task; that is why both are made inside one deferred block.
        return VLGitProgressTracker::trackProgressOfRun(
            task, launchTask(task, self->owner, self->serialScheduler, self), costsByStep);
    });
    return vl_benchmarkWithName(run, arguments.join(u' '), self);
}

// The arguments need "--progress": git by default reports progress only when its standard error is
// a terminal, and the step lines would be missing.
rx::Signal<double> VLGitConnection::trackFetchProgressWithArguments(const QStringList &arguments)
{
    return trackProgressOfShellWithArguments(arguments, fetchStepCosts());
}

// "--prune" drops remote-tracking branches that are gone from the remote, and "on-demand" fetches
// a submodule only when the fetched commits change it. No update is sent from here; that is left
// to the caller, which may combine several fetches.
rx::Signal<double> VLGitConnection::fetchFromRemote(const VLGitRemote &remote)
{
    VL_ASSERT(!remote.name().isEmpty());
    // The remote's name comes from the configuration, which anyone may have written: "--" keeps it
    // from being read as an option.
    auto fetch = trackFetchProgressWithArguments(
        {QStringLiteral("fetch"), QStringLiteral("--progress"), QStringLiteral("--prune"),
         QStringLiteral("--recurse-submodules=on-demand"), QStringLiteral("--"), remote.name()});
    return vl_benchmarkWithSelector(fetch, "fetchFromRemote", shared_from_this());
}

rx::Signal<double> VLGitConnection::fetchFromDefaultRemoteAndUpstream()
{
    auto self = shared_from_this();
    const auto defaultPart = findDefaultRemote().flattenMap([self](const std::optional<VLGitRemote> &remote) {
        if (!remote)
            return rx::Signal<double>::error(noRemoteError(fetchNeedsRemote));
        return self->fetchFromRemote(*remote);
    });

    // A fork also fetches its parent, from the remote named after the parent's owner, when the
    // repository has one of that name.
    using Upstream = std::optional<double>;
    // Deferred so that the parent is read at subscription, not when the signal is built. An empty
    // optional stands for "no upstream to fetch", which differs from an upstream at 0.
    const auto upstreamPart = rx::Signal<Upstream>::defer([self] {
        const APIRepositoryPtr parent = self->owner->parentVantrelRepository();
        const QString remoteName = parent ? vl_upstreamRemoteName(*parent) : QString();
        // One empty value is sent instead of completing silently: combineLatest emits nothing
        // until both sides have sent a value, so a repository without a parent would otherwise
        // show no progress.
        if (remoteName.isEmpty())
            return rx::Signal<Upstream>::just(Upstream());
        return self->findRemoteWithName(remoteName).flattenMap([self](const std::optional<VLGitRemote> &remote) {
            if (!remote)
                return rx::Signal<Upstream>::just(Upstream());
            return self->fetchFromRemote(*remote).map([](const double &value) { return Upstream(value); });
        });
    });

    const auto fetched =
        rx::combineLatest(defaultPart, upstreamPart).map([](const std::tuple<double, Upstream> &values) {
            const auto &[defaultValue, upstreamValue] = values;
            // With an upstream each fetch counts for half: 0.8 and 0.4 give 0.4 + 0.2 = 0.6.
            // Without one the default remote's 0.8 passes unchanged.
            return upstreamValue ? 0.5 * defaultValue + 0.5 * *upstreamValue : defaultValue;
        });
    // Deferred and appended with concat, so branches are compared with their upstreams only after
    // the fetch has moved the remote-tracking references. A failed fetch never gets here. The
    // block sends no values, which leaves the progress as it was.
    const auto fastForward = rx::Signal<double>::defer([self] {
        return self->fastForwardOtherBranches()
            .then([] { return rx::Signal<double>::empty(); })
            .catchError([](const Error &error) {
                // The fetch itself has succeeded by now, so a branch that can't be moved is logged
                // and does not turn the result into a failure.
                VL_LOG(QStringLiteral("Couldn't fast-forward branches: %1").arg(qrv_description(error)));
                return rx::Signal<double>::empty();
            });
    });
    // Attached after the fast-forward, so that whoever reloads the branches on these updates sees
    // them already moved.
    auto fetch = fetched.concat(fastForward).doFinished([self] {
        self->sendUpdate(VLGitConnectionUpdate::FetchCompleted);
        self->sendUpdate(VLGitConnectionUpdate::Branches);
    });
    return vl_benchmarkWithSelector(fetch, "fetchFromDefaultRemoteAndUpstream", self);
}

rx::Signal<VLGitBranch> VLGitConnection::localBranches()
{
    auto local =
        branches().filter([](const VLGitBranch &branch) { return branch.branchType() == VLGitBranch::Type::Local; });
    return vl_benchmarkWithSelector(local, "localBranches", shared_from_this());
}

// Sends the upstream's reference when the branch can simply be moved to it, and completes without
// a value when the branch must stay. It doesn't check whether the branch is the current one;
// fastForwardOtherBranches leaves that one out beforehand.
rx::Signal<VLGitReferenceHandle> VLGitConnection::fastForwardTargetForBranch(const VLGitBranch &branch)
{
    VL_ASSERT(!branch.referenceName().isEmpty());
    auto self = shared_from_this();
    using Target = rx::Signal<VLGitReferenceHandle>;
    auto target = Target::defer([self, branch] {
        if (branch.branchType() != VLGitBranch::Type::Local)
            return Target::empty();
        // A branch whose uncommitted changes wait in an automatic stash stays where the stash
        // was made, so that they can come back onto the same commit.
        return self->stashSHAForBranchNamed(branch.name()).flattenMap([self, branch](const QString &stashSHA) {
            if (!stashSHA.isEmpty())
                return Target::empty();
            return self->trackingBranchForBranch(branch).flattenMap(
                [self, branch](const std::optional<VLGitBranch> &tracking) {
                    // The commits are dereferenced below, so a branch without an upstream, or with
                    // either commit unknown, has to stop here.
                    if (!tracking || !tracking->targetOID() || !branch.targetOID())
                        return Target::empty();
                    const VLGitBranch upstream = *tracking;
                    // The order matters: the branch goes first and its upstream second, so "ahead"
                    // counts the commits only the branch has.
                    return self->calculateAheadAndBehindForOID(*branch.targetOID(), *upstream.targetOID())
                        .flattenMap([self, upstream](const std::pair<size_t, size_t> &counts) {
                            const auto [ahead, behind] = counts;
                            // Ahead 0 and behind 3 moves the branch. Ahead 1 and behind 3 has
                            // diverged, and moving it would leave its own commit off the branch.
                            // Behind 0 has nothing to gain.
                            if (behind == 0 || ahead != 0)
                                return Target::empty();
                            return self->lookUpRefWithName(upstream.referenceName());
                        });
                });
        });
    });
    return vl_benchmarkWithSelector(target.subscribeOn(scheduler()), "fastForwardTargetForBranch", self);
}

// The current branch is left out because moving its reference alone would leave the index and the
// work tree at the old commit, and the difference would show up as uncommitted changes.
rx::Signal<rx::Unit> VLGitConnection::fastForwardOtherBranches()
{
    auto self = shared_from_this();
    auto moves = currentBranch().flattenMap([self](const std::optional<VLGitBranch> &current) {
        // With no current branch the name is null and equals no branch's reference name, so all
        // local branches are candidates.
        const QString currentName = current ? current->referenceName() : QString();
        return self->localBranches()
            .filter([currentName](const VLGitBranch &branch) { return branch.referenceName() != currentName; })
            .collect()
            .flattenMap([self](const std::vector<VLGitBranch> &branches) {
                // The branches are collected before the first one moves, and the steps then run
                // one after another. A branch that must stay gives an empty step and the next
                // follows; an error ends the sequence, leaving the earlier moves in place.
                std::vector<rx::Signal<rx::Unit>> steps;
                for (const VLGitBranch &branch : branches) {
                    steps.push_back(self->fastForwardTargetForBranch(branch).flattenMap(
                        [self, branch](const VLGitReferenceHandle &target) {
                            return self->updateBranch(branch, target, QStringLiteral("sync: Fast-forward"));
                        }));
                }
                return rx::concat(std::move(steps));
            });
    });
    return vl_benchmarkWithSelector(moves, "fastForwardOtherBranches", self);
}

rx::Signal<VLGitLFSProgress> VLGitConnection::uploadGitLFSFromBranch(const VLGitBranch &branch,
                                                                     const VLGitRemote &remote)
{
    VL_ASSERT(!branch.shortName().isEmpty());
    VL_ASSERT(!remote.name().isEmpty());
    auto self = shared_from_this();
    const QStringList arguments{QStringLiteral("lfs"), QStringLiteral("push"), QStringLiteral("--"), remote.name(),
                                branch.shortName()};
    auto upload = rx::Signal<VLGitLFSProgress>::defer([self, arguments] {
        const auto task = shellTaskWithArguments(arguments);
        // Subscribed before the run starts, so that the end of the child is never missed.
        const auto progress = VLGitProgressTracker::trackGitLFSProgressWithTask(task);
        // The run's output is dropped, so all it adds to the merged signal is its end or its
        // error; the values come from the progress signal.
        const auto run = launchTask(task, self->owner, self->serialScheduler, self)
                             .then([] { return rx::Signal<VLGitLFSProgress>::empty(); })
                             .catchError([self](const Error &error) {
                                 // git-lfs fails in a repository it has nothing to do with when it
                                 // is not set up; that matters only where Git LFS is used.
                                 return self->usingGitLFS().flattenMap([error](const bool &usesGitLFS) {
                                     return usesGitLFS ? rx::Signal<VLGitLFSProgress>::error(error)
                                                       : rx::Signal<VLGitLFSProgress>::empty();
                                 });
                             });
        return progress.merge(run);
    });
    return vl_benchmarkWithSelector(upload, "uploadGitLFSFromBranch", self);
}

// trackingBranch only decides whether an upstream gets set; the push goes to the default remote
// even if the tracking branch belongs to another.
rx::Signal<double> VLGitConnection::pushToRemoteFromBranch(const VLGitBranch &branch,
                                                           const std::optional<VLGitBranch> &trackingBranch)
{
    VL_ASSERT(!branch.referenceName().isEmpty());
    auto self = shared_from_this();
    auto push =
        findDefaultRemote().flattenMap([self, branch, trackingBranch](const std::optional<VLGitRemote> &remote) {
            if (!remote)
                return rx::Signal<double>::error(noRemoteError(pushNeedsRemote));
            const auto upload =
                self->uploadGitLFSFromBranch(branch, *remote)
                    .map([](const VLGitLFSProgress &record) {
                        // The finished files plus the part of the running one, over their count:
                        // index 1, progress 0.5 and 4 files give 1.5 / 4 = 0.375. The division is
                        // in double, so a count of 0 gives a non-finite value, not a crash, and
                        // the filter below removes it.
                        return (double(record.fileIndex()) + record.progress()) / double(record.fileCount());
                    })
                    // A file of no bytes, or no file count, gives no progress information.
                    .filter([](const double &value) { return std::isfinite(value); });
            QStringList arguments{QStringLiteral("push")};
            // Only a branch that tracks nothing gets its upstream set; an existing setting is left
            // alone.
            if (!trackingBranch)
                arguments << QStringLiteral("--set-upstream");
            arguments << QStringLiteral("--progress") << QStringLiteral("--") << remote->name() << branch.shortName();
            const auto commits = self->trackProgressOfShellWithArguments(arguments, pushStepCosts());
            // Git LFS objects go first, so that the remote doesn't receive commits whose pointers
            // have no content there yet; if the upload fails, the commits aren't pushed. Each part
            // reports a fraction of its own work, so the value starts over when the second begins.
            return upload.concat(commits).doFinished([self] {
                self->sendUpdate(VLGitConnectionUpdate::PushCompleted);
                self->sendUpdate(VLGitConnectionUpdate::Branches);
            });
        });
    return vl_benchmarkWithSelector(push, "pushToRemoteFromBranch:trackingBranch:", self);
}

// Looks the tracking branch up first; when none is found, the push also sets the upstream.
rx::Signal<double> VLGitConnection::pushToRemoteFromBranch(const VLGitBranch &branch)
{
    auto self = shared_from_this();
    return trackingBranchForBranch(branch).flattenMap([self, branch](const std::optional<VLGitBranch> &tracking) {
        return self->pushToRemoteFromBranch(branch, tracking);
    });
}

rx::Signal<double> VLGitConnection::fetchPullRequest(const QString &prNumberString, const QString &branchName)
{
    VL_ASSERT(!prNumberString.isNull());
    VL_ASSERT(!branchName.isNull());
    auto self = shared_from_this();
    // The checks sit inside the deferred block, so bad input arrives as an error of the signal,
    // before any remote is looked up or git is started.
    auto fetch = rx::Signal<double>::defer([self, prNumberString, branchName] {
        // Both go into a refspec: anything but a number could name other references (or force
        // an update with a leading "+").
        if (!isDigitsOnly(prNumberString)) {
            return rx::Signal<double>::error(
                Error(VLGitErrorDomain, GIT_EINVALIDSPEC,
                      {{ErrorLocalizedDescriptionKey,
                        vl::localized("'%1' is not a valid pull request number.").arg(prNumberString)}}));
        }
        if (!VLGitBranch::isValidName(branchName))
            return rx::Signal<double>::error(VLGitBranch::invalidNameError(branchName));
        return self->findDefaultRemote().flattenMap(
            [self, prNumberString, branchName](const std::optional<VLGitRemote> &remote) {
                if (!remote)
                    return rx::Signal<double>::error(noRemoteError(pullRequestsNeedRemote));
                // Number 42 and branch "review" give "refs/pull/42/head:refs/heads/review". There
                // is no leading "+", so git refuses to overwrite an existing branch unless that is
                // a fast-forward.
                return self->trackFetchProgressWithArguments(
                    {QStringLiteral("fetch"), QStringLiteral("--progress"), QStringLiteral("--"), remote->name(),
                     QStringLiteral("refs/pull/%1/head:refs/heads/%2").arg(prNumberString, branchName)});
            });
    });
    auto finished = fetch.doFinished([self] {
        self->sendUpdate(VLGitConnectionUpdate::FetchCompleted);
        self->sendUpdate(VLGitConnectionUpdate::Branches);
    });
    return vl_benchmarkWithSelector(finished, "fetchPullRequest:asBranchNamed:", self);
}

// git writes this file when it fetches, so its modification time also follows fetches made outside
// the program.
rx::Signal<QUrl> VLGitConnection::fetchHeadURL()
{
    return gitDirectoryURL().map([](const QUrl &gitDirectory) {
        return QUrl::fromLocalFile(QDir(gitDirectory.toLocalFile()).filePath(QStringLiteral("FETCH_HEAD")));
    });
}

rx::Signal<std::optional<QDateTime>> VLGitConnection::lastSyncedDate()
{
    using Date = std::optional<QDateTime>;
    auto date = fetchHeadURL().flattenMap([](const QUrl &url) {
        struct stat status {};
        if (::stat(QFile::encodeName(url.toLocalFile()).constData(), &status) != 0) {
            // Kept at once, because later calls may overwrite errno.
            const int number = errno;
            // No such file means nothing was fetched yet: an empty date, not an error.
            if (number == ENOENT)
                return rx::Signal<Date>::just(Date());
            return rx::Signal<Date>::error(Error::fromErrno(number));
        }
        // Seconds are widened before the multiplication so that it can't overflow a 32-bit time.
        // Nanoseconds are cut, not rounded: 5 s and 250999999 ns give 5250.
        const qint64 milliseconds = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
        return rx::Signal<Date>::just(QDateTime::fromMSecsSinceEpoch(milliseconds));
    });
    return vl_benchmarkWithSelector(date, "lastSyncedDate", shared_from_this());
}

rx::Signal<rx::Unit> VLGitConnection::updateLastSyncedDate()
{
    auto touch = fetchHeadURL().flattenMap([](const QUrl &url) {
        const QByteArray path = QFile::encodeName(url.toLocalFile());
        // O_CREAT covers a repository that was never fetched, so lastSyncedDate finds a file
        // afterwards. Without O_TRUNC, what git recorded in an existing one is kept. O_CLOEXEC
        // keeps the descriptor out of child processes started meanwhile.
        const int descriptor = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (descriptor < 0)
            return rx::Signal<rx::Unit>::error(Error(ErrorPOSIXDomain, errno));
        // Nothing is written: only the modification date moves to now.
        const int touched = ::futimens(descriptor, nullptr);
        // Saved before close, which may set errno itself.
        const int number = errno;
        ::close(descriptor);
        if (touched != 0)
            return rx::Signal<rx::Unit>::error(Error(ErrorPOSIXDomain, number));
        // Success completes without a value, so follow-up work has to hang on completion, not on a
        // value.
        return rx::Signal<rx::Unit>::empty();
    });
    return vl_benchmarkWithSelector(touch, "updateLastSyncedDate", shared_from_this());
}
