/*
 * Keeps each credential as a small JSON file, named by a hash of its key, with an absolute expiry
 * time in seconds. Storing, finding and removing must use the same key text, since the path is
 * derived from it each time. The injected clock both sets the expiry and judges it.
 */
#include "VLOneTimeCredentials.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions ownerOnlyFolder = ownerOnlyFile | QFileDevice::ExeOwner;

// Small files only: anything larger was not written by us.
constexpr qint64 largestEntry = 64 * 1024;

}  // namespace

VLOneTimeCredentials::VLOneTimeCredentials(QString folder, std::chrono::seconds lifetime, Clock now)
    : folder(std::move(folder)), lifetime(lifetime), now(std::move(now))
{}

QString VLOneTimeCredentials::defaultFolder()
{
    // Qt makes sure the runtime folder belongs to the user and is closed to everybody else.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation))
        .filePath(QStringLiteral("vantrel-desktop-login"));
}

QString VLOneTimeCredentials::pathForKey(const QString &key) const
{
    // The key is a host or 'user@host' taken from a prompt: hashed, it can never name another path.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(folder).filePath(QString::fromLatin1(digest));
}

bool VLOneTimeCredentials::store(const QString &key, const VLKeychainCredential &credential)
{
    if (!QDir().mkpath(folder) || !QFile::setPermissions(folder, ownerOnlyFolder))
        return false;
    QSaveFile file(pathForKey(key));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Comes before the write, so the mode is narrowed before the password is in the file.
    file.setPermissions(ownerOnlyFile);
    const QJsonObject entry{
        {QStringLiteral("user"), credential.user},
        {QStringLiteral("password"), credential.password},
        {QStringLiteral("expires"), now().addSecs(lifetime.count()).toSecsSinceEpoch()},
    };
    file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact));
    // commit fails if an earlier write failed, which is why the write's own result is not checked;
    // the previous entry then stays in place.
    return file.commit();
}

std::optional<VLKeychainCredential> VLOneTimeCredentials::find(const QString &key)
{
    const QString path = pathForKey(key);
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    std::optional<VLKeychainCredential> found;
    if (file.size() <= largestEntry && file.open(QIODevice::ReadOnly)) {
        const QJsonObject entry = QJsonDocument::fromJson(file.readAll()).object();
        const qint64 expires = entry.value(QStringLiteral("expires")).toInteger(0);
        const QJsonValue password = entry.value(QStringLiteral("password"));
        // With a lifetime of 60, an entry stored at second 1000 is returned at 1059 and dropped at
        // 1060. A missing expiry reads as 0, and malformed JSON yields no password, so neither is
        // returned.
        if (password.isString() && now().toSecsSinceEpoch() < expires)
            found = VLKeychainCredential{entry.value(QStringLiteral("user")).toString(), password.toString()};
        file.close();
    }
    // A valid entry stays on disk, so a caller that is done with it must call remove.
    if (!found)
        QFile::remove(path);
    return found;
}

void VLOneTimeCredentials::remove(const QString &key)
{
    QFile::remove(pathForKey(key));
}
