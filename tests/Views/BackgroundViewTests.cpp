/*
 * Draws a background view and reads single pixels to check its fill and its borders. The fill
 * depends on whether the window is active, so some tests open a second window to take the
 * activation away and wait for that before reading. The last test counts paint events instead of
 * pixels.
 */
#include "Views/VLBackgroundView.h"

#include "QtPrinters.h"
#include "Waiting.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// grab() renders the widget into an image, so the view need not be on the screen. The coordinates
// match those of the widget at a device pixel ratio of 1.
QColor pixel(QWidget &view, int x, int y)
{
    return view.grab().toImage().pixelColor(x, y);
}

}  // namespace

TEST(BackgroundView, OnlyABackgroundColourFillsBothStates)
{
    VLBackgroundView view;
    view.resize(40, 30);
    view.setBackgroundColor(Qt::darkCyan);
    view.show();
    EXPECT_EQ(pixel(view, 20, 15), QColor(Qt::darkCyan));
    QWidget other;
    other.show();
    other.activateWindow();
    // The pixel below proves something only once the view has really lost its activation.
    ASSERT_TRUE(waitUntil([&] { return !view.isActiveWindow(); }, 5));
    EXPECT_EQ(pixel(view, 20, 15), QColor(Qt::darkCyan));
}

TEST(BackgroundView, ActivationSwitchesTheFill)
{
    VLBackgroundView view;
    view.resize(40, 30);
    view.setBackgroundColor(Qt::white);
    view.setInactiveBackgroundColor(Qt::gray);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    EXPECT_EQ(pixel(view, 20, 15), QColor(Qt::white));
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(pixel(view, 20, 15), QColor(Qt::gray));
}

TEST(BackgroundView, BordersRunAlongTheirEdgesOnly)
{
    VLBackgroundView view;
    view.resize(40, 30);
    view.setBackgroundColor(Qt::white);
    // The margins are given as left, top, right, bottom. With a height of 30 the bottom line is
    // row 29.
    view.setBorderWidths(QMarginsF(0, 0, 0, 1));  // bottom
    EXPECT_EQ(pixel(view, 20, 29), QColor(Qt::white)) << "widths without a colour draw nothing";
    view.setBorderColor(Qt::black);
    EXPECT_EQ(pixel(view, 20, 29), QColor(Qt::black));
    EXPECT_EQ(pixel(view, 20, 28), QColor(Qt::white)) << "one pixel, the outermost row";
    EXPECT_EQ(pixel(view, 0, 15), QColor(Qt::white));
    EXPECT_EQ(pixel(view, 20, 0), QColor(Qt::white));

    // Replaces all the widths, so the earlier bottom line has to disappear too.
    view.setBorderWidths(QMarginsF(-1, 1, 0, 0));  // a negative left width, a top line
    EXPECT_EQ(pixel(view, 0, 15), QColor(Qt::white));
    EXPECT_EQ(pixel(view, 20, 0), QColor(Qt::black));
    EXPECT_EQ(pixel(view, 20, 29), QColor(Qt::white));
}

TEST(BackgroundView, SettingAPropertyRepaints)
{
    VLBackgroundView view;
    view.resize(40, 30);
    view.show();
    // Lets the first paints finish, so that the counter sees only those caused by the new widths.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    struct Counter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            // Lets the event go on to the view, which still paints itself.
            return false;
        }
    } counter;
    view.installEventFilter(&counter);
    view.setBorderWidths(QMarginsF(1, 1, 1, 1));
    ASSERT_TRUE(waitUntil([&] { return counter.paints > 0; }, 5));
}
