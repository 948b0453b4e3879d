#include "AppShell/VLSingleInstance.h"

#include "TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

TEST(VLSingleInstance, AStartSendsItsLinksAsTheyAreAndOnlyTheFoldersOfItsOtherArguments)
{
    TempDir temp;
    ASSERT_TRUE(QDir().mkpath(temp.filePath(QStringLiteral("work/project"))));
    ASSERT_TRUE(QDir().mkpath(temp.filePath(QStringLiteral("other"))));
    QFile file(temp.filePath(QStringLiteral("work/notes.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString working = temp.filePath(QStringLiteral("work"));
    const QString link = QStringLiteral("vantrel-mac://openRepo/%2Ftmp%2Fa%20b");

    const struct {
        const char *what;
        QStringList arguments;
        QStringList requests;
    } cases[] = {
        {"nothing", {}, {}},
        {"a link, in any case of its scheme",
         {link, QStringLiteral("VANTREL-MAC://oauth?code=1")},
         {link, QStringLiteral("VANTREL-MAC://oauth?code=1")}},
        {"a folder relative to the working folder",
         {QStringLiteral("project/")},
         {temp.filePath(QStringLiteral("work/project"))}},
        {"a folder given by an absolute path, cleaned",
         {temp.filePath(QStringLiteral("work/project/../../other"))},
         {temp.filePath(QStringLiteral("other"))}},
        {"a file", {QStringLiteral("notes.txt")}, {}},
        {"a path where nothing is", {QStringLiteral("gone")}, {}},
        {"an empty argument", {QString()}, {}},
        {"a mix keeps its order",
         {QStringLiteral("project"), QStringLiteral("notes.txt"), link},
         {temp.filePath(QStringLiteral("work/project")), link}},
    };
    for (const auto &example : cases) {
        SCOPED_TRACE(example.what);
        EXPECT_EQ(VLSingleInstance::requestsForArguments(example.arguments, working), example.requests);
    }
}
