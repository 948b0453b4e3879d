/*
 * Drives the application delegate through launch, file and link requests, window handling, help
 * pages and quitting, then reads the resulting windows, stores and preferences. The fixture
 * supplies the delegate's surroundings through an environment that a test may alter before the
 * delegate is built, either by launch() or step by step when something must happen between the two
 * launch calls. Much of the work finishes on later turns of the event loop, so the tests wait for
 * a condition before they check. Window choice and hidden key commands are also tested without a
 * delegate, from tables of cases.
 */
#include "AppShell/VantrelAppDelegate.h"

#include "Extensions/VLApplicationFolders.h"
#include "AppShell/VLWelcomeWindowController.h"
#include "AppShell/VLApplication.h"
#include "Bundle.h"
#include "Updates/VLAboutWindowController.h"
#include "Updates/VLLicenseWindowController.h"
#include "Views/VLLabel.h"
#include "Views/VLActionRouter.h"
#include "Views/VLResponder.h"
#include "GitEngine/VLFileLocation.h"
#include "GitFixture.h"
#include "MainWindowTestContent.h"
#include "MainWindow/VLMainWindowController.h"
#include "MainWindow/VLMainWindowRepositorySelection.h"
#include "MainWindow/VLMainWindowRestorableState.h"
#include "OpenRepository/VLRepositoryViewModel.h"
#include "OpenRepositoryTestSupport.h"
#include "RepositoryList/VLMissingRepositoryViewController.h"
#include "RepositoryList/VLRepositoryListViewController.h"
#include "SavedState/VLUserDefaults.h"
#include "Tracking/VLCloningRepositoriesManager.h"
#include "TempDir.h"
#include "VLInMemoryUserDefaults.h"
#include "Waiting.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <limits>

namespace {

// The application's delegate over a state store and preferences of the test's own, without the
// services that reach the network or the user's git configuration.
class AppDelegateTest : public ::testing::Test {
protected:
    // Leaves both launch preferences unset, so a test that sets neither gets a first start. Tests
    // that want a main window at once set hasCompletedSetup; those that also want no tutorial
    // repository set hasLaunchedDesktop.
    void SetUp() override
    {
        stores = OpenRepositoryTestStores::makeInFolder(temp.filePath(QStringLiteral("support")));
        environment.stateManager = stores.stateManager;
        environment.repositoryTracker = stores.repositoryTracker;
        environment.userDefaults = store;
        environment.preferences = preferences;
        environment.scheduler = rx::Scheduler::mainThread();
        environment.startsBackgroundServices = false;
        // A first launch sets the tutorial up, in the test's own support folder.
        environment.applicationSupportPath = temp.filePath(QStringLiteral("support"));
        environment.tutorialArchivePath = QStringLiteral(VANTREL_TUTORIAL_ARCHIVE);
        // Copied to locals so that the lambda captures the shared pointers and not the fixture.
        const auto stateManager = stores.stateManager;
        const auto repositoryTracker = stores.repositoryTracker;
        environment.makeWindowModel = [stateManager, repositoryTracker](VantrelAppDelegate *delegate) {
            const auto content = placeholderWindowContent(stateManager);
            return VLMainWindowModel::create(delegate->cloningRepositoriesManager(), delegate->usageTracker(),
                                             repositoryTracker, content);
        };
    }

    // Destroys the delegate while the stores and the folder still exist. It does nothing more when
    // a test has already reset it.
    void TearDown() override { delegate.reset(); }

    // Builds a delegate from the environment as it stands now and returns once the launch has
    // ended. It can be called again in one test after the former delegate is reset, as the quit
    // test does.
    void launch()
    {
        delegate = std::make_unique<VantrelAppDelegate>(environment);
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(waitUntil([this] { return delegate->hasFinishedLaunching(); }));
    }

    // A saved window state whose frames differ in x alone: 10 gives "{{10, 50}, {900, 600}}". That
    // one number lets a test tell which state a window was restored from.
    static QVariantMap stateWithFrame(int x)
    {
        return {
            {QStringLiteral("VLMainWindowRestorableWindowFrameKey"), QStringLiteral("{{%1, 50}, {900, 600}}").arg(x)},
            {QStringLiteral("VLMainWindowRestorableIsFullScreenKey"), 0}};
    }

    // Declared first and so destroyed last, after the stores that keep their files in it.
    TempDir temp;
    OpenRepositoryTestStores stores;
    std::shared_ptr<UserDefaults> store = std::make_shared<VLInMemoryUserDefaults>();
    std::shared_ptr<VLUserDefaults> preferences = std::make_shared<VLUserDefaults>(store);
    VantrelAppDelegate::Environment environment;
    std::unique_ptr<VantrelAppDelegate> delegate;
};

}  // namespace

TEST_F(AppDelegateTest, SavedWindowsComeBackLastFirstSoTheFrontOneEndsInFront)
{
    preferences->hasCompletedSetupProperty().set(true);
    preferences->hasLaunchedDesktopProperty().set(true);
    const QVariantMap a = stateWithFrame(10), b = stateWithFrame(20), c = stateWithFrame(30);
    // The list is in front-to-back order, so a belongs to the window that was in front.
    store->setObject(QVariantList{a, b, c}, QStringLiteral("VantrelAppDelegateRestorableWindowStates"));

    launch();
    const QList<VLMainWindowController *> windows = delegate->mainWindowControllers();
    ASSERT_EQ(windows.size(), 3);
    // The controllers are listed in the order they were made. Restoring runs from the end of the
    // saved list, c with x 30, then b with 20, then a with 10, and the window made last lies on
    // top.
    const QVariantMap expected[] = {c, b, a};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(windows[i]->restorableState().value(QStringLiteral("VLMainWindowRestorableWindowFrameKey")),
                  expected[i].value(QStringLiteral("VLMainWindowRestorableWindowFrameKey")));
        // Being in the list is not enough: a restored window must also be shown.
        EXPECT_TRUE(windows[i]->window()->isVisible());
    }
    EXPECT_EQ(delegate->welcomeWindowController(), nullptr);
}

TEST_F(AppDelegateTest, WithoutSavedWindowsOneMainWindowIsShown)
{
    preferences->hasCompletedSetupProperty().set(true);
    launch();
    EXPECT_EQ(delegate->mainWindowControllers().size(), 1);
    // SetUp leaves this flag unset and the test does not touch it, so a true value can only come
    // from the launch itself.
    EXPECT_TRUE(preferences->hasLaunchedDesktopProperty().get()) << "the launch reached its end";
}

// Neither flag is set here, which makes this a first start.
TEST_F(AppDelegateTest, TheFirstStartShowsOnlyTheWelcomeWindowAndSkippingOpensTheMainWindow)
{
    launch();
    ASSERT_NE(delegate->welcomeWindowController(), nullptr);
    EXPECT_TRUE(delegate->welcomeWindowController()->window()->isVisible());
    EXPECT_TRUE(delegate->mainWindowControllers().isEmpty());

    // The left button is the one that skips the set-up. The preference changes within the click,
    // so it is checked at once, while the main window needs a wait.
    QTest::mouseClick(delegate->welcomeWindowController()->leftButton(), Qt::LeftButton);
    EXPECT_TRUE(preferences->hasCompletedSetupProperty().get());
    ASSERT_TRUE(waitUntil([this] { return delegate->mainWindowControllers().size() == 1; }))
        << "the application hears of the closed window on the next turn of the event loop";
    EXPECT_TRUE(delegate->mainWindowControllers().first()->window()->isVisible());
}

TEST_F(AppDelegateTest, AboutShowsTheVersionOnceAndTheLicenceWindowsShowTheirDocuments)
{
    preferences->hasCompletedSetupProperty().set(true);
    launch();
    // The build has no number apart from its version.
    EXPECT_EQ(delegate->aboutWindowController()->versionLabel()->text(), vl::bundleVersion());

    // The action is the name the menu sends, the title identifies the window among the top-level
    // ones, and the first line shows that the right document was loaded into it.
    struct Case {
        const char *action;
        QString title;
        QString firstLine;
    };
    const Case cases[] = {
        {"showLicenses", QStringLiteral("Open Source Licenses"), QStringLiteral("Vantrel uses the libraries below.")},
        {"showEULA", QStringLiteral("End-User License Agreement"),
         QStringLiteral("Vantrel End-User License Agreement")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        // As the Help menu sends it.
        ASSERT_TRUE(delegate->respondsToAction(QString::fromLatin1(c.action)));
        // The window is not returned by the action, so it is searched for below by its title.
        // Visibility counts too, since a window closed earlier may still exist.
        delegate->performAction(QString::fromLatin1(c.action), nullptr);
        QWidget *shown = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->windowTitle() == c.title)
                shown = window;
        ASSERT_TRUE(shown);
        auto *text = shown->findChild<QTextEdit *>(QStringLiteral("textView"));
        ASSERT_TRUE(text);
        // section(u'\n', 0, 0) takes the text before the first line break, so the rest of the
        // document can change freely.
        EXPECT_EQ(text->toPlainText().section(u'\n', 0, 0), c.firstLine);
        // Closed so that it is not among the visible windows of the next case.
        shown->close();
    }
    // The controller still answers after its window was closed. The HTML is examined because plain
    // text would not show whether the headings kept their weight.
    EXPECT_EQ(delegate->EULAWindowController()->title(), QStringLiteral("End-User License Agreement"));
    EXPECT_TRUE(delegate->EULAWindowController()->textView()->toHtml().contains(QStringLiteral("font-weight")))
        << "the agreement's headings stay bold";
}

// Closing the welcome window normally opens a main window and may set up the tutorial. A quit
// closes it too, and must trigger neither.
TEST_F(AppDelegateTest, QuitQuitsFromTheWelcomeWindowAndNothingOpensInstead)
{
    const QString folder = temp.filePath(QStringLiteral("handed-over"));
    GitFixture::init(folder).commit(QStringLiteral("first"), {{QStringLiteral("README"), "hello\n"}});
    // The menu has no parent here, so the test owns it and it must outlive the key press that is
    // looked up in it.
    const std::unique_ptr<QMenu> keys(VLApplication::makeHiddenKeyCommands());
    // The application responder is shared by the process. It is kept here and put back after each
    // case.
    VLResponder *previous = VLActionRouter::applicationResponder();
    struct Case {
        const char *name;
        bool folderHandedOver;  // a main window beside the welcome window
    };
    // The second case launches over the same preferences and stores as the first. It sees the
    // welcome window again only because the first quit left the set-up incomplete.
    const Case cases[] = {{"only the welcome window", false}, {"a main window beside it", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        launch();
        ASSERT_NE(delegate->welcomeWindowController(), nullptr) << "the set-up was not completed by the last quit";
        if (c.folderHandedOver) {
            EXPECT_TRUE(delegate->openFile(folder));
            ASSERT_TRUE(waitUntil([this] { return delegate->mainWindowControllers().size() == 1; }));
        }
        // The quit action finds its target through the application responder, so the delegate must
        // be installed before the key is pressed.
        VLActionRouter::setApplicationResponder(delegate.get());
        QWidget *welcome = delegate->welcomeWindowController()->window();
        bool taken = false;
        // The timer fires once exec() is running; a quit asked for before that would have no loop
        // to end. Capturing by reference works because exec() returns before these locals go out
        // of scope.
        QTimer::singleShot(0, [&] {
            const QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier);
            taken = VLApplication::performHiddenKeyCommand(keys.get(), &press, welcome);
        });
        // A quit that does not come ends the loop with another status.
        QTimer refused;
        // A guard against hanging: after 30000 ms, thirty seconds, the loop ends with status 2,
        // while an accepted quit ends it with 0. It is stopped right after exec() so that it
        // cannot end the loop of a later case.
        refused.setSingleShot(true);
        QObject::connect(&refused, &QTimer::timeout, [] { QCoreApplication::exit(2); });
        refused.start(30000);
        const int status = QApplication::exec();
        refused.stop();
        EXPECT_EQ(status, 0) << "the program did not quit";
        EXPECT_TRUE(taken);
        // What the closed welcome window would have started comes on later turns.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        EXPECT_TRUE(delegate->mainWindowControllers().isEmpty()) << "a main window opened during the quit";
        EXPECT_FALSE(delegate->isAddingTutorialRepository());
        EXPECT_FALSE(preferences->hasCompletedSetup());
        for (QWidget *window : QApplication::topLevelWidgets())
            EXPECT_FALSE(window->isVisible()) << window->metaObject()->className();
        // Called by hand, because the test does not rely on the application to announce its end.
        // The states saved by then must not contain an empty one, which would describe no window.
        delegate->applicationWillTerminate();
        for (const QVariant &state : delegate->restorableWindowStates())
            EXPECT_FALSE(state.toMap().isEmpty());
        // Put back before the delegate is destroyed, so that the router is not left pointing at
        // it.
        VLActionRouter::setApplicationResponder(previous);
        delegate.reset();
    }
    // Checked once after both cases, since they share the state store: a tutorial tracked by
    // either would still be in it. A signal without a value counts as an empty list.
    const auto tracked = stores.stateManager->localRepositoriesSignal().first().value_or(VLLocalRepositories());
    for (const VLRepositoryPtr &repository : tracked)
        EXPECT_FALSE(repository->isTutorial()) << "the tutorial was set up during the quit";
}

TEST_F(AppDelegateTest, AFolderOpenedBeforeTheLaunchEndsIsTrackedInTheFrontWindowAfterwardsOnceThePersonAgrees)
{
    preferences->hasCompletedSetupProperty().set(true);
    const QString folder = temp.filePath(QStringLiteral("opened"));
    GitFixture::init(folder).commit(QStringLiteral("first"), {{QStringLiteral("README"), "hello\n"}});
    // Asked as a link to the folder asks.
    auto asked = std::make_shared<QStringList>();
    // Answers yes at once and records the path, so the test can tell both that the question was
    // asked and for which folder. The list is shared because the callback lives on in the
    // environment.
    environment.confirmTracking = [asked](const QString &path) {
        asked->append(path);
        return rx::Signal<bool>::just(true);
    };

    // The steps of launch() are written out here because the folder must arrive between the two
    // calls.
    delegate = std::make_unique<VantrelAppDelegate>(environment);
    delegate->applicationWillFinishLaunching();
    // True means that the request was accepted, although there is no main window yet to carry it
    // out.
    EXPECT_TRUE(delegate->openFile(folder));
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(waitUntil([this] { return delegate->hasFinishedLaunching(); }));
    ASSERT_EQ(delegate->mainWindowControllers().size(), 1);
    VLMainWindowController *window = delegate->mainWindowControllers().first();
    // The launch also tracks the tutorial's repository, which the window may select first while
    // nothing is selected; the opened folder is selected once it is tracked.
    const auto selectedPath = [window] {
        return window->selectedRepository()
            ? QDir::cleanPath(window->selectedRepository()->fileLocation()->lastSeenFilePathURL().toLocalFile())
            : QString();
    };
    // Waits for this particular path and not for just some selection, as the tutorial may be
    // selected for a while. Both sides are cleaned so that spelling differences do not matter.
    EXPECT_TRUE(waitUntil([&] { return selectedPath() == QDir::cleanPath(folder); })) << selectedPath().toStdString();
    // Comparing whole lists also proves that the question came exactly once. The path asked about
    // is the canonical one, with links resolved.
    EXPECT_EQ(*asked, QStringList{QFileInfo(folder).canonicalFilePath()});
}

TEST_F(AppDelegateTest, AFolderHandedOverIsNotTrackedWhenThePersonDeclines)
{
    preferences->hasCompletedSetupProperty().set(true);
    // Keeps the tutorial from being tracked. Otherwise the list of repositories would not be empty
    // at the end, whatever the answer to the question was.
    preferences->hasLaunchedDesktopProperty().set(true);
    const QString folder = temp.filePath(QStringLiteral("declined"));
    GitFixture::init(folder).commit(QStringLiteral("first"), {{QStringLiteral("README"), "hello\n"}});
    auto asked = std::make_shared<QStringList>();
    environment.confirmTracking = [asked](const QString &path) {
        asked->append(path);
        return rx::Signal<bool>::just(false);
    };
    launch();
    // As the second start of "Vantrel <folder>" hands it over.
    delegate->handleRequests({folder});
    // The recorded question is the sign that the request was handled; checking the store before it
    // would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return !asked->isEmpty(); }));
    EXPECT_EQ(*asked, QStringList{QFileInfo(folder).canonicalFilePath()});
    EXPECT_TRUE(stores.stateManager->localRepositoriesSignal().first()->isEmpty()) << "nothing was tracked";
    EXPECT_EQ(delegate->mainWindowControllers().first()->selectedRepository(), nullptr);
}

TEST_F(AppDelegateTest, ClosingTheLastWindowKeepsItsStateForTheNextStart)
{
    // A clock that moves only when told to, so the pause before saving is tested without waiting
    // for it. It must be in the environment before launch().
    const auto clock = std::make_shared<rx::TestScheduler>();
    environment.scheduler = clock;
    preferences->hasCompletedSetupProperty().set(true);
    launch();
    VLMainWindowController *window = delegate->mainWindowControllers().first();
    window->window()->setGeometry(70, 80, 900, 600);
    const QString frameKey = QStringLiteral("VLMainWindowRestorableWindowFrameKey");
    // The window system may place the window elsewhere than asked, so the state is compared with
    // the geometry the window really has. The wait ends when the restorable state has caught up
    // with it.
    ASSERT_TRUE(waitUntil([&] {
        const QRect frame = window->window()->geometry();
        return window->restorableState().value(frameKey).toString()
            == VLStringFromWindowFrame(
                   {double(frame.x()), double(frame.y()), double(frame.width()), double(frame.height())});
    }));
    EXPECT_TRUE(delegate->restorableWindowStates().isEmpty()) << "nothing before a quiet second";
    // One second without further changes completes the pause, and the state is then written.
    clock->advanceBy(1.0);
    const QVariantList saved = delegate->restorableWindowStates();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().toMap().value(QStringLiteral("VLMainWindowRestorableWindowFrameKey")),
              window->restorableState().value(QStringLiteral("VLMainWindowRestorableWindowFrameKey")));

    window->window()->close();
    // The controller is dropped during close(), so window must not be used from here on.
    EXPECT_TRUE(delegate->mainWindowControllers().isEmpty());
    // Two seconds are more than the pause, so a save caused by the close would have happened by
    // now. Neither that nor the termination may replace the saved state with an empty list, or the
    // next start would forget the window.
    clock->advanceBy(2.0);
    delegate->applicationWillTerminate();
    EXPECT_EQ(delegate->restorableWindowStates(), saved);
}

TEST_F(AppDelegateTest, TheProgramsWindowsShowTheRepositoryListAndTheMissingFolderNotice)
{
    preferences->hasCompletedSetupProperty().set(true);
    // Without a factory the delegate makes its own window model, so this test sees the real list
    // and content views in place of the placeholder.
    environment.makeWindowModel = nullptr;
    const QString present = temp.filePath(QStringLiteral("present"));
    GitFixture::init(present).commit(QStringLiteral("first"), {{QStringLiteral("README"), "hello\n"}});
    const QString gone = temp.filePath(QStringLiteral("gone"));
    // This repository gets no commit, as the folder itself is soon removed. It has to exist first
    // so that it can be stored like any other.
    GitFixture::init(gone);
    for (const QString &path : {present, gone})
        stores.stateManager->addLocalRepository(VLRepository::create(QUrl::fromLocalFile(path))).waitUntilCompleted();
    // Removed after it was stored and before the launch, so the program meets an entry whose
    // folder has disappeared.
    QDir(gone).removeRecursively();

    launch();
    ASSERT_EQ(delegate->mainWindowControllers().size(), 1);
    VLMainWindowController *window = delegate->mainWindowControllers().first();
    auto *sidebar = dynamic_cast<VLRepositoryListViewController *>(window->repositoriesListViewController());
    ASSERT_NE(sidebar, nullptr);
    // Two entries also show that no tutorial was added to this list by the time it is filled.
    ASSERT_TRUE(waitUntil([sidebar] { return sidebar->listViewModel()->viewModels().size() == 2; }));
    EXPECT_TRUE(sidebar->view()->isVisible());

    // The first entry ("gone") is selected: its folder is missing.
    ASSERT_TRUE(waitUntil([window] {
        return dynamic_cast<VLMissingRepositoryViewController *>(window->currentViewController()) != nullptr;
    }));
    // The wait above has already confirmed the type with dynamic_cast, so the static_cast holds.
    auto *missing = static_cast<VLMissingRepositoryViewController *>(window->currentViewController());
    EXPECT_TRUE(missing->titleLabel()->text().contains(QStringLiteral("gone")))
        << missing->titleLabel()->text().toStdString();
}

TEST_F(AppDelegateTest, UnderTheUnitTestSwitchAFolderHandedOverIsRefused)
{
    // Taken from the real switch, so the test covers how the switch is read as well as what the
    // delegate does with it.
    environment.runningUnitTests = VLApplicationFolders::isRunningUnitTests();
    ASSERT_TRUE(environment.runningUnitTests) << "the test main sets RUNNING_UNIT_TESTS";
    preferences->hasCompletedSetupProperty().set(true);
    const QString folder = temp.filePath(QStringLiteral("handed-over"));
    GitFixture::init(folder).commit(QStringLiteral("first"), {{QStringLiteral("README"), "hello\n"}});

    delegate = std::make_unique<VantrelAppDelegate>(environment);
    delegate->applicationWillFinishLaunching();
    // Refusal is checked at both times, because elsewhere a folder given before the end of the
    // launch is held for later and one given afterwards is handled directly.
    EXPECT_FALSE(delegate->openFile(folder)) << "before the launch has finished";
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(waitUntil([this] { return delegate->hasFinishedLaunching(); }));
    EXPECT_FALSE(delegate->openFile(folder)) << "after it";

    // Nothing was queued: the window's tracking command never ran.
    ASSERT_EQ(delegate->mainWindowControllers().size(), 1);
    // Lets queued work run first, so that a request held back by mistake would show in the two
    // checks that follow.
    QCoreApplication::processEvents();
    EXPECT_FALSE(delegate->mainWindowControllers().first()->windowModel()->trackRepositoryCommand().isExecuting());
    EXPECT_EQ(delegate->mainWindowControllers().first()->selectedRepository(), nullptr);
}

// Values are limited to the range from 60 to 86400 seconds: 30 becomes 60, 630.5 stays as it is
// and 1e300 becomes 86400. A value that is not a number has no place in that order and gives 300,
// while a text ends at the lower limit as zero does.
TEST_F(AppDelegateTest, TheRefreshTimerKeepsItsIntervalBetweenAMinuteAndADay)
{
    const QString key = QStringLiteral("VantrelAppDelegateRefreshIntervalKey");
    const struct {
        const char *name;
        QVariant stored;
        double seconds;
    } cases[] = {
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 300},
        {"negative", -5.0, 60},
        {"zero", 0, 60},
        {"thirty seconds", 30, 60},
        {"ten minutes", 600, 600},
        {"ten and a half minutes", 630.5, 630.5},
        {"a day", 86400, 86400},
        {"huge", 1e300, 86400},
        {"infinite", std::numeric_limits<double>::infinity(), 86400},
        {"minus infinite", -std::numeric_limits<double>::infinity(), 60},
        {"a text", QStringLiteral("soon"), 60},
    };
    // No launch is needed: the interval is read from the store at each call, so one delegate
    // serves for the whole table.
    delegate = std::make_unique<VantrelAppDelegate>(environment);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store->setObject(c.stored, key);
        const double seconds = VantrelAppDelegate::refreshTimerInterval(delegate->refreshInterval());
        EXPECT_EQ(seconds, c.seconds);
        // The longest interval, 86400 seconds, is 86400000 milliseconds, well below the 2147483647
        // an int can hold.
        EXPECT_LE(seconds * 1000, double(std::numeric_limits<int>::max())) << "the timer counts milliseconds in an int";
    }
}

// ---- Application commands and windows

TEST(AppDelegateWindows, TheTargetMainWindowIsTheFrontVisibleOneElseTheNewest)
{
    // Plain objects are enough, because the choice depends on identity and the given visibility
    // and not on real windows.
    QObject a, b, c, foreign;
    struct Case {
        const char *name;
        // Stacking order with a visibility flag. It may contain windows the delegate does not own.
        QList<std::pair<QObject *, bool>> frontToBack;
        // The delegate's own windows, oldest first, so the last one is the newest.
        QList<QObject *> known;
        // Null tells the caller that there is no window to use and a new one is needed.
        QObject *expected;
    };
    // clang-format off
    const Case cases[] = {
        {"the front window is visible", {{&b, true}, {&a, true}}, {&a, &b}, &b},
        {"the front one is hidden", {{&b, false}, {&a, true}}, {&a, &b}, &a},
        {"none is visible: the newest, not a new one", {{&a, false}, {&b, false}}, {&a, &b, &c}, &c},
        {"a window the delegate does not own is passed over", {{&foreign, true}, {&a, false}}, {&a}, &a},
        {"no main window at all: a new one", {}, {}, nullptr},
        {"only a foreign one: a new one", {{&foreign, true}}, {}, nullptr},
    };
    // clang-format on
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // The first entry that is both visible and known wins. With b hidden in front of a visible
        // a, the answer is a; with a and b both hidden, it is c, the last known, even though c is
        // not in the stacking order.
        EXPECT_EQ(VantrelAppDelegate::targetAmong(test.frontToBack, test.known), test.expected);
    }
}

TEST_F(AppDelegateTest, HelpSupportAndSearchPagesComeFromThePreferences)
{
    QList<QUrl> opened;
    // Stands in for the desktop's browser. It records the address and reports success, so no page
    // is opened.
    environment.openURL = [&opened](const QUrl &url) {
        opened << url;
        return true;
    };
    store->setObject(QStringLiteral("https://help.example.test/desktop"), QStringLiteral("VLHelpURL"));
    store->setObject(QStringLiteral("https://help.example.test/search/"), QStringLiteral("VLHelpSearchURL"));
    store->setObject(QStringLiteral("https://example.test/contact"), QStringLiteral("VLSupportURL"));
    delegate = std::make_unique<VantrelAppDelegate>(environment);

    delegate->showHelp();
    // The text holds characters that mean something in a query. They must arrive as data: "&" as
    // %26, "=" as %3D, a space as %20 and the check mark as %E2%9C%93.
    delegate->searchHelp(QStringLiteral("merge & rebase=✓"));
    delegate->showSupport();
    // A fatal check, since the lines below index into the list.
    ASSERT_EQ(opened.size(), 3);
    EXPECT_EQ(opened[0], QUrl(QStringLiteral("https://help.example.test/desktop")));
    EXPECT_EQ(opened[1].toString(QUrl::FullyEncoded),
              QStringLiteral("https://help.example.test/search/?utf8=%E2%9C%93&q=merge%20%26%20rebase%3D%E2%9C%93"))
        << "the whole text is the search, \"&\" and \"=\" included";
    // Only the start is compared, because what follows is the version of the build.
    EXPECT_TRUE(opened[2]
                    .toString(QUrl::FullyEncoded)
                    .startsWith(QStringLiteral("https://example.test/contact?from_mac_app=1&app_version=")))
        << opened[2].toString().toStdString();
}

TEST_F(AppDelegateTest, ALinkToATrackedFolderSelectsItInTheWindowThatShowsItOrTheFrontOne)
{
    preferences->hasCompletedSetupProperty().set(true);
    const QString first = temp.filePath(QStringLiteral("first"));
    const QString second = temp.filePath(QStringLiteral("second"));
    for (const QString &folder : {first, second}) {
        GitFixture::init(folder).commit(QStringLiteral("first"), {{QStringLiteral("README"), "hello\n"}});
        // Tracked before the launch, so the link meets a known folder. The wait in each pass also
        // fixes the order: first, then second.
        ASSERT_TRUE(
            stores.repositoryTracker->trackPotentialRepositoryAtURL(QUrl::fromLocalFile(folder)).waitUntilCompleted());
    }
    // Held until the launch has ended, then run in the window shown at start.
    delegate = std::make_unique<VantrelAppDelegate>(environment);
    delegate->applicationWillFinishLaunching();
    // "/" is exempt from the encoding, so the path keeps its separators while other special
    // characters are escaped.
    delegate->handleURLString(QStringLiteral("vantrel-mac://openRepo/")
                              + QString::fromLatin1(QUrl::toPercentEncoding(second, "/")));
    delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(waitUntil([this] { return delegate->hasFinishedLaunching(); }));
    ASSERT_EQ(delegate->mainWindowControllers().size(), 1);
    VLMainWindowController *window = delegate->mainWindowControllers().first();
    // Gives the canonical path, with links resolved, or an empty text while nothing is selected.
    // The expected side is made canonical in the same way.
    const auto selectedPath = [](VLMainWindowController *controller) {
        const VLRepositoryPtr selected = controller->selectedRepository();
        return selected ? QFileInfo(selected->fileLocation()->lastSeenFilePathURL().toLocalFile()).canonicalFilePath()
                        : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return selectedPath(window) == QFileInfo(second).canonicalFilePath(); }));

    // A second window in front; a link to what the first shows brings the first forward.
    VLMainWindowController *other = delegate->newMainWindow();
    // The first repository in the store is the folder named first, since it was tracked first; the
    // wait that follows confirms it.
    other->selectRepository(stores.stateManager->localRepositoriesSignal().first()->first());
    ASSERT_TRUE(waitUntil([&] { return selectedPath(other) == QFileInfo(first).canonicalFilePath(); }));
    // Returning the existing window is the point: the repository is already shown there, although
    // another window is in front.
    EXPECT_EQ(delegate->showWindowForRepository(window->selectedRepository()), window);
    EXPECT_EQ(delegate->mainWindowControllers().size(), 2) << "no new window";

    preferences->setOpenRepositoriesInNewWindows(true);
    // Null means no particular repository, so no window can already be showing it and the
    // preference alone decides.
    VLMainWindowController *fresh = delegate->showWindowForRepository(nullptr);
    EXPECT_EQ(delegate->mainWindowControllers().size(), 3) << "the preference asks for a new window";
    EXPECT_EQ(fresh, delegate->mainWindowControllers().last());
}

TEST_F(AppDelegateTest, ALinkWorksInTheOneWindowItBringsForwardNeverInTheOneThatWasInFront)
{
    preferences->hasCompletedSetupProperty().set(true);
    preferences->hasLaunchedDesktopProperty().set(true);
    // Where each link was followed: the content view model of the window that ran it.
    auto followed = std::make_shared<QList<VLRepositoryViewModel *>>();
    const auto stateManager = stores.stateManager;
    const auto repositoryTracker = stores.repositoryTracker;
    environment.makeWindowModel = [stateManager, repositoryTracker, followed](VantrelAppDelegate *owner) {
        VLMainWindowModel::Content content = placeholderWindowContent(stateManager);
        content.followLink = [followed](const VLRepositoryViewModelPtr &viewModel, const VLRepositoryLink &) {
            followed->append(viewModel.get());
            // An empty signal completes without a value, so following a link ends at once and
            // leaves the selection as it was.
            return rx::Signal<rx::Unit>::empty();
        };
        return VLMainWindowModel::create(owner->cloningRepositoriesManager(), owner->usageTracker(), repositoryTracker,
                                         content);
    };
    QMap<QString, VLRepositoryPtr> repositories;
    for (const QString &name : {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")}) {
        const QString folder = temp.filePath(name);
        GitFixture::init(folder).commit(QStringLiteral("first"), {{QStringLiteral("README"), "hello\n"}});
        repositories[name] =
            *stores.repositoryTracker->trackPotentialRepositoryAtURL(QUrl::fromLocalFile(folder)).first();
    }
    // Compares by isEqual and not by pointer, since the window may hold another object for the
    // same repository.
    const auto shows = [&](VLMainWindowController *controller, const QString &name) {
        const VLRepositoryPtr selected = controller->selectedRepository();
        return selected && selected->isEqual(*repositories[name]);
    };
    const auto link = [&](const QString &name) {
        return QStringLiteral("vantrel-mac://openRepo/")
            + QString::fromLatin1(QUrl::toPercentEncoding(temp.filePath(name), "/"));
    };
    launch();
    // Two real windows: the back one shows x, the front one y and is the active window.
    VLMainWindowController *back = delegate->mainWindowControllers().first();
    back->selectRepository(repositories[QStringLiteral("x")]);
    ASSERT_TRUE(waitUntil([&] { return shows(back, QStringLiteral("x")); }));
    VLMainWindowController *front = delegate->newMainWindow();
    front->selectRepository(repositories[QStringLiteral("y")]);
    ASSERT_TRUE(waitUntil([&] { return shows(front, QStringLiteral("y")); }));
    front->window()->activateWindow();
    // Becoming active is up to the window system and takes time. If the test went on sooner, the
    // front window might not yet be the active one and the link would not be put to the test.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == front->window(); }));

    // A link to what the back window shows works there and brings it forward; the front window
    // keeps its repository.
    delegate->handleURLString(link(QStringLiteral("x")));
    // A link is handled over several turns of the loop, and the callback is its last visible step.
    // Once it has run, the window it ran in can be identified.
    ASSERT_TRUE(waitUntil([&] { return followed->size() == 1; }));
    // The first get() reads the property's value and the second takes the raw pointer out of it.
    EXPECT_EQ(followed->first(), back->windowModel()->currentViewModel().get().get())
        << "followed in the window showing x";
    EXPECT_TRUE(shows(back, QStringLiteral("x")));
    EXPECT_TRUE(shows(front, QStringLiteral("y"))) << "the window that was in front did not switch";
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == back->window(); }));

    // With new windows asked for, a link to what no window shows opens one that shows it; the
    // others keep theirs.
    preferences->setOpenRepositoriesInNewWindows(true);
    delegate->handleURLString(link(QStringLiteral("z")));
    // The count is cumulative: one from the link to x, and the second from the link to z.
    ASSERT_TRUE(waitUntil([&] { return followed->size() == 2; }));
    // Exactly one window was added to the two, and new ones go to the end of the list, which is
    // why last() finds it.
    ASSERT_EQ(delegate->mainWindowControllers().size(), 3);
    VLMainWindowController *fresh = delegate->mainWindowControllers().last();
    EXPECT_TRUE(shows(fresh, QStringLiteral("z")));
    EXPECT_EQ(followed->last(), fresh->windowModel()->currentViewModel().get().get()) << "followed in the new window";
    EXPECT_TRUE(shows(back, QStringLiteral("x")));
    EXPECT_TRUE(shows(front, QStringLiteral("y")));
}

// A press counts as taken when some item with exactly its keys has a target, even if that target
// declines to act. A taken press must not go on to other handlers.
TEST(HiddenKeyCommands, OnlyTheExactKeysSendTheActionAndARefusedOneIsStillTaken)
{
    VLResponder application;
    int performed = 0, refusedRuns = 0;
    application.setActionHandler(QStringLiteral("served"), [&performed](QObject *) { ++performed; });
    // The second function is the validator. By returning false it makes this target exist but
    // refuse, and refusedRuns would reveal a handler that ran all the same.
    application.setActionHandler(
        QStringLiteral("refused"), [&refusedRuns](QObject *) { ++refusedRuns; }, [](QAction *) { return false; });
    VLResponder *previous = VLActionRouter::applicationResponder();
    VLActionRouter::setApplicationResponder(&application);
    QWidget window;

    QMenu commands;
    // Adds an item whose text is the action's name, gives it its keys and connects it to the
    // router, as a menu of the program would be set up. The menu owns the item.
    const auto add = [&commands](const QKeySequence &keys, const QString &action) {
        QAction *item = commands.addAction(action);
        item->setShortcut(keys);
        VLActionRouter::routeAction(item, action);
    };
    // The first item's action has no target, so the press goes on to the next item of its keys.
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K), QStringLiteral("nobodyServesThis"));
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K), QStringLiteral("served"));
    add(QKeySequence(Qt::CTRL | Qt::Key_R), QStringLiteral("refused"));
    add(QKeySequence(Qt::CTRL | Qt::Key_Enter), QStringLiteral("served"));

    struct Case {
        const char *name;
        int key;
        Qt::KeyboardModifiers modifiers;
        // Taken and performed are separate, because a refused action gives true with a count of 0.
        bool taken;
        int performed;
    };
    // clang-format off
    const Case cases[] = {
        {"Ctrl+Shift+K", Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, true, 1},
        {"Ctrl+K lacks Shift", Qt::Key_K, Qt::ControlModifier, false, 0},
        {"Ctrl+Shift+Alt+K has Alt more", Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, false, 0},
        {"Ctrl+R is refused by its target", Qt::Key_R, Qt::ControlModifier, true, 0},
        {"Ctrl+Enter on the keypad", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, true, 1},
        {"Ctrl+Return is another key", Qt::Key_Return, Qt::ControlModifier, false, 0},
    };
    // clang-format on
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Set back for each case, so the expected count is that of a single press.
        performed = 0;
        const QKeyEvent press(QEvent::KeyPress, test.key, test.modifiers);
        // Ctrl+Shift+K passes over the item nobody serves and runs "served" once. On the keypad's
        // Enter the keypad modifier is disregarded, whereas a missing Shift or an additional Alt
        // prevents the match.
        EXPECT_EQ(VLApplication::performHiddenKeyCommand(&commands, &press, &window), test.taken);
        EXPECT_EQ(performed, test.performed);
    }
    EXPECT_EQ(refusedRuns, 0);
    // Uses the keys of the first case, which are known to match, so the type of the event is the
    // sole reason for the refusal.
    const QKeyEvent release(QEvent::KeyRelease, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(VLApplication::performHiddenKeyCommand(&commands, &release, &window)) << "only key presses";

    // The program's own menu is checked as well: an item without an action name could never reach
    // a target.
    const std::unique_ptr<QMenu> programs(VLApplication::makeHiddenKeyCommands());
    for (QAction *item : programs->actions())
        EXPECT_FALSE(VLActionRouter::actionOfItem(item).isEmpty()) << item->text().toStdString();
    // The responder installed above is a local of this test, so the router must let go of it
    // before the test returns.
    VLActionRouter::setApplicationResponder(previous);
}
