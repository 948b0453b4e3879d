#pragma once

#include "VLGitHandles.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <cstddef>

// One file's entry of a diff: its old and new file, its change status and flags. The delta keeps
// its diff alive and knows its place in it, so that the connection can make the delta's patch.
// Like every libgit2 handle, a delta stays on the scheduler of the connection that made its diff.
class VLGitDiffDelta {
public:
    VLGitDiffDelta() = default;  // no delta
    VLGitDiffDelta(VLGitDiffHandle diff, size_t index);

    bool isNull() const { return !owner; }
    const VLGitDiffHandle &diff() const { return owner; }
    size_t index() const { return position; }
    // libgit2's delta; owned by the diff.
    const git_diff_delta *gitDelta() const { return delta; }

    git_delta_t status() const { return delta->status; }
    quint32 flags() const { return delta->flags; }
    bool isBinary() const { return (delta->flags & GIT_DIFF_FLAG_BINARY) != 0; }
    // The paths as the bytes git has for them (null for none), and as text for showing.
    QByteArray oldPathBytes() const;
    QByteArray newPathBytes() const;
    QString oldPath() const;
    QString newPath() const;

private:
    VLGitDiffHandle owner;
    size_t position = 0;
    const git_diff_delta *delta = nullptr;
};

Q_DECLARE_METATYPE(VLGitDiffDelta)
