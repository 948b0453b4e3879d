/*
 * Checks the view toolkit's controls and popovers by driving them with simulated mouse, keyboard
 * and focus events and comparing their geometry, signals and painted pixels. Layout is read
 * through sizeHint() and the rect methods, while drawing is judged by grabbing a widget into an
 * image and reading pixels from it. Cases that depend on focus or on screen positions first show a
 * window and wait until it is exposed or active, because neither is settled before that. Each case
 * builds its own widgets, so the cases share no state and need no order among themselves.
 */
#include "Views/VLDisclosureButton.h"
#include "Views/VLPopUpSegmentedControl.h"
#include "Views/VLPopover.h"
#include "Views/VLSearchField.h"
#include "Views/VLSegmentedControl.h"
#include "Views/VLTintedPopUpButton.h"
#include "Views/VLToolTipViewController.h"

#include "Style/VLColorCatalog.h"
#include "Extensions/VLNumberFormatterExtensions.h"

#include "QtPrinters.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

// The width is the title's advance plus 8, and the arrow adds 2 + 8 to it only in part: with the
// arrow off just the last 8 goes, and the height stays 18.
TEST(DisclosureButton, ItsWidthFollowsTheCountAndTheArrow)
{
    // The button is never shown here; the size hint and the rects are computed without a window.
    VLDisclosureButton button;
    button.setCountOfFiles(7);
    const int small = button.sizeHint().width();
    button.setCountOfFiles(1234);
    EXPECT_EQ(button.text(), vl_sharedDecimalFormatter().toString(1234)) << "grouped by the locale";
    // The advance is fractional while the size hint is whole, so it is rounded up; rounding down
    // could clip the last digit.
    const double titleWidth = std::ceil(QFontMetricsF(button.font()).horizontalAdvance(button.text()));
    EXPECT_EQ(button.sizeHint(), QSize(int(titleWidth) + 8 + 2 + 8, 18));
    EXPECT_GT(button.sizeHint().width(), small);

    button.resize(button.sizeHint());
    // The arrow's box is 4 by 5 and ends 5 pixels before the right edge: it starts at width - 9,
    // and from 6.5 to 11.5 its middle is 9, half the height of 18.
    EXPECT_EQ(button.indicatorRect(), QRectF(button.width() - 1 - 4 - 4, 6.5, 4, 5));
    // The title leaves 5 pixels free on either side, which is where the 10 comes from.
    EXPECT_EQ(button.titleRect(), QRectF(5, 1, button.width() - 10, 17));
    button.setShowsDisclosureArrow(false);
    EXPECT_EQ(button.sizeHint(), QSize(int(titleWidth) + 8 + 2, 18));
    EXPECT_TRUE(button.indicatorRect().isEmpty());
}

TEST(DisclosureButton, PressingDarkensTheBezelAndAClickTurnsTheArrow)
{
    VLDisclosureButton button;
    button.setCountOfFiles(3);
    button.resize(button.sizeHint());
    // Pixel (2, 9) lies at half height and left of the title, which starts at x 5, so it shows the
    // bezel and no digit.
    const QColor normal = button.grab().toImage().pixelColor(2, 9);
    button.setDown(true);
    const QColor pressed = button.grab().toImage().pixelColor(2, 9);
    button.setDown(false);
    EXPECT_LT(pressed.lightness(), normal.lightness());
    // Lightness ignores alpha, so the alpha is compared too: a bezel that merely became more
    // transparent must not pass as a darker one.
    EXPECT_GE(pressed.alpha(), normal.alpha());

    EXPECT_FALSE(button.isChecked());
    // Taken after the button is released and still unchecked, so the arrow's direction is what the
    // click changes.
    const QImage before = button.grab().toImage();
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(5, 9));
    EXPECT_TRUE(button.isChecked());
    // Pointing down, the arrow's base runs along the top: its upper right corner turns white.
    const QPointF cornerPoint = button.indicatorRect().center() + QPointF(1.5, -1.5);
    // The arrow's middle is (width - 7, 9), so the point is (width - 5.5, 7.5) and the pixel
    // holding it is (width - 6, 7). Rounding down picks the pixel that contains the point.
    const QPoint corner(int(std::floor(cornerPoint.x())), int(std::floor(cornerPoint.y())));
    // The margin of 60 lightness steps asks for a clear change from background to arrow, not a
    // small difference in edge smoothing.
    EXPECT_GT(button.grab().toImage().pixelColor(corner).lightness(), before.pixelColor(corner).lightness() + 60);
}

TEST(SearchField, IsTwentySevenHighWithTheTextBetweenTheArtworksEnds)
{
    QWidget window;
    auto *field = new VLSearchField(&window);
    // A height of 20 is asked for on purpose: the field keeps the position and width but imposes
    // its own height of 27.
    field->setGeometry(10, 10, 200, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(field->geometry(), QRect(10, 10, 200, 27));
    EXPECT_TRUE(field->searchButtonRectForBounds(field->rect()).isEmpty()) << "no magnifier";
    const QRect cancel = field->cancelButtonRectForBounds(field->rect());
    EXPECT_EQ(cancel.width(), 14);
    // The text starts 8 pixels in and stops where the 14 pixel cancel button begins, leaving 200 -
    // 8 - 14 = 178. It is moved down by 6 without losing height.
    EXPECT_EQ(field->searchTextRectForBounds(QRect(0, 0, 200, 27)), QRect(8, 6, 200 - 8 - 14, 27));
    EXPECT_EQ(field->cancelButton()->geometry(), cancel);

    field->setText(QStringLiteral("vantrel"));
    // The cancel button follows the text: it appears once there is some, and its click clears the
    // text, which hides it again.
    EXPECT_FALSE(field->cancelButton()->isHidden());
    QTest::mouseClick(field->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(field->cancelButton()->isHidden());
}

TEST(SearchField, DrawsTheFocusBorderWhileEdited)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *field = new VLSearchField;
    auto *other = new QLineEdit;
    layout->addWidget(field);
    layout->addWidget(other);
    window.show();
    window.activateWindow();
    // Keyboard focus reaches a widget only in the active window, so being exposed would not be
    // enough here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Both images must have loaded; with null images the comparisons below would say nothing about
    // the border.
    ASSERT_FALSE(VLSearchField::backgroundImage().isNull());
    ASSERT_FALSE(VLSearchField::focusedBackgroundImage().isNull());
    // The line edit takes the focus first, so that the field surely starts without it whatever
    // activation gave the focus to.
    other->setFocus();
    // Addresses are compared, not pixels, so the accessors must return references to the same
    // shared images each time.
    EXPECT_EQ(&field->currentBackgroundImage(), &VLSearchField::backgroundImage());
    const QImage unfocused = field->grab().toImage();
    field->setFocus();
    EXPECT_EQ(&field->currentBackgroundImage(), &VLSearchField::focusedBackgroundImage());
    EXPECT_NE(field->grab().toImage(), unfocused);
    other->setFocus();
    // Losing the focus must bring back exactly the first picture, with nothing of the border left
    // behind.
    EXPECT_EQ(field->grab().toImage(), unfocused);

    // The placeholder keeps its small font whatever the field's.
    QFont large = field->font();
    large.setPointSize(30);
    field->setFont(large);
    EXPECT_LT(VLSearchField::placeholderFont().pointSizeF(), 30);
}

TEST(SearchField, ThePlaceholderIsTallEnoughToRead)
{
    // The sidebar's filter field: the placeholder's ink, from the top of "l" to the foot of "p",
    // measured against the same field without it. At the small system size of 11 pixels it is 10
    // pixels high; two points under a small desktop font left 9.
    VLSearchField field;
    field.resize(200, 27);
    // This picture of the bare field is the reference; a pixel that differs from it in the second
    // picture counts as ink.
    const QImage empty = field.grab().toImage();
    field.setPlaceholderText(QStringLiteral("Filter Repositories"));
    const QImage shown = field.grab().toImage();
    // The loop reads both pictures at the same coordinates, so they must be equal in size.
    ASSERT_EQ(empty.size(), shown.size());
    // -1 means no differing row was found yet. Rows are visited from top to bottom, so the first
    // hit fixes the top and the last one leaves the bottom.
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixel(x, y) == empty.pixel(x, y))
                continue;
            if (top < 0)
                top = y;
            bottom = y;
        }
    }
    ASSERT_GE(top, 0) << "no placeholder drawn";
    // Both rows belong to the ink, hence the + 1: ink from row 8 to row 17 is 17 - 8 + 1 = 10
    // pixels high.
    EXPECT_GE(bottom - top + 1, 10) << "the placeholder's ink is " << bottom - top + 1 << " pixels high";
    EXPECT_EQ(QFontInfo(VLSearchField::placeholderFont()).pixelSize(), 11);
}

TEST(SegmentedControl, SelectsWithTheMouseAndTheKeyboard)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *control = new VLSegmentedControl;
    layout->addWidget(control);
    control->setSegmentCount(3);
    control->setLabel(QStringLiteral("Changes"), 0);
    control->setLabel(QStringLiteral("History"), 1);
    control->setLabel(QStringLiteral("Branches"), 2);
    control->setSelectedSegment(0);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The spy is attached after the initial selection, so it counts only what the mouse and the
    // keyboard cause.
    QSignalSpy selected(control, &VLSegmentedControl::segmentSelected);

    QTest::mouseClick(control, Qt::LeftButton, {}, control->segmentRect(2).center().toPoint());
    EXPECT_EQ(control->selectedSegment(), 2);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), 2);

    control->setFocus();
    // The click left the key segment at 2, so one step to the left makes it 1. Only Space turns
    // the key segment into the selection and emits the signal a second time.
    QTest::keyClick(control, Qt::Key_Left);
    EXPECT_EQ(control->keySegment(), 1);
    EXPECT_EQ(control->selectedSegment(), 2) << "moving the key segment selects nothing";
    QTest::keyClick(control, Qt::Key_Space);
    EXPECT_EQ(control->selectedSegment(), 1);
    EXPECT_EQ(selected.count(), 2);

    // Segments lie side by side across the control.
    EXPECT_EQ(control->segmentRect(0).left(), 0);
    // These are floating-point rectangles, whose right edge is left plus width, so neighbours
    // share the same value. With integer QRects the next left would be one more.
    EXPECT_EQ(control->segmentRect(1).left(), control->segmentRect(0).right());
    // The segment widths may be fractions whose sum misses the whole width slightly, hence the
    // tolerance. QWidget::width() is spelled out so that the widget's own width is meant.
    EXPECT_NEAR(control->segmentRect(2).right(), control->QWidget::width(), 0.001);
}

// Both segments carry the same label, so their text differs in colour alone, and the broad strokes
// of "MMMM" give pixels close to the pure text colour.
TEST(SegmentedControl, DrawsTheSelectedLabelInTheSelectedColour)
{
    VLSegmentedControl control;
    control.setSegmentCount(2);
    control.setLabel(QStringLiteral("MMMM"), 0);
    control.setLabel(QStringLiteral("MMMM"), 1);
    control.setSelectedSegment(1);
    control.resize(control.sizeHint());
    const QImage picture = control.grab().toImage();
    // Finds the darkest fully opaque pixel of an area, or white if nothing in it is darker.
    // Translucent pixels are skipped because their colour depends on what lies beneath.
    auto darkest = [&](const QRectF &area) {
        QColor best = Qt::white;
        // The area is rounded outwards to whole pixels, which can pass the picture's edge, so it
        // is cut back to the picture before pixels are read.
        const QRect box = area.toAlignedRect() & picture.rect();
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (picture.pixelColor(x, y).alpha() == 255 && picture.pixelColor(x, y).lightness() < best.lightness())
                    best = picture.pixelColor(x, y);
        return best;
    };
    const QColor normalText = vl_segmentedControlTextColor();
    const QColor selectedText = vl_segmentedControlSelectedTextColor();
    // If both colours were equal, the distances below would be equal too and neither comparison
    // could hold.
    ASSERT_NE(normalText, selectedText);
    // The text pixels come closest to the colour of the text they belong to.
    auto distance = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    const QColor first = darkest(control.segmentRect(0)), second = darkest(control.segmentRect(1));
    EXPECT_LT(distance(first, normalText), distance(first, selectedText));
    EXPECT_LT(distance(second, selectedText), distance(second, normalText));
}

// In a frame 100 wide the content runs from 5 to 95, so it is 90 wide. An image sits against the
// right end and the label gets the rest: with an image 10 wide it would get 80.
TEST(PopUpSegmentedControl, PutsTheLabelLeftAndTheImageRight)
{
    VLPopUpSegmentedControl control;
    control.setSegmentCount(2);
    control.setLabel(QStringLiteral("All branches"), 0);
    control.setLabel(QStringLiteral("Sort"), 1);
    control.setImage(vl_imageNamed(QStringLiteral("menu indicator")), 1);
    const QRectF frame(0, 0, 100, 22);
    const QRectF label = control.labelRect(0, frame);
    EXPECT_EQ(label.left(), 5);
    EXPECT_EQ(label.width(), 90) << "no image: the label spans the whole content";
    // The label's height depends on the font, so only its middle is checked, against half of the
    // frame's 22.
    EXPECT_NEAR(label.center().y(), 11, 1);
    const QRectF image = control.imageRect(1, frame);
    EXPECT_EQ(image.right(), 95);
    EXPECT_EQ(control.labelRect(1, frame).width(), 90 - image.width());
    // A segment without an image gives an empty rectangle, which is why its label can use the full
    // 90.
    EXPECT_TRUE(control.imageRect(0, frame).isEmpty());
}

TEST(TintedPopUpButton, ShowsTheFirstItemTintedWhateverIsChosen)
{
    VLTintedPopUpButton button;
    QMenu menu;
    QAction *first = menu.addAction(QIcon(QStringLiteral(":/Images/test-gear.svg")), QStringLiteral("Actions"));
    menu.addAction(QStringLiteral("Revert"));
    button.setPopUpMenu(&menu);
    button.setTintColor(Qt::red);
    button.resize(button.sizeHint());
    // The item's image must have loaded, or the colour checks below would have no pixels to look
    // at.
    ASSERT_FALSE(button.itemImage().isNull());
    // The width is the 16 pixel item image followed by the indicator, with no gap between them.
    EXPECT_EQ(button.sizeHint(), QSize(16 + button.indicatorImage().size().width(), 16));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Actions"));

    // Returns the first fully opaque pixel's colour, since half covered edge pixels may not hold
    // the exact tint. Without such a pixel it returns an invalid colour, which equals neither red
    // nor blue.
    auto colourIn = [](const VLImage &image) {
        const QImage pixels = image.pixmap().toImage();
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x)
                if (pixels.pixelColor(x, y).alpha() == 255)
                    return pixels.pixelColor(x, y);
        return QColor();
    };
    EXPECT_EQ(colourIn(button.itemImage()), QColor(Qt::red));
    EXPECT_EQ(colourIn(button.indicatorImage()), QColor(Qt::red));
    // The images are fetched anew after the tint changes; both must follow it, so neither may keep
    // a picture in the old colour.
    button.setTintColor(Qt::blue);
    EXPECT_EQ(colourIn(button.itemImage()), QColor(Qt::blue));
    EXPECT_EQ(colourIn(button.indicatorImage()), QColor(Qt::blue));

    menu.setActiveAction(menu.actions().at(1));
    // Emitting the signal directly stands for choosing "Revert" without opening the menu, which
    // would wait for input.
    Q_EMIT menu.actions().at(1)->triggered();
    EXPECT_EQ(button.accessibleName(), first->text());
    EXPECT_EQ(colourIn(button.itemImage()), QColor(Qt::blue)) << "still the first item";

    // While pressed the indicator is drawn untinted.
    const QRect indicator = button.indicatorRect().toAlignedRect();
    // Looks for a nearly pure blue pixel within the indicator. Testing red as well keeps out white
    // and light greys, whose blue is also above 200.
    auto hasBlue = [&](const QImage &picture) {
        for (int y = indicator.top(); y <= indicator.bottom(); ++y)
            for (int x = indicator.left(); x <= indicator.right(); ++x)
                if (picture.pixelColor(x, y).blue() > 200 && picture.pixelColor(x, y).red() < 60)
                    return true;
        return false;
    };
    // Blue has to be found before the press, or its absence afterwards would prove nothing.
    EXPECT_TRUE(hasBlue(button.grab().toImage()));
    button.setDown(true);
    EXPECT_FALSE(hasBlue(button.grab().toImage()));
}

// The 18 is a margin of 9 on each side of the text.
TEST(ToolTipPopover, IsEighteenLargerThanItsTextAndCastsNoShadow)
{
    QWidget anchor;
    anchor.resize(200, 100);
    anchor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&anchor));
    VLPopover *popover = VLToolTipViewController::popoverForToolTipWithLocalizedTitle(QStringLiteral("Fetch"), &anchor);
    EXPECT_EQ(popover->behavior(), VLPopover::Behavior::ApplicationDefined);
    EXPECT_EQ(popover->arrowSize(), QSizeF(8.0, 5.0));
    EXPECT_EQ(QColor(popover->fillColor()), QColor(vl_popoverToolTipBackgroundColor()));
    auto *controller = qobject_cast<VLToolTipViewController *>(popover->contentViewController());
    ASSERT_TRUE(controller);
    const QSize fitted = controller->textField()->sizeHint();
    EXPECT_EQ(controller->view()->size(), fitted + QSize(18, 18));
    EXPECT_EQ(controller->textField()->x(), 9);
    // The text is raised by the font's descent: with a descent of 3 it starts at y 6 instead of 9.
    EXPECT_EQ(controller->textField()->y(), 9 - QFontMetrics(controller->textField()->font()).descent());

    // The second round makes sure that a closed popover can be shown again with the same flags and
    // size.
    for (int round = 0; round < 2; ++round) {
        popover->showRelativeToRect(QRect(80, 40, 40, 20), &anchor, Qt::BottomEdge);
        ASSERT_TRUE(popover->isShown());
        EXPECT_TRUE(popover->window()->windowFlags().testFlag(Qt::NoDropShadowWindowHint));
        // The 5 is the height from arrowSize(); shown at the anchor's bottom edge, the popover
        // needs that much room above its body.
        EXPECT_EQ(popover->window()->height(), controller->view()->height() + 5) << "the body and the arrow";
        popover->close();
        EXPECT_FALSE(popover->isShown());
    }
}

TEST(SemitransientPopover, ClosesOnEscapeOrAClickInItsWindowButNotOnItsAnchorOrInOtherWindows)
{
    QWidget host;
    host.resize(300, 200);
    auto *anchor = new QToolButton(&host);
    anchor->setGeometry(10, 10, 30, 20);
    auto *elsewhere = new QLineEdit(&host);
    elsewhere->setGeometry(10, 120, 200, 24);
    host.show();
    QWidget otherWindow;
    otherWindow.resize(100, 100);
    otherWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&otherWindow));

    // Each row pairs an action with whether the popover survives it. The lambdas capture the
    // widgets above by reference, so those must outlive the table.
    const struct {
        const char *name;
        std::function<void(VLPopover &)> act;
        bool staysOpen;
    } cases[] = {
        {"a click in the popover",
         [](VLPopover &popover) { QTest::mouseClick(popover.contentWidget(), Qt::LeftButton); }, true},
        {"a click on its anchor", [&](VLPopover &) { QTest::mousePress(anchor, Qt::LeftButton); }, true},
        {"a click in another window", [&](VLPopover &) { QTest::mouseClick(&otherWindow, Qt::LeftButton); }, true},
        {"a click elsewhere in its window", [&](VLPopover &) { QTest::mouseClick(elsewhere, Qt::LeftButton); }, false},
        {"Escape in the popover", [](VLPopover &popover) { QTest::keyClick(popover.contentWidget(), Qt::Key_Escape); },
         false},
        {"its window hiding", [&](VLPopover &) { host.hide(); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The case that hides the host would leave the anchor invisible for a following one, so
        // each pass shows the host again.
        host.show();
        VLPopover popover;
        popover.setBehavior(VLPopover::Behavior::Semitransient);
        auto *content = new QLineEdit;
        content->resize(160, 30);
        popover.setContentWidget(content);
        // Attached before the popover is shown, so that no close signal can be missed.
        QSignalSpy closed(&popover, &VLPopover::didClose);
        popover.showRelativeToRect(anchor->rect(), anchor, Qt::BottomEdge);
        ASSERT_TRUE(popover.isShown());
        EXPECT_EQ(popover.window()->windowType(), Qt::Tool) << "not a popup: other windows stay usable";
        c.act(popover);
        EXPECT_EQ(popover.isShown(), c.staysOpen);
        // A close must be announced exactly once, even where one action could reach the popover
        // through several events.
        EXPECT_EQ(closed.count(), c.staysOpen ? 0 : 1);
    }
}

// A window controller takes its view out of a closing popover and lets the popover go later; the
// view's destruction (its Destroy event reaches the popover's filter) must not read the popover's
// freed window. Without a sanitizer the stale read crashed only now and then, under load.
TEST(SemitransientPopover, GoesWithoutTouchingItsWindowAfterItsContentWasTakenOut)
{
    QWidget host;
    host.resize(300, 200);
    auto *anchor = new QToolButton(&host);
    anchor->setGeometry(10, 10, 30, 20);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // A stale read does not fail each time, so the sequence is repeated to make it more likely to
    // show.
    for (int run = 0; run < 20; ++run) {
        auto *popover = new VLPopover;
        popover->setBehavior(VLPopover::Behavior::Semitransient);
        auto *content = new QLineEdit;
        content->resize(160, 30);
        popover->setContentWidget(content);
        popover->showRelativeToRect(anchor->rect(), anchor, Qt::BottomEdge);
        ASSERT_TRUE(popover->isShown());
        popover->close();
        // The order matters: the content leaves the closed popover first, and only then is the
        // popover deleted.
        content->setParent(nullptr);
        delete popover;
    }
}

// The anchor's middle is 24 pixels from the screen's left side. Centred on it, a body 60 wide
// would start at about -6 and one 400 wide at about -176, so both have to slide right.
TEST(Popover, ABodyThatWouldLeaveTheScreenSlidesBackWithItsArrowStillOnTheAnchor)
{
    QWidget host;
    host.setGeometry(QRect(host.screen()->availableGeometry().topLeft() + QPoint(0, 100), QSize(300, 200)));
    auto *anchor = new QToolButton(&host);
    anchor->setGeometry(10, 10, 30, 20);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    const QRect room = host.screen()->availableGeometry();
    // In screen coordinates, like the popover window's geometry; mapToGlobal() is called after the
    // host is exposed, when its position is known.
    const QRect target(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    for (const int contentWidth : {60, 400}) {
        SCOPED_TRACE(contentWidth);
        VLPopover popover;
        popover.setFillColor(Qt::red);
        auto *content = new QWidget;
        content->resize(contentWidth, 80);
        popover.setContentWidget(content);
        popover.showRelativeToRect(anchor->rect(), anchor, Qt::BottomEdge);
        ASSERT_TRUE(popover.isShown());
        const QRect frame = popover.window()->geometry();
        EXPECT_TRUE(room.contains(frame)) << "on the screen";
        // QRect::bottom() is the anchor's last row, so + 1 is the first row beneath it.
        EXPECT_EQ(frame.top(), target.bottom() + 1) << "still below the anchor";
        // The tip is given in the popover window's own coordinates, so the frame's left is
        // subtracted: a middle at 24 with a frame starting at 0 gives 24.
        EXPECT_EQ(popover.arrowTip().x(), target.center().x() - frame.left())
            << "the arrow aims at the anchor's middle";
        const QImage picture = popover.window()->grab().toImage();
        const int tipX = int(popover.arrowTip().x());
        EXPECT_EQ(picture.pixelColor(tipX, 4), QColor(Qt::red)) << "the arrow is drawn there";
        // Checked only for the wide body, whose middle is far from the tip. At a width of 60 the
        // middle is only a few pixels from it, and the arrow may cover that pixel.
        if (contentWidth == 400) {
            EXPECT_EQ(picture.pixelColor(frame.width() / 2, 2).alpha(), 0) << "not at the body's middle";
        }
    }
}

// Without a compositor only the window's mask shapes it: a pixel the mask lets through but the body
// only partly covers showed as a speck of what lies under the window, at each rounded corner.
TEST(Popover, EveryPixelItsShapeLetsThroughIsItsFill)
{
    QWidget host;
    host.resize(300, 200);
    auto *anchor = new QToolButton(&host);
    anchor->setGeometry(120, 10, 30, 20);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    VLPopover popover;
    popover.setFillColor(QColor(20, 40, 200));
    popover.setCornerRadius(8);
    auto *content = new QWidget;
    content->resize(160, 90);
    popover.setContentWidget(content);
    popover.showRelativeToRect(anchor->rect(), anchor, Qt::BottomEdge);
    ASSERT_TRUE(popover.isShown());
    QWidget *window = popover.window();
    const QRegion shape = window->mask();
    // With an empty mask the loop below would look at no pixel and count no specks, so the test
    // would pass without checking anything.
    ASSERT_FALSE(shape.isEmpty());
    // The content covers the body's middle; the corners and the arrow are the popover's own paint.
    content->hide();
    const QImage picture = window->grab().toImage();
    int specks = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // The fill is opaque, so a pixel that the body covers only in part differs from it and
            // is counted.
            if (shape.contains(QPoint(x, y)) && picture.pixelColor(x, y) != popover.fillColor())
                ++specks;
        }
    }
    EXPECT_EQ(specks, 0);
}

TEST(Popover, StaysInsideItsWindowWhereItFitsElseInsideTheScreen)
{
    // A window away from the screen's sides, with buttons at its left and right edges.
    QWidget host;
    const QRect room = host.screen()->availableGeometry();
    // With 200 pixels free to the left, a body can leave the window and still be on the screen, so
    // the two limits can be told apart.
    host.setGeometry(QRect(room.topLeft() + QPoint(200, 100), QSize(320, 200)));
    auto *left = new QToolButton(&host);
    left->setGeometry(4, 10, 30, 20);
    auto *right = new QToolButton(&host);
    right->setGeometry(286, 10, 30, 20);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // The frame geometry includes the borders and title bar that the window system adds around the
    // host.
    const QRect window = host.frameGeometry();

    struct Case {
        const char *what;
        QToolButton *anchor;
        int contentWidth;
        bool insideWindow;
    };
    // In the host the left button's middle is 18, so a centred body 200 wide would start at -82;
    // the right one's is 300, so it would end near 400, past the width of 320. A body of 500
    // cannot fit the window, so only the screen limits it.
    const Case cases[] = {
        {"left button, narrow body", left, 200, true},
        {"right button, narrow body", right, 200, true},
        {"left button, body wider than the window", left, 500, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VLPopover popover;
        auto *content = new QWidget;
        content->resize(c.contentWidth, 80);
        popover.setContentWidget(content);
        popover.showRelativeToRect(c.anchor->rect(), c.anchor, Qt::BottomEdge);
        ASSERT_TRUE(popover.isShown());
        const QRect frame = popover.window()->geometry();
        const QRect target(c.anchor->mapToGlobal(QPoint(0, 0)), c.anchor->size());
        EXPECT_TRUE(room.contains(frame)) << "on the screen";
        if (c.insideWindow) {
            EXPECT_GE(frame.left(), window.left());
            EXPECT_LE(frame.right(), window.right());
        }
        EXPECT_EQ(popover.arrowTip().x(), target.center().x() - frame.left()) << "the arrow still aims at the anchor";
    }
}
