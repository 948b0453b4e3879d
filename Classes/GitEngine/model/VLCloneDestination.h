#pragma once

#include "Error.h"

#include <QString>

// What a clone may do to its destination and which transports it may use, shared by the engine's
// clone and the clone runner.

// Whether the folder holds anything at all, hidden entries included.
bool vl_folderHoldsAnything(const QString &path);
// The error of a clone into a folder that holds anything (ENOTEMPTY of the POSIX domain).
Error vl_nonEmptyFolderError(const QString &path);
// The transports a clone may use, as GIT_ALLOW_PROTOCOL lists them: git's safe ones and local files.
// Command transports ("ext::", "fd::") and remote helpers stay off whatever the user's
// configuration allows, since a clone URL may come from outside.
QString vl_cloneAllowedProtocols();  // "file:git:http:https:ssh"
