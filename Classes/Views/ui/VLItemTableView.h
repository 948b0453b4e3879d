#pragma once

#include "VLRowView.h"

#include <QHash>
#include <QPersistentModelIndex>
#include <QTreeView>

#include <functional>
#include <map>
#include <set>

// A table or outline of a Qt item model whose rows are painted by a delegate over row views: the
// model's plain rows (texts and icons) need no widgets. Rows are counted down the expanded tree
// from 0. Each row on screen has a row view (a plain VLRowView unless rowViewForRow hands over a
// subclass) that draws the row's background, selection and separator; the table keeps the row
// views' selected and emphasized states. The selection colour of the style is left to the row
// views. Main thread only.
class VLItemTableView : public QTreeView, public VLRowViewHost {
    Q_OBJECT
public:
    explicit VLItemTableView(QWidget *parent = nullptr);
    ~VLItemTableView() override;

    using RowViewProvider = std::function<VLRowView *(int row)>;
    // What a delegate of the table answers for rows: a row view of its own, or none.
    void setRowViewProvider(RowViewProvider provider) { rowViewProvider = std::move(provider); }

    int numberOfRows() const override;
    QModelIndex itemAtRow(int row) const;
    int rowForItem(const QModelIndex &item) const;
    VLRowView *rowViewAtRow(int row, bool makeIfNecessary) override;
    QColor gridColor() const override { return grid; }
    void setGridColor(const QColor &color) { grid = color; }
    void setNeedsDisplayForRowView(VLRowView *rowView) override;
    QWidget *tableWidget() override { return viewport(); }

    void setModel(QAbstractItemModel *model) override;

    std::set<int> selectedRowIndexes() const;
    bool isRowSelected(int row) const;
    // Every selection change of the table goes through here, so subclasses see it.
    virtual void selectRowIndexes(const std::set<int> &rows, bool extendSelection);

    // Whether a widget inside a row may take the keyboard focus when clicked; by default only
    // editable text may.
    virtual bool validateProposedFirstResponder(QWidget *responder, QEvent *event);

protected:
    virtual VLRowView *rowViewForRow(int row);
    virtual void didAddRowView(VLRowView *rowView, int row);
    virtual void didRemoveRowView(VLRowView *rowView, int row);
    // Drops every row view and the row numbering (after the rows changed).
    void invalidateRows();

    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void reset() override;

private:
    void rebuildRows() const;
    void dropRowViewsOffScreen();
    void updateRowViewStates();
    bool emphasized() const;

    RowViewProvider rowViewProvider;
    mutable std::vector<QPersistentModelIndex> rows;
    mutable QHash<QPersistentModelIndex, int> rowsByItem;
    mutable bool rowsValid = false;
    std::map<int, VLRowView *> rowViews;
    QColor grid;
    QList<QMetaObject::Connection> modelConnections;
    bool insideSelection = false;
};
