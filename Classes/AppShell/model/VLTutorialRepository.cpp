/*
 * Replaces the tutorial folder with a fresh copy of an archive, and tells whether someone has
 * worked in it. Both public operations return deferred signals subscribed on one shared scheduler,
 * so the disk is looked at on each subscription and not when the method is called. An unpacking
 * goes from the archive check through a staging folder and unzip to putUnpackedFolderInPlace,
 * which sends the final URL. hasEdits answers the other question from git's own records, through
 * libgit2.
 */
#include "AppShell/VLTutorialRepository.h"

#include "Bundle.h"
#include "GitEngine/VLTask.h"
#include "Localized.h"
#include "QRVErrorExtensions.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <git2.h>

#include <memory>

const QString VLTutorialRepositoryErrorDomain = QStringLiteral("VLTutorialRepositoryErrorDomain");

namespace {

// Names both the folder expected inside the archive and the one in the support folder, so changing
// it also requires a changed archive.
const QString tutorialFolderName = QStringLiteral("tutorial");

// One for the process: requests made while one runs wait for it.
rx::SchedulerPtr tutorialFolderScheduler()
{
    // Created on the first call and shared by both operations; a scheduler for each request would
    // lose the ordering between them.
    static const rx::SchedulerPtr scheduler =
        rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("com.vantrel.Vantrel.tutorial-folder"));
    return scheduler;
}

Error tutorialError(VLTutorialRepositoryErrorCode code, const QString &description, const QString &path)
{
    return qrv_errorWithDomain(VLTutorialRepositoryErrorDomain, code,
                               {{ErrorLocalizedDescriptionKey, description}, {ErrorFilePathKey, path}});
}

// Moves the staged "tutorial" folder into the support folder in place of the old one.
rx::Signal<QUrl> putUnpackedFolderInPlace(const QString &stagingPath, const QString &supportFolder)
{
    const QString unpacked = QDir(stagingPath).filePath(tutorialFolderName);
    const QFileInfo unpackedInfo(unpacked);
    // isDir() follows links, so a link to a folder would pass the first test; the second keeps
    // such a link from being moved into place.
    if (!unpackedInfo.isDir() || unpackedInfo.isSymLink())
        return rx::Signal<QUrl>::error(
            tutorialError(VLTutorialRepositoryErrorUnpacking,
                          vl::localized("The tutorial archive holds no \"tutorial\" folder."), unpacked));
    const QString destination = VLTutorialRepository::tutorialFolderPath(supportFolder);
    // A link whose target is gone gives false for exists(), so isSymLink() has to be asked as
    // well. The place must be empty before the rename, which does not overwrite.
    const QFileInfo destinationInfo(destination);
    // A link in the tutorial folder's place is removed, never followed.
    if (destinationInfo.isSymLink() || destinationInfo.isFile())
        QFile::remove(destination);
    else if (destinationInfo.exists())
        QDir(destination).removeRecursively();
    if (!QDir().rename(unpacked, destination))
        return rx::Signal<QUrl>::error(
            tutorialError(VLTutorialRepositoryErrorUnpacking,
                          vl::localized("The tutorial repository could not be put in place."), destination));
    return rx::Signal<QUrl>::just(QUrl::fromLocalFile(destination));
}

bool hasEdits(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink())
        return false;
    // Status alone would miss committed work: after an edit and a commit the tree is clean and has
    // 0 entries, but the log folder exists.
    if (QFileInfo::exists(QDir(folder).filePath(QStringLiteral(".git/logs"))))
        return true;
    // Declared before the repository and the list, so it is destroyed after them: both are freed
    // while libgit2 is still initialised.
    struct LibraryUse {
        LibraryUse() { git_libgit2_init(); }
        ~LibraryUse() { git_libgit2_shutdown(); }
    } libraryUse;
    // NO_SEARCH keeps libgit2 from climbing to a repository that encloses the support folder and
    // reporting that one's changes.
    git_repository *rawRepository = nullptr;
    if (git_repository_open_ext(&rawRepository, QFile::encodeName(folder).constData(), GIT_REPOSITORY_OPEN_NO_SEARCH,
                                nullptr)
        != 0)
        return false;
    const std::unique_ptr<git_repository, void (*)(git_repository *)> repository(rawRepository, git_repository_free);
    // New files count, also those inside new folders; ignored files are not requested, so they do
    // not count as edits.
    git_status_options options = GIT_STATUS_OPTIONS_INIT;
    options.flags =
        GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS | GIT_STATUS_OPT_NO_REFRESH;
    git_status_list *rawList = nullptr;
    if (git_status_list_new(&rawList, repository.get(), &options) != 0)
        return true;  // a repository whose state cannot be read is not thrown away unasked
    const std::unique_ptr<git_status_list, void (*)(git_status_list *)> list(rawList, git_status_list_free);
    return git_status_list_entrycount(list.get()) > 0;
}

}  // namespace

QString VLTutorialRepository::tutorialFolderPath(const QString &supportFolder)
{
    return QDir(supportFolder).filePath(tutorialFolderName);
}

QString VLTutorialRepository::bundledArchivePath()
{
    return QDir(vl::resourcesPath()).filePath(QStringLiteral("tutorial.zip"));
}

rx::Signal<QUrl> VLTutorialRepository::unpackTutorialRepository(const QString &archivePath,
                                                                const QString &supportFolder)
{
    const rx::SchedulerPtr scheduler = tutorialFolderScheduler();
    return rx::Signal<QUrl>::defer([archivePath, supportFolder, scheduler] {
               if (!QFileInfo(archivePath).isFile())
                   return rx::Signal<QUrl>::error(tutorialError(VLTutorialRepositoryErrorArchiveMissing,
                                                                vl::localized("The tutorial archive is missing."),
                                                                archivePath));
               // The result needs no check here: without the folder no staging folder can be made,
               // and isValid() below reports that.
               QDir().mkpath(supportFolder);
               // Beside the tutorial folder, so that the final rename stays on one file system.
               auto staging = std::make_shared<QTemporaryDir>(
                   QDir(supportFolder).filePath(QStringLiteral(".tutorial-unpacking-XXXXXX")));
               if (!staging->isValid())
                   return rx::Signal<QUrl>::error(
                       tutorialError(VLTutorialRepositoryErrorUnpacking,
                                     vl::localized("The tutorial repository could not be unpacked."), supportFolder));
               const auto unzip =
                   VLTask::create(QUrl::fromLocalFile(QStringLiteral("/usr/bin/unzip")),
                                  {QStringLiteral("-qq"), QStringLiteral("-d"), staging->path(), archivePath});
               // The immediate scheduler keeps unzip within this request's turn on the shared
               // scheduler. The move starts only once unzip has completed without an error. Both
               // lambdas hold the staging folder, because QTemporaryDir deletes it when its last
               // owner goes.
               return unzip->launchWithScheduler(rx::Scheduler::immediate())
                   .ignoreValues()
                   .then([staging, supportFolder] { return putUnpackedFolderInPlace(staging->path(), supportFolder); })
                   .doFinished([staging] { staging->remove(); });
           })
        .subscribeOn(scheduler);
}

rx::Signal<bool> VLTutorialRepository::hasEditsInTutorialFolder(const QString &supportFolder)
{
    const QString folder = tutorialFolderPath(supportFolder);
    return rx::Signal<bool>::defer([folder] { return rx::Signal<bool>::just(hasEdits(folder)); })
        .subscribeOn(tutorialFolderScheduler());
}
