// The repository's commands (sync, push, pull, delete branch, merge) and its smaller queries.

#include "VLRepository.h"

#include "GitEngine/VLUpstreamRemoteName.h"
#include "Localized.h"
#include "QRVErrorExtensions.h"
#include "VLGitError.h"
#include "VLGitHandles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <git2.h>

namespace {

// Which branch each checkout of HEAD's reflog moved to.
const QRegularExpression &VLRepositoryBranchCheckoutRegex()
{
    // Built on the first call and never destroyed, so it stays usable while other statics are torn
    // down at exit. The line "1a2b3c HEAD@{0}: checkout: moving from main to topic" captures
    // "topic".
    static const auto *const regex =
        new QRegularExpression(QStringLiteral(".* checkout: moving from .* to (.*)$"),
                               QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    return *regex;
}

// Everything git refuses somewhere in a branch name, each run replaced by one "-".
const QRegularExpression &branchNameSanitizingRegex()
{
    static const auto *const regex = new QRegularExpression(
        QStringLiteral("^\\.|/\\.|\\.lock$|\\.\\.|[\\x00-\\x20\\x7F]|[ \\\\~|\"<>^*?:\\[]|^/|/$|/{2,}|\\.$|@\\{"),
        QRegularExpression::CaseInsensitiveOption);
    return *regex;
}

// Counted in UTF-16 units, as QString::size() does, not in bytes or visible characters.
constexpr int maximumBranchNameLength = 250;

// The error of a command whose input does not name a branch.
Error missingBranchError(const QString &what)
{
    return qrv_errorWithDomain(
        VLRepositoryErrorDomain, VLRepositoryErrorInvalidBranch,
        {{ErrorLocalizedDescriptionKey, vl::localized("Invalid branch")}, {ErrorLocalizedRecoverySuggestionKey, what}});
}

}  // namespace

// ---- Commands

void VLRepository::setUpCommands()
{
    // The commands belong to the repository, so a strong pointer captured in them would keep it
    // alive forever. weak_from_this() gives an empty pointer until a shared_ptr owns the object,
    // so this cannot run from the constructor.
    const std::weak_ptr<VLRepository> weakSelf = weak_from_this();

    commands.sync = commandWithExclusiveOperation<rx::Unit, double>(
        [](const VLExclusiveGitConnectionPtr &connection, const rx::Unit &) {
            using Remote = std::optional<VLGitRemote>;
            using Branch = std::optional<VLGitBranch>;
            // Each lookup feeds the next: default remote, current branch, tracking branch. The
            // innermost step needs the three together to choose between syncing, pushing and
            // pulling.
            const auto work =
                connection->findDefaultRemote()
                    .flattenMap([connection](const Remote &remote) {
                        // A detached HEAD, or one that cannot be read, has no current branch.
                        return connection->currentBranch()
                            .catchTo(rx::Signal<Branch>::just(Branch()))
                            .flattenMap([connection, remote](const Branch &branch) {
                                return connection->trackingBranchForBranch(branch).flattenMap(
                                    [connection, remote, branch](const Branch &tracking) {
                                        // Syncing both ways needs a tracking branch on the default
                                        // remote. With "origin" as the default, a branch tracking
                                        // origin/topic is synced, while one tracking topic on
                                        // another remote, or tracking nothing, is only pushed.
                                        if (branch && tracking && remote && tracking->remoteName() == remote->name())
                                            return connection->syncWithBranch(*branch, tracking);
                                        if (branch)
                                            return connection->pushToRemoteFromBranch(*branch, tracking);
                                        // Without a current branch there is nothing to push, so
                                        // this only pulls, with no tracking branch given.
                                        return connection->pullFromTrackingBranch(Branch(), false);
                                    });
                            });
                    })
                    .catchError([](const Error &error) {
                        // A remote without the matching branch does not fail the sync. The work
                        // completes empty, so the date update below still runs; other errors are
                        // passed on and skip it.
                        if (error.domain() == VLRepositoryErrorDomain
                            && error.code() == VLRepositoryErrorNoMatchingRemoteBranch) {
                            VL_LOG(QStringLiteral("No matching merge ref found while syncing: %1")
                                       .arg(qrv_description(error)));
                            return rx::Signal<double>::empty();
                        }
                        return rx::Signal<double>::error(error);
                    });
            // Deferred so that the date is updated once the work has completed, not while the
            // signals are being put together. A failure here is logged and swallowed, because the
            // sync itself has already succeeded.
            const auto touch = rx::Signal<double>::defer([connection] {
                return connection->updateLastSyncedDate()
                    .then([] { return rx::Signal<double>::empty(); })
                    .catchError([](const Error &error) {
                        VL_LOG(QStringLiteral("Couldn't touch FETCH_HEAD: %1").arg(qrv_description(error)));
                        return rx::Signal<double>::empty();
                    });
            });
            return work.concat(touch);
        });

    commands.push = commandWithExclusiveOperation<rx::Unit, double>(
        [](const VLExclusiveGitConnectionPtr &connection, const rx::Unit &) {
            return connection->currentBranch().flattenMap([connection](const std::optional<VLGitBranch> &branch) {
                // Unlike sync, push has no fallback for a missing branch and reports it as an
                // invalid branch.
                if (!branch)
                    return rx::Signal<double>::error(
                        missingBranchError(vl::localized("There is no current branch to push.")));
                return connection->pushToRemoteFromBranch(*branch);
            });
        });

    commands.pull = commandWithExclusiveOperation<rx::Unit, double>(
        [](const VLExclusiveGitConnectionPtr &connection, const rx::Unit &) {
            return connection->currentBranch().flattenMap([connection](const std::optional<VLGitBranch> &branch) {
                // A missing current branch or tracking branch is not rejected here but handed on
                // as an empty optional.
                return connection->trackingBranchForBranch(branch).flattenMap(
                    [connection](const std::optional<VLGitBranch> &tracking) {
                        return connection->pullFromTrackingBranch(tracking, false);
                    });
            });
        });

    commands.deleteBranch = commandWithExclusiveOperation<VLBranchPtr, rx::Unit>(
        [weakSelf](const VLExclusiveGitConnectionPtr &connection, const VLBranchPtr &input) {
            // A null input is tested first, since its short name could not be read.
            if (!input || input->shortName().isEmpty())
                return rx::Signal<rx::Unit>::error(missingBranchError(vl::localized("There is no branch to delete.")));
            using Branch = std::optional<VLGitBranch>;
            // Both branches are looked up before anything changes, so an unknown name fails the
            // command early. take(1) keeps a later value of either signal from starting the
            // deletion again.
            const auto pair = rx::combineLatest(connection->branchWithName(input->shortName(), input->remoteName()),
                                                connection->currentBranch())
                                  .take(1);
            return pair.flattenMap([connection, weakSelf](const std::tuple<VLGitBranch, Branch> &branches) {
                const auto &[doomed, current] = branches;
                // The branch checked out is left for the default branch first, taking uncommitted
                // changes along.
                rx::Signal<rx::Unit> leave = rx::Signal<rx::Unit>::empty();
                // Reference names are compared because a local branch and one on a remote can
                // share a short name, and only the one checked out has to be left first.
                if (current && current->referenceName() == doomed.referenceName()) {
                    const auto self = weakSelf.lock();
                    const QString defaultBranchName = self ? self->defaultBranchName() : QString();
                    // The name is also empty when the repository is already gone. Refusing here
                    // keeps HEAD from being left on a deleted branch, and covers deleting the
                    // default branch while it is checked out.
                    if (defaultBranchName.isEmpty() || defaultBranchName == doomed.shortName()) {
                        return rx::Signal<rx::Unit>::error(missingBranchError(vl::localized(
                            "There is no default branch to switch to before deleting the current branch.")));
                    }
                    leave = connection->branchWithName(defaultBranchName)
                                .flattenMap([connection](const VLGitBranch &defaultBranch) {
                                    // then() drops what the checkout sends, so this step only
                                    // completes or fails and the command's values come from the
                                    // deletions.
                                    return connection->checkoutBranch(defaultBranch, true).then([] {
                                        return rx::Signal<rx::Unit>::empty();
                                    });
                                });
                }
                const VLGitBranch branch = doomed;
                // Deferred so that deleteBranch() is not even called until the steps before it in
                // the chain have completed.
                const auto deleteLocal =
                    rx::Signal<rx::Unit>::defer([connection, branch] { return connection->deleteBranch(branch); });
                // The tracking branch and its remote are read before anything changes: the local
                // deletion could take the upstream's configuration with it, and every name the command
                // will use is checked first, so that a name git would misread (an option, a refspec)
                // fails the command before the local branch is gone.
                const auto tracking = branch.branchType() == VLGitBranch::Type::Local
                    ? connection->trackingBranchForBranch(branch)
                    : rx::Signal<Branch>::just(Branch());
                return tracking.flattenMap([connection, leave, deleteLocal](const Branch &tracking) {
                    // Without a tracking branch the remote is empty too, and the checks and the
                    // remote deletion below are skipped.
                    const auto remote = tracking ? connection->findRemoteWithName(tracking->remoteName())
                                                 : rx::Signal<std::optional<VLGitRemote>>::just(std::nullopt);
                    return remote.flattenMap(
                        [connection, leave, deleteLocal, tracking](const std::optional<VLGitRemote> &remote) {
                            // The local branch itself goes through libgit2 alone; the names of the remote
                            // side go on git's command line.
                            if (tracking && remote) {
                                if (!VLGitBranch::isValidName(tracking->shortName()))
                                    return rx::Signal<rx::Unit>::error(
                                        VLGitBranch::invalidNameError(tracking->shortName()));
                                if (!VLGitRemote::isValidName(remote->name()))
                                    return rx::Signal<rx::Unit>::error(VLGitRemote::invalidNameError(remote->name()));
                            }
                            // The steps run strictly in order: leave the branch, delete it
                            // locally, then delete it on the remote. concat() goes on only after
                            // success, so a failed checkout leaves both branches in place and a
                            // failed local deletion leaves the remote one.
                            auto work = leave.concat(deleteLocal);
                            if (tracking && remote) {
                                // Copied out of the optionals so that the deferred step, which
                                // runs after this lambda has returned, owns its values.
                                const VLGitBranch remoteBranch = *tracking;
                                const VLGitRemote configured = *remote;
                                work = work.concat(rx::Signal<rx::Unit>::defer([connection, remoteBranch, configured] {
                                    return connection->deleteBranch(remoteBranch, configured);
                                }));
                            }
                            return work;
                        });
                });
            });
        });

    // A missing input fails before any git work starts. Otherwise the result of
    // mergeIntoCurrentBranch() is passed on unchanged.
    commands.merge = commandWithExclusiveOperation<VLBranchPtr, bool>(
        [](const VLExclusiveGitConnectionPtr &connection, const VLBranchPtr &input) {
            if (!input || input->shortName().isEmpty())
                return rx::Signal<bool>::error(missingBranchError(vl::localized("There is no branch to merge.")));
            // A branch picked on a remote is merged as it is there, not as a local branch of its name.
            return connection->branchNamedBy(*input).flattenMap(
                [connection](const VLGitBranch &branch) { return connection->mergeIntoCurrentBranch(branch); });
        });
}

// ---- Queries

rx::Signal<QStringList> VLRepository::recentBranchNames()
{
    const std::weak_ptr<VLRepository> weakSelf = weak_from_this();
    // startWith() supplies a first value, so the list does not wait for HEAD to move. Nothing is
    // computed until the default branch name has arrived as well.
    const auto triggers = rx::combineLatest(HEADUpdated().asUnit().startWith(rx::Unit()), defaultBranchNameValues());
    // Each trigger starts a fresh read of the reflog, and switchToLatest() drops the one still
    // running, so an outdated list cannot replace a newer one.
    return triggers
        .map([weakSelf](const std::tuple<rx::Unit, QString> &inputs) {
            const QString defaultBranchName = std::get<1>(inputs);
            const auto self = weakSelf.lock();
            if (!self)
                return rx::Signal<QStringList>::empty();
            // The reflog is read newest first, and the limit of 2500 entries bounds the work in a
            // repository with a long history.
            const auto log = self->createConcurrentOperation([](const VLGitConnectionPtr &connection) {
                // "--" so that a file named HEAD is not taken for a path.
                return connection->runShellWithArguments(
                    {QStringLiteral("log"), QStringLiteral("-g"), QStringLiteral("--abbrev-commit"),
                     QStringLiteral("--pretty=oneline"), QStringLiteral("HEAD"), QStringLiteral("-n"),
                     QStringLiteral("2500"), QStringLiteral("--")});
            });
            const auto targets = vl_nonEmptyLinesFromData(log)
                                     .map([](const QString &line) {
                                         const QRegularExpressionMatch match =
                                             VLRepositoryBranchCheckoutRegex().match(line);
                                         // Entries that are not checkouts, such as commits and
                                         // resets, become null strings, which the filter below
                                         // removes.
                                         return match.hasMatch() ? match.captured(1) : QString();
                                     })
                                     .filter([defaultBranchName](const QString &name) {
                                         return !name.isEmpty() && name != defaultBranchName;
                                     });
            // Duplicates go before the count is applied, or five moves between two branches would
            // fill the list. With main as the default, the targets topic, main, topic, fix give
            // topic and fix.
            return vl_uniqueValues(targets)
                .take(5)
                .collect()
                .map([](const std::vector<QString> &names) { return QStringList(names.begin(), names.end()); })
                .catchError([](const Error &error) {
                    // Caught inside the inner signal, so one failed read does not end the outer
                    // one and the next change of HEAD tries again.
                    VL_LOG(QStringLiteral("Couldn\u2019t fetch recent branch names %1").arg(qrv_description(error)));
                    return rx::Signal<QStringList>::empty();
                });
        })
        .switchToLatest()
        .setName(QStringLiteral("%1 recentBranchNames").arg(description()));
}

rx::Signal<QString> VLRepository::remoteURLString()
{
    const std::weak_ptr<VLRepository> weakSelf = weak_from_this();
    // Deferred so that the repository's state is read on subscription, not when the signal is
    // made.
    return rx::Signal<QString>::defer([weakSelf] {
        const auto self = weakSelf.lock();
        if (!self)
            return rx::Signal<QString>::just(QString());
        if (const APIRepositoryPtr hosted = self->vantrelRepository()) {
            // The hosted repository's HTTPS address comes first, and using it needs no git
            // operation.
            if (!hosted->httpsURL().isEmpty())
                return rx::Signal<QString>::just(hosted->httpsURL().toString());
        }
        // Both a missing default remote and a failed lookup end as an empty signal, which is what
        // lets the remembered address below take over.
        const auto fromRemote =
            self->createConcurrentOperation([](const VLGitConnectionPtr &connection) {
                    return connection->findDefaultRemote()
                        .filter([](const std::optional<VLGitRemote> &remote) { return remote.has_value(); })
                        .map([](const std::optional<VLGitRemote> &remote) { return remote->URLString(); });
                })
                .catchTo(rx::Signal<QString>::empty());
        // Deferred a second time so that the remembered address is read only when it is needed,
        // after the git lookup has come back empty.
        const auto remembered = rx::Signal<QString>::defer([weakSelf] {
            const auto strong = weakSelf.lock();
            return rx::Signal<QString>::just(strong ? strong->defaultRemoteURLString() : QString());
        });
        return vl_ifEmptyConcat(fromRemote.take(1), remembered);
    });
}

QString VLRepository::localBranchNameWithBranch(const VLBranchPtr &branch) const
{
    VL_ASSERT(branch != nullptr);
    const APIRepositoryPtr parent = parentVantrelRepository();
    const QString upstreamRemoteName = parent ? vl_upstreamRemoteName(*parent) : QString();
    // A branch of the parent's remote keeps the remote's name in front: "fix" on a remote named
    // "octo" becomes "octo/fix", apart from a local "fix". Branches of other remotes use their
    // short name alone.
    if (!upstreamRemoteName.isEmpty() && branch->remoteName() == upstreamRemoteName)
        return QStringLiteral("%1/%2").arg(branch->remoteName(), branch->shortName());
    return branch->shortName();
}

Error VLRepository::validateBranchName(const QString &name, const QStringList &branchNames)
{
    // An empty Error means that no conflict was found, which holds trivially with no name or
    // nothing to compare with.
    if (branchNames.isEmpty() || name.isEmpty())
        return Error();
    // The folders the new name would need: "a" and "a/b" for "a/b/c". A branch of such a name is
    // a file where git would need a folder.
    const QStringList components = name.split(u'/');
    QStringList prefixes;
    // The count stops before the last component, so the full name is not its own prefix, and a
    // name without a slash has none.
    for (qsizetype count = 1; count < components.size(); ++count)
        prefixes << QStringList(components.begin(), components.begin() + count).join(u'/');

    // Both conflicts share one text and differ in the code, which tells a caller whether the name
    // itself or one of its folders is taken.
    auto exists = [](int code, const QString &shown) {
        return qrv_errorWithDomain(
            VLRepositoryErrorDomain, code,
            {{ErrorLocalizedDescriptionKey, vl::localized("A branch named %1 exists.").arg(shown)},
             {QRVProblemLevelErrorKey, 1}});
    };
    for (const QString &existing : branchNames) {
        // Case is ignored because git can store branches as files, and on a file system that
        // ignores case "Main" and "main" would be the same file.
        if (name.compare(existing, Qt::CaseInsensitive) == 0)
            return exists(VLRepositoryErrorBranchNameExists, name);
        for (const QString &prefix : prefixes) {
            // The error shows the prefix, not the whole name: with "a" existing, "a/b/c" is
            // refused because of "a".
            if (prefix.compare(existing, Qt::CaseInsensitive) == 0)
                return exists(VLRepositoryErrorBranchNamePrefixExists, prefix);
        }
    }
    return Error();
}

QString VLRepository::sanitizedBranchNameForName(const QString &name)
{
    // Null stays null, so a caller can tell a name that was not given from one that was blank.
    if (name.isNull())
        return QString();
    // Blanks alone name nothing: turning each into "-" would make a branch of dashes the person
    // never typed, so such a name is as good as none.
    if (name.trimmed().isEmpty())
        return QString(QLatin1String(""));
    QString sanitized = name;
    // Each blank or special character is a match of its own, while a run of slashes is one: "fix:
    // login" becomes "fix--login" and "a//b" becomes "a-b".
    sanitized.replace(branchNameSanitizingRegex(), QStringLiteral("-"));
    // Git would read a leading dash as an option. This has to follow the replacement, which can
    // itself produce the dash: ".foo" turns into "-foo" and then "_foo".
    if (sanitized.startsWith(u'-'))
        sanitized[0] = u'_';
    if (sanitized.size() > maximumBranchNameLength) {
        // Never half of a character that takes two UTF-16 units.
        qsizetype length = maximumBranchNameLength;
        // If the 250th unit is the first half of a pair, the cut moves back to 249 units and the
        // whole character is dropped.
        if (sanitized.at(length - 1).isHighSurrogate())
            --length;
        sanitized.truncate(length);
    }
    return sanitized;
}

VLRepositoryPtr VLRepository::submoduleRepositoryAtPath(const QString &path) const
{
    VL_ASSERT(!path.isNull());
    const VLFileLocationPtr location = fileLocation();
    const QString root = location ? location->fileReferencePath() : QString();
    // Without a root folder the path has nothing to be resolved against.
    if (root.isEmpty())
        return nullptr;
    // The path is taken relative to the repository's folder: "lib/x" under /r gives /r/lib/x.
    const VLFileLocationPtr submoduleLocation = VLFileLocation::create(QUrl::fromLocalFile(QDir(root).filePath(path)));
    // A submodule can be recorded in the repository without its folder being on disk, so callers
    // must expect null.
    if (!submoduleLocation || submoduleLocation->isMissing())
        return nullptr;
    return createWithDictionary({{QStringLiteral("fileLocation"), QVariant::fromValue(submoduleLocation)},
                                 {QStringLiteral("benchmarkingDisabled"), true}});
}

rx::Signal<VLRepositoryPtr> VLRepository::createEmptyRepositoryAtFileURL(const QUrl &fileURL)
{
    VL_ASSERT(!fileURL.isEmpty());
    // Nothing is created on disk until someone subscribes, and each subscription runs the creation
    // again.
    return rx::Signal<VLRepositoryPtr>::defer([fileURL] {
               // libgit2 has to be initialized before its other functions are called.
               vl_initializeLibgit2();
               // Kept in a variable of its own because the options store only a pointer to these
               // bytes, which must outlive the init call.
               const QByteArray templatePath = QFile::encodeName(VLGitConnection::gitTemplateFolderURL().toLocalFile());
               git_repository_init_options options = GIT_REPOSITORY_INIT_OPTIONS_INIT;
               // The flags create the folder and its missing parents. libgit2 ignores
               // template_path unless external templates are switched on here.
               options.flags =
                   GIT_REPOSITORY_INIT_MKDIR | GIT_REPOSITORY_INIT_MKPATH | GIT_REPOSITORY_INIT_EXTERNAL_TEMPLATE;
               options.template_path = templatePath.constData();
               git_repository *repository = nullptr;
               const int code =
                   git_repository_init_ext(&repository, QFile::encodeName(fileURL.toLocalFile()).constData(), &options);
               if (code < 0)
                   return rx::Signal<VLRepositoryPtr>::error(vl_gitError(code));
               // The handle was needed only to write the repository to disk. It is freed before
               // create() makes the model object from the URL alone.
               git_repository_free(repository);
               return rx::Signal<VLRepositoryPtr>::just(create(fileURL));
           })
        .setName(QStringLiteral("VLRepository createEmptyRepositoryAtFileURL: %1").arg(fileURL.toString()));
}
