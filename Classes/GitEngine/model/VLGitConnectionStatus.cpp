// Working-directory status: the uncommitted changes of the work tree and the index, and the diff of
// one path's local changes.

#include "VLGitConnection.h"

#include "VLExclusiveGitConnection.h"
#include "VLGitError.h"
#include "VLGitIndexCache.h"
#include "VLGitWorkingDirectoryStatus.h"

#include <QFile>

#include <git2/sys/repository.h>

#include <algorithm>

namespace {

// The status of every path that differs, untracked files one by one, with renames detected from
// HEAD to the index, from the index to the work tree and among rewritten files. Everything else is
// libgit2's default: ignored and unmodified files are not listed, submodules are.
constexpr unsigned int statusFlags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS
    | GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX | GIT_STATUS_OPT_RENAMES_INDEX_TO_WORKDIR
    | GIT_STATUS_OPT_RENAMES_FROM_REWRITES;
static_assert(statusFlags == 0x991);

// The diff of one path's local changes: untracked files and folders with their content, the path
// taken literally, never as a pattern.
constexpr unsigned int localChangesDiffFlags = GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS
    | GIT_DIFF_DISABLE_PATHSPEC_MATCH | GIT_DIFF_SHOW_UNTRACKED_CONTENT;
static_assert(localChangesDiffFlags == 0x2001018);

struct ConflictIteratorFreer {
    void operator()(git_index_conflict_iterator *iterator) const { git_index_conflict_iterator_free(iterator); }
};

}  // namespace

rx::Signal<std::vector<VLGitStatusItem>> VLGitConnection::currentStatus()
{
    auto self = shared_from_this();
    // The status is the one on disk: changes this connection made to its in-memory index (a
    // backup commit uses it as scratch space) are dropped. The index is read from the file once
    // and becomes the repository's index; reading the loaded index again instead would parse a
    // large index twice on a fresh connection. A connection that changes no index (all but an
    // exclusive one) takes the file as the program last read it, if it is unchanged since.
    const bool exclusive = dynamic_cast<const VLExclusiveGitConnection *>(this) != nullptr;
    const auto refreshedIndex = withRepository<VLGitIndexHandle>([exclusive](const VLGitRepositoryHandle &repository) {
        if (!exclusive) {
            if (const auto cache = VLGitIndexCache::current(repository.get())) {
                // The index is only looked into for conflicts: one of just the conflicted entries
                // serves (none without conflicts), and libgit2 never reads the whole file for it.
                git_index *conflicts = nullptr;
                const std::vector<size_t> &positions = cache->entries().conflictPositions();
                if ((positions.empty() ? git_index_new(&conflicts) : cache->makePartialIndex(&conflicts, positions))
                    == 0)
                    return rx::Signal<VLGitIndexHandle>::just(VLGitIndexHandle(conflicts, git_index_free));
                git_error_clear();
            }
        }
        VLGitBuffer path;
        int code = git_repository_item_path(path.get(), repository.get(), GIT_REPOSITORY_ITEM_INDEX);
        git_index *index = nullptr;
        if (code == 0)
            code = git_index_open(&index, path.data());
        VLGitIndexHandle handle = vl_gitShare(index, repository);
        if (code == 0)
            code = git_repository_set_index(repository.get(), index);
        if (code == 0)
            code = git_index_set_caps(index, GIT_INDEX_CAPABILITY_FROM_OWNER);
        if (code < 0)
            return rx::Signal<VLGitIndexHandle>::error(vl_gitIndexReadError(code, QFile::decodeName(path.data())));
        return rx::Signal<VLGitIndexHandle>::just(handle);
    });
    const auto status = refreshedIndex.flattenMap([self](const VLGitIndexHandle &index) {
        const auto conflicts = self->conflictStatusItemsWithIndex(index).collect();
        const auto files = self->repositoryHandle()
                               .flattenMap([self](const VLGitRepositoryHandle &repository) {
                                   return self->statusItemsWithRepository(repository);
                               })
                               .collect();
        return rx::zip(conflicts, files)
            .map([](const std::tuple<std::vector<VLGitStatusItem>, std::vector<VLGitStatusItem>> &both) {
                const auto &[conflictItems, fileItems] = both;
                if (conflictItems.empty())
                    return fileItems;
                // Every conflicted path once, as its conflict item, after all other items. Conflicts
                // are few, so a linear search is enough.
                std::vector<VLGitStatusItem> combined;
                combined.reserve(fileItems.size() + conflictItems.size());
                for (const VLGitStatusItem &item : fileItems) {
                    const bool conflicted = std::any_of(conflictItems.begin(), conflictItems.end(),
                                                        [&item](const VLGitStatusItem &conflict) {
                                                            return conflict.localPathBytes() == item.localPathBytes();
                                                        });
                    if (!conflicted)
                        combined.push_back(item);
                }
                combined.insert(combined.end(), conflictItems.begin(), conflictItems.end());
                return combined;
            });
    });
    return vl_benchmarkWithSelector(status, "currentStatus", self);
}

rx::Signal<bool> VLGitConnection::hasUnstagedChanges()
{
    const auto unstaged = currentStatus().map([](const std::vector<VLGitStatusItem> &items) {
        return std::any_of(items.begin(), items.end(), [](const VLGitStatusItem &item) {
            return item.workingDirectoryStatus() != VLGitFileStatus::New;
        });
    });
    return vl_benchmarkWithSelector(unstaged, "hasUnstagedChanges", shared_from_this());
}

rx::Signal<VLGitDiffHandle> VLGitConnection::fetchDiffForLocalChangesToPath(const QString &path)
{
    VL_ASSERT(!path.isNull());
    return fetchDiffForLocalChangesToPath(QFile::encodeName(path));
}

rx::Signal<VLGitDiffHandle> VLGitConnection::fetchDiffForLocalChangesToPath(const QByteArray &path)
{
    VL_ASSERT(!path.isNull());
    // An exclusive connection's in-memory index may differ from the file; it is diffed as it is.
    const bool exclusive = dynamic_cast<const VLExclusiveGitConnection *>(this) != nullptr;
    const auto diff =
        withRepository<VLGitDiffHandle>([path, exclusive](const VLGitRepositoryHandle &connectionRepository) {
            // Otherwise the diff is made in a repository of its own whose index holds only this path's
            // entries (and the attributes), taken from the index file as the program last read it: the
            // files on screen each ask for their diff, and reading an index of 100,000 entries for each
            // of them took longer than the status of the whole work tree.
            VLGitRepositoryHandle repository = exclusive
                ? nullptr
                : VLGitIndexCache::repositoryWithPartialIndex(connectionRepository,
                                                              std::string_view(path.constData(), size_t(path.size())));
            const bool partial = repository != nullptr;
            if (!partial)
                repository = connectionRepository;
            VLGitOwned<git_tree> head;
            int code = VLGitWorkingDirectoryStatus::HEADTree(&head, repository.get());
            if (code < 0)
                return rx::Signal<VLGitDiffHandle>::error(vl_gitError(code));
            if (!partial) {
                // The index as the status reads it: a file of a sparse checkout that is present has
                // its changes, though its entry is marked skip-worktree. The diff takes the index from
                // memory while its file is unchanged.
                git_index *index = nullptr;
                code = git_repository_index(&index, repository.get());
                VLGitOwned<git_index> ownedIndex(index);
                if (code == 0)
                    code = git_index_read(index, false);
                if (code == 0)
                    code = VLGitWorkingDirectoryStatus::clearSkipWorktreeOfPresentFiles(repository.get(), index);
                if (code < 0)
                    return rx::Signal<VLGitDiffHandle>::error(vl_gitIndexReadError(code, repository.get()));
            }
            QByteArray pathBytes = path;
            char *paths[] = {pathBytes.data()};
            git_diff_options options = GIT_DIFF_OPTIONS_INIT;
            options.flags = localChangesDiffFlags;
            options.pathspec.strings = paths;
            options.pathspec.count = 1;
            options.max_size = VLGitMaximumDiffedFileSize;
            git_diff *result = nullptr;
            code = git_diff_tree_to_workdir_with_index(&result, repository.get(), head.get(), &options);
            if (code < 0)
                return rx::Signal<VLGitDiffHandle>::error(vl_gitError(code));
            return rx::Signal<VLGitDiffHandle>::just(vl_gitShare(result, repository));
        });
    return vl_benchmarkWithSelector(diff, "fetchDiffForLocalChangesToPath", shared_from_this());
}

rx::Signal<VLGitStatusItem> VLGitConnection::conflictStatusItemsWithIndex(const VLGitIndexHandle &index)
{
    VL_ASSERT(index != nullptr);
    auto self = shared_from_this();
    return rx::Signal<VLGitStatusItem>::create([self, index](const rx::SubscriberPtr<VLGitStatusItem> &subscriber) {
        return self->serialScheduler->schedule([self, index, subscriber] {
            git_index_conflict_iterator *rawIterator = nullptr;
            int code = git_index_conflict_iterator_new(&rawIterator, index.get());
            if (code < 0)
                return subscriber->sendError(vl_gitError(code));
            std::unique_ptr<git_index_conflict_iterator, ConflictIteratorFreer> iterator(rawIterator);
            for (;;) {
                const git_index_entry *ancestor = nullptr;
                const git_index_entry *ours = nullptr;
                const git_index_entry *theirs = nullptr;
                code = git_index_conflict_next(&ancestor, &ours, &theirs, iterator.get());
                if (code == GIT_ITEROVER) {
                    git_error_clear();
                    return subscriber->sendCompleted();
                }
                if (code < 0)
                    return subscriber->sendError(vl_gitError(code));
                const auto conflict = VLGitConflict::fromIndexEntries(ancestor, ours, theirs);
                if (const auto item = VLGitStatusItem::withConflict(conflict, self->owner))
                    subscriber->sendNext(*item);
                if (subscriber->isDisposed())
                    return;
            }
        });
    });
}

rx::Signal<VLGitStatusItem> VLGitConnection::statusItemsWithRepository(const VLGitRepositoryHandle &repository)
{
    VL_ASSERT(repository != nullptr);
    auto self = shared_from_this();
    return rx::Signal<VLGitStatusItem>::create([self,
                                                repository](const rx::SubscriberPtr<VLGitStatusItem> &subscriber) {
        return self->serialScheduler->schedule([self, repository, subscriber] {
            std::unique_ptr<VLGitWorkingDirectoryStatus> status;
            // currentStatus has made the repository's index the file's, except on a connection
            // that takes the cached read of the file instead.
            VLGitWorkingDirectoryStatus::Options options;
            options.fromIndexFile = !dynamic_cast<const VLExclusiveGitConnection *>(self.get());
            const int code = VLGitWorkingDirectoryStatus::read(&status, repository, statusFlags, options);
            if (code < 0)
                return subscriber->sendError(vl_gitError(code));
            for (size_t index = 0; index < status->count(); ++index) {
                const VLGitWorkingDirectoryStatus::Entry &entry = status->at(index);
                if (const auto item = VLGitStatusItem::withDeltas(self->owner, entry.headToIndex, entry.indexToWorkDir))
                    subscriber->sendNext(*item);
                if (subscriber->isDisposed())
                    return;
            }
            subscriber->sendCompleted();
        });
    });
}
