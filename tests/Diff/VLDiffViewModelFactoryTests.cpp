/*
 * Runs real changes in a test repository through the diff loading code and checks which kind of
 * model comes out, text or binary, and what the text lines hold. A typical test commits a first
 * state, alters the work tree, then loads the models of one path; the order test compares two
 * commits instead. The patch size is also measured separately through the connection, so that the
 * limit between text and binary can be hit to the byte. The last test needs no repository and
 * works on a hand-filled delta.
 */
#include "DiffTestSupport.h"

#include "GitEngine/VLGitErrorDomain.h"
#include "GitEngineTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

class DiffFactoryTest : public RepositoryConnectionTest {
protected:
    // The size of git's text of the local changes to the path, as libgit2 prints it.
    qint64 printedPatchSize(const QString &path)
    {
        // Walks from the diff to its deltas to their patches and keeps the printed size of each.
        // The connection is copied into the inner lambda, so the patch step uses the same
        // connection that listed the deltas.
        const auto sizes =
            valuesOf(connect()->fetchDiffForLocalChangesToPath(path).flattenMap([this](const VLGitDiffHandle &diff) {
                const auto connection = connect();
                return connection->diffDeltasForDiff(diff)
                    .flattenMap(
                        [connection](const VLGitDiffDelta &delta) { return connection->diffPatchFromDiffDelta(delta); })
                    .map([](const VLGitPatchHandle &patch) { return qint64(printedPatch(patch).size()); });
            }));
        // No patch or several give -1, which fails the callers' checks on the size instead of
        // passing off one patch as the whole.
        return sizes.size() == 1 ? sizes.front() : -1;
    }

    std::vector<VLDiffViewModelPtr> models(const QString &path)
    {
        connect();
        return modelsOfLocalChanges(repository, path);
    }

    // The one text diff of the local changes to the path; none when there is another outcome.
    VLTextDiffViewModelPtr textModel(const QString &path)
    {
        const auto loaded = models(path);
        // An EXPECT, because ASSERT macros can only be used in functions returning void. Callers
        // assert on the result, which is null for a wrong count and also when the single model is
        // not a text one.
        EXPECT_EQ(loaded.size(), 1u) << path.toStdString();
        return loaded.size() == 1 ? std::dynamic_pointer_cast<VLTextDiffViewModel>(loaded.front()) : nullptr;
    }
};

using Lines = std::vector<std::string>;

bool isText(const VLDiffViewModelPtr &model)
{
    return std::dynamic_pointer_cast<VLTextDiffViewModel>(model) != nullptr;
}
bool isBinary(const VLDiffViewModelPtr &model)
{
    return std::dynamic_pointer_cast<VLBinaryDiffViewModel>(model) != nullptr;
}

TEST_F(DiffFactoryTest, APatchOfAMillionPrintedBytesIsTextAndOneMoreIsBinary)
{
    // A new file whose patch is made exactly a million bytes long by padding its last line.
    QByteArray contents;
    // Each line has 36 bytes besides its number, and the numbers 0 to 14999 have 63,890 digits, so
    // the file has 603,890 bytes. The patch adds a plus sign per line, giving 618,890 bytes and
    // its headers, which leaves room for padding below a million.
    for (int line = 0; line < 15000; ++line)
        contents += "line " + QByteArray::number(line) + " of a file that is long enough\n";
    fixture.writeFile(QStringLiteral("big.txt"), contents);
    const qint64 unpadded = printedPatchSize(QStringLiteral("big.txt"));
    ASSERT_GT(unpadded, 0);
    ASSERT_LT(unpadded, 1'000'000);
    // The padding goes in before the final newline. It therefore lengthens the last line without
    // adding one, the hunk header stays the same, and each padding byte adds exactly one byte to
    // the patch.
    contents.insert(contents.size() - 1, QByteArray(int(1'000'000 - unpadded), 'x'));
    fixture.writeFile(QStringLiteral("big.txt"), contents);
    ASSERT_EQ(printedPatchSize(QStringLiteral("big.txt")), 1'000'000);
    auto loaded = models(QStringLiteral("big.txt"));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(isText(loaded.front()));

    // One more byte in the same line takes the patch just past the limit, with nothing else about
    // the file changed.
    contents.insert(contents.size() - 1, "x");
    fixture.writeFile(QStringLiteral("big.txt"), contents);
    ASSERT_EQ(printedPatchSize(QStringLiteral("big.txt")), 1'000'001);
    loaded = models(QStringLiteral("big.txt"));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(isBinary(loaded.front()));
    EXPECT_EQ(loaded.front()->diffedFilePath(), QStringLiteral("big.txt"));
}

TEST_F(DiffFactoryTest, AFileLargerThanTheDiffLimitIsNotDiffed)
{
    // A one-line change in a file above the limit would make a short patch; the file is not
    // diffed at all.
    QByteArray contents;
    const QByteArray line(63, 'y');
    // Each step adds 64 bytes, 63 letters and a newline, and the last step starts at the limit or
    // below. The contents thus end at most 64 bytes above the limit, within the reserved space.
    contents.reserve(VLGitMaximumDiffedFileSize + 128);
    while (contents.size() <= VLGitMaximumDiffedFileSize)
        contents += line + '\n';
    fixture.commit(QStringLiteral("huge"), {{QStringLiteral("huge.txt"), contents}});
    // Five bytes replace five, so the size stays above the limit and only the first line differs.
    contents.replace(0, 5, "HELLO");
    fixture.writeFile(QStringLiteral("huge.txt"), contents);
    // The contents are in the work tree by now, so the large buffer need not stay in memory while
    // the models load.
    contents.clear();
    const auto loaded = models(QStringLiteral("huge.txt"));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(isBinary(loaded.front()));
}

// Files committed with git and changed in the work tree, as the changes pane shows them.
TEST_F(DiffFactoryTest, LinesShowTextOfAnyEncodingAndKeepGitsBytes)
{
    struct Case {
        const char *name;
        QByteArray before, after;
        Lines lines;
        std::vector<QByteArray> bytes;  // of the lines after the header
        VLRange changed;                // of the deletion
    };
    // In the Latin-1 case the byte e9 is shown as the UTF-8 pair c3 a9, while the raw content
    // keeps the single byte. Its changed range is one character at offset 3, after the common
    // "caf". In the CRLF case the carriage return stays in the shown text, but the range covers
    // only the three letters of "two", since both sides end in the same carriage return.
    const Case cases[] = {
        {"Latin-1",
         "caf\xe9\nna\xefve\n",
         "caf\xe8\nna\xefve\n",
         {"@@ -1,2 +1,2 @@", "-caf\xc3\xa9", "+caf\xc3\xa8", " na\xc3\xafve"},
         {"caf\xe9\n", "caf\xe8\n", "na\xefve\n"},
         {3, 1}},
        {"CRLF",
         "one\r\ntwo\r\n",
         "one\r\nTWO\r\n",
         {"@@ -1,2 +1,2 @@", " one\r", "-two\r", "+TWO\r"},
         {"one\r\n", "two\r\n", "TWO\r\n"},
         {0, 3}},
    };
    for (const Case &c : cases) {
        // Every case reuses one path. Committing its before state first makes the diff independent
        // of the case that ran earlier.
        fixture.commit(QString::fromLatin1(c.name), {{QStringLiteral("file.txt"), c.before}});
        fixture.writeFile(QStringLiteral("file.txt"), c.after);
        const auto text = textModel(QStringLiteral("file.txt"));
        ASSERT_TRUE(text) << c.name;
        EXPECT_EQ(lineSummaries(*text), c.lines) << c.name;
        ASSERT_EQ(text->lines().size(), c.bytes.size() + 1) << c.name;
        for (size_t index = 0; index < c.bytes.size(); ++index) {
            EXPECT_EQ(text->lines()[index + 1]->rawContent(), QByteArrayView(c.bytes[index]))
                << c.name << ", line " << index + 1;
        }
        ASSERT_EQ(text->changes().size(), 1u) << c.name;
        EXPECT_EQ(text->changes()[0]->deletions().at(0)->changedRange(), c.changed) << c.name;
    }
}

TEST_F(DiffFactoryTest, WordRangesNeverSplitASurrogatePair)
{
    struct Case {
        const char *name;
        QByteArray before, after;
    };
    // The first literals are split before the "b" because it is a hex digit and would otherwise be
    // read as part of the \x80 escape.
    const Case cases[] = {
        // U+1F600 and U+1F601 share their high surrogate, U+1F600 and U+10600 their low one.
        {"same high surrogate",
         "a\xf0\x9f\x98\x80"
         "b\n",
         "a\xf0\x9f\x98\x81"
         "b\n"},
        {"same low surrogate", "x\xf0\x9f\x98\x80\n", "x\xf0\x90\x98\x80\n"},
    };
    for (const Case &c : cases) {
        fixture.commit(QString::fromLatin1(c.name), {{QStringLiteral("emoji.txt"), c.before}});
        fixture.writeFile(QStringLiteral("emoji.txt"), c.after);
        const auto text = textModel(QStringLiteral("emoji.txt"));
        ASSERT_TRUE(text) << c.name;
        ASSERT_EQ(text->changes().size(), 1u) << c.name;
        // In UTF-16, U+1F600 is D83D DE00, U+1F601 is D83D DE01 and U+10600 is D801 DE00.
        // Comparing single units would give the range {2, 1} in the first case and {1, 1} in the
        // second, each half a character. The expected range {1, 2} covers the whole pair after the
        // leading letter.
        EXPECT_EQ(text->changes()[0]->deletions().at(0)->changedRange(), (VLRange{1, 2})) << c.name;
        EXPECT_EQ(text->changes()[0]->additions().at(0)->changedRange(), (VLRange{1, 2})) << c.name;
    }
}

TEST_F(DiffFactoryTest, ADeletedFileIsNamedByItsOldPath)
{
    fixture.commit(QStringLiteral("first"), {{QStringLiteral("gone.txt"), "bye\n"}});
    QFile::remove(fixture.filePath(QStringLiteral("gone.txt")));
    const auto loaded = models(QStringLiteral("gone.txt"));
    ASSERT_EQ(loaded.size(), 1u);
    // Fatal, because the static_cast further down is valid only for a text model.
    ASSERT_TRUE(isText(loaded.front()));
    EXPECT_EQ(loaded.front()->diffDelta().status, GIT_DELTA_DELETED);
    EXPECT_EQ(loaded.front()->diffedFilePath(), QStringLiteral("gone.txt"));
    EXPECT_EQ(lineSummaries(static_cast<const VLTextDiffViewModel &>(*loaded.front())),
              (std::vector<std::string>{"@@ -1 +0,0 @@", "-bye"}));
}

TEST_F(DiffFactoryTest, ModelsArriveInDeltaOrder)
{
    // The binary contents start with a zero byte, so their length is passed explicitly; without it
    // they would end up empty. The binary file sits between two text files, so a model that
    // arrived out of turn would show up in the checks by index.
    const QString first = fixture.commit(QStringLiteral("first"),
                                         {{QStringLiteral("a.txt"), "a\n"},
                                          {QStringLiteral("b.bin"), QByteArray("\x00\x01\x02", 3)},
                                          {QStringLiteral("c.txt"), "c\n"}});
    const QString second = fixture.commit(QStringLiteral("second"),
                                          {{QStringLiteral("a.txt"), "A\n"},
                                           {QStringLiteral("b.bin"), QByteArray("\x00\x01\x03", 3)},
                                           {QStringLiteral("c.txt"), "C\n"}});
    connect();
    const auto loaded = modelsBetweenCommits(repository, first, second);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_TRUE(isText(loaded[0]));
    EXPECT_TRUE(isBinary(loaded[1]));
    EXPECT_TRUE(isText(loaded[2]));
    EXPECT_EQ(loaded[0]->diffedFilePath(), QStringLiteral("a.txt"));
    EXPECT_EQ(loaded[1]->diffedFilePath(), QStringLiteral("b.bin"));
    EXPECT_EQ(loaded[2]->diffedFilePath(), QStringLiteral("c.txt"));
    EXPECT_EQ(loaded[1]->graphicalDiffstatViewModel(), nullptr);
    EXPECT_EQ(loaded[1]->totalChangeCount(), 0u);
    EXPECT_FALSE(loaded[1]->isEqual(*loaded[0]));
}

TEST(VLDiffViewModel, TheDeletedFileIsPreviewedByItsOldSide)
{
    // Only the status and the two paths are set. The paths differ on purpose, so the result tells
    // which side was picked; of these statuses, only a deletion is expected to pick the old one.
    for (const git_delta_t status : {GIT_DELTA_ADDED, GIT_DELTA_DELETED, GIT_DELTA_MODIFIED, GIT_DELTA_RENAMED,
                                     GIT_DELTA_COPIED, GIT_DELTA_UNTRACKED, GIT_DELTA_TYPECHANGE}) {
        VLDiffDeltaValue delta;
        delta.status = status;
        delta.oldFile.path = QStringLiteral("old name");
        delta.newFile.path = QStringLiteral("new name");
        const QString expected = status == GIT_DELTA_DELETED ? QStringLiteral("old name") : QStringLiteral("new name");
        EXPECT_EQ(VLDiffViewModel::fileToPreviewInDiffDelta(delta).path, expected) << status;
    }
    EXPECT_EQ(VLDiffViewModel::cellViewIdentifier(), QStringLiteral("VLDiffViewModel"));
}

}  // namespace
