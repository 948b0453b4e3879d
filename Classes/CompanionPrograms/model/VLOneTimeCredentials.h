#pragma once

#include "Keychain/VLKeychainItems.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// The credentials a user typed into the credential prompt without ticking "Remember this password".
// git asks for the user name and the password in two runs of the prompt, so what the first run asked
// for must reach the second; it must not outlive that exchange. They are therefore kept out of the
// keyring, each in a file only the user can read inside the user's private runtime folder, and are
// gone once read for the last time or once their short lifetime is over, whichever comes first.
class VLOneTimeCredentials {
public:
    using Clock = std::function<QDateTime()>;

    // `folder` is created (mode 0700) on the first store.
    VLOneTimeCredentials(QString folder, std::chrono::seconds lifetime, Clock now);

    // "<runtime folder>/vantrel-desktop-login".
    static QString defaultFolder();

    // Replaces what is kept for the key. False when nothing could be written.
    bool store(const QString &key, const VLKeychainCredential &credential);
    // What is kept for the key while it has not expired; an expired or unreadable entry is removed.
    std::optional<VLKeychainCredential> find(const QString &key);
    void remove(const QString &key);

private:
    QString pathForKey(const QString &key) const;

    QString folder;
    std::chrono::seconds lifetime;
    Clock now;
};
