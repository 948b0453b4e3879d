/*
 * Builds patches from picked diff lines and checks them in two ways: against hand-written text,
 * and by what git stages from them. The text tests diff two byte strings in memory, find lines by
 * mark and content, and compare the result of VLPartialPatchText with the expected hunks. The
 * repository tests commit a file, change or delete it, load its local diff and pick lines. They
 * then check the patch, stage it and read the index back, in that order, so they judge the
 * resulting file content more than the wording of the patch.
 */
#include "Changes/VLPartialPatch.h"

#include "ChangesTestSupport.h"
#include "DiffTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// ---- Patch texts of in-memory diffs

// The lines of the diff whose summary (mark and content, as lineSummaries writes them) is listed.
VLTextDiffLineSet linesNamed(const VLTextDiffViewModel &diff, std::initializer_list<const char *> summaries)
{
    VLTextDiffLineSet picked;
    // The summaries run parallel to diff.lines(), so one index serves both.
    const std::vector<std::string> all = lineSummaries(diff);
    for (const char *summary : summaries) {
        bool found = false;
        for (size_t index = 0; index < all.size(); ++index) {
            // Takes the first selectable match and stops, so a summary that occurs twice in a diff
            // picks just its first line. Context lines and headers are skipped even when their
            // summary is equal.
            if (all[index] == summary && diff.lines()[index]->isSelectable()) {
                picked.insert(diff.lines()[index]);
                found = true;
                break;
            }
        }
        // A name that is not found fails the test but does not end it. The set is then smaller
        // than the list of names, and later comparisons may fail as a consequence.
        EXPECT_TRUE(found) << "no selectable line \"" << summary << "\" in the diff";
    }
    return picked;
}

// For picks that must succeed: an error is reported as a test failure here, so callers look at the
// patch alone. Tests of failing picks call VLPartialPatchText themselves.
QByteArray patchOf(const VLTextDiffViewModel &diff, const VLTextDiffLineSet &picked)
{
    Error error;
    const QByteArray patch = VLPartialPatchText(diff, picked, &error);
    EXPECT_TRUE(error.isNull()) << error.localizedDescription().toStdString();
    return patch;
}

// Both ends are included and every line gets a newline: numbered(1, 3) is "line1\nline2\nline3\n".
// A from above to gives an empty text.
QByteArray numbered(int from, int to, const char *prefix = "line")
{
    QByteArray text;
    for (int line = from; line <= to; ++line)
        text += prefix + QByteArray::number(line) + '\n';
    return text;
}

TEST(PartialPatchTextTest, GoldenTexts)
{
    struct Case {
        const char *name;
        QByteArray oldText;
        QByteArray newText;
        std::initializer_list<const char *> picks;
        QByteArray hunks;  // what follows the file header
    };
    // The full diff of these two is c1, -d, +a1, +a2, c2. An unpicked deletion must turn into
    // context and an unpicked addition must vanish. So picking only +a2 keeps d: three old lines
    // (c1, d, c2) and four new ones (c1, d, a2, c2), hence "-1,3 +1,4".
    const QByteArray before = "c1\nd\nc2\n";
    const QByteArray after = "c1\na1\na2\nc2\n";
    // Twenty lines with line 3 changed and line 17 changed: two hunks, the second with a function
    // context (libgit2 takes the nearest line above that starts with a letter).
    const QByteArray twenty = numbered(1, 20);
    QByteArray twoChanges = twenty;
    twoChanges.replace("line3\n", "three\n").replace("line17\n", "seventeen\n");
    // The first hunk adds two lines, so the second's new start in the full diff is 2 more than its
    // old start; picked alone, the second hunk has nothing before it that shifts it.
    QByteArray addedThenChanged = twenty;
    // In the full diff the second hunk's header has the new start 16. With the first hunk left out
    // it must fall back to 14, so the numbers cannot be copied from the full diff's header.
    addedThenChanged.replace("line3\n", "line3\nnew1\nnew2\n").replace("line17\n", "seventeen\n");
    // In the last case the new side keeps only "a", which does have a newline. The no-newline
    // marker therefore belongs to the deleted x and must follow it directly. The new count is
    // written out as "1,1", although a count of 1 could be left off in a unified diff.
    const Case cases[] = {
        {"a deletion and the first of two additions",
         before,
         after,
         {"-d", "+a1"},
         "@@ -1,3 +1,3 @@\n c1\n-d\n+a1\n c2\n"},
        {"only the second addition", before, after, {"+a2"}, "@@ -1,3 +1,4 @@\n c1\n d\n+a2\n c2\n"},
        {"lines of two hunks, in diff order",
         twenty,
         twoChanges,
         {"+seventeen", "-line3"},
         "@@ -1,6 +1,5 @@\n line1\n line2\n-line3\n line4\n line5\n line6\n"
         "@@ -14,7 +13,8 @@ line13\n line14\n line15\n line16\n line17\n+seventeen\n line18\n line19\n line20\n"},
        {"the second hunk alone after a hunk that adds lines",
         twenty,
         addedThenChanged,
         {"-line17", "+seventeen"},
         "@@ -14,7 +14,7 @@ line13\n line14\n line15\n line16\n-line17\n+seventeen\n line18\n line19\n line20\n"},
        {"a last deletion picked, the last addition not, both without a final newline",
         "a\nx",
         "a\ny",
         {"-x"},
         "@@ -1,2 +1,1 @@\n a\n-x\n\\ No newline at end of file\n"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const VLTextDiffViewModelPtr diff = textModelOfTexts(test.oldText, test.newText);
        const QByteArray patch = patchOf(*diff, linesNamed(*diff, test.picks));
        // The file header comes from the diff itself, so the table pins the hunks alone. Any
        // change to what fileHeader returns moves both sides of this comparison together.
        EXPECT_EQ(patch.toStdString(), (diff->fileHeader() + test.hunks).toStdString());
    }
}

// Separates two results that look alike: picks that change nothing give an empty text and no
// error, while a line that does not belong to the diff gives a null text and an error. A null
// QByteArray is empty too, so the error has to be checked along with the text.
TEST(PartialPatchTextTest, EmptyPicksGiveNoTextAndForeignLinesFail)
{
    const VLTextDiffViewModelPtr diff = textModelOfTexts("a\nb\n", "a\nB\n");
    Error error;
    EXPECT_TRUE(VLPartialPatchText(*diff, {}, &error).isEmpty());
    EXPECT_TRUE(error.isNull());

    // A picked context line or hunk header changes nothing, even as an equal line of another load.
    const VLTextDiffViewModelPtr reloaded = textModelOfTexts("a\nb\n", "a\nB\n");
    for (const VLTextDiffViewModelPtr &source : {diff, reloaded}) {
        VLTextDiffLineSet unselectable;
        for (const VLTextDiffLineViewModelPtr &line : source->lines()) {
            // Collects just the lines that can't be picked. The set is not empty, so this takes
            // another path than the empty set above but must end in the same result.
            if (!line->isSelectable())
                unselectable.insert(line);
        }
        EXPECT_TRUE(VLPartialPatchText(*diff, unselectable, &error).isEmpty());
        EXPECT_TRUE(error.isNull());
    }

    // A line of another diff has no hunk header here.
    const VLTextDiffViewModelPtr other = textModelOfTexts("x\n", "y\n");
    // The check is for null here, not just empty, because that is how a failure differs from a
    // patch with nothing in it.
    EXPECT_TRUE(VLPartialPatchText(*diff, other->selectableLines(), &error).isNull());
    EXPECT_EQ(error.domain(), VLWorkingDirectoryFileViewModelErrorDomain);
    EXPECT_EQ(error.code(), 0);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("No hunk header could be found for a selected line."));
}

TEST(PartialPatchTextTest, HunkHeadersAndHunkLines)
{
    QByteArray changed = numbered(1, 20);
    changed.replace("line3\n", "three\n").replace("line17\n", "seventeen\n");
    const VLTextDiffViewModelPtr diff = textModelOfTexts(numbered(1, 20), changed);
    const VLTextDiffLineSet picked = linesNamed(*diff, {"+seventeen"});
    const VLTextDiffLineViewModelPtr header = VLPartialPatchHunkHeaderForLine(*picked.begin(), *diff);
    // Asserted and not just expected, since the header is dereferenced on the next line.
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->content().startsWith(QStringLiteral("@@ -14,7 +14,7 @@")));
    const std::vector<VLTextDiffLineViewModelPtr> hunk = VLPartialPatchLinesForHunkHeader(header, *diff);
    ASSERT_EQ(hunk.size(), 8u);
    EXPECT_EQ(hunk.front()->content(), QStringLiteral("line14"));
    EXPECT_EQ(hunk.back()->content(), QStringLiteral("line20"));

    const VLTextDiffViewModelPtr other = textModelOfTexts("x\n", "y\n");
    // For a line that is not in the diff the helper answers null and has no error to report. It is
    // the patch builder that turns such a line into an error.
    EXPECT_EQ(VLPartialPatchHunkHeaderForLine(*other->selectableLines().begin(), *diff), nullptr);
}

// The document-level builder takes document lines by index and gives the patch that the picks of
// the text diff give; the hunk helpers answer with indexes.
TEST(PartialPatchTextTest, DocumentLinesPickedByIndex)
{
    QByteArray changed = numbered(1, 20);
    changed.replace("line3\n", "three\n").replace("line17\n", "seventeen\n");
    const VLTextDiffViewModelPtr diff = textModelOfTexts(numbered(1, 20), changed);
    const VLDiffDocument &document = *diff->document();
    // One pick from each hunk, so the index-based builder also has to shift the start of the
    // second hunk.
    const VLTextDiffLineSet picked = linesNamed(*diff, {"-line3", "+seventeen"});
    std::vector<qsizetype> indexes;
    for (const VLTextDiffLineViewModelPtr &line : picked)
        indexes.push_back(line->documentLineIndex());
    // A context line and a hunk header among the picks change nothing.
    indexes.push_back(0);
    indexes.push_back(1);
    Error error;
    EXPECT_EQ(VLPartialPatchText(document, indexes, &error).toStdString(), patchOf(*diff, picked).toStdString());
    EXPECT_TRUE(error.isNull());
    EXPECT_TRUE(VLPartialPatchText(document, std::vector<qsizetype>{}, &error).isEmpty());
    EXPECT_TRUE(error.isNull());

    // The two nearest indexes outside the valid range, one on each side. Both must be refused with
    // an error, unlike the context line and the header above, which are valid indexes with nothing
    // to stage.
    for (const qsizetype outside : {qsizetype(-1), qsizetype(document.lines().size())}) {
        EXPECT_TRUE(VLPartialPatchText(document, std::vector<qsizetype>{outside}, &error).isNull()) << outside;
        EXPECT_EQ(error.domain(), VLWorkingDirectoryFileViewModelErrorDomain);
        EXPECT_EQ(error.code(), 0);
    }

    const qsizetype seventeen = (*linesNamed(*diff, {"+seventeen"}).begin())->documentLineIndex();
    const qsizetype header = VLPartialPatchHunkHeaderForLine(document, seventeen);
    ASSERT_NE(header, VLNotFound);
    EXPECT_EQ(document.lines()[size_t(header)].kind, VLDiffLineKind::HunkHeader);
    EXPECT_TRUE(document.rawBytes(header).startsWith("@@ -14,7 +14,7 @@"));
    // A header counts as part of its own hunk, so asking for the header of a header gives the same
    // index back.
    EXPECT_EQ(VLPartialPatchHunkHeaderForLine(document, header), header);
    // The range is a start and a length, not a start and an end: it begins just after the header
    // and spans the hunk's 8 lines.
    EXPECT_EQ(VLPartialPatchLinesForHunkHeader(document, header), (VLRange{header + 1, 8}));
    // One past the end gives VLNotFound, the index form of the null pointer that the view-model
    // helper returns.
    EXPECT_EQ(VLPartialPatchHunkHeaderForLine(document, qsizetype(document.lines().size())), VLNotFound);
}

// ---- Patches applied by git to a real repository

class PartialPatchRepositoryTest : public ChangesRepositoryTest {};

// Each case is one round through git: commit a version, write another, pick by bytes, stage the
// patch and compare the index byte for byte. The cases turn on how a line ends, because git ends a
// line only at a line feed. CR, 0x85, U+0085, U+2028 and U+2029 are ordinary content to it and
// must come through unchanged.
TEST_F(PartialPatchRepositoryTest, FaultsOfTheLineByLineRules)
{
    struct Case {
        const char *name;
        QByteArray committed;
        QByteArray workTree;
        std::initializer_list<const char *> picks;
        QByteArray expected;  // the index's version of the file afterwards
    };
    // In the first case x is the old last line and has no newline. Once y follows it, x needs one,
    // so the patch has to change the ending of a line that was not picked. The result is "x\ny",
    // still without a newline after y.
    const Case cases[] = {
        // Keeping "x" and adding "y" must not join the two into one line.
        {"both lines without a final newline, only the addition picked", "x", "y", {"+y"}, "x\ny"},
        {"a CRLF file's last line kept with its CR", "a\r\n", "a\r\nb\r\n", {"+b\r"}, "a\r\nb\r\n"},
        {"a last line ending in CR without a newline", "a\r\n", "a\r\nb\r", {"+b\r"}, "a\r\nb\r"},
        {"a Latin-1 line ending in the byte 0x85", "a\n", "a\nb\x85\n", {"+b\x85"}, "a\nb\x85\n"},
        {"a Latin-1 line ending in 0x85 without a newline", "a\n", "a\nb\x85", {"+b\x85"}, "a\nb\x85"},
        {"a UTF-8 line ending in U+0085", "a\n", "a\nb\u0085\n", {"+b\u0085"}, "a\nb\u0085\n"},
        {"a UTF-8 line ending in U+2028 without a newline", "a\n", "a\nb\u2028", {"+b\u2028"}, "a\nb\u2028"},
        {"a UTF-8 line ending in U+2029", "a\n", "a\nb\u2029\n", {"+b\u2029"}, "a\nb\u2029\n"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const QString path = QStringLiteral("file.txt");
        fixture.commit(QStringLiteral("base"), {{path, test.committed}});
        fixture.writeFile(path, test.workTree);
        const VLTextDiffViewModelPtr diff = textDiffOfLocalChanges(path);
        ASSERT_NE(diff, nullptr);
        // Picked by their bytes, whatever text they show as.
        VLTextDiffLineSet picked;
        for (const char *summary : test.picks) {
            for (const VLTextDiffLineViewModelPtr &line : diff->lines()) {
                // The raw bytes are compared because the shown text may not carry a lone 0x85 or a
                // trailing CR faithfully. Only one line feed is cut off: "b\r\n" becomes "b\r",
                // which matches the pick "+b\r".
                QByteArrayView raw = line->rawContent();
                if (raw.endsWith('\n'))
                    raw.chop(1);
                // The +1 skips the mark, so the mark in the table is not compared. It helps only
                // the reader.
                if (line->isSelectable() && raw == QByteArrayView(summary + 1))
                    picked.insert(line);
            }
        }
        // Stops the case when a pick matched no line or more than one, since the patch would then
        // test something else.
        ASSERT_EQ(picked.size(), test.picks.size()) << "lines: " << ::testing::PrintToString(lineSummaries(*diff));
        const QByteArray patch = patchOf(*diff, picked);
        // An empty answer from checkPatch is the passing one. It comes before staging so that a
        // malformed patch is reported with its text.
        EXPECT_EQ(checkPatch(patch), QString()) << patch.toStdString();
        stage(patch);
        EXPECT_EQ(staged(path), test.expected) << "patch:\n" << patch.toStdString();
        // Puts index and work tree back to the commit. Without it the version staged here would
        // still be in place when the next case commits its own base to the same path.
        fixture.git({QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard")});
    }
}

// When only some lines of a deleted file are picked, the file has to survive with the rest, so the
// patch can't be a file deletion. For a new file the index gets just the picked lines. Each kind
// is tried both staged and unstaged.
TEST_F(PartialPatchRepositoryTest, PartlyPickedDeletedAndNewFiles)
{
    // git quotes a name with a non-ASCII letter in the header lines.
    const QString quoted = QStringLiteral("caf\u00e9 deleted.txt");
    fixture.commit(QStringLiteral("base"),
                   {{QStringLiteral("deleted.txt"), "one\ntwo\nthree\n"},
                    {QStringLiteral("staged-deleted.txt"), "one\ntwo\nthree"},
                    {quoted, "one\ntwo\n"}});
    // These two go from the work tree only, while git rm below also takes its file out of the
    // index. The deletions therefore show up on different sides of the status.
    QFile::remove(fixture.filePath(QStringLiteral("deleted.txt")));
    QFile::remove(fixture.filePath(quoted));
    fixture.git({QStringLiteral("rm"), QStringLiteral("-q"), QStringLiteral("staged-deleted.txt")});
    fixture.writeFile(QStringLiteral("untracked.txt"), "one\ntwo\nthree\n");
    fixture.writeFile(QStringLiteral("staged-new.txt"), "one\ntwo\nthree");
    fixture.git({QStringLiteral("add"), QStringLiteral("staged-new.txt")});

    struct Case {
        const char *path;
        const char *pick;
        QByteArray expected;  // the index's version afterwards
    };
    // Deleting "two" from one, two, three leaves "one\nthree\n", and adding only "two" of a new
    // file gives "two\n". The staged files lack a final newline: dropping "three" leaves
    // "one\ntwo\n", and adding only "three" keeps the ending without a newline.
    const Case cases[] = {
        {"deleted.txt", "two", "one\nthree\n"},    {"staged-deleted.txt", "three", "one\ntwo\n"},
        {"untracked.txt", "two", "two\n"},         {"staged-new.txt", "three", "three"},
        {"caf\u00e9 deleted.txt", "one", "two\n"},
    };
    // All patches are made before any is applied. The reset between the two loops changes the
    // index that the diffs are read from, so a patch built after it would come from another state.
    std::map<QString, QByteArray> patches;
    for (const Case &test : cases) {
        const QString path = QString::fromUtf8(test.path);
        const VLTextDiffViewModelPtr diff = textDiffOfLocalChanges(path);
        ASSERT_NE(diff, nullptr) << test.path;
        VLTextDiffLineSet picked;
        for (const VLTextDiffLineViewModelPtr &line : diff->lines()) {
            if (line->isSelectable() && line->content() == QString::fromUtf8(test.pick))
                picked.insert(line);
        }
        // In a wholly deleted or wholly new file each content occurs once, so exactly one line
        // must match.
        ASSERT_EQ(picked.size(), 1u) << test.path;
        patches[path] = patchOf(*diff, picked);
    }
    // As a commit does: the files leave the index first, so the patches apply to HEAD's versions.
    fixture.git({QStringLiteral("reset"), QStringLiteral("-q")});
    for (const Case &test : cases) {
        SCOPED_TRACE(test.path);
        const QString path = QString::fromUtf8(test.path);
        EXPECT_EQ(checkPatch(patches[path]), QString()) << patches[path].toStdString();
        stage(patches[path]);
        EXPECT_EQ(staged(path), test.expected) << patches[path].toStdString();
    }
    // \303\251 are the two UTF-8 bytes of the accented letter (C3 A9) in octal, as git writes them
    // inside quotes. The new side names the file and not /dev/null, because the file still exists
    // after a partial deletion.
    EXPECT_TRUE(patches[quoted].contains("\n+++ \"b/caf\\303\\251 deleted.txt\"\n")) << patches[quoted].toStdString();
}

// The counterpart of the partial case: with every line picked nothing remains, so the patch must
// delete the file and not leave an empty one in the index.
TEST_F(PartialPatchRepositoryTest, EveryLineOfADeletedFileKeepsItsDeletion)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("gone.txt"), "one\ntwo\n"}});
    QFile::remove(fixture.filePath(QStringLiteral("gone.txt")));
    const VLTextDiffViewModelPtr diff = textDiffOfLocalChanges(QStringLiteral("gone.txt"));
    ASSERT_NE(diff, nullptr);
    const QByteArray patch = patchOf(*diff, diff->selectableLines());
    EXPECT_TRUE(patch.contains("deleted file mode 100644\n")) << patch.toStdString();
    // The new side of a file that disappears is written as start 0 and count 0.
    EXPECT_TRUE(patch.contains("@@ -1,2 +0,0 @@\n")) << patch.toStdString();
    EXPECT_EQ(checkPatch(patch), QString());
    stage(patch);
    // No output means the path has left the index. An empty file still tracked would be listed by
    // name.
    EXPECT_EQ(fixture.git({QStringLiteral("ls-files"), QStringLiteral("--"), QStringLiteral("gone.txt")}).output,
              QByteArray());
}

}  // namespace
