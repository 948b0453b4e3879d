// The branch chooser with 10,000 branches, offscreen: one keystroke in the filter (from the text
// being set to the chooser's new selection on the main thread, through the background filter and
// ranking), and opening the chooser, both with the rows already made (a later showing) and for the
// first time (rows, sections and filter made from the branch list).

#include "Branches/VLBranchesListTableView.h"
#include "Branches/VLBranchesListViewModel.h"
#include "Branches/VLBranchesPopoverViewController.h"
#include "Dispatch/DispatchQueue.h"
#include "GitEngine/VLGitConnection.h"
#include "GitEngine/VLRepository.h"
#include "Views/VLPopover.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr int branchCount = 10000;

bool runGit(const QString &folder, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("git"), arguments);
    if (!input.isEmpty()) {
        git.write(input);
        git.closeWriteChannel();
    }
    return git.waitForFinished(-1) && git.exitStatus() == QProcess::NormalExit && git.exitCode() == 0;
}

// A repository with one commit and 10,000 branches at it ("feature/<word>-<n>"); made once.
QString repositoryPath()
{
    static QTemporaryDir folder;
    static const QString path = [] {
        const QString root = folder.filePath(QStringLiteral("repository"));
        QDir().mkpath(root);
        const bool made = runGit(root, {"init", "-q", "-b", "main"})
            && runGit(root,
                      {"-c", "user.name=Bench", "-c", "user.email=bench@example.com", "commit", "-q", "--allow-empty",
                       "-m", "First"});
        if (!made)
            return QString();
        const char *const words[] = {"login", "sync", "history", "résumé", "graph", "Sheet", "popover", "diff"};
        QByteArray updates;
        for (int i = 1; i < branchCount; ++i)
            updates += QStringLiteral("create refs/heads/feature/%1-%2 HEAD\n")
                           .arg(QString::fromUtf8(words[i % 8]))
                           .arg(i)
                           .toUtf8();
        return runGit(root, {"update-ref", "--stdin"}, updates) ? root : QString();
    }();
    return path;
}

VLRepositoryPtr repository()
{
    static const VLRepositoryPtr shared =
        repositoryPath().isEmpty() ? nullptr : VLRepository::create(QUrl::fromLocalFile(repositoryPath()));
    return shared;
}

std::vector<VLGitBranch> branches()
{
    static const std::vector<VLGitBranch> read =
        repository() ? VLGitConnection::create(repository())->branches().toVector() : std::vector<VLGitBranch>();
    return read;
}

// Turns the event loop until the condition holds (at most 10 s).
bool spinUntil(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

VLBranchesListViewModelPtr loadedModel()
{
    const std::vector<VLGitBranch> list = branches();
    auto model = VLBranchesListViewModel::create(repository(), rx::Signal<std::vector<VLGitBranch>>::just(list),
                                                 rx::Signal<std::optional<VLGitBranch>>::just(list.front()), nullptr);
    model->setActive(true);
    spinUntil([&] { return model->viewModelsBySection().get().contains(VLBranchesViewModelOtherBranches); });
    return model;
}

void BM_FilterKeystroke(benchmark::State &state)
{
    if (branches().size() != size_t(branchCount)) {
        state.SkipWithError("no repository");
        return;
    }
    const VLBranchesListViewModelPtr model = loadedModel();
    int results = 0;
    rx::Disposable counting = model->filteredRow().changes().subscribeNext([&results](const qint64 &) { ++results; });
    // Typing "feature/résumé-1" one character at a time, then again from its first character: every
    // text matches a share of the branches.
    const QString word = QStringLiteral("feature/résumé-1");
    int step = 0;
    for (auto _ : state) {
        const int length = 1 + step % int(word.size());
        const int before = results;
        model->setFilterText(word.left(length));
        if (!spinUntil([&] { return results > before; })) {
            state.SkipWithError("no result");
            break;
        }
        ++step;
    }
    counting.dispose();
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond)->UseRealTime();

// Shows the chooser and waits until its table shows branch rows; closes it again. Timed by hand
// from the showing to the rows, so that making the model and closing stay out of the figure.
void openChooser(benchmark::State &state, bool rowsMade)
{
    QWidget anchor;
    anchor.resize(400, 300);
    anchor.show();
    for (auto _ : state) {
        VLBranchesListViewModelPtr model;
        if (rowsMade) {
            model = loadedModel();
            model->setActive(false);
        } else {
            const std::vector<VLGitBranch> list = branches();
            model =
                VLBranchesListViewModel::create(repository(), rx::Signal<std::vector<VLGitBranch>>::just(list),
                                                rx::Signal<std::optional<VLGitBranch>>::just(list.front()), nullptr);
        }
        auto *controller = new VLBranchesPopoverViewController(model);
        QElapsedTimer timer;
        timer.start();
        rx::Disposable shown =
            controller->chooseBranchRelativeToRect(QRect(0, 0, 40, 20), &anchor, Qt::BottomEdge, true).subscribe();
        if (!spinUntil([&] { return controller->tableView()->numberOfRows() > 2; })) {
            state.SkipWithError("no rows");
            break;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        controller->close();
        QCoreApplication::processEvents();
        shown.dispose();
        delete controller;
    }
}

void BM_ChooserOpens(benchmark::State &state, bool rowsMade)
{
    if (branches().size() != size_t(branchCount)) {
        state.SkipWithError("no repository");
        return;
    }
    openChooser(state, rowsMade);
}
BENCHMARK_CAPTURE(BM_ChooserOpens, WithRowsMade, true)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_ChooserOpens, FirstTime, false)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("USE_TEMP_PREFS", "1");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vl::shutDownDispatch(10);
    return 0;
}
