/*
 * Paints a label in layers: a picture of the view beneath it, then a shadow, then the text, which
 * QLabel draws. The picture is a snapshot: the whole background view is rendered, or fetched from
 * the shared cache, and the part under the label is cut out and kept, so painting only copies it.
 * Editing puts a line edit over the label; while it exists, text passes in both directions and the
 * label paints just its background.
 */
#include "VLLabel.h"

#include "VLBackgroundImageCache.h"
#include "VLRasterizable.h"

#include "Style/VLDrawingExtensions.h"

#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

VLLabel::VLLabel(QWidget *parent) : QLabel(parent)
{
    setup();
}

VLLabel::VLLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setup();
}

VLLabel::~VLLabel() = default;

void VLLabel::setup()
{
    if (QLabel::text().isEmpty())
        QLabel::setText(QStringLiteral(" "));
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TranslucentBackground);
    setIncludeSubviewsFromBackgroundView(false);
}

VLBackgroundImageCache &VLLabel::cachedBackgroundViews()
{
    static VLBackgroundImageCache cache(QStringLiteral("VLCachedBackgroundViews"));
    return cache;
}

void VLLabel::setText(const QString &newText)
{
    // Null and empty differ: QString() leaves the text alone, while "" clears it and lets the
    // placeholder show.
    if (newText.isNull() || newText == QLabel::text())
        return;
    QLabel::setText(newText);
    if (editor && editor->text() != newText)
        editor->setText(newText);
}

void VLLabel::setPlaceholderText(const QString &text)
{
    placeholder = text;
    if (editor)
        editor->setPlaceholderText(text);
    update();
}

QColor VLLabel::textColor() const
{
    return palette().color(QPalette::WindowText);
}

void VLLabel::setTextColor(const QColor &color)
{
    QPalette colours = palette();
    const QColor value = color.isValid() ? color : QColor(Qt::black);
    colours.setColor(QPalette::WindowText, value);
    colours.setColor(QPalette::Text, value);
    setPalette(colours);
}

void VLLabel::setTextShadow(const std::optional<VLShadow> &textShadow)
{
    shadow = textShadow;
    update();
}

void VLLabel::setTextAlignment(Qt::Alignment textAlignment)
{
    // Only the horizontal bits are replaced, so a vertically centred label stays centred when its
    // text moves from left to right.
    setAlignment((alignment() & ~Qt::AlignHorizontal_Mask) | (textAlignment & Qt::AlignHorizontal_Mask));
    if (editor)
        editor->setAlignment(textAlignment & Qt::AlignHorizontal_Mask);
}

void VLLabel::setBackgroundView(QWidget *view)
{
    background = view;
    // The old piece is cleared first because the update below can return early, for instance for a
    // view without a size, and would leave the previous view's picture in place.
    picture = QPixmap();
    if (view)
        updateCachedBackgroundView();
    update();
}

void VLLabel::setIncludeSubviewsFromBackgroundView(bool include)
{
    includeSubviews = include;
    if (background)
        updateCachedBackgroundView();
}

// mapTo works only towards an ancestor, so other views go through global coordinates: a label at
// (110, 50) over a view at (100, 40) gives (10, 10).
QRect VLLabel::rectInBackgroundView(const QWidget *view) const
{
    if (view->isAncestorOf(this))
        return QRect(mapTo(view, QPoint(0, 0)), size());
    // A sibling or another part of the same window lies under the label.
    return QRect(view->mapFromGlobal(mapToGlobal(QPoint(0, 0))), size());
}

void VLLabel::updateCachedBackgroundView()
{
    QWidget *view = background.data();
    if (!view)
        return;
    const qreal ratio = devicePixelRatioF();
    auto *rasterizable = dynamic_cast<VLRasterizable *>(view);
    const QString name = rasterizable ? rasterizable->name() : QString();
    QImage whole = cachedBackgroundViews().image(name, view->size(), ratio);
    if (whole.isNull()) {
        if (view->size().isEmpty())
            return;
        // Images are sized in device pixels: at ratio 2, a 100 by 20 view needs 200 by 40. Setting
        // the ratio lets painting continue in logical units.
        whole = QImage(view->size() * ratio, QImage::Format_ARGB32_Premultiplied);
        whole.setDevicePixelRatio(ratio);
        whole.fill(Qt::transparent);
        QWidget::RenderFlags flags;
        // The window background is requested only from a view that fills its own, so a transparent
        // view stays transparent in the picture.
        if (view->autoFillBackground())
            flags |= QWidget::DrawWindowBackground;
        if (includeSubviews) {
            // The label itself stays out of its own background.
            takingSnapshot = true;
            // When the label lies inside the view, this reaches its own paintEvent, which returns
            // at once while takingSnapshot is set.
            view->render(&whole, QPoint(), QRegion(), flags | QWidget::DrawChildren);
            takingSnapshot = false;
        } else {
            view->render(&whole, QPoint(), QRegion(), flags);
        }
        cachedBackgroundViews().insert(name, whole);
    }
    const QRect area = rectInBackgroundView(view);
    if (area.isEmpty())
        return;
    QImage piece(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    piece.setDevicePixelRatio(ratio);
    piece.fill(Qt::transparent);
    {
        QPainter painter(&piece);
        // The target is in logical units but the source in the image's pixels. At ratio 2, a 50 by
        // 20 label at (10, 4) reads 100 by 40 pixels from (20, 8).
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(area.size())), whole,
                          QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
    }
    picture = QPixmap::fromImage(piece);
    update();
}

void VLLabel::makeEditable()
{
    if (!editor) {
        editor = new QLineEdit(QLabel::text(), this);
        editor->setPlaceholderText(placeholder);
        editor->setFont(font());
        editor->setAlignment(textAlignment());
        QPalette colours = editor->palette();
        colours.setColor(QPalette::Base, Qt::white);
        editor->setPalette(colours);
        editor->setFrame(true);
        editor->setAccessibleName(accessibleName());
        // Edits go to QLabel::setText directly, past this class's setText, so typing is not
        // written back into the field.
        connect(editor, &QLineEdit::textChanged, this, [this](const QString &edited) { QLabel::setText(edited); });
    }
    editor->setGeometry(rect());
    editor->show();
    setFocusProxy(editor);
}

void VLLabel::makeUneditable()
{
    if (editor) {
        setFocusProxy(nullptr);
        delete editor;
        editor = nullptr;
    }
    // Takes the background picture again and repaints, which brings back the text that was not
    // painted during editing.
    setBackgroundView(background.data());
}

void VLLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    // No layout manages the field, so it has to follow the label's size by hand.
    if (editor)
        editor->setGeometry(rect());
}

void VLLabel::drawText(QPainter &painter, const QString &text, const QPalette &palette, QPointF offset) const
{
    // visualAlignment swaps left and right in a right-to-left layout.
    int flags = int(QStyle::visualAlignment(layoutDirection(), alignment()));
    if (wordWrap())
        flags |= Qt::TextWordWrap;
    // The offset is rounded to whole units. The colour comes from the palette's WindowText, which
    // is how callers choose between text, placeholder and shadow.
    style()->drawItemText(&painter, contentsRect().translated(offset.toPoint()), flags, palette, isEnabled(), text,
                          QPalette::WindowText);
}

void VLLabel::paintEvent(QPaintEvent *event)
{
    if (takingSnapshot)
        return;
    {
        // This painter's scope ends before QLabel::paintEvent opens its own; two painters cannot
        // be active on one widget.
        QPainter painter(this);
        if (background && !picture.isNull())
            painter.drawPixmap(rect(), picture);
        if (editor)
            return;
        const QString current = QLabel::text();
        if (current.isEmpty() && !placeholder.isEmpty()) {
            QPalette colours = palette();
            colours.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
            drawText(painter, placeholder, colours, {});
            return;
        }
        if (shadow && !current.isEmpty()) {
            QPalette colours = palette();
            colours.setColor(QPalette::WindowText, shadow->color);
            if (shadow->blurRadius <= 0) {
                drawText(painter, current, colours, shadow->drawingOffset());
            } else {
                const qreal ratio = devicePixelRatioF();
                // A blurred shadow is first drawn alone on a transparent image of the label's
                // size, so the blur does not touch the background, and anything beyond the label's
                // edges is cut off.
                QImage blurred(size() * ratio, QImage::Format_ARGB32_Premultiplied);
                blurred.setDevicePixelRatio(ratio);
                blurred.fill(Qt::transparent);
                {
                    QPainter imagePainter(&blurred);
                    drawText(imagePainter, current, colours, shadow->drawingOffset());
                }
                // The blur works on device pixels, so a radius of 3 at ratio 2 becomes 6.
                blurred = vl_blurredImage(blurred, shadow->blurRadius * ratio);
                blurred.setDevicePixelRatio(ratio);
                painter.drawImage(QPointF(0, 0), blurred);
            }
        }
    }
    QLabel::paintEvent(event);
}
