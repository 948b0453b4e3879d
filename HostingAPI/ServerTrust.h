#pragma once

#include <QList>
#include <QMetaType>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QStringList>

// What a TLS handshake that was not trusted presented: the host and port, the server's certificate
// chain (its own certificate first) and why it was refused. A screen shows it to the user, who may
// pin the certificate for the host in the ServerTrustStore.
class ServerTrust {
public:
    ServerTrust() = default;
    ServerTrust(QString host, int port, QList<QSslCertificate> chain, const QList<QSslError> &errors);

    bool isNull() const { return chain.isEmpty(); }
    QString host() const { return trustHost; }
    int port() const { return trustPort; }
    QList<QSslCertificate> certificateChain() const { return chain; }
    QSslCertificate certificate() const { return chain.value(0); }
    // The SHA-256 digest of the server's certificate (DER), as lower-case hexadecimal digits.
    QString fingerprint() const;
    QStringList errorDescriptions() const { return descriptions; }
    QList<QSslError::SslError> errors() const { return errorCodes; }

    static QString fingerprintOfCertificate(const QSslCertificate &certificate);

private:
    QString trustHost;
    int trustPort = -1;
    QList<QSslCertificate> chain;
    QStringList descriptions;
    QList<QSslError::SslError> errorCodes;
};

Q_DECLARE_METATYPE(ServerTrust)
