#pragma once

#include "Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Files the engine writes besides git's own: the repository's ignore file and short-lived patch
// files. Errors are in the form the platform's file operations report them (ErrorCocoaDomain, the
// file's path under ErrorFilePathKey).

// Writes the bytes to a side file beside the path that then replaces the file in one step, so that
// a failed write leaves the old file whole. An existing file keeps its permissions.
std::optional<Error> vl_writeFileAtomically(const QString &path, const QByteArray &contents);

// A new path in the user's temporary folder, named by a globally unique string, with the extension
// when one is given. Nothing is created.
QString vl_uniqueTemporaryFilePath(const QString &extension = QString());

// The error of a file that could not be read: 260 when it does not exist, 257 when reading it is
// not permitted, else 256.
Error vl_fileReadError(const QString &path, const QString &reason);
