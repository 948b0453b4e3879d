#pragma once

#include <QList>
#include <QPointF>

class QMouseEvent;
class TQListView;
class TQListViewItem;

// What a TQListView tells its delegate; every call has an empty default, and listViewShouldSelectView
// answers yes unless overridden.
class TQListViewDelegate {
public:
    virtual ~TQListViewDelegate() = default;
    // A left press (not a Meta-click) on an item.
    virtual void listViewMouseDownOnView(TQListView *, TQListViewItem *, QMouseEvent *) {}
    // A release inside the list over an item, before any change of the selection.
    virtual void listViewMouseUpOnView(TQListView *, TQListViewItem *, QMouseEvent *) {}
    // A right press or a Meta-click; the item under the pointer, or none.
    virtual void listViewRightMouseDownOnView(TQListView *, TQListViewItem *, QMouseEvent *) {}
    // No makes the item unselectable by click, drag, key and swipe.
    virtual bool listViewShouldSelectView(TQListView *, TQListViewItem *) { return true; }
    // An item was pressed and highlighted.
    virtual void listViewWillSelectView(TQListView *, TQListViewItem *) {}
    virtual void listViewDidSelectView(TQListView *, TQListViewItem *) {}
    // An item left the selection, or a press was abandoned.
    virtual void listViewDidDeselectView(TQListView *, TQListViewItem *) {}
    // After a layout pass, for each item taken off the screen (also items merely scrolled away).
    virtual void listViewDidRemoveView(TQListView *, TQListViewItem *) {}
};

// Decides which selected items may be dragged out of a list; without one nothing is dragged.
class TQListViewDraggingSourceDelegate {
public:
    virtual ~TQListViewDraggingSourceDelegate() = default;
    virtual bool listViewShouldDragView(TQListView *listView, TQListViewItem *view) = 0;
};

// Hears of drags of list items over a list (from any list of the program) and decides what to do
// with the items; the location is in the receiving list's coordinates.
class TQListViewDraggingDestinationDelegate {
public:
    virtual ~TQListViewDraggingDestinationDelegate() = default;
    virtual void listViewDragEntered(TQListView *listView, const QList<TQListViewItem *> &views,
                                     const QPointF &location) = 0;
    virtual void listViewDragUpdated(TQListView *listView, const QList<TQListViewItem *> &views,
                                     const QPointF &location) = 0;
    virtual void listViewDragEnded(TQListView *listView, const QList<TQListViewItem *> &views,
                                   const QPointF &location) = 0;
    virtual void listViewDragExited(TQListView *listView, const QList<TQListViewItem *> &views,
                                    const QPointF &location) = 0;
};
