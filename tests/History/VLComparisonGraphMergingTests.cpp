#include "History/VLComparisonGraph.h"

#include "GraphTestSupport.h"

#include <gtest/gtest.h>

// Carrying pages of older history into graphs: a page loaded for a graph attached to the graph that is
// current when it arrives, and a new graph taking over the history its predecessor had loaded.

namespace {

std::string lanes(const VLComparisonGraphPtr &graph)
{
    std::string text =
        graph->currentBranch()->name().toStdString() + ": " + names(graph->currentBranch()->commits()).toStdString();
    if (const VLComparisonGraphBranchPtr &compare = graph->compareBranch())
        text += " | " + compare->name().toStdString() + ": " + names(compare->commits()).toStdString();
    return text;
}

}  // namespace

TEST(VLComparisonGraphMerging, aPageIsAttachedFromTheLanesNextCommitOn)
{
    const VLComparisonGraphPtr shown = graph(lane("main").commits("c5..c3"));
    struct Case {
        const char *what;
        VLComparisonGraphCommits page;
        std::string expected;
    } cases[] = {
        {"a page starting at the next commit", chain("c2..c0"), "main: c5 c4 c3 c2 c1 c0"},
        {"a page starting with loaded commits", chain("c4..c1"), "main: c5 c4 c3 c2 c1"},
        {"a page without the next commit", chain("x3..x1"), "main: c5 c4 c3"},
        {"an empty page", {}, "main: c5 c4 c3"},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(lanes(shown->saveCommits(testCase.page, shown)), testCase.expected) << testCase.what;

    // What does not fit leaves the very same graph.
    EXPECT_EQ(shown->saveCommits(chain("x3..x1"), shown), shown);
    EXPECT_EQ(shown->saveCommits({}, shown), shown);

    // The attached commits are the page's own objects.
    const VLComparisonGraphCommits page = chain("c2..c1");
    EXPECT_EQ(shown->saveCommits(page, shown)->currentBranch()->commits().back(), page.back());
}

TEST(VLComparisonGraphMerging, laneEndsDecideWhatTheyTake)
{
    // A lane with nothing loaded continues at its tip.
    const VLComparisonGraphPtr empty = graph(lane("main").tip("c5"));
    EXPECT_EQ(lanes(empty->saveCommits(chain("c7..c3"), empty)), "main: c5 c4 c3");

    // A lane that reached its root commit takes nothing.
    const VLComparisonGraphPtr rooted = graph(lane("main").commits("c2..c0"));
    EXPECT_EQ(rooted->saveCommits(chain("c2..c0"), rooted), rooted);
}

TEST(VLComparisonGraphMerging, theCurrentLaneTakesFirst)
{
    // Both lanes continue at c2.
    const VLComparisonGraphPtr shown = graph(lane("main").commits("c5..c3"), lane("release").commits("c4..c3"));
    const VLComparisonGraphPtr merged = shown->saveCommits(chain("c2..c1"), shown);
    EXPECT_EQ(lanes(merged), "main: c5 c4 c3 c2 c1 | release: c4 c3");
    EXPECT_EQ(merged->compareBranch(), shown->compareBranch());

    // The compare lane takes what the current lane cannot.
    const VLComparisonGraphPtr diverged = graph(lane("main").commits("c5..c3"), lane("feature").commits("f3..f2"));
    const VLComparisonGraphPtr grown = diverged->saveCommits(chain("f1..f0"), diverged);
    EXPECT_EQ(lanes(grown), "main: c5 c4 c3 | feature: f3 f2 f1 f0");
    EXPECT_EQ(grown->currentBranch(), diverged->currentBranch());
}

TEST(VLComparisonGraphMerging, onlyTheLaneThatGrewLosesItsLoadedAllFlag)
{
    const VLComparisonGraphPtr shown =
        graph(lane("main").commits("c5..c3").loadedAll(), lane("feature").commits("f3..f2").loadedAll());
    const VLComparisonGraphPtr merged = shown->saveCommits(chain("c2..c1"), shown);
    EXPECT_FALSE(merged->currentBranch()->hasLoadedAllCommits());
    EXPECT_TRUE(merged->compareBranch()->hasLoadedAllCommits());
}

TEST(VLComparisonGraphMerging, aPageForAnEarlierGraphFollowsTheStepToTheCurrentGraph)
{
    const VLComparisonGraphBranchPtr feature = lane("feature").commits("f2..f1");
    const VLComparisonGraphPtr earlier = graph(lane("main").commits("c5..c3").synced("c5"), feature);

    // A new commit since the page was asked for: the page still fits below the current lane.
    const VLComparisonGraphPtr committed = graph(lane("main").commits("c6..c3").synced("c5"), feature);
    EXPECT_EQ(lanes(committed->saveCommits(chain("c2..c1"), earlier)), "main: c6 c5 c4 c3 c2 c1 | feature: f2 f1");
    EXPECT_EQ(lanes(committed->saveCommits(chain("f0"), earlier)), "main: c6 c5 c4 c3 | feature: f2 f1 f0");

    // After a switch of branch nothing is carried over, even where it would continue the lane.
    const VLComparisonGraphPtr switched = graph(lane("dev").commits("c5..c3"), feature);
    EXPECT_EQ(switched->saveCommits(chain("c2..c1"), earlier), switched);

    // After a merge of the compare branch only the current lane may take the page.
    const VLComparisonGraphPtr merged =
        graph(lane("main")
                  .commits(join({VLComparisonGraphCommits{commit("m6", {"c5", "f2"})}, chain("c5..c3")}))
                  .synced("c5"),
              feature);
    EXPECT_EQ(merged->saveCommits(chain("f0"), earlier), merged);
    EXPECT_EQ(lanes(merged->saveCommits(chain("c2..c1"), earlier)), "main: m6 c5 c4 c3 c2 c1 | feature: f2 f1");
}

TEST(VLComparisonGraphMerging, aNewGraphTakesOverThePreviouslyLoadedHistory)
{
    // The previous graph had loaded older pages of both lanes.
    const VLComparisonGraphPtr previous =
        graph(lane("main").commits("c5..c1").synced("c3"), lane("feature").commits("f4..f0"));

    // A commit was made: the new graph starts again with only its first pages.
    const VLComparisonGraphPtr next =
        graph(lane("main").commits("c6..c4").synced("c3"), lane("feature").commits("f4..f3"));
    EXPECT_EQ(lanes(next->saveCommits(previous)), "main: c6 c5 c4 c3 c2 c1 | feature: f4 f3 f2 f1 f0");

    EXPECT_EQ(next->saveCommits(nullptr), next);
    // A switch of branch carries nothing.
    const VLComparisonGraphPtr switched = graph(lane("dev").commits("c6..c4"), lane("feature").commits("f4..f3"));
    EXPECT_EQ(switched->saveCommits(previous), switched);
    // Without a compare lane before, only the current lane's history is carried.
    const VLComparisonGraphPtr alone = graph(lane("main").commits("c5..c1").synced("c3"));
    const VLComparisonGraphPtr nextAlone = graph(lane("main").commits("c6..c4").synced("c3"));
    EXPECT_EQ(lanes(nextAlone->saveCommits(alone)), "main: c6 c5 c4 c3 c2 c1");
}
