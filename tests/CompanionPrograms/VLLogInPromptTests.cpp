/*
 * Drives the log-in prompt and the confirmation box from inside their own event loops. Because
 * show() and confirm() block until the dialog ends, a test first queues its clicks with whenShown
 * and then makes the blocking call. The queued step finds the widgets, checks or presses them, and
 * so lets the call return its result. Where nobody is meant to answer, nothing is queued and a
 * short time limit ends the dialog.
 */
#include "VLLogInPrompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Compares the button's whole text, so a title must match to the letter. The search covers nested
// children too and gives null when no button matches.
QPushButton *buttonTitled(QWidget *window, const QString &title)
{
    for (QPushButton *button : window->findChildren<QPushButton *>())
        if (button->text() == title)
            return button;
    return nullptr;
}

// Runs the step once the dialog's own event loop is turning.
void whenShown(std::function<void()> step)
{
    // A zero timer fires only when an event loop turns, so a step queued before show() runs inside
    // it. The step runs later than this call, so whatever it captures by reference has to live
    // until the dialog has ended.
    QTimer::singleShot(0, std::move(step));
}

}  // namespace

TEST(VLLogInPrompt, GivesTheTypedValuesAndTheRememberBox)
{
    struct Case {
        const char *what;
        bool clearRemember;
        bool expectedRemember;
    };
    const Case cases[] = {{"ticked as offered", false, true}, {"cleared", true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The lists give the field labels, their first values and the index of the masked field: 1
        // here, the password, as the echo modes below check.
        VLLogInPrompt prompt(QStringLiteral("Please enter your username and password for https://example.com:"),
                             {QStringLiteral("Username"), QStringLiteral("Password")},
                             {QStringLiteral("ada"), QString()}, {1});
        QDialog *dialog = prompt.dialog();
        // The checks count on the fields coming in the order of their labels: 0 is the user name,
        // 1 the password.
        const auto fields = dialog->findChildren<QLineEdit *>();
        ASSERT_EQ(fields.size(), 2);
        EXPECT_EQ(fields.at(0)->text(), QStringLiteral("ada"));
        EXPECT_EQ(fields.at(0)->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(fields.at(1)->echoMode(), QLineEdit::Password);
        QCheckBox *remember = dialog->findChild<QCheckBox *>();
        ASSERT_NE(remember, nullptr);
        EXPECT_TRUE(remember->isChecked());

        // Captures by reference are fine here, as the step runs during show() below, within the
        // same pass of the loop.
        whenShown([&] {
            QTest::keyClicks(fields.at(1), QStringLiteral("s3cret"));
            // A check box reacts only on its indicator and text, so the click goes 4 pixels from
            // the left edge at half height; the middle of a wide box could miss.
            if (c.clearRemember)
                QTest::mouseClick(remember, Qt::LeftButton, {}, QPoint(4, remember->height() / 2));
            QTest::mouseClick(buttonTitled(dialog, QStringLiteral("Sign In")), Qt::LeftButton);
        });
        // Starts as the opposite of the expected value, so the check after show() fails if show()
        // leaves the variable untouched.
        bool remembered = !c.expectedRemember;
        const auto values = prompt.show(&remembered);
        ASSERT_TRUE(values.has_value());
        // The user name was never typed: it comes back from the value offered at the start.
        EXPECT_EQ(*values, (QStringList{QStringLiteral("ada"), QStringLiteral("s3cret")}));
        EXPECT_EQ(remembered, c.expectedRemember);
    }
}

TEST(VLLogInPrompt, CancelAndTimeOutGiveNothing)
{
    {
        VLLogInPrompt prompt(QStringLiteral("Please enter your password for ada@example.com:"),
                             {QStringLiteral("Password")}, {}, {0});
        whenShown([&] {
            // Text is typed first, to show that cancelling drops it and does not hand it back.
            QTest::keyClicks(prompt.dialog()->findChild<QLineEdit *>(), QStringLiteral("typed"));
            QTest::mouseClick(buttonTitled(prompt.dialog(), QStringLiteral("Cancel")), Qt::LeftButton);
        });
        bool remember = false;
        EXPECT_FALSE(prompt.show(&remember).has_value());
        // Cancelling must not report that the password is to be remembered.
        EXPECT_FALSE(remember);
    }
    {
        // Nobody answers: the dialog lets git go instead of holding it.
        VLLogInPrompt prompt(QStringLiteral("Please enter your password for ada@example.com:"),
                             {QStringLiteral("Password")}, {}, {0}, 50ms);
        // No step is queued, so only the 50 ms limit can end the dialog. The null pointer shows
        // that a caller may leave out the remember result.
        EXPECT_FALSE(prompt.show(nullptr).has_value());
    }
}

TEST(VLLogInPrompt, AHostKeyNeedsAConfirmation)
{
    const QString question = QStringLiteral("ED25519 key fingerprint is SHA256:abc.\nAre you sure (yes/no)? ");
    struct Case {
        const char *what;
        const char *button;  // null: nobody answers
        bool expected;
    };
    const Case cases[] = {
        {"confirmed", "Connect", true}, {"cancelled", "Cancel", false}, {"timed out", nullptr, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.button) {
            whenShown([&] {
                // confirm() is called on the class and hands out no dialog, so the step finds it
                // as the active modal widget.
                auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                // A failed ASSERT leaves only this lambda. The dialog then stays open until the
                // 200 ms limit closes it, so the test still ends.
                ASSERT_NE(box, nullptr);
                QStringList texts;
                for (const QLabel *label : box->findChildren<QLabel *>())
                    texts << label->text();
                // One label has to carry the whole question, with its line break and trailing
                // space.
                EXPECT_TRUE(texts.contains(question));
                QTest::mouseClick(buttonTitled(box, QString::fromLatin1(c.button)), Qt::LeftButton);
            });
        }
        // Only a press on Connect gives true; running out of time counts as a refusal, just like
        // Cancel.
        EXPECT_EQ(VLLogInPrompt::confirm(question, 200ms), c.expected);
    }
}

TEST(VLLogInPrompt, EachDialogIsAFixedQuestionUnderItsOwnTitle)
{
    // What a window manager would offer besides closing, and whether the size can change.
    const auto expectFixedQuestion = [](QDialog *dialog, const QString &title) {
        const Qt::WindowFlags flags = dialog->windowFlags();
        // CustomizeWindowHint switches off the default title bar hints, so only the buttons asked
        // for by name remain.
        EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint) && flags.testFlag(Qt::WindowCloseButtonHint))
            << "the window manager draws a title and a close button only";
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint)) << "no maximise button";
        EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint)) << "no minimise button";
        // Equal minimum and maximum sizes are what fix the dialog's size.
        EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "not resizable";
        EXPECT_GE(dialog->width(), 440) << "room for the message";
        EXPECT_EQ(dialog->windowTitle(), title);
    };

    VLLogInPrompt prompt(QStringLiteral("Please enter your username and password for https://example.com:"),
                         {QStringLiteral("Username"), QStringLiteral("Password")}, {}, {1});
    whenShown([&] {
        expectFixedQuestion(prompt.dialog(), QStringLiteral("Sign In"));
        QTest::mouseClick(buttonTitled(prompt.dialog(), QStringLiteral("Cancel")), Qt::LeftButton);
    });
    // The result does not matter here: the checks run inside the queued step, and Cancel only ends
    // the dialog.
    prompt.show(nullptr);

    // Set once the step has found the box. confirm() also gives false when its time runs out, so
    // its result alone would not show that the dialog was ever inspected.
    bool asked = false;
    whenShown([&] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        asked = true;
        expectFixedQuestion(box, QStringLiteral("Unknown Host"));
        QTest::mouseClick(buttonTitled(box, QStringLiteral("Cancel")), Qt::LeftButton);
    });
    EXPECT_FALSE(VLLogInPrompt::confirm(QStringLiteral("The authenticity of host 'h' can't be established.\n"
                                                       "Are you sure you want to continue connecting (yes/no)? "),
                                        5s));
    EXPECT_TRUE(asked);
}
