/*
 * Holds the state of one table row and draws it in layers. The table hands over the row's place
 * with attach; from then on the setters here store their value and ask the host to repaint the
 * row. The layers are virtual, so a subclass can replace one while drawRect keeps their order.
 */
#include "VLRowView.h"

#include <QAbstractSpinBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QPalette>
#include <QWidget>

VLRowView::VLRowView(QObject *parent) : QObject(parent)
{}

void VLRowView::setFrameSize(const QSizeF &size)
{
    rowFrame.setSize(size);
    setNeedsDisplay();
}

void VLRowView::setBackgroundColor(const QColor &color)
{
    background = color;
    setNeedsDisplay();
}

void VLRowView::setSelected(bool isSelected)
{
    selected = isSelected;
    setNeedsDisplay();
}

void VLRowView::setEmphasized(bool isEmphasized)
{
    emphasized = isEmphasized;
    setNeedsDisplay();
}

void VLRowView::setFloating(bool isFloating)
{
    floating = isFloating;
    setNeedsDisplay();
}

QWidget *VLRowView::viewAtColumn(int column) const
{
    // A column out of range and a widget deleted since setCellViews both give null, as the list
    // holds guarded pointers.
    return column >= 0 && column < cellViews.size() ? cellViews[column].data() : nullptr;
}

void VLRowView::drawRect(QPainter &painter, const QRectF &dirtyRect)
{
    drawBackgroundInRect(painter, dirtyRect);
    if (selected)
        drawSelectionInRect(painter, dirtyRect);
    drawSeparatorInRect(painter, dirtyRect);
}

void VLRowView::drawBackgroundInRect(QPainter &painter, const QRectF &dirtyRect)
{
    if (background.isValid() && background.alpha() > 0)
        painter.fillRect(dirtyRect, background);
}

void VLRowView::drawSelectionInRect(QPainter &painter, const QRectF &dirtyRect)
{
    // The platform's selection: the highlight colour while emphasized, a grey otherwise.
    // The application's colours: tables hide the style's own selection fill in theirs.
    const QPalette palette = QGuiApplication::palette();
    // Asks the virtual isEmphasized rather than the field, so a subclass's override decides the
    // colour.
    const QColor color = isEmphasized() ? palette.color(QPalette::Active, QPalette::Highlight)
                                        : palette.color(QPalette::Inactive, QPalette::Midlight);
    painter.fillRect(dirtyRect & bounds(), color);
}

void VLRowView::drawSeparatorInRect(QPainter &, const QRectF &)
{
    // The platform's rows have no separator of their own; tables draw a grid when they want one.
}

void VLRowView::setNeedsDisplay()
{
    // Before attach there is no host: setters may run that early and then only store their value.
    if (host)
        host->setNeedsDisplayForRowView(this);
}

void VLRowView::attach(VLRowViewHost *table, int row, const QRectF &frame)
{
    // The host is not owned and must stay valid while the row view points to it. No repaint is
    // requested here.
    host = table;
    rowIndex = row;
    rowFrame = frame;
}

void VLRowView::setCellViews(const QList<QWidget *> &views)
{
    cellViews.clear();
    for (QWidget *view : views)
        cellViews.append(view);
}

VLRowView *vl_rowViewAtNextRowMakeIfNecessary(const VLRowView *rowView, bool makeIfNecessary)
{
    VLRowViewHost *table = rowView ? rowView->tableView() : nullptr;
    // With 10 rows, row 8 leads on to row 9, while row 9 gives null because 9 + 1 reaches the
    // count.
    if (!table || rowView->row() < 0 || rowView->row() + 1 >= table->numberOfRows())
        return nullptr;
    return table->rowViewAtRow(rowView->row() + 1, makeIfNecessary);
}

bool VLRowViewHost::isEditableResponder(QWidget *responder)
{
    if (auto *field = qobject_cast<QLineEdit *>(responder))
        return !field->isReadOnly();
    if (auto *text = qobject_cast<QTextEdit *>(responder))
        return !text->isReadOnly();
    if (auto *text = qobject_cast<QPlainTextEdit *>(responder))
        return !text->isReadOnly();
    // A spin box counts even when read-only; null and other kinds of widget fail all the casts and
    // give false.
    return qobject_cast<QAbstractSpinBox *>(responder) != nullptr;
}
