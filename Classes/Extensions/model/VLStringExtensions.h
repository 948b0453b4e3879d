#pragma once

#include "Extensions/VLRange.h"

#include <QByteArray>
#include <QMap>
#include <QString>

// Value transformations of text and bytes that any part of the program may call, on any thread.

// A new random UUID in canonical form: 36 characters, upper-case hexadecimal in groups 8-4-4-4-12.
QString UUIDString();

// Text from bytes of unknown encoding, such as the output of git: UTF-8 when the bytes are valid
// UTF-8; else ISO Latin 1 when they hold no byte from 0x80 to 0x9F (which that encoding leaves
// undefined); else Mac OS Roman, which gives every byte a character. So any bytes give text; null
// data gives a null string and empty data an empty one.
QString stringFromData(const QByteArray &data);

// The string percent-escaped as UTF-8 for use inside a URL's query or path: everything but ASCII
// letters, digits, "-", "." and "_" is escaped.
QString encodedForURL(const QString &text);

// Replaces every "#{key}" by its value, key by key in the map's order; a value holding the
// placeholder of a later key is replaced again.
QString stringBySubstitutingKeyedValues(const QString &text, const QMap<QString, QString> &keyedValues);

// Removes line-break characters (LF, VT, FF, CR, NEL, U+2028, U+2029) at both ends.
QString stringByTrimmingNewlineCharacter(const QString &text);

// The range from the given location up to and including the last space, tab, LF or CR inside the
// given range; the given range itself when it holds none (or is empty). The range must lie within
// the text.
VLRange wordRangeForRange(const QString &text, VLRange range);

// The MD5 digest of the string's UTF-8 bytes up to the first NUL, as 32 lower-case hexadecimal
// digits; the empty string for a null string.
QString md5(const QString &text);
