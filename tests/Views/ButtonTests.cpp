/*
 * Checks the buttons and hover-tracking views by sending them mouse, key, enter and leave events
 * and comparing the state, images, titles, colours and action calls that follow. Events go
 * straight to a widget, so a test shows a window only where exposure or activation matters, and
 * waits for it before going on. For hovering, recordHovering subscribes to a widget's changes,
 * hoverOver plays one visit of the pointer, and the collected values are compared with the
 * expected list. The moc include at the end is needed because Target declares Q_OBJECT in a source
 * file.
 */
#include "Views/VLCustomButton.h"
#include "Views/VLHoverableButton.h"
#include "Views/VLHoverableView.h"
#include "Views/VLLabel.h"
#include "Views/VLTextButton.h"

#include "Views/VLViewExtensions.h"

#include "QtPrinters.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using S = VLCustomButton::State;

// Which title the button shows in a state, given the states that have one of their own.
struct FallbackCase {
    // States are plain ints so that a case can also ask for 3, which the test uses as a state that
    // cannot hold a title.
    std::vector<int> statesWithTitle;
    int state;
    QString expected;
};

// The state's number is part of the title, so an expected value tells where it came from:
// titleOf(1) can only be the selected state's title.
QString titleOf(int state)
{
    return QStringLiteral("title %1").arg(state);
}

// Receives a button's action.
class Target : public QObject {
    Q_OBJECT
public:
    int calls = 0;
public Q_SLOTS:
    void buttonClicked(VLCustomButton *) { ++calls; }
};

}  // namespace

TEST(CustomButton, StatesFallBackFromOnToSelectedToNormal)
{
    // With titles for normal and selected, on gives title 1; with normal alone it gives title 0.
    // With titles for normal and on, selected gives title 0, so the fallback runs down from on and
    // does not climb from selected to on.
    const std::vector<FallbackCase> cases = {
        {{S::VLCustomButtonStateNormal}, S::VLCustomButtonStateOn, titleOf(0)},
        {{S::VLCustomButtonStateNormal}, S::VLCustomButtonStateSelected, titleOf(0)},
        {{S::VLCustomButtonStateNormal, S::VLCustomButtonStateSelected}, S::VLCustomButtonStateOn, titleOf(1)},
        {{S::VLCustomButtonStateNormal, S::VLCustomButtonStateSelected, S::VLCustomButtonStateOn},
         S::VLCustomButtonStateOn,
         titleOf(2)},
        {{S::VLCustomButtonStateNormal, S::VLCustomButtonStateOn}, S::VLCustomButtonStateSelected, titleOf(0)},
        {{S::VLCustomButtonStateNormal, S::VLCustomButtonStateSelected, S::VLCustomButtonStateOn},
         S::VLCustomButtonStateNormal,
         titleOf(0)},
        {{S::VLCustomButtonStateNormal, S::VLCustomButtonStateSelected}, 3, titleOf(0)},
    };
    for (const FallbackCase &c : cases) {
        // A new button for each case, since titles left from the case before would hide a missing
        // fallback.
        VLCustomButton button;
        for (const int state : c.statesWithTitle)
            button.setTitle(titleOf(state), state);
        // A title set for state 3 must change no lookup. In the last case state 3 itself is read,
        // and it gives title 0 rather than this text.
        button.setTitle(QStringLiteral("ignored"), 3);
        EXPECT_EQ(button.titleForState(c.state), c.expected) << "state " << c.state;
    }

    // The current state: selected wins over on.
    VLCustomButton button;
    // Normal and selected get different images and on gets none, so the name of the current image
    // shows which state supplied it.
    button.setImage(vl_imageNamed(QStringLiteral("test-icon")), S::VLCustomButtonStateNormal);
    button.setImage(vl_imageNamed(QStringLiteral("test-gear")), S::VLCustomButtonStateSelected);
    button.setOn(true);
    EXPECT_EQ(button.currentState(), S::VLCustomButtonStateOn);
    EXPECT_EQ(button.currentImage().name(), QStringLiteral("test-gear"))
        << "on without its own image shows the selected one";
    // Both flags are set now, and the state reported is selected. Clearing both below brings back
    // the normal image.
    button.setSelected(true);
    EXPECT_EQ(button.currentState(), S::VLCustomButtonStateSelected);
    button.setSelected(false);
    button.setOn(false);
    EXPECT_EQ(button.currentImage().name(), QStringLiteral("test-icon"));
    EXPECT_EQ(button.name(), QStringLiteral("test-icon")) << "without a background image the image names the button";
    // Once there is a background image, its name replaces the image's name as the name of the
    // button.
    button.setBackgroundImage(VLStretchableImage(QStringLiteral("test-button")), S::VLCustomButtonStateNormal);
    EXPECT_EQ(button.name(), QStringLiteral("test-button"));
}

TEST(CustomButton, AToggleFlipsBeforeItsActionRuns)
{
    VLCustomButton button;
    // With a size of 80 x 24 the clicks at (40, 12) land in the middle.
    button.resize(80, 24);
    button.setBehavior(VLCustomButton::VLCustomButtonBehaviorToggle);
    std::vector<bool> seen;
    // The block reads isOn() at the moment it runs, so the list shows whether the flip came before
    // the action or after it.
    button.setActionBlock([&](VLCustomButton *sender) { seen.push_back(sender->isOn()); });
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(40, 12));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(40, 12));
    // The button starts off: the first click turns it on and records true, the second records
    // false. An action that ran before the flip would record false, then true.
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_FALSE(button.isSelected());
    EXPECT_FALSE(button.isTracking());

    // Momentary: on changes only from outside.
    button.setBehavior(VLCustomButton::VLCustomButtonBehaviorMomentary);
    // The third click still calls the block, so there are three records, but the button stays off.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(40, 12));
    EXPECT_FALSE(button.isOn());
    EXPECT_EQ(seen.size(), 3u);
}

TEST(CustomButton, PressingTracksAndAReleaseOutsideDoesNothing)
{
    VLCustomButton button;
    button.resize(80, 24);
    button.setBehavior(VLCustomButton::VLCustomButtonBehaviorToggle);
    int calls = 0;
    button.setActionBlock([&](VLCustomButton *) { ++calls; });

    // Only a press starts tracking, so this release must not count as a click although it lies
    // inside.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(40, 12));
    EXPECT_EQ(calls, 0) << "a release without a press";

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(40, 12));
    // While the mouse button is held down inside, the press shows as the selected state.
    EXPECT_TRUE(button.isSelected());
    EXPECT_TRUE(button.isTracking());
    EXPECT_EQ(button.currentState(), S::VLCustomButtonStateSelected);
    // Built by hand so that the event carries the held left button, which makes it a drag. At x =
    // 200 it is well outside the width of 80.
    QMouseEvent dragOut(QEvent::MouseMove, QPointF(200, 12), button.mapToGlobal(QPointF(200, 12)), Qt::NoButton,
                        Qt::LeftButton, {});
    QApplication::sendEvent(&button, &dragOut);
    EXPECT_FALSE(button.isSelected()) << "dragged outside";
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(200, 12));
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(button.isOn());
    // The release ends the tracking even outside, where it neither toggles nor calls the block.
    EXPECT_FALSE(button.isTracking());
}

TEST(CustomButton, TheBlockWinsOverTheTarget)
{
    VLCustomButton button;
    button.resize(80, 24);
    Target target;
    button.setTarget(&target);
    // The action is the bare name of the slot, without its parameter list.
    button.setAction("buttonClicked");
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(40, 12));
    EXPECT_EQ(target.calls, 1);
    int blockCalls = 0;
    // The target stays set, so the next click could reach both. Its count staying at 1 shows that
    // the block replaces it.
    button.setActionBlock([&](VLCustomButton *) { ++blockCalls; });
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(40, 12));
    EXPECT_EQ(blockCalls, 1);
    EXPECT_EQ(target.calls, 1);
    // Space clicks it too, as any button.
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(blockCalls, 2);
}

TEST(CustomButton, HiddenAndNearlyTransparentButtonsLetClicksThrough)
{
    QWidget parent;
    parent.resize(200, 100);
    auto *button = new VLCustomButton(&parent);
    button->setGeometry(20, 20, 80, 24);
    // The point is in the parent's coordinates, as hitTest expects: the button covers x 20 to 99
    // and y 20 to 43, so (50, 30) is inside and (150, 30) is not. The parent is not shown, so a
    // hit does not depend on being visible on screen.
    const QPoint inside(50, 30);
    EXPECT_TRUE(button->hitTest(inside));
    EXPECT_EQ(parent.childAt(inside), button);
    EXPECT_FALSE(button->hitTest(QPoint(150, 30)));
    // The limit itself is too transparent: 0.1 lets the click through and 0.11 takes it. childAt
    // must agree with hitTest in both cases.
    button->setAlphaValue(0.1);
    EXPECT_FALSE(button->hitTest(inside));
    EXPECT_NE(parent.childAt(inside), button);
    button->setAlphaValue(0.11);
    EXPECT_TRUE(button->hitTest(inside));
    EXPECT_EQ(parent.childAt(inside), button);
    // The alpha is still 0.11, so hiding alone causes the miss.
    button->hide();
    EXPECT_FALSE(button->hitTest(inside));
}

TEST(CustomButton, LaysOutItsImageAndTitleAtEveryDraw)
{
    VLCustomButton button;
    button.resize(100, 30);
    button.setImage(vl_imageNamed(QStringLiteral("test-icon")), S::VLCustomButtonStateNormal);  // 12 x 12
    button.setImagePlacement(VLCustomButton::VLCustomButtonImagePlacementLeft);
    button.setImagePadding(QPointF(6, 0));
    button.setTitle(QStringLiteral("Sync"), S::VLCustomButtonStateNormal);
    // grab() paints the widget, and the layout is done while painting. Without it the geometry
    // checked below would not be up to date.
    button.grab();
    // The padding gives x = 6, and centring gives y = (30 - 12) / 2 = 9.
    EXPECT_EQ(button.imageView()->geometry(), QRect(6, 9, 12, 12));
    EXPECT_EQ(button.label()->text(), QStringLiteral("Sync"));
    EXPECT_EQ(button.text(), QStringLiteral("Sync")) << "the title is the accessible name";

    button.setImagePlacement(VLCustomButton::VLCustomButtonImagePlacementRight);
    // On the right the padding is negative to move the image inwards. Its right edge ends at 100 -
    // 6 = 94; QRect::right() is one less than that edge, hence the + 1 below.
    button.setImagePadding(QPointF(-6, 0));
    button.setTitle(QString(), S::VLCustomButtonStateNormal);
    button.grab();
    EXPECT_EQ(button.imageView()->geometry().right() + 1, 100 - 6);
    EXPECT_EQ(button.label()->text(), QStringLiteral("Sync")) << "no title leaves the last one";
    // The height depends on the font, so it is read from the label and only the centring is
    // checked.
    const int labelHeight = button.label()->height();
    EXPECT_EQ(button.label()->geometry(), QRect(0, (30 - labelHeight) / 2, 100, labelHeight));
}

TEST(CustomButton, TheNormalBackgroundImageAloneDoesNotRedraw)
{
    VLCustomButton button;
    button.resize(80, 24);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    // Handles the paints still waiting from showing the window, so that the counter starts after
    // them.
    QCoreApplication::processEvents();
    struct Counter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // Adds 1 for a paint event and 0 for others. Returning false lets the event go on to
            // the button.
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    button.installEventFilter(&counter);
    button.setBackgroundImage(VLStretchableImage(QStringLiteral("test-button")), S::VLCustomButtonStateNormal);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    button.setOn(true);
    QCoreApplication::processEvents();
    // At least one, as the number of paints for one change is up to the platform.
    EXPECT_GE(counter.paints, 1);
}

namespace {

// Sends the pointer's events straight to the widget: in, three moves, out.
void hoverOver(QWidget &widget)
{
    const QPointF local(5, 5);
    QEnterEvent enter(local, local, widget.mapToGlobal(local));
    QApplication::sendEvent(&widget, &enter);
    for (int i = 0; i < 3; ++i) {
        // The moves go to (6, 5), (7, 5) and (8, 5), inside even the 40 x 40 views. They must not
        // add further values to the hovering.
        const QPointF point(6 + i, 5);
        QMouseEvent move(QEvent::MouseMove, point, widget.mapToGlobal(point), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(&widget, &move);
    }
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
}

// A template because views and buttons are both passed in; it needs only hovering() and
// isHovering() from them.
template <class W>
std::vector<bool> recordHovering(W &widget)
{
    std::vector<bool> seen;
    auto subscription = widget.hovering().changes().subscribeNext([&](bool value) { seen.push_back(value); });
    EXPECT_FALSE(widget.isHovering());
    hoverOver(widget);
    // The subscriber holds a reference to the local list, so it must be gone before the function
    // returns.
    subscription.dispose();
    return seen;
}

}  // namespace

TEST(HoverTracking, EnterThreeMovesAndExitGiveOneTrueAndOneFalse)
{
    VLHoverableView view;
    view.setGeometry(300, 300, 40, 40);  // away from the pointer, which would enter it
    view.show();
    view.activateWindow();
    // The view counts the pointer only in the active window, and activation arrives some time
    // after the request.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    EXPECT_EQ(recordHovering(view), (std::vector<bool>{true, false}));

    VLHoverableButton button(QStringLiteral("Update"));
    button.resize(80, 30);
    EXPECT_EQ(recordHovering(button), (std::vector<bool>{true, false})) << "a button tracks in any window";
}

TEST(HoverTracking, AViewCountsThePointerOnlyInTheActiveWindow)
{
    VLHoverableView view;  // not shown, so not in the active window
    view.resize(40, 40);
    // The list is empty: the leave must not report false either when no true came before it.
    EXPECT_EQ(recordHovering(view), std::vector<bool>{});
}

TEST(TextButton, TheTitleTakesTheHoverColourWhileHovered)
{
    VLTextButton button(QStringLiteral("Show"));
    button.resize(80, 24);
    button.setTextColor(Qt::darkGray);
    EXPECT_EQ(vl_buttonTextColor(&button), QColor(Qt::darkGray));

    const QPointF local(5, 5);
    QEnterEvent enter(local, local, button.mapToGlobal(local));
    QApplication::sendEvent(&button, &enter);
    EXPECT_TRUE(button.isHovering());
    EXPECT_EQ(vl_buttonTextColor(&button), QColor(Qt::darkGray)) << "no hover colour: the normal one stays";
    // The pointer is already inside, so the new colour must show at once, without another enter
    // event.
    button.setHoverTextColor(Qt::blue);
    EXPECT_EQ(vl_buttonTextColor(&button), QColor(Qt::blue));
    // Setting the text must not bring back the normal colour.
    button.setText(QStringLiteral("Hide"));
    EXPECT_EQ(vl_buttonTextColor(&button), QColor(Qt::blue)) << "a new title while hovered";

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
    EXPECT_EQ(vl_buttonTextColor(&button), QColor(Qt::darkGray));
    button.setHoverTextColor(Qt::red);
    EXPECT_EQ(vl_buttonTextColor(&button), QColor(Qt::darkGray)) << "nothing changes until the pointer enters";
}

#include "ButtonTests.moc"
