#pragma once

#include <QByteArray>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>

class VLRepositoryScanner;

// Told of a scan's findings, on the main thread. Each operation does nothing unless overridden.
class VLRepositoryScannerDelegate {
public:
    virtual ~VLRepositoryScannerDelegate() = default;
    // A folder that holds a ".git" folder.
    virtual void scannerDidFindRepositoryAtURL(VLRepositoryScanner &scanner, const QUrl &repositoryURL);
    // The end of the scan that started at the URL, however it ended.
    virtual void scannerDidFinishScanningURL(VLRepositoryScanner &scanner, const QUrl &startURL);
};

// Searches a folder tree for git repositories, breadth first, on a low-priority background queue,
// and reports each folder that holds a ".git" folder, then the end of the scan, to its delegate on
// the main thread, in the order they happen.
//
// Hidden folders and folders with the names of skippedNames() are passed over with their subtrees;
// a folder that cannot be read has no children. A symbolic link is followed only to a folder inside
// the tree the scan started from, and no folder is scanned twice (folders are told apart by their
// device and inode), so links cannot lead the scan out of the chosen tree or round in a loop.
class VLRepositoryScanner : public std::enable_shared_from_this<VLRepositoryScanner> {
    struct Private {};

public:
    static std::shared_ptr<VLRepositoryScanner> scanner();
    explicit VLRepositoryScanner(Private) {}

    // Held weakly.
    void setDelegate(const std::weak_ptr<VLRepositoryScannerDelegate> &delegate);
    std::shared_ptr<VLRepositoryScannerDelegate> delegate() const;

    // Starts one scan and returns at once; the scan keeps the scanner alive until it ends.
    void scanRepositoriesAtURL(const QUrl &folderURL);
    // Ends a running scan at its next check; a stopped scanner stays stopped, and later scans only
    // report their end.
    void stop() { setShouldStop(true); }
    bool shouldStop() const { return stopped.load(); }
    void setShouldStop(bool shouldStop) { stopped.store(shouldStop); }

    // "Cache", "Caches", ".svn", "Build", "build", "Builds", ".Trash", "Library", "Dropbox",
    // "Pictures", "Music", "Movies": compared exactly with a folder's last path component.
    static const QStringList &skippedNames();
    static bool shouldSkipURL(const QUrl &URL);

    // The scan itself, on the calling thread.
    void recursivelyScanRepositoriesAtURL(const QUrl &folderURL);

private:
    void report(void (VLRepositoryScannerDelegate::*call)(VLRepositoryScanner &, const QUrl &), const QUrl &URL);

    mutable std::mutex mutex;
    std::weak_ptr<VLRepositoryScannerDelegate> weakDelegate;
    std::atomic<bool> stopped{false};
};

using VLRepositoryScannerPtr = std::shared_ptr<VLRepositoryScanner>;
