/*
 * Turns what is typed into a sign-in panel into a login, and turns a failed login into an error
 * the panel can show. Properties carry the state: the stored user fills in the name, the fields
 * and server decide whether login is enabled, and the command runs logIn() and passes failures
 * through wrapLoginError(). The public service has a fixed server, while the enterprise model
 * derives its server from typed text and asks it, after a pause, whether it takes passwords. Once
 * a user is known for the login server, the global git identity is filled in if it is blank. Each
 * create() first puts the object in a shared_ptr and then sets up the bindings, because these hold
 * weak references to it.
 */
#include "VLLoginViewModel.h"

#include "APIClientError.h"
#include "Accounts/VLUsersController.h"
#include "Extensions/VLSignalExtensions.h"
#include "GitEngine/VLGitConnection.h"
#include "Localized.h"
#include "Log.h"
#include "QRVErrorExtensions.h"
#include "QRVErrorRecoveryAttempter.h"
#include "Reactive/Combine.h"
#include "SavedState/VLPersistentStateManager.h"

const QString VLLoginViewModelErrorDomain = QStringLiteral("VLLoginViewModelErrorDomain");
const QString VLLoginViewModelErrorOneTimePasswordMediumKey =
    QStringLiteral("VLLoginViewModelErrorOneTimePasswordMediumKey");

namespace {

const QString userNameKey = QStringLiteral("user.name");
const QString userEmailKey = QStringLiteral("user.email");
const QString tooOldArticleURL =
    QStringLiteral("https://help.vantrel.com/articles/error-vantrel-enterprise-version-is-too-old");

// Builds the two text entries of an error's user info, translated at the time of the call, so
// callers pass the untranslated strings.
QVariantMap texts(const char *description, const char *suggestion)
{
    return {{ErrorLocalizedDescriptionKey, vl::localized(description)},
            {ErrorLocalizedRecoverySuggestionKey, vl::localized(suggestion)}};
}

// Works on its own copy of the map, so the caller's map stays as it was. An underlying error
// already in the map is replaced.
QVariantMap withUnderlying(QVariantMap userInfo, const Error &underlying)
{
    userInfo.insert(ErrorUnderlyingErrorKey, QVariant::fromValue(underlying));
    return userInfo;
}

// Two null users count as the same and a null never equals a real user, so distinctUntilChanged
// with this test lets a sign-out through but not a repeated "nobody signed in".
bool sameUser(const APIUserConstPtr &a, const APIUserConstPtr &b)
{
    return a == b || (a && b && a->isEqual(*b));
}

bool isEmpty(const QString &text)
{
    return text.isEmpty();
}

// A server check that failed on the connection's security (a certificate verification refused):
// the person is asked about it when signing in, never while typing.
bool isSecureConnectionFailure(const Error &error)
{
    // The domain is compared along with the code, since an error code has meaning only within its
    // own domain.
    return error.domain() == APIClientErrorDomain && error.code() == APIClientErrorSecureConnectionFailed;
}

}  // namespace

// Fills the environment with the shared controller and state store, a scheduler of its own for the
// server check, and the real git config access. The view models reach all of these through the
// environment, so a different one can be passed to create().
VLLoginViewModel::Environment VLLoginViewModel::standardEnvironment()
{
    Environment environment;
    environment.usersController = VLUsersController::sharedUsersController();
    environment.stateManager = VLPersistentStateManager::sharedStateManager();
    environment.checkScheduler = rx::Scheduler::create();
    environment.readGlobalConfig = &VLGitConnection::readGlobalValueForConfigKey;
    environment.writeGlobalConfig = &VLGitConnection::writeGlobalValue;
    return environment;
}

// Sets up no bindings: they need weakSelf(), which has nothing to point to until a shared_ptr owns
// the object.
VLLoginViewModel::VLLoginViewModel(const std::optional<APIServer> &server, Environment environment)
    : world(std::move(environment)), initialServer(server)
{
    // Later code calls each of these without a check, so an incomplete environment has to stop
    // here.
    VL_ASSERT(world.usersController && world.stateManager && world.checkScheduler);
    VL_ASSERT(world.readGlobalConfig && world.writeGlobalConfig);
}

VLLoginViewModel::~VLLoginViewModel()
{
    // Ends the subscriptions while the properties they write to still exist, since members are
    // destroyed only after this body has run.
    lifetime.dispose();
}

void VLLoginViewModel::setUpBindings()
{
    usersSignal = vl_ensureDeliveryOnMainThread(
        world.stateManager->usersByServerSignal().distinctUntilChanged(&vl_equalUsersByServer));
    // The controller is copied so that the deferred lambda below holds it and not the view model.
    const auto users = world.usersController;
    // Each subscriber gets the clients as they are at the moment of subscribing, directly on its
    // own thread, and later changes on the main thread. skip(1) drops the first value of the
    // change stream, whose place the direct read has taken.
    clientsSignal = rx::Signal<VLClientsByServer>::defer([users] {
                        return rx::Signal<VLClientsByServer>::just(users->clientsByServer())
                            .concat(users->clientsByServerValues().skip(1).deliverOn(rx::Scheduler::mainThread()));
                    }).distinctUntilChanged();

    // A null user gives an empty name, so signing out through a null value clears the field. Text
    // typed by hand stays until the next value of the logged-in user.
    lifetime.add(usernameProperty.bind(loggedInUserProperty.values().map(
        [](const APIUserConstPtr &user) { return user ? user->rawLogin() : QString(); })));
    // Any change of the panel's user clears the password, a sign-in included: the user stays
    // prefilled after signing out, and a password left beside it would sign back in with a click.
    lifetime.add(passwordProperty.bind(
        loggedInUserProperty.values().skip(1).map([](const APIUserConstPtr &) { return QString(); })));

    // The command and the subscriptions below belong to the view model, so a strong pointer in
    // their lambdas would form a cycle and keep it alive for good.
    const std::weak_ptr<VLLoginViewModel> weak = weakSelf();
    command.emplace(logInEnabledProperty.values(), [weak](const rx::Unit &) {
        auto self = weak.lock();
        if (!self)
            return rx::Signal<APIUserPtr>::empty();
        // Errors are mapped here, in one place, so logIn() can return the API client's errors as
        // they are. If the view model has gone by the time of the failure, the unmapped error is
        // passed on.
        return self->logIn().catchError([weak](const Error &error) {
            auto strong = weak.lock();
            const Error mapped = strong ? strong->wrapLoginError(error) : error;
            VL_LOG(QStringLiteral("Login error: %1").arg(qrv_description(mapped)));
            return rx::Signal<APIUserPtr>::error(mapped);
        });
    });

    // The watch ends with the view model (the state store's signal never ends, and would keep every
    // panel's watch that ever was).
    const rx::Signal<APIUserConstPtr> signedInUsers =
        rx::combineLatest(world.stateManager->usersByServerSignal(),
                          loginServerProperty.values()
                              .filter([](const std::optional<APIServer> &server) { return server.has_value(); })
                              .map([](const std::optional<APIServer> &server) { return *server; }))
            .map([](const std::tuple<VLUsersByServer, APIServer> &pair) {
                // Gives null when the server has no user. That null has to reach
                // distinctUntilChanged before the filter removes it: for user A, sign-out, A
                // again, the comparison sees A, null, A and passes the second A, whereas filtering
                // first would leave A, A and drop it.
                return std::get<0>(pair).value(std::get<1>(pair));
            })
            .distinctUntilChanged(&sameUser)
            .filter([](const APIUserConstPtr &user) { return user != nullptr; });
    // Needs no error handler, because updateGitConfigWithUser() logs its read and write failures
    // and turns them into completion.
    lifetime.add(vl_ensureDeliveryOnMainThread(signedInUsers).subscribeNext([weak](const APIUserConstPtr &user) {
        if (auto self = weak.lock())
            self->updateGitConfigWithUser(user).subscribe();
    }));
}

rx::Signal<APIUserPtr> VLLoginViewModel::logIn()
{
    const std::weak_ptr<VLLoginViewModel> weak = weakSelf();
    // Deferred so that the server, name and password are read when the login starts, not when the
    // signal is made. Without a server it completes with no value and no error.
    return rx::Signal<APIUserPtr>::defer([weak] {
        auto self = weak.lock();
        if (!self || !self->loginServerProperty.get())
            return rx::Signal<APIUserPtr>::empty();
        const auto user = APIUser::userWithRawLogin(self->usernameProperty.get(), *self->loginServerProperty.get());
        return self->world.usersController->logInWithUser(user, self->passwordProperty.get(), QString());
    });
}

// Makes an error that offers "Try Again" and cancel. Trying again executes the login command, so
// the new attempt uses the fields as they are then and has its own failure mapped in the same way.
Error VLLoginViewModel::errorWithTryAgain(int code, const QVariantMap &userInfo)
{
    // The error may be kept longer than the panel, so its recovery option must not keep the view
    // model alive.
    const std::weak_ptr<VLLoginViewModel> weak = weakSelf();
    auto tryAgain = std::make_shared<QRVErrorRecoveryOption>(vl::localized("Try Again"), [weak](const Error &) {
        auto self = weak.lock();
        if (!self)
            return rx::Signal<QVariant>();
        return qrv_variantSignal(self->logInCommand().execute());
    });
    auto attempter = std::make_shared<QRVErrorRecoveryAttempter>(
        QList<QRVErrorRecoveryOptionPtr>{tryAgain, QRVErrorRecoveryOption::cancelRecoveryOption()});
    return qrv_errorWithDomain(VLLoginViewModelErrorDomain, code, attempter, userInfo);
}

Error VLLoginViewModel::loginFailedErrorWithUserInfo(const QVariantMap &userInfo) const
{
    QVariantMap info = userInfo;
    // Inserted after the caller's entries, so these texts win over any description or suggestion
    // already in the map.
    info.insert(texts("Login or password is incorrect", "Check your username and password, then try again."));
    return qrv_errorWithDomain(VLLoginViewModelErrorDomain, VLLoginViewModelErrorLoginFailed, info);
}

// Maps an API client error to the panel's own domain and keeps the original as the underlying
// error. Errors from other domains and unlisted codes become "Could not reach server".
Error VLLoginViewModel::wrapLoginError(const Error &underlyingError)
{
    VL_ASSERT(!underlyingError.isNull());
    // Shared by the early return and the default case. It captures by reference, so it must not be
    // kept beyond this call.
    const auto requestFailed = [&] {
        return errorWithTryAgain(VLLoginViewModelErrorRequestFailed,
                                 withUnderlying(texts("Could not reach server", "Try again later."), underlyingError));
    };
    if (underlyingError.domain() != APIClientErrorDomain)
        return requestFailed();
    switch (underlyingError.code()) {
    case APIClientErrorAuthenticationFailed:
        // Only the underlying error is passed, as the callee adds the texts. The result has no
        // "Try Again" option, so the person corrects the fields and signs in anew.
        return loginFailedErrorWithUserInfo(withUnderlying({}, underlyingError));
    case APIClientErrorRequestForbidden:
        return errorWithTryAgain(VLLoginViewModelErrorTooManyAttempts,
                                 withUnderlying(texts("Too many login attempts", "Try again later."), underlyingError));
    case APIClientErrorTokenAuthenticationUnsupported:
        return qrv_errorWithDomain(
            VLLoginViewModelErrorDomain, VLLoginViewModelErrorPersonalAccessTokenUnsupported,
            withUnderlying(texts("Personal access tokens unsupported", "Enter your password instead."),
                           underlyingError));
    case APIClientErrorTwoFactorAuthenticationOneTimePasswordRequired: {
        const QVariant medium = underlyingError.userInfoValue(APIClientErrorOneTimePasswordMediumKey);
        QVariantMap info = withUnderlying(
            texts("Two-factor authentication is enabled", "Enter your two-factor authentication code to log in."),
            underlyingError);
        // A missing medium is stored as 1, so the key is present in every error of this kind: an
        // underlying value of 2 gives 2, and no value gives 1.
        info.insert(VLLoginViewModelErrorOneTimePasswordMediumKey, medium.isValid() ? medium.toInt() : 1);
        return errorWithTryAgain(VLLoginViewModelErrorTwoFactorAuthenticationRequired, info);
    }
    case APIClientErrorUnsupportedServer:
        return qrv_errorWithDomain(
            VLLoginViewModelErrorDomain, VLLoginViewModelErrorClientOutOfDate,
            withUnderlying(texts("Vantrel Desktop version is too old",
                                 "Go to Vantrel > Check for Updates to download the latest version."),
                           underlyingError));
    case APIClientErrorSecureConnectionFailed:
        return errorWithTryAgain(
            VLLoginViewModelErrorSecureConnectionFailed,
            withUnderlying(texts("Could not connect securely",
                                 "Check whether the server’s certificate is valid, and verify its trust settings, then "
                                 "try again."),
                           underlyingError));
    default:
        return requestFailed();
    }
}

rx::Signal<rx::Unit> VLLoginViewModel::updateGitConfigWithUser(const APIUserConstPtr &user) const
{
    VL_ASSERT(user != nullptr);
    // Copied out of the environment so that the running chain does not depend on this object,
    // which may be gone before the reads finish.
    const auto read = world.readGlobalConfig;
    const auto write = world.writeGlobalConfig;
    const QString name = user->name();
    const QString email = user->email();
    // Each write catches its own error. Otherwise a failed name write would end the merged signal
    // with an error and could cut off the email write.
    const auto writeOne = [write](const QString &value, const QString &key) {
        return rx::Signal<rx::Unit>::defer([write, value, key] { return write(value, key); })
            .doCompleted([value, key] { VL_LOG(QStringLiteral("Wrote new value for %1: %2").arg(key, value)); })
            .catchError([value, key](const Error &error) {
                VL_LOG(QStringLiteral("Error writing new value \"%1\" for %2: %3")
                           .arg(value, key, qrv_description(error)));
                return rx::Signal<rx::Unit>::empty();
            });
    };
    // take(1) limits each read to one value and zip waits for both, so the decision below is made
    // once, with the name and the email together.
    return rx::zip(read(userNameKey).take(1), read(userEmailKey).take(1))
        .flattenMap([writeOne, name, email](const std::tuple<QString, QString> &values) {
            if (!isEmpty(std::get<0>(values)) || !isEmpty(std::get<1>(values)))
                return rx::Signal<rx::Unit>::empty();
            // An account may lack a name or an email. Only the parts it has are written, so an
            // email alone leads to one write and user.name stays unset.
            std::vector<rx::Signal<rx::Unit>> writes;
            if (!name.isEmpty())
                writes.push_back(writeOne(name, userNameKey));
            if (!email.isEmpty())
                writes.push_back(writeOne(email, userEmailKey));
            return rx::merge(std::move(writes));
        })
        .catchError([](const Error &error) {
            VL_LOG(
                QStringLiteral("Error reading %1 and %2: %3").arg(userNameKey, userEmailKey, qrv_description(error)));
            return rx::Signal<rx::Unit>::empty();
        })
        .ignoreValues();
}

// ---- The public service

std::shared_ptr<VLDotComLoginViewModel> VLDotComLoginViewModel::create(const std::optional<APIServer> &server,
                                                                       Environment environment)
{
    std::shared_ptr<VLDotComLoginViewModel> model(new VLDotComLoginViewModel(server, std::move(environment)));
    model->setUpBindings();
    // Set after setUpBindings(), whose user watch ignores an absent server and so starts to look
    // up a user from here on.
    model->loginServerProperty.set(APIServer::dotComServer());
    model->lifetime.add(model->logInEnabledProperty.bind(
        rx::combineLatest(model->usernameProperty.values(), model->passwordProperty.values())
            .map([](const std::tuple<QString, QString> &fields) {
                // Tests for emptiness only; a field holding just a space counts as filled in.
                return !std::get<0>(fields).isEmpty() && !std::get<1>(fields).isEmpty();
            })));
    // Follows the stored user of the public service. distinctUntilChanged matters here because
    // each new value rewrites the name and clears the password: without it, a change to another
    // server's user would send the same user again and wipe what is being typed.
    model->lifetime.add(model->loggedInUserProperty.bind(
        vl_ensureDeliveryOnMainThread(model->world.stateManager->lastValidUsersByServerSignal())
            .map([](const VLUsersByServer &users) { return users.value(APIServer::dotComServer()); })
            .distinctUntilChanged(&sameUser)));
    return model;
}

// ---- An Enterprise server

std::shared_ptr<VLEnterpriseLoginViewModel> VLEnterpriseLoginViewModel::create(const std::optional<APIServer> &server,
                                                                               Environment environment)
{
    std::shared_ptr<VLEnterpriseLoginViewModel> model(new VLEnterpriseLoginViewModel(server, std::move(environment)));
    model->setUpBindings();
    model->setUpEnterpriseBindings();
    return model;
}

std::optional<APIServer> VLEnterpriseLoginViewModel::serverForURLString(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text);
    if (url.scheme().isEmpty())
        url = QUrl(QStringLiteral("%1://%2").arg(APIServer::defaultEnterpriseScheme(), text));
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return APIServer::serverWithBaseURL(url);
}

void VLEnterpriseLoginViewModel::setUpEnterpriseBindings()
{
    // Takes the first user, in the map's order, once the public service is removed. The empty
    // check must come before first(), which requires an element. As with the public service,
    // dropping repeats protects typed text, here the address as well as the name and password.
    lifetime.add(
        loggedInUserProperty.bind(vl_ensureDeliveryOnMainThread(world.stateManager->lastValidUsersByServerSignal())
                                      .map([](VLUsersByServer users) {
                                          users.remove(APIServer::dotComServer());
                                          return users.isEmpty() ? APIUserConstPtr() : users.first();
                                      })
                                      .distinctUntilChanged(&sameUser)));
    // Together with the next binding this forms a chain: the logged-in user sets the address text,
    // the text sets the server, and the server starts the check below. Typing enters the chain at
    // the text.
    lifetime.add(loginServerProperty.bind(urlStringProperty.values().map(&serverForURLString)));
    lifetime.add(urlStringProperty.bind(loggedInUserProperty.values().map(
        [](const APIUserConstPtr &user) { return user ? user->server().baseWebURL().toString() : QString(); })));

    const auto users = world.usersController;
    const auto scheduler = world.checkScheduler;
    const std::weak_ptr<VLLoginViewModel> weak = weakSelf();
    struct Answer {
        bool usesPassword = false;
        Error error;
    };
    // Asks each new server whether it takes passwords. switchMap drops the previous wait or
    // request when the server value changes, so a late answer about an old address cannot
    // overwrite the newer one. With keys pressed at 0, 0.4 and 0.9 seconds, only one request
    // starts, at about 1.9 seconds.
    const rx::Signal<Answer> answers =
        loginServerProperty.values().switchMap([users, scheduler, weak](const std::optional<APIServer> &server) {
            // With no server the blank answer comes at once. It replaces any wait in progress, and
            // the subscriber then clears the determining flag and the old check error.
            if (!server)
                return rx::Signal<Answer>::just(Answer{});
            if (auto self = std::static_pointer_cast<VLEnterpriseLoginViewModel>(weak.lock()))
                self->determiningProperty.set(true);
            // Login is already blocked during this pause, because the determining flag is set
            // before the timer starts.
            return rx::timer(1.0, scheduler)
                .then([users, server] { return users->serverSupportsPasswordAuthentication(*server); })
                .map([](const bool &supported) {
                    return Answer{supported, Error()};
                })
                .catchError([](const Error &error) {
                    // The failure becomes an ordinary answer inside switchMap. An error let
                    // through would end the outer signal, and no address typed later would be
                    // checked.
                    return rx::Signal<Answer>::just(Answer{false, error});
                })
                .deliverOn(rx::Scheduler::mainThread());
        });
    lifetime.add(answers.subscribeNext([weak](const Answer &answer) {
        auto self = std::static_pointer_cast<VLEnterpriseLoginViewModel>(weak.lock());
        if (!self)
            return;
        self->determiningProperty.set(false);
        self->checkErrorProperty.set(answer.error);
        self->usesPasswordProperty.set(answer.usesPassword);
    }));

    // Login needs a server and a finished check. After that, a failed check blocks it unless the
    // failure was about the secure connection. A server without password login needs no fields
    // filled in, while one with it needs both: a name with an empty password stays disabled.
    lifetime.add(logInEnabledProperty.bind(
        rx::combineLatest(usesPasswordProperty.values(), usernameProperty.values(), passwordProperty.values(),
                          loginServerProperty.values(), determiningProperty.values(), checkErrorProperty.values())
            .map([](const std::tuple<bool, QString, QString, std::optional<APIServer>, bool, Error> &state) {
                const auto &[usesPassword, login, password, server, determining, checkError] = state;
                if (!server || determining)
                    return false;
                // Signing in is where a refused certificate is asked about.
                if (!checkError.isNull())
                    return isSecureConnectionFailure(checkError);
                return !usesPassword || (!login.isEmpty() && !password.isEmpty());
            })
            .distinctUntilChanged()));
}

// Sets the address to the text it already has, which sends it through the bindings again and
// starts a new check. This relies on repeated values passing from the text to the server and on to
// the check, so a distinctUntilChanged on that path would turn this method into a no-op.
void VLEnterpriseLoginViewModel::checkServerAgain()
{
    urlStringProperty.set(urlStringProperty.get());
}

// The order of the tests matters: the address scheme first, then a stored certificate failure,
// then the choice between the two kinds of login. All are read when the signal is subscribed to,
// so a retry sees the latest address and check result.
rx::Signal<APIUserPtr> VLEnterpriseLoginViewModel::logIn()
{
    const std::weak_ptr<VLLoginViewModel> weak = weakSelf();
    return rx::Signal<APIUserPtr>::defer([weak] {
        auto self = std::static_pointer_cast<VLEnterpriseLoginViewModel>(weak.lock());
        if (!self || !self->loginServerProperty.get())
            return rx::Signal<APIUserPtr>::empty();
        const APIServer server = *self->loginServerProperty.get();
        // Neither a password nor a browser sign-in's code and token go to an address without
        // encryption, whatever the server answered to the check.
        if (server.baseURL().scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0) {
            // Created in the panel's own domain, so wrapLoginError() passes it on with these
            // texts. The check error returned below is still in the API client's domain and gets
            // its texts there.
            return rx::Signal<APIUserPtr>::error(qrv_errorWithDomain(
                VLLoginViewModelErrorDomain, VLLoginViewModelErrorInsecureServerAddress,
                texts("Signing in needs an “https://” address",
                      "Over “http://” your password and your account’s token would travel unprotected. Enter the "
                      "server’s “https://” address instead.")));
        }
        // The check failed on the server's certificate: that failure is the answer, and the panel
        // asks whether to trust the certificate.
        if (const Error checkError = self->checkErrorProperty.get(); isSecureConnectionFailure(checkError))
            return rx::Signal<APIUserPtr>::error(checkError);
        // The name and password fields play no part in this branch; only the server is passed on.
        if (!self->usesPasswordProperty.get())
            return self->world.usersController->logInToServer(server);
        // Qualified to reach the base version, which reads the fields and logs in with the
        // password. An unqualified call would enter this method again.
        return self->VLLoginViewModel::logIn();
    });
}

// Handles the two cases that differ for an enterprise server and leaves the rest to the base
// mapping.
Error VLEnterpriseLoginViewModel::wrapLoginError(const Error &underlyingError)
{
    VL_ASSERT(!underlyingError.isNull());
    // Refused before anything was sent: already the panel's own error.
    if (underlyingError.domain() == VLLoginViewModelErrorDomain)
        return underlyingError;
    // Has to be caught before the base mapping, which would tell the person to update this
    // program. Here it is the server that is too old.
    if (underlyingError.domain() == APIClientErrorDomain && underlyingError.code() == APIClientErrorUnsupportedServer) {
        // The description contains a link as HTML, so it has to be shown as rich text for the link
        // to work. Only the words around the address are translated.
        const QString description = vl::localized("Vantrel Enterprise version is ")
            + QStringLiteral("<a href=\"%1\">%2</a>").arg(tooOldArticleURL, vl::localized("too old"));
        return qrv_errorWithDomain(
            VLLoginViewModelErrorDomain, VLLoginViewModelErrorUnsupportedEnterpriseServer,
            withUnderlying(
                {{ErrorLocalizedDescriptionKey, description},
                 {ErrorLocalizedRecoverySuggestionKey,
                  vl::localized("Talk to your server's administrator about upgrading to the latest version of "
                                "Vantrel Enterprise.")}},
                underlyingError));
    }
    return VLLoginViewModel::wrapLoginError(underlyingError);
}
