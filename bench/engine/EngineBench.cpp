// The git engine's reads against the git program doing the same work: the working-directory status
// of a large work tree, of one whose index has stale stat data and of one large rewritten file, the
// first page of a commit walk on a short and a long history, ahead/behind with the merge base, and
// the patch of a large file and its text diff model. Each figure is printed beside git's time as a
// ratio at the end of the run.
//
// The repositories come from bench/run-engine.sh, which makes them in a temporary folder and names
// them in the environment:
//   VANTREL_BENCH_WORKTREE       a work tree of many files in nested folders, with changes
//   VANTREL_BENCH_SHORT_HISTORY  a linear history of a thousand commits
//   VANTREL_BENCH_LONG_HISTORY   a linear history of a hundred thousand commits, with the branches
//                                "ahead" and "behind" forked from it
//   VANTREL_BENCH_PATCH_REPO     a repository whose "big.txt" has changes spread over the file
//   VANTREL_BENCH_STALE_WORKTREE a work tree whose index has stale stat data for every file (the
//                                files were touched after the index was written), with a copy of
//                                that index in ".git/index.stale" that each side starts from
//   VANTREL_BENCH_REWRITE_REPO   a repository with one large file rewritten in the work tree
// A benchmark whose repository is not named is skipped.
//
// Every engine figure is taken as the application works: a new connection per operation, which
// opens the repository (and reads the index where the operation needs it); the walk is measured
// on an open repository as well, to show that its own cost does not depend on the history.

#include "Diff/VLTextDiffViewModel.h"
#include "GitEngine/VLGitConnection.h"
#include "GitEngine/VLRepository.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char **environ;

namespace {

QString repositoryPath(const char *variable)
{
    return qEnvironmentVariable(variable);
}

VLRepositoryPtr repositoryAt(const QString &path)
{
    static std::map<QString, VLRepositoryPtr> repositories;
    auto &repository = repositories[path];
    if (!repository)
        repository = VLRepository::create(QUrl::fromLocalFile(path));
    return repository;
}

// The peak resident memory of this process since the last reset, in bytes (VmHWM).
long peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) * 1024;
    }
    return 0;
}

void resetPeakResident()
{
    // Writing 5 resets the peak to the current size (Linux 4.0 and later).
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs git in the folder with the arguments, output discarded; returns the child's peak memory in
// bytes, or -1 when it failed.
long runGit(const QString &folder, const std::vector<std::string> &arguments)
{
    std::vector<std::string> argv{"git", "-C", folder.toStdString()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char *> pointers;
    for (std::string &argument : argv)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "git", &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return usage.ru_maxrss * 1024;
}

template <class T>
bool wait(const rx::Signal<T> &signal, benchmark::State &state)
{
    Error error;
    if (signal.waitUntilCompleted(&error))
        return true;
    state.SkipWithError(error.localizedDescription().toStdString().c_str());
    return false;
}

bool haveRepository(const QString &path, benchmark::State &state)
{
    if (path.isEmpty())
        state.SkipWithError("repository not given (run bench/run-engine.sh)");
    return !path.isEmpty();
}

// ---- Status with untracked files

bool engineStatus(const VLRepositoryPtr &repository, benchmark::State &state)
{
    if (!VLGitConnection::create(repository)->currentStatus().first()) {
        state.SkipWithError("the status failed");
        return false;
    }
    return true;
}

bool gitStatus(const QString &path, benchmark::State &state)
{
    if (runGit(
            path,
            {"-c", "core.untrackedCache=true", "-c", "status.showUntrackedFiles=all", "status", "--porcelain=v2", "-z"})
        < 0) {
        state.SkipWithError("git status failed");
        return false;
    }
    return true;
}

template <class Work>
void timeFirstThenLoop(benchmark::State &state, const Work &work);

// The status of the repository the variable names, again and again; the first one, which opens the
// repository and reads its index while nothing is cached yet (as when a repository is opened), is
// the counter "first_ms".
void engineStatusLoop(benchmark::State &state, const char *variable)
{
    const QString path = repositoryPath(variable);
    if (!haveRepository(path, state))
        return;
    const auto repository = repositoryAt(path);
    timeFirstThenLoop(state, [&] { return engineStatus(repository, state); });
}

void gitStatusLoop(benchmark::State &state, const char *variable)
{
    const QString path = repositoryPath(variable);
    if (!haveRepository(path, state))
        return;
    timeFirstThenLoop(state, [&] { return gitStatus(path, state); });
}

void Status_Vantrel(benchmark::State &state)
{
    engineStatusLoop(state, "VANTREL_BENCH_WORKTREE");
}
void Status_Git(benchmark::State &state)
{
    gitStatusLoop(state, "VANTREL_BENCH_WORKTREE");
}

// ---- Status on an index with stale stat data: each side starts from the stale index, and its
// first status reads every file (and refreshes the index, where it does); the figure is the
// average over the run, the first status alone is the counter "first_ms".

bool restoreStaleIndex(const QString &path, benchmark::State &state)
{
    const QString index = path + QStringLiteral("/.git/index");
    QFile::remove(index);
    if (!QFile::copy(index + QStringLiteral(".stale"), index)) {
        state.SkipWithError("no .git/index.stale to start from");
        return false;
    }
    return true;
}

template <class Work>
void timeFirstThenLoop(benchmark::State &state, const Work &work)
{
    const auto start = std::chrono::steady_clock::now();
    if (!work())
        return;
    state.counters["first_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (auto _ : state) {
        if (!work())
            return;
    }
}

void StaleIndex_Vantrel(benchmark::State &state)
{
    const QString path = repositoryPath("VANTREL_BENCH_STALE_WORKTREE");
    if (!haveRepository(path, state) || !restoreStaleIndex(path, state))
        return;
    const auto repository = repositoryAt(path);
    timeFirstThenLoop(state, [&] { return engineStatus(repository, state); });
}

void StaleIndex_Git(benchmark::State &state)
{
    const QString path = repositoryPath("VANTREL_BENCH_STALE_WORKTREE");
    if (!haveRepository(path, state) || !restoreStaleIndex(path, state))
        return;
    timeFirstThenLoop(state, [&] { return gitStatus(path, state); });
}

// ---- Status with one large rewritten file

void RewrittenFile_Vantrel(benchmark::State &state)
{
    engineStatusLoop(state, "VANTREL_BENCH_REWRITE_REPO");
}
void RewrittenFile_Git(benchmark::State &state)
{
    gitStatusLoop(state, "VANTREL_BENCH_REWRITE_REPO");
}

// ---- The first page of a commit walk

rx::Signal<VLGitOID> firstPage(const VLGitConnectionPtr &connection)
{
    return connection->HEADCommit()
        .flattenMap([connection](const VLGitCommitHandle &head) {
            return connection->uniqueCommitsFromOID(VLGitOID(*git_commit_id(head.get())), std::nullopt, true);
        })
        .take(50)
        .map([](const VLGitCommitHandle &commit) { return VLGitOID(*git_commit_id(commit.get())); });
}

// As the application walks: a new connection, which opens the repository, for every page.
void walkFirstPage(benchmark::State &state, const char *variable)
{
    const QString path = repositoryPath(variable);
    if (!haveRepository(path, state))
        return;
    const auto repository = repositoryAt(path);
    for (auto _ : state) {
        if (!wait(firstPage(VLGitConnection::create(repository)), state))
            return;
    }
}

// The walk alone, on a connection whose repository is open already.
void walkFirstPageOnOpenRepository(benchmark::State &state, const char *variable)
{
    const QString path = repositoryPath(variable);
    if (!haveRepository(path, state))
        return;
    const auto connection = VLGitConnection::create(repositoryAt(path));
    if (!wait(connection->repositoryHandle(), state))
        return;
    for (auto _ : state) {
        if (!wait(firstPage(connection), state))
            return;
    }
}

void gitLogFirstPage(benchmark::State &state, const char *variable)
{
    const QString path = repositoryPath(variable);
    if (!haveRepository(path, state))
        return;
    for (auto _ : state) {
        if (runGit(path, {"log", "-n", "50", "--format=%H"}) < 0) {
            state.SkipWithError("git log failed");
            return;
        }
    }
}

void WalkShortHistory_Vantrel(benchmark::State &state)
{
    walkFirstPage(state, "VANTREL_BENCH_SHORT_HISTORY");
}
void WalkShortHistory_Git(benchmark::State &state)
{
    gitLogFirstPage(state, "VANTREL_BENCH_SHORT_HISTORY");
}
void WalkLongHistory_Vantrel(benchmark::State &state)
{
    walkFirstPage(state, "VANTREL_BENCH_LONG_HISTORY");
}
void WalkLongHistory_Git(benchmark::State &state)
{
    gitLogFirstPage(state, "VANTREL_BENCH_LONG_HISTORY");
}
void WalkOnlyShortHistory_Vantrel(benchmark::State &state)
{
    walkFirstPageOnOpenRepository(state, "VANTREL_BENCH_SHORT_HISTORY");
}
void WalkOnlyLongHistory_Vantrel(benchmark::State &state)
{
    walkFirstPageOnOpenRepository(state, "VANTREL_BENCH_LONG_HISTORY");
}

// ---- Ahead/behind and the merge base

void AheadBehind_Vantrel(benchmark::State &state)
{
    const QString path = repositoryPath("VANTREL_BENCH_LONG_HISTORY");
    if (!haveRepository(path, state))
        return;
    const auto repository = repositoryAt(path);
    for (auto _ : state) {
        const auto connection = VLGitConnection::create(repository);
        const auto ahead = connection->branchWithName(QStringLiteral("ahead"));
        const auto behind = connection->branchWithName(QStringLiteral("behind"));
        const auto counts =
            rx::zip(ahead, behind).flattenMap([connection](const std::tuple<VLGitBranch, VLGitBranch> &branches) {
                const VLGitOID a = *std::get<0>(branches).targetOID();
                const VLGitOID b = *std::get<1>(branches).targetOID();
                return connection->calculateAheadAndBehindForOID(a, b).flattenMap(
                    [connection, a, b](const std::pair<size_t, size_t> &) {
                        return connection->mergeBaseBetweenFirstOID(a, b).map(
                            [](const VLGitCommitHandle &) { return 0; });
                    });
            });
        if (!wait(counts, state))
            return;
    }
}

void AheadBehind_Git(benchmark::State &state)
{
    const QString path = repositoryPath("VANTREL_BENCH_LONG_HISTORY");
    if (!haveRepository(path, state))
        return;
    for (auto _ : state) {
        if (runGit(path, {"rev-list", "--left-right", "--count", "ahead...behind"}) < 0) {
            state.SkipWithError("git rev-list failed");
            return;
        }
    }
}

// ---- The patch of a large file

// The patch of the work tree's change to big.txt, as the changes pane makes it.
rx::Signal<VLGitPatchHandle> bigFilePatches(const VLGitConnectionPtr &connection)
{
    return connection->fetchDiffForLocalChangesToPath(QStringLiteral("big.txt"))
        .flattenMap([connection](const VLGitDiffHandle &diff) { return connection->diffDeltasForDiff(diff); })
        .flattenMap([connection](const VLGitDiffDelta &delta) { return connection->diffPatchFromDiffDelta(delta); });
}

void Patch_Vantrel(benchmark::State &state)
{
    const QString path = repositoryPath("VANTREL_BENCH_PATCH_REPO");
    if (!haveRepository(path, state))
        return;
    const auto repository = repositoryAt(path);
    long peak = 0;
    size_t hunks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeakResident();
        const long before = peakResidentBytes();
        state.ResumeTiming();
        const auto connection = VLGitConnection::create(repository);
        const auto patch = bigFilePatches(connection).map([](const VLGitPatchHandle &handle) {
            size_t context = 0, additions = 0, deletions = 0;
            git_patch_line_stats(&context, &additions, &deletions, handle.get());
            return git_patch_num_hunks(handle.get());
        });
        const auto counts = patch.toVector();
        if (counts.size() != 1) {
            state.SkipWithError("no patch");
            return;
        }
        hunks = counts.front();
        state.PauseTiming();
        peak = std::max(peak, peakResidentBytes() - before);
        state.ResumeTiming();
    }
    state.counters["hunks"] = double(hunks);
    state.counters["peak_MB"] = double(peak) / (1024 * 1024);
}

void Patch_Git(benchmark::State &state)
{
    const QString path = repositoryPath("VANTREL_BENCH_PATCH_REPO");
    if (!haveRepository(path, state))
        return;
    long peak = 0;
    for (auto _ : state) {
        const long used = runGit(path, {"diff", "--", "big.txt"});
        if (used < 0) {
            state.SkipWithError("git diff failed");
            return;
        }
        peak = std::max(peak, used);
    }
    state.counters["peak_MB"] = double(peak) / (1024 * 1024);
}

// ---- The text diff model of a large file

// The whole road of a text diff: a new connection, the file's diff and patch, and the text model
// built from it on the connection's scheduler; compared with git's diff of the file (Patch_Git).
// The model is made from the patch directly: this patch's text is a little over the factory's
// 1,000,000 bytes, so the changes pane would show the file as a binary diff.
void TextDiffModel_Vantrel(benchmark::State &state)
{
    const QString path = repositoryPath("VANTREL_BENCH_PATCH_REPO");
    if (!haveRepository(path, state))
        return;
    const auto repository = repositoryAt(path);
    size_t lines = 0;
    for (auto _ : state) {
        const auto models = repository
                                ->createConcurrentOperation([](const VLGitConnectionPtr &connection) {
                                    return bigFilePatches(connection).map([](const VLGitPatchHandle &patch) {
                                        return std::make_shared<VLTextDiffViewModel>(patch.get());
                                    });
                                })
                                .toVector();
        if (models.size() != 1) {
            state.SkipWithError("no text diff model");
            return;
        }
        lines = models.front()->lines().size();
    }
    state.counters["lines"] = double(lines);
}

// The model's own share: the build from a patch made once, and range queries on the built model.
void TextDiffModelBuild_Vantrel(benchmark::State &state)
{
    const QString path = repositoryPath("VANTREL_BENCH_PATCH_REPO");
    if (!haveRepository(path, state))
        return;
    const auto connection = VLGitConnection::create(repositoryAt(path));
    const auto patches = bigFilePatches(connection).toVector();
    if (patches.size() != 1) {
        state.SkipWithError("no patch");
        return;
    }
    // The patch is used on this thread alone from here on.
    std::shared_ptr<VLTextDiffViewModel> model;
    for (auto _ : state)
        model = std::make_shared<VLTextDiffViewModel>(patches.front().get());
    state.counters["lines"] = double(model->lines().size());

    // One character-range query per line of the diff text, from its first line to its last.
    size_t found = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto &line : model->lines())
        found += model->linesIntersectingCharacterRange({line->substringRangeLocation() + 1, 0}).size();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["query_ns"] = seconds * 1e9 / double(model->lines().size());
    benchmark::DoNotOptimize(found);
}

BENCHMARK(Status_Vantrel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(Status_Git)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(StaleIndex_Vantrel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(StaleIndex_Git)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(RewrittenFile_Vantrel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(RewrittenFile_Git)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(WalkShortHistory_Vantrel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WalkShortHistory_Git)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WalkLongHistory_Vantrel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WalkLongHistory_Git)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WalkOnlyShortHistory_Vantrel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(WalkOnlyLongHistory_Vantrel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AheadBehind_Vantrel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AheadBehind_Git)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Patch_Vantrel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(Patch_Git)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(TextDiffModel_Vantrel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(TextDiffModelBuild_Vantrel)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the usual table, then each engine figure beside git's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            Result &result = results[run.benchmark_name()];
            result.milliseconds = run.GetAdjustedRealTime();
            const auto peak = run.counters.find("peak_MB");
            if (peak != run.counters.end())
                result.peakMB = peak->second.value;
            const auto first = run.counters.find("first_ms");
            if (first != run.counters.end())
                result.firstMilliseconds = first->second.value;
        }
    }

    void Finalize() override
    {
        struct Row {
            const char *label;
            const char *name;
            const char *target;
            const char *gitName = nullptr;  // git's side when it is not name + "_Git"
        };
        const Row rows[] = {
            {"status, untracked files", "Status", "<= 1.5"},
            {"status, stale index (50,000 files)", "StaleIndex", "<= 1.5"},
            {"status, 16 MB rewritten file", "RewrittenFile", "<= 1.5"},
            {"walk, first 50 (1,000 commits)", "WalkShortHistory", "flat"},
            {"walk, first 50 (100,000 commits)", "WalkLongHistory", "flat"},
            {"ahead/behind + merge base", "AheadBehind", ""},
            {"patch, 200,000-line file", "Patch", "<= 1.0"},
            {"text diff model, same file", "TextDiffModel", "<= 1.2", "Patch_Git"},
        };
        std::printf("\n%-34s %12s %12s %8s %8s\n", "work", "vantrel ms", "git ms", "ratio", "target");
        for (const Row &row : rows) {
            const Result *mine = find(std::string(row.name) + "_Vantrel");
            const Result *git = find(row.gitName ? std::string(row.gitName) : std::string(row.name) + "_Git");
            if (!mine || !git) {
                std::printf("%-34s %12s\n", row.label, "skipped");
                continue;
            }
            std::printf("%-34s %12.2f %12.2f %8.2f %8s\n", row.label, mine->milliseconds, git->milliseconds,
                        mine->milliseconds / git->milliseconds, row.target);
        }
        const Result *shortWalk = find("WalkShortHistory_Vantrel");
        const Result *longWalk = find("WalkLongHistory_Vantrel");
        const Result *shortGit = find("WalkShortHistory_Git");
        const Result *longGit = find("WalkLongHistory_Git");
        const Result *shortOnly = find("WalkOnlyShortHistory_Vantrel");
        const Result *longOnly = find("WalkOnlyLongHistory_Vantrel");
        if (shortWalk && longWalk && shortGit && longGit)
            std::printf("walk, 1,000 -> 100,000 commits: vantrel %+.2f ms (x%.2f), git %+.2f ms (x%.2f)\n",
                        longWalk->milliseconds - shortWalk->milliseconds,
                        longWalk->milliseconds / shortWalk->milliseconds,
                        longGit->milliseconds - shortGit->milliseconds, longGit->milliseconds / shortGit->milliseconds);
        if (shortOnly && longOnly)
            std::printf("walk alone (repository open), 1,000 -> 100,000 commits: %.3f ms -> %.3f ms\n",
                        shortOnly->milliseconds, longOnly->milliseconds);
        const Result *staleMine = find("StaleIndex_Vantrel");
        const Result *staleGit = find("StaleIndex_Git");
        if (staleMine && staleGit)
            std::printf("stale index, first status alone: vantrel %.2f ms, git %.2f ms (ratio %.2f)\n",
                        staleMine->firstMilliseconds, staleGit->firstMilliseconds,
                        staleMine->firstMilliseconds / staleGit->firstMilliseconds);
        const Result *patch = find("Patch_Vantrel");
        const Result *gitPatch = find("Patch_Git");
        if (patch && gitPatch)
            std::printf("patch peak memory: vantrel %.1f MB (growth during the patch), git %.1f MB (whole process)\n",
                        patch->peakMB, gitPatch->peakMB);
        std::fflush(stdout);
    }

private:
    struct Result {
        double milliseconds = 0;
        double peakMB = 0;
        double firstMilliseconds = 0;
    };
    // The result of a benchmark by its function name (the full name carries its settings).
    const Result *find(const std::string &function) const
    {
        for (const auto &[name, result] : results) {
            if (name == function || name.rfind(function + "/", 0) == 0)
                return &result;
        }
        return nullptr;
    }
    std::map<std::string, Result> results;
};

}  // namespace

int main(int argc, char **argv)
{
    qputenv("USE_TEMP_PREFS", "1");
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
