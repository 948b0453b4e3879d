/*
 * Exercises a text view with a placeholder, a text view and a scroll area that size themselves to
 * their content, and a scroll area that takes the wheel without moving. Where focus, wrapping or
 * scroll ranges matter, the widgets are first shown and waited for until they are active or
 * exposed. The tests then send key, mouse or wheel events and read back pixels, size hints, text
 * formats and scroll bar values.
 */
#include "Views/VLDisabledUserScrollingScrollView.h"
#include "Views/VLIntrinsicallySizedScrollView.h"
#include "Views/VLIntrinsicallySizedTextView.h"
#include "Views/VLTextView.h"

#include "Style/VLFontExtensions.h"

#include "QtPrinters.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Whether the text view shows grey text: the placeholder is grey, typed text red on white.
bool showsPlaceholder(VLTextView &view)
{
    const QImage picture = view.viewport()->grab().toImage();
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            // Grey means three equal channels between 60 and 240, which leaves out the black
            // cursor at 0 and the white ground at 255. Red text and its soft edges towards white
            // keep red above the other two channels, so they don't match.
            const QColor pixel = picture.pixelColor(x, y);
            // (The text cursor is black.)
            if (pixel.red() == pixel.green() && pixel.green() == pixel.blue() && pixel.red() > 60 && pixel.red() < 240)
                return true;
        }
    return false;
}

struct RecordingDelegate : VLTextViewDelegate {
    std::vector<std::string> calls;
    void textViewDidBecomeFirstResponder(VLTextView *) override { calls.push_back("become"); }
    void textViewDidResignFirstResponder(VLTextView *) override { calls.push_back("resign"); }
};

}  // namespace

TEST(TextView, ThePlaceholderShowsWhileTheTextIsEmpty)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new VLTextView;
    // Gives the focus somewhere to go when it leaves the text view.
    auto *other = new QLineEdit;
    layout->addWidget(view);
    layout->addWidget(other);
    QFont font = view->font();
    font.setPixelSize(16);
    view->setFont(font);
    QPalette colours = view->palette();
    colours.setColor(QPalette::Text, Qt::red);
    colours.setColor(QPalette::Base, Qt::white);
    view->setPalette(colours);
    view->setFrameShape(QFrame::NoFrame);
    view->setPlaceholderString(QStringLiteral("Write a description"));
    RecordingDelegate delegate;
    view->setDelegate(&delegate);
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    EXPECT_TRUE(showsPlaceholder(*view));
    view->setFocus();
    EXPECT_TRUE(view->hasFocus());
    EXPECT_TRUE(showsPlaceholder(*view)) << "still empty with the focus";
    QTest::keyClick(view, Qt::Key_A);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("a"));
    EXPECT_FALSE(showsPlaceholder(*view));
    QTest::keyClick(view, Qt::Key_Backspace);
    EXPECT_TRUE(showsPlaceholder(*view));
    other->setFocus();
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"become", "resign"}));

    // A delegate that leaves the calls alone is not disturbed.
    VLTextViewDelegate quiet;
    // Replacing the delegate cuts off the recorder, so its count stays at 2 through another gain
    // and loss of focus.
    view->setDelegate(&quiet);
    view->setFocus();
    other->setFocus();
    EXPECT_EQ(delegate.calls.size(), 2u);
}

TEST(IntrinsicallySizedTextView, IsAsLargeAsItsText)
{
    VLIntrinsicallySizedTextView view;
    EXPECT_FALSE(view.sizeHint().isValid()) << "no size while empty";
    view.setUsesSingleLineMode(true);
    view.setPlainText(QStringLiteral("Anna Lindqvist"));
    const QFontMetricsF metrics(view.font());
    const QSize hint = view.sizeHint();
    // The hint is the width of the text itself, rounded up, with one pixel of tolerance and no
    // room for a document margin.
    EXPECT_NEAR(hint.width(), std::ceil(metrics.horizontalAdvance(QStringLiteral("Anna Lindqvist"))), 1);
    EXPECT_GE(hint.height(), std::floor(metrics.height()));
    EXPECT_LE(hint.height(), std::ceil(metrics.height()) + 2);

    view.setPlainText(QStringLiteral("Anna Lindqvist committed 3 days ago"));
    EXPECT_GT(view.sizeHint().width(), hint.width()) << "a new text is measured again";

    std::vector<bool> modes;
    // Subscribed while the mode is already true. That value isn't delivered, and the change to
    // false is the one entry expected at the end.
    auto subscription = view.usesSingleLineModeSignal().subscribeNext([&](bool mode) { modes.push_back(mode); });
    view.setUsesSingleLineMode(false);
    // 60 is too narrow for the text, so without the single line mode it wraps and the hint grows
    // in height, not in width.
    view.resize(60, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_GT(view.sizeHint().height(), hint.height()) << "wrapped at the view's width";
    EXPECT_LE(view.sizeHint().width(), 60);
    EXPECT_EQ(modes, std::vector<bool>{false});
}

TEST(IntrinsicallySizedTextView, OnlyTheLinkUnderThePointerIsUnderlined)
{
    VLIntrinsicallySizedTextView view;
    view.setUsesSingleLineMode(true);
    view.setHtml(QStringLiteral("by <a href=\"user:anna\">anna</a> in <a href=\"commit:3f2a\">3f2a9c1</a>"));
    view.resize(view.sizeHint() + QSize(10, 10));
    // Links look like the text around them.
    for (QTextBlock::iterator it = view.document()->begin().begin(); !it.atEnd(); ++it) {
        EXPECT_FALSE(it.fragment().charFormat().fontUnderline()) << it.fragment().text().toStdString();
        EXPECT_FALSE(it.fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush));
    }
    const QString text = view.toPlainText();
    const int second = int(text.indexOf(QStringLiteral("3f2a9c1")));
    QTextCursor cursor(view.document());
    // The plain text is "by anna in 3f2a9c1", so second is 11 and the pointer goes to position 13,
    // inside the link. The expected range is 11 to 18, with the end just past the last of its
    // seven characters.
    cursor.setPosition(second + 2);
    const QPoint overSecond = view.cursorRect(cursor).center();

    QMouseEvent move(QEvent::MouseMove, overSecond, view.viewport()->mapToGlobal(overSecond), Qt::NoButton,
                     Qt::NoButton, {});
    QApplication::sendEvent(view.viewport(), &move);
    EXPECT_EQ(view.underlinedLink(), std::make_pair(second, second + 7));
    ASSERT_EQ(view.extraSelections().size(), 1);
    EXPECT_TRUE(view.extraSelections().constFirst().format.fontUnderline());
    EXPECT_FALSE(view.document()->findBlock(second).begin().fragment().charFormat().fontUnderline()) << "display only";

    // Position 0 is in front of "by", which is no link. The pair 0, 0 stands for no underline.
    const QPoint overPlainText = view.cursorRect(QTextCursor(view.document())).center() + QPoint(2, 0);
    QMouseEvent away(QEvent::MouseMove, overPlainText, view.viewport()->mapToGlobal(overPlainText), Qt::NoButton,
                     Qt::NoButton, {});
    QApplication::sendEvent(view.viewport(), &away);
    EXPECT_EQ(view.underlinedLink(), std::make_pair(0, 0));

    // Underlines the link again, so that leaving has something to remove.
    QApplication::sendEvent(view.viewport(), &move);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&view, &leave);
    EXPECT_TRUE(view.extraSelections().isEmpty()) << "leaving removes every underline";
}

TEST(IntrinsicallySizedScrollView, FollowsItsDocumentsSize)
{
    VLIntrinsicallySizedScrollView view;
    EXPECT_FALSE(view.sizeHint().isValid());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto *document = new QLabel(QStringLiteral("short"));
    view.setDocumentView(document);
    EXPECT_EQ(view.sizeHint(), document->sizeHint());
    document->setText(QStringLiteral("a much longer text than before"));
    // The label announces its new size through a posted event, so the events must run before the
    // hint is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.sizeHint(), document->sizeHint());
    view.setDocumentView(nullptr);
    EXPECT_FALSE(view.sizeHint().isValid());
}

TEST(DisabledUserScrollingScrollView, TheWheelMovesNothing)
{
    QScrollArea outer;
    auto *content = new QWidget;
    // Both the inner and the outer area have content taller than themselves, 1000 against 100 and
    // 300, so a wheel that got through to either would move it.
    content->resize(200, 1000);
    auto *inner = new VLDisabledUserScrollingScrollView(content);
    inner->setGeometry(0, 0, 200, 100);
    auto *tall = new QWidget;
    tall->resize(200, 1000);
    inner->setWidget(tall);
    outer.setWidget(content);
    outer.resize(220, 300);
    outer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&outer));
    EXPECT_FALSE(inner->verticalScrollBar()->isVisible());
    EXPECT_GT(inner->verticalScrollBar()->maximum(), 0) << "the program could still scroll it";

    const QPointF at(50, 50);
    QWheelEvent wheel(at, inner->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(inner->viewport(), &wheel);
    EXPECT_EQ(inner->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(wheel.isAccepted()) << "taken, so it goes no further up to the enclosing scroll area";
    EXPECT_EQ(outer.verticalScrollBar()->value(), 0);

    // An ordinary scroll area moves.
    QScrollArea plain;
    auto *plainTall = new QWidget;
    plainTall->resize(200, 1000);
    plain.setWidget(plainTall);
    plain.resize(220, 100);
    plain.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plain));
    // The same wheel step as before moves this area, which shows that the event itself works and
    // the zeros above come from the view under test.
    QWheelEvent plainWheel(at, plain.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, {},
                           Qt::NoScrollPhase, false);
    QApplication::sendEvent(plain.viewport(), &plainWheel);
    EXPECT_GT(plain.verticalScrollBar()->value(), 0);
}
