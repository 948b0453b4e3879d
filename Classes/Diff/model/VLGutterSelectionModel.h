#pragma once

#include "VLTextDiffViewModel.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <vector>

using VLTextDiffRangePtr = std::shared_ptr<VLTextDiffRange>;

// What the line-number gutter of a text diff knows and decides, apart from any widget: which lines
// are picked, which line or change the pointer is over, and how clicks, shift-clicks and drags
// change the picks. The gutter widget only turns its events into these calls and paints from the
// answers, so every gesture can be driven and checked here with plain points.
//
// Picking works on logical indexes (line i of the diff has index i). A plain click toggles the line
// under the pointer, or in the change strip (the rightmost 24 points) the whole change: a change
// whose lines are all picked is dropped, any other is picked whole. The click is the anchor of the
// drag and of later shift-clicks: lines that enter the range from the anchor take the click's new
// state, lines that leave it the opposite. Every user action sends the picked lines once through
// the selection-changed handler; picks set from outside (setSelectedLines) send nothing.
//
// Geometry comes from the text view the gutter stands in (its layout manager), whose coordinates
// the gutter shares. Only rows whose look changed are handed to the needs-display handler. Main
// thread only.
class VLGutterSelectionModel {
public:
    using SelectionChanged = std::function<void(const VLTextDiffLineSet &lines)>;
    using NeedsDisplay = std::function<void(const QRectF &rect)>;

    // The strip at the right that the gutter leaves to the text view's bands and markers, and the
    // strip in which clicks act on whole changes.
    static constexpr double unpaintedStripWidth = 10;
    static constexpr double changeStripWidth = 24;
    // The border at the right of the painted area.
    static double borderWidthForSelectable(bool selectable) { return selectable ? 4 : 1; }
    // The width of one number column: room for the last line's digits (at least 3) of a character
    // `characterWidth` wide, and 6 points on either side.
    static double columnWidthForLines(const std::vector<VLTextDiffLineViewModelPtr> &lines, double characterWidth);
    // border + two columns + the 1-point separator + the unpainted strip.
    static double gutterWidth(double columnWidth, bool selectable);

    VLGutterSelectionModel() = default;
    VLGutterSelectionModel(const VLGutterSelectionModel &) = delete;
    VLGutterSelectionModel &operator=(const VLGutterSelectionModel &) = delete;

    const VLTextDiffViewModelPtr &diff() const { return shownDiff; }
    // Forgets the picks and the gesture state.
    void setDiff(const VLTextDiffViewModelPtr &diff);
    // Where the lines lie; must outlive its use here.
    void setLayoutManager(const VLTextDiffLayoutManager *layoutManager) { layout = layoutManager; }
    bool isSelectable() const { return selectable; }
    void setSelectable(bool isSelectable) { selectable = isSelectable; }
    QSizeF boundsSize() const { return bounds; }
    void setBoundsSize(const QSizeF &size) { bounds = size; }
    void setSelectionChangedHandler(SelectionChanged handler) { selectionChanged = std::move(handler); }
    void setNeedsDisplayHandler(NeedsDisplay handler) { needsDisplay = std::move(handler); }

    // ---- Geometry

    double borderWidth() const { return borderWidthForSelectable(selectable); }
    QRectF drawnRect() const;
    QRectF drawnRectForDiffRange(VLTextDiffRange &range) const;
    QRectF drawnRectBelowLines() const;
    QRectF selectionByChangeBounds() const;
    bool shouldSelectByChangeForEventAtLocation(const QPointF &point) const;

    // ---- Queries

    // The changes while the pointer is in the change strip, else the lines.
    std::vector<VLTextDiffRangePtr> diffRanges() const;
    VLTextDiffRangePtr diffRangeAtPoint(const QPointF &point) const;
    VLTextDiffLineViewModelPtr lineAtPoint(const QPointF &point) const;
    bool isSelectedDiffRange(const VLTextDiffRange &range) const;
    bool isSelectableDiffRange(const VLTextDiffRange &range) const;
    bool isHoveredDiffRange(const VLTextDiffRange &range) const;
    bool isLogicalIndexSelected(qsizetype index) const
    {
        return index >= 0 && size_t(index) < picked.size() && picked[size_t(index)];
    }
    bool isLogicalIndexHovered(qsizetype index) const;

    VLTextDiffLineSet selectedLines() const;
    // Replaces the picks (only selectable lines of this diff count) without sending anything.
    void setSelectedLines(const VLTextDiffLineSet &lines);
    std::vector<qsizetype> selectedLogicalIndexes() const;

    const VLTextDiffRangePtr &hoveredDiffRange() const { return hovered; }
    bool shouldSelectByChange() const { return byChange; }
    VLRange currentSelectionRange() const { return currentRange; }
    const VLTextDiffRangePtr &lastActionedDiffRange() const { return anchor; }
    bool isSelectingDraggedLines() const { return selectingDragged; }

    // ---- Changing state

    // Picks or drops a selectable range whose state differs; redraws its rows.
    void setDiffRangeSelected(VLTextDiffRange &range, bool selected);
    // Runs the block, then sends the picks once.
    void changeSelectionUsingBlock(const std::function<void()> &block);
    void setHoveredDiffRange(const VLTextDiffRangePtr &range);
    // Moves the drag range; lines that leave it take the opposite of the drag mode, lines that
    // enter it the drag mode, and the picks are sent once. A range at VLNotFound only resets it.
    void setCurrentSelectionRange(VLRange range);

    // ---- Gestures (points in the gutter's coordinates)

    void mouseHoveredAtPoint(const QPointF &point);
    void mouseExited();
    // A press: answers whether a drag may follow (a plain click on a line or change).
    bool mouseDown(const QPointF &point, bool shift);
    void mouseDragged(const QPointF &point);

private:
    void redraw(VLTextDiffRange &range) const;
    void redrawLine(qsizetype index) const;
    void setLogicalIndexSelected(qsizetype index, bool selected);
    size_t lineCount() const { return shownDiff ? shownDiff->lines().size() : 0; }

    VLTextDiffViewModelPtr shownDiff;
    const VLTextDiffLayoutManager *layout = nullptr;
    bool selectable = false;
    QSizeF bounds;
    SelectionChanged selectionChanged;
    NeedsDisplay needsDisplay;

    std::vector<bool> picked;
    VLTextDiffRangePtr anchor;
    VLRange currentRange{VLNotFound, 0};
    bool selectingDragged = false;
    VLTextDiffRangePtr hovered;
    bool byChange = false;
};
