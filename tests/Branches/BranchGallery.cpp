// The branch chooser for the screenshot gallery: a repository with 30 branches (main checked out,
// two recently checked out, remote branches of origin), shown in its popover under a button, once
// as it opens and once filtered; and a clone whose remote has main and feature/new-parser, with
// every branch the repository lists (its remote's HEAD too).

#include "../Views/GalleryShot.h"
#include "GitFixture.h"

#include "Branches/VLBranchesListTableView.h"
#include "Branches/VLBranchesListViewModel.h"
#include "Branches/VLBranchesPopoverViewController.h"
#include "GitEngine/VLGitConnection.h"
#include "GitEngine/VLRepository.h"
#include "Views/VLPopover.h"

#include "APIServer.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// The gallery's repository: 30 branches, main checked out after feature/sidebar and fix/login-sheet.
struct GalleryRepository {
    // QTemporaryDir deletes its directory when it is destroyed. Members go in reverse order, so
    // the folder outlives the repository object declared after it.
    QTemporaryDir folder;
    VLRepositoryPtr repository;
    std::vector<VLGitBranch> branches;
    std::optional<VLGitBranch> current;
};

// Runs the git commands on the first call only; later calls get the same object. Both shots over
// this repository therefore show the same branches, and callers must not change what they are
// given.
GalleryRepository &galleryRepository()
{
    static GalleryRepository shared = [] {
        GalleryRepository made;
        const GitFixture remote = GitFixture::init(made.folder.filePath(QStringLiteral("remote.git")), true);
        const GitFixture work = GitFixture::init(made.folder.filePath(QStringLiteral("vantrel")));
        work.commit(QStringLiteral("First"), {{QStringLiteral("README.md"), "# Vantrel\n"}});
        // These 25 names and main make 26 local branches. The four branches pushed to origin below
        // come back as remote branches, which gives the 30 of the gallery.
        const QStringList names{"feature/sidebar",      "feature/branch-chooser",
                                "feature/commit-graph", "feature/pull-requests",
                                "feature/emoji",        "feature/ssh-keys",
                                "feature/lfs-progress", "feature/publish-sheet",
                                "fix/login-sheet",      "fix/crash-on-rename",
                                "fix/diff-scrolling",   "fix/stash-restore",
                                "fix/unicode-paths",    "release/1.0",
                                "release/1.1",          "release/2.0",
                                "docs/getting-started", "docs/shortcuts",
                                "experiment/webgl",     "refactor/connections",
                                "spike/fuzzy-filter",   "hotfix/1.0.1",
                                "wip/notifications",    "chore/update-libgit2",
                                "test/fixtures"};
        for (const QString &name : names)
            work.git({QStringLiteral("branch"), name});
        work.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote.path()});
        // Only these four get a counterpart on origin, so the list shows local branches with and
        // without a remote one.
        work.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main"),
                  QStringLiteral("release/2.0"), QStringLiteral("feature/sidebar"), QStringLiteral("fix/login-sheet")});
        work.git({QStringLiteral("fetch"), QStringLiteral("-q"), QStringLiteral("origin")});
        // The order matters: the last name stays checked out, and the two before it become the
        // recently checked-out branches.
        for (const char *name : {"fix/login-sheet", "feature/sidebar", "main"})
            work.git({QStringLiteral("checkout"), QStringLiteral("-q"), QString::fromUtf8(name)});
        made.repository = VLRepository::create(QUrl::fromLocalFile(work.path()));
        // The hosted counterpart names the default branch, as for a published repository.
        auto hosted = std::make_shared<APIRepository>();
        hosted->setServer(APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://vantrel.test"))));
        hosted->setObjectID(QStringLiteral("1"));
        hosted->setOwnerLogin(QStringLiteral("vantrel"));
        hosted->setName(QStringLiteral("vantrel"));
        hosted->setDefaultBranch(QStringLiteral("main"));
        made.repository->setVantrelRepository(hosted);
        for (const VLGitBranch &branch : VLGitConnection::create(made.repository)->branches().toVector()) {
            // A remote's HEAD only points at another branch and would add a row to the 30.
            if (branch.shortName() == QStringLiteral("HEAD"))
                continue;
            // The type is compared as well as the name, so that a main on the remote is not taken
            // for the checked-out one.
            if (branch.branchType() == VLGitBranch::Type::Local && branch.shortName() == QStringLiteral("main")) {
                made.current = branch;
                // The checked-out branch leads the list; the others keep the order in which the
                // connection gives them.
                made.branches.insert(made.branches.begin(), branch);
            } else {
                made.branches.push_back(branch);
            }
        }
        return made;
    }();
    return shared;
}

// A clone of a remote with main and feature/new-parser; feature/new-parser was checked out, then
// main. The list is every branch the repository has, the checked-out one first, then by name.
GalleryRepository &clonedRepository()
{
    // Made once, on the first call, like the gallery's repository; here the branches arrive by a
    // clone instead of a push.
    static GalleryRepository shared = [] {
        GalleryRepository made;
        const GitFixture remote = GitFixture::init(made.folder.filePath(QStringLiteral("parser.git")), true);
        const GitFixture seed = GitFixture::init(made.folder.filePath(QStringLiteral("seed")));
        seed.commit(QStringLiteral("First"), {{QStringLiteral("README.md"), "# Parser\n"}});
        seed.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"),
                  QStringLiteral("feature/new-parser")});
        seed.commit(QStringLiteral("Parser"), {{QStringLiteral("parser.c"), "int parse(void);\n"}});
        // The push names the remote by its path, so the seed repository needs no remote of its
        // own. The clone below is what gets an origin.
        seed.git({QStringLiteral("push"), QStringLiteral("-q"), remote.path(), QStringLiteral("main"),
                  QStringLiteral("feature/new-parser")});
        const GitFixture work = GitFixture::clone(remote.path(), made.folder.filePath(QStringLiteral("parser")));
        // The clone starts without a local feature/new-parser; git makes one from origin's branch
        // when the name is checked out. Ending on main leaves main as the current branch.
        for (const char *name : {"feature/new-parser", "main"})
            work.git({QStringLiteral("checkout"), QStringLiteral("-q"), QString::fromUtf8(name)});
        made.repository = VLRepository::create(QUrl::fromLocalFile(work.path()));
        // Nothing is skipped here, so the remote's HEAD stays in the list.
        made.branches = VLGitConnection::create(made.repository)->branches().toVector();
        // A stable sort keeps branches with equal short names in the order in which they were
        // listed.
        std::stable_sort(made.branches.begin(), made.branches.end(), [](const VLGitBranch &a, const VLGitBranch &b) {
            const bool aCurrent = a.branchType() == VLGitBranch::Type::Local && a.shortName() == QLatin1String("main");
            const bool bCurrent = b.branchType() == VLGitBranch::Type::Local && b.shortName() == QLatin1String("main");
            // The checked-out branch wins before names are compared: local main comes ahead of
            // feature/new-parser, although "f" sorts before "m".
            if (aCurrent != bCurrent)
                return aCurrent;
            return a.shortName() < b.shortName();
        });
        // The sort has put local main first, so the front is the checked-out branch. The list must
        // not be empty here.
        made.current = made.branches.front();
        return made;
    }();
    return shared;
}

// What the steps of one shot share. The closures hold it by shared pointer, and its pointers stay
// null until the step that makes the window has run.
struct ChooserState {
    VLBranchesListViewModelPtr model;
    VLBranchesPopoverViewController *controller = nullptr;
    QPushButton *button = nullptr;
    // The readiness check can run many times but must open the chooser once; this remembers that
    // it did.
    bool shown = false;
};

// The popover is a window of its own: the picture is the screen around its button and it.
QPixmap windowWithPopover(QWidget *window, const std::shared_ptr<ChooserState> &state)
{
    // Both rectangles are in screen coordinates, so they can be united. Without a popover window
    // the picture is the button and its margin.
    QRect area(state->button->mapToGlobal(QPoint(0, 0)), state->button->size());
    if (state->controller->popover() && state->controller->popover()->window())
        area = area.united(state->controller->popover()->window()->frameGeometry());
    // Adds a margin of 20 pixels left and right and 10 above and below: an area of 300 by 400
    // becomes 340 by 420.
    area.adjust(-20, -10, 20, 10);
    // The screen is grabbed, not the widget, because the popover is no child of the window. This
    // has to come before the popover is closed.
    const QPixmap picture = window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    // An open popover would keep the pointer and the keys from the next windows.
    state->controller->close();
    return picture;
}

// Describes one shot: its name, how to make its window, when it is ready and how to take the
// picture. The repository comes as a function, which is called when the window is made, so
// describing a shot runs no git command.
GalleryShot chooserShot(const QString &name, const QString &filter,
                        GalleryRepository &(*repository)() = galleryRepository)
{
    auto state = std::make_shared<ChooserState>();
    return {
        name,
        [state, filter, repository] {
            GalleryRepository &shared = repository();
            // Each signal gives one value and ends, so the model gets the whole list and the
            // current branch at once and sees no later change.
            state->model = VLBranchesListViewModel::create(
                shared.repository, rx::Signal<std::vector<VLGitBranch>>::just(shared.branches),
                rx::Signal<std::optional<VLGitBranch>>::just(shared.current), nullptr);
            state->model->setFilterText(filter);
            auto *window = new QWidget;
            window->setWindowTitle(QStringLiteral("Branch chooser"));
            auto *layout = new QHBoxLayout(window);
            layout->setContentsMargins(20, 16, 20, 20);
            state->button = new QPushButton(QStringLiteral("main ▾"));
            // The button sits at the top centre, which leaves the rest of the window's height for
            // the popover opening from its bottom edge.
            layout->addWidget(state->button, 0, Qt::AlignHCenter | Qt::AlignTop);
            window->setMinimumSize(380, 500);
            window->resize(380, 500);
            window->move(200, 120);
            state->controller = new VLBranchesPopoverViewController(state->model, window);
            return window;
        },
        [state] {
            // The step above returns a window it has not shown, so the popover is opened here, on
            // the first check, relative to the button.
            if (!state->shown) {
                state->shown = true;
                state->controller
                    ->chooseBranchRelativeToRect(state->button->rect(), state->button, Qt::BottomEdge, true)
                    .subscribe();
            }
            VLBranchesListTableView *table = state->controller->tableView();
            const VLBranchSections sections = state->model->viewModelsBySection().get();
            // A section takes at least two rows, its header and a branch. The default section is
            // awaited only without a filter: "fi" does not match main, so waiting for it then
            // would never end.
            if (table->numberOfRows() < 2
                || (!sections.contains(VLBranchesViewModelDefaultBranch) && state->model->filterText().get().isEmpty()))
                return false;
            // Every branch row on screen shows its date or its check mark.
            for (const int row : table->rowsOnScreen()) {
                // Header rows give no branch item, so the cast yields null and they are passed
                // over. Rows out of sight are not asked, since a row looks up its date only once
                // it is active.
                const VLBranchListItemPtr item = table->viewModelForIndexPath(table->indexPathForRow(row));
                const auto branch = std::dynamic_pointer_cast<VLBranchViewModel>(item);
                // The checked-out branch shows a check mark in place of a date, so an empty date
                // does not hold the picture back for it.
                if (branch && !branch->isCurrentBranch() && branch->dateString().get().isEmpty())
                    return false;
            }
            return true;
        },
        [state](QWidget *window) { return windowWithPopover(window, state); }};
}

}  // namespace

std::vector<GalleryShot> branchGalleryShots()
{
    // The first two shots differ only in the filter; "fi" leaves names such as fix/login-sheet and
    // test/fixtures. The third takes the cloned repository.
    return {chooserShot(QStringLiteral("branch-chooser"), QString()),
            chooserShot(QStringLiteral("branch-chooser-filtered"), QStringLiteral("fi")),
            chooserShot(QStringLiteral("branch-chooser-clone"), QString(), clonedRepository)};
}
