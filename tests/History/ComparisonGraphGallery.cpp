// The comparison graph strip for the screenshot gallery: a repository on a branch "feature" with
// local and pushed commits, compared with "main", which moved on since the branch left it; one
// picture as it opens, one with a commit selected and the sync running. Run under a real X server
// (xvfb-run) by the "screenshot" test; the pictures land in build/screenshots/.
//
//   ComparisonGraphGallery --output DIR

#include "../OpenRepository/OpenRepositoryTestSupport.h"
#include "BlankPicture.h"
#include "GitFixture.h"
#include "GraphPageTestSupport.h"
#include "Style/VLApplicationStyle.h"
#include "Waiting.h"

#include "Branches/VLBranchesListViewModel.h"
#include "Dispatch/DispatchQueue.h"
#include "History/VLComparisonGraphBridge.h"
#include "History/VLComparisonGraphChannel.h"
#include "History/VLComparisonGraphView.h"
#include "History/VLComparisonGraphViewModel.h"
#include "History/VLComparisonGraphWebPage.h"

#include <QApplication>
#include <QJsonArray>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <iostream>

namespace {

// Makes one commit per message, with the message as the file's content. The numbering restarts at
// 0 on each call, so a later call on the same repository rewrites file-0.txt and so on; the
// commits still differ because their messages do.
void commitFiles(const GitFixture &repository, const QStringList &messages)
{
    int index = 0;
    for (const QString &message : messages)
        repository.commit(message, {{QStringLiteral("file-%1.txt").arg(index++), message.toUtf8() + "\n"}});
}

}  // namespace

int main(int argc, char **argv)
{
    // The environment has to be complete before QApplication and the web engine start, because
    // they and the git child processes read it from there on. Flags already given by the caller
    // for Chromium are kept.
    qputenv("USE_TEMP_PREFS", "1");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // Keeps the machine's system and user git settings out of the fixtures, and makes git fail
    // instead of waiting for someone to type a password.
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    qputenv("GIT_CONFIG_GLOBAL", "/dev/null");
    qputenv("GIT_TERMINAL_PROMPT", "0");
    // Qt WebEngine needs shared OpenGL contexts, and the attribute takes effect only when set
    // before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    vl_installApplicationStyle();
    const QString output = galleryOutputFolder("ComparisonGraphGallery");
    if (output.isNull())
        return 2;

    int failures = 0;
    {
        // Declared first, so the folder is removed last, after everything in this scope that works
        // on files in it.
        QTemporaryDir folder;
        const GitFixture remote = GitFixture::init(folder.filePath(QStringLiteral("remote.git")), true);
        const GitFixture seed = GitFixture::init(folder.filePath(QStringLiteral("seed")));
        commitFiles(seed,
                    {QStringLiteral("First commit"), QStringLiteral("Add the README"),
                     QStringLiteral("Set up the build"), QStringLiteral("Add the repository list"),
                     QStringLiteral("Open repositories in tabs"), QStringLiteral("Show the changes pane"),
                     QStringLiteral("Stage single lines"), QStringLiteral("Commit from the changes pane"),
                     QStringLiteral("Sync with the remote")});
        seed.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote.path()});
        seed.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main")});
        // The branch leaves main at its ninth commit, "Sync with the remote", which becomes the
        // point where the two lanes part.
        seed.git(
            {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("feature/graph")});
        commitFiles(seed,
                    {QStringLiteral("Draw the lanes"), QStringLiteral("Page earlier commits"),
                     QStringLiteral("Mark the synced commit"), QStringLiteral("Select a range of commits")});
        seed.git(
            {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("feature/graph")});
        // Back on main for three more commits, so that main has moved on and the compare lane has
        // something of its own to show.
        seed.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
        commitFiles(seed,
                    {QStringLiteral("Fix the sign-in sheet"), QStringLiteral("Update libgit2"),
                     QStringLiteral("Faster branch chooser")});
        seed.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main")});
        // The user's clone: on the branch, with two commits not pushed yet.
        const GitFixture work = GitFixture::clone(remote.path(), folder.filePath(QStringLiteral("vantrel")));
        // The clone knows this branch only from origin, so git creates a local branch that tracks
        // it. The two commits that follow are therefore ahead of the upstream.
        work.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("feature/graph")});
        commitFiles(work, {QStringLiteral("Hover popover"), QStringLiteral("Chooser for the compare branch")});

        const VLRepositoryPtr repository = VLRepository::create(QUrl::fromLocalFile(work.path()));
        // The name is filled in some time after creation. The result of the wait is not looked at;
        // a graph that lacks its compare lane is caught by the longer wait below.
        waitUntil([&] { return !repository->defaultBranchName().isEmpty(); });
        const OpenRepositoryTestStores stores =
            OpenRepositoryTestStores::makeInFolder(folder.filePath(QStringLiteral("support")));
        VLExistingRepositoryViewModel::Environment environment;
        // A signal that never fires: activation of the application can't trigger work in the
        // middle of a picture.
        environment.becameActive = rx::Signal<rx::Unit>::never();
        environment.revealFile = [](const QString &) { return false; };
        auto viewModel =
            VLExistingRepositoryViewModel::create(repository, stores.usageTracker, stores.stateManager, environment);
        // A graph can exist before its compare lane does, or with an older tip. Both lanes and a
        // tip equal to the clone's HEAD are required before going on, so the view doesn't start
        // from a half-loaded graph.
        if (!waitUntil(
                [&] {
                    const auto graph = viewModel->comparisonGraph().get();
                    return graph && graph->compareBranch() && graph->currentBranch()->tipSHA() == work.head();
                },
                30)) {
            // Reads the graph again to tell which part is absent: the graph itself or its compare
            // branch.
            const auto graph = viewModel->comparisonGraph().get();
            std::cerr << "FAIL comparison-graph: no graph with a compare lane ("
                      << (graph ? graph->currentBranch()->name().toStdString() : std::string("no graph"))
                      << ", compare "
                      << (graph && graph->compareBranch() ? graph->compareBranch()->name().toStdString()
                                                          : std::string("none"))
                      << ")\n";
            return 1;
        }
        auto branches = VLBranchesListViewModel::create(repository, viewModel->branches().values(),
                                                        viewModel->currentBranchSignal(), nullptr);
        auto graphModel = std::make_shared<VLComparisonGraphViewModel>(viewModel->comparisonGraphInputs(), branches);

        // The layout and the view become children of this window, so deleting it at the end
        // deletes them too.
        auto *window = new QWidget;
        window->setWindowTitle(QStringLiteral("Comparison graph"));
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *view = new VLComparisonGraphView(window);
        view->setViewModel(graphModel);
        layout->addWidget(view);
        window->resize(820, 96);
        window->show();
        if (!QTest::qWaitForWindowExposed(window, 5000)) {
            std::cerr << "FAIL comparison-graph: the window did not appear\n";
            return 1;
        }
        // The page's function is absent until its script has loaded, and the empty list then
        // counts as not drawn. The current lane must have 6 commits, 4 pushed and 2 local, and the
        // compare lane the 3 that main gained after the branch left.
        const auto drawn = [&] {
            const QVariantList counts =
                evaluateOnPage(
                    view->page(),
                    QStringLiteral("window.ComparisonGraphStats ? ComparisonGraphStats().laneCommitCounts : []"))
                    .toList();
            return counts.size() == 2 && counts[0].toInt() == 6 && counts[1].toInt() == 3;
        };
        // A page that is late is reported, and the picture is taken all the same. The short wait
        // after it gives the last paint time to reach the screen.
        if (!waitUntil(drawn, 60))
            std::cerr << "the page did not draw both lanes\n";
        QTest::qWait(300);
        if (!saveGalleryPicture(window->screen()->grabWindow(window->winId()), output,
                                QStringLiteral("comparison-graph-compare")))
            ++failures;

        // A commit selected and the sync running.
        const QString selected = work.git({QStringLiteral("rev-parse"), QStringLiteral("HEAD~3")}).text().trimmed();
        view->selectCommitWithSHA(selected);
        // Calls the page's function directly, so it shows the sync as running while no sync takes
        // place and the repository stays as it is.
        view->page()->graphChannel()->callPage(QStringLiteral("ComparisonGraph"), QStringLiteral("performAction"),
                                               QJsonArray{QStringLiteral("Syncing")});
        // Selection and status reach the page asynchronously, so both are checked in the page
        // itself: one selected commit and a visible status element.
        waitUntil(
            [&] {
                return evaluateOnPage(view->page(),
                                      QStringLiteral("ComparisonGraphStats().selected.length === 1 && "
                                                     "!document.getElementById('action-status').hidden"))
                    .toBool();
            },
            10);
        QTest::qWait(300);
        if (!saveGalleryPicture(window->screen()->grabWindow(window->winId()), output,
                                QStringLiteral("comparison-graph-selected-syncing")))
            ++failures;

        // The view goes first because it uses the graph model, then the models in the reverse of
        // their creation. The wait lets background work drop its references to the repository,
        // until this function holds the last one, before the folder is removed.
        delete window;
        graphModel.reset();
        branches.reset();
        viewModel.reset();
        waitUntil([&] { return repository.use_count() <= 1; }, 5);
    }
    // Comes after the scope, so the view models and the repository are gone before their queues
    // are shut down.
    vl::shutDownDispatch(10);
    // The run makes two pictures, and each one that can't be saved adds one to failures; one
    // failed save prints "1 passed, 1 failed".
    std::cout << (2 - failures) << " passed, " << failures << " failed\n";
    return failures == 0 ? 0 : 1;
}
