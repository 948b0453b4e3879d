#pragma once

#include "APIUser.h"
#include "QRVTwoFactorAuthenticationViewModel.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <memory>

class VLUsersController;

// What the two-factor code sheet talks to: the user and password of a sign-in the server refused
// for lack of a code, the code typed in the sheet, and the two commands that sign in again, with
// the code or without it (which has the server send a new code). Failures the sheet can explain
// carry a short reason (ErrorLocalizedFailureReasonKey).
//
// The password lives only in the commands' actions. Main thread only.
class VLTwoFactorAuthenticationViewModel : public rx::ViewModel, public QRVTwoFactorAuthenticationViewModel {
public:
    // medium: from the refused sign-in (0 text message, 1 authenticator app; any other value is
    // logged and kept as -1).
    static std::shared_ptr<VLTwoFactorAuthenticationViewModel>
    create(const APIUserPtr &user, const QString &password, quint64 medium,
           std::shared_ptr<VLUsersController> usersController = nullptr);

    const APIUserPtr &user() const { return signingIn; }

    const rx::Property<QString> &authenticationCode() const override { return code; }
    const rx::Property<qint64> &medium() const override { return mediumProperty; }
    const rx::Property<QString> &serverHost() const override { return host; }
    rx::Command<rx::Unit, QVariant> authenticateCommand() const override { return *authenticate; }
    rx::Command<rx::Unit, QVariant> resendCodeCommand() const override { return *resend; }

    // Adds the reason the sheet shows under the digits to a failed sign-in's error, when there is
    // one for it; other errors come back unchanged.
    static Error errorWithFailureReason(const Error &error);
    // Whether the text is a code the server can take: six decimal digits.
    static bool isAcceptableCode(const QString &code);

private:
    VLTwoFactorAuthenticationViewModel(APIUserPtr user, quint64 medium);

    const APIUserPtr signingIn;
    rx::Property<QString> code;
    rx::Property<qint64> mediumProperty;
    rx::Property<QString> host;
    std::optional<rx::Command<rx::Unit, QVariant>> authenticate;
    std::optional<rx::Command<rx::Unit, QVariant>> resend;
};
