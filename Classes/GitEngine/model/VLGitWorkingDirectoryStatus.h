#pragma once

#include "VLGitHandles.h"
#include "VLGitIndexRefresh.h"

#include <git2.h>

#include <cstddef>
#include <ctime>
#include <deque>
#include <string>
#include <memory>
#include <vector>

// The status entries of a repository's work tree as libgit2 computes them: for every path that
// differs between HEAD, the index and the work tree, its HEAD-to-index delta and its
// index-to-work-tree delta (either may be absent), in the order of libgit2's status list.
//
// A repository of ordinary size is read with libgit2's status list. A large one is read the same
// way but with the work tree split among several threads: libgit2 walks a work tree on one thread,
// and the cost of a status is almost all the one lstat per tracked file and the reading of every
// folder. Each thread opens the repository anew and diffs its part of the work tree folder by
// folder, against the program's cached read of the index file (VLGitIndexCache, which libgit2
// only reads) or, without one, against an in-memory index holding only its part of the entries (so
// no thread reads the index file again). The parts are merged into one
// index-to-work-tree diff, rename detection runs over the whole of it, and the entries are paired
// with the HEAD-to-index diff as libgit2's status list pairs them. Whenever the split cannot be
// made safely (a case-insensitive repository, nested repositories where a folder would be split, an
// entry libgit2 will not copy, a thread that fails), the status is read on one thread instead.
//
// A large repository whose index file the program has read as it is on disk is read the way git
// reads a status instead: the threads compare every entry's stat data with its file's and list the
// names in each tracked folder that the index lacks, while this thread compares HEAD's tree with
// the entries (passing over the folders whose tree the index's cached tree extension still names);
// libgit2 then diffs only what may differ, against an in-memory index of just those entries, so
// that it never reads the whole index nor lstats a file twice. What it diffs is a superset of what
// it would report (a stat field it does not count only has it compare a file that it then finds
// unchanged; an entry marked assume-unchanged is compared as any other and libgit2 then finds it
// unchanged), so the deltas are those of a full diff. Every stage of a conflicted path and every
// intent-to-add entry is diffed; a file outside a sparse checkout (skip-worktree) that is absent
// is never reported, so it is not.
//
// Nothing is written: not the index, not the repository. Used on one thread (the connection's
// scheduler); the deltas live as long as the object.
class VLGitIndexCache;

class VLGitWorkingDirectoryStatus {
public:
    struct Options {
        // Repositories with fewer index entries are read on one thread.
        size_t parallelEntryThreshold = 16384;
        // Threads of a parallel read; 0 picks by the machine.
        int workerCount = 0;
        // Whether files found unchanged by their content get fresh stat data in the index file,
        // as git status does (VLGitIndexRefresh: only when the index lock is free at once).
        bool refreshIndex = true;
        // Whether the status is the index file's, whatever the repository's index holds in memory
        // (a connection may use it as scratch space): a parallel read then takes the file as the
        // program last read it (VLGitIndexCache) when it is unchanged since, and any other read
        // reads the file anew. Otherwise the repository's index is read again only when its file
        // changed, as libgit2's status list does.
        bool fromIndexFile = false;
    };

    struct Entry {
        const git_diff_delta *headToIndex = nullptr;
        const git_diff_delta *indexToWorkDir = nullptr;
    };

    // Reads the status with the status-list flags (git_status_opt_t). The repository's index is read
    // again from disk when the file changed, as libgit2's status list does. 0, or the libgit2 error
    // code of the step that failed (the error itself is libgit2's last error on this thread).
    static int read(std::unique_ptr<VLGitWorkingDirectoryStatus> *out, const VLGitRepositoryHandle &repository,
                    unsigned int flags, const Options &options);
    static int read(std::unique_ptr<VLGitWorkingDirectoryStatus> *out, const VLGitRepositoryHandle &repository,
                    unsigned int flags)
    {
        return read(out, repository, flags, Options());
    }

    // The tree of HEAD's commit, which the index is compared with; none (and 0) when HEAD names a
    // branch without commits.
    static int HEADTree(VLGitOwned<git_tree> *out, git_repository *repository);

    // Makes the in-memory index what git reads in a sparse checkout (core.sparseCheckout): an entry
    // marked skip-worktree whose path is present in the work tree is an ordinary entry again, so
    // that its changes show and can be committed (git 2.39 clears the mark when it reads the index,
    // and writes it cleared with the next index it writes). With sparse.expectFilesOutsideOfPatterns
    // set, or without a sparse checkout, the marks hold, as in git. Nothing is written. 0, or
    // libgit2's error code.
    static int clearSkipWorktreeOfPresentFiles(git_repository *repository, git_index *index);

    ~VLGitWorkingDirectoryStatus();
    VLGitWorkingDirectoryStatus(const VLGitWorkingDirectoryStatus &) = delete;
    VLGitWorkingDirectoryStatus &operator=(const VLGitWorkingDirectoryStatus &) = delete;

    size_t count() const { return entries.size(); }
    const Entry &at(size_t index) const { return entries[index]; }
    // Whether the work tree was walked by several threads.
    bool wasReadInParallel() const { return parallel; }
    // Whether libgit2 diffed only the paths found changed by their stat data and tree entries.
    bool wasNarrowed() const { return narrowed; }
    // Whether the read wrote fresh stat data into the index file.
    bool didRefreshIndex() const { return refreshedIndex; }

private:
    struct Parallel;
    VLGitWorkingDirectoryStatus() = default;

    int readSerially(const VLGitRepositoryHandle &repository, unsigned int flags);
    // HEAD's tree against the index, with renames when the flags ask for them.
    int readHEADToIndex(git_repository *repository, git_index *index, unsigned int flags);
    // The same from a tree already read, with the given diff options (a narrowed read's paths).
    int diffHEADToIndex(git_repository *repository, git_tree *headTree, git_index *index,
                        const git_diff_options &options, unsigned int flags);
    // The status list's work on one thread, from the two diffs.
    int readFromDiffs(const VLGitRepositoryHandle &repository, unsigned int flags);
    // Pairs the two diffs into the entries as git's status reads them: an intent-to-add file is a
    // new file in the work tree, and a file outside a sparse checkout (skip-worktree) is not
    // deleted because it is absent (one that is present is read as any other file, through
    // clearSkipWorktreeOfPresentFiles).
    void pairAsGitDoes(git_index *index);
    // Adds the work-tree side of the submodules, which the diffs leave out.
    int addSubmoduleWorkTreeChanges(git_repository *repository, git_index *index);
    // Remembers the index file the status compared with, for the refresh.
    void noteIndexRead(git_index *index);
    // 1 when the parallel read does not apply and the serial one should run instead.
    int readInParallel(const VLGitRepositoryHandle &repository, unsigned int flags, const Options &options);
    // As git reads a status: the index file's entries compared with their files' stat data on
    // several threads, and with HEAD's tree; libgit2 then diffs only the paths that may differ
    // (and the work tree's paths the index lacks), against an index of just their entries. 1 when
    // this does not apply (a repository inside a tracked folder).
    int readNarrowed(const VLGitRepositoryHandle &repository, unsigned int flags, const Options &options,
                     const VLGitIndexCache &cache);

    VLGitRepositoryHandle repository;
    // Declared before the diffs that point into them, so that they go after the diffs.
    std::vector<VLGitOwned<git_repository>> workerRepositories;
    VLGitOwned<git_status_list> statusList;
    VLGitOwned<git_diff> headToIndexDiff;
    VLGitOwned<git_diff> indexToWorkDirDiff;
    std::vector<Entry> entries;
    // The work-tree deltas of changed submodules, made here; stable addresses for the entries.
    std::deque<git_diff_delta> submoduleDeltas;
    // Deltas made here in place of libgit2's (their paths point into the diffs).
    std::deque<git_diff_delta> madeDeltas;
    std::deque<std::string> submodulePaths;
    bool parallel = false;
    bool narrowed = false;
    bool refreshIndex = true;
    bool fromIndexFile = false;
    bool refreshedIndex = false;
    time_t startSeconds = 0;
    std::vector<VLGitIndexRefresh::Update> refreshes;
    std::string indexPath;
    git_oid indexChecksum{};
};

// Whether the work tree of the submodule at the path (relative to the work tree) has changed the
// way libgit2's status counts it: its checked-out commit moved, or it has changes inside that its
// ignore rule does not hide. Found without libgit2's submodule enumeration, which leaks in 1.5.
int vl_gitSubmoduleWorkTreeChanged(bool *changed, git_repository *repository, const char *path);
