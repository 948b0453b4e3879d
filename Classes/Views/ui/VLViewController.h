#pragma once

#include "VLResponder.h"

#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class VLNotificationView;
class VLWindowController;

// The base of every screen's controller: it owns one view (built in code by makeView, loaded on
// first access) and one view model, shows and hides through its own four calls (will/did appear,
// will/did disappear) instead of Qt's show events, and keeps its view model active exactly between
// will-appear and did-disappear. While visible it serves its windowActions() for the whole window
// through the window's VLWindowController. It can embed children and float a notification overlay
// over its view.
//
// A parent that embeds children forwards each of its four calls to each child after running its
// own. Main thread only.
class VLViewController : public QObject, public VLResponder {
    Q_OBJECT
public:
    explicit VLViewController(QObject *parent = nullptr);
    // The view model must not be null.
    explicit VLViewController(std::shared_ptr<rx::ViewModel> viewModel, QObject *parent = nullptr);
    ~VLViewController() override;

    const std::shared_ptr<rx::ViewModel> &viewModel() const { return model; }
    template <class T>
    std::shared_ptr<T> viewModelAs() const
    {
        return std::dynamic_pointer_cast<T>(model);
    }

    VLViewController *parentViewController() const { return parentController; }
    void setParentViewController(VLViewController *parent) { parentController = parent; }

    // The view, loaded on first access. The controller owns it while it has no parent widget; a
    // view embedded in another belongs to that one, as Qt's widgets do.
    QWidget *view();
    bool hasViewLoaded() const { return !viewWidget.isNull(); }
    // Builds the view and calls viewDidLoad once, unless a view is loaded.
    void loadView();
    // A null view lets the next access load a new one; an old view without parent is deleted.
    void setView(QWidget *view);
    virtual void viewDidLoad() {}

    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);

    // The actions this controller serves for its window while visible (none by default).
    virtual QStringList windowActions() const { return {}; }
    // Called by a VLControlledView of this controller when it enters another window.
    virtual void viewDidMoveToWindow() {}

    // Whether the view is in a parent widget and neither it nor any ancestor is hidden.
    bool isVisible() const;
    // The VLWindowController of the view's window, if any.
    VLWindowController *windowController() const;

    // Shows the child's view inside this one (no geometry is set), with its appear calls around.
    void addViewController(VLViewController *child, bool animated);
    // Takes this controller's view out of its parent, with its disappear calls around.
    void dismissViewController(bool animated);

    virtual QString autosaveNameForWindow(QWidget *window) const;

    // Validates through its own validator; an action without one asks the parent controller, and
    // is not valid when there is none.
    bool validateAction(const QString &action, QAction *item) override;
    QString responderDescription() const override;

    // ---- Notification overlay

    // The overlay of this controller, made on first use and kept for its life.
    VLNotificationView *notificationView();
    void showAnimatedActivityNotificationWithText(const QString &text);
    void showNotificationWithText(const QString &text, bool animated);
    void showNotificationWithText(const QString &text, bool activityIndicator, bool animated);
    // Shows the overlay after the delay unless it is hidden before; a later delayed show replaces
    // a pending one. An overlay shown already only takes the new text and spinner state.
    void showNotificationWithText(const QString &text, bool activityIndicator, double delay, bool animated);
    void hideNotification(bool animated);
    bool hasPendingDelayedNotification() const { return !delayedNotification.isNull(); }
    // Where delayed notifications wait (the main thread; tests use virtual time).
    void setNotificationScheduler(const rx::SchedulerPtr &scheduler) { notificationScheduler = scheduler; }

protected:
    // Builds the view; the default is an empty VLControlledView of this controller.
    virtual QWidget *makeView();

private:
    void showNotificationAfterDelay(bool animated);
    void configureNotification(const QString &text, bool activityIndicator);

    std::shared_ptr<rx::ViewModel> model;
    QPointer<VLViewController> parentController;
    QPointer<QWidget> viewWidget;
    QPointer<VLNotificationView> overlay;
    rx::Disposable delayedNotification;
    rx::SchedulerPtr notificationScheduler;
};
