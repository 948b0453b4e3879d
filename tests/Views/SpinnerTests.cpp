/*
 * Checks the spinner's animation against a test scheduler, so that frames come only as the clock
 * is advanced. Most tests start the spinner, advance to a point between two ticks and compare the
 * indices sent by frameShown, or look at the pixmap that is on display. The animation begins at
 * index 1, moves on every 0.1 s and wraps after the last frame.
 */
#include "Views/VLTentraActivityIndicatorView.h"

#include "QtPrinters.h"

#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

std::vector<int> shownFrames(const QSignalSpy &spy)
{
    std::vector<int> frames;
    // The signal's first argument is the frame's index, counted from 0.
    for (const auto &arguments : spy)
        frames.push_back(arguments.at(0).toInt());
    return frames;
}

}  // namespace

TEST(Spinner, ShowsTheSecondFrameFirstAndOneMoreEveryTenthOfASecond)
{
    auto clock = std::make_shared<rx::TestScheduler>();
    VLTentraActivityIndicatorView spinner(0, nullptr, clock);
    // The spy is connected before the start, so that the first frame cannot be missed.
    QSignalSpy frames(&spinner, &VLTentraActivityIndicatorView::frameShown);
    spinner.startAnimating();
    clock->advanceBy(0.35);
    // Indices 1 to 4: the frames numbered 2 to 5.
    EXPECT_EQ(shownFrames(frames), (std::vector<int>{1, 2, 3, 4}));
    // Now at 0.75 s: the ticks at 0.4, 0.5, 0.6 and 0.7 add four frames. After index 7 the eight
    // frames begin again at 0.
    clock->advanceBy(0.4);
    EXPECT_EQ(shownFrames(frames), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 0}));
}

TEST(Spinner, StartingTwiceRunsOneAnimationAndStoppingFreezesIt)
{
    auto clock = std::make_shared<rx::TestScheduler>();
    VLTentraActivityIndicatorView spinner(1, nullptr, clock);
    EXPECT_EQ(spinner.animationImageBaseName(), QStringLiteral("tentrapod-spinner-black"));
    QSignalSpy frames(&spinner, &VLTentraActivityIndicatorView::frameShown);
    spinner.startAnimating();
    spinner.startAnimating();
    clock->advanceBy(0.25);
    // Ticks at 0, 0.1 and 0.2 s give three frames. A second animation running alongside would have
    // added frames of its own.
    EXPECT_EQ(shownFrames(frames), (std::vector<int>{1, 2, 3}));
    spinner.stopAnimating();
    // The key identifies the pixmap's content, so an equal key later shows that stopping neither
    // cleared nor replaced the picture.
    const qint64 shown = spinner.imageView()->pixmap().cacheKey();
    clock->advanceBy(1.0);
    EXPECT_EQ(frames.size(), 3);
    EXPECT_EQ(spinner.imageView()->pixmap().cacheKey(), shown) << "the last frame stays";
}

TEST(Spinner, CustomFramesFromTheSecondOn)
{
    auto clock = std::make_shared<rx::TestScheduler>();
    VLTentraActivityIndicatorView spinner(0, nullptr, clock);
    QList<VLImage> custom =
        VLTentraActivityIndicatorView::frameImagesWithBaseName(QStringLiteral("tentrapod-spinner-black"));
    spinner.startAnimatingWithFrameImages(custom);
    clock->advanceBy(0.05);
    // At 0.05 s only the first tick has passed, so the custom frame at index 1 is on display, not
    // the one at index 0.
    EXPECT_EQ(spinner.imageView()->pixmap().toImage(), custom.at(1).pixmap(spinner.devicePixelRatioF()).toImage());
}

TEST(Spinner, StaysCentredAtItsNaturalSize)
{
    auto clock = std::make_shared<rx::TestScheduler>();
    VLTentraActivityIndicatorView spinner(0, nullptr, clock);
    const QSize natural = spinner.images().first().size();
    EXPECT_EQ(spinner.sizeHint(), natural);
    spinner.resize(100, 60);
    spinner.show();
    EXPECT_EQ(spinner.imageView()->size(), natural);
    // The image view is not stretched to the 100 x 60 spinner. The spare room is halved on each
    // side, rounded to whole pixels.
    EXPECT_EQ(spinner.imageView()->geometry().topLeft(),
              QPoint((100 - natural.width()) / 2, (60 - natural.height()) / 2));
}

TEST(SpinnerDeathTest, AnUnknownStyleIsAProgrammingError)
{
    // The statement runs in a child process that has to die with this message. The text is a
    // regular expression, so the parentheses are escaped to match literally.
    EXPECT_DEATH(VLTentraActivityIndicatorView(2), "Style \\(2\\) isn't a recognized value.");
}
