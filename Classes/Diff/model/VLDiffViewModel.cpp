/*
 * Holds what all kinds of diff model share: a constant delta, readable without a lock, and a weak
 * link to the changed-file model, guarded by a mutex.
 */
#include "VLDiffViewModel.h"

#include "Log.h"

VLDiffViewModel::VLDiffViewModel(VLDiffDeltaValue diffDelta) : delta(std::move(diffDelta))
{
    VL_ASSERT(!fileToPreviewInDiffDelta(delta).pathBytes.isEmpty());
}

VLDiffViewModel::~VLDiffViewModel() = default;

std::shared_ptr<VLWorkingDirectoryFileViewModel> VLDiffViewModel::file() const
{
    std::lock_guard lock(fileLock);
    // The caller gets a strong pointer that outlasts the lock, or null once the file model is
    // gone.
    return owner.lock();
}

void VLDiffViewModel::setFile(const std::weak_ptr<VLWorkingDirectoryFileViewModel> &file)
{
    std::lock_guard lock(fileLock);
    owner = file;
}

const VLDiffFileValue &VLDiffViewModel::fileToPreviewInDiffDelta(const VLDiffDeltaValue &diffDelta)
{
    return diffDelta.status == GIT_DELTA_DELETED ? diffDelta.oldFile : diffDelta.newFile;
}
