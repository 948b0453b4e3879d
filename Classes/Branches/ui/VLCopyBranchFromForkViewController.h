#pragma once

#include "Branches/VLCopyBranchFromForkViewModel.h"
#include "Views/VLViewController.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

// The form the changes pane shows in place of the commit composer while the checked-out branch
// tracks a branch of the fork parent: a text that says why, the new name (at first the tracked
// branch's short name), the warning or error about it with its icon, and Copy. A failed copy is
// presented. Main thread only.
class VLCopyBranchFromForkViewController : public VLViewController {
    Q_OBJECT
public:
    // The model must not be null.
    explicit VLCopyBranchFromForkViewController(const VLCopyBranchFromForkViewModelPtr &viewModel,
                                                QObject *parent = nullptr);
    ~VLCopyBranchFromForkViewController() override;

    VLCopyBranchFromForkViewModelPtr copyViewModel() const { return viewModelAs<VLCopyBranchFromForkViewModel>(); }

    QLineEdit *nameField();
    QPushButton *copyButton();
    QLabel *errorLabel();
    QLabel *iconView();

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;

private:
    QPointer<QLineEdit> field;
    QPointer<QPushButton> button;
    QPointer<QLabel> message;
    QPointer<QLabel> icon;
    rx::CompoundDisposable lifetime;
};
