/*
 * Drives the folder lookup through environment variables and checks both the URLs it returns and
 * what it leaves on disk. The variables belong to the whole process, so a test that changes one
 * affects whatever runs after it. The temporary base path also stays the same for the process, so
 * the folder tests clean up what they put there.
 */
#include "Extensions/VLApplicationFolders.h"

#include "QtPrinters.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(VLApplicationFolders, AThrowawayRunKeepsEverythingInOneTemporaryFolder)
{
    // Value and presence are saved apart, because qgetenv() alone does not tell callers plainly
    // whether the variable was set.
    const QByteArray previous = qgetenv("USE_TEMP_APP_SUPPORT_DIR");
    const bool wasSet = qEnvironmentVariableIsSet("USE_TEMP_APP_SUPPORT_DIR");
    qputenv("USE_TEMP_APP_SUPPORT_DIR", "");  // set, with the empty value

    const QUrl base = VLApplicationFolders::applicationSupportDirectoryURL();
    EXPECT_EQ(VLApplicationFolders::applicationSupportDirectoryURL(), base) << "the same folder for the whole process";
    EXPECT_EQ(VLApplicationFolders::cacheDirectoryURL(), base);
    EXPECT_TRUE(base.toLocalFile().startsWith(QDir::tempPath())) << base.toLocalFile().toStdString();
    EXPECT_FALSE(QFileInfo::exists(base.toLocalFile())) << "the base folder is not made by asking for it";

    const QUrl support = VLApplicationFolders::applicationSupportURL();
    EXPECT_EQ(support, QUrl::fromLocalFile(base.toLocalFile() + QStringLiteral("/Vantrel for Mac")));
    EXPECT_TRUE(QFileInfo(support.toLocalFile()).isDir()) << "the application's folder is made with its parents";
    EXPECT_EQ(VLApplicationFolders::applicationCacheURL(), support);

    // The next test puts a file at this same path, which a folder left here would prevent.
    QDir(base.toLocalFile()).removeRecursively();
    if (wasSet)
        qputenv("USE_TEMP_APP_SUPPORT_DIR", previous);
    else
        qunsetenv("USE_TEMP_APP_SUPPORT_DIR");
}

TEST(VLApplicationFolders, AFolderThatCannotBeMadeIsStillNamed)
{
    const bool wasSet = qEnvironmentVariableIsSet("USE_TEMP_APP_SUPPORT_DIR");
    const QByteArray previous = qgetenv("USE_TEMP_APP_SUPPORT_DIR");
    qputenv("USE_TEMP_APP_SUPPORT_DIR", "1");
    const QString base = VLApplicationFolders::applicationSupportDirectoryURL().toLocalFile();
    // A file where the base folder belongs.
    QFile blocker(base);
    // With a plain file at the base path, no folder can be made below it, so the lookup has to
    // return its URL although making the folder fails.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_EQ(VLApplicationFolders::applicationSupportURL(),
              QUrl::fromLocalFile(base + QStringLiteral("/Vantrel for Mac")));
    EXPECT_FALSE(QFileInfo(base).isDir());

    QFile::remove(base);
    if (wasSet)
        qputenv("USE_TEMP_APP_SUPPORT_DIR", previous);
    else
        qunsetenv("USE_TEMP_APP_SUPPORT_DIR");
}

TEST(VLApplicationFolders, TheTestSwitchCountsWithAnyValue)
{
    const QByteArray previous = qgetenv("RUNNING_UNIT_TESTS");
    qputenv("RUNNING_UNIT_TESTS", "");
    EXPECT_TRUE(VLApplicationFolders::isRunningUnitTests());
    // The answer has to change within one process, so it cannot be kept from the first call.
    qunsetenv("RUNNING_UNIT_TESTS");
    EXPECT_FALSE(VLApplicationFolders::isRunningUnitTests());
    qputenv("RUNNING_UNIT_TESTS", previous);
}
