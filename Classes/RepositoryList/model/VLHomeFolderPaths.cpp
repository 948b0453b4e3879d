/*
 * Swaps a leading home folder for "~" and back, purely on the text of the path.
 */
#include "VLHomeFolderPaths.h"

#include <QDir>

QString vl_pathAbbreviatingHome(const QString &path)
{
    const QString home = QDir::cleanPath(QDir::homePath());
    if (path == home)
        return QStringLiteral("~");
    // The added slash keeps /home/me2 from counting as inside /home/me.
    if (path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

QString vl_pathExpandingTilde(const QString &path)
{
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}
