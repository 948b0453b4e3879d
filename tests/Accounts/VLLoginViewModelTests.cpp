/*
 * Drives the public and Enterprise sign-in panels and the two-factor sheet through their
 * observable values and commands, against two local test servers. The fixture points the public
 * service's global addresses at one of them, builds the state manager, then the users controller
 * on top of it, and passes both to the panels in one environment. The pause before the Enterprise
 * address check runs on a test clock that is advanced by hand, while answers that arrive later are
 * waited for. The global addresses are put back after each test.
 */
#include "Accounts/VLLoginViewModel.h"
#include "Accounts/VLTwoFactorAuthenticationViewModel.h"
#include "Accounts/VLUsersController.h"
#include "APIBrowserSignIn.h"
#include "APIClientError.h"
#include "FakeHostingServer.h"
#include "GitEngine/VLGitConnection.h"
#include "QRVErrorExtensions.h"
#include "QRVErrorRecoveryAttempter.h"
#include "QtPrinters.h"
#include "SavedState/VLPersistentStateManager.h"
#include "SignalValues.h"
#include "StandardErrorCapture.h"
#include "TempDir.h"
#include "TemporaryGitHome.h"
#include "VLInMemoryUserDefaults.h"
#include "Waiting.h"

#include <QFile>

#include <gtest/gtest.h>

// The sign-in view models against the local test server (the public service and an Enterprise
// server), a real state store in a temporary folder and, for the git identity, a temporary global
// git configuration. The registry keeps no keychain items here.

namespace {

// Used both for the accounts on the servers and for what the tests type. Some Case structs below
// have a member of the same name; in their tables the bare word still means this constant.
const QString password = QStringLiteral("pass-of-octocat-1");
const QString token = QStringLiteral("token-of-octocat-1");

// Counts requests whose path is exactly the metadata path, whatever their method. In the sum, +
// binds before == and both before ?:, so a request adds 1 or 0.
size_t metadataRequests(const FakeHostingServer &server)
{
    size_t count = 0;
    for (const auto &request : server.requests())
        count += request.path == FakeHostingServer::apiPrefix() + QStringLiteral("/meta") ? 1 : 0;
    return count;
}

// Matches any path containing the word, so the PUT to authorizations/clients/ made by a password
// sign-in counts too. A sign-in through the browser is noticed by the URL opener instead.
size_t signInRequests(const FakeHostingServer &server)
{
    size_t count = 0;
    for (const auto &request : server.requests())
        count += request.path.contains(QStringLiteral("/authorizations")) ? 1 : 0;
    return count;
}

// An invalid QVariant converts to an empty list, so an error that offers no recovery compares
// equal to QStringList().
QStringList recoveryTitles(const Error &error)
{
    return error.userInfoValue(ErrorLocalizedRecoveryOptionsKey).toStringList();
}

}  // namespace

class VLLoginViewModelTest : public ::testing::Test {
protected:
    // Builds from the bottom up: accounts on the servers, public addresses, saved state, users
    // controller, panel environment. The addresses must be in place before a test asks for
    // APIServer::dotComServer(), because its panels are built from that.
    void SetUp() override
    {
        // Both servers know the same account, so tests can use one login and password for either.
        // The list holds pointers because a braced list of the servers themselves would hold
        // copies.
        for (FakeHostingServer *server : {&dotCom, &enterprise}) {
            FakeHostingServer::User octocat;
            octocat.login = QStringLiteral("octocat");
            octocat.name = QStringLiteral("The Octocat");
            octocat.email = QStringLiteral("octocat@example.com");
            octocat.password = password;
            octocat.token = token;
            server->addUser(octocat);
        }
        // Saved before anything in SetUp can fail: gtest runs TearDown even after a failed ASSERT
        // here, and TearDown writes these values back.
        savedAPIURL = APIServer::dotComAPIURL();
        savedWebURL = APIServer::dotComWebURL();
        APIServer::setDotComURLs(QUrl(dotCom.apiURL()),
                                 QUrl(QStringLiteral("http://localhost:%1").arg(dotCom.http().port())));

        VLPersistentStateManager::Environment stateEnvironment;
        const QString path = folder.path();
        // The path is captured by value, since the callback can be called after this local is
        // gone.
        stateEnvironment.applicationSupportURL = [path] { return QUrl::fromLocalFile(path); };
        stateEnvironment.userDefaults = defaults;
        stateManager = VLPersistentStateManager::create(stateEnvironment);
        // The saved state is read to the end before the controller is built on it. A failure here
        // skips the test body.
        ASSERT_TRUE(stateManager->readInSavedState().waitUntilCompleted());

        VLUsersController::Environment usersEnvironment;
        usersEnvironment.stateManager = stateManager;
        usersEnvironment.userDefaults = defaults;
        usersEnvironment.saveUserCredentials = false;
        usersEnvironment.runningUnitTests = true;
        usersEnvironment.clientID = QStringLiteral("0123456789abcdef0123");
        usersEnvironment.clientSecret = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        usersEnvironment.authorizationNoteURL = QUrl(QStringLiteral("https://desktop.vantrel.example"));
        users = VLUsersController::create(usersEnvironment);

        environment.usersController = users;
        // The panels get the same manager as the controller, so a sign-in made through one is
        // visible to the other, and the observer test can see the panels' watches on it.
        environment.stateManager = stateManager;
        // Work scheduled here runs only when a test advances the clock, which makes the pause
        // after typing exact and free of real waiting.
        environment.checkScheduler = clock;
        // These are the real git functions, so a test that checks the identity first creates a
        // TemporaryGitHome to have a global configuration of its own.
        environment.readGlobalConfig = &VLGitConnection::readGlobalValueForConfigKey;
        environment.writeGlobalConfig = &VLGitConnection::writeGlobalValue;
    }

    // The addresses are global to the process and would otherwise keep pointing at a server that
    // is gone once the fixture is destroyed.
    void TearDown() override { APIServer::setDotComURLs(savedAPIURL, savedWebURL); }

    // The Enterprise panel with the address typed and its check answered.
    std::shared_ptr<VLEnterpriseLoginViewModel> enterpriseModelAt(const QString &address)
    {
        // The steps depend on their order: setting the text starts the pause, advancing the clock
        // ends it and sends the request, and the wait lets the answer arrive. For a text that is
        // no address the wait ends at once. EXPECT is used because ASSERT cannot return from a
        // function that has a result.
        auto model = VLEnterpriseLoginViewModel::create(std::nullopt, environment);
        model->enterpriseURLString().set(address);
        clock->advanceBy(1.0);
        EXPECT_TRUE(waitUntil([&] { return !model->isDeterminingAuthenticationType(); }));
        return model;
    }

    // Runs the execution to its end and hands back its error. A value delivered before the error
    // also counts as a test failure. If nothing fails, the default Error is returned and the
    // caller's check of the code has to notice.
    Error failureOf(const rx::Signal<APIUserPtr> &execution)
    {
        Error error;
        const auto values = valuesOf(execution, &error);
        EXPECT_TRUE(values.empty());
        return error;
    }

    FakeHostingServer dotCom;
    FakeHostingServer enterprise;
    // Declared before the manager that stores its state here. Members are destroyed in reverse
    // order, so the fixture lets go of the manager before the folder.
    TempDir folder;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<VLInMemoryUserDefaults>();
    VLPersistentStateManagerPtr stateManager;
    VLUsersControllerPtr users;
    // Shared with the environment, so advancing it here moves the time the panels see.
    std::shared_ptr<rx::TestScheduler> clock = std::make_shared<rx::TestScheduler>();
    VLLoginViewModel::Environment environment;
    QUrl savedAPIURL;
    QUrl savedWebURL;
};

// ---- When signing in is possible

TEST_F(VLLoginViewModelTest, ThePublicPanelSignsInOnceLoginAndPasswordAreTyped)
{
    struct Case {
        QString login;
        QString password;
        bool enabled;
    };
    // One character in each field is enough; an empty one on either side keeps the button off. The
    // same model goes through the rows in order, so the last row also shows the change from off to
    // on.
    const Case cases[] = {
        {"", "", false},
        {"o", "", false},
        {"", "p", false},
        {"o", "p", true},
    };
    auto model = VLDotComLoginViewModel::create(APIServer::dotComServer(), environment);
    EXPECT_EQ(model->loginServer().get(), std::optional<APIServer>(APIServer::dotComServer()));
    for (const Case &c : cases) {
        model->username().set(c.login);
        model->password().set(c.password);
        EXPECT_EQ(model->isLogInEnabled(), c.enabled) << c.login.toStdString() << "/" << c.password.toStdString();
        // The command is checked as well as the property, because a command that stayed enabled
        // could still be executed.
        EXPECT_EQ(model->logInCommand().isEnabled(), c.enabled);
    }
}

TEST_F(VLLoginViewModelTest, TheEnterprisePanelSignsInByWhatTheServerTakes)
{
    struct Case {
        const char *what;
        bool serverTakesPasswords;
        QString address;  // "<enterprise>" is the test server's https-less address
        QString login;
        QString password;
        bool enabled;
    };
    const QString server = enterprise.baseURL();
    // The first two rows have a valid login and password, so only the address can hold them back.
    // The last one needs neither field, since the browser asks for them.
    const Case cases[] = {
        {"no address", true, "", "octocat", password, false},
        {"no host", true, "https://", "octocat", password, false},
        {"passwords, fields empty", true, server, "", "", false},
        {"passwords, both typed", true, server, "octocat", password, true},
        {"browser only, fields empty", false, server, "", "", true},
    };
    for (const Case &c : cases) {
        // Set before the model is built, because the model learns it from the answer to its
        // address check.
        enterprise.setPasswordAuthenticationSupported(c.serverTakesPasswords);
        auto model = enterpriseModelAt(c.address);
        model->username().set(c.login);
        model->password().set(c.password);
        EXPECT_EQ(model->isLogInEnabled(), c.enabled) << c.what;
        // True takes both a server that accepts passwords and an address with a host. That holds
        // for the third and fourth rows; the first two fail on the address and the last on the
        // server.
        EXPECT_EQ(model->usesPasswordAuthentication().get(),
                  c.serverTakesPasswords && !c.address.isEmpty() && c.address != QStringLiteral("https://"))
            << c.what;
    }
}

TEST_F(VLLoginViewModelTest, AnAddressWithoutSchemeGetsTheDefaultOne)
{
    const auto server = VLEnterpriseLoginViewModel::serverForURLString(QStringLiteral("git.example.com"));
    ASSERT_TRUE(server);
    EXPECT_EQ(server->baseURL(), QUrl(QStringLiteral("https://git.example.com")));
    // A null text and a scheme without a host both give no server, which callers must test for
    // before using the result.
    EXPECT_FALSE(VLEnterpriseLoginViewModel::serverForURLString(QString()));
    EXPECT_FALSE(VLEnterpriseLoginViewModel::serverForURLString(QStringLiteral("https://")));
}

TEST_F(VLLoginViewModelTest, TypingAnAddressAsksTheServerOnceWhenTheTextRests)
{
    auto model = VLEnterpriseLoginViewModel::create(std::nullopt, environment);
    const QString address = enterprise.baseURL();
    // Five keystrokes, each text already an address, a fifth of a second apart.
    for (qsizetype cut = 4; cut >= 0; --cut) {
        // The cut runs from 4 down to 0, so the texts grow by one character up to the whole
        // address.
        model->enterpriseURLString().set(address.chopped(cut));
        // The wait shows as soon as the text changes, before any request, and blocks signing in:
        // what is known about the previous text says nothing about this one.
        EXPECT_TRUE(model->isDeterminingAuthenticationType());
        EXPECT_FALSE(model->isLogInEnabled());
        clock->advanceBy(0.2);
    }
    // Five steps of 0.2 make 1.0 second in total, but each text restarts the pause, so only 0.2
    // have passed since the last one. The next advance brings that to 1.2 and lets the check go
    // out.
    EXPECT_TRUE(model->isDeterminingAuthenticationType());
    clock->advanceBy(1.0);
    ASSERT_TRUE(waitUntil([&] { return !model->isDeterminingAuthenticationType(); }));
    EXPECT_EQ(metadataRequests(enterprise), 1u);
    EXPECT_TRUE(model->usesPasswordAuthentication().get());

    // A text that is no address ends the wait at once, without a request.
    model->enterpriseURLString().set(address);
    // Setting the same text again starts a new wait, although the server has already answered for
    // it.
    EXPECT_TRUE(model->isDeterminingAuthenticationType());
    model->enterpriseURLString().set(QString());
    EXPECT_FALSE(model->isDeterminingAuthenticationType());
    EXPECT_FALSE(model->usesPasswordAuthentication().get());
    // Longer than the pause that let the first check go, so a timer left running would have sent a
    // second request by now.
    clock->advanceBy(2.0);
    EXPECT_EQ(metadataRequests(enterprise), 1u);
}

// ---- Failures

TEST_F(VLLoginViewModelTest, EveryFailureBecomesOneErrorOfThePanel)
{
    // The two panels have separate codes because they differ in one case: an unsupported server is
    // -6 on the public panel and -5 on the Enterprise one.
    struct Case {
        const char *what;
        Error failure;
        int publicCode;
        int enterpriseCode;
        QString description;  // of the public panel
        bool tryAgain;
    };
    const auto apiError = [](APIClientErrorCode code, QVariantMap userInfo = {}) {
        // This message matches none of the expected descriptions, so a panel that merely passed
        // the server's text on would fail.
        return APIClientError::make(code, QStringLiteral("from the server"), userInfo);
    };
    // Three different failures end as -2, among them an error from a foreign domain: what the
    // panel does not recognise counts as an unreachable server. Rows where repeating the same
    // attempt could not help offer no retry.
    const Case cases[] = {
        {"authentication failed", apiError(APIClientErrorAuthenticationFailed), -1, -1,
         "Login or password is incorrect", false},
        {"service request failed", apiError(APIClientErrorServiceRequestFailed), -2, -2, "Could not reach server",
         true},
        {"connection failed", apiError(APIClientErrorConnectionFailed), -2, -2, "Could not reach server", true},
        {"foreign domain", Error(QStringLiteral("NSURLErrorDomain"), -1004, {}), -2, -2, "Could not reach server",
         true},
        {"two-factor", apiError(APIClientErrorTwoFactorAuthenticationOneTimePasswordRequired), -4, -4,
         "Two-factor authentication is enabled", true},
        {"unsupported server", apiError(APIClientErrorUnsupportedServer), -6, -5, "Vantrel Desktop version is too old",
         false},
        {"forbidden", apiError(APIClientErrorRequestForbidden), -7, -7, "Too many login attempts", true},
        {"token unsupported", apiError(APIClientErrorTokenAuthenticationUnsupported), -8, -8,
         "Personal access tokens unsupported", false},
        {"secure connection", apiError(APIClientErrorSecureConnectionFailed), -9, -9, "Could not connect securely",
         true},
    };
    auto dotComModel = VLDotComLoginViewModel::create(APIServer::dotComServer(), environment);
    auto enterpriseModel = VLEnterpriseLoginViewModel::create(std::nullopt, environment);
    for (const Case &c : cases) {
        const Error mapped = dotComModel->wrapLoginError(c.failure);
        EXPECT_EQ(mapped.domain(), VLLoginViewModelErrorDomain) << c.what;
        EXPECT_EQ(mapped.code(), c.publicCode) << c.what;
        EXPECT_EQ(mapped.localizedDescription(), c.description) << c.what;
        // The original error stays attached, so its details are not lost by the mapping.
        EXPECT_EQ(mapped.underlyingError(), c.failure) << c.what;
        EXPECT_EQ(recoveryTitles(mapped), c.tryAgain ? QStringList({"Try Again", "Cancel"}) : QStringList()) << c.what;
        EXPECT_EQ(enterpriseModel->wrapLoginError(c.failure).code(), c.enterpriseCode) << c.what;
    }

    // The medium travels with -4; without one it is the authenticator app.
    const Error sms = dotComModel->wrapLoginError(
        apiError(APIClientErrorTwoFactorAuthenticationOneTimePasswordRequired,
                 {{APIClientErrorOneTimePasswordMediumKey, int(APIClientOneTimePasswordMediumSMS)}}));
    EXPECT_EQ(sms.userInfoValue(VLLoginViewModelErrorOneTimePasswordMediumKey).toInt(), 0);
    const Error unnamed =
        dotComModel->wrapLoginError(apiError(APIClientErrorTwoFactorAuthenticationOneTimePasswordRequired));
    EXPECT_EQ(unnamed.userInfoValue(VLLoginViewModelErrorOneTimePasswordMediumKey).toInt(), 1);

    // -5 links to the help article.
    const Error tooOld = enterpriseModel->wrapLoginError(apiError(APIClientErrorUnsupportedServer));
    // This description contains HTML, so a view has to show it as rich text. Only its start and
    // the link's path and text are checked, not the whole address.
    EXPECT_TRUE(tooOld.localizedDescription().startsWith(QStringLiteral("Vantrel Enterprise version is <a href=")));
    EXPECT_TRUE(tooOld.localizedDescription().contains(
        QStringLiteral("/articles/error-vantrel-enterprise-version-is-too-old\">too old</a>")));
}

TEST_F(VLLoginViewModelTest, RealRefusalsOfTheServerReachThePanelMapped)
{
    auto model = VLDotComLoginViewModel::create(APIServer::dotComServer(), environment);
    model->username().set(QStringLiteral("octocat"));
    model->password().set(QStringLiteral("wrong"));
    Error error = failureOf(model->logInCommand().execute());
    EXPECT_EQ(error.code(), VLLoginViewModelErrorLoginFailed) << qrv_description(error).toStdString();

    // The path is a pattern, and the failure stays in force until it is cleared. The correct
    // password typed next therefore still meets the demand for a code.
    dotCom.fail(QStringLiteral("PUT"), QStringLiteral("authorizations/clients/.*"),
                FakeHostingServer::oneTimePasswordRequired(QStringLiteral("sms")));
    model->password().set(password);
    error = failureOf(model->logInCommand().execute());
    EXPECT_EQ(error.code(), VLLoginViewModelErrorTwoFactorAuthenticationRequired);
    EXPECT_EQ(error.userInfoValue(VLLoginViewModelErrorOneTimePasswordMediumKey).toInt(), 0);

    // "Try Again" runs the command once more.
    dotCom.clearFailures();
    // value() has to name the exact type stored in the QVariant, a shared pointer to the
    // interface. The cast then reaches the concrete class, which has recoveryResults().
    auto attempter = std::dynamic_pointer_cast<QRVErrorRecoveryAttempter>(
        error.userInfoValue(ErrorRecoveryAttempterKey).value<std::shared_ptr<QRVErrorRecoveryAttempting>>());
    ASSERT_TRUE(attempter);
    // The results are hot: taken from before the attempt.
    const rx::Signal<QVariant> results = attempter->recoveryResults().replay();
    // Index 0 is "Try Again" in the list of titles. The model still holds the login and the
    // correct password, and with the failure cleared the same command now succeeds.
    ASSERT_TRUE(attempter->attemptRecoveryFromError(error, 0));
    Error retryError;
    const auto retried = valuesOf(results, &retryError);
    ASSERT_EQ(retried.size(), 1u) << qrv_description(retryError).toStdString();
    // The retry must have gone through the real sign-in: the controller now has a client for the
    // public server and for no other.
    EXPECT_EQ(users->clientsByServer().keys(), QList<APIServer>({APIServer::dotComServer()}));
}

TEST_F(VLLoginViewModelTest, NoSignInGoesToAnAddressWithoutEncryption)
{
    // The test server speaks plain HTTP, as a server typed with "http://" would. Whether it takes
    // passwords or sends the person to the browser, nothing is sent and no page opens.
    int pagesOpened = 0;
    // Replaces the global opener with one that only counts and reports success. It refers to the
    // local counter, so it is reset at the end of the test, before the counter goes away.
    APIBrowserSignIn::setURLOpener([&pagesOpened](const QUrl &) {
        ++pagesOpened;
        return true;
    });
    for (const bool takesPasswords : {true, false}) {
        enterprise.setPasswordAuthenticationSupported(takesPasswords);
        auto model = enterpriseModelAt(enterprise.baseURL());
        // Makes sure the check was answered as configured; otherwise both rounds could take the
        // same path.
        ASSERT_EQ(model->usesPasswordAuthentication().get(), takesPasswords);
        model->username().set(QStringLiteral("octocat"));
        model->password().set(password);
        // The button is on, so the refusal comes from executing the command and not from a
        // disabled control.
        ASSERT_TRUE(model->isLogInEnabled());
        const Error error = failureOf(model->logInCommand().execute());
        EXPECT_EQ(error.domain(), VLLoginViewModelErrorDomain) << takesPasswords;
        EXPECT_EQ(error.code(), VLLoginViewModelErrorInsecureServerAddress) << takesPasswords;
        EXPECT_TRUE(error.localizedRecoverySuggestion().contains(QStringLiteral("https://")));
    }
    EXPECT_EQ(signInRequests(enterprise), 0u) << "the password reached the server";
    EXPECT_EQ(pagesOpened, 0) << "a browser sign-in began over http";
    APIBrowserSignIn::setURLOpener({});
}

TEST_F(VLLoginViewModelTest, AServerThatRefusesTheCheckGetsNoPassword)
{
    struct Case {
        const char *what;
        // Empty means that the server answers the metadata request normally.
        std::optional<FakeHostingServer::Failure> failure;
        bool passwordSignIn;
        bool checkFailed;
    };
    // An answer of not found counts as an old server that takes passwords, while a refusal or a
    // server error leaves the question open, and then no password may be offered.
    const Case cases[] = {
        {"metadata says yes", std::nullopt, true, false},
        {"no metadata (an old server)", FakeHostingServer::notFound(), true, false},
        {"refused", FakeHostingServer::forbidden(), false, true},
        {"server error", FakeHostingServer::serverError(), false, true},
    };
    for (const Case &c : cases) {
        // Drops the failure set by the previous row, which would otherwise also answer this one.
        enterprise.clearFailures();
        if (c.failure)
            enterprise.fail(QStringLiteral("GET"), QStringLiteral("meta"), *c.failure);
        auto model = enterpriseModelAt(enterprise.baseURL());
        model->username().set(QStringLiteral("octocat"));
        model->password().set(password);
        EXPECT_EQ(model->usesPasswordAuthentication().get(), c.passwordSignIn) << c.what;
        EXPECT_EQ(!model->serverCheckError().get().isNull(), c.checkFailed) << c.what;
        // Login and password are typed in all four rows, so the outcome of the check alone decides
        // here.
        EXPECT_EQ(model->isLogInEnabled(), !c.checkFailed) << c.what;
    }
}

// ---- Prefilled login

TEST_F(VLLoginViewModelTest, TheLoginOfAnAccountSignedOutThisRunIsPrefilled)
{
    auto first = VLDotComLoginViewModel::create(APIServer::dotComServer(), environment);
    EXPECT_TRUE(first->username().get().isEmpty()) << "nothing at the first start";

    // Signs in through the controller and not through the panel, so the login found later cannot
    // come from text typed into a panel.
    const auto signedIn = valuesOf(users->logInWithUser(
        APIUser::userWithRawLogin(QStringLiteral("octocat"), APIServer::dotComServer()), password, QString()));
    ASSERT_EQ(signedIn.size(), 1u);
    ASSERT_TRUE(users->logOutUser(signedIn[0]).waitUntilCompleted());

    auto later = VLDotComLoginViewModel::create(APIServer::dotComServer(), environment);
    // The login may arrive after the panel has been created, so it is waited for. Once it is
    // there, the password next to it must still be empty.
    ASSERT_TRUE(waitUntil([&] { return later->username().get() == QStringLiteral("octocat"); }));
    EXPECT_TRUE(later->password().get().isEmpty());
}

TEST_F(VLLoginViewModelTest, SigningOutLeavesNoPasswordInThePanel)
{
    // The panel stays open across the sign-in and the sign-out; what it holds afterwards must not
    // sign the account back in with one click.
    auto model = VLDotComLoginViewModel::create(APIServer::dotComServer(), environment);
    model->username().set(QStringLiteral("octocat"));
    model->password().set(password);
    const auto signedIn = valuesOf(model->logInCommand().execute());
    ASSERT_EQ(signedIn.size(), 1u);
    ASSERT_TRUE(users->logOutUser(signedIn[0]).waitUntilCompleted());
    // First the controller has to have dropped the account, then the panel is given time to react,
    // since its field may be cleared later than the sign-out completes.
    ASSERT_TRUE(waitUntil([&] { return users->clientsByServer().isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return model->password().get().isEmpty(); }));
    EXPECT_EQ(model->username().get(), QStringLiteral("octocat")) << "the login stays, to sign in again";
    // Follows from the cleared field: a login without a password is not enough on the public
    // panel.
    EXPECT_FALSE(model->isLogInEnabled());
}

// ---- The git identity

TEST_F(VLLoginViewModelTest, TheGitIdentityIsFilledOnlyWhenEntirelyUnset)
{
    // Null and empty differ here: a null name or email is not written to the configuration at all,
    // while an empty userName stands for an account without a name.
    struct Case {
        const char *what;
        QString name;  // already in the global configuration; null: unset
        QString email;
        QString userName;  // of the signed-in user
        QString userEmail;
        QString expectedName;
        QString expectedEmail;
    };
    // With "Ada" already set and no email, the email stays unset although the account has one,
    // because filling it would mix two people's identities. When both are unset, what the account
    // has is written: a user without a name still gives the email.
    const Case cases[] = {
        {"both unset", {}, {}, "The Octocat", "octocat@example.com", "The Octocat", "octocat@example.com"},
        {"name set", "Ada", {}, "The Octocat", "octocat@example.com", "Ada", {}},
        {"email set", {}, "ada@example.com", "The Octocat", "octocat@example.com", {}, "ada@example.com"},
        {"user without a name", {}, {}, "", "octocat@example.com", {}, "octocat@example.com"},
        {"user without either", {}, {}, "", "", {}, {}},
    };
    for (const Case &c : cases) {
        // Created anew in each round, before the first write, so that values set for one row do
        // not reach the next.
        TemporaryGitHome home;
        if (!c.name.isNull()) {
            // Waits until git has written the value, because the model decides by what it reads
            // from the configuration.
            ASSERT_TRUE(VLGitConnection::writeGlobalValue(c.name, QStringLiteral("user.name")).waitUntilCompleted());
        }
        if (!c.email.isNull()) {
            ASSERT_TRUE(VLGitConnection::writeGlobalValue(c.email, QStringLiteral("user.email")).waitUntilCompleted());
        }
        auto model = VLDotComLoginViewModel::create(APIServer::dotComServer(), environment);
        auto user = APIUser::userWithRawLogin(QStringLiteral("octocat"), APIServer::dotComServer());
        user->setName(c.userName);
        user->setEmail(c.userEmail);
        // The update must also complete when it has nothing to write, as in the rows with a name
        // or an email already set.
        EXPECT_TRUE(model->updateGitConfigWithUser(user).waitUntilCompleted()) << c.what;
        EXPECT_EQ(VLGitConnection::readGlobalValueForConfigKey(QStringLiteral("user.name")).first(), c.expectedName)
            << c.what;
        EXPECT_EQ(VLGitConnection::readGlobalValueForConfigKey(QStringLiteral("user.email")).first(), c.expectedEmail)
            << c.what;
    }
}

TEST_F(VLLoginViewModelTest, SigningInFillsTheUnsetGitIdentity)
{
    TemporaryGitHome home;
    auto model = VLDotComLoginViewModel::create(APIServer::dotComServer(), environment);
    model->username().set(QStringLiteral("octocat"));
    model->password().set(password);
    ASSERT_EQ(valuesOf(model->logInCommand().execute()).size(), 1u);
    // The command's result does not show that the identity is written yet, so the configuration is
    // polled. The name is then read once without waiting, which relies on its having been written
    // by then.
    EXPECT_TRUE(waitUntil([] {
        return VLGitConnection::readGlobalValueForConfigKey(QStringLiteral("user.email")).first()
            == QStringLiteral("octocat@example.com");
    }));
    EXPECT_EQ(VLGitConnection::readGlobalValueForConfigKey(QStringLiteral("user.name")).first(),
              QStringLiteral("The Octocat"));
}

TEST_F(VLLoginViewModelTest, ThePanelsGitIdentityWatchEndsWithIt)
{
    // Starts from zero, so observers seen later belong to the two panels.
    ASSERT_FALSE(stateManager->hasUsersObservers());
    {
        // The panels live only in this block. A watch holding a strong reference to its own panel
        // would keep it alive past the brace and make the last check fail.
        auto publicPanel = VLDotComLoginViewModel::create(APIServer::dotComServer(), environment);
        auto enterprisePanel = enterpriseModelAt(enterprise.baseURL());
        EXPECT_TRUE(stateManager->hasUsersObservers()) << "the watches follow the signed-in users";
    }
    EXPECT_FALSE(stateManager->hasUsersObservers()) << "a watch outlived its panel";
}

// ---- The two-factor code

TEST_F(VLLoginViewModelTest, OnlySixDigitsMakeACode)
{
    struct Case {
        QString code;
        bool enabled;
    };
    // "12a456" and "123 56" have the right length but contain a letter and a space, so counting
    // characters would not be enough. Going from "123456" to "1234567" also has to turn the
    // command off again.
    const Case cases[] = {
        {"", false}, {"12345", false}, {"123456", true}, {"1234567", false}, {"12a456", false}, {"123 56", false},
    };
    auto model = VLTwoFactorAuthenticationViewModel::create(
        APIUser::userWithRawLogin(QStringLiteral("octocat"), APIServer::dotComServer()), password, 1, users);
    // Asking for a new code must be possible before anything is typed.
    EXPECT_TRUE(model->resendCodeCommand().isEnabled());
    for (const Case &c : cases) {
        model->authenticationCode().set(c.code);
        EXPECT_EQ(model->authenticateCommand().isEnabled(), c.enabled) << c.code.toStdString();
    }
}

TEST_F(VLLoginViewModelTest, TheCodeSheetKnowsTheMediumAndTheServer)
{
    // Set up before the sheets are created, so that what they write to standard error is caught.
    StandardErrorCapture log;
    const auto make = [&](const APIServer &server, quint64 medium) {
        return VLTwoFactorAuthenticationViewModel::create(APIUser::userWithRawLogin(QStringLiteral("octocat"), server),
                                                          password, medium, users);
    };
    EXPECT_EQ(make(APIServer::dotComServer(), 0)->medium().get(), 0);
    EXPECT_EQ(make(APIServer::dotComServer(), 1)->medium().get(), 1);
    // Only 0 and 1 are known. Another number gives -1 and a log entry, so a view must be ready for
    // -1.
    EXPECT_EQ(make(APIServer::dotComServer(), 2)->medium().get(), -1);
    EXPECT_TRUE(log.text().contains(QStringLiteral("unknown medium: 2")));
    // The fixture gave the public service a localhost address, and the sheet shows the host
    // without the port.
    EXPECT_EQ(make(APIServer::dotComServer(), 1)->serverHost().get(), QStringLiteral("localhost"));
    EXPECT_EQ(
        make(APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://git.example.com"))), 1)->serverHost().get(),
        QStringLiteral("git.example.com"));
}

TEST_F(VLLoginViewModelTest, FailuresTheSheetCanExplainCarryAReason)
{
    struct Case {
        const char *what;
        Error failure;
        QString reason;  // empty: the error passes unchanged
    };
    const auto apiError = [](APIClientErrorCode code, QVariantMap userInfo = {}) {
        return APIClientError::make(code, QStringLiteral("from the server"), userInfo);
    };
    // The 404 and 500 rows have the same error code, so only the HTTP status in the user info
    // tells them apart.
    const Case cases[] = {
        {"wrong code", apiError(APIClientErrorAuthenticationFailed), "The authentication code doesn't match."},
        {"expired code", apiError(APIClientErrorTwoFactorAuthenticationOneTimePasswordRequired),
         "The code entered is either expired or incorrect. Please try again."},
        {"404", apiError(APIClientErrorConnectionFailed, {{APIClientErrorHTTPStatusCodeKey, 404}}),
         "Unsupported Enterprise version. Please upgrade."},
        {"500", apiError(APIClientErrorConnectionFailed, {{APIClientErrorHTTPStatusCodeKey, 500}}), ""},
        {"foreign", Error(QStringLiteral("NSURLErrorDomain"), -1004, {}), ""},
    };
    for (const Case &c : cases) {
        const Error result = VLTwoFactorAuthenticationViewModel::errorWithFailureReason(c.failure);
        // Errors the sheet cannot explain come back as they were, so the checks on the added
        // reason do not apply to them.
        if (c.reason.isEmpty()) {
            EXPECT_EQ(result, c.failure) << c.what;
            continue;
        }
        // Domain and code survive the wrapping, so code that branches on them treats the explained
        // error like the original.
        EXPECT_EQ(result.domain(), c.failure.domain()) << c.what;
        EXPECT_EQ(result.code(), c.failure.code()) << c.what;
        EXPECT_EQ(result.localizedFailureReason(), c.reason) << c.what;
        EXPECT_EQ(result.underlyingError(), c.failure) << c.what;
    }
}

TEST_F(VLLoginViewModelTest, TheCodeSignsTheAccountIn)
{
    // The one-time password makes this server account ask for a code, which the fixture's account
    // does not.
    dotCom.addUser({.login = QStringLiteral("monalisa"),
                    .password = password,
                    .token = QStringLiteral("token-of-monalisa"),
                    .oneTimePassword = QStringLiteral("123456")});
    auto model = VLTwoFactorAuthenticationViewModel::create(
        APIUser::userWithRawLogin(QStringLiteral("monalisa"), APIServer::dotComServer()), password, 1, users);
    // Six digits, so the command is enabled and the refusal comes from the server.
    model->authenticationCode().set(QStringLiteral("654321"));
    Error error;
    EXPECT_TRUE(valuesOf(model->authenticateCommand().execute(), &error).empty());
    EXPECT_EQ(error.localizedFailureReason(),
              QStringLiteral("The code entered is either expired or incorrect. Please try again."));
    // The same sheet is used again: a refused code leaves the command ready for another try. The
    // error variable may still hold the first refusal, but it is printed only if this attempt
    // fails.
    model->authenticationCode().set(QStringLiteral("123456"));
    EXPECT_EQ(valuesOf(model->authenticateCommand().execute(), &error).size(), 1u)
        << qrv_description(error).toStdString();
    EXPECT_TRUE(users->clientsByServer().contains(APIServer::dotComServer()));
}
