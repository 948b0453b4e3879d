#include "VLGitWorkingDirectoryStatus.h"

#include "Dispatch/DispatchGroup.h"
#include "Dispatch/DispatchQueue.h"

#include <git2/sys/repository.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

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
    | GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX | GIT_STATUS_OPT_RENAMES_INDEX_TO_WORKDIR | GIT_STATUS_OPT_RENAMES_FROM_REWRITES;

// The index entries copied out of the repository's index, for the threads' own in-memory indexes:
// the entries in the index's (sorted) order, their paths in one buffer.
struct EntryCopies {
    std::vector<git_index_entry> entries;
    std::vector<std::string_view> paths;
    std::string pathBuffer;
    size_t size() const { return entries.size(); }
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
        const std::string name(path.substr(prefix.size(), slash == std::string_view::npos ? std::string_view::npos : slash - prefix.size()));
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

bool isSharedByAllParts(std::string_view path)
{
    // Attributes decide the filters a file's content is compared through, and libgit2 reads them
    // (and the submodule list) from the index when the work tree lacks the file.
    if (path == ".gitmodules")
        return true;
    const size_t slash = path.rfind('/');
    return path.substr(slash == std::string_view::npos ? 0 : slash + 1) == ".gitattributes";
}

// The entries of libgit2's status list: both diffs walked in their sorted order and joined where
// the HEAD-to-index delta's new path is the index-to-work-tree delta's old path.
std::vector<VLGitWorkingDirectoryStatus::Entry> pairDeltas(git_diff *headToIndex, git_diff *indexToWorkDir)
{
    std::vector<VLGitWorkingDirectoryStatus::Entry> pairs;
    const size_t headCount = headToIndex ? git_diff_num_deltas(headToIndex) : 0;
    const size_t workCount = indexToWorkDir ? git_diff_num_deltas(indexToWorkDir) : 0;
    pairs.reserve(std::max(headCount, workCount));
    size_t i = 0;
    size_t j = 0;
    while (i < headCount || j < workCount) {
        const git_diff_delta *h2i = i < headCount ? git_diff_get_delta(headToIndex, i) : nullptr;
        const git_diff_delta *i2w = j < workCount ? git_diff_get_delta(indexToWorkDir, j) : nullptr;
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

// The repository's index, read again when the file changed, as the status list does.
int freshIndex(git_repository *repository, VLGitOwned<git_index> *out)
{
    git_index *index = nullptr;
    const int code = git_repository_index(&index, repository);
    if (code < 0)
        return code;
    out->reset(index);
    return git_index_read(index, false);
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

VLGitWorkingDirectoryStatus::~VLGitWorkingDirectoryStatus()
{
    // The deltas point into the diffs, the diffs into their repositories.
    entries.clear();
    statusList.reset();
    headToIndexDiff.reset();
    indexToWorkDirDiff.reset();
    workerRepositories.clear();
}

int VLGitWorkingDirectoryStatus::read(std::unique_ptr<VLGitWorkingDirectoryStatus> *out, const VLGitRepositoryHandle &repository,
                                      unsigned int flags, const Options &options)
{
    std::unique_ptr<VLGitWorkingDirectoryStatus> status(new VLGitWorkingDirectoryStatus());
    status->repository = repository;
    int code = 1;
    if ((flags & ~parallelFlags) == 0)
        code = status->readInParallel(repository, flags, options);
    if (code == 1) {
        status->workerRepositories.clear();
        status->headToIndexDiff.reset();
        status->indexToWorkDirDiff.reset();
        status->entries.clear();
        status->parallel = false;
        code = (flags & ~parallelFlags) == 0 ? status->readFromDiffs(repository, flags) : status->readSerially(repository, flags);
    }
    if (code < 0)
        return code;
    *out = std::move(status);
    return 0;
}

int VLGitWorkingDirectoryStatus::readSerially(const VLGitRepositoryHandle &repository, unsigned int flags)
{
    git_status_options options = GIT_STATUS_OPTIONS_INIT;
    options.flags = flags;
    git_status_list *list = nullptr;
    const int code = git_status_list_new(&list, repository.get(), &options);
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

int VLGitWorkingDirectoryStatus::readInParallel(const VLGitRepositoryHandle &repository, unsigned int flags, const Options &options)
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

    VLGitOwned<git_index> ownedIndex;
    int code = freshIndex(repo, &ownedIndex);
    if (code < 0)
        return code;
    git_index *index = ownedIndex.get();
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
    copies.entries.resize(entryCount);
    copies.paths.reserve(entryCount);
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
        if (haveIndexTime
            && (entry->mtime.seconds > indexInfo.st_mtim.tv_sec
                || (entry->mtime.seconds == indexInfo.st_mtim.tv_sec && entry->mtime.nanoseconds >= indexInfo.st_mtim.tv_nsec)))
            copy.file_size = 0;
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
    std::stable_sort(ordered.begin(), ordered.end(), [](const Unit *a, const Unit *b) { return a->weight() > b->weight(); });
    std::unordered_map<std::string_view, size_t> workerOfUnit;
    for (const Unit *unit : ordered) {
        auto least = std::min_element(workers.begin(), workers.end(),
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
        if (isSharedByAllParts(path)) {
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
        group.async(queue, [&worker, &copies, &workdir, &gitdir, workOptions] {
            auto fail = [&worker] {
                git_error_clear();
                worker.failed = true;
            };
            git_repository *own = nullptr;
            if (git_repository_open_ext(&own, workdir.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) < 0)
                return fail();
            worker.repository.reset(own);
            if (gitdir != git_repository_path(own))
                return fail();
            git_index *partial = nullptr;
            if (git_index_new(&partial) < 0)
                return fail();
            VLGitOwned<git_index> ownedPartial(partial);
            for (size_t position : worker.entries) {
                if (git_index_add(partial, &copies.entries[position]) < 0)
                    return fail();
            }
            // libgit2 would otherwise read the whole index file for this repository.
            if (git_repository_set_index(own, partial) < 0)
                return fail();

            for (const Unit *unit : worker.units) {
                git_diff_options options = workOptions;
                options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
                char *path = const_cast<char *>(unit->path.c_str());
                options.pathspec.strings = &path;
                options.pathspec.count = 1;
                git_diff *part = nullptr;
                if (git_diff_index_to_workdir(&part, own, partial, &options) < 0)
                    return fail();
                VLGitOwned<git_diff> ownedPart(part);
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
    group.wait();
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
    }
    if (merged && (flags & GIT_STATUS_OPT_RENAMES_INDEX_TO_WORKDIR)) {
        code = git_diff_find_similar(merged.get(), &findOptions);
        if (code < 0)
            return code;
    }
    indexToWorkDirDiff = std::move(merged);
    entries = pairDeltas(headToIndexDiff.get(), indexToWorkDirDiff.get());
    parallel = true;
    return addSubmoduleWorkTreeChanges(repo, index);
}

int VLGitWorkingDirectoryStatus::readHEADToIndex(git_repository *repository, git_index *index, unsigned int flags)
{
    const git_diff_options options = statusDiffOptions(flags);
    const git_diff_find_options findOptions = statusFindOptions(flags);
    VLGitOwned<git_tree> headTree;
    int code = HEADTree(&headTree, repository);
    git_diff *headToIndex = nullptr;
    if (code == 0)
        code = git_diff_tree_to_index(&headToIndex, repository, headTree.get(), index, &options);
    headToIndexDiff.reset(headToIndex);
    if (code == 0 && (flags & GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX))
        code = git_diff_find_similar(headToIndex, &findOptions);
    return code;
}

int VLGitWorkingDirectoryStatus::readFromDiffs(const VLGitRepositoryHandle &repository, unsigned int flags)
{
    git_repository *repo = repository.get();
    VLGitOwned<git_index> ownedIndex;
    int code = freshIndex(repo, &ownedIndex);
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
    if (code == 0 && (flags & GIT_STATUS_OPT_RENAMES_INDEX_TO_WORKDIR))
        code = git_diff_find_similar(indexToWorkDir, &findOptions);
    if (code < 0)
        return code;
    entries = pairDeltas(headToIndexDiff.get(), indexToWorkDirDiff.get());
    return addSubmoduleWorkTreeChanges(repo, index);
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
        auto found = std::lower_bound(entries.begin(), entries.end(), gitlink->path,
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
