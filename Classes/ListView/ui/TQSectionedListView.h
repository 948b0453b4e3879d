#pragma once

#include "TQIndexPath.h"
#include "TQListView.h"

// The in-section index of a section's header row.
inline constexpr size_t TQListViewHeaderIndex = size_t(-1);

class TQSectionedListView;

// Hands a sectioned list its sections: each a header item and its rows.
class TQSectionedListViewDataSource {
public:
    virtual ~TQSectionedListViewDataSource() = default;
    virtual size_t numberOfSectionsInListView(TQSectionedListView *listView) = 0;
    // Rows, the header not counted.
    virtual size_t listViewNumberOfViewsInSection(TQSectionedListView *listView, size_t section) = 0;
    virtual TQListViewItem *listViewSectionHeaderViewForSection(TQSectionedListView *listView, size_t section) = 0;
    virtual TQListViewItem *listViewViewForSection(TQSectionedListView *listView, size_t section, size_t index) = 0;
};

// A list of sections, each a header item followed by its rows, over the flat list: section s
// takes 1 + rows(s) consecutive absolute indexes, its header first. The list is its own flat data
// source and translates between absolute indexes and (section, index) paths. Main thread only.
class TQSectionedListView : public TQListView, protected TQListViewDataSource {
    Q_OBJECT
public:
    explicit TQSectionedListView(QWidget *parent = nullptr);

    // Only the list itself may be its flat data source; anything else stops with "Please use
    // sectionDataSource for <class>.".
    void setDataSource(TQListViewDataSource *dataSource) override;
    TQSectionedListViewDataSource *sectionDataSource() const { return sections; }
    virtual void setSectionDataSource(TQSectionedListViewDataSource *dataSource);

    size_t numberOfSections() const;
    size_t numberOfViewsInSection(size_t section) const;
    size_t numberOfTotalViews() const;

    // Either out-parameter may be null. Past the end the section is left unwritten.
    void getSectionAndIndexFromAbsoluteIndex(size_t *section, size_t *index, size_t absoluteIndex) const;
    TQIndexPath indexPathFromAbsoluteIndex(size_t absoluteIndex) const;
    size_t absoluteIndexFromSection(size_t section, size_t index) const;
    size_t absoluteIndexFromIndexPath(const TQIndexPath &indexPath) const;
    TQIndexPath indexPathForView(const TQListViewItem *view) const;
    bool isViewSectionHeaderView(const TQListViewItem *view) const;
    TQListViewItem *viewInSection(size_t section, size_t index);
    TQListViewItem *viewAtIndexPath(const TQIndexPath &indexPath);

protected:
    unsigned positionOfView(const TQListViewItem *view) const override;
    size_t numberOfItemsInListView(TQListView *listView) override;
    TQListViewItem *listViewViewAtIndex(TQListView *listView, size_t index) override;

private:
    TQSectionedListViewDataSource *sections = nullptr;
};
