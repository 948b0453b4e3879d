/*
 * Stands between the graph's view model and the page, turning the model's signals into page calls
 * and the page's calls into selections, commands and presenter requests. No page call goes out
 * before finishInit; from then on follow() subscribes to the current view model and clears the
 * record of what was already sent. A graph takes two paths: drawing goes at once through
 * graphChanged and dispatch, while its buttons wait for a zero-delay timer. A click sends nothing
 * back by itself: it sets the model's selection, and the page hears of it when the model publishes
 * that selection.
 */
#include "History/VLComparisonGraphBridge.h"

#include "History/VLComparisonGraphChannel.h"
#include "History/VLComparisonGraphSelection.h"
#include "History/VLComparisonGraphViewModel.h"
#include "Log.h"

#include <QJsonArray>
#include <QPointer>
#include <QTimer>

#include <cmath>

const QString VLComparisonGraphDetachedHEADBranchName = QStringLiteral("HEAD");

namespace {

const QString GraphObject = QStringLiteral("ComparisonGraph");
const QString InteractionObject = QStringLiteral("Interaction");

// A missing text goes out as JSON null, so the argument keeps its place in the array; an empty
// text stays an empty string.
QJsonValue optionalText(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

}  // namespace

VLComparisonGraphBridge::VLComparisonGraphBridge(VLComparisonGraphPageSink *sink, Presenter presenter, QObject *parent)
    : QObject(parent), m_sink(sink), m_presenter(std::move(presenter))
{}

VLComparisonGraphBridge::~VLComparisonGraphBridge()
{
    // The weak pointers in the callbacks turn null only in QObject's own destructor, after this
    // class's members are gone, so the subscriptions are ended here first.
    m_following.dispose();
}

void VLComparisonGraphBridge::setViewModel(const std::shared_ptr<VLComparisonGraphViewModel> &viewModel)
{
    // Before the page is ready the model is only stored, and finishInit picks it up. Later a
    // change restarts the following at once; a null model ends the old subscriptions and sends the
    // page nothing.
    m_viewModel = viewModel;
    if (m_pageReady)
        follow();
}

QRect VLComparisonGraphBridge::commitPopoverAnchor(double x, double y)
{
    // The point lies at the middle of the square's top edge: (100, 40) gives x 95, y 40 and a size
    // of 10 by 10.
    return QRect(qRound(x - 5), qRound(y), 10, 10);
}

QRect VLComparisonGraphBridge::chooserAnchor(double left, double top, double width, double height)
{
    // The width is halved and rounded up before the left edge is added, and the last row inside
    // the button is taken. A button at left 20, top 10, 31 wide and 24 high gives 20 + 16 = 36 and
    // 10 + 24 - 1 = 33.
    return QRect(qRound(left + std::ceil(width * 0.5)), qRound(top + height - 1), 1, 1);
}

VLComparisonGraphPtr VLComparisonGraphBridge::currentGraph() const
{
    // Null means either no view model or a model without a graph; callers treat both alike and do
    // nothing.
    if (!m_viewModel)
        return nullptr;
    return m_viewModel->comparisonGraph();
}

void VLComparisonGraphBridge::callGraph(const QString &function, const QJsonArray &arguments)
{
    // The sink is a plain pointer that the bridge does not own, so it must outlive the calls made
    // here. With a null sink the call is dropped.
    if (m_sink)
        m_sink->callPage(GraphObject, function, arguments);
}

// ---- Following the view model

void VLComparisonGraphBridge::finishInit()
{
    // A repeated call starts the following over, so a page that initialises again is not judged by
    // what was sent to it before.
    m_pageReady = true;
    follow();
}

void VLComparisonGraphBridge::follow()
{
    // Runs for a newly ready page as well as for a new model. The old subscriptions must end
    // first, or two sets would feed the page; the new ones go into a fresh container because the
    // old one is disposed of.
    m_following.dispose();
    m_following = rx::CompoundDisposable();
    m_previousGraph = nullptr;
    // A button timer may still be queued from before. Clearing the flag makes it do nothing when
    // it fires, unless new buttons have come in by then, which it then sends.
    m_hasPendingButtons = false;
    m_sentButtons.reset();
    m_hasSentSelection = false;
    m_sentSelection = nullptr;
    if (!m_viewModel)
        return;

    QPointer<VLComparisonGraphBridge> weak(this);
    // The handlers dereference the graph without a check, so null graphs are filtered out here for
    // both subscriptions.
    const auto graphs =
        m_viewModel->comparisonGraphSignal().filter([](const VLComparisonGraphPtr &graph) { return graph != nullptr; });

    // Graph changes, then the pull-request flag's later changes, each as its own page call.
    m_following.add(graphs.subscribeNext([weak](const VLComparisonGraphPtr &graph) {
        if (weak)
            weak->graphChanged(graph);
    }));
    // A null update makes dispatch redraw, since a change of the flag swaps the whole drawing
    // between a comparison and a pull request.
    m_following.add(
        m_viewModel->creatingPullRequest().changes().distinctUntilChanged().subscribeNext([weak](bool creating) {
            if (weak)
                weak->dispatch(nullptr, creating);
        }));
    // Buttons have their own subscription because graphChanged stops at a graph equal to the one
    // before, while its button list is still worked out anew.
    m_following.add(graphs.subscribeNext([weak](const VLComparisonGraphPtr &graph) {
        if (weak)
            weak->buttonsChanged(graph);
    }));
    // A title means an action is running and is shown on the page; no title means it has ended.
    m_following.add(m_viewModel->actionTitle().values().subscribeNext([weak](const std::optional<QString> &title) {
        if (!weak)
            return;
        if (title)
            weak->callGraph(QStringLiteral("performAction"), QJsonArray{*title});
        else
            weak->callGraph(QStringLiteral("actionComplete"), QJsonArray());
    }));
    m_following.add(
        m_viewModel->selection().values().subscribeNext([weak](const VLComparisonGraphSelectionPtr &selection) {
            if (weak)
                weak->selectionChanged(selection);
        }));
}

void VLComparisonGraphBridge::graphChanged(const VLComparisonGraphPtr &graph)
{
    // The stored graph is replaced before the comparison, so even a graph that draws nothing
    // becomes the base for the next update. After follow() the first graph has a null predecessor
    // and skips the equality test.
    const VLComparisonGraphPtr previous = std::exchange(m_previousGraph, graph);
    // A graph that only holds more (or less) older history equals the one before: nothing to draw.
    if (previous && *previous == *graph)
        return;
    dispatch(VLComparisonGraphUpdate::make(previous, graph), m_viewModel->creatingPullRequest().get());
}

void VLComparisonGraphBridge::dispatch(const VLComparisonGraphUpdatePtr &update, bool creatingPullRequest)
{
    // Picks the page call for an update. A null update is a valid request for a full redraw; the
    // flag matters only to redraws, and the smaller calls ignore it.
    if (!update) {
        redraw(creatingPullRequest);
        return;
    }
    const VLComparisonGraphBranchPtr &branch = update->branch();
    // An update without commits is treated as an empty list, so the cases below need no check of
    // their own.
    const VLComparisonGraphCommits commits = update->commits().value_or(VLComparisonGraphCommits());
    const auto insert = [&] {
        // The insert call takes the commits in reverse of the update's order: C, B, A goes out as
        // A, B, C. Removal further down keeps the update's order.
        const VLComparisonGraphCommits oldestFirst(commits.rbegin(), commits.rend());
        callGraph(QStringLiteral("insertCommits"),
                  QJsonArray{branch->name(), VLComparisonGraphChannel::commitValues(oldestFirst)});
    };
    const auto synced = [&] {
        // Only the current lane's synced marker is the page's business.
        if (branch == update->graph()->currentBranch())
            callGraph(QStringLiteral("setSyncedSHA"), QJsonArray{optionalText(branch->syncedSHA())});
    };
    switch (update->type()) {
    case VLComparisonGraphUpdateType::Redraw:
        redraw(creatingPullRequest);
        break;
    case VLComparisonGraphUpdateType::CommitsAdded:
    case VLComparisonGraphUpdateType::MergedCompareBranch:
        insert();
        break;
    case VLComparisonGraphUpdateType::CommitsAddedAndSynced:
        // The commits go in first, so the page already holds them when the synced SHA names one of
        // them.
        insert();
        synced();
        break;
    case VLComparisonGraphUpdateType::Synced:
        synced();
        break;
    case VLComparisonGraphUpdateType::CommitsRemoved:
        callGraph(QStringLiteral("removeCommits"),
                  QJsonArray{branch->name(), VLComparisonGraphChannel::commitValues(commits)});
        break;
    }
}

void VLComparisonGraphBridge::redraw(bool creatingPullRequest)
{
    // Draws from the model's present graph rather than an update's, because a change of the
    // pull-request flag arrives without a graph.
    const VLComparisonGraphPtr graph = currentGraph();
    if (!graph)
        return;
    const VLComparisonGraphBranchPtr &current = graph->currentBranch();
    const VLComparisonGraphBranchPtr &compare = graph->compareBranch();
    if (compare && compare->name() == current->name()) {
        // The page keeps lanes apart by name: a lane compared with itself is drawn once.
        VL_LOG(
            QStringLiteral("We cannot display a comparison of %1 to itself; drawing it alone.").arg(current->name()));
        // The buttons are built from the graph without its compare branch, so they match the
        // single lane drawn. This case comes before the pull-request test and so wins even while
        // one is being created.
        callGraph(QStringLiteral("drawBranch"),
                  QJsonArray{VLComparisonGraphChannel::laneValue(*current),
                             VLComparisonGraphChannel::buttonValues(
                                 VLComparisonGraphButton::buttonsForGraph(*graph->withCompareBranch(nullptr)))});
        return;
    }
    if (compare && creatingPullRequest) {
        // A pull request is drawn with an empty button list, in the same argument position as the
        // comparison's buttons.
        callGraph(QStringLiteral("drawPullRequest"),
                  QJsonArray{VLComparisonGraphChannel::laneValue(*current),
                             VLComparisonGraphChannel::laneValue(*compare), QJsonArray()});
    } else if (compare) {
        callGraph(QStringLiteral("drawComparison"),
                  QJsonArray{VLComparisonGraphChannel::laneValue(*current),
                             VLComparisonGraphChannel::laneValue(*compare),
                             VLComparisonGraphChannel::buttonValues(VLComparisonGraphButton::buttonsForGraph(*graph))});
    } else {
        callGraph(QStringLiteral("drawBranch"),
                  QJsonArray{VLComparisonGraphChannel::laneValue(*current),
                             VLComparisonGraphChannel::buttonValues(VLComparisonGraphButton::buttonsForGraph(*graph))});
    }
}

void VLComparisonGraphBridge::buttonsChanged(const VLComparisonGraphPtr &graph)
{
    // The list is overwritten before the flag is tested, so a timer already waiting picks up the
    // newest one. Lists A, B and C arriving before it fires cost one timer, and C is what it
    // finds.
    m_pendingButtons = VLComparisonGraphButton::buttonsForGraph(*graph);
    if (m_hasPendingButtons)
        return;
    m_hasPendingButtons = true;
    // Graphs published within one turn of the main loop give one list, the last.
    QTimer::singleShot(0, this, &VLComparisonGraphBridge::sendPendingButtons);
}

void VLComparisonGraphBridge::sendPendingButtons()
{
    // The flag is also cleared by follow(), so a timer left over from an earlier subscription ends
    // here.
    if (!m_hasPendingButtons)
        return;
    m_hasPendingButtons = false;
    // The sent list is optional to tell "nothing sent yet" from "an empty list sent": a first list
    // that is empty still reaches the page.
    if (m_sentButtons && *m_sentButtons == m_pendingButtons)
        return;
    m_sentButtons = m_pendingButtons;
    callGraph(QStringLiteral("updateButtons"), QJsonArray{VLComparisonGraphChannel::buttonValues(m_pendingButtons)});
}

void VLComparisonGraphBridge::selectionChanged(const VLComparisonGraphSelectionPtr &selection)
{
    if (!selection)
        return;
    // Stops a selection equal to the last one sent, including one the page itself asked for twice.
    // The separate flag marks that something has been sent since follow().
    if (m_hasSentSelection && VLComparisonGraphSelection::isEqual(m_sentSelection, selection))
        return;
    m_hasSentSelection = true;
    m_sentSelection = selection;
    QJsonArray arguments;
    switch (selection->type()) {
    case VLComparisonGraphSelectionType::Commit:
    case VLComparisonGraphSelectionType::CommitRange: {
        // The page is given one SHA even for a range: that of the first commit in the selection's
        // list. An empty list gives null, so the call still has two arguments.
        const VLComparisonGraphCommits commits = selection->commits().value_or(VLComparisonGraphCommits());
        arguments = QJsonArray{selection->branch()->name(),
                               commits.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(commits.front()->sha())};
        break;
    }
    case VLComparisonGraphSelectionType::Branch:
        arguments = QJsonArray{selection->branch()->name(), selection->branch()->tipSHA()};
        break;
    case VLComparisonGraphSelectionType::UncommittedChanges:
        // Uncommitted changes have no branch or SHA of their own, so a fixed lane name and null
        // fill the same two places.
        arguments = QJsonArray{VLComparisonGraphDetachedHEADBranchName, QJsonValue(QJsonValue::Null)};
        break;
    }
    // Goes to the sink directly because callGraph is tied to the graph object, and this function
    // belongs to the interaction object.
    if (m_sink)
        m_sink->callPage(InteractionObject, QStringLiteral("selectCommit"), arguments);
}

void VLComparisonGraphBridge::setSelection(const VLComparisonGraphSelectionPtr &selection)
{
    if (m_viewModel)
        m_viewModel->setSelection(selection);
}

// ---- The page's calls

void VLComparisonGraphBridge::hover(const QString &, const std::optional<QString> &sha, double x, double y)
{
    if (!m_viewModel)
        return;
    // The anchor is worked out now and captured by value, as the commit may be delivered after
    // this call has returned.
    const QRect anchor = commitPopoverAnchor(x, y);
    QPointer<VLComparisonGraphBridge> weak(this);
    // Taking one value keeps a hover to a single popover request, even if the model's signal goes
    // on. A failed lookup is logged and shows nothing.
    m_viewModel->viewModelForCommitWithSHA(sha).take(1).subscribe(
        [weak, anchor](const std::shared_ptr<VLCommitViewModel> &commit) {
            if (weak && weak->m_presenter.showCommitPopover)
                weak->m_presenter.showCommitPopover(commit, anchor);
        },
        [](const Error &error) {
            VL_LOG(QStringLiteral("Error hovering over commit: %1").arg(error.localizedDescription()));
        });
}

void VLComparisonGraphBridge::clearHover()
{
    // The popover closes by itself once the pointer leaves it.
}

void VLComparisonGraphBridge::selectBranch(const QString &branchName)
{
    const VLComparisonGraphPtr graph = currentGraph();
    if (!graph)
        return;
    // An unknown name leaves the present selection as it is.
    if (const VLComparisonGraphSelectionPtr selection = graph->selectionWithBranch(branchName))
        setSelection(selection);
    else
        VL_LOG(QStringLiteral("Could not find branch for selection: %1").arg(branchName));
}

void VLComparisonGraphBridge::selectCommit(const QString &, const std::optional<QString> &sha)
{
    const std::optional<QString> cleaned = VLSanitizedGraphSHA(sha);
    // A SHA that is missing, or that cleaning turns into nothing, selects the uncommitted changes.
    // This comes before the graph is fetched, so it works while there is none.
    if (!cleaned) {
        setSelection(VLComparisonGraphSelection::uncommittedChanges());
        return;
    }
    const VLComparisonGraphPtr graph = currentGraph();
    if (!graph)
        return;
    if (const VLComparisonGraphSelectionPtr selection = graph->selectionWithCommit(*cleaned))
        setSelection(selection);
    else
        VL_LOG(QStringLiteral("Could not find commit with SHA for selection: %1").arg(*cleaned));
}

void VLComparisonGraphBridge::selectRange(const QString &, const std::optional<QString> &fromSHA,
                                          const std::optional<QString> &toSHA)
{
    const VLComparisonGraphPtr graph = currentGraph();
    if (!graph)
        return;
    // A missing end is passed on as a null string, and the graph decides whether the pair makes a
    // selection.
    const QString from = fromSHA.value_or(QString());
    const QString to = toSHA.value_or(QString());
    if (const VLComparisonGraphSelectionPtr selection = graph->selectionFromCommit(from, to))
        setSelection(selection);
    else
        VL_LOG(QStringLiteral("Could not find commits for selection: %1, %2").arg(from, to));
}

void VLComparisonGraphBridge::showPopover(const QString &, double left, double top, double width, double height)
{
    if (m_presenter.chooseCompareBranch)
        m_presenter.chooseCompareBranch(chooserAnchor(left, top, width, height));
}

void VLComparisonGraphBridge::performAction(int action, double left, double top, double width, double height)
{
    if (!m_viewModel)
        return;
    // The number comes from the page and may match no enumerator. Each known case returns, so any
    // other value falls out of the switch and is logged.
    switch (static_cast<VLComparisonGraphAction>(action)) {
    case VLComparisonGraphAction::Update:
        m_viewModel->updateCommand().execute(rx::Unit{});
        return;
    case VLComparisonGraphAction::Sync:
        m_viewModel->syncCommand().execute(rx::Unit{});
        return;
    case VLComparisonGraphAction::Compare:
        // Takes the same route as the chooser button; the name can be empty because showPopover
        // ignores it.
        showPopover(QString(), left, top, width, height);
        return;
    case VLComparisonGraphAction::ViewBranch:
        m_viewModel->selectCompareBranchCommand().execute(nullptr);
        return;
    }
    VL_LOG(QStringLiteral("Unrecognized action: %1").arg(action));
}

void VLComparisonGraphBridge::commitsBefore(const QString &branchName, const std::optional<QString> &beforeSHA,
                                            CommitsAnswer answer)
{
    if (!m_viewModel) {
        // The request is answered even without a model, so the asker is not left waiting. No value
        // means no answer could be given, which differs from an empty list.
        answer(std::nullopt);
        return;
    }
    m_viewModel->commitsOnBranchWithName(branchName, beforeSHA, answer);
}

// ---- Selections from the screen

void VLComparisonGraphBridge::selectCurrentBranch()
{
    const VLComparisonGraphPtr graph = currentGraph();
    if (graph)
        setSelection(VLComparisonGraphSelection::withBranch(graph->currentBranch(), graph->compareBranch()));
}

void VLComparisonGraphBridge::selectCommitWithSHA(const QString &sha)
{
    const VLComparisonGraphPtr graph = currentGraph();
    if (!graph)
        return;
    const VLComparisonGraphSelectionPtr selection = graph->selectionWithCommit(sha);
    if (!selection) {
        VL_LOG(QStringLiteral("Unable to select commit with SHA: %1").arg(sha));
        return;
    }
    // A graph was found, so the model is set here. Selecting what is already selected is skipped,
    // which spares the model a needless change.
    if (!VLComparisonGraphSelection::isEqual(selection, m_viewModel->selection().get()))
        setSelection(selection);
}

void VLComparisonGraphBridge::selectUncommittedChanges()
{
    // Needs no graph, so it also works before one has been loaded.
    setSelection(VLComparisonGraphSelection::uncommittedChanges());
}
