#include "MainWindow/VLMainWindowController.h"

#include "GitEngine/VLFileLocation.h"
#include "GitFixture.h"
#include "MainWindow/VLRepositoryPlaceholderViewController.h"
#include "OpenRepositoryTestSupport.h"
#include "RepositoryList/VLAddLocalRepositoryViewController.h"
#include "RepositoryList/VLAddRepositoryViewController.h"
#include "RepositoryList/VLCloneProgressViewController.h"
#include "RepositoryList/VLCloneProgressViewModel.h"
#include "RepositoryList/VLCloneRepositoryViewController.h"
#include "RepositoryList/VLCreateRepositoryViewController.h"
#include "RepositoryList/VLMissingRepositoryViewController.h"
#include "RepositoryList/VLMissingRepositoryViewModel.h"
#include "RepositoryList/VLRepositoryListOutlineModel.h"
#include "RepositoryList/VLRepositoryListViewController.h"
#include "RepositoryList/VLRepositorySettingsSheetController.h"
#include "SavedState/VLCloningRepositoriesManager.h"
#include "SavedState/VLUserDefaults.h"
#include "TempDir.h"
#include "Views/VLActionRouter.h"
#include "Views/VLPlaceholderView.h"
#include "Views/VLPopover.h"
#include "Waiting.h"

#include <QDir>
#include <QListView>
#include <QMainWindow>
#include <QSplitter>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace A = VLMainWindowAction;

namespace {

// A main window as the program makes it: the sidebar's list model over a real state store, the
// open repository's view model, the missing-folder notice and the clone progress, over real
// repositories in the test's folder. The list's open commands record what they were asked.
class MainWindowRepositoryListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stores = OpenRepositoryTestStores::makeInFolder(temp.filePath(QStringLiteral("support")));
        cloning = VLCloningRepositoriesManager::create(stores.stateManager);
    }

    void TearDown() override
    {
        controller.reset();
        model.reset();
        list.reset();
    }

    void openWindow()
    {
        const auto stateManager = stores.stateManager;
        const auto usageTracker = stores.usageTracker;
        VLMainWindowModel::Content content;
        content.makeRepositoryList = [this, stateManager](const auto &cloningManager, const auto &tracker) {
            VLRepositoryListViewModel::ItemEnvironment environment;
            environment.openInTerminal = [opened = openedPaths](const QString &path) {
                opened->append(QStringLiteral("terminal ") + QDir::cleanPath(path));
                return true;
            };
            environment.openInFileManager = [opened = openedPaths](const QUrl &url) {
                opened->append(QStringLiteral("files ") + QDir::cleanPath(url.toLocalFile()));
                return true;
            };
            environment.openInEditor = [](const QString &) { return true; };
            environment.openWebPage = [](const QUrl &) { return true; };
            list = VLRepositoryListViewModel::create(cloningManager, tracker, stateManager, environment);
            return std::static_pointer_cast<VLMainWindowRepositoryList>(list);
        };
        content.makeOpenRepositoryViewModel = [stateManager, usageTracker](const VLRepositoryPtr &repository) -> VLRepositoryViewModelPtr {
            VLExistingRepositoryViewModel::Environment environment;
            environment.becameActive = rx::Signal<rx::Unit>::never();
            environment.revealFile = [](const QString &) { return true; };
            return VLExistingRepositoryViewModel::create(repository, usageTracker, stateManager, environment);
        };
        const auto cloningManager = cloning;
        content.makeMissingRepositoryViewModel = [cloningManager](const VLRepositoryPtr &repository, const auto &remove,
                                                                  const auto &track) -> VLRepositoryViewModelPtr {
            return VLMissingRepositoryViewModel::create(repository, cloningManager, remove, track, VLUserDefaults::sharedDefaults());
        };
        content.makeCloneProgressViewModel = [cloningManager](const VLRepositoryPtr &repository) -> VLRepositoryViewModelPtr {
            return VLCloneProgressViewModel::create(repository, cloningManager);
        };
        content.uncommittedChangeCount = [](const VLRepositoryViewModelPtr &) { return rx::Signal<int>::just(0); };
        content.followLink = [](const VLRepositoryViewModelPtr &, const VLRepositoryLink &) { return rx::Signal<rx::Unit>::empty(); };
        model = VLMainWindowModel::create(cloning, usageTracker, stateManager, content);
        controller = std::make_unique<VLMainWindowController>(model);
        controller->window()->resize(1100, 700);
        controller->window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    }

    // A repository with one commit in the test's folder, tracked by the store when asked.
    VLRepositoryPtr makeRepository(const QString &name, bool tracked = true)
    {
        const QString path = temp.filePath(name);
        GitFixture::init(path).commit(QStringLiteral("first"), {{QStringLiteral("README"), "hello\n"}});
        const auto repository = VLRepository::create(QUrl::fromLocalFile(path));
        if (tracked)
            stores.stateManager->addLocalRepository(repository).waitUntilCompleted();
        return repository;
    }

    static QString pathOf(const VLRepositoryPtr &repository)
    {
        return repository ? QDir::cleanPath(repository->fileLocation()->lastSeenFilePathURL().toLocalFile()) : QString();
    }

    VLRepositoryListViewController *sidebar() const
    {
        return dynamic_cast<VLRepositoryListViewController *>(controller->repositoriesListViewController());
    }

    // Clicks the sidebar's row of the repository.
    void clickEntryOf(const VLRepositoryPtr &repository)
    {
        VLRepositoryListOutlineModel *rows = sidebar()->outlineModel();
        int row = -1;
        for (int candidate = 0; candidate < rows->rowCount(); ++candidate) {
            if (rows->itemAtRow(candidate) && rows->itemAtRow(candidate)->repository()->isEqual(*repository))
                row = candidate;
        }
        ASSERT_GE(row, 0) << "the sidebar lists " << pathOf(repository).toStdString();
        QListView *outline = sidebar()->outlineView();
        const QRect rect = outline->visualRect(rows->index(row, 0));
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    TempDir temp;
    OpenRepositoryTestStores stores;
    std::shared_ptr<VLCloningRepositoriesManager> cloning;
    std::shared_ptr<QStringList> openedPaths = std::make_shared<QStringList>();
    std::shared_ptr<VLRepositoryListViewModel> list;
    VLMainWindowModelPtr model;
    std::unique_ptr<VLMainWindowController> controller;
};

}  // namespace

TEST_F(MainWindowRepositoryListTest, TheSidebarListsTheTrackedRepositoriesAndTheClickedOneDecidesTheContent)
{
    const VLRepositoryPtr present = makeRepository(QStringLiteral("present"));
    const VLRepositoryPtr gone = makeRepository(QStringLiteral("gone"));
    QDir(temp.filePath(QStringLiteral("gone"))).removeRecursively();
    gone->fileLocation()->updateFileReferenceURL();
    // A clone still running into its new, empty folder.
    QDir().mkpath(temp.filePath(QStringLiteral("incoming")));
    const auto incoming = VLRepository::create(QUrl::fromLocalFile(temp.filePath(QStringLiteral("incoming"))));
    stores.stateManager->addLocalRepository(incoming).waitUntilCompleted();
    rx::Subject<VLCloningRepositoriesManager::CloneProgress> progress;
    const rx::Disposable clone = cloning->activeCloneExecutionSignal(incoming, progress.signal()).subscribe([](const auto &) {});
    openWindow();
    progress.sendNext({0.3, QStringLiteral("Receiving objects:  30%")});

    ASSERT_NE(sidebar(), nullptr) << "the real list sits in the sidebar";
    EXPECT_TRUE(sidebar()->view()->isVisible());
    EXPECT_TRUE(controller->leftSidebarView()->isAncestorOf(sidebar()->view()));
    ASSERT_TRUE(waitUntil([this] { return list->viewModels().size() == 3; }));
    EXPECT_FALSE(controller->placeholderView()->isVisible());

    const struct {
        const char *name;
        VLRepositoryPtr repository;
        std::function<bool(VLViewController *)> shows;
    } cases[] = {
        {"an open repository", present, [](VLViewController *content) { return dynamic_cast<VLRepositoryPlaceholderViewController *>(content) != nullptr; }},
        {"a missing folder", gone, [](VLViewController *content) {
             auto *missing = dynamic_cast<VLMissingRepositoryViewController *>(content);
             return missing && missing->findRepositoryButton()->isVisible();
         }},
        {"a running clone", incoming, [](VLViewController *content) {
             auto *clone = dynamic_cast<VLCloneProgressViewController *>(content);
             return clone && clone->progressView()->isVisible();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clickEntryOf(c.repository);
        ASSERT_TRUE(waitUntil([&] { return controller->selectedRepository() && controller->selectedRepository()->isEqual(*c.repository); }));
        ASSERT_TRUE(waitUntil([&] { return c.shows(controller->currentViewController()); }));
        EXPECT_TRUE(controller->contentView()->isAncestorOf(controller->currentViewController()->view()));
    }
    clone.dispose();
}

TEST_F(MainWindowRepositoryListTest, AnEmptyListShowsItsPlaceholderAndATrackedFolderIsSelectedOnceListedEvenUnderAFilter)
{
    openWindow();
    ASSERT_TRUE(waitUntil([this] { return list->groupedItems().get().has_value(); }));
    EXPECT_TRUE(controller->placeholderView()->isVisible()) << "nothing is tracked yet";

    const VLRepositoryPtr alpha = makeRepository(QStringLiteral("alpha"));
    ASSERT_TRUE(waitUntil([this] { return list->viewModels().size() == 1; }));
    EXPECT_FALSE(controller->placeholderView()->isVisible());

    // The sidebar is filtered to the first entry when a second folder arrives; the new one is still
    // the one selected, and the filter makes way for it.
    controller->selectRepository(alpha);
    list->setFilterString(QStringLiteral("alp"));
    const QString zeta = temp.filePath(QStringLiteral("zeta"));
    GitFixture::init(zeta).commit(QStringLiteral("first"), {{QStringLiteral("README"), "hello\n"}});
    controller->directoriesWereDroppedIntoApp({zeta});

    ASSERT_TRUE(waitUntil([&] { return pathOf(controller->selectedRepository()) == QDir::cleanPath(zeta); }));
    EXPECT_EQ(list->viewModels().size(), 2);
    EXPECT_TRUE(list->filterString().get().isEmpty());
    EXPECT_EQ(controller->restorableState().value(VLMainWindowRestorableRepositoryKey).toString(), QDir::cleanPath(zeta));
}

TEST_F(MainWindowRepositoryListTest, TheAddButtonTogglesThePopoverWhichClosesOnAClickInTheWindowAndAfterAdding)
{
    makeRepository(QStringLiteral("first"));
    const VLRepositoryPtr toAdd = makeRepository(QStringLiteral("to-add"), false);
    openWindow();
    QToolButton *add = controller->addRepositoryButton();

    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_NE(controller->addRepositoryPopover(), nullptr);
    EXPECT_TRUE(controller->addRepositoryPopover()->isShown());
    VLAddRepositoryViewController *content = controller->addRepositoryViewController();
    EXPECT_EQ(content->currentViewController(), static_cast<VLViewController *>(content->createViewController())) << "the toolbar opens the create tab";

    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(controller->addRepositoryPopover(), nullptr) << "a second click closes it";

    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_NE(controller->addRepositoryPopover(), nullptr);
    QTest::mouseClick(controller->contentView(), Qt::LeftButton);
    EXPECT_EQ(controller->addRepositoryPopover(), nullptr) << "a click elsewhere in the window closes it";

    // The menu's clone item opens the clone tab; Escape closes it.
    ASSERT_TRUE(VLActionRouter::sendAction(A::cloneRepositoryFromVantrel, nullptr, controller->window()));
    ASSERT_NE(controller->addRepositoryPopover(), nullptr);
    content = controller->addRepositoryViewController();
    EXPECT_EQ(content->currentViewController(), static_cast<VLViewController *>(content->cloneViewController()));
    QTest::keyClick(controller->addRepositoryPopover()->window(), Qt::Key_Escape);
    EXPECT_EQ(controller->addRepositoryPopover(), nullptr);

    // Adding a folder closes the popover; the repository is selected once the list holds it.
    QTest::mouseClick(add, Qt::LeftButton);
    content = controller->addRepositoryViewController();
    ASSERT_NE(content, nullptr);
    content->switchToAddView();
    VLAddLocalRepositoryViewController *addTab = content->addLocalViewController();
    addTab->pathField()->setText(pathOf(toAdd));
    ASSERT_TRUE(waitUntil([addTab] { return addTab->addButton()->isEnabled(); }));
    QTest::mouseClick(addTab->addButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([this] { return controller->addRepositoryPopover() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return pathOf(controller->selectedRepository()) == pathOf(toAdd); }));
    EXPECT_EQ(list->viewModels().size(), 2);
}

TEST_F(MainWindowRepositoryListTest, TheRepositoryMenuOpensTheSelectedEntryAndItsSettingsSheetOnce)
{
    const VLRepositoryPtr repository = makeRepository(QStringLiteral("work"));
    openWindow();
    ASSERT_TRUE(waitUntil([this] { return controller->selectedRepositoryListItem() != nullptr; }));
    ASSERT_TRUE(waitUntil([this] { return model->currentContentKind() == VLMainWindowModel::ContentKind::OpenRepository; }));
    ASSERT_TRUE(waitUntil([this] { return controller->menuState().openInTerminalEnabled && controller->menuState().openInFinderEnabled; }));

    ASSERT_TRUE(VLActionRouter::sendAction(A::openInTerminal, nullptr, controller->window()));
    ASSERT_TRUE(VLActionRouter::sendAction(A::openInFinder, nullptr, controller->window()));
    ASSERT_TRUE(waitUntil([this] { return openedPaths->size() == 2; }));
    EXPECT_EQ(*openedPaths, QStringList({QStringLiteral("terminal ") + pathOf(repository), QStringLiteral("files ") + pathOf(repository)}));

    ASSERT_TRUE(VLActionRouter::sendAction(A::showRepositorySettings, nullptr, controller->window()));
    VLRepositorySettingsSheetController *sheet = controller->repositorySettingsController();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([sheet] { return sheet->sheet()->isVisible(); }));
    EXPECT_EQ(sheet->sheet()->parentWidget(), controller->window());
    ASSERT_TRUE(VLActionRouter::sendAction(A::showRepositorySettings, nullptr, controller->window()));
    EXPECT_EQ(controller->repositorySettingsController(), sheet) << "one sheet at a time";

    sheet->cancel();
    EXPECT_EQ(controller->repositorySettingsController(), nullptr);
    ASSERT_TRUE(VLActionRouter::sendAction(A::showRepositorySettings, nullptr, controller->window()));
    ASSERT_NE(controller->repositorySettingsController(), nullptr) << "the next request opens a new sheet";
    controller->repositorySettingsController()->cancel();
}
