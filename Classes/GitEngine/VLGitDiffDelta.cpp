/*
 * Reads one delta of a diff by its index; the shared diff handle is kept because the delta and its
 * paths are memory of that diff.
 */
#include "VLGitDiffDelta.h"

#include "Log.h"

VLGitDiffDelta::VLGitDiffDelta(VLGitDiffHandle diff, size_t index) : owner(std::move(diff)), position(index)
{
    VL_ASSERT_MSG(owner != nullptr, QStringLiteral("Invalid parameter not satisfying: diff != nil"));
    delta = git_diff_get_delta(owner.get(), index);
    VL_ASSERT_MSG(delta != nullptr, QStringLiteral("Invalid parameter not satisfying: index < git_diff_num_deltas(diff)"));
}

// A side without a path gives a null string.
QString VLGitDiffDelta::oldPath() const { return delta->old_file.path ? QString::fromUtf8(delta->old_file.path) : QString(); }

QString VLGitDiffDelta::newPath() const { return delta->new_file.path ? QString::fromUtf8(delta->new_file.path) : QString(); }
