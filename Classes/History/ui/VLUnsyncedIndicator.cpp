/*
 * Draws the ring in one static routine, which the widget's own painting shares with callers that
 * bring their own painter.
 */
#include "VLUnsyncedIndicator.h"

#include "Style/VLColorCatalog.h"

#include <QPainter>

VLUnsyncedIndicator::VLUnsyncedIndicator(QWidget *parent) : QWidget(parent)
{
    setFixedSize(naturalSize, naturalSize);
    setAccessibleName(tr("Not yet on the remote"));
}

void VLUnsyncedIndicator::setBackgroundStyle(int backgroundStyle)
{
    style = backgroundStyle;
    update();
}

void VLUnsyncedIndicator::paintRing(QPainter *painter, const QPointF &origin, int backgroundStyle)
{
    // The caller's painter gets its pen, brush and render hints back, so a delegate can go on
    // painting the row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor colour = backgroundStyle == Dark ? QColor(Qt::white) : vl_disclosureButtonBezelColor().toQColor();
    painter->setPen(QPen(colour, 3.0));
    painter->setBrush(Qt::NoBrush);
    // The stroke is centred on the outline: the circle spans 1.5 to 12.5, and half the pen's width
    // on either side makes the ring fill 0 to 14.
    painter->drawEllipse(QRectF(origin + QPointF(1.5, 1.5), QSizeF(11, 11)));
    painter->restore();
}

void VLUnsyncedIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintRing(&painter, QPointF(0, 0), style);
}
