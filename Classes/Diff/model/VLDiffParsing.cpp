/*
 * Finds a hunk's start line by cutting the header after the first sign and before the next comma,
 * then reading the leading integer. It works on views and copies no text.
 */
#include "VLDiffParsing.h"

#include <limits>

namespace {

// The leading integer of the text (spaces first, then an optional sign and digits), clamped to
// the range of qsizetype; 0 when there is none.
qsizetype leadingInteger(QStringView text)
{
    qsizetype position = 0;
    while (position < text.size() && text.at(position).isSpace())
        ++position;
    bool negative = false;
    if (position < text.size() && (text.at(position) == u'-' || text.at(position) == u'+'))
        negative = text.at(position++) == u'-';
    constexpr qsizetype limit = std::numeric_limits<qsizetype>::max();
    qsizetype value = 0;
    for (; position < text.size() && text.at(position) >= u'0' && text.at(position) <= u'9'; ++position) {
        const int digit = text.at(position).unicode() - u'0';
        // The test comes before the multiplication, since signed overflow is undefined. Once at
        // the limit, the value stays there for further digits.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    return negative ? -value : value;
}

qsizetype markerIndex(QStringView hunkHeader, QChar sign)
{
    QStringView remainder = hunkHeader;
    // Without the sign the whole text is kept, so "12,7" still gives 12, while "@@" gives 0.
    if (const qsizetype signPosition = remainder.indexOf(sign); signPosition >= 0)
        remainder = remainder.mid(signPosition + 1);
    if (const qsizetype comma = remainder.indexOf(u','); comma >= 0)
        remainder = remainder.left(comma);
    return leadingInteger(remainder);
}

}  // namespace

qsizetype oldFileChangeSetMarkerIndex(QStringView hunkHeader)
{
    return markerIndex(hunkHeader, u'-');
}

qsizetype newFileChangeSetMarkerIndex(QStringView hunkHeader)
{
    return markerIndex(hunkHeader, u'+');
}
