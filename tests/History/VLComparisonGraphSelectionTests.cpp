/*
 * Checks selections made in two ways: straight from the static factories, which take lanes and
 * commit objects, and through a graph's lookups, which take names and SHAs and give null when
 * nothing matches. Most tests use one fixture, main beside feature with a common lower history, so
 * that effects of the lane can be told from effects of the commits. Expectations on bare pointers
 * test that the same object came back, while those on dereferenced selections test equality by
 * value.
 */
#include "History/VLComparisonGraphSelection.h"

#include "GraphTestSupport.h"

#include <gtest/gtest.h>

// Selections: their equality, moving them to a lane of a new graph, and the graph's lookups that
// make them from what the page reports.

namespace {

using Type = VLComparisonGraphSelectionType;

// main and feature share c3..c1 (feature branched off main's c3).
VLComparisonGraphPtr twoLanes()
{
    // One list goes into both lanes, so c3, c2 and c1 are the same commit objects on main and
    // feature.
    const VLComparisonGraphCommits shared = chain("c3..c1");
    // The second argument of chain names the parent of the chain's oldest commit. For f1 it has to
    // be given, since it can't follow from the name: f1 sits on c3.
    return graph(lane("main").commits(join({chain("c5..c4", QStringLiteral("c3")), shared})),
                 lane("feature").commits(join({chain("f2..f1", QStringLiteral("c3")), shared})));
}

}  // namespace

// A commit or run selection is compared by its type and commits, whatever lane it was made on. A
// lane selection is compared by its lane and its base, in that order.
TEST(VLComparisonGraphSelection, equality)
{
    const VLComparisonGraphPtr shown = twoLanes();
    const VLComparisonGraphBranchPtr main = shown->currentBranch();
    const VLComparisonGraphBranchPtr feature = shown->compareBranch();
    // c2 lies below the point where feature branched off, so both lanes hold it, while c4 is on
    // main alone.
    const VLComparisonGraphCommitPtr c2 = main->commitWithSHA(sha("c2"));
    const VLComparisonGraphCommitPtr c4 = main->commitWithSHA(sha("c4"));

    struct Case {
        const char *what;
        VLComparisonGraphSelectionPtr a;
        VLComparisonGraphSelectionPtr b;
        bool equal;
    } cases[] = {
        {"one commit on either lane", VLComparisonGraphSelection::withCommit(c2, main),
         VLComparisonGraphSelection::withCommit(feature->commitWithSHA(sha("c2")), feature), true},
        {"two commits", VLComparisonGraphSelection::withCommit(c2, main),
         VLComparisonGraphSelection::withCommit(c4, main), false},
        {"a commit and a run of that commit", VLComparisonGraphSelection::withCommit(c2, main),
         VLComparisonGraphSelection::withCommits({c2}, main), false},
        {"the same run", VLComparisonGraphSelection::withCommits(*main->commitsFromSHA(sha("c4"), sha("c2")), main),
         VLComparisonGraphSelection::withCommits(*main->commitsFromSHA(sha("c2"), sha("c4")), feature), true},
        {"runs of other lengths",
         VLComparisonGraphSelection::withCommits(*main->commitsFromSHA(sha("c4"), sha("c2")), main),
         VLComparisonGraphSelection::withCommits(*main->commitsFromSHA(sha("c4"), sha("c3")), main), false},
        {"a lane against the same base", VLComparisonGraphSelection::withBranch(main, feature),
         VLComparisonGraphSelection::withBranch(lane("main").tip("c5"), lane("feature").tip("f2")), true},
        {"a lane against no base", VLComparisonGraphSelection::withBranch(main, nullptr),
         VLComparisonGraphSelection::withBranch(main, nullptr), true},
        {"a base and none", VLComparisonGraphSelection::withBranch(main, feature),
         VLComparisonGraphSelection::withBranch(main, nullptr), false},
        {"the two lanes", VLComparisonGraphSelection::withBranch(main, feature),
         VLComparisonGraphSelection::withBranch(feature, main), false},
        {"uncommitted changes", VLComparisonGraphSelection::uncommittedChanges(),
         VLComparisonGraphSelection::uncommittedChanges(), true},
        {"uncommitted changes and a lane", VLComparisonGraphSelection::uncommittedChanges(),
         VLComparisonGraphSelection::withBranch(main, nullptr), false},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(*testCase.a == *testCase.b, testCase.equal) << testCase.what;
        // The operands are swapped as well, because an equality that ignored a field of one side
        // could pass in one direction.
        EXPECT_EQ(*testCase.b == *testCase.a, testCase.equal) << testCase.what;
    }
    // The static isEqual takes the pointers themselves, so null is a valid operand: two nulls are
    // equal, and null differs from any real selection tried here.
    EXPECT_TRUE(VLComparisonGraphSelection::isEqual(nullptr, nullptr));
    EXPECT_FALSE(VLComparisonGraphSelection::isEqual(VLComparisonGraphSelection::uncommittedChanges(), nullptr));
}

// Called on a selection, withBranch takes one lane and returns a moved selection. The static form
// with two arguments makes a new lane selection instead.
TEST(VLComparisonGraphSelection, withBranchMovesTheSelectionToTheGivenLane)
{
    const VLComparisonGraphPtr shown = twoLanes();
    const VLComparisonGraphBranchPtr main = shown->currentBranch();
    // This lane is built from its own chain, so its c4 is a different object from the c4 of the
    // shown graph, though the SHA is the same.
    const VLComparisonGraphBranchPtr newMain = lane("main").commits("c6..c1");

    const VLComparisonGraphSelectionPtr commit = shown->selectionWithCommit(sha("c4"))->withBranch(newMain);
    EXPECT_EQ(commit->type(), Type::Commit);
    EXPECT_EQ(commit->branch(), newMain);
    // The commit is carried over as it was, not looked up again in the new lane: the pointer is
    // still the one from the old main.
    EXPECT_EQ(commit->commits()->front(), main->commitWithSHA(sha("c4")));

    const VLComparisonGraphSelectionPtr run = shown->selectionFromCommit(sha("c5"), sha("c4"));
    const VLComparisonGraphSelectionPtr movedRun = run->withBranch(newMain);
    EXPECT_EQ(movedRun->type(), Type::CommitRange);
    EXPECT_EQ(movedRun->branch(), newMain);
    EXPECT_EQ(movedRun->commits()->front(), run->commits()->front());

    // A lane selection keeps its old base lane object even once its graph is gone.
    const VLComparisonGraphSelectionPtr branch = shown->selectionWithBranch("main");
    const VLComparisonGraphSelectionPtr movedBranch = branch->withBranch(newMain);
    EXPECT_EQ(movedBranch->type(), Type::Branch);
    EXPECT_EQ(movedBranch->branch(), newMain);
    EXPECT_EQ(movedBranch->baseBranch(), shown->compareBranch());
    // A lane selection has no commit list at all, which is different from an empty one.
    EXPECT_EQ(movedBranch->commits(), std::nullopt);
}

// GoogleTest runs suites whose names end in DeathTest before the others, so that the process is
// forked before other tests may have started threads.
TEST(VLComparisonGraphSelectionDeathTest, uncommittedChangesHaveNoLaneToReplace)
{
    const VLComparisonGraphSelectionPtr changes = VLComparisonGraphSelection::uncommittedChanges();
    const VLComparisonGraphBranchPtr main = lane("main").commits("c5..c1");
    // The call runs in a child process, which must die and print text matching this pattern.
    // Changing the message in the code breaks the test.
    EXPECT_DEATH(changes->withBranch(main), "Can't replace the branch for an uncommitted changes selection");
}

TEST(VLComparisonGraphSelection, lanesByName)
{
    const VLComparisonGraphPtr shown = twoLanes();
    const VLComparisonGraphSelectionPtr current = shown->selectionWithBranch("main");
    EXPECT_EQ(current->type(), Type::Branch);
    EXPECT_EQ(current->branch(), shown->currentBranch());
    EXPECT_EQ(current->baseBranch(), shown->compareBranch());
    EXPECT_EQ(current->commits(), std::nullopt);

    // The base is the other lane of the graph, so selecting feature turns the pair round: feature
    // against main.
    const VLComparisonGraphSelectionPtr compare = shown->selectionWithBranch("feature");
    EXPECT_EQ(compare->branch(), shown->compareBranch());
    EXPECT_EQ(compare->baseBranch(), shown->currentBranch());

    const VLComparisonGraphPtr alone = graph(lane("main").commits("c5..c1"));
    // With no second lane the selection is still made, only its base is null.
    EXPECT_EQ(alone->selectionWithBranch("main")->baseBranch(), nullptr);
    EXPECT_EQ(shown->selectionWithBranch("nope"), nullptr);
}

TEST(VLComparisonGraphSelection, commitsBySHA)
{
    const VLComparisonGraphPtr shown = twoLanes();

    // A commit of both lanes is selected on the current lane.
    const VLComparisonGraphSelectionPtr sharedCommit = shown->selectionWithCommit(sha("c2"));
    EXPECT_EQ(sharedCommit->type(), Type::Commit);
    EXPECT_EQ(sharedCommit->branch(), shown->currentBranch());
    // The graph has a compare lane, yet a commit selection records no base.
    EXPECT_EQ(sharedCommit->baseBranch(), nullptr);
    EXPECT_EQ(names(*sharedCommit->commits()), "c2");

    // f1 is missing from the current lane, so the lookup goes on to the compare lane.
    EXPECT_EQ(shown->selectionWithCommit(sha("f1"))->branch(), shown->compareBranch());
    EXPECT_EQ(shown->selectionWithCommit(sha("x1")), nullptr);
    EXPECT_EQ(graph(lane("main").commits("c5..c1"))->selectionWithCommit(sha("f1")), nullptr);

    // The ends may come in either order. Here the older one is first, and the run still lists c3
    // c2 c1, newest first.
    const VLComparisonGraphSelectionPtr run = shown->selectionFromCommit(sha("c1"), sha("c3"));
    EXPECT_EQ(run->type(), Type::CommitRange);
    EXPECT_EQ(run->branch(), shown->currentBranch());
    EXPECT_EQ(names(*run->commits()), "c3 c2 c1");

    // c2 is on both lanes but f2 only on feature, so feature is the one lane that can hold the
    // whole run. It passes through the branching point: f2 f1, then c3 c2.
    const VLComparisonGraphSelectionPtr featureRun = shown->selectionFromCommit(sha("f2"), sha("c2"));
    EXPECT_EQ(featureRun->branch(), shown->compareBranch());
    EXPECT_EQ(names(*featureRun->commits()), "f2 f1 c3 c2");

    // No lane joins a commit of main and one of feature.
    EXPECT_EQ(shown->selectionFromCommit(sha("c5"), sha("f2")), nullptr);
    // The same answer must come when there is no compare lane to search.
    EXPECT_EQ(graph(lane("main").commits("c5..c1"))->selectionFromCommit(sha("c5"), sha("f2")), nullptr);
}
