#include "VLIntrinsicallySizedScrollView.h"

#include <QEvent>

VLIntrinsicallySizedScrollView::VLIntrinsicallySizedScrollView(QWidget *parent) : QScrollArea(parent)
{}

void VLIntrinsicallySizedScrollView::setDocumentView(QWidget *documentView)
{
    if (QWidget *old = widget())
        old->removeEventFilter(this);
    setWidget(documentView);
    if (documentView)
        documentView->installEventFilter(this);
    viewport()->installEventFilter(this);
    setIntrinsicContentSize(documentView ? documentView->sizeHint() : QSize(-1, -1));
}

void VLIntrinsicallySizedScrollView::setIntrinsicContentSize(const QSize &size)
{
    intrinsicSize = size;
    updateGeometry();
}

bool VLIntrinsicallySizedScrollView::eventFilter(QObject *watched, QEvent *event)
{
    // A widget whose size hint changes asks its parent, the viewport, for a new layout; one with a
    // layout of its own is asked itself when its children change.
    if ((watched == widget() || watched == viewport()) && widget() && event->type() == QEvent::LayoutRequest)
        setIntrinsicContentSize(widget()->sizeHint());
    return QScrollArea::eventFilter(watched, event);
}
