#include "VLSingleInstance.h"

#include "Log.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>

#include <unistd.h>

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
