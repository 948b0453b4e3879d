/*
 * Checks the names a changed-file row shows for renamed and unrenamed files, and what makes two
 * rows equal. Rows are built straight from names and a diffstat signal, so no repository is
 * needed.
 */
#include "Commits/VLChangedFileViewModel.h"

#include <gtest/gtest.h>

namespace {

// Completes without sending a value, for rows whose diffstat plays no part in the test.
rx::Signal<VLGraphicalDiffstatViewModelPtr> noDiffstat()
{
    return rx::Signal<VLGraphicalDiffstatViewModelPtr>::empty();
}

TEST(ChangedFileRowTest, NamesOfRenamedAndModifiedFiles)
{
    const VLChangedFileViewModel renamed(QStringLiteral("old/name.txt"), QStringLiteral("new/name.txt"), noDiffstat());
    EXPECT_EQ(renamed.fileName(), QStringLiteral("old/name.txt"));
    EXPECT_EQ(renamed.renamedFileName(), QStringLiteral("new/name.txt"));
    EXPECT_TRUE(renamed.isRename());
    EXPECT_EQ(renamed.fullDisplayName(), QStringLiteral("old/name.txt \u2192 new/name.txt"));

    const VLChangedFileViewModel modified(QStringLiteral("file.txt"), std::nullopt, noDiffstat());
    EXPECT_FALSE(modified.renamedFileName().has_value());
    EXPECT_FALSE(modified.isRename());
    EXPECT_EQ(modified.fullDisplayName(), QStringLiteral("file.txt"));
    EXPECT_TRUE(modified.isLeaf());
    EXPECT_TRUE(modified.children().isEmpty());
}

TEST(ChangedFileRowTest, EqualityIgnoresTheDiffstat)
{
    const VLChangedFileViewModel a(QStringLiteral("f"), std::nullopt, noDiffstat());
    // Differs from the first row in its diffstat signal alone, which sends a value here.
    const VLChangedFileViewModel b(
        QStringLiteral("f"), std::nullopt,
        rx::Signal<VLGraphicalDiffstatViewModelPtr>::just(VLGraphicalDiffstatViewModel::conflict(5)));
    // Shares its first name with the first row, so comparing that name alone would wrongly call
    // them equal.
    const VLChangedFileViewModel renamed(QStringLiteral("f"), QStringLiteral("g"), noDiffstat());
    const VLChangedFileViewModel other(QStringLiteral("g"), std::nullopt, noDiffstat());
    EXPECT_TRUE(a.isEqual(b));
    EXPECT_FALSE(a.isEqual(renamed));
    EXPECT_FALSE(a.isEqual(other));
}

}  // namespace
