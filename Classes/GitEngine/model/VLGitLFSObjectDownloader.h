#pragma once

#include "Reactive/Reactive.h"
#include "VLGitLFSInfo.h"
#include "VLGitLFSProgress.h"

#include <QByteArray>
#include <QMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class VLRepository;

// Downloads Git LFS objects into their repository's local store on the user's request and tells
// every interested view how each download goes. The program keeps one downloader (shared()), so a
// download started from one view is found by every other view of the same object.
//
// A download is a concurrent operation of the repository that runs git-lfs's smudge of the pointer
// (git-lfs fetches the object into the store; the content it prints is not used) and sends the Git
// LFS progress of the transfer, replayed to every subscriber. While it runs it is registered under
// the pointer's bytes; a second download of the same object joins the running one instead of
// starting another transfer. A download that failed stays registered (its signal fails again for
// each new subscriber) until a new download of that object replaces it.
class VLGitLFSObjectDownloader {
public:
    VLGitLFSObjectDownloader();
    // Completes downloadsChanged.
    ~VLGitLFSObjectDownloader();
    VLGitLFSObjectDownloader(const VLGitLFSObjectDownloader &) = delete;
    VLGitLFSObjectDownloader &operator=(const VLGitLFSObjectDownloader &) = delete;

    // The program's downloader, made on first use.
    static VLGitLFSObjectDownloader &shared();

    // Sends this downloader each time the set of registered downloads changes, on the thread that
    // changed it (never while the downloader's lock is held).
    rx::Signal<VLGitLFSObjectDownloader *> downloadsChanged() const { return changes.signal(); }

    // The object's download: progress records, then completion once the object is in the store;
    // fails with the translated git error when git-lfs fails. Each subscription runs a repository
    // operation, which joins a running download of the object when there is one.
    rx::Signal<VLGitLFSProgress> downloadObjectWithInfo(const VLGitLFSInfo &info,
                                                        const std::shared_ptr<VLRepository> &repository);
    // The replayed progress of the object's registered download; nothing when none is registered.
    std::optional<rx::Signal<VLGitLFSProgress>> downloadProgressForObject(const VLGitLFSInfo &info) const;

    // Runs the block under the downloader's lock, then sends on downloadsChanged.
    void changeObjectDictionary(const std::function<void()> &block);

private:
    struct Download {
        rx::Signal<VLGitLFSProgress> progress;
        std::shared_ptr<std::atomic<bool>> failed;
    };

    mutable std::recursive_mutex mutex;
    QMap<QByteArray, Download> pointerDataToProgressSignal;
    rx::Subject<VLGitLFSObjectDownloader *> changes;
};
