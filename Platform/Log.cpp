#include "Log.h"

#include "Bundle.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <syslog.h>
#include <unistd.h>

namespace vl {

namespace {

void writeLine(const QByteArray &line)
{
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("Vantrel", LOG_PID, LOG_USER); });
    syslog(LOG_NOTICE, "%s", line.constData());
    // One write call per line keeps lines from different threads whole.
    QByteArray withNewline = line;
    if (!withNewline.endsWith('\n'))
        withNewline.append('\n');
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, withNewline.constData(), size_t(withNewline.size()));
}

}  // namespace

void log(const char *function, int line, const QString &message)
{
    const QString prefix = QStringLiteral("[%1] (v%2) %3 [Line %4] ")
                               .arg(getpid())
                               .arg(bundleVersion(), QString::fromUtf8(function))
                               .arg(line);
    writeLine((prefix + message).toUtf8());
}

void logPlain(const QString &message)
{
    writeLine(message.toUtf8());
}

QString reportedSourcePath(const char *file)
{
    QString path = QString::fromUtf8(file);
    const QString root = QStringLiteral(VANTREL_SOURCE_DIR);
    if (path.startsWith(root))
        path = path.mid(root.size());
    const int slash = path.lastIndexOf(u'/');
    const int dot = path.lastIndexOf(u'.');
    if (dot > slash)
        path.truncate(dot);
    return path;
}

void assertionFailed(const char *condition, const char *file, int line, const char *function)
{
    assertionFailedWithMessage(QStringLiteral("Invalid parameter not satisfying: %1").arg(QString::fromUtf8(condition)),
                               file, line, function);
}

void assertionFailedWithMessage(const QString &message, const char *file, int line, const char *function)
{
    log(function, line,
        QStringLiteral("*** Assertion failure in %1, %2:%3: %4")
            .arg(QString::fromUtf8(function), reportedSourcePath(file))
            .arg(line)
            .arg(message));
    std::abort();
}

}  // namespace vl
