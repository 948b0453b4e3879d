/*
 * Lays out, colours and paints a diffstat as a row of square boxes. The drawing function walks the
 * model's columns and asks the colour function for each box, while the size function lets a caller
 * reserve room beforehand.
 */
#include "VLGraphicalDiffstatPainting.h"

#include <QPainter>

QSizeF vl_graphicalDiffstatIntrinsicSize(const VLGraphicalDiffstatViewModel *model)
{
    const qreal columns = model ? qreal(model->columnCount()) : 0;
    // The width counts a gap after the last box too: 5 columns give 5 x 4 + 5 = 25 points.
    return QSizeF(columns * VLGraphicalDiffstatViewColumnSize + columns, VLGraphicalDiffstatViewColumnSize);
}

QColor vl_graphicalDiffstatColumnColor(const VLGraphicalDiffstatViewModel &model, quint64 column,
                                       const VLGraphicalDiffstatColors &colors)
{
    if (model.isConflict())
        return colors.conflict;
    if (column < model.addColumnCount())
        return colors.addition;
    // With 3 addition and 1 deletion columns out of 5, boxes 0 to 2 are additions, box 3 is a
    // deletion and box 4 is blank.
    if (column < model.addColumnCount() + model.deleteColumnCount())
        return colors.deletion;
    return colors.blank;
}

void vl_drawGraphicalDiffstat(QPainter &painter, const QPointF &origin, const VLGraphicalDiffstatViewModel *model,
                              const VLGraphicalDiffstatColors &colors)
{
    if (!model)
        return;
    for (quint64 column = 0; column < model->columnCount(); ++column) {
        const QRectF box(origin.x() + VLGraphicalDiffstatViewColumnPitch * qreal(column), origin.y(),
                         VLGraphicalDiffstatViewColumnSize, VLGraphicalDiffstatViewColumnSize);
        painter.fillRect(box, vl_graphicalDiffstatColumnColor(*model, column, colors));
    }
}
