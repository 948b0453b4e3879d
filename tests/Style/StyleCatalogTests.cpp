/*
 * Pins down the values of the style catalog: colours and their Lab arithmetic, font metrics, text
 * shadows, named and tinted images, inner shadows and styled text. Colour and font tests mostly
 * recompute the expected number from its recipe, while the image and shadow tests draw into a
 * pixel buffer and sample chosen points. The tests share no fixture, but one changes the
 * application palette and has to put it back.
 */
#include "Style/VLColorCatalog.h"
#include "Style/VLDrawingExtensions.h"
#include "Style/VLFontExtensions.h"
#include "Style/VLImage.h"
#include "Style/VLStyledText.h"
#include "QtPrinters.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Components mean something only within their colour space, so the space has to match exactly
// while the numbers may differ by the tolerance.
void expectNear(const VLColor &actual, const VLColor &expected, double tolerance = 1e-9)
{
    EXPECT_EQ(actual.space(), expected.space());
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(actual.components()[i], expected.components()[i], tolerance) << "component " << i;
    EXPECT_NEAR(actual.alpha(), expected.alpha(), tolerance);
}

}  // namespace

TEST(ColorCatalog, ChangingLightnessKeepsTheOtherComponentsAndAlpha)
{
    const VLColor colors[] = {
        VLColor::rgb(1, 221 / 255.0, 221 / 255.0).colorUsingLabSpace(),
        VLColor::rgb(0.86, 1, 0.86, 0.5).colorUsingLabSpace(),
        VLColor::white(0.2, 0.1).colorUsingLabSpace(),
        VLColor::lab(50, -20, 30, 0.75),
        vl_alternateSelectedControlColor(),
    };
    // The lightness comparisons are exact because replacing one component should not recompute the
    // others. The value 175 lies above the usual Lab range of 0 to 100 and is expected back
    // unclamped.
    for (const VLColor &color : colors) {
        for (const double lightness : {0.0, 42.5, 100.0, 175.0}) {
            const VLColor changed = color.vl_colorWithLightnessComponent(lightness);
            EXPECT_EQ(changed.vl_lightnessComponent(), lightness);
            EXPECT_EQ(changed.components()[1], color.components()[1]);
            EXPECT_EQ(changed.components()[2], color.components()[2]);
            EXPECT_EQ(changed.alpha(), color.alpha());
        }
        // Putting a colour's own lightness back has to give an equal colour.
        EXPECT_EQ(color.vl_colorWithLightnessComponent(color.vl_lightnessComponent()), color);
    }
}

TEST(ColorCatalog, LabConversionUsesTheCatalogsWhitePointAndRoundTrips)
{
    // sRGB grey 0.5 has Y = 0.2140 whatever the white point, so L* = 53.39.
    EXPECT_NEAR(VLColor::white(0.5).colorUsingLabSpace().vl_lightnessComponent(), 53.389, 1e-3);
    EXPECT_NEAR(VLColor::white(1).colorUsingLabSpace().vl_lightnessComponent(), 100.0, 1e-4);
    EXPECT_NEAR(VLColor::white(0).colorUsingLabSpace().vl_lightnessComponent(), 0.0, 1e-9);
    const auto &space = vl_CIELABColorSpaceRelativeToCIEStandardIlluminantD50();
    EXPECT_EQ(space.whitePoint, (std::array<double, 3>{96.72, 100.0, 81.427}));
    // Equal addresses show that both calls return the same object, not two equal ones.
    EXPECT_EQ(&space, &vl_CIELABColorSpaceRelativeToCIEStandardIlluminantD50());

    // The tolerance is looser than the default because the values pass through the conversion in
    // both directions; the first colour also checks that an alpha of 0.3 survives.
    for (const VLColor &color : {VLColor::rgb(0.2, 0.4, 0.6, 0.3), VLColor::rgb(1, 0, 0), VLColor::rgb(0.86, 1, 0.86)})
        expectNear(color.colorUsingLabSpace().colorUsingRGBSpace(), color, 1e-6);
}

TEST(ColorCatalog, DerivedColoursFollowTheirRecipes)
{
    EXPECT_EQ(vl_diffAdditionBackgroundColor(), vl_diffAdditionBackgroundColor());
    EXPECT_EQ(vl_diffstatConflictColumnColorOnDarkBackground(), vl_diffstatBlankColumnColorOnDarkBackground());
    EXPECT_EQ(vl_diffAdditionBackgroundColor().space(), VLColor::Space::Lab);

    // Half way toward black at the same a* and b*: darker than the background, still green.
    const QColor marker = vl_diffAdditionMarkerColor();
    const QColor background = vl_diffAdditionBackgroundColor();
    EXPECT_LT(marker.lightnessF(), background.lightnessF());
    EXPECT_GT(marker.greenF(), marker.redF());

    // The highlighted colour has 95% of the normal one's Lab lightness, so a lightness of 80 would
    // become 76.
    const VLColor highlighted = vl_pullRequestBranchButtonHighlightedBackgroundColor();
    EXPECT_NEAR(highlighted.vl_lightnessComponent(),
                vl_pullRequestBranchButtonBackgroundColor().colorUsingLabSpace().vl_lightnessComponent() * 0.95, 1e-12);
    // Each component is averaged with 1, which is half way to white: 213 / 255 is about 0.835 and
    // becomes about 0.918.
    expectNear(vl_pullRequestViewInactiveBackgroundColor(),
               VLColor::rgb((213 / 255.0 + 1) / 2, (220 / 255.0 + 1) / 2, (227 / 255.0 + 1) / 2));
}

TEST(ColorCatalog, AlternateHighlightedColourIsOpaqueWhateverTheSystemColour)
{
    const QPalette original = QGuiApplication::palette();
    QPalette translucent = original;
    translucent.setColor(QPalette::Active, QPalette::Highlight, QColor::fromRgbF(0.1f, 0.3f, 0.8f, 0.4f));
    QGuiApplication::setPalette(translucent);
    const VLColor color = vl_alternateHighlightedControlColor();
    // The palette belongs to the whole application, so it is restored before the checks; later
    // tests then see the original even if one of them fails.
    QGuiApplication::setPalette(original);

    EXPECT_EQ(color.alpha(), 1.0);
    // With c between 0 and 1 the smallest result is (0 + 2) / 3, so the bound holds whatever the
    // highlight colour is.
    for (const double component : color.components())
        EXPECT_GE(component, 2.0 / 3.0) << "each component is (c + 2) / 3";
}

TEST(ColorCatalogDeathTest, LightnessOfAColourOutsideLabIsAProgrammingError)
{
    // The statement runs in a child process, which has to die with this text in its error output;
    // the test process itself carries on.
    EXPECT_DEATH(VLColor::rgb(1, 0, 0).vl_lightnessComponent(), "Invalid parameter not satisfying");
}

TEST(FontCatalog, BaselineOffsetCentresTheRoundedLineBox)
{
    struct Case {
        double ascent, descent, leading, lineHeight, offset;
    };
    // The third case shows that leading counts: 10.6 + 2.6 + 0.4 = 13.6 rounds to 14 and gives
    // floor(2.5) = 2, whereas without the leading 13.2 would round to 13 and give 3. In the last,
    // (19 - 25) * 0.5 is -3.
    const Case cases[] = {
        {9.5, 2.5, 0, 19, 3},   // floor((19 - 12) * 0.5)
        {11.1, 2.9, 0, 19, 2},  // round(14) = 14: floor(2.5)
        {10.6, 2.6, 0.4, 19, 2},
        {20, 5, 0, 19, -3},  // a font taller than the line sits above it
    };
    for (const Case &c : cases)
        EXPECT_EQ(vl_baselineOffset(c.ascent, c.descent, c.leading, c.lineHeight), c.offset)
            << c.ascent << "/" << c.descent;
}

TEST(FontCatalog, DiffFontAndItsMetrics)
{
    const QFont font = vl_diffFont();
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_TRUE(QFontInfo(font).fixedPitch());
    // The family is checked only where it is installed; elsewhere a fixed-pitch substitute is
    // enough.
    if (QFontDatabase::families().contains(QStringLiteral("Liberation Mono"))) {
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Liberation Mono"));
    }

    EXPECT_EQ(vl_diffLineHeight(), 19);
    const QFontMetricsF metrics(font);
    const double lineBox = std::round(metrics.ascent() + metrics.leading() + metrics.descent());
    // The metrics depend on the font actually found, so the offset is recomputed here: a line box
    // of 14 gives floor(2.5) = 2.
    EXPECT_EQ(vl_diffBaselineOffset(), std::floor((19 - lineBox) / 2));
    EXPECT_GE(vl_diffBaselineOffset(), 0) << "a 12-pixel font fits a 19-pixel line";

    const VLTextAttributes &attributes = vl_diffTextAttributes();
    EXPECT_EQ(&attributes, &vl_diffTextAttributes());
    ASSERT_TRUE(attributes.paragraphStyle);
    EXPECT_EQ(attributes.paragraphStyle->minimumLineHeight, 19);
    EXPECT_EQ(attributes.paragraphStyle->maximumLineHeight, 19);
    // A tab spans four spaces of this font, measured in fractional pixels.
    EXPECT_DOUBLE_EQ(*attributes.paragraphStyle->defaultTabInterval, 4 * metrics.horizontalAdvance(QLatin1Char(' ')));
    EXPECT_EQ(attributes.kern, 0.3);
    EXPECT_EQ(attributes.baselineOffset, vl_diffBaselineOffset());
}

TEST(FontCatalog, MissingFamiliesFallBackAndTheIconFontIsOptional)
{
    // The Helvetica Neue of the screens is not on this system: a substitute of the size is used.
    const QFont title = vl_missingRepositoryTitleFont();
    EXPECT_EQ(title.pixelSize(), 36);
    EXPECT_EQ(title.weight(), QFont::Light);
    EXPECT_FALSE(QFontInfo(title).family().isEmpty());
    EXPECT_FALSE(vl_glyphraFontWithSize(16).has_value()) << "no icon font is shipped";
}

TEST(ShadowCatalog, EtchedShadowFollowsFlippedness)
{
    EXPECT_EQ(vl_etchedTextShadowWithFlippedness(false).offset, QPointF(0, -1));
    EXPECT_EQ(vl_etchedTextShadowWithFlippedness(true).offset, QPointF(0, 1));
    EXPECT_EQ(vl_etchedTextShadow(), vl_etchedTextShadowWithFlippedness(false));
    // The stored offset has y pointing up when not flipped, while Qt draws with y pointing down,
    // so (0, -1) becomes (0, 1).
    EXPECT_EQ(vl_etchedTextShadow().drawingOffset(), QPointF(0, 1)) << "drawn one pixel below the text";
    EXPECT_NEAR(vl_etchedTextShadow().color.alphaF(), 0.7, 1e-4);
}

TEST(ImageCatalog, EveryNamedImageOfTheViewsExists)
{
    QStringList names = {QStringLiteral("tentrapod-gravatar"), QStringLiteral("<VLErrorView> alert-icon"),
                         QStringLiteral("<VLErrorView> stop-icon")};
    // Two styles of eight frames each join the three single names, 19 in all.
    for (const QString &style : {QStringLiteral("white"), QStringLiteral("black")})
        for (int frame = 1; frame <= 8; ++frame)
            names << QStringLiteral("tentrapod-spinner-%1-%2").arg(style).arg(frame);
    for (const QString &name : names) {
        const VLImage image = vl_imageNamed(name);
        EXPECT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_FALSE(image.size().isEmpty()) << name.toStdString();
        EXPECT_FALSE(image.pixmap(2.0).isNull()) << name.toStdString();
    }
    // An unknown name gives a null image, which is what makes the null checks above meaningful.
    EXPECT_TRUE(vl_imageNamed(QStringLiteral("no such image")).isNull());
    EXPECT_EQ(vantrelDefaultGravatarImage().name(), QStringLiteral("tentrapod-gravatar"));
    EXPECT_TRUE(vl_sourceListImageNamed(QStringLiteral("tentrapod-gravatar")).isTemplate());
}

TEST(ImageCatalog, TintingColoursOnlyWhatTheImageCovers)
{
    auto imageOf = [](const QColor &fill) {
        QPixmap pixels(8, 8);
        pixels.fill(fill);
        return VLImage(QIcon(pixels), QSize(8, 8));
    };
    const QColor tint(200, 30, 40);
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage opaque = vl_imageByTintingWithColor(imageOf(Qt::blue), tint).pixmap(ratio).toImage();
        // The logical size stays 8 by 8, so a ratio of 2 has to yield 16 by 16 pixels.
        EXPECT_EQ(opaque.size(), QSize(8, 8) * ratio);
        EXPECT_EQ(QColor(opaque.pixel(3, 3)), tint);
        const QImage clear = vl_imageByTintingWithColor(imageOf(Qt::transparent), tint).pixmap(ratio).toImage();
        // Only alpha is compared, since the colour of a fully transparent pixel cannot be seen.
        EXPECT_EQ(qAlpha(clear.pixel(3, 3)), 0);
    }
}

TEST(DrawingExtensions, InnerShadowStaysInsideThePath)
{
    QImage image(60, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainterPath path;
    path.addRect(10, 10, 40, 40);
    {
        // The inner block destroys the painter, which ends painting before the pixels are read.
        QPainter painter(&image);
        vl_fillWithInnerShadow(painter, path, vl_shadowWithBlurRadius(2, QPointF(0, -3), Qt::black));
    }
    // The path covers 10 to 50 both ways, so these two points lie to its left and below it.
    EXPECT_EQ(image.pixel(5, 30), QColor(Qt::white).rgb()) << "nothing outside the path";
    EXPECT_EQ(image.pixel(30, 55), QColor(Qt::white).rgb());
    // Despite the negative y offset the dark band is at the top edge: the offset points up, and
    // the shadow falls down the screen.
    EXPECT_LT(qGray(image.pixel(30, 11)), 128) << "the edge the shadow falls from is dark";
    // The middle is 20 pixels from the nearest edge, well beyond the offset of 3 and the blur of
    // 2.
    EXPECT_EQ(qGray(image.pixel(30, 30)), 255) << "the middle is untouched";
}

TEST(StyledText, LinksAreBlueWithoutUnderlineAndErrorsRed)
{
    QTextDocument document;
    QTextCursor(&document).insertFragment(
        vl_styledAttributedStringWithBody(QStringLiteral("see <a href='https://x'>help</a>")));
    const QString text = document.toPlainText();
    const int link = int(text.indexOf(QStringLiteral("help")));
    ASSERT_GE(link, 0);
    QTextCursor cursor(&document);
    // A cursor reports the format of the character before it, so the position after the link's
    // first letter is needed to read the link's format.
    cursor.setPosition(link + 1);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(QStringLiteral("#0066cc")));
    EXPECT_FALSE(cursor.charFormat().fontUnderline());

    QTextDocument error;
    QTextCursor(&error).insertFragment(vl_errorAttributedStringWithMessage(QStringLiteral("failed")));
    QTextCursor errorCursor(&error);
    // For the same reason position 2 reads the second letter of the message.
    errorCursor.setPosition(2);
    EXPECT_EQ(errorCursor.charFormat().foreground().color(), QColor(QStringLiteral("#991111")));
}
