// The branch forms for the screenshot gallery: the create-branch popover with a name that will be
// changed, the rename sheet with a taken name, the merge sheet with its count and the form that
// copies a branch of the fork parent.

#include "../Views/GalleryShot.h"
#include "GitFixture.h"

#include "Branches/VLBranchRenamingViewModel.h"
#include "Branches/VLBranchesListViewModel.h"
#include "Branches/VLCopyBranchFromForkViewController.h"
#include "Branches/VLCopyBranchFromForkViewModel.h"
#include "Branches/VLCreateBranchPopoverViewController.h"
#include "Branches/VLCreateBranchViewModel.h"
#include "Branches/VLMergeSheetController.h"
#include "Branches/VLMergeSheetViewModel.h"
#include "Branches/VLRenameSheetController.h"
#include "GitEngine/VLGitConnection.h"
#include "GitEngine/VLRepository.h"
#include "Style/VLColorCatalog.h"
#include "Views/VLErrorView.h"
#include "Views/VLPopover.h"

#include "APIServer.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

namespace {

// "vantrel" checked out on feature/sidebar, two commits behind main, with a fork parent whose
// remote "octo" holds the branch "docs".
struct FormsRepository {
    // The folder is removed when the object is destroyed, so it has to live as long as the
    // repository opened inside it. The static instance below keeps both until the program ends.
    QTemporaryDir folder;
    VLRepositoryPtr repository;
    // Local branches only, with the checked-out one first.
    std::vector<VLGitBranch> branches;
    std::optional<VLGitBranch> current;
};

// Builds the repository on the first call and returns the same one afterwards. The forms share it,
// so a form that really changed a branch would change what later pictures show.
FormsRepository &formsRepository()
{
    static FormsRepository shared = [] {
        FormsRepository made;
        const GitFixture parent = GitFixture::init(made.folder.filePath(QStringLiteral("parent.git")), true);
        const GitFixture work = GitFixture::init(made.folder.filePath(QStringLiteral("vantrel")));
        work.commit(QStringLiteral("First"), {{QStringLiteral("README.md"), "# Vantrel\n"}});
        // Both branches are made while main is still at the first commit. The next two commits
        // move only main, which is why feature/sidebar ends up lacking exactly two.
        work.git({QStringLiteral("branch"), QStringLiteral("feature/sidebar")});
        work.git({QStringLiteral("branch"), QStringLiteral("fix/login-sheet")});
        work.commit(QStringLiteral("Second"), {{QStringLiteral("a.txt"), "a\n"}});
        work.commit(QStringLiteral("Third"), {{QStringLiteral("b.txt"), "b\n"}});
        // The refspec main:docs stores main under the name docs in the parent. The push uses the
        // path, since the remote octo is only added afterwards, and the fetch then creates the
        // remote-tracking branch octo/docs.
        work.git({QStringLiteral("push"), QStringLiteral("-q"), parent.path(), QStringLiteral("main:docs")});
        work.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("octo"), parent.path()});
        work.git({QStringLiteral("fetch"), QStringLiteral("-q"), QStringLiteral("octo")});
        // The checkout comes after the commits, which have to land on main, and before the
        // repository is opened, so that this branch is seen as the current one.
        work.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("feature/sidebar")});
        made.repository = VLRepository::create(QUrl::fromLocalFile(work.path()));
        auto parentRepository = std::make_shared<APIRepository>();
        parentRepository->setServer(APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://vantrel.test"))));
        parentRepository->setObjectID(QStringLiteral("2"));
        parentRepository->setOwnerLogin(QStringLiteral("octo"));
        parentRepository->setName(QStringLiteral("vantrel"));
        parentRepository->setDefaultBranch(QStringLiteral("main"));
        // The parent is described by hand, with no server asked. Its owner login is the same word
        // as the remote's name, octo.
        made.repository->setParentVantrelRepository(parentRepository);
        // The fetch also left octo/docs in the list, and the type check drops it. The current
        // branch is inserted at the front while the others keep the order in which they were
        // listed.
        for (const VLGitBranch &branch : VLGitConnection::create(made.repository)->branches().toVector()) {
            if (branch.branchType() != VLGitBranch::Type::Local)
                continue;
            if (branch.shortName() == QStringLiteral("feature/sidebar")) {
                made.current = branch;
                made.branches.insert(made.branches.begin(), branch);
            } else {
                made.branches.push_back(branch);
            }
        }
        return made;
    }();
    return shared;
}

// Sends the list once and completes, so the forms see a fixed set of branches. Calling it builds
// the shared repository if that has not happened yet.
rx::Signal<std::vector<VLGitBranch>> branchList()
{
    return rx::Signal<std::vector<VLGitBranch>>::just(formsRepository().branches);
}

rx::Signal<std::optional<VLGitBranch>> checkedOut()
{
    return rx::Signal<std::optional<VLGitBranch>>::just(formsRepository().current);
}

// Shared by the three functions of the popover shot, which have to hand the controller, popover
// and button from one to the next. The QPointer turns null by itself if the popover is deleted.
struct PopoverState {
    std::shared_ptr<VLCreateBranchPopoverViewController> controller;
    QPointer<VLPopover> popover;
    QPushButton *button = nullptr;
};

// The popover is a window of its own, so this shot has three parts: one makes a window with a
// button, one opens the popover and waits for it, and one grabs both from the screen.
GalleryShot createBranchShot()
{
    auto state = std::make_shared<PopoverState>();
    return {QStringLiteral("branch-create-popover"),
            [state] {
                FormsRepository &shared = formsRepository();
                // The controller is created here and not when the shot is described, so the
                // repository is prepared only once the picture is really wanted.
                state->controller = std::make_shared<VLCreateBranchPopoverViewController>(
                    VLCreateBranchViewModel::create(shared.repository, branchList(), checkedOut()));
                auto *window = new QWidget;
                window->setWindowTitle(QStringLiteral("Create branch"));
                auto *layout = new QHBoxLayout(window);
                layout->setContentsMargins(20, 16, 20, 20);
                state->button = new QPushButton(QStringLiteral("New Branch"));
                layout->addWidget(state->button, 0, Qt::AlignLeft | Qt::AlignTop);
                window->resize(380, 300);
                window->move(200, 120);
                return window;
            },
            [state] {
                // The guard makes opening and typing happen once, however often readiness is
                // asked. Without it each check would type the name again.
                if (!state->popover) {
                    state->popover = new VLPopover(state->button);
                    state->popover->setBehavior(VLPopover::Behavior::Semitransient);
                    state->popover->setArrowSize(QSizeF(16, 7));
                    state->popover->setFillColor(vl_groupRowBackgroundColor().toQColor());
                    state->popover->setContentWidget(state->controller->view());
                    state->popover->showRelativeToRect(state->button->rect(), state->button, Qt::BottomEdge);
                    // Git does not allow spaces in branch names, so this text brings up the notice
                    // that the name will be changed.
                    QTest::keyClicks(state->controller->branchNameField(), QStringLiteral("my new feature"));
                }
                // Two things arrive independently: the notice about the name and the branches in
                // the chooser. A picture taken after only one of them would be incomplete.
                const bool ready =
                    state->controller->nameErrorView()->isVisible() && state->controller->branchesButton()->count() > 0;
                // The notice has become visible since the popover was opened, so its window is
                // fitted to the content again before the grab.
                if (ready)
                    state->popover->window()->adjustSize();
                return ready;
            },
            [state](QWidget *window) {
                // Global coordinates are needed because button and popover belong to different
                // windows. Their rectangles are joined and then widened, which adds 40 to the
                // width and 20 to the height.
                QRect area(state->button->mapToGlobal(QPoint(0, 0)), state->button->size());
                if (state->popover && state->popover->window())
                    area = area.united(state->popover->window()->frameGeometry());
                area.adjust(-20, -10, 20, 10);
                // Window id 0 means the whole screen, from which the joined area is cut. Grabbing
                // the window alone would not cover a popover reaching beyond its edge.
                const QPixmap picture =
                    window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
                // Closed only after the grab, so that it is in this picture but not left over for
                // the next one.
                state->popover->close();
                return picture;
            }};
}

GalleryShot renameShot()
{
    // The outer shared pointer lets both functions reach a sheet that does not exist yet. It also
    // keeps them copyable, which a captured unique_ptr would prevent.
    auto sheet = std::make_shared<std::unique_ptr<VLRenameSheetController>>();
    return {QStringLiteral("branch-rename-sheet"),
            [sheet] {
                FormsRepository &shared = formsRepository();
                *sheet = std::make_unique<VLRenameSheetController>(
                    VLBranchRenamingViewModel::create(shared.repository, branchList(), checkedOut()));
                QDialog *dialog = (*sheet)->sheet();
                dialog->move(200, 120);
                // This differs only in case from the existing branch fix/login-sheet, so the error
                // appears only if names are compared without regard to case.
                QTest::keyClicks((*sheet)->nameTextField(), QStringLiteral("Fix/Login-Sheet"));
                return static_cast<QWidget *>(dialog);
            },
            [sheet] { return (*sheet)->nameErrorView()->isVisible(); }};
}

// The sheet merges main into feature/sidebar. Main has the second and third commits that the
// checked-out branch lacks, so there is something to count, and the picture waits until the detail
// line is visible.
GalleryShot mergeShot()
{
    auto sheet = std::make_shared<std::unique_ptr<VLMergeSheetController>>();
    return {QStringLiteral("branch-merge-sheet"),
            [sheet] {
                // Only the folder is taken from the shared repository. A second repository object
                // is opened on it without a fork parent, and it is static so that it outlives the
                // sheet.
                FormsRepository &shared = formsRepository();
                // A plain repository: the merge source is its own default branch.
                static const VLRepositoryPtr plain =
                    VLRepository::create(QUrl::fromLocalFile(shared.folder.filePath(QStringLiteral("vantrel"))));
                // The default branch is read in the background, as when a repository opens.
                if (!QTest::qWaitFor([] { return !plain->defaultBranchName().isEmpty(); }, 5000))
                    qWarning("the default branch was not read");
                *sheet = std::make_unique<VLMergeSheetController>(
                    VLMergeSheetViewModel::create(plain, checkedOut()),
                    VLBranchesListViewModel::create(plain, branchList(), checkedOut(), nullptr));
                // As when the user picked it in the chooser.
                (*sheet)->viewModel()->sourceBranch().set(VLBranch::create(QStringLiteral("main")));
                QDialog *dialog = (*sheet)->sheet();
                dialog->move(200, 120);
                return static_cast<QWidget *>(dialog);
            },
            [sheet] { return (*sheet)->detailTextField()->isVisible(); }};
}

// Copies the branch docs of the remote octo, which exists because the shared repository pushed and
// fetched it. The view is shown as a window of its own, which is why it gets a title, size and
// position.
GalleryShot copyFromForkShot()
{
    auto controller = std::make_shared<std::shared_ptr<VLCopyBranchFromForkViewController>>();
    return {
        QStringLiteral("branch-copy-from-fork"),
        [controller] {
            FormsRepository &shared = formsRepository();
            *controller = std::make_shared<VLCopyBranchFromForkViewController>(VLCopyBranchFromForkViewModel::create(
                shared.repository, VLBranch::create(QStringLiteral("docs"), QStringLiteral("octo")), branchList()));
            QWidget *view = (*controller)->view();
            view->setWindowTitle(QStringLiteral("Copy branch"));
            view->resize(340, 230);
            view->move(200, 120);
            // The leading space puts a character into the name that Git does not allow, and
            // readiness then waits for the error label.
            QTest::keyClicks((*controller)->nameField(), QStringLiteral(" notes"));
            return view;
        },
        [controller] { return (*controller)->errorLabel()->isVisible(); }};
}

}  // namespace

// Calling this only describes the shots. The repository and the forms are made when a shot's first
// function runs, so asking for the list is cheap.
std::vector<GalleryShot> branchFormGalleryShots()
{
    return {createBranchShot(), renameShot(), mergeShot(), copyFromForkShot()};
}
