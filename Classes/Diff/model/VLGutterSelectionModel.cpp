/*
 * Turns pointer positions over a diff's gutter into a set of picked lines and into requests to
 * redraw the rows affected. A gesture is first mapped to a line or a change by searching the
 * layout rectangles, then applied to one flag per line, and the picks are then reported through a
 * handler. A press leaves behind an anchor and a mode, which later drags and shift-clicks build
 * on, so it has to come before them. Setting a new diff resizes the flags and drops anchor and
 * hover, since these refer to the old diff's lines.
 */
#include "VLGutterSelectionModel.h"

#include <algorithm>
#include <cmath>

namespace {

// The range is half-open: {3, 2} holds 3 and 4 but not 5. A range at VLNotFound holds nothing.
bool rangeContains(VLRange range, qsizetype index)
{
    return range.location != VLNotFound && index >= range.location && index < range.max();
}

// The element whose rectangle holds the point's y (top and bottom inclusive), by binary search over
// elements that lie top to bottom.
template <class Element>
std::shared_ptr<Element> rangeInArrayAtPoint(const std::vector<std::shared_ptr<Element>> &array, const QPointF &point,
                                             const VLTextDiffLayoutManager &layout)
{
    size_t low = 0, high = array.size();
    // Elements before low end above the point and those from high on start below it. The search
    // ends empty-handed when the point falls in a gap, as between two changes. On an edge shared
    // by two elements, the one probed first wins.
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        const QRectF rect = array[middle]->layoutRectInTextView(layout);
        if (point.y() > rect.y() + rect.height())
            low = middle + 1;
        else if (rect.y() > point.y())
            high = middle;
        else
            return array[middle];
    }
    return nullptr;
}

}  // namespace

double VLGutterSelectionModel::columnWidthForLines(const std::vector<VLTextDiffLineViewModelPtr> &lines,
                                                   double characterWidth)
{
    const int digits = std::max(lines.empty() ? 0 : lines.back()->lineNumberDigits(), 3);
    // Four digits at 7.2 points each give 28.8 + 12 = 40.8, rounded up to 41. An empty diff gets
    // the three-digit width.
    return std::ceil(characterWidth * digits + 12);
}

double VLGutterSelectionModel::gutterWidth(double columnWidth, bool selectable)
{
    // A selectable gutter with 41-point columns is 4 + 82 + 1 + 10 = 97 points wide.
    return borderWidthForSelectable(selectable) + 2 * columnWidth + 1 + unpaintedStripWidth;
}

void VLGutterSelectionModel::setDiff(const VLTextDiffViewModelPtr &diff)
{
    shownDiff = diff;
    // One flag per line, so an index into the flags is also a valid index into the diff's lines;
    // without a diff there are no flags.
    picked.assign(lineCount(), false);
    anchor = nullptr;
    hovered = nullptr;
    currentRange = {VLNotFound, 0};
}

// ---- Geometry

QRectF VLGutterSelectionModel::drawnRect() const
{
    return QRectF(0, 0, std::max(0.0, bounds.width() - unpaintedStripWidth), bounds.height());
}

QRectF VLGutterSelectionModel::drawnRectForDiffRange(VLTextDiffRange &range) const
{
    const QRectF drawn = drawnRect();
    const QRectF rect = layout ? range.layoutRectInTextView(*layout) : QRectF();
    // Only the vertical extent comes from the layout; the width is that of the painted area, so
    // the strip at the right is left out.
    return QRectF(drawn.x(), rect.y(), drawn.width(), rect.height());
}

QRectF VLGutterSelectionModel::drawnRectBelowLines() const
{
    const QRectF drawn = drawnRect();
    if (!shownDiff || shownDiff->lines().empty() || !layout)
        return drawn;
    const QRectF last = shownDiff->lines().back()->layoutRectInTextView(*layout);
    const double top = last.y() + last.height();
    // In a gutter 300 points high whose last line ends at 120, this is the lower 180 points. When
    // the lines reach past the bottom the height is clamped to 0.
    return QRectF(drawn.x(), top, drawn.width(), std::max(0.0, drawn.bottom() - top));
}

QRectF VLGutterSelectionModel::selectionByChangeBounds() const
{
    // In a gutter 97 points wide the strip starts at x = 73; one narrower than 24 points is all
    // strip.
    const double width = std::min(changeStripWidth, bounds.width());
    return QRectF(bounds.width() - width, 0, width, bounds.height());
}

bool VLGutterSelectionModel::shouldSelectByChangeForEventAtLocation(const QPointF &point) const
{
    return point.x() >= selectionByChangeBounds().x();
}

// ---- Queries

std::vector<VLTextDiffRangePtr> VLGutterSelectionModel::diffRanges() const
{
    std::vector<VLTextDiffRangePtr> ranges;
    if (!shownDiff)
        return ranges;
    if (byChange)
        ranges.assign(shownDiff->changes().begin(), shownDiff->changes().end());
    else
        ranges.assign(shownDiff->lines().begin(), shownDiff->lines().end());
    return ranges;
}

VLTextDiffRangePtr VLGutterSelectionModel::diffRangeAtPoint(const QPointF &point) const
{
    if (!shownDiff || !layout)
        return nullptr;
    if (byChange)
        return rangeInArrayAtPoint(shownDiff->changes(), point, *layout);
    return rangeInArrayAtPoint(shownDiff->lines(), point, *layout);
}

VLTextDiffLineViewModelPtr VLGutterSelectionModel::lineAtPoint(const QPointF &point) const
{
    if (!shownDiff || !layout)
        return nullptr;
    return rangeInArrayAtPoint(shownDiff->lines(), point, *layout);
}

bool VLGutterSelectionModel::isSelectedDiffRange(const VLTextDiffRange &range) const
{
    // A range counts as picked only when all its lines are, so a partly picked change does not. A
    // range without lines counts as picked.
    const VLRange logical = range.logicalRange();
    for (qsizetype index = logical.location; index < logical.max(); ++index) {
        if (!isLogicalIndexSelected(index))
            return false;
    }
    return true;
}

bool VLGutterSelectionModel::isSelectableDiffRange(const VLTextDiffRange &range) const
{
    const VLRange logical = range.logicalRange();
    for (qsizetype index = logical.location; index < logical.max(); ++index) {
        // The bounds test has to come first: it also fails when there is no diff, which keeps the
        // null pointer from being followed. One unselectable line rules out the whole range.
        if (size_t(index) >= lineCount() || !shownDiff->lines()[size_t(index)]->isSelectable())
            return false;
    }
    return true;
}

bool VLGutterSelectionModel::isHoveredDiffRange(const VLTextDiffRange &range) const
{
    if (!hovered)
        return false;
    const VLRange a = range.logicalRange();
    const VLRange b = hovered->logicalRange();
    // Two half-open ranges overlap when each starts before the other ends, so a hovered change
    // also marks its single lines. A change {4, 3} and line {6, 1} overlap (4 < 7 and 6 < 7); line
    // {7, 1} does not, as 7 < 7 fails.
    return a.location < b.max() && b.location < a.max();
}

bool VLGutterSelectionModel::isLogicalIndexHovered(qsizetype index) const
{
    return hovered && rangeContains(hovered->logicalRange(), index);
}

VLTextDiffLineSet VLGutterSelectionModel::selectedLines() const
{
    VLTextDiffLineSet lines;
    for (size_t index = 0; index < picked.size(); ++index) {
        if (picked[index])
            lines.insert(shownDiff->lines()[index]);
    }
    return lines;
}

std::vector<qsizetype> VLGutterSelectionModel::selectedLogicalIndexes() const
{
    std::vector<qsizetype> indexes;
    for (size_t index = 0; index < picked.size(); ++index) {
        if (picked[index])
            indexes.push_back(qsizetype(index));
    }
    return indexes;
}

void VLGutterSelectionModel::setSelectedLines(const VLTextDiffLineSet &lines)
{
    std::vector<bool> next(lineCount(), false);
    for (const VLTextDiffLineViewModelPtr &line : lines) {
        // A line of another load of this diff counts when this diff has an equal line at its place.
        const qsizetype index = line ? line->logicalIndex() : -1;
        if (index < 0 || size_t(index) >= next.size())
            continue;
        const VLTextDiffLineViewModelPtr &own = shownDiff->lines()[size_t(index)];
        if (own->isSelectable() && *own == *line)
            next[size_t(index)] = true;
    }
    // Only rows whose look changes are drawn again.
    for (size_t index = 0; index < next.size(); ++index) {
        if (next[index] != picked[index])
            redrawLine(qsizetype(index));
    }
    picked = std::move(next);
}

// ---- Changing state

void VLGutterSelectionModel::setLogicalIndexSelected(qsizetype index, bool selected)
{
    if (index >= 0 && size_t(index) < picked.size())
        picked[size_t(index)] = selected;
}

void VLGutterSelectionModel::setDiffRangeSelected(VLTextDiffRange &range, bool selected)
{
    // Nothing is redrawn when nothing would change. A partly picked range differs from true, so
    // picking it fills in the rest.
    if (!isSelectableDiffRange(range) || isSelectedDiffRange(range) == selected)
        return;
    const VLRange logical = range.logicalRange();
    for (qsizetype index = logical.location; index < logical.max(); ++index)
        setLogicalIndexSelected(index, selected);
    redraw(range);
}

void VLGutterSelectionModel::changeSelectionUsingBlock(const std::function<void()> &block)
{
    block();
    if (selectionChanged)
        selectionChanged(selectedLines());
}

void VLGutterSelectionModel::setHoveredDiffRange(const VLTextDiffRangePtr &range)
{
    if (range == hovered)
        return;
    // The copy keeps the old range alive for its redraw after the member is replaced. The member
    // changes before either redraw request, so a handler that queries the hover state gets the new
    // one.
    const VLTextDiffRangePtr old = hovered;
    hovered = range;
    if (old)
        redraw(*old);
    if (range)
        redraw(*range);
}

void VLGutterSelectionModel::setCurrentSelectionRange(VLRange range)
{
    if (range == currentRange)
        return;
    const VLRange old = currentRange;
    currentRange = range;
    // A reset ends here without touching or sending the picks. Beyond this point a diff must be
    // set.
    if (range.location == VLNotFound)
        return;
    const bool mode = selectingDragged;
    changeSelectionUsingBlock([&] {
        const auto &lines = shownDiff->lines();
        if (old.location != VLNotFound) {
            // The loops stop at the last line, so a range that reaches past the end cannot index
            // outside the diff.
            for (qsizetype index = old.location; index < old.max() && size_t(index) < lines.size(); ++index) {
                if (!rangeContains(range, index))
                    setDiffRangeSelected(*lines[size_t(index)], !mode);
            }
        }
        for (qsizetype index = range.location; index < range.max() && size_t(index) < lines.size(); ++index) {
            if (!rangeContains(old, index))
                setDiffRangeSelected(*lines[size_t(index)], mode);
        }
    });
}

// ---- Gestures

void VLGutterSelectionModel::mouseHoveredAtPoint(const QPointF &point)
{
    if (!selectable)
        return;
    // Must be set before the lookup below, which searches changes or lines depending on it.
    byChange = shouldSelectByChangeForEventAtLocation(point);
    const VLTextDiffRangePtr range = diffRangeAtPoint(point);
    setHoveredDiffRange(range && isSelectableDiffRange(*range) ? range : nullptr);
}

void VLGutterSelectionModel::mouseExited()
{
    setHoveredDiffRange(nullptr);
}

bool VLGutterSelectionModel::mouseDown(const QPointF &point, bool shift)
{
    if (!selectable || !shownDiff)
        return false;
    const VLTextDiffRangePtr range = diffRangeAtPoint(point);
    if (!range)
        return false;
    byChange = shouldSelectByChangeForEventAtLocation(point);
    if (shift && anchor) {
        // The anchor and the mode stay as the last plain click left them, so repeated shift-clicks
        // stretch or shrink the range around the same place.
        setCurrentSelectionRange(vl_unionOfRanges(anchor->logicalRange(), range->logicalRange()));
        return false;
    }
    // Forgets the range of the previous gesture; otherwise the next drag would treat that range's
    // lines as having left and flip them.
    setCurrentSelectionRange({VLNotFound, 0});
    // Read before the toggle, because both the new state and the drag mode are derived from it.
    const bool wasSelected = isSelectedDiffRange(*range);
    changeSelectionUsingBlock([&] { setDiffRangeSelected(*range, !wasSelected); });
    selectingDragged = !wasSelected;
    anchor = range;
    return true;
}

void VLGutterSelectionModel::mouseDragged(const QPointF &point)
{
    if (!selectable || !shownDiff || !anchor || !layout)
        return;
    // The first move starts from the anchor's own lines, so the update below compares against
    // those and leaves them alone.
    if (currentRange.location == VLNotFound)
        setCurrentSelectionRange(anchor->logicalRange());
    mouseHoveredAtPoint(point);
    byChange = shouldSelectByChangeForEventAtLocation(point);
    const std::vector<VLTextDiffRangePtr> ranges = diffRanges();
    VLTextDiffRangePtr target;
    const auto &lines = shownDiff->lines();
    const QRectF last = lines.empty() ? QRectF() : lines.back()->layoutRectInTextView(*layout);
    // Above the top or below the last line the drag sticks to the first or last range, so pulling
    // the pointer outside still reaches the ends of the diff.
    if (point.y() < 0)
        target = ranges.empty() ? nullptr : ranges.front();
    else if (!lines.empty() && point.y() > last.y() + last.height())
        target = ranges.empty() ? nullptr : ranges.back();
    else if (VLTextDiffRangePtr found = diffRangeAtPoint(point))
        target = found;
    else
        target = lineAtPoint(point);
    setCurrentSelectionRange(vl_unionOfRanges(anchor->logicalRange(), target ? target->logicalRange() : VLRange{0, 0}));
}

// ---- Drawing requests

void VLGutterSelectionModel::redraw(VLTextDiffRange &range) const
{
    if (needsDisplay)
        needsDisplay(drawnRectForDiffRange(range));
}

void VLGutterSelectionModel::redrawLine(qsizetype index) const
{
    // A negative index becomes a huge unsigned value, so this one comparison rejects it too.
    if (size_t(index) < lineCount())
        redraw(*shownDiff->lines()[size_t(index)]);
}
