#include "CommitRowTestSupport.h"

#include "History/VLComparisonGraphBranch.h"
#include "History/VLHistoryViewModel.h"

#include "QtPrinters.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using LoadCommand = rx::Command<rx::Unit, VLComparisonGraphCommits>;
using SelectCommand = rx::Command<QString, rx::Unit>;

class VLHistoryViewModelTest : public CommitRowTest {
protected:
    // Replays the latest selection to a subscriber that arrives after it was sent.
    rx::ReplaySubject<VLComparisonGraphSelectionPtr> selections{1};
    int loads = 0;
    QStringList selectedSHAs;
    // Counts the request and completes without commits, so an empty lane stays empty and a
    // repeated load shows in the count.
    std::shared_ptr<LoadCommand> load = std::make_shared<LoadCommand>([this](const rx::Unit &) {
        ++loads;
        return rx::Signal<VLComparisonGraphCommits>::empty();
    });
    std::shared_ptr<SelectCommand> select = std::make_shared<SelectCommand>([this](const QString &sha) {
        selectedSHAs << sha;
        return rx::Signal<rx::Unit>::empty();
    });

    VLHistoryViewModelPtr makeHistory()
    {
        VLCommitListSchedulers schedulers;
        // Replaces the scheduler for dates alone; the others keep their defaults.
        schedulers.dates = dates;
        return VLHistoryViewModel::create(repo(), selections.signal(),
                                          rx::Signal<VLSharedComparisonGraphCommits>::never(), load, select, nullptr,
                                          nullptr, schedulers);
    }

    // Takes the SHAs newest first, the order in which the list shows them. The lane's OID is the
    // fixture's head even when no SHAs are given, so the fixture needs a commit before this is
    // called.
    VLComparisonGraphBranchPtr lane(const QString &name, const QStringList &shas)
    {
        VLComparisonGraphCommits commits;
        for (const QString &sha : shas)
            commits.push_back(graphCommitOf(repo(), sha));
        return VLComparisonGraphBranch::make(name, name, *VLGitOID::fromSHA(fixture.head()), std::nullopt, commits);
    }

    static QString selectedSHA(const VLHistoryViewModelPtr &history)
    {
        const VLCommitViewModelPtr row =
            VLCommitListViewModel::commitRowOfNode(history->commitListViewModel()->selectedTreeNode().get());
        return row ? row->commit()->sha() : QString();
    }

    // For checks that something does not happen, where there is no condition to wait for: a fixed
    // number of rounds gives queued work the chance to run.
    static void settle()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
};

// A selection is compared with the one just before it, not with all earlier ones. Main loads once,
// an equal main adds nothing, feature makes 2, and going back to main makes 3 although that lane
// was asked for before.
TEST_F(VLHistoryViewModelTest, ALaneWithoutCommitsHasItsFirstPageLoadedOncePerSelection)
{
    fixture.commit("First", {{"a.txt", "a\n"}});
    const auto history = makeHistory();
    const auto empty = lane(QStringLiteral("main"), {});
    const auto other = lane(QStringLiteral("feature"), {});
    selections.sendNext(VLComparisonGraphSelection::withBranch(empty, nullptr));
    EXPECT_EQ(loads, 1);
    selections.sendNext(VLComparisonGraphSelection::withBranch(lane(QStringLiteral("main"), {}), nullptr));
    EXPECT_EQ(loads, 1) << "an equal lane selection loads nothing";
    selections.sendNext(VLComparisonGraphSelection::withBranch(other, nullptr));
    selections.sendNext(VLComparisonGraphSelection::withBranch(empty, nullptr));
    EXPECT_EQ(loads, 3);

    selections.sendNext(VLComparisonGraphSelection::uncommittedChanges());
    EXPECT_EQ(firstValueOf(history->commitListViewModel()->showPlaceholder().take(1)), true);
}

// Follows one history through a sequence in which later steps build on earlier ones, above all the
// growing list of SHAs sent to the graph.
TEST_F(VLHistoryViewModelTest, TheGraphsSelectionSelectsItsRowWithoutBeingSentBack)
{
    const QString c1 = fixture.commit("One", {{"a.txt", "1\n"}});
    // Touches two files, so that its row has two children to choose from further down.
    const QString c2 = fixture.commit("Two", {{"a.txt", "2\n"}, {"b.txt", "2\n"}});
    const QString c3 = fixture.commit("Three", {{"a.txt", "3\n"}});
    const auto history = makeHistory();
    const auto main = lane(QStringLiteral("main"), {c3, c2, c1});
    const auto list = history->commitListViewModel();

    struct Case {
        const char *name;
        VLComparisonGraphSelectionPtr selection;
        QString row;
    };
    const Case cases[] = {
        {"a commit", VLComparisonGraphSelection::withCommit(main->commits()[1], main), c2},
        {"a range: its newest commit",
         VLComparisonGraphSelection::withCommits({main->commits()[0], main->commits()[1]}, main), c3},
        {"a lane: its newest commit", VLComparisonGraphSelection::withBranch(main, nullptr), c3},
        {"another commit", VLComparisonGraphSelection::withCommit(main->commits()[2], main), c1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        selections.sendNext(c.selection);
        EXPECT_TRUE(waitUntil([&] { return selectedSHA(history) == c.row; }))
            << "selected " << selectedSHA(history).toStdString();
    }
    // The list holds the lane's very list of commits: a lane of a million commits is not copied on
    // its way to the outline.
    EXPECT_TRUE(waitUntil([&] { return list->commits().get().get() == &main->commits(); }));
    // An echo might still be queued, so events run before the list of sent SHAs is checked for
    // being empty.
    settle();
    EXPECT_TRUE(selectedSHAs.isEmpty()) << "the graph's own selections are not sent back: "
                                        << selectedSHAs.join(QLatin1Char(' ')).toStdString();

    // The user's row goes to the graph; so does a file row, as its commit.
    list->userDidSelectTreeNode(list->treeNodes().get()[0]);
    EXPECT_EQ(selectedSHAs, QStringList{c3});
    // Rows are newest first, so index 1 is the second commit. Its files are not there until they
    // are loaded, hence the wait before a child is used.
    const VLTreeNodePtr twoFiles = list->treeNodes().get()[1];
    list->loadChildrenOfNode(twoFiles);
    ASSERT_TRUE(waitUntil([&] { return twoFiles->childNodes().size() == 2; }));
    list->userDidSelectTreeNode(twoFiles->childNodes()[1]);
    EXPECT_EQ(selectedSHAs, (QStringList{c3, c2}));

    // Selecting that commit on the graph again keeps its file selected.
    selections.sendNext(VLComparisonGraphSelection::withCommit(main->commits()[1], main));
    settle();
    // Moving to the commit's own row would lose the user's file, although the selected commit is
    // the same.
    EXPECT_EQ(list->selectedTreeNode().get(), twoFiles->childNodes()[1]);

    // A new commit on top (a pull) does not move the graph's selection.
    const QString c4 = fixture.commit("Four", {{"a.txt", "4\n"}});
    // The commit object and the lane are both new, so the row has to be matched by SHA. The commit
    // moves from index 1 to index 2, and that shift must not count as a choice by the user.
    selections.sendNext(VLComparisonGraphSelection::withCommit(graphCommitOf(repo(), c2),
                                                               lane(QStringLiteral("main"), {c4, c3, c2, c1})));
    ASSERT_TRUE(waitUntil([&] { return list->treeNodes().get().size() == 4; }));
    settle();
    EXPECT_EQ(selectedSHAs, (QStringList{c3, c2}));
}

}  // namespace
