#pragma once

#include "VLGitHandles.h"
#include "VLGitMappedIndex.h"

#include <git2.h>

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// A repository's index file as it was last read, shared by every operation of the program: each
// operation opens a repository of its own, and an index of 100,000 entries takes a tenth of a
// second or more for libgit2 to read, so a status and then the diff of each changed file on screen
// would otherwise each read the same file again.
//
// The file is read as git reads it (VLGitMappedIndex), which is what the status and the partial
// indexes of single paths need; libgit2's own read of the whole file (index()) is made only when
// something asks for it, once.
//
// A cached index stands for the file only while the file is the one it was read from (same device,
// inode, size, modification and change times, and checksum); a changed file is read again by the
// next caller, once, while the others wait for it. The cached index is never written and never read
// again in place: libgit2 only reads an index it is handed (it neither sorts a sorted index nor
// reloads one that is not a repository's own), so any number of threads may use it at once.
//
// No cache stands in for what depends on more than the file: a case-insensitive repository (its
// entries are ordered otherwise), a bare repository, an index the mapped read refuses. The caller
// then reads the index as before. A sparse checkout's skip-worktree marks are kept as the file
// holds them; which of them git clears depends on the files present, and is left to the reader
// (the partial index of repositoryWithPartialIndex is read as the status reads it).
class VLGitIndexCache {
public:
    // The repository's index as its file is now; null when none can be cached.
    static std::shared_ptr<const VLGitIndexCache> current(git_repository *repository);

    ~VLGitIndexCache();
    VLGitIndexCache(const VLGitIndexCache &) = delete;
    VLGitIndexCache &operator=(const VLGitIndexCache &) = delete;

    // libgit2's read of the same file, made at the first call; null when libgit2 cannot read it.
    // Only to be read: handed to libgit2 as an explicit index, or looked into.
    git_index *index() const;
    const VLGitMappedIndex &entries() const { return *mapped; }
    // Whether the entry may have changed within the index file's own timestamp, so that its stat
    // data cannot tell that its file is unchanged (a racily clean entry).
    bool isRacy(const git_index_entry &entry) const;
    bool isRacy(size_t position) const;
    // The file the cache was read from.
    const std::string &path() const { return indexPath; }

    // A new in-memory index with the entries at the path and below it (every stage; none for an
    // empty path), and the files that decide how any file is read. Racily clean entries get size 0,
    // which makes libgit2 compare their content. 0, or libgit2's error code.
    int makePartialIndex(git_index **out, std::string_view path) const;
    // The same with the entries at the positions (sorted) and the files that decide how any file
    // is read.
    int makePartialIndex(git_index **out, const std::vector<size_t> &positions) const;

    // The repository opened anew at the same work tree, its index the partial index of the path
    // from the cached index file: for work that reads no other entry (the diff of one path, the
    // attributes of a file), so that libgit2 never reads the whole index file for it. None when
    // the index cannot be cached or the repository cannot be opened so.
    static VLGitRepositoryHandle repositoryWithPartialIndex(const VLGitRepositoryHandle &repository,
                                                            std::string_view path);

    // Whether a file decides how others are read: attributes choose the filters content is compared
    // through, and libgit2 reads them (and the submodule list) from the index when the work tree
    // lacks the file.
    static bool decidesHowFilesAreRead(std::string_view path);

    // Forgets every cached index (for tests that count reads).
    static void clear();
    // How many index files have been read into the cache since the program started.
    static size_t readCount();

private:
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        unsigned char checksum[20] = {};
        bool operator==(const Stamp &other) const;
    };
    static bool stampOf(const std::string &path, Stamp *out);

    VLGitIndexCache() = default;
    int addEntry(git_index *partial, size_t position) const;

    std::string indexPath;
    std::unique_ptr<const VLGitMappedIndex> mapped;
    mutable std::once_flag libgit2Read;
    mutable git_index *cached = nullptr;
    Stamp stamp;
    std::vector<size_t> sharedEntries;  // positions of the entries decidesHowFilesAreRead accepts

    friend struct VLGitIndexCacheSlot;
};
