// Dragging items of TQListView out of one list and over any list of the program.
#include "TQListView.h"

#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace {

// One list serves the whole program, so the list under the pointer can read what the source list
// stored. Its guarded pointers become null when an item is destroyed during the drag.
QList<QPointer<TQListViewItem>> &draggedViews()
{
    static QList<QPointer<TQListViewItem>> views;
    return views;
}

bool carriesListItems(const QMimeData *data)
{
    // Only the presence of the format counts; the items are looked up in draggedViews.
    return data && data->hasFormat(QString::fromLatin1(TQListViewDraggingPasteboardType));
}

}  // namespace

QList<TQListViewItem *> TQListView::viewsCurrentlyBeingDragged()
{
    QList<TQListViewItem *> views;
    // Items destroyed since the drag began are left out, so the answer can be shorter than what
    // was set, or empty.
    for (const QPointer<TQListViewItem> &view : draggedViews()) {
        if (view)
            views.append(view);
    }
    return views;
}

void TQListView::setViewsCurrentlyBeingDragged(const QList<TQListViewItem *> &views)
{
    // The new items replace the old ones as a whole, and an empty list simply clears the record.
    draggedViews().clear();
    for (TQListViewItem *view : views)
        draggedViews().append(view);
}

QPixmap TQListView::draggingImageForViews(const QList<TQListViewItem *> &views)
{
    // The first pass measures in device-independent units: the widest image gives the width and
    // the heights add up. Images of 200 by 30 and 180 by 50 need 200 by 80.
    QList<QPixmap> images;
    int width = 0;
    int height = 0;
    for (TQListViewItem *view : views) {
        images.append(view->draggingImage());
        const QSize size = images.last().deviceIndependentSize().toSize();
        width = std::max(width, size.width());
        height += size.height();
    }
    // The pixel size is the measured size times the first image's ratio, so 200 by 80 at ratio 2
    // becomes 400 by 160 pixels. Setting the same ratio on the pixmap lets the drawing below stay
    // in device-independent units.
    QPixmap image(QSize(width, height) * (images.isEmpty() ? 1.0 : images.first().devicePixelRatio()));
    image.setDevicePixelRatio(images.isEmpty() ? 1.0 : images.first().devicePixelRatio());
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);  // the half-transparent pixels as they are
    int y = 0;
    for (const QPixmap &each : images) {
        painter.drawPixmap(0, y, each);
        // The step uses the same rounded height as the sum above, so the last image ends at the
        // bottom edge.
        y += each.deviceIndependentSize().toSize().height();
    }
    return image;
}

void TQListView::mouseDragged(QMouseEvent *event)
{
    TQListViewItem *view = viewAtPoint(event->position());
    if (!view)
        return;
    // Dragging an unselected item first makes it the only selection, if it may be selected;
    // dragging a selected one takes the rest of the selection along.
    if (!view->isSelected()) {
        if (!shouldSelect(view))
            return;
        deselectAllViews();
        selectView(view);
    }
    QList<TQListViewItem *> dragged;
    // The source delegate is asked about each selected item, so part of the selection may stay
    // behind.
    for (TQListViewItem *selected : selectedViews()) {
        if (dragSource && dragSource->listViewShouldDragView(this, selected))
            dragged.append(selected);
    }
    if (dragged.isEmpty())
        return;
    // The drag takes ownership of this object in setMimeData.
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(TQListViewDraggingPasteboardType), QByteArray(TQListViewDraggingPasteboardType));
    // The items must be recorded before the drag runs, because the lists it passes over read them
    // while it is in progress.
    setViewsCurrentlyBeingDragged(dragged);
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(draggingImageForViews(dragged));
    // The picture starts at the pressed item's top left corner, under the pointer as it was grabbed.
    drag->setHotSpot(event->position().toPoint() - view->pos());
    runDrag(drag);
}

void TQListView::runDrag(QDrag *drag)
{
    // Moves within the program; other programs do not know the type and refuse it.
    drag->exec(Qt::MoveAction);
}

void TQListView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!carriesListItems(event->mimeData())) {
        event->ignore();
        return;
    }
    // The drag is accepted even when no destination delegate is set.
    if (dragDestination)
        dragDestination->listViewDragEntered(this, viewsCurrentlyBeingDragged(), event->position());
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void TQListView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!carriesListItems(event->mimeData())) {
        event->ignore();
        return;
    }
    if (dragDestination)
        dragDestination->listViewDragUpdated(this, viewsCurrentlyBeingDragged(), event->position());
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void TQListView::dropEvent(QDropEvent *event)
{
    if (!carriesListItems(event->mimeData())) {
        event->ignore();
        return;
    }
    // The delegate gets the items first; clearing the record before this call would hand it an
    // empty list.
    if (dragDestination)
        dragDestination->listViewDragEnded(this, viewsCurrentlyBeingDragged(), event->position());
    setViewsCurrentlyBeingDragged({});
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void TQListView::dragLeaveEvent(QDragLeaveEvent *event)
{
    // A leave event carries no position, so the cursor's screen position is converted to list
    // coordinates.
    if (dragDestination)
        dragDestination->listViewDragExited(this, viewsCurrentlyBeingDragged(), QPointF(mapFromGlobal(QCursor::pos())));
    setViewsCurrentlyBeingDragged({});
    event->accept();
}
