#pragma once

#include "Branches/VLBranchesListViewModel.h"
#include "Reactive/Reactive.h"
#include "Views/VLViewBasedTableView.h"

#include <QPointer>

#include <array>
#include <limits>
#include <optional>
#include <utility>

// The table of the branch chooser: the sections of a VLBranchesListViewModel as one flat list with
// a header row above each section (rows numbered as the model numbers its flat rows), or the single
// placeholder row. Only branch rows can be selected; a click or Return chooses the selected row,
// which the table sends on selectedViewModelSignal. Every time the model sets its filtered row the
// table reloads and selects that row (or scrolls to the top when there is none).
//
// It is the document view of a scroll area; its preferred height is the height of its rows, so the
// chooser can size itself to the list. Main thread only.
class VLBranchesListTableView : public VLViewBasedTableView {
    Q_OBJECT
public:
    static constexpr int numberOfSections = 3;
    static constexpr double headerRowHeight = 25;
    static constexpr double rowHeight = 30;
    static constexpr int notFound = std::numeric_limits<int>::max();

    // Cell identifiers.
    static const QString sectionCellIdentifier;     // "VLBranchSectionCellViewIdentifier"
    static const QString loadingCellIdentifier;     // "VLBranchLoadingCellViewIdentifier"
    static const QString noBranchesCellIdentifier;  // "VLBranchNoBranchesCellViewIdentifier"
    static const QString noMatchesCellIdentifier;   // "VLBranchNoMatchesCellViewIdentifier"
    static const QString branchCellIdentifier;      // "VLBranchCellViewIdentifier"

    explicit VLBranchesListTableView(QWidget *parent = nullptr);
    ~VLBranchesListTableView() override;

    const VLBranchesListViewModelPtr &viewModel() const { return model; }
    void setViewModel(const VLBranchesListViewModelPtr &viewModel);
    // The chosen rows, once per choice.
    rx::Signal<VLBranchViewModelPtr> selectedViewModelSignal() const { return chosen.signal(); }
    // The loading row's height (0 stands for the height of a branch row).
    double loadingRowHeight() const { return loadingHeight; }
    void setLoadingRowHeight(double height) { loadingHeight = height; }

    int selectedRow() const { return selected; }
    // Selects exactly that row and scrolls it into view; nothing for a row beyond the table.
    void selectAndScrollToRow(int row);
    // Chooses the selected row: sends its row model when it is a branch row.
    void selectViewModel();

    // ---- Rows

    int numberOfRowsInSection(int section) const;
    // (section, index in the section; 0 is the header); none beyond the sections.
    std::optional<std::pair<int, int>> indexPathForRow(int row) const;
    // The row model at the index path; for none, the placeholder row.
    VLBranchListItemPtr viewModelForIndexPath(const std::optional<std::pair<int, int>> &indexPath) const;
    static QString sectionKeyForSection(int section);
    static QString groupRowTitleForSection(int section);
    QString identifierForRow(int row) const;
    bool isBranchRow(int row) const;
    bool isGroupRowAtIndex(int row) const;
    // The first selectable row after the row, the nearest before it; notFound when there is none.
    int nextRowFromRow(int row) const;
    int previousRowFromRow(int row) const;
    // The bottom of the last row.
    int contentHeight() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    // Up arrow on the topmost selectable row: the chooser moves the focus to its filter field.
    void moveUpFromTopRow();
    // The rows were reloaded (their height may have changed).
    void rowsReloaded();

protected:
    int numberOfRowsInTableView() override;
    double heightOfRow(int row) override;
    QWidget *viewForRow(int row) override;
    VLRowView *rowViewForRow(int row) override;
    bool isGroupRow(int row) override;
    void didAddRowView(VLRowView *rowView, int row) override;
    void didRemoveRowView(VLRowView *rowView, int row) override;

    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void followFilteredRow(qint64 filteredRow);
    void reloadRows();
    void setSelectedRow(int row);
    void updateSelectionLook(int row);
    int rowAtY(int y) const;

    VLBranchesListViewModelPtr model;
    // The rows the table shows, taken from the model's sections at each reload: those of each
    // branch section, or the placeholder row.
    std::array<QList<VLBranchListItemPtr>, numberOfSections> sectionRows;
    VLBranchListItemPtr placeholder;
    rx::Subject<VLBranchViewModelPtr> chosen;
    rx::SerialDisposable modelBinding;
    int selected = -1;
    int pressedRow = -1;
    double loadingHeight = 0;
};
