/*
 * Turns the bytes of a property list into a QVariant, or into a reason why it cannot.
 * VLPropertyListReader::read chooses a reader by the first six bytes and passes on its value or
 * failure text. BinaryReader jumps about in the bytes: readTrailer must succeed first, since it
 * sets the widths, counts and table position that later range checks rely on, and then object and
 * container descend from the top object. XMLReader goes through the document in order, with open
 * containers on a stack of its own. Both build dates through dateFromReferenceSeconds. Neither
 * resets its state, so a reader object serves one read.
 */
#include "VLPropertyListReader.h"

#include <QDateTime>
#include <QXmlStreamReader>

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 referenceDateUnixMSecs = 978307200000LL;
// About ±3,000 years around the reference date: far beyond any date the program writes, and far
// from where milliseconds would overflow.
constexpr double largestDateSeconds = 1e11;

// Gives nullopt for NaN, an infinity or a date past the limit. The check has to come before the
// conversion, because llround has no defined result for a number that does not fit its return
// type.
std::optional<QVariant> dateFromReferenceSeconds(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > largestDateSeconds)
        return std::nullopt;
    // Rounding matters because most decimal fractions have no exact double, and cutting off the
    // rest could lose a millisecond. For 1.5 seconds msecs is 1500, and the date lies 978307201500
    // ms after the Unix epoch.
    const qint64 msecs = std::llround(seconds * 1000.0);
    return QVariant(QDateTime::fromMSecsSinceEpoch(msecs + referenceDateUnixMSecs, Qt::UTC));
}

// ---- Binary property lists
//
// Layout: "bplist00", the objects, a table of each object's offset, and a 32-byte trailer giving the
// widths of offsets and object references, the number of objects, the top object and where the
// offset table starts. Every object must lie between the header and the offset table.

class BinaryReader {
public:
    // Keeps a bare pointer into the data, so the byte array must outlive the reader and stay
    // unchanged meanwhile. The values handed out are copies and do not depend on it.
    explicit BinaryReader(const QByteArray &data)
        : bytes(reinterpret_cast<const uchar *>(data.constData())), size(quint64(data.size()))
    {}

    std::optional<QVariant> read()
    {
        if (!readTrailer())
            return std::nullopt;
        // Sized only after readTrailer has held objectCount against the bytes present; a made-up
        // count would otherwise decide how much memory is asked for here.
        onPath.assign(objectCount, false);
        // The factor of 32 takes over above 8192 objects, where 8192 * 32 equals the minimum of
        // 262144. The product cannot overflow, since objectCount is no larger than the number of
        // bytes in the offset table.
        valueBudget = std::max(VLPropertyListReader::minimumValueBudget, objectCount * 32);
        return object(topObject, 0);
    }

    QString failure;

private:
    static constexpr quint64 headerSize = 8;
    static constexpr quint64 trailerSize = 32;

    bool fail(const QString &reason)
    {
        failure = reason;
        return false;
    }

    // A big-endian unsigned number of 1 to 8 bytes; the caller has checked the range.
    quint64 bigEndian(quint64 position, unsigned width) const
    {
        // Eight bits are shifted in per byte, the most significant first: the bytes 0x01 0x02 give
        // 0x0102, which is 258. More than eight bytes would push the first ones out of the result.
        quint64 value = 0;
        for (unsigned i = 0; i < width; ++i)
            value = (value << 8) | bytes[position + i];
        return value;
    }

    // Whether [position, position + length) lies inside the objects.
    bool inObjects(quint64 position, quint64 length) const
    {
        // Subtracts instead of adding, because position + length could wrap around for a huge
        // length and seem to fit. With tableOffset at 100 and position at 90, a length of 10
        // passes and 11 fails.
        return position >= headerSize && position <= tableOffset && length <= tableOffset - position;
    }

    // Fills in the layout fields and checks them against the real size. The other methods index
    // into bytes on the strength of these checks, so nothing else may run before this has returned
    // true.
    bool readTrailer()
    {
        // The shortest list has the header, one byte of object and the trailer, 41 bytes in all.
        // Passing this also keeps size - trailerSize from wrapping below zero.
        if (size < headerSize + 1 + trailerSize)
            return fail(QStringLiteral("The binary property list is too short."));
        if (std::memcmp(bytes, "bplist00", headerSize) != 0)
            return fail(QStringLiteral("The data is not in a property-list format."));
        const quint64 trailer = size - trailerSize;
        offsetWidth = bytes[trailer + 6];
        referenceWidth = bytes[trailer + 7];
        objectCount = bigEndian(trailer + 8, 8);
        topObject = bigEndian(trailer + 16, 8);
        tableOffset = bigEndian(trailer + 24, 8);
        if (offsetWidth < 1 || offsetWidth > 8 || referenceWidth < 1 || referenceWidth > 8)
            return fail(QStringLiteral("The trailer gives offsets of %1 bytes and references of %2 bytes.")
                            .arg(offsetWidth)
                            .arg(referenceWidth));
        if (tableOffset < headerSize + 1 || tableOffset > trailer)
            return fail(QStringLiteral("The offset table starts outside the data (at %1).").arg(tableOffset));
        // Divides the room for the table by the width, since objectCount * offsetWidth could
        // overflow. With 10 bytes between table and trailer and offsets of 2 bytes, 5 objects pass
        // and 6 fail.
        if (objectCount == 0 || objectCount > (trailer - tableOffset) / offsetWidth)
            return fail(QStringLiteral("The offset table does not hold %1 objects.").arg(objectCount));
        if (topObject >= objectCount)
            return fail(
                QStringLiteral("The top object %1 is not among the %2 objects.").arg(topObject).arg(objectCount));
        return true;
    }

    // Where an object starts.
    std::optional<quint64> offsetOf(quint64 index)
    {
        // Needs index below objectCount, which readTrailer ensures for the top object and
        // referencesAt for the others. The entry then lies wholly before the trailer.
        const quint64 offset = bigEndian(tableOffset + index * offsetWidth, offsetWidth);
        // An offset that passes has at least its marker byte among the objects, so callers may
        // read bytes[offset] without a check of their own. What follows the marker still needs
        // one.
        if (offset < headerSize || offset >= tableOffset) {
            fail(QStringLiteral("Object %1 starts outside the objects (at %2).").arg(index).arg(offset));
            return std::nullopt;
        }
        return offset;
    }

    // The number of elements, bytes or characters of the object at the offset, and where its
    // contents start: the marker's low four bits, or, when those are all set, the integer object that
    // follows the marker.
    bool countOf(quint64 offset, quint64 *count, quint64 *contents)
    {
        // Example: for the bytes 0x5f 0x10 0x20 the low bits are all set, 0x10 announces a
        // one-byte integer, and 0x20 makes the count 32, with the contents starting three bytes
        // after the offset. For 0x53 the count is 3 and the contents start at the next byte.
        // Success leaves contents no further than tableOffset, but says nothing about whether
        // count elements fit there.
        const unsigned low = bytes[offset] & 0x0f;
        if (low != 0x0f) {
            *count = low;
            *contents = offset + 1;
            return true;
        }
        if (!inObjects(offset + 1, 1))
            return fail(QStringLiteral("The object at %1 ends early.").arg(offset));
        const uchar marker = bytes[offset + 1];
        if ((marker & 0xf0) != 0x10 || (marker & 0x0f) > 3)
            return fail(QStringLiteral("The object at %1 has no valid count.").arg(offset));
        const unsigned width = 1u << (marker & 0x0f);
        if (!inObjects(offset + 2, width))
            return fail(QStringLiteral("The object at %1 ends early.").arg(offset));
        *count = bigEndian(offset + 2, width);
        *contents = offset + 2 + width;
        return true;
    }

    // The object references of a container, each checked against the number of objects.
    bool referencesAt(quint64 position, quint64 count, std::vector<quint64> *references)
    {
        // The division comes first so that count * referenceWidth is worked out only when it
        // cannot overflow. It also bounds the resize below by the size of the data. The
        // subtraction relies on countOf having left position at or before tableOffset.
        if (count > (tableOffset - position) / referenceWidth || !inObjects(position, count * referenceWidth))
            return fail(QStringLiteral("The container at %1 runs past the objects.").arg(position));
        references->resize(count);
        for (quint64 i = 0; i < count; ++i) {
            const quint64 reference = bigEndian(position + i * referenceWidth, referenceWidth);
            if (reference >= objectCount)
                return fail(QStringLiteral("A container refers to object %1 of %2.").arg(reference).arg(objectCount));
            (*references)[i] = reference;
        }
        return true;
    }

    std::optional<QVariant> failed(const QString &reason)
    {
        fail(reason);
        return std::nullopt;
    }

    std::optional<QVariant> integerAt(quint64 offset)
    {
        // The low bits are the power of two of the width, so 0x12 marks a number of 1 << 2 = 4
        // bytes. Sixteen bytes, exponent 4, is the widest form accepted.
        const unsigned exponent = bytes[offset] & 0x0f;
        if (exponent > 4)
            return failed(QStringLiteral("The number at %1 has an invalid width.").arg(offset));
        const unsigned width = 1u << exponent;
        if (!inObjects(offset + 1, width))
            return failed(QStringLiteral("The number at %1 ends early.").arg(offset));
        // Numbers of 1, 2 or 4 bytes are unsigned: a single byte 0xff is 255, not -1. Negative
        // numbers need the eight-byte or sixteen-byte form, where the top bit of the low 64
        // becomes the sign.
        if (width < 8)
            return QVariant::fromValue<qlonglong>(qlonglong(bigEndian(offset + 1, width)));
        if (width == 8)
            return QVariant::fromValue<qlonglong>(qlonglong(bigEndian(offset + 1, 8)));
        // Sixteen bytes: the high half is zero (a large or negative number as this program's writer
        // stores it) or the sign of the low half.
        const quint64 high = bigEndian(offset + 1, 8);
        const quint64 low = bigEndian(offset + 9, 8);
        // With a zero high half every low half is accepted, so a low half of all ones reads as -1.
        // With a high half of all ones the low half must have its top bit set, or the number would
        // be below the range of a qlonglong.
        if (high != 0 && !(high == ~quint64(0) && (low >> 63) != 0))
            return failed(QStringLiteral("The number at %1 is too large.").arg(offset));
        return QVariant::fromValue<qlonglong>(qlonglong(low));
    }

    std::optional<QVariant> realAt(quint64 offset)
    {
        const unsigned exponent = bytes[offset] & 0x0f;
        if (exponent != 2 && exponent != 3)
            return failed(QStringLiteral("The real number at %1 has an invalid width.").arg(offset));
        const unsigned width = 1u << exponent;
        if (!inObjects(offset + 1, width))
            return failed(QStringLiteral("The real number at %1 ends early.").arg(offset));
        return QVariant(doubleAt(offset + 1, width));
    }

    double doubleAt(quint64 position, unsigned width) const
    {
        const quint64 bits = bigEndian(position, width);
        if (width == 4) {
            // The four bytes must first be narrowed to a 32-bit integer: copying from the 64-bit
            // value would pick up the wrong half on a big-endian machine. memcpy carries over the
            // bit pattern, where a cast would convert the number.
            const quint32 narrow = quint32(bits);
            float value = 0;
            std::memcpy(&value, &narrow, sizeof value);
            return value;
        }
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    std::optional<QVariant> stringAt(quint64 offset)
    {
        const bool wide = (bytes[offset] & 0xf0) == 0x60;
        quint64 count = 0;
        quint64 contents = 0;
        if (!countOf(offset, &count, &contents))
            return std::nullopt;
        // The count is in characters, not bytes. A wide string stores UTF-16 units of two bytes,
        // so a character outside the basic plane counts as two.
        const quint64 unit = wide ? 2 : 1;
        // Compares in units before multiplying, so count * 2 cannot overflow. Once this holds, the
        // count is limited by the size of the data and fits a qsizetype.
        if (count > (tableOffset - std::min(contents, tableOffset)) / unit || !inObjects(contents, count * unit))
            return failed(QStringLiteral("The string at %1 runs past the objects.").arg(offset));
        if (!wide)
            return QVariant(QString::fromLatin1(reinterpret_cast<const char *>(bytes + contents), qsizetype(count)));
        QString text(qsizetype(count), Qt::Uninitialized);
        for (quint64 i = 0; i < count; ++i)
            text[qsizetype(i)] = QChar(char16_t(bigEndian(contents + i * 2, 2)));
        return QVariant(text);
    }

    std::optional<QVariant> dataAt(quint64 offset)
    {
        quint64 count = 0;
        quint64 contents = 0;
        if (!countOf(offset, &count, &contents))
            return std::nullopt;
        if (!inObjects(contents, count))
            return failed(QStringLiteral("The data at %1 runs past the objects.").arg(offset));
        return QVariant(QByteArray(reinterpret_cast<const char *>(bytes + contents), qsizetype(count)));
    }

    // Strings and data are read once per object and shared by every reference to it, so a large
    // string referred to from many places costs its size once, not once per reference.
    std::optional<QVariant> sharedLeaf(quint64 index, quint64 offset)
    {
        // Keyed by object index and also used for dictionary keys, so a key repeated in a thousand
        // dictionaries is decoded once. QVariant, QString and QByteArray share their contents when
        // copied. A failed leaf is not kept, since the failure ends the whole read.
        if (const auto known = leaves.find(index); known != leaves.end())
            return known->second;
        auto value = (bytes[offset] >> 4) == 0x4 ? dataAt(offset) : stringAt(offset);
        if (value)
            leaves.emplace(index, *value);
        return value;
    }

    std::optional<QVariant> object(quint64 index, int depth)
    {
        // Counted per visit, not per object, because containers are expanded again for every
        // reference. A chain of arrays that each name the next one twice doubles at every level:
        // 30 levels would ask for about a billion values from a few hundred bytes.
        if (++valuesRead > valueBudget)
            return failed(QStringLiteral("The property list expands to more than %1 values.").arg(valueBudget));
        const auto offset = offsetOf(index);
        if (!offset)
            return std::nullopt;
        const uchar marker = bytes[*offset];
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09)
                return QVariant(marker == 0x09);
            break;
        case 0x1:
            return integerAt(*offset);
        case 0x2:
            return realAt(*offset);
        case 0x3:
            // The low bits of a date marker must be 3, for 1 << 3 = 8 bytes. The break leads to
            // the error for unknown kinds at the end, as it does for markers 0x00 to 0x0f other
            // than the two booleans.
            if (marker != 0x33)
                break;
            if (!inObjects(*offset + 1, 8))
                return failed(QStringLiteral("The date at %1 ends early.").arg(*offset));
            if (auto date = dateFromReferenceSeconds(doubleAt(*offset + 1, 8)))
                return date;
            return failed(QStringLiteral("The date at %1 is out of range.").arg(*offset));
        case 0x4:
        case 0x5:
        case 0x6:
            return sharedLeaf(index, *offset);
        case 0xa:
        case 0xd:
            return container(index, *offset, depth);
        default:
            break;
        }
        return failed(QStringLiteral("Object %1 is a kind of value this program does not read (marker 0x%2).")
                          .arg(index)
                          .arg(marker, 2, 16, QLatin1Char('0')));
    }

    std::optional<QVariant> container(quint64 index, quint64 offset, int depth)
    {
        // The top object has depth 0, so 128 containers may nest and the next one fails. This
        // check is what bounds the recursion between object and container.
        if (depth >= VLPropertyListReader::maximumDepth)
            return failed(QStringLiteral("The property list nests deeper than %1 levels.")
                              .arg(VLPropertyListReader::maximumDepth));
        // The mark covers just the containers from the top down to this one. An object used twice
        // side by side is allowed; one met again inside itself would never end.
        if (onPath[index])
            return failed(QStringLiteral("Object %1 contains itself.").arg(index));
        const bool isDictionary = (bytes[offset] >> 4) == 0xd;
        quint64 count = 0;
        quint64 contents = 0;
        if (!countOf(offset, &count, &contents))
            return std::nullopt;
        // Keeps count * 2 from overflowing below: a count of 2^63 would double to 0 and pass for
        // an empty dictionary.
        if (isDictionary && count > (quint64(1) << 62))
            return failed(QStringLiteral("The dictionary at %1 runs past the objects.").arg(offset));
        std::vector<quint64> references;
        if (!referencesAt(contents, isDictionary ? count * 2 : count, &references))
            return std::nullopt;

        onPath[index] = true;
        std::optional<QVariant> result;
        if (isDictionary) {
            QVariantMap map;
            // All the keys are listed before all the values, so with count 2 the references are
            // key, key, value, value, and the value for key 0 is at index 2. If a key occurs
            // twice, the later value replaces the earlier one.
            for (quint64 i = 0; i < count; ++i) {
                const auto key = keyObject(references[i]);
                if (!key)
                    return std::nullopt;
                auto value = object(references[count + i], depth + 1);
                if (!value)
                    return std::nullopt;
                map.insert(*key, *value);
            }
            result = QVariant(map);
        } else {
            QVariantList list;
            list.reserve(qsizetype(count));
            for (quint64 i = 0; i < count; ++i) {
                auto value = object(references[i], depth + 1);
                if (!value)
                    return std::nullopt;
                list.append(*value);
            }
            result = QVariant(list);
        }
        // Cleared so that a sibling may refer to the same container. The early returns above leave
        // the mark set, which does no harm because a failure ends the read.
        onPath[index] = false;
        return result;
    }

    // Checks the kind before reading, since sharedLeaf takes anything but data for a string. Keys
    // count against the value budget like values do.
    std::optional<QString> keyObject(quint64 index)
    {
        const auto offset = offsetOf(index);
        if (!offset)
            return std::nullopt;
        const unsigned kind = bytes[*offset] >> 4;
        if (kind != 0x5 && kind != 0x6) {
            fail(QStringLiteral("A dictionary key (object %1) is not a string.").arg(index));
            return std::nullopt;
        }
        if (++valuesRead > valueBudget) {
            fail(QStringLiteral("The property list expands to more than %1 values.").arg(valueBudget));
            return std::nullopt;
        }
        const auto key = sharedLeaf(index, *offset);
        if (!key)
            return std::nullopt;
        return key->toString();
    }

    const uchar *bytes;
    quint64 size;
    unsigned offsetWidth = 0;
    unsigned referenceWidth = 0;
    quint64 objectCount = 0;
    quint64 topObject = 0;
    quint64 tableOffset = 0;
    // The containers being read, to refuse one that contains itself.
    std::vector<bool> onPath;
    quint64 valuesRead = 0;
    quint64 valueBudget = 0;
    std::unordered_map<quint64, QVariant> leaves;
};

// ---- XML property lists

class XMLReader {
public:
    explicit XMLReader(const QByteArray &data) : reader(data) {}

    std::optional<QVariant> read()
    {
        bool insidePlist = false;
        while (!reader.atEnd()) {
            switch (reader.readNext()) {
            case QXmlStreamReader::StartElement:
                // Accepts <plist> once, as the outermost element and before any value. It is
                // optional: a document whose root is <dict> is read as well.
                if (!insidePlist && !root && containers.empty() && reader.name() == QLatin1String("plist")) {
                    insidePlist = true;
                    continue;
                }
                // root is set only when an outermost value is complete, so any element that starts
                // afterwards is a second value.
                if (root)
                    return failed(QStringLiteral("The property list holds more than one value."));
                if (!startElement())
                    return std::nullopt;
                break;
            case QXmlStreamReader::EndElement:
                if (containers.empty()) {
                    // Only the end of <plist> can come here: every other element is read whole.
                    continue;
                }
                if (!endContainer())
                    return std::nullopt;
                break;
            case QXmlStreamReader::Characters:
                if (!reader.isWhitespace())
                    return failed(QStringLiteral("Line %1: text outside of a value.").arg(reader.lineNumber()));
                break;
            case QXmlStreamReader::EntityReference:
                return failed(QStringLiteral("Line %1: an unknown entity.").arg(reader.lineNumber()));
            default:
                break;
            }
        }
        // Malformed or truncated XML ends the loop and shows up here. This is tested before root,
        // because a complete value may be followed by damage and must then not be accepted.
        if (reader.hasError())
            return failed(QStringLiteral("Line %1: %2").arg(reader.lineNumber()).arg(reader.errorString()));
        if (!root)
            return failed(QStringLiteral("The property list holds no value."));
        return root;
    }

    QString failure;

private:
    // An array or dictionary whose end has not been reached. key holds a dictionary key still
    // waiting for its value; while it is set, another key is refused.
    struct Container {
        bool isDictionary = false;
        QVariantList list;
        QVariantMap map;
        std::optional<QString> key;
    };

    std::optional<QVariant> failed(const QString &reason)
    {
        failure = reason;
        return std::nullopt;
    }

    // Adds the line number, unlike failed, whose callers put it into the reason themselves where
    // they want it.
    bool fail(const QString &reason)
    {
        failure = QStringLiteral("Line %1: %2").arg(reader.lineNumber()).arg(reason);
        return false;
    }

    // The text of an element that holds only text; a nested element is an error of the reader.
    std::optional<QString> elementText()
    {
        // Reads on past the end tag of the element, which is why the loop in read never sees the
        // end of a leaf or a key.
        const QString text = reader.readElementText();
        if (reader.hasError()) {
            fail(reader.errorString());
            return std::nullopt;
        }
        return text;
    }

    bool startElement()
    {
        const QStringView name = reader.name();
        if (name == QLatin1String("array") || name == QLatin1String("dict")) {
            if (containers.size() >= size_t(VLPropertyListReader::maximumDepth))
                return fail(QStringLiteral("The property list nests deeper than %1 levels.")
                                .arg(VLPropertyListReader::maximumDepth));
            containers.push_back(Container{name == QLatin1String("dict"), {}, {}, {}});
            return true;
        }
        if (name == QLatin1String("key")) {
            // Keys and values must alternate, so a key is refused outside a dictionary and also
            // while an earlier one still lacks its value.
            if (containers.empty() || !containers.back().isDictionary || containers.back().key)
                return fail(QStringLiteral("A key where no key belongs."));
            const auto text = elementText();
            if (!text)
                return false;
            containers.back().key = *text;
            return true;
        }
        // name is only a view into the reader's current token. It has to be copied before
        // elementText moves the reader on.
        const QString kind = name.toString();
        const auto text = elementText();
        if (!text)
            return false;
        std::optional<QVariant> value = leafValue(kind, *text);
        if (!value)
            return false;
        return deliver(*value);
    }

    std::optional<QVariant> leafValue(const QString &kind, const QString &text)
    {
        if (kind == QLatin1String("string"))
            return QVariant(text);
        if (kind == QLatin1String("true") || kind == QLatin1String("false")) {
            if (!text.trimmed().isEmpty()) {
                fail(QStringLiteral("A boolean with contents."));
                return std::nullopt;
            }
            return QVariant(kind == QLatin1String("true"));
        }
        if (kind == QLatin1String("integer")) {
            bool ok = false;
            // Signed is tried first, and unsigned serves for 2^63 and above: 18446744073709551615
            // becomes -1. A number that fits neither, such as -2^63 - 1, fails.
            const qlonglong number = text.trimmed().toLongLong(&ok);
            if (ok)
                return QVariant::fromValue<qlonglong>(number);
            // As the binary form keeps them: the low 64 bits as a signed number.
            const qulonglong large = text.trimmed().toULongLong(&ok);
            if (ok)
                return QVariant::fromValue<qlonglong>(qlonglong(large));
            fail(QStringLiteral("“%1” is not a whole number.").arg(text.left(40)));
            return std::nullopt;
        }
        if (kind == QLatin1String("real")) {
            bool ok = false;
            const double number = text.trimmed().toDouble(&ok);
            if (ok)
                return QVariant(number);
            fail(QStringLiteral("“%1” is not a number.").arg(text.left(40)));
            return std::nullopt;
        }
        if (kind == QLatin1String("date")) {
            QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODate);
            if (date.isValid()) {
                // Goes through seconds to get the same range check and UTC result as a binary
                // date. 2001-01-01T00:00:01Z gives 1.0 second. A valid date out of range falls
                // through to the error below.
                const auto value =
                    dateFromReferenceSeconds(double(date.toMSecsSinceEpoch() - referenceDateUnixMSecs) / 1000.0);
                if (value)
                    return value;
            }
            fail(QStringLiteral("“%1” is not a date.").arg(text.left(40)));
            return std::nullopt;
        }
        if (kind == QLatin1String("data")) {
            QByteArray encoded = text.toLatin1();
            // Base 64 in XML lists is usually wrapped and indented, and the strict decoding below
            // would stop at the white space.
            encoded.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
            auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
            if (decoded)
                return QVariant(*decoded);
            fail(QStringLiteral("Data that is not in base 64."));
            return std::nullopt;
        }
        fail(QStringLiteral("<%1> is a kind of value this program does not read.").arg(kind.left(40)));
        return std::nullopt;
    }

    bool deliver(const QVariant &value)
    {
        // Puts a finished value where it belongs: it becomes the root when no container is open,
        // and otherwise goes into the innermost one. In a dictionary it uses up the waiting key,
        // and a repeated key keeps its last value.
        if (containers.empty()) {
            root = value;
            return true;
        }
        Container &top = containers.back();
        if (!top.isDictionary) {
            top.list.append(value);
            return true;
        }
        if (!top.key)
            return fail(QStringLiteral("A dictionary value without a key."));
        top.map.insert(*top.key, value);
        top.key.reset();
        return true;
    }

    bool endContainer()
    {
        // Taken off the stack before it is delivered, so that deliver sees the parent on top, or
        // an empty stack when this was the outermost container.
        Container finished = std::move(containers.back());
        containers.pop_back();
        if (finished.isDictionary && finished.key)
            return fail(QStringLiteral("A dictionary key without a value."));
        return deliver(finished.isDictionary ? QVariant(finished.map) : QVariant(finished.list));
    }

    QXmlStreamReader reader;
    std::vector<Container> containers;
    std::optional<QVariant> root;
};

}  // namespace

std::optional<QVariant> VLPropertyListReader::read(const QByteArray &data, QString *failure)
{
    std::optional<QVariant> value;
    QString reason;
    // Data with this start but another version than "00" still goes to BinaryReader, which refuses
    // it. Everything else, empty data included, is tried as XML.
    if (data.startsWith("bplist")) {
        BinaryReader reader(data);
        value = reader.read();
        reason = reader.failure;
    } else {
        XMLReader reader(data);
        value = reader.read();
        reason = reader.failure;
    }
    // failure is written only when the read fails; after a success the caller's string keeps what
    // it held.
    if (!value && failure)
        *failure = reason.isEmpty() ? QStringLiteral("The data is not in a property-list format.") : reason;
    return value;
}
