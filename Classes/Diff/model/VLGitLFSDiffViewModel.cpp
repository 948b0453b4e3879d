/*
 * Presents one Git LFS object of a diff: its size, a command that downloads it and a live view of
 * that download. The command hands the work to a downloader that the model holds by plain pointer
 * and does not own, so the downloader must outlive the model. Progress is not stored here; it is
 * looked up in the downloader after each change it announces.
 */
#include "VLGitLFSDiffViewModel.h"

#include "Log.h"

#include <QLocale>

std::shared_ptr<VLGitLFSDiffViewModel> VLGitLFSDiffViewModel::create(VLDiffDeltaValue diffDelta,
                                                                     const VLGitLFSInfo &gitLFSInfo,
                                                                     const VLRepositoryPtr &repository,
                                                                     VLGitLFSObjectDownloader *objectDownloader)
{
    // The constructor is public because make_shared has to call it, but its Private tag can only
    // be named inside the class, so outside callers have to come through here.
    return std::make_shared<VLGitLFSDiffViewModel>(Private(), std::move(diffDelta), gitLFSInfo, repository,
                                                   objectDownloader);
}

VLGitLFSDiffViewModel::VLGitLFSDiffViewModel(Private, VLDiffDeltaValue diffDelta, const VLGitLFSInfo &gitLFSInfo,
                                             const VLRepositoryPtr &repository,
                                             VLGitLFSObjectDownloader *objectDownloader)
    : VLDiffViewModel(std::move(diffDelta)), lfsInfo(gitLFSInfo), owningRepository(repository),
      downloader(objectDownloader), downloadCommand([gitLFSInfo, repository, objectDownloader](const rx::Unit &) {
          // The lambda works on its own copies of the info, repository and pointer rather than on
          // the model's members, so a run does not reach back into the model.
          return objectDownloader->downloadObjectWithInfo(gitLFSInfo, repository);
      })
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(objectDownloader != nullptr);
}

QString VLGitLFSDiffViewModel::formattedSize() const
{
    return QLocale().formattedDataSize(lfsInfo.size(), 1, QLocale::DataSizeSIFormat);
}

rx::Signal<std::optional<rx::Signal<VLGitLFSProgress>>> VLGitLFSDiffViewModel::downloadProgress() const
{
    using Progress = std::optional<rx::Signal<VLGitLFSProgress>>;
    // Copied into locals so that the lambdas below capture values and not the model.
    VLGitLFSObjectDownloader *objectDownloader = downloader;
    const VLGitLFSInfo object = lfsInfo;
    const rx::SchedulerPtr mainThread = rx::Scheduler::mainThread();
    const auto lookUp = [objectDownloader, object, mainThread]() -> Progress {
        const std::optional<rx::Signal<VLGitLFSProgress>> running = objectDownloader->downloadProgressForObject(object);
        if (!running)
            return std::nullopt;
        // Delivering the outer signal on the main thread covers only the arrival of this inner
        // one; the inner signal's values need their own hop.
        return running->deliverOn(mainThread);
    };
    // The changes are followed before the first look, so that no change falls between the two;
    // every look reads the downloader's state of the moment, so the last value sent is current.
    return objectDownloader->downloadsChanged()
        .map([lookUp](VLGitLFSObjectDownloader *const &) { return lookUp(); })
        .merge(rx::Signal<Progress>::defer([lookUp] { return rx::Signal<Progress>::just(lookUp()); }))
        .deliverOn(mainThread)
        .takeUntil(deallocated());
}
