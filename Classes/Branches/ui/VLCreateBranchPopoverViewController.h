#pragma once

#include "Branches/VLCreateBranchViewModel.h"
#include "Reactive/Reactive.h"
#include "Views/VLErrorView.h"
#include "Views/VLTentraActivityIndicatorView.h"
#include "Views/VLViewController.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

// The from-branch pop-up of the create-branch popover: Return creates the branch (as in the name
// field) instead of opening the list.
class VLCreateBranchPopUpButton : public QComboBox {
    Q_OBJECT
public:
    explicit VLCreateBranchPopUpButton(QWidget *parent = nullptr);

Q_SIGNALS:
    void insertNewline();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The create-branch popover's content: a name field with the warning or error about the name under
// it, the pop-up of the branch to start from and the Create button. Return in the field or on the
// pop-up clicks Create (nothing while it is disabled). A creation that has not ended 0.3 s after it
// started hides the button behind a spinner; a failure is presented and brings the button back.
// Main thread only.
class VLCreateBranchPopoverViewController : public VLViewController {
    Q_OBJECT
public:
    static constexpr int width = 300;
    static constexpr double spinnerDelay = 0.3;

    // The model must not be null; the spinner's delay runs on the scheduler.
    explicit VLCreateBranchPopoverViewController(const VLCreateBranchViewModelPtr &viewModel, QObject *parent = nullptr,
                                                 const rx::SchedulerPtr &scheduler = rx::Scheduler::mainThread());
    ~VLCreateBranchPopoverViewController() override;

    VLCreateBranchViewModelPtr createBranchViewModel() const { return viewModelAs<VLCreateBranchViewModel>(); }

    QLabel *titleLabel();
    QLineEdit *branchNameField();
    VLCreateBranchPopUpButton *branchesButton();
    QPushButton *createBranchButton();
    VLTentraActivityIndicatorView *spinnerView();
    VLErrorView *nameErrorView();

    // Clicks Create when it is enabled.
    void insertNewline();
    // Copies the pop-up's selected title into the model.
    void selectBranch();

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;

private:
    void refillBranches();

    const rx::SchedulerPtr spinnerScheduler;
    QPointer<QLabel> title;
    QPointer<QLineEdit> nameField;
    QPointer<VLCreateBranchPopUpButton> branchesPopUp;
    QPointer<QPushButton> createButton;
    QPointer<VLTentraActivityIndicatorView> spinner;
    QPointer<VLErrorView> errorView;
    bool refilling = false;
    rx::CompoundDisposable lifetime;
};
