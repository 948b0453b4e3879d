#pragma once

#include <cstddef>

class TQListView;
class TQListViewItem;

// Hands a TQListView its items. By default the list asks for every item at each reload and keeps
// them all (the source keeps its items too and answers the same object for an index each time).
//
// A source of many rows also answers the height of each row: the list then asks for items only
// for the rows on screen, and gives the items of rows that leave the screen back for reuse. Such
// a source fills an item from TQListView::dequeueReusableViewWithIdentifier (or makes a new one
// with a reuse identifier) and sizes it to the height it answered.
class TQListViewDataSource {
public:
    virtual ~TQListViewDataSource() = default;
    virtual size_t numberOfItemsInListView(TQListView *listView) = 0;
    virtual TQListViewItem *listViewViewAtIndex(TQListView *listView, size_t index) = 0;

    // Whether the source answers listViewHeightOfViewAtIndex and makes items on demand.
    virtual bool listViewMakesViewsOnDemand(TQListView *) { return false; }
    virtual double listViewHeightOfViewAtIndex(TQListView *, size_t) { return 0; }
};
