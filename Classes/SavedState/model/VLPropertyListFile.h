#pragma once

#include "Error.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

// Errors of turning values into property lists and back.
extern const QString VLPropertyListErrorDomain;  // "VLPropertyListErrorDomain"
enum VLPropertyListErrorCode {
    VLPropertyListErrorUnreadable = 1,  // the bytes are not a property list, or hold a kind of value we never write
    VLPropertyListErrorUnsupportedValue = 2,  // a value that a property list cannot hold
};

// Codes of file errors in ErrorCocoaDomain, each with the system's error as the underlying error and
// the file's path under ErrorFilePathKey.
enum VLFileErrorCode {
    VLFileReadUnknownError = 256,
    VLFileReadNoSuchFileError = 260,
    VLFileWriteUnknownError = 512,
};

// Property-list files on disk, written through libplist and read by VLPropertyListReader, which
// turns damaged or hostile contents into an error instead of a crash.
//
// Values map onto property lists as QVariants: strings, booleans, whole numbers (as qlonglong),
// reals, data (QByteArray), dates (QDateTime in UTC; whole milliseconds, between 1933 and 2068),
// lists and maps with string keys. URLs are written as their text. An invalid value inside a map is
// left out; anywhere else it, and every other kind of value, fails the write, so nothing is ever
// saved in a form that reads back differently. Files are written as binary property lists; reading
// accepts the XML form too.
//
// A file is replaced in one step: the new contents go into a temporary file next to it, which is
// flushed to the disk and then renamed over the file. A reader, or the next launch after the
// process dies in the middle, sees either the whole old file or the whole new one.
class VLPropertyListFile {
public:
    // A file whose new contents are on the disk beside it but not yet in place. Committing renames
    // it over the file; dropping it without a commit removes the temporary file and leaves the
    // file as it was.
    class PendingWrite {
    public:
        ~PendingWrite();
        PendingWrite(const PendingWrite &) = delete;
        PendingWrite &operator=(const PendingWrite &) = delete;

        QString path() const { return targetPath; }
        QString temporaryPath() const { return tempPath; }
        // Puts the new contents in place; on failure the file keeps its old contents.
        bool commit(Error *error = nullptr);

    private:
        friend class VLPropertyListFile;
        PendingWrite(QString targetPath, QString tempPath);
        QString targetPath;
        QString tempPath;
        bool committed = false;
    };

    // The binary property list of a value.
    static std::optional<QByteArray> dataWithPropertyList(const QVariant &value, Error *error = nullptr);
    // The value a property list (binary or XML) holds.
    static std::optional<QVariant> propertyListWithData(const QByteArray &data, Error *error = nullptr);

    // The whole file; a missing file fails with VLFileReadNoSuchFileError.
    static std::optional<QByteArray> readData(const QString &path, Error *error = nullptr);
    // The value the file holds: a file error, or an error of VLPropertyListErrorDomain when the
    // contents are not a property list.
    static std::optional<QVariant> read(const QString &path, Error *error = nullptr);

    // Writes the data beside the file, ready to be put in place.
    static std::unique_ptr<PendingWrite> prepareWrite(const QString &path, const QByteArray &data,
                                                      Error *error = nullptr);
    // Replaces the file with the value's property list.
    static bool write(const QString &path, const QVariant &value, Error *error = nullptr);

    // Removes the temporary files of writes to the file that were never put in place (the process
    // died before the rename) and were last changed at least the given number of seconds ago, so
    // that a write another process may be making right now is left alone. Gives how many it removed.
    static int removeAbandonedWrites(const QString &path, qint64 minimumAgeSeconds = 60);

    // Whether the error is the one of reading a file that does not exist.
    static bool isNoSuchFileError(const Error &error);
};
