#pragma once

#include "GitEngine/VLGitLFSInfo.h"
#include "GitEngine/VLGitLFSObjectDownloader.h"
#include "GitEngine/VLGitLFSProgress.h"
#include "GitEngine/VLRepository.h"
#include "Reactive/Command.h"
#include "Reactive/Reactive.h"
#include "VLDiffViewModel.h"

#include <QString>

#include <memory>
#include <optional>

// The diff of a Git LFS file whose object is not here to show: the pointer's data, the object's
// size, and a command that downloads the object into the local store, with that download's
// progress. Downloads belong to the shared downloader and are keyed by the pointer's bytes, so
// every diff of one object shows the same running download, whichever diff started it, and a
// download goes on when the diff goes away.
class VLGitLFSDiffViewModel final : public VLDiffViewModel {
    struct Private {};

public:
    static std::shared_ptr<VLGitLFSDiffViewModel> create(VLDiffDeltaValue diffDelta, const VLGitLFSInfo &gitLFSInfo,
                                                         const VLRepositoryPtr &repository,
                                                         VLGitLFSObjectDownloader *objectDownloader);

    VLGitLFSDiffViewModel(Private, VLDiffDeltaValue diffDelta, const VLGitLFSInfo &gitLFSInfo,
                          const VLRepositoryPtr &repository, VLGitLFSObjectDownloader *objectDownloader);

    const VLGitLFSInfo &info() const { return lfsInfo; }
    // The object's size in decimal units, as file sizes are shown ("2.5 MB").
    QString formattedSize() const;
    const VLRepositoryPtr &repository() const { return owningRepository; }
    VLGitLFSObjectDownloader *objectDownloader() const { return downloader; }

    // Downloads the object through the shared downloader; the input is unused.
    const rx::Command<rx::Unit, VLGitLFSProgress> &downloadObjectCommand() const { return downloadCommand; }

    // On the main thread: at once, and each time the downloader's set of downloads changes, the
    // progress of this object's running download (its values delivered on the main thread), or
    // nothing when none runs. Ends when the model goes away.
    rx::Signal<std::optional<rx::Signal<VLGitLFSProgress>>> downloadProgress() const;

private:
    const VLGitLFSInfo lfsInfo;
    const VLRepositoryPtr owningRepository;
    VLGitLFSObjectDownloader *const downloader;
    rx::Command<rx::Unit, VLGitLFSProgress> downloadCommand;
};

using VLGitLFSDiffViewModelPtr = std::shared_ptr<VLGitLFSDiffViewModel>;
