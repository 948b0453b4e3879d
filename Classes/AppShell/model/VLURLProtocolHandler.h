#pragma once

#include "Error.h"
#include "GitEngine/VLRepository.h"
#include "MainWindow/VLMainWindowModel.h"
#include "Reactive/Reactive.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class VLCloningRepositoriesManager;
class VLRepositoryTracker;
class VLUsageTracker;
class VLUserDefaults;

// The keys of a link's options. The action and the piece without "=" (the path) have keys of their
// own; the three arguments are named as they appear in the link.
extern const QString VLURLProtocolHandlerActionKey;               // "VLURLProtocolHandlerActionKey"
extern const QString VLURLProtocolHandlerPathKey;                 // "VLURLProtocolHandlerPathKey"
extern const QString VLURLProtocolHandlerPullRequestArgumentKey;  // "pr"
extern const QString VLURLProtocolHandlerBranchArgumentKey;       // "branch"
extern const QString VLURLProtocolHandlerFilePathArgumentKey;     // "filepath"

extern const QString VLURLProtocolHandlerErrorDomain;  // "VLURLProtocolHandlerErrorDomain"
enum VLURLProtocolHandlerErrorCode {
    // The link names neither a local folder nor a web address git may clone from without asking.
    VLURLProtocolHandlerErrorUnsupportedSource = 1,
};

using VLURLOptions = QMap<QString, QString>;

// Handles the program's "vantrel-mac:" links. A sign-in callback (host "oauth") is handed on at
// once; every other link is an action, "vantrel-mac://<action>/<argument>", held until launching
// has finished (of several links that arrive before, only the last runs). The one action is
// "openRepo": its argument is a local folder path or a hosted repository's web address, followed
// by "?" or "&" and the options "pr", "branch" and "filepath". It selects the tracked repository,
// tracks the folder or clones the web address into a folder the user chooses, and then has the
// main window that shows it check out what the options name. Folders handed to the program from
// outside (given at start, or by a later start) take the same road.
//
// Any web page can send such a link, so nothing it names happens unasked: a folder that is not
// tracked yet is tracked only when the user agrees, a clone starts only into a folder the user
// chose (and never replaces anything there), only web addresses of git's safe transports are
// cloned, a pull request or branch the window model refuses stops the link before anything else
// happens, and the link's options never reach the handler's own keys (the action and the path).
//
// A link's work chooses its main window once (the one that shows the repository, else a new or
// the target one) and does every later step in that window: asking where a clone goes, selecting
// the repository and following the link. It never asks again which window is in front, which the
// window manager may not have changed yet. Each link's subscription is let go when its work ends.
//
// The link arrives percent-escaped as the desktop hands it over. It is split at "/", "&", "?" and
// "=" first and each piece is then decoded once, so an escaped "&", "?", "=" or "%" inside a path
// stays part of the path.
//
// Main thread only; the repository tracker's and clone runner's results are delivered there.
class VLURLProtocolHandler : public std::enable_shared_from_this<VLURLProtocolHandler> {
    struct Private {};

public:
    // Runs a link's options in the main window that selected the repository.
    using LinkRunner = std::function<rx::Signal<rx::Unit>(const VLRepositoryLink &link)>;
    // The main window a link's work goes to, chosen once (the delegate's window controller, which
    // the handler only hands back); null when none has been chosen yet, or it has closed.
    using LinkWindow = QPointer<QObject>;

    // What the handler asks of the windows (the application delegate gives them).
    struct Windows {
        // Completes a browser sign-in with its callback URL.
        std::function<void(const QUrl &callbackURL)> completeBrowserSignIn;
        // Brings forward the main window that shows the repository, else a new or the target main
        // window; with no repository, the target main window (a new one when the preferences ask
        // for new windows). Answers the window it brought forward.
        std::function<LinkWindow(const VLRepositoryPtr &repository)> showWindowForRepository;
        // Selects the repository in the window (the front main window when it is null or has
        // closed) and answers how that window follows a link.
        std::function<LinkRunner(const LinkWindow &window, const VLRepositoryPtr &repository)> selectRepository;
        // Shows the error on the window, or, when it is null or has closed, on the front main
        // window (opening one when there is none).
        std::function<void(const LinkWindow &window, const Error &error)> presentError;
        // Asks on the window where to clone the address into, suggesting a folder of the name in
        // the start folder: sends the chosen folder's URL, or completes without a value when the
        // user cancels.
        std::function<rx::Signal<QUrl>(const LinkWindow &window, const QString &suggestedName,
                                       const QString &startFolder, const QString &address)>
            chooseCloneDestination;
        // Asks whether to start tracking the repository in the folder; sends one answer.
        std::function<rx::Signal<bool>(const QString &folderPath)> confirmTracking;
    };

    static std::shared_ptr<VLURLProtocolHandler>
    create(const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
           const std::shared_ptr<VLUsageTracker> &usageTracker,
           const std::shared_ptr<VLRepositoryTracker> &repositoryTracker,
           const std::shared_ptr<VLUserDefaults> &preferences, Windows windows);
    VLURLProtocolHandler(Private, std::shared_ptr<VLCloningRepositoriesManager> cloningRepositoriesManager,
                         std::shared_ptr<VLUsageTracker> usageTracker,
                         std::shared_ptr<VLRepositoryTracker> repositoryTracker,
                         std::shared_ptr<VLUserDefaults> preferences, Windows windows);
    ~VLURLProtocolHandler();

    const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager() const { return cloningManager; }
    const std::shared_ptr<VLUsageTracker> &usageTracker() const { return tracker; }

    // Handles one link as it arrived (still percent-escaped).
    void handleURLString(const QString &URLString);
    bool applicationHasFinishedLaunching() const { return finishedLaunching; }
    // Runs the held link, if any, once the flag is set.
    void setApplicationHasFinishedLaunching(bool finished);

    // Opens folders handed to the program from outside (given at start, or by a later start), one
    // after another, as links to them would: a repository not tracked yet only when the user
    // agrees. They are not counted as links, and not held: call it once launching has finished.
    void openFolders(const QStringList &paths);

    // ---- The steps

    // The options of a link; nothing when it names no action. A key or value whose escapes do not
    // decode to UTF-8 is logged and left out, and so is an option named like the action's or the
    // path's own key.
    static std::optional<VLURLOptions> actionOptionsFromURLString(const QString &URLString);
    // Runs "cli_<action>:" with the options; an unknown one is logged.
    void performCLIAction(const QString &operationName, const VLURLOptions &options);
    void cli_openRepo(const VLURLOptions &options);
    // The tracked repository whose folder holds the path, the innermost one when several do
    // (compared by path components); null when none does.
    VLRepositoryPtr bestMatchingRepositoryForPath(const QString &path) const;
    // The source git clones from for a web address of a link, and the folder name suggested for it;
    // an error when the address is not one git may clone from unasked.
    struct CloneSource {
        QString URLString;
        QString suggestedName;
        Error error;
    };
    static CloneSource cloneSourceForURLString(const QString &URLString);
    // Asks on the window for the folder and clones into it; sends the new tracked repository
    // before the clone itself ends, nothing when the user cancels.
    rx::Signal<VLRepositoryPtr> cloneRepositoryWithGitURL(const LinkWindow &window, const CloneSource &source);
    // Selects the repository in the window and, once its clone (if any) has ended, runs the link's
    // options there. Completes when they have run.
    rx::Signal<rx::Unit> switchToRepository(const LinkWindow &window, const VLRepositoryPtr &repository,
                                            const VLRepositoryLink &link);

private:
    // The whole work of opening what the path names and following the link; errors are presented
    // (on the link's window once it has one) and end the work.
    rx::Signal<rx::Unit> openRepository(const QString &path, const VLRepositoryLink &link);
    rx::Signal<VLRepositoryPtr> openLocalFolder(const QString &path);
    // Holds the subscription of a link's work until that work ends.
    void keepUntilEnded(const rx::Signal<rx::Unit> &work);
    // The store's current list (it replays its latest at once).
    QList<VLRepositoryPtr> trackedRepositories() const;

    const std::shared_ptr<VLCloningRepositoriesManager> cloningManager;
    const std::shared_ptr<VLUsageTracker> tracker;
    const std::shared_ptr<VLRepositoryTracker> repositoryTracker;
    const std::shared_ptr<VLUserDefaults> preferences;
    const Windows windows;
    bool finishedLaunching = false;
    std::function<void()> delayedActionBlock;
    // The links whose work still runs.
    rx::CompoundDisposable runningLinks;
};

using VLURLProtocolHandlerPtr = std::shared_ptr<VLURLProtocolHandler>;
