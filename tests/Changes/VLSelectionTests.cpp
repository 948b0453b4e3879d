/*
 * Checks a selection that is either none, all or an explicit set of items, with the lines of a
 * small in-memory diff as the items. None and all are shared instances without a set of their own,
 * so they only get concrete items when a set is passed in. The tests therefore compare pointers
 * where the shared instance is promised and values where a new object may be returned. Normalizing
 * ties the states together: it cuts a selection down to a given set and falls back to none or all
 * where that fits.
 */
#include "Changes/VLSelection.h"

#include "DiffTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The selectable lines of a small diff: "b" and "c" replaced by "B" and "C".
class SelectionTest : public ::testing::Test {
protected:
    VLTextDiffViewModelPtr diff = textModelOfTexts("a\nb\nc\nd\n", "a\nB\nC\nd\n");
    // Has to be declared after diff: members are initialized in order of declaration, and this one
    // refers to what diff holds.
    const VLTextDiffLineSet &selectable = diff->selectableLines();

    // Takes lines in diff order, so two calls with the same count give equal sets. A count above
    // the four selectable lines gives all four.
    VLTextDiffLineSet someOf(size_t count) const
    {
        VLTextDiffLineSet lines;
        for (const VLTextDiffLineViewModelPtr &line : diff->lines()) {
            if (line->isSelectable() && lines.size() < count)
                lines.insert(line);
        }
        return lines;
    }
};

TEST_F(SelectionTest, SharedInstancesAndConstruction)
{
    ASSERT_EQ(selectable.size(), 4u);
    // The pointers are compared here, so this holds only if every call returns the same instance.
    EXPECT_EQ(VLSelection::none(), VLSelection::none());
    EXPECT_EQ(VLSelection::all(), VLSelection::all());
    EXPECT_EQ(VLSelection::none()->state(), VLSelectionStateNone);
    EXPECT_EQ(VLSelection::all()->state(), VLSelectionStateAll);
    // Pins the number itself, so renumbering the enum fails here.
    EXPECT_EQ(qint64(VLSelectionStateSome), -1);
    EXPECT_EQ(VLSelection::selectionWithSelected(true), VLSelection::all());
    EXPECT_EQ(VLSelection::selectionWithSelected(false), VLSelection::none());
    // An empty or absent set gives the shared none, not a some-selection.
    EXPECT_EQ(VLSelection::selectionWithSelectedItems(VLTextDiffLineSet()), VLSelection::none());
    EXPECT_EQ(VLSelection::selectionWithSelectedItems(std::nullopt), VLSelection::none());
    // All does not know its items. Code that needs them must go through selectedItemsOfSet with
    // the full set.
    EXPECT_FALSE(VLSelection::all()->selectedItems().has_value());

    const VLSelectionPtr some = VLSelection::selectionWithSelectedItems(someOf(2));
    EXPECT_EQ(some->state(), VLSelectionStateSome);
    ASSERT_TRUE(some->selectedItems().has_value());
    EXPECT_EQ(some->selectedItems()->size(), 2u);
}

TEST_F(SelectionTest, SelectedItemsOfSet)
{
    EXPECT_TRUE(VLSelection::none()->selectedItemsOfSet(selectable).empty());
    // All gives back whatever set it is asked about, so its answer follows the diff in question.
    EXPECT_EQ(VLSelection::all()->selectedItemsOfSet(selectable), selectable);

    // Only the items that lie in the given set: one of the two is no line of this diff.
    VLTextDiffLineSet picked = someOf(1);
    const VLTextDiffViewModelPtr other = textModelOfTexts("x\n", "y\n");
    picked.insert(*other->selectableLines().begin());
    const VLTextDiffLineSet kept = VLSelection::selectionWithSelectedItems(picked)->selectedItemsOfSet(selectable);
    EXPECT_EQ(kept, someOf(1));
}

TEST_F(SelectionTest, NormalizeWithSet)
{
    struct Case {
        const char *name;
        VLSelectionPtr selection;
        VLTextDiffLineSet set;
        VLSelectionPtr expected;  // null: the receiver itself
    };
    const VLSelectionPtr two = VLSelection::selectionWithSelectedItems(someOf(2));
    // Holds all four lines explicitly and is still a some-selection until it is normalized against
    // the same four.
    const VLSelectionPtr every = VLSelection::selectionWithSelectedItems(selectable);
    const VLTextDiffViewModelPtr other = textModelOfTexts("x\n", "y\n");
    VLTextDiffLineSet twoAndForeign = someOf(2);
    twoAndForeign.insert(*other->selectableLines().begin());
    // Three items, one of them foreign. Against this diff two are left, fewer than the four there
    // are, so the result is a smaller some-selection and not all.
    const VLSelectionPtr mixed = VLSelection::selectionWithSelectedItems(twoAndForeign);
    const Case cases[] = {
        {"some within a larger set stays itself", two, selectable, nullptr},
        {"all against an empty set is none", VLSelection::all(), {}, VLSelection::none()},
        {"all against lines stays all", VLSelection::all(), selectable, VLSelection::all()},
        {"none stays none", VLSelection::none(), selectable, VLSelection::none()},
        {"some holding every item is all", every, selectable, VLSelection::all()},
        {"some with nothing left is none", two, other->selectableLines(), VLSelection::none()},
        {"some losing a line is a new some", mixed, selectable, VLSelection::selectionWithSelectedItems(someOf(2))},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const VLSelectionPtr normalized = test.selection->normalizeWithSet(test.set);
        if (!test.expected) {
            // A selection that loses nothing must come back as the same object, so this compares
            // pointers. The other cases compare values.
            EXPECT_EQ(normalized, test.selection);
        } else {
            EXPECT_TRUE(*normalized == *test.expected) << normalized->description().toStdString();
        }
    }
}

TEST_F(SelectionTest, EqualityHashAndDescription)
{
    const VLSelectionPtr a = VLSelection::selectionWithSelectedItems(someOf(2));
    const VLSelectionPtr b = VLSelection::selectionWithSelectedItems(someOf(2));
    // Two separate objects with the same items: unequal as pointers, equal as values. Their hashes
    // must then agree, or hashed containers would treat them as different.
    EXPECT_NE(a, b);
    EXPECT_TRUE(*a == *b);
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(*a == *VLSelection::selectionWithSelectedItems(someOf(1)));
    // Every item there is, as a some-selection, is still not all.
    EXPECT_FALSE(*VLSelection::selectionWithSelectedItems(selectable) == *VLSelection::all());
    EXPECT_FALSE(*VLSelection::all() == *VLSelection::none());
    EXPECT_EQ(VLSelection::all()->hash(), size_t(1));
    EXPECT_EQ(VLSelection::none()->hash(), size_t(0));

    // Only the ending is checked, which leaves the start of the description free to change.
    EXPECT_TRUE(VLSelection::all()->description().endsWith(QStringLiteral(" all")));
    EXPECT_TRUE(VLSelection::none()->description().endsWith(QStringLiteral(" none")));
    EXPECT_TRUE(a->description().contains(QStringLiteral(" some: ")));
}

}  // namespace
