#pragma once

#include "Branches/VLBranchRenamingViewModel.h"
#include "GitEngine/VLBranch.h"
#include "Reactive/Reactive.h"
#include "Views/VLErrorView.h"

#include <QDialog>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QPushButton>

// The rename sheet: a window-modal dialog with the new name's field, the warning or error about it
// and Cancel and Rename (enabled only for a name that can be used; its title names the branch).
// Escape cancels. It renames nothing itself: presentOnWindow sends the sanitized name to the
// caller. Main thread only.
class VLRenameSheetController : public QObject {
    Q_OBJECT
public:
    // The model must not be null.
    explicit VLRenameSheetController(const VLBranchRenamingViewModelPtr &viewModel, QObject *parent = nullptr);
    ~VLRenameSheetController() override;

    const VLBranchRenamingViewModelPtr &viewModel() const { return model; }
    // Shows the sheet on the window; sends a branch of the new name (no remote) and completes when
    // it ends with Rename, completes without a value when it is cancelled. The model is active
    // meanwhile. Never fails.
    rx::Signal<VLBranchPtr> presentOnWindow(QWidget *window);
    // End the sheet; nothing while it is not shown.
    void rename();
    void cancelOperation();

    QDialog *sheet() const { return dialog; }
    QLineEdit *nameTextField() const { return nameField; }
    VLErrorView *nameErrorView() const { return errorView; }
    QPushButton *renameButton() const { return renameControl; }
    QPushButton *cancelButton() const { return cancelControl; }
    QWidget *hostWindow() const { return host; }

private:
    void build();
    void end(bool renamed);

    const VLBranchRenamingViewModelPtr model;
    QPointer<QDialog> dialog;
    QPointer<QLineEdit> nameField;
    QPointer<VLErrorView> errorView;
    QPointer<QPushButton> renameControl;
    QPointer<QPushButton> cancelControl;
    QPointer<QWidget> host;
    std::optional<rx::Subject<VLBranchPtr>> results;
};
