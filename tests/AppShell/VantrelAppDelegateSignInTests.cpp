/*
 * Runs the delegate's launch with accounts already stored and checks what becomes of each sign-in.
 * The fixture points the public service's URLs at one fake server, builds the state store, the
 * repository tracker and the users controller over one in-memory defaults store, and hands them to
 * the delegate through its environment. A test first stores accounts together with their keychain
 * secrets, then calls launch(), then waits for an effect: a request recorded by a server, an alert
 * or a visible window. The public service's URLs are shared by the process, so TearDown puts the
 * former ones back.
 */
#include "AppShell/VantrelAppDelegate.h"

#include "AppShell/VLPreferencesWindowController.h"
#include "SignIn/VLAccountsPreferencesViewController.h"

#include "Keychain/VLKeychainItems.h"
#include "Accounts/VLUsersController.h"
#include "FakeHostingServer.h"
#include "KeyringCleaning.h"
#include "MainWindowTestContent.h"
#include "SavedState/VLPersistentStateManager.h"
#include "SavedState/VLUserDefaults.h"
#include "TempDir.h"
#include "Tracking/VLRepositoryTracker.h"
#include "VLInMemoryUserDefaults.h"
#include "Waiting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QRegularExpression>

#include <gtest/gtest.h>

// The delegate's sign-in of the stored accounts at start, against two local test servers (the
// public service and an Enterprise server) and the real Secret Service; the program runs inside
// run-with-keyring and each test starts with no items.

namespace {

// The token SetUp registers for octocat on both servers. A test that wants a refusal stores a
// different text, such as "revoked-token", which belongs to no user there.
const QString goodToken = QStringLiteral("token-of-octocat-1");

// Counts the recorded requests with this method whose whole path matches. The pattern is a regular
// expression relative to the API prefix and is anchored at both ends, so "user/orgs" counts
// neither "user" nor "user/orgs/1".
size_t countOf(const FakeHostingServer &server, const QString &method, const QString &pathPattern)
{
    const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(FakeHostingServer::apiPrefix() + u'/' + pathPattern));
    size_t count = 0;
    for (const auto &request : server.requests()) {
        if (request.method == method && pattern.match(request.path).hasMatch())
            ++count;
    }
    return count;
}

class AppDelegateSignInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearProgramKeyringItems();
        for (FakeHostingServer *server : {&dotCom, &enterprise}) {
            FakeHostingServer::User octocat;
            octocat.login = QStringLiteral("octocat");
            octocat.token = goodToken;
            server->addUser(octocat);
        }
        // Both URLs have to be read before setDotComURLs replaces them, or TearDown would restore
        // the test server's addresses.
        savedAPIURL = APIServer::dotComAPIURL();
        savedWebURL = APIServer::dotComWebURL();
        APIServer::setDotComURLs(QUrl(dotCom.apiURL()),
                                 QUrl(QStringLiteral("http://localhost:%1").arg(dotCom.http().port())));

        // The repository tracker asks the registry for the signed-in clients, as the program's does.
        const auto registry = std::make_shared<std::weak_ptr<VLUsersController>>();
        VLPersistentStateManager::Environment storeEnvironment;
        const QString support = temp.path();
        storeEnvironment.applicationSupportURL = [support] { return QUrl::fromLocalFile(support); };
        storeEnvironment.userDefaults = store;
        stateManager = VLPersistentStateManager::create(storeEnvironment);
        // A failed ASSERT here makes the test framework skip the test body, while TearDown still
        // runs.
        ASSERT_TRUE(stateManager->readInSavedState().waitUntilCompleted());
        VLRepositoryTracker::Environment trackerEnvironment;
        trackerEnvironment.clientsByServer = [registry] {
            const auto users = registry->lock();
            return users ? users->clientsByServer() : VLClientsByServer();
        };
        repositoryTracker = VLRepositoryTracker::create(stateManager, trackerEnvironment);

        VLUsersController::Environment usersEnvironment;
        usersEnvironment.stateManager = stateManager;
        usersEnvironment.userDefaults = store;
        usersEnvironment.clientID = QStringLiteral("0123456789abcdef0123");
        usersEnvironment.clientSecret = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        users = VLUsersController::create(usersEnvironment);
        *registry = users;

        environment.stateManager = stateManager;
        environment.repositoryTracker = repositoryTracker;
        environment.usersController = users;
        environment.userDefaults = store;
        environment.preferences = preferences;
        environment.scheduler = rx::Scheduler::mainThread();
        environment.startsBackgroundServices = false;
        // A first launch sets the tutorial up: in the test's folder, from a missing archive (logged).
        environment.applicationSupportPath = temp.path();
        environment.tutorialArchivePath = temp.filePath(QStringLiteral("no-tutorial.zip"));
        // The delegate does not exist yet when the environment is filled, so its cloning manager
        // and usage tracker are taken from the argument when a window is made. The store and the
        // tracker are captured as shared pointers.
        environment.makeWindowModel = [manager = stateManager,
                                       repositoryTracker = repositoryTracker](VantrelAppDelegate *delegate) {
            return VLMainWindowModel::create(delegate->cloningRepositoriesManager(), delegate->usageTracker(),
                                             repositoryTracker, placeholderWindowContent(manager));
        };
        // With both flags set the launch counts as a later start, so no welcome window stands in
        // the way of the sign-ins.
        preferences->hasCompletedSetupProperty().set(true);
        preferences->hasLaunchedDesktopProperty().set(true);
    }

    void TearDown() override
    {
        // The delegate goes first, while the stores and servers it works with still exist. A test
        // may end with its alert open, as the first one does not dismiss it; a leftover would be
        // found by visibleAlert() in the next test.
        delegate.reset();
        // The alert that asks to sign in again.
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox *>(window))
                delete window;
        }
        APIServer::setDotComURLs(savedAPIURL, savedWebURL);
    }

    // An account of the server in the store, its token in the keychain.
    void storeAccount(const APIServer &server, const QString &token)
    {
        // The steps mirror a finished sign-in: the user in the state store, the secret in the
        // keychain, and the mark that says which kind of secret it is. The users controller must
        // exist already, because it supplies the protection space.
        const APIUserPtr user = APIUser::userWithRawLogin(QStringLiteral("octocat"), server);
        user->setObjectID(QStringLiteral("1001"));
        ASSERT_TRUE(stateManager->addUser(user).waitUntilCompleted());
        const VLProtectionSpace space = users->protectionSpaceForServer(server);
        // The same login is stored for both servers, so host and port are what tell the two
        // entries apart. The host is passed without the last four characters of the space's host.
        ASSERT_TRUE(VLKeychainItems::saveDefaultCredential(space.host.chopped(4), {QStringLiteral("octocat"), token},
                                                           nullptr, space.port));
        // True declares the stored secret to be a token; the test of the code sheet passes false
        // for a password.
        users->setHasMigratedToToken(true, user);
    }

    // The delegate reads the saved state at launch, which replaces what the store holds in memory:
    // the stored accounts are written first, as an earlier run leaves them.
    void launch()
    {
        ASSERT_TRUE(stateManager->writeCurrentState().waitUntilCompleted());
        delegate = std::make_unique<VantrelAppDelegate>(environment);
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        // Launching goes on after applicationDidFinishLaunching returns, so the event loop has to
        // turn until the delegate reports the end. Changes to the environment belong before
        // launch(), which builds the delegate from it.
        ASSERT_TRUE(waitUntil([this] { return delegate->hasFinishedLaunching(); }));
    }

    // Evaluated on call rather than kept in a field, since the answer depends on the URLs that
    // SetUp replaces.
    APIServer dotComServer() const { return APIServer::dotComServer(); }
    APIServer enterpriseServer() const { return APIServer::serverWithBaseURL(QUrl(enterprise.baseURL())); }

    // Members are destroyed in reverse order, so the servers and the folder, declared first,
    // outlive the objects that use them.
    FakeHostingServer dotCom;
    FakeHostingServer enterprise;
    TempDir temp;
    std::shared_ptr<UserDefaults> store = std::make_shared<VLInMemoryUserDefaults>();
    // A typed view of the same store: a flag set here is seen by code that reads the store
    // directly. It is initialized from store and must stay declared after it.
    std::shared_ptr<VLUserDefaults> preferences = std::make_shared<VLUserDefaults>(store);
    VLPersistentStateManagerPtr stateManager;
    VLRepositoryTrackerPtr repositoryTracker;
    std::shared_ptr<VLUsersController> users;
    VantrelAppDelegate::Environment environment;
    std::unique_ptr<VantrelAppDelegate> delegate;
    QUrl savedAPIURL;
    QUrl savedWebURL;
};

}  // namespace

// One refused account must neither stop the sign-in of the other nor leave a client behind for its
// own server.
TEST_F(AppDelegateSignInTest, AnAccountThatCannotSignInLeavesTheOthersRefreshing)
{
    // The public service refuses the stored token; the Enterprise server takes its own.
    storeAccount(dotComServer(), QStringLiteral("revoked-token"));
    storeAccount(enterpriseServer(), goodToken);

    launch();
    // Organizations are requested after the sign-ins, so the first such request marks the point
    // where the outcome of both accounts can be checked.
    ASSERT_TRUE(waitUntil([this] {
        return countOf(enterprise, QStringLiteral("GET"), QStringLiteral("user/orgs")) > 0;
    })) << "the signed-in account's organizations are refreshed after the sign-ins";
    EXPECT_TRUE(users->clientsByServer().contains(enterpriseServer()));
    EXPECT_FALSE(users->clientsByServer().contains(dotComServer()));
    EXPECT_TRUE(users->lastAutomaticLoginErrorByServer().contains(dotComServer())) << "the refused sign-in is recorded";
    // Without a client there is nothing to refresh: the refused server must not have been asked
    // for organizations by now.
    EXPECT_EQ(countOf(dotCom, QStringLiteral("GET"), QStringLiteral("user/orgs")), 0u);
}

namespace {

// Searches the whole tree of children and gives the first visible dialog, or null. A message box
// is a dialog too, so a caller that must rule out an alert has to check visibleAlert() as well.
QDialog *visibleDialogOf(QWidget *window)
{
    for (QDialog *dialog : window->findChildren<QDialog *>()) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Hidden message boxes can still be in the list of top-level windows, hence the check for
// visibility. Null means that no alert is shown.
QMessageBox *visibleAlert()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (auto *alert = qobject_cast<QMessageBox *>(window); alert && alert->isVisible())
            return alert;
    }
    return nullptr;
}

}  // namespace

TEST_F(AppDelegateSignInTest, ARefusedStoredAccountAsksToSignInAgainAndOpensTheAccountsPane)
{
    storeAccount(dotComServer(), QStringLiteral("revoked-token"));

    launch();
    QMessageBox *alert = nullptr;
    // The condition keeps the alert it finds, so the pointer used below is the very one that ended
    // the wait.
    ASSERT_TRUE(waitUntil([&alert] { return (alert = visibleAlert()) != nullptr; }));
    EXPECT_EQ(alert->text(), QStringLiteral("Log in required"));
    // Must be checked before the click, which is what opens the window.
    EXPECT_FALSE(delegate->preferencesWindowController()->window()->isVisible())
        << "the pane waits for the person to read the alert";
    alert->button(QMessageBox::Ok)->click();
    ASSERT_TRUE(waitUntil([this] { return delegate->preferencesWindowController()->window()->isVisible(); }));
    const auto *preferences = delegate->preferencesWindowController();
    // The pane's index is looked up by its class, so reordering the panes does not break the test.
    EXPECT_EQ(preferences->selectedIndex(), preferences->indexOfPaneOfClass<VLAccountsPreferencesViewController>());
}

// The stored password is right but not sufficient: the launch has to ask for the code in place,
// and not fall back to the alert of the refused token.
TEST_F(AppDelegateSignInTest, AStoredPasswordAccountThatNeedsACodeGetsTheCodeSheetOverTheAccountsPane)
{
    // An account from before tokens: its password is stored, and the server now wants a code.
    FakeHostingServer::User monalisa;
    monalisa.login = QStringLiteral("monalisa");
    monalisa.password = QStringLiteral("vantrel-test");
    monalisa.token = QStringLiteral("token-of-monalisa");
    // Setting a one-time password on the fake user is what makes this account differ from octocat,
    // who has a token alone.
    monalisa.oneTimePassword = QStringLiteral("123456");
    dotCom.addUser(monalisa);
    const APIUserPtr user = APIUser::userWithRawLogin(QStringLiteral("monalisa"), dotComServer());
    user->setObjectID(QStringLiteral("1002"));
    ASSERT_TRUE(stateManager->addUser(user).waitUntilCompleted());
    const VLProtectionSpace space = users->protectionSpaceForServer(dotComServer());
    ASSERT_TRUE(VLKeychainItems::saveDefaultCredential(
        space.host.chopped(4), {QStringLiteral("monalisa"), QStringLiteral("vantrel-test")}, nullptr, space.port));
    // False marks the secret as a password, so that the launch signs in with it as one.
    users->setHasMigratedToToken(false, user);

    launch();
    QWidget *window = delegate->preferencesWindowController()->window();
    // Both conditions are needed, because the preferences window can be visible before its sheet
    // is.
    ASSERT_TRUE(waitUntil([window] { return window->isVisible() && visibleDialogOf(window) != nullptr; }))
        << "the code sheet opens over the Accounts pane";
    const auto *preferences = delegate->preferencesWindowController();
    EXPECT_EQ(preferences->selectedIndex(), preferences->indexOfPaneOfClass<VLAccountsPreferencesViewController>());
    EXPECT_EQ(visibleAlert(), nullptr) << "no alert sends the person elsewhere";
}
