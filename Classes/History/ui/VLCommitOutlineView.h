#pragma once

#include <QAbstractItemView>
#include <QPersistentModelIndex>

#include <vector>

// The history list's outline: the model's top-level rows (commits), and below an expanded row its
// child rows (files); deeper rows are not shown. Top-level rows are all as high as the delegate
// says the first one is, child rows as high as it says the first child is, so the outline places,
// finds and counts rows by arithmetic over the expanded rows alone. It keeps nothing per row: a
// history of a million commits arrives, or grows, at the cost of the expanded rows, where Qt's
// tree view rebuilds a record for every row (40 MB and a tenth of a second for a million).
// Selection, the current row, keys and mouse are QAbstractItemView's; Left and Right collapse and
// expand as in a tree. Main thread only.
class VLCommitOutlineView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit VLCommitOutlineView(QWidget *parent = nullptr);
    ~VLCommitOutlineView() override;

    bool isExpanded(const QModelIndex &index) const;
    void setExpanded(const QModelIndex &index, bool expanded);
    void expand(const QModelIndex &index);
    void collapse(const QModelIndex &index);

    // The row shown below or above the given one (a child row of an expanded row counts); invalid
    // past the ends.
    QModelIndex indexBelow(const QModelIndex &index) const;
    QModelIndex indexAbove(const QModelIndex &index) const;
    // The height of all rows together.
    int contentHeight() const;
    // The rows shown, counted down from the first (as a screen reader walks them): how many, the
    // number of a row (-1 when it is not shown), and the row of a number.
    int shownRowCount() const;
    int shownRow(const QModelIndex &index) const;
    QModelIndex indexAtShownRow(int number) const;

    void setModel(QAbstractItemModel *model) override;
    QModelIndex indexAt(const QPoint &point) const override;
    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    void reset() override;
    void doItemsLayout() override;

Q_SIGNALS:
    void expanded(const QModelIndex &index);
    void collapsed(const QModelIndex &index);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void paintEvent(QPaintEvent *event) override;
    void updateGeometries() override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    // An expanded top-level row: its row, how many child rows it shows, and how many child rows
    // the expanded rows above it show.
    struct Section {
        int row;
        int children;
        int childrenAbove;
    };
    void rowsChanged();
    void ensureLayout() const;
    bool isTopLevel(const QModelIndex &index) const;
    // The child rows shown above a top-level row.
    int childRowsAbove(int row) const;
    // Content coordinates (0 is the top of the first row).
    int topOfRow(int row) const;
    int topOfFirstChild(const Section &section) const;
    QModelIndex indexAtContentY(int y) const;
    QModelIndex lastShownIndex() const;
    const Section *sectionOf(int row) const;

    // In row order (kept so by rowsChanged).
    std::vector<QPersistentModelIndex> expandedRows;
    mutable std::vector<Section> sections;
    mutable bool layoutValid = false;
    mutable int rowHeight = 0;
    mutable int childRowHeight = 0;
    mutable int topLevelRows = 0;
    mutable int childRows = 0;
    QMetaObject::Connection rowsRemovedConnection;
};
