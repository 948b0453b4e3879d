#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

// Keeps one running program per user. The first start listens on a local socket in the user's
// runtime folder; a later start hands its requests (a "vantrel-mac:" URL, a folder, or nothing,
// which asks to show a window) to the running program over that socket and ends. Folders are made
// absolute by the starting process, which knows its own working folder.
//
// The check and the start of listening happen under a lock file, so two programs started at the
// same moment cannot both become the running one. Main thread only.
class VLSingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket's file, "vantrel.socket" in $XDG_RUNTIME_DIR (else the temporary folder, with
    // the user's id in the name).
    static QString defaultSocketPath();

    explicit VLSingleInstance(QString socketPath = defaultSocketPath(), QObject *parent = nullptr);
    ~VLSingleInstance() override;

    // Hands the requests to a running program and answers true when one took them; otherwise
    // starts listening, making this process the running one, and answers false. Waits at most
    // a few seconds for a running program that does not answer, then takes its place.
    bool handOffOrListen(const QStringList &requests);

    // Called with the requests of each later start.
    void setRequestHandler(std::function<void(const QStringList &requests)> handler)
    {
        requestHandler = std::move(handler);
    }

    bool isListening() const;

    // Hands the requests to a running program without any of Qt's machinery but its text types, so
    // that a later start can do it before it makes its application object (which connects to the
    // window system). True when a running program took them; false when none answered, and the
    // start goes on to handOffOrListen.
    static bool handOffToRunningProgram(const QString &socketPath, const QStringList &requests);

    // The requests a start sends for its command-line arguments (without the program's name):
    // URLs of the scheme as they are, folders as absolute paths resolved against the working
    // folder; anything else is left out (and logged). Looks at the disk: call it before the event
    // loop runs, so the running program never has to.
    static QStringList requestsForArguments(const QStringList &arguments, const QString &workingDirectory);

private:
    static constexpr int handOffTimeoutMilliseconds = 3000;

    // The requests as the running program reads them: their size, then the list.
    static QByteArray framedRequests(const QStringList &requests);

    void acceptConnections();

    const QString socketPath;
    std::unique_ptr<QLockFile> startLock;
    QLocalServer *server = nullptr;
    std::function<void(const QStringList &)> requestHandler;
};
