/*
 * Turns a stream of commit lists into the nodes of a history list, and derives paging, file reads,
 * diffs and copy commands from the visible range and the selection. create() makes the object and
 * then calls bind(), where a new list reaches commitsProperty on the main scheduler and is merged
 * into nodesProperty, keeping the previous nodes where possible. Nodes get their rows from
 * commitViewModelForCommit(), which caches them by SHA until their commit leaves the list. The
 * selected node becomes a commit and file pair, from which the detail and diff items are loaded; a
 * newer selection replaces a load still running.
 */
#include "VLCommitListViewModel.h"

#include "Commits/VLChangedFileViewModel.h"
#include "Commits/VLTextFilter.h"
#include "Diff/VLDiffHeaderViewModel.h"
#include "Diff/VLDiffListItem.h"
#include "Diff/VLDiffViewModel.h"
#include "GitEngine/VLGitConnection.h"
#include "GitEngine/VLGitError.h"
#include "GitEngine/VLGitExtensions.h"
#include "Log.h"
#include "QRVErrorExtensions.h"
#include "SavedState/VLUsageTracker.h"

#include <QClipboard>
#include <QHash>
#include <QSet>

#include <mutex>

namespace {

// Whether the previous nodes stand for the commits from the offset on (mostly the very commit
// objects: the SHAs are compared only where they are not).
bool nodesMatchCommits(const VLCommitListViewModel::Nodes &nodes, const VLComparisonGraphCommits &commits,
                       size_t offset)
{
    // The commits must reach at least to the offset plus the node count, as the loop does not
    // check it; mergeTreeNodes() turns away shorter lists before it calls this.
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const VLComparisonGraphCommitPtr &listed = nodes.commitAt(i);
        const VLComparisonGraphCommitPtr &commit = commits[offset + size_t(i)];
        if (listed != commit && listed->sha() != commit->sha())
            return false;
    }
    return true;
}

using SHASet = VLCommitListViewModel::SHASetPtr;

// Hashes the SHAs once, so that a row learns whether its commit is local by one lookup instead of
// a walk through the list. The list itself must not be null; null entries in it are skipped.
SHASet shaSetOf(const VLSharedComparisonGraphCommits &commits)
{
    auto set = std::make_shared<QSet<QString>>();
    set->reserve(qsizetype(commits->size()));
    for (const VLComparisonGraphCommitPtr &commit : *commits) {
        if (commit)
            set->insert(commit->sha());
    }
    return set;
}

}  // namespace

VLCommitListViewModelPtr VLCommitListViewModel::create(
    const VLRepositoryPtr &repository, const rx::Signal<Commits> &commitsSignal,
    const rx::Signal<VLSharedComparisonGraphCommits> &localCommitsSignal, const LoadCommand &loadCommitsCommand,
    const std::shared_ptr<VLUsageTracker> &usageTracker, const VLVantrelUserCachePtr &userCache,
    const QString &placeholderText, Schedulers schedulers)
{
    VL_ASSERT(!commitsSignal.isNull());
    // An absent list stays null instead of becoming an empty one. Both count as no commits further
    // on: there are no nodes, no page is asked for and placeholderSignal is true.
    const rx::Signal<SharedCommits> shared =
        commitsSignal.map([](const Commits &list) { return list ? vl_shareCommits(*list) : SharedCommits(); });
    return create(repository, shared, localCommitsSignal, loadCommitsCommand, usageTracker, userCache, placeholderText,
                  std::move(schedulers));
}

VLCommitListViewModelPtr VLCommitListViewModel::create(
    const VLRepositoryPtr &repository, const rx::Signal<SharedCommits> &commitsSignal,
    const rx::Signal<VLSharedComparisonGraphCommits> &localCommitsSignal, const LoadCommand &loadCommitsCommand,
    const std::shared_ptr<VLUsageTracker> &usageTracker, const VLVantrelUserCachePtr &userCache,
    const QString &placeholderText, Schedulers schedulers)
{
    VL_ASSERT(repository != nullptr);
    VL_ASSERT(!commitsSignal.isNull());
    VL_ASSERT(!localCommitsSignal.isNull());
    VL_ASSERT(!placeholderText.isNull());
    // Rows are made on the main thread when they are first shown; the text filter reads its emoji
    // catalogue and compiles its expressions on first use, which happens here, off the main thread.
    static std::once_flag filterWarmed;
    std::call_once(filterWarmed, [] {
        static const rx::SchedulerPtr warming =
            rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("VLCommitListViewModel text filter"));
        warming->schedule([] { VLTextFilter::attributedStringWithString(QStringLiteral("#1 @a :+1:"), nullptr); });
    });
    auto model = std::make_shared<VLCommitListViewModel>(Private{}, repository, usageTracker, userCache,
                                                         placeholderText, std::move(schedulers));
    // Binding waits until a shared pointer owns the object: in the constructor weak_from_this()
    // would give an empty pointer, and the callbacks that lock it would do nothing.
    model->bind(commitsSignal, localCommitsSignal, loadCommitsCommand);
    return model;
}

VLCommitListViewModel::VLCommitListViewModel(Private, const VLRepositoryPtr &repository,
                                             const std::shared_ptr<VLUsageTracker> &usageTracker,
                                             const VLVantrelUserCachePtr &userCache, const QString &placeholderText,
                                             Schedulers schedulers)
    : owningRepository(repository), tracker(usageTracker), users(userCache), schedulers(std::move(schedulers))
{
    const QStringList parts = placeholderText.split(QLatin1Char('\n'));
    // A text made of the lines "No commits" and "Change the filter" gives the primary and the
    // secondary text; one line or three lines trip the assertion.
    VL_ASSERT_MSG(parts.size() == 2,
                  QStringLiteral("Placeholder text must separate primary and secondary text with a single newline."));
    primaryText = parts.first();
    secondaryText = parts.last();
}

VLCommitListViewModel::~VLCommitListViewModel()
{
    bindings.dispose();
}

bool VLCommitListViewModel::sameCommits(const SharedCommits &a, const SharedCommits &b)
{
    // The same pointer, or null on both sides, settles it without looking at the commits. A null
    // list and an empty list count as different, so a change between them is passed on.
    if (a == b)
        return true;
    return a && b && VLComparisonGraphCommit::isEqual(*a, *b);
}

void VLCommitListViewModel::userDidSelectTreeNode(const VLTreeNodePtr &node) const
{
    // The property is set first, so that a receiver of userSelections that reads it finds this
    // node and not the one before.
    selectionProperty.set(node);
    userSelections.sendNext(node);
}

// ---- Creation

void VLCommitListViewModel::bind(const rx::Signal<SharedCommits> &commitsSignal,
                                 const rx::Signal<VLSharedComparisonGraphCommits> &localCommitsSignal,
                                 const LoadCommand &loadCommitsCommand)
{
    const rx::Signal<rx::Unit> gone = deallocated();
    // Several steps subscribe to this signal (the property, the paging count and the placeholder);
    // replayLast() gives a later subscriber the latest list without waiting for the next change.
    const rx::Signal<SharedCommits> commits =
        commitsSignal.distinctUntilChanged(&sameCommits).takeUntil(gone).replayLast();
    // The set of a long unpushed history is made off the main thread: a lane of a million commits
    // of which no remote knows is a million SHAs to hash. Rows take their state on the main thread.
    static const rx::SchedulerPtr localSets =
        rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("VLCommitListViewModel local commits"));
    // Sets are compared by content, so a new local list that holds the same SHAs, even in another
    // order, causes no update in the rows.
    const rx::Signal<SHASet> localSet =
        localCommitsSignal.deliverOn(localSets)
            .map(&shaSetOf)
            .distinctUntilChanged([](const SHASet &a, const SHASet &b) { return *a == *b; })
            .takeUntil(gone)
            .replayLast();

    // Stored before the commits are bound: that binding can lead to rows being made, and
    // commitViewModelForCommit() derives a row's local state from this signal.
    localSetSignal = localSet;
    bindings.add(commitsProperty.bind(commits.deliverOn(schedulers.main)));

    const std::weak_ptr<const VLCommitListViewModel> weak = weak_from_this();
    bindings.add(commitsProperty.changes().subscribeNext([weak](const SharedCommits &list) {
        auto self = weak.lock();
        if (!self)
            return;
        // mergeTreeNodes() asserts that it gets a list, so a null one is replaced by a shared
        // empty list.
        static const SharedCommits none = vl_shareCommits({});
        const SharedCommits shownList = list ? list : none;
        const VLComparisonGraphCommits &shown = *shownList;
        const Nodes previous = self->nodesProperty.get();
        const std::weak_ptr<const VLCommitListViewModel> weakSelf = self;
        // The maker holds the model weakly because the model holds the nodes through
        // nodesProperty; a strong reference would be a cycle. Once the model is gone, a node that
        // still asks for its row gets null.
        const Nodes nodes = mergeTreeNodes(previous, shownList, [weakSelf](const VLComparisonGraphCommitPtr &commit) {
            return VLTreeNode::create(commit->sha(), [weakSelf, commit]() -> VLTreeNodeViewModelPtr {
                const auto owner = weakSelf.lock();
                return owner ? owner->commitViewModelForCommit(commit) : nullptr;
            });
        });
        // Rows of commits that left the list go; the others stay for the new nodes. A list that
        // only grew at either end still holds every commit it held.
        const qsizetype kept = previous.size();
        // With A B C listed before, A B C D matches at the front and X A B C at the back. In both
        // cases no commit has left, so the cost of hashing the whole list to find stale rows is
        // saved.
        const bool grew = kept > 0 && kept <= nodes.size()
            && (nodes.mid(0, kept) == previous || nodes.mid(nodes.size() - kept) == previous);
        if (!grew && !self->rowsBySHA.isEmpty()) {
            QSet<QString> listed;
            listed.reserve(qsizetype(shown.size()));
            for (const VLComparisonGraphCommitPtr &commit : shown)
                listed.insert(commit->sha());
            // erase() returns the entry after the removed one, so the iterator is advanced just in
            // the branch that keeps its entry.
            for (auto it = self->rowsBySHA.begin(); it != self->rowsBySHA.end();) {
                if (listed.contains(it.key()))
                    ++it;
                else
                    it = self->rowsBySHA.erase(it);
            }
        }
        // Published after the pruning, so that whoever reacts to the new nodes meets a row cache
        // that already fits them.
        self->nodesProperty.set(nodes);
    }));

    bindActivation();
    bindPaging(commits, loadCommitsCommand);
    // Has to come before makeCopyCommands(), which builds the enabled state of the commands from
    // the selectionSignal set here.
    bindSelectedItems();
    makeCopyCommands();

    placeholderSignal =
        commits.map([](const SharedCommits &list) { return !list || list->empty(); }).deliverOn(schedulers.main);
}

VLCommitListViewModel::Nodes VLCommitListViewModel::mergeTreeNodes(const Nodes &previous,
                                                                   const VLComparisonGraphCommits &commits,
                                                                   const NodeMaker &makeNode)
{
    return mergeTreeNodes(previous, vl_shareCommits(commits), makeNode);
}

VLCommitListViewModel::Nodes VLCommitListViewModel::mergeTreeNodes(const Nodes &previous, const SharedCommits &list,
                                                                   const NodeMaker &makeNode)
{
    VL_ASSERT(list != nullptr);
    const VLComparisonGraphCommits &commits = *list;
    const auto nodesFor = [&](size_t from, size_t count) {
        return Nodes(list, qsizetype(from), qsizetype(count), makeNode);
    };
    // The difference in length is also the offset at which the old nodes would start if commits
    // were only added in front. Previous A B and list A B C D give d = 2: offset 0 matches, and
    // nodes for C and D are appended. With X A B, d is 1: offset 0 fails, offset 1 matches, and a
    // node for X goes in front.
    const qsizetype d = qsizetype(commits.size()) - previous.size();
    if (previous.isEmpty() || d < 0)
        return nodesFor(0, commits.size());
    if (nodesMatchCommits(previous, commits, 0))
        return previous + nodesFor(size_t(previous.size()), size_t(d));
    if (nodesMatchCommits(previous, commits, size_t(d)))
        return nodesFor(0, size_t(d)) + previous;
    // Growth at both ends, an insertion in the middle or a replaced commit ends here with new
    // nodes for the whole list. The rows are still shared, as they are found by SHA and not by
    // node.
    return nodesFor(0, commits.size());
}

VLCommitViewModelPtr VLCommitListViewModel::commitViewModelForCommit(const VLComparisonGraphCommitPtr &commit) const
{
    if (!commit)
        return nullptr;
    // The lookup adds a null entry for an unknown SHA, and the reference lets the new row be
    // stored right in it. Nothing between here and the assignment may add to or remove from the
    // cache, or the reference could dangle.
    VLCommitViewModelPtr &row = rowsBySHA[commit->sha()];
    if (!row) {
        const QString sha = commit->sha();
        const rx::Signal<bool> isLocal = localSetSignal.map([sha](const SHASet &set) { return set->contains(sha); });
        row = VLCommitViewModel::create(commit, owningRepository, isLocal, users, schedulers.dates);
    }
    return row;
}

void VLCommitListViewModel::loadChildrenOfNode(const VLTreeNodePtr &node) const
{
    // File rows and null nodes fall out here, since they are no commit rows. The started flag is
    // never taken back, so a node gets one attempt, also when that one fails.
    const auto row = node ? node->representedObjectAs<VLCommitViewModel>() : nullptr;
    if (!row || node->hasStartedLoadingChildren())
        return;
    // The node keeps this subscription, so a strong reference to the node in the callback would
    // keep both alive for good.
    const std::weak_ptr<VLTreeNode> weakNode = node;
    const std::weak_ptr<const VLCommitListViewModel> weak = weak_from_this();
    // A failed file list leaves the node a leaf; the row has logged it.
    node->setChildLoading(row->fileViewModelsSignal()
                              .deliverOn(schedulers.main)
                              .subscribe(
                                  [weakNode, weak](const VLCommitViewModel::FileViewModels &files) {
                                      const VLTreeNodePtr strongNode = weakNode.lock();
                                      // A commit with a single file stays a leaf; from two files
                                      // on, there is one child per file.
                                      if (!strongNode || files.size() < 2)
                                          return;
                                      QList<VLTreeNodeViewModelPtr> objects;
                                      for (const VLChangedFileViewModelPtr &file : files)
                                          objects << file;
                                      // The children are in place before the node is announced, so
                                      // a receiver of childrenSubject can read them at once.
                                      strongNode->setChildObjects(objects);
                                      if (auto self = weak.lock())
                                          self->childrenSubject.sendNext(strongNode);
                                  },
                                  [](const Error &) {}));
}

void VLCommitListViewModel::bindActivation()
{
    const std::weak_ptr<const VLCommitListViewModel> weak = weak_from_this();
    const rx::Signal<Nodes> nonEmptyNodes =
        nodesProperty.values().filter([](const Nodes &nodes) { return !nodes.isEmpty(); });
    struct Shown {
        Rows rows;
    };
    // Shared by the two subscriptions below: one replaces the rows when the range or the nodes
    // change, the other switches the same rows when the model becomes active or inactive.
    auto shown = std::make_shared<Shown>();
    const auto activate = [shown](bool active) {
        for (const VLCommitViewModelPtr &row : shown->rows) {
            if (row->isActive() != active)
                row->setActive(active);
        }
    };
    // Only rows that were shown can be active, so only they are looked at when the range moves.
    bindings.add(rx::combineLatest(rangeProperty.values().distinctUntilChanged(), nonEmptyNodes)
                     .subscribeNext([weak, shown, activate](const std::tuple<VLRange, Nodes> &value) {
                         auto self = weak.lock();
                         if (!self)
                             return;
                         const auto &[range, nodes] = value;
                         // A range can still belong to a longer list. One that starts beyond the
                         // end is ignored, and the rows shown before keep their state until a
                         // fitting range arrives.
                         if (range.location < 0 || range.location >= nodes.size())
                             return;
                         // Clipped to the list: with 10 nodes, location 8 and length 5, the end is
                         // min(10, 13) = 10, so rows 8 and 9 are visible. A negative length counts
                         // as 0.
                         const qsizetype end =
                             std::min(nodes.size(), range.location + std::max<qsizetype>(range.length, 0));
                         Rows visible;
                         for (qsizetype i = range.location; i < end; ++i) {
                             if (const auto row = nodes[i]->representedObjectAs<VLCommitViewModel>())
                                 visible << row;
                         }
                         // Has to run before the shown rows are replaced: afterwards nothing here
                         // would remember a row that scrolled away, and it would stay active.
                         for (const VLCommitViewModelPtr &row : shown->rows) {
                             if (!visible.contains(row) && row->isActive())
                                 row->setActive(false);
                         }
                         // Assigned before activate(), which walks the shown rows and would
                         // otherwise treat the old ones.
                         shown->rows = visible;
                         activate(self->isActive());
                     }));
    bindings.add(active().values().distinctUntilChanged().subscribeNext(activate));

    // What stays on screen reads its files, so that its disclosure shows; rows that only scroll past
    // (a fling, the End key, a dragged scroll bar) give the repository no work.
    bindings.add(rx::combineLatest(rangeProperty.values().distinctUntilChanged(), nonEmptyNodes)
                     .debounce(fileReadDelay, schedulers.fileReads)
                     .deliverOn(schedulers.main)
                     .subscribeNext([weak](const std::tuple<VLRange, Nodes> &value) {
                         auto self = weak.lock();
                         if (!self)
                             return;
                         const auto &[range, nodes] = value;
                         if (range.location < 0 || range.location >= nodes.size())
                             return;
                         const qsizetype end =
                             std::min(nodes.size(), range.location + std::max<qsizetype>(range.length, 0));
                         for (qsizetype i = range.location; i < end; ++i)
                             self->loadChildrenOfNode(nodes[i]);
                     }));
}

void VLCommitListViewModel::loadRemainingCommits() const
{
    if (!loadRemainingCommand)
        return;
    // A counter and not a flag, because loads may overlap: after two calls it is 2, the first end
    // makes it 1, and paging stays paused until the second end brings it to 0.
    remainingLoads.set(remainingLoads.get() + 1);
    const std::weak_ptr<const VLCommitListViewModel> weak = weak_from_this();
    // Runs once per load, on the error or on the completion, and so balances the increment.
    // Counting up before execute() keeps this right even when the command fails at once.
    const auto ended = [weak] {
        if (const auto self = weak.lock())
            self->remainingLoads.set(self->remainingLoads.get() - 1);
    };
    // Its commits reach the list through the graph; only the end of the load matters here.
    loadRemainingCommand->execute()
        .ignoreValues()
        .deliverOn(schedulers.main)
        .subscribe(
            {},
            [ended](const Error &error) {
                VL_LOG(QStringLiteral("Error fetching the remaining commits: %1").arg(qrv_description(error)));
                ended();
            },
            ended);
}

std::optional<qsizetype> VLCommitListViewModel::pagingRequest(VLRange visibleRange, qsizetype commitCount)
{
    if (commitCount <= 0)
        return std::nullopt;
    // Unsigned, as the list counts: below 25 commits the difference wraps and nothing is asked for.
    const auto reached = quint64(visibleRange.location) + quint64(visibleRange.length);
    const quint64 threshold = quint64(commitCount) - quint64(pagingDistance);
    // With the distance of 25 and 100 commits the threshold is 75: rows 40 to 69 reach 70 and ask
    // for nothing, rows 50 to 79 reach 80 and ask. The returned count identifies the request, so
    // that bindPaging() can tell a repeated one from a new one.
    if (reached >= threshold)
        return commitCount;
    return std::nullopt;
}

void VLCommitListViewModel::bindPaging(const rx::Signal<SharedCommits> &commits, const LoadCommand &loadCommitsCommand)
{
    if (!loadCommitsCommand)
        return;
    // Kept across events: the list length last asked for, and how many failures in a row occurred
    // at one length. The initial -1 equals no request, since requests are positive.
    struct Paging {
        std::optional<qsizetype> lastRequest;
        qsizetype failedCount = -1;
        int failures = 0;
    };
    auto paging = std::make_shared<Paging>();
    const std::weak_ptr<rx::Command<rx::Unit, VLComparisonGraphCommits>> weakCommand = loadCommitsCommand;
    const rx::SchedulerPtr main = schedulers.main;
    // The command's enabled state stands for "idle": a request made while it runs would be refused,
    // so it waits, and is made once the command is idle again. Pages also wait while the rest of the
    // history loads: at the end of the list each page would be asked for meanwhile, and each made a
    // new list of the whole lane so far.
    const rx::Signal<bool> idle =
        rx::combineLatest(loadCommitsCommand->enabled().distinctUntilChanged(), remainingLoads.values())
            .map([](const std::tuple<bool, int> &state) { return std::get<0>(state) && std::get<1>(state) == 0; })
            .distinctUntilChanged();
    // Only the number of commits takes part: each value combined here is copied on the way, and
    // a long history's list took a copy of every commit at each move of the visible rows.
    const rx::Signal<qsizetype> commitCount =
        commits.map([](const SharedCommits &list) { return list ? qsizetype(list->size()) : qsizetype(0); });
    bindings.add(
        rx::combineLatest(rangeProperty.values().distinctUntilChanged(), commitCount.deliverOn(main), idle)
            .deliverOn(main)
            .subscribeNext([paging, weakCommand, main](const std::tuple<VLRange, qsizetype, bool> &value) {
                const auto &[range, listed, idle] = value;
                if (!idle)
                    return;
                // At the end of the history a page adds nothing, so the length stays the same and
                // equals the last request; this check then stops an endless series of loads.
                const std::optional<qsizetype> request = pagingRequest(range, listed);
                if (request == paging->lastRequest)
                    return;
                // Also stored when there is no request: scrolling away from the end clears the
                // memory, and coming back may ask again for the same length.
                paging->lastRequest = request;
                const auto command = weakCommand.lock();
                if (!request || !command)
                    return;
                const qsizetype count = *request;
                command->execute().ignoreValues().deliverOn(main).subscribe({}, [paging, count](const Error &error) {
                    VL_LOG(QStringLiteral("Error fetching more commits: %1").arg(qrv_description(error)));
                    // The range or the length has moved on meanwhile, so this failure says nothing
                    // about the request that counts now.
                    if (paging->lastRequest != count)
                        return;
                    // A refusal means that the command was busy and nothing was loaded, so it is
                    // retried without counting towards the limit of three.
                    const bool refused =
                        error.domain() == rx::CommandErrorDomain && error.code() == rx::CommandErrorNotEnabled;
                    if (!refused) {
                        // Failures at length 100 count 1, 2, 3; a failure at length 150 starts
                        // again at 1. At the third one lastRequest stays set, so the same length
                        // is not asked for again while the range remains near the end.
                        paging->failures = paging->failedCount == count ? paging->failures + 1 : 1;
                        paging->failedCount = count;
                        if (paging->failures >= 3)
                            return;
                    }
                    // Asked for again when the command is next idle.
                    paging->lastRequest.reset();
                });
            }));
}

// ---- Selection and its items

VLCommitListViewModel::Selection VLCommitListViewModel::selectionOfNode(const VLTreeNodePtr &node)
{
    if (!node)
        return {};
    if (auto row = node->representedObjectAs<VLCommitViewModel>())
        return {row, nullptr};
    // What is left is a file row, whose commit is the node directly above it. If that node is
    // gone, the commit is null, and the result is handled like no selection.
    const VLTreeNodePtr parent = node->parentNode();
    return {parent ? parent->representedObjectAs<VLCommitViewModel>() : nullptr,
            node->representedObjectAs<VLChangedFileViewModel>()};
}

VLTreeNodePtr VLCommitListViewModel::commitNodeOfNode(const VLTreeNodePtr &node)
{
    // Starts with the node itself, so a commit node is its own answer, and a file node leads to
    // the commit above it.
    for (VLTreeNodePtr current = node; current; current = current->parentNode()) {
        if (current->representedObjectAs<VLCommitViewModel>())
            return current;
    }
    return nullptr;
}

VLCommitViewModelPtr VLCommitListViewModel::commitRowOfNode(const VLTreeNodePtr &node)
{
    const VLTreeNodePtr commitNode = commitNodeOfNode(node);
    return commitNode ? commitNode->representedObjectAs<VLCommitViewModel>() : nullptr;
}

QString VLCommitListViewModel::selectionText(const VLTreeNodePtr &node)
{
    const Selection selection = selectionOfNode(node);
    // The null string is a signal to the copy commands, which then leave the clipboard untouched.
    if (!selection.commit)
        return QString();
    if (selection.file)
        return selection.file->fileName();
    // Both values go in with one arg() call: chained calls would also replace a "%2" that happens
    // to stand in the summary.
    return QStringLiteral("%1 (%2)").arg(selection.commit->commitSummary(), selection.commit->shortSHA());
}

QString VLCommitListViewModel::selectionSHA(const VLTreeNodePtr &node)
{
    const Selection selection = selectionOfNode(node);
    // A selected file gives the SHA of its commit.
    return selection.commit ? selection.commit->commit()->sha() : QString();
}

rx::Signal<VLCommitListViewModel::Items> VLCommitListViewModel::itemsForFile(const VLCommitViewModelPtr &commit,
                                                                             const QString &path) const
{
    // Plain values are taken out of the row here, because the work below runs on a connection's
    // scheduler and should not reach into main-thread objects.
    const QString sha = commit->commit()->sha();
    const std::shared_ptr<VLUsageTracker> usage = tracker;
    VLDiffUsageCounter counter;
    if (usage)
        counter = [usage] {
            usage->modifyCounts([](VLUsageCounts &counts) { counts.addToCount(VLUsageCounts::LFSDiff); });
        };
    const rx::Signal<VLDiffViewModelPtr> diffs =
        owningRepository->createConcurrentOperation([sha, path, counter](const VLGitConnectionPtr &connection) {
            return connection->commitFromSHA(sha).flattenMap(
                [connection, path, counter](const VLGitCommitHandle &commit) {
                    const VLGitCommitHandle parent = vl_preferredParent(commit);
                    int code = 0;
                    const VLGitTreeHandle right = vl_treeOfCommit(commit, &code);
                    if (!right)
                        return rx::Signal<VLDiffViewModelPtr>::error(vl_gitError(code));
                    VLGitTreeHandle left;
                    // A commit without a parent keeps the left tree null, which is passed on as it
                    // is. An error arises here just when there is a parent whose tree cannot be
                    // read.
                    if (parent && !(left = vl_treeOfCommit(parent, &code)))
                        return rx::Signal<VLDiffViewModelPtr>::error(vl_gitError(code));
                    return connection->fetchDiffOfFile(path, left, right)
                        .flattenMap([connection, counter](const VLGitDiffHandle &diff) {
                            return VLDiffViewModel::loadViewModelsForDiff(diff, connection, counter).take(1);
                        });
                });
        });
    return diffs.take(1)
        .map([path](const VLDiffViewModelPtr &diff) {
            const VLGraphicalDiffstatViewModelPtr diffstat = diff->graphicalDiffstatViewModel();
            // Without a diffstat the header gets a signal that completes without a value, so it
            // has nothing to wait for.
            const auto header = std::make_shared<VLDiffHeaderViewModel>(
                path,
                diffstat ? rx::Signal<VLGraphicalDiffstatViewModelPtr>::just(diffstat)
                         : rx::Signal<VLGraphicalDiffstatViewModelPtr>::empty());
            return Items{std::make_shared<VLDiffHeaderListItem>(header), std::make_shared<VLDiffListItem>(diff)};
        })
        .catchError([](const Error &error) {
            // The failure becomes a signal without values, so that when several files are joined,
            // one unreadable diff is left out and the following ones still load.
            VL_LOG(QStringLiteral("Error loading diff: %1").arg(qrv_description(error)));
            return rx::Signal<Items>::empty();
        });
}

rx::Signal<VLCommitListViewModel::Items> VLCommitListViewModel::itemsForSelection(const Selection &selection) const
{
    // An empty list is sent, not an empty signal: a value is needed to replace the items of the
    // previous selection.
    if (!selection.commit)
        return rx::Signal<Items>::just({});
    // The empty first part gives the fold something to work on even when itemsForFile() yields
    // nothing after an error.
    if (selection.file)
        return itemsForFile(selection.commit, selection.file->fileName())
            .startWith({})
            .aggregate(Items(), [](Items all, const Items &part) { return all + part; });

    const VLCommitViewModelPtr row = selection.commit;
    // Serves as the starting value of the fold below, so the detail comes first, followed by a
    // header and a diff for each loaded file.
    const Items detail{VLCommitDetailViewModel::create(row, owningRepository, copySHACommand)};
    const std::weak_ptr<const VLCommitListViewModel> weak = weak_from_this();
    const QString rowDescription = row->description();
    // A commit whose files cannot be read still shows its detail.
    const rx::Signal<VLCommitViewModel::FileViewModels> files =
        row->fileViewModelsSignal().take(1).catchError([rowDescription](const Error &error) {
            VL_LOG(QStringLiteral("Error loading the files of %1: %2").arg(rowDescription, qrv_description(error)));
            return rx::Signal<VLCommitViewModel::FileViewModels>::just({});
        });
    return files
        .flattenMap([weak, row](const VLCommitViewModel::FileViewModels &fileRows) {
            std::vector<rx::Signal<Items>> loads;
            const auto self = weak.lock();
            if (!self)
                return rx::Signal<Items>::empty();
            for (const VLChangedFileViewModelPtr &file : fileRows) {
                // Counts the loads and not the files looked at, so a file skipped for its missing
                // name does not use up a place.
                if (loads.size() >= size_t(maximumDiffedFiles))
                    break;
                if (file->fileName().isNull()) {
                    VL_LOG(QStringLiteral("Unable to diff %1 because it has a nil file path.")
                               .arg(file->fullDisplayName()));
                    continue;
                }
                loads.push_back(self->itemsForFile(row, file->fileName()));
            }
            // concat() takes up one load after the other, which keeps the diffs in the order of
            // the file rows.
            return rx::concat(std::move(loads));
        })
        .aggregate(detail, [](Items all, const Items &part) { return all + part; });
}

void VLCommitListViewModel::bindSelectedItems()
{
    const rx::SchedulerPtr main = schedulers.main;
    // The delay of 0 still passes through the main scheduler, so several selection changes in
    // quick succession come out as the last one.
    selectionSignal =
        selectionProperty.values().debounce(0, main).map(&selectionOfNode).takeUntil(deallocated()).replayLast();
    const std::weak_ptr<const VLCommitListViewModel> weak = weak_from_this();
    // Waits until the selection rests, then loads. switchToLatest() drops the load of the former
    // selection, so its late diffs cannot show up under the new one.
    itemsSignal = selectionSignal.debounce(selectionDelay, main)
                      .map([weak](const Selection &selection) {
                          const auto self = weak.lock();
                          return self ? self->itemsForSelection(selection) : rx::Signal<Items>::empty();
                      })
                      .switchToLatest()
                      .deliverOn(main);
}

void VLCommitListViewModel::makeCopyCommands()
{
    // Starts with false because the debounced selection has no value yet; until it has one, the
    // commands are disabled.
    const rx::Signal<bool> hasCommit =
        selectionSignal.map([](const Selection &selection) { return selection.commit != nullptr; })
            .startWith(false)
            .distinctUntilChanged();
    const std::weak_ptr<const VLCommitListViewModel> weak = weak_from_this();
    const rx::SchedulerPtr main = schedulers.main;
    const auto makeCommand = [weak, hasCommit, main](QString (*textOf)(const VLTreeNodePtr &)) {
        return VLPasteboardCommand(hasCommit, [weak, textOf, main](QClipboard *const &pasteboard) {
            const auto self = weak.lock();
            if (!self)
                return rx::Signal<QString>::empty();
            // Read from the property when the command runs, as selectionSignal lags behind by its
            // debounce and could still hold the node before.
            const QString text = textOf(self->selectionProperty.get());
            if (text.isNull())
                return rx::Signal<QString>::empty();
            return rx::Signal<QString>::create([pasteboard, text, main](const rx::SubscriberPtr<QString> &subscriber) {
                // The clipboard belongs to the GUI thread in Qt, so it is touched on the main
                // scheduler, wherever the command was subscribed.
                return main->schedule([pasteboard, text, subscriber] {
                    // Without a clipboard the text is still sent, so the command's result does not
                    // depend on one.
                    if (pasteboard) {
                        pasteboard->clear();
                        pasteboard->setText(text);
                    }
                    subscriber->sendNext(text);
                    subscriber->sendCompleted();
                });
            });
        });
    };
    copyCommand = makeCommand(&selectionText);
    copySHACommand = makeCommand(&selectionSHA);
}
