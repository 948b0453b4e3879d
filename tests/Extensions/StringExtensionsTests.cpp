/*
 * Checks the string helpers by giving them literal input and comparing the results with literal
 * output. Where there are many inputs, a table of cases runs through one loop, and the trace names
 * the case that failed. Null and empty strings are told apart on purpose, because Qt compares them
 * as equal and a plain EXPECT_EQ would miss a mix-up.
 */
#include "Extensions/VLStringExtensions.h"

#include "QtPrinters.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

TEST(StringFromData, FallsBackFromUTF8ToLatin1ToMacOSRoman)
{
    struct Case {
        const char *name;
        QByteArray data;
        QString text;
    };
    // Each fallback is reached when the one before it cannot read the bytes. A lone 0xE9 opens a
    // UTF-8 sequence that never continues, so it is read as Latin 1 and gives U+00E9.
    const Case cases[] = {
        {"UTF-8", QByteArray("h\xc3\xa9llo \xe2\x9c\x93"), QStringLiteral("h\u00e9llo \u2713")},
        {"a byte that is not UTF-8", QByteArray("\xe9"), QStringLiteral("\u00e9")},
        {"Latin 1 text",
         QByteArray("Stra\xdf"
                    "e, na\xefve"),
         QStringLiteral("Stra\u00dfe, na\u00efve")},
        // 0x80 to 0x9F are no Latin 1 characters, so the bytes are read as Mac OS Roman.
        {"Mac OS Roman text", QByteArray("\x80pfel \x8e\x93\xdb"), QStringLiteral("\u00c4pfel \u00e9\u00ec\u20ac")},
        {"every byte value", QByteArray("\x81\x9f\xf0\xff"), QStringLiteral("\u00c5\u00fc\uf8ff\u02c7")},
        {"NUL bytes are text", QByteArray("a\0b", 3), QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")},
        {"empty", QByteArray(""), QStringLiteral("")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = stringFromData(c.data);
        // Needed beside the comparison below, which would also accept a null string where an empty
        // one is expected.
        EXPECT_FALSE(text.isNull());
        EXPECT_EQ(text, c.text);
    }
    // Only a null byte array gives a null string, so a caller can still tell missing data from
    // data without text.
    EXPECT_TRUE(stringFromData(QByteArray()).isNull());
}

TEST(StringExtensions, EncodesForURLsEverythingButUnreservedCharacters)
{
    EXPECT_EQ(encodedForURL(QStringLiteral("a b@c+d")), QStringLiteral("a%20b%40c%2Bd"));
    EXPECT_EQ(encodedForURL(QStringLiteral("Az09-._")), QStringLiteral("Az09-._"));
    EXPECT_EQ(encodedForURL(QStringLiteral(":/?#[]!$&'()*,;=\"<>%{}|\\^~`")),
              QStringLiteral("%3A%2F%3F%23%5B%5D%21%24%26%27%28%29%2A%2C%3B%3D%22%3C%3E%25%7B%7D%7C%5C%5E%7E%60"));
    // The escapes are made from UTF-8 bytes, not from UTF-16 units: U+00F6 becomes the two bytes
    // C3 B6 and so two escapes.
    EXPECT_EQ(encodedForURL(QStringLiteral("j\u00f6rg@example.com")), QStringLiteral("j%C3%B6rg%40example.com"));
}

TEST(StringExtensions, CutsAWordRangeAtItsLastWhitespace)
{
    const QString text = QStringLiteral("abc def ghi");
    struct Case {
        const char *name;
        QString text;
        VLRange range;
        VLRange expected;
    };
    // The whitespace itself stays in the range. In "abc def ghi" the last space is at index 7, so
    // {0, 11} becomes {0, 8}. The range {4, 5} covers "def g", whose space is its fourth
    // character, which leaves {4, 4}.
    const Case cases[] = {
        {"three words", text, {0, 11}, {0, 8}},
        {"a part of the text", text, {4, 5}, {4, 4}},
        {"ending in whitespace", text, {0, 8}, {0, 8}},
        {"without whitespace", QStringLiteral("abcdefghijk"), {2, 5}, {2, 5}},
        {"tabs and line ends count", QStringLiteral("ab\tcd\ref"), {0, 8}, {0, 6}},
        {"other spaces do not", QStringLiteral("ab\u00a0cd"), {0, 5}, {0, 5}},
        {"empty range", text, {3, 0}, {3, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const VLRange range = wordRangeForRange(c.text, c.range);
        EXPECT_EQ(range.location, c.expected.location);
        EXPECT_EQ(range.length, c.expected.length);
    }
}

TEST(StringExtensions, TrimsLineBreaksAtTheEndsOnly)
{
    // Trimming stops at the first character that is no line break, so the space before the key
    // type and the one after "key" stay, as does the line feed between them.
    EXPECT_EQ(stringByTrimmingNewlineCharacter(QStringLiteral("\r\n\u2028 ssh-rsa AAAA\nkey \n\u0085\u000b\u000c")),
              QStringLiteral(" ssh-rsa AAAA\nkey "));
    EXPECT_EQ(stringByTrimmingNewlineCharacter(QStringLiteral("\n\n")), QStringLiteral(""));
}

TEST(StringExtensions, SubstitutesKeyedValuesInKeyOrder)
{
    // The value of a is put in first and brings a new #{b} with it, which the later pass for b
    // fills: "#{a}" becomes "<#{b}>" and then "<B>". A key without a value, like c, stays as
    // written.
    EXPECT_EQ(stringBySubstitutingKeyedValues(
                  QStringLiteral("#{a} and #{b}, #{a}! #{c}"),
                  {{QStringLiteral("a"), QStringLiteral("<#{b}>")}, {QStringLiteral("b"), QStringLiteral("B")}}),
              QStringLiteral("<B> and B, <B>! #{c}"));
}

TEST(StringExtensions, DigestsTheUTF8BytesUpToTheFirstNul)
{
    EXPECT_EQ(md5(QStringLiteral("")), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(md5(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    // Whatever follows the NUL does not reach the digest, so both strings give the same one.
    EXPECT_EQ(md5(QString(QStringLiteral("abc")) + QChar(0) + QStringLiteral("def")), md5(QStringLiteral("abc")));
    // A null string has no digest, but the result is an empty string and not a null one.
    const QString none = md5(QString());
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(none.isNull());
}

TEST(StringExtensions, MakesCanonicalUpperCaseUUIDs)
{
    const QString first = UUIDString();
    const QRegularExpression canonical(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(canonical.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, UUIDString());
}
