#include "AppShell/VLSingleInstance.h"

#include "TempDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

// A later start hands its requests over before it has an application object of its own; the
// running program takes them as it takes those of a start that has one.
TEST(VLSingleInstance, ALaterStartHandsItsRequestsToTheRunningProgramBeforeItMakesAnything)
{
    TempDir temp;
    const QString socketPath = temp.filePath(QStringLiteral("vantrel.socket"));
    const QStringList requests{temp.path(), QStringLiteral("vantrel-mac://openRepo/x")};

    // No running program: nothing answers, at once; nor does a socket file one left behind.
    EXPECT_FALSE(VLSingleInstance::handOffToRunningProgram(socketPath, requests));
    {
        QFile stale(socketPath);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(VLSingleInstance::handOffToRunningProgram(socketPath, requests));
    QFile::remove(socketPath);

    VLSingleInstance running(socketPath);
    ASSERT_FALSE(running.handOffOrListen({}));
    ASSERT_TRUE(running.isListening());
    QList<QStringList> received;
    running.setRequestHandler([&received](const QStringList &handed) { received.append(handed); });

    for (const QStringList &handed : {requests, QStringList()}) {
        // The running program answers from its event loop, which this thread turns meanwhile.
        std::atomic<int> result{-1};
        std::thread later([&] { result = VLSingleInstance::handOffToRunningProgram(socketPath, handed) ? 1 : 0; });
        QDeadlineTimer deadline(10000);
        while (result.load() < 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        later.join();
        EXPECT_EQ(result.load(), 1);
    }
    EXPECT_EQ(received, (QList<QStringList>{requests, QStringList()}));
}
