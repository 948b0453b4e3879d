/*
 * Drives the gutter's line selection with mouse points and checks which lines end up picked, what
 * is reported and what is redrawn. The fixture joins a real diff, a layout that gives each line a
 * row of fixed height, and the gutter under test. Tests turn a line index into a point, send
 * press, drag and hover calls, then read the picks and the recorded callbacks. A plain press has
 * to come before a drag or a shift-click, because it sets the anchor. The last test covers the
 * batching of filled rectangles on its own.
 */
#include "DiffTestSupport.h"

#include "Diff/VLGutterSelectionModel.h"
#include "Diff/VLRectangleBatch.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <vector>

namespace {

// Shared by the layout and by the points the tests click, so that both agree on which line lies at
// a given y.
constexpr double rowHeight = 19;

// Where a text view would put the lines: one 19-point row each, top to bottom.
class RowLayout final : public VLTextDiffLayoutManager {
public:
    explicit RowLayout(const VLTextDiffViewModel &diff) : diff(diff) {}
    qsizetype textLength() const override { return diff.diffText().size(); }
    QRectF usedRectForCharacterRange(VLRange range) const override
    {
        const auto lines = diff.linesIntersectingCharacterRange(range);
        // The search for the minimum needs VLNotFound to be larger than any line index. The range
        // has to meet at least one line, since otherwise both keep these start values.
        qsizetype first = VLNotFound, last = -1;
        for (const auto &line : lines) {
            // Lines that only touch the range (ending where it starts, starting where it ends) are
            // not part of it.
            if (range.length > 0
                && (line->substringRangeLocation() >= range.max() || line->substringRange().max() <= range.location))
                continue;
            first = std::min(first, line->logicalIndex());
            last = std::max(last, line->logicalIndex());
        }
        return QRectF(0, double(first) * rowHeight, 300, double(last - first + 1) * rowHeight);
    }

private:
    const VLTextDiffViewModel &diff;
};

QByteArray numberedLines(int first, int last, const char *prefix = "line ")
{
    QByteArray text;
    for (int number = first; number <= last; ++number)
        text += QByteArray(prefix) + QByteArray::number(number) + '\n';
    return text;
}

// A gutter of width 81 (columns of 33, selectable) over a real diff, counting what it sends.
struct Gutter {
    explicit Gutter(VLTextDiffViewModelPtr model) : diff(std::move(model)), layout(*diff)
    {
        gutter.setDiff(diff);
        gutter.setLayoutManager(&layout);
        gutter.setSelectable(true);
        // One row taller than the lines need, which leaves an empty row below the last line.
        gutter.setBoundsSize(
            QSizeF(VLGutterSelectionModel::gutterWidth(33, true), double(diff->lines().size() + 1) * rowHeight));
        // The handlers are set after the rest of the set-up, so nothing that the set-up triggers
        // is recorded. They capture this, so a Gutter has to stay at the address where it was
        // built.
        gutter.setSelectionChangedHandler([this](const VLTextDiffLineSet &lines) { sent.push_back(lines.size()); });
        gutter.setNeedsDisplayHandler([this](const QRectF &rect) { redrawn.push_back(rect); });
    }
    // The default x lies left of the change strip, which begins at x = 57; tests pass 60 to land
    // inside it. Half a row is added so that the point never falls on the border between two rows.
    static QPointF lineAt(qsizetype index, double x = 40)
    {
        return QPointF(x, double(index) * rowHeight + rowHeight / 2);
    }
    std::vector<qsizetype> picked() const { return gutter.selectedLogicalIndexes(); }
    // Replaces the whole selection through the outside entry rather than by a gesture.
    void pick(std::initializer_list<qsizetype> indexes)
    {
        VLTextDiffLineSet lines;
        for (const qsizetype index : indexes)
            lines.insert(diff->lines()[size_t(index)]);
        gutter.setSelectedLines(lines);
    }

    // The order of these members matters. The layout refers to *diff and the gutter holds on to
    // the layout, so they are built in this order and destroyed in reverse.
    VLTextDiffViewModelPtr diff;
    RowLayout layout;
    VLGutterSelectionModel gutter;
    // The size of the selection at each callback, in order, so a test can check both how often the
    // gutter reported and how many lines it reported.
    std::vector<size_t> sent;
    std::vector<QRectF> redrawn;
};

using Indexes = std::vector<qsizetype>;

// A new file of 15 lines: the hunk header at 0, additions at 1 to 15, one change.
VLTextDiffViewModelPtr fifteenAddedLines()
{
    return textModelOfTexts("", numberedLines(1, 15));
}

// Line 3 of 6 replaced by two lines: header 0, context 1-2, a change of three lines (deletion 3,
// additions 4 and 5), context 6-8.
VLTextDiffViewModelPtr oneChangeOfThreeLines()
{
    return textModelOfTexts(numberedLines(1, 6), "line 1\nline 2\nnew 3a\nnew 3b\nline 4\nline 5\nline 6\n");
}

TEST(VLGutterSelectionModel, WidthsFollowTheBorderOfASelectableGutter)
{
    struct Case {
        double columnWidth;
        bool selectable;
        double width;
    };
    // The widths are two columns plus 15 for a selectable gutter or 12 for a read-only one: 2 * 33
    // + 15 = 81, 2 * 33 + 12 = 78 and 2 * 40 + 15 = 95.
    for (const Case &c : {Case{33, true, 81}, Case{33, false, 78}, Case{40, true, 95}}) {
        EXPECT_DOUBLE_EQ(VLGutterSelectionModel::gutterWidth(c.columnWidth, c.selectable), c.width)
            << "column " << c.columnWidth << (c.selectable ? " selectable" : " read-only");
    }
    Gutter g(fifteenAddedLines());
    // The strip that picks whole changes is the right-hand 24 points of the 81.
    EXPECT_DOUBLE_EQ(g.gutter.selectionByChangeBounds().x(), 57);
    EXPECT_DOUBLE_EQ(g.gutter.selectionByChangeBounds().right(), 81);
    EXPECT_DOUBLE_EQ(g.gutter.drawnRect().width(), 71);
}

TEST(VLGutterSelectionModel, ColumnsHoldTheLastLinesDigitsAndAtLeastThree)
{
    const double character = 7.2;
    // One digit still gets the room of three: 7.2 * 3 + 12 = 33.6, rounded up to 34. Four digits
    // below give 40.8, rounded up to 41.
    EXPECT_DOUBLE_EQ(VLGutterSelectionModel::columnWidthForLines(textModelOfTexts("a\n", "b\n")->lines(), character),
                     std::ceil(character * 3 + 12));
    const auto thousand = textModelOfTexts(numberedLines(1, 1000), numberedLines(1, 999) + "changed\n");
    EXPECT_EQ(thousand->lines().back()->lineNumberDigits(), 4);
    EXPECT_DOUBLE_EQ(VLGutterSelectionModel::columnWidthForLines(thousand->lines(), character),
                     std::ceil(character * 4 + 12));
}

TEST(VLGutterSelectionModel, AClickTogglesOneLineAndSendsOnceEachTime)
{
    Gutter g(fifteenAddedLines());
    EXPECT_TRUE(g.gutter.mouseDown(Gutter::lineAt(3), false));
    EXPECT_EQ(g.picked(), (Indexes{3}));
    EXPECT_EQ(g.sent, (std::vector<size_t>{1}));
    g.gutter.mouseDown(Gutter::lineAt(3), false);
    EXPECT_EQ(g.picked(), Indexes{});
    // The empty selection is sent too, as size 0, so a listener learns that the last pick is gone.
    EXPECT_EQ(g.sent, (std::vector<size_t>{1, 0}));
}

TEST(VLGutterSelectionModel, AClickInTheChangeStripPicksTheWholeChangeThenDropsIt)
{
    Gutter g(oneChangeOfThreeLines());
    ASSERT_EQ(g.diff->changes().size(), 1u);
    ASSERT_EQ(g.diff->changes()[0]->logicalRange(), (VLRange{3, 3}));
    g.pick({4});
    EXPECT_TRUE(g.sent.empty()) << "picks set from outside are not sent back";
    g.gutter.mouseHoveredAtPoint(Gutter::lineAt(4, 60));
    g.gutter.mouseDown(Gutter::lineAt(4, 60), false);
    EXPECT_EQ(g.picked(), (Indexes{3, 4, 5})) << "one of three picked: the click picks all three";
    g.gutter.mouseDown(Gutter::lineAt(4, 60), false);
    EXPECT_EQ(g.picked(), Indexes{}) << "all three picked: the click drops all three";
    EXPECT_EQ(g.sent, (std::vector<size_t>{3, 0}));
}

TEST(VLGutterSelectionModel, HoverPicksALineBesideTheStripAndTheChangeInIt)
{
    Gutter g(oneChangeOfThreeLines());
    g.gutter.mouseHoveredAtPoint(Gutter::lineAt(4, 40));
    ASSERT_TRUE(g.gutter.hoveredDiffRange());
    EXPECT_EQ(g.gutter.hoveredDiffRange()->logicalRange(), (VLRange{4, 1}));
    g.gutter.mouseHoveredAtPoint(Gutter::lineAt(4, 60));
    ASSERT_TRUE(g.gutter.hoveredDiffRange());
    EXPECT_EQ(g.gutter.hoveredDiffRange()->logicalRange(), (VLRange{3, 3}));
    // The change is still hovered from the step before, so this also shows that moving onto a
    // context line clears the hover.
    for (const double x : {40.0, 60.0}) {
        g.gutter.mouseHoveredAtPoint(Gutter::lineAt(1, x));
        EXPECT_FALSE(g.gutter.hoveredDiffRange()) << "a context line is never hovered (x " << x << ")";
    }
    // A line is hovered again first, because the context lines left nothing for mouseExited to
    // clear.
    g.gutter.mouseHoveredAtPoint(Gutter::lineAt(4, 40));
    g.gutter.mouseExited();
    EXPECT_FALSE(g.gutter.hoveredDiffRange());
}

TEST(VLGutterSelectionModel, ADragBackOverLinesDropsThemEvenWhenPickedBefore)
{
    Gutter g(fifteenAddedLines());
    g.pick({8, 9});
    g.gutter.mouseDown(Gutter::lineAt(5), false);
    ASSERT_TRUE(g.gutter.isSelectingDraggedLines());
    g.gutter.mouseDragged(Gutter::lineAt(9));
    EXPECT_EQ(g.picked(), (Indexes{5, 6, 7, 8, 9}));
    const size_t sentBefore = g.sent.size();
    g.gutter.mouseDragged(Gutter::lineAt(7));
    EXPECT_EQ(g.picked(), (Indexes{5, 6, 7})) << "8 and 9 left the drag range and take the opposite of the drag mode";
    EXPECT_EQ(g.sent.size(), sentBefore + 1) << "one set for one change of the drag range";
    EXPECT_EQ(g.sent.back(), 3u);
}

TEST(VLGutterSelectionModel, ShiftClicksGrowAndShrinkTheRangeFromTheAnchor)
{
    Gutter g(fifteenAddedLines());
    // The plain click puts the anchor at 10 and both shift-clicks measure from it, so the second
    // one, at 12, drops 13 and 14 again.
    g.gutter.mouseDown(Gutter::lineAt(10), false);
    EXPECT_FALSE(g.gutter.mouseDown(Gutter::lineAt(14), true)) << "no drag follows a shift-click";
    EXPECT_EQ(g.picked(), (Indexes{10, 11, 12, 13, 14}));
    g.gutter.mouseDown(Gutter::lineAt(12), true);
    EXPECT_EQ(g.picked(), (Indexes{10, 11, 12}));
    EXPECT_EQ(g.sent.size(), 3u);
}

TEST(VLGutterSelectionModel, ADragBelowTheLastLineReachesTheLastLine)
{
    Gutter g(fifteenAddedLines());
    g.gutter.mouseDown(Gutter::lineAt(12), false);
    // y = 760 is far below the 16 rows, which end at 304, and the drag takes the nearest line.
    g.gutter.mouseDragged(QPointF(40, 40 * rowHeight));
    EXPECT_EQ(g.picked(), (Indexes{12, 13, 14, 15}));
    // The same drag goes on with its anchor at 12, so the range turns round and 13 to 15 are
    // dropped. The header at 0 is in the range but cannot be picked, so the picks begin at 1.
    g.gutter.mouseDragged(QPointF(40, -30));
    EXPECT_EQ(g.picked(), (Indexes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})) << "above the top: from the first line";
}

TEST(VLGutterSelectionModel, PicksFromOutsideRedrawOnlyRowsThatChanged)
{
    Gutter g(fifteenAddedLines());
    g.pick({2, 3, 4});
    // Forgets the rectangles of the first picks, so that only those of the second call are
    // counted.
    g.redrawn.clear();
    g.pick({3, 4, 5});
    ASSERT_EQ(g.redrawn.size(), 2u) << "2 was dropped and 5 added; 3 and 4 look the same";
    EXPECT_DOUBLE_EQ(g.redrawn[0].y(), 2 * rowHeight);
    EXPECT_DOUBLE_EQ(g.redrawn[1].y(), 5 * rowHeight);
    EXPECT_TRUE(g.sent.empty());
}

TEST(VLGutterSelectionModel, PicksOfAnotherLoadOfTheDiffAreKeptByValue)
{
    Gutter g(oneChangeOfThreeLines());
    const auto reloaded = oneChangeOfThreeLines();
    g.gutter.setSelectedLines({reloaded->lines()[4], reloaded->lines()[1]});
    EXPECT_EQ(g.picked(), (Indexes{4})) << "the context line is not selectable";
}

TEST(VLGutterSelectionModel, AGutterThatIsNotSelectableIgnoresGestures)
{
    Gutter g(fifteenAddedLines());
    g.gutter.setSelectable(false);
    EXPECT_FALSE(g.gutter.mouseDown(Gutter::lineAt(3), false));
    g.gutter.mouseHoveredAtPoint(Gutter::lineAt(3));
    EXPECT_FALSE(g.gutter.hoveredDiffRange());
    EXPECT_EQ(g.picked(), Indexes{});
    EXPECT_TRUE(g.sent.empty());
    EXPECT_DOUBLE_EQ(g.gutter.borderWidth(), 1);
}

TEST(VLGutterSelectionModel, AClickOnAHunkHeaderAnchorsADragThatPicksChangedLines)
{
    Gutter g(fifteenAddedLines());
    g.gutter.mouseDown(Gutter::lineAt(0), false);
    EXPECT_EQ(g.picked(), Indexes{});
    EXPECT_EQ(g.sent, (std::vector<size_t>{0})) << "the unchanged set is sent";
    // The press on the header picked nothing but still set the anchor: the range is 0 to 2, and
    // the two additions in it are picked.
    g.gutter.mouseDragged(Gutter::lineAt(2));
    EXPECT_EQ(g.picked(), (Indexes{1, 2}));
}

TEST(VLRectangleBatch, TouchingBandsFillInBatchesOfSixteenAndOverlapsMerge)
{
    std::vector<size_t> fills;
    {
        // Bands that share an edge are not merged, so 40 stay 40: two full batches go out by
        // themselves and flush sends the last 8. The block destroys the batch before the check, so
        // a further fill on destruction would show in the list.
        VLRectangleBatch batch([&](const std::vector<QRectF> &rects) { fills.push_back(rects.size()); });
        for (int line = 0; line < 40; ++line)
            batch.add(QRectF(0, line * rowHeight, 100, rowHeight));
        batch.flush();
    }
    EXPECT_EQ(fills, (std::vector<size_t>{16, 16, 8}));

    std::vector<QRectF> filled;
    // Keeps only the latest batch, which is enough here because three rectangles stay below the
    // batch size.
    VLRectangleBatch merging([&](const std::vector<QRectF> &rects) { filled = rects; });
    merging.add(QRectF(0, 0, 10, 10));
    // Spans 0 to 10 and 5 to 15 overlap and become one of height 15; the rectangle at 30 stands
    // apart and remains the second.
    merging.add(QRectF(0, 5, 10, 10));
    merging.add(QRectF(0, 30, 10, 10));
    merging.flush();
    ASSERT_EQ(filled.size(), 2u);
    EXPECT_EQ(filled[0], QRectF(0, 0, 10, 15));
}

}  // namespace
