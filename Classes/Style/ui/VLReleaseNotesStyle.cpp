/*
 * Supplies the fixed colours and fonts of the release notes, one function for each use. Greys are
 * written as 8-bit levels divided by 255, and most fonts are copies of the application font with a
 * new size and weight.
 */
#include "VLReleaseNotesStyle.h"

#include <QGuiApplication>

namespace {

// Sizes are device-independent pixels, as the catalog's other fonts.
QFont systemFontOfSize(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

}  // namespace

VLColor vl_updatePopoverHeaderColor()
{
    // The divisor must stay a floating-point number: 227 / 255.0 is about 0.89, whereas 227 / 255
    // in whole numbers would be 0, which is black.
    return VLColor::white(227 / 255.0);
}

VLColor vl_updatePopoverHeaderDarkLineColor()
{
    return VLColor::white(205 / 255.0);
}

VLColor vl_updatePopoverHeaderLightLineColor()
{
    return VLColor::white(246 / 255.0);
}

VLColor vl_updateSectionHeaderColor()
{
    return VLColor::white(235 / 255.0);
}

VLColor vl_updateSectionTitleColor()
{
    return VLColor::white(86 / 255.0);
}

VLColor vl_updateSectionHoveredTitleColor()
{
    return VLColor::rgb(0, 0, 1);
}

VLColor vl_updateSectionDateColor()
{
    return VLColor::white(101 / 255.0);
}

QFont vl_updateSectionTitleFont()
{
    return systemFontOfSize(12, QFont::Bold);
}

QFont vl_updateSectionHoveredTitleFont()
{
    // This font names its own family instead of following the application font. Where that family
    // is not installed Qt picks a substitute, and the size and weight, the same as the resting
    // title's, still apply.
    QFont font(QStringLiteral("Comic Sans MS"));
    font.setPixelSize(12);
    font.setWeight(QFont::Bold);
    return font;
}

QFont vl_updateSectionDateFont()
{
    return systemFontOfSize(12);
}

// Any value outside 0 to 3 gives no colour, so -1 and 4 are both accepted, and callers must test
// the result before using it.
std::optional<VLColor> vl_updateItemBadgeColor(std::int64_t type)
{
    switch (type) {
    case 0:
        return VLColor::rgb(0.259, 0.553, 0.788);
    case 1:
        return VLColor::rgb(0.576, 0.38, 0.8);
    case 2:
        return VLColor::rgb(0.604, 0.769, 0.369);
    case 3:
        return VLColor::rgb(0.882, 0.549, 0.345);
    default:
        return std::nullopt;
    }
}

QFont vl_updateItemBadgeFont()
{
    return systemFontOfSize(10, QFont::Bold);
}

QFont vl_updateItemDescriptionFont()
{
    return systemFontOfSize(12);
}
