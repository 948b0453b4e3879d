#pragma once

#include "GitEngine/VLRepository.h"
#include "OpenRepository/VLTutorialChannel.h"
#include "Reactive/Reactive.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSizeF>

#include <memory>
#include <optional>

class QWidget;
class VLPopover;
class VLTutorialViewController;
class VLUsageTracker;

// One run of the tutorial over the open tutorial repository: the tutorial page (its steps and texts)
// in a popover over the repository view. The page moves the popover from one control to the next,
// sizes it, shows and hides it, waits for the user's actions (triggers) and writes the change the
// user is to commit; the program knows only the vocabulary below and keeps no step of its own.
//
// The open repository view controller makes one popover, and so one run, each time its view has
// appeared with the tutorial repository, calls start(), and calls dismiss() when the view is about
// to go. After dismiss() the page's calls that act on the popover find none and do nothing. The run
// is counted in the usage statistics once per popover, at the first assignment of the repository's
// open pull requests after it was made (the tutorial's practice pull request).
//
// makeLocalChanges writes only inside the repository's folder: the path must be relative, without
// "." or ".." components, not into ".git", and no folder on the way nor the file itself may be a
// symbolic link; anything else is refused and nothing is written. The file is replaced in one step
// (a temporary file renamed over it). Main thread only.
class VLTutorialPopover : public QObject, public VLTutorialPopoverBridging {
    Q_OBJECT
public:
    // Which event a page callback waits for; the raw names are what the page passes.
    enum class Trigger { BranchButtonClicked, BranchCreated, CommitCreated, PRButtonClicked, PRCreated };
    // Where the popover points.
    enum class PopoverTarget {
        TutorialStart,
        CreateBranch,
        GraphCurrentBranch,
        CommitTitle,
        PullRequestButton,
        TutorialEnd
    };

    // The events behind the triggers.
    struct Events {
        // The create-branch popover has been shown.
        rx::Signal<rx::Unit> branchButtonClicked;
        // Any change of the repository's branches.
        rx::Signal<rx::Unit> branchCreated;
        // Any change of HEAD.
        rx::Signal<rx::Unit> commitCreated;
        // The pull-request panel was toggled.
        rx::Signal<rx::Unit> PRButtonClicked;
        // Every assignment of the repository's open pull requests, the one current at subscription
        // not included.
        rx::Signal<rx::Unit> PRCreated;
    };
    // The events of the repository itself (branches, HEAD, open pull requests), with the two button
    // signals given by the window.
    static Events eventsOfRepository(const VLRepositoryPtr &repository, rx::Signal<rx::Unit> branchButtonClicked,
                                     rx::Signal<rx::Unit> PRButtonClicked);

    static std::optional<Trigger> triggerNamed(const QString &name);
    static std::optional<PopoverTarget> targetNamed(const QString &name);
    // The anchor point of a target in its positioning view's coordinates, as the page's table gives
    // them: x from the left edge, y up from the bottom edge.
    static QPointF anchorForTarget(PopoverTarget target, const QSizeF &viewSize);
    // Where start() points: below the middle of the comparison graph view's bottom edge.
    static QPointF startAnchor(const QSizeF &viewSize);
    // The 1 × 1 rectangle at the anchor point, in the view's own (top-left) coordinates.
    static QRect anchorRectInView(const QPointF &anchor, const QSize &viewSize);
    // The text with which the page tells the user where the tutorial starts again (HTML).
    static QString tutorialLocation();

    // None may be missing; the views must outlive the popover or be guarded by their owner's
    // dismiss().
    VLTutorialPopover(const VLRepositoryPtr &repository, const Events &events,
                      const std::shared_ptr<VLUsageTracker> &usageTracker, QWidget *comparisonGraphView,
                      QWidget *commitSummaryField, QObject *parent = nullptr);
    ~VLTutorialPopover() override;

    void start();
    void dismiss();

    VLPopover *currentPopover() const { return popover.data(); }
    VLTutorialViewController *viewController() const { return controller.get(); }
    QWidget *positioningView() const { return positioning.data(); }
    QPointF currentPosition() const { return position; }
    double currentHeight() const { return height; }

    // The page's calls (VLTutorialPopoverBridging).
    void finishInit() override;
    void open() override;
    void quit() override;
    void close() override;
    void complete() override;
    void registerForTrigger(const QString &trigger, std::function<void()> callback) override;
    bool makeLocalChanges(const QString &relativePath, const QString &contents) override;
    QString getTutorialLocation() const override { return tutorialLocation(); }
    void updatePopupTarget(const QString &target) override;
    void updateHeight(double newHeight) override;

    // The file makeLocalChanges writes for the path in the folder, or nothing when the path would
    // leave the folder (see above).
    static std::optional<QString> confinedFilePath(const QString &folder, const QString &relativePath);

private:
    void showAtCurrentPosition();
    rx::Signal<rx::Unit> signalForTrigger(Trigger trigger) const;

    VLRepositoryPtr repository;
    Events events;
    QPointer<QWidget> comparisonGraphView;
    QPointer<QWidget> commitSummaryField;
    QPointer<QWidget> positioning;
    QPointer<VLPopover> popover;
    std::shared_ptr<VLTutorialViewController> controller;
    QPointF position;
    double height = 0;
};
