#include "GitEngine/VLTask.h"

#include "QtPrinters.h"
#include "TempDir.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

struct Outcome {
    bool succeeded = false;
    QByteArray output;
    Error error;
};

Outcome runToEnd(const std::shared_ptr<VLTask> &task)
{
    Outcome outcome;
    const std::optional<QByteArray> value =
        task->launchWithScheduler(rx::Scheduler::create()).first(&outcome.succeeded, &outcome.error);
    outcome.output = value.value_or(QByteArray());
    return outcome;
}

std::shared_ptr<VLTask> shell(const QString &script,
                              const std::optional<QMap<QString, QString>> &environment = QMap<QString, QString>())
{
    auto task = VLTask::create(QUrl::fromLocalFile(QStringLiteral("/bin/sh")), {QStringLiteral("-c"), script});
    task->setEnvironmentVariables(environment);
    task->setInputBuffer(VLTaskInputBuffer::nullDeviceBuffer());
    return task;
}

QByteArray joined(const rx::Signal<QByteArray> &chunks)
{
    QByteArray all;
    for (const QByteArray &chunk : chunks.toVector())
        all += chunk;
    return all;
}

}  // namespace

TEST(VLTask, ReportsHowTheChildEnded)
{
    struct Case {
        const char *name;
        const char *script;
        bool succeeds;
        int exitStatus;
        int signal;
        const char *output;
        const char *errorOutput;
    };
    const Case cases[] = {
        {"exit 0 with output", "printf 'out'; exit 0", true, 0, 0, "out", ""},
        {"exit 0 without output", "exit 0", true, 0, 0, "", ""},
        {"exit 1", "printf 'out'; printf 'err' >&2; exit 1", false, 1, 0, "out", "err"},
        {"exit 2 without output", "exit 2", false, 2, 0, "", ""},
        {"killed by a signal", "printf 'partial'; kill -KILL $$", false, 128 + SIGKILL, SIGKILL, "partial", ""},
        {"ended by SIGTERM", "printf 'bye' >&2; kill -TERM $$", false, 128 + SIGTERM, SIGTERM, "", "bye"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto task = shell(QString::fromUtf8(c.script));
        const Outcome outcome = runToEnd(task);
        EXPECT_EQ(task->exitStatus(), c.exitStatus);
        EXPECT_EQ(task->terminationSignal(), c.signal);
        EXPECT_FALSE(task->isRunning());
        ASSERT_EQ(outcome.succeeded, c.succeeds) << "error: " << outcome.error.localizedDescription().toStdString();
        if (c.succeeds) {
            EXPECT_EQ(outcome.output, QByteArray(c.output));
            continue;
        }
        EXPECT_EQ(outcome.error.domain(), VLTaskErrorDomain);
        EXPECT_EQ(outcome.error.code(), VLTaskNonZeroExitStatus);
        EXPECT_EQ(vl_taskFromError(outcome.error), task);
        // No output gives no text at all.
        EXPECT_EQ(outcome.error.userInfoValue(VLTaskOutputString),
                  *c.output ? QVariant(QString::fromUtf8(c.output)) : QVariant());
        EXPECT_EQ(outcome.error.userInfoValue(VLTaskErrorString),
                  *c.errorOutput ? QVariant(QString::fromUtf8(c.errorOutput)) : QVariant());
        if (c.signal != 0) {
            EXPECT_EQ(outcome.error.userInfoValue(VLTaskTerminationSignalKey).toInt(), c.signal);
            EXPECT_TRUE(outcome.error.localizedFailureReason().contains(QStringLiteral("signal %1").arg(c.signal)))
                << "the signal is named: " << outcome.error.localizedFailureReason().toStdString();
        }
    }
}

TEST(VLTask, ArgumentVectorStartsWithTheProgramName)
{
    auto task = VLTask::create(QUrl::fromLocalFile(QStringLiteral("/usr/bin/git")), {QStringLiteral("status")});
    EXPECT_EQ(task->arguments(), (QStringList{QStringLiteral("git"), QStringLiteral("status")}));
    EXPECT_EQ(task->processID(), 0);
}

TEST(VLTask, ChildGetsExactlyTheGivenEnvironment)
{
    struct Case {
        std::optional<QMap<QString, QString>> environment;
        QByteArray expected;
    };
    const Case cases[] = {
        {std::nullopt, QByteArray()},
        {QMap<QString, QString>(), QByteArray()},
        {QMap<QString, QString>{{QStringLiteral("ALPHA"), QStringLiteral("1")},
                                {QStringLiteral("BETA"), QStringLiteral("two words")}},
         QByteArray("ALPHA=1\nBETA=two words\n")},
    };
    qputenv("VANTREL_TEST_LEAK", "must not be inherited");
    for (const Case &c : cases) {
        auto task = VLTask::create(QUrl::fromLocalFile(QStringLiteral("/usr/bin/env")));
        task->setEnvironmentVariables(c.environment);
        const Outcome outcome = runToEnd(task);
        ASSERT_TRUE(outcome.succeeded) << outcome.error.localizedDescription().toStdString();
        EXPECT_EQ(outcome.output, c.expected);
    }
    qunsetenv("VANTREL_TEST_LEAK");
}

TEST(VLTask, StandardInputComesFromTheNullDeviceOrTheBuffer)
{
    auto fromNullDevice = shell(QStringLiteral("cat; echo done"));
    EXPECT_EQ(runToEnd(fromNullDevice).output, QByteArray("done\n")) << "cat reads end of file at once";

    auto threeBytes = VLTaskInputBuffer::create();
    ASSERT_NE(threeBytes, nullptr);
    threeBytes->writeData("abc");
    threeBytes->close();
    auto task = shell(QStringLiteral("cat; echo"));
    task->setInputBuffer(threeBytes);
    EXPECT_EQ(runToEnd(task).output, QByteArray("abc\n"));
}

TEST(VLTask, StandardInputIsFedWhileOutputIsRead)
{
    // cat writes back what it reads; with 4 MB neither direction fits a pipe, so the run only ends
    // when the runner writes and reads at the same time.
    QByteArray input(4 * 1024 * 1024, 'x');
    for (qsizetype i = 0; i < input.size(); i += 997)
        input[i] = char('a' + i % 26);
    auto buffer = VLTaskInputBuffer::create();
    auto task = VLTask::create(QUrl::fromLocalFile(QStringLiteral("/bin/cat")));
    task->setInputBuffer(buffer);
    buffer->writeData(input.left(1024));
    auto run = task->launchWithScheduler(rx::Scheduler::create());
    // The rest arrives while the child already runs.
    buffer->writeData(input.mid(1024));
    buffer->close();
    bool succeeded = false;
    const QByteArray output = run.first(&succeeded).value_or(QByteArray());
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(output.size(), input.size());
    EXPECT_TRUE(output == input) << "the bytes came back unchanged";
}

TEST(VLTask, ChildThatStopsReadingDoesNotHurtTheProgram)
{
    auto buffer = VLTaskInputBuffer::create();
    buffer->writeData(QByteArray(1024 * 1024, 'x'));
    buffer->close();
    auto task = shell(QStringLiteral("head -c 10 >/dev/null; exit 0"));
    task->setInputBuffer(buffer);
    const Outcome outcome = runToEnd(task);
    EXPECT_TRUE(outcome.succeeded) << "a closed pipe is not the program's death (SIGPIPE)";
}

TEST(VLTask, DrainsBothPipesAtOnce)
{
    const qsizetype size = 10 * 1000 * 1000;
    auto task = shell(QStringLiteral("head -c %1 /dev/zero >&2 & head -c %1 /dev/zero; wait").arg(size),
                      QMap<QString, QString>{{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}});
    const Outcome outcome = runToEnd(task);
    ASSERT_TRUE(outcome.succeeded) << outcome.error.localizedDescription().toStdString();
    EXPECT_EQ(outcome.output.size(), size);
    EXPECT_EQ(joined(task->standardErrorSignal()).size(), size);
    EXPECT_EQ(joined(task->standardOutputSignal()).size(), size);
}

TEST(VLTask, OutputIsReplayedToLateSubscribers)
{
    auto task = shell(QStringLiteral("echo one; echo two >&2"));
    ASSERT_TRUE(runToEnd(task).succeeded);
    EXPECT_EQ(joined(task->standardOutputSignal()), QByteArray("one\n"));
    EXPECT_EQ(joined(task->standardErrorSignal()), QByteArray("two\n"));
    EXPECT_TRUE(task->completionSignal().waitUntilCompleted()) << "the completion replays its end";
}

TEST(VLTask, RunsOnceForEverySubscriber)
{
    TempDir folder;
    const QString counter = folder.filePath(QStringLiteral("runs"));
    auto task = shell(QStringLiteral("echo run >> '%1'; echo result").arg(counter));
    auto first = task->launchWithScheduler(rx::Scheduler::create());
    auto second = task->launchWithScheduler(rx::Scheduler::create());
    EXPECT_EQ(first.first().value_or(QByteArray()), QByteArray("result\n"));
    EXPECT_EQ(first.first().value_or(QByteArray()), QByteArray("result\n"));
    EXPECT_EQ(second.first().value_or(QByteArray()), QByteArray("result\n"));
    QFile runs(counter);
    ASSERT_TRUE(runs.open(QIODevice::ReadOnly));
    EXPECT_EQ(runs.readAll(), QByteArray("run\n"));
}

TEST(VLTask, WorkingDirectoryIsTheChildsAlone)
{
    TempDir folder;
    const QString before = QDir::currentPath();
    auto task = VLTask::create(QUrl::fromLocalFile(QStringLiteral("/bin/pwd")));
    task->setCurrentDirectoryURL(QUrl::fromLocalFile(folder.path()));
    const Outcome outcome = runToEnd(task);
    ASSERT_TRUE(outcome.succeeded);
    EXPECT_EQ(QString::fromUtf8(outcome.output).trimmed(), QDir(folder.path()).canonicalPath());
    EXPECT_EQ(QDir::currentPath(), before);
}

TEST(VLTask, SpawnFailuresArePOSIXErrors)
{
    struct Case {
        const char *name;
        QString launchPath;
        std::optional<QString> directory;
    };
    const Case cases[] = {
        {"missing program", QStringLiteral("/nonexistent/program"), std::nullopt},
        {"missing working directory", QStringLiteral("/bin/true"), QStringLiteral("/nonexistent/folder")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto task = VLTask::create(QUrl::fromLocalFile(c.launchPath));
        if (c.directory)
            task->setCurrentDirectoryURL(QUrl::fromLocalFile(*c.directory));
        const Outcome outcome = runToEnd(task);
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_EQ(outcome.error.domain(), ErrorPOSIXDomain);
        EXPECT_EQ(outcome.error.code(), ENOENT);
        EXPECT_FALSE(task->isRunning());
        EXPECT_TRUE(task->completionSignal().waitUntilCompleted()) << "nothing waits for a child that never ran";
    }
}

TEST(VLTask, TerminatingATaskThatNeverRanOnlyMarksIt)
{
    auto task = shell(QStringLiteral("echo ran"));
    Error error;
    EXPECT_TRUE(task->terminate(&error));
    EXPECT_TRUE(task->isCancelled());
    const Outcome outcome = runToEnd(task);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.error.domain(), ErrorPOSIXDomain);
    EXPECT_EQ(outcome.error.code(), ECANCELED);
}

TEST(VLTask, TerminatingEndsTheChildAndItsRun)
{
    struct Case {
        const char *name;
        const char *script;
    };
    // The second child ignores SIGTERM and leaves a grandchild holding the pipes: only SIGKILL to
    // the whole process group ends it.
    const Case cases[] = {
        {"obeys SIGTERM", "echo started; exec sleep 60"},
        {"ignores SIGTERM", "trap '' TERM; echo started; sleep 60 & wait; wait"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto task = shell(QString::fromUtf8(c.script),
                          QMap<QString, QString>{{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}});
        task->setTerminationGracePeriod(0.2);
        std::atomic<bool> started{false};
        task->standardOutputSignal().subscribeNext([&](const QByteArray &) { started = true; });
        auto run = task->launchWithScheduler(rx::Scheduler::create());
        bool succeeded = true;
        Error error;
        std::atomic<bool> ended{false};
        run.subscribe(
            {},
            [&](const Error &e) {
                error = e;
                succeeded = false;
                ended = true;
            },
            [&] { ended = true; });
        ASSERT_TRUE(waitUntil([&] { return started.load(); }));
        EXPECT_TRUE(task->terminate());
        ASSERT_TRUE(waitUntil([&] { return ended.load(); }, 20))
            << "the run must end, or a repository's operations wedge";
        EXPECT_FALSE(succeeded);
        EXPECT_EQ(error.code(), ECANCELED);
        EXPECT_TRUE(task->completionSignal().waitUntilCompleted());
    }
}

TEST(VLTask, TheRunEndsWithTheChildNotWithWhatItLeftBehind)
{
    // The child starts a process that keeps both pipes open and lives on, as a hook's daemon does.
    TempDir temp;
    const QString pidFile = temp.filePath(QStringLiteral("daemon.pid"));
    auto task = shell(QStringLiteral("echo out; echo err >&2; sleep 300 & echo $! > '%1'; exit 0").arg(pidFile),
                      QMap<QString, QString>{{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}});
    const std::shared_ptr<void> stopDaemon(nullptr, [pidFile](void *) {
        QFile file(pidFile);
        const pid_t daemon = file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toInt()) : 0;
        if (daemon > 0)
            ::kill(daemon, SIGKILL);
    });

    std::atomic<bool> ended{false};
    std::optional<QByteArray> output;
    auto run = task->launchWithScheduler(rx::Scheduler::create());
    run.subscribe([&](const QByteArray &value) { output = value; }, [&](const Error &) { ended = true; },
                  [&] { ended = true; });
    ASSERT_TRUE(waitUntil([&] { return ended.load(); }, 30)) << "the run waits for the pipes the daemon holds";
    EXPECT_EQ(output.value_or(QByteArray()), QByteArray("out\n")) << "what the child wrote is all there";
    EXPECT_EQ(joined(task->standardErrorSignal()), QByteArray("err\n"));
    EXPECT_TRUE(task->completionSignal().waitUntilCompleted());
}

TEST(VLTask, ArgumentsThatAreNoTextReachTheChildAsTheyAre)
{
    const QByteArray name("caf\xe9-\xff.txt");
    auto task = VLTask::create(QUrl::fromLocalFile(QStringLiteral("/bin/sh")),
                               QList<QByteArray>{"-c", "printf '%s' \"$1\"", "sh", name});
    task->setEnvironmentVariables(QMap<QString, QString>());
    task->setInputBuffer(VLTaskInputBuffer::nullDeviceBuffer());
    const Outcome outcome = runToEnd(task);
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.output, name);
    EXPECT_EQ(task->arguments().value(4), QString::fromUtf8(name)) << "shown with replacement characters";
}

TEST(VLTask, LaunchCommandFindsProgramsOnThePath)
{
    const auto scheduler = rx::Scheduler::create();
    bool found = false;
    const std::optional<QUrl> sh = VLTask::findLaunchURLForCommand(QStringLiteral("sh"), scheduler).first(&found);
    ASSERT_TRUE(found && sh);
    EXPECT_TRUE(sh->isLocalFile());
    EXPECT_TRUE(QFile::exists(sh->toLocalFile())) << sh->toLocalFile().toStdString();
    EXPECT_FALSE(sh->toLocalFile().contains(u'\n'));

    Error error;
    VLTask::findLaunchURLForCommand(QStringLiteral("vantrel-no-such-command"), scheduler).first(&found, &error);
    EXPECT_FALSE(found);
    EXPECT_EQ(error.domain(), VLTaskErrorDomain);

    const auto echoed =
        VLTask::launchCommand(QStringLiteral("echo"), QUrl::fromLocalFile(QStringLiteral("/nonexistent")),
                              {QStringLiteral("hello")}, scheduler)
            .first(&found);
    EXPECT_TRUE(found);
    EXPECT_EQ(echoed.value_or(QByteArray()), QByteArray("hello\n"));
    const auto fallback =
        VLTask::launchCommand(QStringLiteral("vantrel-no-such-command"),
                              QUrl::fromLocalFile(QStringLiteral("/bin/echo")), {QStringLiteral("fallback")}, scheduler)
            .first(&found);
    EXPECT_TRUE(found);
    EXPECT_EQ(fallback.value_or(QByteArray()), QByteArray("fallback\n"));
}

TEST(VLTask, CredentialsInURLsNeverReachErrorsOrDescriptions)
{
    auto task = shell(QStringLiteral(
        "echo \"fatal: unable to access 'https://ada:s3cret@vantrel.com/ada/notes.git/'\" >&2; exit 128"));
    const Outcome outcome = runToEnd(task);
    const QString errorText = outcome.error.userInfoValue(VLTaskErrorString).toString();
    EXPECT_FALSE(errorText.contains(QStringLiteral("s3cret"))) << errorText.toStdString();
    EXPECT_TRUE(errorText.contains(QStringLiteral("https://***@vantrel.com/ada/notes.git/")))
        << errorText.toStdString();

    auto clone = VLTask::create(
        QUrl::fromLocalFile(QStringLiteral("/usr/bin/git")),
        {QStringLiteral("clone"), QStringLiteral("--"), QStringLiteral("https://tok3n@vantrel.com/a/b.git")});
    EXPECT_FALSE(clone->description().contains(QStringLiteral("tok3n"))) << clone->description().toStdString();
    // Errors keep their task: what it shows of its arguments holds no credential either.
    EXPECT_FALSE(clone->arguments().join(u' ').contains(QStringLiteral("tok3n")))
        << clone->arguments().join(u' ').toStdString();
}
