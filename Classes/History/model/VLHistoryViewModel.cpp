/*
 * Turns the graph's selection into the commits the list shows, and ties list and graph together
 * with three subscriptions: one loads empty lanes, one moves the list's row after the graph, one
 * sends the user's rows back to the graph. The create method must go in order: the shared commits
 * signal, then the list made from it, then bind, which reads the list. The subscriptions hold the
 * list and the commands weakly, and end when the model goes away.
 */
#include "VLHistoryViewModel.h"

#include "History/VLComparisonGraphBranch.h"
#include "Log.h"

#include <QCoreApplication>

namespace {

// The lane's own list, shared with the lane (which never changes): each graph with a longer lane
// would otherwise have its whole list copied here, and again at each step to the outline.
VLCommitListViewModel::SharedCommits commitsOfSelection(const VLComparisonGraphSelectionPtr &selection)
{
    // Uncommitted changes give no commits even when the selection carries a lane.
    if (!selection || selection->type() == VLComparisonGraphSelectionType::UncommittedChanges || !selection->branch())
        return nullptr;
    const VLComparisonGraphBranchPtr &lane = selection->branch();
    // The pointer shares ownership of the lane but points at its commits, so the list stays valid
    // for as long as a receiver holds it, even after the graph has been replaced.
    return VLCommitListViewModel::SharedCommits(lane, &lane->commits());
}

}  // namespace

QString VLHistoryViewModel::placeholderText()
{
    return QCoreApplication::translate("Localizable", "No New Commits\nexist on this branch");
}

VLComparisonGraphCommitPtr VLHistoryViewModel::firstCommitOfSelection(const VLComparisonGraphSelectionPtr &selection)
{
    // Null when there is nothing to follow. For a range holding c5, c4 and c3 the result is c5; a
    // missing or empty list gives null, so front is never called on an empty list.
    if (!selection)
        return nullptr;
    switch (selection->type()) {
    case VLComparisonGraphSelectionType::Commit:
    case VLComparisonGraphSelectionType::CommitRange:
        if (selection->commits() && !selection->commits()->empty())
            return selection->commits()->front();
        return nullptr;
    case VLComparisonGraphSelectionType::Branch:
        if (selection->branch() && !selection->branch()->commits().empty())
            return selection->branch()->commits().front();
        return nullptr;
    default:
        return nullptr;
    }
}

VLHistoryViewModelPtr VLHistoryViewModel::create(const VLRepositoryPtr &repository,
                                                 const rx::Signal<VLComparisonGraphSelectionPtr> &selectionSignal,
                                                 const rx::Signal<VLSharedComparisonGraphCommits> &localCommitsSignal,
                                                 const VLCommitListViewModel::LoadCommand &loadCommitsCommand,
                                                 const SelectCommitCommand &selectCommitCommand,
                                                 const std::shared_ptr<VLUsageTracker> &usageTracker,
                                                 const VLVantrelUserCachePtr &userCache,
                                                 VLCommitListViewModel::Schedulers schedulers)
{
    VL_ASSERT(!selectionSignal.isNull());
    VL_ASSERT(loadCommitsCommand != nullptr);
    VL_ASSERT(selectCommitCommand != nullptr);
    // The constructor has to be public for make_shared, and the Private tag still keeps other code
    // from calling it.
    auto model = std::make_shared<VLHistoryViewModel>(Private{}, selectCommitCommand);
    // Selections that give the same commits, by the list's own comparison, are dropped, so they
    // don't make the list rebuild. The last value is replayed, so a subscriber that comes later
    // still gets the current lane.
    const rx::Signal<VLCommitListViewModel::SharedCommits> commits =
        selectionSignal.map(&commitsOfSelection)
            .distinctUntilChanged(&VLCommitListViewModel::sameCommits)
            .takeUntil(model->deallocated())
            .replayLast();
    model->commitList =
        VLCommitListViewModel::create(repository, commits, localCommitsSignal, loadCommitsCommand, usageTracker,
                                      userCache, placeholderText(), std::move(schedulers));
    // Kept out of the constructor because it subscribes to the list, which is set just above.
    model->bind(selectionSignal, loadCommitsCommand);
    return model;
}

VLHistoryViewModel::VLHistoryViewModel(Private, const SelectCommitCommand &selectCommitCommand)
    : selectCommand(selectCommitCommand)
{}

VLHistoryViewModel::~VLHistoryViewModel()
{
    bindings.dispose();
}

void VLHistoryViewModel::bind(const rx::Signal<VLComparisonGraphSelectionPtr> &selectionSignal,
                              const VLCommitListViewModel::LoadCommand &loadCommitsCommand)
{
    const rx::Signal<rx::Unit> gone = deallocated();

    // A lane with nothing loaded has its first page loaded, once per change of selection.
    const std::weak_ptr<rx::Command<rx::Unit, VLComparisonGraphCommits>> weakLoad = loadCommitsCommand;
    // Repeats are removed before the filter, so the comparison sees each selection. Going from
    // empty lane A to loaded lane B and back to A, still empty, loads A again; with the filter
    // first, the second A would look like a repeat and be dropped.
    bindings.add(selectionSignal.distinctUntilChanged(&VLComparisonGraphSelection::isEqual)
                     .filter([](const VLComparisonGraphSelectionPtr &selection) {
                         return selection && selection->type() == VLComparisonGraphSelectionType::Branch
                             && selection->branch() && selection->branch()->commits().empty();
                     })
                     .takeUntil(gone)
                     .subscribeNext([weakLoad](const VLComparisonGraphSelectionPtr &) {
                         // The empty error handler makes a failed load end quietly here; the next
                         // change to an empty lane tries again.
                         if (const auto load = weakLoad.lock())
                             load->execute().subscribe({}, [](const Error &) {});
                     }));

    // Graph to list: the row of the selection's (newest) commit, unless that commit's row (or one
    // of its files) is selected already. Not sent back to the graph: it follows the graph.
    const std::weak_ptr<VLCommitListViewModel> weakList = commitList;
    // Runs when either side changes. A commit selected before the list has a row for it is
    // therefore found later, when the nodes that contain it arrive.
    bindings.add(rx::combineLatest(selectionSignal.map(&firstCommitOfSelection), commitList->treeNodes().values())
                     .takeUntil(gone)
                     .subscribeNext(
                         [weakList](const std::tuple<VLComparisonGraphCommitPtr, VLCommitListViewModel::Nodes> &value) {
                             const auto list = weakList.lock();
                             const auto &[commit, nodes] = value;
                             if (!list || !commit)
                                 return;
                             // A negative position means the list has no row for this commit; the
                             // row selected so far then stays.
                             const qsizetype position = nodes.indexOfCommit(commit);
                             const VLTreeNodePtr found = position < 0 ? nullptr : nodes[position];
                             // A selected file node is compared through its commit's node, so a
                             // file under the found commit counts as already there and isn't
                             // replaced by the commit row.
                             if (!found
                                 || found == VLCommitListViewModel::commitNodeOfNode(list->selectedTreeNode().get()))
                                 return;
                             list->setSelectedTreeNode(found);
                         }));

    // List to graph: the commit of each row the user selects.
    const std::weak_ptr<rx::Command<QString, rx::Unit>> weakSelect = selectCommand;
    // A null node means the list lost its selection; it is dropped, so clearing the list leaves
    // the graph's selection alone.
    bindings.add(commitList->userSelectedTreeNodes()
                     .filter([](const VLTreeNodePtr &node) { return node != nullptr; })
                     .takeUntil(gone)
                     .subscribeNext([weakSelect](const VLTreeNodePtr &node) {
                         const VLCommitViewModelPtr row = VLCommitListViewModel::commitRowOfNode(node);
                         const auto select = weakSelect.lock();
                         if (row && select)
                             select->execute(row->commit()->sha()).subscribe({}, [](const Error &) {});
                     }));
}
