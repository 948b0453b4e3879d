#pragma once

#include "Error.h"

#include <QString>

// What a clone may do to its destination and which transports it may use, shared by the engine's
// clone and the clone runner.

// Whether the folder holds anything at all, hidden entries included.
bool vl_folderHoldsAnything(const QString &path);
// The error of a clone into a folder that holds anything (ENOTEMPTY of the POSIX domain).
Error vl_nonEmptyFolderError(const QString &path);
// The error of a clone into a place where a file, a link or anything else that is no folder is
// (EEXIST of the POSIX domain), with a message that says what to do.
Error vl_existingItemError(const QString &path);
// The folder name a clone suggests for a repository of this name (the last piece of an address, or
// a server's repository name): the name itself, or "repository" when it would be a hidden folder
// (it starts with "."), would lead elsewhere (it holds "/" or "\\"), is empty or holds control
// characters.
QString vl_suggestedCloneFolderName(const QString &name);
// The transports a clone may use, as GIT_ALLOW_PROTOCOL lists them: git's safe ones and local files.
// Command transports ("ext::", "fd::") and remote helpers stay off whatever the user's
// configuration allows, since a clone URL may come from outside.
QString vl_cloneAllowedProtocols();  // "file:git:http:https:ssh"
