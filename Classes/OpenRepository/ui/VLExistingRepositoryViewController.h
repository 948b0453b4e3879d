#pragma once

#include "Branches/VLBranchesListViewModel.h"
#include "History/VLComparisonGraphSelection.h"
#include "History/VLComparisonGraphViewModel.h"
#include "OpenRepository/VLExistingRepositoryViewModel.h"
#include "Reactive/Reactive.h"
#include "Views/VLListItemViewModel.h"
#include "Views/VLViewController.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class VLBranchesPopoverViewController;
class VLChangesViewController;
class VLChangesetViewController;
class VLPushRepositoryViewModel;
class VLTutorialPopover;

// The content of a main window while the selected repository is open: the comparison graph strip
// on top, and below it the changeset split view whose source pane holds the changes pane or the
// history list, whichever the graph's selection asks for (the uncommitted changes or nothing: the
// changes; a commit, a range or a lane: the history). The source controllers are made once and
// reused for every selection.
//
// It also owns the repository's one branch list model and the toolbar's branch chooser (every
// branch chosen there is checked out, one checkout after another; a failed one is shown and later
// choices still check out), hands the repository commands' errors to the window's error sheet,
// turns sign-in requests into the application's sign-in alert, shows a notice while publishing,
// counts merges and merge conflicts (a conflicted merge switches to the changes), and picks the
// first selection in the graph each time the checked-out branch changes: the uncommitted changes
// when the work tree has changes, else the newest commit of the current lane (or of the compare
// lane) once the lanes have loaded. A decision still waiting when the branch changes again is
// dropped for the newer one.
//
// The graph strip is the comparison graph page (VLComparisonGraphView) unless another is set with
// setComparisonGraphViewFactory; the history source is the history tab (historyTabSource) unless
// another is set with setHistorySourceFactory. Selecting the current branch, a commit or the
// uncommitted changes sets the graph model's selection, which the strip shows. Main thread only.
class VLExistingRepositoryViewController : public VLViewController {
    Q_OBJECT
public:
    // What the history source is made from.
    struct HistoryInputs {
        VLRepositoryPtr repository;
        // The graph's selection, its current value first.
        rx::Signal<VLComparisonGraphSelectionPtr> selection;
        rx::Signal<VLSharedComparisonGraphCommits> localCommits;
        // Loads the next older commits of the selected lane.
        std::shared_ptr<rx::Command<rx::Unit, VLComparisonGraphCommits>> loadCommits;
        // Loads every older commit of the selected lane in one pass.
        std::shared_ptr<rx::Command<rx::Unit, VLComparisonGraphCommits>> loadRemainingCommits;
        // Selects the commit with the SHA in the graph.
        std::shared_ptr<rx::Command<QString, rx::Unit>> selectCommit;
        std::shared_ptr<VLUsageTracker> usageTracker;
    };
    // The history source: its controller, the items it selects for the changeset's detail list,
    // and how the keyboard focus goes to its commit list.
    struct HistorySource {
        std::shared_ptr<VLViewController> controller;
        rx::Signal<QList<VLListItemPtr>> selectedItems;
        std::function<void()> focusCommitList;
    };
    using HistorySourceFactory = std::function<HistorySource(const HistoryInputs &)>;
    // Makes the graph strip's widget for the graph model (the page by default).
    using ComparisonGraphViewFactory = std::function<QWidget *(const VLComparisonGraphViewModelPtr &)>;
    // Shows the publish options for a push model; the screen passes every confirmed model to publish.
    using PublishSheetPresenter = std::function<rx::Signal<std::shared_ptr<VLPushRepositoryViewModel>>(
        QWidget *view, const std::shared_ptr<VLPushRepositoryViewModel> &)>;

    // The height of the graph strip, unless its widget fixes one of its own.
    static constexpr int graphStripHeight = 96;

    // The view model must not be null.
    explicit VLExistingRepositoryViewController(const VLExistingRepositoryViewModelPtr &viewModel,
                                                QObject *parent = nullptr);
    ~VLExistingRepositoryViewController() override;

    // Process-wide defaults for the screens made afterwards.
    static void setHistorySourceFactory(HistorySourceFactory factory);
    static void setComparisonGraphViewFactory(ComparisonGraphViewFactory factory);
    static void setPublishSheetPresenter(PublishSheetPresenter presenter);
    // The empty history pane (no items, nothing to focus).
    static HistorySource emptyHistorySource(const HistoryInputs &inputs);
    // The history tab over the inputs, with the program's user cache (the default).
    static HistorySource historyTabSource(const HistoryInputs &inputs);
    // A plain strip, for tests that need no page.
    static QWidget *plainComparisonGraphView(const VLComparisonGraphViewModelPtr &viewModel);

    VLExistingRepositoryViewModelPtr existingRepositoryViewModel() const
    {
        return viewModelAs<VLExistingRepositoryViewModel>();
    }
    const VLRepositoryPtr &repository() const { return shownRepository; }
    // The repository's display name, as the window's title.
    const rx::ReadOnlyProperty<QString> &title() const { return titleProperty; }

    // Made when the view loads.
    const VLComparisonGraphViewModelPtr &comparisonGraphViewModel();
    VLBranchesListViewModelPtr branchesPopoverViewModel();
    const std::shared_ptr<VLBranchesPopoverViewController> &branchesPopoverViewController();
    const std::shared_ptr<VLChangesViewController> &changesViewController();
    const std::shared_ptr<VLViewController> &historyViewController();
    const std::shared_ptr<VLChangesetViewController> &changesetViewController();
    QWidget *comparisonGraphView();
    QWidget *contentView();

    // The selection in the graph.
    void selectUncommittedChanges();
    void selectCurrentBranch();
    void selectCommitWithSHA(const QString &sha);

    // Actions. A tab chosen by the user wins over the first selection the screen makes once the
    // status and the graph are read; History chosen before the graph is read shows the current
    // branch as soon as it is.
    void switchToChangesTab();
    void switchToCommitsTab();
    void focusCommitMessageField();
    void undoMostRecentCommit();
    bool canUndoMostRecentCommit() const;
    void showPublishSheetWithViewModel(const std::shared_ptr<VLPushRepositoryViewModel> &pushViewModel);
    // Hands the focus to the changeset view.
    bool becomeFirstResponder();

    // The window's events the tutorial waits for: the create-branch popover shown and the
    // pull-request panel toggled (none until given).
    void setTutorialButtonSignals(rx::Signal<rx::Unit> branchButtonClicked, rx::Signal<rx::Unit> PRButtonClicked);
    // The run of the tutorial while the tutorial repository is shown: made each time the view has
    // appeared, dismissed and dropped when it is about to go. Null otherwise.
    VLTutorialPopover *tutorialPopover() const { return tutorial.get(); }

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;

private:
    void bindErrors();
    void makeHistory();
    void bindSourceChoice();
    void embedChangeset();
    void countMerges();
    void pickFirstSelectionForEachBranch();
    void showCurrentBranchHistory();
    void noteTabChosen();
    // The selection to make once the lanes of the graphs have loaded: the newest commit's SHA, or
    // a null string for the uncommitted changes.
    static rx::Signal<QString> firstCommitSHAOnceLoaded(const rx::Signal<VLComparisonGraphPtr> &graphs);
    void checkOut(const VLBranchViewModelPtr &row);
    void presentCommandError(const Error &error);

    const VLRepositoryPtr shownRepository;
    rx::ReadOnlyProperty<QString> titleProperty;
    VLComparisonGraphViewModelPtr graphModel;
    VLBranchesListViewModelPtr branchesList;
    std::shared_ptr<VLBranchesPopoverViewController> branchesPopover;
    std::shared_ptr<VLChangesViewController> changes;
    HistorySource history;
    std::shared_ptr<VLChangesetViewController> changeset;
    std::shared_ptr<rx::Command<rx::Unit, VLComparisonGraphCommits>> loadCommitsCommand;
    std::shared_ptr<rx::Command<rx::Unit, VLComparisonGraphCommits>> loadRemainingCommitsCommand;
    std::shared_ptr<rx::Command<QString, rx::Unit>> selectCommitCommand;
    QPointer<QWidget> graphStrip;
    QPointer<QWidget> content;
    int checkoutsRunning = 0;
    rx::SerialDisposable pendingFirstSelection;
    // Whether the first selection of the branch is still to be made; whether a branch was seen;
    // whether the user chose a tab before the first one was.
    bool firstSelectionOpen = true;
    bool firstBranchSeen = false;
    bool tabChosenBeforeFirstBranch = false;
    // History chosen before the graph was read, waiting for it.
    rx::SerialDisposable pendingHistory;
    rx::Signal<rx::Unit> tutorialBranchButtonClicked = rx::Signal<rx::Unit>::never();
    rx::Signal<rx::Unit> tutorialPRButtonClicked = rx::Signal<rx::Unit>::never();
    std::unique_ptr<VLTutorialPopover> tutorial;
    rx::CompoundDisposable lifetime;
};
