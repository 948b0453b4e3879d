#pragma once

#include "Commits/VLGraphicalDiffstatViewModel.h"
#include "GitEngine/VLGitConnection.h"
#include "GitEngine/VLGitDiffDelta.h"
#include "GitEngine/VLGitHandles.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"
#include "VLDiffDeltaValue.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class VLDiffViewModel;
class VLGitLFSObjectDownloader;
class VLWorkingDirectoryFileViewModel;
using VLDiffViewModelPtr = std::shared_ptr<VLDiffViewModel>;

// What the factory counts of the diffs it makes: one call per diff of a Git LFS file (the usage
// tracker's LFSDiffCount). An empty counter counts nothing.
using VLDiffUsageCounter = std::function<void()>;

// The common base of the three kinds of diff model: a text diff, a binary diff with a preview, and
// the diff of a Git LFS pointer whose object is not here. Lists of diffs hold their rows as diff
// models (all of one cell kind, "VLDiffViewModel"); the factory below makes them, one per file
// delta of a libgit2 diff.
//
// A diff model keeps a copy of its delta (VLDiffDeltaValue), never a libgit2 object, so it may be
// made on the connection's scheduler and read on the main thread afterwards.
class VLDiffViewModel : public rx::ViewModel, public std::enable_shared_from_this<VLDiffViewModel> {
public:
    explicit VLDiffViewModel(VLDiffDeltaValue diffDelta);
    ~VLDiffViewModel() override;

    const VLDiffDeltaValue &diffDelta() const { return delta; }
    // The old path of a deleted file, else the new path.
    const QString &diffedFilePath() const { return fileToPreviewInDiffDelta(delta).path; }
    // The changed-file model that shows this diff in the changes pane (held weakly); none for the
    // diffs of the history list.
    std::shared_ptr<VLWorkingDirectoryFileViewModel> file() const;
    void setFile(const std::weak_ptr<VLWorkingDirectoryFileViewModel> &file);

    // Added plus deleted lines; 0 but for a text diff.
    virtual quint64 totalChangeCount() const { return 0; }
    // The five-box diffstat; none but for a text diff.
    virtual VLGraphicalDiffstatViewModelPtr graphicalDiffstatViewModel() const { return nullptr; }
    // Every kind of diff row uses one kind of cell.
    static QString cellViewIdentifier() { return QStringLiteral("VLDiffViewModel"); }
    // Identity; a text diff compares its lines.
    virtual bool isEqual(const VLDiffViewModel &other) const { return this == &other; }

    // The side of the delta that is shown, named and tested for Git LFS: the old file of a deleted
    // file, else the new file.
    static const VLDiffFileValue &fileToPreviewInDiffDelta(const VLDiffDeltaValue &diffDelta);

    // ---- The factory (VLDiffViewModelFactory.cpp)

    // A patch whose text takes more bytes is shown as a binary diff.
    static constexpr qint64 maximumTextDiffPatchSize = 1'000'000;

    // One model per delta of the diff, in the diff's order, each made after the previous delta's
    // work has ended; cold, and meant to run inside a concurrent operation of the connection's
    // repository, on whose scheduler the models are made and sent. Errors of the delta stream, the
    // Git LFS test, the patch and the work-tree read end the signal.
    static rx::Signal<VLDiffViewModelPtr> loadViewModelsForDiff(const VLGitDiffHandle &diff,
                                                                const VLGitConnectionPtr &connection,
                                                                const VLDiffUsageCounter &usageCounter);
    // At most one model for the delta: the Git LFS route for a file the "lfs" filter handles, else
    // a text diff when the patch's text takes at most maximumTextDiffPatchSize bytes, else a
    // binary diff.
    static rx::Signal<VLDiffViewModelPtr> diffViewModelWithDelta(const VLGitDiffDelta &delta,
                                                                 const VLGitConnectionPtr &connection,
                                                                 const VLDiffUsageCounter &usageCounter);
    // At most one model for a delta of a Git LFS file: a binary diff of an untracked file (its real
    // content) or of a work-tree file that holds binary content, or of an object that the local
    // store holds with some content; else the diff of the pointer. A pointer that cannot be read
    // or described gives no model (logged); a failed work-tree read ends the signal.
    static rx::Signal<VLDiffViewModelPtr> diffViewModelForGitLFSDelta(const VLGitDiffDelta &delta,
                                                                      const VLGitConnectionPtr &connection);
    // The program's one Git LFS object downloader, shared by every Git LFS diff.
    static VLGitLFSObjectDownloader &sharedGitLFSObjectDownloader();

private:
    const VLDiffDeltaValue delta;
    mutable std::mutex fileLock;
    std::weak_ptr<VLWorkingDirectoryFileViewModel> owner;
};
