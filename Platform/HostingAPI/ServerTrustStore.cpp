/*
 * Keeps the pinned pairs of host and certificate fingerprint as single strings in a set held in
 * memory, guarded by a mutex. Pinning, unpinning and lookup build the string the same way, so they
 * agree.
 */
#include "ServerTrustStore.h"

#include "ServerTrust.h"

ServerTrustStore &ServerTrustStore::shared()
{
    static ServerTrustStore store;
    return store;
}

void ServerTrustStore::pin(const ServerTrust &trust) { pin(trust.host(), trust.fingerprint()); }

void ServerTrustStore::pin(const QString &host, const QString &fingerprint)
{
    // An empty part is never stored, and isPinned() refuses it too.
    if (host.isEmpty() || fingerprint.isEmpty())
        return;
    std::lock_guard lock(mutex);
    pins.insert(key(host, fingerprint));
}

void ServerTrustStore::unpin(const QString &host, const QString &fingerprint)
{
    std::lock_guard lock(mutex);
    pins.remove(key(host, fingerprint));
}

bool ServerTrustStore::isPinned(const QString &host, const QSslCertificate &certificate) const
{
    return isPinned(host, ServerTrust::fingerprintOfCertificate(certificate));
}

bool ServerTrustStore::isPinned(const QString &host, const QString &fingerprint) const
{
    if (host.isEmpty() || fingerprint.isEmpty())
        return false;
    std::lock_guard lock(mutex);
    return pins.contains(key(host, fingerprint));
}

void ServerTrustStore::removeAll()
{
    std::lock_guard lock(mutex);
    pins.clear();
}

QString ServerTrustStore::key(const QString &host, const QString &fingerprint)
{
    // Lower case on both sides makes "Example.org" and "example.org" the same pin.
    return host.toLower() + u' ' + fingerprint.toLower();
}
