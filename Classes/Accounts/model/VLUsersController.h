#pragma once

#include "Accounts/VLClient.h"
#include "Accounts/VLSSHKeySetUp.h"
#include "Keychain/VLKeychainItems.h"
#include "Reactive/Property.h"
#include "SavedState/VLPersistentStateManager.h"
#include "UserDefaults.h"

#include <QMap>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

extern const QString VLUsersControllerErrorDomain;  // "VLUsersControllerErrorDomain"
enum VLUsersControllerErrorCode {
    // An account has no usable stored token or password.
    VLUsersControllerErrorSavedCredentialsInvalid = 666,
    // An automatic sign-in failed other than by a connection failure; the underlying error ended it.
    VLUsersControllerErrorAutomaticLogInFailed = 667,
    // A keychain call failed; the description is the keyring's message.
    VLUsersControllerErrorSecurityError = 668,
};
// The user-information key of the API user (an APIUserPtr) whose automatic sign-in failed.
extern const QString VLUsersControllerUserKey;  // "VLUsersControllerUserKey"

using VLLoginErrorsByServer = QMap<APIServer, Error>;

// The scope sets a sign-in asks for: the full set, and the set without writing public keys for a
// server that refuses the full one.
constexpr APIAuthorizationScopes VLUsersControllerFullScopes = APIAuthorizationScopeUser
    | APIAuthorizationScopeRepository | APIAuthorizationScopeOrganization
    | APIAuthorizationScopePublicKeyWrite;  // 2376
constexpr APIAuthorizationScopes VLUsersControllerReducedScopes =
    APIAuthorizationScopeUser | APIAuthorizationScopeRepository | APIAuthorizationScopeOrganization;  // 328

// A token item's protection space: the server "<host>/mac", the HTTPS port of the account's server
// (443 unless its address names another), protocol "https".
struct VLProtectionSpace {
    QString host;
    int port = VLKeychainItems::defaultHTTPSPort;
    QString protocol = VLKeychainItems::protectionSpaceProtocol();
};

// The one registry of signed-in accounts: at most one per server, each with its authenticated
// VLClient in clientsByServer, through which every request made for the account goes.
//
// It signs accounts in with a password (and a one-time code) or through the browser, signs every
// stored account in again at start from its token (a stored password is exchanged for a token
// once), signs accounts out and records why an automatic sign-in failed. Each account's token and
// SSH key passphrase live in the keychain (VLKeychainItems), the account itself in the state store,
// and its SSH access is set up through the SSH key manager.
//
// Threads: both maps are guarded by one recursive lock, read as copies, and announced (their
// values() signals) on the thread that changed them while the lock is held. Interactive sign-ins
// deliver on the main thread; automatic sign-in delivers wherever the server's answer, the keychain
// or the SSH set-up finished, so observers move to the main thread themselves.
//
// Secrets: tokens, passwords and passphrases go to the keychain and the server only, never into a
// log line or an error.
class VLUsersController : public std::enable_shared_from_this<VLUsersController> {
    struct Private {};

public:
    // What the registry uses of the world; the program's comes from standardEnvironment().
    struct Environment {
        std::shared_ptr<VLPersistentStateManager> stateManager;
        // Where the migration marks are kept.
        std::shared_ptr<UserDefaults> userDefaults;
        // Whether keychain operations run; when false they store, find and delete nothing.
        bool saveUserCredentials = true;
        // Whether unit tests run: only then may automatic sign-in take its account from the
        // USERNAME and TOKEN variables (useTestCredentials).
        bool runningUnitTests = false;
        // Makes the SSH key manager of an account; without one, sign-ins and sign-outs leave SSH
        // alone.
        VLSSHKeySetUpFactory sshKeySetUp;
        // The program's registration with the hosting service, and its web page sent with password
        // sign-ins.
        QString clientID;
        QString clientSecret;
        QUrl authorizationNoteURL;
    };
    // The shared state store and preferences; the registration from the preferences
    // ("VLAPIClientIdentifier", "VLAPIClientSecret", "VLAuthorizationNoteURL"); the git engine's SSH
    // key manager; keychain operations off while the variable RUNNING_UNIT_TESTS is set.
    static Environment standardEnvironment();

    // The registry of the process, made on first use. Making it sets the API client's user agent
    // "VantrelMac/<version>" and the program's client identifier and secret.
    static std::shared_ptr<VLUsersController> sharedUsersController();
    // A registry of its own (tests); it sets the API client's class-wide values in the same way.
    static std::shared_ptr<VLUsersController> create(Environment environment);

    VLUsersController(Private, Environment environment);
    VLUsersController(const VLUsersController &) = delete;
    VLUsersController &operator=(const VLUsersController &) = delete;

    // ---- Class-wide values

    // The computer's host name.
    static QString authorizationNote();
    QUrl authorizationNoteURL() const { return environment.authorizationNoteURL; }
    // SHA-256 of the machine's serial number as 64 lower-case hexadecimal digits, worked out once;
    // the host name when the machine has none.
    static QString authorizationFingerprint();
    // The same for a given serial number (none: the host name).
    static QString fingerprintForSerialNumber(const std::optional<QByteArray> &serialNumber);

    // ---- Observable state

    VLClientsByServer clientsByServer() const;
    // The current map, then every change.
    rx::Signal<VLClientsByServer> clientsByServerValues() const { return clients.values(); }
    VLLoginErrorsByServer lastAutomaticLoginErrorByServer() const;
    rx::Signal<VLLoginErrorsByServer> lastAutomaticLoginErrorByServerValues() const { return loginErrors.values(); }

    // The client to ask the server with, once its account's sign-in has settled: the signed-in
    // account's client; null (ask without signing in) when the state store holds no account of the
    // server or its last automatic sign-in failed. Sends that one value and completes; sends nothing
    // while a stored account of the server is still signing in.
    rx::Signal<VLClientPtr> settledClientForServer(const APIServer &server) const;

    bool saveUserCredentials() const { return saving.load(); }
    bool useTestCredentials() const { return testCredentials.load(); }
    // Has an effect only while unit tests run.
    void setUseTestCredentials(bool use);

    // ---- Signing in and out

    // YES for the public service; otherwise whether the server's metadata says it takes passwords.
    // YES when the server has no metadata (404) or cannot be reached at all; any other failure (an
    // answer that refuses the request, a refused certificate) fails with the API client's error, so
    // that no password goes to such a server on a guess.
    rx::Signal<bool> serverSupportsPasswordAuthentication(const APIServer &server) const;
    // Signs in with the user's raw login and the password (and the one-time code, when given); a
    // refused full scope set is asked again with the reduced one. Started at once, replayed to
    // every subscriber, delivered on the main thread. Sends the signed-in user.
    rx::Signal<APIUserPtr> logInWithUser(const APIUserPtr &user, const QString &password,
                                         const QString &oneTimePassword);
    // Signs in through the browser (APIBrowserSignIn). Started at once, replayed, main thread.
    rx::Signal<APIUserPtr> logInToServer(const APIServer &server);
    // Fetches the client's user, stores the token when saving, registers the client and adds the
    // user to the state store; sends the client's user (merged with the fetched values). Shared:
    // starts with the first subscriber and replays to later ones.
    rx::Signal<APIUserPtr> fetchAndAddUserWithClient(const VLClientPtr &client, bool savingCredentials);
    // One sign-in signal per stored account (the caller merges them, so they run at once). Starts on
    // a background scheduler.
    rx::Signal<rx::Signal<APIUserPtr>> logInAllUsersFromCredentialStorage();
    // Removes the account's key from the SSH agent, deletes its keychain items, unregisters its
    // client and has the state store forget its server's user and organizations. Starts on a
    // background scheduler; the caller moves its events to the main thread itself.
    rx::Signal<rx::Unit> logOutUser(const APIUserConstPtr &user);
    rx::Signal<rx::Unit> logOutAllUsers();

    // ---- Keychain items

    VLProtectionSpace protectionSpaceForServer(const APIServer &server) const;
    // Stores the client's user's raw login and token as the default credential of its server's
    // space.
    void saveCredentialsWithClient(const VLClientPtr &client);
    // The default credential of the user's server's space; none when not saving or none stored.
    std::optional<VLKeychainCredential> credentialsForUser(const APIUserConstPtr &user) const;
    void removeKeychainItemForUser(const APIUserConstPtr &user);
    QString SSHServiceNameWithUser(const APIUserConstPtr &user) const;
    // The account's SSH key passphrase; null (with error 668 when asked, also for a missing item)
    // when there is none. Null without an error when not saving.
    QString SSHKeyPassphraseWithUser(const APIUserConstPtr &user, Error *error = nullptr) const;
    // Replaces the account's passphrase item. True without storing anything when not saving.
    bool saveSSHKeyPassphraseWithUser(const APIUserConstPtr &user, const QString &passphrase, Error *error = nullptr);
    void removeSSHKeyPassphraseItemForUser(const APIUserConstPtr &user);
    // Error 668 described by the keyring's message (no description without one).
    static Error errorFromSecurityStatus(const QString &message);

    // ---- Migration marks

    // "hasMigratedToToken.<API host>.<raw login>"
    static QString hasMigratedUserDefaultsKeyWithUser(const APIUserConstPtr &user);
    bool hasUserMigratedToToken(const APIUserConstPtr &user) const;
    void setHasMigratedToToken(bool migrated, const APIUserConstPtr &user);

private:
    rx::Signal<APIUserPtr> logInWithUserScopes(const APIUserPtr &user, const QString &password,
                                               const QString &oneTimePassword, APIAuthorizationScopes scopes);
    rx::Signal<APIUserConstPtr> addAuthenticatedClient(const VLClientPtr &client);
    rx::Signal<APIUserPtr> logInStoredUser(const APIUserConstPtr &storedUser);
    rx::Signal<VLClientPtr> migrateUserToTokenIfNeeded(const APIUserPtr &user);
    rx::Signal<APIUserPtr> logInUserFromCredentialStorage(const APIUserPtr &user);
    // Records why an automatic sign-in of the user failed; gives the error to fail with, or the null
    // error when the sign-in ends quietly (a connection failure).
    Error logInErrorWithError(const Error &error, const APIUserConstPtr &user);
    template <class T>
    rx::Signal<T> logInErrorSignalWithError(const Error &error, const APIUserConstPtr &user)
    {
        const Error failure = logInErrorWithError(error, user);
        return failure.isNull() ? rx::Signal<T>::empty() : rx::Signal<T>::error(failure);
    }
    void setLastAutomaticLoginError(const Error &error, const APIServer &server);
    void addClient(const VLClientPtr &client, const APIServer &server);
    void removeClientForServer(const APIServer &server);
    QString overrideUsername() const;
    QString overrideToken() const;
    Error savedCredentialsInvalidError(const APIUserConstPtr &user) const;

    const Environment environment;
    std::atomic<bool> saving;
    std::atomic<bool> testCredentials{false};
    // Where sign-outs and the automatic sign-in start, so their keychain calls (which wait on the
    // session bus) never run on the main thread.
    const rx::SchedulerPtr keychainScheduler;

    mutable std::recursive_mutex mutex;
    rx::Property<VLClientsByServer> clients;
    rx::Property<VLLoginErrorsByServer> loginErrors;
};

using VLUsersControllerPtr = std::shared_ptr<VLUsersController>;

Q_DECLARE_METATYPE(APIUserPtr)
