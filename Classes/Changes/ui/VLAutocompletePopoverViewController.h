#pragma once

#include "Changes/VLAutocompleteDataSource.h"

#include <QAbstractListModel>
#include <QColor>
#include <QListView>
#include <QObject>
#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;
class QWidget;
class VLPopover;

// The rows of the completion list: one item a row, its represented object and text under the roles
// below.
class VLAutocompleteCompletionsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RepresentedObjectRole = Qt::UserRole + 1, AutocompleteStringRole };

    using QAbstractListModel::QAbstractListModel;
    void setCompletions(std::vector<VLAutocompleteItem> completions);
    const std::vector<VLAutocompleteItem> &completions() const { return items; }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::vector<VLAutocompleteItem> items;
};

// Draws the selected row: a vertical gradient from the catalog's selected-cell start colour at the
// bottom to the blue of the popover's top edge, so a selected first row meets the arrow.
class VLAutocompletePopoverTableRowView {
public:
    static QColor topColor() { return QColor::fromRgbF(0.2549f, 0.5255f, 0.7647f); }
    static void drawSelection(QPainter *painter, const QRect &rect);
};

// The popover's body and arrow colour: the row gradient's top blue while the first visible row is
// selected and the list hangs below the text (its arrow at the top), white otherwise.
class VLAutocompletePopoverBackgroundView {
public:
    explicit VLAutocompletePopoverBackgroundView(VLPopover *popover) : popover(popover) {}
    bool isTopRowSelected() const { return topRowSelected; }
    void setTopRowSelected(bool selected);

private:
    QPointer<VLPopover> popover;
    bool topRowSelected = false;
};

// The completion list shown in the popover: the current completions in a one-column list drawn by
// the current provider's cell, one row always selected while there are rows (the first of a new
// list). The list never takes the keyboard focus: the text keeps it, and its arrow keys move the
// selection here. Tells of every change of the selection with the visible rows. Main thread only.
class VLAutocompletePopoverViewController : public QObject {
    Q_OBJECT
public:
    // The list's fixed height in rows, at most.
    static constexpr int visibleRows = 6;

    explicit VLAutocompletePopoverViewController(QObject *parent = nullptr);
    ~VLAutocompletePopoverViewController() override;

    // The list, made at the first call; the popover shows it.
    QWidget *view();
    QListView *tableView();

    const std::vector<VLAutocompleteItem> &currentCompletions() const { return model->completions(); }
    // Replaces the rows and selects the first.
    void setCurrentCompletions(std::vector<VLAutocompleteItem> completions);
    // The cell that draws the rows, by name ("VLAutocompleteUserTableCellView", …). A new cell sets
    // the list's width and row height to the cell's size.
    QString tableCellViewClass() const { return cellClass; }
    void setTableCellViewClass(const QString &cellViewClass);

    // The selected row; -1 without rows.
    int selectedRow() const;
    void selectRow(int row);
    std::optional<VLAutocompleteItem> selectedCompletion() const;
    QString currentlySelectedCompletion() const;
    int rowHeight() const;

    // Select the next (previous) row, keeping one row below (above) it in view; at the last (first)
    // row the selection stays.
    void moveDown();
    void moveUp();

    // The rows in view: the first one and how many.
    std::pair<int, int> visibleRange() const;

Q_SIGNALS:
    void selectionChanged(int selectedIndex, int firstVisibleRow, int visibleRowCount);

private:
    void announceSelection();

    VLAutocompleteCompletionsModel *model;
    QPointer<QWidget> container;
    QPointer<QListView> list;
    QString cellClass;
    std::unique_ptr<QStyledItemDelegate> delegate;
};
