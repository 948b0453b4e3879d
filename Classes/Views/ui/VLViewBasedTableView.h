#pragma once

#include "Views/VLRowHeights.h"
#include "VLRowView.h"

#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <set>

class QAbstractScrollArea;

// A one-column table whose cells are widgets, for rows that hold live content (a diff per row). It
// is the document view of an enclosing scroll area (QScrollArea::setWidget) and only the rows that
// meet the visible area have a row view, a row widget and a cell; cells leave for reuse by their
// identifier when their row scrolls away. Row tops are running sums of the row heights
// (VLRowHeights): the rows on screen are found in O(log n), and a changed height moves only the
// rows below it. Subclasses answer the rows (count, heights, cells, row views) and hear when row
// views come and go. Rows are not selectable. Main thread only.
class VLViewBasedTableView : public QWidget, public VLRowViewHost {
    Q_OBJECT
public:
    using CellFactory = std::function<QWidget *()>;
    using RowViewFactory = std::function<VLRowView *()>;

    explicit VLViewBasedTableView(QWidget *parent = nullptr);
    ~VLViewBasedTableView() override;

    double rowHeight() const { return defaultRowHeight; }
    void setRowHeight(double height) { defaultRowHeight = height; }
    QColor backgroundColor() const { return background; }
    void setBackgroundColor(const QColor &color);
    QColor gridColor() const override { return grid; }
    void setGridColor(const QColor &color) { grid = color; }

    // Cells and row views are made from what the screen registers under an identifier.
    void registerCellViewIdentifier(const QString &identifier, CellFactory factory);
    void registerRowViewIdentifier(const QString &identifier, RowViewFactory factory);
    // A cell that scrolled away under that identifier, or a new one; none for an unknown identifier.
    QWidget *makeViewWithIdentifier(const QString &identifier, QObject *owner);
    VLRowView *makeRowViewWithIdentifier(const QString &identifier);

    void reloadData();
    // Asks for the heights of these rows again and moves the rows below them.
    void noteHeightOfRowsWithIndexesChanged(const std::set<int> &rows);
    void scrollToTop();

    int numberOfRows() const override { return int(heights.count()); }
    VLRowView *rowViewAtRow(int row, bool makeIfNecessary) override;
    QWidget *viewAtRow(int row) const;
    QRect rectOfRow(int row) const;
    // The rows that have a row view now, in order.
    QList<int> rowsOnScreen() const;
    QAbstractScrollArea *enclosingScrollView() const;

    // Whether a widget inside a row may take the keyboard focus when clicked; by default only
    // editable text may.
    virtual bool validateProposedFirstResponder(QWidget *responder, QEvent *event);

    void setNeedsDisplayForRowView(VLRowView *rowView) override;
    QWidget *tableWidget() override { return this; }

protected:
    virtual int numberOfRowsInTableView() = 0;
    virtual double heightOfRow(int row);
    virtual QWidget *viewForRow(int row) = 0;
    // A row view for the row, or none for the plain one.
    virtual VLRowView *rowViewForRow(int row);
    virtual bool isGroupRow(int row);
    virtual void didAddRowView(VLRowView *rowView, int row);
    virtual void didRemoveRowView(VLRowView *rowView, int row);
    virtual void drawBackgroundInClipRect(QPainter &painter, const QRect &clipRect);
    virtual void drawGridInClipRect(QPainter &painter, const QRect &clipRect);

    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class RowWidget;
    struct Row {
        QPointer<VLRowView> rowView;
        QPointer<RowWidget> widget;
        QPointer<QWidget> cell;
    };

    void joinScrollView();
    void leaveScrollView();
    void sizeToFit();
    void updateRowsOnScreen();
    void addRow(int row);
    void removeRow(int row);
    void placeRow(int row, const Row &entry);
    void recycleCell(QWidget *cell);
    void focusDidChange(QWidget *now);
    QRectF visibleRect() const;

    VLRowHeights heights;
    std::map<int, Row> onScreen;
    QHash<QString, CellFactory> cellFactories;
    QHash<QString, RowViewFactory> rowViewFactories;
    QHash<QString, QList<QPointer<QWidget>>> reusableCells;
    QList<QPointer<RowWidget>> reusableRowWidgets;
    double defaultRowHeight = 17;
    QColor background;
    QColor grid;
    bool updating = false;
    bool heightsChangedWhileUpdating = false;
    QPointer<QAbstractScrollArea> observedScrollArea;
    QList<QMetaObject::Connection> connections;
};
