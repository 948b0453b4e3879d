#include "VLURLExtensions.h"

#include <QHash>

namespace {

// The path of a file URL as the file system names it; null for other URLs.
QString filePath(const QUrl &url)
{
    if (!url.isLocalFile())
        return QString();
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

}  // namespace

bool vl_isEqualToFileURL(const QUrl &url, const QUrl &other)
{
    const QString path = filePath(url);
    if (path.isEmpty())
        return false;
    return path == filePath(other);
}

size_t vl_fileURLHash(const QUrl &url)
{
    return qHash(filePath(url));
}
