/*
 * Shows one commit's summary, attribution and short SHA in a popover beside a rectangle of another
 * widget, and closes it after the pointer leaves that rectangle or on a press elsewhere. The
 * signal from showCommit does the work: it closes any earlier popover, moves the one reusable view
 * into the new one, and completes when that closes. While a popover is up, an event filter on the
 * application feeds trackPointerAt, which turns pointer moves into enter and exit calls. The
 * various ways to close lead to the didClose handler, which takes the view back for the next
 * showing.
 */
#include "VLCommitPopoverViewController.h"

#include "Style/VLColorCatalog.h"
#include "Style/VLFontExtensions.h"
#include "Log.h"
#include "Views/VLPopover.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace {

constexpr double closeDelay = 0.5;
constexpr int cellWidth = 320;

}  // namespace

VLCommitPopoverViewController::VLCommitPopoverViewController(QObject *parent, const rx::SchedulerPtr &scheduler)
    : VLViewController(parent), closeScheduler(scheduler)
{
    VL_ASSERT(scheduler != nullptr);
    // Has no parent until viewDidLoad puts it into the view's layout; until then the destructor
    // has to delete it.
    cell = new QWidget;
    cell->setObjectName(QStringLiteral("commitCell"));
    auto *layout = new QVBoxLayout(cell);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(3);
    // The summary and the author's name come from the repository: shown as written.
    summaryLabel = new QLabel(cell);
    summaryLabel->setObjectName(QStringLiteral("summary"));
    // QLabel by default renders text that looks like HTML as rich text.
    summaryLabel->setTextFormat(Qt::PlainText);
    summaryLabel->setWordWrap(true);
    QFont summaryFont = summaryLabel->font();
    summaryFont.setBold(true);
    summaryLabel->setFont(summaryFont);
    attributionLabel = new QLabel(cell);
    attributionLabel->setObjectName(QStringLiteral("attribution"));
    attributionLabel->setTextFormat(Qt::PlainText);
    attributionLabel->setFont(vl_commitMetadataFont());
    shaLabel = new QLabel(cell);
    shaLabel->setObjectName(QStringLiteral("shortSHA"));
    shaLabel->setTextFormat(Qt::PlainText);
    shaLabel->setFont(vl_commitMetadataFont());
    QPalette secondary = attributionLabel->palette();
    secondary.setColor(QPalette::WindowText, QColor(vl_branchPopoverDefaultDateTextColor()));
    attributionLabel->setPalette(secondary);
    shaLabel->setPalette(secondary);
    layout->addWidget(summaryLabel);
    layout->addWidget(attributionLabel);
    layout->addWidget(shaLabel);
    // With the width fixed, a long summary wraps and adds height only.
    cell->setFixedWidth(cellWidth);
}

VLCommitPopoverViewController::~VLCommitPopoverViewController()
{
    // First of all, so that no delayed close is left waiting once the controller goes.
    pendingCloses.dispose();
    // Closing cleans up as any close does: the commit turns inactive, the showing completes and the
    // view leaves the popover, which would otherwise take it along.
    if (shownPopover)
        shownPopover->close();
    cellBindings.dispose();
    // The application object may already be gone when the controller is destroyed at exit.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
    if (!cell->parentWidget())
        delete cell;
}

QWidget *VLCommitPopoverViewController::makeView()
{
    auto *view = VLViewController::makeView();
    view->setObjectName(QStringLiteral("commitPopover"));
    return view;
}

void VLCommitPopoverViewController::viewDidLoad()
{
    VLViewController::viewDidLoad();
    auto *layout = new QVBoxLayout(view());
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the cell to the layout makes it a child of the view, which owns it from here on.
    layout->addWidget(cell);
}

rx::Signal<rx::Unit> VLCommitPopoverViewController::showCommit(const VLCommitViewModelPtr &commit, const QRect &rect,
                                                               QWidget *positioningView, Qt::Edge preferredEdge)
{
    VL_ASSERT(commit != nullptr);
    VL_ASSERT(positioningView != nullptr);
    QPointer<VLCommitPopoverViewController> guard(this);
    QPointer<QWidget> anchorView(positioningView);
    return rx::Signal<rx::Unit>::create(
        [guard, anchorView, commit, rect, preferredEdge](const rx::SubscriberPtr<rx::Unit> &subscriber) {
            // The controller or the anchor may have been destroyed between the call of showCommit
            // and the run of this closure. The showing then ends at once without a popover. No
            // values are sent at any time, only the completion.
            if (!guard || !anchorView) {
                subscriber->sendCompleted();
                return rx::Disposable();
            }
            VLCommitPopoverViewController *self = guard.data();
            // There is one view for all showings, so the earlier popover has to give it up before
            // the new one takes it.
            if (self->shownPopover)
                self->shownPopover->close();

            // A window that neither grabs the pointer nor takes the focus: the page must keep seeing
            // hovers while the popover is up. Clicks outside are watched here instead.
            auto *popover = new VLPopover(self);
            popover->setBehavior(VLPopover::Behavior::ApplicationDefined);
            popover->setContentViewController(self);
            // The popover gets a throwaway holder and the shared view sits inside it. On closing,
            // the view is taken out and the holder can go with its popover.
            auto *holder = new QWidget;
            auto *layout = new QVBoxLayout(holder);
            layout->setContentsMargins(0, 0, 0, 0);
            QWidget *content = self->view();
            layout->addWidget(content);
            popover->setContentWidget(holder);
            self->shownPopover = popover;

            // An empty rectangle stands for the whole anchor widget.
            const QRect trackedRect = rect.isEmpty() ? anchorView->rect() : rect;
            self->startTracking(trackedRect, anchorView.data(), popover);

            QPointer<VLPopover> popoverGuard(popover);
            QObject::connect(
                popover, &VLPopover::didClose, self,
                [guard, popoverGuard, subscriber, commit] {
                    // Outside the guard below: it needs only the commit, which the closure holds.
                    commit->setActive(false);
                    if (guard && popoverGuard) {
                        // Names its popover, so a late close of an earlier one leaves the tracking
                        // of a newer one running.
                        guard->stopTracking(popoverGuard.data());
                        // Likewise the view is hidden and taken out only if no newer popover has
                        // become the current one.
                        if (guard->shownPopover == popoverGuard) {
                            guard->shownPopover = nullptr;
                            guard->viewWillDisappear(false);
                            guard->viewDidDisappear(false);
                            // The next popover shows the same view: it must not go with this one.
                            QWidget *view = guard->view();
                            view->hide();
                            view->setParent(nullptr);
                        }
                        popoverGuard->disconnect(guard.data());
                        // The popover is still emitting didClose here, so it must not be deleted
                        // until control is back in the event loop.
                        popoverGuard->deleteLater();
                    }
                    // Sent last, when the view is already free for another showing.
                    subscriber->sendCompleted();
                },
                Qt::SingleShotConnection);

            commit->setActive(true);
            // The texts are set before adjustSize, which measures them, and the popover is placed
            // only after that with its final size.
            self->showInCell(commit);
            self->viewWillAppear(false);
            // The previous close hid the view explicitly, so it has to be shown again explicitly.
            content->show();
            holder->adjustSize();
            popover->showRelativeToRect(trackedRect, anchorView.data(), preferredEdge);
            self->viewDidAppear(false);

            // Disposing of the subscription closes the popover and so runs the same clean-up as
            // any other close. If the popover is already deleted, nothing happens.
            return rx::Disposable::create([popoverGuard] {
                if (popoverGuard)
                    popoverGuard->close();
            });
        });
}

void VLCommitPopoverViewController::showInCell(const VLCommitViewModelPtr &commit)
{
    summaryLabel->setText(commit->commitSummary());
    shaLabel->setText(commit->shortSHA());
    QPointer<QLabel> attribution(attributionLabel);
    rx::CompoundDisposable bindings;
    // The attribution may change while the popover is up, and a missing value empties the label.
    // The subscription goes into cellBindings, which the destructor disposes; the guard covers a
    // value that arrives after the label is gone.
    bindings.add(commit->attribution().values().subscribeNext([attribution](const std::optional<QString> &text) {
        if (attribution)
            attribution->setText(text.value_or(QString()));
    }));
    cellBindings.set(bindings);
}

// Coming back into the rectangle does not call off a close that is already waiting.
void VLCommitPopoverViewController::mouseEntered()
{}

void VLCommitPopoverViewController::mouseMoved()
{}

void VLCommitPopoverViewController::mouseExited()
{
    // The popover of this moment: one shown later has a square of its own.
    QPointer<VLPopover> leaving(shownPopover);
    // The closure has to remove its own handle, which exists only once after() has returned. The
    // shared slot is filled by that assignment and read when the delay is over.
    auto handle = std::make_shared<rx::Disposable>();
    const rx::CompoundDisposable closes = pendingCloses;
    *handle = closeScheduler->after(closeDelay, [leaving, closes, handle] {
        // Drops the finished close, so that pendingCloses holds only those still to come.
        closes.remove(*handle);
        if (leaving)
            leaving->close();
    });
    pendingCloses.add(*handle);
}

void VLCommitPopoverViewController::startTracking(const QRect &rect, QWidget *view, VLPopover *owner)
{
    tracking.view = view;
    tracking.rect = rect;
    tracking.owner = owner;
    // Starts from where the pointer really is. If it is already inside, the first move within the
    // rectangle is no entering, and the first one outside it counts as an exit.
    tracking.inside = rect.contains(view->mapFromGlobal(QCursor::pos()));
    QCoreApplication::instance()->installEventFilter(this);
}

void VLCommitPopoverViewController::stopTracking(VLPopover *owner)
{
    // Only the popover that started the tracking can end it.
    if (tracking.owner != owner)
        return;
    tracking = Tracking();
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

void VLCommitPopoverViewController::trackPointerAt(const QPointF &globalPosition)
{
    if (!tracking.view)
        return;
    // Like a tracking area that is active only in the key window.
    QWidget *window = tracking.view->window();
    // While the window is inactive the last inside state is kept, and it is compared again with
    // the first move after activation.
    if (!window || !window->isActiveWindow())
        return;
    const bool inside = tracking.rect.contains(tracking.view->mapFromGlobal(globalPosition).toPoint());
    // Only a change of side counts as entering or leaving; a move that stays outside is ignored.
    if (inside == tracking.inside) {
        if (inside)
            mouseMoved();
        return;
    }
    tracking.inside = inside;
    if (inside)
        mouseEntered();
    else
        mouseExited();
}

bool VLCommitPopoverViewController::eventFilter(QObject *watched, QEvent *event)
{
    // Nothing is being tracked, or the anchor is gone: the event just passes on.
    if (!tracking.view)
        return VLViewController::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress && shownPopover) {
        // A press anywhere but on the popover; the window sees it first, then the widgets.
        QWidget *popoverWindow = shownPopover->window();
        // One press reaches the filter for the native window and again for the widget under it, so
        // both forms of the popover have to be recognised.
        const bool onPopover = popoverWindow
            && (watched == popoverWindow->windowHandle()
                || (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == popoverWindow));
        if (!onPopover && (watched->isWindowType() || watched->isWidgetType()))
            shownPopover->close();
        // The press is passed on and not swallowed, so what was clicked still gets it after the
        // popover closes.
        return VLViewController::eventFilter(watched, event);
    }
    // Windows see every pointer move, whichever widget under them tracks the mouse or not.
    if (!watched->isWindowType())
        return VLViewController::eventFilter(watched, event);
    auto *window = static_cast<QWindow *>(watched);
    switch (event->type()) {
    case QEvent::MouseMove:
        // Global coordinates, because the window that reports the move need not be the one with
        // the tracked view.
        trackPointerAt(static_cast<QMouseEvent *>(event)->globalPosition());
        break;
    case QEvent::Leave:
        // The pointer left the window of the tracked view altogether.
        if (tracking.inside && window == tracking.view->window()->windowHandle()
            && tracking.view->window()->isActiveWindow()) {
            // No further moves arrive once the pointer is outside the window, so the exit is
            // reported here. Clearing the flag keeps the same exit from being reported twice.
            tracking.inside = false;
            mouseExited();
        }
        break;
    default:
        break;
    }
    return VLViewController::eventFilter(watched, event);
}
