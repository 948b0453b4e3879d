// Configuration of the repository and of the user, the description file and the default global
// ignore file.

#include "VLGitConnection.h"

#include "Extensions/VLStringExtensions.h"
#include "Localized.h"
#include "Log.h"
#include "QRVErrorExtensions.h"
#include "VLGitError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QByteArray defaultGitIgnoreHeader = QByteArrayLiteral("# Automatically created by Vantrel for Mac\n");

// The error of a file that could not be written or removed, in the form the platform's file
// operations report.
Error fileError(const QString &path, const QFileDevice &file, const char *description)
{
    const int code = file.error() == QFileDevice::PermissionsError ? 513 : 512;
    return Error(ErrorCocoaDomain, code,
                 {{ErrorLocalizedDescriptionKey, vl::localized(description).arg(QFileInfo(path).fileName())},
                  {ErrorLocalizedFailureReasonKey, file.errorString()},
                  {ErrorFilePathKey, path}});
}

// Writes the bytes to a temporary file beside the path that then replaces the file in one step, so
// that a failed write leaves the old file whole.
std::optional<Error> writeAtomically(const QString &path, const QByteArray &contents)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit()) {
        const Error error = fileError(path, file, "The file \u201c%1\u201d couldn\u2019t be saved.");
        file.cancelWriting();
        return error;
    }
    return std::nullopt;
}

// The value of the entry, or a null string when the key is absent; other failures are libgit2's.
rx::Signal<QString> readEntry(git_config *config, const QString &key)
{
    git_config_entry *entry = nullptr;
    const int code = git_config_get_entry(&entry, config, key.toUtf8().constData());
    if (code == GIT_ENOTFOUND) {
        git_error_clear();
        return rx::Signal<QString>::just(QString());
    }
    if (code < 0)
        return rx::Signal<QString>::error(vl_gitError(code));
    const QString value = QString::fromUtf8(entry->value ? entry->value : "");
    git_config_entry_free(entry);
    return rx::Signal<QString>::just(value);
}

// The application's template for this platform's junk files, compiled into the library.
rx::Signal<QByteArray> defaultGitIgnoreTemplate()
{
    return rx::Signal<QByteArray>::defer([] {
        QFile file(QStringLiteral(":/GitIgnore/global-ignore"));
        if (!file.open(QIODevice::ReadOnly))
            return rx::Signal<QByteArray>::error(
                fileError(file.fileName(), file, "The file \u201c%1\u201d couldn\u2019t be opened."));
        return rx::Signal<QByteArray>::just(file.readAll());
    });
}

}  // namespace

// ---- The repository's configuration

rx::Signal<VLGitConfigHandle> VLGitConnection::loadConfiguration()
{
    auto load = repositoryHandle()
                    .flattenMap([](const VLGitRepositoryHandle &repository) {
                        git_config *config = nullptr;
                        const int code = git_repository_config(&config, repository.get());
                        if (code < 0)
                            return rx::Signal<VLGitConfigHandle>::error(vl_gitError(code));
                        return rx::Signal<VLGitConfigHandle>::just(vl_gitShare(config, repository));
                    })
                    .catchError([](const Error &error) {
                        VL_LOG(QStringLiteral("Error loading configuration: %1").arg(qrv_description(error)));
                        return rx::Signal<VLGitConfigHandle>::just(VLGitConfigHandle());
                    });
    return vl_benchmarkWithSelector(load, "loadConfiguration", shared_from_this());
}

rx::Signal<QString> VLGitConnection::readValueForConfigKey(const QString &key)
{
    VL_ASSERT(!key.isNull());
    auto value = loadConfiguration().flattenMap([key](const VLGitConfigHandle &config) {
        if (!config)
            return rx::Signal<QString>::just(QString());
        return readEntry(config.get(), key);
    });
    return vl_benchmarkWithSelector(value, "readValueForConfigKey", shared_from_this());
}

rx::Signal<rx::Unit> VLGitConnection::writeValue(const QString &value, const QString &key)
{
    VL_ASSERT(!value.isNull());
    VL_ASSERT(!key.isNull());
    // A write that does not happen is reported: the caller would otherwise go on as though the
    // configuration held the value.
    auto write = repositoryHandle().flattenMap([value, key](const VLGitRepositoryHandle &repository) {
        git_config *config = nullptr;
        int code = git_repository_config(&config, repository.get());
        if (code < 0)
            return rx::Signal<rx::Unit>::error(vl_gitError(code));
        VLGitOwned<git_config> ownedConfig(config);
        // The repository's own file, whatever other levels hold the key.
        git_config *local = nullptr;
        code = git_config_open_level(&local, config, GIT_CONFIG_LEVEL_LOCAL);
        if (code < 0)
            return rx::Signal<rx::Unit>::error(vl_gitError(code));
        VLGitOwned<git_config> ownedLocal(local);
        code = git_config_set_string(local, key.toUtf8().constData(), value.toUtf8().constData());
        if (code < 0)
            return rx::Signal<rx::Unit>::error(vl_gitError(code));
        return rx::Signal<rx::Unit>::empty();
    });
    return vl_benchmarkWithSelector(write, "writeValue", shared_from_this());
}

// ---- The user's global configuration

rx::SchedulerPtr VLGitConnectionGlobalConfigScheduler()
{
    // Never destroyed: work may still be queued on it while the process exits.
    static const rx::SchedulerPtr *const scheduler =
        new rx::SchedulerPtr(rx::Scheduler::create(vl::DispatchPriority::Low, QString()));
    return *scheduler;
}

rx::Signal<QString> VLGitConnection::readGlobalValueForConfigKey(const QString &key)
{
    VL_ASSERT(!key.isNull());
    return rx::Signal<QString>::defer([key] {
               vl_initializeLibgit2();
               git_config *config = nullptr;
               const int code = git_config_open_default(&config);
               if (code < 0)
                   return rx::Signal<QString>::error(vl_gitError(code));
               VLGitOwned<git_config> owned(config);
               return readEntry(config, key);
           })
        .subscribeOn(VLGitConnectionGlobalConfigScheduler());
}

rx::Signal<rx::Unit> VLGitConnection::writeGlobalValue(const QString &value, const QString &key)
{
    VL_ASSERT(!key.isNull());
    // "--" keeps a key or value that starts with "-" from being read as an option.
    const QStringList arguments = value.isNull()
        ? QStringList{QStringLiteral("config"), QStringLiteral("--global"), QStringLiteral("--unset"),
                      QStringLiteral("--"), key}
        : QStringList{QStringLiteral("config"), QStringLiteral("--global"), QStringLiteral("--"), key, value};
    return runShellWithArguments(arguments, VLGitConnectionGlobalConfigScheduler()).ignoreValues().asUnit();
}

// ---- The description file

const QString &VLGitConnection::defaultGitDescription()
{
    static const QString *const text =
        new QString(QStringLiteral("Unnamed repository; edit this file 'description' to name the repository.\n"));
    return *text;
}

rx::Signal<QUrl> VLGitConnection::gitDescriptionURL()
{
    auto url = gitDirectoryURL().map([](const QUrl &directory) {
        return QUrl::fromLocalFile(QDir(directory.toLocalFile()).filePath(QStringLiteral("description")));
    });
    return vl_benchmarkWithSelector(url, "gitDescriptionURL", shared_from_this());
}

rx::Signal<QString> VLGitConnection::readGitDescription()
{
    return gitDescriptionURL()
        .map([](const QUrl &url) {
            QFile file(url.toLocalFile());
            if (!file.open(QIODevice::ReadOnly))
                return QString();
            const QString text = stringFromData(file.readAll());
            return text == defaultGitDescription() ? QString() : text;
        })
        .catchTo(rx::Signal<QString>::just(QString()));
}

rx::Signal<QUrl> VLGitConnection::writeGitDescription(const QString &description)
{
    auto write = gitDescriptionURL().flattenMap([description](const QUrl &url) {
        const QString path = url.toLocalFile();
        if (description.isEmpty()) {
            QFile file(path);
            // A file that is not there already says "no description".
            if (file.exists() && !file.remove())
                return rx::Signal<QUrl>::error(
                    fileError(path, file, "The file \u201c%1\u201d couldn\u2019t be removed."));
            return rx::Signal<QUrl>::just(url);
        }
        if (const auto error = writeAtomically(path, description.toUtf8()))
            return rx::Signal<QUrl>::error(*error);
        return rx::Signal<QUrl>::just(url);
    });
    return vl_benchmarkWithSelector(write, "writeGitDescription", shared_from_this());
}

// ---- The default global ignore file

QString VLGitConnection::defaultGitIgnorePath()
{
    // Where git reads it: under $XDG_CONFIG_HOME when that names a folder (a relative value is no
    // folder by the XDG rules), else under ~/.config.
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QString base = !configHome.isEmpty() && QDir::isAbsolutePath(configHome)
        ? configHome
        : QDir(QDir::homePath()).filePath(QStringLiteral(".config"));
    return QDir(base).filePath(QStringLiteral("git/ignore"));
}

rx::Signal<bool> VLGitConnection::updateDefaultGitIgnore()
{
    return rx::Signal<bool>::defer([] {
               const QString path = defaultGitIgnorePath();
               QFile existing(path);
               if (existing.exists()) {
                   // Only the application's own file is refreshed. The header is plain ASCII, so the
                   // raw bytes tell whatever encoding the rest of the file is in; a file that cannot
                   // be read is the user's affair and stays.
                   if (!existing.open(QIODevice::ReadOnly))
                       return rx::Signal<bool>::empty();
                   if (!existing.read(defaultGitIgnoreHeader.size()).startsWith(defaultGitIgnoreHeader))
                       return rx::Signal<bool>::empty();
                   existing.close();
               }

               const QString folder = QFileInfo(path).absolutePath();
               if (!QDir().mkpath(folder)) {
                   return rx::Signal<bool>::error(
                       Error(ErrorCocoaDomain, 513,
                             {{ErrorLocalizedDescriptionKey,
                               vl::localized("The folder \u201c%1\u201d couldn\u2019t be created.")
                                   .arg(QFileInfo(folder).fileName())},
                              {ErrorFilePathKey, folder}}));
               }
               return defaultGitIgnoreTemplate().flattenMap([path](const QByteArray &templateText) {
                   const QByteArray contents =
                       defaultGitIgnoreHeader
                       + QByteArrayLiteral(
                           "# To make edits, delete these initial comments, or else your changes may be lost!\n\n")
                       + templateText;
                   if (const auto error = writeAtomically(path, contents))
                       return rx::Signal<bool>::error(*error);
                   return rx::Signal<bool>::just(true);
               });
           })
        .subscribeOn(rx::Scheduler::create(vl::DispatchPriority::Default,
                                           QStringLiteral("VLGitConnection.updateDefaultGitIgnore")));
}
