#include "Reactive/Reactive.h"

#include <gtest/gtest.h>

using namespace rx;

TEST(Property, ValuesSendsTheCurrentValueThenEverySet)
{
    Property<int> property(1);
    std::vector<int> values, changes;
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
    left.bindTwoWay(right);
    EXPECT_EQ(left.get(), QStringLiteral("right"));
    EXPECT_EQ(leftSets, 1);
    EXPECT_EQ(rightSets, 0);
    left.set(QStringLiteral("a"));
    EXPECT_EQ(right.get(), QStringLiteral("a"));
    right.set(QStringLiteral("b"));
    EXPECT_EQ(left.get(), QStringLiteral("b"));
    EXPECT_EQ(leftSets, 3);
    EXPECT_EQ(rightSets, 2);
}
