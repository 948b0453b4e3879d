/*
 * Checks that lanes and graphs behave as immutable values: each change is asked for through a
 * method that returns a lane or graph, and the one it was called on keeps its content. Lanes list
 * commits newest first, and the lookups, slices and local commits follow that order. Lookups that
 * find nothing give null or nullopt, which is kept apart from an empty list. Several expectations
 * compare pointers or addresses on purpose, because sharing commit objects and lists between
 * copies is part of what is tested. Equality, in contrast, goes by a few identifying fields and
 * leaves the loaded commits out.
 */
#include "GraphTestSupport.h"

#include <gtest/gtest.h>

// The lanes and graphs as values: their lookups, their copies and their equality.

TEST(VLComparisonGraphBranch, nextSHAContinuesBelowTheOldestLoadedCommit)
{
    // The oldest loaded commit is c3 and its parent is c2, so loading goes on from c2.
    EXPECT_EQ(lane("main").commits("c5..c3").build()->nextSHA(), sha("c2"));
    // Nothing loaded: the history continues at the tip.
    EXPECT_EQ(lane("main").tip("c5").build()->nextSHA(), sha("c5"));
    // A root commit ends the history.
    EXPECT_EQ(lane("main").commits("c2..c0").build()->nextSHA(), std::nullopt);
}

TEST(VLComparisonGraphBranch, hasTriedLoadingCommitsOnceCommitsOrTheEndAreLoaded)
{
    // Knowing the tip is not enough. Either a loaded commit or the loaded-all flag counts as an
    // attempt, so a lane that turned out to be empty is not taken for one still waiting to load.
    EXPECT_FALSE(lane("main").tip("c5").build()->hasTriedLoadingCommits());
    EXPECT_TRUE(lane("main").tip("c5").loadedAll().build()->hasTriedLoadingCommits());
    EXPECT_TRUE(lane("main").commits("c5").build()->hasTriedLoadingCommits());
}

TEST(VLComparisonGraphBranch, commitsFromSHAIsAnInclusiveSliceInLaneOrder)
{
    const VLComparisonGraphBranchPtr main = lane("main").commits("c5..c1");
    // A slice needs both ends among the loaded commits. c0 is the parent of c1 but is not loaded,
    // so c4 to c0 gives nullopt and not the part down to c1.
    struct Case {
        const char *first;
        const char *second;
        std::optional<QString> expected;
    } cases[] = {
        {"c4", "c2", QStringLiteral("c4 c3 c2")},
        {"c2", "c4", QStringLiteral("c4 c3 c2")},
        {"c3", "c3", QStringLiteral("c3")},
        {"c5", "c1", QStringLiteral("c5 c4 c3 c2 c1")},
        {"c4", "c0", std::nullopt},
        {"x1", "c4", std::nullopt},
    };
    for (const Case &testCase : cases) {
        const std::optional<VLComparisonGraphCommits> slice =
            main->commitsFromSHA(sha(QString::fromLatin1(testCase.first)), sha(QString::fromLatin1(testCase.second)));
        // names is applied only when there is a slice, so that a missing slice can't pass for an
        // empty one.
        const std::optional<QString> got = slice ? std::optional<QString>(names(*slice)) : std::nullopt;
        EXPECT_EQ(got, testCase.expected) << testCase.first << " to " << testCase.second;
    }
}

TEST(VLComparisonGraphBranch, commitsBeforeSHAGivesTheOlderCommits)
{
    const VLComparisonGraphBranchPtr main = lane("main").commits("c5..c1");
    // The given commit itself is left out, unlike in commitsFromSHA, where both ends belong to the
    // result.
    EXPECT_EQ(names(*main->commitsBeforeSHA(sha("c3"))), "c2 c1");
    // The oldest loaded commit has nothing loaded before it: an empty list, not nothing.
    const std::optional<VLComparisonGraphCommits> beforeOldest = main->commitsBeforeSHA(sha("c1"));
    ASSERT_TRUE(beforeOldest.has_value());
    EXPECT_TRUE(beforeOldest->empty());
    EXPECT_EQ(main->commitsBeforeSHA(sha("c0")), std::nullopt);
}

TEST(VLComparisonGraphBranch, localCommitsAreThoseNewerThanTheSyncedCommit)
{
    // An empty expected string means that no commit is local: with c5 synced at the tip nothing is
    // newer. With no synced commit at all, the whole loaded list is local.
    struct Case {
        LaneBuilder lane;
        QString expected;
    } cases[] = {
        {lane("main").commits("c5..c1").synced("c3"), QStringLiteral("c5 c4")},
        {lane("main").commits("c5..c1"), QStringLiteral("c5 c4 c3 c2 c1")},
        {lane("main").commits("c5..c1").synced("c5"), QString()},
        // A synced commit older than the loaded history: everything loaded is local.
        {lane("main").commits("c5..c3").synced("c1"), QStringLiteral("c5 c4 c3")},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(names(testCase.lane.build()->localCommits()), testCase.expected);

    // Copies work the local commits out again.
    const VLComparisonGraphBranchPtr main = lane("main").commits("c5..c1").synced("c3");
    // Moving the synced commit from c3 up to c4 leaves c5 as the one local commit.
    EXPECT_EQ(names(main->withSyncedSHA(sha("c4"))->localCommits()), "c5");
    // The synced commit stays at c3, so c6 joins c5 and c4. A list merely taken over from main
    // would lack c6.
    EXPECT_EQ(names(main->appendCommits(chain("c6", QStringLiteral("c5")))->localCommits()), "c6 c5 c4");

    // Copies with the same commits share their lists, not copy them (a lane may hold a million
    // commits), and a lane whose commits are all local holds one list for both.
    const VLComparisonGraphBranchPtr unpushed = lane("main").commits("c5..c1");
    // Both accessors return references, so equal addresses mean a single list. Returning either by
    // value would break this check.
    EXPECT_EQ(&unpushed->localCommits(), &unpushed->commits());
    // Neither change touches the commits or the synced commit, so both lists can be taken over as
    // they are.
    for (const VLComparisonGraphBranchPtr &copy :
         {unpushed->withHasLoadedAllCommits(true), unpushed->withOID(*VLGitOID::fromSHA(sha("c9")))}) {
        EXPECT_EQ(&copy->commits(), &unpushed->commits());
        EXPECT_EQ(&copy->localCommits(), &unpushed->localCommits());
    }
    // A new synced commit changes the local list but not the loaded one, which stays shared with
    // main.
    EXPECT_EQ(&main->withSyncedSHA(sha("c4"))->commits(), &main->commits());
}

// Changing the tip or the synced commit keeps the flag, while adding commits at either end clears
// it. Code that adds the last page must therefore set the flag after adding, not before.
TEST(VLComparisonGraphBranch, copiesKeepOrClearTheLoadedAllFlag)
{
    const VLComparisonGraphBranchPtr complete = lane("main").commits("c5..c3").synced("c4").loadedAll();
    ASSERT_TRUE(complete->hasLoadedAllCommits());

    EXPECT_TRUE(complete->withOID(*VLGitOID::fromSHA(sha("c9")))->hasLoadedAllCommits());
    EXPECT_TRUE(complete->withSyncedSHA(std::nullopt)->hasLoadedAllCommits());
    EXPECT_FALSE(complete->appendCommits(chain("c6", QStringLiteral("c5")))->hasLoadedAllCommits());
    EXPECT_FALSE(complete->prependCommits(chain("c2..c1"))->hasLoadedAllCommits());
    EXPECT_FALSE(complete->withHasLoadedAllCommits(false)->hasLoadedAllCommits());

    // Nothing to prepend: the very same lane, flag and all.
    EXPECT_EQ(complete->prependCommits(std::nullopt), complete);
}

TEST(VLComparisonGraphBranch, appendPutsCommitsOnTopAndPrependBelowSharingTheCommitObjects)
{
    const VLComparisonGraphBranchPtr main = lane("main").commits("c5..c4");
    const VLComparisonGraphCommits newer = chain("c7..c6", QStringLiteral("c5"));
    const VLComparisonGraphCommits older = chain("c3..c2");

    const VLComparisonGraphBranchPtr appended = main->appendCommits(newer);
    EXPECT_EQ(names(appended->commits()), "c7 c6 c5 c4");
    // Pointer comparison: the new lane has a list of its own, but the commits in it are the
    // objects passed in and those of the old lane.
    EXPECT_EQ(appended->commits().front(), newer.front());
    EXPECT_EQ(appended->commits().back(), main->commits().back());
    // Appending does not move the tip: that is withOID's work.
    EXPECT_EQ(appended->OID(), main->OID());

    const VLComparisonGraphBranchPtr prepended = main->prependCommits(older);
    EXPECT_EQ(names(prepended->commits()), "c5 c4 c3 c2");
    EXPECT_EQ(prepended->commits().back(), older.back());
    EXPECT_EQ(prepended->name(), "main");
}

// Name, display name, tip and synced commit decide. Two lanes can thus be equal while one has five
// commits loaded and the other none, so equality can't tell whether more history has arrived.
TEST(VLComparisonGraphBranch, equalityIgnoresTheLoadedHistory)
{
    const VLComparisonGraphBranchPtr main = lane("main").commits("c5..c1").synced("c3");
    struct Case {
        const char *what;
        VLComparisonGraphBranchPtr other;
        bool equal;
    } cases[] = {
        {"fewer commits", lane("main").commits("c5..c4").synced("c3"), true},
        {"no commits, same tip", lane("main").tip("c5").synced("c3"), true},
        {"all loaded", main->withHasLoadedAllCommits(true), true},
        {"other name", lane("dev").displayName("main").commits("c5..c1").synced("c3"), false},
        {"other display name", lane("main").displayName("Main").commits("c5..c1").synced("c3"), false},
        {"not synced", lane("main").commits("c5..c1"), false},
        {"synced elsewhere", lane("main").commits("c5..c1").synced("c4"), false},
        {"other tip", lane("main").commits("c5..c1").synced("c3").tip("c4"), false},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(*main == *testCase.other, testCase.equal) << testCase.what;
        // Graphs compare their lanes by value, so wrapping both lanes must give the same answer as
        // comparing them directly.
        EXPECT_EQ(*graph(main) == *graph(testCase.other), testCase.equal) << testCase.what;
        // Hashes are checked for equal pairs only, since unequal values may share a hash. If a
        // loaded commit or the flag went into the hash, the first three cases would fail here.
        if (testCase.equal) {
            EXPECT_EQ(main->hashValue(), testCase.other->hashValue()) << testCase.what;
            EXPECT_EQ(graph(main)->hashValue(), graph(testCase.other)->hashValue()) << testCase.what;
        }
    }
    EXPECT_TRUE(VLComparisonGraphBranch::isEqual(nullptr, nullptr));
    // The static form accepts null, which the operator on dereferenced lanes can't.
    EXPECT_FALSE(VLComparisonGraphBranch::isEqual(main, nullptr));
}

TEST(VLComparisonGraph, equalityComparesBothLanes)
{
    const VLComparisonGraphBranchPtr main = lane("main").commits("c5..c1").synced("c5");
    const VLComparisonGraphBranchPtr feature = lane("feature").commits("f2..f1", QStringLiteral("c3")).synced("f1");

    // The second feature lane has only its tip, f2, and no commits, yet the graphs are equal
    // because lane equality carries through.
    EXPECT_EQ(*graph(main, feature), *graph(main, lane("feature").tip("f2").synced("f1").build()));
    // A missing compare lane is tried on the right and then on the left, so the comparison must
    // cope with null on both sides.
    EXPECT_NE(*graph(main, feature), *graph(main));
    EXPECT_NE(*graph(main), *graph(main, feature));
    // The same commits and tip, but nothing synced: a difference in the compare lane alone is
    // enough.
    EXPECT_NE(*graph(main, feature), *graph(main, lane("feature").commits("f2..f1", QStringLiteral("c3")).build()));
}

TEST(VLComparisonGraph, lookupsPreferTheCurrentLane)
{
    // Both lanes carry the same name and hold the same commits.
    const VLComparisonGraphBranchPtr current = lane("main").commits("c5..c1");
    const VLComparisonGraphBranchPtr compare = lane("main").displayName("origin/main").commits("c5..c3");
    const VLComparisonGraphPtr both = graph(current, compare);

    EXPECT_EQ(both->branchWithName("main"), current);
    EXPECT_EQ(both->branchWithName("nope"), nullptr);
    EXPECT_EQ(both->commitWithSHA(sha("c4")), current->commitWithSHA(sha("c4")));
    // Both lanes have a c4 of their own. The two are equal by SHA, so only comparing the pointers
    // shows which lane the lookup took it from.
    EXPECT_NE(both->commitWithSHA(sha("c4")), compare->commitWithSHA(sha("c4")));

    const VLComparisonGraphPtr diverged =
        graph(lane("main").commits("c5..c1"), lane("feature").commits("f3..f1", QStringLiteral("c2")));
    EXPECT_EQ(diverged->branchWithName("feature"), diverged->compareBranch());
    // The compare lane holds f3, f2, f1, which puts f2 at index 1.
    EXPECT_EQ(diverged->commitWithSHA(sha("f2")), diverged->compareBranch()->commits().at(1));
    EXPECT_EQ(diverged->commitWithSHA(sha("x1")), nullptr);
    // The current lane has neither end, so the compare lane answers, and the run is newest first
    // although f1 was given first.
    EXPECT_EQ(names(*diverged->commitsFromSHA(sha("f1"), sha("f3"))), "f3 f2 f1");
    EXPECT_EQ(names(*diverged->commitsFromSHA(sha("c1"), sha("c2"))), "c2 c1");
    // Commits of two lanes never make one run.
    EXPECT_EQ(diverged->commitsFromSHA(sha("c5"), sha("f3")), std::nullopt);
    // With no compare lane the search ends after the current one and must not touch the null lane.
    EXPECT_EQ(graph(lane("main").commits("c5..c1"))->commitsFromSHA(sha("f1"), sha("f3")), std::nullopt);
}

TEST(VLComparisonGraph, copiesReplaceOneLane)
{
    const VLComparisonGraphBranchPtr main = lane("main").commits("c5..c1");
    const VLComparisonGraphBranchPtr feature = lane("feature").commits("f1", QStringLiteral("c2"));
    const VLComparisonGraphPtr base = graph(main, feature);

    // The moved lane differs from main just in its synced commit, which is enough to make it a new
    // object.
    const VLComparisonGraphBranchPtr moved = main->withSyncedSHA(sha("c5"));
    EXPECT_EQ(base->withCurrentBranch(moved)->currentBranch(), moved);
    EXPECT_EQ(base->withCurrentBranch(moved)->compareBranch(), feature);
    // Null is a valid argument and takes the compare lane away. The other lane is passed on as the
    // same object.
    EXPECT_EQ(base->withCompareBranch(nullptr)->compareBranch(), nullptr);
    EXPECT_EQ(base->withCompareBranch(nullptr)->currentBranch(), main);
}

// What counts is whether the compare lane has commits of its own: a bare tip at c3, already part
// of main, leaves the branch up to date, while f1 on top of c3 does not.
TEST(VLComparisonGraph, branchIsUpToDateWithoutCompareCommits)
{
    const VLComparisonGraphBranchPtr main = lane("main").commits("c5..c1");
    EXPECT_TRUE(graph(main)->branchUpToDate());
    EXPECT_TRUE(graph(main, lane("feature").tip("c3"))->branchUpToDate());
    EXPECT_FALSE(graph(main, lane("feature").commits("f1", QStringLiteral("c3")))->branchUpToDate());
}

TEST(VLComparisonGraphCommit, commitsAreEqualBySHA)
{
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1'500'000'000, Qt::UTC);
    // The two commits differ in parents, date, title and details, so equality and hash can rest on
    // nothing but the SHA.
    const VLComparisonGraphCommitPtr one = VLComparisonGraphCommit::make(sha("c1"), {}, date, "One");
    const VLComparisonGraphCommitPtr other =
        VLComparisonGraphCommit::make(sha("c1"), {sha("c0")}, date.addDays(1), "Other", "details");
    EXPECT_EQ(*one, *other);
    EXPECT_EQ(one->hashValue(), other->hashValue());
    // The reverse case: everything but the SHA is the same, and the commits differ.
    EXPECT_NE(*one, *VLComparisonGraphCommit::make(sha("c2"), {}, date, "One"));
    EXPECT_EQ(one->PR(), std::nullopt);
}
