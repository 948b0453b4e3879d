// Remotes and the default branch.

#include "VLGitConnection.h"

#include "Log.h"
#include "QRVErrorExtensions.h"
#include "VLGitError.h"
#include "VLURLInfo.h"

#include <QSet>

#include <algorithm>

namespace {

// The names tried, in this order, when the default remote does not name its HEAD. Never
// destroyed: git work may still run while the process exits.
const QStringList &fallbackDefaultBranchNames()
{
    // "main" is git's and the hosting services' default name now; a repository pushed from
    // `git init -b main` has no remote HEAD to tell it.
    static const QStringList *const names = new QStringList{
        QStringLiteral("master"),      QStringLiteral("main"),  QStringLiteral("develop"), QStringLiteral("dev"),
        QStringLiteral("development"), QStringLiteral("trunk"), QStringLiteral("devel"),   QStringLiteral("release"),
    };
    return *names;
}

// Lower ranks win: 0 for "origin" whatever its URL, 1 for a URL that parses and has an owner and a
// name, 2 for the rest, including a URL that gives no info. With "backup" on a plain path and
// "fork" on an owner/name URL, the ranks are 2 and 1, so "fork" comes first.
int defaultRemoteRank(const VLGitRemote &remote)
{
    if (remote.name() == QStringLiteral("origin"))
        return 0;
    const auto info = VLURLInfo::URLInfoWithString(remote.URLString());
    return info && info->hasNameWithOwner() ? 1 : 2;
}

}  // namespace

// Sends one optional. A repository that cannot be opened or a configuration that cannot be read is
// logged and sent as an empty optional, so to the subscriber it looks the same as a repository
// without remotes.
rx::Signal<std::optional<VLGitRemote>> VLGitConnection::findDefaultRemote()
{
    using Result = std::optional<VLGitRemote>;
    auto found =
        repositoryHandle()
            .flattenMap([](const VLGitRepositoryHandle &repository) {
                Error error;
                auto remotes = VLGitRemote::configuredRemotes(repository.get(), &error);
                if (!remotes)
                    return rx::Signal<Result>::error(error);
                // The sort has to be stable: among remotes of equal rank the one listed first by
                // configuredRemotes stays first, so the choice does not change between calls.
                std::stable_sort(remotes->begin(), remotes->end(), [](const VLGitRemote &a, const VLGitRemote &b) {
                    return defaultRemoteRank(a) < defaultRemoteRank(b);
                });
                // front() is undefined on an empty list, so a repository without remotes is
                // answered before it is called.
                return rx::Signal<Result>::just(remotes->empty() ? Result() : Result(remotes->front()));
            })
            .catchError([](const Error &error) {
                VL_LOG(QStringLiteral("Error loading configuration: %1").arg(qrv_description(error)));
                return rx::Signal<Result>::just(Result());
            });
    return vl_benchmarkWithSelector(found, "findDefaultRemote", shared_from_this());
}

// The name must match exactly, including case. No match and a failed read both give an empty
// optional; only the failed read is logged.
rx::Signal<std::optional<VLGitRemote>> VLGitConnection::findRemoteWithName(const QString &name)
{
    using Result = std::optional<VLGitRemote>;
    auto found = repositoryHandle()
                     .flattenMap([name](const VLGitRepositoryHandle &repository) {
                         Error error;
                         const auto remotes = VLGitRemote::configuredRemotes(repository.get(), &error);
                         if (!remotes)
                             return rx::Signal<Result>::error(error);
                         for (const VLGitRemote &remote : *remotes) {
                             if (remote.name() == name)
                                 return rx::Signal<Result>::just(remote);
                         }
                         return rx::Signal<Result>::just(Result());
                     })
                     .catchError([](const Error &error) {
                         VL_LOG(QStringLiteral("Error loading configuration: %1").arg(qrv_description(error)));
                         return rx::Signal<Result>::just(Result());
                     });
    return vl_benchmarkWithSelector(found, "findRemoteWithName", shared_from_this());
}

// Git's output is dropped, so success is a completion without a value. Unlike the two lookups
// above, nothing here catches an error: it goes on to the subscriber.
rx::Signal<rx::Unit> VLGitConnection::addRemoteWithName(const QString &name, const QString &URLString)
{
    // Only null strings are stopped here; an empty but non-null string passes and is left to git
    // to judge.
    VL_ASSERT(!name.isNull());
    VL_ASSERT(!URLString.isNull());
    // "--": a name or URL that starts with "-" is not an option of git's.
    auto add =
        runShellWithArguments({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("--"), name, URLString})
            .ignoreValues()
            .asUnit();
    return vl_benchmarkWithSelector(add, "addRemoteWithName", shared_from_this());
}

// Sends at most one branch: first the target of the default remote's HEAD, then the fallback
// names. If neither gives one, the signal completes without a value, which callers must expect.
rx::Signal<VLGitBranch> VLGitConnection::findDefaultBranch()
{
    // The lambdas run after this method has returned, so they hold the connection alive
    // themselves.
    auto self = shared_from_this();
    // The branch the default remote's HEAD points to.
    auto remotePart =
        findDefaultRemote()
            .flattenMap([self](const std::optional<VLGitRemote> &remote) {
                // Empty, not an error: it leads to the fallback names below.
                if (!remote)
                    return rx::Signal<VLGitBranch>::empty();
                const QString name = QStringLiteral("refs/remotes/%1/HEAD").arg(remote->name());
                return self->lookUpRefWithName(name).flattenMap([self](const VLGitReferenceHandle &head) {
                    // Only a symbolic HEAD names a branch. For a direct one
                    // git_reference_symbolic_target returns null, which must not reach the lookup
                    // below.
                    if (git_reference_type(head.get()) != GIT_REFERENCE_SYMBOLIC)
                        return rx::Signal<VLGitBranch>::empty();
                    // Borrowed from the reference, so it is not freed here.
                    git_repository *repository = git_reference_owner(head.get());
                    git_reference *target = nullptr;
                    // HEAD can name a remote branch that no longer exists locally, for example
                    // refs/remotes/origin/main after a prune. That counts as no answer, and
                    // libgit2's stored error is cleared so that it is not taken for a later one.
                    if (git_reference_lookup(&target, repository, git_reference_symbolic_target(head.get())) < 0) {
                        git_error_clear();
                        return rx::Signal<VLGitBranch>::empty();
                    }
                    // The lookup hands over ownership; this frees the reference on both outcomes
                    // of the return below.
                    VLGitOwned<git_reference> ownedTarget(target);
                    const auto branch = VLGitBranch::fromReference(target, repository);
                    return branch ? rx::Signal<VLGitBranch>::just(*branch) : rx::Signal<VLGitBranch>::empty();
                });
            })
            .catchTo(rx::Signal<VLGitBranch>::empty());

    // Else the first of the usual names that exists.
    std::vector<rx::Signal<VLGitBranch>> candidates;
    // Each lookup is deferred and turns its own error into an empty signal, so one failing name
    // does not end the chain. With only "main" and "develop" present, "master" gives nothing,
    // "main" is sent, and take(1) stops before "develop" is looked up.
    for (const QString &name : fallbackDefaultBranchNames())
        candidates.push_back(rx::Signal<VLGitBranch>::defer(
            [self, name] { return self->branchWithName(name).catchTo(rx::Signal<VLGitBranch>::empty()); }));
    auto namePart = rx::concat(candidates).take(1);

    // Collecting turns "no branch" into an empty vector, which can be tested once the remote part
    // has ended. Only then is the name part subscribed to, so no fallback name is tried when the
    // remote's HEAD gave a branch.
    return remotePart.take(1).collect().flattenMap([namePart](const std::vector<VLGitBranch> &found) {
        return found.empty() ? namePart : rx::Signal<VLGitBranch>::just(found.front());
    });
}
