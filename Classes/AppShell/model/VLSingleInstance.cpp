/*
 * Decides at start whether this process hands its requests to a running program or becomes that
 * program itself. handOffOrListen tries the socket as a client first and turns into the server
 * when nobody takes the requests; acceptConnections then serves later starts. A message is a
 * four-byte size followed by the serialized list, answered with one byte. Both sides check the
 * other end's user before any request is sent or read.
 */
#include "VLSingleInstance.h"

#include "Log.h"

#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>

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

bool VLSingleInstance::handOffOrListen(const QStringList &requests)
{
    if (socketPath.isEmpty())
        return false;
    startLock = std::make_unique<QLockFile>(socketPath + QStringLiteral(".lock"));
    // Zero keeps the lock from being taken over merely because of its age.
    startLock->setStaleLockTime(0);
    // The lock, the connection and the answer may each take up to 3000 milliseconds, so a start
    // can wait about nine seconds in all.
    if (!startLock->tryLock(handOffTimeoutMilliseconds))
        VL_LOG(QStringLiteral("Could not take the start lock %1; starting anyway").arg(startLock->fileName()));

    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (socket.waitForConnected(handOffTimeoutMilliseconds) && !isPeerOfThisUser(socket.socketDescriptor())) {
        // Not this user's program: it hears nothing, and its socket makes way for this one's.
        VL_LOG(
            QStringLiteral("The program listening on %1 runs as another user; starting in its place").arg(socketPath));
        // Aborting leaves the socket unconnected, so the hand-over below is skipped and listening
        // begins.
        socket.abort();
    }
    if (socket.state() == QLocalSocket::ConnectedState) {
        socket.write(framedRequests(requests));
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
    // The access option only takes effect when it is set before listen.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath))
        VL_LOG(QStringLiteral("Could not listen on %1: %2").arg(socketPath, server->errorString()));
    connect(server, &QLocalServer::newConnection, this, &VLSingleInstance::acceptConnections);
    // Released only after listen, so a start waiting for the lock finds the server when it
    // connects.
    startLock->unlock();
    return false;
}

void VLSingleInstance::acceptConnections()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket *connection = server->nextPendingConnection()) {
        // Only the user's own later starts are heard.
        if (!isPeerOfThisUser(connection->socketDescriptor())) {
            VL_LOG(QStringLiteral("Refused a connection from another user on %1").arg(socketPath));
            connection->abort();
            connection->deleteLater();
            continue;
        }
        connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
        QPointer<QLocalSocket> guarded = connection;
        // Shared between the readyRead calls of one connection, since a message may come in
        // pieces; -1 means the size has not been read yet.
        auto expected = std::make_shared<qint64>(-1);
        connect(connection, &QLocalSocket::readyRead, this, [this, guarded, expected] {
            if (!guarded)
                return;
            if (*expected < 0) {
                if (guarded->bytesAvailable() < qint64(sizeof(quint32)))
                    return;
                quint32 size = 0;
                const QByteArray header = guarded->read(sizeof(quint32));
                // QDataStream reads big-endian by default: the bytes 0, 0, 0, 42 give a body of 42
                // bytes.
                QDataStream headerStream(header);
                headerStream >> size;
                // A request list is small; anything larger is not one of ours.
                if (size > 1024 * 1024) {
                    guarded->abort();
                    return;
                }
                *expected = size;
            }
            // With part of the body here, the handler returns and the next readyRead tries again.
            if (guarded->bytesAvailable() < *expected)
                return;
            QStringList requests;
            const QByteArray body = guarded->read(*expected);
            QDataStream bodyStream(body);
            bodyStream >> requests;
            // The answer goes out before the handler runs, so slow handling cannot use up the
            // sender's waiting time and make it start in this program's place.
            guarded->write(QByteArray(1, '\1'));
            guarded->flush();
            if (requestHandler)
                requestHandler(requests);
        });
    }
}
