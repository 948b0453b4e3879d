/*
 * Copies a refused handshake's details into a value, each error as text and code at the same
 * index, and fingerprints certificates.
 */
#include "ServerTrust.h"

#include <QCryptographicHash>

ServerTrust::ServerTrust(QString host, int port, QList<QSslCertificate> chain, const QList<QSslError> &errors)
    : trustHost(host.toLower()), trustPort(port), chain(std::move(chain))
{
    for (const QSslError &error : errors) {
        descriptions.append(error.errorString());
        errorCodes.append(error.error());
    }
}

QString ServerTrust::fingerprint() const
{
    return fingerprintOfCertificate(certificate());
}

QString ServerTrust::fingerprintOfCertificate(const QSslCertificate &certificate)
{
    // An empty chain yields a null certificate, whose empty fingerprint the store neither pins nor
    // matches.
    if (certificate.isNull())
        return {};
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex());
}
