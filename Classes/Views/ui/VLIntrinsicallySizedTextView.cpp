/*
 * Measures a laid-out text and offers the result as the widget's size hint, so the widget takes as
 * much room as its text does. A content change first strips the link formats in the document, then
 * drops the pointer underline, whose positions may no longer fit, and last has layouts ask for the
 * hint again; a new width asks again too. Pointer movement takes a separate path: a point becomes
 * a character range, shown as an extra selection, which leaves the document and therefore the hint
 * as they were.
 */
#include "VLIntrinsicallySizedTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <cmath>

VLIntrinsicallySizedTextView::VLIntrinsicallySizedTextView(QWidget *parent) : QTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    document()->setDocumentMargin(0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without tracking, move events would arrive only while a button is held, and links would not
    // react to hovering.
    viewport()->setMouseTracking(true);
    connect(document(), &QTextDocument::contentsChanged, this, [this] {
        // plainLinks edits the document and so raises contentsChanged again from inside this
        // handler; the flag ends that inner call, which would otherwise recurse.
        if (restyling)
            return;
        plainLinks();
        removeUnderline();
        updateGeometry();
    });
}

VLIntrinsicallySizedTextView::~VLIntrinsicallySizedTextView()
{
    singleLineSubject.sendCompleted();
}

void VLIntrinsicallySizedTextView::setUsesSingleLineMode(bool usesSingleLineMode)
{
    singleLine = usesSingleLineMode;
    // Wrap mode is set before the value is sent, so a subscriber that looks at the view finds it
    // already in the new mode.
    setLineWrapMode(singleLine ? QTextEdit::NoWrap : QTextEdit::WidgetWidth);
    singleLineSubject.sendNext(usesSingleLineMode);
    updateGeometry();
}

// Links take the colour of the text around them and no underline.
void VLIntrinsicallySizedTextView::plainLinks()
{
    restyling = true;
    QTextCursor cursor(document());
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isAnchor())
                continue;
            QTextCharFormat format = fragment.charFormat();
            // Links that are already plain are left alone, so a second pass over the same text
            // makes no edit.
            if (!format.fontUnderline() && !format.hasProperty(QTextFormat::ForegroundBrush))
                continue;
            format.setFontUnderline(false);
            format.clearForeground();
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            // setCharFormat replaces the whole format. Starting from the fragment's own format
            // keeps its address and font.
            cursor.setCharFormat(format);
        }
    }
    restyling = false;
}

QSize VLIntrinsicallySizedTextView::sizeHint() const
{
    if (document()->isEmpty())
        return QSize(-1, -1);
    document()->documentLayout()->documentSize();  // lays the text out
    double usedWidth = 0, usedHeight = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextLayout *layout = block.layout();
        const QRectF blockRect = document()->documentLayout()->blockBoundingRect(block);
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            // The natural width is what the text takes up, not the width it was wrapped to. Lines
            // of 80.2 and 61 starting at x = 0 give 80.2, rounded up to 81.
            usedWidth = std::max(usedWidth, line.x() + line.naturalTextWidth());
        }
        usedHeight = std::max(usedHeight, blockRect.bottom());
    }
    const double margin = document()->documentMargin();
    // A block's bottom is in document coordinates and already contains the top margin, so the
    // height adds one margin and the width two. With a margin of 4 and 60 of text, the bottom is
    // 64 and the height 68.
    return QSize(int(std::ceil(usedWidth + 2 * margin)), int(std::ceil(usedHeight + margin)));
}

void VLIntrinsicallySizedTextView::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    // Only the width affects wrapping. Ignoring height-only resizes keeps the view from answering
    // a layout that has just applied its hint with another request.
    if (width() != lastWidth) {
        lastWidth = width();
        updateGeometry();
    }
}

std::pair<int, int> VLIntrinsicallySizedTextView::linkRunAt(const QPoint &point) const
{
    // Hit testing works in document coordinates, so the scroll offset is added to the viewport
    // point.
    const QPointF inDocument = QPointF(point) + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int position = document()->documentLayout()->hitTest(inDocument, Qt::ExactHit);
    if (position < 0)
        return {0, 0};
    const QTextBlock block = document()->findBlock(position);
    QList<QTextFragment> fragments;
    for (auto it = block.begin(); !it.atEnd(); ++it)
        fragments.append(it.fragment());
    for (qsizetype i = 0; i < fragments.size(); ++i) {
        const QTextFragment &fragment = fragments[i];
        // Fragments are half-open: one at 10 with length 5 holds 10 to 14, and 15 belongs to the
        // next.
        if (position < fragment.position() || position >= fragment.position() + fragment.length())
            continue;
        const QString href = fragment.charFormat().anchorHref();
        if (!fragment.charFormat().isAnchor() || href.isEmpty())
            return {0, 0};
        // A run is every neighbouring fragment of the same link.
        qsizetype first = i, last = i;
        while (first > 0 && fragments[first - 1].charFormat().anchorHref() == href)
            --first;
        while (last + 1 < fragments.size() && fragments[last + 1].charFormat().anchorHref() == href)
            ++last;
        // A bold word inside a link splits it into fragments. Pieces at 4 to 7 and 7 to 11 with
        // one address return {4, 11}, whichever was hit. The search stays within one block.
        return {fragments[first].position(), fragments[last].position() + fragments[last].length()};
    }
    return {0, 0};
}

void VLIntrinsicallySizedTextView::underlineLinkAt(const QPoint &point)
{
    const auto run = linkRunAt(point);
    // Moving within one link, or outside links altogether, gives an equal range and skips the
    // update.
    if (run == underlined)
        return;
    underlined = run;
    QList<QTextEdit::ExtraSelection> selections;
    if (run.first < run.second) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(document());
        selection.cursor.setPosition(run.first);
        selection.cursor.setPosition(run.second, QTextCursor::KeepAnchor);
        selection.format.setFontUnderline(true);
        selections.append(selection);
    }
    setExtraSelections(selections);
}

void VLIntrinsicallySizedTextView::removeUnderline()
{
    // The stored range is reset too; otherwise returning to the same link would compare equal and
    // draw no underline.
    underlined = {0, 0};
    if (!extraSelections().isEmpty())
        setExtraSelections({});
}

void VLIntrinsicallySizedTextView::mouseMoveEvent(QMouseEvent *event)
{
    underlineLinkAt(event->position().toPoint());
    QTextEdit::mouseMoveEvent(event);
}

void VLIntrinsicallySizedTextView::enterEvent(QEnterEvent *event)
{
    // An enter event is positioned in the view's coordinates, while linkRunAt expects the
    // viewport's.
    underlineLinkAt(viewport()->mapFrom(this, event->position().toPoint()));
    QTextEdit::enterEvent(event);
}

void VLIntrinsicallySizedTextView::leaveEvent(QEvent *event)
{
    removeUnderline();
    QTextEdit::leaveEvent(event);
}
