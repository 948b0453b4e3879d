// The default remote's URL and the repository's ignore file, as the repository settings and the
// changes list change them.

#include "VLExclusiveGitConnection.h"

#include "Localized.h"
#include "QRVErrorExtensions.h"
#include "VLFileWriting.h"
#include "VLGitError.h"
#include "VLRepository.h"
#include "VLRepositoryErrors.h"
#include "VLRepositoryPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

Error missingRepositoryError()
{
    return qrv_errorWithDomain(
        VLRepositoryErrorDomain, VLRepositoryErrorMissingRepository,
        {{ErrorLocalizedDescriptionKey, vl::localized("Missing repository")},
         {ErrorLocalizedRecoverySuggestionKey,
          vl::localized("Could not load repository data because the repository has moved on disk.")}});
}

// The path of the ignore file, as the repository's folder is found now.
rx::Signal<QString> ignoreFilePath(const std::shared_ptr<VLRepository> &repository)
{
    const QUrl url = repository->gitIgnoreURL();
    if (url.isEmpty())
        return rx::Signal<QString>::error(missingRepositoryError());
    return rx::Signal<QString>::just(url.toLocalFile());
}

// The ignore file's bytes; empty when there is no file. A file that is there but cannot be read
// fails: taking it for empty would replace the user's patterns.
rx::Signal<QByteArray> readIgnoreFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return rx::Signal<QByteArray>::just(QByteArray());
    if (!file.open(QIODevice::ReadOnly))
        return rx::Signal<QByteArray>::error(vl_fileReadError(path, file.errorString()));
    return rx::Signal<QByteArray>::just(file.readAll());
}

bool isUTF8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(bytes);
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

Error notUTF8Error(const QString &path)
{
    return Error(
        ErrorCocoaDomain, 517,
        {{ErrorLocalizedDescriptionKey,
          vl::localized("The file \u201c%1\u201d couldn\u2019t be saved because it isn\u2019t in UTF-8 text encoding.")
              .arg(QFileInfo(path).fileName())},
         {ErrorLocalizedRecoverySuggestionKey,
          vl::localized("Saving it as UTF-8 text would change characters of the file. Edit the file in a text editor "
                        "that keeps its encoding.")},
         {ErrorFilePathKey, path}});
}

Error unnamablePathError(const QString &localPath)
{
    return Error(
        ErrorCocoaDomain, 517,
        {{ErrorLocalizedDescriptionKey, vl::localized("The file \u201c%1\u201d can\u2019t be ignored.").arg(localPath)},
         {ErrorLocalizedRecoverySuggestionKey,
          vl::localized(
              "Its name contains a line break, which the ignore file cannot hold. Rename the file and try again.")}});
}

// Writes the ignore file in one step, then sends workingDirectoryUpdated. Runs on the subscribing
// thread.
rx::Signal<rx::Unit> writeIgnoreFileData(const std::shared_ptr<VLExclusiveGitConnection> &connection,
                                         const QString &path, const QByteArray &contents)
{
    if (const auto error = vl_writeFileAtomically(path, contents))
        return rx::Signal<rx::Unit>::error(*error);
    connection->sendUpdate(VLGitConnectionUpdate::WorkingDirectory);
    return rx::Signal<rx::Unit>::empty();
}

}  // namespace

// ---- The default remote's URL

rx::Signal<rx::Unit> VLExclusiveGitConnection::updateDefaultRemoteURL(const QString &newRemoteURL)
{
    VL_ASSERT(!newRemoteURL.isNull());
    auto self = sharedExclusive();
    auto update = findDefaultRemote().flattenMap([self, newRemoteURL](const std::optional<VLGitRemote> &remote) {
        if (!remote)
            return self->addRemoteWithName(QStringLiteral("origin"), newRemoteURL);
        const QString name = remote->name();
        const QString refspec = QStringLiteral("+refs/heads/*:refs/remotes/%1/*").arg(name);
        return self
            ->withRepository<bool>([name, newRemoteURL, refspec](const VLGitRepositoryHandle &repository) {
                const int code =
                    git_remote_set_url(repository.get(), name.toUtf8().constData(), newRemoteURL.toUtf8().constData());
                if (code < 0)
                    return rx::Signal<bool>::error(vl_gitError(code));
                // Whether the refspec is there already, read from the configuration's entries:
                // libgit2's own way of adding one matches the entries with a regular expression that
                // leaks memory in libgit2 1.5, and it would also add a second copy.
                git_config *config = nullptr;
                const int snapshot = git_repository_config_snapshot(&config, repository.get());
                if (snapshot < 0)
                    return rx::Signal<bool>::error(vl_gitError(snapshot));
                VLGitOwned<git_config> ownedConfig(config);
                bool present = false;
                const QByteArray key = QStringLiteral("remote.%1.fetch").arg(name).toUtf8();
                struct Search {
                    QByteArray wanted;
                    bool *present;
                } search{refspec.toUtf8(), &present};
                const int read = git_config_get_multivar_foreach(
                    config, key.constData(), nullptr,
                    [](const git_config_entry *entry, void *payload) {
                        auto *search = static_cast<Search *>(payload);
                        if (entry->value && search->wanted == entry->value)
                            *search->present = true;
                        return 0;
                    },
                    &search);
                if (read < 0 && read != GIT_ENOTFOUND)
                    return rx::Signal<bool>::error(vl_gitError(read));
                git_error_clear();
                return rx::Signal<bool>::just(present);
            })
            .flattenMap([self, name, refspec](bool present) {
                if (present)
                    return rx::Signal<rx::Unit>::empty();
                // git adds the value beside any other fetch refspecs of the remote.
                return self
                    ->runShellWithArguments({QStringLiteral("config"), QStringLiteral("--add"), QStringLiteral("--"),
                                             QStringLiteral("remote.%1.fetch").arg(name), refspec})
                    .ignoreValues()
                    .asUnit();
            });
    });
    // Listeners re-read the remote whatever happened.
    const std::weak_ptr<VLExclusiveGitConnection> weakSelf = self;
    auto announced = update.doFinished([weakSelf] {
        if (const auto strong = weakSelf.lock())
            strong->sendUpdate(VLGitConnectionUpdate::Remote);
    });
    return vl_benchmarkWithSelector(announced, "updateDefaultRemoteURL", self);
}

// ---- The ignore file

rx::Signal<rx::Unit> VLExclusiveGitConnection::writeGitIgnore(const QString &ignoreText)
{
    VL_ASSERT(!ignoreText.isNull());
    auto self = sharedExclusive();
    auto write = rx::Signal<rx::Unit>::defer([self, ignoreText] {
        return ignoreFilePath(self->repository()).flattenMap([self, ignoreText](const QString &path) {
            return readIgnoreFile(path).flattenMap([self, ignoreText, path](const QByteArray &existing) {
                // The text was read from a file of another encoding: written as UTF-8 it would no
                // longer hold what the file held.
                if (!isUTF8(existing))
                    return rx::Signal<rx::Unit>::error(notUTF8Error(path));
                return writeIgnoreFileData(self, path, ignoreText.toUtf8());
            });
        });
    });
    return vl_benchmarkWithSelector(write, "writeGitIgnore", self);
}

rx::Signal<rx::Unit> VLExclusiveGitConnection::ignorePattern(const QString &pattern)
{
    VL_ASSERT(!pattern.isNull());
    return ignorePatternBytes(pattern.toUtf8());
}

rx::Signal<rx::Unit> VLExclusiveGitConnection::ignorePatternBytes(const QByteArray &pattern)
{
    auto self = sharedExclusive();
    auto append = rx::Signal<rx::Unit>::defer([self, pattern] {
                      return ignoreFilePath(self->repository()).flattenMap([self, pattern](const QString &path) {
                          // Appended to the bytes as they are: nothing of the file passes through a
                          // decoding that might not fit it.
                          return readIgnoreFile(path).flattenMap([self, pattern, path](const QByteArray &existing) {
                              return writeIgnoreFileData(self, path, existing + '\n' + pattern + '\n');
                          });
                      });
                  }).subscribeOn(scheduler());
    return vl_benchmarkWithSelector(append, "ignorePattern", self);
}

QString VLExclusiveGitConnection::ignorePatternForPath(const QString &localPath)
{
    const QByteArray pattern = ignorePatternForPath(localPath.toUtf8());
    return pattern.isNull() ? QString() : QString::fromUtf8(pattern);
}

QByteArray VLExclusiveGitConnection::ignorePatternForPath(const QByteArray &localPath)
{
    if (localPath.contains('\n') || localPath.contains('\r'))
        return QByteArray();
    QByteArray pattern;
    pattern.reserve(localPath.size() + 8);
    // Anchored at the top of the work tree: a name alone would match files of that name in every
    // folder. The anchor also keeps a leading "#" or "!" from reading as a comment or a negation.
    // The special characters are ASCII, so the bytes of any other character pass as they are.
    pattern += '/';
    for (const char character : localPath) {
        if (character == '\\' || character == '*' || character == '?' || character == '[')
            pattern += '\\';
        pattern += character;
    }
    // git drops trailing blanks unless they are escaped.
    qsizetype end = pattern.size();
    while (end > 1 && pattern.at(end - 1) == ' ')
        --end;
    if (end < pattern.size()) {
        const qsizetype blanks = pattern.size() - end;
        pattern.truncate(end);
        for (qsizetype index = 0; index < blanks; ++index)
            pattern += "\\ ";
    }
    return pattern;
}

rx::Signal<rx::Unit> VLExclusiveGitConnection::ignoreFile(const VLGitStatusItem &file)
{
    auto self = sharedExclusive();
    const QByteArray localPath = file.localPathBytes();
    VL_ASSERT(!localPath.isEmpty());
    const QByteArray pattern = ignorePatternForPath(localPath);
    auto ignore = pattern.isNull()
        ? rx::Signal<rx::Unit>::error(unnamablePathError(vl_displayPath(localPath)))
        : ignorePatternBytes(pattern).then([self, localPath] {
              // "--": a path that starts with "-" is not an option of git's; taken literally, a file
              // named "*.log" is that file alone, not every log file.
              return self
                  ->runShellWithArguments(argumentBytes({QStringLiteral("--literal-pathspecs"), QStringLiteral("rm"),
                                                         QStringLiteral("--cached"), QStringLiteral("--")})
                                          << localPath)
                  .ignoreValues()
                  .asUnit()
                  .catchTo(rx::Signal<rx::Unit>::empty());
          });
    return vl_benchmarkWithSelector(ignore, "ignoreFile", self);
}
