// Opening and revealing files of the repository.
#include "VLExistingRepositoryViewModel.h"

#include "Localized.h"
#include "QRVErrorExtensions.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace {

// The path with every symbolic link of its existing part resolved and every "." and ".." step
// taken; the part that does not exist yet is kept as written.
QString resolvedPath(const QString &root, const QString &relativePath)
{
    QString resolved = root;
    for (const QString &component : relativePath.split(u'/', Qt::SkipEmptyParts)) {
        if (component == u".")
            continue;
        if (component == u"..") {
            resolved = QFileInfo(resolved).path();
            continue;
        }
        resolved = resolved == u"/" ? u'/' + component : resolved + u'/' + component;
        const QFileInfo info(resolved);
        if (info.isSymLink() || info.exists()) {
            const QString canonical = info.canonicalFilePath();
            // A link whose target is missing keeps its own name: it cannot lead anywhere.
            if (!canonical.isEmpty())
                resolved = canonical;
        }
    }
    return resolved;
}

// Whether the path lies in the folder or is the folder: its first components are the folder's,
// compared exactly (names that differ only in case are different names here).
bool isContained(const QString &path, const QString &folder)
{
    const QStringList pathComponents = path.split(u'/', Qt::SkipEmptyParts);
    const QStringList folderComponents = folder.split(u'/', Qt::SkipEmptyParts);
    if (pathComponents.size() < folderComponents.size())
        return false;
    for (qsizetype index = 0; index < folderComponents.size(); ++index) {
        if (pathComponents[index] != folderComponents[index])
            return false;
    }
    return true;
}

}  // namespace

bool vl_revealFileInFileManager(const QString &path)
{
    // The desktop has no common way to select a file in its file manager: the folder that holds the
    // file is opened, and a folder is opened itself. So the repository's own folder shows what is
    // in it, never the folder above it.
    const QFileInfo info(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
}

rx::Signal<QUrl> VLExistingRepositoryViewModel::validatedURLForRelativePath(const QString &filePath) const
{
    VL_ASSERT(!filePath.isNull());
    const VLFileLocationPtr location = shownRepository->fileLocation();
    const rx::SchedulerPtr scheduler = rx::Scheduler::create(
        vl::DispatchPriority::Default, QStringLiteral("com.vantrel.VLExistingRepositoryViewModel.validation"));
    return rx::Signal<QUrl>::defer([location, filePath] {
               const QString folder = location ? location->fileReferenceURL().toLocalFile() : QString();
               const QString canonicalRoot = QFileInfo(folder).canonicalFilePath();
               const QString root = canonicalRoot.isEmpty() ? QDir::cleanPath(folder) : canonicalRoot;
               const QString candidate = resolvedPath(root, filePath);
               const QUrl candidateURL = QUrl::fromLocalFile(candidate);
               if (!root.isEmpty() && isContained(candidate, root))
                   return rx::Signal<QUrl>::just(candidateURL);
               return rx::Signal<QUrl>::error(qrv_errorWithDomain(
                   VLExistingRepositoryViewModelErrorDomain, VLExistingRepositoryViewModelErrorFileOutsideOfRepository,
                   {{ErrorLocalizedDescriptionKey, vl::localized("File is outside of the repository")},
                    {ErrorLocalizedRecoverySuggestionKey,
                     vl::localized(
                         "The file at %1 cannot be opened because it exists outside of the repository's folder.")
                         .arg(candidate)},
                    {ErrorURLKey, candidateURL}}));
           })
        .subscribeOn(scheduler)
        .replayLazily();
}

rx::Signal<rx::Unit> VLExistingRepositoryViewModel::revealFileAtURL(const QUrl &absoluteURL) const
{
    VL_ASSERT(!absoluteURL.isEmpty());
    const auto reveal = world.revealFile;
    const QString path = absoluteURL.toLocalFile();
    const auto failure = [absoluteURL](const QString &suggestion) {
        return rx::Signal<rx::Unit>::error(
            qrv_errorWithDomain(VLExistingRepositoryViewModelErrorDomain, VLExistingRepositoryViewModelErrorOpeningURL,
                                {{ErrorLocalizedDescriptionKey, vl::localized("Could not reveal file")},
                                 {ErrorLocalizedRecoverySuggestionKey, suggestion},
                                 {ErrorURLKey, absoluteURL}}));
    };
    // Whether the file is there is asked of the disk off the main thread; the desktop is asked on
    // it. Each failure says what failed: a file that is gone, or a desktop that showed nothing.
    const rx::SchedulerPtr disk = rx::Scheduler::create(
        vl::DispatchPriority::Default, QStringLiteral("com.vantrel.VLExistingRepositoryViewModel.reveal"));
    return rx::Signal<bool>::defer([path] { return rx::Signal<bool>::just(QFileInfo(path).exists()); })
        .subscribeOn(disk)
        .deliverOn(rx::Scheduler::mainThread())
        .flattenMap([reveal, path, failure](bool exists) {
            if (!exists)
                return failure(vl::localized("The file at %1 may have been moved or deleted.").arg(path));
            if (reveal && reveal(path))
                return rx::Signal<rx::Unit>::empty();
            return failure(vl::localized("No file manager could be started to show %1.").arg(path));
        })
        .replay();
}
