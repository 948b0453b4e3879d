/*
 * Signs accounts in and out, keeps one authenticated client and one login error per server, and
 * keeps tokens and SSH key passphrases in the keychain. Password and browser sign-in, as well as
 * automatic sign-in, end in fetchAndAddUserWithClient, which proves the token by fetching the
 * user, then hands over to addAuthenticatedClient for SSH setup, the client map and the state
 * manager. Automatic sign-in first turns a stored password into a token, then reads that token
 * back. The mutex guards the client and error maps; the saving flag turns the keychain methods
 * into no-ops.
 */
#include "VLUsersController.h"

#include "Reactive/Combine.h"

#include "APIBrowserSignIn.h"
#include "Extensions/VLApplicationFolders.h"
#include "Bundle.h"
#include "Extensions/VLSignalExtensions.h"
#include "Accounts/VLSSHKeyManagerSetUp.h"
#include "Keychain/VLKeychainServiceNames.h"
#include "QRVErrorExtensions.h"
#include "SavedState/VLUserDefaults.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSysInfo>

const QString VLUsersControllerErrorDomain = QStringLiteral("VLUsersControllerErrorDomain");
// The key under which logInErrorWithError puts the user into the error's user info, so that a
// receiver of the recorded failure can tell whose sign-in it was.
const QString VLUsersControllerUserKey = QStringLiteral("VLUsersControllerUserKey");

namespace {

// These three names are looked up through configurationValue, so each can be overridden by a
// preference and otherwise comes from the shipped defaults.
const QString clientIDKey = QStringLiteral("VLAPIClientIdentifier");
const QString clientSecretKey = QStringLiteral("VLAPIClientSecret");
const QString authorizationNoteURLKey = QStringLiteral("VLAuthorizationNoteURL");

// The program's configuration value: the user's preference, else the value the program ships.
QString configurationValue(const UserDefaults &defaults, const QString &key)
{
    // An empty preference counts as unset, so clearing a value in the preferences brings the
    // shipped one back rather than giving an empty client ID or secret.
    const QString value = defaults.stringForKey(key);
    return value.isEmpty() ? VLUserDefaults::defaultPreferences().value(key).toString() : value;
}

// The machine's serial number, the same on every run: the firmware's when it can be read, else the
// machine identity the system keeps.
std::optional<QByteArray> machineSerialNumber()
{
    // The first file that opens and holds more than white space wins. The firmware serial is
    // normally readable by root alone, so an ordinary process usually falls through to the
    // machine-id file. The trimming matters because the bytes are hashed as they are: a trailing
    // newline would give another fingerprint.
    for (const char *path : {"/sys/class/dmi/id/product_serial", "/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray serial = file.readAll().trimmed();
        if (!serial.isEmpty())
            return serial;
    }
    return std::nullopt;
}

// The account name of an SSH key passphrase item: the raw login, else the login.
QString passphraseAccount(const APIUser &user)
{
    return user.rawLogin().isEmpty() ? user.login() : user.rawLogin();
}

QString itemNotFoundMessage()
{
    return QStringLiteral("The item could not be found in the keyring.");
}

}  // namespace

// ---- Making

VLUsersController::Environment VLUsersController::standardEnvironment()
{
    // The order counts here: the user defaults must be set before configurationValue dereferences
    // them, and runningUnitTests before saveUserCredentials, which is its opposite. Under unit
    // tests the keychain therefore stays untouched unless a caller makes its own environment.
    Environment environment;
    environment.stateManager = VLPersistentStateManager::sharedStateManager();
    environment.userDefaults = UserDefaults::standardUserDefaults();
    environment.runningUnitTests = VLApplicationFolders::isRunningUnitTests();
    environment.saveUserCredentials = !environment.runningUnitTests;
    environment.clientID = configurationValue(*environment.userDefaults, clientIDKey);
    environment.clientSecret = configurationValue(*environment.userDefaults, clientSecretKey);
    environment.authorizationNoteURL = QUrl(configurationValue(*environment.userDefaults, authorizationNoteURLKey));
    environment.sshKeySetUp = VLSSHKeyManagerSetUp::factory();
    return environment;
}

std::shared_ptr<VLUsersController> VLUsersController::sharedUsersController()
{
    // A function-local static is initialized once even when several threads arrive together, and
    // it holds a reference, so the shared controller lives until the program ends.
    static const std::shared_ptr<VLUsersController> shared = create(standardEnvironment());
    return shared;
}

std::shared_ptr<VLUsersController> VLUsersController::create(Environment environment)
{
    // Instances must be owned by a shared_ptr: the sign-in and sign-out methods call
    // shared_from_this() to keep the controller alive while their signals run, and that throws for
    // an object made in another way.
    return std::make_shared<VLUsersController>(Private(), std::move(environment));
}

// The saving flag is read from the member and not from the parameter, which has been moved from by
// then. It is a separate value because logInAllUsersFromCredentialStorage can switch it off later.
// The user agent and client ID are set on APIClient as a class, not on one client, so they are in
// place before this controller makes a client.
VLUsersController::VLUsersController(Private, Environment environmentValue)
    : environment(std::move(environmentValue)), saving(environment.saveUserCredentials),
      keychainScheduler(rx::Scheduler::create(vl::DispatchPriority::Default,
                                              vl::bundleIdentifier() + QStringLiteral(".VLUsersController.keychain")))
{
    VL_ASSERT(environment.stateManager != nullptr);
    VL_ASSERT(environment.userDefaults != nullptr);
    APIClient::setUserAgent(QStringLiteral("VantrelMac/%1").arg(vl::bundleVersion()));
    APIClient::setClientID(environment.clientID, environment.clientSecret);
}

// ---- Class-wide values

QString VLUsersController::authorizationNote()
{
    return QSysInfo::machineHostName();
}

QString VLUsersController::authorizationFingerprint()
{
    // Worked out once per run and then reused, so the files are not read again for each sign-in.
    static const QString fingerprint = fingerprintForSerialNumber(machineSerialNumber());
    return fingerprint;
}

QString VLUsersController::fingerprintForSerialNumber(const std::optional<QByteArray> &serialNumber)
{
    // With a serial number the result is the 64 hexadecimal digits of its SHA-256 hash, so the
    // serial itself is not sent. Without one it is the host name, which changes when the machine
    // is renamed.
    if (!serialNumber)
        return authorizationNote();
    return QString::fromLatin1(QCryptographicHash::hash(*serialNumber, QCryptographicHash::Sha256).toHex());
}

// ---- Observable state

VLClientsByServer VLUsersController::clientsByServer() const
{
    // The caller gets a copy taken under the lock; later sign-ins and sign-outs do not show in it.
    std::lock_guard lock(mutex);
    return clients.get();
}

VLLoginErrorsByServer VLUsersController::lastAutomaticLoginErrorByServer() const
{
    std::lock_guard lock(mutex);
    return loginErrors.get();
}

void VLUsersController::setUseTestCredentials(bool use)
{
    // Only switching on is refused outside unit tests; switching off goes through everywhere.
    if (use && !environment.runningUnitTests) {
        VL_LOG(QStringLiteral("Test credentials are used only while unit tests run"));
        return;
    }
    testCredentials.store(use);
}

// Records a failure for the server, or clears it when the error is null. A new error with the same
// domain and code as the stored one is dropped, so observers are not told twice: if a connection
// failure is stored and another arrives with a different message, the first stays. A null error
// passes that check and removes the entry.
void VLUsersController::setLastAutomaticLoginError(const Error &error, const APIServer &server)
{
    std::lock_guard lock(mutex);
    VLLoginErrorsByServer errors = loginErrors.get();
    const auto existing = errors.constFind(server);
    const Error stored = existing == errors.constEnd() ? Error() : existing.value();
    if (stored == error)
        return;
    if (!stored.isNull() && !error.isNull() && stored.domain() == error.domain() && stored.code() == error.code())
        return;
    if (error.isNull())
        errors.remove(server);
    else
        errors.insert(server, error);
    loginErrors.set(errors);
}

void VLUsersController::addClient(const VLClientPtr &client, const APIServer &server)
{
    // Reading, changing and setting the map happen under one lock; otherwise two sign-ins ending
    // together could each start from the same map and one client would be lost. The map is keyed
    // by server, so a second client for a server replaces the first.
    std::lock_guard lock(mutex);
    VLClientsByServer map = clients.get();
    map.insert(server, client);
    clients.set(map);
}

void VLUsersController::removeClientForServer(const APIServer &server)
{
    std::lock_guard lock(mutex);
    VLClientsByServer map = clients.get();
    map.remove(server);
    clients.set(map);
}

rx::Signal<VLClientPtr> VLUsersController::settledClientForServer(const APIServer &server) const
{
    using Settled = std::optional<VLClientPtr>;
    // Waits until the outcome for the server is known, then gives one value and ends. A client
    // wins, even over a recorded error. No stored user, or a recorded error, gives a null client.
    // A stored user with neither client nor error means that sign-in is still under way: the map
    // gives nullopt, the filter drops it, and the signal waits for the next change.
    return rx::combineLatest(environment.stateManager->usersByServerSignal(), clients.values(), loginErrors.values())
        .map([server](const std::tuple<VLUsersByServer, VLClientsByServer, VLLoginErrorsByServer> &state) -> Settled {
            const auto &[users, signedIn, failures] = state;
            if (const VLClientPtr client = signedIn.value(server))
                return client;
            if (!users.contains(server) || !failures.value(server).isNull())
                return VLClientPtr();
            return std::nullopt;
        })
        .filter([](const Settled &settled) { return settled.has_value(); })
        .map([](const Settled &settled) { return *settled; })
        .take(1);
}

// ---- Signing in

rx::Signal<bool> VLUsersController::serverSupportsPasswordAuthentication(const APIServer &server) const
{
    // The public service is answered with true without a request; only an Enterprise server is
    // asked for its metadata.
    if (!server.isEnterprise())
        return rx::Signal<bool>::just(true);
    const auto client = APIClient::unauthenticatedClient<VLClient>(server);
    return client->fetchMetadata()
        .map([](const APIServerMetadataPtr &metadata) { return metadata->supportsPasswordAuthentication(); })
        .catchError([server](const Error &error) {
            VL_LOG(QStringLiteral("Error fetching metadata for server %1: %2")
                       .arg(server.description(), qrv_description(error)));
            // A server too old to have metadata answers 404 (or something that is no metadata), and
            // one that cannot be reached takes no password either way: both sign in with a password
            // as before. A server that refused the request, or whose certificate was refused, gets
            // no password on a guess.
            const bool answered = error.userInfo().contains(APIClientErrorHTTPStatusCodeKey);
            // A missing status reads as 0, so the separate flag tells "no answer" from an answer.
            // A connection failure without a status gives true, and so does one with 404; one with
            // 401 gives false here and the error is passed on.
            const int status = error.userInfoValue(APIClientErrorHTTPStatusCodeKey).toInt();
            const bool noMetadata = error.domain() == APIClientErrorDomain
                && ((error.code() == APIClientErrorConnectionFailed && (!answered || status == 404))
                    || error.code() == APIClientErrorJSONParsingFailed);
            if (noMetadata)
                return rx::Signal<bool>::just(true);
            return rx::Signal<bool>::error(error);
        });
}

// Asks for the full scopes first and falls back to the reduced ones when the server turns the
// request down. The password may be empty but not null.
rx::Signal<APIUserPtr> VLUsersController::logInWithUser(const APIUserPtr &user, const QString &password,
                                                        const QString &oneTimePassword)
{
    VL_ASSERT(user != nullptr);
    VL_ASSERT(!password.isNull());
    auto self = shared_from_this();
    // The client gets a user of its own: the caller's object is not changed from another thread.
    const auto signingIn = user->copyAs<APIUser>();
    const bool enterprise = user->server().isEnterprise();
    const auto signal =
        logInWithUserScopes(signingIn, password, oneTimePassword, VLUsersControllerFullScopes)
            .catchError([self, signingIn, password, oneTimePassword, enterprise](const Error &error) {
                // On the public service only a failed service request leads to the second attempt;
                // on an Enterprise server any error of the API client's domain does. Errors of
                // other domains are passed on. The second attempt sends the same password and
                // one-time password.
                const bool retry = error.domain() == APIClientErrorDomain
                    && (error.code() == APIClientErrorServiceRequestFailed || enterprise);
                if (!retry)
                    return rx::Signal<APIUserPtr>::error(error);
                return self->logInWithUserScopes(signingIn, password, oneTimePassword, VLUsersControllerReducedScopes);
            });
    return vl_ensureDeliveryOnMainThread(signal).replay();
}

rx::Signal<APIUserPtr> VLUsersController::logInWithUserScopes(const APIUserPtr &user, const QString &password,
                                                              const QString &oneTimePassword,
                                                              APIAuthorizationScopes scopes)
{
    auto self = shared_from_this();
    // The token is new, so it is saved to the keychain (the true argument). The note and
    // fingerprint describe this machine to the server.
    return APIClient::signIn<VLClient>(user, password, oneTimePassword, scopes, authorizationNote(),
                                       authorizationNoteURL(), authorizationFingerprint())
        .flattenMap([self](const VLClientPtr &client) { return self->fetchAndAddUserWithClient(client, true); });
}

rx::Signal<APIUserPtr> VLUsersController::logInToServer(const APIServer &server)
{
    VL_LOG(QStringLiteral("Initiating web flow for logging in to %1").arg(server.description()));
    auto self = shared_from_this();
    // Unlike the password path this one has no second attempt with reduced scopes: a failure in
    // the browser flow goes straight to the caller.
    const auto signal =
        APIBrowserSignIn::signInToServerUsingWebBrowser<VLClient>(server, VLUsersControllerFullScopes)
            .flattenMap([self](const VLClientPtr &client) { return self->fetchAndAddUserWithClient(client, true); });
    return vl_ensureDeliveryOnMainThread(signal).replay();
}

// The common end of the sign-in paths. Pass true for savingCredentials when the token is new, and
// false when it came from the keychain or the test environment. The client must already be
// authenticated.
rx::Signal<APIUserPtr> VLUsersController::fetchAndAddUserWithClient(const VLClientPtr &client, bool savingCredentials)
{
    VL_ASSERT(client != nullptr);
    VL_ASSERT(client->isAuthenticated());
    auto self = shared_from_this();
    return client->fetchUserInfo()
        .flattenMap([self, client, savingCredentials](const APIUserPtr &fetched) {
            // Nothing is stored until the fetch has succeeded, so a token the server rejects does
            // not overwrite a saved one.
            if (savingCredentials)
                self->saveCredentialsWithClient(client);
            const APIUserPtr user = client->user();
            // The fetched values are merged into the client's own user object, so the client and
            // the user handed to the state manager stay one object. Then the old error is cleared,
            // which makes settledClientForServer wait for the client instead of reporting a
            // failure. The mark tells later runs that the keychain holds a token and no password.
            user->mergeValuesFromModel(*fetched);
            self->setLastAutomaticLoginError(Error(), user->server());
            self->setHasMigratedToToken(true, user);
            return self->addAuthenticatedClient(client).then([user] { return rx::Signal<APIUserPtr>::just(user); });
        })
        .doError([](const Error &error) { VL_LOG(QStringLiteral("Error logging in: %1").arg(qrv_description(error))); })
        .replayLazily();
}

rx::Signal<APIUserConstPtr> VLUsersController::addAuthenticatedClient(const VLClientPtr &client)
{
    auto self = shared_from_this();
    // Deferred, so the keychain is read and the maps are changed on subscription, not when the
    // signal is made.
    return rx::Signal<APIUserConstPtr>::defer([self, client] {
        const APIUserPtr user = client->user();
        rx::Signal<rx::Unit> sshSetUp = rx::Signal<rx::Unit>::empty();
        if (self->saveUserCredentials()) {
            // A passphrase already in the keychain is kept, so signing in with a new token does
            // not replace it. Only when there is none does the token become the passphrase. A
            // failure to store it is logged and the sign-in goes on with the value in hand.
            QString passphrase = self->SSHKeyPassphraseWithUser(user);
            if (passphrase.isEmpty()) {
                passphrase = client->token();
                Error error;
                if (!self->saveSSHKeyPassphraseWithUser(user, passphrase, &error))
                    VL_LOG(QStringLiteral("Error saving SSH key passphrase: %1").arg(qrv_description(error)));
            }
            if (self->environment.sshKeySetUp) {
                // SSH setup is a side task: its values are ignored and its failure is logged and
                // turned into an empty signal, so the steps below still run and the user is signed
                // in.
                sshSetUp =
                    self->environment.sshKeySetUp(client, passphrase)
                        ->ensurePublicKeysAreSetUp()
                        .ignoreValues()
                        .catchError([user](const Error &error) {
                            VL_LOG(QStringLiteral("Failed to ensure public keys are set up for user: %1\nerror: %2")
                                       .arg(user->login(), qrv_description(error)));
                            return rx::Signal<rx::Unit>::empty();
                        });
            }
        }
        return sshSetUp.then([self, client, user] {
            // The client goes in before the user, so whoever reacts to the added user can already
            // find the client for that server.
            self->addClient(client, user->server());
            return self->environment.stateManager->addUser(user);
        });
    });
}

// ---- Automatic sign-in

rx::Signal<rx::Signal<APIUserPtr>> VLUsersController::logInAllUsersFromCredentialStorage()
{
    // Gives a signal of signals, one inner signal per stored user, so that one account's failure
    // ends only its own sign-in and not those of the others.
    auto self = shared_from_this();
    // The keychain is read as the sign-ins are made: not on the caller's (main) thread.
    return rx::Signal<rx::Signal<APIUserPtr>>::defer([self] {
               if (self->useTestCredentials()) {
                   // With saving off, the keychain methods return early, so the test account
                   // neither reads nor changes real items. Nothing in this method switches it back
                   // on. An empty token ends in the missing-details error without a request.
                   self->saving.store(false);
                   const QString token = self->overrideToken();
                   const auto user = APIUser::userWithRawLogin(self->overrideUsername(), APIServer::dotComServer());
                   if (token.isEmpty())
                       return rx::Signal<rx::Signal<APIUserPtr>>::just(
                           rx::Signal<APIUserPtr>::error(self->savedCredentialsInvalidError(user)));
                   const auto client = APIClient::authenticatedClient<VLClient>(user, token);
                   return rx::Signal<rx::Signal<APIUserPtr>>::just(self->fetchAndAddUserWithClient(client, false));
               }
               // Only the users stored at this moment are taken. Without take(1), each user added
               // by a sign-in would change the stored users and start another round of sign-ins.
               return self->environment.stateManager->usersByServerSignal().take(1).flattenMap(
                   [self](const VLUsersByServer &users) {
                       std::vector<rx::Signal<APIUserPtr>> signIns;
                       for (const APIUserConstPtr &user : users) {
                           if (user)
                               signIns.push_back(self->logInStoredUser(user));
                       }
                       return rx::Signal<rx::Signal<APIUserPtr>>::fromValues(std::move(signIns));
                   });
           })
        .subscribeOn(keychainScheduler);
}

rx::Signal<APIUserPtr> VLUsersController::logInStoredUser(const APIUserConstPtr &storedUser)
{
    auto self = shared_from_this();
    const auto user = storedUser->copyAs<APIUser>();
    // The keychain account and the migration mark are both built from the raw login, so a user
    // stored without one gets the login instead. This is done on a copy, since the stored user is
    // shared and const.
    if (user->rawLogin().isEmpty())
        user->setRawLogin(user->login());
    // The steps depend on their order: migration gives a client holding a new token, the token is
    // saved, and only then is the keychain read again. For a user already migrated the first
    // signal is empty and the reading starts at once. If migration fails, the last step does not
    // run.
    return migrateUserToTokenIfNeeded(user)
        .doNext([self](const VLClientPtr &client) { self->saveCredentialsWithClient(client); })
        .then([self, user] { return self->logInUserFromCredentialStorage(user); });
}

// Exchanges a stored password for a token. Gives the new client, or completes empty when the
// user's mark is already set.
rx::Signal<VLClientPtr> VLUsersController::migrateUserToTokenIfNeeded(const APIUserPtr &user)
{
    if (hasUserMigratedToToken(user))
        return rx::Signal<VLClientPtr>::empty();
    const auto credential = credentialsForUser(user);
    if (!credential || credential->password.isEmpty())
        return rx::Signal<VLClientPtr>::error(savedCredentialsInvalidError(user));
    Error error;
    // The password is kept as the SSH key passphrase before the token takes its place in the
    // credential item. Otherwise addAuthenticatedClient would find no passphrase and use the
    // token, which a key protected by the old password would not accept.
    if (!saveSSHKeyPassphraseWithUser(user, credential->password, &error))
        return rx::Signal<VLClientPtr>::error(error);
    auto self = shared_from_this();
    return APIClient::signIn<VLClient>(user, credential->password, QString(), VLUsersControllerFullScopes,
                                       authorizationNote(), authorizationNoteURL(), authorizationFingerprint())
        .catchError(
            [self, user](const Error &failure) { return self->logInErrorSignalWithError<VLClientPtr>(failure, user); });
}

rx::Signal<APIUserPtr> VLUsersController::logInUserFromCredentialStorage(const APIUserPtr &user)
{
    auto self = shared_from_this();
    // The keychain is read and a new client made inside the defer, so the retry repeats the whole
    // attempt instead of replaying the first failure. With retry(1) there are at most two
    // attempts, and the error is recorded only after both have failed.
    return rx::Signal<APIUserPtr>::defer([self, user] {
               const auto credential = self->credentialsForUser(user);
               if (!credential || credential->user.isEmpty() || credential->password.isEmpty())
                   return rx::Signal<APIUserPtr>::error(self->savedCredentialsInvalidError(user));
               const auto client = APIClient::authenticatedClient<VLClient>(user, credential->password);
               return self->fetchAndAddUserWithClient(client, false);
           })
        .retry(1)
        .catchError(
            [self, user](const Error &error) { return self->logInErrorSignalWithError<APIUserPtr>(error, user); })
        .replayLazily();
}

// Records why an automatic sign-in failed. A connection failure is stored unchanged and a null
// error is returned, which sets it apart from a real refusal. Anything else is stored wrapped,
// with the cause as its underlying error, while the bare cause is returned. The wrappers share one
// domain and code, so a second refusal for a server leaves the first one stored.
Error VLUsersController::logInErrorWithError(const Error &error, const APIUserConstPtr &user)
{
    if (error.domain() == APIClientErrorDomain && error.code() == APIClientErrorConnectionFailed) {
        setLastAutomaticLoginError(error, user->server());
        return Error();
    }
    const QString webURL = user->server().baseWebURL().toString();
    const Error failure = qrv_errorWithDomain(
        VLUsersControllerErrorDomain, VLUsersControllerErrorAutomaticLogInFailed,
        {{ErrorLocalizedDescriptionKey, QStringLiteral("Automatic Login Failed")},
         {ErrorLocalizedFailureReasonKey,
          QStringLiteral("We were unable to automatically log you in to\n%1.\n\nPlease try logging in again.")
              .arg(webURL)},
         {ErrorUnderlyingErrorKey, QVariant::fromValue(error)},
         {VLUsersControllerUserKey, QVariant::fromValue(std::const_pointer_cast<APIUser>(user))}});
    setLastAutomaticLoginError(failure, user->server());
    return error;
}

// Only builds the error; recording it is left to logInErrorWithError, where it ends up as the
// underlying cause.
Error VLUsersController::savedCredentialsInvalidError(const APIUserConstPtr &user) const
{
    return qrv_errorWithDomain(
        VLUsersControllerErrorDomain, VLUsersControllerErrorSavedCredentialsInvalid,
        {{ErrorLocalizedDescriptionKey, QStringLiteral("Missing login details")},
         {ErrorLocalizedFailureReasonKey,
          QStringLiteral("We are unable to find your saved login details for %1. Please try logging in again.")
              .arg(user->server().baseWebURL().toString())}});
}

QString VLUsersController::overrideUsername() const
{
    // Outside unit tests the environment is not consulted and the result is a null string.
    return environment.runningUnitTests ? qEnvironmentVariable(VLEnvironmentUsernameKey) : QString();
}

QString VLUsersController::overrideToken() const
{
    return environment.runningUnitTests ? qEnvironmentVariable(VLEnvironmentTokenKey) : QString();
}

// ---- Signing out

rx::Signal<rx::Unit> VLUsersController::logOutUser(const APIUserConstPtr &user)
{
    VL_ASSERT(user != nullptr);
    auto self = shared_from_this();
    return rx::Signal<rx::Unit>::defer([self, user] {
               Error error;
               // The passphrase and the client are fetched first because removing the key from the
               // agent needs both, and the steps below delete them. If either is missing, the
               // agent step is skipped and the sign-out continues.
               const QString passphrase = self->SSHKeyPassphraseWithUser(user, &error);
               const VLClientPtr client = self->clientsByServer().value(user->server());
               rx::Signal<rx::Unit> agent = rx::Signal<rx::Unit>::empty();
               if (passphrase.isEmpty()) {
                   VL_LOG(QStringLiteral("Failed to fetch SSH key passphrase from keychain: %1")
                              .arg(qrv_description(error)));
               } else if (client && self->environment.sshKeySetUp) {
                   agent = self->environment.sshKeySetUp(client, passphrase)
                               ->removeKeyFromAgent()
                               .ignoreValues()
                               .catchError([](const Error &failure) {
                                   VL_LOG(QStringLiteral("Failed to remove SSH key from agent: %1")
                                              .arg(qrv_description(failure)));
                                   return rx::Signal<rx::Unit>::empty();
                               });
               }
               // Runs once the agent step has completed; that step's failures were turned into
               // completion above, so an agent that does not answer properly cannot keep the
               // credentials in place.
               return agent.then([self, user] {
                   self->removeKeychainItemForUser(user);
                   self->removeSSHKeyPassphraseItemForUser(user);
                   self->removeClientForServer(user->server());
                   return self->environment.stateManager->removeRepositoriesForServer(user->server());
               });
           })
        .subscribeOn(keychainScheduler);
}

rx::Signal<rx::Unit> VLUsersController::logOutAllUsers()
{
    auto self = shared_from_this();
    // Takes the stored users once, since signing out may change them while the sign-outs run.
    // These are merged, so one does not wait for the one before it.
    return environment.stateManager->usersByServerSignal().take(1).flattenMap([self](const VLUsersByServer &users) {
        std::vector<rx::Signal<rx::Unit>> signOuts;
        for (const APIUserConstPtr &user : users) {
            if (user)
                signOuts.push_back(self->logOutUser(user));
        }
        return rx::merge(std::move(signOuts));
    });
}

// ---- Keychain items

namespace {

// The host of a server's token item: the public service's accounts are kept under its web host, as
// git's credential prompt asks for them; an Enterprise server's under its API host.
QString protectionSpaceHost(const APIServer &server)
{
    return server.isEnterprise() ? server.apiEndpoint().host() : APIServer::dotComWebURL().host();
}

// The credential prompt hands the token to git only for HTTPS on this port.
int protectionSpacePort(const APIServer &server)
{
    // QUrl gives the argument only when the URL names no port: a server on port 8443 gives 8443,
    // one without a port gives the HTTPS default.
    return server.baseWebURL().port(VLKeychainItems::defaultHTTPSPort);
}

}  // namespace

VLProtectionSpace VLUsersController::protectionSpaceForServer(const APIServer &server) const
{
    // Host and port come from the same two helpers that saving, reading and removing use. Change
    // them together, or items stored earlier are no longer found.
    return VLProtectionSpace{VLServiceNameWithVantrelHost(protectionSpaceHost(server)), protectionSpacePort(server)};
}

void VLUsersController::saveCredentialsWithClient(const VLClientPtr &client)
{
    VL_ASSERT(client != nullptr);
    if (!saveUserCredentials())
        return;
    const APIUserPtr user = client->user();
    QString failure;
    // The item is stored under the raw login with the token as its password. A failure is only
    // logged: the user stays signed in for this run, but the next automatic sign-in will not find
    // the new token.
    if (!VLKeychainItems::saveDefaultCredential(protectionSpaceHost(user->server()),
                                                {user->rawLogin(), client->token()}, &failure,
                                                protectionSpacePort(user->server())))
        VL_LOG(QStringLiteral("Error saving credentials to keychain: %1").arg(failure));
}

std::optional<VLKeychainCredential> VLUsersController::credentialsForUser(const APIUserConstPtr &user) const
{
    VL_ASSERT(user != nullptr);
    if (!saveUserCredentials())
        return std::nullopt;
    QString failure;
    // The lookup is by host and port and not by login, so it relies on one account per server.
    // Callers get nullopt when saving is off.
    auto credential = VLKeychainItems::defaultCredential(protectionSpaceHost(user->server()), &failure,
                                                         protectionSpacePort(user->server()));
    if (!failure.isEmpty())
        VL_LOG(QStringLiteral("Error reading credentials from keychain: %1").arg(failure));
    return credential;
}

void VLUsersController::removeKeychainItemForUser(const APIUserConstPtr &user)
{
    // The item is removed by account name, so without a raw login there is nothing to look for.
    if (!saveUserCredentials() || !user || user->rawLogin().isEmpty())
        return;
    QString failure;
    if (!VLKeychainItems::removeCredential(protectionSpaceHost(user->server()), user->rawLogin(), &failure,
                                           protectionSpacePort(user->server())))
        VL_LOG(QStringLiteral("Error removing credentials from keychain: %1").arg(failure));
}

QString VLUsersController::SSHServiceNameWithUser(const APIUserConstPtr &user) const
{
    VL_ASSERT(user != nullptr);
    // Uses the web host, while the token item of an Enterprise server is kept under its API host.
    return VLSSHKeyPassphraseServiceNameWithHost(user->server().baseWebURL().host());
}

QString VLUsersController::SSHKeyPassphraseWithUser(const APIUserConstPtr &user, Error *error) const
{
    VL_ASSERT(user != nullptr);
    if (!saveUserCredentials())
        return QString();
    QString failure;
    const auto item =
        VLKeychainItems::genericPassword(SSHServiceNameWithUser(user), passphraseAccount(*user), &failure);
    if (!item) {
        // No item and no failure text means that the lookup worked but found nothing, so a message
        // is supplied. When saving is off the method returns earlier and leaves the error as it
        // was.
        if (error)
            *error = errorFromSecurityStatus(failure.isEmpty() ? itemNotFoundMessage() : failure);
        return QString();
    }
    // A null result means no item. An item whose password is null is given back as an empty,
    // non-null string to keep the two apart.
    return item->password.isNull() ? QStringLiteral("") : item->password;
}

bool VLUsersController::saveSSHKeyPassphraseWithUser(const APIUserConstPtr &user, const QString &passphrase,
                                                     Error *error)
{
    VL_ASSERT(user != nullptr);
    VL_ASSERT(!passphrase.isNull());
    if (!saveUserCredentials())
        return true;
    const QString service = SSHServiceNameWithUser(user);
    QString failure;
    // An old item is removed before the new one is saved; if the removal fails, nothing is saved
    // and its failure is the one reported. With saving off the method gives true, so callers go on
    // as if it had been stored.
    const bool saved = VLKeychainItems::removeGenericPassword(service, passphraseAccount(*user), &failure)
        && VLKeychainItems::saveGenericPassword(service, user->rawLogin(), passphrase, &failure);
    if (!saved && error)
        *error = errorFromSecurityStatus(failure);
    return saved;
}

void VLUsersController::removeSSHKeyPassphraseItemForUser(const APIUserConstPtr &user)
{
    if (!saveUserCredentials() || !user)
        return;
    QString failure;
    if (!VLKeychainItems::removeGenericPassword(SSHServiceNameWithUser(user), passphraseAccount(*user), &failure))
        VL_LOG(QStringLiteral("Error removing SSH key passphrase from keychain: %1").arg(failure));
}

Error VLUsersController::errorFromSecurityStatus(const QString &message)
{
    return qrv_errorWithDomain(VLUsersControllerErrorDomain, VLUsersControllerErrorSecurityError,
                               {{ErrorLocalizedDescriptionKey, message.isEmpty() ? QVariant() : QVariant(message)}});
}

// ---- Migration marks

QString VLUsersController::hasMigratedUserDefaultsKeyWithUser(const APIUserConstPtr &user)
{
    VL_ASSERT(user != nullptr);
    // A host named build and the raw login ann give "hasMigratedToToken.build.ann". If this format
    // changes, users already migrated look unmigrated, and their stored token would be sent as a
    // password.
    return QStringLiteral("hasMigratedToToken.%1.%2").arg(user->server().apiEndpoint().host(), user->rawLogin());
}

bool VLUsersController::hasUserMigratedToToken(const APIUserConstPtr &user) const
{
    return environment.userDefaults->boolForKey(hasMigratedUserDefaultsKeyWithUser(user));
}

void VLUsersController::setHasMigratedToToken(bool migrated, const APIUserConstPtr &user)
{
    environment.userDefaults->setBool(migrated, hasMigratedUserDefaultsKeyWithUser(user));
}
