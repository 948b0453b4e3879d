#pragma once

#include "Accounts/VLClient.h"
#include "APIServer.h"
#include "APIUser.h"
#include "Error.h"
#include "SavedState/VLPersistentState.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class VLPersistentStateManager;
class VLUsersController;

extern const QString VLLoginViewModelErrorDomain;  // "VLLoginViewModelErrorDomain"
// The delivery medium of the code (an integer: 0 text message, 1 authenticator app) of a
// VLLoginViewModelErrorTwoFactorAuthenticationRequired error.
extern const QString VLLoginViewModelErrorOneTimePasswordMediumKey;  // "VLLoginViewModelErrorOneTimePasswordMediumKey"

enum VLLoginViewModelErrorCode {
    VLLoginViewModelErrorLoginFailed = -1,
    VLLoginViewModelErrorRequestFailed = -2,
    // Kept for its number; no failure produces it.
    VLLoginViewModelErrorInvalidEnterpriseURL = -3,
    VLLoginViewModelErrorTwoFactorAuthenticationRequired = -4,
    // Its description is rich text with a link to the help article.
    VLLoginViewModelErrorUnsupportedEnterpriseServer = -5,
    VLLoginViewModelErrorClientOutOfDate = -6,
    VLLoginViewModelErrorTooManyAttempts = -7,
    VLLoginViewModelErrorPersonalAccessTokenUnsupported = -8,
    VLLoginViewModelErrorSecureConnectionFailed = -9,
    // A sign-in (with a password or through the browser) would have gone to a server address
    // without encryption ("http://"); nothing was sent.
    VLLoginViewModelErrorInsecureServerAddress = -10,
};

// The sign-in form of one panel of the Accounts pane: the login and password its fields edit, the
// command its button runs, and every sign-in failure turned into one error of
// VLLoginViewModelErrorDomain. The variants say which server a sign-in goes to and when signing in
// is possible; the base alone never enables it.
//
// Once the panel's server has a signed-in user and the global git identity (user.name and
// user.email) is entirely unset, the identity is filled from that user's profile.
//
// Main thread only; create() the variants.
class VLLoginViewModel : public rx::ViewModel, public std::enable_shared_from_this<VLLoginViewModel> {
public:
    struct Environment {
        std::shared_ptr<VLUsersController> usersController;
        std::shared_ptr<VLPersistentStateManager> stateManager;
        // Where the Enterprise address waits before its check (a background scheduler; tests use
        // virtual time).
        rx::SchedulerPtr checkScheduler;
        // The global git configuration: a read gives a null string for an absent key.
        std::function<rx::Signal<QString>(const QString &key)> readGlobalConfig;
        std::function<rx::Signal<rx::Unit>(const QString &value, const QString &key)> writeGlobalConfig;
    };
    // The shared registry and state store, a background scheduler, the user's global git
    // configuration.
    static Environment standardEnvironment();

    ~VLLoginViewModel() override;

    // The server the panel was made for (none for an Enterprise panel without any account).
    std::optional<APIServer> server() const { return initialServer; }
    const rx::Property<QString> &username() const { return usernameProperty; }
    const rx::Property<QString> &password() const { return passwordProperty; }
    const rx::Property<bool> &logInEnabled() const { return logInEnabledProperty; }
    bool isLogInEnabled() const { return logInEnabledProperty.get(); }
    // The user of the panel's kind that signed out during this run, which prefills the form.
    const rx::Property<APIUserConstPtr> &loggedInUser() const { return loggedInUserProperty; }
    // Where a sign-in goes; none while the panel has no usable server.
    const rx::Property<std::optional<APIServer>> &loginServer() const { return loginServerProperty; }
    // The signed-in users (current value, then every change), on the main thread.
    rx::Signal<VLUsersByServer> usersByServer() const { return usersSignal; }
    // The connected accounts (current value, then every change), on the main thread.
    rx::Signal<VLClientsByServer> clientsByServer() const { return clientsSignal; }
    // Signs in; fails with an error of VLLoginViewModelErrorDomain.
    const rx::Command<rx::Unit, APIUserPtr> &logInCommand() const { return *command; }

    // Deferred: signs the typed login in to loginServer with the typed password.
    virtual rx::Signal<APIUserPtr> logIn();
    // The failure as an error of VLLoginViewModelErrorDomain, with the failure as underlying error.
    virtual Error wrapLoginError(const Error &underlyingError);
    Error loginFailedErrorWithUserInfo(const QVariantMap &userInfo) const;
    // Fills the global user.name and user.email from the user when both are unset; never fails.
    rx::Signal<rx::Unit> updateGitConfigWithUser(const APIUserConstPtr &user) const;

protected:
    VLLoginViewModel(const std::optional<APIServer> &server, Environment environment);
    // The bindings of the base; a variant's create() runs it before its own.
    void setUpBindings();
    // An error with the recovery options "Try Again" (the command once more) and Cancel.
    Error errorWithTryAgain(int code, const QVariantMap &userInfo);
    std::weak_ptr<VLLoginViewModel> weakSelf() { return weak_from_this(); }

    const Environment world;
    const std::optional<APIServer> initialServer;
    rx::Property<QString> usernameProperty;
    rx::Property<QString> passwordProperty;
    rx::Property<bool> logInEnabledProperty{false};
    rx::Property<APIUserConstPtr> loggedInUserProperty;
    rx::Property<std::optional<APIServer>> loginServerProperty;
    rx::Signal<VLUsersByServer> usersSignal;
    rx::Signal<VLClientsByServer> clientsSignal;
    std::optional<rx::Command<rx::Unit, APIUserPtr>> command;
    rx::CompoundDisposable lifetime;
};

// The public service's panel: always its server, password sign-in only.
class VLDotComLoginViewModel : public VLLoginViewModel {
public:
    static std::shared_ptr<VLDotComLoginViewModel> create(const std::optional<APIServer> &server,
                                                          Environment environment = standardEnvironment());

protected:
    using VLLoginViewModel::VLLoginViewModel;
};

// An Enterprise server's panel: the user types the server's address; once the text has rested for
// 1.0 s the server is asked whether it takes passwords, and the sign-in then goes with login and
// password or through the browser.
//
// No sign-in goes to an "http://" address, neither with a password nor through the browser: it is
// refused with VLLoginViewModelErrorInsecureServerAddress before anything is sent. A server check
// that the server answered with a refusal enables no sign-in; its error is in serverCheckError
// until the address changes or the check runs again. A check that failed on the connection's
// security (a refused certificate) leaves only Sign In enabled, whose run fails with that error:
// the person is asked about the certificate when signing in, never while typing the address.
class VLEnterpriseLoginViewModel : public VLLoginViewModel {
public:
    static std::shared_ptr<VLEnterpriseLoginViewModel> create(const std::optional<APIServer> &server,
                                                              Environment environment = standardEnvironment());

    const rx::Property<QString> &enterpriseURLString() const { return urlStringProperty; }
    const rx::Property<bool> &usesPasswordAuthentication() const { return usesPasswordProperty; }
    bool isDeterminingAuthenticationType() const { return determiningProperty.get(); }
    const rx::Property<bool> &determiningAuthenticationType() const { return determiningProperty; }
    // The failure of the last server check; the null error when it answered.
    const rx::Property<Error> &serverCheckError() const { return checkErrorProperty; }
    // Checks the current address again (after its certificate was trusted, say).
    void checkServerAgain();

    // The server an address names: a text without a scheme gets the default Enterprise scheme;
    // none for an empty text or one without a host.
    static std::optional<APIServer> serverForURLString(const QString &text);

    rx::Signal<APIUserPtr> logIn() override;
    Error wrapLoginError(const Error &underlyingError) override;

protected:
    using VLLoginViewModel::VLLoginViewModel;

private:
    void setUpEnterpriseBindings();

    rx::Property<QString> urlStringProperty;
    rx::Property<bool> usesPasswordProperty{false};
    rx::Property<bool> determiningProperty{false};
    rx::Property<Error> checkErrorProperty;
};
