/*
 * Checks the styled view's look and the cache through which views of one name and size share a
 * rendering. The caching tests count calls of a draw block: a rise means a real rendering, no
 * change means that a picture was reused. A picture can be held in two places, the shared cache
 * and the view itself, so evicting one need not affect the other. The look tests read single
 * pixels at the edges and in the middle.
 */
#include "Views/VLBackgroundImageCache.h"
#include "Views/VLStyledView.h"

#include "QtPrinters.h"
#include "WidgetPicture.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

// A styled view that counts how often its look is drawn.
struct CountingView {
    VLStyledView view;
    int renders = 0;
    explicit CountingView(const QString &name, QSize size = {60, 20})
    {
        view.setBackgroundColor(Qt::darkGreen);
        view.setCacheName(name);
        view.setShouldRasterize(true);
        view.resize(size);
        // The block captures this, so a CountingView must not be copied or moved after it is
        // built.
        view.setDrawRectBlock([this](VLStyledView *, QPainter &, const QRectF &) { ++renders; });
        view.show();
    }
    // grab() paints the view directly, so each call is one draw that does not depend on the event
    // loop.
    QImage draw() { return view.grab().toImage(); }
};

// Empties the shared cache before and after each test. The tests reuse the name "bar" at the same
// size, so a leftover picture would turn an expected rendering into a cache hit.
class StyledView : public ::testing::Test {
protected:
    void SetUp() override { VLBackgroundImageCache::shared().clear(); }
    void TearDown() override { VLBackgroundImageCache::shared().clear(); }
};

}  // namespace

TEST_F(StyledView, OneNameAndSizeIsRenderedOnceAndShared)
{
    CountingView first(QStringLiteral("bar")), second(QStringLiteral("bar"));
    const QImage firstPicture = first.draw();
    EXPECT_EQ(first.renders, 1);
    const QImage secondPicture = second.draw();
    EXPECT_EQ(second.renders, 0) << "the second view reuses the first one's rasterization";
    EXPECT_EQ(firstPicture, secondPicture);
    EXPECT_EQ(secondPicture.pixelColor(30, 10), QColor(Qt::darkGreen));
    // Draws the same view again at the same size. The count stays at 1 because the picture from
    // the first draw still fits.
    first.draw();
    EXPECT_EQ(first.renders, 1) << "a view keeps its own picture";
    EXPECT_EQ(VLBackgroundImageCache::shared().count(), 1);
}

TEST_F(StyledView, ResizingEvictsTheOldSizeAndRendersAnew)
{
    CountingView first(QStringLiteral("bar")), second(QStringLiteral("bar"));
    first.draw();
    second.draw();
    // Resizing one view removes the shared entry for the old size, though another view of that
    // name and size exists, and clears the resized view's own picture.
    second.view.resize(80, 20);
    EXPECT_EQ(VLBackgroundImageCache::shared().count(), 0) << "the entry of the old size is gone";
    EXPECT_TRUE(second.view.cacheImage().isNull());
    const QImage picture = second.draw();
    EXPECT_EQ(second.renders, 1);
    // The grabbed image is measured in device pixels, so the logical width of 80 is multiplied by
    // the pixel ratio.
    EXPECT_EQ(picture.width(), 80 * int(second.view.devicePixelRatioF()));
    EXPECT_EQ(VLBackgroundImageCache::shared().count(), 1);
    EXPECT_FALSE(VLBackgroundImageCache::shared()
                     .image(QStringLiteral("bar"), QSize(80, 20), second.view.devicePixelRatioF())
                     .isNull());
    // Its own copy outlives the shared entry, so the first view is not drawn again even though the
    // cache now holds only the 80 x 20 picture.
    first.draw();
    EXPECT_EQ(first.renders, 1) << "the first view still holds its own picture";
}

TEST_F(StyledView, AViewWithoutANameDrawsEachTimeAndCachesNothing)
{
    // Braces are needed here: with parentheses the line would declare a function. The empty name
    // switches sharing off, even though rasterizing is on.
    CountingView view{QString()};
    EXPECT_EQ(view.draw().pixelColor(30, 10), QColor(Qt::darkGreen));
    EXPECT_EQ(view.draw().pixelColor(30, 10), QColor(Qt::darkGreen));
    EXPECT_EQ(view.renders, 2);
    EXPECT_EQ(VLBackgroundImageCache::shared().count(), 0);
    EXPECT_TRUE(view.view.cacheImage().isNull());
}

TEST_F(StyledView, TheStretchableImageNamesTheView)
{
    VLStyledView view;
    EXPECT_TRUE(view.name().isEmpty());
    view.setStretchableBackgroundImage(VLStretchableImage(QStringLiteral("test-button")));
    EXPECT_EQ(view.name(), QStringLiteral("test-button"));
    // A cache name set explicitly takes precedence over the name derived from the image.
    view.setCacheName(QStringLiteral("welcome-bar"));
    EXPECT_EQ(view.name(), QStringLiteral("welcome-bar"));
}

TEST(BackgroundImageCache, StaysWithinItsByteBound)
{
    // Room for two 10 x 10 pictures at 400 bytes each.
    VLBackgroundImageCache cache(QStringLiteral("test"), 800);
    auto picture = [](int side) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::red);
        return image;
    };
    // The cost is the byte size: 10 x 10 pixels at 4 bytes each make 400.
    EXPECT_EQ(VLBackgroundImageCache::costOfImage(picture(10)), 400);
    cache.insert(QStringLiteral("a"), picture(10));
    cache.insert(QStringLiteral("b"), picture(10));
    // Three pictures would cost 1200 bytes. Dropping "a", the oldest of them, brings the total
    // back to 800.
    cache.insert(QStringLiteral("c"), picture(10));
    EXPECT_LE(cache.totalCost(), 800);
    EXPECT_TRUE(cache.image(QStringLiteral("a"), QSize(10, 10), 1.0).isNull()) << "the entry used longest ago goes";
    EXPECT_FALSE(cache.image(QStringLiteral("c"), QSize(10, 10), 1.0).isNull());
    // At 20 x 20 x 4 = 1600 bytes this one picture exceeds the bound by itself, so no eviction
    // could make room for it.
    cache.insert(QStringLiteral("huge"), picture(20));
    EXPECT_TRUE(cache.image(QStringLiteral("huge"), QSize(20, 20), 1.0).isNull()) << "larger than the bound: not kept";

    // Another pixel ratio is another entry of the same name and size.
    QImage sharp = picture(20);
    // 20 pixels at a ratio of 2 measure 10 logical units, so this picture has the same name and
    // size as the plain one and differs only in its ratio.
    sharp.setDevicePixelRatio(2.0);
    cache.clear();
    // Uses the default bound, which has to hold both pictures (400 + 1600 bytes) for the two
    // lookups to succeed.
    VLBackgroundImageCache roomy(QStringLiteral("roomy"));
    roomy.insert(QStringLiteral("a"), picture(10));
    roomy.insert(QStringLiteral("a"), sharp);
    EXPECT_FALSE(roomy.image(QStringLiteral("a"), QSize(10, 10), 2.0).isNull());
    EXPECT_FALSE(roomy.image(QStringLiteral("a"), QSize(10, 10), 1.0).isNull());
}

TEST(StyledViewLook, PaintsItsPartsWhereTheyBelong)
{
    VLStyledView view;
    view.resize(40, 20);
    view.setBackgroundColor(Qt::red);
    // Both stops are the same blue, so the strip can be compared exactly instead of by a blend.
    view.setBottomEdgeGradient({{0, Qt::blue}, {1, Qt::blue}});
    view.setLeftStrokeColor(Qt::green);
    view.setTopEdgeColor(Qt::black);
    QImage picture = view.grab().toImage();
    // In a view 20 high the strip takes rows 18 and 19, and row 17 is background again. The left
    // stroke and the top edge are each checked on their outermost column and row.
    EXPECT_EQ(picture.pixelColor(20, 19), QColor(Qt::blue)) << "the bottom 2 pixels are the edge gradient's";
    EXPECT_EQ(picture.pixelColor(20, 18), QColor(Qt::blue));
    EXPECT_EQ(picture.pixelColor(20, 17), QColor(Qt::red));
    EXPECT_EQ(picture.pixelColor(0, 10), QColor(Qt::green));
    EXPECT_EQ(picture.pixelColor(20, 0), QColor(Qt::black));
    EXPECT_EQ(picture.pixelColor(20, 1), QColor(Qt::red));

    // An angle of 0 runs the gradient from top to bottom.
    VLStyledView gradient;
    gradient.resize(40, 40);
    gradient.setGradient({{0, Qt::white}, {1, Qt::black}});
    picture = gradient.grab().toImage();
    // The centre of row 1 is at 1.5 / 40, about 4 percent of the way, which gives a lightness near
    // 245. Row 38 mirrors it near 10.
    EXPECT_GT(picture.pixelColor(20, 1).lightness(), 240);
    EXPECT_LT(picture.pixelColor(20, 38).lightness(), 15);
    // Two pixels far apart in one row are equal, so the gradient does not run sideways.
    EXPECT_EQ(picture.pixelColor(1, 20), picture.pixelColor(38, 20));
}

TEST(StyledViewLook, AnInactiveWindowFallsBackToTheActiveLook)
{
    VLStyledView view;  // never shown, so never in the active window
    view.resize(20, 20);
    view.setBackgroundColor(Qt::red);
    // No inactive colour is set yet, so the ordinary background is used. Once one is set below, it
    // takes over.
    EXPECT_EQ(view.grab().toImage().pixelColor(10, 10), QColor(Qt::red));
    view.setInactiveBackgroundColor(Qt::gray);
    EXPECT_EQ(view.grab().toImage().pixelColor(10, 10), QColor(Qt::gray));
}

TEST(StyledViewLook, ThreePartImagesNeedExactlyThreeImages)
{
    const VLImage plain = vl_imageNamed(QStringLiteral("test-plain"));
    ASSERT_FALSE(plain.isNull());
    VLStyledView view;
    view.resize(30, 10);
    view.setBackgroundImages({plain, plain});
    // With two images, or with a null one among three, no part is drawn, not even those that are
    // present. The unpainted pixel stays transparent.
    EXPECT_EQ(vl_paintedAlone(view).pixelColor(15, 5).alpha(), 0);
    view.setBackgroundImages({plain, VLImage(), plain});
    EXPECT_EQ(vl_paintedAlone(view).pixelColor(15, 5).alpha(), 0);
    view.setBackgroundImages({plain, plain, plain});
    EXPECT_EQ(vl_paintedAlone(view).pixelColor(15, 5), QColor(Qt::red));
}
