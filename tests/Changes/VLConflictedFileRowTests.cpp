/*
 * Checks that two conflicted file rows are equal when their file URLs are, and that a row reports
 * its URL and a fixed estimated height.
 */
#include "Changes/VLConflictedFileViewModel.h"

#include <gtest/gtest.h>

namespace {

TEST(ConflictedFileRowTest, EqualByURLWhateverTheCommands)
{
    using FileCommand = VLConflictedFileViewModel::FileCommand;
    const FileCommand first([](const QUrl &) { return rx::Signal<rx::Unit>::empty(); });
    const FileCommand second([](const QUrl &) { return rx::Signal<rx::Unit>::empty(); });
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/repo/conflicted.txt"));
    const VLConflictedFileViewModel a(url, first, second);
    // Same URL with the two commands swapped: a comparison that looked at the commands would tell
    // this row from the first.
    const VLConflictedFileViewModel b(url, second, first);
    const VLConflictedFileViewModel c(QUrl::fromLocalFile(QStringLiteral("/tmp/repo/other.txt")), first, second);
    EXPECT_TRUE(a.isEqual(b));
    EXPECT_FALSE(a.isEqual(c));
    EXPECT_EQ(a.underestimatedHeight(), 120.0);
    EXPECT_EQ(a.fileURL(), url);

    // Never equal to an item of another class.
    struct OtherItem : VLListItemViewModel {};
    EXPECT_FALSE(a.isEqual(OtherItem()));
}

}  // namespace
