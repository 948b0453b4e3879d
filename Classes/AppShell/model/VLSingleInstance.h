#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

// Keeps one running program per user. The first start listens on a local socket in a folder only
// the user can enter; a later start hands its requests (a "vantrel-mac:" URL, a folder, or
// nothing, which asks to show a window) to the running program over that socket and ends. Folders
// are made absolute by the starting process, which knows its own working folder.
//
// What is handed over (a sign-in's code among it) goes to the user's own program only: the socket
// lies in a folder that is the user's and closed to everyone else, and both ends ask the kernel
// which user the other end runs as (SO_PEERCRED) and talk to no other. When no such folder can be
// had there is no hand-over: each start runs on its own.
//
// The check and the start of listening happen under a lock file, so two programs started at the
// same moment cannot both become the running one. Main thread only.
class VLSingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket's file, "vantrel.socket" in $XDG_RUNTIME_DIR when that folder is the user's and
    // closed to others, else in "vantrel-<uid>" in the temporary folder, made for it with mode 0700
    // and checked like the other. Empty when neither is such a folder (another user made the
    // second first, or it is a link): there is then no hand-over.
    static QString defaultSocketPath();
    // Whether the folder is one only this process's user can enter: a folder (not a link to one)
    // that belongs to the user and grants the group and others nothing. When it does not exist and
    // create is set, it is made so first.
    static bool isPrivateFolder(const QString &path, bool create);
    // Whether the process at the other end of the connected local socket runs as this process's
    // user.
    static bool isPeerOfThisUser(qintptr socketDescriptor);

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
    // The requests as the running program reads them: their size, then the list (what a start
    // writes to the running program's socket).
    static QByteArray framedRequests(const QStringList &requests);

private:
    static constexpr int handOffTimeoutMilliseconds = 3000;

    void acceptConnections();

    const QString socketPath;
    std::unique_ptr<QLockFile> startLock;
    QLocalServer *server = nullptr;
    std::function<void(const QStringList &)> requestHandler;
};
