#pragma once

#include "Accounts/VLVantrelUserCache.h"
#include "Commits/VLCommitDetailViewModel.h"
#include "Commits/VLCommitViewModel.h"
#include "Commits/VLComparisonGraphCommit.h"
#include "Extensions/VLRange.h"
#include "GitEngine/VLRepository.h"
#include "History/VLCommitNodes.h"
#include "History/VLTreeNode.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"
#include "Views/VLListItemViewModel.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class VLChangedFileViewModel;
class VLUsageTracker;

// Where the commit list waits and delivers (tests pass virtual clocks).
struct VLCommitListSchedulers {
    rx::SchedulerPtr main = rx::Scheduler::mainThread();
    rx::SchedulerPtr dates = VLCommitViewModel::defaultDateScheduler();
    // Where the rows on screen wait for scrolling to rest before they read their files.
    rx::SchedulerPtr fileReads = rx::Scheduler::mainThread();
};

class VLCommitListViewModel;
using VLCommitListViewModelPtr = std::shared_ptr<VLCommitListViewModel>;

// The model behind the history list: the commits of the lane selected in the graph, newest first,
// as commit rows and outline nodes whose children are the files each commit changed. It keeps its
// nodes when the history only grows at either end, activates the rows on screen, asks for older
// history when the visible rows near the end, turns the selected node into the items shown beside
// the list (the commit's detail followed by each file's diff, or one file's diff), and copies the
// selection's text or SHA.
//
// - A commit's node, and its row, are made when first shown, selected or asked for, so a long
//   history costs the list of its commits; a commit that stays in the list keeps its row (and so
//   its loaded files and its date) when the list is replaced.
// - A row's file list is read only once its row has stayed on screen while the visible rows rested
//   for fileReadDelay (or its commit is selected): rows that scroll past read nothing.
// - A page of older commits is asked for once the visible rows reach the last 25 positions (never
//   with fewer than 25 commits); a request that the command refuses because it is busy, or that
//   fails, is made again once the command is idle, at most three times in a row after failures.
// - The rest of the history, however long, is asked for in one request when the user goes to its
//   end (loadRemainingCommits), rather than page by page.
// - A commit whose file list cannot be read shows its detail alone; a commit shows the diffs of
//   its first 100 files at most.
//
// Main thread only.
class VLCommitListViewModel : public rx::ViewModel, public std::enable_shared_from_this<VLCommitListViewModel> {
    struct Private {};

public:
    using Commits = std::optional<VLComparisonGraphCommits>;
    // A commit list passed on by sharing it (null: no list). Each stage that passes a list on keeps
    // or forwards a copy; a million commits are sixteen megabytes of pointers and a million counts
    // to change at each such copy, on the main thread.
    using SharedCommits = VLSharedComparisonGraphCommits;
    using LoadCommand = std::shared_ptr<rx::Command<rx::Unit, VLComparisonGraphCommits>>;
    using Rows = QList<VLCommitViewModelPtr>;
    using Nodes = VLCommitNodes;
    using Items = QList<VLListItemPtr>;
    // The SHAs of the local commits, the set a row asks whether it is in.
    using SHASetPtr = std::shared_ptr<const QSet<QString>>;

    using Schedulers = VLCommitListSchedulers;

    // Visible rows within this many positions of the end ask for more.
    static constexpr qsizetype pagingDistance = 25;
    // The quiet time after a selection before its diffs are loaded.
    static constexpr double selectionDelay = 0.08;
    // The quiet time after the visible rows last moved before the rows on screen read their files.
    static constexpr double fileReadDelay = 0.15;
    // A selected commit shows the diffs of its first files only: a commit of 100,000 files would
    // otherwise keep the repository busy for minutes and the list of items would be unusable.
    static constexpr int maximumDiffedFiles = 100;

    // The placeholder text holds the primary and the secondary line, separated by one line break.
    // The load command and the usage tracker may be null.
    static VLCommitListViewModelPtr create(const VLRepositoryPtr &repository, const rx::Signal<Commits> &commitsSignal,
                                           const rx::Signal<VLSharedComparisonGraphCommits> &localCommitsSignal,
                                           const LoadCommand &loadCommitsCommand,
                                           const std::shared_ptr<VLUsageTracker> &usageTracker,
                                           const VLVantrelUserCachePtr &userCache, const QString &placeholderText,
                                           Schedulers schedulers = {});
    // The same with lists that are shared, not copied, on their way.
    static VLCommitListViewModelPtr
    create(const VLRepositoryPtr &repository, const rx::Signal<SharedCommits> &commitsSignal,
           const rx::Signal<VLSharedComparisonGraphCommits> &localCommitsSignal, const LoadCommand &loadCommitsCommand,
           const std::shared_ptr<VLUsageTracker> &usageTracker, const VLVantrelUserCachePtr &userCache,
           const QString &placeholderText, Schedulers schedulers = {});
    // Whether two lists hold the same commits in the same order (the very list, or equal commits).
    static bool sameCommits(const SharedCommits &a, const SharedCommits &b);
    VLCommitListViewModel(Private, const VLRepositoryPtr &repository,
                          const std::shared_ptr<VLUsageTracker> &usageTracker, const VLVantrelUserCachePtr &userCache,
                          const QString &placeholderText, Schedulers schedulers);
    ~VLCommitListViewModel() override;

    const VLRepositoryPtr &repository() const { return owningRepository; }
    const VLVantrelUserCachePtr &userCache() const { return users; }

    // The latest commit list (none: no list).
    const rx::ReadOnlyProperty<SharedCommits> &commits() const { return commitsProperty; }
    // The row of a commit of the list, made on first use and kept while the commit stays listed.
    VLCommitViewModelPtr commitViewModelForCommit(const VLComparisonGraphCommitPtr &commit) const;
    // The outline's top-level nodes, one per commit (keyed by its SHA).
    const rx::ReadOnlyProperty<Nodes> &treeNodes() const { return nodesProperty; }
    // The selected node: a commit node, a file node or none.
    const rx::Property<VLTreeNodePtr> &selectedTreeNode() const { return selectionProperty; }
    void setSelectedTreeNode(const VLTreeNodePtr &node) const { selectionProperty.set(node); }
    // A selection the user made in the list (also sets selectedTreeNode); only these go back to
    // the graph.
    void userDidSelectTreeNode(const VLTreeNodePtr &node) const;
    rx::Signal<VLTreeNodePtr> userSelectedTreeNodes() const { return userSelections.signal(); }

    // The command that loads every older commit of the lane in one pass (none: going to the end
    // pages as scrolling does). Set once, before the list is shown.
    void setLoadRemainingCommitsCommand(const LoadCommand &command) { loadRemainingCommand = command; }
    // Asks for the rest of the history at once: the user went to its end. Refused requests (the
    // command is busy) and failures are logged and dropped; going to the end again asks again.
    void loadRemainingCommits() const;

    // The outline rows in view (file rows of expanded commits count).
    const rx::Property<VLRange> &visibleRange() const { return rangeProperty; }
    void setVisibleRange(VLRange range) const { rangeProperty.set(range); }

    // The items to show for the latest selection.
    const rx::Signal<Items> &selectedItemsSignal() const { return itemsSignal; }
    // YES while there are no commits.
    const rx::Signal<bool> &showPlaceholder() const { return placeholderSignal; }
    const QString &primaryPlaceholderText() const { return primaryText; }
    const QString &secondaryPlaceholderText() const { return secondaryText; }

    // "<summary> (<short SHA>)" of the selected commit, or the selected file's name.
    const VLPasteboardCommand &writeSelectionToPasteboardCommand() const { return copyCommand; }
    // The selected commit's full SHA.
    const VLPasteboardCommand &writeSelectionSHAToPasteboardCommand() const { return copySHACommand; }

    // The texts the copy commands write for a selection.
    static QString selectionText(const VLTreeNodePtr &node);
    static QString selectionSHA(const VLTreeNodePtr &node);
    // The commit row of a node: itself, or the commit above a file node.
    static VLCommitViewModelPtr commitRowOfNode(const VLTreeNodePtr &node);
    static VLTreeNodePtr commitNodeOfNode(const VLTreeNodePtr &node);

    // The nodes for a new commit list, given the previous nodes: the previous nodes stay when the
    // list only grew at either end, else every node is new (made by the maker when first used).
    using NodeMaker = VLCommitNodes::NodeMaker;
    static Nodes mergeTreeNodes(const Nodes &previous, const VLComparisonGraphCommits &commits,
                                const NodeMaker &makeNode);
    // The same for a shared list, whose new nodes share it where they are most of it.
    static Nodes mergeTreeNodes(const Nodes &previous, const SharedCommits &commits, const NodeMaker &makeNode);
    // The number of commits to ask for more at: n when location + length reaches n − 25 (never
    // below 25 commits), else none.
    static std::optional<qsizetype> pagingRequest(VLRange visibleRange, qsizetype commitCount);

    // Starts reading the node's file list (once); its children are set when it arrives with more
    // than one file. The outline is told through childNodesChanged.
    void loadChildrenOfNode(const VLTreeNodePtr &node) const;
    rx::Signal<VLTreeNodePtr> childNodesChanged() const { return childrenSubject.signal(); }

private:
    struct Selection {
        VLCommitViewModelPtr commit;
        std::shared_ptr<VLChangedFileViewModel> file;
        bool operator==(const Selection &other) const { return commit == other.commit && file == other.file; }
    };

    void bind(const rx::Signal<SharedCommits> &commitsSignal,
              const rx::Signal<VLSharedComparisonGraphCommits> &localCommitsSignal,
              const LoadCommand &loadCommitsCommand);
    void bindActivation();
    void bindPaging(const rx::Signal<SharedCommits> &commits, const LoadCommand &loadCommitsCommand);
    void bindSelectedItems();
    void makeCopyCommands();
    rx::Signal<Items> itemsForSelection(const Selection &selection) const;
    rx::Signal<Items> itemsForFile(const VLCommitViewModelPtr &commit, const QString &path) const;
    static Selection selectionOfNode(const VLTreeNodePtr &node);

    const VLRepositoryPtr owningRepository;
    const std::shared_ptr<VLUsageTracker> tracker;
    const VLVantrelUserCachePtr users;
    const Schedulers schedulers;
    QString primaryText;
    QString secondaryText;

    rx::Property<SharedCommits> commitsProperty;
    rx::Signal<SHASetPtr> localSetSignal;
    mutable QHash<QString, VLCommitViewModelPtr> rowsBySHA;
    rx::Property<Nodes> nodesProperty;
    rx::Property<VLTreeNodePtr> selectionProperty;
    rx::Subject<VLTreeNodePtr> userSelections;
    rx::Property<VLRange> rangeProperty;
    LoadCommand loadRemainingCommand;
    // How many loads of the rest of the history run.
    rx::Property<int> remainingLoads{0};
    rx::Subject<VLTreeNodePtr> childrenSubject;
    rx::Signal<Selection> selectionSignal;
    rx::Signal<Items> itemsSignal;
    rx::Signal<bool> placeholderSignal;
    VLPasteboardCommand copyCommand{[](QClipboard *const &) { return rx::Signal<QString>::empty(); }};
    VLPasteboardCommand copySHACommand{[](QClipboard *const &) { return rx::Signal<QString>::empty(); }};
    rx::CompoundDisposable bindings;
};
