/*
 * Checks the numbers and wording behind a five-box diffstat: how additions and deletions share the
 * boxes, how the sentence handles singular, plural and zero, and what a conflict reports instead.
 */
#include "Commits/VLGraphicalDiffstatViewModel.h"

#include <gtest/gtest.h>

namespace {

TEST(VLGraphicalDiffstatViewModel, BoxesAndSentences)
{
    struct Case {
        quint64 additions, deletions;
        quint64 addBoxes, deleteBoxes;
        const char *summary;
    };
    // Above five changes in total, each expected count is that side's share of five boxes rounded
    // down: 3 and 3 give 3 * 5 / 6 = 2.5, so 2 each, and 1 against 100 gives 0 and 4. The counts
    // can therefore add up to less than five, and a side with changes can get no box.
    const Case cases[] = {
        {0, 0, 0, 0, ""},
        {1, 0, 1, 0, "1 addition"},
        {0, 2, 0, 2, "2 deletions"},
        {3, 1, 3, 1, "3 additions and 1 deletion"},
        {5, 0, 5, 0, "5 additions"},  // 5 is not more than 5: no scaling
        {3, 3, 2, 2, "3 additions and 3 deletions"},
        {4, 4, 2, 2, "4 additions and 4 deletions"},
        {1, 100, 0, 4, "1 addition and 100 deletions"},
        {1000000, 1, 4, 0, "1000000 additions and 1 deletion"},
    };
    for (const Case &c : cases) {
        const VLGraphicalDiffstatViewModel model(c.additions, c.deletions, 5);
        EXPECT_EQ(model.columnCount(), 5u);
        EXPECT_EQ(model.addColumnCount(), c.addBoxes) << c.additions << "/" << c.deletions;
        EXPECT_EQ(model.deleteColumnCount(), c.deleteBoxes) << c.additions << "/" << c.deletions;
        EXPECT_EQ(model.naturalLanguageSummary(), QString::fromLatin1(c.summary));
        EXPECT_FALSE(model.isConflict());
    }
}

TEST(VLGraphicalDiffstatViewModel, AConflictFillsEveryBox)
{
    const auto conflict = VLGraphicalDiffstatViewModel::conflict(5);
    EXPECT_TRUE(conflict->isConflict());
    EXPECT_EQ(conflict->columnCount(), 5u);
    EXPECT_EQ(conflict->addColumnCount(), 0u);
    EXPECT_EQ(conflict->deleteColumnCount(), 0u);
    EXPECT_EQ(conflict->naturalLanguageSummary(), QStringLiteral("Conflicted"));
}

}  // namespace
