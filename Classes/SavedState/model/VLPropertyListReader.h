#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// Reads property lists, binary ("bplist00") and XML, from bytes that may be damaged or hostile.
//
// Saved-state files are read at every start; a file that brought the program down would do so at
// every start after it. So this reader never trusts a byte: every offset, count and object
// reference of a binary list is checked against the data before it is used, an object that
// contains itself fails, nesting deeper than maximumDepth fails, and so does a binary list whose
// shared objects would expand to more than a bounded number of values; a string or data object
// referred to from many places is read once and shared. Nothing recurses deeper than
// maximumDepth. XML is read by QXmlStreamReader, which neither recurses nor loads external entities.
//
// Values come back as QVariants: booleans, whole numbers (qlonglong; eight-byte and sixteen-byte
// numbers keep their low 64 bits as a signed number, as they were written), reals (double), strings,
// data (QByteArray), dates (QDateTime in UTC, to the millisecond), lists and maps with string keys.
// Other kinds of value (sets, UIDs, null) fail, since this program never writes them.
class VLPropertyListReader {
public:
    // Containers nested deeper than this fail; the program's own files nest about ten deep.
    static constexpr int maximumDepth = 128;
    // A binary list expands to at most this many values, or 32 per object in the file when that is
    // more, so a file of shared objects cannot ask for more memory than its size warrants.
    static constexpr quint64 minimumValueBudget = quint64(1) << 18;

    // The value the data holds; nullopt with a reason (naming the offending place) when the data is
    // not a property list this reader accepts.
    static std::optional<QVariant> read(const QByteArray &data, QString *failure = nullptr);
};
