/*
 * Helpers for commit row tests: they turn asynchronous repository work into plain calls by waiting
 * for its end, and put the clock under the test's control. The fixture installs a process-wide
 * time source on construction and removes it on destruction.
 */
#include "CommitRowTestSupport.h"

#include "Extensions/VLClock.h"
#include "GitEngine/VLExclusiveGitConnection.h"

#include <QTimeZone>

VLComparisonGraphCommitPtr graphCommitOf(const VLRepositoryPtr &repository, const QString &sha)
{
    // An operation that yields no value gives a null pointer.
    return firstValueOf(repository->createConcurrentOperation([sha](const VLGitConnectionPtr &connection) {
               return connection->commitFromSHA(sha).map(
                   [](const VLGitCommitHandle &commit) { return VLComparisonGraphCommit::withCommit(commit); });
           }))
        .value_or(nullptr);
}

QStringList fileNamesOf(const VLCommitViewModelPtr &row)
{
    bool ended = false;
    // An error ends the wait as well as completion does, so a failed load does not run into the
    // timeout.
    row->fileViewModelsSignal().subscribe(
        {}, [&](const Error &) { ended = true; }, [&] { ended = true; });
    EXPECT_TRUE(waitUntil([&] { return ended; })) << "the file list did not load";
    QStringList names;
    for (const VLChangedFileViewModelPtr &file : row->fileViewModels().get())
        names << file->fileName();
    return names;
}

void drainOperations(const VLRepositoryPtr &repository)
{
    valuesOf(repository->createExclusiveOperation(
        [](const VLExclusiveGitConnectionPtr &) { return rx::Signal<rx::Unit>::just(rx::Unit{}); }));
    bool turned = false;
    // Queued behind the blocks already posted, so once it runs they have run too.
    rx::Scheduler::mainThread()->schedule([&] { turned = true; });
    EXPECT_TRUE(waitUntil([&] { return turned; }));
}

APIRepositoryPtr hostedCounterpart()
{
    auto hosted = std::make_shared<APIRepository>();
    hosted->setServer(APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://vantrel.test"))));
    hosted->setObjectID(QStringLiteral("77"));
    hosted->setOwnerLogin(QStringLiteral("octo"));
    hosted->setName(QStringLiteral("repo"));
    hosted->setHTMLURL(QUrl(QStringLiteral("https://vantrel.test/octo/repo")));
    return hosted;
}

CommitRowTest::CommitRowTest()
{
    const double start = double(now.toMSecsSinceEpoch()) / 1000.0;
    auto scheduler = dates;
    // Captures the start and the shared scheduler by value, not the fixture: after advance(5) the
    // clock answers start + 5.
    VLClock::setSource([start, scheduler] { return start + scheduler->now(); });
}

CommitRowTest::~CommitRowTest()
{
    VLClock::setSource({});
}

void CommitRowTest::advance(double seconds)
{
    dates->advanceBy(seconds);
}
