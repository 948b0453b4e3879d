/*
 * Draws a line edit over a stretched border image and lays a cancel button and a separate
 * placeholder on top. Both geometry methods derive from the bounds passed in: layoutField turns
 * them into text margins and a button position, and paintEvent reuses the text rectangle, so typed
 * text and placeholder stay in line. Text changes drive the button's visibility and focus changes
 * drive the choice of border.
 */
#include "VLSearchField.h"

#include "VLStretchableImage.h"

#include "Style/VLColorCatalog.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolButton>

#include <cmath>

namespace {

constexpr int cancelButtonSide = 14;

// The cancel button: a grey disc with a white cross.
class CancelButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor disc = vl_searchFieldPlaceholderTextColor();
        if (isDown())
            disc = disc.darker(130);
        // In the 14-pixel button the disc is 12 pixels wide, inset by one so its smoothed edge is
        // not cut off. The cross takes 4 more off each side and runs from (5, 5) to (9, 9).
        const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(disc);
        painter.drawEllipse(circle);
        QPen cross(Qt::white, 1.5);
        cross.setCapStyle(Qt::RoundCap);
        painter.setPen(cross);
        const QRectF arms = circle.adjusted(4, 4, -4, -4);
        painter.drawLine(arms.topLeft(), arms.bottomRight());
        painter.drawLine(arms.topRight(), arms.bottomLeft());
    }
};

}  // namespace

VLSearchField::VLSearchField(QWidget *parent) : QLineEdit(parent)
{
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFixedHeight(fieldHeight);
    // The border image is the background.
    QPalette colours = palette();
    // QLineEdit paints after the border image, so an opaque base colour would cover it.
    colours.setColor(QPalette::Base, Qt::transparent);
    // Qt's own placeholder would take the field's font; ours is drawn over it in its own.
    colours.setColor(QPalette::PlaceholderText, Qt::transparent);
    setPalette(colours);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    cancel = new CancelButton(this);
    cancel->setCursor(Qt::ArrowCursor);
    // A click on the button must not take keyboard focus from the field.
    cancel->setFocusPolicy(Qt::NoFocus);
    cancel->setAccessibleName(tr("Clear"));
    cancel->setToolTip(tr("Clear"));
    cancel->hide();
    // clear() counts as a change by the program and sends textChanged but not textEdited, so the
    // latter is sent by hand for listeners that follow user edits. It comes second, when text() is
    // already empty.
    connect(cancel, &QToolButton::clicked, this, [this] {
        clear();
        Q_EMIT textEdited(QString());
    });
    // This follows text set by the program as well as typing.
    connect(this, &QLineEdit::textChanged, this, [this](const QString &text) { cancel->setVisible(!text.isEmpty()); });
    // This needs the cancel button, so it must come after the button is made.
    layoutField();
}

const VLImage &VLSearchField::backgroundImage()
{
    static const VLImage image = vl_imageNamed(QStringLiteral("<VLSearchFieldCell> border"));
    return image;
}

const VLImage &VLSearchField::focusedBackgroundImage()
{
    static const VLImage image = vl_imageNamed(QStringLiteral("<VLSearchFieldCell> border-focus"));
    return image;
}

QFont VLSearchField::placeholderFont()
{
    // The small system size, 11 pixels, whatever the desktop's font: two points off a small
    // desktop font left a placeholder too small to read.
    QFont font = QApplication::font();
    font.setPixelSize(11);
    return font;
}

const VLImage &VLSearchField::currentBackgroundImage() const
{
    return hasFocus() ? focusedBackgroundImage() : backgroundImage();
}

QRect VLSearchField::cancelButtonRectForBounds(const QRect &bounds) const
{
    // QRect::right() is the last pixel inside, hence the + 1. For bounds 200 by 27 at the origin
    // the base is at (186, 6) and the result at (184, 5).
    const QRect base(bounds.right() + 1 - cancelButtonSide, bounds.top() + (bounds.height() - cancelButtonSide) / 2,
                     cancelButtonSide, cancelButtonSide);
    return base.translated(-2, -1);
}

QRect VLSearchField::searchTextRectForBounds(const QRect &bounds) const
{
    QRect text = bounds;
    text.setRight(bounds.right() - cancelButtonRectForBounds(bounds).width());
    text.setLeft(text.left() + 8);
    text.translate(0, 6);
    return text;
}

// Must run again whenever the size changes. For a field 200 wide the text rectangle spans 8 to 185
// with its top at 6, which gives margins of 6, 5 and 12.
void VLSearchField::layoutField()
{
    const QRect bounds = rect();
    const QRect text = searchTextRectForBounds(bounds);
    // QLineEdit keeps a pixel of its own above the text and two beside it.
    setTextMargins(text.left() - 2, text.top() - 1, bounds.right() - text.right() - 2, 0);
    cancel->setGeometry(cancelButtonRectForBounds(bounds));
}

void VLSearchField::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    layoutField();
}

void VLSearchField::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // The border is picked by hasFocus() while painting, so a focus change needs a repaint.
    update();
}

void VLSearchField::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    update();
}

void VLSearchField::paintEvent(QPaintEvent *event)
{
    {
        // The inner scope ends this painter before QLineEdit opens its own on the same widget; two
        // may not be active at once.
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!isEnabled())
            painter.setOpacity(0.5);
        vl_drawResizableImage(painter, QRectF(rect()), currentBackgroundImage(),
                              QMarginsF(borderCapWidth, 0, borderCapWidth, 0));
    }
    QLineEdit::paintEvent(event);
    const QString placeholder = placeholderText();
    if (placeholder.isEmpty() || !text().isEmpty())
        return;
    // On the baseline the text would take, in the placeholder's own font.
    QPainter painter(this);
    // A new painter starts fully opaque, so the dimming is set again.
    if (!isEnabled())
        painter.setOpacity(0.5);
    painter.setFont(placeholderFont());
    painter.setPen(QColor(vl_searchFieldPlaceholderTextColor()));
    const QRect area = searchTextRectForBounds(rect());
    // The ascent is that of the field's font, not the smaller placeholder font, so the placeholder
    // shares the typed text's baseline.
    const int baseline = area.top() + 1 + QFontMetrics(font()).ascent();
    painter.drawText(QPoint(area.left(), baseline),
                     QFontMetrics(painter.font()).elidedText(placeholder, Qt::ElideRight, area.width()));
}
