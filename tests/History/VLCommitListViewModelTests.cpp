/*
 * Checks the commit list's view model without a screen: how nodes are merged when the history
 * changes, when more commits are asked for, which items a selection gives, what is copied and how
 * loading is retried. The plain tests call the static functions with made-up commits. The
 * fixture's tests send lists through a subject, wait until the nodes exist, then select nodes and
 * wait for their items, which arrive later through a subscription that records the latest array
 * and counts the arrays. The list must be made before commits are sent, because the subject keeps
 * nothing for later subscribers.
 */
#include "CommitRowTestSupport.h"

#include "Diff/VLDiffListItem.h"
#include "History/VLCommitListViewModel.h"

#include "QtPrinters.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Items = VLCommitListViewModel::Items;
using Nodes = VLCommitListViewModel::Nodes;
using Rows = VLCommitListViewModel::Rows;
using Commits = VLCommitListViewModel::Commits;
using LoadCommand = rx::Command<rx::Unit, VLComparisonGraphCommits>;

// The single line break matters: the text before it becomes the primary placeholder, the text
// after it the secondary one.
const QString placeholder = QStringLiteral("No New Commits\nexist on this branch");

// A commit of no repository: its rows never read files in these tests.
VLComparisonGraphCommitPtr madeUpCommit(int number)
{
    // Decimal digits padded with zeros to 40 characters, so 7 becomes 39 zeros and a 7. Different
    // numbers give different SHAs, which the merge tests need because the SHA is the node's key.
    const QString sha = QStringLiteral("%1").arg(number, 40, 10, QLatin1Char('0'));
    return VLComparisonGraphCommit::make(sha, {}, QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC),
                                         QStringLiteral("Commit %1").arg(number));
}

// What the item list says, one word per item: the detail, a header with its path, a diff.
QStringList describe(const Items &items)
{
    // Turns the items into words so that a whole selection compares in one line: a commit of one
    // file gives detail, header:a.txt, diff. An item of another type becomes a question mark and
    // so fails the comparison instead of vanishing from it.
    QStringList words;
    for (const VLListItemPtr &item : items) {
        if (std::dynamic_pointer_cast<VLCommitDetailViewModel>(item))
            words << QStringLiteral("detail");
        else if (const auto header = std::dynamic_pointer_cast<VLDiffHeaderListItem>(item))
            words << QStringLiteral("header:%1").arg(header->header()->filePath());
        else if (std::dynamic_pointer_cast<VLDiffListItem>(item))
            words << QStringLiteral("diff");
        else
            words << QStringLiteral("?");
    }
    return words;
}

class VLCommitListViewModelTest : public CommitRowTest {
protected:
    rx::Subject<Commits> commits;
    rx::Subject<VLComparisonGraphCommits> local;
    // Has no value until an array comes, which tells "nothing yet" apart from an array that came
    // and is empty.
    std::optional<Items> latestItems;
    int itemArrays = 0;
    rx::CompoundDisposable subscriptions;

    // The subscription's callback uses this fixture, so it is cut off here, while the members it
    // writes to still exist.
    ~VLCommitListViewModelTest() override { subscriptions.dispose(); }

    VLCommitListViewModelPtr makeList(const std::shared_ptr<LoadCommand> &load = nullptr)
    {
        VLCommitListSchedulers schedulers;
        schedulers.dates = dates;
        auto list = VLCommitListViewModel::create(repo(), commits.signal(), local.signal().map(&vl_shareCommits), load,
                                                  nullptr, nullptr, placeholder, schedulers);
        // Subscribed as soon as the list is made, so that the first array, the one of no
        // selection, is counted too.
        subscriptions.add(list->selectedItemsSignal().subscribeNext([this](const Items &items) {
            latestItems = items;
            ++itemArrays;
        }));
        return list;
    }

    // Keeps the order of the given SHAs as the order of the rows; the tests pass the newest first.
    Commits listOf(const QStringList &shas)
    {
        VLComparisonGraphCommits list;
        for (const QString &sha : shas)
            list.push_back(graphCommitOf(repo(), sha));
        return list;
    }

    // Shows the commits and waits for their nodes.
    void show(const VLCommitListViewModelPtr &list, const Commits &shown)
    {
        commits.sendNext(shown);
        const qsizetype count = shown ? qsizetype(shown->size()) : 0;
        // Waits on the number of nodes, so a list as long as the one before would not be waited
        // for. Commits without a value count as none.
        ASSERT_TRUE(waitUntil([&] { return list->treeNodes().get().size() == count; }));
    }

    // The items of a selection once they have come.
    QStringList itemsFor(const VLCommitListViewModelPtr &list, const VLTreeNodePtr &node)
    {
        // The list first sends the empty items of no selection, after the selection delay; one made
        // before that arrives would take that late array for its own.
        EXPECT_TRUE(waitUntil([&] { return itemArrays > 0; })) << "the items of no selection never came";
        // The count is taken before selecting and the old array dropped, so the wait ends on an
        // array that came after the selection and not on one left from an earlier call.
        const int before = itemArrays;
        latestItems.reset();
        list->userDidSelectTreeNode(node);
        EXPECT_TRUE(waitUntil([&] { return itemArrays > before && latestItems; })) << "no items came";
        return latestItems ? describe(*latestItems) : QStringList();
    }
};

TEST(VLCommitListTreeNodes, KeepTheNodesWhenTheHistoryGrowsAtEitherEnd)
{
    // One pool of commits, with index 0 as the newest. The lists below are cut from it, so a
    // commit that appears in two lists is the same object with the same SHA.
    std::vector<VLComparisonGraphCommitPtr> made;
    for (int i = 0; i < 102; ++i)
        made.push_back(madeUpCommit(i));
    const auto commits = [&](int from, int to) {
        return VLComparisonGraphCommits(made.begin() + from, made.begin() + to);
    };
    const auto join = [](VLComparisonGraphCommits a, const VLComparisonGraphCommits &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    int rowsMade = 0;
    // The inner function makes a node's row when the node needs it. Counting its calls shows
    // whether merging makes rows early, which would be costly for a long history.
    const VLCommitListViewModel::NodeMaker makeNode = [&](const VLComparisonGraphCommitPtr &commit) {
        return VLTreeNode::create(commit->sha(), [&rowsMade]() -> VLTreeNodeViewModelPtr {
            ++rowsMade;
            return nullptr;
        });
    };
    // The starting point for all the cases: commits 2 to 51, which leaves two newer commits to add
    // on top and fifty older ones below.
    const Nodes fifty = VLCommitListViewModel::mergeTreeNodes({}, commits(2, 52), makeNode);
    ASSERT_EQ(fifty.size(), 50);

    struct Case {
        const char *name;
        VLComparisonGraphCommits commits;
        qsizetype keptFrom;  // where the previous nodes stand in the result; -1: all nodes new
    };
    // A list counts as grown when the previous commits stand in it as one unbroken run. The case
    // with a replaced commit has 28 + 21 + 1 = 50 commits, as many as before, so comparing the
    // lengths would not reveal the change.
    const Case cases[] = {
        {"fifty older commits below", commits(2, 102), 0},
        {"two new commits on top", commits(0, 52), 2},
        {"the same list", commits(2, 52), 0},
        {"the newest commit undone", commits(3, 52), -1},
        {"a commit in the middle replaced", join(join(commits(2, 30), commits(31, 52)), commits(0, 1)), -1},
        {"an empty list", {}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Nodes merged = VLCommitListViewModel::mergeTreeNodes(fifty, c.commits, makeNode);
        ASSERT_EQ(merged.size(), qsizetype(c.commits.size()));
        for (qsizetype i = 0; i < merged.size(); ++i)
            EXPECT_EQ(merged[i]->key(), c.commits[size_t(i)]->sha()) << "node " << i;
        if (c.keptFrom >= 0) {
            // Compares node pointers, so the very same nodes must come back. With two commits on
            // top, nodes 2 to 51 of the result are the earlier fifty.
            EXPECT_EQ(merged.mid(c.keptFrom, fifty.size()), fifty);
        } else {
            // When the list did not simply grow, no earlier node is reused, not even for a commit
            // that is still listed.
            for (const VLTreeNodePtr &node : merged)
                EXPECT_FALSE(fifty.contains(node));
        }
    }
    EXPECT_EQ(rowsMade, 0) << "merging makes no rows";
}

TEST(VLCommitListTreeNodes, ShareALongListTheyAreMostOfAndCopyAPageOfIt)
{
    std::vector<VLComparisonGraphCommitPtr> made;
    for (int i = 0; i < 1000; ++i)
        made.push_back(madeUpCommit(i));
    // Makes a new vector at each call, though the commits in it are shared. A weak pointer to one
    // of them therefore tells whether the nodes still hold that particular list.
    const auto listOf = [&](int count) {
        return std::make_shared<const VLComparisonGraphCommits>(made.begin(), made.begin() + count);
    };
    const VLCommitListViewModel::NodeMaker makeNode = [](const VLComparisonGraphCommitPtr &commit) {
        return VLTreeNode::create(commit->sha(), []() -> VLTreeNodeViewModelPtr { return nullptr; });
    };
    const Nodes first = VLCommitListViewModel::mergeTreeNodes({}, listOf(100), makeNode);

    // A page below a long list: its nodes copy their commits, so the list they came in (a new one
    // with each page) is not kept with them.
    VLCommitListViewModel::SharedCommits paged = listOf(150);
    // The page brings 50 new commits in a list of 150, a third of it. Keeping the whole list alive
    // for those would hold on to 100 entries that the earlier nodes cover already.
    const std::weak_ptr<const VLComparisonGraphCommits> pagedList = paged;
    const Nodes afterPage = VLCommitListViewModel::mergeTreeNodes(first, paged, makeNode);
    paged.reset();
    // The test gave up its own reference just before, so an expired pointer means that the nodes
    // hold none.
    EXPECT_TRUE(pagedList.expired());
    EXPECT_EQ(afterPage.mid(0, 100), first);

    // The rest of the history: its nodes share the list rather than copy it.
    VLCommitListViewModel::SharedCommits whole = listOf(1000);
    const std::weak_ptr<const VLComparisonGraphCommits> wholeList = whole;
    const Nodes atTheEnd = VLCommitListViewModel::mergeTreeNodes(afterPage, whole, makeNode);
    whole.reset();
    // Here 850 of the 1000 commits are new, so the nodes keep the list itself, and it outlives the
    // test's reference.
    EXPECT_FALSE(wholeList.expired());
    ASSERT_EQ(atTheEnd.size(), 1000);
    EXPECT_EQ(atTheEnd.mid(0, 150), afterPage);
    // The nodes come from three merges, rows 0 to 99, 100 to 149 and 150 to 999; commitAt has to
    // find the right commit in each part, however it is stored.
    for (qsizetype i = 0; i < atTheEnd.size(); ++i)
        EXPECT_EQ(atTheEnd.commitAt(i), made[size_t(i)]) << i;
}

TEST(VLCommitListPaging, AsksForMoreOnlyNearTheEnd)
{
    struct Case {
        VLRange visible;
        qsizetype commits;
        std::optional<qsizetype> request;
    };
    // With at least 25 commits, a request is made once the end of the visible range, location plus
    // length, reaches the number of commits less 25. For 100 commits that is 75: rows 0+74 end too
    // early, 0+75 just reach it and 60+20 end at 80. The request carries the number of commits
    // held so far.
    const Case cases[] = {
        {{0, 24}, 24, std::nullopt},
        {{20, 4}, 24, std::nullopt},
        {{0, 0}, 24, std::nullopt},  // fewer than 25: never
        {{0, 5}, 30, 30},
        {{0, 4}, 30, std::nullopt},  // 5 ≥ 30 − 25
        {{0, 74}, 100, std::nullopt},
        {{0, 75}, 100, 100},
        {{60, 20}, 100, 100},  // at 75 of 100
        {{0, 10}, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(VLCommitListViewModel::pagingRequest(c.visible, c.commits), c.request)
            << "rows " << c.visible.location << "+" << c.visible.length << " of " << c.commits;
    }
}

TEST(VLCommitListPlaceholder, SplitsAtTheOneLineBreak)
{
    QTemporaryDir folder;
    const GitFixture fixture = GitFixture::init(folder.filePath(QStringLiteral("repo")));
    // A list without a value stands for no commits, so the placeholder shows and there are no
    // nodes.
    const auto list = VLCommitListViewModel::create(repositoryFor(fixture), rx::Signal<Commits>::just(std::nullopt),
                                                    rx::Signal<VLSharedComparisonGraphCommits>::never(), nullptr,
                                                    nullptr, nullptr, placeholder);
    EXPECT_EQ(list->primaryPlaceholderText(), QStringLiteral("No New Commits"));
    EXPECT_EQ(list->secondaryPlaceholderText(), QStringLiteral("exist on this branch"));
    EXPECT_EQ(firstValueOf(list->showPlaceholder().take(1)), true);
    EXPECT_TRUE(list->treeNodes().get().isEmpty());
}

TEST_F(VLCommitListViewModelTest, ItemsOfACommitAreItsDetailThenEachFilesDiff)
{
    const QString empty = fixture.commit("Nothing changed");
    const QString one = fixture.commit("One file", {{"a.txt", "a\n"}});
    const QString three = fixture.commit("Three files", {{"a.txt", "a\nb\n"}, {"b.txt", "b\n"}, {"c.txt", "c\n"}});
    const auto list = makeList();
    // Newest first, so nodes[0] has three files, nodes[1] one and nodes[2] none.
    show(list, listOf({three, one, empty}));
    const Nodes nodes = list->treeNodes().get();

    EXPECT_EQ(itemsFor(list, nodes[2]), QStringList{"detail"}) << "a commit without files";
    EXPECT_EQ(itemsFor(list, nodes[1]), (QStringList{"detail", "header:a.txt", "diff"})) << "a commit of one file";
    EXPECT_EQ(itemsFor(list, nodes[0]),
              (QStringList{"detail", "header:a.txt", "diff", "header:b.txt", "diff", "header:c.txt", "diff"}));

    // Only the commit of several files gets file nodes, once its files have been read.
    for (const VLTreeNodePtr &node : nodes)
        list->loadChildrenOfNode(node);
    ASSERT_TRUE(waitUntil([&] { return nodes[0]->childNodes().size() == 3; }));
    // A node whose files are still being read is a leaf as well, so the remaining reads must end
    // before the leaf checks mean anything.
    drainOperations(repo());
    EXPECT_TRUE(nodes[1]->isLeaf());
    EXPECT_TRUE(nodes[2]->isLeaf());
    // The items of a file row leave out the commit's detail and the other files: the second child
    // gives b.txt alone.
    EXPECT_EQ(itemsFor(list, nodes[0]->childNodes()[1]), (QStringList{"header:b.txt", "diff"})) << "a file row";
}

TEST_F(VLCommitListViewModelTest, ACommitWhoseFilesCannotBeReadShowsItsDetailAndTheListGoesOn)
{
    const QString real = fixture.commit("Real", {{"a.txt", "a\n"}});
    // The commit that cannot be read goes on top of a real one. It is selected first, so the real
    // one shows that a failed read does not end the stream of items.
    Commits shown = listOf({real});
    shown->insert(shown->begin(), madeUpCommit(7));  // not in the repository
    const auto list = makeList();
    show(list, shown);
    const Nodes nodes = list->treeNodes().get();
    EXPECT_EQ(itemsFor(list, nodes[0]), QStringList{"detail"});
    EXPECT_EQ(itemsFor(list, nodes[1]), (QStringList{"detail", "header:a.txt", "diff"}))
        << "later selections still give items";
}

TEST_F(VLCommitListViewModelTest, CopiesTheSummaryAndShortSHAOrTheFileNameAndTheFullSHA)
{
    const QString sha = fixture.commit("Add two files", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    const auto list = makeList();
    show(list, listOf({sha}));
    const VLTreeNodePtr commitNode = list->treeNodes().get().first();

    EXPECT_FALSE(list->writeSelectionToPasteboardCommand().isEnabled()) << "nothing selected";
    EXPECT_FALSE(list->writeSelectionSHAToPasteboardCommand().isEnabled());

    list->userDidSelectTreeNode(commitNode);
    ASSERT_TRUE(waitUntil([&] { return list->writeSelectionToPasteboardCommand().isEnabled(); }));
    // For a commit row the text is the summary followed by the first seven characters of the SHA
    // in brackets.
    EXPECT_EQ(firstValueOf(list->writeSelectionToPasteboardCommand().execute(nullptr)),
              QStringLiteral("Add two files (%1)").arg(sha.left(7)));
    EXPECT_EQ(firstValueOf(list->writeSelectionSHAToPasteboardCommand().execute(nullptr)), sha);

    list->loadChildrenOfNode(commitNode);
    // File nodes do not exist until the commit's files have been read, so the second one cannot be
    // selected earlier.
    ASSERT_TRUE(waitUntil([&] { return commitNode->childNodes().size() == 2; }));
    list->userDidSelectTreeNode(commitNode->childNodes()[1]);
    // A file row gives two items, its header and its diff, while this commit gives five: the
    // detail and two for each file. The size therefore tells that the selection has moved on to
    // the file.
    ASSERT_TRUE(waitUntil([&] { return latestItems && latestItems->size() == 2; }));
    EXPECT_EQ(firstValueOf(list->writeSelectionToPasteboardCommand().execute(nullptr)), QStringLiteral("b.txt"));
    // A file has no SHA of its own here; its row copies the one of its commit.
    EXPECT_EQ(firstValueOf(list->writeSelectionSHAToPasteboardCommand().execute(nullptr)), sha);

    list->userDidSelectTreeNode(nullptr);
    EXPECT_TRUE(waitUntil([&] { return !list->writeSelectionToPasteboardCommand().isEnabled(); }));
}

TEST_F(VLCommitListViewModelTest, AskedForMorePagesAgainWhenTheCommandWasBusyOrFailed)
{
    Commits thirty = VLComparisonGraphCommits();
    for (int i = 0; i < 30; ++i)
        thirty->push_back(madeUpCommit(i));
    int executions = 0;
    rx::Subject<VLComparisonGraphCommits> pending;
    bool failing = false;
    // Counts every execution, including the one the test starts itself. While `pending` has not
    // completed, the command stays busy.
    auto load = std::make_shared<LoadCommand>([&](const rx::Unit &) {
        ++executions;
        if (failing)
            return rx::Signal<VLComparisonGraphCommits>::error(Error(QStringLiteral("test"), 1));
        return pending.signal();
    });
    // The command is busy loading (for the lane's first page) when the list first asks.
    load->execute().subscribe();
    const auto list = makeList(load);
    show(list, thirty);
    // Rows 0 to 4 end at 5, which is 30 − 25, so this range is just enough for the list to want
    // more.
    list->setVisibleRange(VLRange{0, 5});
    // This one execution is the test's own; the list's request has found the command busy.
    ASSERT_TRUE(waitUntil([&] { return executions == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(executions, 1) << "the busy command was not asked again while busy";

    // Completing without a value frees the command and leaves the list at 30 commits, so the list
    // still has its reason to ask.
    pending.sendCompleted();
    EXPECT_TRUE(waitUntil([&] { return executions == 2; })) << "asked again once idle";

    // A request that fails is made again when the command is idle, three times at most.
    failing = true;
    // A longer list of 40 moves the threshold to 15. The earlier range, ending at 5, no longer
    // reaches it, so the next request comes from the new range ending at 20.
    Commits forty = thirty;
    for (int i = 30; i < 40; ++i)
        forty->push_back(madeUpCommit(i));
    pending = rx::Subject<VLComparisonGraphCommits>();
    show(list, forty);
    list->setVisibleRange(VLRange{0, 20});
    // Two executions were made before; three failing ones bring the count to 5.
    EXPECT_TRUE(waitUntil([&] { return executions == 5; }));
    // Gives a fourth attempt time to happen, so that the unchanged count below shows that the list
    // has given up.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(executions, 5);
}

}  // namespace
