// The caches on their hot paths: searching 50,000 cached issues per keystroke, and resolving commit
// authors through the user cache's store. Times are wall-clock (the work runs on the caches' queue
// threads) and CPU of the whole process.
#include "Accounts/VLIssuesCache.h"
#include "Accounts/VLVantrelUserCache.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Hands out a fixed list of issues, as a server's first listing would.
class FixedIssues : public VLIssuesProvider {
public:
    explicit FixedIssues(int count)
    {
        const QStringList words = {"crash", "layout", "Émoji", "sync", "push", "branch", "diff", "review"};
        for (int index = 1; index <= count; ++index) {
            auto issue = std::make_shared<APIIssue>();
            issue->setObjectID(QString::number(1000000 + index));
            issue->setNumber(index);
            issue->setStateName("open");
            issue->setTitle(QStringLiteral("%1 when %2 meets %3 #%4")
                                .arg(words[index % words.size()], words[(index / 8) % words.size()],
                                     words[(index / 64) % words.size()])
                                .arg(index));
            fetched.issues.push_back(issue);
        }
    }
    rx::Signal<VLFetchedIssues> fetchIssuesForRepository(const APIRepository &, APIIssueStateFilter,
                                                         const QDateTime &) const override
    {
        return rx::Signal<VLFetchedIssues>::just(fetched);
    }

private:
    VLFetchedIssues fetched;
};

struct IssuesFixture {
    QTemporaryDir folder;
    std::unique_ptr<VLIssuesCache> cache;
    APIRepository repository;

    IssuesFixture()
    {
        repository.setObjectID("42");
        cache = std::make_unique<VLIssuesCache>(std::make_shared<FixedIssues>(50000), "bench", folder.path());
        cache->refreshCacheWithRepository(repository).waitUntilCompleted();
        cache->findIssuesInRepository(repository, QString()).waitUntilCompleted();  // reads the index
    }
};

IssuesFixture &issues()
{
    static IssuesFixture fixture;
    return fixture;
}

}  // namespace

static void IssueSearch50000(benchmark::State &state)
{
    static const QStringList texts = {"12", "crash", "EMOJI", "zzz", "1"};
    const QString text = texts[int(state.range(0))];
    IssuesFixture &fixture = issues();
    size_t found = 0;
    for (auto _ : state)
        found = fixture.cache->findIssuesInRepository(fixture.repository, text)
                    .first()
                    .value_or(std::vector<VLCachedIssue>{})
                    .size();
    state.SetLabel(QStringLiteral("\"%1\": %2 found").arg(text).arg(found).toStdString());
}
BENCHMARK(IssueSearch50000)->DenseRange(0, 4)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

// Opening the cache's file, which its first unit of work does: a search of a repository it holds
// nothing of (0), and the first search of the repository of 50,000 issues (1), which also reads the
// repository's index from the store.
static void OpenAndFirstIssueSearch50000(benchmark::State &state)
{
    IssuesFixture &fixture = issues();
    APIRepository empty;
    empty.setObjectID("0");
    const APIRepository &searched = state.range(0) == 1 ? fixture.repository : empty;
    for (auto _ : state) {
        const VLIssuesCache reopened(std::make_shared<FixedIssues>(0), "bench", fixture.folder.path());
        benchmark::DoNotOptimize(reopened.findIssuesInRepository(searched, "12").first());
    }
}
BENCHMARK(OpenAndFirstIssueSearch50000)
    ->DenseRange(0, 1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

static void UserLookupByEmail(benchmark::State &state)
{
    std::vector<APIUserPtr> users;
    for (int index = 0; index < 1000; ++index) {
        auto user = std::make_shared<APIUser>();
        user->setObjectID(QString::number(index));
        user->setLogin(QStringLiteral("user%1").arg(index));
        user->setEmail(QStringLiteral("Author.%1@Example.com").arg(index));
        users.push_back(user);
    }
    const auto cache = VLVantrelUserCache::createMemoryStoreAndSeedWithUsers(users);
    int index = 0;
    for (auto _ : state) {
        const auto found =
            cache->userWithEmail(QStringLiteral("author.%1@example.com").arg(index++ % 1000), APIServer::dotComServer())
                .first();
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(UserLookupByEmail)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);
