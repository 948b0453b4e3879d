/*
 * Wraps Fusion, or a given style, in a proxy that answers one style hint itself and hands the
 * others on.
 */
#include "VLApplicationStyle.h"

#include <QApplication>
#include <QStyleFactory>

VLApplicationStyle::VLApplicationStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{}

VLApplicationStyle::VLApplicationStyle(QStyle *baseStyle) : QProxyStyle(baseStyle)
{}

int VLApplicationStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                                  QStyleHintReturn *returnData) const
{
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
        return 0;
    // Without this forwarding the other hints would lose the wrapped style's answers.
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void vl_installApplicationStyle()
{
    QApplication::setStyle(new VLApplicationStyle);
}
