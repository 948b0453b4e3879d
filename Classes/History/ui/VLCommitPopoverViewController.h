#pragma once

#include "Commits/VLCommitViewModel.h"
#include "Reactive/Reactive.h"
#include "Views/VLViewController.h"

#include <QPointer>
#include <QRect>

class QLabel;
class VLPopover;

// Shows one commit of the comparison graph in a small popover while the pointer rests on it. The
// graph view owns one controller for its life and asks it to show a commit at each hover.
//
// At most one popover is shown at a time: showing a commit closes the one before. A popover goes
// away by itself half a second after the pointer leaves the hovered square (whether or not it moved
// onto the popover; moving back in does not keep it), at a click anywhere outside it, or when its
// showing is disposed of. It never takes the pointer or the keyboard from the window, so the page
// keeps seeing hovers while it is up. Leaving the square counts only while the window is active.
// While a popover is up its commit view model is active (its relative date stays fresh); when it
// closes the model turns inactive and the square is no longer tracked. Main thread only.
class VLCommitPopoverViewController : public VLViewController {
    Q_OBJECT
public:
    // The scheduler is where the half-second close waits (tests pass a virtual clock).
    explicit VLCommitPopoverViewController(QObject *parent = nullptr,
                                           const rx::SchedulerPtr &scheduler = rx::Scheduler::mainThread());
    ~VLCommitPopoverViewController() override;

    // The one cell that shows the commit (summary, attribution, short SHA); made with the controller.
    QWidget *cellView() const { return cell; }
    // The popover shown now; null when none is.
    VLPopover *popover() const { return shownPopover.data(); }
    void setPopover(VLPopover *popover) { shownPopover = popover; }

    // Shows the commit in a popover at the preferred edge of the rectangle (in the positioning view's
    // coordinates; an empty one stands for the view's bounds), tracking the pointer over that
    // rectangle. Each subscription shows it once, sends no values and completes when the popover
    // closes; disposing of the subscription closes it. Commit and view must not be null.
    rx::Signal<rx::Unit> showCommit(const VLCommitViewModelPtr &commit, const QRect &rect, QWidget *positioningView,
                                    Qt::Edge preferredEdge);

    // The pointer entered, moved over or left the tracked rectangle. Leaving starts the half-second
    // close of the popover shown at that moment.
    void mouseEntered();
    void mouseMoved();
    void mouseExited();

    // The rectangle tracked now, in the coordinates of trackingView(); empty when nothing is tracked.
    QRect trackingRect() const { return tracking.rect; }
    QWidget *trackingView() const { return tracking.view.data(); }

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Tracking {
        QPointer<QWidget> view;
        QRect rect;
        QPointer<VLPopover> owner;
        bool inside = false;
    };

    void startTracking(const QRect &rect, QWidget *view, VLPopover *owner);
    void stopTracking(VLPopover *owner);
    // Follows the pointer at the global position over the tracked rectangle.
    void trackPointerAt(const QPointF &globalPosition);
    void showInCell(const VLCommitViewModelPtr &commit);

    rx::SchedulerPtr closeScheduler;
    QWidget *cell = nullptr;
    QLabel *summaryLabel = nullptr;
    QLabel *attributionLabel = nullptr;
    QLabel *shaLabel = nullptr;
    QPointer<VLPopover> shownPopover;
    Tracking tracking;
    rx::SerialDisposable cellBindings;
    rx::CompoundDisposable pendingCloses;
};
