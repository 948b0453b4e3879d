// The history tab for the screenshot gallery: the commit list of a small repository beside the
// selected commit's detail and its diffs, as the open repository screen shows them.

#include "BlankPicture.h"
#include "GitFixture.h"
#include "Style/VLApplicationStyle.h"
#include "TempDir.h"
#include "TestEnvironment.h"
#include "Waiting.h"

#include "Changes/VLChangesetViewController.h"
#include "GitEngine/VLGitConnection.h"
#include "History/VLComparisonGraphBranch.h"
#include "History/VLCommitListViewController.h"
#include "History/VLHistoryViewController.h"
#include "Views/VLListView.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <iostream>

int main(int argc, char **argv)
{
    applyTestEnvironment();
    // Has to be set before QApplication is constructed, and to a real X display, because the
    // picture is read from the screen.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    vl_installApplicationStyle();
    const QString output = galleryOutputFolder("HistoryTabGallery");
    if (output.isNull())
        return 2;

    int failures = 0;
    {
        // Declared before the repository and the controllers, so the folder is removed after they
        // are gone.
        TempDir temp;
        const GitFixture work = GitFixture::init(temp.filePath(QStringLiteral("vantrel")));
        work.commit(QStringLiteral("Start the project"),
                    {{QStringLiteral("README.md"), "# Vantrel\n\nA desktop git client.\n"}});
        work.commit(
            QStringLiteral("Describe the build :wrench:"),
            {{QStringLiteral("README.md"), "# Vantrel\n\nA desktop git client.\n\n## Building\n\nRun `make run`.\n"}});
        work.commit(QStringLiteral("Add the history list"),
                    {{QStringLiteral("src/history.cpp"), "int rows() { return 0; }\n"},
                     {QStringLiteral("src/history.h"), "int rows();\n"}});
        // The SHA is kept because this commit, the second newest, is the one selected. It has a
        // title, a body, an emoji code, an issue number, a mention and two changed files, so the
        // detail and the diffs have varied content.
        const QString selected = work.commit(
            QStringLiteral("Page older commits in as the list scrolls :sparkles:\n\nThe list asks for the next page "
                           "once the visible rows "
                           "reach the last 25 positions, and again when a busy load is done. Fixes #42, thanks @mona."),
            {{QStringLiteral("src/history.cpp"),
              "#include \"history.h\"\n\nint rows()\n{\n    // The rows loaded so far.\n    return 50;\n}\n\nint "
              "pageSize() { return 50; }\n"},
             {QStringLiteral("src/history.h"), "int rows();\nint pageSize();\n"}});
        work.commit(QStringLiteral("Keep the selection when history grows"),
                    {{QStringLiteral("NOTES.md"), "Rows are inserted, not reloaded.\n"}});
        const VLRepositoryPtr repository = VLRepository::create(QUrl::fromLocalFile(work.path()));

        // The lane as the graph loads it: the commits of HEAD, newest first.
        VLComparisonGraphCommits commits;
        // rev-list prints the newest commit first, and the loop keeps that order. front() below is
        // therefore the commit of HEAD.
        for (const QString &sha :
             work.git({QStringLiteral("rev-list"), QStringLiteral("HEAD")}).text().split(QLatin1Char('\n'))) {
            // first() waits for the operation's value, so the commits are fetched one after the
            // other. The SHA is captured by value for the operation, and the git handle is turned
            // into a graph commit while the connection is still at hand.
            const auto commit = repository
                                    ->createConcurrentOperation([sha](const VLGitConnectionPtr &connection) {
                                        return connection->commitFromSHA(sha).map([](const VLGitCommitHandle &commit) {
                                            return VLComparisonGraphCommit::withCommit(commit);
                                        });
                                    })
                                    .first();
            // Two checks in one: whether the operation gave a value, and whether that value is a
            // commit. An entry that fails either is left out of the lane.
            if (commit && *commit)
                commits.push_back(*commit);
        }
        // The tip is HEAD, the same commit as the first in the list. The nullopt leaves the lane
        // without a synced commit.
        const auto lane = VLComparisonGraphBranch::make(QStringLiteral("main"), QStringLiteral("main"),
                                                        *VLGitOID::fromSHA(work.head()), std::nullopt, commits);
        VLComparisonGraphCommitPtr selectedCommit;
        for (const auto &commit : commits) {
            if (commit->sha() == selected)
                selectedCommit = commit;
        }
        // A replay subject with room for one value hands its latest value to those who subscribe
        // later. That is why the selection and the local commits can be sent before the view model
        // exists.
        rx::ReplaySubject<VLComparisonGraphSelectionPtr> selection(1);
        selection.sendNext(VLComparisonGraphSelection::withCommit(selectedCommit, lane));
        rx::ReplaySubject<VLSharedComparisonGraphCommits> local(1);
        // The newest commit alone is marked as local, so the list holds both local and other
        // commits.
        local.sendNext(vl_shareCommits({commits.front()}));
        // Completes without a value, so scrolling brings in no further commits; the five made
        // above are the whole history.
        auto load = std::make_shared<rx::Command<rx::Unit, VLComparisonGraphCommits>>(
            [](const rx::Unit &) { return rx::Signal<VLComparisonGraphCommits>::empty(); });
        // Picking a row does nothing here, so the selection stays on the commit sent above.
        auto select = std::make_shared<rx::Command<QString, rx::Unit>>(
            [](const QString &) { return rx::Signal<rx::Unit>::empty(); });
        const auto history =
            VLHistoryViewModel::create(repository, selection.signal(), local.signal(), load, select, nullptr, nullptr);
        // The list and the changeset share one history view model: the changeset follows its
        // selected items, so the detail belongs to the row selected in the list.
        auto tab = std::make_shared<VLHistoryViewController>(history);
        auto changeset = std::make_shared<VLChangesetViewController>(history->selectedItemsSignal());

        // The view comes from the controller and is not deleted here, unlike a window made with
        // new.
        QWidget *window = changeset->view();
        window->setWindowTitle(QStringLiteral("History"));
        window->resize(1100, 720);
        window->move(60, 60);
        // The list is put in place before the window is shown, so it is part of the first layout.
        changeset->setSourceViewController(tab);
        window->show();
        // No parent controller drives this one, so its appearance calls are made by hand, in order
        // and after show(). The matching disappearance calls close the scope.
        changeset->viewWillAppear(false);
        changeset->viewDidAppear(false);
        if (!QTest::qWaitForWindowExposed(window, 5000)) {
            std::cerr << "FAIL history-tab: the window did not appear\n";
            return 1;
        }
        // The detail and the diffs arrive piece by piece, so the wait is for at least five items
        // and not for the first one.
        const auto shown = [&] { return changeset->detailView()->items().size() >= 5; };
        // A timeout is reported with the number of items that did arrive; the picture is still
        // saved and the run is not counted as failed for it.
        if (!waitUntil(shown, 10))
            std::cerr << "the detail and diffs did not arrive (" << changeset->detailView()->items().size()
                      << " items)\n";
        QTest::qWait(800);  // dates, file counts and the last paint land

        const QRect area = window->frameGeometry();
        // Grabs the window's frame area from the screen, so the title bar is included when the
        // window manager draws one.
        const QPixmap picture = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        if (!saveGalleryPicture(picture, output, QStringLiteral("history-tab")))
            ++failures;
        // Called while the controllers and the view model are still alive; they are destroyed when
        // the scope ends just after.
        changeset->viewWillDisappear(false);
        changeset->viewDidDisappear(false);
    }
    std::cout << (failures == 0 ? "1 passed, 0 failed\n" : "0 passed, 1 failed\n");
    // 0 means the picture was saved and 1 that it was not or that the window never appeared; 2 is
    // kept for a missing output folder.
    return failures == 0 ? 0 : 1;
}
