/*
 * Checks how values are turned into property list data and back, and how a file is replaced by new
 * contents. The round-trip tests stay in memory, while the others go through files in a temporary
 * folder. A failed call returns an empty or false result and describes the cause in an Error,
 * whose domain and code tell a missing file, damaged contents, an unsupported value and a file
 * system failure apart. Replacing a file takes two steps, prepareWrite() and then commit(), and
 * the target keeps its old contents until the second.
 */
#include "SavedState/VLPropertyListFile.h"

#include "QtPrinters.h"
#include "TempDir.h"

#include <QDateTime>
#include <cmath>
#include <QDir>
#include <QFile>
#include <QPointF>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives the same result as an empty one, so compare with contents
// that are not empty.
QByteArray fileContents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts raw bytes in place without going through VLPropertyListFile, so a test can create damaged
// files. The bytes are flushed when the QFile is destroyed at the end of the function.
void writeContents(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(contents);
}

// Every entry of the folder, hidden ones included.
QStringList folderEntries(const QString &folder)
{
    // Without the Hidden flag a leftover temporary file whose name starts with a dot would go
    // unnoticed.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

TEST(VLPropertyListFile, ValuesReadBackAsWritten)
{
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000123LL, Qt::UTC);
    // Property lists count dates in seconds from the start of 2001 in UTC, so this one is stored
    // as a negative number with a fraction, -31622401.75.
    const QDateTime beforeReferenceDate = QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58, 250), Qt::UTC);
    // The values sit at the edges of the format. 9007199254740993 is 2^53 + 1, which a double
    // would round to 9007199254740992. The text mixes a character that needs a surrogate pair with
    // a control character that XML 1.0 cannot hold. The bytes begin with a zero, so their length
    // is given explicitly.
    const QVariantMap value{
        {QStringLiteral("text"), QStringLiteral("Grüße, 😀 <&> \x01 end")},
        {QStringLiteral("empty text"), QString()},
        {QStringLiteral("yes"), true},
        {QStringLiteral("no"), false},
        {QStringLiteral("negative"), QVariant::fromValue<qlonglong>(-5)},
        {QStringLiteral("large"), QVariant::fromValue<qlonglong>(9007199254740993LL)},
        {QStringLiteral("real"), 0.1},
        {QStringLiteral("data"), QByteArray("\x00\xff\x10", 3)},
        {QStringLiteral("date"), date},
        {QStringLiteral("old date"), beforeReferenceDate},
        {QStringLiteral("list"),
         QVariantList{QVariant::fromValue<qlonglong>(1), QStringLiteral("two"), QVariantList{}}},
        {QStringLiteral("map"), QVariantMap{{QStringLiteral("nested"), QVariantMap{{QStringLiteral("k"), true}}}}},
    };

    Error error;
    const auto data = VLPropertyListFile::dataWithPropertyList(value, &error);
    ASSERT_TRUE(data) << error.localizedFailureReason().toStdString();
    const auto readBack = VLPropertyListFile::propertyListWithData(*data, &error);
    ASSERT_TRUE(readBack) << error.localizedFailureReason().toStdString();
    const QVariantMap map = readBack->toMap();
    // Comparing the keys first makes a lost or added entry stop the test here; the loop below
    // looks up only the keys that were written.
    ASSERT_EQ(map.keys(), value.keys());
    for (auto it = value.cbegin(); it != value.cend(); ++it)
        EXPECT_EQ(map.value(it.key()), it.value()) << "key " << it.key().toStdString();
    // QVariant compares numbers by value across types, so the loop would also accept -5 read back
    // as a double. The type needs its own check.
    EXPECT_EQ(map.value(QStringLiteral("negative")).typeId(), QMetaType::LongLong) << "whole numbers read as qlonglong";
    // Two QDateTime values are equal when they mean the same moment, so a date read back in local
    // time would pass the loop.
    EXPECT_EQ(map.value(QStringLiteral("date")).toDateTime().timeSpec(), Qt::UTC);
}

TEST(VLPropertyListFile, URLsAreWrittenAsTextAndAbsentMapValuesAreLeftOut)
{
    // A null value is dropped when it belongs to a map key. Inside a list it is an error instead,
    // as the next test shows with "root[0]", since leaving it out would shift the elements after
    // it.
    const QVariantMap value{{QStringLiteral("url"), QUrl(QStringLiteral("https://example.com/a b"))},
                            {QStringLiteral("absent"), QVariant()}};
    const auto data = VLPropertyListFile::dataWithPropertyList(value);
    ASSERT_TRUE(data);
    const QVariantMap map = VLPropertyListFile::propertyListWithData(*data)->toMap();
    // The URL comes back as a string in its encoded form, with the space as %20. The extra
    // parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(map, (QVariantMap{{QStringLiteral("url"), QStringLiteral("https://example.com/a%20b")}}));
}

TEST(VLPropertyListFile, ValuesAPropertyListCannotHoldFailTheWriteAndLeaveTheFileAlone)
{
    TempDir folder;
    const QString path = folder.filePath(QStringLiteral("state.plist"));
    writeContents(path, "old contents");
    // Each value is paired with the place the error has to name, where "root" is the outermost
    // value, map keys follow a dot and list positions stand in brackets. ~0ULL is
    // 18446744073709551615, beyond the largest qlonglong, 9223372036854775807.
    const std::pair<QVariant, const char *> cases[] = {
        {QVariantMap{{QStringLiteral("point"), QVariant::fromValue(QPointF(1, 2))}}, "root.point"},
        {QVariantList{QVariant()}, "root[0]"},
        {QVariantMap{{QStringLiteral("n"), QVariant::fromValue<qulonglong>(~0ULL)}}, "root.n"},
        {QVariantMap{{QStringLiteral("nan"), std::nan("")}}, "root.nan"},
        {QVariantMap{{QStringLiteral("far"), QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC)}}, "root.far"},
    };
    for (const auto &[value, where] : cases) {
        // A new Error for each case, so that one left by the case before cannot satisfy the
        // checks.
        Error error;
        EXPECT_FALSE(VLPropertyListFile::write(path, value, &error)) << where;
        EXPECT_EQ(error.domain(), VLPropertyListErrorDomain) << where;
        EXPECT_EQ(error.code(), VLPropertyListErrorUnsupportedValue) << where;
        EXPECT_TRUE(error.localizedFailureReason().contains(QString::fromLatin1(where)))
            << "expected the reason to name " << where << ", it says " << error.localizedFailureReason().toStdString();
        EXPECT_EQ(fileContents(path), QByteArray("old contents")) << where;
    }
    EXPECT_EQ(folderEntries(folder.path()), QStringList{QStringLiteral("state.plist")}) << "no temporary file is left";
}

TEST(VLPropertyListFile, ReadingTellsAMissingFileFromADamagedOne)
{
    TempDir folder;
    Error error;
    EXPECT_FALSE(VLPropertyListFile::read(folder.filePath(QStringLiteral("missing.plist")), &error));
    EXPECT_TRUE(VLPropertyListFile::isNoSuchFileError(error)) << error.domain().toStdString() << " " << error.code();
    EXPECT_EQ(error.userInfoValue(ErrorFilePathKey).toString(), folder.filePath(QStringLiteral("missing.plist")));

    const QByteArray binary =
        *VLPropertyListFile::dataWithPropertyList(QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}});
    // Cutting the binary data in half removes its end, where the trailer tells a reader how to
    // find the objects. An empty file counts as damaged, not as missing.
    const std::pair<QByteArray, const char *> damaged[] = {
        {QByteArray("not a property list"), "text"},
        {QByteArray(), "an empty file"},
        {binary.left(binary.size() / 2), "a cut-off binary property list"},
        {QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key>"), "cut-off XML"},
    };
    for (const auto &[contents, what] : damaged) {
        const QString path = folder.filePath(QStringLiteral("damaged.plist"));
        writeContents(path, contents);
        Error readError;
        EXPECT_FALSE(VLPropertyListFile::read(path, &readError)) << what;
        EXPECT_EQ(readError.domain(), VLPropertyListErrorDomain) << what;
        EXPECT_EQ(readError.code(), VLPropertyListErrorUnreadable) << what;
    }

    // A folder exists but cannot be read as a file, so it is neither missing nor damaged and gets
    // a third kind of error.
    EXPECT_FALSE(VLPropertyListFile::read(folder.path(), &error)) << "a folder";
    EXPECT_EQ(error.domain(), ErrorCocoaDomain);
    EXPECT_EQ(error.code(), VLFileReadUnknownError);
}

TEST(VLPropertyListFile, ReadsTheXMLForm)
{
    TempDir folder;
    const QString path = folder.filePath(QStringLiteral("old.vantrel"));
    // The XML form is recognized from the contents although the file does not end in ".plist".
    // Whole numbers read as qlonglong, just as from the binary form.
    writeContents(path, R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><array><dict><key>isTracking</key><true/><key>$version</key><integer>0</integer>
<key>name</key><string>/Users/me/code</string></dict></array></plist>)");
    const auto value = VLPropertyListFile::read(path);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value,
              QVariant(QVariantList{QVariantMap{{QStringLiteral("isTracking"), true},
                                                {QStringLiteral("$version"), QVariant::fromValue<qlonglong>(0)},
                                                {QStringLiteral("name"), QStringLiteral("/Users/me/code")}}}));
}

// The state of a process killed between writing the new contents and putting them in place: the
// file still holds its whole old contents.
TEST(VLPropertyListFile, AWriteThatIsNotPutInPlaceLeavesTheOldFileReadable)
{
    TempDir folder;
    const QString path = folder.filePath(QStringLiteral("state.plist"));
    ASSERT_TRUE(VLPropertyListFile::write(path, QVariantList{QStringLiteral("old")}));

    const QByteArray newData = *VLPropertyListFile::dataWithPropertyList(QVariantList{QStringLiteral("new")});
    {
        // Leaving this block destroys the pending write without a commit, which stands for the
        // killed process.
        Error error;
        const auto pending = VLPropertyListFile::prepareWrite(path, newData, &error);
        ASSERT_TRUE(pending) << error.localizedDescription().toStdString();
        // Being in the same folder keeps both files on one file system, which a rename needs to
        // replace the target in a single step.
        EXPECT_EQ(QFileInfo(pending->temporaryPath()).absolutePath(), folder.path())
            << "the new contents lie beside the file";
        EXPECT_EQ(fileContents(pending->temporaryPath()), newData);
        EXPECT_EQ(VLPropertyListFile::read(path), QVariant(QVariantList{QStringLiteral("old")}));
    }
    EXPECT_EQ(VLPropertyListFile::read(path), QVariant(QVariantList{QStringLiteral("old")}));
    EXPECT_EQ(folderEntries(folder.path()), QStringList{QStringLiteral("state.plist")})
        << "a dropped write leaves nothing behind";

    // The same data is prepared again, which shows that a dropped write does not stand in the way
    // of a later one.
    const auto pending = VLPropertyListFile::prepareWrite(path, newData);
    ASSERT_TRUE(pending);
    EXPECT_TRUE(pending->commit());
    EXPECT_EQ(VLPropertyListFile::read(path), QVariant(QVariantList{QStringLiteral("new")}));
    // The commit moves the temporary file onto the target, so no second entry remains.
    EXPECT_EQ(folderEntries(folder.path()), QStringList{QStringLiteral("state.plist")});
}

TEST(VLPropertyListFile, AFailedRenameKeepsTheTargetAndRemovesTheNewContents)
{
    TempDir folder;
    // A folder with an entry in it cannot be replaced by a file.
    const QString path = folder.filePath(QStringLiteral("state.plist"));
    // This makes "state.plist" itself a folder. The new contents can still be written beside it,
    // and the failure comes when they are to take its place.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
    Error error;
    EXPECT_FALSE(VLPropertyListFile::write(path, QVariantList{}, &error));
    EXPECT_EQ(error.domain(), ErrorCocoaDomain);
    EXPECT_EQ(error.code(), VLFileWriteUnknownError);
    // The error names the target the caller asked for, not the temporary file, and carries the
    // system's own error underneath.
    EXPECT_EQ(error.userInfoValue(ErrorFilePathKey).toString(), path);
    EXPECT_EQ(error.underlyingError().domain(), ErrorPOSIXDomain);
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(folderEntries(folder.path()), QStringList{QStringLiteral("state.plist")});

    // Missing parent folders are not created on the way; the write fails with the same code as the
    // failed rename.
    EXPECT_FALSE(VLPropertyListFile::write(folder.filePath(QStringLiteral("no/such/folder/state.plist")),
                                           QVariantList{}, &error));
    EXPECT_EQ(error.code(), VLFileWriteUnknownError) << "a missing folder";
}
