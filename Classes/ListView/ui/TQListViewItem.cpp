/*
 * Implements the row widget of a list. It keeps the selected and pressed flags, repaints when they
 * are set and makes the picture used for drags. Through its list pointer it asks for its position
 * and reports wheel scrolling and height changes. Without a list, the position is 0 and nothing is
 * reported.
 */
#include "TQListViewItem.h"

#include "TQListView.h"

#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>

TQListViewItem::TQListViewItem(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
}

void TQListViewItem::setSelected(bool isSelected)
{
    selected = isSelected;
    update();
}

void TQListViewItem::setHighlighted(bool isHighlighted)
{
    highlighted = isHighlighted;
    update();
}

unsigned TQListViewItem::listViewPosition() const
{
    return list ? list->positionOfView(this) : 0;
}

QPixmap TQListViewItem::draggingImage()
{
    const QPixmap item = grab();
    QPixmap image(item.size());
    image.setDevicePixelRatio(item.devicePixelRatio());
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The opacity applies to the finished picture as a whole, so overlapping child widgets do not
    // show through one another.
    painter.setOpacity(0.5);
    painter.drawPixmap(0, 0, item);
    return image;
}

void TQListViewItem::prepareForReuse()
{
    setSelected(false);
    setHighlighted(false);
}

void TQListViewItem::wheelEvent(QWheelEvent *event)
{
    // The item keeps receiving the momentum of this scroll even once it has scrolled out of sight.
    if (list)
        list->markViewBeingUsedForInertialScrolling(this);
    event->ignore();  // the enclosing scroll area scrolls
}

void TQListViewItem::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A change of width alone does not move the rows below.
    if (list && event->size().height() != event->oldSize().height())
        list->itemHeightDidChange(this);
}
