/*
 * Joins a repository's comparison graph, its uncommitted changes and its history in one screen.
 * The graph model's selection drives it: showsChanges turns each selection into a choice between
 * the changes and the history controller, and the changeset controller shows that source together
 * with its selected items. User actions, finished merges and the first choice for a branch
 * therefore all work by setting the graph selection. The graph model, history and changeset exist
 * only once the view has loaded, so their accessors load it first. Subscriptions sit in lifetime
 * or in a replaceable pending slot, and the destructor ends them.
 */
#include "VLExistingRepositoryViewController.h"

#include "Accounts/VLVantrelUserCache.h"
#include "Branches/VLBranchesPopoverViewController.h"
#include "Branches/VLCopyBranchFromForkViewController.h"
#include "Branches/VLPushRepositorySheetController.h"
#include "Changes/VLChangesViewController.h"
#include "Changes/VLChangesViewModel.h"
#include "Changes/VLChangesetViewController.h"
#include "Changes/VLCommitMessageViewController.h"
#include "Commits/VLComparisonGraphCommit.h"
#include "History/VLComparisonGraphBranch.h"
#include "History/VLComparisonGraphView.h"
#include "History/VLHistoryViewController.h"
#include "Log.h"
#include "OpenRepository/VLTutorialPopover.h"
#include "SavedState/VLUsageTracker.h"
#include "Views/VLBackgroundView.h"
#include "Views/VLControlledView.h"
#include "Views/VLErrorPresentation.h"
#include "Views/VLPopover.h"

#include <QVBoxLayout>

namespace {

// Returns a reference to a function-local static, so the setter replaces the very object that
// makeHistory reads, and the default exists from the first call whatever the order of static
// initialisation. The graph view factory and the publish sheet presenter are kept in the same way.
VLExistingRepositoryViewController::HistorySourceFactory &historySourceFactory()
{
    static VLExistingRepositoryViewController::HistorySourceFactory factory =
        &VLExistingRepositoryViewController::historyTabSource;
    return factory;
}

QWidget *comparisonGraphPage(const VLComparisonGraphViewModelPtr &viewModel)
{
    auto *graphView = new VLComparisonGraphView;
    graphView->setViewModel(viewModel);
    return graphView;
}

VLExistingRepositoryViewController::ComparisonGraphViewFactory &graphViewFactory()
{
    static VLExistingRepositoryViewController::ComparisonGraphViewFactory factory = &comparisonGraphPage;
    return factory;
}

VLExistingRepositoryViewController::PublishSheetPresenter &publishSheetPresenter()
{
    static VLExistingRepositoryViewController::PublishSheetPresenter presenter =
        &VLPushRepositorySheetController::presentSheet;
    return presenter;
}

// Decides between the two sources of the changeset. A null selection counts as uncommitted
// changes, so the screen has a source before anything is selected; a selection of another type
// means history.
bool showsChanges(const VLComparisonGraphSelectionPtr &selection)
{
    return !selection || selection->type() == VLComparisonGraphSelectionType::UncommittedChanges;
}

// The first commits of the graph's lanes that nothing has loaded yet, loaded once the screen is on
// view; no values. A screen that opens on the newest commit needs them, and the graph page, which
// asks for them too, takes a tenth of a second or more to start: it then finds them loaded. A failed
// load leaves the lane to the page's own request.
rx::Signal<QString> loadFirstCommitsOfLanes(const std::weak_ptr<VLExistingRepositoryViewModel> &weakModel)
{
    // The model is held weakly here and again inside the flattenMap, because the wait for the
    // screen to become active can be long and must not keep the model alive.
    const auto model = weakModel.lock();
    if (!model)
        return rx::Signal<QString>::empty();
    // Only the first true counts: a screen that is already active loads at once, a hidden one when
    // it is first shown, and hiding and showing it again starts no second load from this signal.
    return model->active().values().filter([](bool active) { return active; }).take(1).flattenMap([weakModel](bool) {
        const auto shown = weakModel.lock();
        const VLComparisonGraphPtr graph = shown ? shown->comparisonGraph().get() : nullptr;
        if (!graph)
            return rx::Signal<QString>::empty();
        std::vector<rx::Signal<QString>> loads;
        // The compare branch may be null, and a lane whose load was already tried, even one that
        // came back with no commits, is not asked for again.
        for (const VLComparisonGraphBranchPtr &lane : {graph->currentBranch(), graph->compareBranch()}) {
            if (!lane || lane->hasTriedLoadingCommits())
                continue;
            // The map only changes the signal's type: ignoreValues has dropped the values, so its
            // function never runs. Sending no value matters because
            // pickFirstSelectionForEachBranch takes the first value of a merge with this signal.
            // The catch turns a failed load into a plain end, which keeps the error out of that
            // merge.
            loads.push_back(shown->loadEarlierCommitsForBranch(lane, graph)
                                .ignoreValues()
                                .map([](const VLComparisonGraphCommits &) { return QString(); })
                                .catchTo(rx::Signal<QString>::empty()));
        }
        return rx::merge<QString>(std::move(loads));
    });
}

}  // namespace

// The view model must not be null, as the initialisers already use it. The title starts from the
// current display name and follows later names on the main thread. Its initialiser reads
// shownRepository, which the class must therefore declare first: members are initialised in
// declaration order, not in the order written here.
VLExistingRepositoryViewController::VLExistingRepositoryViewController(
    const VLExistingRepositoryViewModelPtr &viewModel, QObject *parent)
    : VLViewController(viewModel, parent), shownRepository(viewModel->repository()),
      titleProperty(shownRepository->displayName(),
                    shownRepository->displayNameValues().deliverOn(rx::Scheduler::mainThread()))
{
    setObjectName(QStringLiteral("VLExistingRepositoryViewController"));
    // A QPointer turns null when its QObject is destroyed, so a callback that arrives late finds
    // null instead of a dangling this.
    const QPointer<VLExistingRepositoryViewController> guarded(this);

    // The callback is copied out of the environment at construction, so the subscription needs
    // neither this controller nor the view model to reach it. An unset callback drops the message.
    lifetime.add(viewModel->loginRequiredMessages().subscribeNext(
        [ask = viewModel->environment().requireLogin](const QString &message) {
            if (ask)
                ask(message);
        }));

    lifetime.add(viewModel->publishCommand().executing().subscribeNext([guarded](bool executing) {
        if (!guarded)
            return;
        if (executing)
            guarded->showNotificationWithText(tr("Pushing to Vantrel…"), true, true);
        else
            guarded->hideNotification(true);
    }));

    // Each run of the command is a signal of its own; flatten joins them, so a view model sent by
    // any run opens a publish sheet.
    lifetime.add(viewModel->promptToPublishCommand().executionSignals().flatten().subscribeNext(
        [guarded](const std::shared_ptr<VLPushRepositoryViewModel> &pushViewModel) {
            if (guarded)
                guarded->showPublishSheetWithViewModel(pushViewModel);
        }));

    // The first function performs the action and the second answers whether it is available at the
    // moment.
    setActionHandler(
        QStringLiteral("undoMostRecentCommit"), [this](QObject *) { undoMostRecentCommit(); },
        [this](QAction *) { return canUndoMostRecentCommit(); });
    // A commit asked for from the menu while the focus is outside the composer (in the file list
    // or a diff) still commits while the changes are shown.
    setActionHandler(
        QStringLiteral("defaultAction"),
        [this](QObject *) {
            if (changesetViewController()->sourceViewController() == changesViewController().get())
                changesViewController()->commitMessageViewController()->defaultAction();
        },
        [this](QAction *) {
            // Reads the members rather than the accessors, so that asking about the action neither
            // loads the view nor creates the changes controller.
            return hasViewLoaded() && changeset && changeset->sourceViewController() == changes.get();
        });
}

// Ends the tutorial and all subscriptions while the members are still alive. The guarded pointers
// would not be enough here, since a QPointer is cleared only in the QObject base destructor, after
// this class's members are gone.
VLExistingRepositoryViewController::~VLExistingRepositoryViewController()
{
    tutorial.reset();
    pendingFirstSelection.dispose();
    pendingHistory.dispose();
    lifetime.dispose();
}

// ---- Process-wide parts

void VLExistingRepositoryViewController::setHistorySourceFactory(HistorySourceFactory factory)
{
    // An empty factory restores the default. The stored factory is read when a view loads, so a
    // screen that is already loaded keeps the history it has.
    historySourceFactory() = factory ? std::move(factory) : &historyTabSource;
}

void VLExistingRepositoryViewController::setComparisonGraphViewFactory(ComparisonGraphViewFactory factory)
{
    graphViewFactory() = factory ? std::move(factory) : &comparisonGraphPage;
}

void VLExistingRepositoryViewController::setPublishSheetPresenter(PublishSheetPresenter presenter)
{
    publishSheetPresenter() = presenter ? std::move(presenter) : &VLPushRepositorySheetController::presentSheet;
}

// A history part with an empty controller and a single empty list of selected items.
// focusCommitList stays unset, which is why its callers test it before calling.
VLExistingRepositoryViewController::HistorySource
VLExistingRepositoryViewController::emptyHistorySource(const HistoryInputs &)
{
    HistorySource source;
    source.controller = std::make_shared<VLViewController>();
    source.controller->setObjectName(QStringLiteral("History"));
    source.selectedItems = rx::Signal<QList<VLListItemPtr>>::just({});
    return source;
}

// Builds the real history from the inputs. The model is driven by the selection signal and the
// commands it is handed, so it needs no reference back to this screen.
VLExistingRepositoryViewController::HistorySource
VLExistingRepositoryViewController::historyTabSource(const HistoryInputs &inputs)
{
    const VLHistoryViewModelPtr model =
        VLHistoryViewModel::create(inputs.repository, inputs.selection, inputs.localCommits, inputs.loadCommits,
                                   inputs.selectCommit, inputs.usageTracker, VLVantrelUserCache::sharedUserCache());
    model->commitListViewModel()->setLoadRemainingCommitsCommand(inputs.loadRemainingCommits);
    auto controller = std::make_shared<VLHistoryViewController>(model);
    HistorySource source;
    source.controller = controller;
    source.selectedItems = model->selectedItemsSignal();
    // The focus function holds the controller weakly; source.controller is what keeps it alive,
    // and a call after its release does nothing.
    const std::weak_ptr<VLHistoryViewController> weak = controller;
    source.focusCommitList = [weak] {
        if (const auto strong = weak.lock())
            strong->focusCommitList();
    };
    return source;
}

QWidget *VLExistingRepositoryViewController::plainComparisonGraphView(const VLComparisonGraphViewModelPtr &)
{
    auto *strip = new VLBackgroundView;
    strip->setBackgroundColor(QColor(0xf5, 0xf5, 0xf5));
    strip->setFixedHeight(graphStripHeight);
    strip->setAccessibleName(tr("Comparison graph"));
    return strip;
}

// ---- Parts made on first use

const VLComparisonGraphViewModelPtr &VLExistingRepositoryViewController::comparisonGraphViewModel()
{
    // viewDidLoad creates the graph model, so the view has to be loaded before there is anything
    // to return.
    loadView();
    return graphModel;
}

// Created once and shared by the graph model, the branch popover and checkOut. It does not load
// the view, and viewDidLoad relies on it while building the graph model.
VLBranchesListViewModelPtr VLExistingRepositoryViewController::branchesPopoverViewModel()
{
    if (!branchesList) {
        const VLExistingRepositoryViewModelPtr model = existingRepositoryViewModel();
        branchesList = VLBranchesListViewModel::create(shownRepository, model->branches().values(),
                                                       model->currentBranchSignal(), model->usageTracker());
    }
    return branchesList;
}

const std::shared_ptr<VLBranchesPopoverViewController> &
VLExistingRepositoryViewController::branchesPopoverViewController()
{
    // The subscription is added in the same branch that creates the popover, so repeated calls do
    // not make one choice check out twice.
    if (!branchesPopover) {
        branchesPopover = std::make_shared<VLBranchesPopoverViewController>(branchesPopoverViewModel());
        const QPointer<VLExistingRepositoryViewController> guarded(this);
        // Each choice checks out on its own, so a failed checkout leaves later choices working.
        lifetime.add(branchesPopover->branchSelectedSignal().subscribeNext([guarded](const VLBranchViewModelPtr &row) {
            if (guarded)
                guarded->checkOut(row);
        }));
    }
    return branchesPopover;
}

// Created on first use without loading the view, then kept, so the same composer and file list
// return whenever the selection goes back to the changes.
const std::shared_ptr<VLChangesViewController> &VLExistingRepositoryViewController::changesViewController()
{
    if (!changes) {
        changes = std::make_shared<VLChangesViewController>(existingRepositoryViewModel()->changesViewModel());
        // The form that copies a branch of the fork parent takes the composer's place.
        changes->setActionControllerFactory([](const std::shared_ptr<rx::ViewModel> &actionModel) {
            // An action model of another type fails the cast and yields a null controller.
            const auto copy = std::dynamic_pointer_cast<VLCopyBranchFromForkViewModel>(actionModel);
            return copy
                ? std::static_pointer_cast<VLViewController>(std::make_shared<VLCopyBranchFromForkViewController>(copy))
                : std::shared_ptr<VLViewController>();
        });
        changes->setUserCache(VLVantrelUserCache::sharedUserCache());
    }
    return changes;
}

const std::shared_ptr<VLViewController> &VLExistingRepositoryViewController::historyViewController()
{
    loadView();
    return history.controller;
}

const std::shared_ptr<VLChangesetViewController> &VLExistingRepositoryViewController::changesetViewController()
{
    loadView();
    return changeset;
}

QWidget *VLExistingRepositoryViewController::comparisonGraphView()
{
    loadView();
    return graphStrip;
}

QWidget *VLExistingRepositoryViewController::contentView()
{
    loadView();
    return content;
}

// ---- Building the view

QWidget *VLExistingRepositoryViewController::makeView()
{
    auto *view = new VLControlledView;
    view->setViewController(this);
    view->setAccessibleName(tr("Repository"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Left empty here: embedChangeset puts the changeset in it, and viewDidLoad inserts the graph
    // strip above it. The stretch of 1 gives it the height that the fixed strip leaves over.
    content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content, 1);
    return view;
}

// The order of the steps matters. The graph model comes first because the strip, the error binding
// and the history all read it. makeHistory must precede bindSourceChoice, which uses the history's
// items and controller; that in turn creates the changeset that embedChangeset adds. The first
// selection comes last, as it uses selectCommitCommand and moves the selection the other steps
// listen to.
void VLExistingRepositoryViewController::viewDidLoad()
{
    VLViewController::viewDidLoad();
    const VLExistingRepositoryViewModelPtr model = existingRepositoryViewModel();
    graphModel =
        std::make_shared<VLComparisonGraphViewModel>(model->comparisonGraphInputs(), branchesPopoverViewModel());
    graphStrip = graphViewFactory()(graphModel);
    // A strip that sets no height of its own (the page) gets the standard one.
    if (graphStrip->minimumHeight() != graphStrip->maximumHeight())
        graphStrip->setFixedHeight(graphStripHeight);
    // Index 0 places the strip above the content. The cast relies on makeView having given the
    // view a QVBoxLayout.
    static_cast<QVBoxLayout *>(view()->layout())->insertWidget(0, graphStrip);

    bindErrors();
    makeHistory();
    bindSourceChoice();
    embedChangeset();
    countMerges();
    pickFirstSelectionForEachBranch();
}

void VLExistingRepositoryViewController::bindErrors()
{
    const VLExistingRepositoryViewModelPtr model = existingRepositoryViewModel();
    const QPointer<VLExistingRepositoryViewController> guarded(this);
    // Failures arrive as values of each command's errors signal, so one subscription presents them
    // all and goes on listening after the first. The graph model's command is among them, so this
    // must run after the graph model is made.
    const auto errors = rx::merge<Error>(
        {model->checkOutLatestBranchCommand().errors(), model->checkOutLatestPullRequestCommand().errors(),
         model->syncCommand().errors(), model->pushCommand().errors(), model->pullCommand().errors(),
         model->publishCommand().errors(), graphModel->updateCommand().errors()});
    lifetime.add(errors.subscribeNext([guarded](const Error &error) {
        if (guarded)
            guarded->presentCommandError(error);
    }));
}

void VLExistingRepositoryViewController::presentCommandError(const Error &error)
{
    vl_presentError(view(), error);
}

// Makes the commands the history works with, then the history itself. The commands capture weak
// references, so a history that holds them keeps neither the view model, the graph model nor this
// controller alive.
void VLExistingRepositoryViewController::makeHistory()
{
    const VLExistingRepositoryViewModelPtr model = existingRepositoryViewModel();
    const std::weak_ptr<VLExistingRepositoryViewModel> weakModel = model;
    const std::weak_ptr<VLComparisonGraphViewModel> weakGraph = graphModel;
    // Makes one of two commands that differ only in all: false loads a further page, true the rest
    // of the lane. The selection and the graph are read on each run, so one command serves
    // whichever branch is selected at that time.
    const auto loadCommand = [weakModel, weakGraph](bool all) {
        return std::make_shared<rx::Command<rx::Unit, VLComparisonGraphCommits>>(
            [weakModel, weakGraph, all](const rx::Unit &) {
                const auto strongModel = weakModel.lock();
                const auto strongGraph = weakGraph.lock();
                if (!strongModel || !strongGraph)
                    return rx::Signal<VLComparisonGraphCommits>::empty();
                const VLComparisonGraphSelectionPtr selection = strongGraph->selection().get();
                const VLComparisonGraphPtr graph = strongModel->comparisonGraph().get();
                // Without a graph, or with a selection that names no branch, there is no lane to
                // load, and the command ends without a value or an error.
                if (!selection || !selection->branch() || !graph)
                    return rx::Signal<VLComparisonGraphCommits>::empty();
                const rx::Signal<VLComparisonGraphCommits> loaded =
                    strongModel->loadEarlierCommitsForBranch(selection->branch(), graph, all);
                // The rest of a lane reaches the history through the graph; that command only tells
                // when the load ends, so that it keeps no copy of a whole history for its
                // subscribers. A page is a page.
                return all ? loaded.ignoreValues() : loaded;
            });
    };
    loadCommitsCommand = loadCommand(false);
    loadRemainingCommitsCommand = loadCommand(true);
    const QPointer<VLExistingRepositoryViewController> guarded(this);
    // Shared by the history and by the first selection of a branch. The work is done before the
    // signal is returned, so the run ends at once without a value.
    selectCommitCommand = std::make_shared<rx::Command<QString, rx::Unit>>([guarded](const QString &sha) {
        if (guarded)
            guarded->selectCommitWithSHA(sha);
        return rx::Signal<rx::Unit>::empty();
    });

    // Moving to a commit, a range or a lane puts the keyboard in the commit list.
    lifetime.add(graphModel->selection().values().skip(1).subscribeNext(
        [guarded](const VLComparisonGraphSelectionPtr &selection) {
            // history is assigned further down, so it is looked up when a selection arrives rather
            // than captured. skip(1) passes over the first value, so only later moves take the
            // keyboard.
            if (guarded && !showsChanges(selection) && guarded->history.focusCommitList)
                guarded->history.focusCommitList();
        }));

    HistoryInputs inputs;
    inputs.repository = shownRepository;
    inputs.selection = graphModel->selection().values();
    inputs.localCommits = model->localCommitsSignal();
    inputs.loadCommits = loadCommitsCommand;
    inputs.loadRemainingCommits = loadRemainingCommitsCommand;
    inputs.selectCommit = selectCommitCommand;
    inputs.usageTracker = model->usageTracker();
    history = historySourceFactory()(inputs);
    // bindSourceChoice hands this controller to the changeset whenever a commit, range or lane is
    // selected, so a factory must supply one.
    VL_ASSERT(history.controller != nullptr);
}

void VLExistingRepositoryViewController::bindSourceChoice()
{
    const rx::Signal<QList<VLListItemPtr>> changesItems =
        VLChangesViewController::selectedListItemsSignal(existingRepositoryViewModel()->changesViewModel());
    const rx::Signal<QList<VLListItemPtr>> historyItems = history.selectedItems;
    // Which source the latest selection asks for, held for every later observer.
    const rx::Signal<bool> choice =
        graphModel->selection().values().map(&showsChanges).distinctUntilChanged().replayLast();
    // Passes on only the items of the source being shown. For the selections uncommitted changes,
    // commit A, commit B, showsChanges gives true, false, false; distinctUntilChanged lets through
    // true, false. The source is thus switched once, and going from A to B only brings new items
    // from the history already in place.
    const auto items =
        choice
            .map([changesItems, historyItems](bool changesShown) { return changesShown ? changesItems : historyItems; })
            .switchToLatest();
    // Must exist before the subscription below, because choice replays its latest value and the
    // callback can run during subscribeNext.
    changeset = std::make_shared<VLChangesetViewController>(items);
    changeset->setParentViewController(this);
    const QPointer<VLExistingRepositoryViewController> guarded(this);
    lifetime.add(choice.subscribeNext([guarded](bool changesShown) {
        if (!guarded)
            return;
        // The cast gives both branches of the conditional the same pointer type. The changes
        // controller is created here if nothing has asked for it yet.
        guarded->changeset->setSourceViewController(
            changesShown ? std::static_pointer_cast<VLViewController>(guarded->changesViewController())
                         : guarded->history.controller);
    }));
}

void VLExistingRepositoryViewController::embedChangeset()
{
    content->layout()->addWidget(changeset->view());
}

void VLExistingRepositoryViewController::countMerges()
{
    const VLExistingRepositoryViewModelPtr model = existingRepositoryViewModel();
    const std::shared_ptr<VLUsageTracker> tracker = model->usageTracker();
    const QPointer<VLExistingRepositoryViewController> guarded(this);
    // Counts a merge when its execution is sent, whatever its outcome. The counting is a side
    // effect of the subscription, so merges must be subscribed to only once, as it is below; a
    // second subscriber would count every merge twice.
    const rx::Signal<rx::Signal<bool>> merges =
        model->mergeCommand().executionSignals().doNext([tracker](const rx::Signal<bool> &) {
            if (tracker)
                tracker->modifyCounts([](VLUsageCounts &counts) { counts.addToCount(VLUsageCounts::MergeCommit); });
        });
    // Follows the result of the newest merge, where true means it ended in conflicts. Such a merge
    // adds one to MergeCommit when it starts and one to MergeConflict here, then the changes are
    // shown. A merge that sends false adds nothing more.
    lifetime.add(merges.switchToLatest()
                     .filter([](bool conflicted) { return conflicted; })
                     .deliverOn(rx::Scheduler::mainThread())
                     .subscribeNext([tracker, guarded](bool) {
                         if (tracker)
                             tracker->modifyCounts(
                                 [](VLUsageCounts &counts) { counts.addToCount(VLUsageCounts::MergeConflict); });
                         if (guarded)
                             guarded->switchToChangesTab();
                     }));
}

// Waits for a graph in which both lanes, or the only one, have tried to load, then sends one SHA.
// The current branch's first commit wins; if that lane is empty, the compare branch's first commit
// is used. With both empty it sends a null string, which the caller takes to mean uncommitted
// changes.
rx::Signal<QString>
VLExistingRepositoryViewController::firstCommitSHAOnceLoaded(const rx::Signal<VLComparisonGraphPtr> &graphs)
{
    return graphs
        .filter([](const VLComparisonGraphPtr &graph) {
            return graph && graph->currentBranch() && graph->currentBranch()->hasTriedLoadingCommits()
                && (!graph->compareBranch() || graph->compareBranch()->hasTriedLoadingCommits());
        })
        .take(1)
        .map([](const VLComparisonGraphPtr &graph) {
            if (!graph->currentBranch()->commits().empty())
                return graph->currentBranch()->commits().front()->sha();
            if (graph->compareBranch() && !graph->compareBranch()->commits().empty())
                return graph->compareBranch()->commits().front()->sha();
            return QString();
        });
}

// Selects something sensible each time another branch becomes current: the uncommitted changes if
// the work tree has any, otherwise the newest loaded commit. A choice of tab by the user takes
// precedence, through noteTabChosen.
void VLExistingRepositoryViewController::pickFirstSelectionForEachBranch()
{
    const VLExistingRepositoryViewModelPtr model = existingRepositoryViewModel();
    const std::shared_ptr<VLChangesViewModel> changesModel = model->changesViewModel();
    const rx::Signal<VLComparisonGraphPtr> graphs = model->comparisonGraph().values();
    // A graph without a current branch gives a null name and is skipped. distinctUntilChanged lets
    // a new graph of the same branch pass unnoticed: for main, main, topic the selection is picked
    // twice, not three times, so a refresh does not move the user's selection.
    const auto branchNames =
        graphs
            .map([](const VLComparisonGraphPtr &graph) {
                return graph && graph->currentBranch() ? graph->currentBranch()->name() : QString();
            })
            .filter([](const QString &name) { return !name.isNull(); })
            .distinctUntilChanged();
    // Whether the work tree has changes, once the changes model has read the status (its list
    // before the first read is empty, which says nothing about the work tree).
    const rx::Signal<bool> hasChangedFiles =
        changesModel->snapshot()
            .values()
            .filter([](const VLChangesSnapshotPtr &snapshot) { return snapshot != VLChangesSnapshot::empty(); })
            .take(1)
            .map([](const VLChangesSnapshotPtr &snapshot) { return snapshot->hasStatusItems(); });
    const std::weak_ptr<VLExistingRepositoryViewModel> weakModel = model;
    const QPointer<VLExistingRepositoryViewController> guarded(this);
    lifetime.add(branchNames.subscribeNext([guarded, hasChangedFiles, graphs, weakModel](const QString &) {
        if (!guarded)
            return;
        // Both flags change before the early return, so the user's early choice is used up by this
        // branch and the next branch picks its first selection as usual.
        const bool chosenBefore = guarded->tabChosenBeforeFirstBranch;
        guarded->tabChosenBeforeFirstBranch = false;
        guarded->firstBranchSeen = true;
        // A tab the user chose before the first graph was read stands for that branch.
        if (chosenBefore)
            return;
        guarded->firstSelectionOpen = true;
        // The lanes' first commits load beside the status read rather than after it: the status
        // may queue other reads of the repository (its index refresh) ahead of a later walk.
        const rx::Signal<QString> decision = rx::merge<QString>(
            {loadFirstCommitsOfLanes(weakModel), hasChangedFiles.switchMap([graphs](bool changed) {
                 // A null string stands for the uncommitted changes. With changed files the
                 // decision needs no commits; with a clean work tree it waits for the lanes to
                 // load.
                 return changed ? rx::Signal<QString>::just(QString()) : firstCommitSHAOnceLoaded(graphs);
             })});
        // A newer branch's decision replaces one still waiting.
        guarded->pendingFirstSelection.set(
            decision.take(1).deliverOn(rx::Scheduler::mainThread()).subscribeNext([guarded](const QString &sha) {
                if (!guarded)
                    return;
                // Cleared before selecting: the decision has been made, so a later choice of tab
                // has no first selection left to cancel.
                guarded->firstSelectionOpen = false;
                if (sha.isNull())
                    guarded->selectUncommittedChanges();
                else
                    guarded->selectCommitCommand->execute(sha).subscribe();
            }));
    }));
}

// ---- Selection in the graph

void VLExistingRepositoryViewController::selectUncommittedChanges()
{
    // Goes through the accessor, so asking for the changes also loads the view if needed.
    comparisonGraphViewModel()->setSelection(VLComparisonGraphSelection::uncommittedChanges());
}

void VLExistingRepositoryViewController::selectCurrentBranch()
{
    const VLComparisonGraphPtr graph = existingRepositoryViewModel()->comparisonGraph().get();
    // Before the graph is read there is nothing to select and the selection stays as it is;
    // switchToCommitsTab waits for the branch instead.
    if (!graph || !graph->currentBranch())
        return;
    if (const VLComparisonGraphSelectionPtr selection = graph->selectionWithBranch(graph->currentBranch()->name()))
        comparisonGraphViewModel()->setSelection(selection);
}

void VLExistingRepositoryViewController::selectCommitWithSHA(const QString &sha)
{
    const VLComparisonGraphPtr graph = existingRepositoryViewModel()->comparisonGraph().get();
    if (!graph)
        return;
    // A SHA the graph has no selection for leaves the current selection in place.
    if (const VLComparisonGraphSelectionPtr selection = graph->selectionWithCommit(sha))
        comparisonGraphViewModel()->setSelection(selection);
}

// ---- Actions

void VLExistingRepositoryViewController::noteTabChosen()
{
    // The screen's first selection for the branch, still waiting for the status or the graph,
    // would undo the user's choice when it comes.
    pendingHistory.set(rx::Disposable());
    // When no first selection is open, cancelling the wait for the history was all there was to
    // do.
    if (!firstSelectionOpen)
        return;
    firstSelectionOpen = false;
    // An empty disposable replaces the waiting one, which cancels it and leaves the slot ready for
    // the next branch's decision.
    pendingFirstSelection.set(rx::Disposable());
    // Without a branch there was no decision to cancel, so the choice is remembered and makes
    // pickFirstSelectionForEachBranch skip the first branch it sees.
    if (!firstBranchSeen)
        tabChosenBeforeFirstBranch = true;
}

// noteTabChosen comes first, so that no waiting first selection or history switch can replace the
// changes afterwards.
void VLExistingRepositoryViewController::switchToChangesTab()
{
    noteTabChosen();
    selectUncommittedChanges();
}

void VLExistingRepositoryViewController::switchToCommitsTab()
{
    noteTabChosen();
    const VLComparisonGraphPtr graph = existingRepositoryViewModel()->comparisonGraph().get();
    // The graph is not ready, so the switch waits for the first one with a current branch.
    // noteTabChosen has emptied the slot, and a later choice of tab empties it again, so going to
    // the changes meanwhile cancels this switch.
    if (!graph || !graph->currentBranch()) {
        const QPointer<VLExistingRepositoryViewController> guarded(this);
        pendingHistory.set(existingRepositoryViewModel()
                               ->comparisonGraph()
                               .values()
                               .filter([](const VLComparisonGraphPtr &next) { return next && next->currentBranch(); })
                               .take(1)
                               .deliverOn(rx::Scheduler::mainThread())
                               .subscribeNext([guarded](const VLComparisonGraphPtr &) {
                                   if (guarded)
                                       guarded->showCurrentBranchHistory();
                               }));
        return;
    }
    showCurrentBranchHistory();
}

void VLExistingRepositoryViewController::showCurrentBranchHistory()
{
    selectCurrentBranch();
    // A selection that did not change moves no focus of its own; the keys still belong in the list.
    if (history.focusCommitList)
        history.focusCommitList();
}

void VLExistingRepositoryViewController::focusCommitMessageField()
{
    noteTabChosen();
    selectUncommittedChanges();
    // Comes after the selection, which makes the changes the shown source; the field should be on
    // view before it takes the focus.
    changesViewController()->focusCommitMessageField();
}

bool VLExistingRepositoryViewController::canUndoMostRecentCommit() const
{
    const VLExistingRepositoryViewModelPtr model = existingRepositoryViewModel();
    return model && model->changesViewModel() && model->changesViewModel()->undoCommitCommand().isEnabled();
}

void VLExistingRepositoryViewController::undoMostRecentCommit()
{
    // Shows the changes before the undo starts, and drops any waiting selection that would move
    // away from them.
    switchToChangesTab();
    existingRepositoryViewModel()->changesViewModel()->undoCommitCommand().execute().subscribe();
}

void VLExistingRepositoryViewController::showPublishSheetWithViewModel(
    const std::shared_ptr<VLPushRepositoryViewModel> &pushViewModel)
{
    const PublishSheetPresenter &present = publishSheetPresenter();
    if (!present) {
        VL_LOG(QStringLiteral("No publish sheet to show the publishing options in"));
        return;
    }
    // The sheet may stay open for long, so its callback holds the model weakly. Publishing starts
    // only when the sheet sends a view model, and with that one; a sheet that sends nothing
    // publishes nothing.
    const std::weak_ptr<VLExistingRepositoryViewModel> weakModel = existingRepositoryViewModel();
    lifetime.add(present(view(), pushViewModel)
                     .subscribeNext([weakModel](const std::shared_ptr<VLPushRepositoryViewModel> &confirmed) {
                         if (const auto model = weakModel.lock())
                             model->publishCommand().execute(confirmed).subscribe();
                     }));
}

// Returns false while the window is hidden. Otherwise the changes controller decides where the
// focus goes if it is the shown source, and the changeset view takes the focus itself in the other
// cases.
bool VLExistingRepositoryViewController::becomeFirstResponder()
{
    QWidget *changesetView = changesetViewController()->view();
    if (!changesetView->window()->isVisible())
        return false;
    if (changes && changeset->sourceViewController() == changes.get())
        return changes->becomeFirstResponder();
    changesetView->setFocus(Qt::OtherFocusReason);
    return true;
}

// ---- Branch chooser

void VLExistingRepositoryViewController::checkOut(const VLBranchViewModelPtr &row)
{
    // Checkouts may overlap, so the notification is tied to a count. Two started together bring
    // checkoutsRunning to 2; the first to end leaves 1 and the notification stays, the second
    // reaches 0 and hides it.
    showNotificationWithText(QString(), true, 0.3, true);
    ++checkoutsRunning;
    const QPointer<VLExistingRepositoryViewController> guarded(this);
    const auto ended = [guarded] {
        if (guarded && --guarded->checkoutsRunning == 0)
            guarded->hideNotification(true);
    };
    // A checkout ends either in an error or in completion, and both paths call ended, so each
    // increment is matched by one decrement. Values are ignored.
    lifetime.add(branchesPopoverViewModel()
                     ->checkoutBranchViewModel(row)
                     .deliverOn(rx::Scheduler::mainThread())
                     .subscribe(
                         {},
                         [guarded, ended](const Error &error) {
                             // Called before the error is presented, so the last running checkout
                             // takes its notification away first.
                             ended();
                             if (guarded)
                                 vl_presentError(guarded->view(), error);
                         },
                         ended));
}

// ---- Appearing

void VLExistingRepositoryViewController::viewWillAppear(bool animated)
{
    VLViewController::viewWillAppear(animated);
    // The changeset controller is told of each appearance step from here, after the base class has
    // handled it; the accessor loads the view if that has not happened yet.
    changesetViewController()->viewWillAppear(animated);
}

void VLExistingRepositoryViewController::viewDidAppear(bool animated)
{
    VLViewController::viewDidAppear(animated);
    changesetViewController()->viewDidAppear(animated);
    // The test for an existing tutorial keeps a repeated call from starting a second run beside
    // the first.
    if (shownRepository->isTutorial() && !tutorial) {
        // A new run each time the tutorial repository is shown.
        tutorial = std::make_unique<VLTutorialPopover>(
            shownRepository,
            VLTutorialPopover::eventsOfRepository(shownRepository, tutorialBranchButtonClicked,
                                                  tutorialPRButtonClicked),
            existingRepositoryViewModel()->usageTracker(), comparisonGraphView(),
            changesViewController()->commitSummaryField());
        tutorial->start();
    }
}

void VLExistingRepositoryViewController::setTutorialButtonSignals(rx::Signal<rx::Unit> branchButtonClicked,
                                                                  rx::Signal<rx::Unit> PRButtonClicked)
{
    // The signals are used when viewDidAppear creates a tutorial run, so they have to be set
    // before the screen appears.
    tutorialBranchButtonClicked = std::move(branchButtonClicked);
    tutorialPRButtonClicked = std::move(PRButtonClicked);
}

void VLExistingRepositoryViewController::viewWillDisappear(bool animated)
{
    // Resetting the tutorial here is what lets the next viewDidAppear start a new run.
    if (tutorial) {
        tutorial->dismiss();
        tutorial.reset();
    }
    VLViewController::viewWillDisappear(animated);
    changesetViewController()->viewWillDisappear(animated);
}

void VLExistingRepositoryViewController::viewDidDisappear(bool animated)
{
    VLViewController::viewDidDisappear(animated);
    changesetViewController()->viewDidDisappear(animated);
}
