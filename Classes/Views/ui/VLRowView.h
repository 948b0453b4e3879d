#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>

class QPainter;
class QWidget;
class VLRowView;

// A table that shows rows through row views (VLItemTableView, VLViewBasedTableView): what a row view
// asks of the table it belongs to.
class VLRowViewHost {
public:
    virtual ~VLRowViewHost() = default;
    virtual int numberOfRows() const = 0;
    // The row view of a row: the one that exists, else a new one when asked to make it; none for a
    // row outside the table.
    virtual VLRowView *rowViewAtRow(int row, bool makeIfNecessary) = 0;
    virtual QColor gridColor() const = 0;
    // Repaints the row view's rectangle.
    virtual void setNeedsDisplayForRowView(VLRowView *rowView) = 0;
    // The widget the rows are drawn in (the table itself), for coordinates.
    virtual QWidget *tableWidget() = 0;

    // What a plain table lets take the focus from inside a row: editable text and spin boxes only.
    static bool isEditableResponder(QWidget *responder);
};

// Draws one row of a table: its background, the selection look and the separator along its bottom
// edge, in row coordinates (the top edge is y = 0). A table makes one for each row on screen (a
// plain VLRowView unless its delegate hands over a subclass) and keeps its state up to date;
// subclasses change the look. Not a widget: cells are painted by the table's delegate or are
// widgets of their own. Main thread only.
class VLRowView : public QObject {
    Q_OBJECT
public:
    explicit VLRowView(QObject *parent = nullptr);

    VLRowViewHost *tableView() const { return host; }
    int row() const { return rowIndex; }
    // Where the row lies in the table's coordinates.
    QRectF frame() const { return rowFrame; }
    QRectF bounds() const { return QRectF(QPointF(0, 0), rowFrame.size()); }
    virtual void setFrameSize(const QSizeF &size);

    QColor backgroundColor() const { return background; }
    void setBackgroundColor(const QColor &color);
    bool isSelected() const { return selected; }
    virtual void setSelected(bool selected);
    // A selection is drawn emphasized while its table has the keyboard focus in the active window.
    virtual bool isEmphasized() const { return emphasized; }
    virtual void setEmphasized(bool emphasized);
    // A group row pinned at the top while the table scrolls.
    bool isFloating() const { return floating; }
    void setFloating(bool isFloating);
    bool isGroupRowStyle() const { return groupRowStyle; }
    void setGroupRowStyle(bool isGroupRow) { groupRowStyle = isGroupRow; }
    virtual bool isOpaque() const { return false; }

    // The cell widgets of a view-based table's row, by column.
    QWidget *viewAtColumn(int column) const;

    // Draws the whole row: background, selection when selected, separator.
    virtual void drawRect(QPainter &painter, const QRectF &dirtyRect);
    virtual void drawBackgroundInRect(QPainter &painter, const QRectF &dirtyRect);
    virtual void drawSelectionInRect(QPainter &painter, const QRectF &dirtyRect);
    virtual void drawSeparatorInRect(QPainter &painter, const QRectF &dirtyRect);

    void setNeedsDisplay();

    // Kept by the table.
    void attach(VLRowViewHost *table, int row, const QRectF &frame);
    void setCellViews(const QList<QWidget *> &views);

private:
    VLRowViewHost *host = nullptr;
    int rowIndex = -1;
    QRectF rowFrame;
    QColor background;
    bool selected = false;
    bool emphasized = false;
    bool floating = false;
    bool groupRowStyle = false;
    QList<QPointer<QWidget>> cellViews;
};

// The row view of the row after the given one (made when asked and missing); none for a row view in
// no table or on the last row.
VLRowView *vl_rowViewAtNextRowMakeIfNecessary(const VLRowView *rowView, bool makeIfNecessary);
