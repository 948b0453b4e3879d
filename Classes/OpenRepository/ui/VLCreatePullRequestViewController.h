#pragma once

#include "Branches/VLBranchesListViewModel.h"
#include "OpenRepository/VLCreatePullRequestViewModel.h"
#include "Reactive/Reactive.h"
#include "Views/VLViewController.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;
class VLAutocompleteTextView;
class VLBranchesPopoverViewController;
class VLPullRequestDestinationButtonCell;
class VLPullRequestIconView;
class VLPullRequestSourceButtonCell;
class VLTentraActivityIndicatorView;

// The pull-request composer in the main window's pull-request panel: the destination and source
// branch buttons, the icon coloured by mergeability, the status sentence, a title field, a
// description with @user, #issue and :emoji: completion, the warning that creating syncs first, and
// the create button. While creating the fields are read-only and the button gives way to a spinner
// and the model's progress text; once created, a created view replaces the form with a phrase and a
// link to the new pull request (opened in the browser only for an http or https address), and the
// next change of the current branch's pull request asks to close the composer.
//
// closeSignal sends the controller each time it asks to be closed. Main thread only.
class VLCreatePullRequestViewController : public VLViewController {
    Q_OBJECT
public:
    // Both must not be null.
    VLCreatePullRequestViewController(const VLCreatePullRequestViewModelPtr &viewModel,
                                      const VLBranchesListViewModelPtr &branchesPopoverViewModel,
                                      QObject *parent = nullptr);
    ~VLCreatePullRequestViewController() override;

    VLCreatePullRequestViewModelPtr viewModel() const { return viewModelAs<VLCreatePullRequestViewModel>(); }
    rx::Signal<VLCreatePullRequestViewController *> closeSignal() const { return closeSubject.signal(); }

    // Runs the create command (the default action of the window).
    void defaultAction();
    void showCreatedPullRequest(const APIPullRequestPtr &pullRequest);
    void showTutorialCreatedPullRequest();
    void close();
    // Opens the destination chooser at the button; nothing while one is open.
    void chooseDestinationBranch();
    bool becomeFirstResponder();

    // The natural widths of the two buttons shared out in the available width: each gets half the
    // spare room, or a long one gets 0.66 of the width. Returns (destination, source).
    static std::pair<double, double> branchButtonWidths(double available, double source, double destination);

    QLineEdit *titleField() const { return titleEdit; }
    VLAutocompleteTextView *descriptionView() const { return descriptionEdit; }
    QPushButton *createButton() const { return createControl; }
    VLPullRequestSourceButtonCell *sourceButton() const { return sourceControl; }
    VLPullRequestDestinationButtonCell *destinationButton() const { return destinationControl; }
    QLabel *mergeableLabel() const { return statusLabel; }
    VLPullRequestIconView *pullRequestGlyphraView() const { return icon; }
    QLabel *creatingLabel() const { return creatingText; }
    QLabel *willSyncLabel() const { return willSync; }
    QWidget *createView() const { return createArea; }
    QWidget *createdView() const { return createdArea; }
    QWidget *createdTutorialView() const { return tutorialArea; }
    QLabel *pullRequestCreatedLabel() const { return createdLabel; }
    QLabel *viewPullRequestTextView() const { return linkLabel; }
    VLBranchesPopoverViewController *branchesPopoverController() const { return chooser.get(); }

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;

private:
    void layOutBranchButtons();
    bool eventFilter(QObject *watched, QEvent *event) override;

    const VLBranchesListViewModelPtr branchesModel;
    rx::Subject<VLCreatePullRequestViewController *> closeSubject;
    QLineEdit *titleEdit = nullptr;
    VLAutocompleteTextView *descriptionEdit = nullptr;
    QPushButton *createControl = nullptr;
    VLPullRequestSourceButtonCell *sourceControl = nullptr;
    VLPullRequestDestinationButtonCell *destinationControl = nullptr;
    QLabel *statusLabel = nullptr;
    QLabel *headerLabel = nullptr;
    VLPullRequestIconView *icon = nullptr;
    QWidget *analyzingSpinner = nullptr;
    QWidget *creatingSpinner = nullptr;
    QLabel *creatingText = nullptr;
    QLabel *willSync = nullptr;
    QWidget *branchRow = nullptr;
    QWidget *createArea = nullptr;
    QWidget *createdArea = nullptr;
    QWidget *tutorialArea = nullptr;
    QLabel *createdLabel = nullptr;
    QLabel *linkLabel = nullptr;
    std::shared_ptr<VLBranchesPopoverViewController> chooser;
    bool showsCreated = false;
    rx::CompoundDisposable lifetime;
};
