/*
 * Reads the text of a Git LFS pointer strictly, line by line, and refuses it at the first thing
 * out of place. The version line is checked first, then each later key against the one before it,
 * and the oid and size must both have turned up by the end. The object's path in a store is built
 * from the oid alone.
 */
#include "VLGitLFSPointer.h"

#include <QList>

namespace {

bool isPointerVersion(const QByteArray &value)
{
    // The current format's name and the one git-lfs wrote before it was renamed; it reads both.
    return value == "https://git-lfs.github.com/spec/v1" || value == "https://hawser.github.com/spec/v1";
}

bool isKey(const QByteArray &key)
{
    if (key.isEmpty())
        return false;
    for (const char character : key) {
        const bool allowed = (character >= 'a' && character <= 'z') || (character >= '0' && character <= '9')
            || character == '.' || character == '-';
        if (!allowed)
            return false;
    }
    return true;
}

bool isLowerHex(const QByteArray &text)
{
    // Empty text passes, so the caller checks the length as well.
    for (const char character : text) {
        if (!((character >= '0' && character <= '9') || (character >= 'a' && character <= 'f')))
            return false;
    }
    return true;
}

}  // namespace

std::optional<VLGitLFSPointer> VLGitLFSPointer::fromData(const QByteArray &data)
{
    if (data.isEmpty() || data.size() > maximumSize)
        return std::nullopt;
    QByteArray text = data;
    // Only one line end is dropped; a second one leaves an empty line, which fails below for want
    // of a space.
    if (text.endsWith('\n'))
        text.chop(1);
    QList<QByteArray> lines = text.split('\n');
    std::optional<QString> oid;
    std::optional<qint64> size;
    // Empty sorts before every key, so the first key after the version passes the order check.
    QByteArray previousKey;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        QByteArray line = lines[index];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype space = line.indexOf(' ');
        if (space <= 0)
            return std::nullopt;
        const QByteArray key = line.left(space);
        const QByteArray value = line.mid(space + 1);
        if (index == 0) {
            if (key != "version" || !isPointerVersion(value))
                return std::nullopt;
            continue;
        }
        // git-lfs writes the keys after the version in sorted order, each once; text that breaks
        // that was not written as a pointer.
        if (!isKey(key) || value.isEmpty() || key <= previousKey)
            return std::nullopt;
        previousKey = key;
        if (key == "oid") {
            static const QByteArray prefix = QByteArrayLiteral("sha256:");
            const QByteArray digits = value.mid(prefix.size());
            if (!value.startsWith(prefix) || digits.size() != 64 || !isLowerHex(digits))
                return std::nullopt;
            oid = QString::fromLatin1(digits);
        } else if (key == "size") {
            bool ok = false;
            // A number too large for 64 bits clears ok and is refused.
            const qint64 number = value.toLongLong(&ok, 10);
            // Digits only: no sign, no blanks, no leading "+".
            if (!ok || number < 0 || value.at(0) < '0' || value.at(0) > '9')
                return std::nullopt;
            size = number;
        }
    }
    if (!oid || !size)
        return std::nullopt;
    return VLGitLFSPointer(*oid, *size);
}

QString VLGitLFSPointer::objectPathInStorage() const
{
    // An oid beginning 4d7a21 lies under objects/4d/7a, with the full oid as the file name.
    return QStringLiteral("objects/%1/%2/%3").arg(objectID.left(2), objectID.mid(2, 2), objectID);
}
