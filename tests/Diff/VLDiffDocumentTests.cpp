/*
 * Checks that a diff document keeps the bytes, line numbers and hunks git gave. For real diffs the
 * fixture commits a file, changes or deletes it and loads the document; the result is compared
 * with the git program's own output, with a count run along the lines and, in most cases, with a
 * table written by hand. Another test shows that the text diff model reads from the document's
 * bytes. The last ones feed the Builder line by line and end with finish(), which allows input
 * such as a line before any hunk header.
 */
#include "DiffTestSupport.h"

#include "Diff/VLDiffDocument.h"
#include "GitEngineTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

// ---- Documents of real diffs

class DiffDocumentTest : public RepositoryConnectionTest {
protected:
    // The document of the local changes to the path, made as the changes pane makes it.
    VLDiffDocumentPtr documentOfLocalChanges(const QString &path)
    {
        // Connecting comes first because the diff is loaded through the repository. The result is
        // null unless the path gives exactly one model and that model is a text diff.
        connect();
        const std::vector<VLDiffViewModelPtr> models = modelsOfLocalChanges(repository, path);
        EXPECT_EQ(models.size(), 1u) << path.toStdString();
        const auto text = models.size() == 1 ? std::dynamic_pointer_cast<VLTextDiffViewModel>(models.front()) : nullptr;
        return text ? text->document() : nullptr;
    }

    // What the git program prints of the path's change from HEAD, from the first hunk header on.
    QByteArray hunksPrintedByGit(const QString &path) const
    {
        // The options keep a user's git settings from changing the output. The indent heuristic is
        // off because git may otherwise place a hunk's changes differently from libgit2, which
        // applies it only on request. The "--" marks what follows as a path, which matters once
        // the file is deleted.
        const QByteArray printed =
            fixture
                .git({QStringLiteral("diff"), QStringLiteral("--no-color"), QStringLiteral("--no-ext-diff"),
                      QStringLiteral("--no-indent-heuristic"), QStringLiteral("HEAD"), QStringLiteral("--"), path})
                .output;
        // Searching with the line break finds "@@ " only at the start of a line; the + 1 then
        // skips that break. Without any hunk the result is empty.
        const qsizetype first = printed.indexOf("\n@@ ");
        return first < 0 ? QByteArray() : printed.mid(first + 1);
    }
};

// The hunks as git prints them, rebuilt from the document: each header's bytes, each line's mark
// and bytes, git's note after a line without a line end.
QByteArray printedHunks(const VLDiffDocument &document)
{
    QByteArray text;
    for (qsizetype index = 0; index < qsizetype(document.lines().size()); ++index) {
        const VLDiffDocumentLine &line = document.lines()[size_t(index)];
        switch (line.kind) {
        // The header's own bytes already begin with "@@", so it gets no mark.
        case VLDiffLineKind::HunkHeader:
            break;
        case VLDiffLineKind::Context:
            text += ' ';
            break;
        case VLDiffLineKind::Addition:
            text += '+';
            break;
        case VLDiffLineKind::Deletion:
            text += '-';
            break;
        }
        text += document.rawBytes(index);
        // The raw bytes bring their own line end. A line without one needs a break before the
        // note: a deleted "b" gives "-b", then the note on a line of its own.
        if (line.missingNewlineAtEnd)
            text += "\n\\ No newline at end of file\n";
    }
    return text;
}

// Both ends are included: numbered(1, 2) holds line1 and line2.
QByteArray numbered(int from, int to)
{
    QByteArray text;
    for (int line = from; line <= to; ++line)
        text += "line" + QByteArray::number(line) + '\n';
    return text;
}

// "@@ -oldStart,oldCount +newStart,newCount @@" as git writes it: a count of one is left out.
QByteArray headerOfNumbers(const VLDiffDocumentHunk &hunk)
{
    auto side = [](char sign, qsizetype start, qsizetype count) {
        // A count of zero is still written: the new side of a deleted file gives "+0,0".
        return sign + QByteArray::number(start) + (count == 1 ? QByteArray() : ',' + QByteArray::number(count));
    };
    return "@@ " + side('-', hunk.oldStart, hunk.oldCount) + ' ' + side('+', hunk.newStart, hunk.newCount) + " @@";
}

// A line as the test expects it: the mark (' ', '+', '-'; '@' for a hunk header), the raw bytes,
// the numbers (-1 for none) and whether git's no-newline note follows it.
struct ExpectedLine {
    char mark;
    QByteArray raw;
    qsizetype oldNumber;
    qsizetype newNumber;
    bool missingNewline = false;
};

TEST_F(DiffDocumentTest, KeepsWhatGitGaveForEveryLine)
{
    struct Case {
        const char *name;
        QByteArray committed;
        std::optional<QByteArray> workTree;  // none: the file is deleted
        std::vector<ExpectedLine> lines;     // empty: only the general checks
        // Checked in every case, even where no lines are listed.
        size_t hunkCount;
    };
    QByteArray twoChanges = numbered(1, 20);
    twoChanges.replace("line3\n", "three\n").replace("line17\n", "seventeen\nand more\n");
    const Case cases[] = {
        {"two hunks, the second with a function context", numbered(1, 20), twoChanges, {}, 2},
        {"CRLF lines keep their CR",
         "a\r\nb\r\nc\r\n",
         QByteArray("a\r\nB\r\nc\r\n"),
         {{'@', "@@ -1,3 +1,3 @@\n", -1, -1},
          {' ', "a\r\n", 1, 1},
          {'-', "b\r\n", 2, -1},
          {'+', "B\r\n", -1, 2},
          {' ', "c\r\n", 3, 3}},
         1},
        {"Latin-1 bytes stay bytes",
         "caf\xe9\nna\xefve\n",
         QByteArray("caf\xe8\nna\xefve\n"),
         {{'@', "@@ -1,2 +1,2 @@\n", -1, -1},
          {'-', "caf\xe9\n", 1, -1},
          {'+', "caf\xe8\n", -1, 1},
          {' ', "na\xefve\n", 2, 2}},
         1},
        {"no newline at the end of either side",
         "a\nb",
         QByteArray("a\nc"),
         {{'@', "@@ -1,2 +1,2 @@\n", -1, -1}, {' ', "a\n", 1, 1}, {'-', "b", 2, -1, true}, {'+', "c", -1, 2, true}},
         1},
        {"a newline added at the end",
         "a\nb",
         QByteArray("a\nb\n"),
         {{'@', "@@ -1,2 +1,2 @@\n", -1, -1}, {' ', "a\n", 1, 1}, {'-', "b", 2, -1, true}, {'+', "b\n", -1, 2}},
         1},
        {"a deleted file",
         "one\ntwo\n",
         std::nullopt,
         {{'@', "@@ -1,2 +0,0 @@\n", -1, -1}, {'-', "one\n", 1, -1}, {'-', "two\n", 2, -1}},
         1},
    };
    int number = 0;
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // All cases share one repository, so each gets a file name of its own and its diff is not
        // mixed with an earlier one.
        const QString path = QStringLiteral("file%1.txt").arg(number++);
        fixture.commit(QStringLiteral("base"), {{path, test.committed}});
        if (test.workTree)
            fixture.writeFile(path, *test.workTree);
        else
            QFile::remove(fixture.filePath(path));
        const VLDiffDocumentPtr document = documentOfLocalChanges(path);
        ASSERT_NE(document, nullptr);
        const std::vector<VLDiffDocumentLine> &lines = document->lines();

        EXPECT_EQ(document->delta().newFile.path, path);
        EXPECT_TRUE(document->fileHeader().startsWith("diff --git a/" + path.toUtf8() + " b/" + path.toUtf8() + "\n"))
            << document->fileHeader().toStdString();
        // For a deleted file git names /dev/null as the new side.
        EXPECT_TRUE(document->fileHeader().endsWith(test.workTree ? "+++ b/" + path.toUtf8() + "\n"
                                                                  : QByteArray("+++ /dev/null\n")))
            << document->fileHeader().toStdString();
        // Compares byte for byte with the git program, a source independent of the library that
        // made the document.
        EXPECT_EQ(printedHunks(*document), hunksPrintedByGit(path));

        // Every hunk header heads its hunk and carries its numbers; the lines after it count them
        // and are numbered from them.
        ASSERT_EQ(document->hunks().size(), test.hunkCount);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(document->hunks().front().headerLine, 0);
        // endLine is one past the hunk's last line, so the last hunk ends at the number of lines.
        EXPECT_EQ(document->hunks().back().endLine, qsizetype(lines.size()));
        quint64 additions = 0, deletions = 0;
        for (size_t hunkIndex = 0; hunkIndex < document->hunks().size(); ++hunkIndex) {
            const VLDiffDocumentHunk &hunk = document->hunks()[hunkIndex];
            // Only the start is compared, because git may put the text of an enclosing function
            // after the second "@@".
            EXPECT_TRUE(document->rawBytes(hunk.headerLine).startsWith(headerOfNumbers(hunk)))
                << document->rawBytes(hunk.headerLine).toByteArray().toStdString();
            EXPECT_EQ(lines[size_t(hunk.headerLine)].kind, VLDiffLineKind::HunkHeader);
            if (hunkIndex + 1 < document->hunks().size()) {
                // The hunks join without a gap: one ends where the next one's header stands.
                EXPECT_EQ(hunk.endLine, document->hunks()[hunkIndex + 1].headerLine);
            }
            // Numbers the body independently of the document, starting from the header. In the
            // CRLF case the pairs run 1/1, 2/none, none/2, 3/3, which makes three lines on each
            // side, as "@@ -1,3 +1,3 @@" says.
            qsizetype oldNumber = hunk.oldStart, newNumber = hunk.newStart, oldCount = 0, newCount = 0;
            for (qsizetype index = hunk.headerLine; index < hunk.endLine; ++index) {
                const VLDiffDocumentLine &line = lines[size_t(index)];
                EXPECT_EQ(line.hunk, qsizetype(hunkIndex)) << "line " << index;
                if (index == hunk.headerLine)
                    continue;
                EXPECT_NE(line.kind, VLDiffLineKind::HunkHeader) << "line " << index;
                // A context line belongs to both sides, so it is numbered on both and moves both
                // counters on.
                const bool old = line.kind != VLDiffLineKind::Addition;
                const bool neu = line.kind != VLDiffLineKind::Deletion;
                EXPECT_EQ(line.oldNumber, old ? oldNumber : VLNotFound) << "line " << index;
                EXPECT_EQ(line.newNumber, neu ? newNumber : VLNotFound) << "line " << index;
                // The booleans add one or nothing, so a side's number moves only for lines that
                // side has.
                oldNumber += old;
                newNumber += neu;
                oldCount += old;
                newCount += neu;
                additions += line.kind == VLDiffLineKind::Addition;
                deletions += line.kind == VLDiffLineKind::Deletion;
                // The flag has to agree with the bytes: set exactly when the line's own text lacks
                // a line end.
                EXPECT_EQ(line.missingNewlineAtEnd, !document->rawBytes(index).endsWith('\n')) << "line " << index;
            }
            EXPECT_EQ(oldCount, hunk.oldCount);
            EXPECT_EQ(newCount, hunk.newCount);
        }
        EXPECT_EQ(document->additionCount(), additions);
        EXPECT_EQ(document->deletionCount(), deletions);

        // The case with two hunks lists no lines and stops after the general checks.
        if (test.lines.empty())
            continue;
        // Equal sizes are asserted because the loop uses one index for both lists.
        ASSERT_EQ(lines.size(), test.lines.size());
        for (size_t index = 0; index < lines.size(); ++index) {
            const ExpectedLine &expected = test.lines[index];
            const VLDiffDocumentLine &line = lines[index];
            const VLDiffLineKind kind = expected.mark == '@' ? VLDiffLineKind::HunkHeader
                : expected.mark == '+'                       ? VLDiffLineKind::Addition
                : expected.mark == '-'                       ? VLDiffLineKind::Deletion
                                                             : VLDiffLineKind::Context;
            EXPECT_EQ(line.kind, kind) << "line " << index;
            EXPECT_EQ(document->rawBytes(qsizetype(index)), QByteArrayView(expected.raw)) << "line " << index;
            // The table writes -1 for a missing number, which stands for VLNotFound here.
            EXPECT_EQ(line.oldNumber, expected.oldNumber < 0 ? VLNotFound : expected.oldNumber) << "line " << index;
            EXPECT_EQ(line.newNumber, expected.newNumber < 0 ? VLNotFound : expected.newNumber) << "line " << index;
            EXPECT_EQ(line.missingNewlineAtEnd, expected.missingNewline) << "line " << index;
        }
    }
}

// The text diff model shows the document: line i is document line i, and its bytes are the
// document's own, not a copy.
TEST_F(DiffDocumentTest, TheTextDiffModelIsBuiltOnTheDocument)
{
    // The first line mixes a Latin-1 byte with a CR and the last has no line end, so one small
    // diff covers decoding, line ends and the missing newline flag.
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("file.txt"), "caf\xe9\r\nsame\nend"}});
    fixture.writeFile(QStringLiteral("file.txt"), "cafe\r\nsame\nEnd");
    connect();
    const std::vector<VLDiffViewModelPtr> models = modelsOfLocalChanges(repository, QStringLiteral("file.txt"));
    ASSERT_EQ(models.size(), 1u);
    const auto model = std::dynamic_pointer_cast<VLTextDiffViewModel>(models.front());
    ASSERT_NE(model, nullptr);
    // The reference stays good because the model holds the document for the length of the test.
    const VLDiffDocument &document = *model->document();
    ASSERT_EQ(model->lines().size(), document.lines().size());
    EXPECT_EQ(model->fileHeader(), document.fileHeader());
    EXPECT_EQ(model->totalChangeCount(), document.additionCount() + document.deletionCount());
    for (size_t index = 0; index < document.lines().size(); ++index) {
        const VLTextDiffLineViewModel &line = *model->lines()[index];
        EXPECT_EQ(&line.document(), &document);
        EXPECT_EQ(line.documentLineIndex(), qsizetype(index));
        // Compares addresses and not contents, so equal bytes stored elsewhere would fail.
        EXPECT_EQ(line.rawContent().data(), document.rawBytes(qsizetype(index)).data());
        // The two enumerations have to number their kinds alike for this cast to work.
        EXPECT_EQ(int(line.type()), int(document.lines()[index].kind));
        EXPECT_EQ(line.missingNewLineAtEOF(), document.lines()[index].missingNewlineAtEnd);
    }
    EXPECT_EQ(model->lines()[1]->content(), QStringLiteral(u"café\r"));
}

// ---- Documents made line by line

TEST(VLDiffDocument, HunkHeadersGiveTheirNumbers)
{
    struct Case {
        const char *header;
        qsizetype oldStart, oldCount, newStart, newCount;
    };
    // A count that is left out means one, so "-1 +1" gives 1,1 for each side. Numbers after the
    // closing "@@" are ignored, and a header without numbers still opens a hunk, with zeros.
    const Case cases[] = {
        {"@@ -12,7 +12,9 @@ int main()\n", 12, 7, 12, 9},
        {"@@ -1 +1 @@\n", 1, 1, 1, 1},
        {"@@ -0,0 +1,3 @@\n", 0, 0, 1, 3},
        {"@@ -5,2 +0,0 @@", 5, 2, 0, 0},
        {"@@ -3 +4,0 @@ x -9 +9\n", 3, 1, 4, 0},
        {"no numbers", 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        VLDiffDocument::Builder builder;
        builder.appendHunkHeader(c.header);
        builder.appendLine(VLDiffLineKind::Context, "x\n", 1, 1);
        const VLDiffDocumentPtr document = builder.finish();
        ASSERT_EQ(document->hunks().size(), 1u) << c.header;
        const VLDiffDocumentHunk &hunk = document->hunks().front();
        EXPECT_EQ(hunk.oldStart, c.oldStart) << c.header;
        EXPECT_EQ(hunk.oldCount, c.oldCount) << c.header;
        EXPECT_EQ(hunk.newStart, c.newStart) << c.header;
        EXPECT_EQ(hunk.newCount, c.newCount) << c.header;
        EXPECT_EQ(hunk.bodyLines(), (VLRange{1, 1})) << c.header;
        // The header's bytes are kept as given, even where no numbers could be read from them.
        EXPECT_EQ(document->rawBytes(0), QByteArrayView(c.header)) << c.header;
    }
}

TEST(VLDiffDocument, LinesBeforeAnyHunkHeaderBelongToNone)
{
    VLDiffDocument::Builder builder;
    builder.markMissingNewlineAtEnd();  // no line yet: nothing to mark
    builder.appendLine(VLDiffLineKind::Addition, "loose", VLNotFound, 1);
    // Marks the line appended last, here the loose one; the header added afterwards does not
    // change that.
    builder.markMissingNewlineAtEnd();
    builder.appendHunkHeader("@@ -1 +1 @@\n");
    builder.appendLine(VLDiffLineKind::Deletion, "gone\r\n", 1, VLNotFound);
    const VLDiffDocumentPtr document = builder.finish();
    ASSERT_EQ(document->lines().size(), 3u);
    // No hunk was open when this line came, and the header that follows does not claim it.
    EXPECT_EQ(document->lines()[0].hunk, VLNotFound);
    EXPECT_TRUE(document->lines()[0].missingNewlineAtEnd);
    EXPECT_EQ(document->lines()[1].hunk, 0);
    EXPECT_EQ(document->lines()[2].hunk, 0);
    // The content leaves off only the line feed; the CR counts as part of the text.
    EXPECT_EQ(document->contentBytes(2), QByteArrayView("gone\r"));
    // The bytes lie end to end with nothing put between them: "loose" has no line end, so the
    // header follows it directly.
    EXPECT_EQ(document->bytes(), QByteArray("loose@@ -1 +1 @@\ngone\r\n"));
    // The loose line is counted although it belongs to no hunk.
    EXPECT_EQ(document->additionCount(), 1u);
    EXPECT_EQ(document->deletionCount(), 1u);
}

}  // namespace
