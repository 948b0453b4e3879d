/*
 * Checks how the program makes itself the desktop's handler for its link scheme. The text
 * functions are tested as plain input and output, while registration runs on data and config
 * folders inside a temporary directory, so the real user's settings stay untouched. Registration
 * writes a desktop entry below the data folder and merges one line into mimeapps.list in the
 * config folder. A repeated registration must succeed without writing.
 */
#include "AppShell/VLDesktopIntegration.h"

#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives a null string, which compares equal to an empty one.
QString read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void write(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

}  // namespace

TEST(VLDesktopIntegration, MimeAppsGetsTheSchemeHandlerAndKeepsEverythingElse)
{
    const struct {
        const char *name;
        QString before;
        QString after;
    } cases[] = {
        {"no file", QString(),
         QStringLiteral("[Default Applications]\nx-scheme-handler/vantrel-mac=vantrel.desktop\n")},
        {"other sections only", QStringLiteral("[Added Associations]\ntext/plain=editor.desktop\n"),
         QStringLiteral("[Added Associations]\ntext/plain=editor.desktop\n\n[Default Applications]\n"
                        "x-scheme-handler/vantrel-mac=vantrel.desktop\n")},
        {"defaults without ours", QStringLiteral("[Default Applications]\ntext/html=browser.desktop\n[Other]\na=b\n"),
         QStringLiteral(
             "[Default "
             "Applications]\nx-scheme-handler/vantrel-mac=vantrel.desktop\ntext/html=browser.desktop\n[Other]\na=b\n")},
        {"another handler replaced",
         QStringLiteral("[Default Applications]\nx-scheme-handler/vantrel-mac=old.desktop\n"),
         QStringLiteral("[Default Applications]\nx-scheme-handler/vantrel-mac=vantrel.desktop\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VLDesktopIntegration::mimeAppsWithSchemeHandler(c.before), c.after);
    }
}

TEST(VLDesktopIntegration, RegistrationWritesOnlyIntoTheUsersFoldersAndOnce)
{
    TempDir temp;
    const QString data = temp.filePath(QStringLiteral("data"));
    const QString config = temp.filePath(QStringLiteral("config"));
    // This foreign default has to survive: the handler's line goes directly below the section
    // header and the browser's line moves down by one.
    write(config + QStringLiteral("/mimeapps.list"),
          QStringLiteral("[Default Applications]\ntext/html=browser.desktop\n"));
    const QString executable = QStringLiteral("/opt/my apps/bin/Vantrel");

    ASSERT_TRUE(VLDesktopIntegration::registerURLSchemeHandler(executable, data, config));
    const QString entryPath = data + QStringLiteral("/applications/vantrel.desktop");
    const QString entry = read(entryPath);
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=\"/opt/my apps/bin/Vantrel\" %u\n"))) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("MimeType=x-scheme-handler/vantrel-mac;\n")));
    EXPECT_EQ(read(config + QStringLiteral("/mimeapps.list")),
              QStringLiteral(
                  "[Default Applications]\nx-scheme-handler/vantrel-mac=vantrel.desktop\ntext/html=browser.desktop\n"));

    // A second start finds everything in place and leaves the files as they are.
    const QDateTime written = QFileInfo(entryPath).lastModified();
    // Without write permission an attempt to rewrite the entry in place fails for an ordinary
    // user. The time stamp also shows a rewrite where permissions do not stop one, as for root.
    QFile::setPermissions(entryPath, QFileDevice::ReadOwner);
    EXPECT_TRUE(VLDesktopIntegration::registerURLSchemeHandler(executable, data, config));
    EXPECT_EQ(QFileInfo(entryPath).lastModified(), written);
    QFile::setPermissions(entryPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST(VLDesktopIntegration, ExecutablePathsWithShellCharactersAreQuoted)
{
    // Two layers of escaping meet here. Inside the quotes a quote, dollar sign, backtick or
    // backslash gets a backslash, and the entry file's string format then doubles each backslash.
    // So one quote is stored as two backslashes and a quote, and one backslash as four. The
    // percent sign is doubled because a single one starts a field code such as %u.
    const QString entry = VLDesktopIntegration::desktopEntry(QStringLiteral("/tmp/a\"b$c`d\\e%f/Vantrel"));
    EXPECT_TRUE(entry.contains(QStringLiteral("Exec=\"/tmp/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f/Vantrel\" %u\n")))
        << entry.toStdString();
}
