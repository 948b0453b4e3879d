/*
 * Builds each folder URL in two steps: a base folder comes from the environment switch or the
 * platform's standard locations, then the application's own subfolder is joined to it and made on
 * demand. The switch is read again on every call, while the throwaway path stays fixed once made.
 */
#include "VLApplicationFolders.h"

#include "Extensions/VLStringExtensions.h"
#include "Log.h"

#include <QDir>
#include <QStandardPaths>

namespace {

const QString applicationFolderName = QStringLiteral("Vantrel for Mac");

// The throwaway base folder, made up on first use and the same for the rest of the process.
QString temporaryApplicationSupportPath()
{
    // Initialising a local static is thread-safe, so concurrent first callers get the same path.
    static const QString path = QDir(QDir::tempPath()).filePath(UUIDString());
    return path;
}

QUrl baseFolderURL(QStandardPaths::StandardLocation location)
{
    // The location is ignored here, so support and cache files share one folder and their names
    // must not clash.
    if (VLApplicationFolders::usesTemporaryApplicationSupportDirectory())
        return QUrl::fromLocalFile(temporaryApplicationSupportPath());
    QString path = QStandardPaths::writableLocation(location);
    if (path.isEmpty())
        path = QDir::tempPath();
    return QUrl::fromLocalFile(path);
}

QUrl applicationFolderIn(const QUrl &base)
{
    const QString path = QDir(base.toLocalFile()).filePath(applicationFolderName);
    // mkpath also succeeds on an existing folder, so another thread making it after the exists
    // check causes no false error.
    if (!QFileInfo::exists(path) && !QDir().mkpath(path))
        VL_LOG(QStringLiteral("Error: could not create the folder %1").arg(path));
    return QUrl::fromLocalFile(path);
}

}  // namespace

QUrl VLApplicationFolders::applicationSupportDirectoryURL()
{
    return baseFolderURL(QStandardPaths::AppDataLocation);
}

QUrl VLApplicationFolders::cacheDirectoryURL()
{
    return baseFolderURL(QStandardPaths::CacheLocation);
}

QUrl VLApplicationFolders::applicationSupportURL()
{
    return applicationFolderIn(applicationSupportDirectoryURL());
}

QUrl VLApplicationFolders::applicationCacheURL()
{
    return applicationFolderIn(cacheDirectoryURL());
}

bool VLApplicationFolders::isRunningUnitTests()
{
    return qEnvironmentVariableIsSet("RUNNING_UNIT_TESTS");
}

bool VLApplicationFolders::usesTemporaryApplicationSupportDirectory()
{
    return qEnvironmentVariableIsSet("USE_TEMP_APP_SUPPORT_DIR");
}
