#pragma once

#include <QString>
#include <QUrl>

// The address of the picture the avatar service keeps for an e-mail address, and the address of
// that service (a configuration value; tests point it at a local server). Plain values, no image
// work, so that view models can name an avatar without the image loader.
class VLAvatarURL {
public:
    VLAvatarURL() = delete;

    // "<avatar service>/u/e?email=<the address escaped>"; empty for an empty address.
    static QUrl forEmail(const QString &email);

    static QUrl serviceURL();
    static void setServiceURL(const QUrl &url);
};
