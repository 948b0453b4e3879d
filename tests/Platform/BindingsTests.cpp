/*
 * Exercises the bindings between observable properties and Qt widgets in both directions, along
 * with the active state of a view model. The usual pattern is to bind, change one side and read
 * the other straight away, which relies on delivery being synchronous when the sender is already
 * on the main thread. The lifetime cases destroy one end, or dispose the binding, and then change
 * the surviving end to show that nothing is carried over. Apart from the disposing case, the
 * handle returned by a binding call is ignored and updates still arrive, so dropping it does not
 * end the binding.
 */
#include "Bindings.h"
#include "QtPrinters.h"
#include "ViewModel.h"
#include "Waiting.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// Lets deleteLater and queued deliveries run.
void processEvents()
{
    // QCoreApplication::processEvents does not by itself carry out deferred deletes, so those are
    // sent explicitly first. Deleting or delivering in one round can post further events, and the
    // later rounds pick these up.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Counts the direct children named "rx.binding", so the tests can see from outside whether a
// binding still has a helper object on the widget. The name must match the one the bindings give
// that object, or the count is 0 and the checks for 1 fail.
int bindingAnchorsOf(const QObject &object)
{
    return int(object.findChildren<QObject *>(QStringLiteral("rx.binding"), Qt::FindDirectChildrenOnly).size());
}

}  // namespace

TEST(ViewModel, ActiveStartsOffAndAnnouncesOnlyTransitions)
{
    auto viewModel = std::make_unique<rx::ViewModel>();
    int activations = 0, deactivations = 0;
    viewModel->didBecomeActive().subscribeNext([&](const rx::Unit &) { ++activations; });
    viewModel->didBecomeInactive().subscribeNext([&](const rx::Unit &) { ++deactivations; });
    EXPECT_FALSE(viewModel->isActive());

    viewModel->setActive(true);
    // Repeating the same state is not a transition, so the activation count stays at 1.
    viewModel->setActive(true);
    viewModel->setActive(false);
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(deactivations, 1);

    // The signal has to be fetched while the view model exists. It stays usable afterwards, which
    // lets the subscription below be made after the destruction.
    rx::Signal<rx::Unit> deallocated = viewModel->deallocated();
    viewModel.reset();
    int ends = 0;
    // Both the value and the completion raise the same counter, so 2 means that one of each
    // arrived.
    deallocated.subscribe([&](const rx::Unit &) { ++ends; }, {}, [&] { ++ends; });
    EXPECT_EQ(ends, 2) << "a late subscriber still learns that the view model is gone";
}

TEST(Bindings, PropertyToWidgetAppliesTheCurrentAndEveryLaterValue)
{
    rx::Property<QString> title(QStringLiteral("First"));
    QLabel label;
    // The current value is applied during this call, so the label can be read without running any
    // events.
    rx::bind(title, &label, &QLabel::setText);
    EXPECT_EQ(label.text(), QStringLiteral("First"));
    title.set(QStringLiteral("Second"));
    EXPECT_EQ(label.text(), QStringLiteral("Second"));

    // A function of the value alone serves as well as a setter.
    rx::Property<bool> hidden(false);
    // The function receives just the value, so it has to capture the label itself. The label is
    // still passed as the object that the binding is tied to.
    rx::bind(hidden, &label, [&label](const bool &isHidden) { label.setProperty("hiddenByModel", isHidden); });
    hidden.set(true);
    EXPECT_TRUE(label.property("hiddenByModel").toBool());
}

TEST(Bindings, ValuesSentOnAnotherThreadArriveOnTheMainThread)
{
    rx::Subject<QString> source;
    QLabel label;
    // Starts true and is combined with each application, so one call on a wrong thread leaves it
    // false for good. The wait for the text below shows that the function ran at all.
    bool appliedOnMainThread = true;
    rx::bind(source.signal(), &label, [&](const QString &text) {
        appliedOnMainThread = appliedOnMainThread && vl::isMainThread();
        label.setText(text);
    });
    // Joining first means the send has finished before the label is read. The label is still empty
    // then because the text is queued for the main thread, which has not run its events yet.
    std::thread([&] { source.sendNext(QStringLiteral("from a worker")); }).join();
    EXPECT_TRUE(label.text().isEmpty()) << "nothing touched the widget from the worker thread";
    ASSERT_TRUE(waitUntil([&] { return label.text() == QStringLiteral("from a worker"); }));
    EXPECT_TRUE(appliedOnMainThread);
}

TEST(Bindings, EndsWhenTheWidgetIsDestroyed)
{
    rx::Subject<QString> titles;
    auto label = std::make_unique<QLabel>();
    rx::bind(titles.signal(), label.get(), &QLabel::setText);
    EXPECT_TRUE(titles.hasSubscribers());
    label.reset();
    // The source loses its subscriber as soon as the label is destroyed, without any events being
    // run.
    EXPECT_FALSE(titles.hasSubscribers());
    titles.sendNext(QStringLiteral("after the label"));  // must not touch the destroyed label
}

TEST(Bindings, EndsWhenThePropertyIsDestroyedAndLeavesNothingOnTheWidget)
{
    QLabel label;
    auto title = std::make_unique<rx::Property<QString>>(QStringLiteral("shown"));
    rx::bind(*title, &label, &QLabel::setText);
    EXPECT_EQ(bindingAnchorsOf(label), 1);
    title.reset();
    // The helper object may go through a deferred delete, so events must run before it is counted
    // again.
    processEvents();
    EXPECT_EQ(bindingAnchorsOf(label), 0);
    EXPECT_EQ(label.text(), QStringLiteral("shown"));
}

TEST(Bindings, DisposingEndsTheBinding)
{
    rx::Property<QString> title;
    QLabel label;
    rx::Disposable binding = rx::bind(title, &label, &QLabel::setText);
    binding.dispose();
    title.set(QStringLiteral("ignored"));
    EXPECT_TRUE(label.text().isEmpty());
    processEvents();
    EXPECT_EQ(bindingAnchorsOf(label), 0);
}

TEST(Bindings, WidgetValuesSendTheCurrentValueEachChangeAndCompleteWithTheWidget)
{
    auto field = std::make_unique<QLineEdit>(QStringLiteral("a"));
    std::vector<QString> values;
    bool completed = false;
    // The getter supplies the value at subscription, and the change signal announces the later
    // ones. Typing "bc" is two key presses, so the values are "a", "ab" and "abc". Destroying the
    // field completes the signal without adding another value.
    rx::widgetValues(field.get(), &QLineEdit::textChanged, &QLineEdit::text)
        .subscribe([&](const QString &text) { values.push_back(text); }, {}, [&] { completed = true; });
    QTest::keyClicks(field.get(), QStringLiteral("bc"));
    field.reset();
    EXPECT_EQ(values, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("abc")}));
    EXPECT_TRUE(completed);
}

TEST(Bindings, FromWidgetSetsThePropertyFromTheStartAndOnEveryChange)
{
    QLineEdit field(QStringLiteral("12"));
    rx::Property<QString> code;
    // The widget's value wins at the start: the empty property takes "12" during this call. In a
    // two-way binding the property's value wins instead.
    rx::bindFromWidget(&field, &QLineEdit::textChanged, &QLineEdit::text, code);
    EXPECT_EQ(code.get(), QStringLiteral("12"));
    QTest::keyClicks(&field, QStringLiteral("3"));
    EXPECT_EQ(code.get(), QStringLiteral("123"));
}

TEST(Bindings, FromWidgetStopsWhenThePropertyIsGone)
{
    QLineEdit field;
    auto code = std::make_unique<rx::Property<QString>>();
    rx::bindFromWidget(&field, &QLineEdit::textChanged, &QLineEdit::text, *code);
    code.reset();
    QTest::keyClicks(&field, QStringLiteral("x"));  // would write into the destroyed property
    EXPECT_EQ(field.text(), QStringLiteral("x"));
}

TEST(Bindings, TwoWayHasNoEchoAndKeepsTheCursor)
{
    rx::Property<QString> path(QStringLiteral("/tmp"));
    QLineEdit field;
    int propertySets = 0;
    // Subscribed before binding, so a write back during the initial set would be counted. The
    // count of 0 also shows that changes() leaves out the current value.
    path.changes().subscribeNext([&](const QString &) { ++propertySets; });
    rx::bindTwoWay(path, &field, &QLineEdit::setText, &QLineEdit::textChanged, &QLineEdit::text);
    EXPECT_EQ(field.text(), QStringLiteral("/tmp"));
    EXPECT_EQ(propertySets, 0) << "the widget taking the property's value is not sent back";

    // The cursor position reveals an echo. Typing x after the first character of "/tmp" gives
    // "/xtmp" with the cursor at 2, whereas a setText call coming back would move it to the end,
    // at 5.
    field.setCursorPosition(1);
    QTest::keyClicks(&field, QStringLiteral("x"));
    EXPECT_EQ(path.get(), QStringLiteral("/xtmp"));
    EXPECT_EQ(propertySets, 1);
    EXPECT_EQ(field.cursorPosition(), 2) << "the typed value did not come back into the field";

    path.set(QStringLiteral("/home"));
    EXPECT_EQ(field.text(), QStringLiteral("/home"));
    // One change came from typing and one from the set above. If the field's own textChanged were
    // written back as a further change, the count would be higher.
    EXPECT_EQ(propertySets, 2);
}

TEST(Bindings, TwoWayWithACheckBox)
{
    rx::Property<bool> included(true);
    QCheckBox box;
    // The toggled signal fires for user clicks and for setChecked alike, so this binding also has
    // to keep its own updates from looping.
    rx::bindTwoWay(included, &box, &QCheckBox::setChecked, &QCheckBox::toggled, &QCheckBox::isChecked);
    EXPECT_TRUE(box.isChecked());
    box.click();
    EXPECT_FALSE(included.get());
    included.set(true);
    EXPECT_TRUE(box.isChecked());
}

TEST(Bindings, TwoWayEndsWithEitherSide)
{
    QLineEdit field;
    {
        // The property dies at the end of this scope while the field lives on, keeping the text
        // "n" it was given.
        rx::Property<QString> name(QStringLiteral("n"));
        rx::bindTwoWay(name, &field, &QLineEdit::setText, &QLineEdit::textChanged, &QLineEdit::text);
    }
    QTest::keyClicks(&field, QStringLiteral("x"));  // the property is gone: nothing may be set
    EXPECT_EQ(field.text(), QStringLiteral("nx"));

    rx::Property<QString> name;
    {
        // The opposite order: here the field dies first, and setting the property must not reach
        // it.
        QLineEdit shortLived;
        rx::bindTwoWay(name, &shortLived, &QLineEdit::setText, &QLineEdit::textChanged, &QLineEdit::text);
    }
    name.set(QStringLiteral("after the field"));
    EXPECT_EQ(name.get(), QStringLiteral("after the field"));
}
