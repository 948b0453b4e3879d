// The real program, started as the user starts it, under the X server that xvfb-run gives this test.

#include "BlankPicture.h"
#include "GitFixture.h"
#include "TempDir.h"
#include "Waiting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTextStream>
#include <QUrl>

#include <gtest/gtest.h>

#include <iostream>

namespace {

const QString launchedLine = QStringLiteral("Finished launching with");
const QString stallLine = QStringLiteral("Event loop pass took");
const QString askedLine = QStringLiteral("Asking whether to add the repository in");
const QString trackingLine = QStringLiteral("We'll start tracking it");

// A user of the program: a home, preferences and runtime folder of its own, and the running
// program's processes with their output.
class ProgramUser {
public:
    ProgramUser()
    {
        for (const char *folder : {"home", "config/Vantrel", "data", "cache", "runtime"})
            QDir().mkpath(temp.filePath(QString::fromLatin1(folder)));
        QFile::setPermissions(temp.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Set-up done, nothing sent anywhere, no fetching from remotes.
        QFile preferences(temp.filePath(QStringLiteral("config/Vantrel/Vantrel.conf")));
        EXPECT_TRUE(preferences.open(QIODevice::WriteOnly));
        preferences.write("[General]\n"
                          "VantrelAppDelegateHasCompletedSetupKey=true\n"
                          "VLHasLaunchedDesktop=true\n"
                          "VLAutomaticallySendUsageDataToVantrel=false\n"
                          "VLUsageStatisticsURL=http://127.0.0.1:9/\n"
                          "VLShouldDisableBackgroundFetching=true\n");
    }

    ~ProgramUser()
    {
        for (QProcess *process : processes) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000)) {
                    process->kill();
                    process->waitForFinished(5000);
                }
            }
            delete process;
        }
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment;
        // The web page of the graph strip runs as root here only with the test's WebEngine flags.
        for (const char *inherited :
             {"PATH", "DISPLAY", "XAUTHORITY", "LANG", "QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_CHROMIUM_FLAGS"}) {
            if (qEnvironmentVariableIsSet(inherited))
                environment.insert(QString::fromLatin1(inherited), qEnvironmentVariable(inherited));
        }
        environment.insert(QStringLiteral("HOME"), temp.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), temp.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), temp.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), temp.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
        environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
        // No session bus: the keyring answers at once that it is not there, and nothing starts one.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        return environment;
    }

    QProcess *start(const QStringList &arguments)
    {
        auto *process = new QProcess;
        process->setProcessEnvironment(environment());
        process->setWorkingDirectory(temp.path());
        process->start(QStringLiteral(VANTREL_PROGRAM), arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        processes.append(process);
        return process;
    }

    // Everything the process wrote to standard error so far.
    QString errors(QProcess *process)
    {
        output[process] += QString::fromLocal8Bit(process->readAllStandardError());
        return output[process];
    }

    bool waitForLine(QProcess *process, const QString &text, double seconds = 60)
    {
        return waitUntil([&] { return errors(process).contains(text); }, seconds);
    }

    TempDir temp;
    QList<QProcess *> processes;
    QHash<QProcess *, QString> output;
};

// The names of the windows on the X server.
QString windowTree()
{
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    xwininfo.waitForFinished(10000);
    return QString::fromLocal8Bit(xwininfo.readAllStandardOutput());
}

bool waitForWindowTitled(const QString &title, double seconds = 60)
{
    return waitUntil([&] { return windowTree().contains(QLatin1Char('"') + title + QLatin1Char('"')); }, seconds);
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The question whether to add a repository: the window titled "Vantrel" that belongs to another
// window (a sheet), not a main window of that title. Empty while there is none.
QString questionWindow()
{
    const QStringList candidates = run(QStringLiteral("xdotool"),
                                       {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral("^Vantrel$")})
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &window : candidates) {
        if (run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_TRANSIENT_FOR")})
                .contains(QStringLiteral("window id")))
            return window;
    }
    return QString();
}

// Says "Add Repository" to the program's questions whether to add a repository, one after another
// as the program asks them, as a person does with the keyboard: the question has the keyboard and
// Cancel as its default button; Tab moves to "Add Repository", the space bar presses it.
bool answerAddRepository(ProgramUser &user, QProcess *program, int count)
{
    for (int answered = 0; answered < count; ++answered) {
        if (!waitUntil([&] { return user.errors(program).count(askedLine) > answered; }, 120))
            return false;
        QString question;
        if (!waitUntil([&] { return !(question = questionWindow()).isEmpty(); }, 60))
            return false;
        run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), question});
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("space")});
        if (!waitUntil([&] { return questionWindow() != question; }, 60))
            return false;
    }
    return true;
}

// Processor time the process has used, in clock ticks.
qint64 processorTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(stat.readAll());
    const QStringList fields = text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

// Waits until the process has used no processor time for half a second.
bool waitUntilIdle(qint64 pid, double seconds)
{
    qint64 last = -2;
    QElapsedTimer quiet;
    return waitUntil(
        [&] {
            const qint64 now = processorTicks(pid);
            if (now != last) {
                last = now;
                quiet.start();
                return false;
            }
            return quiet.elapsed() >= 500;
        },
        seconds);
}

QString makeRepository(const QString &path)
{
    GitFixture::init(path).commit(QStringLiteral("first"),
                                  {{QStringLiteral("README.md"), "# " + QDir(path).dirName().toUtf8() + "\n"}});
    return path;
}

// A repository of `count` committed files in folders of 1,000; the index is built in one pass.
QString makeLargeRepository(const QString &path, int count)
{
    const GitFixture repository = GitFixture::init(path);
    const QString blob =
        repository.gitWithInput({QStringLiteral("hash-object"), QStringLiteral("-w"), QStringLiteral("--stdin")}, "x\n")
            .text();
    QByteArray indexInfo;
    for (int i = 0; i < count; ++i) {
        const QString relative = QStringLiteral("folder%1/file%2.txt").arg(i / 1000).arg(i);
        if (i % 1000 == 0)
            QDir().mkpath(repository.filePath(QStringLiteral("folder%1").arg(i / 1000)));
        QFile file(repository.filePath(relative));
        if (file.open(QIODevice::WriteOnly))
            file.write("x\n");
        indexInfo += "100644 " + blob.toLatin1() + '\t' + relative.toUtf8() + '\n';
    }
    repository.gitWithInput({QStringLiteral("update-index"), QStringLiteral("--add"), QStringLiteral("--index-info")},
                            indexInfo);
    repository.git(
        {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("many files")});
    return path;
}

}  // namespace

TEST(VantrelProgram, ASecondStartHandsItsLinkToTheRunningProgramAndEnds)
{
    ProgramUser user;
    const QString website = makeRepository(user.temp.filePath(QStringLiteral("projects/website")));
    const QString notes = makeRepository(user.temp.filePath(QStringLiteral("projects/notes")));
    QProcess *first = user.start({website, notes});
    ASSERT_TRUE(user.waitForLine(first, launchedLine)) << user.errors(first).toStdString();
    // Folders given at start are not tracked before the person says so, as for a link.
    ASSERT_TRUE(user.waitForLine(first, askedLine)) << user.errors(first).toStdString();
    EXPECT_FALSE(user.errors(first).contains(trackingLine));
    ASSERT_TRUE(answerAddRepository(user, first, 2)) << windowTree().toStdString();
    ASSERT_TRUE(waitForWindowTitled(QStringLiteral("notes"))) << windowTree().toStdString();

    // The link as a browser hands it over: the whole path escaped.
    const QString link =
        QStringLiteral("vantrel-mac://openRepo/") + QString::fromLatin1(QUrl::toPercentEncoding(website));
    QProcess *second = user.start({link});
    ASSERT_TRUE(second->waitForFinished(20000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_FALSE(user.errors(second).contains(launchedLine)) << "the second start opened no window of its own";
    EXPECT_TRUE(waitForWindowTitled(QStringLiteral("website")))
        << windowTree().toStdString() << user.errors(first).toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST(VantrelProgram, TheLauncherOpensATrackedFolderWhoseNameHoldsLinkCharactersInTheRunningProgram)
{
    ProgramUser user;
    const QString odd = makeRepository(user.temp.filePath(QStringLiteral("projects/a&b=c%2Fd")));
    const QString notes = makeRepository(user.temp.filePath(QStringLiteral("projects/notes")));
    QProcess *program = user.start({odd, notes});
    ASSERT_TRUE(user.waitForLine(program, launchedLine)) << user.errors(program).toStdString();
    ASSERT_TRUE(answerAddRepository(user, program, 2)) << windowTree().toStdString();
    ASSERT_TRUE(waitForWindowTitled(QStringLiteral("notes"))) << windowTree().toStdString();

    // The real launcher, from a terminal in the folder's parent: it starts the program with the
    // folder's link, and that start hands it to the running one.
    QProcess launcher;
    launcher.setProcessEnvironment(user.environment());
    launcher.setWorkingDirectory(user.temp.filePath(QStringLiteral("projects")));
    launcher.start(QStringLiteral(VANTREL_LAUNCHER), {QStringLiteral("a&b=c%2Fd")});
    ASSERT_TRUE(launcher.waitForFinished(20000));
    EXPECT_EQ(launcher.exitCode(), 0);
    EXPECT_TRUE(waitForWindowTitled(QStringLiteral("a&b=c%2Fd")))
        << windowTree().toStdString() << user.errors(program).toStdString();
}

TEST(VantrelProgram, ALinkToAnUntrackedRepositoryAsksBeforeAddingIt)
{
    ProgramUser user;
    const QString notes = makeRepository(user.temp.filePath(QStringLiteral("projects/notes")));
    const QString stranger = makeRepository(user.temp.filePath(QStringLiteral("downloads/stranger")));
    QProcess *program = user.start({notes});
    ASSERT_TRUE(user.waitForLine(program, launchedLine)) << user.errors(program).toStdString();
    ASSERT_TRUE(answerAddRepository(user, program, 1)) << windowTree().toStdString();
    ASSERT_TRUE(waitForWindowTitled(QStringLiteral("notes"))) << windowTree().toStdString();

    QProcess *second = user.start({QStringLiteral("vantrel-mac://openRepo/") + stranger});
    ASSERT_TRUE(second->waitForFinished(20000));
    // The question is a sheet titled with the program's name, over the window that stays on notes.
    ASSERT_TRUE(waitUntil([] { return !questionWindow().isEmpty(); })) << windowTree().toStdString();
    ASSERT_TRUE(waitUntilIdle(program->processId(), 30));
    EXPECT_TRUE(windowTree().contains(QStringLiteral("\"notes\""))) << "nothing was selected before the answer";

    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString shot = folder + QStringLiteral("/link-asks-to-add-repository.png");
    QProcess import;
    import.start(QStringLiteral("/usr/bin/import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
    ASSERT_TRUE(import.waitForFinished(30000));
    const QImage picture(shot);
    ASSERT_FALSE(picture.isNull()) << shot.toStdString();
    EXPECT_FALSE(isBlankPicture(picture));
}

TEST(VantrelProgram, TheMainWindowWithTwoTrackedRepositories)
{
    ProgramUser user;
    const QString first = makeRepository(user.temp.filePath(QStringLiteral("projects/website")));
    const QString second = makeRepository(user.temp.filePath(QStringLiteral("projects/vantrel-notes")));
    // The selected repository has work in progress, which its screen shows.
    const GitFixture notes(second);
    notes.writeFile(QStringLiteral("README.md"), "# vantrel-notes\n\nNotes from the week, kept in one place.\n");
    notes.writeFile(QStringLiteral("week-50.md"), "- Review the open pull requests\n- Tidy the release checklist\n");

    QProcess *program = user.start({first, second});
    ASSERT_TRUE(user.waitForLine(program, launchedLine)) << user.errors(program).toStdString();
    ASSERT_TRUE(answerAddRepository(user, program, 2)) << windowTree().toStdString();
    // The second folder is tracked last and ends selected.
    ASSERT_TRUE(waitForWindowTitled(QStringLiteral("vantrel-notes"))) << windowTree().toStdString();
    ASSERT_TRUE(waitUntilIdle(program->processId(), 30));

    const QString folder = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString shot = folder + QStringLiteral("/main-window-two-repositories.png");
    QProcess import;
    import.start(QStringLiteral("/usr/bin/import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
    ASSERT_TRUE(import.waitForFinished(30000));
    const QImage picture(shot);
    ASSERT_FALSE(picture.isNull()) << shot.toStdString();
    EXPECT_FALSE(isBlankPicture(picture));
}

TEST(VantrelProgram, FiftyRepositoriesAndOneOf100000FilesAreAllListedAndTheWatchdogReports)
{
    ProgramUser user;
    QStringList folders;
    for (int i = 0; i < 50; ++i)
        folders.append(makeRepository(
            user.temp.filePath(QStringLiteral("projects/repository-%1").arg(i, 2, 10, QLatin1Char('0')))));
    folders.append(makeLargeRepository(user.temp.filePath(QStringLiteral("projects/large")), 100000));

    QProcess *program = user.start(folders);
    ASSERT_TRUE(user.waitForLine(program, launchedLine)) << user.errors(program).toStdString();
    ASSERT_TRUE(answerAddRepository(user, program, int(folders.size()))) << windowTree().toStdString();
    ASSERT_TRUE(waitForWindowTitled(QStringLiteral("large"), 120)) << windowTree().toStdString();
    // The large repository's status and graph are read in the background; wait until all is done.
    ASSERT_TRUE(waitUntilIdle(program->processId(), 120));

    const QString log = user.errors(program);
    const QStringList lines = log.split(QLatin1Char('\n'));
    // Every folder handed over is tracked, each once.
    static const QRegularExpression trackedLine(
        QStringLiteral("lastSeenFilePathURL: (.*?)/? \\}.* We'll start tracking it"));
    QStringList tracked;
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = trackedLine.match(line);
        if (match.hasMatch())
            tracked.append(QDir::cleanPath(match.captured(1)));
    }
    QStringList expected;
    for (const QString &folder : std::as_const(folders))
        expected.append(QDir::cleanPath(folder));
    tracked.sort();
    expected.sort();
    EXPECT_EQ(tracked, expected);

    // The watchdog's report, for the record: each pass over 0.2 s with the log line before it, which
    // says what the program was doing then. How long passes take depends on the machine and what
    // else it runs, so nothing here is judged by it; the application benchmark measures stalls.
    QStringList stalls;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(stallLine))
            stalls.append(lines[i] + QStringLiteral("\n    after: ") + lines.value(i - 1).left(200));
    }
    std::cout << "Watchdog: " << stalls.size() << " passes over 0.2 s" << std::endl;
    for (const QString &stall : std::as_const(stalls))
        std::cout << "  " << stall.toStdString() << std::endl;
}
