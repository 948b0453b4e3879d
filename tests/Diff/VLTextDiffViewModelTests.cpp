/*
 * Builds real diffs from pairs of texts and checks the whole model: lines, changes, joined text,
 * and queries by character range and by rectangle. The first tests fix expected lines and ranges
 * by hand. The last one makes 300 seeded random diffs, checks rules that must hold whatever the
 * input, and rebuilds git's patch text from the model's bytes. Many checks rest on one rule: each
 * line starts in the joined text where the one before it ends, so a position leads to a line and
 * back.
 */
#include "DiffTestSupport.h"

#include "Extensions/VLStringExtensions.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <random>

namespace {

using Lines = std::vector<std::string>;

TEST(VLTextDiffViewModel, MakesHeadersLinesAndChangesInPatchOrder)
{
    // The six unchanged lines between b and i are few enough to keep both edits in one hunk. Two
    // replaced lines and one appended line make three separate runs of changed lines.
    const auto model = textModelOfTexts("a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n", "a\nB\nc\nd\ne\nf\ng\nh\nI\nj\nk\n");
    ASSERT_TRUE(model);
    EXPECT_EQ(
        lineSummaries(*model),
        (Lines{"@@ -1,10 +1,11 @@", " a", "-b", "+B", " c", " d", " e", " f", " g", " h", "-i", "+I", " j", "+k"}));
    ASSERT_EQ(model->changes().size(), 3u);
    EXPECT_EQ(model->changes()[0]->logicalRange(), (VLRange{2, 2}));
    EXPECT_EQ(model->changes()[1]->logicalRange(), (VLRange{10, 2}));
    EXPECT_EQ(model->changes()[2]->logicalRange(), (VLRange{13, 1}));
    EXPECT_EQ(model->selectableLines().size(), 5u);
    EXPECT_EQ(model->totalChangeCount(), 5u);
    ASSERT_TRUE(model->graphicalDiffstatViewModel());
    // Three additions and two deletions fill the five boxes exactly, so nothing is scaled.
    EXPECT_EQ(model->graphicalDiffstatViewModel()->addColumnCount(), 3u);
    EXPECT_EQ(model->graphicalDiffstatViewModel()->deleteColumnCount(), 2u);
    // The estimate needs no layout: one row of 19 points for each of the 14 lines, the header
    // included.
    EXPECT_DOUBLE_EQ(model->underestimatedHeight(), 14 * 19.0);
    EXPECT_TRUE(model->fileHeader().startsWith("diff --git a/a b/b\n")) << model->fileHeader().toStdString();
    EXPECT_TRUE(model->fileHeader().endsWith("+++ b/b\n")) << model->fileHeader().toStdString();
    EXPECT_EQ(model->lines()[1]->oldLineNumber(), 1);
    EXPECT_EQ(model->lines()[1]->newLineNumber(), 1);
    EXPECT_EQ(model->lines()[3]->newLineNumber(), 2);
    EXPECT_EQ(model->lines()[3]->oldLineNumber(), VLNotFound);
}

TEST(VLTextDiffViewModel, AHeaderAndAContextLineLieEndToEnd)
{
    const auto model = textModelOfTexts("x\ny\n", "x\n");
    ASSERT_TRUE(model);
    EXPECT_EQ(lineSummaries(*model), (Lines{"@@ -1,2 +1 @@", " x", "-y"}));
    const auto &lines = model->lines();
    // The 13 characters of the header and its line feed make 14, so the context line starts at 14.
    // The joined text holds no origin signs; whether a line was added or deleted is known only
    // from its type.
    EXPECT_EQ(lines[0]->substringRange(), (VLRange{0, 14}));
    EXPECT_EQ(lines[1]->substringRange(), (VLRange{14, 2}));
    EXPECT_EQ(model->diffText(), QStringLiteral("@@ -1,2 +1 @@\nx\ny\n"));
}

// The end-of-file markers mark the line before them and take no line of their own.
TEST(VLTextDiffViewModel, EndOfFileMarkers)
{
    struct Case {
        const char *name;
        QByteArray oldText, newText;
        Lines lines;
        std::vector<bool> missingNewLine;
    };
    // The flags follow the lines, with the header first. When both files lack the newline on a
    // shared last line, one context line carries the mark; when the last line differs, the
    // deletion and the addition each carry their own.
    const Case cases[] = {
        {"new file lacks the newline",
         "a\nb\n",
         "a\nb",
         {"@@ -1,2 +1,2 @@", " a", "-b", "+b"},
         {false, false, false, true}},
        {"old file lacked the newline",
         "a\nb",
         "a\nb\n",
         {"@@ -1,2 +1,2 @@", " a", "-b", "+b"},
         {false, false, true, false}},
        {"both lack it, on a context line",
         "a\nb",
         "A\nb",
         {"@@ -1,2 +1,2 @@", "-a", "+A", " b"},
         {false, false, false, true}},
        {"both lack it, on changed lines",
         "a\nb",
         "a\nc",
         {"@@ -1,2 +1,2 @@", " a", "-b", "+c"},
         {false, false, true, true}},
    };
    for (const Case &c : cases) {
        const auto model = textModelOfTexts(c.oldText, c.newText);
        ASSERT_TRUE(model) << c.name;
        EXPECT_EQ(lineSummaries(*model), c.lines) << c.name;
        // Collects the display text so far, so its size is where the next line has to start. A
        // mark adds two units: in the second case "-b" carries it, and "+b" would start too early
        // if those were not counted.
        QString text;
        for (size_t index = 0; index < model->lines().size(); ++index) {
            const auto &line = model->lines()[index];
            EXPECT_EQ(line->logicalIndex(), qsizetype(index)) << c.name;
            EXPECT_EQ(line->substringRangeLocation(), text.size()) << c.name;
            // Keeps the index inside the flags when the model has more lines than expected, since
            // the failed comparison above does not end the test.
            if (index < c.missingNewLine.size()) {
                EXPECT_EQ(line->missingNewLineAtEOF(), c.missingNewLine[index]) << c.name << ", line " << index;
            }
            if (line->missingNewLineAtEOF()) {
                EXPECT_EQ(line->noNewLineMarkerRange(), (VLRange{line->content().size(), 2})) << c.name;
            }
            text += line->displayString();
        }
        EXPECT_EQ(model->diffText(), text) << c.name;
    }
}

TEST(VLTextDiffViewModel, WordRangesOnlyForRunsOfAsManyDeletionsAsAdditions)
{
    // Two deletions against one addition cannot be paired, so no line gets a range, although "one"
    // and "One" differ in just one letter.
    const auto unequal = textModelOfTexts("one\ntwo\nthree\n", "One\nthree\n");
    ASSERT_TRUE(unequal);
    ASSERT_EQ(unequal->changes().size(), 1u);
    EXPECT_EQ(unequal->changes()[0]->deletions().size(), 2u);
    EXPECT_EQ(unequal->changes()[0]->additions().size(), 1u);
    for (const auto &line : unequal->lines()) {
        EXPECT_EQ(line->changedRange().location, VLNotFound) << line->description().toStdString();
    }

    // A 5,000-unit line is skipped; the other pair of its run is still compared.
    const QByteArray longLine(5000, 'A');
    const auto skipped = textModelOfTexts(longLine + "\nfoo\n", "x\nfoa\n");
    ASSERT_TRUE(skipped);
    EXPECT_EQ(lineSummaries(*skipped), (Lines{"@@ -1,2 +1,2 @@", "-" + longLine.toStdString(), "-foo", "+x", "+foa"}));
    EXPECT_EQ(skipped->lines()[1]->changedRange().location, VLNotFound);
    EXPECT_EQ(skipped->lines()[3]->changedRange().location, VLNotFound);
    EXPECT_EQ(skipped->lines()[2]->changedRange(), (VLRange{2, 1}));
    EXPECT_EQ(skipped->lines()[4]->changedRange(), (VLRange{2, 1}));
}

TEST(VLTextDiffViewModel, ALatin1FileKeepsItsBytes)
{
    const QByteArray oldText("caf\xe9\nna\xefve\n");
    const QByteArray newText("caf\xe8\nna\xefve\n");
    const auto model = textModelOfTexts(oldText, newText);
    ASSERT_TRUE(model);
    // The summaries are UTF-8, so one accented letter shows as two bytes here, while rawContent
    // below still holds the single byte of the file. The changed range counts characters of the
    // decoded text: "caf" is shared, hence {3, 1}.
    EXPECT_EQ(lineSummaries(*model), (Lines{"@@ -1,2 +1,2 @@", "-caf\xc3\xa9", "+caf\xc3\xa8", " na\xc3\xafve"}));
    EXPECT_EQ(model->lines()[1]->rawContent(), QByteArrayView("caf\xe9\n"));
    EXPECT_EQ(model->lines()[2]->rawContent(), QByteArrayView("caf\xe8\n"));
    EXPECT_EQ(model->lines()[3]->rawContent(), QByteArrayView("na\xefve\n"));
    EXPECT_EQ(model->lines()[1]->changedRange(), (VLRange{3, 1}));
}

TEST(VLTextDiffViewModel, CharacterRangeQueries)
{
    const auto model = textModelOfTexts("a\nb\nc\n", "a\nB\nc\n");
    ASSERT_TRUE(model);
    const auto &lines = model->lines();  // "@@ -1,3 +1,3 @@\n" " a\n" "-b\n" "+B\n" " c\n"
    auto indices = [](std::span<const VLTextDiffLineViewModelPtr> found) {
        std::vector<qsizetype> result;
        for (const auto &line : found)
            result.push_back(line->logicalIndex());
        return result;
    };
    const qsizetype secondStart = lines[1]->substringRangeLocation();
    // A range that ends exactly where a line starts includes that line.
    EXPECT_EQ(indices(model->linesIntersectingCharacterRange({0, secondStart})), (std::vector<qsizetype>{0, 1}));
    EXPECT_EQ(indices(model->linesIntersectingCharacterRange({secondStart + 1, 0})), (std::vector<qsizetype>{1}));
    EXPECT_EQ(indices(model->linesIntersectingCharacterRange({0, model->diffText().size()})),
              (std::vector<qsizetype>{0, 1, 2, 3, 4}));
    // A range that starts past the end finds nothing; it is not pulled back to the last line.
    EXPECT_TRUE(model->linesIntersectingCharacterRange({model->diffText().size() + 5, 3}).empty());
}

// A text view that lays every line out as one row of 19 points, and holds only part of the text.
class RowLayout : public VLTextDiffLayoutManager {
public:
    RowLayout(const VLTextDiffViewModel &model, qsizetype heldLength) : model(model), held(heldLength) {}
    qsizetype textLength() const override { return held; }
    QRectF usedRectForCharacterRange(VLRange range) const override
    {
        // An empty range at the start of a line touches two lines, the one that ends there and the
        // one that starts there.
        const auto found = model.linesIntersectingCharacterRange({range.location, 0});
        ++measured;
        // The last line found is the one that starts at the range.
        return found.empty() ? QRectF() : QRectF(0, 19.0 * qreal(found.back()->logicalIndex()), 500, 19);
    }
    // Counts the measurements so that a test can limit them; mutable because the measuring method
    // is const.
    mutable int measured = 0;

private:
    const VLTextDiffViewModel &model;
    qsizetype held;
};

TEST(VLTextDiffViewModel, RectangleQueriesMeasureOnlyWhatTheyNeed)
{
    QByteArray oldText, newText;
    // One line in ten changes, which makes the model far longer than the number of measurements
    // allowed below.
    for (int line = 0; line < 2000; ++line) {
        oldText += "line " + QByteArray::number(line) + "\n";
        newText += "line " + QByteArray::number(line) + (line % 10 == 5 ? " changed\n" : "\n");
    }
    const auto model = textModelOfTexts(oldText, newText);
    ASSERT_TRUE(model);
    const qsizetype count = qsizetype(model->lines().size());
    RowLayout layout(*model, model->diffText().size());
    // The rectangle runs from y = 1905 to 1962. Row 100 starts at 1900 and row 103 at 1957, so
    // both are cut by it and four lines are found.
    const auto found = model->linesIntersectingRect(QRectF(0, 19.0 * 100 + 5, 100, 19.0 * 3), layout);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found.front()->logicalIndex(), 100);
    EXPECT_EQ(found.back()->logicalIndex(), 103);
    // Measuring line by line from the top would take 100 calls just to reach the first hit, so
    // this bound holds only if the query searches.
    EXPECT_LT(layout.measured, 40) << "of " << count << " lines";
    // Measured lines keep their rectangle until the layout is reset.
    EXPECT_EQ(model->lines()[100]->layoutRect(), QRectF(0, 1900, 500, 19));
    EXPECT_FALSE(model->lines()[100]->needsUpdateLayout());
    model->lines()[100]->resetLayout();
    EXPECT_TRUE(model->lines()[100]->layoutRect().isNull());

    // Lines past what the view holds stay unmeasured and are not found.
    RowLayout partial(*model, model->lines()[10]->substringRangeLocation());
    const auto early = model->lines()[12]->layoutRectInTextView(partial);
    EXPECT_TRUE(early.isNull());
    EXPECT_TRUE(model->lines()[12]->needsUpdateLayout());
}

TEST(VLTextDiffViewModel, EqualityAndDescription)
{
    const auto first = textModelOfTexts("a\nb\n", "a\nc\n");
    const auto second = textModelOfTexts("a\nb\n", "a\nc\n");
    const auto other = textModelOfTexts("a\nb\n", "a\nd\n");
    // Two separate builds of the same texts share no line objects, so equality has to come from
    // their content.
    EXPECT_TRUE(first->isEqual(*second));
    EXPECT_FALSE(first->isEqual(*other));
    EXPECT_TRUE(first->description().contains(QStringLiteral("{ oldFile: a, newFile: b, totalChangeCount: 2 }")))
        << first->description().toStdString();
}

// ---- Random diffs

// A line from a small vocabulary that covers what files hold: plain and indented text, empty lines,
// CRLF, UTF-8 with characters beyond the basic plane, Latin-1 and C1 bytes, and long lines.
QByteArray randomLine(std::mt19937 &random)
{
    // The two smile lines differ only in the low surrogate and the two assignments only in a
    // digit, so replacing one by the other gives a changed range inside a line.
    static const QByteArray vocabulary[] = {
        "alpha",
        "beta",
        "gamma delta",
        "",
        "    indented",
        "tab\there",
        "crlf\r",
        "caf\xc3\xa9",
        "\xe9t\xe9",
        "smile \xf0\x9f\x98\x80 here",
        "smile \xf0\x9f\x98\x81 here",
        "\x80\x81 c1 bytes",
        "x = 1;",
        "x = 2;",
    };
    // The distribution includes its upper bound, so it can give one value past the table. That
    // value stands for a line of up to 5999 letters, which can exceed the 4096 units that word
    // ranges allow.
    std::uniform_int_distribution<int> pick(0, int(std::size(vocabulary)));
    const int choice = pick(random);
    if (choice == int(std::size(vocabulary)))
        return QByteArray(int(random() % 6000), 'L');
    return vocabulary[choice];
}

// Lines are joined with line feeds between them, so the last one has none unless finalNewline adds
// it. An empty list gives an empty file whatever the flag says.
QByteArray randomFile(std::mt19937 &random, const QList<QByteArray> &lines, bool finalNewline)
{
    Q_UNUSED(random);
    QByteArray text = lines.join('\n');
    if (!lines.isEmpty() && finalNewline)
        text += '\n';
    return text;
}

// libgit2's own text of the patch, rebuilt from the model: the file header, then each hunk header's
// bytes and each line's origin and bytes, with git's note after a line that lacks the newline.
QByteArray rebuiltPatch(const VLTextDiffViewModel &model)
{
    QByteArray text = model.fileHeader();
    for (const auto &line : model.lines()) {
        switch (line->type()) {
        // The raw bytes of a hunk header are complete as they are, so no origin sign goes before
        // them.
        case VLTextDiffLineViewModelType::HunkHeader:
            break;
        case VLTextDiffLineViewModelType::Context:
            text += ' ';
            break;
        case VLTextDiffLineViewModelType::Addition:
            text += '+';
            break;
        case VLTextDiffLineViewModelType::Deletion:
            text += '-';
            break;
        }
        // Raw bytes and not the decoded content: a Latin-1 line would come back as UTF-8 and no
        // longer match git's text.
        text += line->rawContent().toByteArray();
        // A line that lacks the newline has no line feed in its raw bytes, so the note has to
        // begin with one.
        if (line->missingNewLineAtEOF())
            text += "\n\\ No newline at end of file\n";
    }
    return text;
}

TEST(VLTextDiffViewModel, InvariantsHoldForRandomDiffs)
{
    int compared = 0;
    // What the random diffs held, so that the test is known to have met the hard cases.
    int markers = 0, notUTF8 = 0, carriageReturns = 0, changedRanges = 0, pairsInRanges = 0;
    // Each seed starts its own generator, so a failing diff can be made again from its number
    // without running the seeds before it.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        QList<QByteArray> oldLines;
        for (int count = int(random() % 30); count > 0; --count)
            oldLines << randomLine(random);
        QList<QByteArray> newLines = oldLines;
        for (int edits = 1 + int(random() % 5); edits > 0; --edits) {
            // A file without lines would mean a modulo by zero, so the position is then 0. An
            // insertion still works there, and the other two edits do nothing.
            const qsizetype at = newLines.isEmpty() ? 0 : qsizetype(random() % size_t(newLines.size()));
            switch (random() % 3) {
            case 0:
                newLines.insert(at, randomLine(random));
                break;
            case 1:
                if (!newLines.isEmpty())
                    newLines.removeAt(at);
                break;
            default:
                if (!newLines.isEmpty())
                    newLines[at] = randomLine(random);
                break;
            }
        }
        // Each side lacks its final newline about one time in four, drawn separately, so the mark
        // can fall on either side, on both or on neither.
        const QByteArray oldText = randomFile(random, oldLines, random() % 4 != 0);
        const QByteArray newText = randomFile(random, newLines, random() % 4 != 0);
        // Kept in a variable because it is needed twice: the model is built from it, and at the
        // end it is printed for comparison.
        const VLGitPatchHandle patch = patchOfTexts(oldText, newText);
        ASSERT_TRUE(patch) << "seed " << seed;
        const VLTextDiffViewModel model(patch.get());
        const auto &lines = model.lines();
        // Adds the seed to the message of every failure in the rest of this round.
        SCOPED_TRACE("seed " + std::to_string(seed));

        // Every line stands where the one before it ends, and the text is their concatenation.
        QString text;
        qsizetype selectable = 0;
        for (size_t index = 0; index < lines.size(); ++index) {
            const auto &line = lines[index];
            ASSERT_EQ(line->logicalIndex(), qsizetype(index));
            ASSERT_EQ(line->substringRangeLocation(), text.size());
            QByteArrayView content = line->rawContent();
            // The content of a line leaves out its line feed, so that byte is removed before the
            // two are compared. A carriage return stays, as it is part of the content.
            if (content.endsWith('\n'))
                content.chop(1);
            ASSERT_EQ(line->content(), stringFromData(content.toByteArray()));
            // Guards against a decoder that gives an empty string for bytes it cannot read, which
            // would make the text vanish from the diff.
            if (!content.isEmpty()) {
                ASSERT_FALSE(line->content().isEmpty());
            }
            const VLRange changed = line->changedRange();
            if (changed.location != VLNotFound) {
                ASSERT_LE(changed.max(), line->content().size());
                const QString lineText = line->content();
                // At 0 no pair can be split, and at the end of the text there is no unit to read,
                // so both places are left out.
                if (changed.location > 0 && changed.location < lineText.size()) {
                    ASSERT_FALSE(lineText.at(changed.location).isLowSurrogate())
                        << "a changed range starts inside a pair";
                }
                // max() is the first unit after the range. A low surrogate there would mean that
                // the range holds only the first half of its character.
                if (changed.max() > 0 && changed.max() < lineText.size()) {
                    ASSERT_FALSE(lineText.at(changed.max()).isLowSurrogate()) << "a changed range ends inside a pair";
                }
            }
            selectable += line->isSelectable();
            text += line->displayString();
            // True adds 1 to this and the similar sums, which run on over all seeds and are
            // checked after the loop.
            markers += line->missingNewLineAtEOF();
            notUTF8 += !content.isValidUtf8();
            carriageReturns += line->content().endsWith(u'\r');
            changedRanges += changed.location != VLNotFound;
            // 0xD83D is the high surrogate that both smile characters share. Finding it inside a
            // range shows that a difference in the low half marked the whole character.
            if (changed.location != VLNotFound)
                pairsInRanges += line->content().mid(changed.location, changed.length).contains(QChar(0xD83D));
        }
        ASSERT_EQ(model.diffText(), text);
        ASSERT_EQ(qsizetype(model.selectableLines().size()), selectable);

        // The changes are exactly the runs of changed lines.
        qsizetype inChanges = 0;
        for (const auto &change : model.changes()) {
            const VLRange range = change->logicalRange();
            ASSERT_EQ(range.length, qsizetype(change->lines().size()));
            for (qsizetype index = range.location; index < range.max(); ++index) {
                ASSERT_TRUE(lines[size_t(index)]->isSelectable());
            }
            // The lines just before and after a run must be unchanged, or the run must touch the
            // end of the diff. Two neighbouring changes that should be one would fail here.
            ASSERT_TRUE(range.location == 0 || !lines[size_t(range.location - 1)]->isSelectable());
            ASSERT_TRUE(range.max() == qsizetype(lines.size()) || !lines[size_t(range.max())]->isSelectable());
            const bool paired = change->deletions().size() == change->additions().size();
            for (const auto &line : change->lines()) {
                if (!paired) {
                    ASSERT_EQ(line->changedRange().location, VLNotFound);
                }
            }
            // The lengths are summed and compared with the count of selectable lines, which
            // catches a changed line that belongs to no change.
            inChanges += range.length;
        }
        ASSERT_EQ(inChanges, selectable);

        // The range query agrees with a walk over all lines.
        for (int query = 0; query < 5 && !text.isEmpty(); ++query) {
            // The loop does not run for an empty diff text, so this modulo is never by zero.
            const qsizetype location = qsizetype(random() % size_t(text.size()));
            // Lengths from 0 to 39 allow empty ranges, ranges across several lines and ranges that
            // run past the end of the text.
            const VLRange range{location, qsizetype(random() % 40)};
            std::vector<qsizetype> expected, found;
            // Both comparisons include equality, so a line that only touches the range is expected
            // as well. For a line of 14 to 16, the ranges {16, 0} and {10, 4} both count.
            for (const auto &line : lines)
                if (line->substringRange().max() >= range.location && line->substringRangeLocation() <= range.max())
                    expected.push_back(line->logicalIndex());
            for (const auto &line : model.linesIntersectingCharacterRange(range))
                found.push_back(line->logicalIndex());
            ASSERT_EQ(found, expected) << "range " << range.location << "+" << range.length;
        }

        // The raw bytes are git's: the patch is rebuilt exactly.
        ASSERT_EQ(rebuiltPatch(model), printedPatch(patch));
        ++compared;
    }
    EXPECT_EQ(compared, 300);
    // These are low minimums and not exact counts, so a new vocabulary or another order of draws
    // still passes as long as the hard cases occur.
    EXPECT_GT(markers, 10);
    EXPECT_GT(notUTF8, 10);
    EXPECT_GT(carriageReturns, 10);
    EXPECT_GT(changedRanges, 10);
    EXPECT_GT(pairsInRanges, 0);
}

}  // namespace
