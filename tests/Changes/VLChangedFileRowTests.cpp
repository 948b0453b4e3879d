/*
 * Checks how rows in the list of changes name their files and when two rows count as equal.
 * Equality of a changed file rests on its old and new names, that of a conflicted file on its URL;
 * diffstats and commands play no part.
 */
#include "Changes/VLChangedFileViewModel.h"
#include "Changes/VLConflictedFileViewModel.h"

#include <gtest/gtest.h>

namespace {

// Completes without a value, as names and equality must work without a diffstat.
rx::Signal<VLGraphicalDiffstatViewModelPtr> noDiffstat() { return rx::Signal<VLGraphicalDiffstatViewModelPtr>::empty(); }

TEST(ChangedFileRowTest, NamesOfRenamedAndModifiedFiles)
{
    // The old path stays the fileName of a renamed file; the new one is found only in
    // renamedFileName.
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
    // Same names as the first row, but with a signal that does deliver a diffstat, so a comparison
    // of the signals would tell them apart.
    const VLChangedFileViewModel b(QStringLiteral("f"), std::nullopt,
                                   rx::Signal<VLGraphicalDiffstatViewModelPtr>::just(VLGraphicalDiffstatViewModel::conflict(5)));
    const VLChangedFileViewModel renamed(QStringLiteral("f"), QStringLiteral("g"), noDiffstat());
    const VLChangedFileViewModel other(QStringLiteral("g"), std::nullopt, noDiffstat());
    EXPECT_TRUE(a.isEqual(b));
    // The old name is the same in both, so only the new name can make the difference.
    EXPECT_FALSE(a.isEqual(renamed));
    EXPECT_FALSE(a.isEqual(other));
}

TEST(ConflictedFileRowTest, EqualByURLWhateverTheCommands)
{
    using FileCommand = VLConflictedFileViewModel::FileCommand;
    const FileCommand first([](const QUrl &) { return rx::Signal<rx::Unit>::empty(); });
    const FileCommand second([](const QUrl &) { return rx::Signal<rx::Unit>::empty(); });
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/repo/conflicted.txt"));
    const VLConflictedFileViewModel a(url, first, second);
    // Same URL with the two commands exchanged.
    const VLConflictedFileViewModel b(url, second, first);
    const VLConflictedFileViewModel c(QUrl::fromLocalFile(QStringLiteral("/tmp/repo/other.txt")), first, second);
    EXPECT_TRUE(a.isEqual(b));
    EXPECT_FALSE(a.isEqual(c));
    EXPECT_EQ(a.underestimatedHeight(), 120.0);
    EXPECT_EQ(a.fileURL(), url);

    // Never equal to an item of another class.
    struct OtherItem : VLListItemViewModel {};
    // The argument may be any list item, so isEqual has to check its class before it compares
    // URLs.
    EXPECT_FALSE(a.isEqual(OtherItem()));
}

}  // namespace
