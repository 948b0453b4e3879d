#pragma once

#include <QSet>
#include <QSslCertificate>
#include <QString>

#include <mutex>

class ServerTrust;

// The certificates the user chose to trust although verification refused them, each pinned to one
// host by its SHA-256 fingerprint. A handshake with a pinned host that presents exactly the pinned
// certificate goes ahead; any other certificate is still refused. There is no switch that turns
// verification off. Thread-safe; the process has one store.
class ServerTrustStore {
public:
    static ServerTrustStore &shared();

    // Pins the certificate the trust presented for its host.
    void pin(const ServerTrust &trust);
    void pin(const QString &host, const QString &fingerprint);
    void unpin(const QString &host, const QString &fingerprint);
    bool isPinned(const QString &host, const QSslCertificate &certificate) const;
    bool isPinned(const QString &host, const QString &fingerprint) const;
    void removeAll();

private:
    ServerTrustStore() = default;
    static QString key(const QString &host, const QString &fingerprint);

    mutable std::mutex mutex;
    QSet<QString> pins;
};
