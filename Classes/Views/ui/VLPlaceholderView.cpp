/*
 * Shows one or two embossed labels that are positioned by hand, without a layout. The constructor,
 * the text setters and each resize end in placeLabels, which works out the positions from the
 * labels' size hints and the view's current size.
 */
#include "VLPlaceholderView.h"

#include "Style/VLColorCatalog.h"
#include "Style/VLFontExtensions.h"
#include "Style/VLShadow.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>

#include <cmath>

namespace {

QLabel *makeLabel(QWidget *parent, const QFont &font)
{
    auto *label = new QLabel(parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    // WindowText is the palette role in which a QLabel draws its plain text.
    palette.setColor(QPalette::WindowText, vl_placeholderLabelColor());
    label->setPalette(palette);
    // Embossed: the light etched shadow one pixel below the text.
    const VLShadow etched = vl_etchedTextShadow();
    auto *shadow = new QGraphicsDropShadowEffect(label);
    shadow->setBlurRadius(etched.blurRadius);
    shadow->setOffset(etched.drawingOffset());
    shadow->setColor(etched.color);
    // The label takes ownership of the effect, so nothing else has to delete it.
    label->setGraphicsEffect(shadow);
    return label;
}

}  // namespace

VLPlaceholderView::VLPlaceholderView(bool hasSecondaryLabel, QWidget *parent)
    : QWidget(parent), primary(makeLabel(this, vl_placeholderPrimaryLabelFont()))
{
    primary->setAccessibleName(QStringLiteral("Placeholder"));
    // Without a secondary label the pointer stays null, and the code that uses it checks for that.
    if (hasSecondaryLabel) {
        secondary = makeLabel(this, vl_placeholderSecondaryLabelFont());
        secondary->setAccessibleName(QStringLiteral("Placeholder detail"));
    }
    placeLabels();
}

QString VLPlaceholderView::primaryText() const
{
    return primary->text();
}

void VLPlaceholderView::setPrimaryText(const QString &text)
{
    primary->setText(text);
    // A new text changes the size hint, and with no layout in charge the label would otherwise
    // keep its old frame.
    placeLabels();
}

QString VLPlaceholderView::secondaryText() const
{
    return secondary ? secondary->text() : QString();
}

void VLPlaceholderView::setSecondaryText(const QString &text)
{
    if (!secondary)
        return;
    secondary->setText(text);
    placeLabels();
}

void VLPlaceholderView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeLabels();
}

void VLPlaceholderView::placeLabels()
{
    const QSize primarySize = primary->sizeHint();
    // In a view 300 high the line is at 120: a primary label 20 high spans 100 to 120 and the
    // secondary one starts at 120.
    const int primaryBottom = int(std::lround(0.4 * height()));
    primary->setGeometry(
        QRect(QPoint((width() - primarySize.width()) / 2, primaryBottom - primarySize.height()), primarySize));
    if (secondary) {
        const QSize secondarySize = secondary->sizeHint();
        // A label wider than the view gets a negative x and is cut off equally at both ends: 150
        // in a view of 100 starts at -25.
        secondary->setGeometry(QRect(QPoint((width() - secondarySize.width()) / 2, primaryBottom), secondarySize));
    }
}
