#pragma once

#include "TQObjectListViewItem.h"
#include "TQSectionedListView.h"

#include <optional>

// A sectioned list that keeps its items itself: a caller adds and removes item views in sections,
// then reloads. Items are found again by the object they represent. The list owns the items added
// to it; an item removed from it is deleted once it has left the screen (adding it again before
// that keeps it). None of the adding and removing calls lays the list out. Main thread only.
class TQObjectListView : public TQSectionedListView, protected TQSectionedListViewDataSource {
    Q_OBJECT
public:
    explicit TQObjectListView(QWidget *parent = nullptr);
    ~TQObjectListView() override;

    // Only an object list may serve the sections; anything else stops with "Do not set the
    // sectionedDataSource manually.".
    void setSectionDataSource(TQSectionedListViewDataSource *dataSource) override;

    // The rows of the section, without its header (stops when there is no such section).
    QList<TQObjectListViewItem *> viewsInSection(size_t section) const;
    TQObjectListViewItem *headerForSection(size_t section) const;

    // A new section at that index with the item as its header; later sections move up by one.
    void addListViewItemForHeaderForSection(TQObjectListViewItem *item, size_t section);
    void addListViewItem(TQObjectListViewItem *item, size_t section, size_t index);
    // As the section's last row.
    void addListViewItemInSection(TQObjectListViewItem *item, size_t section);
    // At a position in the section's array (0 is the header); a section index at the count makes
    // a new empty section first.
    void reallyAddListViewItem(TQObjectListViewItem *item, size_t section, size_t position);

    void removeListViewItemInSection(size_t section, size_t index);
    void removeListViewItemForHeaderForSection(size_t section);
    // A row goes alone; a header takes its section with it.
    void removeListViewItem(TQObjectListViewItem *item);
    void removeListViewItemForObject(const QVariant &object);
    void removeAllListViewItems();

    TQObjectListViewItem *viewItemForObject(const QVariant &object) const;
    // (section, position - 1): a header gives TQListViewHeaderIndex. Stops for an invalid object.
    std::optional<TQIndexPath> indexPathForObject(const QVariant &object) const;
    QVariantList allObjects() const;
    QString debugString() const;

protected:
    void didLayOut() override;
    size_t numberOfSectionsInListView(TQSectionedListView *listView) override;
    size_t listViewNumberOfViewsInSection(TQSectionedListView *listView, size_t section) override;
    TQListViewItem *listViewSectionHeaderViewForSection(TQSectionedListView *listView, size_t section) override;
    TQListViewItem *listViewViewForSection(TQSectionedListView *listView, size_t section, size_t index) override;

private:
    void letGo(TQObjectListViewItem *item);
    void keep(TQObjectListViewItem *item);

    QList<QList<TQObjectListViewItem *>> sectionRowViews;  // per section: the header, then the rows
    QList<QPointer<TQObjectListViewItem>> removedItems;    // deleted once off screen
};
