#pragma once

#include "Error.h"
#include "GitEngine/VLRepository.h"
#include "Reactive/Reactive.h"
#include "SavedState/VLRepositoryScanner.h"
#include "ViewModel.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>

class VLRepositoryTracker;

// One repository a scan found: its row's check box says whether it is tracked from here.
class VLDiscoveredRepoViewModel {
public:
    explicit VLDiscoveredRepoViewModel(VLRepositoryPtr repository) : repo(std::move(repository)) {}
    const VLRepositoryPtr &repository() const { return repo; }
    const rx::Property<bool> &included() const { return includedProperty; }

private:
    const VLRepositoryPtr repo;
    const rx::Property<bool> includedProperty{false};
};
using VLDiscoveredRepoViewModelPtr = std::shared_ptr<VLDiscoveredRepoViewModel>;

// The repositories a scan finds below a folder, one row per repository that is not tracked yet
// (rows are only ever added). Ticking a row tracks its repository, unticking it stops tracking it
// again and leaves the row. A new scan stops the one before, and stopScanning ends the running one;
// the scanner reports on the main thread. While no row is there, emptyListText says in words
// whether the scan still looks or found nothing new. Main thread only.
class VLFindRepositoriesViewModel : public rx::ViewModel,
                                    public VLRepositoryScannerDelegate,
                                    public std::enable_shared_from_this<VLFindRepositoriesViewModel> {
    struct Private {};

public:
    struct Environment {
        std::shared_ptr<VLRepositoryTracker> tracker;
        // A new scanner for each scan.
        std::function<VLRepositoryScannerPtr()> makeScanner;
    };
    static Environment standardEnvironment();

    static std::shared_ptr<VLFindRepositoriesViewModel> create(Environment environment = standardEnvironment());
    VLFindRepositoriesViewModel(Private, Environment environment);
    ~VLFindRepositoriesViewModel() override;

    void scanURLForRepositories(const QUrl &folderURL);
    void stopScanning();
    // The scanner of the latest scan; null before the first.
    const VLRepositoryScannerPtr &scanner() const { return currentScanner; }

    const rx::Property<QList<VLDiscoveredRepoViewModelPtr>> &rows() const { return rowsProperty; }
    // Whether the latest scan still runs, or its finds are still being compared with the tracked
    // repositories; false before the first scan.
    const rx::Property<bool> &scanning() const { return scanningProperty; }
    // What the list says while it has no row: "Looking for repositories in your home folder…" during
    // the scan, "No new repositories were found in your home folder." after it (another folder is
    // named by its path, the home folder written "~"); empty before the first scan and once a row
    // is there.
    const rx::Property<QString> &emptyListText() const { return emptyText; }
    // Sets the row's check box and starts or stops tracking its repository.
    void setRowIncluded(const VLDiscoveredRepoViewModelPtr &row, bool included);
    // Errors of tracking, on the main thread (the check box stays on).
    rx::Signal<Error> trackingErrors() const { return errors.signal(); }

    void scannerDidFindRepositoryAtURL(VLRepositoryScanner &scanner, const QUrl &repositoryURL) override;
    void scannerDidFinishScanningURL(VLRepositoryScanner &scanner, const QUrl &startURL) override;

private:
    void addRowForRepositoryAtURL(const QUrl &repositoryURL);
    void updateScanningState();

    const Environment world;
    VLRepositoryScannerPtr currentScanner;
    const rx::Property<QList<VLDiscoveredRepoViewModelPtr>> rowsProperty{QList<VLDiscoveredRepoViewModelPtr>()};
    const rx::Property<bool> scanningProperty{false};
    const rx::Property<QString> emptyText{QString()};
    QUrl scannedFolder;
    // Of the latest scan: whether the scanner said it ended, and the finds still being compared.
    unsigned long scanGeneration = 0;
    bool scanEnded = false;
    int pendingFinds = 0;
    rx::Subject<Error> errors;
    rx::CompoundDisposable lifetime;
};
using VLFindRepositoriesViewModelPtr = std::shared_ptr<VLFindRepositoriesViewModel>;
