/*
 * Decodes bytes of unknown encoding and offers small text transformations, none of which keeps
 * state between calls. Decoding tries UTF-8, then ISO Latin 1, then Mac OS Roman; the first two
 * can refuse the bytes, and the last accepts any, so it must come last. The other functions work
 * on their arguments alone and return new values.
 */
#include "VLStringExtensions.h"

#include "Log.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>

#include <array>
#include <optional>

QString UUIDString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

namespace {

// The characters of Mac OS Roman bytes 0x80 to 0xFF; the bytes below are ASCII.
constexpr std::array<char16_t, 128> macOSRomanHighHalf = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

std::optional<QString> decodedAsUTF8(const QByteArray &data)
{
    // Stateless makes a multi-byte sequence cut off at the end of the data count as an error,
    // instead of being held back for a next call.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> decodedAsISOLatin1(const QByteArray &data)
{
    // fromLatin1 accepts every byte, so this scan is what lets the caller move on to Mac OS Roman.
    for (const char byte : data) {
        const auto value = static_cast<unsigned char>(byte);
        if (value >= 0x80 && value <= 0x9F)
            return std::nullopt;
    }
    return QString::fromLatin1(data);
}

QString decodedAsMacOSRoman(const QByteArray &data)
{
    QString text;
    text.reserve(data.size());
    for (const char byte : data) {
        // Where char is signed, bytes from 0x80 up are negative; without the cast they would pass
        // the ASCII test below. Byte 0x8E becomes 142 and reads table entry 14.
        const auto value = static_cast<unsigned char>(byte);
        text += value < 0x80 ? QChar(value) : QChar(macOSRomanHighHalf[value - 0x80]);
    }
    return text;
}

bool isNewline(QChar character)
{
    switch (character.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

}  // namespace

QString stringFromData(const QByteArray &data)
{
    // Tested apart from emptiness, so that null data stays distinguishable from empty data in the
    // result.
    if (data.isNull())
        return QString();
    // Must precede Latin 1, which would accept the UTF-8 bytes C3 A9 of "é" as two characters.
    if (auto text = decodedAsUTF8(data))
        return *text;
    if (auto text = decodedAsISOLatin1(data))
        return *text;
    return decodedAsMacOSRoman(data);
}

QString encodedForURL(const QString &text)
{
    // Unreserved characters stay as they are except "~", which is escaped as well.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArray(), QByteArrayLiteral("~")));
}

QString stringBySubstitutingKeyedValues(const QString &text, const QMap<QString, QString> &keyedValues)
{
    QString result = text;
    // The map runs in ascending key order. With a = "#{b}" and b = "x", "#{a}" ends as "x"; with b
    // = "#{a}" instead, a "#{b}" in the text ends as "#{a}", because the pass for a is already
    // over.
    for (auto entry = keyedValues.begin(); entry != keyedValues.end(); ++entry)
        result.replace(QStringLiteral("#{%1}").arg(entry.key()), entry.value());
    return result;
}

QString stringByTrimmingNewlineCharacter(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isNewline(text.at(start)))
        ++start;
    // Stopping at start keeps the length from going negative when the text is nothing but
    // newlines; the result is then empty.
    while (end > start && isNewline(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

VLRange wordRangeForRange(const QString &text, VLRange range)
{
    VL_ASSERT(range.location >= 0 && range.length >= 0 && range.max() <= text.size());
    // Searches backwards, so the first hit is the last blank. For "ab cd ef" with the range 0, 8
    // it stops at index 5 and answers 0, 6, which covers "ab cd ". With an empty range the loop
    // body never runs.
    for (qsizetype index = range.max() - 1; index >= range.location; --index) {
        const char16_t character = text.at(index).unicode();
        if (character == u' ' || character == u'\t' || character == u'\n' || character == u'\r')
            return VLRange{range.location, index - range.location + 1};
    }
    return range;
}

QString md5(const QString &text)
{
    // Answered before hashing: an empty string that is not null goes on and gets the digest of
    // zero bytes.
    if (text.isNull())
        return QString::fromLatin1("");
    QByteArray bytes = text.toUtf8();
    // Texts that differ only after a NUL character therefore share one digest.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}
