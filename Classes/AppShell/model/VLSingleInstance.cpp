#include "VLSingleInstance.h"

#include "Log.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QScopeGuard>
#include <QStandardPaths>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int handOffTimeoutMilliseconds = 3000;
const QString schemePrefix = QStringLiteral("vantrel-mac:");

QByteArray encodeRequests(const QStringList &requests)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream << requests;
    return data;
}

}  // namespace

QString VLSingleInstance::defaultSocketPath()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return QDir(runtime).filePath(QStringLiteral("vantrel.socket"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("vantrel-%1.socket").arg(getuid()));
}

VLSingleInstance::VLSingleInstance(QString socketPath, QObject *parent)
    : QObject(parent), socketPath(std::move(socketPath))
{}

VLSingleInstance::~VLSingleInstance()
{
    if (server)
        server->close();
}

bool VLSingleInstance::isListening() const
{
    return server && server->isListening();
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

    // The framing the running program reads: the size of the list, then the list, as QDataStream
    // writes them.
    const QByteArray data = encodeRequests(requests);
    QByteArray message;
    {
        QDataStream header(&message, QIODevice::WriteOnly);
        header << quint32(data.size());
    }
    message += data;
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

bool VLSingleInstance::handOffOrListen(const QStringList &requests)
{
    startLock = std::make_unique<QLockFile>(socketPath + QStringLiteral(".lock"));
    startLock->setStaleLockTime(0);
    if (!startLock->tryLock(handOffTimeoutMilliseconds))
        VL_LOG(QStringLiteral("Could not take the start lock %1; starting anyway").arg(startLock->fileName()));

    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (socket.waitForConnected(handOffTimeoutMilliseconds)) {
        const QByteArray data = encodeRequests(requests);
        QDataStream header(&socket);
        header << quint32(data.size());
        socket.write(data);
        socket.flush();
        // The running program answers with one byte once it has read everything.
        bool delivered = socket.waitForReadyRead(handOffTimeoutMilliseconds) && socket.read(1) == QByteArray(1, '\1');
        socket.disconnectFromServer();
        if (delivered) {
            startLock->unlock();
            return true;
        }
        VL_LOG(QStringLiteral("The running program did not take the requests; starting in its place"));
    }

    // No program answers: a socket file left by one that ended is in the way.
    QLocalServer::removeServer(socketPath);
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath))
        VL_LOG(QStringLiteral("Could not listen on %1: %2").arg(socketPath, server->errorString()));
    connect(server, &QLocalServer::newConnection, this, &VLSingleInstance::acceptConnections);
    startLock->unlock();
    return false;
}

void VLSingleInstance::acceptConnections()
{
    while (QLocalSocket *connection = server->nextPendingConnection()) {
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        QPointer<QLocalSocket> guarded = connection;
        auto expected = std::make_shared<qint64>(-1);
        connect(connection, &QLocalSocket::readyRead, this, [this, guarded, expected] {
            if (!guarded)
                return;
            if (*expected < 0) {
                if (guarded->bytesAvailable() < qint64(sizeof(quint32)))
                    return;
                quint32 size = 0;
                const QByteArray header = guarded->read(sizeof(quint32));
                QDataStream headerStream(header);
                headerStream >> size;
                // A request list is small; anything larger is not one of ours.
                if (size > 1024 * 1024) {
                    guarded->abort();
                    return;
                }
                *expected = size;
            }
            if (guarded->bytesAvailable() < *expected)
                return;
            QStringList requests;
            const QByteArray body = guarded->read(*expected);
            QDataStream bodyStream(body);
            bodyStream >> requests;
            guarded->write(QByteArray(1, '\1'));
            guarded->flush();
            if (requestHandler)
                requestHandler(requests);
        });
    }
}
