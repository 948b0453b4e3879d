#pragma once

#include "Branches/VLBranchesListViewModel.h"
#include "GitEngine/VLBranch.h"
#include "Reactive/Reactive.h"
#include "Views/VLViewController.h"

#include <QPointer>
#include <QRect>

class QScrollArea;
class VLBranchSearchField;
class VLBranchesListTableView;
class VLPopover;

// The branch chooser: a filter field above the sectioned branch table, over the list model that
// every chooser of an open repository shares (so the filter text and the include-current-branch
// setting carry over from one chooser to the next).
//
// Owners either put its view into a popover of their own and listen to branchSelectedSignal, or
// call chooseBranchRelativeToRect, which shows the chooser in its own popover anchored to a
// rectangle of a view and sends the chosen branch. Typing filters the list on every keystroke while
// the focus stays in the field; Down and Up move the table's selection from the field, Up on the
// topmost branch returns to the field, Return chooses the selected branch (nothing when only a
// placeholder row is shown) and Escape closes the popover. Main thread only.
class VLBranchesPopoverViewController : public VLViewController {
    Q_OBJECT
public:
    static constexpr int width = 300;
    // The table grows with its rows up to this height, then scrolls.
    static constexpr int maximumTableHeight = 360;

    // The model must not be null.
    explicit VLBranchesPopoverViewController(const VLBranchesListViewModelPtr &viewModel, QObject *parent = nullptr);
    ~VLBranchesPopoverViewController() override;

    VLBranchesListViewModelPtr listViewModel() const { return viewModelAs<VLBranchesListViewModel>(); }
    // The row the user chose; completes when the controller goes.
    rx::Signal<VLBranchViewModelPtr> branchSelectedSignal() const { return selections.signal(); }

    VLBranchSearchField *filterField();
    QScrollArea *scrollView();
    VLBranchesListTableView *tableView();
    // The popover the last chooseBranchRelativeToRect showed.
    VLPopover *popover() const { return shownPopover.data(); }

    // Shows the chooser in a popover at the preferred edge of the rectangle (in the view's
    // coordinates), the list with or without the checked-out branch. Each subscription shows it
    // once: it sends the chosen branch (at most one; the popover closes at the choice) and
    // completes when the popover closes, chosen or not. It never fails. Disposing does not close
    // the popover.
    rx::Signal<VLBranchPtr> chooseBranchRelativeToRect(const QRect &rect, QWidget *view, Qt::Edge preferredEdge,
                                                       bool includeCurrentBranch);
    void close();

    // The selection moves: up to the previous branch row (or back to the filter field above the
    // first), down to the next one.
    void moveUp();
    void moveDown();
    void selectBranchViewModel(const VLBranchViewModelPtr &row);

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void resizeToRows();

    rx::Subject<VLBranchViewModelPtr> selections;
    QPointer<VLBranchSearchField> field;
    QPointer<QScrollArea> scroll;
    QPointer<VLBranchesListTableView> table;
    QPointer<VLPopover> shownPopover;
};
