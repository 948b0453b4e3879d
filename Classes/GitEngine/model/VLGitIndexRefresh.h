#pragma once

#include <git2.h>

#include <sys/stat.h>

#include <string>
#include <vector>

// Writes fresh stat data (times, device, inode, owner, size) into the index file for files whose
// content a status found unchanged, as git status does, so that the next status compares those
// files by their stat data again instead of reading them whole.
//
// The refresh is optional work, done the way git does it under its optional lock:
// - only when the index lock ("index.lock") can be taken at once: never waiting for another
//   process, and never when GIT_OPTIONAL_LOCKS is "0";
// - only when the index file is still the one the status read (same checksum), so that nothing
//   another process wrote meanwhile is lost;
// - the file's bytes are kept as they are (entries, their order, version and every extension) but
//   for the stat data of the refreshed entries; entries that were racily clean in the old file
//   (changed within its timestamp) have their size cleared, so that a newer index file never makes
//   them look clean;
// - a failure of any step leaves the index as it was and is not reported.
class VLGitIndexRefresh {
public:
    struct Update {
        std::string path;  // stage-0 entry
        struct stat info;  // from lstat of the work-tree file
    };

    // Writes the updates into the index file at the path when it still has the checksum. True when
    // the file was written.
    static bool write(const std::string &indexPath, const git_oid &checksum, const std::vector<Update> &updates);

    // Whether optional locks may be taken: not when GIT_OPTIONAL_LOCKS is "0".
    static bool optionalLocksAllowed();
};
