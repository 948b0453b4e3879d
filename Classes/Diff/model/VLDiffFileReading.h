#pragma once

#include "Error.h"
#include "Reactive/Reactive.h"
#include "VLDiffDeltaValue.h"

#include <git2/repository.h>

#include <QByteArray>
#include <QString>

// Reading the bytes of a file that a diff shows (for a preview, or to find a Git LFS pointer),
// always with a bound on how much is read. Run on the connection's scheduler.

// The error of a file larger than a read allows: VLBinaryDiffViewModelErrorPreviewTooLarge.
Error vl_diffPreviewTooLargeError(const QString &path);

// The content of the file's object in the object database; libgit2's error when there is none,
// the too-large error when it holds more than maximumSize bytes (nothing is read then).
rx::Signal<QByteArray> vl_diffObjectData(git_repository *repository, const VLDiffFileValue &file, qint64 maximumSize);

// The regular file at the path (as bytes, the way git names it); the too-large error when it holds
// more than maximumSize bytes. Links are not followed and nothing but a regular file is read, so a
// read never waits on a pipe or a device. Read errors are in the form the platform's file reads
// report them: 260 when the file does not exist, 257 when reading it is not permitted, else 256.
rx::Signal<QByteArray> vl_diffWorkTreeFileData(const QByteArray &path, qint64 maximumSize);
