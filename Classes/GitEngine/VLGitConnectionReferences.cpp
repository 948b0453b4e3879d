// References and branches: the HEAD tests and the branch lookup by name.

#include "VLGitConnection.h"

#include "QRVErrorExtensions.h"
#include "VLGitError.h"
#include "VLRepositoryErrors.h"

#include <QCoreApplication>

namespace {

QString localized(const char *text) { return QCoreApplication::translate("Localizable", text); }

// One libgit2 test of the repository that answers 1, 0 or an error code.
rx::Signal<bool> repositoryTest(const rx::Signal<VLGitRepositoryHandle> &handle, int (*test)(git_repository *))
{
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
    if (empty != 0)
        return empty;
    const int unborn = git_repository_head_unborn(repository);
    if (unborn <= 0)
        return unborn;
    git_reference_iterator *iterator = nullptr;
    int code = git_reference_iterator_new(&iterator, repository);
    if (code < 0)
        return code;
    VLGitOwned<git_reference_iterator> ownedIterator(iterator);
    git_reference *reference = nullptr;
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
        const int code = git_branch_lookup(&reference, repository.get(), name.toUtf8().constData(), kind);
        if (code == GIT_ENOTFOUND) {
            git_error_clear();
            return rx::Signal<VLGitBranch>::empty();
        }
        if (code < 0)
            return rx::Signal<VLGitBranch>::error(vl_gitError(code));
        VLGitOwned<git_reference> owned(reference);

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
            VLGitOwned<git_reference> ownedUpstream(upstream);
            if (upstream) {
                const auto upstreamBranch = VLGitBranch::fromReference(upstream, repository.get());
                if (!upstreamBranch || upstreamBranch->remoteName() != remoteName)
                    return rx::Signal<VLGitBranch>::empty();
            }
        }

        const auto branch = VLGitBranch::fromReference(reference, repository.get());
        return branch ? rx::Signal<VLGitBranch>::just(*branch) : rx::Signal<VLGitBranch>::empty();
    });
}

}  // namespace

rx::Signal<bool> VLGitConnection::isEmpty()
{
    return vl_benchmarkWithSelector(repositoryTest(repositoryHandle(), repositoryIsEmpty), "isEmpty", shared_from_this());
}

rx::Signal<bool> VLGitConnection::isHEADUnborn()
{
    return vl_benchmarkWithSelector(repositoryTest(repositoryHandle(), git_repository_head_unborn), "isHEADUnborn",
                                    shared_from_this());
}

rx::Signal<VLGitBranch> VLGitConnection::branchWithName(const QString &name, const QString &remoteName)
{
    VL_ASSERT_MSG(!name.isNull(), QStringLiteral("Invalid parameter not satisfying: name != nil"));
    auto self = shared_from_this();

    const auto local = lookUpBranchStep(repositoryHandle(), name, GIT_BRANCH_LOCAL, remoteName);
    const auto remote = rx::Signal<VLGitBranch>::defer([self, name, remoteName] {
        const auto remoteNameSignal = remoteName.isNull()
            ? self->findDefaultRemote().map([](const std::optional<VLGitRemote> &remote) {
                  return remote ? remote->name() : QString();
              })
            : rx::Signal<QString>::just(remoteName);
        return remoteNameSignal.flattenMap([self, name, remoteName](const QString &remote) {
            if (remote.isEmpty())
                return rx::Signal<VLGitBranch>::empty();
            return lookUpBranchStep(self->repositoryHandle(), remote + u'/' + name, GIT_BRANCH_REMOTE, QString());
        });
    });
    const auto invalid = rx::Signal<VLGitBranch>::error(qrv_errorWithDomain(
        VLRepositoryErrorDomain, VLRepositoryErrorInvalidBranch,
        {{ErrorLocalizedDescriptionKey, localized("Invalid branch")},
         {ErrorLocalizedRecoverySuggestionKey, localized("Branch \"%1\" does not exist in the repository.").arg(name)}}));

    // Each step starts only when the one before found nothing; the first branch ends the lookup.
    auto orElse = [](const rx::Signal<VLGitBranch> &first, const rx::Signal<VLGitBranch> &second) {
        return first.take(1).collect().flattenMap([second](const std::vector<VLGitBranch> &found) {
            return found.empty() ? second : rx::Signal<VLGitBranch>::just(found.front());
        });
    };
    return vl_benchmarkWithSelector(orElse(local, orElse(remote, invalid)), "branchWithName", self);
}
