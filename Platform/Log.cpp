#include "Log.h"

#include "Bundle.h"

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vl {

namespace {

// The system log's socket, written without ever waiting. glibc's syslog() blocks while the log
// daemon's queue is full (ten datagrams by default), and a stalled or slow daemon would then stop
// every thread that logs, the main thread among them; a line the daemon has no room for is dropped
// from the system log instead (standard error still has it).
class SystemLog {
public:
    static SystemLog &shared()
    {
        static SystemLog *log = new SystemLog;  // never destroyed: threads may log while the program exits
        return *log;
    }

    void write(const QByteArray &line)
    {
        std::lock_guard lock(mutex);
        if (socket < 0 && !connectLocked())
            return;
        const QByteArray datagram = header() + line;
        if (::send(socket, datagram.constData(), size_t(datagram.size()), MSG_DONTWAIT | MSG_NOSIGNAL) >= 0)
            return;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)
            return;  // no room now: drop the line, keep the connection
        // The daemon went away or restarted: connect anew for the next line.
        ::close(socket);
        socket = -1;
    }

private:
    SystemLog() = default;

    bool connectLocked()
    {
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return false;
        }
        socket = fd;
        return true;
    }

    // "<13>Dec 16 22:33:01 Vantrel[pid]: " (user facility, notice), as the log daemons expect.
    static QByteArray header()
    {
        char stamp[32] = {};
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof(stamp), "%b %e %H:%M:%S", &local);
        return QByteArray("<13>") + stamp + " Vantrel[" + QByteArray::number(getpid()) + "]: ";
    }

public:
    void setPath(const QByteArray &newPath)
    {
        std::lock_guard lock(mutex);
        path = newPath;
        if (socket >= 0)
            ::close(socket);
        socket = -1;
    }

private:
    std::mutex mutex;
    QByteArray path = "/dev/log";
    int socket = -1;
};

void writeLine(const QByteArray &line)
{
    SystemLog::shared().write(line);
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

void setSystemLogSocketPath(const QByteArray &path)
{
    SystemLog::shared().setPath(path);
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
