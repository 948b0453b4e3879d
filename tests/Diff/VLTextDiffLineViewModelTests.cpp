/*
 * Tests single diff lines, runs of changed lines and hunk header numbers without running a diff.
 * Lines are built by hand from libgit2 line records, so each test sets the origin, bytes and
 * numbers it needs. Pairs of lines are compared to find the changed part of each, first directly
 * and then through a change that holds them. Changed ranges count UTF-16 units from the start of
 * their line, while substring ranges count from the start of the whole diff text.
 */
#include "Diff/VLDiffParsing.h"
#include "Diff/VLTextDiffChangeViewModel.h"
#include "Diff/VLTextDiffLineViewModel.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

// A patch line as libgit2 hands it over: the origin, the bytes (with their line end) and the
// numbers (-1 for none).
VLTextDiffLineViewModelPtr patchLine(char origin, const QByteArray &bytes, int oldNumber, int newNumber,
                                     qsizetype index = 0, qsizetype start = 0)
{
    // Zeroed first, so the fields that are not set below hold no stray values.
    git_diff_line line{};
    line.origin = origin;
    line.old_lineno = oldNumber;
    line.new_lineno = newNumber;
    // The record only borrows the bytes. Many callers pass a temporary that is gone once the
    // call's statement ends, and tests read rawContent after that, so the line has to keep bytes
    // of its own.
    line.content = bytes.constData();
    line.content_len = size_t(bytes.size());
    return VLTextDiffLineViewModel::makeLine(line, index, start);
}

// The text is passed without its line end; the line feed is added here because patch lines carry
// theirs.
VLTextDiffLineViewModelPtr deletion(const QString &text)
{
    return patchLine('-', text.toUtf8() + '\n', 1, -1);
}
VLTextDiffLineViewModelPtr addition(const QString &text)
{
    return patchLine('+', text.toUtf8() + '\n', -1, 1);
}

TEST(VLTextDiffLineViewModel, MakesLinesByOriginAndDropsTheNumberTheSideLacks)
{
    // The line starts at 30 and takes four letters and a line feed, hence {30, 5}.
    const auto context = patchLine(' ', "same\n", 4, 5, 2, 30);
    EXPECT_EQ(context->type(), VLTextDiffLineViewModelType::Context);
    EXPECT_EQ(context->oldLineNumber(), 4);
    EXPECT_EQ(context->newLineNumber(), 5);
    EXPECT_EQ(context->logicalIndex(), 2);
    EXPECT_EQ(context->substringRange(), (VLRange{30, 5}));
    EXPECT_EQ(context->changedRange().location, VLNotFound);

    // An old number is passed although an addition has no old side, which shows that the origin
    // decides which numbers are kept.
    const auto added = patchLine('+', "new\n", 3, 7);
    EXPECT_EQ(added->type(), VLTextDiffLineViewModelType::Addition);
    EXPECT_EQ(added->oldLineNumber(), VLNotFound);
    EXPECT_EQ(added->newLineNumber(), 7);
    const auto deleted = patchLine('-', "old\n", 3, 7);
    EXPECT_EQ(deleted->type(), VLTextDiffLineViewModelType::Deletion);
    EXPECT_EQ(deleted->newLineNumber(), VLNotFound);
    EXPECT_EQ(deleted->oldLineNumber(), 3);

    // A file header or an end-of-file marker makes no line: the result is null, and a caller has
    // to check for that before using it.
    EXPECT_EQ(patchLine('F', "diff --git a/x b/x\n", -1, -1), nullptr);
    EXPECT_EQ(patchLine('>', "\n\\ No newline at end of file\n", -1, -1), nullptr);
}

TEST(VLTextDiffLineViewModel, OnlyTheLineFeedEndsALine)
{
    const auto line = patchLine('+', "windows\r\n", -1, 1);
    EXPECT_EQ(line->content(), QStringLiteral("windows\r"));
    EXPECT_EQ(line->rawContent(), QByteArrayView("windows\r\n"));
    EXPECT_EQ(line->displayString(), QStringLiteral("windows\r\n"));
    const auto last = patchLine('+', "no end", -1, 2);
    EXPECT_EQ(last->content(), QStringLiteral("no end"));
    EXPECT_EQ(last->rawContent(), QByteArrayView("no end"));
}

TEST(VLTextDiffLineViewModel, BytesThatAreNotUTF8ReadAsLatin1AndKeepTheirBytes)
{
    // 0xe9 followed by a space is not valid UTF-8, so the whole line is read as Latin-1, where one
    // byte is one character.
    const QByteArray latin1("caf\xe9 cr\xe8me\n");
    const auto line = patchLine(' ', latin1, 1, 1);
    EXPECT_EQ(line->content(), QStringLiteral(u"café crème"));
    EXPECT_EQ(line->rawContent(), QByteArrayView(latin1));
}

TEST(VLTextDiffLineViewModel, TheEndOfFileMarkLengthensTheSuffix)
{
    const auto line = patchLine('+', "last", -1, 3, 5, 100);
    EXPECT_EQ(line->suffix(), QStringLiteral("\n"));
    EXPECT_EQ(line->noNewLineMarkerRange().location, VLNotFound);
    // Setting the mark lengthens the text of the line, so it has to be set before the start of the
    // following line is worked out.
    line->setMissingNewLineAtEOF(true);
    EXPECT_EQ(line->suffix(), QStringLiteral(" \uF09C\n"));
    EXPECT_EQ(line->suffix().toUtf8(), QByteArray(" \xEF\x82\x9C\n"));
    EXPECT_EQ(line->displayString(), QStringLiteral("last \uF09C\n"));
    EXPECT_EQ(line->noNewLineMarkerRange(), (VLRange{4, 2}));
    // Four letters, a space, the mark and a line feed make 7 units from position 100. The marker
    // range above counts from the start of the line instead and leaves out the line feed.
    EXPECT_EQ(line->substringRange(), (VLRange{100, 7}));
}

TEST(VLTextDiffLineViewModel, HunkHeaders)
{
    // The header is 11 characters long and its line feed counts as well, hence length 12.
    const auto header = VLTextDiffLineViewModel::makeHunkHeader("@@ -1 +1 @@\n", 0, 0);
    EXPECT_TRUE(header->isHunkHeader());
    EXPECT_FALSE(header->isSelectable());
    EXPECT_EQ(header->content(), QStringLiteral("@@ -1 +1 @@"));
    EXPECT_EQ(header->substringRange(), (VLRange{0, 12}));
    EXPECT_EQ(header->oldColumnString(), QStringLiteral("..."));
    EXPECT_EQ(header->newColumnString(), QStringLiteral("..."));
    // Zero digits mean that a header never widens the number columns.
    EXPECT_EQ(header->lineNumberDigits(), 0);
    EXPECT_TRUE(header->needsUpdateLayout());
    EXPECT_TRUE(header->layoutRect().isNull());
}

TEST(VLTextDiffLineViewModel, ColumnsAndDigits)
{
    struct Case {
        int oldNumber, newNumber;
        const char *oldColumn, *newColumn;
        int digits;
    };
    // The digit count is that of the longer number: 999 beside 1000 gives 4. A side without a
    // number adds nothing.
    const Case cases[] = {
        {999, 999, "999", "999", 3},
        {999, 1000, "999", "1000", 4},
        {7, -1, "7", nullptr, 1},
        {-1, 12345, nullptr, "12345", 5},
    };
    for (const Case &c : cases) {
        // The missing number decides the origin: no new number makes a deletion, no old number an
        // addition, and two numbers make a context line.
        const auto line = patchLine(c.newNumber < 0       ? '-'
                                        : c.oldNumber < 0 ? '+'
                                                          : ' ',
                                    "x\n", c.oldNumber, c.newNumber);
        EXPECT_EQ(line->oldColumnString(), c.oldColumn ? QString::fromLatin1(c.oldColumn) : QString()) << c.oldNumber;
        // QString compares a null and an empty string as equal, so the check above cannot tell
        // them apart. The side without a number has to give a null string.
        EXPECT_EQ(line->oldColumnString().isNull(), c.oldColumn == nullptr) << c.oldNumber;
        EXPECT_EQ(line->newColumnString(), c.newColumn ? QString::fromLatin1(c.newColumn) : QString()) << c.newNumber;
        EXPECT_EQ(line->lineNumberDigits(), c.digits) << c.oldNumber << "/" << c.newNumber;
    }
}

TEST(VLTextDiffLineViewModel, EqualityGoesByTextAndNumbers)
{
    const auto a = patchLine('+', "text\n", -1, 4, 3, 10);
    // The position takes no part in equality: index 9 at 300 equals index 3 at 10. Equal lines
    // also have to hash alike, or a hashed lookup would miss them.
    const auto sameElsewhere = patchLine('+', "text\n", -1, 4, 9, 300);
    const auto otherNumber = patchLine('+', "text\n", -1, 5);
    const auto otherText = patchLine('+', "texT\n", -1, 4);
    EXPECT_EQ(*a, *sameElsewhere);
    EXPECT_EQ(a->hash(), sameElsewhere->hash());
    EXPECT_FALSE(*a == *otherNumber);
    EXPECT_FALSE(*a == *otherText);
    // The end-of-file mark does take part, although text and numbers are still the same.
    sameElsewhere->setMissingNewLineAtEOF(true);
    EXPECT_FALSE(*a == *sameElsewhere);

    // Lookup goes by value: a newly made line with the same text and number is found, and its
    // different position does not matter.
    VLTextDiffLineSet set{a};
    EXPECT_EQ(set.count(patchLine('+', "text\n", -1, 4)), 1u);
    EXPECT_EQ(set.count(otherNumber), 0u);
}

// ---- Word-level changed ranges

struct WordCase {
    // Both texts are UTF-16 without a line end, and the ranges are a location and a length in its
    // units.
    const char16_t *deleted;
    const char16_t *added;
    VLRange deletedRange;
    VLRange addedRange;
};

TEST(VLTextDiffLineViewModel, ChangedRangesLieBetweenTheCommonPrefixAndSuffix)
{
    // In the first case the prefix "ab" and the suffix "c" use up all of "abc" and leave one unit
    // of "abxc". The range of the deletion is then empty, but its location still tells where the
    // insertion happened.
    const WordCase cases[] = {
        {u"abc", u"abxc", {2, 0}, {2, 1}},
        {u"same", u"same", {4, 0}, {4, 0}},
        {u"let x = 1;", u"let y = 1;", {4, 1}, {4, 1}},
        {u"", u"new", {0, 0}, {0, 3}},
        {u"aaa", u"aa", {2, 1}, {2, 0}},  // the suffix is sought only after the prefix
        {u"x\r", u"y\r", {0, 1}, {0, 1}},
        // A different low surrogate after an equal high one: the whole character is marked.
        {u"a\U0001F600b", u"a\U0001F601b", {1, 2}, {1, 2}},
        // A different high surrogate before an equal low one.
        {u"a\U0001F600b", u"a\U0001F200b", {1, 2}, {1, 2}},
        {u"\U0001F600", u"x\U0001F600", {0, 0}, {0, 1}},
    };
    for (const WordCase &c : cases) {
        const auto d = deletion(QString::fromUtf16(c.deleted));
        const auto a = addition(QString::fromUtf16(c.added));
        // One call writes the range of both lines, so the lines are made anew for each case.
        VLTextDiffLineViewModel::setChangedRangesForDeletion(*d, *a);
        EXPECT_EQ(d->changedRange(), c.deletedRange)
            << d->content().toStdString() << " -> " << a->content().toStdString();
        EXPECT_EQ(a->changedRange(), c.addedRange)
            << d->content().toStdString() << " -> " << a->content().toStdString();
    }
}

TEST(VLTextDiffLineViewModel, LinesLongerThan4096UnitsGetNoChangedRange)
{
    // One line over the limit is enough to skip the pair, so the short addition gets no range
    // either.
    const auto longDeletion = deletion(QString(5000, u'a'));
    const auto shortAddition = addition(QStringLiteral("ab"));
    VLTextDiffLineViewModel::setChangedRangesForDeletion(*longDeletion, *shortAddition);
    EXPECT_EQ(longDeletion->changedRange().location, VLNotFound);
    EXPECT_EQ(shortAddition->changedRange().location, VLNotFound);

    // Exactly 4096 units are still compared: the first 4095 are shared, which leaves the last unit
    // of each line.
    const auto atLimit = deletion(QString(4096, u'a'));
    const auto other = addition(QString(4095, u'a') + u'b');
    VLTextDiffLineViewModel::setChangedRangesForDeletion(*atLimit, *other);
    EXPECT_EQ(atLimit->changedRange(), (VLRange{4095, 1}));
    EXPECT_EQ(other->changedRange(), (VLRange{4095, 1}));
}

TEST(VLTextDiffLineViewModel, CommonLengthCountsEqualUnitsFromEitherEnd)
{
    const QString a = QStringLiteral("prefix-A-suffix");
    const QString b = QStringLiteral("prefix-BB-suffix");
    // The last argument chooses the end to count from: false finds "prefix-" at the start and true
    // finds "-suffix" at the end, 7 units each.
    EXPECT_EQ(VLTextDiffLineViewModel::commonLengthInRange({0, a.size()}, a, {0, b.size()}, b, false), 7);
    EXPECT_EQ(VLTextDiffLineViewModel::commonLengthInRange({0, a.size()}, a, {0, b.size()}, b, true), 7);
    // An empty range has no unit to compare, so the result is 0. The next call shows that letter
    // case counts as a difference.
    EXPECT_EQ(VLTextDiffLineViewModel::commonLengthInRange({7, 0}, a, {7, 2}, b, false), 0);
    EXPECT_EQ(VLTextDiffLineViewModel::commonLengthInRange({0, 3}, QStringLiteral("abc"), {0, 3}, QStringLiteral("ABC"),
                                                           false),
              0);
}

TEST(VLTextDiffLineViewModel, RangesOutsideTheirStringsStop)
{
    // {0, 4} ends one unit past "abc". The expected message is a regular expression, which is why
    // its parentheses are escaped.
    EXPECT_DEATH(
        VLTextDiffLineViewModel::commonLengthInRange({0, 4}, QStringLiteral("abc"), {0, 1}, QStringLiteral("a"), false),
        "Invalid parameter not satisfying: rangeA.max\\(\\) <= stringA.size\\(\\)");
}

// ---- Changes

TEST(VLTextDiffChangeViewModel, OnlyRunsWithAsManyDeletionsAsAdditionsGetChangedRanges)
{
    // The starts 10, 14 and 18 follow from four units a line. The ranges of a change run from the
    // start of its first line to the end of its last, so they are right only for lines that lie
    // end to end.
    const auto d1 = patchLine('-', "one\n", 1, -1, 1, 10);
    const auto d2 = patchLine('-', "two\n", 2, -1, 2, 14);
    const auto a1 = patchLine('+', "One\n", -1, 1, 3, 18);
    VLTextDiffChangeViewModel unequal({d1, d2, a1});
    for (const auto &line : unequal.lines())
        EXPECT_EQ(line->changedRange().location, VLNotFound) << line->content().toStdString();
    EXPECT_EQ(unequal.deletions().size(), 2u);
    EXPECT_EQ(unequal.additions().size(), 1u);
    EXPECT_EQ(unequal.logicalRange(), (VLRange{1, 3}));
    EXPECT_EQ(unequal.deletionRange(), (VLRange{10, 8}));
    EXPECT_EQ(unequal.additionRange(), (VLRange{18, 4}));
    EXPECT_EQ(unequal.substringRange(), (VLRange{10, 12}));

    const auto d = patchLine('-', "value = 1\n", 1, -1, 1, 0);
    const auto a = patchLine('+', "value = 2\n", -1, 1, 2, 10);
    // Building the change compares its lines and writes the ranges into them, so d and a, which
    // share those line objects, show the result. The common prefix "value = " is 8 units long.
    VLTextDiffChangeViewModel paired({d, a});
    EXPECT_EQ(d->changedRange(), (VLRange{8, 1}));
    EXPECT_EQ(a->changedRange(), (VLRange{8, 1}));
}

TEST(VLTextDiffChangeViewModel, ARunOfOneKindHasOnlyThatRange)
{
    const auto a1 = patchLine('+', "x\n", -1, 1, 4, 20);
    const auto a2 = patchLine('+', "y\n", -1, 2, 5, 22);
    VLTextDiffChangeViewModel change({a1, a2});
    EXPECT_EQ(change.deletionRange().location, VLNotFound);
    EXPECT_EQ(change.substringRange(), (VLRange{20, 4}));
    // Without lines there is no place to report, so the location is VLNotFound and not an empty
    // range at 0.
    EXPECT_EQ(VLTextDiffChangeViewModel::substringRangeOfLines({}).location, VLNotFound);
}

// ---- Hunk headers

TEST(VLDiffParsing, StartLinesOfHunkHeaders)
{
    struct Case {
        const char *header;
        qsizetype oldStart, newStart;
    };
    // The number before the comma is the start; the count after it may be absent. A side without
    // lines starts at 0, and a text without numbers gives 0 as well, so the result alone cannot
    // tell these two apart.
    const Case cases[] = {
        {"@@ -12,7 +12,9 @@ int main()", 12, 12},
        {"@@ -1 +1 @@", 1, 1},
        {"@@ -0,0 +1,3 @@", 0, 1},
        {"@@ -5,2 +0,0 @@", 5, 0},
        {"@@ -1 +1,2 @@", 1, 1},
        {"no numbers", 0, 0},
    };
    for (const Case &c : cases) {
        const QString header = QString::fromLatin1(c.header);
        EXPECT_EQ(oldFileChangeSetMarkerIndex(header), c.oldStart) << c.header;
        EXPECT_EQ(newFileChangeSetMarkerIndex(header), c.newStart) << c.header;
    }
}

}  // namespace
