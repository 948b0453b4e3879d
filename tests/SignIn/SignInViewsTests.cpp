/*
 * Drives the sign-in widgets with synthetic keys and clicks, then checks what they show, what
 * reached the servers and what is left in the keyring, the trust store and the state store. The
 * fixture builds new controllers for each test, points the process-wide public-service URLs at a
 * local server, and hands the panels an environment whose two sheet hooks only record their
 * arguments. Delays run on a test clock that moves when a test calls advanceBy, while replies from
 * the servers and stores arrive in real time and are awaited with waitUntil. A derived fixture
 * trusts the Enterprise certificate beforehand, so its tests can walk through the panel's pages.
 */
#include "APIClientError.h"
#include "Accounts/VLUsersController.h"
#include "FakeHostingServer.h"
#include "KeyringCleaning.h"
#include "QRVErrorExtensions.h"
#include "QtPrinters.h"
#include "SavedState/VLPersistentStateManager.h"
#include "ServerTrustStore.h"
#include "SignIn/VLAccountsPreferencesViewController.h"
#include "SignIn/VLCertificateTrustSheet.h"
#include "SignIn/VLLoggedInUserView.h"
#include "SignIn/VLLoginView.h"
#include "TempDir.h"
#include "URLError.h"
#include "VLInMemoryUserDefaults.h"
#include "SignalRecorder.h"
#include "Waiting.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

// The sign-in panels, offscreen, against the local test server (plain HTTP for the public service,
// HTTPS with a self-signed certificate for an Enterprise server), a state store in a temporary
// folder and the real Secret Service (each test runs inside run-with-keyring).

namespace {

// Shared by the account registered on both servers and by the tests that type it, so a sign-in
// with it succeeds unless a test makes the server fail.
const QString password = QStringLiteral("pass-of-octocat-1");

// The arguments of one call to the two-factor sheet hook, kept by value so that a test can look at
// them after the hook has returned.
struct TwoFactorRequest {
    QString login;
    APIServer server;
    QString password;
    // Starts away from 0, the value the two-factor test expects, so a record that was never filled
    // in could not pass for a correct one.
    quint64 medium = 99;
};

// Counts by path alone, whatever the method or the answer, so refused attempts count too. A path
// such as "/authorizations/clients/x" adds one and paths without "/authorizations" add nothing.
size_t signInRequestsTo(const FakeHostingServer &server)
{
    size_t count = 0;
    for (const auto &request : server.requests())
        count += request.path.contains(QStringLiteral("/authorizations")) ? 1 : 0;
    return count;
}

// One call to the trust sheet hook. The panel gets no answer until a test calls done, which lets
// the test look at the state between the question and the answer.
struct TrustRequest {
    ServerTrust trust;
    QString message;
    std::function<void(bool)> done;
};

}  // namespace

// Holds everything a panel needs for the length of one test. The environment's hooks capture this
// fixture, so panels must not outlive it; the tests keep theirs in local variables, which are gone
// before the fixture is destroyed.
class SignInViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The keyring items and the shared trust store are not members of the fixture and can hold
        // entries from an earlier test. A leftover token would let an automatic sign-in succeed,
        // and a leftover pin would keep the trust question from being asked.
        clearProgramKeyringItems();
        ServerTrustStore::shared().removeAll();
        // Both servers know the same login, name and password, so a difference between the two
        // panels comes from the server and not from the account.
        for (FakeHostingServer *server : {&dotCom, &enterprise}) {
            FakeHostingServer::User octocat;
            octocat.login = QStringLiteral("octocat");
            octocat.name = QStringLiteral("The Octocat");
            octocat.password = password;
            octocat.token = QStringLiteral("token-of-octocat-1");
            server->addUser(octocat);
        }
        // Must be read before setDotComURLs replaces them, otherwise TearDown would put the test
        // server's addresses back instead of the real ones.
        savedAPIURL = APIServer::dotComAPIURL();
        savedWebURL = APIServer::dotComWebURL();
        // The web address is given as localhost with the server's own port. The two-factor test
        // relies on that host name when it looks for "Sign Up at localhost" in the panel's default
        // text.
        APIServer::setDotComURLs(QUrl(dotCom.apiURL()),
                                 QUrl(QStringLiteral("http://localhost:%1").arg(dotCom.http().port())));

        VLPersistentStateManager::Environment stateEnvironment;
        // The hook below captures a copy of the path, so it does not need the fixture's folder
        // object to answer.
        const QString path = folder.path();
        stateEnvironment.applicationSupportURL = [path] { return QUrl::fromLocalFile(path); };
        stateEnvironment.userDefaults = defaults;
        stateManager = VLPersistentStateManager::create(stateEnvironment);
        // The saved state has to be read before the users controller is built on top of it. If
        // this fails, the test body is skipped but TearDown still runs, and the URLs it restores
        // have been saved by then.
        ASSERT_TRUE(stateManager->readInSavedState().waitUntilCompleted());

        VLUsersController::Environment usersEnvironment;
        usersEnvironment.stateManager = stateManager;
        usersEnvironment.userDefaults = defaults;
        // The sign-out test looks the token up in the keyring after signing in, so credentials
        // have to be written there.
        usersEnvironment.saveUserCredentials = true;
        usersEnvironment.runningUnitTests = true;
        usersEnvironment.clientID = QStringLiteral("0123456789abcdef0123");
        usersEnvironment.clientSecret = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        usersEnvironment.authorizationNoteURL = QUrl(QStringLiteral("https://desktop.vantrel.example"));
        users = VLUsersController::create(usersEnvironment);

        // The models and the signed-in view below share one users controller and one state
        // manager. That is how a sign-out pressed in the account view reaches the panel around it.
        environment.models.usersController = users;
        environment.models.stateManager = stateManager;
        // The same clock also goes to environment.scheduler below, so one advanceBy moves the
        // delays of the models and of the views together.
        environment.models.checkScheduler = clock;
        // The git identity is not what these tests look at: the user's configuration stays untouched.
        environment.models.readGlobalConfig = [](const QString &) {
            return rx::Signal<QString>::just(QStringLiteral("set"));
        };
        // Completes without a value and writes nothing, whichever key and value it is given.
        environment.models.writeGlobalConfig = [](const QString &, const QString &) {
            return rx::Signal<rx::Unit>::empty();
        };
        environment.loggedIn.usersController = users;
        environment.loggedIn.stateManager = stateManager;
        // Drops the address it is given, so what the tests see does not depend on an avatar image.
        environment.loggedIn.makeAvatarViewModel = [](const QUrl &) {
            return std::make_shared<VLAvatarViewModel>(QUrl());
        };
        environment.scheduler = clock;
        // Without a fade the text's opacity jumps straight to its end value, which lets the tests
        // compare infoOpacity with exactly 0.0 and 1.0.
        environment.fadeDuration = 0;
        // No sheet opens; the call is only noted down. The login and server are taken from the
        // user at once, and the parent widget is ignored.
        environment.showTwoFactorSheet = [this](const APIUserPtr &user, const QString &typed, quint64 medium,
                                                QWidget *) {
            twoFactorRequests.push_back({user->rawLogin(), user->server(), typed, medium});
        };
        // The callback is moved into the record and not called here, so the test decides when and
        // how the question is answered.
        environment.showTrustSheet = [this](const ServerTrust &trust, const QString &message, QWidget *,
                                            std::function<void(bool)> done) {
            trustRequests.push_back({trust, message, std::move(done)});
        };
    }

    // The trust store and the public-service URLs belong to the process, not to the fixture. Left
    // as they are, they would carry this test's pins and a stopped server's address into the next
    // test.
    void TearDown() override
    {
        ServerTrustStore::shared().removeAll();
        APIServer::setDotComURLs(savedAPIURL, savedWebURL);
    }

    // Gives the caller ownership of a panel that is already shown, since visibility and keyboard
    // focus can only be checked on a shown widget. The environment must be complete by then, so a
    // test that wants another hook has to set it before this call.
    template <class Panel>
    std::unique_ptr<Panel> showPanel()
    {
        std::unique_ptr<Panel> panel(Panel::create(environment));
        panel->resize(500, 220);
        panel->show();
        return panel;
    }

    // Tells the panel's pages apart by object name: the form is "logInView", the Enterprise text
    // "enterpriseDescriptionView" and the account "VLLoggedInUserView". With no current page the
    // result is an empty string, which equals none of these.
    static QString currentContentName(VLLoginView *panel)
    {
        QWidget *content = panel->containerView()->currentWidget();
        return content ? content->objectName() : QString();
    }

    // Members are destroyed from the last to the first, so the environment, the controllers and
    // the state manager are released before the folder and the servers they work with. Keep that
    // order when adding members.
    FakeHostingServer dotCom;
    FakeHostingServer enterprise{FakeHostingServer::Transport::SelfSignedTLS};
    TempDir folder;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<VLInMemoryUserDefaults>();
    VLPersistentStateManagerPtr stateManager;
    VLUsersControllerPtr users;
    std::shared_ptr<rx::TestScheduler> clock = std::make_shared<rx::TestScheduler>();
    VLLoginView::Environment environment;
    std::vector<TwoFactorRequest> twoFactorRequests;
    std::vector<TrustRequest> trustRequests;
    QUrl savedAPIURL;
    QUrl savedWebURL;
};

// ---- What the panels show

TEST_F(SignInViewsTest, WithoutAccountsThePanelsOfferTheFormAndTheDescription)
{
    // The pane builds both panels itself from the one environment, so this test does not go
    // through showPanel.
    VLAccountsPreferencesViewController pane(environment);
    QWidget *view = pane.view();
    view->show();
    EXPECT_EQ(pane.identifier(), QStringLiteral("AccountsPreferences"));
    EXPECT_EQ(pane.toolbarItemLabel(), QStringLiteral("Accounts"));
    EXPECT_EQ(pane.dotComLoginView()->width(), 500);
    EXPECT_EQ(pane.dotComLoginView()->geometry().left(), 24);
    EXPECT_EQ(pane.dotComLoginView()->geometry().top(), 27);

    VLEnterpriseLoginView *enterprisePanel = pane.enterpriseLoginView();
    EXPECT_EQ(currentContentName(pane.dotComLoginView()), QStringLiteral("logInView"));
    EXPECT_EQ(currentContentName(enterprisePanel), QStringLiteral("enterpriseDescriptionView"));
    EXPECT_FALSE(enterprisePanel->lastContentChangeAnimated()) << "the first content shows without animation";
    // The flag describes the latest change of page, so it is read after each step: false for the
    // first page, then true once for Add Account and once for Cancel.
    QTest::mouseClick(enterprisePanel->addAccountButton(), Qt::LeftButton);
    EXPECT_EQ(currentContentName(enterprisePanel), QStringLiteral("logInView"));
    EXPECT_TRUE(enterprisePanel->lastContentChangeAnimated());
    QTest::mouseClick(enterprisePanel->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(currentContentName(enterprisePanel), QStringLiteral("enterpriseDescriptionView"));
    EXPECT_TRUE(enterprisePanel->lastContentChangeAnimated());
}

// The form asks again for an account whose automatic sign-in failed, rather than the description
// of what an account would bring.
TEST_F(SignInViewsTest, AStoredEnterpriseAccountWhoseSignInFailedShowsTheFormAgain)
{
    const auto stored = APIUser::userWithRawLogin(
        QStringLiteral("octocat"), APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://git.example.com"))));
    // The account goes into the state store only. SetUp emptied the keyring, so the user is known
    // but has no token to sign in with.
    ASSERT_TRUE(stateManager->addUser(stored).waitUntilCompleted());
    // Signed in with a token once (an account never moved to tokens fails unrecorded).
    users->setHasMigratedToToken(true, stored);
    // Created before the automatic sign-in runs, so the panel has to react to the failure as it
    // arrives rather than find it on creation.
    auto panel = showPanel<VLEnterpriseLoginView>();
    // The start's automatic sign-in finds no token for it in the keyring.
    SignalRecorder<APIUserPtr> signIns;
    // The test waits for the signal to end and not for a user, because no account can be signed in
    // here.
    signIns.subscribeTo(users->logInAllUsersFromCredentialStorage().flatten());
    ASSERT_TRUE(waitUntil([&] { return signIns.ended(); }));
    ASSERT_TRUE(waitUntil([&] { return currentContentName(panel.get()) == QStringLiteral("logInView"); }))
        << currentContentName(panel.get()).toStdString();
    // An error recorded for the server, with no client beside it, is the state in which the form
    // is wanted. Checking both rules out a form that shows for another reason.
    EXPECT_EQ(users->lastAutomaticLoginErrorByServer().size(), 1);
    EXPECT_TRUE(users->clientsByServer().isEmpty());
}

TEST_F(SignInViewsTest, TheAccountsPaneGivesTheFirstEmptyFieldTheCursorWhenItsWindowShows)
{
    // Focus starts in a field outside the pane, so finding it in the username field later proves
    // that the pane moved it there.
    VLAccountsPreferencesViewController pane(environment);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *general = new QLineEdit;  // the pane shown before
    layout->addWidget(general);
    layout->addWidget(pane.view());
    pane.view()->hide();
    window.show();
    // A widget has focus only while its window is active, and offscreen no person or window
    // manager activates it, so the test does so itself.
    QApplication::setActiveWindow(&window);
    general->setFocus();
    ASSERT_TRUE(waitUntil([&] { return general->hasFocus(); }));
    // The Accounts pane takes the other's place, as the preferences window switches panes.
    general->hide();
    pane.view()->show();
    // Asks the window which of its widgets holds the focus, rather than asking the application, so
    // the answer does not depend on the window being the active one.
    ASSERT_TRUE(waitUntil([&] { return window.focusWidget() == pane.dotComLoginView()->usernameField(); }))
        << (window.focusWidget() ? window.focusWidget()->metaObject()->className() : "no focus");

    // Shown again with a login typed, the password takes it.
    window.hide();
    // With the login filled in and the password still empty, the first empty field is now the
    // password.
    pane.dotComLoginView()->usernameField()->setText(QStringLiteral("octocat"));
    // A window remembers its focus widget while hidden. Without clearing it, the old choice could
    // come back on show and hide whether the pane chose again.
    if (QWidget *focus = window.focusWidget())
        focus->clearFocus();
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.focusWidget() == pane.dotComLoginView()->passwordField(); }));
}

TEST_F(SignInViewsTest, SigningInShowsTheAccountAndSigningOutForgetsIt)
{
    auto panel = showPanel<VLDotComLoginView>();
    QTest::keyClicks(panel->usernameField(), QStringLiteral("octocat"));
    QTest::keyClicks(panel->passwordField(), password);
    ASSERT_TRUE(waitUntil([&] { return panel->signInButton()->isEnabled(); }));
    // Return in the form signs in, as the highlighted button promises (the window is no dialog).
    QTest::keyClick(panel->passwordField(), Qt::Key_Return);
    // Waits for both the account view and the page switch, since the view could exist before it
    // becomes the current page.
    ASSERT_TRUE(waitUntil([&] {
        return panel->loggedInView() && currentContentName(panel.get()) == "VLLoggedInUserView";
    })) << "clients "
        << users->clientsByServer().size() << " view " << (panel->loggedInView() != nullptr) << " content "
        << currentContentName(panel.get()).toStdString();
    VLLoggedInUserView *account = panel->loggedInView();
    EXPECT_EQ(account->loginLabel()->text(), QStringLiteral("octocat"));
    EXPECT_EQ(account->nameLabel()->text(), QStringLiteral("The Octocat"));
    const VLProtectionSpace space = users->protectionSpaceForServer(APIServer::dotComServer());
    // The token must be found here first; otherwise the same lookup coming back empty after the
    // sign-out would prove nothing. Both lookups cut the last four characters off the space's host
    // and have to stay alike.
    ASSERT_TRUE(VLKeychainItems::defaultCredential(space.host.chopped(4), nullptr, space.port).has_value());

    // The button is disabled while the state store does not hold the user, so a click right after
    // the page appears could be lost.
    ASSERT_TRUE(waitUntil([&] { return account->signOutButton()->isEnabled(); }));
    QTest::mouseClick(account->signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return currentContentName(panel.get()) == QStringLiteral("logInView"); }));
    // Signing out has to clear three places: the token in the keyring, the client in the
    // controller and the user in the state store. One left behind would keep part of the account
    // alive.
    EXPECT_FALSE(VLKeychainItems::defaultCredential(space.host.chopped(4), nullptr, space.port).has_value())
        << "the token stayed in the keyring";
    EXPECT_TRUE(users->clientsByServer().isEmpty());
    EXPECT_TRUE(stateManager->usersByServerSignal().first()->isEmpty());
    EXPECT_EQ(panel->usernameField()->text(), QStringLiteral("octocat")) << "the login of this run stays";
    // The panel hears of its new user from the store, a moment after the sign-in.
    EXPECT_TRUE(waitUntil([&] { return panel->passwordField()->text().isEmpty(); })) << "a click would sign back in";
}

TEST_F(SignInViewsTest, TheSignedInUserLineNamesTheServerOfAnEnterpriseAccount)
{
    const auto publicUser = APIUser::userWithRawLogin(QStringLiteral("octocat"), APIServer::dotComServer());
    const auto enterpriseUser = APIUser::userWithRawLogin(
        QStringLiteral("octocat"), APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://git.example.com"))));
    EXPECT_EQ(VLLoggedInUserViewModel::loginLabelForUser(publicUser), QStringLiteral("octocat"));
    EXPECT_EQ(VLLoggedInUserViewModel::loginLabelForUser(enterpriseUser),
              QStringLiteral("octocat @ https://git.example.com"));
    // Only the public server has a user here, so viewForServer is tried with no server, with a
    // server that has no user, and with one that matches. The first two give null.
    const VLUsersByServer signedIn{{APIServer::dotComServer(), publicUser}};
    EXPECT_EQ(VLLoggedInUserView::viewForServer(std::nullopt, signedIn, environment.loggedIn), nullptr);
    EXPECT_EQ(VLLoggedInUserView::viewForServer(enterpriseUser->server(), signedIn, environment.loggedIn), nullptr);
    std::unique_ptr<VLLoggedInUserView> view(
        VLLoggedInUserView::viewForServer(APIServer::dotComServer(), signedIn, environment.loggedIn));
    ASSERT_TRUE(view);
    // The user was only put in the map and never added to the state manager, so there is nothing
    // to sign out.
    EXPECT_FALSE(view->signOutButton()->isEnabled()) << "the state store holds no such user";
}

// ---- Failures

TEST_F(SignInViewsTest, ATwoFactorRequestOpensTheCodeSheetInsteadOfAnError)
{
    // Set before the panel is used, so the first sign-in already meets the demand for a one-time
    // password. The pattern covers any client after "authorizations/clients/".
    dotCom.fail(QStringLiteral("PUT"), QStringLiteral("authorizations/clients/.*"),
                FakeHostingServer::oneTimePasswordRequired(QStringLiteral("sms")));
    auto panel = showPanel<VLDotComLoginView>();
    // Kept for the comparison at the end: a demand for a code is not an error, so the text has to
    // be the same afterwards.
    const QString defaultText = panel->infoView()->text();
    ASSERT_TRUE(defaultText.contains(QStringLiteral("Sign Up at localhost")));
    QTest::keyClicks(panel->usernameField(), QStringLiteral("octocat"));
    QTest::keyClicks(panel->passwordField(), password);
    ASSERT_TRUE(waitUntil([&] { return panel->signInButton()->isEnabled(); }));
    QTest::mouseClick(panel->signInButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !twoFactorRequests.empty(); }));
    EXPECT_EQ(twoFactorRequests[0].login, QStringLiteral("octocat"));
    EXPECT_EQ(twoFactorRequests[0].server, APIServer::dotComServer());
    EXPECT_EQ(twoFactorRequests[0].password, password);
    // The server said "sms", which reaches the hook as medium 0.
    EXPECT_EQ(twoFactorRequests[0].medium, 0u);
    // Waits until the button is enabled again. The negation binds before the comparison, so an
    // enabled button gives false == false, which is true. Only then has the panel finished with
    // the attempt and its text can be judged.
    ASSERT_TRUE(waitUntil([&] { return !panel->signInButton()->isEnabled() == false; }));
    EXPECT_EQ(panel->infoView()->text(), defaultText);
    EXPECT_EQ(panel->infoOpacity(), 1.0);
}

TEST_F(SignInViewsTest, AnErrorShowsUntilTheDefaultTextComesBack)
{
    auto panel = showPanel<VLDotComLoginView>();
    const QString defaultText = panel->infoView()->text();
    QTest::keyClicks(panel->usernameField(), QStringLiteral("octocat"));
    QTest::keyClicks(panel->passwordField(), QStringLiteral("wrong"));
    ASSERT_TRUE(waitUntil([&] { return panel->signInButton()->isEnabled(); }));
    // While the server has not answered, the panel is busy.
    dotCom.holdRequests();
    // The server is already holding its replies, so the answer cannot arrive before the busy state
    // has been seen, however fast the machine is.
    QTest::mouseClick(panel->signInButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return panel->signingInLabel()->isVisible(); }));
    EXPECT_EQ(panel->infoOpacity(), 0.0) << "a new sign-in hides the text at once";
    dotCom.releaseRequests();
    ASSERT_TRUE(waitUntil(
        [&] { return panel->infoView()->text().contains(QStringLiteral("Login or password is incorrect")); }));
    EXPECT_EQ(panel->infoOpacity(), 1.0);
    // The two steps bracket a delay of about ten seconds: after 9.9 the error is still there, and
    // after 9.9 + 0.2 = 10.1 the default text is back.
    clock->advanceBy(9.9);
    EXPECT_NE(panel->infoView()->text(), defaultText);
    clock->advanceBy(0.2);
    EXPECT_EQ(panel->infoView()->text(), defaultText);
}

TEST_F(SignInViewsTest, ErrorTextIsShownAsWritten)
{
    struct Case {
        const char *what;
        Error error;
        QString expected;
    };
    // Contains an image with a local path and a formatting tag, both of which a rich-text label
    // would interpret. Escaped, it begins with "&lt;img" and is shown as plain characters.
    const QString markup = QStringLiteral("<img src=\"/etc/passwd\"><b>bold</b>");
    // The error's domain decides the treatment: a description from the API client's domain comes
    // out escaped, while one from the login view model's own domain keeps its link. An error
    // without a description falls back to "Unknown error".
    const Case cases[] = {
        {"a server's words",
         Error(APIClientErrorDomain, APIClientErrorServiceRequestFailed, {{ErrorLocalizedDescriptionKey, markup}}),
         markup.toHtmlEscaped()},
        {"no description", Error(QStringLiteral("Other"), 1, {}), QStringLiteral("Unknown error")},
        {"our own link",
         Error(VLLoginViewModelErrorDomain, VLLoginViewModelErrorUnsupportedEnterpriseServer,
               {{ErrorLocalizedDescriptionKey, QStringLiteral("version is <a href=\"x\">too old</a>")}}),
         QStringLiteral("version is <a href=\"x\">too old</a>")},
    };
    for (const Case &c : cases) {
        const QString html = VLLoginView::HTMLForError(c.error);
        // The expected start leaves out the end of the tag, so further attributes may follow the
        // class.
        EXPECT_TRUE(html.startsWith(QStringLiteral("<span class='error'"))) << c.what;
        EXPECT_TRUE(html.contains(c.expected)) << c.what << ": " << html.toStdString();
    }
}

TEST_F(SignInViewsTest, ARefusedCertificateIsFoundWhereverItIsWrapped)
{
    // Nothing connects to this host; the test server's certificate merely fills the trust object.
    const ServerTrust trust(QStringLiteral("git.example.com"), 443,
                            QSslCertificate::fromData(FakeHostingServer::certificatePEM()), {});
    // The trust travels in the error's user info. The next two errors wrap this one in turn, URL
    // error into API error into panel error, so the search has to go down two levels to reach it.
    const Error urlError(URLErrorDomain, URLErrorServerCertificateUntrusted,
                         {{URLErrorFailingPeerTrustKey, QVariant::fromValue(trust)}});
    const Error apiError =
        qrv_errorByReplacingDomain(urlError, APIClientErrorDomain, APIClientErrorSecureConnectionFailed);
    const Error panelError = qrv_errorByReplacingDomain(apiError, VLLoginViewModelErrorDomain, -9);
    struct Case {
        const char *what;
        Error error;
        bool found;
    };
    // The last two cases show that neither a URL error nor the certificate code is enough: without
    // a trust object attached, the result is null.
    const Case cases[] = {
        {"the URL error itself", urlError, true},
        {"two levels deep", panelError, true},
        {"another URL error", Error(URLErrorDomain, URLErrorCannotConnectToHost, {}), false},
        {"a certificate code without a trust", Error(URLErrorDomain, URLErrorServerCertificateUntrusted, {}), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(!VLLoginView::certificateTrustErrorInError(c.error).isNull(), c.found) << c.what;
}

TEST_F(SignInViewsTest, TheTrustSheetTakesNoKeyForTrust)
{
    const ServerTrust trust(QStringLiteral("127.0.0.1"), 443,
                            QSslCertificate::fromData(FakeHostingServer::certificatePEM()), {});
    // Three keys, each with and without a Tab before it, make six runs. Each run gets its own
    // sheet, because a key pressed on Cancel may close it.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        for (const bool tabFirst : {false, true}) {
            VLCertificateTrustSheet sheet(trust, VLLoginView::certificateTrustMessage());
            sheet.show();
            sheet.activateWindow();
            // Focus arrives through the event loop after the window is activated. The keys below
            // go to whichever widget holds it, so there has to be one.
            ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
            EXPECT_EQ(QApplication::focusWidget(), sheet.cancelButton()) << "Cancel holds the focus";
            if (tabFirst)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_NE(QApplication::focusWidget(), sheet.alwaysTrustButton()) << "Tab reached Always Trust";
            QTest::keyClick(QApplication::focusWidget(), key);
            EXPECT_FALSE(ServerTrustStore::shared().isPinned(QStringLiteral("127.0.0.1"), trust.certificate()))
                << "key " << key << (tabFirst ? " after Tab" : "") << " trusted the certificate";
            // Accepts a sheet that was cancelled as well as one that is still open; only an
            // accepted one fails.
            EXPECT_NE(sheet.result(), int(QDialog::Accepted));
        }
    }
}

TEST_F(SignInViewsTest, AlwaysTrustPinsThatCertificateAndTheServerIsCheckedAgain)
{
    auto panel = showPanel<VLEnterpriseLoginView>();
    panel->addEnterpriseAccount();
    QTest::keyClicks(panel->enterpriseURLField(), enterprise.baseURL());
    // The clock has not moved since the address was typed, so the check of the server is still
    // pending and the panel stays in this state until advanceBy.
    EXPECT_FALSE(panel->usernameField()->isEnabled());
    EXPECT_FALSE(panel->cancelButton()->isEnabled());
    EXPECT_EQ(panel->signingInLabel()->text(), QStringLiteral("Validating server…"));
    EXPECT_TRUE(panel->signingInLabel()->isVisible());
    // Moves past the pause in typing that the check waits for. The request itself then runs in
    // real time, hence the waits that follow.
    clock->advanceBy(1.0);
    ASSERT_TRUE(waitUntil([&] { return !panel->enterpriseViewModel()->isDeterminingAuthenticationType(); }));
    ASSERT_TRUE(waitUntil([&] { return panel->signInButton()->isEnabled(); }))
        << "Sign In is where the refused certificate is asked about";
    EXPECT_FALSE(panel->usernameField()->isEnabled()) << "no password sign-in on a refused certificate";
    EXPECT_TRUE(trustRequests.empty()) << "the trust sheet opened while the person typed";
    EXPECT_FALSE(panel->infoView()->text().isEmpty()) << "the refused certificate is said in the panel";
    QTest::keyClick(panel->enterpriseURLField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !trustRequests.empty(); })) << "signing in did not ask about the certificate";
    EXPECT_EQ(trustRequests[0].message, VLLoginView::certificateTrustMessage());
    EXPECT_EQ(trustRequests[0].trust.host(), QStringLiteral("127.0.0.1"));
    // No authorization request has gone out, so no credentials were sent to a server whose
    // certificate was refused.
    EXPECT_EQ(signInRequestsTo(enterprise), 0u);

    // The real sheet: "Always Trust" pins exactly the presented certificate for its host.
    VLCertificateTrustSheet sheet(trustRequests[0].trust, trustRequests[0].message);
    QTest::mouseClick(sheet.alwaysTrustButton(), Qt::LeftButton);
    EXPECT_TRUE(ServerTrustStore::shared().isPinned(QStringLiteral("127.0.0.1"), trustRequests[0].trust.certificate()));
    EXPECT_FALSE(
        ServerTrustStore::shared().isPinned(QStringLiteral("localhost"), trustRequests[0].trust.certificate()));

    // The pin has to be in the store before this answer, because the answer leads to the new check
    // of the server, which would otherwise meet the same refusal.
    trustRequests[0].done(true);
    clock->advanceBy(1.0);
    ASSERT_TRUE(waitUntil([&] { return panel->usernameField()->isEnabled(); }));
    EXPECT_TRUE(waitUntil([&] { return panel->window()->focusWidget() == panel->usernameField(); }))
        << "the cursor stayed in the address, where the keys typed next would replace it";
    QTest::keyClicks(panel->usernameField(), QStringLiteral("octocat"));
    QTest::keyClicks(panel->passwordField(), password);
    ASSERT_TRUE(waitUntil([&] { return panel->signInButton()->isEnabled(); }));
    QTest::mouseClick(panel->signInButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return panel->loggedInView() != nullptr; }));
    EXPECT_EQ(panel->loggedInView()->loginLabel()->text(), QStringLiteral("octocat @ ") + enterprise.baseURL());
}

// ---- The Enterprise panel's pages

class EnterprisePanelPagesTest : public SignInViewsTest {
protected:
    void SetUp() override
    {
        // Has to come first, since the base SetUp empties the trust store and would remove a pin
        // made before it. The base TearDown removes the pin again.
        SignInViewsTest::SetUp();
        // The server's certificate is trusted here: these tests walk the pages, not the trust sheet.
        ServerTrustStore::shared().pin(QStringLiteral("127.0.0.1"),
                                       ServerTrust(QStringLiteral("127.0.0.1"), 443,
                                                   QSslCertificate::fromData(FakeHostingServer::certificatePEM()), {})
                                           .fingerprint());
    }

    // Signs the shown account out, then Cancel shows the description and Add Account the form.
    void signOutCancelAndAddAgain(VLEnterpriseLoginView *panel)
    {
        // A failed ASSERT leaves only this helper and not the test that called it, so both tests
        // call it as their last step.
        ASSERT_TRUE(
            waitUntil([&] { return panel->loggedInView() && panel->loggedInView()->signOutButton()->isEnabled(); }));
        QTest::mouseClick(panel->loggedInView()->signOutButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return currentContentName(panel) == QStringLiteral("logInView"); }));
        EXPECT_EQ(panel->enterpriseURLField()->text(), enterprise.baseURL()) << "the address of this run stays";
        // The address is checked again (once typing pauses, on the test's clock, whenever the check
        // is asked for) before the cursor goes to the password and Cancel can be pressed.
        EXPECT_TRUE(waitUntil([&] {
            // The clock moves one second with every poll, so this also works when the check is
            // scheduled only after some polls. The button and the cursor must both be right in the
            // same poll.
            clock->advanceBy(1.0);
            return panel->cancelButton()->isEnabled() && panel->window()->focusWidget() == panel->passwordField();
        })) << "the cursor is not where the password goes";
        QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
        EXPECT_EQ(currentContentName(panel), QStringLiteral("enterpriseDescriptionView"));
        QTest::mouseClick(panel->addAccountButton(), Qt::LeftButton);
        EXPECT_EQ(currentContentName(panel), QStringLiteral("logInView"));
    }
};

TEST_F(EnterprisePanelPagesTest, SignInWithATypedAddressSignOutCancelAndAddAgain)
{
    auto panel = showPanel<VLEnterpriseLoginView>();
    QTest::mouseClick(panel->addAccountButton(), Qt::LeftButton);
    QTest::keyClicks(panel->enterpriseURLField(), enterprise.baseURL());
    // The certificate is already pinned, so this one check is enough to enable the username field,
    // with no trust question in between.
    clock->advanceBy(1.0);
    ASSERT_TRUE(waitUntil([&] { return panel->usernameField()->isEnabled(); }));
    QTest::keyClicks(panel->usernameField(), QStringLiteral("octocat"));
    QTest::keyClicks(panel->passwordField(), password);
    ASSERT_TRUE(waitUntil([&] { return panel->signInButton()->isEnabled(); }));
    QTest::mouseClick(panel->signInButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return currentContentName(panel.get()) == QStringLiteral("VLLoggedInUserView"); }));
    signOutCancelAndAddAgain(panel.get());
}

TEST_F(EnterprisePanelPagesTest, AStoredAccountAtStartSignsOutCancelsAndAddsAgain)
{
    const auto user =
        APIUser::userWithRawLogin(QStringLiteral("octocat"), APIServer::serverWithBaseURL(QUrl(enterprise.baseURL())));
    Error error;
    // The sign-in goes through the controller before any panel exists, so the panel created below
    // starts with an account already present.
    ASSERT_TRUE(users->logInWithUser(user, password, QString()).waitUntilCompleted(&error))
        << error.localizedDescription().toStdString();
    auto panel = showPanel<VLEnterpriseLoginView>();
    ASSERT_TRUE(waitUntil([&] { return currentContentName(panel.get()) == QStringLiteral("VLLoggedInUserView"); }));
    // No address was typed in this test, so the one the helper expects in the form after signing
    // out has to come from the account.
    signOutCancelAndAddAgain(panel.get());
}
