// The main window's branch actions (create, publish, unpublish, delete, merge, update, rename) on a
// real repository with a bare remote, driven offscreen through the window's actions and controls.
#include "MainWindow/VLMainWindowController.h"

#include "Branches/VLCreateBranchPopoverViewController.h"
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
#include "Views/VLActionRouter.h"
#include "Views/VLPopover.h"
#include "Waiting.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace A = VLMainWindowAction;

// A sheet belongs to its window: a title and a close button, no minimise or maximise button,
// and the size of its content (some window managers draw a maximise button anyway).
static bool looksLikeASheet(const QWidget *window)
{
    const Qt::WindowFlags flags = window->windowFlags();
    return flags.testFlag(Qt::CustomizeWindowHint) && flags.testFlag(Qt::WindowCloseButtonHint)
        && !flags.testFlag(Qt::WindowMaximizeButtonHint) && !flags.testFlag(Qt::WindowMinimizeButtonHint)
        && window->minimumSize() == window->maximumSize();
}

namespace {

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
    void SetUp() override
    {
        stores = OpenRepositoryTestStores::makeInFolder(temp.filePath(QStringLiteral("support")));
        cloning = VLCloningRepositoriesManager::create(stores.repositoryTracker);
        remote = GitFixture::init(temp.filePath(QStringLiteral("remote.git")), true);
        const GitFixture seed = GitFixture::init(temp.filePath(QStringLiteral("seed")));
        seed.commit(QStringLiteral("First"), {{QStringLiteral("README"), "hello\n"}});
        seed.git({QStringLiteral("push"), QStringLiteral("-q"), remote.path(), QStringLiteral("main")});
        work = GitFixture::clone(remote.path(), temp.filePath(QStringLiteral("work")));
        work.git(git({"config", "user.name", "Vantrel Tests"}));
        work.git(git({"config", "user.email", "tests@vantrel.invalid"}));
        work.git(git({"checkout", "-q", "-b", "topic"}));
    }

    void TearDown() override
    {
        if (controller && controller->confirmationAlert())
            controller->confirmationAlert()->reject();
        controller.reset();
        model.reset();
    }

    // Opens the window on the work repository and waits until its screen shows "topic".
    void openWindow()
    {
        repository = VLRepository::create(QUrl::fromLocalFile(work.path()));
        stores.stateManager->addLocalRepository(repository).waitUntilCompleted();
        const auto stateManager = stores.stateManager;
        const auto usageTracker = stores.usageTracker;
        VLMainWindowModel::Content content;
        content.makeRepositoryList = [stateManager](const auto &cloningManager, const auto &tracker) {
            return std::static_pointer_cast<VLMainWindowRepositoryList>(
                VLRepositoryListViewModel::create(cloningManager, tracker, stateManager));
        };
        content.makeOpenRepositoryViewModel =
            [stateManager, usageTracker](const VLRepositoryPtr &opened) -> VLRepositoryViewModelPtr {
            VLExistingRepositoryViewModel::Environment environment;
            environment.becameActive = rx::Signal<rx::Unit>::never();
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
        content.uncommittedChangeCount = [](const VLRepositoryViewModelPtr &) { return rx::Signal<int>::just(0); };
        content.followLink = [](const VLRepositoryViewModelPtr &, const VLRepositoryLink &) {
            return rx::Signal<rx::Unit>::empty();
        };
        model = VLMainWindowModel::create(cloning, usageTracker, stores.repositoryTracker, content);
        controller = std::make_unique<VLMainWindowController>(model);
        controller->window()->resize(1100, 700);
        controller->window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        ASSERT_TRUE(waitUntil([this] {
            if (!controller->currentRepoViewController())
                controller->selectRepository(repository);
            return controller->currentRepoViewController() != nullptr;
        }));
        ASSERT_TRUE(waitUntil([this] { return open()->currentBranchName().get() == QStringLiteral("topic"); }));
        controller->window()->activateWindow();
    }

    std::shared_ptr<VLExistingRepositoryViewModel> open() const
    {
        return controller->currentRepoViewController()->existingRepositoryViewModel();
    }

    bool send(const QString &action) { return VLActionRouter::sendAction(action, nullptr, controller->window()); }

    // The Branch menu's item of the action, validated as the menu would when it opens.
    bool itemEnabled(const QString &action)
    {
        for (QAction *item : controller->menuNamed(QStringLiteral("Branch"))->actions()) {
            if (VLActionRouter::actionOfItem(item) == action)
                return VLActionRouter::validateItem(item, controller->window());
        }
        ADD_FAILURE() << "no item for " << action.toStdString();
        return false;
    }

    QAbstractButton *alertButton(const QString &title)
    {
        for (QAbstractButton *button : controller->confirmationAlert()->buttons()) {
            if (button->text() == title)
                return button;
        }
        return nullptr;
    }

    bool branchExists(const QString &reference) const
    {
        return work
            .git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"), reference}, true)
            .ok();
    }

    TempDir temp;
    OpenRepositoryTestStores stores;
    std::shared_ptr<VLCloningRepositoriesManager> cloning;
    GitFixture remote{QString()};
    GitFixture work{QString()};
    VLRepositoryPtr repository;
    VLMainWindowModelPtr model;
    std::unique_ptr<VLMainWindowController> controller;
};

TEST_F(MainWindowBranchActionsTest, ConfirmationsSayWhatHappensAndReturnCancels)
{
    struct Case {
        const char *name;
        bool published;
        QString action;
        QString message;
        QString info;
        QString confirm;
    };
    const QString published =
        QStringLiteral("This cannot be undone.\n\nThis branch has been published, so deleting it will also remove "
                       "it from the remote repository.");
    const Case cases[] = {
        {"delete", false, A::deleteCurrentBranch, QStringLiteral("Delete branch “topic”?"),
         QStringLiteral("This cannot be undone."), QStringLiteral("Delete")},
        {"delete published", true, A::deleteCurrentBranch, QStringLiteral("Delete branch “topic”?"), published,
         QStringLiteral("Delete")},
        {"unpublish", true, A::publishBranch, QStringLiteral("Unpublish branch “topic”?"),
         QStringLiteral("This will remove it from the remote repository."), QStringLiteral("Unpublish")},
    };
    openWindow();
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        if (entry.published && !open()->trackingBranch().get()) {
            // Published through the window: publishing asks nothing.
            ASSERT_TRUE(waitUntil([&] { return itemEnabled(A::publishBranch); }));
            EXPECT_TRUE(send(A::publishBranch));
            ASSERT_TRUE(waitUntil([this] { return open()->trackingBranch().get().has_value(); }));
        }
        ASSERT_TRUE(waitUntil([&] { return itemEnabled(entry.action); }));
        EXPECT_TRUE(send(entry.action));
        ASSERT_TRUE(waitUntil([this] { return controller->confirmationAlert() != nullptr; }));
        QMessageBox *alert = controller->confirmationAlert();
        ASSERT_TRUE(waitUntil([alert] { return alert->isVisible(); }));
        EXPECT_EQ(alert->text(), entry.message);
        EXPECT_EQ(alert->informativeText(), entry.info);
        ASSERT_NE(alertButton(entry.confirm), nullptr);
        ASSERT_NE(alertButton(QStringLiteral("Cancel")), nullptr);
        EXPECT_EQ(alert->defaultButton(), alertButton(QStringLiteral("Cancel")));
        // Return chooses Cancel: nothing is deleted or unpublished.
        QTest::keyClick(alert->focusWidget() ? alert->focusWidget() : alert, Qt::Key_Return);
        EXPECT_TRUE(waitUntil([this] { return controller->confirmationAlert() == nullptr; }));
        waitUntil([] { return false; }, 0.2);
        EXPECT_TRUE(branchExists(QStringLiteral("refs/heads/topic")));
        EXPECT_EQ(work.currentBranch(), QStringLiteral("topic"));
        if (entry.published) {
            EXPECT_TRUE(remote.git(git({"rev-parse", "--verify", "-q", "refs/heads/topic"}), true).ok());
        }
    }
}

TEST_F(MainWindowBranchActionsTest, PublishingAsksNothingAndConfirmedUnpublishingAndDeletingRun)
{
    openWindow();
    ASSERT_TRUE(waitUntil([this] { return itemEnabled(A::publishBranch); }));
    EXPECT_TRUE(send(A::publishBranch));
    EXPECT_EQ(controller->confirmationAlert(), nullptr);
    ASSERT_TRUE(waitUntil([this] {
        return remote.git(git({"rev-parse", "--verify", "-q", "refs/heads/topic"}), true).ok();
    }));
    ASSERT_TRUE(waitUntil([this] { return open()->trackingBranch().get().has_value(); }));

    EXPECT_TRUE(send(A::publishBranch));
    ASSERT_TRUE(
        waitUntil([this] { return controller->confirmationAlert() && controller->confirmationAlert()->isVisible(); }));
    QTest::mouseClick(alertButton(QStringLiteral("Unpublish")), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([this] {
        return !remote.git(git({"rev-parse", "--verify", "-q", "refs/heads/topic"}), true).ok();
    }));

    ASSERT_TRUE(waitUntil([this] { return itemEnabled(A::deleteCurrentBranch); }));
    EXPECT_TRUE(send(A::deleteCurrentBranch));
    ASSERT_TRUE(
        waitUntil([this] { return controller->confirmationAlert() && controller->confirmationAlert()->isVisible(); }));
    QTest::mouseClick(alertButton(QStringLiteral("Delete")), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([this] { return !branchExists(QStringLiteral("refs/heads/topic")); }));
    EXPECT_EQ(work.currentBranch(), QStringLiteral("main"));
    EXPECT_FALSE(controller->errorSheetController()->isVisible());
}

TEST_F(MainWindowBranchActionsTest, TheNewBranchButtonTogglesThePopoverWhichCreatesTheBranch)
{
    openWindow();
    QToolButton *button = controller->toggleCreateBranchButton();
    ASSERT_TRUE(waitUntil([button] { return button->isEnabled(); }));
    EXPECT_TRUE(itemEnabled(A::showCreateBranchesPopover));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [this] { return controller->createBranchPopover() && controller->createBranchPopover()->isShown(); }));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([this] { return controller->createBranchPopover() == nullptr; }))
        << "a second click closes it";

    EXPECT_TRUE(send(A::showCreateBranchesPopover));
    ASSERT_TRUE(waitUntil(
        [this] { return controller->createBranchPopover() && controller->createBranchPopover()->isShown(); }));
    VLCreateBranchPopoverViewController *content = controller->createBranchViewController();
    ASSERT_TRUE(waitUntil([content] { return content->branchesButton()->count() > 0; }));
    EXPECT_EQ(content->branchesButton()->currentText(), QStringLiteral("topic"));
    QTest::keyClicks(content->branchNameField(), QStringLiteral("next step"));
    ASSERT_TRUE(waitUntil([content] { return content->createBranchButton()->isEnabled(); }));
    QTest::keyClick(content->branchNameField(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([this] { return work.currentBranch() == QStringLiteral("next-step"); }));
    EXPECT_TRUE(waitUntil([this] { return controller->createBranchPopover() == nullptr; }));
}

TEST_F(MainWindowBranchActionsTest, TheRenameSheetRenamesTheBranchOnce)
{
    work.writeFile(QStringLiteral("README"), "dirty\n");
    openWindow();
    ASSERT_TRUE(waitUntil([this] { return itemEnabled(A::renameCurrentBranch); }));
    EXPECT_TRUE(send(A::renameCurrentBranch));
    VLRenameSheetController *sheet = controller->renameSheetController();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([sheet] { return sheet->sheet()->isVisible(); }));
    EXPECT_TRUE(looksLikeASheet(sheet->sheet()));
    EXPECT_GE(sheet->nameTextField()->width(), 200) << "room to type a name";
    EXPECT_TRUE(send(A::renameCurrentBranch));
    EXPECT_EQ(controller->renameSheetController(), sheet) << "a second rename waits for the first";
    ASSERT_TRUE(waitUntil([sheet] { return sheet->renameButton()->text() == QStringLiteral("Rename topic"); }));
    QTest::keyClicks(sheet->nameTextField(), QStringLiteral("subject"));
    ASSERT_TRUE(waitUntil([sheet] { return sheet->renameButton()->isEnabled(); }));
    QTest::mouseClick(sheet->renameButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([this] { return work.currentBranch() == QStringLiteral("subject"); }))
        << "on " << work.currentBranch().toStdString() << ", name field "
        << (controller->renameSheetController()
                ? controller->renameSheetController()->nameTextField()->text().toStdString()
                : std::string("(sheet gone)"));
    EXPECT_EQ(work.readFile(QStringLiteral("README")), QByteArray("dirty\n"));
    EXPECT_TRUE(waitUntil([this] { return controller->renameSheetController() == nullptr; }));
}

TEST_F(MainWindowBranchActionsTest, TheMergeSheetMergesTheChosenBranchAndCancelMergesNothing)
{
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
    EXPECT_FALSE(QFileInfo::exists(work.filePath(QStringLiteral("main.txt"))));

    EXPECT_TRUE(send(A::mergeIntoCurrentBranch));
    sheet = controller->mergeSheetController();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil(
        [sheet] { return sheet->detailTextField()->text() == QStringLiteral("1 commit will be merged into topic"); }));
    EXPECT_EQ(sheet->mergeButton()->text(), QStringLiteral("Merge into topic"));
    QTest::mouseClick(sheet->mergeButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([this] { return QFileInfo::exists(work.filePath(QStringLiteral("main.txt"))); }));
    EXPECT_TRUE(waitUntil([this] { return controller->mergeSheetController() == nullptr; }));
    EXPECT_EQ(work.currentBranch(), QStringLiteral("topic"));
}

TEST_F(MainWindowBranchActionsTest, UpdatingFromTheDefaultBranchMergesIt)
{
    work.git(git({"checkout", "-q", "main"}));
    work.commit(QStringLiteral("On main"), {{QStringLiteral("main.txt"), "m\n"}});
    work.git(git({"checkout", "-q", "topic"}));
    openWindow();
    ASSERT_TRUE(waitUntil([this] { return itemEnabled(A::mergeFromDefaultBranch); }));
    EXPECT_TRUE(send(A::mergeFromDefaultBranch));
    EXPECT_TRUE(waitUntil([this] { return QFileInfo::exists(work.filePath(QStringLiteral("main.txt"))); }));
    EXPECT_EQ(work.currentBranch(), QStringLiteral("topic"));
}

}  // namespace
