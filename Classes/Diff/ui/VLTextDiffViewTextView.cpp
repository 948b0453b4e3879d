/*
 * Lays out, paints and selects the text of a diff, and serves as the layout manager for the
 * gutter's selection model. Setting a diff, the padding or the width leads to relayout, which
 * computes a height for each line and announces a changed total. Lines of plain characters in a
 * fixed-pitch font are measured by counting, and the others through a text layout that is cached
 * and used again for drawing and hit testing. Selection and copying work on positions in the whole
 * diff text, which are converted to positions within a line for its layout.
 */
#include "VLTextDiffViewTextView.h"

#include "Style/VLColorCatalog.h"
#include "Style/VLFontExtensions.h"
#include "Diff/VLRectangleBatch.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollArea>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

constexpr double lineHeight = VLTextDiffViewModel::diffLineHeight;
// Layouts kept for drawing; a diff scrolled through end to end lays out again what it shows.
constexpr size_t maximumCachedLayouts = 4096;
// The end-of-file mark's glyph stands in the layout as an em space, which keeps the text's length
// (and so every position) while the mark is painted over it.
constexpr char16_t markGlyph = 0xF09C;
constexpr char16_t markStandIn = 0x2003;

// Printable ASCII, 0x20 to 0x7E, is what the column count can measure. A tab is left out because
// its width depends on where it stands, and other characters may come from a font with other
// widths.
bool isPlainCharacter(QChar character)
{
    return character.unicode() >= 0x20 && character.unicode() < 0x7F;
}

// A scroll area's content sits inside a viewport widget, so looking at the direct parent is not
// enough.
QScrollArea *enclosingScrollArea(QWidget *widget)
{
    for (QWidget *parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(parent))
            return area;
    }
    return nullptr;
}

}  // namespace

VLTextDiffViewTextView::VLTextDiffViewTextView(QWidget *parent) : QWidget(parent), font(diffTextFont())
{
    // Measured over ten digits and divided, so that letter spacing and fractions of a pixel are
    // averaged into the advance.
    characterAdvance = QFontMetricsF(font).horizontalAdvance(QStringLiteral("0000000000")) / 10;
    // Qt no longer clears the background with this set, so paintEvent must cover the whole dirty
    // area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without focus the copy and select-all keys would not arrive.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    setAccessibleName(QStringLiteral("Diff text"));
}

VLTextDiffViewTextView::~VLTextDiffViewTextView() = default;

void VLTextDiffViewTextView::setDiff(const VLTextDiffViewModelPtr &diff)
{
    shownDiff = diff;
    // Positions refer to the old text and would mean something else in the new one.
    selection = {0, 0};
    const bool monospace = QFontInfo(font).fixedPitch();
    // A value of -1 marks a line that has to be measured with a layout. In a font that is not
    // fixed-pitch, that is the case for every line.
    plainColumns.assign(diff ? diff->lines().size() : 0, -1);
    if (diff && monospace) {
        for (size_t index = 0; index < plainColumns.size(); ++index) {
            const VLTextDiffLineViewModel &line = *diff->lines()[index];
            const QStringView content = line.contentView();
            if (std::all_of(content.begin(), content.end(), isPlainCharacter))
                plainColumns[index] = content.size() + (line.missingNewLineAtEOF() ? 3 : 0);
        }
    }
    // A new diff with as many lines at the same width would otherwise meet relayout's early return
    // and keep the old heights.
    laidOutWidth = -1;
    relayout();
}

void VLTextDiffViewTextView::setLineFragmentPadding(double newPadding)
{
    if (padding == newPadding)
        return;
    padding = newPadding;
    laidOutWidth = -1;
    relayout();
    update();
}

QRectF VLTextDiffViewTextView::leftMarginBounds() const
{
    return QRectF(leftMargin(), 0, std::max(0.0, width() - leftMargin()), height());
}

double VLTextDiffViewTextView::textWidth() const
{
    // Can be negative while the view is still narrow. Both lineHeightForWidth and layoutForLine
    // treat widths below eight characters separately.
    return width() - textOriginX() - 4;
}

double VLTextDiffViewTextView::textHeight() const
{
    // One line height is added below the last row, so ten single-row lines make eleven line
    // heights and an empty diff still has one.
    return heights.totalHeight() + lineHeight;
}

double VLTextDiffViewTextView::heightOfLine(size_t index) const
{
    return index < heights.count() ? heights.heightOfRow(index) : 0;
}

// The width is stored before the signal goes out. The owner answers by resizing this view, which
// comes back here through resizeEvent, and the early return then ends the loop because the width
// has not changed.
void VLTextDiffViewTextView::relayout()
{
    const double available = textWidth();
    if (available == laidOutWidth && heights.count() == plainColumns.size())
        return;
    laidOutWidth = available;
    // Cached layouts are wrapped for the old width and must go before heights are taken, since
    // lineHeightForWidth may read them.
    layouts.clear();
    const double before = textHeight();
    heights.reset(plainColumns.size(), [&](size_t index) { return lineHeightForWidth(index, available); });
    if (textHeight() != before)
        Q_EMIT textHeightChanged(textHeight());
}

double VLTextDiffViewTextView::lineHeightForWidth(size_t index, double available)
{
    // Before the view has a useful width every line counts as one row.
    if (available < characterAdvance * 8)
        return lineHeight;
    // With an advance of 7 and 720 available, 100 plain columns need 700 and take one row with no
    // layout made. 120 columns need 840, so a layout counts their rows.
    if (plainColumns[index] >= 0 && plainColumns[index] * characterAdvance <= available)
        return lineHeight;
    return std::max(1, layoutForLine(index).lineCount()) * lineHeight;
}

QString VLTextDiffViewTextView::layoutTextOfLine(const VLTextDiffLineViewModel &line) const
{
    QString text = line.content();
    if (line.missingNewLineAtEOF()) {
        text += QLatin1Char(' ');
        text += QChar(markStandIn);
    }
    return text;
}

// Returns the line's layout, making it on first use with formats and wrapping. The reference holds
// until the cache is cleared, by relayout or by a later call that finds the cache full, so it must
// not be kept across a call for another line.
QTextLayout &VLTextDiffViewTextView::layoutForLine(size_t index) const
{
    if (auto found = layouts.find(index); found != layouts.end())
        return *found->second;
    if (layouts.size() >= maximumCachedLayouts)
        layouts.clear();
    const VLTextDiffLineViewModel &line = *shownDiff->lines()[index];
    auto layout = std::make_unique<QTextLayout>(layoutTextOfLine(line), font);
    QTextOption option;
    // Breaks between words where possible, but also inside one that is wider than the view.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (const auto &paragraph = vl_diffTextAttributes().paragraphStyle; paragraph && paragraph->defaultTabInterval)
        option.setTabStopDistance(*paragraph->defaultTabInterval);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);

    QList<QTextLayout::FormatRange> formats;
    if (line.type() == VLTextDiffLineViewModelType::HunkHeader) {
        QTextLayout::FormatRange whole;
        whole.start = 0;
        whole.length = int(layout->text().size());
        whole.format.setForeground(QColor(vl_diffHunkHeaderForegroundColor()));
        formats << whole;
    }
    // The range is used directly as a layout position, so it has to count from the start of the
    // line. Context lines and hunk headers get no highlight.
    const VLRange changed = line.changedRange();
    if (changed.location != VLNotFound && changed.length > 0
        && (line.type() == VLTextDiffLineViewModelType::Addition
            || line.type() == VLTextDiffLineViewModelType::Deletion)) {
        QTextLayout::FormatRange highlight;
        highlight.start = int(changed.location);
        highlight.length = int(changed.length);
        highlight.format.setBackground(QColor(line.type() == VLTextDiffLineViewModelType::Addition
                                                  ? vl_diffChangedRangeOfAdditionBackgroundColor()
                                                  : vl_diffChangedRangeOfDeletionBackgroundColor()));
        formats << highlight;
    }
    layout->setFormats(formats);

    // A floor of eight characters keeps a view without a useful width from wrapping into a long
    // run of tiny rows.
    const double available = std::max(textWidth(), characterAdvance * 8);
    // Centres the font's height in the row: a font 14 high in a row of 17 starts 1 below the top.
    const double inset = std::floor((lineHeight - QFontMetricsF(font).height()) / 2);
    layout->beginLayout();
    for (int row = 0;; ++row) {
        QTextLine textLine = layout->createLine();
        if (!textLine.isValid())
            break;
        // The width has to be set before the next createLine, as it decides how much text this row
        // takes.
        textLine.setLineWidth(available);
        // Rows are placed by multiples of the fixed line height and not by the font's own spacing,
        // which keeps them in step with the heights computed in lineHeightForWidth.
        textLine.setPosition(QPointF(0, row * lineHeight + inset));
    }
    layout->endLayout();
    ++layoutsMade;
    return *layouts.emplace(index, std::move(layout)).first->second;
}

// ---- Layout manager

qsizetype VLTextDiffViewTextView::textLength() const
{
    return shownDiff ? shownDiff->diffText().size() : 0;
}

// Gives the full-width band of the lines that a range touches, or an empty rectangle when there
// are no lines or the heights do not match them.
QRectF VLTextDiffViewTextView::usedRectForCharacterRange(VLRange range) const
{
    if (!shownDiff || heights.count() != shownDiff->lines().size() || heights.count() == 0)
        return {};
    const auto &lines = shownDiff->lines();
    auto lineHolding = [&](qsizetype position) {
        // Binary search for the first line that ends after the position. If lines end at 10, 25
        // and 30, position 10 belongs to the second. A position past the end is given to the last
        // line.
        const auto found =
            std::partition_point(lines.begin(), lines.end(), [position](const VLTextDiffLineViewModelPtr &line) {
                return line->substringRange().max() <= position;
            });
        return std::min(size_t(found - lines.begin()), lines.size() - 1);
    };
    const size_t first = lineHolding(range.location);
    // The last character decides, not the end of the range, so a range that stops at a line's end
    // does not take in the next line.
    const size_t last = range.length > 0 ? lineHolding(range.max() - 1) : first;
    const double top = lineTop(first);
    return QRectF(0, top, std::max(1, width()), lineTop(last + 1) - top);
}

std::pair<size_t, size_t> VLTextDiffViewTextView::lineIndexesInRect(const QRectF &rect) const
{
    return heights.rowsInRange(rect.top(), rect.bottom());
}

// Points above the text give 0 and points below the last row give the text's end, so a drag beyond
// an edge still has a position.
qsizetype VLTextDiffViewTextView::positionAtPoint(const QPointF &point) const
{
    if (!shownDiff || heights.count() == 0)
        return 0;
    if (point.y() < 0)
        return 0;
    const size_t index = heights.rowAtOffset(point.y());
    if (index >= heights.count())
        return textLength();
    const VLTextDiffLineViewModel &line = *shownDiff->lines()[index];
    QTextLayout &layout = layoutForLine(index);
    const double y = point.y() - lineTop(index);
    // A line may wrap, so the height within it picks the row: 40 down with rows of 16 is row 2.
    // Clamping keeps the result on a row that exists.
    const int row = std::clamp(int(y / lineHeight), 0, std::max(0, layout.lineCount() - 1));
    if (layout.lineCount() == 0)
        return line.substringRangeLocation();
    const int cursor = layout.lineAt(row).xToCursor(point.x() - textOriginX());
    return line.substringRangeLocation() + cursor;
}

// ---- Selection and copying

void VLTextDiffViewTextView::setSelectedRange(VLRange range)
{
    const qsizetype length = textLength();
    // The start is limited first and the length then to what remains. In a text of 100, the range
    // 90 with length 50 becomes 90 with length 10.
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, length);
    const VLRange clamped{start, std::clamp<qsizetype>(range.length, 0, length - start)};
    if (clamped == selection)
        return;
    selection = clamped;
    update();
}

void VLTextDiffViewTextView::selectAll()
{
    // A later shift-click then extends from the start of the text.
    selectionAnchor = 0;
    setSelectedRange({0, textLength()});
}

// Collects the range line by line and leaves out the no-newline marker, which stands in the diff
// text but is not part of the file's content.
QString VLTextDiffViewTextView::copyableText(const VLTextDiffViewModel &diff, VLRange range)
{
    QString text;
    const QString &all = diff.diffText();
    const qsizetype end = std::min(range.max(), all.size());
    for (const VLTextDiffLineViewModelPtr &line : diff.linesIntersectingCharacterRange(range)) {
        const VLRange place = line->substringRange();
        qsizetype from = std::max(place.location, range.location);
        const qsizetype to = std::min(place.max(), end);
        if (from >= to)
            continue;
        const VLRange mark = line->noNewLineMarkerRange();
        if (mark.location == VLNotFound) {
            text += QStringView(all).mid(from, to - from);
            continue;
        }
        // The marker's range counts from the line's start. For a line at 100 to 140 with a marker
        // at 10 of length 30, the marker covers 110 to 140, and a selection from 105 to 140 copies
        // 105 to 110.
        const qsizetype markStart = place.location + mark.location;
        const qsizetype markEnd = markStart + mark.length;
        if (from < markStart)
            text += QStringView(all).mid(from, std::min(to, markStart) - from);
        // Whatever the line holds after the marker is copied too, starting no earlier than the
        // marker's end.
        from = std::max(from, markEnd);
        if (from < to)
            text += QStringView(all).mid(from, to - from);
    }
    return text;
}

QString VLTextDiffViewTextView::selectedText() const
{
    return shownDiff && selection.length > 0 ? copyableText(*shownDiff, selection) : QString();
}

void VLTextDiffViewTextView::copy() const
{
    const QString text = selectedText();
    // With nothing selected, the clipboard keeps what it held.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

// The gutter draws and measures its numbers with this same font, so a change here also changes the
// gutter's width.
QFont VLTextDiffViewTextView::diffTextFont()
{
    QFont font = vl_diffFont();
    if (const auto &kern = vl_diffTextAttributes().kern)
        font.setLetterSpacing(QFont::AbsoluteSpacing, *kern);
    return font;
}

QString VLTextDiffViewTextView::noNewLineToolTip()
{
    return QCoreApplication::translate("Localizable", "No newline at end of file");
}

QRectF VLTextDiffViewTextView::noNewLineMarkerRect(size_t index) const
{
    if (!shownDiff || index >= shownDiff->lines().size() || !shownDiff->lines()[index]->missingNewLineAtEOF())
        return {};
    const VLTextDiffLineViewModel &line = *shownDiff->lines()[index];
    QTextLayout &layout = layoutForLine(index);
    const int position = int(line.contentRange().length) + 1;
    const QTextLine textLine = layout.lineForTextPosition(position);
    if (!textLine.isValid())
        return {};
    const double x = textOriginX() + textLine.cursorToX(position);
    const double size = 12;
    // The layout's y includes the small inset, which rounding down to a whole row removes. With
    // rows of 16, a y of 33 gives row 2 and an offset of 32.
    const double rowTop = lineTop(index) + std::floor(textLine.y() / lineHeight) * lineHeight;
    return QRectF(x + 2, rowTop + (lineHeight - size) / 2, size, size);
}

// ---- Events

void VLTextDiffViewTextView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The text wraps by width, so a change in height alone ends at relayout's early return.
    relayout();
}

void VLTextDiffViewTextView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRectF dirty = event->rect();
    painter.fillRect(dirty, Qt::white);
    // Reset first, so that a paint that stops early reports no lines.
    paintedLines = 0;
    if (!shownDiff || heights.count() != shownDiff->lines().size())
        return;
    const auto [first, end] = lineIndexesInRect(dirty);
    const auto &lines = shownDiff->lines();

    // The bands of changed lines and hunk headers, across the whole width, gutter strip included.
    auto filler = [&painter](const QColor &color) {
        return [&painter, color](const std::vector<QRectF> &rects) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawRects(rects.data(), int(rects.size()));
        };
    };
    VLRectangleBatch additions(filler(vl_diffAdditionBackgroundColor()));
    VLRectangleBatch deletions(filler(vl_diffDeletionBackgroundColor()));
    VLRectangleBatch hunkHeaders(filler(vl_diffHunkHeaderBackgroundColor()));
    // Bands are collected by kind and painted before the text, because a band drawn later would
    // cover it. Context lines stay on the white fill.
    for (size_t index = first; index < end; ++index) {
        const QRectF band(dirty.x(), lineTop(index), dirty.width(), heights.heightOfRow(index));
        switch (lines[index]->type()) {
        case VLTextDiffLineViewModelType::Addition:
            additions.add(band);
            break;
        case VLTextDiffLineViewModelType::Deletion:
            deletions.add(band);
            break;
        case VLTextDiffLineViewModelType::HunkHeader:
            hunkHeaders.add(band);
            break;
        case VLTextDiffLineViewModelType::Context:
            break;
        }
    }
    additions.flush();
    deletions.flush();
    hunkHeaders.flush();

    for (size_t index = first; index < end; ++index)
        drawLine(painter, index, dirty);
    paintedLines = end - first;
}

void VLTextDiffViewTextView::drawLine(QPainter &painter, size_t index, const QRectF &) const
{
    const VLTextDiffLineViewModel &line = *shownDiff->lines()[index];
    const double top = lineTop(index);
    QTextLayout &layout = layoutForLine(index);
    QList<QTextLayout::FormatRange> selections;
    const VLRange place = line.substringRange();
    // The part of the selection that falls in this line is turned into layout positions. A
    // selection of 90 to 130 on a line at 100 to 120 becomes 0 to 20.
    const qsizetype from = std::max(place.location, selection.location);
    const qsizetype to = std::min(place.max(), selection.max());
    if (selection.length > 0 && from < to) {
        QTextLayout::FormatRange selected;
        selected.start = int(from - place.location);
        selected.length = int(to - from);
        selected.format.setBackground(QColor(vl_alternateHighlightedControlColor()));
        selections << selected;
    }
    painter.setPen(Qt::black);
    // The rows' own positions already hold the inset, so the line's top is enough as the origin.
    layout.draw(&painter, QPointF(textOriginX(), top), selections);

    if (line.type() == VLTextDiffLineViewModelType::Addition || line.type() == VLTextDiffLineViewModelType::Deletion) {
        const bool addition = line.type() == VLTextDiffLineViewModelType::Addition;
        const QString marker = addition ? QStringLiteral("+") : QStringLiteral("-");
        const double markerWidth = QFontMetricsF(font).horizontalAdvance(marker);
        const QTextLine first = layout.lineAt(0);
        painter.setFont(font);
        painter.setPen(QColor(addition ? vl_diffAdditionMarkerColor() : vl_diffDeletionMarkerColor()));
        // The marker ends at the left margin and shares the baseline of the first row. Wrapped
        // rows below it get none.
        painter.drawText(QPointF(leftMargin() - markerWidth, top + first.y() + first.ascent()), marker);
    }
    if (line.missingNewLineAtEOF())
        drawNoNewLineMarker(painter, noNewLineMarkerRect(index));
}

void VLTextDiffViewTextView::drawNoNewLineMarker(QPainter &painter, const QRectF &rect) const
{
    if (rect.isEmpty())
        return;
    // The icon font's glyph when the font is here, else the same sign drawn: a circle with a bar.
    const QColor color(189, 44, 0);
    // Font, pen, brush and antialiasing are changed below and would otherwise carry over to the
    // lines drawn next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (const std::optional<QFont> icon = vl_glyphraFontWithSize(16)) {
        painter.setFont(*icon);
        painter.setPen(color);
        // Two more on each side turn the 12-wide mark into 16, the size asked of the icon font.
        painter.drawText(rect.adjusted(-2, -2, 2, 2), Qt::AlignCenter, QString(QChar(markGlyph)));
    } else {
        painter.setPen(QPen(color, 1.5));
        painter.setBrush(Qt::NoBrush);
        const QRectF circle = rect.adjusted(1, 1, -1, -1);
        painter.drawEllipse(circle);
        painter.drawLine(QPointF(circle.left() + 2, circle.bottom() - 2),
                         QPointF(circle.right() - 2, circle.top() + 2));
    }
    painter.restore();
}

void VLTextDiffViewTextView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    const qsizetype position = positionAtPoint(event->position());
    // A plain press moves the anchor, and one with Shift keeps it and extends from there.
    if (!(event->modifiers() & Qt::ShiftModifier))
        selectionAnchor = position;
    // The pointer may stand before the anchor: anchor 30 and position 12 give a start of 12 and a
    // length of 18.
    setSelectedRange({std::min(selectionAnchor, position), std::abs(position - selectionAnchor)});
}

void VLTextDiffViewTextView::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    const qsizetype position = positionAtPoint(event->position());
    setSelectedRange({std::min(selectionAnchor, position), std::abs(position - selectionAnchor)});
    autoscroll(event->position());
}

// Scrolls the enclosing area, if there is one, until the point is visible with one line to spare
// above and below. The gutter calls this too while it drags.
void VLTextDiffViewTextView::autoscroll(const QPointF &point)
{
    if (QScrollArea *area = enclosingScrollArea(this); area && area->widget()) {
        const QPoint inDocument = mapTo(area->widget(), point.toPoint());
        area->ensureVisible(inDocument.x(), inDocument.y(), 0, int(lineHeight));
    }
}

void VLTextDiffViewTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click picks the line's text under the pointer.
    if (event->button() != Qt::LeftButton || !shownDiff || heights.count() == 0)
        return QWidget::mouseDoubleClickEvent(event);
    // A double click in the blank strip below the text takes the last line.
    const size_t index = std::min(heights.rowAtOffset(event->position().y()), heights.count() - 1);
    const VLTextDiffLineViewModel &line = *shownDiff->lines()[index];
    // The anchor goes to the line's start, so a shift-click or a drag that follows extends from
    // there.
    selectionAnchor = line.substringRangeLocation();
    setSelectedRange({line.substringRangeLocation(), line.contentRange().length});
}

void VLTextDiffViewTextView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy))
        return copy();
    if (event->matches(QKeySequence::SelectAll))
        return selectAll();
    QWidget::keyPressEvent(event);
}

bool VLTextDiffViewTextView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && shownDiff) {
        auto *help = static_cast<QHelpEvent *>(event);
        const size_t index = heights.rowAtOffset(help->pos().y());
        // Both the mark's rectangle and the help position are in this view's coordinates. Lines
        // without a mark give an empty rectangle, which contains no point.
        if (index < heights.count() && noNewLineMarkerRect(index).contains(help->pos()))
            QToolTip::showText(help->globalPos(), noNewLineToolTip(), this);
        else
            QToolTip::hideText();
        // The event counts as handled even when no tip is shown, so the default tool tip handling
        // does not run while a diff is set.
        return true;
    }
    return QWidget::event(event);
}
