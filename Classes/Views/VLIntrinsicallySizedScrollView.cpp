/*
 * Keeps the scroll area's intrinsic size in step with the size hint of the widget it scrolls, by
 * watching that widget for layout requests.
 */
#include "VLIntrinsicallySizedScrollView.h"

#include <QEvent>

VLIntrinsicallySizedScrollView::VLIntrinsicallySizedScrollView(QWidget *parent) : QScrollArea(parent) {}

void VLIntrinsicallySizedScrollView::setDocumentView(QWidget *documentView)
{
    // The old widget is reached before setWidget(), which deletes it.
    if (QWidget *old = widget())
        old->removeEventFilter(this);
    setWidget(documentView);
    if (documentView)
        documentView->installEventFilter(this);
    // Without a document the size is (-1, -1), which Qt treats as invalid.
    setIntrinsicContentSize(documentView ? documentView->sizeHint() : QSize(-1, -1));
}

void VLIntrinsicallySizedScrollView::setIntrinsicContentSize(const QSize &size)
{
    intrinsicSize = size;
    updateGeometry();
}

bool VLIntrinsicallySizedScrollView::eventFilter(QObject *watched, QEvent *event)
{
    // A widget asks for a new layout when its size hint changes.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        setIntrinsicContentSize(widget()->sizeHint());
    return QScrollArea::eventFilter(watched, event);
}
