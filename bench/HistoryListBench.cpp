// The history list offscreen: scrolling one page through 10,000 loaded commits on the main thread
// (the visible-range update, the rows' activation and the painting of the new page), and the
// memory that 100,000 listed commits take (rows, outline nodes and the item model), as the
// counter "MB".

#include "History/VLCommitCellView.h"
#include "History/VLCommitListItemModel.h"
#include "History/VLCommitListViewController.h"
#include "History/VLCommitListViewModel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include "History/VLCommitOutlineView.h"

namespace {

// Both statics are made on the first call and last until the process exits. Statics are destroyed
// in reverse order, so the folder, declared first, is removed only after this reference to the
// repository is gone. Later calls return the same pointer without running git again.
VLRepositoryPtr repository()
{
    static QTemporaryDir folder;
    static const VLRepositoryPtr shared = [] {
        QProcess git;
        git.start(QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("-q"), folder.path()});
        git.waitForFinished(-1);
        return VLRepository::create(QUrl::fromLocalFile(folder.path()));
    }();
    return shared;
}

// The commits exist only in memory; the repository of repository() holds none of them. The index
// becomes a 40-digit hexadecimal sha, so i = 255 gives 38 zeros and "ff" and no two commits share
// one. Dates lie 600 seconds apart, so commit 144 is dated one day after the first.
VLComparisonGraphCommits madeUpCommits(int count)
{
    VLComparisonGraphCommits commits;
    commits.reserve(size_t(count));
    const QDateTime start(QDate(2020, 1, 1), QTime(12, 0), Qt::UTC);
    const VLGitSignatureValue author{QStringLiteral("Mona Lindqvist"), QString(), start, 0};
    for (int i = 0; i < count; ++i) {
        const QString sha = QStringLiteral("%1").arg(i, 40, 16, QLatin1Char('0'));
        commits.push_back(VLComparisonGraphCommit::make(
            sha, {}, start.addSecs(i * 600), QStringLiteral("Change number %1 of the history list's long lane").arg(i),
            QString(), author, author));
    }
    return commits;
}

// Checks the condition before it handles events, so one that already holds costs nothing. Events
// must run between the checks because the rows arrive on this thread's event loop while the caller
// waits. The time limit is looked at once per round, so a slow event handler can overrun it.
bool waitFor(const std::function<bool()> &condition, int milliseconds = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The resident memory of the process, in bytes.
double residentBytes()
{
    // The second field of statm is the resident size in pages, counted here as 4096 bytes each:
    // 25,600 pages give 104,857,600 bytes. If the file can't be opened, the result is 0.
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096.0 : 0;
}

VLCommitListViewModelPtr listOf(const VLComparisonGraphCommits &commits)
{
    // The commits come as a single value, and concatenating never() keeps the signal from
    // completing after it, as with a history that stays open. The second signal sends nothing at
    // all.
    return VLCommitListViewModel::create(repository(),
                                         rx::Signal<VLCommitListViewModel::Commits>::just(commits).concat(
                                             rx::Signal<VLCommitListViewModel::Commits>::never()),
                                         rx::Signal<VLSharedComparisonGraphCommits>::never(), nullptr, nullptr, nullptr,
                                         QStringLiteral("No New Commits\nexist on this branch"));
}

void BM_HistoryListScrollsOnePage(benchmark::State &state)
{
    const auto list = listOf(madeUpCommits(10000));
    VLCommitListViewController controller(list);
    QWidget *view = controller.view();
    view->resize(380, 900);
    view->show();
    controller.viewWillAppear(false);
    controller.viewDidAppear(false);
    VLCommitOutlineView *outline = controller.outlineView();
    // The event loop has to run until the model holds all the rows; before that the scroll bar has
    // no full range to page through. This wait is setup and stays out of the timing.
    if (!waitFor([&] { return controller.itemModel()->rowCount() == 10000; })) {
        state.SkipWithError("the rows did not come");
        return;
    }
    QScrollBar *bar = outline->verticalScrollBar();
    // Reaching the end wraps to the top. With a page step of 900 and a maximum of 2000 the
    // positions are 0, 900, 1800 and 0 again, so the jump back is timed as one of the iterations.
    for (auto _ : state) {
        // One page further down, then what the event loop does for it, then the paint.
        bar->setValue(bar->value() + bar->pageStep() >= bar->maximum() ? 0 : bar->value() + bar->pageStep());
        QCoreApplication::processEvents();
        // repaint() paints before it returns, whereas update() would only queue the paint for a
        // later turn of the event loop.
        outline->viewport()->repaint();
    }
    controller.viewWillDisappear(false);
    controller.viewDidDisappear(false);
}
BENCHMARK(BM_HistoryListScrollsOnePage)->Unit(benchmark::kMillisecond);

void BM_HistoryListOf100000Commits(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const VLComparisonGraphCommits commits = madeUpCommits(100000);
        // Read after the commits are made, so their own memory is left out of the difference.
        const double before = residentBytes();
        state.ResumeTiming();
        {
            const auto list = listOf(commits);
            VLCommitListItemModel model;
            const auto subscription = list->treeNodes().values().subscribeNext(
                [&](const VLCommitListViewModel::Nodes &nodes) { model.setNodes(nodes); });
            if (!waitFor([&] { return model.rowCount() == 100000; })) {
                state.SkipWithError("the rows did not come");
                return;
            }
            // Must be read while the list and the model are still in scope, since leaving the
            // block releases what is being measured.
            state.counters["MB"] = (residentBytes() - before) / (1024.0 * 1024.0);
            subscription.dispose();
        }
    }
}
// One iteration is fixed because a second would start from memory the allocator kept from the
// first, which would distort the difference.
BENCHMARK(BM_HistoryListOf100000Commits)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
