#pragma once

#include "RepositoryList/VLAddLocalRepositoryViewModel.h"
#include "RepositoryList/VLCloneRepositoryViewModel.h"
#include "RepositoryList/VLCreateRepositoryViewModel.h"
#include "Views/VLViewController.h"

#include <QPointer>

class VLAddLocalRepositoryViewController;
class VLCloneRepositoryViewController;
class VLCreateRepositoryViewController;
#include "Views/VLSegmentedControl.h"

// The add-repository popover's content: three tabs (add a local folder, create, clone) behind a
// segmented control, and what the window needs of them: every repository a tab added, created or
// cloned, the first action of the user (the window closes the popover then) and the failures that
// arrive after the popover closed. The window makes one per popover with its window and the three
// new tab models, and puts the view in a popover anchored at its add button.
class VLAddRepositoryViewController : public VLViewController {
    Q_OBJECT

public:
    enum Segment { AddSegment = 0, CreateSegment = 1, CloneSegment = 2 };

    // hasAccounts: whether an account is signed in (the clone tab's empty message).
    VLAddRepositoryViewController(QWidget *sheetWindow, const VLCreateRepositoryViewModelPtr &createRepositoryViewModel,
                                  const VLCloneRepositoryViewModelPtr &cloneRepositoryViewModel,
                                  const VLAddLocalRepositoryViewModelPtr &addLocalRepositoryViewModel,
                                  const rx::Signal<bool> &hasAccounts = rx::Signal<bool>::just(false),
                                  QObject *parent = nullptr);
    ~VLAddRepositoryViewController() override;

    // Each repository added, created or cloned (a clone's when it starts), on the main thread.
    rx::Signal<VLRepositoryPtr> addedRepositorySignal() const { return added; }
    // Sends when the user acted in a tab: asked to clone, pressed Add, or created a repository.
    rx::Signal<rx::Unit> userActionSignal() const { return userAction; }
    // The failures of adding and cloning, which end after the popover closed: the window shows them.
    rx::Signal<Error> errorSignal() const { return errors; }

    VLSegmentedControl *segmentedControl() const { return segments; }
    VLViewController *currentViewController() const { return current; }
    VLAddLocalRepositoryViewController *addLocalViewController() const { return addLocalController.get(); }
    VLCreateRepositoryViewController *createViewController() const { return createController.get(); }
    VLCloneRepositoryViewController *cloneViewController() const { return cloneController.get(); }

    void switchToAddView();
    void switchToCreateView();
    void switchToCloneView();
    void showNextTab();
    void showPreviousTab();

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The popover's size for the tab shown: the forms' own height, the clone list's full height.
    void fitToCurrentTab();
    void switchToSegment(int segment);
    void setCurrentViewController(VLViewController *controller);

    std::unique_ptr<VLCreateRepositoryViewController> createController;
    std::unique_ptr<VLCloneRepositoryViewController> cloneController;
    std::unique_ptr<VLAddLocalRepositoryViewController> addLocalController;
    rx::Signal<VLRepositoryPtr> added;
    rx::Signal<rx::Unit> userAction;
    rx::Signal<Error> errors;
    QPointer<VLSegmentedControl> segments;
    QPointer<QWidget> contentView;
    VLViewController *current = nullptr;
};
