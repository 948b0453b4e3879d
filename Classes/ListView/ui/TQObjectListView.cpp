/*
 * Keeps item views in arrays, one per section with the header at position 0 and the rows behind
 * it, and serves them to the sectioned list as its own data source. Adding and removing change
 * just these arrays; the caller reloads afterwards, and the base class then asks for counts and
 * views through the data source methods at the end. A removed item moves to removedItems and is
 * deleted on a later turn of the event loop, after a layout. The arrays hold bare pointers, so an
 * item in them must not wait in removedItems at the same time.
 */
#include "TQObjectListView.h"

#include "Log.h"

#include <QTimer>

namespace {

QString describe(const QObject *item)
{
    return QStringLiteral("<%1: %2>")
        .arg(QString::fromLatin1(item->metaObject()->className()), QString::number(quintptr(item), 16));
}

}  // namespace

TQObjectListView::TQObjectListView(QWidget *parent) : TQSectionedListView(parent)
{
    // The qualified call skips the check in this class's own override. The reload it starts finds
    // sectionRowViews already constructed and empty, so the list reports zero sections.
    TQSectionedListView::setSectionDataSource(this);
}

TQObjectListView::~TQObjectListView()
{
    // Items are deleted here, before the QWidget destructor deletes the remaining children; a
    // deleted child takes itself off its parent, so none is deleted twice.
    for (const QList<TQObjectListViewItem *> &section : std::as_const(sectionRowViews))
        qDeleteAll(section);
    for (const QPointer<TQObjectListViewItem> &item : std::as_const(removedItems))
        delete item.data();
}

void TQObjectListView::setSectionDataSource(TQSectionedListViewDataSource *dataSource)
{
    // The data source interface is no QObject, so a cross-cast is needed to reach the meta object.
    // A null source passes the check, and inherits() also accepts the class itself.
    auto *object = dynamic_cast<QObject *>(dataSource);
    VL_ASSERT_MSG(dataSource == nullptr
                      || (object && object->metaObject()->inherits(&TQObjectListView::staticMetaObject)),
                  QStringLiteral("Do not set the sectionedDataSource manually."));
    TQSectionedListView::setSectionDataSource(dataSource);
}

QList<TQObjectListViewItem *> TQObjectListView::viewsInSection(size_t section) const
{
    VL_ASSERT(section < size_t(sectionRowViews.size()));
    const QList<TQObjectListViewItem *> &views = sectionRowViews[qsizetype(section)];
    // The result is a list of its own, so a caller may add or remove items while walking it.
    return views.isEmpty() ? QList<TQObjectListViewItem *>() : views.mid(1);
}

TQObjectListViewItem *TQObjectListView::headerForSection(size_t section) const
{
    VL_ASSERT(section < size_t(sectionRowViews.size()) && !sectionRowViews[qsizetype(section)].isEmpty());
    return sectionRowViews[qsizetype(section)].first();
}

// Takes an item off the waiting list when it is added (again). Without this, the delayed deletion
// could destroy an item that sectionRowViews still points to. Entries whose item has died
// elsewhere are dropped on the same pass.
void TQObjectListView::keep(TQObjectListViewItem *item)
{
    removedItems.removeIf([item](const QPointer<TQObjectListViewItem> &each) { return each.isNull() || each == item; });
}

void TQObjectListView::letGo(TQObjectListViewItem *item)
{
    // Scrolling and selection must forget the item while it is still alive; after that it may be
    // deleted at any later layout.
    unmarkViewBeingUsedForInertialScrolling(item);
    deselectView(item);
    removedItems.append(item);
}

void TQObjectListView::addListViewItemForHeaderForSection(TQObjectListViewItem *item, size_t section)
{
    // A section equal to the count is allowed and appends the new section at the end.
    VL_ASSERT(item != nullptr && section <= size_t(sectionRowViews.size()));
    keep(item);
    sectionRowViews.insert(qsizetype(section), QList<TQObjectListViewItem *>{item});
}

void TQObjectListView::addListViewItem(TQObjectListViewItem *item, size_t section, size_t index)
{
    // Row indexes leave out the header, array positions count it: row 0 goes to position 1. Hence
    // a row cannot open a new section; at the count, index 0 asks for position 1 of an empty array
    // and stops. Add the header first.
    reallyAddListViewItem(item, section, index + 1);
}

void TQObjectListView::addListViewItemInSection(TQObjectListViewItem *item, size_t section)
{
    // The section must exist already. With a header and 3 rows the index is 3, which becomes
    // position 4, the end of the array.
    addListViewItem(item, section, size_t(viewsInSection(section).size()));
}

void TQObjectListView::reallyAddListViewItem(TQObjectListViewItem *item, size_t section, size_t position)
{
    VL_ASSERT(item != nullptr);
    VL_ASSERT_MSG(section != TQNotFound,
                  QStringLiteral("Tried to insert view into a non-existent section: %1").arg(describe(item)));
    if (section >= size_t(sectionRowViews.size())) {
        VL_ASSERT_MSG(section == size_t(sectionRowViews.size()),
                      QStringLiteral("Index %1 beyond bounds [0 .. %2]").arg(section).arg(sectionRowViews.size()));
        sectionRowViews.insert(qsizetype(section), {});
    }
    VL_ASSERT_MSG(position != TQNotFound,
                  QStringLiteral("Tried to insert view into a non-existent row: %1").arg(describe(item)));
    // Take this reference only after the possible insert above, which may move the arrays in
    // memory.
    QList<TQObjectListViewItem *> &views = sectionRowViews[qsizetype(section)];
    VL_ASSERT_MSG(position <= size_t(views.size()),
                  QStringLiteral("Index %1 beyond bounds [0 .. %2]").arg(position).arg(views.size()));
    keep(item);
    views.insert(qsizetype(position), item);
}

void TQObjectListView::removeListViewItemInSection(size_t section, size_t index)
{
    VL_ASSERT(section < size_t(sectionRowViews.size())
              && index + 1 < size_t(sectionRowViews[qsizetype(section)].size()));
    // With a header and 2 rows the array has 3 entries, so index 1 takes position 2, the last one.
    TQObjectListViewItem *item = sectionRowViews[qsizetype(section)].takeAt(qsizetype(index + 1));
    letGo(item);
}

void TQObjectListView::removeListViewItemForHeaderForSection(size_t section)
{
    VL_ASSERT(section < size_t(sectionRowViews.size()));
    // The whole array is taken out first, so later sections move down by one and the loop walks a
    // list that no longer belongs to the view.
    const QList<TQObjectListViewItem *> views = sectionRowViews.takeAt(qsizetype(section));
    for (TQObjectListViewItem *item : views)
        letGo(item);
}

void TQObjectListView::removeListViewItem(TQObjectListViewItem *item)
{
    if (!item)
        return;
    // Searches by pointer, not by represented object. It returns right after a removal because the
    // section and row numbers have shifted by then; an item that is not found changes nothing.
    for (qsizetype section = 0; section < sectionRowViews.size(); ++section) {
        const qsizetype position = sectionRowViews[section].indexOf(item);
        if (position == 0) {
            removeListViewItemForHeaderForSection(size_t(section));
            return;
        }
        if (position > 0) {
            removeListViewItemInSection(size_t(section), size_t(position - 1));
            return;
        }
    }
}

void TQObjectListView::removeListViewItemForObject(const QVariant &object)
{
    // When several items carry an equal object, one call removes the first. With no match the null
    // result is ignored.
    removeListViewItem(viewItemForObject(object));
}

void TQObjectListView::removeAllListViewItems()
{
    // Does for all items at once what letGo does for one, then queues them for deletion after the
    // next layout.
    clearViewsBeingUsedForInertialScrolling();
    deselectAllViews();
    for (const QList<TQObjectListViewItem *> &section : std::as_const(sectionRowViews)) {
        for (TQObjectListViewItem *item : section)
            removedItems.append(item);
    }
    sectionRowViews.clear();
}

TQObjectListViewItem *TQObjectListView::viewItemForObject(const QVariant &object) const
{
    for (const QList<TQObjectListViewItem *> &section : sectionRowViews) {
        for (TQObjectListViewItem *item : section) {
            // Two invalid QVariants compare equal, so without the validity test a search for an
            // invalid object would return the first item that has none.
            if (item->object().isValid() && item->object() == object)
                return item;
        }
    }
    return nullptr;
}

std::optional<TQIndexPath> TQObjectListView::indexPathForObject(const QVariant &object) const
{
    VL_ASSERT_MSG(object.isValid(), QStringLiteral("Invalid to look for the index path of a nil object."));
    for (qsizetype section = 0; section < sectionRowViews.size(); ++section) {
        const QList<TQObjectListViewItem *> &views = sectionRowViews[section];
        for (qsizetype position = 0; position < views.size(); ++position) {
            // Position 2 gives row 1; for position 0 the unsigned subtraction wraps to
            // TQListViewHeaderIndex.
            if (views[position]->object() == object)
                return TQIndexPath::indexPathForIndex(size_t(position) - 1, size_t(section));
        }
    }
    return std::nullopt;
}

// Objects come in list order, section by section, headers included; items without an object are
// left out.
QVariantList TQObjectListView::allObjects() const
{
    QVariantList objects;
    for (const QList<TQObjectListViewItem *> &section : sectionRowViews) {
        for (TQObjectListViewItem *item : section) {
            if (item->object().isValid())
                objects.append(item->object());
        }
    }
    return objects;
}

QString TQObjectListView::debugString() const
{
    QStringList sections;
    for (const QList<TQObjectListViewItem *> &section : sectionRowViews) {
        QStringList items;
        for (TQObjectListViewItem *item : section)
            items.append(describe(item));
        sections.append(QStringLiteral("(%1)").arg(items.join(QStringLiteral(", "))));
    }
    return QStringLiteral("(%1)").arg(sections.join(QStringLiteral(",\n")));
}

void TQObjectListView::didLayOut()
{
    // Removed items are let go once the layout has taken them off the screen, on the next turn of
    // the event loop, so that one added again right away stays.
    if (removedItems.isEmpty())
        return;
    QPointer<TQObjectListView> guard(this);
    QTimer::singleShot(0, this, [guard] {
        if (!guard)
            return;
        // Items still shown are gathered in a new list and wait for another layout to schedule the
        // next pass. For an item already destroyed the QPointer is null, and deleting null does
        // nothing.
        QList<QPointer<TQObjectListViewItem>> stillShown;
        for (const QPointer<TQObjectListViewItem> &item : std::as_const(guard->removedItems)) {
            // isVisibleTo asks about visibility relative to the list, so items do not count as
            // gone merely because the list or its window is hidden.
            if (item && item->isVisibleTo(guard))
                stillShown.append(item);
            else
                delete item.data();
        }
        guard->removedItems = stillShown;
    });
}

size_t TQObjectListView::numberOfSectionsInListView(TQSectionedListView *)
{
    return size_t(sectionRowViews.size());
}

size_t TQObjectListView::listViewNumberOfViewsInSection(TQSectionedListView *, size_t section)
{
    return size_t(viewsInSection(section).size());
}

TQListViewItem *TQObjectListView::listViewSectionHeaderViewForSection(TQSectionedListView *, size_t section)
{
    // value() answers with null for a missing section or header instead of stopping.
    return sectionRowViews.value(qsizetype(section)).value(0);
}

TQListViewItem *TQObjectListView::listViewViewForSection(TQSectionedListView *, size_t section, size_t index)
{
    // A missing section stops in viewsInSection, while a row index out of range gives null.
    return viewsInSection(section).value(qsizetype(index));
}
