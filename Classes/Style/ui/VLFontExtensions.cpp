/*
 * Builds fonts and text attribute sets from three private makers: one for named families, one for
 * Helvetica Neue and one that restyles the application's own font. The diff functions feed one
 * another: the diff font gives the metrics, these and the line height give the baseline offset,
 * and the diff attributes gather the results. The icon family name and the diff attributes are
 * worked out at first use and kept for the life of the process, so a later change of fonts does
 * not reach them. The other results are built anew at each call.
 */
#include "VLFontExtensions.h"

#include "VLColor.h"
#include "VLColorCatalog.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>

#include <cmath>

namespace {

// QFont takes whole pixels only, so the size is rounded to the nearest one, halves away from zero:
// 12.5 becomes 13.
QFont fontWithFamilies(const QStringList &families, double pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(int(std::lround(pixelSize)));
    font.setWeight(weight);
    return font;
}

QFont helveticaNeue(double pixelSize, QFont::Weight weight)
{
    return fontWithFamilies({QStringLiteral("Helvetica Neue"), QStringLiteral("Helvetica")}, pixelSize, weight);
}

// Starts from a copy of the application font, so its family and other traits carry over and only
// size and weight are replaced. Setting a pixel size overrides any point size the copy had.
QFont systemFont(double pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(int(std::lround(pixelSize)));
    font.setWeight(weight);
    return font;
}

// The commit details' texts: the system font in the text colour with a fixed line height.
VLTextAttributes commitDetailTextAttributes(double size, double lineHeight, std::optional<double> paragraphSpacing)
{
    VLTextAttributes attributes;
    attributes.font = systemFont(size);
    attributes.foregroundColor = vl_textColor();
    VLParagraphStyle paragraph;
    // The same value as minimum and maximum pins the line height whatever the font's own metrics
    // say. An empty paragraph spacing is passed on as empty, not as 0.
    paragraph.minimumLineHeight = lineHeight;
    paragraph.maximumLineHeight = lineHeight;
    paragraph.paragraphSpacing = paragraphSpacing;
    attributes.paragraphStyle = paragraph;
    return attributes;
}

}  // namespace

QFont vl_diffFont()
{
    const QStringList names = {QStringLiteral("Consolas"), QStringLiteral("Liberation Mono"), QStringLiteral("Menlo"),
                               QStringLiteral("Courier")};
    // The installed families are checked by hand because QFont accepts an unknown family and
    // silently substitutes another, perhaps a proportional one. The check is what lets the code
    // reach the fixed-pitch font below.
    const QStringList installed = QFontDatabase::families();
    for (const QString &name : names) {
        if (installed.contains(name, Qt::CaseInsensitive))
            return fontWithFamilies({name}, 12);
    }
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font arrives with a size of its own, so it is set to the same 12 pixels
    // as the named fonts.
    fixed.setPixelSize(12);
    return fixed;
}

QFont vl_noMatchesFont()
{
    return systemFont(12);
}

std::optional<QFont> vl_glyphraFontWithSize(double size)
{
    // The font file is registered once, at the first call, and a failure is remembered too:
    // addApplicationFont() then gives -1, the family stays empty and each later call returns
    // nothing without trying again. The family name is read from the loaded font, so it need not
    // match the file name.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/Fonts/glyphras.ttf"));
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.first();
    }();
    if (family.isEmpty())
        return std::nullopt;
    return fontWithFamilies({family}, size);
}

QFont vl_missingRepositoryTitleFont()
{
    return helveticaNeue(36, QFont::Light);
}
QFont vl_missingRepositoryPathFont()
{
    return helveticaNeue(11, QFont::Normal);
}
QFont vl_missingRepositoryButtonFont()
{
    return systemFont(13);
}
QFont vl_cloneProgressTitleFont()
{
    return helveticaNeue(36, QFont::Light);
}
QFont vl_cloneProgressDescriptionFont()
{
    return helveticaNeue(11, QFont::Normal);
}
QFont vl_segmentedControlFont()
{
    return systemFont(12, QFont::Bold);
}
QFont vl_segmentedControlSelectedFont()
{
    return systemFont(12, QFont::Bold);
}
QFont vl_commitMetadataFont()
{
    return systemFont(11);
}
QFont vl_placeholderPrimaryLabelFont()
{
    return helveticaNeue(18, QFont::Medium);
}
QFont vl_placeholderSecondaryLabelFont()
{
    return helveticaNeue(12, QFont::Light);
}

double vl_diffLineHeight()
{
    return 19;
}

double vl_baselineOffset(double ascent, double descent, double leading, double lineHeight)
{
    // With ascent 11, leading 0, descent 3 and line height 19 the box rounds to 14, half of the
    // remaining 5 is 2.5, and the offset is 2. A box taller than the line gives a negative offset:
    // 22 in 19 is -1.5, floored to -2.
    return std::floor((lineHeight - std::round(ascent + leading + descent)) * 0.5);
}

double vl_baselineOffsetForFont(const QFont &font, double lineHeight)
{
    // The floating-point metrics keep their fractions, so rounding happens once, on the sum, and
    // not on each part.
    const QFontMetricsF metrics(font);
    return vl_baselineOffset(metrics.ascent(), metrics.descent(), metrics.leading(), lineHeight);
}

double vl_diffBaselineOffset()
{
    return vl_baselineOffsetForFont(vl_diffFont(), vl_diffLineHeight());
}

const VLTextAttributes &vl_diffTextAttributes()
{
    // The first call measures the font, so it must come after the QGuiApplication exists. Callers
    // get a reference to this one shared set and must copy it to vary it.
    static const VLTextAttributes attributes = [] {
        const QFont font = vl_diffFont();
        VLParagraphStyle paragraph;
        paragraph.minimumLineHeight = vl_diffLineHeight();
        paragraph.maximumLineHeight = vl_diffLineHeight();
        // The tab interval is measured, not fixed: a space 7 pixels wide gives tabs every 28.
        paragraph.defaultTabInterval = 4 * QFontMetricsF(font).horizontalAdvance(QLatin1Char(' '));
        VLTextAttributes result;
        result.font = font;
        result.paragraphStyle = paragraph;
        result.kern = 0.3;
        result.baselineOffset = vl_diffBaselineOffset();
        return result;
    }();
    return attributes;
}

VLTextAttributes vl_placeholderTextAttributes()
{
    VLTextAttributes attributes;
    attributes.foregroundColor = VLColor::white(0.74);
    // Unlike systemFont(), this keeps the application font's own size and weight.
    attributes.font = QGuiApplication::font();
    return attributes;
}

VLTextAttributes vl_settingsPrimaryTextAttributes()
{
    VLTextAttributes attributes;
    attributes.foregroundColor = VLColor::deviceRGB(0.13, 0.13, 0.13);
    attributes.font = systemFont(13, QFont::Bold);
    attributes.shadow = vl_etchedTextShadow();
    return attributes;
}

VLTextAttributes vl_settingsSecondaryTextAttributes()
{
    // No font is set here, so the view's own font stays in force.
    VLTextAttributes attributes;
    attributes.foregroundColor = VLColor::deviceRGB(0.45, 0.45, 0.45);
    return attributes;
}

VLTextAttributes vl_commitDetailSummaryTextAttributes()
{
    return commitDetailTextAttributes(15, 16, 8);
}

VLTextAttributes vl_commitDetailMessageTextAttributes()
{
    return commitDetailTextAttributes(10, 12, std::nullopt);
}

VLTextAttributes vl_commitButtonTextAttributes()
{
    VLTextAttributes attributes;
    attributes.foregroundColor = vl_commitButtonTextColor();
    attributes.font = systemFont(12);
    VLParagraphStyle paragraph;
    paragraph.alignment = Qt::AlignHCenter;
    // Without wrapping, a title too long for the button stays on one line and is cut at its end.
    paragraph.wordWrap = false;
    attributes.paragraphStyle = paragraph;
    return attributes;
}
