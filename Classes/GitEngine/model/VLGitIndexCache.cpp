/*
 * Keeps the parsed index files of a few repositories and builds small in-memory indexes from them.
 * A caller first stamps the file, then finds the slot for its path under slotsMutex, and compares
 * or rereads under that slot's own mutex. What it gets is fixed once made, apart from libgit2's
 * own read of the file, which is loaded on demand behind a once flag. Partial indexes copy chosen
 * entries out of the mapped file, so they can be attached to another repository without touching
 * the cached one.
 */
#include "VLGitIndexCache.h"

#include "VLGitWorkingDirectoryStatus.h"

#include <git2/sys/repository.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <mutex>

namespace {

// The repositories whose index stays cached: the one on screen and a few the user moves between.
constexpr size_t cachedRepositoryLimit = 4;

std::atomic<size_t> indexReads{0};

// Empty when libgit2 cannot name the file, which current() takes as a reason not to cache. The
// error is cleared so that it does not pass for the message of some later failure.
std::string indexPathOf(git_repository *repository)
{
    git_buf path = GIT_BUF_INIT;
    std::string result;
    if (git_repository_item_path(&path, repository, GIT_REPOSITORY_ITEM_INDEX) == 0)
        result.assign(path.ptr, path.size);
    git_buf_dispose(&path);
    git_error_clear();
    return result;
}

bool ignoresCase(git_repository *repository)
{
    git_config *config = nullptr;
    if (git_repository_config_snapshot(&config, repository) < 0) {
        git_error_clear();
        return true;  // unknown: not cached
    }
    VLGitOwned<git_config> owned(config);
    int value = 0;
    // A missing key is reported as an error and leaves value at 0, so a repository that says
    // nothing about case counts as case-sensitive.
    if (git_config_get_bool(&value, config, "core.ignorecase") < 0)
        git_error_clear();
    return value != 0;
}

bool isBelow(std::string_view path, std::string_view folder)
{
    // The slash test keeps siblings out: for the folder "a", "a/b" passes since its character 1 is
    // '/', "a.txt" fails there, and "a" itself fails the size test.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

// One repository's place in the cache; its mutex is held while its index file is read, so that
// callers who find it stale at the same time read it once.
struct VLGitIndexCacheSlot {
    std::string path;
    std::mutex loading;
    std::shared_ptr<const VLGitIndexCache> cached;  // guarded by loading
};

namespace {

std::mutex slotsMutex;
std::list<std::shared_ptr<VLGitIndexCacheSlot>> slots;  // most recently used first

std::shared_ptr<VLGitIndexCacheSlot> slotFor(const std::string &path)
{
    std::lock_guard lock(slotsMutex);
    for (auto it = slots.begin(); it != slots.end(); ++it) {
        if ((*it)->path == path) {
            slots.splice(slots.begin(), slots, it);
            return slots.front();
        }
    }
    auto slot = std::make_shared<VLGitIndexCacheSlot>();
    slot->path = path;
    slots.push_front(slot);
    // With four repositories cached, a fifth path pushes out the one used longest ago. A caller
    // still holding the dropped slot keeps it alive through the shared pointer.
    if (slots.size() > cachedRepositoryLimit)
        slots.pop_back();
    return slot;
}

}  // namespace

bool VLGitIndexCache::Stamp::operator==(const Stamp &other) const
{
    return device == other.device && inode == other.inode && size == other.size
        && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec
        && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec
        && std::memcmp(checksum, other.checksum, sizeof checksum) == 0;
}

bool VLGitIndexCache::stampOf(const std::string &path, Stamp *out)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    // Stat data and checksum come from one descriptor, so a rename over the path between the two
    // reads cannot mix two files. A file of 20 bytes or fewer is refused, which also keeps the
    // read offset below positive.
    struct stat info;
    bool read = fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > off_t(sizeof out->checksum);
    if (read) {
        out->device = info.st_dev;
        out->inode = info.st_ino;
        out->size = info.st_size;
        out->modified = info.st_mtim;
        out->changed = info.st_ctim;
        // The file ends with the checksum of everything before it.
        read = pread(descriptor, out->checksum, sizeof out->checksum, info.st_size - off_t(sizeof out->checksum))
            == ssize_t(sizeof out->checksum);
    }
    ::close(descriptor);
    return read;
}

std::shared_ptr<const VLGitIndexCache> VLGitIndexCache::current(git_repository *repository)
{
    if (!repository || git_repository_is_bare(repository))
        return nullptr;
    const std::string path = indexPathOf(repository);
    if (path.empty() || ignoresCase(repository))
        return nullptr;
    Stamp before;
    if (!stampOf(path, &before))
        return nullptr;

    // slotsMutex is free again once slotFor returns, so a slow read of one index does not hold up
    // callers with another path.
    const std::shared_ptr<VLGitIndexCacheSlot> slot = slotFor(path);
    std::lock_guard lock(slot->loading);
    if (slot->cached && slot->cached->stamp == before)
        return slot->cached;
    // Dropped before the read, so a failure below leaves the slot empty and the next caller tries
    // again. Callers that already hold the old index keep it alive.
    slot->cached.reset();

    std::unique_ptr<const VLGitMappedIndex> file = VLGitMappedIndex::read(path);
    if (!file)
        return nullptr;
    indexReads.fetch_add(1);
    std::shared_ptr<VLGitIndexCache> made(new VLGitIndexCache());
    made->indexPath = path;
    made->stamp = before;
    const size_t count = file->count();
    for (size_t position = 0; position < count; ++position) {
        if (decidesHowFilesAreRead(file->path(position)))
            made->sharedEntries.push_back(position);
    }
    // A file replaced while it was read is left to the caller.
    Stamp after;
    if (!stampOf(path, &after) || !(after == before))
        return nullptr;
    // The mapped read was given the path, not the stamped descriptor; its checksum ties the bytes
    // it saw to the stamp.
    if (std::memcmp(file->checksum(), before.checksum, sizeof before.checksum) != 0)
        return nullptr;
    made->mapped = std::move(file);
    slot->cached = made;
    return made;
}

git_index *VLGitIndexCache::index() const
{
    // Returning normally marks the flag as done even after a failure, so a file that libgit2 could
    // not read, or that had changed, gives null on later calls without another attempt.
    std::call_once(libgit2Read, [this] {
        git_index *index = nullptr;
        if (git_index_open(&index, indexPath.c_str()) < 0) {
            git_error_clear();
            return;
        }
        // The file may have been replaced since the mapped read: then libgit2's read stands for
        // another index, and none is given.
        if (std::memcmp(git_index_checksum(index)->id, stamp.checksum, sizeof stamp.checksum) != 0) {
            git_index_free(index);
            return;
        }
        // Sorts the entries now, if libgit2 has not yet: nothing writes to them once shared.
        if (git_index_entrycount(index) > 0)
            git_index_get_byindex(index, 0);
        cached = index;
    });
    return cached;
}

VLGitIndexCache::~VLGitIndexCache()
{
    git_index_free(cached);
}

bool VLGitIndexCache::isRacy(size_t position) const
{
    return isRacy(mapped->entry(position));
}

bool VLGitIndexCache::isRacy(const git_index_entry &entry) const
{
    // For an index file modified at 100 s 500 ns, an entry at 100 s 500 ns is racy and one at 100
    // s 499 ns is not. Equality counts, since a second write within the same tick leaves the time
    // as it was.
    return entry.mtime.seconds > stamp.modified.tv_sec
        || (entry.mtime.seconds == stamp.modified.tv_sec && entry.mtime.nanoseconds >= stamp.modified.tv_nsec);
}

int VLGitIndexCache::addEntry(git_index *partial, size_t position) const
{
    git_index_entry entry = mapped->entry(position);
    if (isRacy(entry))
        entry.file_size = 0;
    return git_index_add(partial, &entry);
}

int VLGitIndexCache::makePartialIndex(git_index **out, std::string_view path) const
{
    std::vector<size_t> positions;
    if (!path.empty()) {
        const size_t count = mapped->count();
        // Every stage of the path itself, then what lies below it (after the paths that only start
        // with it, such as "a.txt" after "a").
        for (size_t position = mapped->lowerBound(path); position < count && mapped->path(position) == path; ++position)
            positions.push_back(position);
        const std::string folder = std::string(path) + '/';
        // Since "a/" sorts after "a", these positions follow those found above and the list stays
        // ascending, as the binary search in the other overload needs.
        for (size_t position = mapped->lowerBound(folder); position < count && isBelow(mapped->path(position), path);
             ++position)
            positions.push_back(position);
    }
    return makePartialIndex(out, positions);
}

int VLGitIndexCache::makePartialIndex(git_index **out, const std::vector<size_t> &positions) const
{
    git_index *partial = nullptr;
    int code = git_index_new(&partial);
    if (code < 0)
        return code;
    VLGitOwned<git_index> owned(partial);
    for (size_t position : positions) {
        if ((code = addEntry(partial, position)) < 0)
            return code;
    }
    for (size_t shared : sharedEntries) {
        if (!std::binary_search(positions.begin(), positions.end(), shared) && (code = addEntry(partial, shared)) < 0)
            return code;
    }
    *out = owned.release();
    return 0;
}

VLGitRepositoryHandle VLGitIndexCache::repositoryWithPartialIndex(const VLGitRepositoryHandle &repository,
                                                                  std::string_view path)
{
    const std::shared_ptr<const VLGitIndexCache> cache = current(repository.get());
    const char *workdir = git_repository_workdir(repository.get());
    if (!cache || !workdir)
        return nullptr;
    git_repository *own = nullptr;
    if (git_repository_open_ext(&own, workdir, GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) < 0) {
        git_error_clear();
        return nullptr;
    }
    VLGitOwned<git_repository> ownedRepository(own);
    git_index *partial = nullptr;
    // Opening by work tree can lead to another git directory than the caller's, for instance when
    // the work tree was set explicitly; comparing the paths refuses the new repository then.
    if (vl_gitLoadRepositoryParts(own) < 0
        || std::strcmp(git_repository_path(own), git_repository_path(repository.get())) != 0
        || cache->makePartialIndex(&partial, path) < 0) {
        git_error_clear();
        return nullptr;
    }
    VLGitOwned<git_index> ownedPartial(partial);
    // In a sparse checkout a marked file that is present is read as any other, as the status reads it.
    if ((cache->entries().hasSkipWorktreeEntries()
         && VLGitWorkingDirectoryStatus::clearSkipWorktreeOfPresentFiles(own, partial) < 0)
        || git_repository_set_index(own, partial) < 0) {
        git_error_clear();
        return nullptr;
    }
    return vl_gitShareRepository(ownedRepository.release());
}

bool VLGitIndexCache::decidesHowFilesAreRead(std::string_view path)
{
    if (path == ".gitmodules")
        return true;
    const size_t slash = path.rfind('/');
    // For "src/.gitattributes" the last slash is at 3 and the name starts at 4; without a slash
    // the whole path is the name. The submodule list counts at the root alone, so it is compared
    // as a full path above.
    return path.substr(slash == std::string_view::npos ? 0 : slash + 1) == ".gitattributes";
}

void VLGitIndexCache::clear()
{
    std::lock_guard lock(slotsMutex);
    slots.clear();
}

size_t VLGitIndexCache::readCount()
{
    return indexReads.load();
}
