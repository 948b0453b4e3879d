#pragma once

#include "History/VLComparisonGraph.h"
#include "History/VLComparisonGraphButton.h"
#include "History/VLComparisonGraphPageDelegate.h"
#include "History/VLComparisonGraphPageSink.h"
#include "History/VLComparisonGraphUpdate.h"
#include "Reactive/Reactive.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class VLCommitViewModel;
class VLComparisonGraphViewModel;

// The lane name the page is given when the uncommitted changes are selected.
extern const QString VLComparisonGraphDetachedHEADBranchName;  // "HEAD"

// What the comparison graph page shows and what its clicks do, between the graph's view model and
// the page. Once the page is ready it follows the view model: each new graph reaches the page as the
// smallest call its update allows (a redraw only when nothing smaller says it), button lists
// coalesced per turn of the main loop and sent only when they differ, the running action's title
// and the selection. The page's hovers, clicks and selections become selections of the view model,
// popover requests and runs of its commands.
//
// Rectangles given to the presenter are in the page's pixels from its top left (Qt's orientation):
// a hover anchors the commit popover on the 10 by 10 square below the point, a chooser button on
// the pixel at the middle of its lower edge.
//
// Main thread only.
class VLComparisonGraphBridge : public QObject, public VLComparisonGraphPageDelegate {
    Q_OBJECT
public:
    // What the bridge asks of the view that shows the page.
    struct Presenter {
        // Shows the commit's popover anchored to the rectangle.
        std::function<void(const std::shared_ptr<VLCommitViewModel> &, const QRect &)> showCommitPopover;
        // Opens the compare-branch chooser anchored to the rectangle.
        std::function<void(const QRect &)> chooseCompareBranch;
    };

    VLComparisonGraphBridge(VLComparisonGraphPageSink *sink, Presenter presenter, QObject *parent = nullptr);
    ~VLComparisonGraphBridge() override;

    void setViewModel(const std::shared_ptr<VLComparisonGraphViewModel> &viewModel);
    const std::shared_ptr<VLComparisonGraphViewModel> &viewModel() const { return m_viewModel; }

    // Selections from the open repository screen.
    void selectCurrentBranch();
    void selectCommitWithSHA(const QString &sha);
    void selectUncommittedChanges();

    // The anchors, in the page's pixels from the top left.
    static QRect commitPopoverAnchor(double x, double y);
    static QRect chooserAnchor(double left, double top, double width, double height);

    // The page's calls.
    void finishInit() override;
    void hover(const QString &branchName, const std::optional<QString> &sha, double x, double y) override;
    void clearHover() override;
    void selectBranch(const QString &branchName) override;
    void selectCommit(const QString &branchName, const std::optional<QString> &sha) override;
    void selectRange(const QString &branchName, const std::optional<QString> &fromSHA,
                     const std::optional<QString> &toSHA) override;
    void showPopover(const QString &action, double left, double top, double width, double height) override;
    void performAction(int action, double left, double top, double width, double height) override;
    void commitsBefore(const QString &branchName, const std::optional<QString> &beforeSHA,
                       CommitsAnswer answer) override;

private:
    void follow();
    void graphChanged(const VLComparisonGraphPtr &graph);
    void dispatch(const VLComparisonGraphUpdatePtr &update, bool creatingPullRequest);
    void redraw(bool creatingPullRequest);
    void buttonsChanged(const VLComparisonGraphPtr &graph);
    void sendPendingButtons();
    void selectionChanged(const VLComparisonGraphSelectionPtr &selection);
    VLComparisonGraphPtr currentGraph() const;
    void setSelection(const VLComparisonGraphSelectionPtr &selection);
    void callGraph(const QString &function, const QJsonArray &arguments);

    VLComparisonGraphPageSink *m_sink;
    Presenter m_presenter;
    std::shared_ptr<VLComparisonGraphViewModel> m_viewModel;
    bool m_pageReady = false;
    rx::CompoundDisposable m_following;

    VLComparisonGraphPtr m_previousGraph;
    bool m_hasPendingButtons = false;
    std::vector<VLComparisonGraphButton> m_pendingButtons;
    std::optional<std::vector<VLComparisonGraphButton>> m_sentButtons;
    bool m_hasSentSelection = false;
    VLComparisonGraphSelectionPtr m_sentSelection;
};
