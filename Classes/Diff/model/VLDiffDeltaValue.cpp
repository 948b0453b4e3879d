/*
 * Copies a libgit2 delta and both of its file sides field by field into plain values, so the
 * result holds no pointer into the diff.
 */
#include "VLDiffDeltaValue.h"

#include "Extensions/VLStringExtensions.h"

namespace {

VLDiffFileValue fileValue(const git_diff_file &file)
{
    VLDiffFileValue value;
    value.oid = VLGitOID(file.id);
    // QByteArray copies the characters; a side without a path gets an empty array.
    value.pathBytes = file.path ? QByteArray(file.path) : QByteArray("");
    value.path = stringFromData(value.pathBytes);
    value.size = qint64(file.size);
    value.flags = file.flags;
    value.mode = file.mode;
    return value;
}

}  // namespace

VLDiffDeltaValue VLDiffDeltaValue::fromGitDelta(const git_diff_delta &delta)
{
    VLDiffDeltaValue value;
    value.status = delta.status;
    value.flags = delta.flags;
    value.similarity = delta.similarity;
    value.oldFile = fileValue(delta.old_file);
    value.newFile = fileValue(delta.new_file);
    return value;
}
