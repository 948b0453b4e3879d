/*
 * Builds avatar addresses from one service address kept for the whole process, which is copied out
 * and replaced under a mutex so that threads can share it.
 */
#include "VLAvatarURL.h"

#include "Extensions/VLStringExtensions.h"

#include <mutex>

namespace {

struct Settings {
    std::mutex mutex;
    QUrl service = QUrl(QStringLiteral("https://avatars.vantrel.com"));
};

Settings &settings()
{
    static Settings shared;
    return shared;
}

}  // namespace

QUrl VLAvatarURL::serviceURL()
{
    std::lock_guard lock(settings().mutex);
    return settings().service;
}

void VLAvatarURL::setServiceURL(const QUrl &url)
{
    std::lock_guard lock(settings().mutex);
    settings().service = url;
}

QUrl VLAvatarURL::forEmail(const QString &email)
{
    if (email.isEmpty())
        return QUrl();
    QUrl url = serviceURL();
    // The path replaces whatever path the service address has; its scheme, host and port stay.
    url.setPath(QStringLiteral("/u/e"));
    url.setQuery(QStringLiteral("email=") + encodedForURL(email), QUrl::StrictMode);
    return url;
}
