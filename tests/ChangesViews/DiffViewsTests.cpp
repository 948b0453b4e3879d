#include "DiffTestSupport.h"
#include "GitEngineTestSupport.h"

#include "Style/VLColorCatalog.h"
#include "Diff/VLDiffCellView.h"
#include "Diff/VLDiffListItem.h"
#include "Diff/VLImageDiffView.h"
#include "Diff/VLTextDiffGutterView.h"
#include "Diff/VLTextDiffView.h"
#include "Diff/VLTextDiffViewTextView.h"
#include "Views/VLNonInterpolatingImageView.h"

#include "PNGData.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include <vector>

namespace {

// Both ends are included and each line ends in a newline, so (1, 9) gives nine lines; a first
// above last gives an empty text.
QByteArray numberedLines(int first, int last)
{
    QByteArray text;
    for (int number = first; number <= last; ++number)
        text += "line " + QByteArray::number(number) + '\n';
    return text;
}

// Allows each channel to be off by 2, so small rounding in painting does not fail a test; alpha is
// not compared.
bool nearlyEqual(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
        && std::abs(a.blue() - b.blue()) <= 2;
}

std::string colorName(const QColor &color)
{
    return color.name().toStdString();
}

// The top of the line's row in the text view.
double topOfLine(VLTextDiffView &view, size_t index)
{
    // The index must be below lines().size(), since operator[] does not check it. The result is in
    // the text view's coordinates.
    const auto &line = view.viewModel()->lines()[index];
    return view.textView()->usedRectForCharacterRange(line->substringRange()).y();
}

TEST(VLTextDiffView, TheHeightStartsWithTheEstimateAndOnlyGrowsPastIt)
{
    rx::Subject<double> textHeights;
    std::vector<double> sent;
    auto subscription = VLTextDiffView::intrinsicHeightsFromTextViewHeights(190, textHeights.signal())
                            .subscribeNext([&](double height) { sent.push_back(height); });
    EXPECT_EQ(sent, (std::vector<double>{190}));
    // 200.5 comes out as the whole number 191, so the reported height is neither the raw text
    // height nor a fraction.
    textHeights.sendNext(200.5);
    EXPECT_EQ(sent, (std::vector<double>{190, 191}));
    textHeights.sendNext(180);
    EXPECT_EQ(sent, (std::vector<double>{190, 191})) << "a text lower than the estimate is never reported";
    // The subscriber writes to the local vector by reference, so it is cut off before the rest of
    // the test goes on.
    subscription.dispose();

    // A real diff of 10 display lines reports 190 first.
    const auto model = textModelOfTexts(numberedLines(1, 9), numberedLines(1, 8) + "changed\n");
    ASSERT_EQ(model->lines().size(), 6u);
    const auto ten = textModelOfTexts("", numberedLines(1, 9));
    // Nine added lines and the header make 10 display lines, and at 19 for a row that is the 190
    // expected below.
    ASSERT_EQ(ten->lines().size(), 10u);
    VLTextDiffView view(ten, nullptr);
    auto first = view.intrinsicHeightSignal().take(1).first();
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(*first, 190);
}

// The padding is half the gutter plus 4, rounded up: 57 gives 32.5 and so 33, while 56 gives
// exactly 32. In both cases the left margin is twice the padding less 8 (58 and 56), and the text
// starts 4 to the right of that margin.
TEST(VLTextDiffView, TheGutterWidthSetsThePaddingMarginAndTextOrigin)
{
    struct Case {
        double gutterWidth;
        double padding;
        double leftMargin;
        double textX;
    };
    for (const Case &c : {Case{57, 33, 58, 62}, Case{56, 32, 56, 60}}) {
        VLTextDiffViewTextView text;
        text.setLineFragmentPadding(std::ceil(c.gutterWidth * 0.5 + 4));
        EXPECT_DOUBLE_EQ(text.lineFragmentPadding(), c.padding) << "gutter " << c.gutterWidth;
        EXPECT_DOUBLE_EQ(text.leftMargin(), c.leftMargin) << "gutter " << c.gutterWidth;
        EXPECT_DOUBLE_EQ(text.textOriginX(), c.textX) << "gutter " << c.gutterWidth;
    }
}

TEST(VLTextDiffView, ARenderShowsTheBandsOfEveryLineType)
{
    const auto model = textModelOfTexts("keep 1\nold 2\nkeep 3\n", "keep 1\nnew 2\nkeep 3\n");
    // header 0, context 1, deletion 2, addition 3, context 4
    VLTextDiffView view(model, nullptr);
    view.resize(500, 200);
    // Widget coordinates are used below as pixel positions in this picture, which matches at a
    // device pixel ratio of 1.
    const QImage picture = view.grab().toImage();
    const int x = 480;  // right of the text, where only the band shows
    struct Case {
        size_t line;
        QColor band;
    };
    for (const Case &c :
         {Case{0, vl_diffHunkHeaderBackgroundColor()}, Case{1, Qt::white}, Case{2, vl_diffDeletionBackgroundColor()},
          Case{3, vl_diffAdditionBackgroundColor()}, Case{4, Qt::white}}) {
        // A single row is 19 high, so 9 below its top is the middle, clear of the neighbouring
        // bands.
        const int y = int(topOfLine(view, c.line) + 9);
        EXPECT_TRUE(nearlyEqual(picture.pixelColor(x, y), c.band))
            << "line " << c.line << ": " << colorName(picture.pixelColor(x, y)) << " instead of " << colorName(c.band);
    }
    // The gutter paints its own rows: the addition's row in its green.
    const int y = int(topOfLine(view, 3) + 9);
    // x = 3 lies in the gutter, whose green differs from the band colour behind the text, so a
    // gutter that painted nothing would fail here.
    EXPECT_TRUE(nearlyEqual(picture.pixelColor(3, y), QColor(195, 255, 193))) << colorName(picture.pixelColor(3, y));
    // The view was built with a null picker, and without one neither the gutter nor the view lets
    // lines be picked.
    EXPECT_FALSE(view.gutterView()->isSelectable());
    EXPECT_FALSE(view.allowLineSelection());
}

TEST(VLTextDiffView, ACopyLeavesOutTheEndOfFileMark)
{
    const auto model = textModelOfTexts("same\nold\n", "same\nnew");
    // Only the new text lacks its final newline, so the mark belongs to the last display line, the
    // addition "new".
    ASSERT_TRUE(model->lines().back()->missingNewLineAtEOF());
    VLTextDiffView view(model, nullptr);
    view.resize(500, 200);
    view.textView()->selectAll();
    const QString copied = view.textView()->selectedText();
    EXPECT_FALSE(copied.contains(QChar(0xF09C)));
    // The copied line still ends in a newline although the file's last line has none.
    EXPECT_TRUE(copied.endsWith(QStringLiteral("new\n"))) << copied.toStdString();
    // The mark still has a place in the view; it is only the copied text that goes without it.
    EXPECT_FALSE(view.textView()->noNewLineMarkerRect(model->lines().size() - 1).isEmpty());
}

TEST(VLTextDiffView, LongLinesWrapAndTheTextGrows)
{
    const QByteArray longLine = QByteArray(300, 'x') + '\n';
    const auto model = textModelOfTexts("a\n", longLine);
    VLTextDiffView view(model, nullptr);
    view.resize(400, 100);
    // Qt holds back the resize event of a hidden widget until it is shown. Once the view is
    // visible, the second resize below reaches it at once and lays the text out again.
    view.show();
    const double wrapped = view.textView()->heightOfLine(2);
    EXPECT_GT(wrapped, 19) << "a line wider than the view takes several rows";
    view.resize(4000, 100);
    EXPECT_DOUBLE_EQ(view.textView()->heightOfLine(2), 19) << "at a width it fits in, one row";
}

// A picker that holds picks already and records what the gutter sends.
struct RecordingPicker : VLTextDiffLinePicker {
    // Replays the latest picks to whoever subscribes, so a value sent before a view exists still
    // reaches that view.
    rx::ReplaySubject<std::optional<VLTextDiffLineSet>> picks{1};
    // Keeps one entry for each call, holding the number of lines sent; 0 stands for no selection
    // as well as for an empty set.
    std::vector<size_t> received;
    rx::Signal<std::optional<VLTextDiffLineSet>> selectedLinesSignal() override { return picks.signal(); }
    void selectLines(const std::optional<VLTextDiffLineSet> &lines) override
    {
        received.push_back(lines ? lines->size() : 0);
    }
};

TEST(VLTextDiffView, PicksHeldBeforeTheViewShowAndUserPicksGoToThePicker)
{
    const auto model = textModelOfTexts("a\nb\n", "a\nB\nc\n");
    auto picker = std::make_shared<RecordingPicker>();
    picker->picks.sendNext(VLTextDiffLineSet{model->lines()[3]});
    VLTextDiffView view(model, picker);
    view.resize(500, 200);
    view.show();
    EXPECT_TRUE(view.allowLineSelection());
    EXPECT_EQ(view.gutterView()->selectedLines().size(), 1u) << "the picks the picker held show at once";
    EXPECT_TRUE(picker->received.empty()) << "picks from the picker are not sent back";
    const QRectF row = view.textView()->usedRectForCharacterRange(model->lines()[4]->substringRange());
    // The row comes from the text view but the click goes to the gutter: both share the same
    // vertical positions, so only y is taken from the row.
    QTest::mouseClick(view.gutterView(), Qt::LeftButton, {}, QPoint(20, int(row.center().y())));
    // One call with 2 lines: the gutter sends the whole new selection, the held pick and the
    // clicked line, not just the line that was added.
    EXPECT_EQ(picker->received, (std::vector<size_t>{2}));
}

TEST(VLDiffCellView, AnEqualModelKeepsTheDiffViewAndNoModelDropsIt)
{
    VLDiffCellView cell;
    cell.resize(500, 100);
    cell.setObjectValue(std::make_shared<VLDiffListItem>(textModelOfTexts("a\n", "b\n")));
    // QPointer turns null when the widget is destroyed, which lets the test below see the old
    // view's end without touching freed memory.
    QPointer<VLDiffView> first = cell.diffView();
    ASSERT_TRUE(first);
    // This is a separate object with the same content, so the cell has to compare models by value;
    // comparing pointers would replace the view.
    cell.setObjectValue(std::make_shared<VLDiffListItem>(textModelOfTexts("a\n", "b\n")));
    EXPECT_EQ(cell.diffView(), first.data()) << "an equal diff keeps its view (and its picks)";
    cell.setObjectValue(std::make_shared<VLDiffListItem>(textModelOfTexts("a\n", "c\n")));
    // The old view is destroyed by now, so first.data() is null and this line says that the cell
    // holds a new view rather than none.
    EXPECT_NE(cell.diffView(), first.data());
    EXPECT_TRUE(first.isNull()) << "the old view is gone";
    cell.setObjectValue(nullptr);
    EXPECT_EQ(cell.diffView(), nullptr);
}

// Gives both sides the same path whatever the status, and supplies a one-colour PNG of the given
// size as the preview data.
VLBinaryDiffViewModelPtr imageModel(int width, int height, git_delta_t status = GIT_DELTA_ADDED)
{
    VLDiffDeltaValue delta;
    delta.status = status;
    for (VLDiffFileValue *side : {&delta.newFile, &delta.oldFile}) {
        side->path = QStringLiteral("image.png");
        side->pathBytes = "image.png";
    }
    return VLBinaryDiffViewModel::create(
        delta, rx::Signal<QByteArray>::just(pngOf(QColor(40, 120, 200), QSize(width, height))));
}

TEST(VLImageDiffView, HeightsFollowTheWidth)
{
    struct Case {
        QSizeF image;
        double width;
        double height;
    };
    // The height is the scaled image plus 30, and an image is never enlarged in these cases.
    // 400x300 at width 1000 stays 300 high, giving 330; at 200 it shrinks to 150, giving 180.
    // 301x100 at 200 shrinks to 66.4, which is rounded up to 67, giving 97. An empty size leaves
    // just the 30.
    for (const Case &c :
         {Case{{400, 300}, 1000, 330}, Case{{400, 300}, 200, 180}, Case{{301, 100}, 200, 97}, Case{{}, 500, 30}}) {
        EXPECT_DOUBLE_EQ(VLImageDiffView::heightForImageSize(c.image, c.width), c.height)
            << c.image.width() << "x" << c.image.height() << " at " << c.width;
    }
    VLImageDiffView view(imageModel(400, 300));
    EXPECT_EQ(view.intrinsicContentSize(), QSizeF(30, 30)) << "before the preview is known";
    view.resize(1000, 50);
    view.show();
    // The preview reaches the view only after the event loop has run, so its size has to be waited
    // for; the resize after it takes effect at once.
    EXPECT_TRUE(waitUntil([&] { return view.intrinsicContentSize() == QSizeF(1000, 330); }))
        << view.intrinsicContentSize().width() << "x" << view.intrinsicContentSize().height();
    view.resize(200, 50);
    EXPECT_EQ(view.intrinsicContentSize(), QSizeF(200, 180));
    auto height = VLImageDiffView::heightWithDiff(view.viewModel(), 200).first();
    ASSERT_TRUE(height);
    EXPECT_DOUBLE_EQ(*height, 180);
}

// How many runs of pixel rows hold dark pixels, each run apart from the next by a light row: a
// picture of n lines of text has about n, an icon drawn in grey none.
int runsOfDarkRows(const QImage &image)
{
    int runs = 0;
    bool inRun = false;
    for (int y = 0; y < image.height(); ++y) {
        bool dark = false;
        // Stops at the first dark pixel, since one is enough to mark the row.
        for (int x = 0; x < image.width() && !dark; ++x)
            dark = qGray(image.pixel(x, y)) < 110;
        // Counts a run at its first row only: light, dark, dark, light, dark gives 2. A picture
        // that starts dark counts too, as inRun begins false.
        if (dark && !inRun)
            ++runs;
        inRun = dark;
    }
    return runs;
}

// A repository whose local changes the preview shows in an image diff view, loaded as the changes
// pane loads them.
class PreviewTest : public RepositoryConnectionTest {
protected:
    // The image the view shows for the local change of the path, once it is there.
    QImage shownPreview(const QString &path)
    {
        connect();
        const auto loaded = modelsOfLocalChanges(repository, path);
        // EXPECT is used here because the ASSERT macros return without a value and so do not
        // compile in a function that returns an image. Failures are recorded and a null image is
        // returned, which the callers assert on.
        EXPECT_EQ(loaded.size(), 1u);
        auto model = loaded.empty() ? nullptr : std::dynamic_pointer_cast<VLBinaryDiffViewModel>(loaded.front());
        EXPECT_TRUE(model) << path.toStdString() << " gave no binary diff";
        if (!model)
            return QImage();
        VLImageDiffView view(model);
        view.resize(800, 50);
        view.show();
        EXPECT_TRUE(waitUntil([&] { return !view.imageView()->image().isNull(); }, 20));
        // QImage shares its data by reference count, so the returned copy outlives the view
        // destroyed here.
        return view.imageView()->image();
    }
};

TEST_F(PreviewTest, ATextTooLargeToDiffShowsItsFirstLinesUnderANote)
{
    // 200,000 lines print a patch of more than 1,000,000 bytes: no text diff.
    QByteArray readings;
    // Each line is 30 or 31 bytes long, so the file holds at least 6,000,000 bytes, well past the
    // limit.
    for (int line = 1; line <= 200000; ++line)
        readings +=
            "sensor-" + QByteArray::number(line % 7) + ",2026-12-16T10:" + QByteArray::number(line % 60) + ",21.5\n";
    fixture.writeFile(QStringLiteral("data/readings.csv"), readings);
    const QImage image = shownPreview(QStringLiteral("data/readings.csv"));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), VLBinaryDiffViewModel::thumbnailSize);
    EXPECT_GE(runsOfDarkRows(image), 30) << "the preview shows no lines of text, but " << runsOfDarkRows(image);
    // The note sits on a band of its own above the lines.
    EXPECT_EQ(image.pixelColor(2, 2), QColor(243, 243, 243));
    EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() - 3), QColor(Qt::white));

    // A text that the attributes call binary has no diff of any size: its lines, without the note.
    fixture.commit(QStringLiteral("attributes"), {{QStringLiteral(".gitattributes"), "*.log binary\n"}});
    // Words without "i" or "j", whose dots would count as rows of their own.
    fixture.writeFile(QStringLiteral("build.log"), "compose parser.c\nmake parser\ndone\n");
    // Connects and loads the changes again, so that the new commit and file are seen.
    const QImage log = shownPreview(QStringLiteral("build.log"));
    ASSERT_FALSE(log.isNull());
    // One run for each of the three lines written above, so a note with text of its own would
    // raise the count.
    EXPECT_EQ(runsOfDarkRows(log), 3);
    EXPECT_EQ(log.pixelColor(2, 2), QColor(Qt::white));
}

// An untracked file gets the same green as an added one, while a modified file gets a neutral
// grey.
TEST(VLImageDiffView, TheFrameTellsAddedDeletedAndChanged)
{
    EXPECT_EQ(VLImageDiffView::frameColorForStatus(GIT_DELTA_ADDED), QColor(99, 195, 99));
    EXPECT_EQ(VLImageDiffView::frameColorForStatus(GIT_DELTA_UNTRACKED), QColor(99, 195, 99));
    EXPECT_EQ(VLImageDiffView::frameColorForStatus(GIT_DELTA_DELETED), QColor(255, 119, 119));
    EXPECT_EQ(VLImageDiffView::frameColorForStatus(GIT_DELTA_MODIFIED), QColor::fromRgbF(0.8f, 0.8f, 0.8f));
}

}  // namespace
