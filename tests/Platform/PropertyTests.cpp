/*
 * Tests observable properties: how a set reaches their signals, how one-way and two-way bindings
 * carry values, and when both end. Subscriptions made before the sets collect values or count
 * them, and the results are compared right after ordinary get() and set() calls, because a change
 * has travelled through every binding by the time set() returns.
 */
#include "Reactive/Reactive.h"

#include <gtest/gtest.h>

using namespace rx;

namespace {

// Holds when set(true) compiles on a const reference, so a property counts as settable only if its
// set() is a const member.
template <class P>
concept Settable = requires(const P &property)
{
    property.set(true);
};

}  // namespace

TEST(Property, ValuesSendsTheCurrentValueThenEverySet)
{
    Property<int> property(1);
    std::vector<int> values, changes;
    // values() starts with the current 1, while changes() starts with the next set. Setting 2
    // twice is reported twice, so equal values are not filtered out.
    property.values().subscribeNext([&](int v) { values.push_back(v); });
    property.changes().subscribeNext([&](int v) { changes.push_back(v); });
    property.set(2);
    property.set(2);
    EXPECT_EQ(property.get(), 2);
    EXPECT_EQ(values, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(changes, (std::vector<int>{2, 2}));
}

TEST(Property, SignalsCompleteAndBindingsEndWhenThePropertyGoesAway)
{
    Subject<int> source;
    int completions = 0;
    // Declared outside the inner scope so that it can be asked about its state after the property
    // is gone.
    Disposable binding;
    {
        Property<int> property(0);
        property.values().subscribeCompleted([&] { ++completions; });
        binding = property.bind(source.signal());
        source.sendNext(4);
        EXPECT_EQ(property.get(), 4);
    }
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(binding.isDisposed());
    source.sendNext(5);  // must not touch the destroyed property
}

TEST(Property, TwoWayBindingTakesTheOtherValueAndFollowsBothWithoutEchoes)
{
    Property<QString> left(QStringLiteral("left"));
    Property<QString> right(QStringLiteral("right"));
    int leftSets = 0, rightSets = 0;
    left.changes().subscribeNext([&](const QString &) { ++leftSets; });
    right.changes().subscribeNext([&](const QString &) { ++rightSets; });
    // The direction matters: left takes right's value, which counts as one set of left and none of
    // right.
    left.bindTwoWay(right);
    EXPECT_EQ(left.get(), QStringLiteral("right"));
    EXPECT_EQ(leftSets, 1);
    EXPECT_EQ(rightSets, 0);
    left.set(QStringLiteral("a"));
    EXPECT_EQ(right.get(), QStringLiteral("a"));
    right.set(QStringLiteral("b"));
    EXPECT_EQ(left.get(), QStringLiteral("b"));
    // Three sets of left: the binding itself, "a", and "b" coming from right. An echo would raise
    // either count.
    EXPECT_EQ(leftSets, 3);
    EXPECT_EQ(rightSets, 2);
}

TEST(Property, ADerivedPropertyFollowsItsSourcesAndCannotBeSet)
{
    Property<QString> message;
    Property<bool> busy(false);
    ReadOnlyProperty<bool> canCommit(false, combineLatest(message.values(), busy.values()).map([](const auto &state) {
        return !std::get<0>(state).isEmpty() && !std::get<1>(state);
    }));
    std::vector<bool> seen;
    // Subscribed after the first combination was computed, so the list starts with a single false
    // for the empty message.
    canCommit.values().subscribeNext([&](bool value) { seen.push_back(value); });
    EXPECT_FALSE(canCommit.get());
    message.set(QStringLiteral("Fix the build"));
    EXPECT_TRUE(canCommit.get());
    busy.set(true);
    EXPECT_FALSE(canCommit.get());
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
    static_assert(!Settable<ReadOnlyProperty<bool>> && Settable<Property<bool>>);
}

TEST(Property, TwoWayBindingsDoNotEchoThroughAChainOfProperties)
{
    // A widget's value, a view model's value and a saved setting, bound in a row.
    Property<int> widget(0), model(0), setting(5);
    int widgetSets = 0, settingSets = 0;
    widget.changes().subscribeNext([&](int) { ++widgetSets; });
    setting.changes().subscribeNext([&](int) { ++settingSets; });
    // The inner pair is bound first, so the model already holds 5 when the widget takes its value.
    Disposable inner = model.bindTwoWay(setting);
    Disposable outer = widget.bindTwoWay(model);
    EXPECT_EQ(widget.get(), 5);
    widget.set(7);
    EXPECT_EQ(setting.get(), 7);
    EXPECT_EQ(settingSets, 1);
    // One set came from the binding (5) and one from the call above (7); an echo would make it
    // three.
    EXPECT_EQ(widgetSets, 2) << "the setting's value did not come back to the widget";
    outer.dispose();
    widget.set(9);
    EXPECT_EQ(model.get(), 7) << "a disposed binding passes nothing";
}
