/*
 * Holds the numbers of one transfer update and compares two updates field by field.
 */
#include "VLGitLFSProgress.h"

#include "Log.h"

VLGitLFSProgress::VLGitLFSProgress(const QString &fileName, uint64_t fileIndex, uint64_t fileCount,
                                   int64_t bytesReceived, int64_t totalBytes)
    : name(fileName), index(fileIndex), count(fileCount), received(bytesReceived), total(totalBytes)
{
    // Only a null name fails here; an empty one that is not null passes.
    VL_ASSERT(!fileName.isNull());
}

bool VLGitLFSProgress::operator==(const VLGitLFSProgress &other) const
{
    return name == other.name && index == other.index && count == other.count && received == other.received
        && total == other.total;
}
