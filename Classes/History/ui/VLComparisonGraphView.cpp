/*
 * Assembles the graph strip and ties the page's channel and bridge to the two popovers. Channel
 * and bridge exist from construction, while the web view is made later by makeWebView(), reached
 * from the first paint or from webView() and page(). The view model and the selections go straight
 * to the bridge, so they need no web view; the popovers are anchored to one and do nothing before
 * it exists. Each popover's subscription sits in its own serial disposable, so showing another
 * replaces the earlier subscription.
 */
#include "History/VLComparisonGraphView.h"

#include "Branches/VLBranchesPopoverViewController.h"
#include "Style/VLColorCatalog.h"
#include "History/VLCommitPopoverViewController.h"
#include "History/VLComparisonGraphBridge.h"
#include "History/VLComparisonGraphChannel.h"
#include "History/VLComparisonGraphViewModel.h"
#include "History/VLComparisonGraphWebPage.h"
#include "Log.h"
#include "UserDefaults.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>

VLComparisonGraphView::VLComparisonGraphView(QWidget *parent) : QWidget(parent)
{
    // Qt skips erasing the background under this attribute, so paintEvent() has to fill the whole
    // exposed area itself, or stale pixels would stay on screen.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    // The channel and its bridge take the view model and the selections at once; the page reads
    // them from the channel whenever it comes.
    m_channel = new VLComparisonGraphChannel(this);
    VLComparisonGraphBridge::Presenter presenter;
    presenter.showCommitPopover = [this](const std::shared_ptr<VLCommitViewModel> &commit, const QRect &anchor) {
        showCommitPopover(commit, anchor);
    };
    presenter.chooseCompareBranch = [this](const QRect &anchor) { chooseCompareBranch(anchor); };
    m_bridge = new VLComparisonGraphBridge(m_channel, std::move(presenter), this);
    // The two refer to each other: the bridge sends its calls for the page into the channel, and
    // the channel passes the page's calls to the bridge. The channel has to be made first, as the
    // bridge's constructor takes it.
    m_channel->setDelegate(m_bridge);
    m_commitPopover = new VLCommitPopoverViewController(this);
}

VLComparisonGraphView::~VLComparisonGraphView()
{
    // The child objects are deleted by the QWidget base, after this class's members are gone, so
    // whatever can call back into this view is cut off here.
    m_shownCommit.dispose();
    m_chooser.dispose();
    // The page may still call in while it goes.
    m_channel->setDelegate(nullptr);
}

// Asking before the first paint makes the web view at once; the paint then queues nothing, as the
// request flag is already set.
QWebEngineView *VLComparisonGraphView::webView()
{
    makeWebView();
    return m_webView.data();
}

VLComparisonGraphWebPage *VLComparisonGraphView::page()
{
    makeWebView();
    return m_page;
}

void VLComparisonGraphView::makeWebView()
{
    // A queued creation can find the work done: if a paint queues it and webView() is called
    // before the timer fires, the timer's call ends here.
    if (m_webView)
        return;
    m_webViewRequested = true;
    m_webView = new QWebEngineView(this);
    layout()->addWidget(m_webView);
    m_webView->setAccessibleName(tr("Comparison graph"));
    // The page gets the channel the bridge already serves, so a view model or delegate set earlier
    // needs no second hookup.
    m_page = new VLComparisonGraphWebPage(m_channel, m_webView);
    m_webView->setPage(m_page);

    applyWebViewSettings();
    // The render widget that takes the pointer exists once the page loads.
    connect(m_page, &QWebEnginePage::loadFinished, this, [this] { applyWebViewSettings(); });
    // Loading waits for a later turn, by when the owner has given the view model.
    QTimer::singleShot(0, m_page, [page = m_page] { page->loadGraphPage(); });
}

void VLComparisonGraphView::applyWebViewSettings()
{
    if (!m_webView)
        return;
    // The preference is read again at each call, so a change shows after the next finished load.
    const bool developerExtras =
        UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("WebKitDeveloperExtras"));
    m_webView->setContextMenuPolicy(developerExtras ? Qt::DefaultContextMenu : Qt::NoContextMenu);
    m_webView->setAcceptDrops(false);
    // Drops and context menus arrive at this inner widget, so settings on the outer view alone
    // would not be enough. It can still be null on the first pass.
    if (QWidget *renderer = m_webView->focusProxy()) {
        renderer->setAcceptDrops(false);
        renderer->setContextMenuPolicy(m_webView->contextMenuPolicy());
    }
}

void VLComparisonGraphView::setViewModel(const std::shared_ptr<VLComparisonGraphViewModel> &viewModel)
{
    m_bridge->setViewModel(viewModel);
}

// This view keeps no copy of the model; the bridge is the one place that has it.
const std::shared_ptr<VLComparisonGraphViewModel> &VLComparisonGraphView::viewModel() const
{
    return m_bridge->viewModel();
}

void VLComparisonGraphView::selectCurrentBranch()
{
    m_bridge->selectCurrentBranch();
}

void VLComparisonGraphView::selectCommitWithSHA(const QString &sha)
{
    m_bridge->selectCommitWithSHA(sha);
}

void VLComparisonGraphView::selectUncommittedChanges()
{
    m_bridge->selectUncommittedChanges();
}

void VLComparisonGraphView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), vl_comparisonGraphBackgroundColor().toQColor());
    // The strip's colour is on screen: the web engine starts in a later turn.
    if (!m_webViewRequested) {
        // Set before the timer fires, so that further paints in the meantime do not queue a second
        // creation.
        m_webViewRequested = true;
        QTimer::singleShot(0, this, [this] { makeWebView(); });
    }
}

void VLComparisonGraphView::showCommitPopover(const std::shared_ptr<VLCommitViewModel> &commit, const QRect &anchor)
{
    if (!commit || !m_webView)
        return;
    // Only errors matter here, so the handler for values is empty. When the pointer goes from one
    // commit to another, the second popover is subscribed first, and set() then disposes the first
    // one's subscription.
    m_shownCommit.set(
        m_commitPopover->showCommit(commit, anchor, m_webView, Qt::BottomEdge).subscribe({}, [](const Error &error) {
            VL_LOG(QStringLiteral("Error hovering over commit: %1").arg(error.localizedDescription()));
        }));
}

void VLComparisonGraphView::chooseCompareBranch(const QRect &anchor)
{
    const std::shared_ptr<VLComparisonGraphViewModel> model = viewModel();
    if (!model || !m_webView)
        return;
    auto *chooser = new VLBranchesPopoverViewController(model->branchesListViewModel(), this);
    m_branchesPopover = chooser;
    QPointer<VLComparisonGraphView> weak(this);
    QPointer<VLBranchesPopoverViewController> guardedChooser(chooser);
    // Runs when the chooser's stream ends, by when the view or the chooser may be gone, hence the
    // guarded pointers. The comparison keeps the end of an older chooser from clearing the pointer
    // to a newer one. The chooser is deleted in a later turn because this runs inside a callback
    // of its own stream.
    const auto finished = [weak, guardedChooser] {
        if (weak && weak->m_branchesPopover == guardedChooser)
            weak->m_branchesPopover = nullptr;
        if (guardedChooser)
            guardedChooser->deleteLater();
    };
    // Held weakly, so that an open chooser does not keep the model alive; a branch chosen after
    // the model has gone is dropped.
    const std::weak_ptr<VLComparisonGraphViewModel> weakModel = model;
    m_chooser.set(
        chooser->chooseBranchRelativeToRect(anchor, m_webView, Qt::BottomEdge, false)
            .subscribe(
                [weakModel](const VLBranchPtr &branch) {
                    if (const auto strong = weakModel.lock())
                        strong->selectCompareBranchCommand().execute(branch);
                },
                [finished](const Error &error) {
                    // A stream ends either with an error or with completion, so the same cleanup
                    // is given to both ends and runs once.
                    VL_LOG(
                        QStringLiteral("Error selecting new comparison branch: %1").arg(error.localizedDescription()));
                    finished();
                },
                finished));
}
