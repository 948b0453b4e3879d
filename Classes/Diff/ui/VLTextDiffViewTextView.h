#pragma once

#include "Views/VLRowHeights.h"
#include "Diff/VLTextDiffLayoutManager.h"
#include "Diff/VLTextDiffViewModel.h"

#include <QFont>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <unordered_map>
#include <vector>

class QTextLayout;

// The widget that holds a text diff's text: read-only, selectable and copyable, painted line by line.
// It is not a text-edit control. Each diff line is laid out on its own and only when needed: a
// monospace line of plain characters that fits the width takes one 19-point row without any layout;
// other lines are laid out (wrapped at the width) with their own text layout. Line tops are running
// sums of the line heights, so the lines in a rectangle and the line at a point are found by binary
// search, and a paint touches only the lines that meet its rectangle.
//
// Below the text's bands, markers and word-level highlights it leaves a strip of `leftMargin` at the
// left for the line-number gutter (a child widget) and the "+" and "-" markers. Text selection and
// copying are its own; a copy leaves out the end-of-file marks. As the diff's layout manager it tells
// the diff's lines and changes where they are. Main thread only.
class VLTextDiffViewTextView : public QWidget, public VLTextDiffLayoutManager {
    Q_OBJECT
public:
    explicit VLTextDiffViewTextView(QWidget *parent = nullptr);
    ~VLTextDiffViewTextView() override;

    const VLTextDiffViewModelPtr &diff() const { return shownDiff; }
    void setDiff(const VLTextDiffViewModelPtr &diff);

    // The padding on either side of every line; the gutter's width decides it.
    double lineFragmentPadding() const { return padding; }
    void setLineFragmentPadding(double padding);
    // The width reserved at the left for the gutter and the markers: (padding - 4) x 2.
    double leftMargin() const { return (padding - 4) * 2; }
    QRectF leftMarginBounds() const;
    // Where the text of a line starts: leftMargin + 4.
    double textOriginX() const { return leftMargin() + 4; }
    // The height the text needs: every line's height and one empty row after the last line.
    double textHeight() const;

    // ---- VLTextDiffLayoutManager
    qsizetype textLength() const override;
    QRectF usedRectForCharacterRange(VLRange range) const override;

    // The lines (by logical index) whose rows meet the vertical span of the rectangle.
    std::pair<size_t, size_t> lineIndexesInRect(const QRectF &rect) const;
    double heightOfLine(size_t index) const;
    // The diff-text position nearest to the point.
    qsizetype positionAtPoint(const QPointF &point) const;
    // Scrolls the enclosing scroll area so that the row at the point (in this view's coordinates)
    // shows: drags of the text's selection and of the gutter's picks go on past the visible rows.
    void autoscroll(const QPointF &point);

    // ---- Selection and copying
    VLRange selectedRange() const { return selection; }
    void setSelectedRange(VLRange range);
    void selectAll();
    QString selectedText() const;
    // The diff text of the range without the end-of-file marks.
    static QString copyableText(const VLTextDiffViewModel &diff, VLRange range);
    void copy() const;

    // The diff font with the diff text's letter spacing, which the text and the gutter's numbers share.
    static QFont diffTextFont();

    // Where the end-of-file mark of a line stands (empty without one).
    QRectF noNewLineMarkerRect(size_t index) const;
    static QString noNewLineToolTip();

    // For measuring: the lines drawn by the last paint and the line layouts made so far.
    size_t lastPaintedLineCount() const { return paintedLines; }
    size_t layoutCount() const { return layoutsMade; }

Q_SIGNALS:
    // After every change of the height the text needs.
    void textHeightChanged(double height);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void relayout();
    double textWidth() const;
    double lineHeightForWidth(size_t index, double width);
    QTextLayout &layoutForLine(size_t index) const;
    QString layoutTextOfLine(const VLTextDiffLineViewModel &line) const;
    double lineTop(size_t index) const { return heights.offsetOfRow(index); }
    void drawLine(QPainter &painter, size_t index, const QRectF &dirty) const;
    void drawNoNewLineMarker(QPainter &painter, const QRectF &rect) const;

    VLTextDiffViewModelPtr shownDiff;
    QFont font;
    double characterAdvance = 7;
    double padding = 4;
    double laidOutWidth = -1;
    VLRowHeights heights;
    // Per line: its number of plain characters when it is a one-row candidate, else -1.
    std::vector<qsizetype> plainColumns;
    mutable std::unordered_map<size_t, std::unique_ptr<QTextLayout>> layouts;
    mutable size_t layoutsMade = 0;
    mutable size_t paintedLines = 0;
    VLRange selection{0, 0};
    qsizetype selectionAnchor = 0;
};
