/*
 * Checks the notification overlay through its controller: delayed shows, the panel's layout, and
 * how the overlay attaches to and leaves its host view. Each test builds a Screen, whose
 * controller takes its delays from a test scheduler, so delayed shows happen only as the test
 * advances that clock. Calls without animation can be checked at once, while the animated hide and
 * show needs a wait for its end state. Shows and hides may overlap, and several tests fix which
 * one wins.
 */
#include "Views/VLNotificationView.h"
#include "Views/VLTentraActivityIndicatorView.h"
#include "Views/VLViewController.h"

#include "QtPrinters.h"
#include "Waiting.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

struct Screen {
    std::shared_ptr<rx::TestScheduler> clock = std::make_shared<rx::TestScheduler>();
    VLViewController controller;
    Screen()
    {
        // The scheduler is set before the first show, so that no delay is timed by another clock.
        controller.setNotificationScheduler(clock);
        controller.view()->resize(400, 300);
        controller.view()->show();
    }
    VLNotificationView *overlay() { return controller.notificationView(); }
};

double opacityOf(QWidget *panel)
{
    // The cast is unchecked: the panel must carry an opacity effect, as the overlay's panel does
    // here.
    return static_cast<QGraphicsOpacityEffect *>(panel->graphicsEffect())->opacity();
}

}  // namespace

TEST(NotificationOverlay, ADelayedShowCancelledByHideNeverShows)
{
    Screen screen;
    screen.controller.showNotificationWithText(QString(), true, 0.3, true);
    EXPECT_TRUE(screen.controller.hasPendingDelayedNotification());
    screen.clock->advanceBy(0.2);
    // The hide comes at 0.2 s, before the show is due at 0.3 s. The clock then runs well past that
    // time to prove that the show was dropped, not just late.
    screen.controller.hideNotification(true);
    screen.clock->advanceBy(1.0);
    EXPECT_FALSE(screen.overlay()->modelVisibility());
    EXPECT_FALSE(screen.overlay()->visible());
    EXPECT_FALSE(screen.controller.hasPendingDelayedNotification());
}

TEST(NotificationOverlay, TwoDelayedShowsShowOnceAfterTheSecondDelay)
{
    Screen screen;
    std::vector<bool> states;
    // The signal sends the current value on subscribing, which accounts for the leading false in
    // the expected list. A second true would mean that both delayed calls had shown the overlay.
    screen.overlay()->visibleSignal().subscribeNext([&](const bool &visible) { states.push_back(visible); });
    screen.controller.showNotificationWithText(QStringLiteral("Pushing"), true, 0.3, false);
    screen.clock->advanceBy(0.2);
    screen.controller.showNotificationWithText(QStringLiteral("Pushing"), true, 0.3, false);
    screen.clock->advanceBy(0.2);
    EXPECT_FALSE(screen.overlay()->visible()) << "0.4 s after the first call, 0.2 s after the second";
    // Now at 0.5 s, which is the second call's 0.2 s plus its delay of 0.3 s.
    screen.clock->advanceBy(0.1);
    EXPECT_TRUE(screen.overlay()->visible());
    screen.clock->advanceBy(1.0);
    EXPECT_EQ(states, (std::vector<bool>{false, true}));
    EXPECT_EQ(screen.overlay()->hostView(), screen.controller.view());
}

TEST(NotificationOverlay, PanelSizesFollowItsContent)
{
    Screen screen;
    VLNotificationView *overlay = screen.overlay();
    const QSize spinner = overlay->activityIndicator()->sizeHint();

    screen.controller.showNotificationWithText(QString(), true, false);
    // A null text takes no room and drops the gap as well, so the panel is the spinner plus
    // margins of 12 in width and 20 in height.
    EXPECT_EQ(overlay->textSize(), QSize(0, 0));
    EXPECT_EQ(overlay->verticalSpacing(), 0);
    EXPECT_EQ(overlay->HUDView()->size(), spinner + QSize(12, 20));
    EXPECT_EQ(overlay->HUDView()->geometry().center(), overlay->rect().center());
    EXPECT_DOUBLE_EQ(opacityOf(overlay->HUDView()), 1.0);

    // A show while visible only changes text and spinner; the panel resizes around them.
    screen.controller.showNotificationWithText(QStringLiteral("Publishing"), true, false);
    const QSize text = overlay->textSize();
    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(overlay->verticalSpacing(), 6);
    // The wider of the two parts sets the width, and the heights add up with the gap. A text of 60
    // x 14 over a spinner of 32 x 32 would give 72 x 72.
    EXPECT_EQ(overlay->HUDView()->size(),
              QSize(std::max(text.width(), spinner.width()) + 12, text.height() + 6 + spinner.height() + 20));
    const QRect spinnerFrame = overlay->activityIndicator()->geometry();
    const QRect labelFrame = overlay->labelField()->geometry();
    // QRect::bottom() is top + height - 1, hence the extra 1. A spinner ending at 41 with a label
    // starting at 48 is 48 - 41 - 1 = 6 apart.
    EXPECT_EQ(labelFrame.top() - spinnerFrame.bottom() - 1, 6) << "spinner above the text, 6 apart";

    // Without a spinner the gap and the spinner's height both go, though the overlay was visible
    // with them a moment ago.
    screen.controller.showNotificationWithText(QStringLiteral("Publishing"), false);
    EXPECT_EQ(overlay->HUDView()->size(), text + QSize(12, 20));
    EXPECT_EQ(overlay->labelField()->geometry().center(), QRect(QPoint(), overlay->HUDView()->size()).center());
}

TEST(NotificationOverlay, HiddenPanelSitsAQuarterBelowWithoutOpacityAndTheHostIsLetGo)
{
    Screen screen;
    VLNotificationView *overlay = screen.overlay();
    screen.controller.showNotificationWithText(QStringLiteral("Merging"), false);
    // Taken before hiding, because the hide moves the panel itself.
    const QRect shown = overlay->HUDView()->geometry();
    screen.controller.hideNotification(false);
    // The division is in whole pixels, so a panel 34 high moves down by 8.
    EXPECT_EQ(overlay->HUDView()->geometry(), shown.translated(0, shown.height() / 4));
    EXPECT_DOUBLE_EQ(opacityOf(overlay->HUDView()), 0.0);
    EXPECT_EQ(overlay->hostView(), nullptr);
    // The overlay is still used after losing its parent, so its lifetime must not hang on the host
    // view.
    EXPECT_EQ(overlay->parentWidget(), nullptr);
}

TEST(NotificationOverlay, FollowsItsHostWhenResized)
{
    Screen screen;
    screen.controller.showNotificationWithText(QStringLiteral("Renaming"), false);
    // The resize alone must move the overlay and centre the panel again; no further show or layout
    // call follows.
    screen.controller.view()->resize(600, 500);
    EXPECT_EQ(screen.overlay()->geometry(), screen.controller.view()->rect());
    EXPECT_EQ(screen.overlay()->HUDView()->geometry().center(), QRect(0, 0, 600, 500).center());
}

TEST(NotificationOverlay, AShowAfterAnAnimatedHideIsNotUndoneByItsCleanUp)
{
    Screen screen;
    VLNotificationView *overlay = screen.overlay();
    screen.controller.showNotificationWithText(QStringLiteral("Deleting"), false);
    // An animated hide lets go of the host when it ends. The new show starts before that, so a
    // late clean-up would detach an overlay that is meant to be visible.
    screen.controller.hideNotification(true);
    screen.controller.showNotificationWithText(QStringLiteral("Deleting"), true);
    // Visibility alone could be true while the panel is still fading in. Waiting for an opacity of
    // exactly 1.0 as well means that the checks run on the final state.
    ASSERT_TRUE(waitUntil([&] { return overlay->visible() && opacityOf(overlay->HUDView()) == 1.0; }, 5.0));
    EXPECT_EQ(overlay->hostView(), screen.controller.view());
    EXPECT_TRUE(overlay->isVisible());
}

TEST(NotificationOverlay, DisappearingHidesTheOverlayAtOnce)
{
    Screen screen;
    screen.controller.showNotificationWithText(QStringLiteral("Committing"), false);
    screen.controller.viewWillDisappear(false);
    EXPECT_FALSE(screen.overlay()->visible());
}
