// The graph strip's page as a screen reader finds it: its buttons under the web view's element. The
// program tells the web engine to build its pages' accessibility while a screen reader listens; this
// program runs with that switch (see CMakeLists).
#include "GraphPageTestSupport.h"
#include "GraphTestSupport.h"

#include "Waiting.h"

#include <QAccessible>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

// The names of the buttons at or below the element.
void collectButtons(QAccessibleInterface *element, QStringList &names, int depth = 0)
{
    if (!element || depth > 40)
        return;
    if (element->role() == QAccessible::Button)
        names << element->text(QAccessible::Name);
    for (int index = 0; index < element->childCount(); ++index)
        collectButtons(element->child(index), names, depth + 1);
}

TEST(GraphPageAccessibility, AScreenReaderFindsTheStripsButtonsByTheirNames)
{
    QAccessible::setActive(true);
    GraphPageHost host;
    ASSERT_TRUE(host.loadAndWaitForInit()) << "the page never called finishInit";
    const auto current = lane(QStringLiteral("refs/heads/feature"))
                             .displayName(QStringLiteral("feature"))
                             .commits(QStringLiteral("f2..f1"), QStringLiteral("m1"))
                             .build();
    const auto compare = lane(QStringLiteral("refs/heads/main"))
                             .displayName(QStringLiteral("main"))
                             .commits(QStringLiteral("m2..m2"), QStringLiteral("m1"))
                             .build();
    const auto shown = graph(current, compare);
    host.page->graphChannel()->callPage(
        QStringLiteral("ComparisonGraph"), QStringLiteral("drawComparison"),
        QJsonArray({VLComparisonGraphChannel::laneValue(*current), VLComparisonGraphChannel::laneValue(*compare),
                    VLComparisonGraphChannel::buttonValues(VLComparisonGraphButton::buttonsForGraph(*shown))}));
    QStringList names;
    EXPECT_TRUE(waitUntil([&] {
        names.clear();
        collectButtons(QAccessible::queryAccessibleInterface(&host.view), names);
        return names.contains(QStringLiteral("Publish")) && names.contains(QStringLiteral("View Branch"));
    })) << names.join(QStringLiteral(", ")).toStdString();
    QAccessible::setActive(false);
}

}  // namespace
