/*
 * Checks how a sectioned list turns sections and rows into one running index, how TQObjectListView
 * builds its sections and finds items by the object they carry, and how a list starts and receives
 * a drag. In the running index a header takes one place before the rows of its section. Changes to
 * a data source or to the added items are followed by reloadData() before positions are read. The
 * views being dragged are static state of TQListView, not of a single list.
 */
#include "ListViewTestSupport.h"
#include "ListView/TQObjectListView.h"

#include "QtPrinters.h"
#include "Waiting.h"

#include <QDrag>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Sections of 2 and 0 rows, as the worked example has them.
struct TwoSections : TQSectionedListViewDataSource {
    std::vector<size_t> rows = {2, 0};
    std::vector<std::unique_ptr<NamedItem>> made;
    size_t numberOfSectionsInListView(TQSectionedListView *) override { return rows.size(); }
    size_t listViewNumberOfViewsInSection(TQSectionedListView *, size_t section) override { return rows[section]; }
    TQListViewItem *listViewSectionHeaderViewForSection(TQSectionedListView *, size_t section) override
    {
        return item(QStringLiteral("h%1").arg(section));
    }
    TQListViewItem *listViewViewForSection(TQSectionedListView *, size_t section, size_t index) override
    {
        return item(QStringLiteral("%1.%2").arg(section).arg(index));
    }
    // Gives back the item already made under that name, so a reload gets the same header and rows
    // again; an unknown name makes a new one, owned by this source.
    NamedItem *item(const QString &name)
    {
        for (const auto &each : made) {
            if (each->name == name)
                return each.get();
        }
        made.push_back(std::make_unique<NamedItem>(name));
        return made.back().get();
    }
};

TQObjectListViewItem *objectItem(const QVariant &object, int height = 20)
{
    auto *item = new TQObjectListViewItem;
    item->setObject(object);
    item->resize(100, height);
    return item;
}

}  // namespace

TEST(TQSectionedListView, AbsoluteIndexesAndIndexPaths)
{
    ScrolledList<TQSectionedListView> scrolled;
    TwoSections sections;
    scrolled.list->setSectionDataSource(&sections);
    const size_t header = TQListViewHeaderIndex;
    struct Row {
        size_t absolute, section, index;
        const char *name;
        unsigned position;
    };
    // Section 0 takes places 0 to 2 with its header and two rows, so the header of the empty
    // section 1 comes at 3. Positions are counted within a section: the first row is the top
    // although a header stands above it, and a header is the bottom when no row follows.
    const std::vector<Row> rows = {
        {0, 0, header, "h0", TQListViewPositionMiddle},
        {1, 0, 0, "0.0", TQListViewPositionTop},
        {2, 0, 1, "0.1", TQListViewPositionBottom},
        {3, 1, header, "h1", TQListViewPositionBottom},
    };
    EXPECT_EQ(scrolled.list->numberOfTotalViews(), 4u);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(scrolled.list->indexPathFromAbsoluteIndex(row.absolute),
                  TQIndexPath::indexPathForIndex(row.index, row.section));
        EXPECT_EQ(scrolled.list->absoluteIndexFromSection(row.section, row.index), row.absolute);
        TQListViewItem *view = scrolled.list->viewAtIndex(row.absolute);
        EXPECT_EQ(nameOf(view), QString::fromLatin1(row.name));
        EXPECT_EQ(scrolled.list->isViewSectionHeaderView(view), row.index == header);
        EXPECT_EQ(view->listViewPosition(), row.position);
    }
    // Index 6 lies past 3, the last valid one. The 99 tells a section left alone from one set to
    // 0, while the index is written even so.
    size_t section = 99;
    size_t index = 0;
    scrolled.list->getSectionAndIndexFromAbsoluteIndex(&section, &index, 6);
    EXPECT_EQ(section, 99u) << "past the end the section is left alone";
    EXPECT_EQ(index, 1u);

    // A lone header is still just the bottom, and a lone row is both top and bottom, so the two
    // flags are combined.
    sections.rows = {0};
    scrolled.list->reloadData();
    EXPECT_EQ(scrolled.list->viewAtIndex(0)->listViewPosition(), unsigned(TQListViewPositionBottom));
    sections.rows = {1};
    scrolled.list->reloadData();
    EXPECT_EQ(scrolled.list->viewAtIndex(1)->listViewPosition(),
              unsigned(TQListViewPositionTop | TQListViewPositionBottom));
}

TEST(TQSectionedListView, IndexPathsOfOneOrTwoIndexes)
{
    // The row comes first and the section second, the other way round from
    // absoluteIndexFromSection().
    const TQIndexPath path = TQIndexPath::indexPathForIndex(4, 2);
    EXPECT_EQ(path.section(), 2u);
    EXPECT_EQ(path.index(), 4u);
    EXPECT_EQ(TQIndexPath::indexPathForSection(3).length(), 1u);
    EXPECT_EQ(TQIndexPath::indexPathForSection(3).section(), 3u);
}

TEST(TQObjectListView, AddsSectionsAndFindsItemsByObject)
{
    ScrolledList<TQObjectListView> scrolled(200, 200);
    TQObjectListView *list = scrolled.list;
    // Passing the number of sections as the index appends: 0 while the list is empty, 1 for the
    // second header.
    list->addListViewItemForHeaderForSection(objectItem(QStringLiteral("repo-a")), list->numberOfSections());
    list->addListViewItemInSection(objectItem(QStringLiteral("a/1")), 0);
    list->addListViewItemInSection(objectItem(QVariant()), 0);
    list->addListViewItemForHeaderForSection(objectItem(QStringLiteral("repo-b")), list->numberOfSections());
    list->reloadData();

    // Two headers and two rows. The item with the null object counts here and pushes repo-b to
    // place 3, but allObjects() leaves it out and so has three entries.
    EXPECT_EQ(list->numberOfViews(), 4u);
    EXPECT_EQ(list->viewAtIndex(3), list->viewItemForObject(QStringLiteral("repo-b"))) << "the new section is last";
    EXPECT_EQ(list->indexPathForObject(QStringLiteral("repo-b")),
              TQIndexPath::indexPathForIndex(TQListViewHeaderIndex, 1));
    EXPECT_EQ(list->indexPathForObject(QStringLiteral("a/1")), TQIndexPath::indexPathForIndex(0, 0));
    EXPECT_FALSE(list->indexPathForObject(QStringLiteral("missing")).has_value());
    EXPECT_TRUE(list->isViewSectionHeaderView(list->viewItemForObject(QStringLiteral("repo-b"))));
    EXPECT_EQ(list->allObjects(),
              QVariantList({QStringLiteral("repo-a"), QStringLiteral("a/1"), QStringLiteral("repo-b")}));
    EXPECT_EQ(shownItems(list).size(), 4);
}

TEST(TQObjectListView, RemovingAHeaderDropsItsSection)
{
    ScrolledList<TQObjectListView> scrolled(200, 200);
    TQObjectListView *list = scrolled.list;
    RecordingDelegate delegate;
    list->setDelegate(&delegate);
    list->addListViewItemForHeaderForSection(objectItem(QStringLiteral("a")), 0);
    list->addListViewItemInSection(objectItem(QStringLiteral("a/1")), 0);
    list->addListViewItemInSection(objectItem(QStringLiteral("a/2")), 0);
    list->addListViewItemForHeaderForSection(objectItem(QStringLiteral("b")), 1);
    list->reloadData();
    // A QPointer turns null when its object is destroyed, so it shows how long the removed row
    // lives without keeping it alive.
    QPointer<TQObjectListViewItem> row = list->viewItemForObject(QStringLiteral("a/1"));
    list->selectView(row);

    list->removeListViewItem(list->viewItemForObject(QStringLiteral("a/2")));
    EXPECT_EQ(list->allObjects(), QVariantList({QStringLiteral("a"), QStringLiteral("a/1"), QStringLiteral("b")}))
        << "a row goes alone";

    // Removing the header takes the selected row a/1 with it, and b moves up from section 1 to 0.
    // The row object outlives the removal, so its end is waited for after the reload.
    list->removeListViewItemForObject(QStringLiteral("a"));
    EXPECT_EQ(list->numberOfSections(), 1u);
    EXPECT_EQ(list->allObjects(), QVariantList({QStringLiteral("b")}));
    EXPECT_TRUE(list->selectedViews().isEmpty()) << "a removed item leaves the selection";
    EXPECT_TRUE(row) << "kept until the list is laid out";
    list->reloadData();
    EXPECT_EQ(list->visibleViews().size(), 1);
    EXPECT_TRUE(waitUntil([&] { return row.isNull(); }, 5)) << "let go once off screen";
    EXPECT_EQ(list->viewItemForObject(QStringLiteral("b"))->y(), 0);
}

TEST(TQObjectListViewDeathTest, OnlyTheListItselfServesItsSections)
{
    // EXPECT_DEATH runs its statement in a child process, so the abort doesn't end the test run
    // and nothing changed there reaches the parent. The text is a regular expression to be found
    // in the error output, which is why parentheses are escaped further down.
    EXPECT_DEATH(
        {
            TQObjectListView list;
            TwoSections other;
            list.setSectionDataSource(&other);
        },
        "Do not set the sectionedDataSource manually.");
    EXPECT_DEATH(
        {
            TQSectionedListView list;
            KeptItems items({});
            list.setDataSource(&items);
        },
        "Please use sectionDataSource for TQSectionedListView.");
    TQObjectListView list;
    list.setSectionDataSource(nullptr);  // allowed
    EXPECT_DEATH(list.indexPathForObject(QVariant()), "Invalid to look for the index path of a nil object.");
    // An empty list has no sections, so even 0 is out of range.
    EXPECT_DEATH(list.viewsInSection(0),
                 "Invalid parameter not satisfying: section < size_t\\(sectionRowViews\\.size\\(\\)\\)");
}

// Dragging: the drag is replaced by one that records what it would carry.
namespace {

class DragRecordingList : public TQListView {
public:
    QPixmap image;
    QStringList types;
    int drags = 0;

protected:
    // Never calls exec(), which would start a real drag and could hold the test up until it ended.
    // The formats are copied out because the drag owns its mime data; deleteLater() leaves both
    // alive for the caller until the event loop runs again.
    void runDrag(QDrag *drag) override
    {
        ++drags;
        image = drag->pixmap();
        types = drag->mimeData()->formats();
        drag->deleteLater();
    }
};

struct DragAll : TQListViewDraggingSourceDelegate {
    bool listViewShouldDragView(TQListView *, TQListViewItem *) override { return true; }
};

struct RecordingDestination : TQListViewDraggingDestinationDelegate {
    QStringList calls;
    void record(const char *call, const QList<TQListViewItem *> &views)
    {
        calls.append(QStringLiteral("%1 %2").arg(QLatin1String(call), namesOf(views).join(',')));
    }
    void listViewDragEntered(TQListView *, const QList<TQListViewItem *> &views, const QPointF &) override
    {
        record("entered", views);
    }
    void listViewDragUpdated(TQListView *, const QList<TQListViewItem *> &views, const QPointF &) override
    {
        record("updated", views);
    }
    void listViewDragEnded(TQListView *, const QList<TQListViewItem *> &views, const QPointF &) override
    {
        record("ended", views);
    }
    void listViewDragExited(TQListView *, const QList<TQListViewItem *> &views, const QPointF &) override
    {
        record("exited", views);
    }
};

// Both points are in the list's coordinates. There is one move with the left button held and no
// release, so the tests read the state in the middle of the gesture.
void dragFrom(TQListView *list, QPoint from, QPoint to)
{
    QTest::mousePress(list, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), list->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(list, &move);
}

}  // namespace

TEST(TQListViewDragging, DraggingAnUnselectedItemSelectsItFirst)
{
    ScrolledList<DragRecordingList> scrolled(200, 200);
    KeptItems items({40, 40, 40});
    RecordingDelegate delegate;
    scrolled.list->setDataSource(&items);
    scrolled.list->setDelegate(&delegate);
    scrolled.list->selectViewAtIndex(0);
    // Rows are 40 high, so y 50 to 60 lies in row 1. The selection moves there from row 0 although
    // no drag follows.
    dragFrom(scrolled.list, QPoint(5, 50), QPoint(5, 60));
    EXPECT_EQ(scrolled.list->drags, 0) << "nothing is dragged without a source delegate";
    EXPECT_EQ(namesOf(scrolled.list->selectedViews()), QStringList({"1"}));

    DragAll dragAll;
    scrolled.list->setDraggingSourceDelegate(&dragAll);
    dragFrom(scrolled.list, QPoint(5, 90), QPoint(5, 100));
    EXPECT_EQ(scrolled.list->drags, 1);
    EXPECT_EQ(namesOf(TQListView::viewsCurrentlyBeingDragged()), QStringList({"2"}));
    EXPECT_EQ(scrolled.list->types, QStringList({QStringLiteral("TQListViewDraggingPasteboardType")}));
}

TEST(TQListViewDragging, TheImageStacksTheItemsAtHalfOpacity)
{
    ScrolledList<> scrolled(200, 200);
    KeptItems items({40, 40});
    scrolled.list->setDataSource(&items);
    // Without the background fill the widget wouldn't paint its palette colour, and there would be
    // nothing to measure.
    items.at(0)->setAutoFillBackground(true);
    items.at(0)->setPalette(QPalette(Qt::red));
    items.at(1)->setAutoFillBackground(true);
    items.at(1)->setPalette(QPalette(Qt::blue));
    const QImage image = TQListView::draggingImageForViews({items.at(0), items.at(1)}).toImage();
    ASSERT_EQ(image.deviceIndependentSize().toSize(), QSize(200, 80));
    const QColor top = image.pixelColor(10, 10);
    // Two items 40 high give an image 80 high, so y 60 falls in the second. pixelColor() counts
    // device pixels, hence the factor. It also returns colours that aren't multiplied by their
    // opacity, so red can stay above 200 at half opacity.
    const QColor bottom = image.pixelColor(10, int(60 * image.devicePixelRatio()));
    EXPECT_GT(top.red(), 200);
    EXPECT_GT(bottom.blue(), 200);
    EXPECT_NEAR(top.alphaF(), 0.5, 0.02);
}

TEST(TQListViewDragging, ADropWithoutTheListTypeIsRefused)
{
    ScrolledList<> scrolled(200, 200);
    KeptItems items({40});
    RecordingDestination destination;
    scrolled.list->setDraggingDestinationDelegate(&destination);
    scrolled.list->setDataSource(&items);
    // No drag has run, so the static list of dragged views is filled by hand. The names given to
    // the delegate come from it, as the mime data holds none.
    TQListView::setViewsCurrentlyBeingDragged({items.at(0)});

    // Plain text lacks the list's own format, so both events are refused and the delegate hears
    // nothing, although a view is marked as being dragged.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent foreignEnter(QPoint(5, 5), Qt::MoveAction | Qt::CopyAction, &text, Qt::LeftButton, {});
    QApplication::sendEvent(scrolled.list, &foreignEnter);
    EXPECT_FALSE(foreignEnter.isAccepted());
    QDropEvent foreignDrop(QPointF(5, 5), Qt::MoveAction, &text, Qt::LeftButton, {});
    QApplication::sendEvent(scrolled.list, &foreignDrop);
    EXPECT_FALSE(foreignDrop.isAccepted());
    EXPECT_TRUE(destination.calls.isEmpty());

    QMimeData ours;
    ours.setData(QStringLiteral("TQListViewDraggingPasteboardType"), "TQListViewDraggingPasteboardType");
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction | Qt::CopyAction, &ours, Qt::LeftButton, {});
    QApplication::sendEvent(scrolled.list, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::MoveAction);
    QDropEvent drop(QPointF(5, 5), Qt::MoveAction, &ours, Qt::LeftButton, {});
    QApplication::sendEvent(scrolled.list, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(destination.calls, QStringList({"entered 0", "ended 0"}));
    // The accepted drop empties the static list, so no view stays marked as being dragged.
    EXPECT_TRUE(TQListView::viewsCurrentlyBeingDragged().isEmpty());
}
