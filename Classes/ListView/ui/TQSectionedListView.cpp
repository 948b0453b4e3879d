/*
 * Presents sections as one flat run of rows. The flat list asks for a total and for the view at an
 * absolute index; the index is translated into a section and an in-section index, and the request
 * goes on to the section data source. Nothing is cached: each translation asks the source for its
 * counts again, so the source must answer consistently between a change and the reload. Header
 * rows use TQListViewHeaderIndex, whose wrap-around to 0 when 1 is added keeps the arithmetic
 * uniform.
 */
#include "TQSectionedListView.h"

#include "Log.h"

TQSectionedListView::TQSectionedListView(QWidget *parent) : TQListView(parent)
{
    // Qualified, so it goes straight to the flat list and past the check in the override below.
    TQListView::setDataSource(this);
}

void TQSectionedListView::setDataSource(TQListViewDataSource *dataSource)
{
    // Only a list of this very class (or a subclass) may serve the flat rows: in practice the list itself.
    auto *object = dynamic_cast<QObject *>(dataSource);
    // metaObject() gives the run-time class, so a subclass's list refuses a source of a plainer
    // list class. Null is accepted.
    VL_ASSERT_MSG(
        dataSource == nullptr || (object && object->metaObject()->inherits(metaObject())),
        QStringLiteral("Please use sectionDataSource for %1.").arg(QString::fromLatin1(metaObject()->className())));
    TQListView::setDataSource(dataSource);
}

void TQSectionedListView::setSectionDataSource(TQSectionedListViewDataSource *dataSource)
{
    // Set before the reload, which has to read from the new source.
    sections = dataSource;
    reloadData();
}

size_t TQSectionedListView::numberOfSections() const
{
    // Without a source the list counts as having no sections. The const_cast is there because the
    // interface takes a non-const list.
    return sections ? sections->numberOfSectionsInListView(const_cast<TQSectionedListView *>(this)) : 0;
}

size_t TQSectionedListView::numberOfViewsInSection(size_t section) const
{
    return sections ? sections->listViewNumberOfViewsInSection(const_cast<TQSectionedListView *>(this), section) : 0;
}

size_t TQSectionedListView::numberOfTotalViews() const
{
    const size_t count = numberOfSections();
    // Starts at the section count because each section adds one header: sections of 2 and 0 rows
    // give 2 + 2 + 0 = 4.
    size_t total = count;
    for (size_t section = 0; section < count; ++section)
        total += numberOfViewsInSection(section);
    return total;
}

void TQSectionedListView::getSectionAndIndexFromAbsoluteIndex(size_t *section, size_t *index,
                                                              size_t absoluteIndex) const
{
    size_t remainder = absoluteIndex;
    const size_t count = numberOfSections();
    for (size_t each = 0; each < count; ++each) {
        // For sections of 2 and 0 rows the spans are 3 and 1. Absolute 2 is below 3, so it is row
        // 1 of section 0; absolute 3 leaves remainder 0 in section 1, its header.
        const size_t span = 1 + numberOfViewsInSection(each);
        if (remainder < span) {
            if (section)
                *section = each;
            break;
        }
        remainder -= span;
    }
    if (index)
        *index = remainder - 1;  // the header's remainder 0 gives TQListViewHeaderIndex
}

TQIndexPath TQSectionedListView::indexPathFromAbsoluteIndex(size_t absoluteIndex) const
{
    size_t section = 0;
    size_t index = 0;
    getSectionAndIndexFromAbsoluteIndex(&section, &index, absoluteIndex);
    return TQIndexPath::indexPathForIndex(index, section);
}

size_t TQSectionedListView::absoluteIndexFromSection(size_t section, size_t index) const
{
    size_t absolute = 0;
    for (size_t earlier = 0; earlier < section; ++earlier)
        absolute += 1 + numberOfViewsInSection(earlier);
    // The inverse of the translation above. With 2 rows in section 0, row 0 of section 1 is 3 + 0
    // + 1 = 4; for the header, index + 1 wraps to 0 and gives 3.
    return absolute + index + 1;
}

size_t TQSectionedListView::absoluteIndexFromIndexPath(const TQIndexPath &indexPath) const
{
    return absoluteIndexFromSection(indexPath.section(), indexPath.index());
}

TQIndexPath TQSectionedListView::indexPathForView(const TQListViewItem *view) const
{
    return indexPathFromAbsoluteIndex(indexForView(view));
}

bool TQSectionedListView::isViewSectionHeaderView(const TQListViewItem *view) const
{
    return indexPathForView(view).index() == TQListViewHeaderIndex;
}

TQListViewItem *TQSectionedListView::viewInSection(size_t section, size_t index)
{
    return viewAtIndex(absoluteIndexFromSection(section, index));
}

TQListViewItem *TQSectionedListView::viewAtIndexPath(const TQIndexPath &indexPath)
{
    return viewAtIndex(absoluteIndexFromIndexPath(indexPath));
}

unsigned TQSectionedListView::positionOfView(const TQListViewItem *view) const
{
    const TQIndexPath path = indexPathForView(view);
    const size_t rows = numberOfViewsInSection(path.section());
    unsigned position = 0;
    // Of three rows, 0 is top, 1 middle and 2 bottom. A single row gets both the top and bottom
    // bits.
    if (path.index() == 0)
        position |= TQListViewPositionTop;
    if (path.index() == rows - 1)  // a header (all ones) is last exactly when its section has no rows
        position |= TQListViewPositionBottom;
    return position ? position : unsigned(TQListViewPositionMiddle);
}

size_t TQSectionedListView::numberOfItemsInListView(TQListView *)
{
    return numberOfTotalViews();
}

TQListViewItem *TQSectionedListView::listViewViewAtIndex(TQListView *, size_t index)
{
    size_t section = 0;
    size_t inSection = 0;
    getSectionAndIndexFromAbsoluteIndex(&section, &inSection, index);
    // Testing this after the translation does no harm, since a list without a source has no
    // sections to walk.
    if (!sections)
        return nullptr;
    // Headers come from a separate call, so the source never receives the header index as a row
    // number.
    if (inSection == TQListViewHeaderIndex)
        return sections->listViewSectionHeaderViewForSection(this, section);
    return sections->listViewViewForSection(this, section, inSection);
}
