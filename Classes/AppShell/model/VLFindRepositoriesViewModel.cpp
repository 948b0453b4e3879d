/*
 * Turns the finds of a folder scan into rows and passes the user's ticks on to the tracker. A scan
 * reports to this object as the scanner's delegate; each find is compared with one list of tracked
 * repositories, and only an unknown one becomes a row. The scanning flag and the empty-list text
 * are both derived in updateScanningState from the generation, the end flag, the pending count and
 * the rows, so it has to run after a change to them.
 */
#include "VLFindRepositoriesViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "Extensions/VLURLExtensions.h"
#include "GitEngine/VLFileLocation.h"
#include "SavedState/VLPersistentStateManager.h"
#include "Localized.h"
#include "Tracking/VLRepositoryTracker.h"

#include <QDir>

VLFindRepositoriesViewModel::Environment VLFindRepositoriesViewModel::standardEnvironment()
{
    Environment environment;
    environment.tracker = VLRepositoryTracker::sharedTracker();
    environment.makeScanner = &VLRepositoryScanner::scanner;
    return environment;
}

std::shared_ptr<VLFindRepositoriesViewModel> VLFindRepositoriesViewModel::create(Environment environment)
{
    // The Private argument keeps construction to this function, which gives the object the shared
    // owner that weak_from_this needs.
    return std::make_shared<VLFindRepositoriesViewModel>(Private{}, std::move(environment));
}

VLFindRepositoriesViewModel::VLFindRepositoriesViewModel(Private, Environment environment)
    : world(std::move(environment))
{
    VL_ASSERT(world.tracker != nullptr);
    VL_ASSERT(world.makeScanner != nullptr);
}

VLFindRepositoriesViewModel::~VLFindRepositoriesViewModel()
{
    if (currentScanner) {
        currentScanner->stop();
        currentScanner->setDelegate({});
    }
    // Subscriptions are dropped before the error signal completes, so no tracking error follows
    // its end.
    lifetime.dispose();
    errors.sendCompleted();
}

void VLFindRepositoriesViewModel::scanURLForRepositories(const QUrl &folderURL)
{
    // Two scans never report into one list.
    stopScanning();
    // The number marks comparisons begun by an earlier scan. Were two of them still open when
    // pendingFinds is reset to 0, their endings would otherwise take the count to -2.
    ++scanGeneration;
    scanEnded = false;
    pendingFinds = 0;
    scannedFolder = folderURL;
    updateScanningState();
    // The scanner is stored before it starts because the delegate methods ignore a scanner that is
    // not the current one.
    currentScanner = world.makeScanner();
    VL_ASSERT(currentScanner != nullptr);
    currentScanner->setDelegate(weak_from_this());
    currentScanner->scanRepositoriesAtURL(folderURL);
}

void VLFindRepositoriesViewModel::scannerDidFinishScanningURL(VLRepositoryScanner &scanner, const QUrl &)
{
    if (&scanner != currentScanner.get())
        return;
    scanEnded = true;
    updateScanningState();
}

void VLFindRepositoriesViewModel::updateScanningState()
{
    // Generation 0 means no scan was begun. A scanner that ended with two finds still being
    // compared counts as running until both are done, so the text does not say too early that
    // nothing was found.
    const bool running = scanGeneration > 0 && (!scanEnded || pendingFinds > 0);
    if (scanningProperty.get() != running)
        scanningProperty.set(running);
    QString text;
    if (scanGeneration > 0 && rowsProperty.get().isEmpty()) {
        const QString folder = scannedFolder.toLocalFile();
        const QString home = QDir::homePath();
        // Cleaning both paths makes "/home/u/" and "/home/u" count as the same folder.
        if (QDir::cleanPath(folder) == QDir::cleanPath(home)) {
            text = running ? vl::localized("Looking for repositories in your home folder…")
                           : vl::localized("No new repositories were found in your home folder.");
        } else {
            // The slash in the prefix matters: with the home folder "/home/u", "/home/u/src" is
            // shown as "~/src", while "/home/u2" keeps its full path.
            const QString shown = folder.startsWith(home + u'/') ? u'~' + folder.mid(home.size()) : folder;
            text = running ? vl::localized("Looking for repositories in %1…").arg(shown)
                           : vl::localized("No new repositories were found in %1.").arg(shown);
        }
    }
    if (emptyText.get() != text)
        emptyText.set(text);
}

void VLFindRepositoriesViewModel::stopScanning()
{
    // This only asks the scanner to stop. The scanning flag falls once scannerDidFinishScanningURL
    // arrives and no find is pending.
    if (currentScanner)
        currentScanner->stop();
}

void VLFindRepositoriesViewModel::scannerDidFindRepositoryAtURL(VLRepositoryScanner &scanner, const QUrl &repositoryURL)
{
    if (&scanner != currentScanner.get() || scanner.shouldStop())
        return;
    const std::weak_ptr<VLFindRepositoriesViewModel> weak = weak_from_this();
    // The scan may end before its last finds have been compared with the tracked list.
    ++pendingFinds;
    const unsigned long generation = scanGeneration;
    // Runs on completion or on error, so a find is counted down even when it was already tracked
    // or the list could not be had. On completion the row has been added before the count drops.
    const auto compared = [weak, generation] {
        const auto self = weak.lock();
        if (!self || self->scanGeneration != generation)
            return;
        --self->pendingFinds;
        self->updateScanningState();
    };
    // One list is enough: take(1) ends the subscription after it, which triggers the countdown,
    // and later changes to the tracked list do not repeat the comparison.
    lifetime.add(vl_ensureDeliveryOnMainThread(world.tracker->stateManager()->localRepositoriesSignal().take(1))
                     .subscribe(
                         [weak, repositoryURL](const VLLocalRepositories &tracked) {
                             const auto self = weak.lock();
                             if (!self)
                                 return;
                             for (const VLRepositoryPtr &repository : tracked) {
                                 const VLFileLocationPtr location = repository->fileLocation();
                                 if (location && vl_isEqualToFileURL(location->fileReferenceURL(), repositoryURL))
                                     return;
                             }
                             self->addRowForRepositoryAtURL(repositoryURL);
                         },
                         [compared](const Error &) { compared(); }, compared));
}

void VLFindRepositoriesViewModel::addRowForRepositoryAtURL(const QUrl &repositoryURL)
{
    const VLRepositoryPtr repository = VLRepository::create(repositoryURL);
    if (!repository)
        return;
    // The list is copied, extended and set again, so observers of the property get a new value.
    QList<VLDiscoveredRepoViewModelPtr> rows = rowsProperty.get();
    rows.append(std::make_shared<VLDiscoveredRepoViewModel>(repository));
    rowsProperty.set(rows);
    updateScanningState();
}

void VLFindRepositoriesViewModel::setRowIncluded(const VLDiscoveredRepoViewModelPtr &row, bool included)
{
    VL_ASSERT(row != nullptr);
    // The box changes at once, before tracking has succeeded or failed.
    row->included().set(included);
    const VLRepositoryPtr repository = row->repository();
    if (!included) {
        // Not awaited: the row stays, and a failure has nothing to tell.
        lifetime.add(world.tracker->stateManager()->removeLocalRepository(repository).subscribe());
        return;
    }
    const VLFileLocationPtr location = repository->fileLocation();
    const QUrl folder = location ? location->fileReferenceURL() : QUrl();
    // The handler holds the subject instead of this object, so it needs no check whether the view
    // model still lives.
    lifetime.add(vl_ensureDeliveryOnMainThread(world.tracker->trackPotentialRepositoryAtURL(folder))
                     .subscribeError([errors = errors](const Error &error) { errors.sendNext(error); }));
}
