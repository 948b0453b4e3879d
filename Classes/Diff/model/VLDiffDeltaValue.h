#pragma once

#include "GitEngine/VLGitOID.h"

#include <git2/diff.h>

#include <QByteArray>
#include <QString>

// One side of a file delta, copied out of libgit2: what a diff model keeps of it.
struct VLDiffFileValue {
    // Zero when the side exists only in the work tree, or not at all.
    VLGitOID oid;
    // The path as git stores it, and the same as text (the program's text-from-bytes rule).
    QByteArray pathBytes;
    QString path;
    qint64 size = 0;
    quint32 flags = 0;  // git_diff_flag_t bits
    quint16 mode = 0;

    bool operator==(const VLDiffFileValue &) const = default;
};

// One file delta of a libgit2 diff as a plain value. libgit2's delta belongs to its diff and may
// be read only on the connection's scheduler; the diff models keep this copy instead, made there,
// so that they can travel to the main thread.
struct VLDiffDeltaValue {
    git_delta_t status = GIT_DELTA_UNMODIFIED;
    quint32 flags = 0;  // git_diff_flag_t bits
    quint16 similarity = 0;
    VLDiffFileValue oldFile;
    VLDiffFileValue newFile;

    static VLDiffDeltaValue fromGitDelta(const git_diff_delta &delta);

    bool isBinary() const { return (flags & GIT_DIFF_FLAG_BINARY) != 0; }
    bool operator==(const VLDiffDeltaValue &) const = default;
};
