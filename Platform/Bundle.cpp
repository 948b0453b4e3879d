/*
 * Answers what the running program is called and where it and its resources lie, from build-time
 * macros, an environment override and the link /proc/self/exe.
 */
#include "Bundle.h"

#include <QDir>
#include <QFileInfo>

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace vl {

QString bundleIdentifier()
{
    return QStringLiteral(VANTREL_BUNDLE_IDENTIFIER);
}

QString bundleVersion()
{
    return QStringLiteral(VANTREL_VERSION);
}

QString executableDirectory()
{
    static const QString directory = [] {
        char buffer[PATH_MAX];
        // readlink writes no terminating zero, so the returned length alone bounds the path.
        const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (length <= 0)
            return QDir::currentPath();
        return QFileInfo(QString::fromLocal8Bit(buffer, int(length))).absolutePath();
    }();
    return directory;
}

QString resourcesPath()
{
    const QByteArray overridden = qgetenv("VANTREL_RESOURCES_DIR");
    if (!overridden.isEmpty())
        return QString::fromLocal8Bit(overridden);
    // An executable in /opt/app/bin gives /opt/app/Resources.
    return QDir::cleanPath(executableDirectory() + QStringLiteral("/../Resources"));
}

}  // namespace vl
