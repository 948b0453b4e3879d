/*
 * Checks how output from git and git-lfs becomes progress values. For git, text chunks are joined
 * into lines, matched against named steps and turned into one weighted fraction, first with
 * made-up chunks and then with a real clone. For git-lfs, a follower reads records from a file
 * that another process appends to, driven by a virtual clock where timing matters. The last tests
 * cover the life of that file, from its creation for a task to its removal after the run or with a
 * task that never ran.
 */
#include "GitRunSupport.h"

#include "GitEngine/VLGitProgressTracker.h"
#include "GitEngine/VLRepositoryErrors.h"

#include "GitFixture.h"
#include "QtPrinters.h"
#include "TempDir.h"
#include "Waiting.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace {

// The costs add up to 1, so a percentage times its cost is directly that step's share of the
// fraction.
const VLGitProgressTracker::StepCosts fetchCosts{{QStringLiteral("remote: Compressing objects:"), 0.1},
                                                 {QStringLiteral("Receiving objects:"), 0.7},
                                                 {QStringLiteral("Resolving deltas:"), 0.2}};

// toVector blocks until the signal ends, so the values are complete on return. An input that fails
// is reported here as well as by the caller's comparison.
std::vector<double> fractions(const std::vector<QByteArray> &chunks,
                              const VLGitProgressTracker::StepCosts &costs = fetchCosts)
{
    bool succeeded = false;
    const std::vector<double> values =
        VLGitProgressTracker::trackProgressWithDataSignal(rx::Signal<QByteArray>::fromValues(chunks), costs)
            .toVector(&succeeded);
    EXPECT_TRUE(succeeded);
    return values;
}

std::string text(const std::vector<double> &values)
{
    std::string result = "[";
    for (const double value : values)
        result += " " + std::to_string(value);
    return result + " ]";
}

// The file is opened and closed on each call, so the bytes have reached it before the follower's
// next read. An ASSERT in here leaves only this helper, not the calling test.
void appendToFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(bytes);
}

}  // namespace

TEST(VLGitProgressTracker, TurnsGitsProgressLinesIntoOneFraction)
{
    struct Case {
        const char *name;
        std::vector<QByteArray> chunks;
        std::vector<double> expected;
        // Cases that give no costs of their own use those of a fetch.
        VLGitProgressTracker::StepCosts costs = fetchCosts;
    };
    // A step counts in full once another one follows it: half of 0.1 is 0.05, then 0.1 + 0.1 * 0.7
    // = 0.17, then 0.1 + 0.7 + 0.2 = 1. A step never seen adds nothing, so receiving 10% alone
    // gives 0.07. Costs of 1 and 3 are divided by their sum, which makes the first worth 0.25. A
    // returning step is added again, so the fraction can pass 1. An unchanged fraction is not sent
    // a second time.
    const Case cases[] = {
        {"one step after another",
         {"remote: Compressing objects: 50% (1/2)\n", "Receiving objects: 10% (1/10)\n",
          "Resolving deltas: 100% (5/5), done.\n"},
         {0.05, 0.17, 1.0}},
        {"lines that name no step", {"Cloning into 'notes'...\nremote: Enumerating objects: 5, done.\n"}, {0.0}},
        {"no line at all", {}, {}},
        {"the same percentage twice", {"Receiving objects: 10% (1/10)\n", "Receiving objects: 10% (1/10)\n"}, {0.07}},
        {"a step name without a number", {"Receiving objects:\n"}, {0.0}},
        {"names match at the start of the line only",
         {"remote: Receiving objects: 50%\n"},
         {0.0},
         {{QStringLiteral("Receiving objects:"), 1}}},
        {"letter case and leading blanks do not matter", {"   RECEIVING OBJECTS:  50% (5/10)\n"}, {0.35}},
        {"shares of their sum",
         {"a: 100%\n", "b: 100%\n"},
         {0.25, 1.0},
         {{QStringLiteral("a:"), 1}, {QStringLiteral("b:"), 3}}},
        {"a step that comes back counts again",
         {"a: 100%\n", "b: 100%\n", "a: 100%\n", "b: 50%\n"},
         {0.5, 1.0, 1.5, 1.75},
         {{QStringLiteral("a:"), 1}, {QStringLiteral("b:"), 1}}},
        {"a lower percentage lowers the fraction",
         {"Receiving objects: 50%\n", "Receiving objects: 20%\n"},
         {0.35, 0.14}},
        {"updates rewritten in place with CR",
         {"Receiving objects:  10% (1/10)\rReceiving objects:  20% (2/10)\r"},
         {0.07, 0.14}},
        // A read may end inside a line; the line counts once it is whole.
        {"a line split between reads",
         {"Receiving objects:  4", "5% (45/100)\r", "Receiving objects:  50% (50/100)\r"},
         {0.315, 0.35}},
        {"a last line without its end", {"Receiving objects:  50%"}, {0.35}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> values = fractions(c.chunks, c.costs);
        // Has to stop the test on a mismatch, since the loop indexes both vectors by the same
        // position.
        ASSERT_EQ(values.size(), c.expected.size()) << "got " << text(values);
        for (size_t index = 0; index < values.size(); ++index)
            EXPECT_NEAR(values[index], c.expected[index], 1e-9) << "got " << text(values);
    }
}

// One good line comes before the error, so the failure has to get through a tracker that is
// already at work, with domain and code unchanged.
TEST(VLGitProgressTracker, PassesTheDataSignalsFailureOn)
{
    const Error failure(QStringLiteral("Test"), 5);
    Error error;
    const bool completed =
        VLGitProgressTracker::trackProgressWithDataSignal(
            rx::Signal<QByteArray>::just("Receiving objects: 10%\n").concat(rx::Signal<QByteArray>::error(failure)),
            fetchCosts)
            .waitUntilCompleted(&error);
    EXPECT_FALSE(completed);
    EXPECT_EQ(error, failure);
}

// The clone asks for --progress because git otherwise reports progress only when its error output
// is a terminal.
TEST(VLGitProgressTracker, ARealCloneReportsRisingProgress)
{
    TempDir folder;
    GitFixture source = GitFixture::init(folder.filePath(QStringLiteral("source")));
    // Versions of a file that differ a little, so that the pack holds deltas to resolve.
    QByteArray contents;
    for (int line = 0; line < 400; ++line)
        contents += "line " + QByteArray::number(line) + " of the notes, long enough to be worth a delta\n";
    for (int version = 0; version < 12; ++version) {
        contents.replace(QByteArray("line ") + QByteArray::number(version * 30),
                         QByteArray("LINE ") + QByteArray::number(version * 30));
        source.commit(QStringLiteral("version %1").arg(version),
                      {{QStringLiteral("notes.txt"), contents}, {QStringLiteral("copy.txt"), contents}});
    }
    GitFixture::init(folder.filePath(QStringLiteral("remote.git")), true);
    source.git({QStringLiteral("push"), QStringLiteral("--quiet"), folder.filePath(QStringLiteral("remote.git")),
                QStringLiteral("main")});

    // file:// makes git transfer a pack (and report it) instead of copying the folder.
    const auto task =
        gitTask(folder.path(),
                {QStringLiteral("clone"), QStringLiteral("--progress"), QStringLiteral("--"),
                 QStringLiteral("file://") + folder.filePath(QStringLiteral("remote.git")), QStringLiteral("copy")});
    // The task gets a scheduler of its own, because toVector blocks the test's thread until the
    // run is over. The error is reparsed so that a failed clone is described by git's message in
    // the assertion below.
    const rx::Signal<QByteArray> run =
        task->launchWithScheduler(rx::Scheduler::create()).catchError([](const Error &error) {
            return VLRepositoryErrors::reparsedErrorFromGitError<QByteArray>(error, nullptr);
        });
    bool succeeded = false;
    Error error;
    const std::vector<double> values =
        VLGitProgressTracker::trackProgressOfRun(task, run, fetchCosts).toVector(&succeeded, &error);
    ASSERT_TRUE(succeeded) << error.localizedDescription().toStdString() << " " << vl_rawOutput(error).toStdString();
    // Also guards the calls of front() and back() further down, which need a value.
    ASSERT_GE(values.size(), 3u) << "git reported its steps: " << text(values);
    // Strictly greater is possible because the tracker leaves out repeated fractions.
    for (size_t index = 1; index < values.size(); ++index)
        EXPECT_GT(values[index], values[index - 1]) << "the fractions rise: " << text(values);
    EXPECT_GE(values.front(), 0.0);
    // Reaching 1 takes all three steps, since one that git had not reported would be missing from
    // the sum. This is why the pack needs deltas.
    EXPECT_NEAR(values.back(), 1.0, 1e-9) << "every step finished: " << text(values);
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("copy/notes.txt"))));
}

TEST(VLGitLFSProgress, ReadsRecordsFromAGrowingFile)
{
    TempDir folder;
    const QString path = folder.filePath(QStringLiteral("progress"));
    // Appending nothing creates the file, so the follower finds one when it starts.
    appendToFile(path, QByteArray());
    // Time passes only when the test advances it, so reads happen at known moments and no real
    // waiting is needed.
    auto scheduler = std::make_shared<rx::TestScheduler>();
    std::vector<VLGitLFSProgress> records;
    bool ended = false;
    rx::ScopedDisposable subscription(
        VLGitProgressTracker::progressFromGitLFSWithFileAtPath(path, scheduler)
            .subscribe([&](const VLGitLFSProgress &record) { records.push_back(record); }, {}, [&] { ended = true; }));
    // One interval gives the follower one read, which sees exactly what was appended since the
    // last.
    auto readAfterAppending = [&](const QByteArray &bytes) {
        appendToFile(path, bytes);
        scheduler->advanceBy(VLGitProgressTracker::tailInterval);
    };

    // The first half has to be kept until its line end arrives. Together the two appends read
    // "download 1/2 10/20 a.bin": file 1 of 2 with 10 of 20 bytes, a progress of 0.5.
    readAfterAppending("download 1/2 10");
    EXPECT_TRUE(records.empty()) << "half a line is no record";
    readAfterAppending("/20 a.bin\n");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], VLGitLFSProgress(QStringLiteral("a.bin"), 1, 2, 10, 20));
    EXPECT_DOUBLE_EQ(records[0].progress(), 0.5);

    readAfterAppending("this is not a progress line\n");
    EXPECT_EQ(records.size(), 1u);
    // Two records in one read give a single value, the later one, as the older is already out of
    // date. The name is the rest of the line, blanks included.
    readAfterAppending("download 1/2 20/20 a.bin\ndownload 2/2 3/30 with space.bin\n");
    ASSERT_EQ(records.size(), 2u) << "the last line of a read counts";
    EXPECT_EQ(records[1], VLGitLFSProgress(QStringLiteral("with space.bin"), 2, 2, 3, 30));
    scheduler->advanceBy(10 * VLGitProgressTracker::tailInterval);
    EXPECT_EQ(records.size(), 2u) << "nothing new, nothing sent";
    EXPECT_FALSE(ended) << "the follower never ends by itself";
    // The withdrawn read still waits in the virtual clock's queue until the clock passes it.
    subscription.reset();
    scheduler->run();
}

// The two layers differ: the record signal completes without values, while the file follower
// beneath reports the system's error code. Nobody advances the virtual clock here, so both
// outcomes have to arrive without a scheduled read.
TEST(VLGitLFSProgress, AFileThatCannotBeReadEndsTheRecordsQuietly)
{
    auto scheduler = std::make_shared<rx::TestScheduler>();
    bool succeeded = false;
    const auto records =
        VLGitProgressTracker::progressFromGitLFSWithFileAtPath(QStringLiteral("/nonexistent/progress"), scheduler)
            .toVector(&succeeded);
    EXPECT_TRUE(succeeded);
    EXPECT_TRUE(records.empty());

    Error error;
    EXPECT_FALSE(
        VLGitProgressTracker::tailFileAtURL(QUrl::fromLocalFile(QStringLiteral("/nonexistent/progress")), scheduler)
            .waitUntilCompleted(&error));
    EXPECT_EQ(error.code(), ENOENT);
}

// Zero of zero bytes has no fraction. A caller has to test the result with isfinite before showing
// it, because neither 0 nor 1 is returned for this case.
TEST(VLGitLFSProgress, AnEmptyFileSizeGivesNoProgressInformation)
{
    EXPECT_FALSE(std::isfinite(VLGitLFSProgress(QStringLiteral("empty.bin"), 1, 1, 0, 0).progress()));
}

TEST(VLGitLFSProgress, ATaskReportsThroughItsOwnProgressFile)
{
    // The shell's test command fails when the variable or the file is missing, and && then skips
    // the echo. The task's success therefore proves that the child was given a path to an existing
    // file.
    auto task = VLTask::create(
        QUrl::fromLocalFile(QStringLiteral("/bin/sh")),
        {QStringLiteral("-c"),
         QStringLiteral("test -f \"$GIT_LFS_PROGRESS\" && echo 'download 1/1 5/10 big.bin' >> \"$GIT_LFS_PROGRESS\"")});
    // Set before tracking starts, to show that the progress variable is added to the environment
    // and does not replace it.
    task->setEnvironmentVariables(QMap<QString, QString>{{QStringLiteral("KEPT"), QStringLiteral("yes")}});
    // The call itself creates the file and sets the variable, before anyone subscribes or
    // launches. This is why the path can be read from the task on the next line.
    const rx::Signal<VLGitLFSProgress> progress = VLGitProgressTracker::trackGitLFSProgressWithTask(task);
    const QString path = task->environmentVariables()->value(QStringLiteral("GIT_LFS_PROGRESS"));
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("Vantrel-git-lfs-progress.")))
        << path.toStdString();
    EXPECT_EQ(task->environmentVariables()->value(QStringLiteral("KEPT")), QStringLiteral("yes"));
    EXPECT_TRUE(QFileInfo::exists(path));

    bool ended = false;
    std::mutex mutex;
    std::vector<VLGitLFSProgress> records;
    rx::ScopedDisposable subscription(progress.subscribe(
        [&](const VLGitLFSProgress &record) {
            // Records may arrive on another thread than the test's, so both the callback and the
            // final comparison take the lock.
            std::lock_guard lock(mutex);
            records.push_back(record);
        },
        {}, [&] { ended = true; }));
    bool succeeded = false;
    // Launched only after the subscription is in place. The child writes one line and exits at
    // once, so the record depends on a last read after the exit.
    task->launchWithScheduler(rx::Scheduler::create()).first(&succeeded);
    EXPECT_TRUE(succeeded) << "the child found its progress file";
    EXPECT_TRUE(waitUntil([&] { return ended; })) << "the records end once the child has exited";
    std::lock_guard lock(mutex);
    EXPECT_EQ(records, std::vector<VLGitLFSProgress>({VLGitLFSProgress(QStringLiteral("big.bin"), 1, 1, 5, 10)}))
        << "what the child wrote just before it exited is read";
    EXPECT_FALSE(QFileInfo::exists(path)) << "the progress file is gone";
}

TEST(VLGitLFSProgress, ATaskThatNeverRunsTakesItsProgressFileAlong)
{
    // Declared outside the inner scope so that the path can still be checked after the task is
    // gone.
    QString path;
    {
        auto task = VLTask::create(QUrl::fromLocalFile(QStringLiteral("/bin/true")));
        // Nobody subscribes to the returned signal and the task is never launched, so no end of a
        // run can remove the file. Leaving the scope releases the task, and the file has to go
        // with it.
        VLGitProgressTracker::trackGitLFSProgressWithTask(task);
        path = task->environmentVariables()->value(QStringLiteral("GIT_LFS_PROGRESS"));
        EXPECT_TRUE(QFileInfo::exists(path));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}
