#pragma once

#include <QString>

#include <cstdint>

// One update of a Git LFS transfer, as git-lfs reports it in its progress file: which file of how
// many, and how many of its bytes have been transferred. An immutable value.
class VLGitLFSProgress {
public:
    // The file name is required.
    VLGitLFSProgress(const QString &fileName, uint64_t fileIndex, uint64_t fileCount, int64_t bytesReceived,
                     int64_t totalBytes);

    QString fileName() const { return name; }
    // bytesReceived / totalBytes; not a finite number when the size is 0, which readers take as
    // no progress information.
    double progress() const { return double(received) / double(total); }
    int64_t bytesReceived() const { return received; }
    int64_t totalBytes() const { return total; }
    // The number of this file in the transfer, as git-lfs counts (from 1).
    uint64_t fileIndex() const { return index; }
    uint64_t fileCount() const { return count; }

    bool operator==(const VLGitLFSProgress &other) const;
    bool operator!=(const VLGitLFSProgress &other) const { return !(*this == other); }

private:
    QString name;
    uint64_t index;
    uint64_t count;
    int64_t received;
    int64_t total;
};
