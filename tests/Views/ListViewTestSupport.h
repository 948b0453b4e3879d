/*
 * Gives the list-view tests fixed items, two kinds of data source, a recording delegate and a
 * scrolled list to put them in. A test builds a ScrolledList, hands its list a source and perhaps
 * a delegate, scrolls or selects, and then compares names. Items carry their row number as name,
 * so nameOf, namesOf and shownItems turn widgets into strings that are easy to compare. The
 * sources differ in ownership: one keeps its items throughout, the other makes one only when the
 * list has none to reuse.
 */
#pragma once

#include "ListView/TQListView.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>

#include <memory>
#include <vector>

// Small worlds for the list-view tests: items of fixed heights named by their row, data sources
// that keep them or make them on demand, and a delegate that writes down what it is told.

class NamedItem : public TQListViewItem {
    Q_OBJECT
public:
    explicit NamedItem(const QString &name, int height = 20) : name(name) { resize(100, height); }
    QString name;
};

// Keeps its items, as the list's default data source does.
struct KeptItems : TQListViewDataSource {
    // Makes one item per height, in order, so heights {20, 30} give the items "0" and "1".
    explicit KeptItems(const std::vector<int> &heights)
    {
        for (size_t i = 0; i < heights.size(); ++i)
            items.push_back(std::make_unique<NamedItem>(QString::number(i), heights[i]));
    }
    // The default limit is the largest size_t, so the real count wins. With 5 items and a limit of
    // 3 the list is told 3, while at() still reaches the other two.
    size_t numberOfItemsInListView(TQListView *) override { return std::min(items.size(), countLimit); }
    // Hands out a plain pointer while the vector keeps ownership. An index past the end throws,
    // even when countLimit hides rows.
    TQListViewItem *listViewViewAtIndex(TQListView *, size_t index) override { return items.at(index).get(); }
    NamedItem *at(size_t index) { return items.at(index).get(); }
    std::vector<std::unique_ptr<NamedItem>> items;
    size_t countLimit = size_t(-1);  // answers fewer rows than it keeps
};

// Answers heights and makes items only when asked, reusing those the list gives back.
struct OnDemandItems : TQListViewDataSource {
    // The height function serves both the height answer and the resizing of the item, so it should
    // give the same result for the same row.
    explicit OnDemandItems(size_t count, std::function<int(size_t)> height) : count(count), height(std::move(height)) {}
    size_t numberOfItemsInListView(TQListView *) override { return count; }
    bool listViewMakesViewsOnDemand(TQListView *) override { return true; }
    double listViewHeightOfViewAtIndex(TQListView *, size_t index) override { return height(index); }
    TQListViewItem *listViewViewAtIndex(TQListView *list, size_t index) override
    {
        // The cast is unchecked. It relies on items with the identifier "row" coming from this
        // source alone.
        auto *item = static_cast<NamedItem *>(list->dequeueReusableViewWithIdentifier(QStringLiteral("row")));
        if (!item) {
            item = new NamedItem(QString());
            // Without the identifier the item could not be found again by the dequeue call above,
            // and each request would make a new one.
            item->setReuseIdentifier(QStringLiteral("row"));
            ++made;
        }
        // A reused item still has the name and height of its former row, so both are set on each
        // request, not just for new items.
        item->name = QString::number(index);
        item->resize(item->width(), height(index));
        // Counts requests, while made counts new items. For instance, asked 12 and made 7 means
        // that 5 requests were met by reuse.
        ++asked;
        return item;
    }
    size_t count;
    std::function<int(size_t)> height;
    int made = 0;
    int asked = 0;
};

inline QString nameOf(const TQListViewItem *item)
{
    // The cast gives null for a null pointer as well as for an item of another class, so both come
    // out as "nil".
    auto *named = qobject_cast<const NamedItem *>(item);
    return named ? named->name : QStringLiteral("nil");
}

inline QStringList namesOf(const QList<TQListViewItem *> &items)
{
    QStringList names;
    for (const TQListViewItem *item : items)
        names.append(nameOf(item));
    return names;
}

// Writes each notification down as its name and the item's name, in the order of arrival, so that
// a test can compare whole sequences such as "willSelect 2", "didSelect 2".
struct RecordingDelegate : TQListViewDelegate {
    QStringList calls;
    // A test can replace this to refuse a selection. The question itself is not recorded, only the
    // calls that follow from the answer.
    std::function<bool(TQListViewItem *)> shouldSelect = [](TQListViewItem *) { return true; };
    void record(const char *call, const TQListViewItem *item)
    {
        calls.append(QStringLiteral("%1 %2").arg(QLatin1String(call), nameOf(item)));
    }
    void listViewMouseDownOnView(TQListView *, TQListViewItem *item, QMouseEvent *) override
    {
        record("mouseDown", item);
    }
    void listViewMouseUpOnView(TQListView *, TQListViewItem *item, QMouseEvent *) override { record("mouseUp", item); }
    void listViewRightMouseDownOnView(TQListView *, TQListViewItem *item, QMouseEvent *) override
    {
        record("rightMouseDown", item);
    }
    bool listViewShouldSelectView(TQListView *, TQListViewItem *item) override { return shouldSelect(item); }
    void listViewWillSelectView(TQListView *, TQListViewItem *item) override { record("willSelect", item); }
    void listViewDidSelectView(TQListView *, TQListViewItem *item) override { record("didSelect", item); }
    void listViewDidDeselectView(TQListView *, TQListViewItem *item) override { record("didDeselect", item); }
    void listViewDidRemoveView(TQListView *, TQListViewItem *item) override { record("didRemove", item); }
    // Returns the calls so far and empties the record, so that the next check sees only what
    // happened since.
    QStringList take()
    {
        QStringList taken = calls;
        calls.clear();
        return taken;
    }
};

// A scroll area of a fixed visible size around a list, shown offscreen.
template <class List = TQListView>
struct ScrolledList {
    explicit ScrolledList(int width = 200, int height = 100)
    {
        // Without a frame or scroll bars the viewport has exactly the given width and height,
        // which keeps the set of visible rows predictable.
        area.setFrameShape(QFrame::NoFrame);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.resize(width, height);
        list = new List;
        // The scroll area takes ownership of the list, so the plain pointer is valid for as long
        // as the area is.
        area.setWidget(list);
        area.show();
    }
    // Qt clamps the value to the bar's range, so a position past the end scrolls to the end.
    void scrollTo(int y) { area.verticalScrollBar()->setValue(y); }
    QScrollArea area;
    List *list = nullptr;
};

// The item children of the list that are shown, top to bottom.
inline QStringList shownItems(const TQListView *list)
{
    QList<TQListViewItem *> items;
    for (QObject *child : list->children()) {
        auto *item = qobject_cast<TQListViewItem *>(child);
        // isVisibleTo asks whether the item would show if the list did, so the answer does not
        // depend on the list's window being visible.
        if (item && item->isVisibleTo(list))
            items.append(item);
    }
    // Children come in the order they were added or raised, not by position, hence the sort by y.
    // Items at the same y have no guaranteed order.
    std::sort(items.begin(), items.end(), [](TQListViewItem *a, TQListViewItem *b) { return a->y() < b->y(); });
    return namesOf(items);
}
