// The main window's branch actions (create, publish, unpublish, delete, merge, update, rename) on a
// real repository with a bare remote, driven offscreen through the window's actions and controls.
#include "MainWindow/VLMainWindowController.h"

#include "Branches/VLCreateBranchPopoverViewController.h"
#include "Changes/VLChangesViewController.h"
#include "Branches/VLMergeSheetController.h"
#include "Branches/VLRenameSheetController.h"
#include "GitEngine/VLFileLocation.h"
#include "GitFixture.h"
#include "MainWindow/VLErrorSheetController.h"
#include "OpenRepository/VLExistingRepositoryViewController.h"
#include "OpenRepositoryTestSupport.h"
#include "RepositoryList/VLCloneProgressViewModel.h"
#include "RepositoryList/VLMissingRepositoryViewModel.h"
#include "RepositoryList/VLRepositoryListViewModel.h"
#include "SavedState/VLUserDefaults.h"
#include "TempDir.h"
#include "Tracking/VLCloningRepositoriesManager.h"
#include "Views/VLAccessibleApplication.h"
#include "Diff/VLTextDiffGutterView.h"
#include "Diff/VLTextDiffGutterAccessible.h"
#include "Changes/VLChangedFileTableAccessible.h"
#include "Diff/VLTextDiffView.h"
#include "Changes/VLChangedFileListViewController.h"
#include "Views/VLActionRouter.h"
#include "Views/VLPopover.h"
#include "Views/VLSegmentedControl.h"
#include "Waiting.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace A = VLMainWindowAction;

// A sheet belongs to its window: a title and a close button, no minimise or maximise button,
// and the size of its content (some window managers draw a maximise button anyway).
static bool looksLikeASheet(const QWidget *window)
{
    // Tests the requested hints and not the drawn frame, which the window manager decides. Equal
    // minimum and maximum sizes are how Qt expresses a window that cannot be resized.
    const Qt::WindowFlags flags = window->windowFlags();
    return flags.testFlag(Qt::CustomizeWindowHint) && flags.testFlag(Qt::WindowCloseButtonHint)
        && !flags.testFlag(Qt::WindowMaximizeButtonHint) && !flags.testFlag(Qt::WindowMinimizeButtonHint)
        && window->minimumSize() == window->maximumSize();
}

namespace {

// Only builds an argument list and runs nothing; GitFixture::git runs it. It takes literals, so
// calls that need a path or another QString spell out their list in place.
QStringList git(std::initializer_list<const char *> arguments)
{
    QStringList list;
    for (const char *argument : arguments)
        list << QString::fromUtf8(argument);
    return list;
}

// One main window showing "work", a clone of a bare remote, checked out on "topic".
class MainWindowBranchActionsTest : public ::testing::Test {
protected:
    // Leaves "work" on a branch that exists only locally: main reaches the remote through the seed
    // repository, topic is never pushed. Tests that need a published branch must therefore publish
    // it themselves.
    void SetUp() override
    {
        stores = OpenRepositoryTestStores::makeInFolder(temp.filePath(QStringLiteral("support")));
        cloning = VLCloningRepositoriesManager::create(stores.repositoryTracker);
        remote = GitFixture::init(temp.filePath(QStringLiteral("remote.git")), true);
        // A bare repository starts without commits, so a throwaway repository supplies the first
        // one. Without that push the clone would have no main to branch from.
        const GitFixture seed = GitFixture::init(temp.filePath(QStringLiteral("seed")));
        seed.commit(QStringLiteral("First"), {{QStringLiteral("README"), "hello\n"}});
        seed.git({QStringLiteral("push"), QStringLiteral("-q"), remote.path(), QStringLiteral("main")});
        work = GitFixture::clone(remote.path(), temp.filePath(QStringLiteral("work")));
        // The identity is set in the clone itself, so that commits and merges made there do not
        // depend on the git configuration of the machine running the tests.
        work.git(git({"config", "user.name", "Vantrel Tests"}));
        work.git(git({"config", "user.email", "tests@vantrel.invalid"}));
        // Topic starts at the same commit as main. Tests that merge first add a commit to main, or
        // there would be nothing to merge.
        work.git(git({"checkout", "-q", "-b", "topic"}));
    }

    void TearDown() override
    {
        // A test that stopped at a failed assertion can leave its question open; it is answered
        // with a rejection before the window goes, so nothing gets confirmed on the way out.
        if (controller && controller->confirmationAlert())
            controller->confirmationAlert()->reject();
        // The controller was built on the model, so it is released first.
        controller.reset();
        model.reset();
    }

    // Opens the window on the work repository and waits until its screen shows "topic".
    void openWindow()
    {
        repository = VLRepository::create(QUrl::fromLocalFile(work.path()));
        // Waits for the store to hold the repository before the window is built, because the
        // window's list is made from that same store.
        stores.stateManager->addLocalRepository(repository).waitUntilCompleted();
        const auto stateManager = stores.stateManager;
        const auto usageTracker = stores.usageTracker;
        VLMainWindowModel::Content content;
        // The factories capture shared pointers by value, so they keep what they need alive and do
        // not refer to this function's locals after it returns.
        content.makeRepositoryList = [stateManager](const auto &cloningManager, const auto &tracker) {
            return std::static_pointer_cast<VLMainWindowRepositoryList>(
                VLRepositoryListViewModel::create(cloningManager, tracker, stateManager));
        };
        // Ties the opened repository to the fixture's subject: a test calls becameActive.sendNext
        // after changing the repository with git, and the view model rereads it without any real
        // change of window focus.
        const rx::Signal<rx::Unit> activations = becameActive.signal();
        content.makeOpenRepositoryViewModel = [stateManager, usageTracker,
                                               activations](const VLRepositoryPtr &opened) -> VLRepositoryViewModelPtr {
            VLExistingRepositoryViewModel::Environment environment;
            environment.becameActive = activations;
            // Reports success without starting a file manager.
            environment.revealFile = [](const QString &) { return true; };
            return VLExistingRepositoryViewModel::create(opened, usageTracker, stateManager, environment);
        };
        const auto cloningManager = cloning;
        content.makeMissingRepositoryViewModel = [cloningManager](const VLRepositoryPtr &missing, const auto &remove,
                                                                  const auto &track) -> VLRepositoryViewModelPtr {
            return VLMissingRepositoryViewModel::create(missing, cloningManager, remove, track,
                                                        VLUserDefaults::sharedDefaults());
        };
        content.makeCloneProgressViewModel =
            [cloningManager](const VLRepositoryPtr &cloned) -> VLRepositoryViewModelPtr {
            return VLCloneProgressViewModel::create(cloned, cloningManager);
        };
        // The change count and link following play no part in these tests, so they get fixed
        // answers: zero changes, and a signal that ends without a value.
        content.uncommittedChangeCount = [](const VLRepositoryViewModelPtr &) { return rx::Signal<int>::just(0); };
        content.followLink = [](const VLRepositoryViewModelPtr &, const VLRepositoryLink &) {
            return rx::Signal<rx::Unit>::empty();
        };
        model = VLMainWindowModel::create(cloning, usageTracker, stores.repositoryTracker, content);
        controller = std::make_unique<VLMainWindowController>(model);
        controller->window()->resize(1100, 700);
        controller->window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        // The condition also acts: while there is no repository screen it asks for the selection
        // again on each poll, so an attempt that came too early is repeated.
        ASSERT_TRUE(waitUntil([this] {
            if (!controller->currentRepoViewController())
                controller->selectRepository(repository);
            return controller->currentRepoViewController() != nullptr;
        }));
        // The screen can exist before its branch name has been read. Waiting for "topic" gives
        // each test a known starting state.
        ASSERT_TRUE(waitUntil([this] { return open()->currentBranchName().get() == QStringLiteral("topic"); }));
        controller->window()->activateWindow();
    }

    // Needs a current repository screen, so it may be called only after openWindow has succeeded.
    // It is looked up anew on each call and not kept by the fixture.
    std::shared_ptr<VLExistingRepositoryViewModel> open() const
    {
        return controller->currentRepoViewController()->existingRepositoryViewModel();
    }

    // Takes the route of a menu command with no sender, starting from the main window. The result
    // tells whether the action was sent, not whether the git work behind it has finished, so
    // callers wait for the effect.
    bool send(const QString &action) { return VLActionRouter::sendAction(action, nullptr, controller->window()); }

    // The Branch menu's item of the action, validated as the menu would when it opens.
    bool itemEnabled(const QString &action)
    {
        // Looks the item up by its action and not by its text, since one action can serve two
        // commands: publishBranch both publishes and unpublishes.
        for (QAction *item : controller->menuNamed(QStringLiteral("Branch"))->actions()) {
            if (VLActionRouter::actionOfItem(item) == action)
                return VLActionRouter::validateItem(item, controller->window());
        }
        // Records a failure besides returning false, so that a missing item is not mistaken for a
        // disabled one.
        ADD_FAILURE() << "no item for " << action.toStdString();
        return false;
    }

    // Requires an open confirmation alert. The title must match the whole button text; without a
    // match the result is null, which callers check before they rely on the button.
    QAbstractButton *alertButton(const QString &title)
    {
        for (QAbstractButton *button : controller->confirmationAlert()->buttons()) {
            if (button->text() == title)
                return button;
        }
        return nullptr;
    }

    // Asks git directly and not the window, so a test sees what really happened in the repository.
    // Callers pass a full name such as refs/heads/topic, which cannot match a tag or a remote
    // branch of the same short name.
    bool branchExists(const QString &reference) const
    {
        return work
            .git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"), reference}, true)
            .ok();
    }

    // Members are destroyed in reverse order, so the folder declared first outlives the stores,
    // the model and the controller that work on files in it.
    TempDir temp;
    OpenRepositoryTestStores stores;
    std::shared_ptr<VLCloningRepositoriesManager> cloning;
    // Both fixtures hold an empty path only until SetUp assigns the real repositories.
    GitFixture remote{QString()};
    GitFixture work{QString()};
    VLRepositoryPtr repository;
    VLMainWindowModelPtr model;
    std::unique_ptr<VLMainWindowController> controller;
    // The window becoming active, which has the open repository read what changed outside it.
    rx::Subject<rx::Unit> becameActive;
};

TEST_F(MainWindowBranchActionsTest, ConfirmationsSayWhatHappensAndReturnCancels)
{
    // One question per row. The published flag states what the row needs beforehand, and also
    // whether the remote branch must still be there afterwards.
    struct Case {
        const char *name;
        bool published;
        QString action;
        QString message;
        QString info;
        QString confirm;
    };
    // Kept apart from the table because deleting a published branch adds a second paragraph to the
    // plain warning of the first row.
    const QString published =
        QStringLiteral("This cannot be undone.\n\nThis branch has been published, so deleting it will also remove "
                       "it from the remote repository.");
    // The order matters, since all rows share one window and one repository. The unpublished
    // delete must come first: the second row publishes topic, and the third finds it already
    // published.
    const Case cases[] = {
        {"delete", false, A::deleteCurrentBranch, QStringLiteral("Delete branch “topic”?"),
         QStringLiteral("This cannot be undone."), QStringLiteral("Delete")},
        {"delete published", true, A::deleteCurrentBranch, QStringLiteral("Delete branch “topic”?"), published,
         QStringLiteral("Delete")},
        {"unpublish", true, A::publishBranch, QStringLiteral("Unpublish branch “topic”?"),
         QStringLiteral("This will remove “origin/topic” from the remote repository."), QStringLiteral("Unpublish")},
    };
    openWindow();
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        // True only for the second row. The first does not want a published branch, and by the
        // third the tracking branch set in the second is still there.
        if (entry.published && !open()->trackingBranch().get()) {
            // Published through the window: publishing asks nothing.
            ASSERT_TRUE(waitUntil([&] { return itemEnabled(A::publishBranch); }));
            EXPECT_TRUE(send(A::publishBranch));
            // The window has to know the tracking branch before the action is sent, as that
            // decides between publishing and unpublishing and which warning a delete shows.
            ASSERT_TRUE(waitUntil([this] { return open()->trackingBranch().get().has_value(); }));
        }
        ASSERT_TRUE(waitUntil([&] { return itemEnabled(entry.action); }));
        EXPECT_TRUE(send(entry.action));
        ASSERT_TRUE(waitUntil([this] { return controller->confirmationAlert() != nullptr; }));
        QMessageBox *alert = controller->confirmationAlert();
        // The alert can exist before it is shown, and the key press below needs it on screen.
        ASSERT_TRUE(waitUntil([alert] { return alert->isVisible(); }));
        EXPECT_EQ(alert->text(), entry.message);
        EXPECT_EQ(alert->informativeText(), entry.info);
        EXPECT_EQ(alert->windowTitle(), QGuiApplication::applicationDisplayName()) << "as every other alert";
        ASSERT_NE(alertButton(entry.confirm), nullptr);
        ASSERT_NE(alertButton(QStringLiteral("Cancel")), nullptr);
        // The harmless answer has to be the default, since Return triggers the default button.
        EXPECT_EQ(alert->defaultButton(), alertButton(QStringLiteral("Cancel")));
        // Return chooses Cancel: nothing is deleted or unpublished.
        QTest::keyClick(alert->focusWidget() ? alert->focusWidget() : alert, Qt::Key_Return);
        EXPECT_TRUE(waitUntil([this] { return controller->confirmationAlert() == nullptr; }));
        // A condition that is never true makes the wait run its full time while events are
        // handled. A deletion started by mistake thus gets the chance to happen before the
        // branches are checked.
        waitUntil([] { return false; }, 0.2);
        EXPECT_TRUE(branchExists(QStringLiteral("refs/heads/topic")));
        EXPECT_EQ(work.currentBranch(), QStringLiteral("topic"));
        // An unpublish carried out by mistake would leave the local branch alone, so the remote is
        // asked as well.
        if (entry.published) {
            EXPECT_TRUE(remote.git(git({"rev-parse", "--verify", "-q", "refs/heads/topic"}), true).ok());
        }
    }
}

// Follows one branch through its whole life in one window: published, unpublished, then deleted.
// Each step waits for the state the next one starts from.
TEST_F(MainWindowBranchActionsTest, PublishingAsksNothingAndConfirmedUnpublishingAndDeletingRun)
{
    openWindow();
    ASSERT_TRUE(waitUntil([this] { return itemEnabled(A::publishBranch); }));
    EXPECT_TRUE(send(A::publishBranch));
    // Read straight after the action, before any wait, so a question that appeared at once would
    // be seen here.
    EXPECT_EQ(controller->confirmationAlert(), nullptr);
    // Two separate waits: the remote can have the branch before the window has learned of its
    // tracking branch. Sending the action again in between could still mean publishing.
    ASSERT_TRUE(waitUntil([this] {
        return remote.git(git({"rev-parse", "--verify", "-q", "refs/heads/topic"}), true).ok();
    }));
    ASSERT_TRUE(waitUntil([this] { return open()->trackingBranch().get().has_value(); }));

    EXPECT_TRUE(send(A::publishBranch));
    ASSERT_TRUE(
        waitUntil([this] { return controller->confirmationAlert() && controller->confirmationAlert()->isVisible(); }));
    QTest::mouseClick(alertButton(QStringLiteral("Unpublish")), Qt::LeftButton);
    // The condition is negated: the wait ends when git no longer finds the branch on the remote.
    EXPECT_TRUE(waitUntil([this] {
        return !remote.git(git({"rev-parse", "--verify", "-q", "refs/heads/topic"}), true).ok();
    }));

    // Deleting is tried only once the menu allows it again after the unpublish.
    ASSERT_TRUE(waitUntil([this] { return itemEnabled(A::deleteCurrentBranch); }));
    EXPECT_TRUE(send(A::deleteCurrentBranch));
    ASSERT_TRUE(
        waitUntil([this] { return controller->confirmationAlert() && controller->confirmationAlert()->isVisible(); }));
    QTest::mouseClick(alertButton(QStringLiteral("Delete")), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([this] { return !branchExists(QStringLiteral("refs/heads/topic")); }));
    // Git does not delete the branch that is checked out, so a successful delete also has to move
    // the work tree to another branch, here main.
    EXPECT_EQ(work.currentBranch(), QStringLiteral("main"));
    EXPECT_FALSE(controller->errorSheetController()->isVisible());
}

// Guards against a confirmation acting on whatever branch is current when the button is clicked.
// The question names topic, so neither topic nor the branch checked out meanwhile may be deleted.
TEST_F(MainWindowBranchActionsTest, AConfirmedDeleteTakesOnlyTheBranchItNamed)
{
    work.git(git({"branch", "other"}));
    openWindow();
    // While the question is open another branch is checked out (from a terminal, say).
    for (const char *checkedOut : {"other", "main"}) {
        SCOPED_TRACE(checkedOut);
        // Both rounds begin on topic. The first one leaves the work tree on "other", and since
        // nothing was deleted topic is still there to return to.
        work.git(git({"checkout", "-q", "topic"}));
        // The checkout happened outside the window, so the repository is told to reread; otherwise
        // the wait below would depend on it noticing by itself.
        becameActive.sendNext(rx::Unit{});
        ASSERT_TRUE(waitUntil([this] { return open()->currentBranchName().get() == QStringLiteral("topic"); }));
        ASSERT_TRUE(waitUntil([this] { return itemEnabled(A::deleteCurrentBranch); }));
        EXPECT_TRUE(send(A::deleteCurrentBranch));
        ASSERT_TRUE(waitUntil(
            [this] { return controller->confirmationAlert() && controller->confirmationAlert()->isVisible(); }));
        work.git({QStringLiteral("checkout"), QStringLiteral("-q"), QString::fromUtf8(checkedOut)});
        becameActive.sendNext(rx::Unit{});
        // The window must have seen the new branch before Delete is clicked, or the click would
        // still be judged against topic. The wait gets a larger limit than the others in this
        // test.
        ASSERT_TRUE(waitUntil([&] { return open()->currentBranchName().get() == QString::fromUtf8(checkedOut); }, 30));
        QTest::mouseClick(alertButton(QStringLiteral("Delete")), Qt::LeftButton);

        ASSERT_TRUE(waitUntil([this] { return controller->errorSheetController()->isVisible(); }));
        // The error is checked through its parts, so a failure from git itself, with another text,
        // would not pass for the refusal expected here.
        const Error shown = controller->errorSheetController()->presentedError();
        EXPECT_EQ(shown.localizedDescription(), QStringLiteral("Cannot Delete Branch"));
        EXPECT_EQ(shown.localizedRecoverySuggestion(),
                  QStringLiteral("“topic” is no longer the current branch, so it was not deleted."));
        // Checks all three branches: the one that was named, the one now current and the one not
        // involved in the round.
        for (const char *branch : {"topic", "other", "main"})
            EXPECT_TRUE(branchExists(QStringLiteral("refs/heads/") + QString::fromUtf8(branch))) << branch;
        // The sheet has to be gone before the next round, whose wait for a visible sheet would
        // otherwise be met by this round's error.
        controller->errorSheetController()->close();
        ASSERT_TRUE(waitUntil([this] { return !controller->errorSheetController()->isVisible(); }));
    }
}

// Opens the popover in both ways, by the button and by the menu action, and creates a branch
// through the second one.
TEST_F(MainWindowBranchActionsTest, TheNewBranchButtonTogglesThePopoverWhichCreatesTheBranch)
{
    openWindow();
    QToolButton *button = controller->toggleCreateBranchButton();
    ASSERT_TRUE(waitUntil([button] { return button->isEnabled(); }));
    EXPECT_TRUE(itemEnabled(A::showCreateBranchesPopover));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [this] { return controller->createBranchPopover() && controller->createBranchPopover()->isShown(); }));
    // The same button must close what it opened. The controller drops the popover as it closes, so
    // a null pointer is the sign to wait for.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([this] { return controller->createBranchPopover() == nullptr; }))
        << "a second click closes it";

    EXPECT_TRUE(send(A::showCreateBranchesPopover));
    ASSERT_TRUE(waitUntil(
        [this] { return controller->createBranchPopover() && controller->createBranchPopover()->isShown(); }));
    VLCreateBranchPopoverViewController *content = controller->createBranchViewController();
    // The list of starting branches is filled after the popover appears; its selection means
    // nothing while it is empty.
    ASSERT_TRUE(waitUntil([content] { return content->branchesButton()->count() > 0; }));
    EXPECT_EQ(content->branchesButton()->currentText(), QStringLiteral("topic"));
    // Typed with a space on purpose. A git branch name cannot contain one, and the branch created
    // further down is "next-step".
    QTest::keyClicks(content->branchNameField(), QStringLiteral("next step"));
    ASSERT_TRUE(waitUntil([content] { return content->createBranchButton()->isEnabled(); }));
    // Return in the name field must do the same as the button, which is why the button is only
    // waited for and never clicked.
    QTest::keyClick(content->branchNameField(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([this] { return work.currentBranch() == QStringLiteral("next-step"); }));
    EXPECT_TRUE(waitUntil([this] { return controller->createBranchPopover() == nullptr; }));
}

// Renames with an uncommitted change in the work tree and sends the action twice, to show that a
// second sheet does not replace the first and that the edited file survives.
TEST_F(MainWindowBranchActionsTest, TheRenameSheetRenamesTheBranchOnce)
{
    // README is tracked, so this is a real uncommitted change. Its content is compared again after
    // the rename.
    work.writeFile(QStringLiteral("README"), "dirty\n");
    openWindow();
    ASSERT_TRUE(waitUntil([this] { return itemEnabled(A::renameCurrentBranch); }));
    EXPECT_TRUE(send(A::renameCurrentBranch));
    VLRenameSheetController *sheet = controller->renameSheetController();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([sheet] { return sheet->sheet()->isVisible(); }));
    EXPECT_TRUE(looksLikeASheet(sheet->sheet()));
    EXPECT_GE(sheet->nameTextField()->width(), 200) << "room to type a name";
    // Sent while the sheet is open. Comparing the pointers shows that the same sheet is still in
    // place.
    EXPECT_TRUE(send(A::renameCurrentBranch));
    EXPECT_EQ(controller->renameSheetController(), sheet) << "a second rename waits for the first";
    // The button names the branch to be renamed, so the test types only after the sheet has taken
    // up "topic".
    ASSERT_TRUE(waitUntil([sheet] { return sheet->renameButton()->text() == QStringLiteral("Rename topic"); }));
    QTest::keyClicks(sheet->nameTextField(), QStringLiteral("subject"));
    ASSERT_TRUE(waitUntil([sheet] { return sheet->renameButton()->isEnabled(); }));
    QTest::mouseClick(sheet->renameButton(), Qt::LeftButton);
    // The message asks the controller for the sheet again and does not use the local pointer,
    // because by then the sheet may already be gone.
    EXPECT_TRUE(waitUntil([this] { return work.currentBranch() == QStringLiteral("subject"); }))
        << "on " << work.currentBranch().toStdString() << ", name field "
        << (controller->renameSheetController()
                ? controller->renameSheetController()->nameTextField()->text().toStdString()
                : std::string("(sheet gone)"));
    EXPECT_EQ(work.readFile(QStringLiteral("README")), QByteArray("dirty\n"));
    EXPECT_TRUE(waitUntil([this] { return controller->renameSheetController() == nullptr; }));
}

// Runs the sheet twice in one window: cancelled first, when nothing may change, then confirmed.
TEST_F(MainWindowBranchActionsTest, TheMergeSheetMergesTheChosenBranchAndCancelMergesNothing)
{
    // Puts main one commit ahead of topic and returns to topic, where main.txt does not exist. The
    // file's appearance later is the proof of the merge.
    work.git(git({"checkout", "-q", "main"}));
    work.commit(QStringLiteral("On main"), {{QStringLiteral("main.txt"), "m\n"}});
    work.git(git({"checkout", "-q", "topic"}));
    openWindow();
    ASSERT_TRUE(waitUntil([this] { return itemEnabled(A::mergeIntoCurrentBranch); }));

    EXPECT_TRUE(send(A::mergeIntoCurrentBranch));
    VLMergeSheetController *sheet = controller->mergeSheetController();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([sheet] { return sheet->sheet()->isVisible(); }));
    EXPECT_TRUE(looksLikeASheet(sheet->sheet()));
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([this] { return controller->mergeSheetController() == nullptr; }));
    // Cancelling must leave the work tree as it was, so the file from main is still absent.
    EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("main.txt"))));

    EXPECT_TRUE(send(A::mergeIntoCurrentBranch));
    // The first sheet is gone after the cancel, so the pointer has to be fetched again.
    sheet = controller->mergeSheetController();
    ASSERT_NE(sheet, nullptr);
    // The text settles both the chosen branch and the count. The new commit was never pushed, so
    // only the local main is one commit ahead of topic; origin/main would bring none.
    ASSERT_TRUE(waitUntil(
        [sheet] { return sheet->detailTextField()->text() == QStringLiteral("1 commit will be merged into topic"); }));
    EXPECT_EQ(sheet->mergeButton()->text(), QStringLiteral("Merge into topic"));
    QTest::mouseClick(sheet->mergeButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([this] { return QFileInfo::exists(work.filePath(QStringLiteral("main.txt"))); }));
    EXPECT_TRUE(waitUntil([this] { return controller->mergeSheetController() == nullptr; }));
    EXPECT_EQ(work.currentBranch(), QStringLiteral("topic"));
}

// The direct way to the same result as the merge sheet: one action, with no branch to choose and
// no sheet to confirm.
TEST_F(MainWindowBranchActionsTest, UpdatingFromTheDefaultBranchMergesIt)
{
    work.git(git({"checkout", "-q", "main"}));
    // Committed only in the clone and not pushed, so main.txt can come from nowhere but the local
    // main.
    work.commit(QStringLiteral("On main"), {{QStringLiteral("main.txt"), "m\n"}});
    work.git(git({"checkout", "-q", "topic"}));
    openWindow();
    ASSERT_TRUE(waitUntil([this] { return itemEnabled(A::mergeFromDefaultBranch); }));
    EXPECT_TRUE(send(A::mergeFromDefaultBranch));
    EXPECT_TRUE(waitUntil([this] { return QFileInfo::exists(work.filePath(QStringLiteral("main.txt"))); }));
    EXPECT_EQ(work.currentBranch(), QStringLiteral("topic"));
}

}  // namespace

// ---- The window as a screen reader reaches it

namespace {

// Whether a person can act on the widget: what a screen reader must reach and name.
bool isInteractive(const QWidget *widget)
{
    // The casts also match subclasses, so tool buttons and push buttons count as buttons, and
    // tables as item views. The segmented control is listed by its own type, and a null widget
    // gives false.
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QLineEdit *>(widget)
        || qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractItemView *>(widget)
        || qobject_cast<const QTabBar *>(widget) || qobject_cast<const VLSegmentedControl *>(widget);
}

// Walks the accessibility tree from the application down: what it reaches, and each interactive
// element of it that has no name (a tab, a check box cell, a button, a field).
struct AccessibleTree {
    // Creating one takes a snapshot: the constructor does the whole walk and nothing is refreshed
    // later. After the interface changes a new tree is needed, which is why waits build one on
    // every poll. The element pointers are not owned here.
    QSet<const QObject *> reached;
    QStringList unnamed;
    QStringList topLevels;
    // Every element the walk visited, those without an object of their own (web page elements, the
    // diff gutter's rows, table cells) included.
    QList<QAccessibleInterface *> elements;

    // The visited elements of the role whose name starts with the text.
    QList<QAccessibleInterface *> named(QAccessible::Role role, const QString &start) const
    {
        QList<QAccessibleInterface *> found;
        for (QAccessibleInterface *element : elements) {
            if (element->role() == role && element->text(QAccessible::Name).startsWith(start))
                found << element;
        }
        return found;
    }

    AccessibleTree()
    {
        // Starts from the application object because its children are the top-level windows.
        // Without an accessible interface for it the loop does not run and the tree stays empty.
        QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
        for (int index = 0; application && index < application->childCount(); ++index) {
            QAccessibleInterface *window = application->child(index);
            if (!window)
                continue;
            // Keeps the name with the class in brackets, so that a failed window count says which
            // window was too many, even one without a name.
            topLevels << window->text(QAccessible::Name) + QStringLiteral(" [")
                    + QString::fromLatin1(window->object() ? window->object()->metaObject()->className() : "?")
                    + QStringLiteral("]");
            walk(window, 0);
        }
    }

    void walk(QAccessibleInterface *element, int depth)
    {
        // Bounds the recursion in case a tree is very deep or leads back to itself. Windows start
        // at depth 0, so elements down to depth 60 are recorded.
        if (!element || depth > 60)
            return;
        elements << element;
        // Table cells and similar elements have no object of their own; they are kept in the
        // element list but cannot be found by widget.
        if (QObject *object = element->object())
            reached.insert(object);
        const QAccessible::Role role = element->role();
        // Judged by role and not by widget class, so parts that are not widgets count too. A table
        // cell is included only when it can be checked; plain cells show text and are no controls.
        const bool actionable = role == QAccessible::PushButton || role == QAccessible::CheckBox
            || role == QAccessible::RadioButton || role == QAccessible::PageTab || role == QAccessible::EditableText
            || role == QAccessible::ComboBox || role == QAccessible::ButtonMenu || role == QAccessible::ButtonDropDown
            || (role == QAccessible::Cell && element->state().checkable);
        // A description is accepted in place of a name, and blank text counts as none. Invisible
        // elements are passed over here, but their children are still walked below.
        if (actionable && !element->state().invisible && element->text(QAccessible::Name).trimmed().isEmpty()
            && element->text(QAccessible::Description).trimmed().isEmpty()) {
            const QObject *object = element->object();
            QString where = object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("item");
            if (object && !object->objectName().isEmpty())
                where += QLatin1Char(' ') + object->objectName();
            unnamed << QStringLiteral("%1 (role %2)").arg(where).arg(int(role));
        }
        for (int index = 0; index < element->childCount(); ++index)
            walk(element->child(index), depth + 1);
    }

    // The shown interactive widgets of the window that the walk never reached.
    QStringList missingFrom(const QWidget *window) const
    {
        // Works from the opposite side to the walk: it goes through the window's widgets at any
        // depth and looks for each in the tree, so a control that the tree leaves out altogether
        // is noticed.
        QStringList missing;
        for (const QWidget *widget : window->findChildren<QWidget *>()) {
            if (widget->isVisible() && isInteractive(widget) && !reached.contains(widget))
                missing << QStringLiteral("%1 \"%2\"")
                               .arg(QString::fromLatin1(widget->metaObject()->className()), widget->accessibleName());
            // A tab switch reads as its tabs.
            const auto *tabs = qobject_cast<const VLSegmentedControl *>(widget);
            // The query takes a non-const object, hence the cast. Being reached is not enough for
            // this control: one with three segments must also offer three children.
            QAccessibleInterface *element =
                tabs ? QAccessible::queryAccessibleInterface(const_cast<VLSegmentedControl *>(tabs)) : nullptr;
            if (tabs && tabs->isVisible() && (!element || element->childCount() != tabs->segmentCount()))
                missing << QStringLiteral("the tabs of \"%1\"").arg(tabs->accessibleName());
        }
        return missing;
    }
};

}  // namespace

TEST_F(MainWindowBranchActionsTest, AScreenReaderReachesAndNamesEveryControlWithEachPopoverOpen)
{
    vl_installAccessibleApplication();  // as the program does before its first window
    // Installed before the window exists, since Qt keeps the interface it first makes for an
    // object and a later factory would not replace it.
    QAccessible::installFactory(&VLTextDiffGutterAccessible::factory);
    QAccessible::installFactory(&VLChangedFileTableAccessible::factory);
    QAccessible::setActive(true);  // as when a screen reader listens
    // One tracked file changed and one new file. README supplies a diff with a removed and an
    // added line, which the line checks below count on.
    work.writeFile(QStringLiteral("README"), "changed\n");
    work.writeFile(QStringLiteral("notes.txt"), "new\n");
    openWindow();
    ASSERT_TRUE(waitUntil([this] { return controller->toggleBranchesButton()->isEnabled(); }));

    // Takes a fresh snapshot for each state. Every window listed must be in the tree, with its
    // shown controls reached and no actionable element left unnamed.
    const auto check = [this](const char *state, const std::vector<const QWidget *> &windows) {
        SCOPED_TRACE(state);
        const AccessibleTree tree;
        for (const QWidget *window : windows) {
            ASSERT_TRUE(window);
            EXPECT_TRUE(tree.reached.contains(window)) << "the window is not in the tree";
            EXPECT_TRUE(tree.missingFrom(window).isEmpty())
                << "controls the tree does not reach: "
                << tree.missingFrom(window).join(QStringLiteral(", ")).toStdString();
        }
        EXPECT_TRUE(tree.unnamed.isEmpty())
            << "controls without a name: " << tree.unnamed.join(QStringLiteral(", ")).toStdString();
        // The count must match exactly, so a leftover popover or a stray helper window fails the
        // check even when all its controls have names.
        EXPECT_EQ(tree.topLevels.size(), qsizetype(windows.size()))
            << "top-level windows in the tree: " << tree.topLevels.join(QStringLiteral(", ")).toStdString();
    };

    check("the window", {controller->window()});

    // README's diff: its gutter's lines are check boxes, all picked while the file is included whole.
    const auto pane = controller->currentRepoViewController()->changesViewController();
    QTableView *files = pane->fileListViewController()->tableView();
    // Set inside the wait and used after it. When the key is not found it equals the number of
    // keys, which makes the condition false, and the search is repeated.
    int readme = -1;
    ASSERT_TRUE(waitUntil([&] {
        // A key is the path and, after an arrow, the path before a rename.
        const QStringList keys = pane->changesViewModel()->sortedChangedFileKeys().get();
        // The loop does its work in the header. The space after README belongs to the key's
        // separator and keeps a longer name such as README.md from matching.
        for (readme = 0; readme < keys.size() && !keys[readme].startsWith(QStringLiteral("README ")); ++readme) {}
        return readme < keys.size();
    })) << pane->changesViewModel()->sortedChangedFileKeys().get().join(QLatin1Char(' ')).toStdString();
    files->selectRow(readme);
    // The diff view is found by its type, and it is ready only once its gutter accepts picking
    // lines; before that the lines are not expected to be check boxes.
    ASSERT_TRUE(waitUntil([this] {
        auto *diff = controller->window()->findChild<VLTextDiffView *>();
        return diff && diff->isVisible() && diff->gutterView()->isSelectable();
    }));
    QList<QAccessibleInterface *> lines;
    // Replacing "hello" by "changed" gives one removed and one added line, so two boxes. The list
    // is assigned in the condition and keeps the elements of the poll that succeeded.
    ASSERT_TRUE(waitUntil(
        [&] { return (lines = AccessibleTree().named(QAccessible::CheckBox, QStringLiteral("Line "))).size() == 2; }));
    QStringList lineNames;
    for (QAccessibleInterface *line : lines) {
        lineNames << line->text(QAccessible::Name);
        EXPECT_TRUE(line->state().checkable && line->state().checked) << line->text(QAccessible::Name).toStdString();
    }
    // The order counts as well: the removed line is read before the added one.
    EXPECT_EQ(lineNames,
              QStringList({QStringLiteral("Line 1 removed: hello"), QStringLiteral("Line 1 added: changed")}));
    // Looks the cell up in a new tree on every call, so each check reads the current state.
    // Anything other than exactly one match gives null, so a duplicate is not accepted either.
    const auto readmeBox = [] {
        const QList<QAccessibleInterface *> boxes =
            AccessibleTree().named(QAccessible::Cell, QStringLiteral("Include README in the commit"));
        return boxes.size() == 1 ? boxes.first() : nullptr;
    };
    ASSERT_TRUE(readmeBox());
    EXPECT_TRUE(readmeBox()->state().checked);
    EXPECT_FALSE(readmeBox()->state().checkStateMixed);

    // Dropping one line as a screen reader does: the file's box reads as mixed, not as excluded.
    QAccessibleInterface *added = lines.last();
    ASSERT_TRUE(added->actionInterface());
    // Goes through the accessible action and not a mouse click, which shows that the line can be
    // operated by a screen reader and not only read.
    added->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    ASSERT_TRUE(waitUntil([&] { return readmeBox() && readmeBox()->state().checkStateMixed; }))
        << "a file with some lines picked does not read as mixed";
    // Mixed and checked exclude each other here: with one of two lines picked, the file may not
    // still read as fully included.
    EXPECT_FALSE(readmeBox()->state().checked);
    EXPECT_FALSE(
        AccessibleTree().named(QAccessible::CheckBox, QStringLiteral("Line 1 added")).first()->state().checked);
    check("the window with a diff", {controller->window()});

    QTest::mouseClick(controller->toggleBranchesButton(), Qt::LeftButton);
    // Recognised by what it looks like: a visible top-level window, other than the main one, that
    // contains a line edit.
    QWidget *chooser = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top != controller->window() && top->isVisible() && top->findChild<QLineEdit *>())
                chooser = top;
        return chooser != nullptr;
    }));
    check("the branch chooser", {controller->window(), chooser});
    QTest::keyClick(chooser->findChild<QLineEdit *>(), Qt::Key_Escape);
    // The next check counts top-level windows, so the chooser must have left the screen first.
    ASSERT_TRUE(waitUntil([&] { return !chooser->isVisible(); }));

    controller->showAddRepositoryPopover();
    ASSERT_TRUE(waitUntil(
        [this] { return controller->addRepositoryPopover() && controller->addRepositoryPopover()->isShown(); }));
    // The popover's window() is passed, as the tree lists top-level windows and the popover may be
    // a part inside one.
    check("the add-repository popover", {controller->window(), controller->addRepositoryPopover()->window()});
    controller->closePopovers();
    // Accepts a popover that is hidden but still exists, unlike the create-branch popover below,
    // which must be gone from the controller.
    ASSERT_TRUE(waitUntil(
        [this] { return !controller->addRepositoryPopover() || !controller->addRepositoryPopover()->isShown(); }));

    EXPECT_TRUE(send(A::showCreateBranchesPopover));
    ASSERT_TRUE(waitUntil(
        [this] { return controller->createBranchPopover() && controller->createBranchPopover()->isShown(); }));
    check("the create-branch popover", {controller->window(), controller->createBranchPopover()->window()});
    controller->closePopovers();
    ASSERT_TRUE(waitUntil([this] { return controller->createBranchPopover() == nullptr; }));

    // The changed files' menu, as a right click opens it.
    const auto changes = controller->currentRepoViewController()->changesViewController();
    QMenu *menu = changes->contextMenu();
    ASSERT_TRUE(menu);
    // Shows the menu without blocking; exec() would hold the test until the menu closed. The
    // position only has to be on the window.
    menu->popup(controller->window()->mapToGlobal(QPoint(300, 300)));
    ASSERT_TRUE(waitUntil([menu] { return menu->isVisible(); }));
    {
        const AccessibleTree tree;
        EXPECT_TRUE(tree.reached.contains(menu)) << "the context menu is not in the tree";
        QAccessibleInterface *menuElement = QAccessible::queryAccessibleInterface(menu);
        ASSERT_TRUE(menuElement);
        // Without this an empty menu would pass, as the loop below would have nothing to check.
        EXPECT_GT(menuElement->childCount(), 0);
        for (int index = 0; index < menuElement->childCount(); ++index) {
            QAccessibleInterface *item = menuElement->child(index);
            // Separators have no name to read and are skipped; any other item must have one.
            if (item->role() != QAccessible::Separator) {
                EXPECT_FALSE(item->text(QAccessible::Name).isEmpty()) << "menu item " << index;
            }
        }
    }
    menu->hide();
    // This setting belongs to the whole process, so it is switched off again for the tests that
    // run afterwards.
    QAccessible::setActive(false);
}
