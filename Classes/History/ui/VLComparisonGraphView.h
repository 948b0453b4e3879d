#pragma once

#include "Branches/VLBranchesPopoverViewController.h"
#include "Views/VLPopover.h"
#include "Reactive/Reactive.h"

#include <QPointer>
#include <QRect>
#include <QWebEngineView>
#include <QWidget>

#include <memory>

class VLCommitPopoverViewController;
class VLCommitViewModel;
class VLComparisonGraphBridge;
class VLComparisonGraphChannel;
class VLComparisonGraphViewModel;
class VLComparisonGraphWebPage;

// The comparison graph strip above an open repository: the bundled graph page in a web view, driven
// by the graph's view model through a VLComparisonGraphBridge. It shows the commit popover when the
// page reports a hover and the compare-branch chooser when a chooser button is clicked, both anchored
// below the point in the web view.
//
// The web view shows the bundled page only (links open in the user's browser), takes no drops and has
// a context menu only while the "WebKitDeveloperExtras" preference is on. The web view is made once
// the strip has first been painted (starting the web engine holds the main thread for a fifth of a
// second, which the first window does not wait for) or when asked for; its page loads in a later
// turn of the main loop, so the owner sets the view model right after making the view.
class VLComparisonGraphView : public QWidget {
    Q_OBJECT
public:
    explicit VLComparisonGraphView(QWidget *parent = nullptr);
    ~VLComparisonGraphView() override;

    void setViewModel(const std::shared_ptr<VLComparisonGraphViewModel> &viewModel);
    const std::shared_ptr<VLComparisonGraphViewModel> &viewModel() const;

    // Made at the first call when not made yet.
    QWebEngineView *webView();
    VLComparisonGraphWebPage *page();
    VLComparisonGraphBridge *bridge() const { return m_bridge; }

    // Selections from the open repository screen.
    void selectCurrentBranch();
    void selectCommitWithSHA(const QString &sha);
    void selectUncommittedChanges();

    // The compare-branch chooser while it is open; null otherwise.
    VLBranchesPopoverViewController *branchesPopoverViewController() const { return m_branchesPopover.data(); }
    // The one controller of the hover popover.
    VLCommitPopoverViewController *commitPopoverViewController() const { return m_commitPopover; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showCommitPopover(const std::shared_ptr<VLCommitViewModel> &commit, const QRect &anchor);
    void chooseCompareBranch(const QRect &anchor);
    void applyWebViewSettings();
    void makeWebView();

    QPointer<QWebEngineView> m_webView;
    VLComparisonGraphWebPage *m_page = nullptr;
    VLComparisonGraphChannel *m_channel = nullptr;
    bool m_webViewRequested = false;
    VLComparisonGraphBridge *m_bridge = nullptr;
    VLCommitPopoverViewController *m_commitPopover = nullptr;
    QPointer<VLBranchesPopoverViewController> m_branchesPopover;
    rx::SerialDisposable m_shownCommit;
    rx::SerialDisposable m_chooser;
};
