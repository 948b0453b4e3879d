/*
 * Compares whole button values, so text, action, side, flags, icon and title have to match at
 * once. Lanes made with the lane helper are joined into graphs, and buttonsForGraph turns a graph
 * into a list whose order counts as well. A graph without a second lane is also put to
 * updateButton directly. The last test pins down the equality the others lean on: if it skipped a
 * field, they would pass with a wrong value there. PrintTo has to stay in the button class's own
 * namespace, because GoogleTest finds it by argument lookup when it prints a failed comparison.
 */
#include "History/VLComparisonGraphButton.h"

#include "GraphTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

// The buttons the graph page shows for a graph, with their exact texts.

void PrintTo(const VLComparisonGraphButton &button, std::ostream *out)
{
    *out << '{' << button.text().toStdString() << ", action " << static_cast<int>(button.action()) << ", "
         << button.direction().toStdString() << (button.dropdown() ? ", dropdown" : "")
         << (button.disabled() ? ", disabled" : "") << ", icon " << button.icon().value_or("-").toStdString()
         << ", title " << button.title().value_or("-").toStdString() << '}';
}

namespace {

using Action = VLComparisonGraphAction;
using Buttons = std::vector<VLComparisonGraphButton>;

const QString left = QStringLiteral("left");
const QString right = QStringLiteral("right");

}  // namespace

TEST(VLComparisonGraphButton, buttonsForGraphs)
{
    // The lane holds c5, c4, c3, c2 and c1, newest first. A synced commit makes the expected last
    // button Sync; here c5 lies above the synced c4.
    const VLComparisonGraphBranchPtr published = lane("main").displayName("Main").commits("c5..c1").synced("c4");
    // Differs from the lane above in the missing synced commit alone, so the change from Sync to
    // Publish can have no other cause.
    const VLComparisonGraphBranchPtr unpublished = lane("main").displayName("Main").commits("c5..c1");
    // The second argument is the parent of the oldest commit: f1 sits on c3, which main also
    // holds. Main therefore lacks f1, and Update is enabled.
    const VLComparisonGraphBranchPtr behind =
        lane("feature").displayName("Feature").commits("f1", QStringLiteral("c3"));
    // No commits of its own, just a tip at c3. Main already contains c3, so there is nothing to
    // merge and Update is expected disabled.
    const VLComparisonGraphBranchPtr merged = lane("feature").displayName("Feature").tip("c3");

    // The two flags are dropdown, then disabled. Swapping them still compiles, so check the order
    // when adding a button.
    const VLComparisonGraphButton compare(QStringLiteral("Compare"), Action::Compare, left, true, false,
                                          QStringLiteral("compare"), QStringLiteral("Compare Main to another branch"));
    const VLComparisonGraphButton sync(QStringLiteral("Sync"), Action::Sync, right, false, false,
                                       QStringLiteral("sync"),
                                       QStringLiteral("Synchronize Main with the remote server"));
    // Shares its action with Sync; text, icon and title tell the two apart. Code that handles the
    // action cannot learn from it which of them was shown.
    const VLComparisonGraphButton publish(QStringLiteral("Publish"), Action::Sync, right, false, false,
                                          QStringLiteral("upload"), QStringLiteral("Publish Main"));
    // Expected just in the cases with a compare lane, where Compare is absent.
    const VLComparisonGraphButton viewBranch(QStringLiteral("View Branch"), Action::ViewBranch, left, false, false,
                                             QStringLiteral("branch"), QStringLiteral("View Main by itself"));
    const VLComparisonGraphButton update(QStringLiteral("Update from Feature"), Action::Update, left, false, false,
                                         std::nullopt, QStringLiteral("Merge commits from Feature into Main"));
    // Keeps the text and action of the enabled button, so the button stays recognizable; the
    // disabled flag and the title carry the difference.
    const VLComparisonGraphButton upToDate(QStringLiteral("Update from Feature"), Action::Update, left, false, true,
                                           std::nullopt, QStringLiteral("Main is up-to-date with Feature"));

    // The text in what is printed on failure, since the loop below would otherwise not tell which
    // row went wrong.
    struct Case {
        const char *what;
        VLComparisonGraphPtr graph;
        Buttons expected;
    } cases[] = {
        {"alone, published", graph(published), {compare, sync}},
        {"alone, not published", graph(unpublished), {compare, publish}},
        {"behind the compare branch", graph(published, behind), {update, viewBranch, sync}},
        {"up to date with the compare branch", graph(published, merged), {upToDate, viewBranch, sync}},
        {"not published, with a compare branch", graph(unpublished, behind), {update, viewBranch, publish}},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(VLComparisonGraphButton::buttonsForGraph(*testCase.graph), testCase.expected) << testCase.what;

    // Equal graphs give equal lists, however much history they hold.
    EXPECT_EQ(VLComparisonGraphButton::buttonsForGraph(*graph(published, behind)),
              VLComparisonGraphButton::buttonsForGraph(*graph(published->prependCommits(chain("c0")), behind)));
}

// Calls updateButton directly, because the list for a lone lane has no Update button and would
// never show this result. With no branch to name, the text and title drop their "from" part and
// the button is disabled.
TEST(VLComparisonGraphButton, updateWithoutACompareLane)
{
    const VLComparisonGraphPtr alone = graph(lane("main").displayName("Main").commits("c5..c1"));
    EXPECT_EQ(VLComparisonGraphButton::updateButton(*alone),
              VLComparisonGraphButton(QStringLiteral("Update"), Action::Update, left, false, true, std::nullopt,
                                      QStringLiteral("Merge commits into Main")));
}

TEST(VLComparisonGraphButton, equalityCoversEveryField)
{
    const VLComparisonGraphButton base(QStringLiteral("Sync"), Action::Sync, right, false, false,
                                       QStringLiteral("sync"), QStringLiteral("Synchronize"));
    // Each entry changes one field of base, in the order of the constructor's arguments. Title
    // appears twice, once with another text and once absent, because an optional can differ in
    // both ways. A new field in the class needs a new entry here.
    const VLComparisonGraphButton others[] = {
        {QStringLiteral("Publish"), Action::Sync, right, false, false, QStringLiteral("sync"),
         QStringLiteral("Synchronize")},
        {QStringLiteral("Sync"), Action::Update, right, false, false, QStringLiteral("sync"),
         QStringLiteral("Synchronize")},
        {QStringLiteral("Sync"), Action::Sync, left, false, false, QStringLiteral("sync"),
         QStringLiteral("Synchronize")},
        {QStringLiteral("Sync"), Action::Sync, right, true, false, QStringLiteral("sync"),
         QStringLiteral("Synchronize")},
        {QStringLiteral("Sync"), Action::Sync, right, false, true, QStringLiteral("sync"),
         QStringLiteral("Synchronize")},
        {QStringLiteral("Sync"), Action::Sync, right, false, false, std::nullopt, QStringLiteral("Synchronize")},
        {QStringLiteral("Sync"), Action::Sync, right, false, false, QStringLiteral("sync"), QStringLiteral("Publish")},
        {QStringLiteral("Sync"), Action::Sync, right, false, false, QStringLiteral("sync"), std::nullopt},
    };
    for (const VLComparisonGraphButton &other : others)
        EXPECT_NE(base, other);
    // Built separately from base, so that equality is shown to compare values and not object
    // identity.
    const VLComparisonGraphButton same(QStringLiteral("Sync"), Action::Sync, right, false, false,
                                       QStringLiteral("sync"), QStringLiteral("Synchronize"));
    EXPECT_EQ(base, same);
    // Equal buttons must hash alike. Nothing is asked of the hashes of unequal ones, as collisions
    // are allowed.
    EXPECT_EQ(base.hashValue(), same.hashValue());
    // The short form has no dropdown, icon or title.
    EXPECT_EQ(
        VLComparisonGraphButton(QStringLiteral("Sync"), Action::Sync, right, true),
        VLComparisonGraphButton(QStringLiteral("Sync"), Action::Sync, right, false, true, std::nullopt, std::nullopt));
}
