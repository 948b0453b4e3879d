#pragma once

#include "Commits/VLCommitViewModel.h"
#include "GitEngineTestSupport.h"
#include "Waiting.h"

#include <QDateTime>
#include <QTimeZone>
#include <QString>

// The graph commit of a SHA of the repository, read as the history reads it.
VLComparisonGraphCommitPtr graphCommitOf(const VLRepositoryPtr &repository, const QString &sha);

// The row's file names once its file list has been loaded (asking for it starts the loading).
QStringList fileNamesOf(const VLCommitViewModelPtr &row);

// Runs an exclusive operation to its end: every concurrent operation admitted before it has ended,
// and blocks they posted to the main thread have run.
void drainOperations(const VLRepositoryPtr &repository);

// A hosted counterpart on the Enterprise server "https://vantrel.test", page "https://vantrel.test/octo/repo".
APIRepositoryPtr hostedCounterpart();

// A repository test with the clock fixed at `now` and a virtual clock for the relative dates.
class CommitRowTest : public RepositoryConnectionTest {
protected:
    CommitRowTest();
    ~CommitRowTest() override;

    VLRepositoryPtr repo()
    {
        if (!repository)
            repository = repositoryFor(fixture);
        return repository;
    }
    // Moves the virtual clock (and what VLClock answers) on by the seconds.
    void advance(double seconds);

    QDateTime now = QDateTime(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC);
    std::shared_ptr<rx::TestScheduler> dates = std::make_shared<rx::TestScheduler>();
};
