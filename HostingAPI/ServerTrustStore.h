#pragma once

#include "Dispatch/DispatchQueue.h"

#include <QSet>
#include <QSslCertificate>
#include <QString>

#include <mutex>

class ServerTrust;

// The certificates the user chose to trust although verification refused them, each pinned to one
// host by its SHA-256 fingerprint. A handshake with a pinned host that presents exactly the pinned
// certificate goes ahead; any other certificate is still refused. There is no switch that turns
// verification off. Thread-safe; the process has one store.
//
// The program keeps the pins in a file of its data folder (keepInFile), so that a certificate the
// user trusted is still trusted at the next start: a small JSON file readable by the user alone,
// read on first use after keepInFile and replaced whole, through a temporary file and a rename, on a
// background queue after every change. A missing or unreadable file holds no pins.
class ServerTrustStore {
public:
    static ServerTrustStore &shared();

    // A store in memory only, until keepInFile.
    ServerTrustStore();
    ServerTrustStore(const ServerTrustStore &) = delete;
    ServerTrustStore &operator=(const ServerTrustStore &) = delete;

    // From now on the pins are kept in the file: those it holds join the pins in memory on first
    // use, and every change is written to it.
    void keepInFile(const QString &filePath);
    // Waits until every change made so far is in the file.
    void waitUntilSaved() const;

    // Pins the certificate the trust presented for its host.
    void pin(const ServerTrust &trust);
    void pin(const QString &host, const QString &fingerprint);
    void unpin(const QString &host, const QString &fingerprint);
    bool isPinned(const QString &host, const QSslCertificate &certificate) const;
    bool isPinned(const QString &host, const QString &fingerprint) const;
    void removeAll();

private:
    static QString key(const QString &host, const QString &fingerprint);
    // With the lock held.
    void loadIfNeeded() const;
    void saveInBackground() const;

    mutable std::mutex mutex;
    mutable QSet<QString> pins;
    QString filePath;
    mutable bool loaded = true;
    vl::DispatchQueue writer;
};
