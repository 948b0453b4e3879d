#pragma once

#include "ServerTrust.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

// The sheet that shows a certificate verification refused: the message, the host, the certificate's
// subject, issuer, validity and SHA-256 fingerprint, and why it was refused. "Always Trust" pins that
// one certificate for its host in the ServerTrustStore (kept across starts); verification stays on
// for every other certificate and host. Cancel trusts nothing; it is the default button and has the
// focus, and "Always Trust" takes no keyboard focus, so no key (Return, Space, Tab) trusts.
class VLCertificateTrustSheet : public QDialog {
    Q_OBJECT
public:
    VLCertificateTrustSheet(ServerTrust trust, const QString &message, QWidget *parent = nullptr);

    // Opens the sheet window-modally on the window; done learns whether the certificate was trusted.
    static VLCertificateTrustSheet *beginSheet(const ServerTrust &trust, const QString &message, QWidget *window,
                                               std::function<void(bool)> done);

    const ServerTrust &serverTrust() const { return trust; }
    QLabel *messageLabel() const { return message; }
    QLabel *detailsLabel() const { return details; }
    QPushButton *alwaysTrustButton() const { return alwaysTrust; }
    QPushButton *cancelButton() const { return cancel; }

private:
    const ServerTrust trust;
    QLabel *message = nullptr;
    QLabel *details = nullptr;
    QPushButton *alwaysTrust = nullptr;
    QPushButton *cancel = nullptr;
};
