/*
 * Keeps the pins as a set of "host fingerprint" strings in lower case and mirrors them to a JSON
 * file. Lookups and changes take the mutex and, except for removeAll, first merge in the file's
 * pins if that is still due. Each change then queues a sorted snapshot on a serial writer queue,
 * so callers don't wait for the disk. The queued work uses only its own copies and never takes the
 * mutex.
 */
#include "ServerTrustStore.h"

#include "Log.h"
#include "ServerTrust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString certificatesKey = QStringLiteral("trustedCertificates");
const QString hostKey = QStringLiteral("host");
const QString fingerprintKey = QStringLiteral("fingerprint");

bool isFingerprint(const QString &text)
{
    static const QRegularExpression sha256(QStringLiteral("^[0-9a-f]{64}$"));
    return sha256.match(text).hasMatch();
}

// The pins ("host fingerprint") the file holds; nothing when it is missing or unreadable.
QSet<QString> readPins(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.read(1 << 20), &error);
    if (!document.isObject()) {
        VL_LOG(QStringLiteral("Ignoring the trusted certificates in %1, which cannot be read: %2")
                   .arg(path, error.errorString()));
        return {};
    }
    QSet<QString> pins;
    for (const QJsonValue &entry : document.object().value(certificatesKey).toArray()) {
        const QString host = entry.toObject().value(hostKey).toString().toLower();
        const QString fingerprint = entry.toObject().value(fingerprintKey).toString().toLower();
        // A space separates host from fingerprint in a pin, so a host containing one could not be
        // split again when saving. Bad entries are skipped singly; the rest still load.
        if (!host.isEmpty() && !host.contains(u' ') && isFingerprint(fingerprint))
            pins.insert(host + u' ' + fingerprint);
    }
    return pins;
}

// Replaces the file whole: a reader, or the next start after a crash, sees the old pins or the new
// ones. The file is made readable by the user alone.
bool writePins(const QString &path, const QStringList &pins)
{
    QJsonArray entries;
    for (const QString &pin : pins)
        entries.append(QJsonObject{{hostKey, pin.section(u' ', 0, 0)}, {fingerprintKey, pin.section(u' ', 1)}});
    const QByteArray data = QJsonDocument(QJsonObject{{certificatesKey, entries}}).toJson();

    const QFileInfo target(path);
    if (!QDir().mkpath(target.absolutePath()))
        return false;
    // The temporary file sits beside the target because a rename replaces a file atomically only
    // within one file system.
    QByteArray temporary = QFile::encodeName(target.absoluteFilePath() + QStringLiteral(".XXXXXX"));
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);  // mode 0600
    if (descriptor < 0)
        return false;
    qsizetype written = 0;
    // A write may take only part of the data, so the loop goes on from the bytes already written;
    // an interrupted call is simply repeated.
    while (written < data.size()) {
        const ssize_t count = ::write(descriptor, data.constData() + written, size_t(data.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        written += count;
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // incomplete file.
    const bool complete = written == data.size() && ::fsync(descriptor) == 0;
    // Closing comes first so the descriptor is released even after a failed write; the rename runs
    // only if everything before it succeeded.
    if (::close(descriptor) != 0 || !complete
        || ::rename(temporary.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

}  // namespace

ServerTrustStore &ServerTrustStore::shared()
{
    static ServerTrustStore store;
    return store;
}

ServerTrustStore::ServerTrustStore()
    : writer(vl::DispatchQueue::createSerial(QStringLiteral("ServerTrustStore.writer"), vl::DispatchPriority::Low))
{}

void ServerTrustStore::keepInFile(const QString &path)
{
    std::lock_guard lock(mutex);
    filePath = path;
    // An empty path means memory only, so there is nothing to load; any other path makes the next
    // use read the file.
    loaded = path.isEmpty();
}

void ServerTrustStore::waitUntilSaved() const
{
    // The queue is serial, so this empty block runs only after every save queued earlier.
    writer.sync([] {});
}

void ServerTrustStore::loadIfNeeded() const
{
    if (loaded)
        return;
    loaded = true;
    // The file holds every change this store made before.
    waitUntilSaved();
    // Uniting, rather than assigning, keeps pins made in memory before the file was set.
    pins.unite(readPins(filePath));
}

void ServerTrustStore::saveInBackground() const
{
    if (filePath.isEmpty())
        return;
    QStringList snapshot(pins.cbegin(), pins.cend());
    // A set has no stable order; sorting makes equal pins produce equal files.
    std::sort(snapshot.begin(), snapshot.end());
    writer.async([path = filePath, snapshot] {
        if (!writePins(path, snapshot))
            VL_LOG(QStringLiteral("Couldn't save the trusted certificates to %1: %2")
                       .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    });
}

void ServerTrustStore::pin(const ServerTrust &trust)
{
    pin(trust.host(), trust.fingerprint());
}

void ServerTrustStore::pin(const QString &host, const QString &fingerprint)
{
    if (host.isEmpty() || fingerprint.isEmpty())
        return;
    std::lock_guard lock(mutex);
    loadIfNeeded();
    pins.insert(key(host, fingerprint));
    saveInBackground();
}

void ServerTrustStore::unpin(const QString &host, const QString &fingerprint)
{
    std::lock_guard lock(mutex);
    // Loading first lets the removal reach a pin that so far exists only in the file.
    loadIfNeeded();
    pins.remove(key(host, fingerprint));
    saveInBackground();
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
    loadIfNeeded();
    return pins.contains(key(host, fingerprint));
}

void ServerTrustStore::removeAll()
{
    std::lock_guard lock(mutex);
    // Marks the file as already read, so that its old pins cannot come back on the next use.
    loaded = true;
    pins.clear();
    saveInBackground();
}

QString ServerTrustStore::key(const QString &host, const QString &fingerprint)
{
    // Both parts are lowered here as in readPins, so "Example.com" and "example.com" share one
    // pin.
    return host.toLower() + u' ' + fingerprint.toLower();
}
