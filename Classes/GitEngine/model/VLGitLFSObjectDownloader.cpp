/*
 * Keeps one map from pointer bytes to the transfer running or failed for them, and decides inside
 * each repository operation whether to join that transfer or start one. A started transfer feeds a
 * replay subject whose signal is both stored in the map and returned, so a later follower also
 * sees the records already sent. Completion takes the entry out of the map, while an error only
 * raises its flag, which makes the next download start afresh.
 */
#include "VLGitLFSObjectDownloader.h"

#include "VLGitConnection.h"
#include "VLRepository.h"

VLGitLFSObjectDownloader::VLGitLFSObjectDownloader()
    : changes(QStringLiteral("VLGitLFSObjectDownloader -downloadsChanged"))
{}

VLGitLFSObjectDownloader::~VLGitLFSObjectDownloader()
{
    changes.sendCompleted();
}

VLGitLFSObjectDownloader &VLGitLFSObjectDownloader::shared()
{
    // Never destroyed: downloads may still be running while the process exits.
    static auto *const downloader = new VLGitLFSObjectDownloader();
    return *downloader;
}

rx::Signal<VLGitLFSProgress>
VLGitLFSObjectDownloader::downloadObjectWithInfo(const VLGitLFSInfo &info,
                                                 const std::shared_ptr<VLRepository> &repository)
{
    VL_ASSERT(repository != nullptr);
    // Copied because the operation may run after this call has returned, when the reference could
    // dangle. The captured this has to outlive the downloads too.
    const QByteArray pointerData = info.pointerData();
    return repository->createConcurrentOperation([this, pointerData](const VLGitConnectionPtr &connection) {
        bool started = false;
        rx::Signal<VLGitLFSProgress> progress;
        {
            // Lookup and insertion share one lock, so two operations for the same object cannot
            // both start a transfer. A run that completes during subscribe takes the lock again in
            // changeObjectDictionary, which the recursive mutex allows.
            std::lock_guard lock(mutex);
            const auto found = pointerDataToProgressSignal.constFind(pointerData);
            if (found != pointerDataToProgressSignal.cend() && !found->failed->load()) {
                // One transfer per object: this download follows the one already running.
                progress = found->progress;
            } else {
                started = true;
                const auto failed = std::make_shared<std::atomic<bool>>(false);
                rx::ReplaySubject<VLGitLFSProgress> replayed;
                progress = replayed.signal();
                // Registered before the subscription below, because a run that ends at once has to
                // find its entry in order to remove it.
                pointerDataToProgressSignal.insert(pointerData, {progress, failed});

                const VLGitConnection::GitLFSFilterRun run = connection->gitLFSSmudgeWithPointerData(pointerData);
                // The transfer's records, then the run's own outcome, so that a git-lfs that failed
                // fails the download instead of ending it like a finished one.
                const auto outcome =
                    run.first.flattenMap([](const QByteArray &) { return rx::Signal<VLGitLFSProgress>::empty(); });
                run.second.concat(outcome)
                    .doError([failed](const Error &) { failed->store(true); })
                    .doCompleted([this, pointerData, failed] {
                        changeObjectDictionary([this, pointerData, failed] {
                            // Only this download's own entry: a newer one may have replaced it.
                            const auto entry = pointerDataToProgressSignal.constFind(pointerData);
                            if (entry != pointerDataToProgressSignal.cend() && entry->failed == failed)
                                pointerDataToProgressSignal.remove(pointerData);
                        });
                    })
                    .subscribe(replayed);
            }
        }
        if (started)
            changes.sendNext(this);
        return progress;
    });
}

std::optional<rx::Signal<VLGitLFSProgress>>
VLGitLFSObjectDownloader::downloadProgressForObject(const VLGitLFSInfo &info) const
{
    std::lock_guard lock(mutex);
    // A failed download is found here too, so the signal given may be one that ends in an error.
    const auto found = pointerDataToProgressSignal.constFind(info.pointerData());
    if (found == pointerDataToProgressSignal.cend())
        return std::nullopt;
    return found->progress;
}

// The block can use the map without locking it. The notice goes out even when the block changed
// nothing.
void VLGitLFSObjectDownloader::changeObjectDictionary(const std::function<void()> &block)
{
    {
        std::lock_guard lock(mutex);
        block();
    }
    changes.sendNext(this);
}
