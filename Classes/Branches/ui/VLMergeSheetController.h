#pragma once

#include "Branches/VLBranchesListViewModel.h"
#include "Branches/VLMergeSheetViewModel.h"
#include "GitEngine/VLBranch.h"
#include "Reactive/Reactive.h"
#include "Views/VLTentraActivityIndicatorView.h"

#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>

#include <memory>

class VLBranchesPopoverViewController;

// The merge sheet: a window-modal dialog that names the branch to merge (a button that opens the
// branch chooser, without the checked-out branch), tells how many commits the merge brings in (a
// spinner until known) and ends with Cancel or Merge. Escape cancels. It merges nothing itself:
// presentOnWindow sends the chosen branch to the caller. Main thread only.
class VLMergeSheetController : public QObject {
    Q_OBJECT
public:
    // Neither model may be null; the branch list is the open repository's chooser model.
    VLMergeSheetController(const VLMergeSheetViewModelPtr &viewModel,
                           const VLBranchesListViewModelPtr &branchesPopoverViewModel, QObject *parent = nullptr);
    ~VLMergeSheetController() override;

    const VLMergeSheetViewModelPtr &viewModel() const { return model; }
    // Shows the sheet on the window; sends the source branch shown and completes when it ends with
    // Merge, completes without a value otherwise. The model is active meanwhile. Never fails.
    rx::Signal<VLBranchPtr> presentOnWindow(QWidget *window);
    // Opens the branch chooser under the picker, or closes it when it is open.
    void chooseSourceBranch();
    // End the sheet; nothing while it is not shown.
    void merge();
    void cancelOperation();

    QDialog *sheet() const { return dialog; }
    QPushButton *branchPicker() const { return picker; }
    QPushButton *mergeButton() const { return mergeControl; }
    QPushButton *cancelButton() const { return cancelControl; }
    QLabel *detailTextField() const { return detailField; }
    VLTentraActivityIndicatorView *detailTextSpinner() const { return detailSpinner; }
    // The chooser while it is open, else null.
    VLBranchesPopoverViewController *branchesPopoverController() const { return chooser.get(); }
    QWidget *hostWindow() const { return host; }

private:
    void build();
    void end(bool merged);

    const VLMergeSheetViewModelPtr model;
    const VLBranchesListViewModelPtr branchesList;
    std::shared_ptr<VLBranchesPopoverViewController> chooser;
    QPointer<QDialog> dialog;
    QPointer<QPushButton> picker;
    QPointer<QPushButton> mergeControl;
    QPointer<QPushButton> cancelControl;
    QPointer<QLabel> detailField;
    QPointer<VLTentraActivityIndicatorView> detailSpinner;
    QPointer<QWidget> host;
    std::optional<rx::Subject<VLBranchPtr>> results;
};
