/*
 * Checks what a binary diff shows as its preview: the decoded image, the first page of a PDF, or
 * an icon for content that is no image or is too large. Tests on the fixture put a file into a
 * real repository, load its model through the same route as the changes pane and wait for the
 * picture with previewOf. The others hand the model a signal of bytes or call the text preview
 * directly. The sample files are built in memory, so that sizes and pixel colours are known
 * beforehand.
 */
#include "DiffTestSupport.h"

#include "GitEngine/VLGitErrorDomain.h"
#include "GitEngineTestSupport.h"
#include "PNGData.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QtEndian>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A black-and-white PNG of that size: small to store and to decode as one bit per pixel, but many
// pixels once drawn.
QByteArray monochromePNG(quint32 width, quint32 height)
{
    // A PNG header has 13 bytes: width and height, four each and big-endian, then five single
    // bytes. The last three, for compression, filter and interlace, keep their zeros.
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 1;  // bit depth
    header[9] = 0;  // grey
    // Each row starts with a filter byte, 0 for none, followed by its bits rounded up to whole
    // bytes. A width of 6000 gives 1 + 750 = 751 bytes, so 6000 rows take about 4.5 MB.
    const QByteArray row = QByteArray(1, '\0') + QByteArray(int((width + 7) / 8), '\0');
    const QByteArray pixels = row.repeated(int(height));
    const QByteArray zlibStream = qCompress(pixels).mid(4);  // without Qt's length prefix
    return pngOfChunks({{"IHDR", header}, {"IDAT", zlibStream}, {"IEND", {}}});
}

// A one-page PDF, 200 by 100 points, with a red square on it.
QByteArray onePagePDF()
{
    // Sets the fill colour to red, then fills a rectangle from (20, 20) that is 60 wide and 60
    // high, measured from the bottom left.
    const QByteArray stream = "1 0 0 rg 20 20 60 60 re f";
    // An object's number is its place in this list plus one. References such as "2 0 R" and the
    // trailer's "/Root 1 0 R" depend on the order.
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype index = 0; index < objects.size(); ++index) {
        // Taken before the object is appended, as the table at the end must name the byte where
        // each object starts. The first one starts at 9, right after the header line.
        offsets << pdf.size();
        pdf += QByteArray::number(index + 1) + " 0 obj\n" + objects[index] + "\nendobj\n";
    }
    const qsizetype table = pdf.size();
    // Five entries for four objects: entry 0 is the head of the free list. Every entry must be
    // exactly 20 bytes long, hence the padding to ten digits and the space before each line end.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // startxref names the byte where the table begins, which is why that position was noted before
    // the table was written.
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(table) + "\n%%EOF\n";
    return pdf;
}

// Builds by hand the delta of an untracked file, so a model can be made without running a diff.
// Both sides carry the same path.
VLDiffDeltaValue deltaOfNewFile(const QString &path)
{
    VLDiffDeltaValue delta;
    delta.status = GIT_DELTA_UNTRACKED;
    delta.newFile.path = path;
    delta.newFile.pathBytes = path.toUtf8();
    delta.oldFile = delta.newFile;
    return delta;
}

class BinaryDiffTest : public RepositoryConnectionTest {
protected:
    // Connects on every call, and a test may ask for several models. A missing or different kind
    // of model is reported and gives null, so callers assert on the result before using it.
    VLBinaryDiffViewModelPtr binaryModel(const QString &path)
    {
        connect();
        const auto loaded = modelsOfLocalChanges(repository, path);
        EXPECT_EQ(loaded.size(), 1u);
        auto model = loaded.empty() ? nullptr : std::dynamic_pointer_cast<VLBinaryDiffViewModel>(loaded.front());
        EXPECT_TRUE(model) << path.toStdString() << " gave no binary diff";
        return model;
    }
};

TEST_F(BinaryDiffTest, AChangedPNGIsReadFromDiskAndDecoded)
{
    // The two versions differ in size and colour, so the checks below tell the file on disk from
    // the committed one.
    fixture.commit(QStringLiteral("image"), {{QStringLiteral("picture.png"), pngOf(Qt::blue, QSize(1, 1))}});
    fixture.writeFile(QStringLiteral("picture.png"), pngOf(Qt::red, QSize(3, 2)));
    const auto model = binaryModel(QStringLiteral("picture.png"));
    ASSERT_TRUE(model);
    Error error;
    const auto image = previewOf(*model, &error);
    ASSERT_TRUE(image) << qrv_description(error).toStdString();
    EXPECT_EQ(image->size(), QSize(3, 2));
    EXPECT_EQ(image->pixelColor(0, 0), QColor(Qt::red));
    // The outcome is replayed, not read again.
    QFile::remove(fixture.filePath(QStringLiteral("picture.png")));
    // The file is gone by now, so this image can only come from the outcome the model kept.
    const auto again = previewOf(*model);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), QSize(3, 2));
}

TEST_F(BinaryDiffTest, ADeletedPDFShowsItsFirstPageFromATemporaryCopyThatIsRemoved)
{
    // This PDF holds no zero byte, so git would diff it as text; the attribute makes it binary.
    fixture.commit(
        QStringLiteral("document"),
        {{QStringLiteral(".gitattributes"), "*.pdf binary\n"}, {QStringLiteral("docs/report.pdf"), onePagePDF()}});
    QFile::remove(fixture.filePath(QStringLiteral("docs/report.pdf")));
    const auto model = binaryModel(QStringLiteral("docs/report.pdf"));
    ASSERT_TRUE(model);
    EXPECT_EQ(model->diffedFilePath(), QStringLiteral("docs/report.pdf"));

    const QString temporary = temp.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temporary));
    const QByteArray previousTemporary = qgetenv("TMPDIR");
    // Points temporary files at an empty directory, where anything left behind can be seen. The
    // former value is put back right after the preview, before an ASSERT could leave the test.
    qputenv("TMPDIR", QFile::encodeName(temporary));
    Error error;
    const auto image = previewOf(*model, &error);
    qputenv("TMPDIR", previousTemporary);
    ASSERT_TRUE(image) << qrv_description(error).toStdString();
    // The page of 200 by 100 points is scaled by 2.56, which makes its longer side 512.
    EXPECT_EQ(image->size(), QSize(512, 256));
    // The red square: 20..80 of 200 points across, 20..80 of 100 up from the bottom.
    EXPECT_EQ(image->pixelColor(128, 128).red(), 255);
    // Pixel (128, 128) is the point 50 across and 50 down, the middle of the square. The bound on
    // green leaves room for a slight shift in colour.
    EXPECT_LT(image->pixelColor(128, 128).green(), 30);
    // About 156 points across and 16 down, which is outside the square: bare paper.
    EXPECT_EQ(image->pixelColor(400, 40), QColor(Qt::white));
    // Hidden is included so that a leftover whose name starts with a dot counts too.
    EXPECT_TRUE(QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << "left behind: "
        << QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' ').toStdString();
}

TEST_F(BinaryDiffTest, AWorkTreeCopyThatVanishedFailsWithTheObjectLookupError)
{
    // The length is given because the text starts with a zero byte, where a plain literal would
    // end. That byte also makes git take the file as binary.
    fixture.writeFile(QStringLiteral("blob.bin"), QByteArray("\x00\x01\x02\x03", 4));
    const auto model = binaryModel(QStringLiteral("blob.bin"));
    ASSERT_TRUE(model);
    // The file was never committed, so once it is gone from disk after the diff, the preview has
    // to end in an error and not in an icon.
    QFile::remove(fixture.filePath(QStringLiteral("blob.bin")));
    Error error;
    EXPECT_FALSE(previewOf(*model, &error));
    EXPECT_EQ(error.domain(), VLGitErrorDomain) << qrv_description(error).toStdString();
}

TEST_F(BinaryDiffTest, FilesThatAreNoImageShowAnIcon)
{
    fixture.writeFile(QStringLiteral("data.bin"), QByteArray("\x00\xff\x10 not an image", 16));
    const auto model = binaryModel(QStringLiteral("data.bin"));
    ASSERT_TRUE(model);
    const auto image = previewOf(*model);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(512, 512));
}

TEST_F(BinaryDiffTest, AFileTooLargeToPreviewIsNotRead)
{
    connect();
    const QString path = fixture.filePath(QStringLiteral("huge.bin"));
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(descriptor, 0);
    // Extends the file to one byte past the limit without writing any content.
    ASSERT_EQ(::ftruncate(descriptor, VLBinaryDiffViewModel::maximumPreviewDataSize + 1), 0);
    ::close(descriptor);
    // Made from a hand-built delta, so that no diff has to run over a file of this size.
    const auto model = VLBinaryDiffViewModel::create(deltaOfNewFile(QStringLiteral("huge.bin")), repository);
    const auto image = previewOf(*model);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(512, 512));
}

TEST_F(BinaryDiffTest, AnImageTooLargeToDecodeIsNotDecoded)
{
    // The bound holds whatever the process-wide limit of Qt's image readers is: here none.
    const int qtLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(0);
    // 6,000 x 6,000 pixels take 144 MB once drawn, though the file decodes to 4.5 MB.
    fixture.writeFile(QStringLiteral("huge.png"), monochromePNG(6000, 6000));
    // The control: made in the same way but small enough, it shows that the large one gets an icon
    // for its size and not because such files cannot be read.
    fixture.writeFile(QStringLiteral("small.png"), monochromePNG(1000, 1000));
    const auto huge = binaryModel(QStringLiteral("huge.png"));
    const auto small = binaryModel(QStringLiteral("small.png"));
    ASSERT_TRUE(huge && small);
    const auto image = previewOf(*huge);
    const auto decoded = previewOf(*small);
    // The limit belongs to the whole process, so it is restored before an ASSERT could leave the
    // test.
    QImageReader::setAllocationLimit(qtLimit);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(512, 512)) << "the icon, not the image";
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), QSize(1000, 1000));
}

TEST(VLBinaryDiffViewModel, TheLinesOfATextPreview)
{
    struct Case {
        const char *name;
        QByteArray data;
        // No value means the data is not text; an empty list means text without lines, as for an
        // empty file.
        std::optional<QStringList> lines;
    };
    QByteArray many;
    QStringList firstMany;
    for (int line = 0; line < 100; ++line) {
        many += "line " + QByteArray::number(line) + "\n";
        // All 100 lines go into the data, but only the first previewLineCount of them are expected
        // back.
        if (line < VLBinaryDiffViewModel::previewLineCount)
            firstMany << QStringLiteral("line %1").arg(line);
    }
    // A tab becomes four spaces and the CR goes with the line end. The byte order mark is dropped,
    // and bytes that are not valid UTF-8 are read as Latin-1. The mark's literal is split because
    // the letters after \xbf would be read as part of the escape.
    const Case cases[] = {
        {"line ends and tabs", "int a;\r\n\treturn a;\n", QStringList{"int a;", "    return a;"}},
        {"no line end at the end", "one\ntwo", QStringList{"one", "two"}},
        {"UTF-8 with its mark",
         "\xef\xbb\xbf"
         "caf\xc3\xa9\n",
         QStringList{QStringLiteral("caf\u00e9")}},
        {"Latin-1", "caf\xe9\n", QStringList{QStringLiteral("caf\u00e9")}},
        {"the first lines only", many, firstMany},
        {"a long line is cut", QByteArray(300, 'x') + "\n",
         QStringList{QString(VLBinaryDiffViewModel::previewLineLength, u'x')}},
        {"binary content", QByteArray("PK\x03\x04\x00\x00\x08\x00", 8), std::nullopt},
        {"empty", QByteArray(), QStringList{}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const std::optional<QStringList> lines = VLBinaryDiffViewModel::previewLinesOfText(test.data);
        // Once both are known to agree, test.lines can be dereferenced whenever lines has a value.
        ASSERT_EQ(lines.has_value(), test.lines.has_value());
        if (lines) {
            EXPECT_EQ(*lines, *test.lines) << lines->join(u'|').toStdString();
        }
    }
    // A character cut by the byte bound is left out, not read as Latin-1.
    const QByteArray word = "\xc3\xa9";  // é
    // The leading "a" puts every two-byte character at an odd offset, so a bound at an even number
    // of bytes falls inside one.
    const QByteArray oneLine =
        "a" + word.repeated(VLBinaryDiffViewModel::previewLineCount * VLBinaryDiffViewModel::previewLineLength * 2 + 1);
    const auto cut = VLBinaryDiffViewModel::previewLinesOfText(oneLine);
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->size(), 1);
    // The "a" counts towards the line length, which leaves room for one character fewer of the
    // others.
    EXPECT_EQ(cut->front(), QStringLiteral("a") + QString(VLBinaryDiffViewModel::previewLineLength - 1, QChar(0xe9)));
}

TEST(VLBinaryDiffViewModel, NothingIsReadBeforeThePreviewIsAskedFor)
{
    auto subscriptions = std::make_shared<std::atomic<int>>(0);
    // defer runs the lambda once for each subscription, so the counter tells how often the data
    // was asked for.
    const auto data = rx::Signal<QByteArray>::defer([subscriptions] {
        ++*subscriptions;
        return rx::Signal<QByteArray>::just(pngOf(Qt::black, QSize(2, 2)));
    });
    const auto model = VLBinaryDiffViewModel::create(deltaOfNewFile(QStringLiteral("a.png")), data);
    EXPECT_EQ(subscriptions->load(), 0);
    ASSERT_TRUE(previewOf(*model));
    ASSERT_TRUE(previewOf(*model));
    // Two previews but one subscription: the second was answered from the kept outcome.
    EXPECT_EQ(subscriptions->load(), 1);
}

}  // namespace
