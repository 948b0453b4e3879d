/*
 * Supplies the gutter's row styles: fixed colours for the line types, and three blends of the
 * system's selection colour for picked and hovered rows. Each accessor keeps its result in a
 * function-local static and returns a reference that stays good for the rest of the process. The
 * blended styles read the application's palette when first built, so the application object must
 * exist before that call.
 */
#include "VLTextDiffLineStyle.h"

#include "Style/VLColorCatalog.h"

#include <QPalette>
#include <QApplication>

namespace {

QColor grey(int white)
{
    return QColor(white, white, white);
}

// A selection style: the selection colour blended toward white, in the catalog's L*a*b* space,
// with a separator a tenth of the way to black.
VLTextDiffLineStyle selectionStyle(double whiteFraction)
{
    const VLColor selection = vl_alternateSelectedControlColor();
    const VLColor background = selection.blendedColor(whiteFraction, VLColor::white(1)).colorUsingLabSpace();
    const VLColor separator = background.blendedColor(0.1, background.vl_colorWithLightnessComponent(0));
    // The alignment is not set, so it keeps its default, right.
    VLTextDiffLineStyle style;
    style.backgroundColor = background;
    style.separatorColor = separator;
    style.textColor = QApplication::palette().color(QPalette::Active, QPalette::HighlightedText);
    return style;
}

}  // namespace

const std::map<VLTextDiffLineViewModelType, VLTextDiffLineStyle> &VLTextDiffLineStyle::stylesByLineType()
{
    // The values stand in the order fill, separator, text, alignment. The gutter paints unpicked
    // rows by walking this map, so a line type without an entry would get no row painted.
    static const std::map<VLTextDiffLineViewModelType, VLTextDiffLineStyle> styles = {
        {VLTextDiffLineViewModelType::Context, {grey(252), grey(223), grey(162), Qt::AlignRight}},
        {VLTextDiffLineViewModelType::Addition,
         {QColor(195, 255, 193), QColor(165, 223, 163), QColor(136, 166, 135), Qt::AlignRight}},
        {VLTextDiffLineViewModelType::Deletion,
         {QColor(245, 186, 187), QColor(228, 156, 157), QColor(159, 130, 130), Qt::AlignRight}},
        {VLTextDiffLineViewModelType::HunkHeader,
         {QColor(240, 239, 255), QColor(221, 220, 255), QColor(156, 155, 164), Qt::AlignHCenter}},
    };
    return styles;
}

const VLTextDiffLineStyle &VLTextDiffLineStyle::selectedLineStyle()
{
    // A larger fraction gives a paler fill: 0.5 for hovered, 0.25 for picked, and 0, the pure
    // selection colour, for both at once.
    static const VLTextDiffLineStyle style = selectionStyle(0.25);
    return style;
}

const VLTextDiffLineStyle &VLTextDiffLineStyle::unselectedHoveredLineStyle()
{
    static const VLTextDiffLineStyle style = selectionStyle(0.5);
    return style;
}

const VLTextDiffLineStyle &VLTextDiffLineStyle::selectedHoveredLineStyle()
{
    static const VLTextDiffLineStyle style = selectionStyle(0);
    return style;
}
