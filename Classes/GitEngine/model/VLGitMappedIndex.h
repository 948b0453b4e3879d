#pragma once

#include <git2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The entries of an index file, read the way git reads one: the file mapped into memory and its
// entries found in place, without a copy of each entry or a hash of the whole file. libgit2 reads
// an index into one allocation per entry and checks the file's checksum first; for 100,000 entries
// that took as long as git's whole status, most of it in the first touch of the fresh memory.
//
// The file is mapped, not read: git and libgit2 replace an index file (they write a lock file and
// rename it over the index), never truncate it in place, so the mapping stays whole while the
// object lives.
//
// Only files git can write are read: versions 2 to 4, entries sorted by path and stage, and no
// extension this reader must understand (a split index, a sparse index). Anything else is left to
// libgit2 (read() gives nothing).
class VLGitMappedIndex {
public:
    // The index file at the path as it is now; null when it cannot be read here.
    static std::unique_ptr<const VLGitMappedIndex> read(const std::string &path);

    ~VLGitMappedIndex();
    VLGitMappedIndex(const VLGitMappedIndex &) = delete;
    VLGitMappedIndex &operator=(const VLGitMappedIndex &) = delete;

    size_t count() const { return entries.size(); }
    // NUL-terminated; lives as long as the index.
    std::string_view path(size_t position) const
    {
        return {pathBase + entries[position].pathOffset, entries[position].length};
    }
    // The entry as libgit2 holds one; its path points into the mapped file.
    git_index_entry entry(size_t position) const;
    uint32_t mode(size_t position) const;
    int stage(size_t position) const;
    // The extended flags (GIT_INDEX_ENTRY_INTENT_TO_ADD, GIT_INDEX_ENTRY_SKIP_WORKTREE).
    uint16_t extendedFlags(size_t position) const;
    // The first position whose path is not less than the path (at stage 0).
    size_t lowerBound(std::string_view path) const;
    // The position of the path at the stage; count() when there is none.
    size_t find(std::string_view path, int stage = 0) const;

    // The checksum the file ends with.
    const unsigned char *checksum() const { return trailer; }
    bool hasConflicts() const { return !conflicts.empty(); }
    // The positions of the entries at a conflict stage (1 to 3), in order.
    const std::vector<size_t> &conflictPositions() const { return conflicts; }
    bool hasSkipWorktreeEntries() const { return skipWorktree; }
    // The tree the cached tree extension records for a folder (empty path: the top), when it is
    // still valid; null otherwise.
    const git_oid *cachedTree(std::string_view folder) const;

private:
    struct Entry {
        uint32_t pathOffset;  // from pathBase
        uint32_t length;
        uint32_t offset;  // of the fixed-size fields in the file
    };
    VLGitMappedIndex() = default;
    bool parse();
    bool parseCachedTrees(const unsigned char *data, size_t length);

    const unsigned char *bytes = nullptr;
    size_t size = 0;
    const char *pathBase = nullptr;
    std::vector<Entry> entries;
    std::string v4Paths;                                       // version 4 paths, which the file only holds compressed
    std::vector<std::pair<std::string, git_oid>> cachedTrees;  // sorted by folder
    unsigned char trailer[20] = {};
    std::vector<size_t> conflicts;
    bool skipWorktree = false;
};
