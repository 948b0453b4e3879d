/*
 * Tests the sheet that asks for a six-digit sign-in code, against a view model whose command runs
 * stay open until the test sends them an event. Key presses and clicks go in through the real
 * widgets, and the checks read the view model's code or the state of labels, buttons and fields.
 * Command state reaches the widgets through the event loop and opacity is animated, so many checks
 * wait for a condition instead of reading at once. The delay before closing runs on a test clock
 * that the tests move by hand.
 */
#include "QRVImageAdditions.h"
#include "QRVTwoFactorAuthenticationCodeSheetController.h"

#include "QtPrinters.h"
#include "SignalRecorder.h"
#include "Waiting.h"

#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A view model whose command runs the test ends by hand; the code must be six digits.
struct FakeViewModel final : QRVTwoFactorAuthenticationViewModel {
    explicit FakeViewModel(qint64 medium) : mediumValue(medium) {}

    // Must stay declared before authenticate, whose initialiser already calls code.values();
    // members are initialised in the order of their declaration.
    rx::Property<QString> code;
    rx::Property<qint64> mediumValue;
    rx::Property<QString> host{QStringLiteral("git.example.org")};
    // One subscriber is added for each run, so back() is the latest one, and sending it an event
    // decides how that run goes on.
    std::vector<rx::SubscriberPtr<QVariant>> authenticateRuns;
    std::vector<rx::SubscriberPtr<QVariant>> resendRuns;
    std::vector<QString> authenticatedCodes;

    // The first argument is a stream of booleans that enables the command: five digits give false,
    // six give true. The OK button follows it.
    rx::Command<rx::Unit, QVariant> authenticate{code.values().map([](const QString &text) {
                                                     static const QRegularExpression sixDigits(
                                                         QStringLiteral("^[0-9]{6}$"));
                                                     return sixDigits.match(text).hasMatch();
                                                 }),
                                                 [this](const rx::Unit &) {
                                                     // Taken when the command is executed, so it shows
                                                     // exactly which code was submitted.
                                                     authenticatedCodes.push_back(code.get());
                                                     return run(authenticateRuns);
                                                 }};
    rx::Command<rx::Unit, QVariant> resend{[this](const rx::Unit &) { return run(resendRuns); }};

    const rx::Property<QString> &authenticationCode() const override { return code; }
    const rx::Property<qint64> &medium() const override { return mediumValue; }
    const rx::Property<QString> &serverHost() const override { return host; }
    rx::Command<rx::Unit, QVariant> authenticateCommand() const override { return authenticate; }
    rx::Command<rx::Unit, QVariant> resendCodeCommand() const override { return resend; }

private:
    // The subscriber is stored on subscription, not when run is called. The closure holds a
    // reference to the vector, so the view model has to outlive the signals it returns.
    static rx::Signal<QVariant> run(std::vector<rx::SubscriberPtr<QVariant>> &runs)
    {
        return rx::Signal<QVariant>::create([&runs](const rx::SubscriberPtr<QVariant> &subscriber) {
            runs.push_back(subscriber);
            return rx::Disposable();
        });
    }
};

// The member order matters. clock and viewModel must exist before the controller that receives
// them, and on destruction the controller goes first, while the host widget that its window may be
// parented to is still alive.
struct Sheet {
    explicit Sheet(qint64 medium = 1)
        : viewModel(std::make_shared<FakeViewModel>(medium)), controller(viewModel, nullptr, clock)
    {
        host.resize(600, 400);
        host.show();
        // The window is loaded here so that the fields and buttons can be used without presenting
        // the sheet.
        controller.loadWindow();
    }
    // Asks the window which of its children has the focus, which works even if the window is not
    // shown or active. The application-wide focus would depend on the window system.
    QWidget *focus() { return controller.window()->focusWidget(); }
    QLineEdit *field(int index) const { return controller.numberField(index); }
    // Digit i is sent straight to field i, so typing does not depend on the focus moving
    // correctly. The text may have at most six digits.
    void type(const QString &digits)
    {
        for (int i = 0; i < digits.size(); ++i)
            QTest::keyClicks(field(i), digits.mid(i, 1));
    }

    std::shared_ptr<rx::TestScheduler> clock = std::make_shared<rx::TestScheduler>();
    std::shared_ptr<FakeViewModel> viewModel;
    QWidget host;
    QRVTwoFactorAuthenticationCodeSheetController controller;
};

}  // namespace

TEST(TwoFactorSheet, MediumDecidesTheLabelAndTheResendButton)
{
    struct Case {
        qint64 medium;
        QString text;
        bool resendShown;
    };
    // 0 and 1 each have a text, and only 0 offers to send the code again. 5 has no text of its
    // own, so the label is empty and the button hidden.
    const Case cases[] = {
        {0, QStringLiteral("The code has been sent and you should receive it shortly."), true},
        {1, QStringLiteral("Check your authentication app for your code."), false},
        {5, QString(), false},
    };
    for (const Case &c : cases) {
        Sheet sheet(c.medium);
        EXPECT_EQ(sheet.controller.deliveryMediumField()->text(), c.text) << c.medium;
        // The window is not shown here, so isVisible would be false for every child; isHidden
        // reports the button's own setting.
        EXPECT_EQ(!sheet.controller.resendButton()->isHidden(), c.resendShown) << c.medium;
    }
    Sheet sheet(0);
    sheet.viewModel->mediumValue.set(1);
    EXPECT_TRUE(sheet.controller.resendButton()->isHidden()) << "follows the medium";
    EXPECT_EQ(sheet.controller.hostField()->text(), QStringLiteral("git.example.org"));
    EXPECT_TRUE(sheet.controller.helpHTMLView()->text().contains(QStringLiteral("Get some help.")));
}

TEST(TwoFactorSheet, ADigitMovesTheFocusALetterDoesNotAndAPastedCodeStaysWhole)
{
    Sheet sheet;
    sheet.field(0)->setFocus();
    QTest::keyClicks(sheet.field(0), QStringLiteral("a"));
    EXPECT_EQ(sheet.focus(), sheet.field(0));
    // The letter stayed in the field, so it is removed before the digit is tried.
    sheet.field(0)->clear();
    QTest::keyClicks(sheet.field(0), QStringLiteral("4"));
    EXPECT_EQ(sheet.focus(), sheet.field(1));

    sheet.field(0)->clear();
    sheet.field(0)->setFocus();
    // All six digits land in one field and the others are empty, so joining the fields still gives
    // the full code. A single digit would have moved the focus on.
    sheet.field(0)->insert(QStringLiteral("123456"));  // what a paste inserts
    EXPECT_EQ(sheet.focus(), sheet.field(0));
    EXPECT_EQ(sheet.viewModel->code.get(), QStringLiteral("123456"));
}

TEST(TwoFactorSheet, CodeIsTheSixFieldsJoinedAndEnablesOK)
{
    Sheet sheet;
    sheet.type(QStringLiteral("12345"));
    EXPECT_EQ(sheet.viewModel->code.get(), QStringLiteral("12345"));
    // Five digits do not match the pattern, so OK has to be disabled. The state reaches the button
    // through the event loop, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return !sheet.controller.OKButton()->isEnabled(); }));
    QTest::keyClicks(sheet.field(5), QStringLiteral("6"));
    EXPECT_EQ(sheet.viewModel->code.get(), QStringLiteral("123456"));
    ASSERT_TRUE(waitUntil([&] { return sheet.controller.OKButton()->isEnabled(); }));
}

TEST(TwoFactorSheet, DeleteKeysEmptyFieldsBackwards)
{
    Sheet sheet;
    sheet.type(QStringLiteral("123456"));
    sheet.field(2)->setFocus();
    // Field 2 holds "3". Backspace empties it and moves the focus back to field 1, whose "2"
    // stays.
    QTest::keyClick(sheet.field(2), Qt::Key_Backspace);
    EXPECT_TRUE(sheet.field(2)->text().isEmpty());
    EXPECT_EQ(sheet.field(1)->text(), QStringLiteral("2"));
    EXPECT_EQ(sheet.focus(), sheet.field(1));

    // With Control held, Backspace empties all six fields and not just the one that received the
    // key, so the joined code is empty too.
    QTest::keyClick(sheet.field(3), Qt::Key_Backspace, Qt::ControlModifier);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(sheet.field(i)->text().isEmpty()) << i;
    EXPECT_EQ(sheet.viewModel->code.get(), QString());
}

TEST(TwoFactorSheet, WhileAuthenticatingTheFieldsWaitAndTheSpinnerShows)
{
    Sheet sheet;
    sheet.type(QStringLiteral("123456"));
    ASSERT_TRUE(waitUntil([&] { return sheet.controller.OKButton()->isEnabled(); }));
    QTest::mouseClick(sheet.controller.OKButton(), Qt::LeftButton);
    // Compared straight after the click, so the command has to start inside the click itself; only
    // the visible changes come later.
    ASSERT_EQ(sheet.viewModel->authenticatedCodes, std::vector<QString>{QStringLiteral("123456")});
    ASSERT_TRUE(waitUntil([&] { return !sheet.controller.spinner()->isHidden(); }));
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(sheet.field(i)->isEnabled());
    EXPECT_FALSE(sheet.controller.cancelButton()->isEnabled());
    // The button fades out over time, so the test waits for the final opacity.
    EXPECT_TRUE(waitUntil([&] { return sheet.controller.OKButtonOpacity() == 0.0; }));
}

TEST(TwoFactorSheet, AnErrorShowsItsTextAndReturnsTheFocusToTheFirstField)
{
    Sheet sheet;
    sheet.type(QStringLiteral("123456"));
    ASSERT_TRUE(waitUntil([&] { return sheet.controller.OKButton()->isEnabled(); }));
    sheet.controller.OKButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !sheet.field(0)->isEnabled(); }));
    sheet.viewModel->authenticateRuns.back()->sendError(Error(QStringLiteral("test"), 1));
    // Two things follow the failure, the fields being enabled again and the error text fading in,
    // and the test waits for both.
    ASSERT_TRUE(waitUntil([&] { return sheet.field(0)->isEnabled() && sheet.controller.errorLabelOpacity() == 1.0; }));
    // The error has no failure reason, so the sheet falls back to its own text for authentication.
    EXPECT_EQ(sheet.controller.errorLabel()->text(), QStringLiteral("Unable to authenticate. Try again later."));
    EXPECT_EQ(sheet.focus(), sheet.field(0));
    EXPECT_TRUE(sheet.controller.spinner()->isHidden());

    // Its own reason wins over the fallback; a new run fades the text out.
    sheet.controller.OKButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sheet.controller.errorLabelOpacity() == 0.0; }));
    // The second click added another run, so back() now means that one and no longer the run that
    // failed before.
    sheet.viewModel->authenticateRuns.back()->sendError(
        Error(QStringLiteral("test"), 2,
              {{ErrorLocalizedFailureReasonKey, QStringLiteral("The authentication code doesn't match.")}}));
    ASSERT_TRUE(waitUntil([&] {
        return sheet.controller.errorLabel()->text() == QStringLiteral("The authentication code doesn't match.");
    }));
}

TEST(TwoFactorSheet, ResendTitleFollowsItsRunAndItsErrorsHaveTheirOwnFallback)
{
    Sheet sheet(0);
    sheet.controller.resendButton()->click();
    // The run has not been sent any event yet, so the title changes when the run starts. It
    // returns to "Resend Code" once the run has ended.
    ASSERT_TRUE(waitUntil([&] { return sheet.controller.resendButton()->text() == QStringLiteral("Sent!"); }));
    sheet.viewModel->resendRuns.back()->sendError(Error(QStringLiteral("test"), 3));
    ASSERT_TRUE(waitUntil([&] { return sheet.controller.resendButton()->text() == QStringLiteral("Resend Code"); }));
    ASSERT_TRUE(waitUntil(
        [&] { return sheet.controller.errorLabel()->text() == QStringLiteral("Unable to resend. Try again later."); }));
}

TEST(TwoFactorSheet, CancelClosesAtOnce)
{
    Sheet sheet;
    SignalRecorder<rx::Unit> presentation, dismissals;
    dismissals.subscribeTo(sheet.controller.dismissed());
    presentation.subscribeTo(sheet.controller.presentOnWindow(&sheet.host));
    ASSERT_TRUE(waitUntil([&] { return sheet.controller.window()->isVisible(); }));
    EXPECT_EQ(sheet.controller.window()->parentWidget(), &sheet.host);
    EXPECT_EQ(sheet.controller.window()->windowModality(), Qt::WindowModal);

    sheet.controller.cancelButton()->click();
    ASSERT_TRUE(waitUntil([&] { return presentation.completions == 1; }));
    // Cancelling makes the presentation complete without a value, while dismissed reports the
    // closing as one value.
    EXPECT_TRUE(presentation.values.empty());
    EXPECT_EQ(dismissals.values.size(), 1u);
    EXPECT_FALSE(sheet.controller.window()->isVisible());
    EXPECT_TRUE(sheet.viewModel->authenticatedCodes.empty());
}

TEST(TwoFactorSheet, ASuccessfulAuthenticationClosesTwoTenthsLater)
{
    Sheet sheet;
    SignalRecorder<rx::Unit> presentation;
    presentation.subscribeTo(sheet.controller.presentOnWindow(&sheet.host));
    sheet.type(QStringLiteral("123456"));
    ASSERT_TRUE(waitUntil([&] { return sheet.controller.OKButton()->isEnabled(); }));
    sheet.controller.OKButton()->click();
    // A value is enough to count as success; the run itself is never completed here.
    sheet.viewModel->authenticateRuns.back()->sendNext(QStringLiteral("signed in"));
    // These turns let the value reach the sheet, so that its closing timer is on the test clock
    // before the clock moves. Time that passed earlier would not count towards it.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The sheet stays open for 0.2 seconds after success: at 0.19 it is still visible, and the
    // next 0.01 makes the timer due.
    sheet.clock->advanceBy(0.19);
    EXPECT_TRUE(sheet.controller.window()->isVisible());
    sheet.clock->advanceBy(0.01);
    ASSERT_TRUE(waitUntil([&] { return presentation.completions == 1; }));
    EXPECT_FALSE(sheet.controller.window()->isVisible());
}

TEST(TwoFactorSheetDeathTest, PresentingTwiceIsAProgrammingError)
{
    // The sheet is built inside the statement passed to EXPECT_DEATH, so it exists only in the
    // child process that is meant to die.
    auto presentTwice = [] {
        Sheet sheet;
        sheet.controller.presentOnWindow(&sheet.host);
        sheet.controller.presentOnWindow(&sheet.host);
    };
    EXPECT_DEATH(presentTwice(), "Sheet is already presented");
}

TEST(TwoFactorSheet, NameAndPaneIcons)
{
    Sheet sheet;
    EXPECT_EQ(sheet.controller.nibName(), QStringLiteral("QRVTwoFactorAuthenticationCodeSheetController"));
    EXPECT_EQ(sheet.controller.window()->objectName(), QStringLiteral("QRVTwoFactorAuthenticationCodeSheetController"));
    for (const QIcon &icon :
         {qrv_preferencesGeneralIcon(), qrv_preferencesAccountsIcon(), qrv_preferencesAdvancedIcon()}) {
        EXPECT_FALSE(icon.isNull());
        // An icon can be non-null and still have nothing to draw, so a pixmap is requested as
        // well.
        EXPECT_FALSE(icon.pixmap(32, 32).isNull());
    }
    // Icons have no equality operator, so the lookup by name is checked by comparing the rendered
    // pixels.
    EXPECT_TRUE(qrv_libraryImageNamed(QStringLiteral("qrv_preferencesAccountsIcon")).pixmap(32, 32).toImage()
                == qrv_preferencesAccountsIcon().pixmap(32, 32).toImage());
}

TEST(TwoFactorSheet, OKIsDrawnAgainAfterAWrongCodeThatWasAnsweredAtOnce)
{
    Sheet sheet;
    sheet.type(QStringLiteral("123456"));
    ASSERT_TRUE(waitUntil([&] { return sheet.controller.OKButton()->isEnabled(); }));
    // The button's opacity is a graphics effect, and the fade animations are direct children of
    // that effect, which is how the test gets hold of them.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(sheet.controller.OKButton()->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    const auto fading = [effect] {
        const auto animations = effect->findChildren<QPropertyAnimation *>(Qt::FindDirectChildrenOnly);
        return std::any_of(animations.begin(), animations.end(), [](const QPropertyAnimation *animation) {
            return animation->state() == QAbstractAnimation::Running;
        });
    };
    // Enabling OK may still be fading it in, so the test starts from full opacity with no
    // animation running; otherwise the next check could mistake that fade for the new one.
    ASSERT_TRUE(waitUntil([&] { return !fading() && sheet.controller.OKButtonOpacity() == 1.0; }));
    // A local server answers a wrong code before the fade out has drawn a frame: the run's start
    // reaches the sheet (posted events only) and the answer comes at once. The animation clock is
    // the wall clock, so on a busy machine a frame may come between; the fade out is put back to
    // its first frame, where a fast answer finds it.
    sheet.controller.OKButton()->click();
    ASSERT_FALSE(sheet.viewModel->authenticateRuns.empty());
    // Delivers posted events only and leaves timers alone, so the run's start arrives without this
    // call drawing an animation frame.
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(fading()) << "the OK button did not begin to fade out";
    for (auto *animation : effect->findChildren<QPropertyAnimation *>(Qt::FindDirectChildrenOnly))
        animation->setCurrentTime(0);
    ASSERT_EQ(sheet.controller.OKButtonOpacity(), 1.0);
    // The answer finds the opacity still at 1.0 while a fade towards 0 is running. Judging by the
    // current opacity alone, the button would seem to need no fade in, and the running fade would
    // then leave it transparent.
    sheet.viewModel->authenticateRuns.back()->sendError(Error(QStringLiteral("test"), 1));
    QCoreApplication::sendPostedEvents();
    // Waiting for the fades to stop matters, since the opacity also reads 1.0 at the start of a
    // fade out.
    ASSERT_TRUE(waitUntil([&] { return sheet.field(0)->isEnabled() && !fading(); }));
    EXPECT_EQ(sheet.controller.OKButtonOpacity(), 1.0) << "the OK button is no longer drawn";
}
