/*
 * Draws a placeholder over the empty viewport after the normal text painting, and passes keyboard
 * focus changes on to a delegate and then to a signal. The placeholder is not part of the
 * document, so the text never contains it.
 */
#include "VLTextView.h"

#include "Style/VLFontExtensions.h"

#include <QFocusEvent>
#include <QPainter>
#include <QScrollBar>

VLTextView::VLTextView(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
}

QPointF VLTextView::placeholderOrigin() const
{
    // Subtracting the scroll values makes the placeholder move with the text: a margin of 4
    // scrolled down by 10 gives y = -6.
    const double margin = document()->documentMargin();
    return QPointF(margin - horizontalScrollBar()->value(), margin - verticalScrollBar()->value());
}

void VLTextView::paintEvent(QPaintEvent *event)
{
    QTextEdit::paintEvent(event);
    if (!document()->isEmpty() || placeholder.isEmpty())
        return;
    // The shared attributes supply the colour only; the view's own font replaces theirs, so the
    // placeholder matches the text that will take its place.
    VLTextAttributes attributes = vl_placeholderTextAttributes();
    attributes.font = font();
    QPainter painter(viewport());
    painter.setFont(*attributes.font);
    painter.setPen(attributes.foregroundColor ? QColor(*attributes.foregroundColor)
                                              : palette().color(QPalette::PlaceholderText));
    const QPointF origin = placeholderOrigin();
    const QRectF area(origin, QSizeF(viewport()->width() - origin.x(), viewport()->height() - origin.y()));
    painter.drawText(area, int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap), placeholder);
}

void VLTextView::focusInEvent(QFocusEvent *event)
{
    viewport()->update();
    QTextEdit::focusInEvent(event);
    // The delegate is a bare pointer, so it must be cleared with setDelegate(nullptr) before the
    // delegate dies.
    if (textDelegate)
        textDelegate->textViewDidBecomeFirstResponder(this);
    Q_EMIT didBecomeFirstResponder();
}

void VLTextView::focusOutEvent(QFocusEvent *event)
{
    viewport()->update();
    QTextEdit::focusOutEvent(event);
    if (textDelegate)
        textDelegate->textViewDidResignFirstResponder(this);
    Q_EMIT didResignFirstResponder();
}
