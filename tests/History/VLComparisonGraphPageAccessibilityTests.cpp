// The graph strip's page as a screen reader finds it: its buttons under the web view's element. The
// program tells the web engine to build its pages' accessibility while a screen reader listens; this
// program runs with that switch (see CMakeLists).
#include "GraphPageTestSupport.h"
#include "GraphTestSupport.h"

#include "Waiting.h"
#include "Views/VLAccessibleApplication.h"
#include "Views/VLPopover.h"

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

// The program's accessibility factories are asked about every object a screen reader meets, the web
// engine's own among them, whose classes are built without run-time type information: a factory
// that tells its classes apart by a C++ cast instead of Qt's crashed the program there (at a focus
// change in the graph strip while a screen reader listened).
TEST(GraphPageAccessibility, TheProgramsFactoriesAnswerForEveryObjectOfTheWebView)
{
    vl_installAccessibleApplication();
    QAccessible::setActive(true);
    GraphPageHost host;
    ASSERT_TRUE(host.loadAndWaitForInit()) << "the page never called finishInit";
    host.view.setFocus();
    QList<QObject *> objects = host.view.findChildren<QObject *>();
    objects << &host.view << host.view.page() << host.view.focusProxy();
    for (QObject *object : objects) {
        if (!object)
            continue;
        EXPECT_EQ(VLPopover::accessibleInterface(object), nullptr) << object->metaObject()->className();
        QAccessible::queryAccessibleInterface(object);
    }
    QAccessible::setActive(false);
}

}  // namespace
