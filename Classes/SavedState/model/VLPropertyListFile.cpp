/*
 * Converts QVariant trees to binary property lists and back, and stores them in files. Saving
 * encodes the whole value first, writes the bytes to a hidden temporary file beside the target,
 * syncs it and then renames it over the target, so a reader sees the old content or the new but no
 * mixture. The pending write between those steps owns the temporary file and deletes it unless it
 * is committed. Reading loads all bytes before parsing. Failures are reported through an optional
 * error pointer, and temporary files left by interrupted writes can be cleared by age.
 */
#include "VLPropertyListFile.h"

#include "Log.h"
#include "VLPropertyListReader.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

const QString VLPropertyListErrorDomain = QStringLiteral("VLPropertyListErrorDomain");

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr qint64 referenceDateUnixMSecs = 978307200000LL;

// plist_free releases a node with everything below it, so a handle may hold a root or a node not
// yet attached. Once a node is added to a container the container owns it, which is why the code
// releases the handle at that moment.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

Error propertyListError(VLPropertyListErrorCode code, const QString &reason)
{
    const QString description = code == VLPropertyListErrorUnreadable
        ? QStringLiteral("The data is not a readable property list.")
        : QStringLiteral("The value cannot be saved in a property list.");
    return Error(VLPropertyListErrorDomain, code,
                 {{ErrorLocalizedDescriptionKey, description}, {ErrorLocalizedFailureReasonKey, reason}});
}

// The errno value is wrapped as the underlying error and supplies the failure reason, while the
// description names just the file, without its folder. The domain and code set here are what
// isNoSuchFileError tests.
Error fileError(VLFileErrorCode code, int errorNumber, const QString &path)
{
    const Error underlying = Error::fromErrno(errorNumber);
    QString description;
    switch (code) {
    case VLFileReadNoSuchFileError:
        description = QStringLiteral("The file “%1” does not exist.").arg(QFileInfo(path).fileName());
        break;
    case VLFileReadUnknownError:
        description = QStringLiteral("The file “%1” could not be read.").arg(QFileInfo(path).fileName());
        break;
    case VLFileWriteUnknownError:
        description = QStringLiteral("The file “%1” could not be saved.").arg(QFileInfo(path).fileName());
        break;
    }
    return Error(ErrorCocoaDomain, code,
                 {{ErrorLocalizedDescriptionKey, description},
                  {ErrorLocalizedFailureReasonKey, underlying.localizedDescription()},
                  {ErrorFilePathKey, path},
                  {ErrorUnderlyingErrorKey, QVariant::fromValue(underlying)}});
}

// Lets callers pass null when they do not need the details of a failure.
void setError(Error *error, const Error &value)
{
    if (error)
        *error = value;
}

// ---- QVariant → property list

PlistHandle toPlist(const QVariant &value, const QString &where, QString *failure);

PlistHandle dateToPlist(const QDateTime &date, const QString &where, QString *failure)
{
    if (!date.isValid()) {
        *failure = QStringLiteral("%1: an invalid date").arg(where);
        return nullptr;
    }
    const qint64 msecs = date.toMSecsSinceEpoch() - referenceDateUnixMSecs;
    // Rounds down for dates before the reference date too, so the remainder stays between 0 and
    // 999. For -1500 ms this gives -(2499 / 1000) = -2 seconds and a remainder of 500 ms; plain
    // division would give -1 and a negative remainder.
    const qint64 seconds = msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000);
    const qint64 remainder = msecs - seconds * 1000;
    // The library takes seconds as a 32-bit signed number, which reaches about 68 years either
    // side of the reference date. A date beyond that is refused, since the cast below would change
    // it.
    if (seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max() - 1) {
        *failure = QStringLiteral("%1: the date %2 is out of range").arg(where, date.toString(Qt::ISODate));
        return nullptr;
    }
    return PlistHandle(plist_new_date(int32_t(seconds), int32_t(remainder * 1000)));
}

// Recurses through lists and maps, extending the path in where, so a failure can read
// "root.items[2].name: an invalid date". A null result means that failure has been filled in;
// containers built so far are freed by their handles as the calls return.
PlistHandle toPlist(const QVariant &value, const QString &where, QString *failure)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return PlistHandle(plist_new_bool(value.toBool() ? 1 : 0));
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        // The library call takes an unsigned number, so a negative one is passed as its
        // two's-complement bits: -1 becomes 18446744073709551615.
        return PlistHandle(plist_new_uint(uint64_t(value.toLongLong())));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong: {
        // Read back as signed numbers, so only those that fit are written.
        const qulonglong number = value.toULongLong();
        if (number > qulonglong(std::numeric_limits<qint64>::max())) {
            *failure = QStringLiteral("%1: the number %2 is too large").arg(where).arg(number);
            return nullptr;
        }
        return PlistHandle(plist_new_uint(uint64_t(number)));
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        // Infinities and NaN are refused here, so they fail the save with a path to the value.
        if (!std::isfinite(number)) {
            *failure = QStringLiteral("%1: a number that is not finite").arg(where);
            return nullptr;
        }
        return PlistHandle(plist_new_real(number));
    }
    case QMetaType::QString:
        return PlistHandle(plist_new_string(value.toString().toUtf8().constData()));
    case QMetaType::QUrl:
        // A URL is stored as plain text and carries no mark of its type, so it is a string in the
        // saved list.
        return PlistHandle(plist_new_string(value.toUrl().toString(QUrl::FullyEncoded).toUtf8().constData()));
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return PlistHandle(plist_new_data(bytes.constData(), uint64_t(bytes.size())));
    }
    case QMetaType::QDateTime:
        return dateToPlist(value.toDateTime(), where, failure);
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        PlistHandle array(plist_new_array());
        const QVariantList list = value.toList();
        for (qsizetype i = 0; i < list.size(); ++i) {
            // One bad item fails the whole list. An absent value is refused here, though a map
            // skips it, because leaving it out would shift the positions of the items after it.
            PlistHandle item = toPlist(list[i], QStringLiteral("%1[%2]").arg(where).arg(i), failure);
            if (!item)
                return nullptr;
            plist_array_append_item(array.get(), item.release());
        }
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        PlistHandle dict(plist_new_dict());
        // Hashes are copied into a map too, so entries are added in key order and do not depend on
        // hash order.
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // A map leaves out what it does not have; an absent value is the same as no entry.
            if (!it.value().isValid() || it.value().typeId() == QMetaType::Nullptr)
                continue;
            PlistHandle item = toPlist(it.value(), QStringLiteral("%1.%2").arg(where, it.key()), failure);
            if (!item)
                return nullptr;
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), item.release());
        }
        return dict;
    }
    default:
        *failure = value.isValid()
            ? QStringLiteral("%1: a value of type %2").arg(where, QString::fromLatin1(value.typeName()))
            : QStringLiteral("%1: an absent value").arg(where);
        return nullptr;
    }
}

// ---- Files

// The name of a write's temporary file before the six characters mkostemp adds: hidden, beside the
// file.
QString temporaryFilePrefix(const QString &fileName)
{
    return QStringLiteral(".%1.").arg(fileName);
}

bool writeAll(int descriptor, const QByteArray &data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        // A write may take fewer bytes than asked, so the loop continues from the count reached.
        // An interruption by a signal before any byte was taken is retried; other errors stop it
        // with errno left for the caller.
        const ssize_t count = ::write(descriptor, data.constData() + written, size_t(data.size() - written));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        written += count;
    }
    return true;
}

// Makes the rename itself durable; a failure here loses nothing that a reader could see.
void syncFolder(const QString &folder)
{
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

}  // namespace

// Inside the parentheses the names mean the parameters, which hide the members of the same name.
VLPropertyListFile::PendingWrite::PendingWrite(QString targetPath, QString tempPath)
    : targetPath(std::move(targetPath)), tempPath(std::move(tempPath))
{}

VLPropertyListFile::PendingWrite::~PendingWrite()
{
    // Covers each way of giving up a write: a failed write or sync, a failed rename, or a caller
    // that drops the object without committing.
    if (!committed)
        ::unlink(QFile::encodeName(tempPath).constData());
}

bool VLPropertyListFile::PendingWrite::commit(Error *error)
{
    // A write can be committed once. After a failed rename the flag is still false and the
    // temporary file still exists, so the call may be repeated.
    VL_ASSERT(!committed);
    // The rename replaces the target in one step. If it fails, the target keeps its old content.
    if (::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(targetPath).constData()) != 0) {
        setError(error, fileError(VLFileWriteUnknownError, errno, targetPath));
        return false;
    }
    committed = true;
    syncFolder(QFileInfo(targetPath).absolutePath());
    return true;
}

std::optional<QByteArray> VLPropertyListFile::dataWithPropertyList(const QVariant &value, Error *error)
{
    QString failure;
    PlistHandle root = toPlist(value, QStringLiteral("root"), &failure);
    if (!root) {
        setError(error, propertyListError(VLPropertyListErrorUnsupportedValue, failure));
        return std::nullopt;
    }
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    // The pointer starts as null and is still null if encoding failed, so it serves as the test
    // for success.
    if (!bytes) {
        setError(error,
                 propertyListError(VLPropertyListErrorUnsupportedValue,
                                   QStringLiteral("The property list could not be encoded.")));
        return std::nullopt;
    }
    // Copies the bytes, so the library's buffer can be freed right after.
    QByteArray data(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    return data;
}

std::optional<QVariant> VLPropertyListFile::propertyListWithData(const QByteArray &data, Error *error)
{
    if (data.isEmpty()) {
        setError(error, propertyListError(VLPropertyListErrorUnreadable, QStringLiteral("The data is empty.")));
        return std::nullopt;
    }
    QString failure;
    auto value = VLPropertyListReader::read(data, &failure);
    if (!value)
        setError(error, propertyListError(VLPropertyListErrorUnreadable, failure));
    return value;
}

std::optional<QByteArray> VLPropertyListFile::readData(const QString &path, Error *error)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        // errno is saved first because building the error makes other calls that may overwrite it.
        // ENOENT gets its own code so that callers can tell a file not yet saved from one that
        // cannot be read.
        const int failure = errno;
        setError(error,
                 fileError(failure == ENOENT ? VLFileReadNoSuchFileError : VLFileReadUnknownError, failure, path));
        return std::nullopt;
    }
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            const int failure = errno;
            ::close(descriptor);
            setError(error, fileError(VLFileReadUnknownError, failure, path));
            return std::nullopt;
        }
        // Zero marks the end of the file. An empty file therefore gives empty data, not an error;
        // read() then reports it as unreadable when it tries to parse it.
        if (count == 0)
            break;
        data.append(buffer, qsizetype(count));
    }
    ::close(descriptor);
    return data;
}

std::optional<QVariant> VLPropertyListFile::read(const QString &path, Error *error)
{
    const auto data = readData(path, error);
    if (!data)
        return std::nullopt;
    return propertyListWithData(*data, error);
}

std::unique_ptr<VLPropertyListFile::PendingWrite> VLPropertyListFile::prepareWrite(const QString &path,
                                                                                   const QByteArray &data, Error *error)
{
    const QFileInfo target(path);
    // The temporary file shares the target's folder because a rename cannot cross file systems.
    // For "State.plist" the template is ".State.plist.XXXXXX", and mkostemp replaces the six X's
    // in this buffer, so the real name is read from it afterwards.
    QByteArray tempTemplate = QFile::encodeName(
        QDir(target.absolutePath()).filePath(temporaryFilePrefix(target.fileName()) + QStringLiteral("XXXXXX")));
    const int descriptor = ::mkostemp(tempTemplate.data(), O_CLOEXEC);
    if (descriptor < 0) {
        setError(error, fileError(VLFileWriteUnknownError, errno, path));
        return nullptr;
    }
    // From here on the pending write owns the temporary file and removes it unless committed.
    std::unique_ptr<PendingWrite> pending(new PendingWrite(target.absoluteFilePath(), QFile::decodeName(tempTemplate)));
    // The data is synced before any rename can happen. Otherwise a crash could leave the target's
    // name pointing at a file whose content had not reached the disk.
    const bool written = writeAll(descriptor, data) && ::fsync(descriptor) == 0;
    // Kept before close, which may set errno itself. The value has meaning just when the write or
    // sync failed.
    const int failure = errno;
    // A close failure is reported if all went well before it; otherwise the earlier error is the
    // one worth reporting.
    if (::close(descriptor) != 0 && written) {
        setError(error, fileError(VLFileWriteUnknownError, errno, path));
        return nullptr;
    }
    if (!written) {
        setError(error, fileError(VLFileWriteUnknownError, failure, path));
        return nullptr;
    }
    return pending;
}

bool VLPropertyListFile::write(const QString &path, const QVariant &value, Error *error)
{
    // Encoding comes first, so a value that cannot be saved fails before any file is created.
    const auto data = dataWithPropertyList(value, error);
    if (!data)
        return false;
    const auto pending = prepareWrite(path, *data, error);
    return pending && pending->commit(error);
}

// Returns how many files were removed. The minimum age protects writes still in progress: with
// 3600 seconds, a temporary file changed ten minutes ago is kept and one changed two hours ago is
// deleted.
int VLPropertyListFile::removeAbandonedWrites(const QString &path, qint64 minimumAgeSeconds)
{
    const QFileInfo target(path);
    const QString prefix = temporaryFilePrefix(target.fileName());
    const QDateTime latest = QDateTime::currentDateTimeUtc().addSecs(-minimumAgeSeconds);
    const QDir folder(target.absolutePath());
    int removed = 0;
    // Each question mark stands for one character, and the hidden filter is needed because the
    // names start with a dot.
    for (const QFileInfo &entry :
         folder.entryInfoList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden)) {
        // Only names mkostemp can have made: the prefix and six letters or digits.
        const QString suffix = entry.fileName().mid(prefix.size());
        const bool madeByAWrite = std::all_of(suffix.cbegin(), suffix.cend(), [](QChar c) {
            return c.isDigit() || (c.toLatin1() >= 'a' && c.toLatin1() <= 'z')
                || (c.toLatin1() >= 'A' && c.toLatin1() <= 'Z');
        });
        if (!madeByAWrite || entry.lastModified().toUTC() > latest)
            continue;
        // A file that cannot be removed is neither logged nor counted, and the loop goes on to the
        // next.
        if (QFile::remove(entry.absoluteFilePath())) {
            VL_LOG(QStringLiteral("Removed %1, left by a write that was never finished").arg(entry.absoluteFilePath()));
            ++removed;
        }
    }
    return removed;
}

bool VLPropertyListFile::isNoSuchFileError(const Error &error)
{
    return error.domain() == ErrorCocoaDomain && error.code() == VLFileReadNoSuchFileError;
}
