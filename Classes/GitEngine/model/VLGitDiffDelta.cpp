/*
 * Looks up one entry of a diff by its index and serves its paths, the display text being made from
 * the byte form.
 */
#include "VLGitDiffDelta.h"

#include "Log.h"
#include "VLRepositoryPaths.h"

VLGitDiffDelta::VLGitDiffDelta(VLGitDiffHandle diff, size_t index) : owner(std::move(diff)), position(index)
{
    // The parameter has been moved from by now, so the checks and the lookup go through owner.
    VL_ASSERT(owner != nullptr);
    delta = git_diff_get_delta(owner.get(), index);
    VL_ASSERT(delta != nullptr);
}

QByteArray VLGitDiffDelta::oldPathBytes() const
{
    return delta->old_file.path ? QByteArray(delta->old_file.path) : QByteArray();
}

QString VLGitDiffDelta::oldPath() const
{
    return vl_displayPath(oldPathBytes());
}

QByteArray VLGitDiffDelta::newPathBytes() const
{
    return delta->new_file.path ? QByteArray(delta->new_file.path) : QByteArray();
}

QString VLGitDiffDelta::newPath() const
{
    return vl_displayPath(newPathBytes());
}
