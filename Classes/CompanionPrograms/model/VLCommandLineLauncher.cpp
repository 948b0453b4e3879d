/*
 * Works out the launcher's result from its arguments and two folder paths as text alone, without
 * touching the disk or starting anything.
 */
#include "VLCommandLineLauncher.h"

#include <QDir>
#include <QUrl>

VLLauncherOutcome vl_launcherOutcome(const QStringList &arguments, const QString &workingDirectory,
                                     const QString &homeDirectory)
{
    const QString argument = arguments.value(0);
    if (argument == QStringLiteral("--help")) {
        return {0,
                QStringLiteral("usage: vantrel [path] [--help]\n\n"
                               "Launches the Vantrel app to the repository at the given path. Assumes the current "
                               "working directory if nothing is passed in.\n"),
                {}};
    }
    // Without a working folder there is no link, even for an absolute argument.
    if (workingDirectory.isEmpty())
        return {1, {}, {}};
    QString path = workingDirectory;
    if (!argument.isEmpty())
        path = argument.startsWith(u'/') ? argument : workingDirectory + u'/' + argument;
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/")))
        path = homeDirectory + path.mid(1);
    // In "/home/ann/a" the argument "../b" ends as "/home/ann/b".
    return {0, {}, vl_openRepositoryLinkForPath(QDir::cleanPath(path))};
}

QString vl_openRepositoryLinkForPath(const QString &path)
{
    return QStringLiteral("vantrel-mac://openRepo/") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}
