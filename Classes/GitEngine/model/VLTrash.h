#pragma once

#include "Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The user's trash, laid out the way the desktop's trash is everywhere on this platform, so that the
// desktop's file manager shows what the program put there and can restore it: the item under
// "files/" of the home trash ($XDG_DATA_HOME/Trash, by default ~/.local/share/Trash) and, beside
// it under "info/", a ".trashinfo" file naming where it came from and when it was trashed.
//
// The engine trashes copies, never the originals: a discarded file's copy goes to the trash
// before the file itself is changed, so a copy in the home trash works for files on every volume.
class VLTrash {
public:
    // The home trash folder: $XDG_DATA_HOME/Trash when that variable holds an absolute path, else
    // ~/.local/share/Trash. It need not exist yet.
    static QString homeTrashPath();

    // Puts a copy of the item at sourcePath into the home trash and returns the copy's path there.
    // The item is a regular file (copied with its bytes, permissions and modification time) or a
    // symbolic link (copied as a link, not followed); anything else is refused with EISDIR or
    // EINVAL. originalPath is recorded as the place to restore to (null: sourcePath).
    //
    // Paths are the file system's bytes, whatever their encoding, and are used as they are: a name
    // that is no UTF-8 keeps its bytes in the trash and in the restore path. The copy keeps the
    // item's name, numbered when the trash already holds one of that name; the name is reserved by
    // creating its ".trashinfo" file exclusively, so two copies never take the same name. On
    // failure the error is the file system's (ErrorPOSIXDomain with the errno value and the path
    // under ErrorFilePathKey; ENOENT when the item does not exist) and the trash is left as it was.
    //
    // The platform's own trash call (QFile::moveToTrash) does not serve here: it moves the item, so
    // the original would be gone before its copy exists, it records where the moved item was (for
    // a copy: a temporary folder, not the work tree), and it names files by text, which cannot hold
    // every file name.
    static std::optional<QByteArray> trashCopyOfItem(const QByteArray &sourcePath, const QByteArray &originalPath,
                                                     Error *error);
};
