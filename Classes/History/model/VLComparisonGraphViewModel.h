#pragma once

#include "Branches/VLBranchesListViewModel.h"
#include "Commits/VLCommitViewModel.h"
#include "GitEngine/VLBranch.h"
#include "GitEngine/VLGitBranch.h"
#include "GitEngine/VLRepository.h"
#include "History/VLComparisonGraph.h"
#include "History/VLComparisonGraphSelection.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// A SHA as the graph page passes it: absent when the page passed nothing or the script's "null" or
// "undefined" (what the page's missing values turn into on their way here), else unchanged.
std::optional<QString> VLSanitizedGraphSHA(const std::optional<QString> &sha);

class VLComparisonGraphViewModel;
using VLComparisonGraphViewModelPtr = std::shared_ptr<VLComparisonGraphViewModel>;

// The model behind the comparison-graph strip of an open repository. It shows what its inputs give
// (the graph, the current branch, the pull-request flag) and runs the commands they hand it (sync,
// push, pull, the merge of the compare branch, choosing the compare branch), and adds three things
// of its own:
// - the user's selection in the graph, carried over to the new lane object each time the graph is
//   replaced, so it never points into a graph that is gone;
// - the title of the action that runs ("Updating", "Pushing", "Pulling", or the sync's status), the
//   most recently started one winning, absent once that one ends, and a title shown only when no
//   other follows it within 0.1 s;
// - the answers to the page's requests for older commits of a lane: from the loaded commits when it
//   can, else by loading the next batch. Every request is answered, also when loading fails (then with
//   no list), so the page never waits for nothing.
//
// Main thread only. Its observations end with it; they do not keep it alive.
class VLComparisonGraphViewModel : public rx::ViewModel {
public:
    // The page's answer for older commits: a list of commits (newest first), or none when there is
    // nothing to add.
    using CommitsCallback = std::function<void(std::optional<VLComparisonGraphCommits>)>;

    // What the strip reads and runs, handed in by whoever makes it (the open repository screen, from
    // its repository's view model). Every field must be given. The model keeps them, and with them
    // whatever they hold, as long as it lives.
    struct Inputs {
        VLRepositoryPtr repository;
        // The graph of the moment; null before the first. Main thread.
        std::function<VLComparisonGraphPtr()> comparisonGraph;
        // Every graph as it is published on the main thread, the current one first.
        rx::Signal<VLComparisonGraphPtr> comparisonGraphs;
        // The checked-out branch (none when HEAD is detached or unborn), its latest value first.
        rx::Signal<std::optional<VLGitBranch>> currentBranch;
        // YES while the window shows the pull-request panel, the current value first.
        rx::Signal<bool> creatingPullRequest;
        // The sync's title while it runs ("Syncing", or "Publishing" for a publish), the current
        // value first.
        rx::Signal<QString> syncStatus;
        // Sync (or publish without a remote), push and pull.
        rx::Command<rx::Unit, double> sync;
        rx::Command<rx::Unit, double> push;
        rx::Command<rx::Unit, double> pull;
        // Sets the compare branch (executed with a branch) or removes it (executed with null).
        rx::Command<VLBranchPtr, VLBranchPtr> selectCompareBranch;
        // Whether a merge may run, and one run of the merge of the compare branch of that moment into
        // the current branch (YES when it stopped with conflicts); called when the update runs.
        rx::Signal<bool> mergeEnabled;
        std::function<rx::Signal<bool>()> mergeCompareBranch;
        // The next batch of older commits of the lane of the graph (newest first), delivered on the
        // main thread.
        std::function<rx::Signal<VLComparisonGraphCommits>(const VLComparisonGraphBranchPtr &,
                                                           const VLComparisonGraphPtr &)>
            loadEarlierCommits;
    };

    // The commands whose runs make the action title, and the sync's status texts.
    struct ActionCommands {
        rx::Command<rx::Unit, bool> update;
        rx::Command<rx::Unit, double> sync;
        // The sync's title while it runs ("Syncing", or "Publishing" for a publish).
        rx::Signal<QString> syncStatus;
        rx::Command<rx::Unit, double> push;
        rx::Command<rx::Unit, double> pull;
    };

    // The branch list model must be given. The scheduler is where the action title waits its 0.1 s
    // and is delivered (tests pass a virtual clock).
    VLComparisonGraphViewModel(Inputs inputs, const VLBranchesListViewModelPtr &branchesListViewModel,
                               const rx::SchedulerPtr &scheduler = rx::Scheduler::mainThread());
    ~VLComparisonGraphViewModel() override;

    // The branch list the compare-branch chooser shows.
    const VLBranchesListViewModelPtr &branchesListViewModel() const { return branchesList; }
    // The graph of the moment (null before the first), and every graph as it is published, the
    // current one first.
    VLComparisonGraphPtr comparisonGraph() const { return given.comparisonGraph(); }
    const rx::Signal<VLComparisonGraphPtr> &comparisonGraphSignal() const { return given.comparisonGraphs; }
    // The sync command (sync, or publish without a remote).
    const rx::Command<rx::Unit, double> &syncCommand() const { return given.sync; }
    // Merges the compare branch of the moment into the current branch; enabled while a merge may
    // run. Sends YES when the merge stopped with conflicts.
    const rx::Command<rx::Unit, bool> &updateCommand() const { return *update; }
    // The title of the running sync, push, pull or update; absent when none runs.
    const rx::ReadOnlyProperty<std::optional<QString>> &actionTitle() const { return actionTitleProperty; }
    // What is selected in the graph; null for nothing. Set by the page bridge and the screen.
    const rx::Property<VLComparisonGraphSelectionPtr> &selection() const { return selectionProperty; }
    void setSelection(const VLComparisonGraphSelectionPtr &selection) const { selectionProperty.set(selection); }
    // Sets the compare branch (executed with a branch) or removes it (executed with null).
    const rx::Command<VLBranchPtr, VLBranchPtr> &selectCompareBranchCommand() const
    {
        return given.selectCompareBranch;
    }
    // YES while the window shows the pull-request panel.
    const rx::ReadOnlyProperty<bool> &creatingPullRequest() const { return creatingPullRequestProperty; }
    const VLRepositoryPtr &repository() const { return given.repository; }
    // The checked-out branch; none when HEAD is detached or unborn.
    const rx::ReadOnlyProperty<std::optional<VLGitBranch>> &currentBranch() const { return currentBranchProperty; }

    // The hover popover's model of the commit with the SHA in the current graph: one new commit view
    // model, then completion; completion alone when the SHA is absent or not in the graph.
    rx::Signal<VLCommitViewModelPtr> viewModelForCommitWithSHA(const std::optional<QString> &sha) const;

    // The page's request for the commits of the lane older than the SHA (absent: from the start of
    // the lane). Answers at once from the loaded commits when it can, else after loading the lane's
    // next batch; with no list when the lane is unknown, the SHA is not where loading continues, or
    // loading failed (which is logged). The name must not be null.
    void commitsOnBranchWithName(const QString &name, const std::optional<QString> &sha,
                                 const CommitsCallback &callback) const;

    // The action title made from the commands' runs: each run sends its title while it lasts and
    // absent when it ends; the run started last is followed; a value passes only when no newer one
    // follows within 0.1 s on the scheduler, where it is delivered.
    static rx::Signal<std::optional<QString>> actionTitleSignal(const ActionCommands &commands,
                                                                const rx::SchedulerPtr &scheduler);

private:
    void bindActionTitle();
    void keepSelectionValid();
    void loadEarlierCommits(const VLComparisonGraphBranchPtr &branch, const std::optional<QString> &sha,
                            const CommitsCallback &callback) const;

    const Inputs given;
    const VLBranchesListViewModelPtr branchesList;
    const rx::SchedulerPtr titleScheduler;

    std::optional<rx::Command<rx::Unit, bool>> update;

    rx::Property<std::optional<QString>> actionTitleProperty;
    rx::Property<VLComparisonGraphSelectionPtr> selectionProperty;
    rx::Property<bool> creatingPullRequestProperty{false};
    rx::Property<std::optional<VLGitBranch>> currentBranchProperty;

    rx::CompoundDisposable lifetime;
};
