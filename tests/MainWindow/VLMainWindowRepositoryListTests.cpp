/*
 * Drives a real main window with clicks, keystrokes and routed actions, and checks what its
 * sidebar, content area, popovers and sheets show. The fixture makes the stores and the cloning
 * manager first. A test then usually puts git repositories on disk and calls openWindow, which
 * builds the window model from callbacks and the controller from that model. Selection, repository
 * reading and commits complete later through the event loop, so the tests poll with waitUntil
 * before they assert on them. The fixture keeps its own handles to the list model, the window
 * model and the controller, so a test can compare what the user would see with the state behind
 * it.
 */
#include "MainWindow/VLMainWindowController.h"

#include "GitEngine/VLFileLocation.h"
#include "MainWindow/VLErrorSheetController.h"
#include "Branches/VLBranchSearchField.h"
#include "Branches/VLBranchesListTableView.h"
#include "Branches/VLBranchesListViewModel.h"
#include "Branches/VLBranchesPopoverViewController.h"
#include "Changes/VLChangedFileListViewController.h"
#include "Changes/VLChangedFileTableModel.h"
#include "Changes/VLChangesViewController.h"
#include "Changes/VLChangesViewModel.h"
#include "Changes/VLChangesetViewController.h"
#include "Changes/VLCommitMessageViewController.h"
#include "GitFixture.h"
#include "GutterClicks.h"
#include "OpenRepository/VLExistingRepositoryViewController.h"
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
#include "SavedState/VLUserDefaults.h"
#include "Tracking/VLCloningRepositoriesManager.h"
#include "TempDir.h"
#include "Views/VLActionRouter.h"
#include "Views/VLPlaceholderView.h"
#include "Views/VLPopover.h"
#include "Views/VLSegmentedControl.h"
#include "Views/VLErrorPresentation.h"
#include "Waiting.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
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
    // The window is not opened here, so a test can decide which repositories are already tracked
    // when the list is first built and which arrive later.
    void SetUp() override
    {
        stores = OpenRepositoryTestStores::makeInFolder(temp.filePath(QStringLiteral("support")));
        cloning = VLCloningRepositoriesManager::create(stores.repositoryTracker);
    }

    // The controller goes before the model it was built from, and the list last of the three. The
    // stores and the temporary folder are members, so they still exist while these objects shut
    // down.
    void TearDown() override
    {
        controller.reset();
        model.reset();
        list.reset();
    }

    // Builds the window from callbacks that stand where the program's own wiring would be. The
    // list member is filled by one of these callbacks, so it is null until this has run. The
    // function returns void because the ASSERT at its end needs that; a failure there leaves this
    // function but does not by itself stop the calling test.
    void openWindow()
    {
        // Local copies let the callbacks below capture these by value instead of reaching through
        // the fixture.
        const auto stateManager = stores.stateManager;
        const auto usageTracker = stores.usageTracker;
        VLMainWindowModel::Content content;
        // The list is stored in the fixture as its concrete type before it is returned as the base
        // type. The tests need the concrete type to read its view models and to set its filter.
        content.makeRepositoryList = [this, stateManager](const auto &cloningManager, const auto &tracker) {
            VLRepositoryListViewModel::ItemEnvironment environment;
            // The callback shares ownership of the record instead of pointing into the fixture.
            // The prefix tells the two open commands apart, and cleanPath gives the same spelling
            // as pathOf, so that plain string comparison works.
            environment.openInTerminal = [opened = openedPaths](const QString &path) {
                opened->append(QStringLiteral("terminal ") + QDir::cleanPath(path));
                return true;
            };
            environment.openInFileManager = [opened = openedPaths](const QUrl &url) {
                opened->append(QStringLiteral("files ") + QDir::cleanPath(url.toLocalFile()));
                return true;
            };
            // These two report success without recording anything, so they add no entries to
            // openedPaths.
            environment.openInEditor = [](const QString &) { return true; };
            environment.openWebPage = [](const QUrl &) { return true; };
            list = VLRepositoryListViewModel::create(cloningManager, tracker, stateManager, environment);
            return std::static_pointer_cast<VLMainWindowRepositoryList>(list);
        };
        content.makeOpenRepositoryViewModel =
            [stateManager, usageTracker](const VLRepositoryPtr &repository) -> VLRepositoryViewModelPtr {
            VLExistingRepositoryViewModel::Environment environment;
            // A signal that sends nothing, so no "became active" event reaches the repository's
            // screen during a test.
            environment.becameActive = rx::Signal<rx::Unit>::never();
            environment.revealFile = [](const QString &) { return true; };
            return VLExistingRepositoryViewModel::create(repository, usageTracker, stateManager, environment);
        };
        const auto cloningManager = cloning;
        content.makeMissingRepositoryViewModel = [cloningManager](const VLRepositoryPtr &repository, const auto &remove,
                                                                  const auto &track) -> VLRepositoryViewModelPtr {
            return VLMissingRepositoryViewModel::create(repository, cloningManager, remove, track,
                                                        VLUserDefaults::sharedDefaults());
        };
        content.makeCloneProgressViewModel =
            [cloningManager](const VLRepositoryPtr &repository) -> VLRepositoryViewModelPtr {
            return VLCloneProgressViewModel::create(repository, cloningManager);
        };
        // The count is fixed at 0 whatever the work tree holds, so no test here can use it to
        // learn about changes.
        content.uncommittedChangeCount = [](const VLRepositoryViewModelPtr &) { return rx::Signal<int>::just(0); };
        // Completes at once without a value, so following a link does nothing.
        content.followLink = [](const VLRepositoryViewModelPtr &, const VLRepositoryLink &) {
            return rx::Signal<rx::Unit>::empty();
        };
        // The callbacks are all set by this point, because the model is created from them and the
        // controller from the model.
        model = VLMainWindowModel::create(cloning, usageTracker, stores.repositoryTracker, content);
        controller = std::make_unique<VLMainWindowController>(model);
        controller->window()->resize(1100, 700);
        controller->window()->show();
        // Mouse clicks and geometry checks need a window that is really on the screen, not just
        // one that was asked to show.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    }

    // A repository with one commit in the test's folder, tracked by the store when asked.
    VLRepositoryPtr makeRepository(const QString &name, bool tracked = true)
    {
        // The commit gives the repository a HEAD and a current branch.
        const QString path = temp.filePath(name);
        GitFixture::init(path).commit(QStringLiteral("first"), {{QStringLiteral("README"), "hello\n"}});
        const auto repository = VLRepository::create(QUrl::fromLocalFile(path));
        // Waiting for the store to finish means that the repository is tracked when this returns.
        // With tracked set to false the folder exists on disk but the store is not told, which is
        // what the tests that add it through the popover need.
        if (tracked)
            stores.stateManager->addLocalRepository(repository).waitUntilCompleted();
        return repository;
    }

    static QString pathOf(const VLRepositoryPtr &repository)
    {
        // A null repository gives an empty string, so the selection can be polled before there is
        // one. cleanPath removes differences in spelling such as a trailing slash: "/a/b/" and
        // "/a/b" compare equal.
        return repository ? QDir::cleanPath(repository->fileLocation()->lastSeenFilePathURL().toLocalFile())
                          : QString();
    }

    VLRepositoryListViewController *sidebar() const
    {
        // The cast gives null when the sidebar holds another kind of controller. The first test
        // asserts on that; the other callers use the result directly.
        return dynamic_cast<VLRepositoryListViewController *>(controller->repositoriesListViewController());
    }

    // Clicks the sidebar's row of the repository.
    void clickEntryOf(const VLRepositoryPtr &repository)
    {
        VLRepositoryListOutlineModel *rows = sidebar()->outlineModel();
        int row = -1;
        // Rows without an item are skipped, and the repositories are compared by isEqual rather
        // than by pointer, since the list may hold another object for the same one. If nothing
        // matches, row stays at -1 and the assertion below reports the path.
        for (int candidate = 0; candidate < rows->rowCount(); ++candidate) {
            if (rows->itemAtRow(candidate) && rows->itemAtRow(candidate)->repository()->isEqual(*repository))
                row = candidate;
        }
        ASSERT_GE(row, 0) << "the sidebar lists " << pathOf(repository).toStdString();
        QListView *outline = sidebar()->outlineView();
        // visualRect answers in the viewport's coordinates, so the click has to go to the viewport
        // and not to the list view itself.
        const QRect rect = outline->visualRect(rows->index(row, 0));
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    // Tracks a repository whose "notes.txt" has three lines added in the work tree, opens the window
    // and selects it; answers its screen once the changes pane lists the file.
    VLExistingRepositoryViewController *openChangedRepository()
    {
        // makeRepository has already committed "first", so the "Notes" commit below is the second
        // one. The commit test relies on this when it expects a count of 3. The function answers
        // null on a timeout instead of asserting, because gtest's ASSERT macros cannot be used in
        // a function that returns a value; callers assert on the result.
        const VLRepositoryPtr repository = makeRepository(QStringLiteral("notes"));
        // Points the fixture's git helper at the repository just made, so that tests can later run
        // git in it and look at the outcome.
        notes = GitFixture(temp.filePath(QStringLiteral("notes")));
        notes.commit(QStringLiteral("Notes"), {{QStringLiteral("notes.txt"), "one\ntwo\nthree\nfour\nfive\nsix\n"}});
        // The program's commits are made by git in the repository, under its configured name.
        notes.git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Test")});
        notes.git({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("test@example.com")});
        // The six committed lines stay as they were and in the same order, so the diff consists of
        // three additions, TWO-A, THREE-B and FIVE-C. They are separated by unchanged lines, which
        // lets a test pick the outer two and leave the middle one.
        notes.writeFile(QStringLiteral("notes.txt"), "one\nTWO-A\ntwo\nthree\nTHREE-B\nfour\nfive\nFIVE-C\nsix\n");
        openWindow();
        // The sidebar needs a row for the repository before clickEntryOf can find and click it.
        if (!waitUntil([this] { return list->viewModels().size() == 1; }))
            return nullptr;
        clickEntryOf(repository);
        if (!waitUntil([this] { return controller->currentRepoViewController() != nullptr; }))
            return nullptr;
        VLExistingRepositoryViewController *screen = controller->currentRepoViewController();
        // The three conditions are needed together: the changes pane is the one in place, the
        // status has been read so the file has its row, and the pane is visible so a click can
        // land on it.
        if (!waitUntil([screen] {
                return screen->changesetViewController()->sourceViewController()
                    == screen->changesViewController().get()
                    && screen->changesViewController()->fileListViewController()->tableView()->model()->rowCount() == 1
                    && screen->changesViewController()->view()->isVisible();
            }))
            return nullptr;
        return screen;
    }

    // Holds an empty path until a test assigns it a real repository; using it before that would
    // run git in no useful place.
    GitFixture notes{QString()};
    // Declared before the stores and the window objects, so the folder is destroyed after them and
    // their files do not vanish while they are still in use.
    TempDir temp;
    OpenRepositoryTestStores stores;
    std::shared_ptr<VLCloningRepositoriesManager> cloning;
    // Filled by the terminal and file manager callbacks in the order they are called.
    std::shared_ptr<QStringList> openedPaths = std::make_shared<QStringList>();
    std::shared_ptr<VLRepositoryListViewModel> list;
    VLMainWindowModelPtr model;
    std::unique_ptr<VLMainWindowController> controller;
};

}  // namespace

// Covers the three kinds of content in one window, so that it also shows that clicking from one
// entry to the next replaces the screen.
TEST_F(MainWindowRepositoryListTest, TheSidebarListsTheTrackedRepositoriesAndTheClickedOneDecidesTheContent)
{
    const VLRepositoryPtr present = makeRepository(QStringLiteral("present"));
    const VLRepositoryPtr gone = makeRepository(QStringLiteral("gone"));
    // The folder has to exist while it is committed to and tracked, so it is removed only
    // afterwards, and before the window opens.
    QDir(temp.filePath(QStringLiteral("gone"))).removeRecursively();
    gone->fileLocation()->updateFileReferenceURL();
    // A clone still running into its new, empty folder.
    QDir().mkpath(temp.filePath(QStringLiteral("incoming")));
    const auto incoming = VLRepository::create(QUrl::fromLocalFile(temp.filePath(QStringLiteral("incoming"))));
    stores.stateManager->addLocalRepository(incoming).waitUntilCompleted();
    rx::Subject<VLCloningRepositoriesManager::CloneProgress> progress;
    // The subscription is what keeps the clone running. The subject is not completed anywhere in
    // the test, so the clone lasts until it is disposed at the end.
    const rx::Disposable clone =
        cloning->activeCloneExecutionSignal(incoming, progress.signal()).subscribe([](const auto &) {});
    openWindow();
    // Sent after the window exists, so this report arrives as live progress and not as a value
    // from before the window opened.
    progress.sendNext({0.3, QStringLiteral("Receiving objects:  30%")});

    ASSERT_NE(sidebar(), nullptr) << "the real list sits in the sidebar";
    EXPECT_TRUE(sidebar()->view()->isVisible());
    EXPECT_TRUE(controller->leftSidebarView()->isAncestorOf(sidebar()->view()));
    // The three are the present repository, the removed one and the clone's target.
    ASSERT_TRUE(waitUntil([this] { return list->viewModels().size() == 3; }));
    EXPECT_FALSE(controller->placeholderView()->isVisible());

    // A case pairs an entry with a test of the screen it should bring up. The dynamic_cast decides
    // which screen it is, and the visibility check makes sure that its main part is really on
    // show.
    const struct {
        const char *name;
        VLRepositoryPtr repository;
        std::function<bool(VLViewController *)> shows;
    } cases[] = {
        {"an open repository", present,
         [](VLViewController *content) {
             auto *screen = dynamic_cast<VLExistingRepositoryViewController *>(content);
             return screen && screen->changesetViewController()->view()->isVisible();
         }},
        {"a missing folder", gone,
         [](VLViewController *content) {
             auto *missing = dynamic_cast<VLMissingRepositoryViewController *>(content);
             return missing && missing->findRepositoryButton()->isVisible();
         }},
        {"a running clone", incoming,
         [](VLViewController *content) {
             auto *clone = dynamic_cast<VLCloneProgressViewController *>(content);
             return clone && clone->progressView()->isVisible();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clickEntryOf(c.repository);
        // The selection and the content are waited for separately, so a failure tells which of the
        // two did not follow the click.
        ASSERT_TRUE(waitUntil([&] {
            return controller->selectedRepository() && controller->selectedRepository()->isEqual(*c.repository);
        }));
        // There may be no content controller yet; the cast of a null pointer is null, so the check
        // just answers false and is tried again.
        ASSERT_TRUE(waitUntil([&] { return c.shows(controller->currentViewController()); }));
        EXPECT_TRUE(controller->contentView()->isAncestorOf(controller->currentViewController()->view()));
    }
    // Ends the clone while the window and the cloning manager still exist.
    clone.dispose();
}

// Goes through one window's life from an empty list to one repository and then two, so the later
// parts depend on the state the earlier ones left.
TEST_F(MainWindowRepositoryListTest,
       AnEmptyListShowsItsPlaceholderAndATrackedFolderIsSelectedOnceListedEvenUnderAFilter)
{
    openWindow();
    // An empty optional means that the list is not worked out yet. Waiting for a value makes the
    // placeholder check apply to a list known to be empty.
    ASSERT_TRUE(waitUntil([this] { return list->groupedItems().get().has_value(); }));
    EXPECT_TRUE(controller->placeholderView()->isVisible()) << "nothing is tracked yet";
    // With no repository open there is no branch and nothing to switch between; the toolbar's
    // buttons show the program's images, not text standing in for them.
    EXPECT_FALSE(controller->tabControl()->isEnabled());
    EXPECT_FALSE(controller->toggleBranchesButton()->isEnabled());
    // These buttons have no text to name them in a failure message, so the accessible name is
    // printed instead.
    for (QToolButton *button : {controller->toggleSidebarButton(), controller->addRepositoryButton()}) {
        EXPECT_TRUE(button->text().isEmpty()) << button->accessibleName().toStdString();
        EXPECT_FALSE(button->icon().isNull()) << button->accessibleName().toStdString();
    }
    EXPECT_FALSE(controller->toggleBranchesButton()->icon().isNull());

    // This repository is tracked after the window opened, so the list has to pick it up from the
    // store while running.
    const VLRepositoryPtr alpha = makeRepository(QStringLiteral("alpha"));
    ASSERT_TRUE(waitUntil([this] { return list->viewModels().size() == 1; }));
    EXPECT_FALSE(controller->placeholderView()->isVisible());

    // The sidebar is filtered to the first entry when a second folder arrives; the new one is still
    // the one selected, and the filter makes way for it.
    controller->selectRepository(alpha);
    EXPECT_TRUE(waitUntil([this] { return controller->tabControl()->isEnabled(); }))
        << "the open repository's tabs stay disabled";
    // "alp" matches "alpha" but not "zeta", so the dropped folder's entry would stay hidden if the
    // filter were kept.
    list->setFilterString(QStringLiteral("alp"));
    // Made with git alone and not through makeRepository, so the store does not know it and the
    // drop is what adds it.
    const QString zeta = temp.filePath(QStringLiteral("zeta"));
    GitFixture::init(zeta).commit(QStringLiteral("first"), {{QStringLiteral("README"), "hello\n"}});
    controller->directoriesWereDroppedIntoApp({zeta});

    // Compared by path because the test has no repository object for the dropped folder.
    ASSERT_TRUE(waitUntil([&] { return pathOf(controller->selectedRepository()) == QDir::cleanPath(zeta); }));
    EXPECT_EQ(list->viewModels().size(), 2);
    // The filter must be empty by now, otherwise the selected entry would have no row in the
    // sidebar.
    EXPECT_TRUE(list->filterString().get().isEmpty());
    // The saved state names the repository by its path, and it must be that of the new selection
    // rather than alpha's.
    EXPECT_EQ(controller->restorableState().value(VLMainWindowRestorableRepositoryKey).toString(),
              QDir::cleanPath(zeta));
}

// Goes through the ways to close the popover in turn: its own button, a click in the window,
// Escape, and a finished addition. Each opening depends on the one before having been closed.
TEST_F(MainWindowRepositoryListTest, TheAddButtonTogglesThePopoverWhichClosesOnAClickInTheWindowAndAfterAdding)
{
    makeRepository(QStringLiteral("first"));
    // Left untracked, so that the popover is what adds it.
    const VLRepositoryPtr toAdd = makeRepository(QStringLiteral("to-add"), false);
    openWindow();
    QToolButton *add = controller->addRepositoryButton();

    QTest::mouseClick(add, Qt::LeftButton);
    // The popover is expected as soon as the click returns, so there is no waiting here or after
    // the closing clicks.
    ASSERT_NE(controller->addRepositoryPopover(), nullptr);
    EXPECT_TRUE(controller->addRepositoryPopover()->isShown());
    VLAddRepositoryViewController *content = controller->addRepositoryViewController();
    EXPECT_EQ(content->currentViewController(), static_cast<VLViewController *>(content->createViewController()))
        << "the toolbar opens the create tab";

    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(controller->addRepositoryPopover(), nullptr) << "a second click closes it";

    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_NE(controller->addRepositoryPopover(), nullptr);
    QTest::mouseClick(controller->contentView(), Qt::LeftButton);
    EXPECT_EQ(controller->addRepositoryPopover(), nullptr) << "a click elsewhere in the window closes it";

    // The menu's clone item opens the clone tab; Escape closes it.
    ASSERT_TRUE(VLActionRouter::sendAction(A::cloneRepositoryFromVantrel, nullptr, controller->window()));
    ASSERT_NE(controller->addRepositoryPopover(), nullptr);
    // Fetched again because the popover that held the earlier content has been closed since; the
    // old pointer must not be used after that.
    content = controller->addRepositoryViewController();
    EXPECT_EQ(content->currentViewController(), static_cast<VLViewController *>(content->cloneViewController()));
    // The key goes to the popover's own window, as it would when the popover has the keyboard.
    QTest::keyClick(controller->addRepositoryPopover()->window(), Qt::Key_Escape);
    EXPECT_EQ(controller->addRepositoryPopover(), nullptr);

    // Adding a folder closes the popover; the repository is selected once the list holds it.
    QTest::mouseClick(add, Qt::LeftButton);
    content = controller->addRepositoryViewController();
    ASSERT_NE(content, nullptr);
    content->switchToAddView();
    VLAddLocalRepositoryViewController *addTab = content->addLocalViewController();
    addTab->pathField()->setText(pathOf(toAdd));
    // The button becomes enabled some time after the path is entered, and a click on a disabled
    // button would do nothing.
    ASSERT_TRUE(waitUntil([addTab] { return addTab->addButton()->isEnabled(); }));
    QTest::mouseClick(addTab->addButton(), Qt::LeftButton);
    // Unlike the closings above, this one follows an addition that finishes later, so it has to be
    // waited for.
    EXPECT_TRUE(waitUntil([this] { return controller->addRepositoryPopover() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return pathOf(controller->selectedRepository()) == pathOf(toAdd); }));
    EXPECT_EQ(list->viewModels().size(), 2);
}

// Measures the popover on its three tabs, then uses the add tab to check the button's title for
// two kinds of folder: one that is no repository yet and one that is.
TEST_F(MainWindowRepositoryListTest, TheAddRepositoryPopoverIsAsTallAsItsTabAndItsButtonsReadAndActAsTitled)
{
    makeRepository(QStringLiteral("first"));
    const VLRepositoryPtr toAdd = makeRepository(QStringLiteral("to-add"), false);
    const QString plainFolder = temp.filePath(QStringLiteral("plain"));
    QDir().mkpath(plainFolder);
    openWindow();
    QTest::mouseClick(controller->addRepositoryButton(), Qt::LeftButton);
    VLPopover *popover = controller->addRepositoryPopover();
    ASSERT_NE(popover, nullptr);
    VLAddRepositoryViewController *content = controller->addRepositoryViewController();

    // The room left in the popover under a tab's button, once the popover settled on the tab.
    const auto roomUnder = [&](QWidget *button) {
        // Posted events, layout requests among them, are delivered first and the rest processed
        // after, so that the heights are read once the tab switch has taken effect.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QWidget *body = popover->contentWidget();
        EXPECT_EQ(popover->window()->height(), body->height() + 7) << "the window follows its content";
        // The distance from the button's lower edge to the bottom of the content. With a content
        // height of 200 and a button that starts at 150 and is 30 high, the lower edge maps to 180
        // and the answer is 20, which passes the limit of 24.
        return body->height() - button->mapTo(body, QPoint(0, button->height())).y();
    };
    EXPECT_LE(roomUnder(content->createViewController()->createRepositoryButton()), 24)
        << "the create form ends under its button";
    // Kept before the tab changes, to be compared with the clone tab's height below.
    const int createHeight = popover->window()->height();
    content->switchToAddView();
    VLAddLocalRepositoryViewController *addTab = content->addLocalViewController();
    EXPECT_LE(roomUnder(addTab->addButton()), 24) << "the add form ends under its button";
    content->switchToCloneView();
    // Called for its settling and its check of the window's height; the distance itself is not
    // tested, as the clone tab is allowed to be taller.
    roomUnder(content->cloneViewController()->cloneButton());
    EXPECT_GT(popover->window()->height(), createHeight) << "the clone list takes more room";
    content->switchToAddView();
    // Coming back from the taller clone tab, the window must shrink to its content again.
    roomUnder(addTab->addButton());

    // The button's title shows "&" as written, with no shortcut mark, for people and screen readers.
    QPushButton *add = addTab->addButton();
    addTab->pathField()->setText(plainFolder);
    ASSERT_TRUE(waitUntil([add] { return add->isEnabled(); }));
    // In a Qt button's text "&&" is drawn as one "&", while a single "&" marks a shortcut letter.
    // This turns "Create && Add Repository" into what the user reads.
    const auto shown = [](QPushButton *button) {
        return button->text().replace(QLatin1String("&&"), QLatin1String("&"));
    };
    EXPECT_EQ(shown(add), QStringLiteral("Create & Add Repository"));
    // A lone "&" would give a shortcut here, so an empty one shows that the ampersand is escaped.
    EXPECT_TRUE(QKeySequence::mnemonic(add->text()).isEmpty()) << add->text().toStdString();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(add);
    ASSERT_NE(accessible, nullptr);
    // The accessible name must have the single "&" as well; a screen reader would otherwise read
    // out the escaped form.
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Create & Add Repository"));

    // Return in the path field presses the button.
    addTab->pathField()->setText(pathOf(toAdd));
    // The button was already enabled for the plain folder, so waiting for that alone could pass
    // before the new path was looked at. The changed title shows that it was.
    ASSERT_TRUE(waitUntil([&] { return shown(add) == QStringLiteral("Add Repository") && add->isEnabled(); }));
    QTest::keyClick(addTab->pathField(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([this] { return controller->addRepositoryPopover() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return pathOf(controller->selectedRepository()) == pathOf(toAdd); }));
}

// Puts the window in the corner where a popover centred under a button near its left side would be
// most likely to reach past the edge.
TEST_F(MainWindowRepositoryListTest, PopoversOpenInsideAWindowAgainstTheScreensLeftEdge)
{
    VLExistingRepositoryViewController *screen = openChangedRepository();
    ASSERT_NE(screen, nullptr) << "the selected repository's changes were not shown";
    QWidget *window = controller->window();
    // The comparison below uses the window's actual frame, so it still holds if the window system
    // places the window somewhere slightly different.
    window->move(window->screen()->availableGeometry().topLeft());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Returns void so that it can use ASSERT: a missing popover ends this check before it is
    // dereferenced.
    const auto expectInsideWindow = [window](VLPopover *popover) {
        ASSERT_NE(popover, nullptr);
        ASSERT_TRUE(popover->isShown());
        const QRect frame = popover->window()->geometry();
        const QRect room = window->frameGeometry();
        EXPECT_GE(frame.left(), room.left()) << "window at x " << room.left() << ", popover at x " << frame.left();
        EXPECT_LE(frame.right(), room.right());
    };

    QTest::mouseClick(controller->addRepositoryButton(), Qt::LeftButton);
    expectInsideWindow(controller->addRepositoryPopover());
    controller->addRepositoryViewController()->switchToAddView();
    QCoreApplication::processEvents();
    // Measured again because the popover's size follows the tab it shows, and a new size may mean
    // a new position.
    expectInsideWindow(controller->addRepositoryPopover());
    controller->closePopovers();

    const auto chooser = screen->branchesPopoverViewController();
    EXPECT_TRUE(VLActionRouter::sendAction(A::showBranchesPopover, nullptr, window));
    // The chooser may have no popover until it is first shown, so the pointer is tested before it
    // is asked anything.
    ASSERT_TRUE(waitUntil([&] { return chooser->popover() && chooser->popover()->isShown(); }));
    expectInsideWindow(chooser->popover());
    controller->closePopovers();
}

TEST_F(MainWindowRepositoryListTest, TheRepositoryMenuOpensTheSelectedEntryAndItsSettingsSheetOnce)
{
    const VLRepositoryPtr repository = makeRepository(QStringLiteral("work"));
    openWindow();
    // No row is clicked here: with a single tracked repository the window is expected to select it
    // by itself.
    ASSERT_TRUE(waitUntil([this] { return controller->selectedRepositoryListItem() != nullptr; }));
    ASSERT_TRUE(
        waitUntil([this] { return model->currentContentKind() == VLMainWindowModel::ContentKind::OpenRepository; }));
    // The two menu states can lag behind the selection, and the actions sent next need both of
    // them enabled.
    ASSERT_TRUE(waitUntil([this] {
        return controller->menuState().openInTerminalEnabled && controller->menuState().openInFinderEnabled;
    }));

    ASSERT_TRUE(VLActionRouter::sendAction(A::openInTerminal, nullptr, controller->window()));
    ASSERT_TRUE(VLActionRouter::sendAction(A::openInFinder, nullptr, controller->window()));
    // Waiting for two entries and then comparing the whole list also checks the order, the
    // terminal first and then the file manager.
    ASSERT_TRUE(waitUntil([this] { return openedPaths->size() == 2; }));
    EXPECT_EQ(
        *openedPaths,
        QStringList({QStringLiteral("terminal ") + pathOf(repository), QStringLiteral("files ") + pathOf(repository)}));

    ASSERT_TRUE(VLActionRouter::sendAction(A::showRepositorySettings, nullptr, controller->window()));
    VLRepositorySettingsSheetController *sheet = controller->repositorySettingsController();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([sheet] { return sheet->sheet()->isVisible(); }));
    EXPECT_EQ(sheet->sheet()->parentWidget(), controller->window());
    // The second request comes while the sheet is open, so the same controller must remain in
    // place, compared by pointer.
    ASSERT_TRUE(VLActionRouter::sendAction(A::showRepositorySettings, nullptr, controller->window()));
    EXPECT_EQ(controller->repositorySettingsController(), sheet) << "one sheet at a time";

    sheet->cancel();
    // Cancelling clears the controller's sheet at once. The sheet pointer is not used after this,
    // since its object may be gone.
    EXPECT_EQ(controller->repositorySettingsController(), nullptr);
    ASSERT_TRUE(VLActionRouter::sendAction(A::showRepositorySettings, nullptr, controller->window()));
    ASSERT_NE(controller->repositorySettingsController(), nullptr) << "the next request opens a new sheet";
    // Closes the second sheet too, so that none is open when the window is torn down.
    controller->repositorySettingsController()->cancel();
}

// Follows a partial commit from the mouse clicks to git's own view of the result, so what is
// checked is the repository and not just the window.
TEST_F(MainWindowRepositoryListTest, TwoLinesPickedInTheSelectedRepositorysChangesAreCommitted)
{
    VLExistingRepositoryViewController *screen = openChangedRepository();
    ASSERT_NE(screen, nullptr) << "the selected repository's changes were not shown";
    EXPECT_EQ(controller->tabControl()->selectedSegment(), 0);
    const auto &pane = screen->changesViewController();
    QTableView *table = pane->fileListViewController()->tableView();
    // The click goes to the name column, which chooses the file and shows its diff. The check box
    // column is kept for later, because it changes what gets committed.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(0, VLChangedFileTableModel::NameColumn)).center());
    // Looks the diff view up on each call, because it does not exist until the file is chosen; it
    // answers null until then.
    const auto shownDiff = [screen] {
        return screen->changesetViewController()->view()->findChild<VLTextDiffView *>();
    };
    // An existing view is not enough: its gutter must accept clicks, and it must have been given
    // some height, or the lines to pick could lie outside it.
    ASSERT_TRUE(waitUntil([&] {
        return shownDiff() && shownDiff()->gutterView()->isSelectable() && shownDiff()->height() > 100;
    })) << "the file's diff did not show";
    VLTextDiffView *diffView = shownDiff();
    // The file goes in whole at first; its box takes it out, then two lines are picked.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(0, VLChangedFileTableModel::CheckBoxColumn)).center());
    // The picks start from an empty selection, so that the two clicked lines are all that is
    // selected afterwards. Picking while the whole file was still included would not give that.
    ASSERT_TRUE(waitUntil([&] { return diffView->gutterView()->selectedLines().empty(); }));
    // The helper answers an empty string when it found both lines; anything else is shown in the
    // failure message.
    EXPECT_EQ(clickGutterBesideLines(diffView, {QStringLiteral("TWO-A"), QStringLiteral("FIVE-C")}), QString())
        << "a picked line is not shown";
    ASSERT_TRUE(waitUntil([&] { return diffView->gutterView()->selectedLines().size() == 2; }));

    QTest::keyClicks(pane->commitSummaryField(), QStringLiteral("Add two lines"));
    QPushButton *commit = pane->commitMessageViewController()->commitButton();
    // The button is enabled some time after the summary is typed and the lines are picked.
    ASSERT_TRUE(waitUntil([&] { return commit->isEnabled(); }));
    QTest::mouseClick(commit, Qt::LeftButton);
    // The commit is made in the background, so git is asked again until HEAD has three commits:
    // "first", "Notes" and the new one. This wait is given a longer limit than the others.
    ASSERT_TRUE(waitUntil(
        [&] {
            return notes.git({QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("HEAD")}).text()
                == QLatin1String("3");
        },
        30))
        << "no commit was made";
    // The format prints the subject line, and the patch follows it, so one text serves to check
    // both the message and the lines.
    const QString committed =
        notes.git({QStringLiteral("show"), QStringLiteral("--format=%s"), QStringLiteral("HEAD")}).text();
    QStringList added;
    // Added lines in a patch start with "+", and so does the "+++" header that names the file,
    // which must not be counted. "+TWO-A" is kept and "+++ b/notes.txt" is dropped.
    for (const QString &line : committed.split(u'\n'))
        if (line.startsWith(u'+') && !line.startsWith(QLatin1String("+++")))
            added << line;
    EXPECT_EQ(added, (QStringList{QStringLiteral("+TWO-A"), QStringLiteral("+FIVE-C")})) << committed.toStdString();
    EXPECT_TRUE(committed.startsWith(QLatin1String("Add two lines"))) << committed.toStdString();
    // Plain "git diff" compares the work tree with the index, so THREE-B showing up here means
    // that it was neither committed nor staged nor lost.
    EXPECT_TRUE(notes.git({QStringLiteral("diff")}).text().contains(QLatin1String("+THREE-B")))
        << "the unpicked line stays in the work tree";
}

// Sends actions to the window rather than to the screen, so it checks that they find their way to
// the selected repository.
TEST_F(MainWindowRepositoryListTest, TheWindowsTabsMenusAndErrorSheetReachTheOpenRepositorysScreen)
{
    VLExistingRepositoryViewController *screen = openChangedRepository();
    ASSERT_NE(screen, nullptr) << "the selected repository's changes were not shown";
    const auto &pane = screen->changesViewController();
    const auto changes = pane->changesViewModel();
    QWidget *window = controller->window();
    const auto showsChanges = [screen] {
        return screen->changesetViewController()->sourceViewController() == screen->changesViewController().get();
    };

    // The cases run in this order and depend on it. History has to be left before the changes can
    // be returned to, and the commit message case starts from history so that it must switch back
    // as well. toggleAll clears the full selection the first time and restores the one file the
    // second time, which gives the discard case something to discard.
    const struct {
        const char *name;
        QString action;
        std::function<bool()> done;
    } cases[] = {
        {"history", A::switchToHistoryView,
         [&] { return !showsChanges() && controller->tabControl()->selectedSegment() == 1; }},
        {"changes", A::switchToChangesView,
         [&] { return showsChanges() && controller->tabControl()->selectedSegment() == 0; }},
        {"tabs to history", QString(), [&] { return !showsChanges(); }},
        {"commit message", A::focusCommitMessageField,
         [&] { return showsChanges() && pane->commitSummaryField()->hasFocus(); }},
        {"select none", QStringLiteral("toggleAll"), [&] { return changes->selectedStatusItems().empty(); }},
        {"select all", QStringLiteral("toggleAll"), [&] { return changes->selectedStatusItems().size() == 1; }},
        {"discard", QStringLiteral("discardAllSelectedChanges"), [&] { return pane->discardAlert() != nullptr; }},
    };
    // The history needs the current branch, so the cases do not start until the graph has one.
    ASSERT_TRUE(waitUntil([&] {
        const VLComparisonGraphPtr graph = screen->existingRepositoryViewModel()->comparisonGraph().get();
        return graph && graph->currentBranch();
    })) << "the graph was not read";
    // A widget has the focus only while its window is active, and the commit message case asks for
    // it.
    window->activateWindow();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A null action stands for the tabs: the segment is set first and then switchTabs is sent,
        // since the action carries no segment of its own and has to read it from the control.
        if (c.action.isNull()) {
            controller->tabControl()->setSelectedSegment(1);
            VLActionRouter::sendAction(A::switchTabs, nullptr, window);
        } else {
            EXPECT_TRUE(VLActionRouter::sendAction(c.action, nullptr, window));
        }
        EXPECT_TRUE(waitUntil(c.done));
    }
    // Declining the alert must leave the file where it is.
    pane->discardAlert()->reject();
    EXPECT_TRUE(QFileInfo::exists(notes.filePath(QStringLiteral("notes.txt"))));

    // Undo is offered exactly when the changes model's undo command is enabled.
    QAction *undo = nullptr;
    // The item is looked up by the action it sends, so a changed title would not break the test.
    for (QAction *item : controller->menuNamed(QStringLiteral("Repository"))->actions())
        if (VLActionRouter::actionOfItem(item) == QLatin1String("undoMostRecentCommit"))
            undo = item;
    ASSERT_NE(undo, nullptr);
    // The command and the screen can take up a change at different moments, so the menu item is
    // checked once the two agree.
    ASSERT_TRUE(
        waitUntil([&] { return changes->undoCommitCommand().isEnabled() == screen->canUndoMostRecentCommit(); }));
    EXPECT_EQ(VLActionRouter::validateItem(undo, window), changes->undoCommitCommand().isEnabled());

    // The pane's errors go to the window's error sheet.
    vl_presentError(
        pane->view(),
        Error(QStringLiteral("Test"), 1, {{ErrorLocalizedDescriptionKey, QStringLiteral("Could not commit")}}));
    // The error was given to the pane's view and not to the window, so it had to travel up to get
    // here. It is expected without waiting.
    EXPECT_TRUE(controller->errorSheetController()->isVisible());
    EXPECT_EQ(controller->errorSheetController()->presentedError().localizedDescription(),
              QStringLiteral("Could not commit"));
    controller->errorSheetController()->close();
}

// View ▸ History puts the keys in the commit list, whether it comes from the changes or the history
// is already shown and the keys went elsewhere (then the selection does not change and moves nothing).
// History chosen while the screen is still reading the status and the graph: the screen's own
// first choice for a repository with changes (the changes) must not undo it when it arrives.
TEST_F(MainWindowRepositoryListTest, HistoryChosenBeforeTheFirstSelectionStaysChosen)
{
    // openChangedRepository is not used here, because it returns after the changes pane is shown,
    // and this test has to act before the first selection.
    const VLRepositoryPtr repository = makeRepository(QStringLiteral("notes"));
    notes = GitFixture(temp.filePath(QStringLiteral("notes")));
    notes.commit(QStringLiteral("Notes"), {{QStringLiteral("notes.txt"), "one\n"}});
    notes.writeFile(QStringLiteral("notes.txt"), "one\ntwo\n");
    openWindow();
    ASSERT_TRUE(waitUntil([this] { return list->viewModels().size() == 1; }));
    clickEntryOf(repository);
    ASSERT_TRUE(waitUntil([this] { return controller->currentRepoViewController() != nullptr; }));
    VLExistingRepositoryViewController *screen = controller->currentRepoViewController();
    // Sent as soon as the screen exists, with no wait for the graph or the status.
    EXPECT_TRUE(VLActionRouter::sendAction(A::switchToHistoryView, nullptr, controller->window()));
    // There may be no source at all early on, so a null one does not count as history.
    const auto historyShown = [screen] {
        VLViewController *source = screen->changesetViewController()->sourceViewController();
        return source && source != screen->changesViewController().get();
    };
    // Both have to be there, because the screen's own first choice depends on what they say.
    ASSERT_TRUE(waitUntil([&] {
        const VLComparisonGraphPtr graph = screen->existingRepositoryViewModel()->comparisonGraph().get();
        return graph && graph->currentBranch()
            && screen->changesViewController()->fileListViewController()->tableView()->model()->rowCount() == 1;
    })) << "the graph and the status were not read";
    EXPECT_TRUE(waitUntil(historyShown)) << "History chosen before the graph was read showed nothing";
    // The first selection, once made, comes within a few passes; the history stays.
    waitUntil([] { return false; }, 0.5);
    // Checked a second time after the pause, since a late first selection could replace a history
    // that had already been shown.
    EXPECT_TRUE(historyShown()) << "the screen's first selection undid the user's History";
}

TEST_F(MainWindowRepositoryListTest, HistoryPutsTheKeysInTheCommitList)
{
    VLExistingRepositoryViewController *screen = openChangedRepository();
    ASSERT_NE(screen, nullptr) << "the selected repository's changes were not shown";
    // The commit list needs something to show, so the branch must also have commits before the
    // test goes on.
    ASSERT_TRUE(waitUntil([&] {
        const VLComparisonGraphPtr graph = screen->existingRepositoryViewModel()->comparisonGraph().get();
        return graph && graph->currentBranch() && !graph->currentBranch()->commits().empty();
    })) << "the graph was not read";
    QWidget *window = controller->window();
    window->activateWindow();
    // The focus must be in an item view that lies inside the history's own view. The sidebar's
    // list is an item view too, and without the ancestor check it would pass by mistake.
    const auto commitListHasTheKeys = [screen] {
        VLViewController *source = screen->changesetViewController()->sourceViewController();
        QWidget *focus = QApplication::focusWidget();
        return source && source != screen->changesViewController().get() && focus
            && qobject_cast<QAbstractItemView *>(focus) && source->view()->isAncestorOf(focus);
    };
    // The second case relies on the first having left the history shown. It moves the keys to the
    // sidebar, so the action changes no selection and has to move the focus all the same.
    const struct {
        const char *name;
        std::function<void()> before;
    } cases[] = {
        {"from the changes", [] {}},
        {"history shown, keys in the repository list", [this] { sidebar()->outlineView()->setFocus(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        EXPECT_TRUE(VLActionRouter::sendAction(A::switchToHistoryView, nullptr, window));
        EXPECT_TRUE(waitUntil(commitListHasTheKeys))
            << "keys in "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing")
            << ", active window " << (QApplication::activeWindow() ? "yes" : "none") << ", history shown "
            << (screen->changesetViewController()->sourceViewController() != screen->changesViewController().get());
    }
}

TEST_F(MainWindowRepositoryListTest, TheBranchesButtonTogglesTheRepositorysChooserWhichOpensEmptyAgain)
{
    VLExistingRepositoryViewController *screen = openChangedRepository();
    ASSERT_NE(screen, nullptr) << "the selected repository's changes were not shown";
    const auto chooser = screen->branchesPopoverViewController();
    // Answers false while there is no popover, so it serves before the first opening and after
    // closing alike.
    const auto shown = [&] { return chooser->popover() && chooser->popover()->isShown(); };
    QWidget *window = controller->window();
    // An application that turns inactive closes its popups, as it should.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    EXPECT_TRUE(VLActionRouter::sendAction(A::showBranchesPopover, nullptr, window));
    ASSERT_TRUE(waitUntil(shown));
    // Leaves a filter behind on purpose, so that there is something to clear when the popover
    // closes.
    QTest::keyClicks(chooser->filterField(), QStringLiteral("top"));
    EXPECT_TRUE(VLActionRouter::sendAction(A::showBranchesPopover, nullptr, window));
    EXPECT_TRUE(waitUntil([&] { return !shown(); })) << "a second time closes it";
    // The field and the list model hold the filter separately; if one were left over, the next
    // opening would show a list that does not match its field.
    EXPECT_EQ(chooser->filterField()->text(), QString());
    EXPECT_EQ(chooser->listViewModel()->filterText().get(), QString());

    // Shown again, it is the chooser again (its checkouts are the screen's own, tested there).
    EXPECT_TRUE(VLActionRouter::sendAction(A::showBranchesPopover, nullptr, window));
    ASSERT_TRUE(waitUntil(shown));
    EXPECT_TRUE(chooser->view()->isVisible());
    // A popover hardly taller than its filter field would have no room for branches, so it must
    // exceed the field by more than 20.
    EXPECT_GT(chooser->popover()->window()->height(), chooser->filterField()->height() + 20)
        << "the rows are inside the popover";
}
