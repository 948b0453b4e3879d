/*
 * Repeats a sign-in that the server refused for lack of a one-time code. create() builds one
 * sign-in action holding the user, the password and the users controller, and both commands go
 * through it: one passes the typed code, the other a null code. A failure passes through
 * errorWithFailureReason() on its way out, so a subscriber gets the original error with at most a
 * reason added.
 */
#include "VLTwoFactorAuthenticationViewModel.h"

#include "APIClientError.h"
#include "Accounts/VLUsersController.h"
#include "Localized.h"
#include "Log.h"
#include "QRVErrorExtensions.h"

VLTwoFactorAuthenticationViewModel::VLTwoFactorAuthenticationViewModel(APIUserPtr user, quint64 medium)
    : signingIn(std::move(user))
{
    if (medium == APIClientOneTimePasswordMediumSMS || medium == APIClientOneTimePasswordMediumApp) {
        mediumProperty.set(qint64(medium));
    } else {
        VL_LOG(QStringLiteral("unknown medium: %1").arg(medium));
        mediumProperty.set(-1);
    }
    const QString serverHost = signingIn->server().baseURL().host();
    host.set(serverHost.isEmpty() ? APIServer::dotComWebURL().host() : serverHost);
}

std::shared_ptr<VLTwoFactorAuthenticationViewModel>
VLTwoFactorAuthenticationViewModel::create(const APIUserPtr &user, const QString &password, quint64 medium,
                                           std::shared_ptr<VLUsersController> usersController)
{
    VL_ASSERT(user != nullptr);
    VL_ASSERT(!password.isNull());
    if (!usersController)
        usersController = VLUsersController::sharedUsersController();
    std::shared_ptr<VLTwoFactorAuthenticationViewModel> model(new VLTwoFactorAuthenticationViewModel(user, medium));
    // The model owns the command, and the command owns its action, so a strong pointer in that
    // action would be a cycle keeping the model and the password alive.
    const std::weak_ptr<VLTwoFactorAuthenticationViewModel> weak = model;
    const auto signIn = [usersController, user, password](const QString &oneTimePassword) {
        return usersController->logInWithUser(user, password, oneTimePassword)
            .map([](const APIUserPtr &signedIn) { return QVariant::fromValue(signedIn); })
            .catchError([](const Error &error) {
                VL_LOG(QStringLiteral("Error: %1").arg(qrv_description(error)));
                return rx::Signal<QVariant>::error(errorWithFailureReason(error));
            });
    };
    // The command follows isAcceptableCode() for the current text, and the code is read when the
    // command runs, not when it is made.
    model->authenticate.emplace(model->code.values().map(&isAcceptableCode), [weak, signIn](const rx::Unit &) {
        auto self = weak.lock();
        if (!self)
            return rx::Signal<QVariant>::empty();
        return signIn(self->code.get());
    });
    model->resend.emplace([signIn](const rx::Unit &) { return signIn(QString()); });
    return model;
}

bool VLTwoFactorAuthenticationViewModel::isAcceptableCode(const QString &code)
{
    if (code.size() != 6)
        return false;
    for (const QChar character : code) {
        // QChar::isDigit() would also accept digits of other scripts, so the range is compared
        // directly: "12345" plus an Arabic-Indic digit is refused.
        if (character < u'0' || character > u'9')
            return false;
    }
    return true;
}

Error VLTwoFactorAuthenticationViewModel::errorWithFailureReason(const Error &error)
{
    if (error.domain() != APIClientErrorDomain)
        return error;
    QString reason;
    switch (error.code()) {
    case APIClientErrorAuthenticationFailed:
        reason = vl::localized("The authentication code doesn't match.");
        break;
    case APIClientErrorTwoFactorAuthenticationOneTimePasswordRequired:
        reason = vl::localized("The code entered is either expired or incorrect. Please try again.");
        break;
    case APIClientErrorConnectionFailed:
        // Another status, or none (toInt() then gives 0), leaves the reason empty, and the error
        // goes back unchanged.
        if (error.userInfoValue(APIClientErrorHTTPStatusCodeKey).toInt() == 404)
            reason = vl::localized("Unsupported Enterprise version. Please upgrade.");
        break;
    default:
        break;
    }
    if (reason.isEmpty())
        return error;
    return qrv_errorByAddingOptionalUserInfo(error, {{ErrorLocalizedFailureReasonKey, reason}});
}
