// Submodule update: choosing the submodules that need it, preparing them (initialization, remote
// URLs), one "git submodule update" for all of them, then the same inside each submodule.

#include "VLExclusiveGitConnection.h"

#include "Localized.h"
#include "QRVErrorExtensions.h"
#include "VLGitError.h"
#include "VLRepository.h"
#include "VLRepositoryErrors.h"

#include <QFile>

#include <algorithm>
#include <optional>

namespace {

using Pair = VLExclusiveGitConnection::SubmodulePair;
using ConnectionPtr = std::shared_ptr<VLExclusiveGitConnection>;

QString nameOf(const VLGitSubmoduleHandle &submodule)
{
    return QString::fromUtf8(git_submodule_name(submodule.get()));
}

QString pathOf(const VLGitSubmoduleHandle &submodule)
{
    const char *path = git_submodule_path(submodule.get());
    return path ? QString::fromUtf8(path) : QString();
}

// The URL as ".gitmodules" (or the configuration) records it, possibly relative; empty for none.
QString URLOf(const VLGitSubmoduleHandle &submodule)
{
    const char *url = git_submodule_url(submodule.get());
    return url ? QString::fromUtf8(url) : QString();
}

VLRepositoryPtr repositoryOfSubmodule(const ConnectionPtr &connection, const VLGitSubmoduleHandle &submodule)
{
    const QString path = pathOf(submodule);
    return path.isEmpty() ? nullptr : connection->repository()->submoduleRepositoryAtPath(path);
}

Error initializationError(const QString &name, const QString &recoverySuggestion, const Error &underlying)
{
    return qrv_errorWithDomain(
        VLRepositoryErrorDomain, VLRepositoryErrorSubmoduleInitializationFailed,
        {{ErrorLocalizedDescriptionKey, vl::localized("Error initializing submodule \"%1\"").arg(name)},
         {ErrorLocalizedRecoverySuggestionKey, recoverySuggestion},
         {ErrorUnderlyingErrorKey, underlying.isNull() ? QVariant() : QVariant::fromValue(underlying)},
         {VLRepositorySubmoduleNameErrorKey, name},
         {QRVProblemLevelErrorKey, -1}});
}

// Whether git reads a submodule URL as relative to the parent's remote.
bool isRelativeURL(const QString &URL)
{
    return URL.startsWith(QLatin1String("./")) || URL.startsWith(QLatin1String("../"));
}

// The URL a relative submodule URL ("../lib.git", "./lib") stands for, from the base (the
// parent's remote URL, or its folder): each "../" drops the base's last component (at "/", or at
// the ":" of an scp-like "host:path"), each "./" is skipped, and the rest follows. git resolves
// them so; libgit2 1.5 drops a slash of "file:///" URLs.
QString resolvedSubmoduleURL(QString base, QString relative)
{
    while (base.endsWith(u'/'))
        base.chop(1);
    QChar separator = u'/';
    for (;;) {
        if (relative.startsWith(QLatin1String("./"))) {
            relative.remove(0, 2);
        } else if (relative.startsWith(QLatin1String("../"))) {
            relative.remove(0, 3);
            const qsizetype cut = std::max(base.lastIndexOf(u'/'), base.lastIndexOf(u':'));
            if (cut < 0)
                return QString();
            separator = base.at(cut);
            base.truncate(cut);
        } else {
            break;
        }
    }
    return base + separator + relative;
}

// Copies the submodule's settings into the parent's configuration, replacing values already
// there: its URL (a relative one resolved against the base) and its update rule. libgit2's own
// initialization resolves relative URLs wrongly for file URLs, and looks up the remote for them in
// a way that leaks.
int initializeSubmodule(git_submodule *submodule, const QString &base)
{
    const QString recordedURL = QString::fromUtf8(git_submodule_url(submodule));
    const QString URL = isRelativeURL(recordedURL) ? resolvedSubmoduleURL(base, recordedURL) : recordedURL;
    if (URL.isEmpty()) {
        git_error_set_str(
            GIT_ERROR_SUBMODULE,
            QStringLiteral("cannot resolve the URL %1 against %2").arg(recordedURL, base).toUtf8().constData());
        return GIT_ERROR;
    }
    git_config *config = nullptr;
    int code = git_repository_config(&config, git_submodule_owner(submodule));
    if (code < 0)
        return code;
    VLGitOwned<git_config> ownedConfig(config);
    git_config *local = nullptr;
    code = git_config_open_level(&local, config, GIT_CONFIG_LEVEL_LOCAL);
    if (code < 0)
        return code;
    VLGitOwned<git_config> ownedLocal(local);
    const QByteArray prefix = QByteArrayLiteral("submodule.") + git_submodule_name(submodule);
    code = git_config_set_string(local, (prefix + ".url").constData(), URL.toUtf8().constData());
    if (code < 0)
        return code;
    const char *rule = nullptr;
    switch (git_submodule_update_strategy(submodule)) {
    case GIT_SUBMODULE_UPDATE_REBASE:
        rule = "rebase";
        break;
    case GIT_SUBMODULE_UPDATE_MERGE:
        rule = "merge";
        break;
    case GIT_SUBMODULE_UPDATE_NONE:
        rule = "none";
        break;
    default:
        break;
    }
    if (rule)
        return git_config_set_string(local, (prefix + ".update").constData(), rule);
    code = git_config_delete_entry(local, (prefix + ".update").constData());
    if (code == GIT_ENOTFOUND) {
        git_error_clear();
        return 0;
    }
    return code;
}

// Whether the repository has changes outside its own submodules other than untracked files:
// staged changes, or changed, deleted or conflicted files. libgit2's status list leaks memory in
// repositories with submodules (it looks them up through regular expressions), so libgit2's
// comparisons are told to skip submodules, which is just what this question needs.
int findChangesOutsideSubmodules(git_repository *repository, bool *changed)
{
    *changed = false;
    VLGitOwned<git_object> headTree;
    git_object *tree = nullptr;
    int code = git_revparse_single(&tree, repository, "HEAD^{tree}");
    if (code == 0)
        headTree.reset(tree);
    else if (code == GIT_ENOTFOUND || code == GIT_EUNBORNBRANCH)
        git_error_clear();  // no commit yet: everything in the index is staged
    else
        return code;
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    options.ignore_submodules = GIT_SUBMODULE_IGNORE_ALL;
    git_diff *diff = nullptr;
    code = git_diff_tree_to_index(&diff, repository, reinterpret_cast<git_tree *>(headTree.get()), nullptr, &options);
    if (code < 0)
        return code;
    VLGitOwned<git_diff> staged(diff);
    if (git_diff_num_deltas(diff) > 0) {
        *changed = true;
        return 0;
    }
    options.flags |= GIT_DIFF_INCLUDE_UNTRACKED;
    diff = nullptr;
    code = git_diff_index_to_workdir(&diff, repository, nullptr, &options);
    if (code < 0)
        return code;
    VLGitOwned<git_diff> unstaged(diff);
    *changed = git_diff_num_deltas(diff) > git_diff_num_deltas_of_type(diff, GIT_DELTA_UNTRACKED);
    return 0;
}

// Whether a checked-out submodule may be updated: nothing in it changed but untracked files and
// its own submodules. Runs on the submodule repository's own connection.
rx::Signal<bool> holdsNoLocalChanges(const ConnectionPtr &connection)
{
    return connection->repositoryHandle().flattenMap([](const VLGitRepositoryHandle &repository) {
        bool changed = false;
        const int code = findChangesOutsideSubmodules(repository.get(), &changed);
        if (code < 0)
            return rx::Signal<bool>::error(vl_gitError(code));
        return rx::Signal<bool>::just(!changed);
    });
}

// The pair for one submodule of the list and its status, or nothing when it is to be left alone.
rx::Signal<Pair> chooseSubmodule(const ConnectionPtr &connection, const VLGitSubmoduleHandle &submodule,
                                 unsigned int status)
{
    if (!(status & (GIT_SUBMODULE_STATUS_IN_HEAD | GIT_SUBMODULE_STATUS_IN_INDEX)))
        return rx::Signal<Pair>::empty();  // only in the configuration
    if (status & (GIT_SUBMODULE_STATUS_WD_INDEX_MODIFIED | GIT_SUBMODULE_STATUS_WD_WD_MODIFIED)) {
        const VLRepositoryPtr repository = repositoryOfSubmodule(connection, submodule);
        if (!repository)
            return rx::Signal<Pair>::empty();
        // Real local changes inside are the user's work: such a submodule is left as it is.
        return repository
            ->createExclusiveOperation([](const ConnectionPtr &inside) { return holdsNoLocalChanges(inside); })
            .filter([](const bool &clean) { return clean; })
            .map([submodule, repository](const bool &) { return Pair(submodule, repository); })
            .deliverOn(connection->scheduler());
    }
    if (status & GIT_SUBMODULE_STATUS_IN_WD)
        return rx::Signal<Pair>::just(Pair(submodule, repositoryOfSubmodule(connection, submodule)));
    // Not checked out (never initialized, say): whatever its folder holds, it is set up anew.
    return rx::Signal<Pair>::just(Pair(submodule, nullptr));
}

// What relative submodule URLs are resolved against, as git resolves them: the URL of the parent's
// default remote, or, without one, the parent's folder.
rx::Signal<QString> relativeURLBase(const ConnectionPtr &connection, const VLGitSubmoduleHandle &submodule)
{
    return connection->findDefaultRemote().map([submodule](const std::optional<VLGitRemote> &remote) {
        QString base = remote ? remote->URLString() : QString();
        if (base.isEmpty())
            base = QFile::decodeName(git_repository_workdir(git_submodule_owner(submodule.get())));
        return base;
    });
}

// Gives the submodule repository's default remote the URL the parent records for the submodule,
// a relative one resolved as the initialization resolves it. Never fails: a URL that cannot be
// written only costs a later fetch of the submodule.
rx::Signal<rx::Unit> synchronizeURL(const ConnectionPtr &connection, const VLGitSubmoduleHandle &submodule,
                                    const VLRepositoryPtr &repository)
{
    const QString recordedURL = URLOf(submodule);
    const QString name = nameOf(submodule);
    rx::Signal<QString> URL = rx::Signal<QString>::just(recordedURL);
    if (isRelativeURL(recordedURL)) {
        URL = relativeURLBase(connection, submodule).flattenMap([recordedURL](const QString &base) {
            const QString resolved = resolvedSubmoduleURL(base, recordedURL);
            if (resolved.isEmpty())
                return rx::Signal<QString>::error(
                    Error(VLRepositoryErrorDomain, VLRepositoryErrorNoURLForSubmodule,
                          {{ErrorLocalizedDescriptionKey,
                            QStringLiteral("cannot resolve the URL %1 against %2").arg(recordedURL, base)}}));
            return rx::Signal<QString>::just(resolved);
        });
    }
    return URL
        .flattenMap([repository](const QString &newURL) {
            return repository->createExclusiveOperation([newURL](const ConnectionPtr &inside) {
                return inside->findDefaultRemote().flattenMap(
                    [inside, newURL](const std::optional<VLGitRemote> &remote) {
                        if (!remote)
                            return rx::Signal<rx::Unit>::empty();
                        return inside->writeValue(newURL, QStringLiteral("remote.%1.url").arg(remote->name()));
                    });
            });
        })
        .catchError([name](const Error &error) {
            VL_LOG(QStringLiteral("Could not synchronize URL of submodule %1: %2").arg(name, qrv_description(error)));
            return rx::Signal<rx::Unit>::empty();
        });
}

// A pair made ready for the update run: with a repository whose remote URL is in step, or newly
// initialized; nothing for a submodule that has neither a repository nor a URL.
rx::Signal<Pair> preparePair(const ConnectionPtr &connection, const Pair &pair)
{
    return rx::Signal<Pair>::defer([connection, pair] {
               const auto &[submodule, repository] = pair;
               const bool hasURL = !URLOf(submodule).isEmpty();
               if (repository && hasURL)
                   return synchronizeURL(connection, submodule, repository).then([pair] {
                       return rx::Signal<Pair>::just(pair);
                   });
               if (repository)
                   return rx::Signal<Pair>::just(pair);
               if (!hasURL)
                   return rx::Signal<Pair>::empty();

               // Relative URLs follow the parent's remote, or, without one, its folder.
               return relativeURLBase(connection, submodule).flattenMap([connection, submodule](const QString &base) {
                   const QString name = nameOf(submodule);
                   const int code = initializeSubmodule(submodule.get(), base);
                   if (code < 0) {
                       return rx::Signal<Pair>::error(initializationError(
                           name,
                           vl::localized(
                               "Make sure that the parent repository's .git/config file is writable, then try again."),
                           vl_gitError(code)));
                   }
                   const VLRepositoryPtr initialized = repositoryOfSubmodule(connection, submodule);
                   if (!initialized) {
                       return rx::Signal<Pair>::error(initializationError(
                           name, vl::localized("The submodule repository could not be opened after initialization."),
                           Error()));
                   }
                   return rx::Signal<Pair>::just(Pair(submodule, initialized));
               });
           })
        .subscribeOn(connection->scheduler());
}

rx::Signal<VLRepositoryPtr> updatePairs(const ConnectionPtr &connection, const rx::Signal<Pair> &pairs)
{
    const auto prepared =
        pairs.flattenMap([connection](const Pair &pair) { return preparePair(connection, pair); }).collect();
    const auto updated =
        prepared.deliverOn(connection->scheduler()).flattenMap([connection](const std::vector<Pair> &ready) {
            if (ready.empty())
                return rx::Signal<VLRepositoryPtr>::empty();
            // Initialization happened above and each submodule's own submodules follow below, so git
            // neither initializes nor recurses.
            QList<QByteArray> arguments =
                VLGitConnection::argumentBytes({QStringLiteral("submodule"), QStringLiteral("--quiet"),
                                                QStringLiteral("update"), QStringLiteral("--")});
            // The paths as the bytes libgit2 has for them.
            for (const Pair &pair : ready)
                arguments << QByteArray(git_submodule_path(pair.first.get()));
            const auto run = connection->runShellWithArguments(arguments).catchError([](const Error &error) {
                return rx::Signal<QByteArray>::error(
                    qrv_errorByAddingOptionalUserInfo(error, {{QRVProblemLevelErrorKey, -1}}));
            });
            std::vector<VLRepositoryPtr> repositories;
            for (const Pair &pair : ready)
                repositories.push_back(pair.second);
            const auto nested =
                rx::Signal<VLRepositoryPtr>::fromValues(repositories)
                    .subscribeOn(connection->scheduler())
                    .flattenMap([](const VLRepositoryPtr &repository) {
                        return rx::Signal<VLRepositoryPtr>::just(repository)
                            .concat(repository->createExclusiveOperation(
                                [](const ConnectionPtr &inside) { return inside->updateSubmodules(); }));
                    });
            return run.then([nested] { return nested; });
        });
    return updated.doFinished([connection] { connection->sendUpdate(VLGitConnectionUpdate::WorkingDirectory); });
}

}  // namespace

rx::Signal<VLExclusiveGitConnection::SubmodulePair> VLExclusiveGitConnection::submodulesToUpdate()
{
    auto self = sharedExclusive();
    auto chosen = submodules().flattenMap([self](const VLGitSubmoduleHandle &submodule) {
        return self->statusOfSubmodule(submodule, GIT_SUBMODULE_IGNORE_UNTRACKED)
            .flattenMap(
                [self, submodule](const unsigned int &status) { return chooseSubmodule(self, submodule, status); });
    });
    return vl_benchmarkWithSelector(chosen, "submodulesToUpdate", self)
        .setName(QStringLiteral("%1 -submodulesToUpdate").arg(description()));
}

rx::Signal<VLRepositoryPtr>
VLExclusiveGitConnection::updateSubmodules(const std::vector<VLGitSubmoduleHandle> &submodules)
{
    auto self = sharedExclusive();
    rx::Signal<Pair> pairs;
    QStringList names;
    if (submodules.empty()) {
        pairs = submodulesToUpdate();
    } else {
        for (const VLGitSubmoduleHandle &submodule : submodules) {
            VL_ASSERT(submodule != nullptr);
            names << nameOf(submodule);
        }
        pairs = rx::Signal<Pair>::defer([self, submodules] {
                    std::vector<Pair> given;
                    for (const VLGitSubmoduleHandle &submodule : submodules)
                        given.emplace_back(submodule, repositoryOfSubmodule(self, submodule));
                    return rx::Signal<Pair>::fromValues(std::move(given));
                }).subscribeOn(scheduler());
    }
    return vl_benchmarkWithSelector(updatePairs(self, pairs), "updateSubmodules:", self)
        .setName(QStringLiteral("%1 -updateSubmodules: (%2)").arg(description(), names.join(QStringLiteral(", "))));
}

rx::Signal<VLRepositoryPtr> VLExclusiveGitConnection::updateSubmodules()
{
    auto self = sharedExclusive();
    return vl_benchmarkWithSelector(updatePairs(self, submodulesToUpdate()), "updateSubmodules", self)
        .setName(QStringLiteral("%1 -updateSubmodules").arg(description()));
}
