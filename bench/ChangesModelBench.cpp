// The changes list's refresh for 100,000 changed files: making each snapshot off the main thread
// (keys, collation, file models) and showing it on the main thread, for the first list, a list
// that did not change, and one in which 1% of the files changed. The main-thread share is what
// the user could feel; its goal is one frame (16 ms).

#include "Changes/VLChangesSnapshot.h"
#include "Changes/VLChangesViewModel.h"
#include "SavedState/VLUsageTracker.h"
#include "SavedState/VLUserDefaults.h"
#include "VLInMemoryUserDefaults.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <git2.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int fileCount = 100000;

// A status item of a modified file at the path (made from a libgit2 delta, as the status read
// makes them).
VLGitStatusItem modifiedItem(const VLRepositoryPtr &repository, const QByteArray &path)
{
    git_diff_delta delta{};
    delta.status = GIT_DELTA_MODIFIED;
    delta.old_file.path = path.constData();
    delta.new_file.path = path.constData();
    return *VLGitStatusItem::withDeltas(repository, nullptr, &delta);
}

// 100,000 paths in 1,000 folders, in no particular order; `changed` of them renamed to a new name.
std::vector<VLGitStatusItem> statusList(const VLRepositoryPtr &repository, int changed = 0)
{
    std::vector<VLGitStatusItem> items;
    items.reserve(fileCount);
    for (int index = 0; index < fileCount; ++index) {
        const int scrambled = int((qint64(index) * 7919) % fileCount);
        QByteArray path = QByteArray("Folder") + QByteArray::number(scrambled % 1000) + "/File"
            + QByteArray::number(scrambled) + ".txt";
        if (index < changed)
            path += ".changed";
        items.push_back(modifiedItem(repository, path));
    }
    return items;
}

struct Setup {
    QTemporaryDir folder;
    VLRepositoryPtr repository;
    std::shared_ptr<VLUsageTracker> tracker;
    VLChangesViewModelPtr model;
    VLChangesSnapshot::FileFactory makeFile;

    Setup()
    {
        git_repository *made = nullptr;
        git_repository_init(&made, QFile::encodeName(folder.filePath(QStringLiteral("repo"))).constData(), 0);
        git_repository_free(made);
        repository = VLRepository::create(QUrl::fromLocalFile(folder.filePath(QStringLiteral("repo"))));
        VLChangesViewModel::Inputs inputs;
        inputs.repository = repository;
        inputs.localCommitsSignal = rx::Signal<VLSharedComparisonGraphCommits>::never();
        inputs.currentBranchSignal = rx::Signal<std::optional<VLGitBranch>>::never();
        inputs.currentBranchNameSignal = rx::Signal<QString>::just(QStringLiteral("main"));
        inputs.usageTracker = tracker =
            VLUsageTracker::create(rx::Signal<rx::Signal<VLUsageTracker::CloneProgress>>::never(),
                                   QDateTime::currentDateTime(), trackerEnvironment());
        inputs.syncCommand = [] { return rx::Signal<rx::Unit>::empty(); };
        inputs.userSignal = rx::Signal<APIUserPtr>::never();
        VLChangesViewModel::Environment environment;
        auto store = std::make_shared<VLInMemoryUserDefaults>();
        environment.store = store;
        environment.preferences = std::make_shared<VLUserDefaults>(store);
        // The model's own reads never answer: the benchmark hands it the snapshots.
        environment.readStatus = [] { return rx::Signal<std::vector<VLGitStatusItem>>::never(); };
        model = VLChangesViewModel::create(inputs, environment);
        const VLFileSelectionCommand command = model->selectionCommand();
        const auto usage = tracker;
        makeFile = [command, usage](const VLGitStatusItem &item, const rx::Signal<VLSelectionPtr> &selection) {
            return std::make_shared<VLWorkingDirectoryFileViewModel>(item, selection, command, usage);
        };
    }

    static VLUsageTracker::Environment trackerEnvironment()
    {
        VLUsageTracker::Environment environment;
        environment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
        environment.scheduler = std::make_shared<rx::TestScheduler>();
        return environment;
    }
};

double millisecondsOf(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One refresh of the given kind: `background` is the snapshot's making, `main` its showing.
void refresh(benchmark::State &state, int changedAfterFirst, bool firstLoad)
{
    double background = 0;
    double main = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto setup = std::make_unique<Setup>();
        const auto first = statusList(setup->repository);
        const auto second = statusList(setup->repository, changedAfterFirst);
        VLChangesSnapshotPtr snapshot;
        if (!firstLoad) {
            snapshot = VLChangesSnapshot::make(setup->model->snapshot().get(), first, 1, setup->makeFile);
            setup->model->applySnapshot(snapshot);
        }
        state.ResumeTiming();

        background += millisecondsOf([&] {
            snapshot =
                VLChangesSnapshot::make(setup->model->snapshot().get(), firstLoad ? first : second, 2, setup->makeFile);
        });
        main += millisecondsOf([&] { setup->model->applySnapshot(snapshot); });

        state.PauseTiming();
        setup.reset();
        state.ResumeTiming();
    }
    state.counters["background_ms"] = background / double(state.iterations());
    state.counters["main_thread_ms"] = main / double(state.iterations());
}

void ChangesRefresh_100000Files_FirstLoad(benchmark::State &state)
{
    refresh(state, 0, true);
}
void ChangesRefresh_100000Files_Unchanged(benchmark::State &state)
{
    refresh(state, 0, false);
}
void ChangesRefresh_100000Files_OnePercentChanged(benchmark::State &state)
{
    refresh(state, fileCount / 100, false);
}

}  // namespace

BENCHMARK(ChangesRefresh_100000Files_FirstLoad)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ChangesRefresh_100000Files_Unchanged)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ChangesRefresh_100000Files_OnePercentChanged)->Unit(benchmark::kMillisecond)->Iterations(3);
