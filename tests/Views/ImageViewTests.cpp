/*
 * Checks how the image views paint, mostly by reading single pixels. The usual path is to size a
 * view, set its look, render it into a QImage through vl_paintedAlone and compare chosen pixels
 * with exact colours, so sizes are picked to put edges on known columns and rows. Two tests
 * differ: one shows a real window and counts paint events, the other follows a view model's image
 * property into the view by image name without painting. The expected reds come from the
 * test-plain image.
 */
#include "Views/VLAvatarImageView.h"
#include "Views/VLBoxView.h"
#include "Views/VLNonInterpolatingImageView.h"
#include "Views/VLOpaqueView.h"
#include "Views/VLRoundedImageView.h"
#include "Views/VLStretchableImage.h"

#include "QtPrinters.h"
#include "WidgetPicture.h"

#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Counts the paint events sent to the object it is installed on. It returns false for each event,
// so the watched view still receives and handles them as usual.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The comparison adds 1 for a paint event and 0 for any other.
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

}  // namespace

TEST(StretchableImage, PartsWinOverThePlainImage)
{
    // This name resolves to left, middle and right parts, and the base image then stays null. A
    // name without parts, as below, fills the base image instead.
    const VLStretchableImage parts(QStringLiteral("test-button"));
    EXPECT_FALSE(parts.leftImage().isNull());
    EXPECT_FALSE(parts.middleImage().isNull());
    EXPECT_FALSE(parts.rightImage().isNull());
    EXPECT_TRUE(parts.baseImage().isNull());

    const VLStretchableImage plain(QStringLiteral("test-plain"));
    EXPECT_TRUE(plain.leftImage().isNull());
    EXPECT_FALSE(plain.baseImage().isNull());
    QImage picture(30, 12, QImage::Format_ARGB32_Premultiplied);
    // Starting from transparent makes an untouched pixel show alpha 0, which the missing image
    // relies on further down.
    picture.fill(Qt::transparent);
    {
        // The inner block ends the painter before the picture is read or filled again.
        QPainter painter(&picture);
        plain.drawInRect(painter, QRectF(0, 0, 30, 12));
    }
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::red)) << "the plain image is scaled over the whole rectangle";
    EXPECT_EQ(picture.pixelColor(29, 11), QColor(Qt::red));

    // A name that resolves to nothing still gives a usable object: drawing it paints no pixel, so
    // the centre keeps alpha 0.
    const VLStretchableImage missing(QStringLiteral("no-such-image"));
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        missing.drawInRect(painter, QRectF(0, 0, 30, 12));
    }
    EXPECT_EQ(picture.pixelColor(15, 6).alpha(), 0);
}

TEST(RoundedImageView, BorderTypeZeroDrawsTheImageInsideTheBorder)
{
    VLRoundedImageView view;
    view.resize(40, 40);
    view.setImage(vl_imageNamed(QStringLiteral("test-plain")));
    view.setBorderWidth(2);
    view.setBorderColor(Qt::blue);
    // With border type 0 the image is inset by half the border width on each side: 2 / 2 = 1,
    // which leaves 40 - 2 = 38.
    EXPECT_EQ(view.imageRect(), QRectF(1, 1, 38, 38));
    QImage picture = vl_paintedAlone(view);
    // A 1.5-pixel border: the outer pixel is the border's, the next one half border, then the image.
    EXPECT_EQ(picture.pixelColor(0, 20), QColor(Qt::blue));
    // Column 1 is half covered by the border, so blue and red both land near the middle of their
    // range. The limit of 80 leaves room for rounding in the antialiasing.
    const QColor half = picture.pixelColor(1, 20);
    EXPECT_GT(half.blue(), 80);
    EXPECT_GT(half.red(), 80);
    EXPECT_EQ(picture.pixelColor(2, 20), QColor(Qt::red));
    EXPECT_EQ(picture.pixelColor(20, 39), QColor(Qt::blue));

    view.setBorderType(1);
    // Type 1 gives the image the full bounds and lays the border over it, so column 1 is already
    // pure image.
    EXPECT_EQ(view.imageRect(), QRectF(0, 0, 40, 40));
    picture = vl_paintedAlone(view);
    EXPECT_EQ(picture.pixelColor(0, 20), QColor(Qt::blue)) << "a 1-pixel border over the image";
    EXPECT_EQ(picture.pixelColor(1, 20), QColor(Qt::red));

    view.setCornerRadius(10);
    picture = vl_paintedAlone(view);
    EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0) << "the corners are cut off";
}

TEST(RoundedImageView, RepaintsForItsObservedPropertiesOnly)
{
    VLRoundedImageView view;
    view.resize(40, 40);
    view.show();
    // The first exposure brings paint events of its own. They are waited for and drained before
    // the counter is installed, otherwise they would be counted as repaints.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    PaintCounter counter;
    view.installEventFilter(&counter);
    view.setBorderType(1);
    // Repaints are requested through the event queue, and Qt merges several pending requests into
    // one. Each setter therefore gets its own processEvents call, so that the count can be tied to
    // it.
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0) << "the border type is not observed";
    view.setBorderWidth(3);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
    // The total goes from 1 to 2, one further paint for the background colour.
    view.setBackgroundColor(Qt::white);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 2);
}

namespace {

// The smallest view model the avatar view is given here: an observable image that starts as the
// default avatar.
struct AvatarViewModel {
    rx::Property<VLImage> image{vantrelDefaultGravatarImage()};
};

}  // namespace

TEST(AvatarImageView, ShowsItsViewModelsImage)
{
    VLAvatarImageView view;
    EXPECT_EQ(view.cornerRadius(), 4);
    EXPECT_EQ(view.borderWidth(), 2);
    EXPECT_EQ(view.borderType(), 1u);
    auto model = std::make_shared<AvatarViewModel>();
    view.setViewModel(model);
    // Binding delivers the property's current value synchronously. No event loop runs between
    // setViewModel and this check.
    EXPECT_EQ(view.image().name(), QStringLiteral("tentrapod-gravatar")) << "the default avatar at once";
    model->image.set(vl_imageNamed(QStringLiteral("test-icon")));
    EXPECT_EQ(view.image().name(), QStringLiteral("test-icon"));
    auto other = std::make_shared<AvatarViewModel>();
    other->image.set(vl_imageNamed(QStringLiteral("test-plain")));
    view.setViewModel(other);
    EXPECT_EQ(view.image().name(), QStringLiteral("test-plain"));
    // Both models are still alive, so this change would reach the view if binding the second model
    // had not dropped the first subscription.
    model->image.set(vl_imageNamed(QStringLiteral("test-gear")));
    EXPECT_EQ(view.image().name(), QStringLiteral("test-plain")) << "the old view model no longer reaches the view";
    // A null view model is accepted and clears the image instead of leaving the last one in place.
    view.setViewModel(std::shared_ptr<AvatarViewModel>());
    EXPECT_TRUE(view.image().isNull());
}

TEST(OpaqueView, IsOpaqueOnlyWithSquareCorners)
{
    VLOpaqueView view;
    view.resize(20, 20);
    view.setBackgroundColor(Qt::darkRed);
    EXPECT_TRUE(view.isOpaque());
    // WA_OpaquePaintEvent tells Qt that the widget paints all its pixels, so nothing is erased
    // beneath it. That holds for square corners only, hence the flag must follow the corner
    // radius.
    EXPECT_TRUE(view.testAttribute(Qt::WA_OpaquePaintEvent));
    QImage picture = vl_paintedAlone(view);
    EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::darkRed));
    EXPECT_EQ(picture.pixelColor(19, 19), QColor(Qt::darkRed));

    view.setCornerRadius(3);
    EXPECT_FALSE(view.isOpaque());
    EXPECT_FALSE(view.testAttribute(Qt::WA_OpaquePaintEvent));
    picture = vl_paintedAlone(view);
    // Antialiasing may leave a trace of colour in the corner pixel, so a small alpha is allowed
    // instead of exactly 0.
    EXPECT_LT(picture.pixelColor(0, 0).alpha(), 20) << "at most the edge of the curve";
    EXPECT_EQ(picture.pixelColor(10, 10), QColor(Qt::darkRed));

    // An invalid colour falls back to the palette's window colour. The radius goes back to 0 as
    // well, so the view is square again.
    view.setBackgroundColor(QColor());
    view.setCornerRadius(0);
    EXPECT_EQ(vl_paintedAlone(view).pixelColor(10, 10), view.palette().color(QPalette::Window));
}

TEST(BoxView, IsWhiteWithLinesAlongTopAndBottom)
{
    VLBoxView view;
    view.resize(30, 20);
    const QImage picture = vl_paintedAlone(view);
    // Going through rgb() reduces the palette colour to plain 8-bit RGB, the same form that
    // pixel() gives below, so that the two can be compared for equality.
    const QColor line = QColor(view.palette().color(QPalette::Midlight).rgb());
    EXPECT_EQ(QColor(picture.pixel(15, 0)), line);
    EXPECT_EQ(QColor(picture.pixel(15, 19)), line);
    EXPECT_EQ(picture.pixelColor(15, 10), QColor(Qt::white));
}

TEST(NonInterpolatingImageView, ScalesPixelsWithoutSmoothing)
{
    QImage checker(2, 2, QImage::Format_ARGB32);
    checker.setPixelColor(0, 0, Qt::black);
    checker.setPixelColor(1, 0, Qt::white);
    checker.setPixelColor(0, 1, Qt::white);
    checker.setPixelColor(1, 1, Qt::black);
    // A ratio below 1 enlarges the image: 2 pixels / (1 / 20) = 40 logical units, so each source
    // pixel covers a 20 x 20 block.
    checker.setDevicePixelRatio(1.0 / 20);  // shown 40 x 40
    VLNonInterpolatingImageView view;
    view.resize(40, 40);
    view.setImage(checker);
    EXPECT_EQ(view.imageRect(), QRectF(0, 0, 40, 40));
    const QImage picture = vl_paintedAlone(view);
    // Row 10 lies in the upper row of blocks. Column 19 is the last of the black block and column
    // 20 the first of the white one, so smoothing would show up as grey in either.
    EXPECT_EQ(picture.pixelColor(19, 10), QColor(Qt::black)) << "a hard edge between the pixels";
    EXPECT_EQ(picture.pixelColor(20, 10), QColor(Qt::white));
}
