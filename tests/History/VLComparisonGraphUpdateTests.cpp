#include "History/VLComparisonGraphUpdate.h"

#include "GraphTestSupport.h"

#include <gtest/gtest.h>

// The classification of each step from one graph to the next: one test per rule, in rule order.

namespace {

using Type = VLComparisonGraphUpdateType;

const char *typeName(Type type)
{
    switch (type) {
    case Type::Redraw:
        return "Redraw";
    case Type::CommitsAdded:
        return "CommitsAdded";
    case Type::Synced:
        return "Synced";
    case Type::CommitsAddedAndSynced:
        return "CommitsAddedAndSynced";
    case Type::MergedCompareBranch:
        return "MergedCompareBranch";
    case Type::CommitsRemoved:
        return "CommitsRemoved";
    }
    return "?";
}

// The update in words: "CommitsAdded main [c7 c6]", with "-" for no commits.
std::string described(const VLComparisonGraphUpdatePtr &update)
{
    const std::optional<VLComparisonGraphCommits> &commits = update->commits();
    return std::string(typeName(update->type())) + ' ' + update->branch()->name().toStdString() + " ["
        + (commits ? names(*commits).toStdString() : std::string("-")) + ']';
}

std::string classified(const VLComparisonGraphPtr &oldGraph, const VLComparisonGraphPtr &newGraph)
{
    const VLComparisonGraphUpdatePtr update = VLComparisonGraphUpdate::make(oldGraph, newGraph);
    EXPECT_EQ(update->graph(), newGraph);
    return described(update);
}

// The compare lane "feature", branched off main's c3.
LaneBuilder feature()
{
    return lane("feature").commits("f2..f1", QStringLiteral("c3"));
}

}  // namespace

TEST(VLComparisonGraphUpdate, withoutAnOldGraphEverythingIsDrawn)
{
    const VLComparisonGraphPtr next = graph(lane("main").commits("c5..c1"));
    const VLComparisonGraphUpdatePtr update = VLComparisonGraphUpdate::make(nullptr, next);
    EXPECT_EQ(described(update), "Redraw main [-]");
    EXPECT_EQ(update->branch(), next->currentBranch());
}

TEST(VLComparisonGraphUpdate, currentLaneSyncedAtItsTip)
{
    // A push of the two newest commits.
    EXPECT_EQ(classified(graph(lane("main").commits("c5..c1").synced("c3")),
                         graph(lane("main").commits("c5..c1").synced("c5"))),
              "Synced main [c5 c4]");
    // Publishing: every loaded commit became synced.
    EXPECT_EQ(classified(graph(lane("main").commits("c5..c1")), graph(lane("main").commits("c5..c3").synced("c5"))),
              "Synced main [c5 c4 c3]");
    // The previously synced commit is not loaded: which commits became synced is unknown.
    EXPECT_EQ(classified(graph(lane("main").commits("c5..c3").synced("c1")),
                         graph(lane("main").commits("c5..c3").synced("c5"))),
              "Synced main [-]");
    // Nothing changed, and the lane was already synced at its tip.
    const VLComparisonGraphPtr synced = graph(lane("main").commits("c5..c1").synced("c5"), feature().synced("f1"));
    EXPECT_EQ(classified(synced, synced), "Synced main []");
}

TEST(VLComparisonGraphUpdate, currentLaneGrew)
{
    const VLComparisonGraphPtr before = graph(lane("main").commits("c5..c1").synced("c3"), feature());

    // Two new commits, nothing pushed.
    EXPECT_EQ(classified(before, graph(lane("main").commits("c7..c1").synced("c3"), feature())),
              "CommitsAdded main [c7 c6]");
    // A pull that fast-forwards to the remote.
    EXPECT_EQ(classified(before, graph(lane("main").commits("c7..c1").synced("c7"), feature())),
              "CommitsAddedAndSynced main [c7 c6]");
    // New commits while the synced commit moved somewhere else than the new tip.
    EXPECT_EQ(classified(before, graph(lane("main").commits("c7..c1").synced("c6"), feature())), "Redraw main [-]");
    // The new page holds only the new commits and the old tip.
    EXPECT_EQ(classified(before, graph(lane("main").commits("c7..c5").synced("c3"), feature())),
              "CommitsAdded main [c7 c6]");
}

TEST(VLComparisonGraphUpdate, mergeOfTheCompareBranch)
{
    const VLComparisonGraphPtr before = graph(lane("main").commits("c5..c1").synced("c5"), feature());
    const auto mergedWith = [](const char *secondParent) {
        return join({VLComparisonGraphCommits{commit("m6", {"c5", secondParent})}, chain("c5..c1")});
    };

    EXPECT_EQ(classified(before, graph(lane("main").commits(mergedWith("f2")).synced("c5"), feature())),
              "MergedCompareBranch main [m6]");
    // A merge of something else than the compare lane's tip, with a compare lane present.
    EXPECT_EQ(classified(before, graph(lane("main").commits(mergedWith("f1")).synced("c5"), feature())),
              "Redraw main [-]");
    // Without a compare lane a merge is just another commit.
    EXPECT_EQ(classified(graph(lane("main").commits("c5..c1").synced("c5")),
                         graph(lane("main").commits(mergedWith("x9")).synced("c5"))),
              "CommitsAdded main [m6]");
    // The merge and a commit made after it.
    const VLComparisonGraphCommits mergeThenCommit = join({chain("c7", QStringLiteral("m6")), mergedWith("f2")});
    EXPECT_EQ(classified(before, graph(lane("main").commits(mergeThenCommit).synced("c5"), feature())),
              "MergedCompareBranch main [c7 m6]");
}

TEST(VLComparisonGraphUpdate, currentLaneShrank)
{
    // Undoing the newest commit.
    EXPECT_EQ(classified(graph(lane("main").commits("c5..c1").synced("c3"), feature()),
                         graph(lane("main").commits("c4..c1").synced("c3"), feature())),
              "CommitsRemoved main [c5]");
    EXPECT_EQ(classified(graph(lane("main").commits("c5..c1").synced("c3")),
                         graph(lane("main").commits("c3..c1").synced("c3"))),
              "CommitsRemoved main [c5 c4]");

    // Undoing a merge commit counts only without a compare lane.
    const VLComparisonGraphCommits merged =
        join({VLComparisonGraphCommits{commit("m6", {"c5", "f2"})}, chain("c5..c1")});
    EXPECT_EQ(classified(graph(lane("main").commits(merged)), graph(lane("main").commits("c5..c1"))),
              "CommitsRemoved main [m6]");
    EXPECT_EQ(
        classified(graph(lane("main").commits(merged), feature()), graph(lane("main").commits("c5..c1"), feature())),
        "Redraw main [-]");
}

TEST(VLComparisonGraphUpdate, compareLaneSyncedAtItsTip)
{
    const VLComparisonGraphPtr before = graph(lane("main").commits("c5..c1"), feature().synced("f1"));
    const VLComparisonGraphUpdatePtr update =
        VLComparisonGraphUpdate::make(before, graph(lane("main").commits("c5..c1"), feature().synced("f2")));
    EXPECT_EQ(described(update), "Synced feature [-]");
    // The lane concerned is the old graph's own lane object.
    EXPECT_EQ(update->branch(), before->compareBranch());

    // Nothing changed, and only the compare lane is synced at its tip.
    const VLComparisonGraphPtr same = graph(lane("main").commits("c5..c1"), feature().synced("f2"));
    EXPECT_EQ(classified(same, same), "Synced feature [-]");
    // Nothing changed and nothing is synced at a tip.
    const VLComparisonGraphPtr unsynced = graph(lane("main").commits("c5..c1").synced("c4"), feature());
    EXPECT_EQ(classified(unsynced, unsynced), "Redraw main [-]");
}

TEST(VLComparisonGraphUpdate, compareLaneGrew)
{
    const VLComparisonGraphPtr before = graph(lane("main").commits("c5..c1"), feature().synced("f1"));
    const VLComparisonGraphBranchPtr grown = lane("feature").commits("f4..f1", QStringLiteral("c3")).synced("f1");

    const VLComparisonGraphPtr after = graph(lane("main").commits("c5..c1"), grown);
    const VLComparisonGraphUpdatePtr update = VLComparisonGraphUpdate::make(before, after);
    EXPECT_EQ(described(update), "CommitsAdded feature [f4 f3]");
    EXPECT_EQ(update->branch(), after->compareBranch());

    EXPECT_EQ(classified(before, graph(lane("main").commits("c5..c1"), grown->withSyncedSHA(sha("f4")))),
              "CommitsAddedAndSynced feature [f4 f3]");

    // Merges among the compare lane's new commits are not drawn piecemeal.
    const VLComparisonGraphCommits mergedMain =
        join({VLComparisonGraphCommits{commit("g3", {"f2", "c5"})}, chain("f2..f1", QStringLiteral("c3"))});
    EXPECT_EQ(
        classified(before, graph(lane("main").commits("c5..c1"), lane("feature").commits(mergedMain).synced("f1"))),
        "Redraw main [-]");
}

TEST(VLComparisonGraphUpdate, otherStepsAreDrawnAnew)
{
    const VLComparisonGraphPtr before = graph(lane("main").commits("c5..c1").synced("c3"), feature());
    // A switch to another branch.
    EXPECT_EQ(classified(before, graph(lane("dev").commits("d2..d1", QStringLiteral("c2")), feature())),
              "Redraw dev [-]");
    // Another compare branch.
    EXPECT_EQ(classified(before, graph(lane("main").commits("c5..c1").synced("c3"), lane("other").commits("o1"))),
              "Redraw main [-]");
    // The compare lane removed.
    EXPECT_EQ(classified(before, graph(lane("main").commits("c5..c1").synced("c3"))), "Redraw main [-]");
    // A reset to an unrelated commit.
    EXPECT_EQ(classified(before, graph(lane("main").commits("x3..x1").synced("c3"), feature())), "Redraw main [-]");
}
