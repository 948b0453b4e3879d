// The comparison graph's values for pages of history: the first page of 50 commits of a branch made
// into graph commits, a lane and a graph, then the next page loaded from the lane's next SHA and
// carried into the graph, on a history of 1,000 and one of 100,000 commits. Nothing in building a
// page may depend on how long the history is: the figures on an open repository must be the same.
// The figures with a new connection per page, as the application works, add the opening of the
// repository and its first object read, which grow with the size of the pack. The walk of the
// branch's unpushed commits (ten of them) is measured the same way, and the classification and
// merging of graphs that hold 1,000 loaded commits as a sanity figure.
//
// The histories are made by git fast-import in a temporary folder on first use (a few seconds for
// the long one); VANTREL_BENCH_SHORT_HISTORY and VANTREL_BENCH_LONG_HISTORY name existing ones
// instead. Each history's "main" tracks "origin/main", which is ten commits behind.

#include "GitEngine/VLGitConnection.h"
#include "GitEngine/VLRepository.h"
#include "History/VLComparisonGraph.h"
#include "History/VLComparisonGraphUpdate.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace {

constexpr int pageSize = 50;

bool runGit(const QString &folder, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("git"), arguments);
    if (!git.waitForStarted())
        return false;
    git.write(input);
    git.closeWriteChannel();
    return git.waitForFinished(-1) && git.exitStatus() == QProcess::NormalExit && git.exitCode() == 0;
}

// A linear history of `count` commits on "main", one small file changed by each, with "main"
// tracking a remote-tracking branch ten commits behind.
bool makeHistory(const QString &folder, int count)
{
    QByteArray stream;
    stream.reserve(count * 200);
    for (int i = 1; i <= count; ++i) {
        const QByteArray message = "commit " + QByteArray::number(i) + "\n";
        const QByteArray content = "content " + QByteArray::number(i) + "\n";
        stream += "commit refs/heads/main\nmark :" + QByteArray::number(i) + "\ncommitter Bench <bench@example.com> "
            + QByteArray::number(1600000000 + i) + " +0000\n";
        stream += "data " + QByteArray::number(message.size()) + "\n" + message;
        if (i > 1)
            stream += "from :" + QByteArray::number(i - 1) + "\n";
        stream += "M 100644 inline file" + QByteArray::number(i % 100) + ".txt\ndata "
            + QByteArray::number(content.size()) + "\n" + content + "\n";
    }
    return QDir().mkpath(folder) && runGit(folder, {"init", "-q", "-b", "main"})
        && runGit(folder, {"fast-import", "--quiet"}, stream)
        && runGit(folder, {"remote", "add", "origin", folder + "/no-remote"})
        && runGit(folder, {"update-ref", "refs/remotes/origin/main", "main~10"})
        && runGit(folder, {"branch", "-q", "--set-upstream-to=origin/main", "main"});
}

// The history of that length: the one named in the environment, else one made on first use.
QString historyPath(int count)
{
    const char *variable = count > 1000 ? "VANTREL_BENCH_LONG_HISTORY" : "VANTREL_BENCH_SHORT_HISTORY";
    if (qEnvironmentVariableIsSet(variable))
        return qEnvironmentVariable(variable);
    static QTemporaryDir folder;
    static std::map<int, QString> made;
    auto found = made.find(count);
    if (found != made.end())
        return found->second;
    const QString path = folder.filePath(QStringLiteral("history-%1").arg(count));
    made[count] = makeHistory(path, count) ? path : QString();
    return made[count];
}

VLRepositoryPtr repositoryAt(const QString &path)
{
    static std::map<QString, VLRepositoryPtr> repositories;
    VLRepositoryPtr &repository = repositories[path];
    if (!repository)
        repository = VLRepository::create(QUrl::fromLocalFile(path));
    return repository;
}

// A page of graph commits from the commit on, made on the connection's scheduler, as the open
// repository's walks make them.
VLComparisonGraphCommits page(const VLGitConnectionPtr &connection, const VLGitOID &from, bool *success)
{
    return connection->uniqueCommitsFromOID(from, std::nullopt, true)
        .take(pageSize)
        .map([](const VLGitCommitHandle &commit) { return VLComparisonGraphCommit::withCommit(commit); })
        .toVector(success);
}

// The first page as a lane and a graph, then the second page carried into it. With
// `newConnections` each page gets a new connection (which opens the repository), as the
// application works; else both use one connection whose repository is open already, which leaves
// the walks and the values alone.
void graphPages(benchmark::State &state, int historyLength, bool newConnections)
{
    const QString path = historyPath(historyLength);
    if (path.isEmpty()) {
        state.SkipWithError("the history could not be made");
        return;
    }
    const VLRepositoryPtr repository = repositoryAt(path);
    const VLGitConnectionPtr openConnection = VLGitConnection::create(repository);
    if (!newConnections && !openConnection->repositoryHandle().waitUntilCompleted()) {
        state.SkipWithError("the repository could not be opened");
        return;
    }
    const auto connection = [&] { return newConnections ? VLGitConnection::create(repository) : openConnection; };
    for (auto _ : state) {
        bool success = false;
        const VLGitConnectionPtr firstConnection = connection();
        const std::optional<VLGitOID> head =
            firstConnection->HEADCommit()
                .map([](const VLGitCommitHandle &commit) { return VLGitOID(*git_commit_id(commit.get())); })
                .first(&success);
        const VLComparisonGraphCommits first =
            head ? page(firstConnection, *head, &success) : VLComparisonGraphCommits();
        if (!success || first.size() != pageSize) {
            state.SkipWithError("the first page could not be read");
            return;
        }
        const VLComparisonGraphPtr graph = VLComparisonGraph::make(VLComparisonGraphBranch::make(
            QStringLiteral("main"), QStringLiteral("main"), *head, first.at(9)->sha(), first));

        const std::optional<VLGitOID> next = VLGitOID::fromSHA(*graph->currentBranch()->nextSHA());
        const VLComparisonGraphCommits second = page(connection(), *next, &success);
        const VLComparisonGraphPtr grown = graph->saveCommits(second, graph);
        if (!success || grown->currentBranch()->commits().size() != 2 * pageSize) {
            state.SkipWithError("the second page was not carried into the graph");
            return;
        }
        benchmark::DoNotOptimize(grown);
    }
}

void GraphPage50_History1000(benchmark::State &state)
{
    graphPages(state, 1000, true);
}
void GraphPage50_History100000(benchmark::State &state)
{
    graphPages(state, 100000, true);
}
void GraphPage50_OpenRepository_History1000(benchmark::State &state)
{
    graphPages(state, 1000, false);
}
void GraphPage50_OpenRepository_History100000(benchmark::State &state)
{
    graphPages(state, 100000, false);
}

// The branch's unpushed commits (the ten its upstream lacks), as graph commits.
void localCommits(benchmark::State &state, int historyLength)
{
    const QString path = historyPath(historyLength);
    if (path.isEmpty()) {
        state.SkipWithError("the history could not be made");
        return;
    }
    const VLRepositoryPtr repository = repositoryAt(path);
    for (auto _ : state) {
        bool success = false;
        const VLComparisonGraphCommits local =
            VLGitConnection::create(repository)
                ->localCommitsOnCurrentBranch()
                .map([](const VLGitCommitHandle &commit) { return VLComparisonGraphCommit::withCommit(commit); })
                .toVector(&success);
        if (!success || local.size() != 10) {
            state.SkipWithError("the local commits could not be read");
            return;
        }
    }
}

void LocalCommits_History1000(benchmark::State &state)
{
    localCommits(state, 1000);
}
void LocalCommits_History100000(benchmark::State &state)
{
    localCommits(state, 100000);
}

// A linear run of made-up commits, newest first, numbered down from `newest`.
VLComparisonGraphCommits madeUpCommits(int newest, int count)
{
    const auto shaOf = [](int number) { return QStringLiteral("%1").arg(number, 40, 10, QChar(u'0')); };
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
    VLComparisonGraphCommits commits;
    for (int number = newest; number > newest - count; --number)
        commits.push_back(VLComparisonGraphCommit::make(shaOf(number), {shaOf(number - 1)}, date));
    return commits;
}

// A lane of the commits, synced at the one `synced` places below the tip.
VLComparisonGraphBranchPtr madeUpLane(const VLComparisonGraphCommits &commits, int synced)
{
    return VLComparisonGraphBranch::make(QStringLiteral("main"), QStringLiteral("main"),
                                         *VLGitOID::fromSHA(commits.front()->sha()), commits.at(synced)->sha(),
                                         commits);
}

// Two new commits on a lane of 1,000 loaded commits, with a compare lane of 1,000.
void Classify_1000Loaded(benchmark::State &state)
{
    const VLComparisonGraphCommits compare = madeUpCommits(5000, 1000);
    const VLComparisonGraphBranchPtr compareLane =
        VLComparisonGraphBranch::make(QStringLiteral("feature"), QStringLiteral("feature"),
                                      *VLGitOID::fromSHA(compare.front()->sha()), std::nullopt, compare);
    const VLComparisonGraphCommits after = madeUpCommits(2002, 1002);
    const VLComparisonGraphCommits before(after.begin() + 2, after.end());
    const VLComparisonGraphPtr oldGraph = VLComparisonGraph::make(madeUpLane(before, 100), compareLane);
    const VLComparisonGraphPtr newGraph = VLComparisonGraph::make(madeUpLane(after, 102), compareLane);
    for (auto _ : state) {
        const VLComparisonGraphUpdatePtr update = VLComparisonGraphUpdate::make(oldGraph, newGraph);
        if (update->type() != VLComparisonGraphUpdateType::CommitsAdded) {
            state.SkipWithError("the step was not classified as two new commits");
            return;
        }
    }
}

// The same step, carrying the old graph's 1,000 loaded commits into a new graph of one page.
void SaveCommits_1000Loaded(benchmark::State &state)
{
    const VLComparisonGraphCommits loaded = madeUpCommits(2000, 1000);
    const VLComparisonGraphCommits firstPage = madeUpCommits(2002, pageSize);
    const VLComparisonGraphPtr previous = VLComparisonGraph::make(madeUpLane(loaded, 10));
    const VLComparisonGraphPtr next = VLComparisonGraph::make(madeUpLane(firstPage, 12));
    for (auto _ : state) {
        const VLComparisonGraphPtr carried = next->saveCommits(previous);
        if (carried->currentBranch()->commits().size() != 1002) {
            state.SkipWithError("the loaded history was not carried over");
            return;
        }
    }
}

}  // namespace

BENCHMARK(GraphPage50_History1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GraphPage50_History100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GraphPage50_OpenRepository_History1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GraphPage50_OpenRepository_History100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LocalCommits_History1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LocalCommits_History100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Classify_1000Loaded)->Unit(benchmark::kMicrosecond);
BENCHMARK(SaveCommits_1000Loaded)->Unit(benchmark::kMicrosecond);
