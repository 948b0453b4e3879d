// The sidebar with 2,000 tracked repositories: filtering and regrouping per keystroke (goal: at
// most 5 ms); one repository tracked and removed with 50 and 500 listed; and the clone tab's rows
// of 5,000 hosted repositories filtered for a text.

#include "APIUser.h"
#include "RepositoryList/VLCloneHeaderViewModel.h"
#include "RepositoryList/VLRepositoryListViewModel.h"
#include "SavedState/VLPersistentStateManager.h"
#include "SavedState/VLPropertyListFile.h"
#include "SavedState/VLUsageTracker.h"
#include "Tracking/VLCloningRepositoriesManager.h"
#include "Tracking/VLRepositoryTracker.h"
#include "VLInMemoryUserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Everything a list view model needs, built on a temporary folder. The order of the members
// matters: they are destroyed in reverse, so the folder is removed only after the managers that
// were set up on it are released.
struct World {
    QTemporaryDir temp;
    VLPersistentStateManagerPtr stateManager;
    VLRepositoryTrackerPtr repositoryTracker;
    std::shared_ptr<VLUsageTracker> tracker;
    VLCloningRepositoriesManagerPtr cloning;

    // Writes a saved state with the given number of repositories and then lets the state manager
    // load it, so the list is filled by the ordinary start-up path instead of by tracking folders
    // one at a time.
    explicit World(int repositories)
    {
        // The saved state holds the repositories (folders without git: the list needs none).
        const QString support = temp.filePath(QStringLiteral("support"));
        QDir().mkpath(support);
        VLPersistentStateManager::Environment environment;
        environment.applicationSupportURL = [support] { return QUrl::fromLocalFile(support); };
        environment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
        environment.runningUnitTests = true;
        stateManager = VLPersistentStateManager::create(environment);
        VLRepositoryTracker::Environment repositoryTrackerEnvironment;
        // With no clients for any server, the tracker has no account to ask, and the benchmarks
        // work on local repositories alone.
        repositoryTrackerEnvironment.clientsByServer = [] { return VLClientsByServer(); };
        repositoryTracker = VLRepositoryTracker::create(stateManager, repositoryTrackerEnvironment);
        QVariantList archives;
        const QStringList words = {QStringLiteral("api"),   QStringLiteral("web"),  QStringLiteral("tool"),
                                   QStringLiteral("répo"),  QStringLiteral("docs"), QStringLiteral("infra"),
                                   QStringLiteral("mobile")};
        // The seven words repeat while the index keeps every path different: 0 gives "api-0", 3
        // gives "répo-3" and 7 gives "api-7".
        for (int i = 0; i < repositories; ++i) {
            const QString path = temp.filePath(QStringLiteral("%1-%2").arg(words[i % words.size()]).arg(i));
            QDir().mkpath(path);
            archives.append(VLRepository::create(QUrl::fromLocalFile(path))->archive());
        }
        // The manager has to exist by now, since it names the file to write, but must not have
        // read its state yet: the read below is what brings these archives in.
        VLPropertyListFile::write(stateManager->localRepositoriesURL().toLocalFile(), archives);
        stateManager->readInSavedState().waitUntilCompleted();
        VLUsageTracker::Environment trackerEnvironment;
        trackerEnvironment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
        trackerEnvironment.stateManager = stateManager;
        trackerEnvironment.statisticsURL = QUrl(QStringLiteral("http://127.0.0.1:9/"));
        // No handle to this scheduler is kept, so nothing in the benchmarks can advance it.
        trackerEnvironment.scheduler = std::make_shared<rx::TestScheduler>();
        tracker = VLUsageTracker::create(rx::Signal<rx::Signal<VLUsageTracker::CloneProgress>>::never(),
                                         QDateTime::currentDateTime(), trackerEnvironment);
        cloning = VLCloningRepositoriesManager::create(repositoryTracker);
    }
};

void BM_RepositoryListFilterPerKeystroke(benchmark::State &state)
{
    World world(int(state.range(0)));
    const auto model = VLRepositoryListViewModel::create(world.cloning, world.tracker, world.stateManager);
    // The model fills through the main thread's event loop, so events are processed until every
    // repository is listed. This happens before the timed loop.
    while (model->viewModels().size() < state.range(0))
        QCoreApplication::processEvents();
    // The folder names hold lower-case "répo", so "REPO" finds them only when case and accent are
    // both ignored. With 2,000 repositories that stem occurs 286 times, at 3, 10, 17 and so on up
    // to 1998.
    const QStringList typed = {QStringLiteral("R"),    QStringLiteral("RE"),     QStringLiteral("REP"),
                               QStringLiteral("REPO"), QStringLiteral("REPO-1"), QStringLiteral("")};
    qsizetype at = 0;
    for (auto _ : state) {
        // Neighbouring entries differ, also where the index wraps from the last to the first, so
        // each iteration sets a text other than the current one.
        model->setFilterString(typed[at++ % typed.size()]);
        // Reading the groups inside the loop keeps the regrouping in the measured time even if it
        // is put off until somebody asks.
        benchmark::DoNotOptimize(model->groupedItems().get());
    }
    state.SetLabel(QStringLiteral("%1 repositories").arg(model->viewModels().size()).toStdString());
}
BENCHMARK(BM_RepositoryListFilterPerKeystroke)->Arg(2000)->Unit(benchmark::kMillisecond);

// One more repository tracked and then removed with that many listed: both list changes, each
// with the store's hop to the main thread (tracking folders one after another changes it each time).
void BM_RepositoryListTrackOneMore(benchmark::State &state)
{
    World world(int(state.range(0)));
    const auto model = VLRepositoryListViewModel::create(world.cloning, world.tracker, world.stateManager);
    const qsizetype listed = state.range(0);
    while (model->viewModels().size() < listed)
        QCoreApplication::processEvents();
    const QString path = world.temp.filePath(QStringLiteral("one-more"));
    // Unlike the plain folders of the saved state, this one is a real git repository, because it
    // goes through the tracker. It is made once and tracked anew in each iteration.
    QProcess::execute(QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("-q"), path});
    for (auto _ : state) {
        const VLRepositoryPtr repository = VLRepository::create(QUrl::fromLocalFile(path));
        world.repositoryTracker->trackLocalRepository(repository).waitUntilCompleted();
        // The list must be seen to grow before the removal starts. Otherwise the second wait,
        // which ends at the old count, could pass at once while the addition was still on its way.
        while (model->viewModels().size() == listed)
            QCoreApplication::processEvents();
        world.stateManager->removeLocalRepository(repository).waitUntilCompleted();
        // Back at the starting count, the next iteration begins with the same list as this one.
        while (model->viewModels().size() > listed)
            QCoreApplication::processEvents();
    }
    state.SetLabel(QStringLiteral("%1 repositories").arg(listed).toStdString());
}
BENCHMARK(BM_RepositoryListTrackOneMore)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// The filter is a static function over finished rows, so this benchmark needs neither a World nor
// an event loop.
void BM_CloneRowsFilter(benchmark::State &state)
{
    QList<VLCloneItemViewModelPtr> rows;
    auto owner = std::make_shared<APIUser>();
    owner->setLogin(QStringLiteral("me"));
    for (int i = 0; i < state.range(0); ++i) {
        auto repository = std::make_shared<APIRepository>();
        // Every third repository, from 0 on, belongs to "team": 1,667 of 5,000. The URL says "me"
        // for all of them, so the tracked URLs below match by number alone.
        repository->setOwnerLogin(i % 3 ? QStringLiteral("me") : QStringLiteral("team"));
        repository->setName(QStringLiteral("project-%1").arg(i));
        repository->setHTMLURL(QUrl(QStringLiteral("https://vantrel.example/me/project-%1").arg(i)));
        rows.append(std::make_shared<VLCloneItemViewModel>(repository, owner));
    }
    QSet<QUrl> tracked;
    // Multiples of 7 from 0 to 693 count as tracked.
    for (int i = 0; i < 100; ++i)
        tracked.insert(QUrl(QStringLiteral("https://vantrel.example/me/project-%1").arg(i * 7)));
    // Ignoring case, the text occurs in 1,111 of 5,000 names: 1, 10 to 19, 100 to 199 and 1000 to
    // 1999. Fifteen of those are in the tracked set: 14, and the fourteen multiples of 7 from 105
    // to 196.
    for (auto _ : state)
        benchmark::DoNotOptimize(VLCloneHeaderViewModel::filteredItems(rows, QStringLiteral("PROJECT-1"), tracked));
}
BENCHMARK(BM_CloneRowsFilter)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
