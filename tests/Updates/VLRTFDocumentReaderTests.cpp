/*
 * Checks the conversion of RTF to HTML, first on small documents with one feature each and then on
 * the agreement that ships with the program. Each small document must be recognised by isRTF and
 * give exactly the expected HTML, so blanks and line ends count too. Damaged, oversized and deeply
 * nested input must still give the text that can be read.
 */
#include "Updates/VLRTFDocumentReader.h"

#include "QtPrinters.h"

#include <QFile>

#include <gtest/gtest.h>

TEST(VLRTFDocumentReader, TextParagraphsAndEmphasisWithoutTheDocumentsOtherGroups)
{
    struct Case {
        const char *name;
        QByteArray rtf;
        QString html;
    };
    // Wraps each expected paragraph. The pre-wrap style keeps the runs of blanks and the tabs that
    // HTML would otherwise collapse.
    const QString p = QStringLiteral("<p style=\"white-space: pre-wrap\">");
    const QString end = QStringLiteral("</p>\n");
    // clang-format off
    const Case cases[] = {
        {"paragraphs", R"({\rtf1\ansi One\par Two\par})", p + "One" + end + p + "Two" + end},
        {"empty paragraphs leave no empty lines", R"({\rtf1 One\par\par Two})", p + "One" + end + p + "Two" + end},
        {"the font and colour tables and the information are not text",
         R"({\rtf1{\fonttbl{\f0\fswiss Helvetica;}}{\colortbl;\red0\green0\blue0;}{\info{\title T}}\f0\fs24 Text})",
         p + "Text" + end},
        {"an ignorable group", R"({\rtf1 A{\*\generator Writer 1.0;}B})", p + "AB" + end},
        {"bold, italic and underlined runs",
         R"({\rtf1 {\b Bold} plain \i italic\i0  \ul under\ulnone  end})",
         p + "<b>Bold</b> plain <i>italic</i> <u>under</u> end" + end},
        {"a group's formatting ends with it", R"({\rtf1 {\b x}y})", p + "<b>x</b>y" + end},
        {"\\plain ends every emphasis", R"({\rtf1 \b\i both\plain  none})", p + "<b><i>both</i></b> none" + end},
        {"escaped characters", R"({\rtf1 \\ \{ \} a\~b})", p + QString::fromUtf8("\\ { } a\u00a0b") + end},
        {"the Windows code page", R"({\rtf1 caf\'e9 \'93q\'94 \'80})", p + QString::fromUtf8("café “q” €") + end},
        {"Unicode with its fallback skipped", R"({\rtf1 Help \u9656? Open \uc2\u8212--done})",
         p + QString::fromUtf8("Help ▸ Open —done") + end},
        {"a negative Unicode value", R"({\rtf1 \u-3913?})", p + QString(QChar(0xF0B7)) + end},
        {"named quotes and dashes", R"({\rtf1 \ldblquote a\rdblquote  \lquote b\rquote  c\emdash d\endash e\bullet})",
         p + QString::fromUtf8("“a” ‘b’ c—d–e•") + end},
        {"line breaks and tabs", R"({\rtf1 a\line b\tab c})", p + "a<br>b\tc" + end},
        {"markup in the text is text", R"({\rtf1 <script>&amp;})", p + "&lt;script&gt;&amp;amp;" + end},
        {"line ends in the file are not text", "{\\rtf1 a\r\nb}", p + "ab" + end},
        {"a word as long as a text", "{\\rtf1 \\" + QByteArray(5000, 'x') + " y}", p + "y" + end},
        {"unbalanced closing braces", R"({\rtf1 a}}}b)", p + "ab" + end},
        {"a document cut off", R"({\rtf1 {\b a\'e)", p + "<b>ae</b>" + end},
        {"nesting deeper than allowed", "{\\rtf1 " + QByteArray(5000, '{') + "deep" + QByteArray(5000, '}') + "}",
         p + "deep" + end},
    };
    // clang-format on
    for (const Case &c : cases) {
        // Names the case in a failure of either check, since they share one loop.
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(VLRTFDocumentReader::isRTF(c.rtf));
        EXPECT_EQ(VLRTFDocumentReader::HTMLFromRTF(c.rtf), c.html);
    }
    // Blank space before the opening brace is allowed, but a header that breaks off before "rtf"
    // is not enough.
    EXPECT_TRUE(VLRTFDocumentReader::isRTF("\n {\\rtf1 x}"));
    EXPECT_FALSE(VLRTFDocumentReader::isRTF("Vantrel uses the libraries below."));
    EXPECT_FALSE(VLRTFDocumentReader::isRTF("{\\rt"));
}

TEST(VLRTFDocumentReader, TheShippedAgreementReadsAsText)
{
    QFile agreement(QStringLiteral(VANTREL_EULA_DOCUMENT));
    // Stops here when the document cannot be opened, as the checks below would only fail on empty
    // text.
    ASSERT_TRUE(agreement.open(QIODevice::ReadOnly));
    const QByteArray rtf = agreement.readAll();
    ASSERT_TRUE(VLRTFDocumentReader::isRTF(rtf));
    const QString html = VLRTFDocumentReader::HTMLFromRTF(rtf);
    EXPECT_TRUE(html.startsWith(QStringLiteral("<p style=\"white-space: pre-wrap\"><b>Vantrel End-User License "
                                               "Agreement</b></p>")))
        << html.left(200).toStdString();
    EXPECT_TRUE(html.contains(QString::fromUtf8("Help ▸ Open Source Licenses")));
    // Holds because the agreement itself contains no backslash, so one in the result can only be
    // leftover RTF.
    EXPECT_FALSE(html.contains(u'\\')) << "a control word was taken for text";
    EXPECT_FALSE(html.contains(QStringLiteral("Helvetica"))) << "the font table was taken for text";
}
