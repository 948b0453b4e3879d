// The half of VLSingleInstance a later start needs before it is anything more than a process:
// finding the socket, making the requests and handing them over. It uses nothing of Qt but its
// core types, so the small start program (start.cpp) is built from it without the rest of the
// program's libraries, whose loading alone costs a hand-over a fifth of a second.

#include "VLSingleInstance.h"

#include "Log.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

const QString schemePrefix = QStringLiteral("vantrel-mac:");

}  // namespace

bool VLSingleInstance::isPrivateFolder(const QString &path, bool create)
{
    if (path.isEmpty())
        return false;
    const QByteArray encoded = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(encoded.constData(), &status) != 0) {
        if (errno != ENOENT || !create || ::mkdir(encoded.constData(), 0700) != 0)
            return false;
        if (::lstat(encoded.constData(), &status) != 0)
            return false;
    }
    return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
}

bool VLSingleInstance::isPeerOfThisUser(qintptr socketDescriptor)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    if (socketDescriptor < 0 || ::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return size == sizeof peer && peer.uid == ::getuid();
}

QString VLSingleInstance::defaultSocketPath()
{
    const QString socketName = QStringLiteral("vantrel.socket");
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(QLatin1Char('/')) && isPrivateFolder(runtime, false))
        return QDir(runtime).filePath(socketName);
    // Anyone may make folders in the temporary folder: one another user made under this name first
    // is not this user's, and no socket goes into it.
    const QString own = QDir(QDir::tempPath()).filePath(QStringLiteral("vantrel-%1").arg(::getuid()));
    if (isPrivateFolder(own, true))
        return QDir(own).filePath(socketName);
    VL_LOG(QStringLiteral("No folder only this user can enter for the hand-over socket (%1 is not one): each start "
                          "runs on its own")
               .arg(own));
    return QString();
}

QStringList VLSingleInstance::requestsForArguments(const QStringList &arguments, const QString &workingDirectory)
{
    QStringList requests;
    for (const QString &argument : arguments) {
        if (argument.isEmpty())
            continue;
        if (argument.startsWith(schemePrefix, Qt::CaseInsensitive)) {
            requests.append(argument);
            continue;
        }
        const QString path = QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(argument));
        if (QFileInfo(path).isDir())
            requests.append(path);
        else
            VL_LOG(QStringLiteral("Not a folder: %1").arg(path));
    }
    return requests;
}

QByteArray VLSingleInstance::framedRequests(const QStringList &requests)
{
    // The framing the running program reads: the size of the list, then the list, as QDataStream
    // writes them.
    QByteArray data;
    {
        QDataStream stream(&data, QIODevice::WriteOnly);
        stream << requests;
    }
    QByteArray message;
    {
        QDataStream header(&message, QIODevice::WriteOnly);
        header << quint32(data.size());
    }
    return message + data;
}

bool VLSingleInstance::handOffToRunningProgram(const QString &socketPath, const QStringList &requests)
{
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return false;
    auto closeDescriptor = qScopeGuard([descriptor] { ::close(descriptor); });
    if (::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return false;
    // Another user's listener never hears what this start was asked to open.
    if (!isPeerOfThisUser(descriptor))
        return false;

    const QByteArray message = framedRequests(requests);
    for (qsizetype written = 0; written < message.size();) {
        const ssize_t sent =
            ::send(descriptor, message.constData() + written, size_t(message.size() - written), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        written += sent;
    }
    // The running program answers with one byte once it has read everything.
    pollfd reading{descriptor, POLLIN, 0};
    int ready = 0;
    do
        ready = ::poll(&reading, 1, handOffTimeoutMilliseconds);
    while (ready < 0 && errno == EINTR);
    char answer = 0;
    return ready == 1 && ::recv(descriptor, &answer, 1, 0) == 1 && answer == '\1';
}
