/*
 * Pins down the results of small free helpers for arrays, index sets, tree nodes, file URLs,
 * number formatting and bundle paths. Each test builds its input inline, calls a helper and
 * compares what comes back, so the tests can run in any order. The tree test brings its own small
 * node type, which gives the tree helpers a parent to climb to and children to walk through.
 */
#include "Extensions/VLArrayExtensions.h"
#include "Extensions/VLBundleExtensions.h"
#include "Extensions/VLIndexSetExtensions.h"
#include "Extensions/VLNumberFormatterExtensions.h"
#include "Extensions/VLTreeNodeExtensions.h"
#include "Extensions/VLURLExtensions.h"

#include "Bundle.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(ArrayExtensions, FlattensNestedListsDepthFirst)
{
    // The values 3 and 4 sit two lists down, so flattening a single level would leave a list in
    // the result. The empty inner list must add no element.
    const QVariantList nested{1, QVariantList{2, QVariantList{3, 4}, QVariantList{}}, 5};
    EXPECT_EQ(vl_flattenedArray(nested), (QVariantList{1, 2, 3, 4, 5}));
}

TEST(ArrayExtensions, FindsAnElementBySearchingTheSortedList)
{
    const std::vector<int> sorted{10, 20, 30, 40, 50};
    int calls = 0;
    // The comparator places the element relative to the wanted value: looking for 35, element 30
    // gives -1 (too early) and 40 gives 1 (too late). It counts its calls through a reference, so
    // it must not outlive the test.
    auto lookingFor = [&calls](int wanted) {
        return std::function<int(const int &)>([&calls, wanted](const int &element) {
            ++calls;
            return element == wanted ? 0 : (element < wanted ? -1 : 1);
        });
    };
    for (const int wanted : sorted)
        EXPECT_EQ(vl_objectUsingOrdering(sorted, lookingFor(wanted)), wanted);
    // The three misses cover a gap between elements (35 lies between 30 and 40), a value before
    // the first and a value past the last.
    EXPECT_EQ(vl_objectUsingOrdering(sorted, lookingFor(35)), std::nullopt);
    EXPECT_EQ(vl_objectUsingOrdering(sorted, lookingFor(5)), std::nullopt);
    EXPECT_EQ(vl_objectUsingOrdering(sorted, lookingFor(55)), std::nullopt);

    // The lookups above have raised the counter; without the reset the check for zero could not
    // speak for the empty list alone.
    calls = 0;
    EXPECT_EQ(vl_objectUsingOrdering(std::vector<int>{}, lookingFor(1)), std::nullopt);
    EXPECT_EQ(calls, 0) << "an empty list asks nothing";
    // Answering 1 for 7 says the match would lie earlier, so the search must run out of elements
    // instead of returning the only one there is.
    EXPECT_EQ(
        vl_objectUsingOrdering(std::vector<int>{7}, std::function<int(const int &)>([](const int &) { return 1; })),
        std::nullopt);
}

TEST(IndexSetExtensions, ComputesUnionComplementAndIntersection)
{
    // Each set holds one index the other lacks, so swapped arguments would show: the complement
    // would be {4} instead of {1}.
    const std::set<int> receiver{1, 2, 3};
    const std::set<int> other{2, 3, 4};
    EXPECT_EQ(vl_intersectionWithIndexes(receiver, other), (std::set<int>{2, 3}));
    EXPECT_EQ(vl_relativeComplementWithIndexes(receiver, other), (std::set<int>{1}));
    EXPECT_EQ(vl_unionWithIndexes(receiver, other), (std::set<int>{1, 2, 3, 4}));
    EXPECT_EQ(receiver, (std::set<int>{1, 2, 3})) << "the receiver is unchanged";
}

namespace {

// A parent owns its children through shared pointers, while a child refers back weakly, so a tree
// forms no ownership cycle and goes away with its root. Nodes must be created with
// std::make_shared, because add() calls shared_from_this(), which throws on a node that no shared
// pointer owns.
struct Node : std::enable_shared_from_this<Node> {
    explicit Node(std::string name) : name(std::move(name)) {}
    std::shared_ptr<Node> add(const std::string &childName)
    {
        auto child = std::make_shared<Node>(childName);
        child->parent = shared_from_this();
        children.push_back(child);
        return child;
    }
    // Gives null for a root, whose weak pointer was never set, and also for a node whose parent
    // has been destroyed.
    std::shared_ptr<Node> parentNode() const { return parent.lock(); }
    const std::vector<std::shared_ptr<Node>> &childNodes() const { return children; }

    std::string name;
    std::weak_ptr<Node> parent;
    std::vector<std::shared_ptr<Node>> children;
};

}  // namespace

TEST(TreeNodeExtensions, WalksDepthFirstUntilStopped)
{
    // The tree built here: root has children a and b, a has a1 and a2, and a1 has a1x.
    auto root = std::make_shared<Node>("root");
    auto a = root->add("a");
    auto a1 = a->add("a1");
    a1->add("a1x");
    a->add("a2");
    root->add("b");

    EXPECT_EQ(vl_topLevelAncestor(a1), root);
    EXPECT_EQ(vl_topLevelAncestor(root), root);

    std::vector<std::string> visited;
    // Clears the list first so that each walk is judged alone. The block records a node before it
    // decides on stopping, so the node that stops the walk is itself in the list.
    const auto visit = [&](const std::string &stopAt) {
        visited.clear();
        return vl_enumerateSubtreeUsingBlock<std::shared_ptr<Node>>(root,
                                                                    [&](const std::shared_ptr<Node> &node, bool *stop) {
                                                                        visited.push_back(node->name);
                                                                        *stop = node->name == stopAt;
                                                                    });
    };
    EXPECT_TRUE(visit(""));
    EXPECT_EQ(visited, (std::vector<std::string>{"root", "a", "a1", "a1x", "a2", "b"}));
    // Stopping at a1 must skip its child a1x, its sibling a2 and its parent's sibling b; the false
    // result says the walk was cut short.
    EXPECT_FALSE(visit("a1"));
    EXPECT_EQ(visited, (std::vector<std::string>{"root", "a", "a1"})) << "no later sibling of any ancestor is visited";
}

TEST(URLExtensions, ComparesFileURLsByPath)
{
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/home/alice/tools"));
    // A trailing slash makes no difference, and URLs that compare equal must also hash equally, or
    // a hashed container would miss them.
    EXPECT_TRUE(vl_isEqualToFileURL(folder, QUrl(QStringLiteral("file:///home/alice/tools/"))));
    EXPECT_EQ(vl_fileURLHash(folder), vl_fileURLHash(QUrl(QStringLiteral("file:///home/alice/tools/"))));
    EXPECT_FALSE(vl_isEqualToFileURL(folder, QUrl::fromLocalFile(QStringLiteral("/home/alice/Tools"))))
        << "case counts";
    EXPECT_FALSE(vl_isEqualToFileURL(folder, QUrl(QStringLiteral("https://example.com/home/alice/tools"))));
    EXPECT_FALSE(vl_isEqualToFileURL(QUrl(QStringLiteral("https://example.com/x")),
                                     QUrl(QStringLiteral("https://example.com/x"))))
        << "a URL without a file path equals nothing";
    EXPECT_FALSE(vl_isEqualToFileURL(QUrl(), QUrl()));
}

TEST(NumberFormatting, SharesOneDecimalFormatter)
{
    // Compares addresses, not contents: both calls must return a reference to the same object.
    EXPECT_EQ(&vl_sharedDecimalFormatter(), &vl_sharedDecimalFormatter());
    EXPECT_EQ(vl_sharedDecimalFormatter().toString(12), QStringLiteral("12"));
}

TEST(BundleExtensions, FindsCompanionProgramsBesideTheExecutable)
{
    // The expected path is derived from the running program's own directory, so the check holds
    // wherever the test program is placed.
    EXPECT_EQ(seriouslyFindPathForAlternativeExecutable(QStringLiteral("Vantrel Desktop Login")),
              vl::executableDirectory() + QStringLiteral("/Vantrel Desktop Login"));
}
