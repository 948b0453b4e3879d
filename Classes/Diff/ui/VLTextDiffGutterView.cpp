/*
 * Paints the number column and feeds pointer events to the selection model. The model answers
 * through two handlers: one passes new picks on to subscribers, the other schedules repaints.
 * Painting asks the text view which lines meet the dirty area, groups them by look and draws a
 * group at a time, with row rectangles from the model. A left press that the model accepts starts
 * a drag, which moves and timer ticks extend until the release. A change of diff or of
 * selectability recomputes the width that the owner listens to.
 */
#include "VLTextDiffGutterView.h"

#include "Style/VLFontExtensions.h"
#include "Diff/VLRectangleBatch.h"
#include "VLTextDiffViewTextView.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>

#include <cmath>

namespace {

// Left free on both sides of a number, so a column gives up 12 of its width to margins.
constexpr double numberInset = 6;

}  // namespace

double VLTextDiffGutterView::characterWidth()
{
    // The hunk header's "..." measured in the numbers' font, per character.
    return QFontMetricsF(VLTextDiffViewTextView::diffTextFont()).horizontalAdvance(QStringLiteral("...")) / 3.0;
}

VLTextDiffGutterView::VLTextDiffGutterView(VLTextDiffViewTextView *textView)
    : QWidget(textView), textView(textView), numberFont(VLTextDiffViewTextView::diffTextFont())
{
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    setAccessibleName(QStringLiteral("Line numbers"));
    model.setLayoutManager(textView);
    model.setSelectionChangedHandler([this](const VLTextDiffLineSet &lines) { changes.sendNext(lines); });
    // Repaints are queued with update(), not done at once. Rounding outward keeps partly covered
    // pixels from going stale.
    model.setNeedsDisplayHandler([this](const QRectF &rect) { update(rect.toAlignedRect()); });
    // Drags that go on while the pointer stands still beyond an edge keep extending and scrolling.
    dragTimer.setInterval(200);
    connect(&dragTimer, &QTimer::timeout, this, &VLTextDiffGutterView::dragTick);
}

VLTextDiffGutterView::~VLTextDiffGutterView()
{
    // Tells subscribers that no more picks will come.
    changes.sendCompleted();
}

void VLTextDiffGutterView::setDiff(const VLTextDiffViewModelPtr &diff)
{
    model.setDiff(diff);
    // A null or empty diff has no lines to measure, so the earlier column width stays in use.
    if (diff && !diff->lines().empty())
        column = VLGutterSelectionModel::columnWidthForLines(diff->lines(), characterWidth());
    updateIntrinsicWidth();
    update();
}

void VLTextDiffGutterView::setSelectable(bool selectable)
{
    model.setSelectable(selectable);
    // Moves are ignored once the gutter is not selectable, so a highlight under a resting pointer
    // would stay if it were not cleared here.
    if (!selectable)
        model.mouseExited();
    updateIntrinsicWidth();
    update();
}

void VLTextDiffGutterView::updateIntrinsicWidth()
{
    const double next = VLGutterSelectionModel::gutterWidth(column, model.isSelectable());
    // Setting the property makes the owner lay out its text again, so an unchanged width is not
    // sent.
    if (next != intrinsicWidthProperty.get())
        intrinsicWidthProperty.set(next);
}

void VLTextDiffGutterView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    model.setBoundsSize(size());
}

// ---- Drawing

void VLTextDiffGutterView::paintEvent(QPaintEvent *event)
{
    if (!model.diff())
        return;
    QPainter painter(this);
    const QRectF dirty = event->rect();
    const auto [first, end] = textView->lineIndexesInRect(dirty);
    const auto &lines = model.diff()->lines();
    std::map<VLTextDiffLineViewModelType, std::vector<size_t>> plain;
    std::vector<size_t> selected, selectedHovered, hovered;
    // The range comes from the text view's row heights, while the lines come from this gutter's
    // diff. The owner sets the gutter's diff first, so the two can differ in length for a while,
    // and the second bound keeps the index inside lines.
    for (size_t index = first; index < end && index < lines.size(); ++index) {
        const bool isSelected = model.isLogicalIndexSelected(qsizetype(index));
        const bool isHovered = model.isLogicalIndexHovered(qsizetype(index));
        if (isSelected && isHovered)
            selectedHovered.push_back(index);
        else if (isSelected)
            selected.push_back(index);
        else if (isHovered)
            hovered.push_back(index);
        else
            plain[lines[index]->type()].push_back(index);
    }
    // The context pass runs even when no context line is dirty, because it also fills the area
    // below the last line.
    for (const auto &[type, style] : VLTextDiffLineStyle::stylesByLineType())
        drawLines(painter, plain[type], dirty, style, type == VLTextDiffLineViewModelType::Context);
    drawLines(painter, selected, dirty, VLTextDiffLineStyle::selectedLineStyle(), false);
    drawLines(painter, selectedHovered, dirty, VLTextDiffLineStyle::selectedHoveredLineStyle(), false);
    drawLines(painter, hovered, dirty, VLTextDiffLineStyle::unselectedHoveredLineStyle(), false);
}

void VLTextDiffGutterView::drawLines(QPainter &painter, const std::vector<size_t> &indexes, const QRectF &dirty,
                                     const VLTextDiffLineStyle &style, bool drawGap) const
{
    const auto &lines = model.diff()->lines();
    std::vector<QRectF> rects;
    std::vector<std::pair<size_t, QRectF>> rows;
    for (const size_t index : indexes) {
        // Two rectangles are kept for a line: the clipped one bounds the fills, while the full one
        // places the numbers, which must not shift when just a part of the row is repainted.
        const QRectF row = model.drawnRectForDiffRange(*lines[index]);
        const QRectF clipped = row.intersected(dirty);
        if (clipped.isEmpty())
            continue;
        rects.push_back(clipped);
        rows.emplace_back(index, row);
    }
    if (drawGap) {
        const QRectF gap = model.drawnRectBelowLines();
        if (gap.intersects(dirty))
            rects.push_back(gap.intersected(dirty));
    }
    if (rects.empty())
        return;
    auto fill = [&painter](const QColor &color) {
        return [&painter, color](const std::vector<QRectF> &batch) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawRects(batch.data(), int(batch.size()));
        };
    };
    VLRectangleBatch backgrounds(fill(style.backgroundColor));
    for (const QRectF &rect : rects)
        backgrounds.add(rect);
    // The backgrounds must be painted before the separators and borders, which lie on top of them.
    backgrounds.flush();

    const double border = model.borderWidth();
    VLRectangleBatch separators(fill(style.separatorColor));
    VLRectangleBatch borders(fill(style.separatorColor));
    for (const QRectF &rect : rects) {
        const QRectF columns(rect.x(), rect.y(), rect.width() - border, rect.height());
        separators.add(QRectF(std::floor(columns.center().x()), rect.y(), 1, rect.height()));
        borders.add(QRectF(rect.right() - border, rect.y(), border, rect.height()));
    }
    separators.flush();
    borders.flush();

    painter.setFont(numberFont);
    painter.setPen(style.textColor);
    for (const auto &[index, row] : rows) {
        const VLTextDiffLineViewModel &line = *lines[index];
        // Numbers stand on the line's first row.
        const QRectF first(row.x(), row.y(), row.width() - border, VLTextDiffViewModel::diffLineHeight);
        // With column 40 and a row 81 wide including a border of 1, the old number gets x 6 to 34
        // and the new one x 46 to 74.
        const QRectF oldColumn(first.x() + numberInset, first.y(), column - 2 * numberInset, first.height());
        const QRectF newColumn(first.x() + column + numberInset, first.y(), first.width() - column - 2 * numberInset,
                               first.height());
        const int flags = int(style.gutterTextAlignment | Qt::AlignVCenter);
        // A null string means that the column shows nothing for this line, so no text is drawn.
        if (const QString old = line.oldColumnString(); !old.isNull())
            painter.drawText(oldColumn, flags, old);
        if (const QString number = line.newColumnString(); !number.isNull())
            painter.drawText(newColumn, flags, number);
    }
}

// ---- Mouse

void VLTextDiffGutterView::enterEvent(QEnterEvent *event)
{
    if (!model.isSelectable())
        return QWidget::enterEvent(event);
    model.mouseHoveredAtPoint(event->position());
}

void VLTextDiffGutterView::leaveEvent(QEvent *event)
{
    model.mouseExited();
    QWidget::leaveEvent(event);
}

void VLTextDiffGutterView::mouseMoveEvent(QMouseEvent *event)
{
    if (!model.isSelectable()) {
        event->ignore();
        return;
    }
    // Both the flag and the held button are needed. A press that the model refused leaves the flag
    // false, and its moves count as hovering.
    if (tracking && (event->buttons() & Qt::LeftButton)) {
        lastDragPoint = event->position();
        autoscroll(lastDragPoint);
        model.mouseDragged(lastDragPoint);
        return;
    }
    model.mouseHoveredAtPoint(event->position());
}

void VLTextDiffGutterView::mousePressEvent(QMouseEvent *event)
{
    if (!model.isSelectable() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The pointer's place decides between lines and changes, as a hover just before would have.
    model.mouseHoveredAtPoint(event->position());
    // The model decides whether the press begins a drag. Shift is passed on for it to interpret.
    tracking = model.mouseDown(event->position(), event->modifiers() & Qt::ShiftModifier);
    if (tracking) {
        lastDragPoint = event->position();
        // The ticks of an earlier drag left the interval at 100, so the longer first wait has to
        // be set again.
        dragTimer.setInterval(200);
        dragTimer.start();
    }
}

void VLTextDiffGutterView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!model.isSelectable()) {
        event->ignore();
        return;
    }
    tracking = false;
    dragTimer.stop();
}

void VLTextDiffGutterView::dragTick()
{
    // The first tick comes 200 ms after the press and shortens the wait, so later ones follow at
    // about 300 ms, 400 ms and so on.
    dragTimer.setInterval(100);
    if (!tracking)
        return dragTimer.stop();
    // Only a pointer beyond the visible rows keeps the drag going on its own.
    const QRect visible = visibleRegion().boundingRect();
    // The visible region and the stored point are both in the gutter's coordinates. While the
    // pointer is inside, move events do the work and the tick changes nothing.
    if (visible.contains(lastDragPoint.toPoint()))
        return;
    autoscroll(lastDragPoint);
    model.mouseDragged(lastDragPoint);
}

void VLTextDiffGutterView::autoscroll(const QPointF &point)
{
    // The text view finds the scroll area and expects a point in its own coordinates.
    textView->autoscroll(mapTo(textView, point));
}
