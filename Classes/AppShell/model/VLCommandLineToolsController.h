#pragma once

#include "Error.h"
#include "Reactive/Reactive.h"

#include <QProcessEnvironment>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <memory>

class QProcess;
class VLUserDefaults;

extern const QString VLCommandLineToolsControllerErrorDomain;  // "VLCommandLineToolsControllerErrorDomain"
enum VLCommandLineToolsControllerErrorCode {
    VLCommandLineToolsControllerErrorInstallationFailed = 1,
    VLCommandLineToolsControllerErrorInstallationCancelled = 2,
    VLCommandLineToolsControllerErrorOldLinksNotRemoved = 3,
    VLCommandLineToolsControllerErrorConnectionInvalid = 4,
};

// Links the command-line tools ("vantrel", the launcher beside the program, and the bundled
// git-lfs) into /usr/local/bin, replacing the links an earlier edition left there under those two
// names.
// The file-system work is done by the privileged installer (VLInstallCLIConstants.h), which the
// controller starts through pkexec: pkexec asks for an administrator's password, and the
// installer's standard input and output are the connection, one request line and one reply line
// per link. pkexec's status 126 (the dialog was dismissed) is a cancellation, 127 (not
// authorized) an authorization failure, and an installer that ends while requests are still
// unanswered an invalid connection.
//
// Each execution starts its own installer, which ends when its input is closed after the work.
// The process and everything that uses it live on the main thread.
class VLCommandLineToolsController : public std::enable_shared_from_this<VLCommandLineToolsController> {
    struct Private {};

public:
    struct Environment {
        QString pkexecPath;     // "/usr/bin/pkexec"
        QString installerPath;  // the installer beside the program
        QString launcherPath;   // "vantrel_cli" beside the program
        QString gitLFSPath;     // the bundled git-lfs
        QString toolsFolder;    // "/usr/local/bin"; its two tool links are the earlier edition's
        // The folder the program runs from; one named "Vantrel.app" is the earlier edition itself.
        QString applicationBundlePath;
        // The installer's environment (pkexec replaces it with a clean one).
        QProcessEnvironment installerEnvironment;
        std::shared_ptr<VLUserDefaults> preferences;
        // Where the search for old links runs.
        rx::SchedulerPtr scanScheduler;
    };
    static Environment standardEnvironment();

    static std::shared_ptr<VLCommandLineToolsController> create(Environment environment = standardEnvironment());
    VLCommandLineToolsController(Private, Environment environment);
    ~VLCommandLineToolsController();
    VLCommandLineToolsController(const VLCommandLineToolsController &) = delete;
    VLCommandLineToolsController &operator=(const VLCommandLineToolsController &) = delete;

    // Authorizes, starts the installer and links both tools. Sends nothing; all events arrive on
    // the main thread; one execution at a time.
    const rx::Command<rx::Unit, rx::Unit> &installCommandLineToolsCommand() const { return *installCommand; }

    // NO at once when the preferences say no earlier tools were installed; else as below.
    rx::Signal<bool> checkIfGitWasInstalled();
    // On the main thread: whether one of the two tool links is the earlier edition's.
    rx::Signal<bool> checkForPreDesktopTools();
    // Authorizes and starts the installer, removes every earlier link, then links both tools, and
    // records that no earlier tools remain. Events arrive on the thread that made them.
    rx::Signal<rx::Unit> reinstallPreDesktopTools();

    // Code 1 "Installation Failed" naming the tool, with the description when there is one.
    static Error installationFailedErrorWithToolName(const QString &toolName, const QString &localizedDescription);

    // ---- The steps (main thread)

    // Starts the installer through pkexec; completes once it runs.
    rx::Signal<rx::Unit> authorizeAndBlessInstaller();
    // Passes the work's events on while owning the started installer as the connection; the
    // installer's input is closed when the work ends or is disposed.
    rx::Signal<rx::Unit> executeWithConnection(std::function<rx::Signal<rx::Unit>()> work);
    // Both tools' requests at once; fails with the first failure.
    rx::Signal<rx::Unit> installCommandLineTools();
    // The file URL of each of the two tool links that is the earlier edition's (on the scan
    // scheduler).
    rx::Signal<QUrl> oldInstalledSymlinks();
    // One request; completes on a successful reply. Without a connection it fails (code 4).
    rx::Signal<rx::Unit> sendMessage(const QString &sourcePath, const QString &destinationPath);
    // Removes every earlier link; fails with code 3 when one could not be removed.
    rx::Signal<rx::Unit> uninstallOldSymlinks();

    bool hasActiveConnection() const { return activeConnection != nullptr; }

    // Whether the stored target of a link names the earlier edition's bundle.
    static bool isOldToolLinkTarget(const QByteArray &target);

private:
    struct PendingReply {
        std::function<void(bool success, const QString &errorString)> answer;
    };
    void readReplies();
    void connectionEnded(int exitCode, bool crashed);
    void closeConnection();
    rx::Signal<rx::Unit> installTool(const QString &toolName, const QString &sourcePath, const QString &linkName);

    const Environment world;
    std::unique_ptr<rx::Command<rx::Unit, rx::Unit>> installCommand;
    // The installer started by the last authorization, until a connection takes it.
    QProcess *startedInstaller = nullptr;
    QProcess *activeConnection = nullptr;
    bool closing = false;
    std::function<void(const Error &)> failConnection;
    std::deque<PendingReply> pendingReplies;
};

using VLCommandLineToolsControllerPtr = std::shared_ptr<VLCommandLineToolsController>;
