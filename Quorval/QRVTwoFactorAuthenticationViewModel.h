#pragma once

#include "Reactive/Reactive.h"

#include <QString>
#include <QVariant>

// What the two-factor code sheet needs of the view model the application gives it. The sheet knows
// nothing of accounts or the service; everything it shows and does goes through these members.
class QRVTwoFactorAuthenticationViewModel {
public:
    virtual ~QRVTwoFactorAuthenticationViewModel() = default;

    // The code typed in the sheet: the six digit fields' texts joined in order (set by the sheet).
    virtual const rx::Property<QString> &authenticationCode() const = 0;
    // How the code reaches the user: 0 the service sent it (the only medium for which it can be
    // sent again), 1 the user's authenticator app, anything else neither.
    virtual const rx::Property<qint64> &medium() const = 0;
    // The server's host name shown in the sheet (empty for none).
    virtual const rx::Property<QString> &serverHost() const = 0;
    // Signs in with the code: enabled only while the code is acceptable; a successful run sends at
    // least one value.
    virtual rx::Command<rx::Unit, QVariant> authenticateCommand() const = 0;
    // Asks for the code to be sent again.
    virtual rx::Command<rx::Unit, QVariant> resendCodeCommand() const = 0;
};
