// A libgit2 checkout of 1,000 small Git LFS files through the engine's "lfs" filter, once with one
// long-running "git lfs filter-process" for the repository and once with one git-lfs run per file
// ("git lfs smudge"), the way the filter could run git-lfs.
//
// The repository is made at start in a temporary folder by the git program (git-lfs's filter in the
// repository's own configuration, no user or system configuration). Each iteration removes the
// files (not timed), then checks them out again from the index through libgit2, timed; the
// long-running process is started anew for every iteration, so its start is part of the figure.

#include "GitEngine/VLGitHandles.h"
#include "GitEngine/VLGitLFSFilter.h"

#include <benchmark/benchmark.h>

#include <git2.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int fileCount = 1000;

QString fileName(int index)
{
    return QStringLiteral("file-%1.bin").arg(index, 4, 10, QLatin1Char('0'));
}

bool git(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProgram(QStringLiteral("git"));
    process.setArguments(arguments);
    process.start();
    process.waitForFinished(-1);
    if (process.exitCode() != 0)
        std::fprintf(stderr, "git %s failed: %s\n", qPrintable(arguments.join(u' ')),
                     process.readAllStandardError().constData());
    return process.exitCode() == 0;
}

// The folder of the run, removed at its end.
QTemporaryDir *folder = nullptr;

// The repository of the run: 1,000 small files, each stored through Git LFS.
const QString &repositoryPath()
{
    static const QString path = [] {
        const QString root = folder->path();
        const bool made =
            git(root, {QStringLiteral("init"), QStringLiteral("--quiet"), QStringLiteral("--initial-branch=main")})
            && git(root, {QStringLiteral("lfs"), QStringLiteral("install"), QStringLiteral("--local")})
            && git(root, {QStringLiteral("lfs"), QStringLiteral("track"), QStringLiteral("*.bin")});
        for (int index = 0; made && index < fileCount; ++index) {
            QFile file(QDir(root).filePath(fileName(index)));
            file.open(QIODevice::WriteOnly);
            file.write(QByteArray("small file number ") + QByteArray::number(index) + '\n');
        }
        if (!made || !git(root, {QStringLiteral("add"), QStringLiteral(".")})
            || !git(
                root,
                {QStringLiteral("commit"), QStringLiteral("--quiet"), QStringLiteral("-m"), QStringLiteral("files")}))
            return QString();
        return root;
    }();
    return path;
}

void CheckoutOfSmallGitLFSFiles(benchmark::State &state, VLGitLFSFilter::Strategy strategy)
{
    const QString root = repositoryPath();
    if (root.isEmpty()) {
        state.SkipWithError("the repository could not be made");
        return;
    }
    VLGitLFSFilter::setStrategy(strategy);
    git_repository *repository = nullptr;
    if (git_repository_open(&repository, QFile::encodeName(root).constData()) != 0) {
        state.SkipWithError("the repository could not be opened");
        return;
    }
    VLGitOwned<git_repository> ownedRepository(repository);
    for (auto _ : state) {
        state.PauseTiming();
        VLGitLFSFilter::closeIdleProcesses();
        for (int index = 0; index < fileCount; ++index)
            QFile::remove(QDir(root).filePath(fileName(index)));
        state.ResumeTiming();

        git_checkout_options options;
        git_checkout_options_init(&options, GIT_CHECKOUT_OPTIONS_VERSION);
        options.checkout_strategy = GIT_CHECKOUT_FORCE;
        if (git_checkout_index(repository, nullptr, &options) != 0) {
            state.SkipWithError(git_error_last() ? git_error_last()->message : "the checkout failed");
            return;
        }

        state.PauseTiming();
        QFile check(QDir(root).filePath(fileName(fileCount - 1)));
        if (!check.open(QIODevice::ReadOnly) || !check.readAll().startsWith("small file number")) {
            state.SkipWithError("the checkout did not write the files' content");
            return;
        }
        state.ResumeTiming();
    }
    state.counters["files"] = fileCount;
    VLGitLFSFilter::closeIdleProcesses();
}

}  // namespace

BENCHMARK_CAPTURE(CheckoutOfSmallGitLFSFiles, LongRunningProcess, VLGitLFSFilter::Strategy::LongRunningProcess)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(CheckoutOfSmallGitLFSFiles, ProcessPerFile, VLGitLFSFilter::Strategy::ProcessPerFile)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

int main(int argc, char **argv)
{
    // git reads neither the user's nor the system's configuration.
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    qputenv("GIT_CONFIG_GLOBAL", "/dev/null");
    qputenv("GIT_TERMINAL_PROMPT", "0");
    qputenv("GIT_AUTHOR_NAME", "Bench");
    qputenv("GIT_AUTHOR_EMAIL", "bench@example.com");
    qputenv("GIT_COMMITTER_NAME", "Bench");
    qputenv("GIT_COMMITTER_EMAIL", "bench@example.com");
    qputenv("USE_TEMP_PREFS", "1");
    QCoreApplication application(argc, argv);
    vl_initializeLibgit2();
    if (VLGitLFSFilter::registerFilter() != 0) {
        std::fprintf(stderr, "the lfs filter could not be registered\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/vantrel-lfs-bench.XXXXXX"));
    folder = &temporary;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    VLGitLFSFilter::closeIdleProcesses();
    return 0;
}
