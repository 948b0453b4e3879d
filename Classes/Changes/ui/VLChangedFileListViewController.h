#pragma once

#include "Changes/VLChangesViewModel.h"
#include "Views/VLViewController.h"

class QTableView;
class VLChangedFileItemDelegate;
class VLChangedFileTableModel;

// The table of the changes pane: one row per changed file in the changes model's order, with the
// check box that includes the whole file, excludes it or shows that some of its lines are included,
// the file's name (and new name) and its diffstat. Selecting a row makes that file the model's
// selected file, whose diff the pane shows; Return toggles the selected file's inclusion; every new
// order of files clears the selected file. It serves the window's "toggleAll" while visible. The
// changes pane adds the context menu and the double click. Main thread only.
class VLChangedFileListViewController : public VLViewController {
    Q_OBJECT
public:
    explicit VLChangedFileListViewController(std::shared_ptr<VLChangesViewModel> viewModel, QObject *parent = nullptr);
    ~VLChangedFileListViewController() override;

    const std::shared_ptr<VLChangesViewModel> &changesViewModel() const { return changes; }
    QStringList windowActions() const override { return {QStringLiteral("toggleAll")}; }

    QTableView *tableView();
    VLChangedFileTableModel *tableModel() const { return model; }
    VLChangedFileItemDelegate *itemDelegate() const { return delegate; }

    bool isValidChangedFileIndex(int row) const;
    VLWorkingDirectoryFileViewModelPtr changedFileForIndex(int row) const;
    // The file of the row last clicked with the context menu or a double click; none outside rows.
    VLWorkingDirectoryFileViewModelPtr clickedViewModel() const { return changedFileForIndex(clickedRow); }
    int clickedRowIndex() const { return clickedRow; }
    void setClickedRow(int row) { clickedRow = row; }
    int selectedRow() const;

    // Includes everything unless everything is included, then excludes everything.
    void toggleAll();
    // Return: toggles the selected file; answers whether the key was taken.
    bool handleKey(int key);

    static constexpr int rowHeight = 28;

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const std::shared_ptr<VLChangesViewModel> changes;
    QTableView *table = nullptr;
    VLChangedFileTableModel *model = nullptr;
    VLChangedFileItemDelegate *delegate = nullptr;
    int clickedRow = -1;
};
