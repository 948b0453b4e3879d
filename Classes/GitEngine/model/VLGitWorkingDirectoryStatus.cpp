#include "VLGitWorkingDirectoryStatus.h"

#include "VLGitIndexCache.h"
#include "VLGitIndexRefresh.h"
#include "VLGitMappedIndex.h"

#include "Dispatch/DispatchGroup.h"
#include "Dispatch/DispatchQueue.h"

#include <git2/sys/diff.h>
#include <git2/sys/repository.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <ctime>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// The diff and rename options libgit2's status list derives from its flags, so that a status read in
// parts gives what the status list gives.
git_diff_options statusDiffOptions(unsigned int flags)
{
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    options.flags = GIT_DIFF_INCLUDE_TYPECHANGE;
    if (flags & GIT_STATUS_OPT_INCLUDE_UNTRACKED)
        options.flags |= GIT_DIFF_INCLUDE_UNTRACKED;
    if (flags & GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS)
        options.flags |= GIT_DIFF_RECURSE_UNTRACKED_DIRS;
    return options;
}

// The index-to-work-tree side leaves submodules to addSubmoduleWorkTreeChanges: libgit2 1.5 leaks
// memory on every diff that looks into a submodule's work tree.
git_diff_options workTreeDiffOptions(unsigned int flags)
{
    git_diff_options options = statusDiffOptions(flags);
    options.ignore_submodules = GIT_SUBMODULE_IGNORE_ALL;
    return options;
}

git_diff_find_options statusFindOptions(unsigned int flags)
{
    git_diff_find_options options = GIT_DIFF_FIND_OPTIONS_INIT;
    options.flags = GIT_DIFF_FIND_FOR_UNTRACKED;
    if (flags & GIT_STATUS_OPT_RENAMES_FROM_REWRITES)
        options.flags |= GIT_DIFF_FIND_AND_BREAK_REWRITES | GIT_DIFF_FIND_RENAMES_FROM_REWRITES
            | GIT_DIFF_BREAK_REWRITES_FOR_RENAMES_ONLY;
    return options;
}

// The flags the parallel read reproduces; any other flag is left to libgit2's status list.
constexpr unsigned int parallelFlags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS
    | GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX | GIT_STATUS_OPT_RENAMES_INDEX_TO_WORKDIR
    | GIT_STATUS_OPT_RENAMES_FROM_REWRITES;

// The paths of the index entries in the index's (sorted) order. Without the cached index, also
// the entries copied out of the repository's index for the threads' own in-memory indexes, their
// paths in one buffer.
struct EntryCopies {
    std::vector<git_index_entry> entries;
    std::vector<std::string_view> paths;
    std::string pathBuffer;
    size_t size() const { return paths.size(); }
};

// A part of the work tree that one diff covers: a path (a file or a folder with everything in it)
// and the index entries below it, as a range of the sorted copies.
struct Unit {
    std::string path;
    size_t begin = 0;
    size_t end = 0;
    bool expandable = false;  // every entry lies below path + "/"
    size_t weight() const { return std::max<size_t>(end - begin, 1); }
};

// Reads a folder's entries; false when it is not a folder or (below the top) holds a repository of
// its own, which libgit2 treats as one entry.
bool readFolder(const std::string &path, bool isTop, std::vector<std::string> *names)
{
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    DIR *directory = opendir(path.c_str());
    if (!directory)
        return false;
    bool nested = false;
    while (const dirent *item = readdir(directory)) {
        const std::string_view name(item->d_name);
        if (name == "." || name == "..")
            continue;
        if (name == ".git") {
            if (isTop)
                continue;
            nested = true;
            break;
        }
        names->emplace_back(name);
    }
    closedir(directory);
    return !nested;
}

// The units directly below a folder (empty prefix: the top of the work tree), from the index
// entries in [begin, end) and the folder's own entries on disk.
bool childUnits(const EntryCopies &copies, size_t begin, size_t end, const std::string &prefix,
                const std::string &folderPath, std::vector<Unit> *units)
{
    std::vector<std::string> onDisk;
    if (!readFolder(folderPath, prefix.empty(), &onDisk))
        return false;

    std::map<std::string, Unit> byName;
    for (size_t index = begin; index < end; ++index) {
        const std::string_view path = copies.paths[index];
        const size_t slash = path.find('/', prefix.size());
        const std::string name(path.substr(
            prefix.size(), slash == std::string_view::npos ? std::string_view::npos : slash - prefix.size()));
        auto [position, inserted] = byName.try_emplace(name);
        Unit &unit = position->second;
        if (inserted) {
            unit.path = prefix + name;
            unit.begin = index;
            unit.expandable = true;
        } else if (unit.end != index) {
            // Entries of one name that are not contiguous: a file and a folder of the same name
            // (a conflict). Such a unit is not split further, and its entries are found by path.
            unit.expandable = false;
        }
        unit.end = index + 1;
        if (slash == std::string_view::npos)
            unit.expandable = false;
    }
    for (const std::string &name : onDisk) {
        auto [position, inserted] = byName.try_emplace(name);
        if (inserted) {
            position->second.path = prefix + name;
            position->second.begin = position->second.end = begin;
        }
    }
    for (auto &[name, unit] : byName)
        units->push_back(std::move(unit));
    return true;
}

// Splits the work tree into units of about `target` index entries: the top-level entries, with
// the largest folders replaced by their contents while they are too large. Nothing when the top of
// the work tree cannot be read.
std::optional<std::vector<Unit>> partition(const EntryCopies &copies, const std::string &workdir, size_t target)
{
    constexpr size_t maximumUnits = 2048;
    constexpr size_t maximumChildren = 512;
    constexpr int maximumDepth = 6;

    std::vector<Unit> units;
    if (!childUnits(copies, 0, copies.size(), std::string(), workdir, &units))
        return std::nullopt;

    std::set<std::string> keptWhole;
    for (;;) {
        auto largest = units.end();
        for (auto unit = units.begin(); unit != units.end(); ++unit) {
            if (unit->expandable && unit->weight() > target && !keptWhole.count(unit->path)
                && std::count(unit->path.begin(), unit->path.end(), '/') < maximumDepth
                && (largest == units.end() || unit->weight() > largest->weight()))
                largest = unit;
        }
        if (largest == units.end())
            break;
        std::vector<Unit> children;
        const Unit parent = *largest;
        if (!childUnits(copies, parent.begin, parent.end, parent.path + '/', workdir + parent.path, &children)
            || children.size() > maximumChildren || units.size() + children.size() > maximumUnits) {
            keptWhole.insert(parent.path);
            continue;
        }
        units.erase(largest);
        units.insert(units.end(), std::make_move_iterator(children.begin()), std::make_move_iterator(children.end()));
    }
    return units;
}

// The deltas of a diff in its order; none for no diff.
std::vector<const git_diff_delta *> deltasOf(git_diff *diff)
{
    std::vector<const git_diff_delta *> deltas;
    const size_t count = diff ? git_diff_num_deltas(diff) : 0;
    deltas.reserve(count);
    for (size_t index = 0; index < count; ++index)
        deltas.push_back(git_diff_get_delta(diff, index));
    return deltas;
}

// The entries of libgit2's status list: both diffs walked in their sorted order and joined where
// the HEAD-to-index delta's new path is the index-to-work-tree delta's old path.
std::vector<VLGitWorkingDirectoryStatus::Entry> pairDeltas(const std::vector<const git_diff_delta *> &headToIndex,
                                                           const std::vector<const git_diff_delta *> &indexToWorkDir)
{
    std::vector<VLGitWorkingDirectoryStatus::Entry> pairs;
    const size_t headCount = headToIndex.size();
    const size_t workCount = indexToWorkDir.size();
    pairs.reserve(std::max(headCount, workCount));
    size_t i = 0;
    size_t j = 0;
    while (i < headCount || j < workCount) {
        const git_diff_delta *h2i = i < headCount ? headToIndex[i] : nullptr;
        const git_diff_delta *i2w = j < workCount ? indexToWorkDir[j] : nullptr;
        const int order = !i2w ? -1 : !h2i ? 1 : std::strcmp(h2i->new_file.path, i2w->old_file.path);
        if (order < 0) {
            ++i;
            i2w = nullptr;
        } else if (order > 0) {
            ++j;
            h2i = nullptr;
        } else {
            ++i;
            ++j;
        }
        pairs.push_back({h2i, i2w});
    }
    return pairs;
}

// Files above this size, and modified files past this count, are left out of the search for
// rewritten files: the search reads both versions of every candidate whole (the old one inflated
// from the object database) to compare their content, where the status itself only compares
// sizes and times. git's own status does no such search at all.
constexpr git_object_size_t rewriteSearchFileSizeLimit = 1024 * 1024;
constexpr size_t rewriteSearchFileCountLimit = 1000;

bool isFile(uint16_t mode)
{
    return (mode & 0170000) == 0100000;
}

// Finds renames (and rewrites, with the flags) in a diff, leaving out of the rewrite search the
// modified files that are too large or too many, and (with the index the diff was made against)
// the files outside a sparse checkout: libgit2 finds such a file deleted, where git never sees it
// at all, so it must not take a new file's place as the source of its rename. libgit2 offers no
// such bound, but passes over every delta that is not a file: those deltas are made to look like
// folders while it searches, and get their modes back afterwards (they are neither split nor
// paired, so they stay in place).
int findSimilarWithinBounds(git_diff *diff, const git_diff_find_options *options, git_index *index = nullptr)
{
    struct Hidden {
        git_diff_delta *delta;
        uint16_t oldMode;
        uint16_t newMode;
    };
    std::vector<Hidden> hidden;
    const size_t count = git_diff_num_deltas(diff);
    const bool boundRewrites = options->flags & (GIT_DIFF_FIND_REWRITES | GIT_DIFF_BREAK_REWRITES);
    size_t modified = 0;
    for (size_t position = 0; (boundRewrites || index) && position < count; ++position) {
        auto *delta = const_cast<git_diff_delta *>(git_diff_get_delta(diff, position));
        if (index && delta->status == GIT_DELTA_DELETED) {
            const git_index_entry *entry = git_index_get_bypath(index, delta->old_file.path, 0);
            if (entry && (entry->flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE)) {
                hidden.push_back({delta, delta->old_file.mode, delta->new_file.mode});
                delta->old_file.mode = GIT_FILEMODE_TREE;
                delta->new_file.mode = GIT_FILEMODE_TREE;
            }
            continue;
        }
        if (boundRewrites) {
            if (delta->status != GIT_DELTA_MODIFIED || !isFile(delta->old_file.mode) || !isFile(delta->new_file.mode))
                continue;
            ++modified;
            if (std::max(delta->old_file.size, delta->new_file.size) <= rewriteSearchFileSizeLimit
                && modified <= rewriteSearchFileCountLimit)
                continue;
            hidden.push_back({delta, delta->old_file.mode, delta->new_file.mode});
            delta->old_file.mode = GIT_FILEMODE_TREE;
            delta->new_file.mode = GIT_FILEMODE_TREE;
        }
    }
    const int code = git_diff_find_similar(diff, options);
    for (const Hidden &entry : hidden) {
        entry.delta->old_file.mode = entry.oldMode;
        entry.delta->new_file.mode = entry.newMode;
    }
    return code;
}

// The repository's index, read again when the file changed, as the status list does, and as git
// reads it in a sparse checkout.
int freshIndex(git_repository *repository, VLGitOwned<git_index> *out, bool fromFile)
{
    git_index *index = nullptr;
    int code = git_repository_index(&index, repository);
    if (code < 0)
        return code;
    out->reset(index);
    code = git_index_read(index, fromFile);
    if (code < 0)
        return code;
    return VLGitWorkingDirectoryStatus::clearSkipWorktreeOfPresentFiles(repository, index);
}

// A boolean of the configuration; none when it is not set.
int configFlag(std::optional<bool> *out, git_config *config, const char *name)
{
    int value = 0;
    const int code = git_config_get_bool(&value, config, name);
    if (code == GIT_ENOTFOUND) {
        git_error_clear();
        *out = std::nullopt;
        return 0;
    }
    if (code < 0)
        return code;
    *out = value != 0;
    return 0;
}

// The booleans of the repository's configuration as git reads them (false when not set). libgit2
// 1.5 does not read the work tree's own configuration file, which git reads before the
// repository's when extensions.worktreeConfig is set: "git sparse-checkout" writes its settings
// there.
int repositoryFlags(std::vector<bool> *out, git_repository *repository, const std::vector<const char *> &names)
{
    git_config *snapshot = nullptr;
    int code = git_repository_config_snapshot(&snapshot, repository);
    if (code < 0)
        return code;
    VLGitOwned<git_config> config(snapshot);
    std::optional<bool> worktreeConfig;
    if ((code = configFlag(&worktreeConfig, config.get(), "extensions.worktreeConfig")) < 0)
        return code;
    VLGitOwned<git_config> worktree;
    if (worktreeConfig.value_or(false)) {
        const std::string path = std::string(git_repository_path(repository)) + "config.worktree";
        struct stat info;
        git_config *opened = nullptr;
        if (stat(path.c_str(), &info) == 0) {
            if ((code = git_config_open_ondisk(&opened, path.c_str())) < 0)
                return code;
            worktree.reset(opened);
        }
    }
    out->clear();
    for (const char *name : names) {
        std::optional<bool> value;
        if (worktree && (code = configFlag(&value, worktree.get(), name)) < 0)
            return code;
        if (!value && (code = configFlag(&value, config.get(), name)) < 0)
            return code;
        out->push_back(value.value_or(false));
    }
    return 0;
}

// Whether the repository is a sparse checkout whose skip-worktree marks git clears for the files
// that are present (core.sparseCheckout without sparse.expectFilesOutsideOfPatterns).
int sparseCheckoutReadsPresentFiles(bool *out, git_repository *repository)
{
    std::vector<bool> flags;
    const int code =
        repositoryFlags(&flags, repository, {"core.sparseCheckout", "sparse.expectFilesOutsideOfPatterns"});
    *out = code == 0 && flags[0] && !flags[1];
    return code;
}

// Clears the skip-worktree mark of every marked entry whose file is present in the work tree.
int clearMarksOfPresentFiles(const std::string &workdir, git_index *index)
{
    // As git looks: one lstat per marked path, but none below a folder already found missing (the
    // entries are sorted, so a sparse checkout's absent folders are passed over in runs).
    std::string missingFolder;                                     // with its trailing slash; empty: none known
    std::vector<std::pair<git_index_entry, std::string>> present;  // with its own copy of the path
    const size_t count = git_index_entrycount(index);
    for (size_t position = 0; position < count; ++position) {
        const git_index_entry *entry = git_index_get_byindex(index, position);
        // A folder entry of a sparse index is no file of the work tree.
        if (!(entry->flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE) || entry->mode == GIT_FILEMODE_TREE)
            continue;
        const std::string_view path(entry->path);
        if (!missingFolder.empty() && path.substr(0, missingFolder.size()) == missingFolder)
            continue;
        struct stat info;
        if (lstat((workdir + entry->path).c_str(), &info) == 0) {
            present.emplace_back(*entry, entry->path);
            continue;
        }
        const size_t slash = path.rfind('/');
        if (slash == std::string_view::npos)
            continue;
        const std::string folder(path.substr(0, slash + 1));
        if (lstat((workdir + folder).c_str(), &info) != 0)
            missingFolder = folder;
    }
    // Replaced after the walk, which reads the index's own entries.
    for (auto &[entry, path] : present) {
        entry.path = path.c_str();
        entry.flags_extended &= ~GIT_INDEX_ENTRY_SKIP_WORKTREE;
        if (const int code = git_index_add(index, &entry); code < 0)
            return code;
    }
    return 0;
}

bool sameStatData(const git_index_entry &entry, const struct stat &info)
{
    return uint32_t(entry.mtime.seconds) == uint32_t(info.st_mtim.tv_sec)
        && entry.mtime.nanoseconds == uint32_t(info.st_mtim.tv_nsec)
        && uint32_t(entry.ctime.seconds) == uint32_t(info.st_ctim.tv_sec)
        && entry.ctime.nanoseconds == uint32_t(info.st_ctim.tv_nsec) && entry.dev == uint32_t(info.st_dev)
        && entry.ino == uint32_t(info.st_ino) && entry.uid == uint32_t(info.st_uid)
        && entry.gid == uint32_t(info.st_gid) && entry.file_size == uint32_t(info.st_size);
}

// The paths a diff reports, on either side.
std::set<std::string_view> pathsOf(git_diff *diff)
{
    std::set<std::string_view> paths;
    const size_t count = diff ? git_diff_num_deltas(diff) : 0;
    for (size_t index = 0; index < count; ++index) {
        const git_diff_delta *delta = git_diff_get_delta(diff, index);
        if (delta->old_file.path)
            paths.insert(delta->old_file.path);
        if (delta->new_file.path)
            paths.insert(delta->new_file.path);
    }
    return paths;
}

// Whether a diff had to read files to compare them: stat data that did not match, or entries
// written within the index file's timestamp.
bool diffReadFiles(git_diff *diff)
{
    git_diff_perfdata performance = GIT_DIFF_PERFDATA_INIT;
    return diff && git_diff_get_perfdata(&performance, diff) == 0 && performance.oid_calculations > 0;
}

// The refresh of one entry that the diff compared by content and found unchanged: its file's stat
// data now. Only files last changed before the status began (`before`, in seconds; the change time
// too, which no program can set back) are refreshed: a file changed since may have been read
// before that change, and its new stat data would hide it.
void addRefresh(const std::string &workdir, const git_index_entry &entry, bool racy,
                const std::set<std::string_view> &changed, time_t before,
                std::vector<VLGitIndexRefresh::Update> *updates)
{
    // An entry marked assume-unchanged keeps its stat data, as git keeps it: libgit2 finds such a
    // file unchanged whatever it holds, and fresh stat data would hide its changes once the mark goes.
    if (git_index_entry_stage(&entry) != 0 || (entry.flags & GIT_INDEX_ENTRY_VALID)
        || (entry.flags_extended & (GIT_INDEX_ENTRY_SKIP_WORKTREE | GIT_INDEX_ENTRY_INTENT_TO_ADD))
        || !(entry.mode == GIT_FILEMODE_BLOB || entry.mode == GIT_FILEMODE_BLOB_EXECUTABLE
             || entry.mode == GIT_FILEMODE_LINK)
        || changed.count(entry.path))
        return;
    VLGitIndexRefresh::Update update;
    update.path = entry.path;
    if (lstat((workdir + entry.path).c_str(), &update.info) != 0
        || !(S_ISREG(update.info.st_mode) || S_ISLNK(update.info.st_mode)) || update.info.st_mtim.tv_sec >= before
        || update.info.st_ctim.tv_sec >= before || (!racy && sameStatData(entry, update.info)))
        return;
    updates->push_back(std::move(update));
}

// Whether a file's stat data tells that it is its entry's unchanged: every field git or libgit2
// looks at matches (a field only one of them counts sends the file to libgit2's diff, which then
// compares it as it would have).
bool statMatchesEntry(const git_index_entry &entry, const struct stat &info, bool trustExecutableBit)
{
    if (!sameStatData(entry, info))
        return false;
    switch (entry.mode) {
    case GIT_FILEMODE_BLOB:
        return S_ISREG(info.st_mode) && (!trustExecutableBit || !(info.st_mode & S_IXUSR));
    case GIT_FILEMODE_BLOB_EXECUTABLE:
        return S_ISREG(info.st_mode) && (!trustExecutableBit || (info.st_mode & S_IXUSR));
    case GIT_FILEMODE_LINK:
        return S_ISLNK(info.st_mode);
    default:
        return false;
    }
}

// lstat of the work tree's files by their paths in the index, each looked up from its folder: the
// kernel then walks one name instead of every folder from the root, which was most of the cost of
// 100,000 lstat calls. A folder is opened as lstat resolves the folders of a path (links
// followed); a folder that cannot be opened fails the lstat of its files with the same error.
class FolderStat {
public:
    explicit FolderStat(const std::string &workdir)
        : root(::open(workdir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), rootError(errno)
    {}
    ~FolderStat()
    {
        closeFolder();
        if (root >= 0)
            ::close(root);
    }
    FolderStat(const FolderStat &) = delete;
    FolderStat &operator=(const FolderStat &) = delete;

    // The path is NUL-terminated. 0, or -1 with errno set.
    int lstat(std::string_view path, struct stat *info)
    {
        const size_t slash = path.rfind('/');
        const std::string_view folderPath =
            slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
        if (!haveFolder || folderPath != openPath) {
            closeFolder();
            openPath.assign(folderPath);
            haveFolder = true;
            if (root < 0) {
                folderError = rootError;
            } else if (openPath.empty()) {
                folder = root;
            } else {
                folder = ::openat(root, openPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                folderError = errno;
            }
        }
        if (folder < 0) {
            errno = folderError;
            return -1;
        }
        return fstatat(folder, path.data() + (slash == std::string_view::npos ? 0 : slash + 1), info,
                       AT_SYMLINK_NOFOLLOW);
    }

private:
    void closeFolder()
    {
        if (folder >= 0 && folder != root)
            ::close(folder);
        folder = -1;
    }

    const int root;
    const int rootError;
    int folder = -1;
    int folderError = 0;
    bool haveFolder = false;
    std::string openPath;
};

// What one thread of a narrowed read found: index positions whose files may differ from their
// entries, and work-tree paths the index does not hold (files, folders, ignored or not).
struct Findings {
    std::vector<size_t> suspects;
    std::vector<std::string> untracked;
    // Tracked folders whose name is no folder now: everything below them differs, even where a
    // link in their place leads to the same files.
    std::vector<std::string> replacedFolders;
    bool failed = false;
};

// The folders that hold tracked files, the top (empty) first, each once.
std::vector<std::string_view> trackedFolders(const VLGitMappedIndex &index)
{
    std::vector<std::string_view> folders{std::string_view()};
    std::unordered_set<std::string_view> known;
    std::string_view previous;
    const size_t count = index.count();
    for (size_t position = 0; position < count; ++position) {
        const std::string_view path = index.path(position);
        const size_t slash = path.rfind('/');
        if (slash == std::string_view::npos)
            continue;
        const std::string_view folder = path.substr(0, slash);
        if (folder == previous)
            continue;
        previous = folder;
        for (size_t end = folder.find('/');; end = folder.find('/', end + 1)) {
            const std::string_view ancestor = folder.substr(0, end);
            if (known.insert(ancestor).second)
                folders.push_back(ancestor);
            if (end == std::string_view::npos)
                break;
        }
    }
    return folders;
}

// Whether the index holds entries below the path.
bool tracksBelow(const VLGitMappedIndex &index, const std::string &path)
{
    const std::string folder = path + '/';
    const size_t position = index.lowerBound(folder);
    return position < index.count() && index.path(position).substr(0, folder.size()) == folder;
}

// Reads a tracked folder, noting what in it the index does not hold: a name without an entry, or
// a tracked folder's name that is no folder any more. False when the folder cannot be read for
// another reason than its absence, or holds a repository of its own.
bool findUntrackedIn(const VLGitMappedIndex &index, const std::string &workdir, std::string_view folder,
                     Findings *found)
{
    std::vector<std::string> *untracked = &found->untracked;
    const std::string folderPath = workdir + std::string(folder);
    DIR *directory = opendir(folderPath.c_str());
    if (!directory)
        return errno == ENOENT || errno == ENOTDIR;
    bool readable = true;
    std::string child;
    while (const dirent *item = readdir(directory)) {
        const std::string_view name(item->d_name);
        if (name == "." || name == "..")
            continue;
        if (name == ".git") {
            if (folder.empty())
                continue;
            readable = false;  // a repository inside a tracked folder: left to libgit2's full read
            break;
        }
        child.assign(folder);
        if (!folder.empty())
            child.push_back('/');
        child.append(name);
        const size_t position = index.lowerBound(child);
        if (position < index.count() && index.path(position) == child)
            continue;  // a tracked file: its entry is compared
        if (!tracksBelow(index, child)) {
            untracked->push_back(child);
            continue;
        }
        bool isFolder = item->d_type == DT_DIR;
        if (item->d_type == DT_UNKNOWN) {
            struct stat info;
            isFolder = lstat((workdir + child).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        if (!isFolder) {
            untracked->push_back(child);
            found->replacedFolders.push_back(child);
        }
    }
    closedir(directory);
    return readable;
}

// Compares HEAD's tree with the index's entries as git's status does: the positions of entries
// that differ from the tree or that it lacks, and the paths of the tree the index lacks. A folder
// whose tree the index's cached tree extension still names is the same in both and not looked
// into.
class TreeComparison {
public:
    TreeComparison(git_repository *repository, const VLGitMappedIndex &index) : repository(repository), index(index) {}

    int compare(const git_tree *tree)
    {
        if (!tree) {
            for (size_t position = 0; position < index.count(); ++position)
                changed.push_back(position);
            return 0;
        }
        const git_oid *cached = index.cachedTree({});
        if (cached && git_oid_equal(cached, git_tree_id(tree)))
            return 0;
        return walk(tree, std::string(), 0, index.count());
    }

    std::vector<size_t> changed;       // index positions
    std::vector<std::string> removed;  // tree paths

private:
    // The entries in [begin, end) are those below the prefix (empty, or a folder with its slash).
    int walk(const git_tree *tree, const std::string &prefix, size_t begin, size_t end)
    {
        size_t position = begin;
        auto tail = [&](size_t at) { return index.path(at).substr(prefix.size()); };
        const size_t count = git_tree_entrycount(tree);
        for (size_t k = 0; k < count; ++k) {
            const git_tree_entry *item = git_tree_entry_byindex(tree, k);
            const std::string_view name(git_tree_entry_name(item));
            const git_filemode_t mode = git_tree_entry_filemode(item);
            if (mode == GIT_FILEMODE_TREE) {
                const std::string folder = prefix + std::string(name) + '/';
                const size_t first = std::max(position, index.lowerBound(folder));
                // '0' follows '/': every path below the folder sorts before the folder's name and '0'.
                const size_t last = std::max(first, index.lowerBound(prefix + std::string(name) + '0'));
                for (; position < first; ++position)
                    changed.push_back(position);
                position = last;
                const git_oid *cached = index.cachedTree(std::string_view(folder).substr(0, folder.size() - 1));
                if (first < last && cached && git_oid_equal(cached, git_tree_entry_id(item)))
                    continue;
                git_tree *subtree = nullptr;
                int code = git_tree_lookup(&subtree, repository, git_tree_entry_id(item));
                if (code < 0)
                    return code;
                VLGitOwned<git_tree> owned(subtree);
                if ((code = walk(subtree, folder, first, last)) < 0)
                    return code;
                continue;
            }
            for (; position < end && tail(position) < name; ++position)
                changed.push_back(position);
            if (position < end && tail(position) == name) {
                const git_index_entry entry = index.entry(position);
                if (entry.mode != uint32_t(mode) || !git_oid_equal(&entry.id, git_tree_entry_id(item))
                    || (entry.flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD))
                    changed.push_back(position);
                ++position;
            } else {
                removed.push_back(prefix + std::string(name));
            }
        }
        for (; position < end; ++position)
            changed.push_back(position);
        return 0;
    }

    git_repository *repository;
    const VLGitMappedIndex &index;
};

// Path pointers for a pathspec.
git_strarray pathspecOf(std::vector<char *> *paths)
{
    git_strarray array;
    array.strings = paths->data();
    array.count = paths->size();
    return array;
}

// The repository opened anew at the same work tree, for one thread (a libgit2 repository serves
// one thread at a time); none when it cannot be opened, or is another repository.
VLGitOwned<git_repository> openAgain(const std::string &workdir, const std::string &gitdir)
{
    git_repository *opened = nullptr;
    if (git_repository_open_ext(&opened, workdir.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) < 0) {
        git_error_clear();
        return nullptr;
    }
    VLGitOwned<git_repository> owned(opened);
    if (vl_gitLoadRepositoryParts(opened) < 0 || gitdir != git_repository_path(opened)) {
        git_error_clear();
        return nullptr;
    }
    return owned;
}

int workerCountFor(const VLGitWorkingDirectoryStatus::Options &options)
{
    if (options.workerCount > 0)
        return options.workerCount;
    // One thread per processor, as git's own parallel status does; past eight the threads mostly
    // wait for each other in the kernel's path lookups.
    const int hardware = int(std::thread::hardware_concurrency());
    return std::clamp(hardware, 1, 8);
}

}  // namespace

// The work of one thread of a parallel read.
struct VLGitWorkingDirectoryStatus::Parallel {
    struct Worker {
        std::vector<size_t> entries;  // indexes into the copies
        std::vector<const Unit *> units;
        size_t load = 0;
        VLGitOwned<git_repository> repository;
        VLGitOwned<git_diff> diff;
        std::vector<VLGitIndexRefresh::Update> refreshes;
        bool failed = false;
    };
};

int VLGitWorkingDirectoryStatus::HEADTree(VLGitOwned<git_tree> *out, git_repository *repository)
{
    out->reset();
    git_reference *head = nullptr;
    int code = git_repository_head(&head, repository);
    if (code == GIT_EUNBORNBRANCH || code == GIT_ENOTFOUND) {
        git_error_clear();
        return 0;
    }
    if (code < 0)
        return code;
    VLGitOwned<git_reference> ownedHead(head);
    git_object *tree = nullptr;
    code = git_reference_peel(&tree, head, GIT_OBJECT_TREE);
    if (code < 0)
        return code;
    out->reset(reinterpret_cast<git_tree *>(tree));
    return 0;
}

int VLGitWorkingDirectoryStatus::clearSkipWorktreeOfPresentFiles(git_repository *repository, git_index *index)
{
    const char *workdir = git_repository_workdir(repository);
    bool readsPresentFiles = false;
    int code = workdir ? sparseCheckoutReadsPresentFiles(&readsPresentFiles, repository) : 0;
    if (code < 0 || !readsPresentFiles)
        return code;
    return clearMarksOfPresentFiles(workdir, index);
}

VLGitWorkingDirectoryStatus::~VLGitWorkingDirectoryStatus()
{
    // The deltas point into the diffs, the diffs into their repositories.
    entries.clear();
    statusList.reset();
    headToIndexDiff.reset();
    indexToWorkDirDiff.reset();
    workerRepositories.clear();
}

int VLGitWorkingDirectoryStatus::read(std::unique_ptr<VLGitWorkingDirectoryStatus> *out,
                                      const VLGitRepositoryHandle &repository, unsigned int flags,
                                      const Options &options)
{
    std::unique_ptr<VLGitWorkingDirectoryStatus> status(new VLGitWorkingDirectoryStatus());
    status->repository = repository;
    status->refreshIndex = options.refreshIndex;
    status->fromIndexFile = options.fromIndexFile;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    status->startSeconds = now.tv_sec;
    int code = 1;
    if ((flags & ~parallelFlags) == 0)
        code = status->readInParallel(repository, flags, options);
    if (code == 1) {
        status->workerRepositories.clear();
        status->headToIndexDiff.reset();
        status->indexToWorkDirDiff.reset();
        status->entries.clear();
        status->refreshes.clear();
        status->parallel = false;
        code = (flags & ~parallelFlags) == 0 ? status->readFromDiffs(repository, flags)
                                             : status->readSerially(repository, flags);
    }
    if (code < 0)
        return code;
    // Optional: whatever keeps the index from being written leaves the status as it is.
    if (!status->refreshes.empty() && !status->indexPath.empty())
        status->refreshedIndex = VLGitIndexRefresh::write(status->indexPath, status->indexChecksum, status->refreshes);
    status->refreshes.clear();
    *out = std::move(status);
    return 0;
}

void VLGitWorkingDirectoryStatus::noteIndexRead(git_index *index)
{
    const char *path = git_index_path(index);
    const git_oid *checksum = git_index_checksum(index);
    indexPath = path && checksum ? path : "";
    if (checksum)
        git_oid_cpy(&indexChecksum, checksum);
}

int VLGitWorkingDirectoryStatus::readSerially(const VLGitRepositoryHandle &repository, unsigned int flags)
{
    // The status list takes the repository's index as it is in memory while the file is unchanged.
    VLGitOwned<git_index> index;
    int code = freshIndex(repository.get(), &index, fromIndexFile);
    if (code < 0)
        return code;
    git_status_options options = GIT_STATUS_OPTIONS_INIT;
    options.flags = flags;
    git_status_list *list = nullptr;
    code = git_status_list_new(&list, repository.get(), &options);
    if (code < 0)
        return code;
    statusList.reset(list);
    const size_t count = git_status_list_entrycount(list);
    entries.reserve(count);
    for (size_t index = 0; index < count; ++index) {
        const git_status_entry *entry = git_status_byindex(list, index);
        entries.push_back({entry->head_to_index, entry->index_to_workdir});
    }
    return 0;
}

int VLGitWorkingDirectoryStatus::readInParallel(const VLGitRepositoryHandle &repository, unsigned int flags,
                                                const Options &options)
{
    git_repository *repo = repository.get();
    const char *workdirText = git_repository_workdir(repo);
    if (git_repository_is_bare(repo) || !workdirText)
        return 1;
    const std::string workdir(workdirText);
    const std::string gitdir(git_repository_path(repo));
    const int workerCount = workerCountFor(options);
    if (workerCount < 2)
        return 1;

    // The partition compares paths byte for byte.
    {
        git_config *config = nullptr;
        if (git_repository_config_snapshot(&config, repo) < 0) {
            git_error_clear();
            return 1;
        }
        VLGitOwned<git_config> ownedConfig(config);
        int ignoreCase = 0;
        if (git_config_get_bool(&ignoreCase, config, "core.ignorecase") < 0)
            git_error_clear();
        if (ignoreCase)
            return 1;
    }

    // The cached index is only read, here and by the diffs of the files on screen that follow.
    std::shared_ptr<const VLGitIndexCache> cache = fromIndexFile ? VLGitIndexCache::current(repo) : nullptr;
    if (cache && cache->entries().count() >= options.parallelEntryThreshold) {
        const int narrowedCode = readNarrowed(repository, flags, options, *cache);
        if (narrowedCode != 1)
            return narrowedCode;
        workerRepositories.clear();
        headToIndexDiff.reset();
        indexToWorkDirDiff.reset();
        entries.clear();
        refreshes.clear();
        madeDeltas.clear();
    }
    // libgit2's read of the file holds a sparse checkout's marks as written; the repository's own
    // index is read the way git reads them.
    if (cache && (cache->entries().hasSkipWorktreeEntries() || !cache->index()))
        cache.reset();
    VLGitOwned<git_index> ownedIndex;
    int code = 0;
    if (!cache && (code = freshIndex(repo, &ownedIndex, fromIndexFile)) < 0)
        return code;
    git_index *index = cache ? cache->index() : ownedIndex.get();
    const size_t entryCount = git_index_entrycount(index);
    if (entryCount < options.parallelEntryThreshold)
        return 1;

    // A file changed within the index file's own timestamp may look unchanged by its size and time
    // (racily clean); libgit2 compares such files by content when they come from the index file.
    // The threads' indexes are made in memory, so such entries get the size git gives them when it
    // writes an index: 0, which has libgit2 compare them by content too.
    struct stat indexInfo;
    const std::string indexPath = gitdir + "index";
    const bool haveIndexTime = stat(indexPath.c_str(), &indexInfo) == 0;

    EntryCopies copies;
    std::vector<char> racy(entryCount, 0);
    copies.paths.reserve(entryCount);
    if (cache) {
        // The cached index outlives this read and nothing writes to it: its entries serve as they
        // are, and copying 100,000 of them cost as long as the threads' diffs.
        for (size_t position = 0; position < entryCount; ++position) {
            const git_index_entry *entry = git_index_get_byindex(index, position);
            copies.paths.emplace_back(entry->path);
            racy[position] = cache->isRacy(*entry);
        }
    } else {
        copies.entries.resize(entryCount);
        size_t pathBytes = 0;
        for (size_t position = 0; position < entryCount; ++position)
            pathBytes += std::strlen(git_index_get_byindex(index, position)->path) + 1;
        copies.pathBuffer.reserve(pathBytes);
        for (size_t position = 0; position < entryCount; ++position) {
            const git_index_entry *entry = git_index_get_byindex(index, position);
            git_index_entry &copy = copies.entries[position];
            copy = *entry;
            const size_t length = std::strlen(entry->path);
            const size_t offset = copies.pathBuffer.size();
            copies.pathBuffer.append(entry->path, length + 1);  // the buffer never grows past its reserve
            copy.path = copies.pathBuffer.data() + offset;
            copies.paths.emplace_back(copy.path, length);
            const bool racyEntry = haveIndexTime
                && (entry->mtime.seconds > indexInfo.st_mtim.tv_sec
                    || (entry->mtime.seconds == indexInfo.st_mtim.tv_sec
                        && entry->mtime.nanoseconds >= indexInfo.st_mtim.tv_nsec));
            if (racyEntry) {
                copy.file_size = 0;
                racy[position] = 1;
            }
        }
    }

    const size_t target = std::max<size_t>(1, entryCount / (size_t(workerCount) * 8));
    const auto units = partition(copies, workdir, target);
    if (!units || units->size() < 2)
        return 1;

    // Largest units first, each to the least loaded thread.
    std::vector<Parallel::Worker> workers(static_cast<size_t>(workerCount));
    std::vector<const Unit *> ordered;
    for (const Unit &unit : *units)
        ordered.push_back(&unit);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Unit *a, const Unit *b) { return a->weight() > b->weight(); });
    std::unordered_map<std::string_view, size_t> workerOfUnit;
    for (const Unit *unit : ordered) {
        auto least =
            std::min_element(workers.begin(), workers.end(),
                             [](const Parallel::Worker &a, const Parallel::Worker &b) { return a.load < b.load; });
        least->units.push_back(unit);
        least->load += unit->weight();
        workerOfUnit.emplace(unit->path, size_t(least - workers.begin()));
    }

    // Every entry goes to the thread of the unit it lies in; the files that decide how others are
    // read go to every thread.
    for (size_t position = 0; position < copies.size(); ++position) {
        const std::string_view path = copies.paths[position];
        std::optional<size_t> owner;
        for (size_t slash = path.find('/'); !owner; slash = path.find('/', slash + 1)) {
            const auto found = workerOfUnit.find(path.substr(0, slash));
            if (found != workerOfUnit.end())
                owner = found->second;
            if (slash == std::string_view::npos)
                break;
        }
        if (!owner)
            return 1;
        if (VLGitIndexCache::decidesHowFilesAreRead(path)) {
            for (Parallel::Worker &worker : workers)
                worker.entries.push_back(position);
        } else {
            workers[*owner].entries.push_back(position);
        }
    }

    const git_diff_options workOptions = workTreeDiffOptions(flags);
    const git_diff_find_options findOptions = statusFindOptions(flags);

    vl::DispatchGroup group;
    const vl::DispatchQueue queue = vl::DispatchQueue::global(vl::DispatchPriority::Default);
    for (Parallel::Worker &worker : workers) {
        if (worker.units.empty())
            continue;
        group.async(queue,
                    [&worker, &copies, &racy, &workdir, &gitdir, &cache, workOptions, refresh = options.refreshIndex,
                     before = startSeconds] {
                        auto fail = [&worker] {
                            git_error_clear();
                            worker.failed = true;
                        };
                        worker.repository = openAgain(workdir, gitdir);
                        if (!worker.repository)
                            return fail();
                        git_repository *own = worker.repository.get();
                        // The cached read of the index file is diffed as it is (libgit2 only reads
                        // it, and knows its racily clean entries by its timestamp); the thread's own
                        // repository gets an index of the files that decide how others are read.
                        git_index *partial = nullptr;
                        if (cache) {
                            if (cache->makePartialIndex(&partial, std::string_view()) < 0)
                                return fail();
                        } else {
                            if (git_index_new(&partial) < 0)
                                return fail();
                            for (size_t position : worker.entries) {
                                if (git_index_add(partial, &copies.entries[position]) < 0) {
                                    git_index_free(partial);
                                    return fail();
                                }
                            }
                        }
                        VLGitOwned<git_index> ownedPartial(partial);
                        // libgit2 would otherwise read the whole index file for this repository.
                        if (git_repository_set_index(own, partial) < 0)
                            return fail();
                        git_index *diffed = cache ? cache->index() : partial;

                        for (const Unit *unit : worker.units) {
                            git_diff_options options = workOptions;
                            options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
                            char *path = const_cast<char *>(unit->path.c_str());
                            options.pathspec.strings = &path;
                            options.pathspec.count = 1;
                            git_diff *part = nullptr;
                            if (git_diff_index_to_workdir(&part, own, diffed, &options) < 0)
                                return fail();
                            VLGitOwned<git_diff> ownedPart(part);
                            if (refresh && diffReadFiles(part)) {
                                const std::set<std::string_view> changed = pathsOf(part);
                                for (size_t position = unit->begin; position < unit->end; ++position) {
                                    const std::string_view path = copies.paths[position];
                                    if (path == unit->path
                                        || (path.size() > unit->path.size()
                                            && path.compare(0, unit->path.size(), unit->path) == 0
                                            && path[unit->path.size()] == '/')) {
                                        const git_index_entry &entry = cache
                                            ? *git_index_get_byindex(cache->index(), position)
                                            : copies.entries[position];
                                        addRefresh(workdir, entry, racy[position], changed, before, &worker.refreshes);
                                    }
                                }
                            }
                            if (!worker.diff) {
                                worker.diff = std::move(ownedPart);
                            } else if (git_diff_merge(worker.diff.get(), part) < 0) {
                                return fail();
                            }
                        }
                    });
    }

    // Meanwhile, on this thread: HEAD against the index.
    code = readHEADToIndex(repo, index, flags);
    // Workers dropped at shutdown did nothing: the serial reading does it all.
    if (!group.wait())
        return 1;
    if (code < 0)
        return code;

    VLGitOwned<git_diff> merged;
    for (Parallel::Worker &worker : workers) {
        if (worker.failed)
            return 1;
        if (!worker.diff)
            continue;
        if (!merged) {
            merged = std::move(worker.diff);
        } else if (git_diff_merge(merged.get(), worker.diff.get()) < 0) {
            git_error_clear();
            return 1;
        }
        worker.diff.reset();
    }
    for (Parallel::Worker &worker : workers) {
        if (worker.repository)
            workerRepositories.push_back(std::move(worker.repository));
        refreshes.insert(refreshes.end(), std::make_move_iterator(worker.refreshes.begin()),
                         std::make_move_iterator(worker.refreshes.end()));
    }
    noteIndexRead(index);
    if (merged && (flags & GIT_STATUS_OPT_RENAMES_INDEX_TO_WORKDIR)) {
        code = findSimilarWithinBounds(merged.get(), &findOptions, index);
        if (code < 0)
            return code;
    }
    indexToWorkDirDiff = std::move(merged);
    pairAsGitDoes(index);
    parallel = true;
    return addSubmoduleWorkTreeChanges(repo, index);
}

int VLGitWorkingDirectoryStatus::readNarrowed(const VLGitRepositoryHandle &repository, unsigned int flags,
                                              const Options &options, const VLGitIndexCache &cache)
{
    const VLGitMappedIndex &index = cache.entries();
    git_repository *repo = repository.get();
    const std::string workdir(git_repository_workdir(repo));
    // In a sparse checkout a marked file that is present is read as any other, as git reads it:
    // the in-memory indexes libgit2 diffs get such entries unmarked.
    bool sparseReadsPresentFiles = false;
    if (index.hasSkipWorktreeEntries() && sparseCheckoutReadsPresentFiles(&sparseReadsPresentFiles, repo) < 0)
        return 1;
    auto unmarkPresentFiles = [&](git_index *partial) {
        return sparseReadsPresentFiles ? clearMarksOfPresentFiles(workdir, partial) : 0;
    };
    // libgit2 trusts the executable bit unless the configuration says otherwise.
    bool trustExecutableBit = true;
    git_config *config = nullptr;
    if (git_repository_config_snapshot(&config, repo) == 0) {
        VLGitOwned<git_config> owned(config);
        int value = 1;
        if (git_config_get_bool(&value, config, "core.filemode") == 0)
            trustExecutableBit = value != 0;
    }
    git_error_clear();

    // The entries in slices and the tracked folders among the threads.
    const int workerCount = workerCountFor(options);
    const size_t count = index.count();
    const size_t sliceCount = std::max<size_t>(1, std::min<size_t>(count / 256 + 1, size_t(workerCount) * 4));
    std::vector<Findings> slices(sliceCount);
    std::vector<Findings> folderFindings(static_cast<size_t>(workerCount));
    const time_t before = startSeconds;
    vl::DispatchGroup group;
    const vl::DispatchQueue queue = vl::DispatchQueue::global(vl::DispatchPriority::Default);
    for (size_t slice = 0; slice < sliceCount; ++slice) {
        group.async(queue, [&, slice] {
            Findings &found = slices[slice];
            FolderStat files(workdir);
            const size_t end = count * (slice + 1) / sliceCount;
            for (size_t position = count * slice / sliceCount; position < end; ++position) {
                const git_index_entry entry = index.entry(position);
                // A conflicted path is always reported; an intent-to-add entry holds no content.
                if (git_index_entry_stage(&entry) != 0 || (entry.flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD)) {
                    found.suspects.push_back(position);
                    continue;
                }
                struct stat info;
                if (files.lstat(index.path(position), &info) != 0) {
                    // A file outside a sparse checkout is absent on purpose: never reported (nor the
                    // source of a rename), so never diffed.
                    if (!(entry.flags_extended & GIT_INDEX_ENTRY_SKIP_WORKTREE)
                        || (errno != ENOENT && errno != ENOTDIR))
                        found.suspects.push_back(position);
                } else if (!statMatchesEntry(entry, info, trustExecutableBit) || cache.isRacy(entry)) {
                    found.suspects.push_back(position);
                }
            }
        });
    }
    // Found while the threads lstat the files.
    const std::vector<std::string_view> folders = trackedFolders(index);
    for (size_t worker = 0; worker < folderFindings.size(); ++worker) {
        group.async(queue, [&, worker] {
            Findings &found = folderFindings[worker];
            for (size_t folder = worker; folder < folders.size() && !found.failed; folder += folderFindings.size())
                found.failed = !findUntrackedIn(index, workdir, folders[folder], &found);
        });
    }

    // Meanwhile, on this thread: HEAD's tree against the entries, and the repository libgit2 diffs in.
    TreeComparison comparison(repo, index);
    VLGitOwned<git_tree> headTree;
    int code = HEADTree(&headTree, repo);
    if (code == 0)
        code = comparison.compare(headTree.get());
    if (code == 0 && index.hasConflicts()) {
        // Every stage of a conflicted path, whatever the tree holds: libgit2 reports the path as
        // conflicted from all of them.
        std::vector<size_t> &changed = comparison.changed;
        changed.insert(changed.end(), index.conflictPositions().begin(), index.conflictPositions().end());
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    }
    // Still while the threads lstat: the paths where HEAD's tree and the index differ, diffed
    // against an index of just their entries (the diff looks at no other path). In this
    // repository, whose object cache holds the trees the comparison just read.
    std::vector<char *> headPaths;
    for (size_t at = 0; code == 0 && at < comparison.changed.size(); ++at) {
        const std::string_view path = index.path(comparison.changed[at]);
        if (at == 0 || index.path(comparison.changed[at - 1]) != path)
            headPaths.push_back(const_cast<char *>(path.data()));
    }
    for (std::string &path : comparison.removed)
        headPaths.push_back(path.data());
    if (code == 0 && !headPaths.empty()) {
        git_index *changedEntries = nullptr;
        code = cache.makePartialIndex(&changedEntries, comparison.changed);
        VLGitOwned<git_index> ownedChangedEntries(changedEntries);
        git_diff_options headOptions = statusDiffOptions(flags);
        headOptions.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
        headOptions.pathspec = pathspecOf(&headPaths);
        if (code == 0)
            code = diffHEADToIndex(repo, headTree.get(), changedEntries, headOptions, flags);
    }
    const std::string gitdir(git_repository_path(repo));
    VLGitOwned<git_repository> ownedRepository = code == 0 ? openAgain(workdir, gitdir) : nullptr;
    if (!group.wait())
        return 1;
    if (code < 0)
        return code;
    if (!ownedRepository)
        return 1;

    std::vector<size_t> suspects;
    std::vector<std::string> untracked;
    for (Findings &found : slices)
        suspects.insert(suspects.end(), found.suspects.begin(), found.suspects.end());
    bool addedSuspects = false;
    for (Findings &found : folderFindings) {
        if (found.failed)
            return 1;
        untracked.insert(untracked.end(), std::make_move_iterator(found.untracked.begin()),
                         std::make_move_iterator(found.untracked.end()));
        // lstat follows a link that stands for a folder higher up the path; git and libgit2 do not.
        for (const std::string &folder : found.replacedFolders) {
            // '0' follows '/': every path below the folder sorts before the folder's name and '0'.
            const size_t end = index.lowerBound(folder + '0');
            for (size_t position = index.lowerBound(folder + '/'); position < end; ++position)
                suspects.push_back(position);
            addedSuspects = true;
        }
    }
    if (addedSuspects) {
        std::sort(suspects.begin(), suspects.end());
        suspects.erase(std::unique(suspects.begin(), suspects.end()), suspects.end());
    }

    // One index for both diffs: the entries either may report, and every submodule's.
    std::vector<size_t> positions = suspects;
    positions.insert(positions.end(), comparison.changed.begin(), comparison.changed.end());
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    git_index *partial = nullptr;
    if ((code = cache.makePartialIndex(&partial, positions)) < 0)
        return code;
    VLGitOwned<git_index> ownedPartial(partial);
    if ((code = unmarkPresentFiles(partial)) < 0)
        return code;
    git_repository *own = ownedRepository.get();
    if ((code = git_repository_set_index(own, partial)) < 0)
        return code;

    // The work tree's paths that may differ, diffed in parts on the threads: libgit2 reads each
    // file whose stat data changed whole, to compare its content.
    struct WorkPart {
        std::vector<size_t> suspects;
        std::vector<char *> paths;
        VLGitOwned<git_repository> repository;
        VLGitOwned<git_diff> diff;
        std::vector<VLGitIndexRefresh::Update> refreshes;
        int code = 0;
    };
    constexpr size_t pathsPerPart = 64;
    const size_t pathCount = suspects.size() + untracked.size();
    std::vector<WorkPart> parts(std::min<size_t>(size_t(workerCount), (pathCount + pathsPerPart - 1) / pathsPerPart));
    for (size_t at = 0, partAt = 0; at < pathCount; ++at) {
        if (at < suspects.size()) {
            // The stages of a conflicted path stay together, in one part, and the path is diffed once.
            const std::string_view path = index.path(suspects[at]);
            if (at > 0 && index.path(suspects[at - 1]) == path) {
                parts[partAt].suspects.push_back(suspects[at]);
                continue;
            }
            partAt = at * parts.size() / pathCount;
            parts[partAt].suspects.push_back(suspects[at]);
            parts[partAt].paths.push_back(const_cast<char *>(path.data()));
        } else {
            parts[at * parts.size() / pathCount].paths.push_back(untracked[at - suspects.size()].data());
        }
    }
    const git_diff_options workOptions = workTreeDiffOptions(flags);
    for (WorkPart &part : parts) {
        group.async(queue,
                    [&part, &cache, &workdir, &gitdir, &index, &unmarkPresentFiles, workOptions, before,
                     refresh = refreshIndex] {
                        part.repository = openAgain(workdir, gitdir);
                        git_repository *partRepository = part.repository.get();
                        git_index *partIndex = nullptr;
                        VLGitOwned<git_index> ownedIndex;
                        if (!partRepository || (part.code = cache.makePartialIndex(&partIndex, part.suspects)) < 0)
                            return;
                        ownedIndex.reset(partIndex);
                        if ((part.code = unmarkPresentFiles(partIndex)) < 0
                            || (part.code = git_repository_set_index(partRepository, partIndex)) < 0)
                            return;
                        git_diff_options options = workOptions;
                        options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
                        options.pathspec = pathspecOf(&part.paths);
                        git_diff *diff = nullptr;
                        part.code = git_diff_index_to_workdir(&diff, partRepository, partIndex, &options);
                        part.diff.reset(diff);
                        if (part.code < 0 || !refresh)
                            return;
                        // The suspects the diff found unchanged were compared by content: their stat data is
                        // refreshed, as git does.
                        const std::set<std::string_view> changedPaths = pathsOf(diff);
                        for (size_t position : part.suspects)
                            addRefresh(workdir, index.entry(position), cache.isRacy(position), changedPaths, before,
                                       &part.refreshes);
                    });
    }

    if (!group.wait())
        return 1;
    if (code < 0)
        return code;

    VLGitOwned<git_diff> merged;
    for (WorkPart &part : parts) {
        // A part that failed is read again whole on one thread, which reports what is wrong.
        if (!part.repository || part.code < 0)
            return 1;
        if (!merged)
            merged = std::move(part.diff);
        else if ((code = git_diff_merge(merged.get(), part.diff.get())) < 0)
            return code;
        part.diff.reset();
        workerRepositories.push_back(std::move(part.repository));
        refreshes.insert(refreshes.end(), std::make_move_iterator(part.refreshes.begin()),
                         std::make_move_iterator(part.refreshes.end()));
    }
    if (merged && (flags & GIT_STATUS_OPT_RENAMES_INDEX_TO_WORKDIR)) {
        const git_diff_find_options findOptions = statusFindOptions(flags);
        if ((code = findSimilarWithinBounds(merged.get(), &findOptions, partial)) < 0)
            return code;
    }
    indexToWorkDirDiff = std::move(merged);
    workerRepositories.push_back(std::move(ownedRepository));
    indexPath = cache.path();
    std::memcpy(indexChecksum.id, index.checksum(), sizeof indexChecksum.id);
    pairAsGitDoes(partial);
    parallel = true;
    narrowed = true;
    return addSubmoduleWorkTreeChanges(own, partial);
}

int VLGitWorkingDirectoryStatus::readHEADToIndex(git_repository *repository, git_index *index, unsigned int flags)
{
    VLGitOwned<git_tree> headTree;
    const int code = HEADTree(&headTree, repository);
    return code == 0 ? diffHEADToIndex(repository, headTree.get(), index, statusDiffOptions(flags), flags) : code;
}

int VLGitWorkingDirectoryStatus::diffHEADToIndex(git_repository *repository, git_tree *headTree, git_index *index,
                                                 const git_diff_options &options, unsigned int flags)
{
    git_diff *headToIndex = nullptr;
    int code = git_diff_tree_to_index(&headToIndex, repository, headTree, index, &options);
    headToIndexDiff.reset(headToIndex);
    const git_diff_find_options findOptions = statusFindOptions(flags);
    if (code == 0 && (flags & GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX))
        code = findSimilarWithinBounds(headToIndex, &findOptions);
    return code;
}

int VLGitWorkingDirectoryStatus::readFromDiffs(const VLGitRepositoryHandle &repository, unsigned int flags)
{
    git_repository *repo = repository.get();
    VLGitOwned<git_index> ownedIndex;
    int code = freshIndex(repo, &ownedIndex, fromIndexFile);
    if (code < 0)
        return code;
    git_index *index = ownedIndex.get();

    const git_diff_options workOptions = workTreeDiffOptions(flags);
    const git_diff_find_options findOptions = statusFindOptions(flags);
    code = readHEADToIndex(repo, index, flags);
    git_diff *indexToWorkDir = nullptr;
    if (code == 0)
        code = git_diff_index_to_workdir(&indexToWorkDir, repo, index, &workOptions);
    indexToWorkDirDiff.reset(indexToWorkDir);
    if (code == 0 && refreshIndex && diffReadFiles(indexToWorkDir)) {
        const std::string workdir = git_repository_workdir(repo) ? git_repository_workdir(repo) : "";
        struct stat indexInfo;
        const bool haveIndexTime = git_index_path(index) && stat(git_index_path(index), &indexInfo) == 0;
        const std::set<std::string_view> changed = pathsOf(indexToWorkDir);
        const size_t count = workdir.empty() ? 0 : git_index_entrycount(index);
        for (size_t position = 0; position < count; ++position) {
            const git_index_entry *entry = git_index_get_byindex(index, position);
            const bool racy = haveIndexTime
                && (entry->mtime.seconds > indexInfo.st_mtim.tv_sec
                    || (entry->mtime.seconds == indexInfo.st_mtim.tv_sec
                        && entry->mtime.nanoseconds >= indexInfo.st_mtim.tv_nsec));
            addRefresh(workdir, *entry, racy, changed, startSeconds, &refreshes);
        }
    }
    if (code == 0 && (flags & GIT_STATUS_OPT_RENAMES_INDEX_TO_WORKDIR))
        code = findSimilarWithinBounds(indexToWorkDir, &findOptions, index);
    if (code < 0)
        return code;
    noteIndexRead(index);
    pairAsGitDoes(index);
    return addSubmoduleWorkTreeChanges(repo, index);
}

void VLGitWorkingDirectoryStatus::pairAsGitDoes(git_index *index)
{
    std::vector<const git_diff_delta *> headToIndex = deltasOf(headToIndexDiff.get());
    std::vector<const git_diff_delta *> indexToWorkDir = deltasOf(indexToWorkDirDiff.get());
    auto flagsOf = [index](const char *path) -> uint16_t {
        const git_index_entry *entry = path ? git_index_get_bypath(index, path, 0) : nullptr;
        return entry ? entry->flags_extended : 0;
    };
    auto madeDelta = [this](const git_diff_delta &from, git_delta_t status) {
        git_diff_delta &delta = madeDeltas.emplace_back(from);
        delta.status = status;
        return &delta;
    };

    // A file added with intent to add ("git add -N") is a new file in the work tree, not a
    // staged one: its entry holds no content yet.
    std::set<std::string_view> intentToAdd;
    std::erase_if(headToIndex, [&](const git_diff_delta *delta) {
        if (delta->status != GIT_DELTA_ADDED || !(flagsOf(delta->new_file.path) & GIT_INDEX_ENTRY_INTENT_TO_ADD))
            return false;
        intentToAdd.insert(delta->new_file.path);
        return true;
    });
    bool reordered = false;
    for (const git_diff_delta *&delta : indexToWorkDir) {
        const bool skipWorkTree = flagsOf(delta->old_file.path) & GIT_INDEX_ENTRY_SKIP_WORKTREE;
        if (skipWorkTree && delta->status == GIT_DELTA_DELETED) {
            // Outside the sparse checkout: absent on purpose, never deleted.
            delta = nullptr;
        } else if (skipWorkTree && delta->status == GIT_DELTA_RENAMED) {
            // A file that looks like one outside the sparse checkout is still a new file.
            git_diff_delta untracked = *delta;
            untracked.old_file = untracked.new_file;
            untracked.similarity = 0;
            delta = madeDelta(untracked, GIT_DELTA_UNTRACKED);
            reordered = true;
        } else if (intentToAdd.erase(delta->old_file.path) && delta->status == GIT_DELTA_MODIFIED) {
            delta = madeDelta(*delta, GIT_DELTA_ADDED);
        }
    }
    std::erase(indexToWorkDir, nullptr);
    // An intent-to-add file whose content is still empty has no work-tree delta yet.
    for (const std::string_view path : intentToAdd) {
        git_diff_delta added = git_diff_delta();
        added.nfiles = 2;
        added.old_file.path = added.new_file.path = path.data();
        added.old_file.mode = added.new_file.mode = GIT_FILEMODE_BLOB;
        indexToWorkDir.push_back(madeDelta(added, GIT_DELTA_ADDED));
        reordered = true;
    }
    if (reordered) {
        std::stable_sort(indexToWorkDir.begin(), indexToWorkDir.end(),
                         [](const git_diff_delta *a, const git_diff_delta *b) {
                             return std::strcmp(a->old_file.path, b->old_file.path) < 0;
                         });
    }
    entries = pairDeltas(headToIndex, indexToWorkDir);
}

int VLGitWorkingDirectoryStatus::addSubmoduleWorkTreeChanges(git_repository *repository, git_index *index)
{
    const char *workdir = git_repository_workdir(repository);
    if (!workdir)
        return 0;
    const size_t count = git_index_entrycount(index);
    for (size_t position = 0; position < count; ++position) {
        const git_index_entry *gitlink = git_index_get_byindex(index, position);
        if (gitlink->mode != GIT_FILEMODE_COMMIT || git_index_entry_stage(gitlink) != 0)
            continue;
        // The key the entries are sorted and paired by: the HEAD-to-index delta's new path, else
        // the index-to-work-tree delta's old path.
        auto keyOf = [](const Entry &entry) {
            return entry.headToIndex ? entry.headToIndex->new_file.path : entry.indexToWorkDir->old_file.path;
        };
        auto found = std::lower_bound(
            entries.begin(), entries.end(), gitlink->path,
            [&keyOf](const Entry &entry, const char *path) { return std::strcmp(keyOf(entry), path) < 0; });
        const bool hasEntry = found != entries.end() && std::strcmp(keyOf(*found), gitlink->path) == 0;
        // A submodule whose folder is gone, or that the diff already reports, needs nothing more.
        if (hasEntry && found->indexToWorkDir)
            continue;
        struct stat info;
        if (lstat((std::string(workdir) + gitlink->path).c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        bool changed = false;
        if (vl_gitSubmoduleWorkTreeChanged(&changed, repository, gitlink->path) < 0) {
            git_error_clear();  // a submodule that cannot be read counts as unchanged, as libgit2 counts it
            continue;
        }
        if (!changed)
            continue;
        const std::string &path = submodulePaths.emplace_back(gitlink->path);
        git_diff_delta &delta = submoduleDeltas.emplace_back();
        delta = git_diff_delta();
        delta.status = GIT_DELTA_MODIFIED;
        delta.nfiles = 2;
        for (git_diff_file *file : {&delta.old_file, &delta.new_file}) {
            file->path = path.c_str();
            file->mode = GIT_FILEMODE_COMMIT;
            file->flags = GIT_DIFF_FLAG_VALID_ID;
        }
        git_oid_cpy(&delta.old_file.id, &gitlink->id);
        delta.new_file.flags = 0;
        if (hasEntry)
            found->indexToWorkDir = &delta;
        else
            entries.insert(found, Entry{nullptr, &delta});
    }
    return 0;
}
