#pragma once

#include "APIUser.h"
#include "AppShell/VLWelcomeWindowController.h"
#include "Error.h"
#include "MainWindow/VLMainWindowModel.h"
#include "Reactive/Reactive.h"
#include "Views/VLResponder.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

class UserDefaults;
class VLAboutWindowController;
class VLLicenseWindowController;
class VLUpdater;
class VLCloningRepositoriesManager;
class VLPreferencesWindowController;
class VLMainWindowController;
class VLPersistentStateManager;
class VLRepositoryTracker;
class VLRunLoopWatchdog;
class VLUsageTracker;
class VLUserDefaults;
class VLUsersController;
class VLURLProtocolHandler;

// The one object that starts and stops the application. It owns the process-wide services for
// the whole run (the clone runner, the usage tracker, the main windows, the refresh timer and the
// stall watchdog), reads the saved state at start, signs in the stored accounts and then keeps the
// server data fresh, restores the saved main windows (or shows the welcome window on a first run),
// saves the windows' states as they change, takes requests from outside (a "vantrel-mac:" link, a
// folder to open, a second start) once launching has finished, and writes the state at quit.
//
// The saved state is read without blocking the event loop: the rest of the launch continues when
// the read has ended. Writing at quit waits, since nothing else runs then.
//
// Main thread only.
class VantrelAppDelegate : public QObject, public VLResponder {
    Q_OBJECT
public:
    struct Environment {
        std::shared_ptr<VLPersistentStateManager> stateManager;
        // The repository tracker over that store: the server refreshes, the tracking of folders and
        // clones, and the pull-request refreshes of open repositories go through it.
        std::shared_ptr<VLRepositoryTracker> repositoryTracker;
        // Signs the stored accounts in at start; their sign-in, its failures and the server refreshes
        // that follow it need one (tests of the windows leave it out).
        std::shared_ptr<VLUsersController> usersController;
        // The preferences store and the program's settings over it.
        std::shared_ptr<UserDefaults> userDefaults;
        std::shared_ptr<VLUserDefaults> preferences;
        // Where the window-state debounce and timers run (the main thread; tests use virtual time).
        rx::SchedulerPtr scheduler;
        // The refresh timer, usage statistics, the user-cache updates, the global git set-up and the
        // desktop registration; tests of the windows leave them off.
        bool startsBackgroundServices = true;
        // Whether the process hosts unit tests (RUNNING_UNIT_TESTS): folders handed over from
        // outside are then refused.
        bool runningUnitTests = false;
        // Looks for newer releases; the standard one reads the feed of the preferences' address.
        std::shared_ptr<VLUpdater> updater;
        // Makes the view model of each new main window.
        std::function<VLMainWindowModelPtr(VantrelAppDelegate *)> makeWindowModel;
        // Opens a web page in the user's browser (the help, support and search pages); answers
        // whether the desktop took it. The desktop's browser when none is given.
        std::function<bool(const QUrl &)> openURL;
        // What a link asks of the user, when not the delegate's own sheets: the folder to clone
        // the address into (the chosen folder's URL, or nothing when cancelled) and whether to
        // track a folder.
        std::function<rx::Signal<QUrl>(const QString &suggestedName, const QString &startFolder,
                                       const QString &address)>
            chooseCloneDestination;
        std::function<rx::Signal<bool>(const QString &folderPath)> confirmTracking;
        // The folder the tutorial repository is unpacked into (its "tutorial" folder); the
        // application-support folder when empty.
        QString applicationSupportPath;
        // The tutorial's archive; the one in the resources folder when empty.
        QString tutorialArchivePath;
        // Asks before the tutorial folder, with work a person did in it, is replaced by a fresh copy;
        // true replaces it. An alert on the target main window when none is given.
        std::function<rx::Signal<bool>()> confirmTutorialReset;
    };
    // The shared services of the program.
    static Environment standardEnvironment();

    explicit VantrelAppDelegate(Environment environment, QObject *parent = nullptr);
    ~VantrelAppDelegate() override;

    // The delegate of the running program; null when there is none.
    static VantrelAppDelegate *sharedInstance();

    // ---- Launch phases

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    // Writes the state and waits for it, then the preferences.
    void applicationWillTerminate();
    // Completes once launching has finished (at once afterwards); sends nothing.
    rx::Signal<rx::Unit> launchingFinished() const { return launchFinished.signal(); }
    bool hasFinishedLaunching() const { return finishedLaunching; }

    // ---- Requests from outside

    // A start without arguments, or a click on the program's launcher: shows a main window when none
    // is visible. Always answers true.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    // Opens the folder once launching has finished, as a link to it would: the tracked repository
    // (or the one holding the folder) is shown, one not tracked yet is tracked only when the person
    // agrees, in the window that shows it, else the front (or a new) one. While the process hosts
    // unit tests it answers false and does nothing.
    bool openFile(const QString &path);
    // The same for several folders, one after another.
    bool openFolders(const QStringList &paths);
    // A "vantrel-mac:" link, percent-escaped as it arrived, for the URL-scheme handler (which holds
    // actions until launching has finished).
    void handleURLString(const QString &text);
    // What a start handed over, as VLSingleInstance::requestsForArguments made it: links, folders,
    // or nothing.
    void handleRequests(const QStringList &requests);
    // Made at will-finish-launching; null before.
    const std::shared_ptr<VLURLProtocolHandler> &URLProtocolHandler() const { return linkHandler; }

    // ---- Windows

    const QList<VLMainWindowController *> &mainWindowControllers() const { return windowControllers; }
    // Shows the front main window, making one when none exists.
    VLMainWindowController *showMainWindow();
    VLMainWindowController *newMainWindow();
    // The window an application action goes to: the front-most visible main window, else the
    // newest main window (hidden or minimised, not shown here), else a new one.
    VLMainWindowController *targetMainWindowController();
    // The choice above over the main windows in front-to-back order (with whether each is
    // visible) and the delegate's main windows, oldest first; null asks for a new window.
    static QObject *targetAmong(const QList<std::pair<QObject *, bool>> &frontToBack, const QList<QObject *> &known);
    // Brings forward the main window that shows the repository; otherwise (also for no repository)
    // a new main window when the preferences say so, else the target main window.
    VLMainWindowController *showWindowForRepository(const VLRepositoryPtr &repository);
    // The tracked repository shown last (the preferences' lastOpenedRepository), or null.
    VLRepositoryPtr lastOpenedRepository() const;
    // Makes, restores and shows one window per state, last state first, so the first ends in front.
    void restoreMainWindows(const QVariantList &states);
    // The welcome window while it is shown on a first run.
    VLWelcomeWindowController *welcomeWindowController() const { return welcomeController; }
    // Shows a main window and sets the tutorial up, unless the program is quitting.
    void welcomeWindowControllerDidClose();
    // Whether the program is quitting (from the moment Qt is asked to quit until the quit ends or is
    // refused by a window).
    bool isQuitting() const { return quitting; }
    // Unpacks a fresh copy of the tutorial repository into the support folder's "tutorial" folder,
    // points the tracked tutorial entry at it (or tracks it, marked as the tutorial) and selects it
    // in the target main window. When a person has worked in the folder, it asks first; declined,
    // the folder stays as it is and is selected. One set-up at a time: a request while one runs is
    // dropped, since that one ends by selecting the tutorial too. Errors are only logged.
    void addTutorialRepository();
    // Whether a set-up of the tutorial repository is running.
    bool isAddingTutorialRepository() const { return addingTutorial; }

    // ---- Services

    const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager() const { return cloningManager; }
    const std::shared_ptr<VLUsageTracker> &usageTracker() const { return tracker; }
    VLRunLoopWatchdog *mainRunLoopWatchdog() const { return watchdog.get(); }
    // Tells the user that an account must sign in again (the message says why), then shows the
    // Accounts pane. One execution at a time.
    const rx::Command<QString, rx::Unit> &loginRequiredCommand() const { return *loginRequired; }

    // ---- Preferences and the two-factor sheet

    // The preferences window, made on first use and kept: the General, Accounts and Advanced panes.
    VLPreferencesWindowController *preferencesWindowController();
    // Centres the preferences window and brings it to the front.
    void showPreferences();
    // Selects the Accounts pane and shows the preferences window.
    void showAccountsPreferences();
    // Opens the two-factor code sheet for a sign-in the server refused for lack of a code (one sheet
    // at a time; a sheet for another user waits for the shown one to close).
    void showTwoFactorAuthCodeSheetWithUser(const APIUserPtr &user, const QString &password, quint64 medium,
                                            QWidget *window);
    QDateTime startUpDate() const { return startDate; }
    const std::shared_ptr<VLUpdater> &updater() const { return releaseUpdater; }
    // Made on first use and kept; closing them only hides them.
    VLAboutWindowController *aboutWindowController();
    VLLicenseWindowController *licensesWindowController();
    VLLicenseWindowController *EULAWindowController();
    // Shows the About window (which checks for updates), the open source licences and the
    // end-user licence agreement.
    void openAboutPanel();
    void showLicenses();
    void showEULA();
    // Refreshes the state store from the server through the repository tracker; errors are logged.
    void refreshAll();

    // ---- Help and support pages (their addresses are preferences)

    // The help site's desktop page.
    QUrl helpURL() const;
    // The contact page, with the running version and the repository shown last.
    QUrl supportURL() const;
    // The help site's search for the text.
    QUrl helpSearchURL(const QString &text) const;
    void showHelp();
    void showSupport();
    void searchHelp(const QString &text);

    // ---- Values kept in the preferences

    double refreshInterval() const;
    // The seconds the refresh timer waits for a preferred interval: at least a minute, at most a
    // day; a value that is not a number gives the shipped five minutes.
    static double refreshTimerInterval(double preferredSeconds);
    QString lastVersionSeen() const;
    QVariantList restorableWindowStates() const;
    void setRestorableWindowStates(const QVariantList &states);
    bool shouldEnableCoreDumps() const;
    static void enableCoreDumps();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void continueLaunchAfterReadingSavedState();
    rx::Signal<bool> confirmTutorialReset();
    void watchAutomaticSignInErrors();
    void signInAndInstallRefreshTriggers();
    void startWindowStateSaving();
    void startGlobalGitSetUp();
    // Points the feed request at the public service's signed-in login and checks at every change.
    void followPublicAccountForUpdates();
    void registerURLScheme();
    void adoptMainWindowController(VLMainWindowController *controller);
    VLMainWindowModelPtr makeWindowModel();
    void makeURLProtocolHandler();
    bool openURL(const QUrl &url) const;
    // A quit has started: the welcome window closes with the others, and nothing opens instead.
    void applicationWillQuit();

    Environment world;
    QDateTime startDate;
    rx::ReplaySubject<rx::Unit> launchFinished{1};
    bool finishedLaunching = false;
    bool addingTutorial = false;
    // Folders the user opened (handed over, or given at start) so far: a tutorial set up meanwhile
    // does not take the selection from them.
    int openedFolderCount = 0;
    std::shared_ptr<VLCloningRepositoriesManager> cloningManager;
    std::shared_ptr<VLUsageTracker> tracker;
    std::optional<rx::Command<QString, rx::Unit>> loginRequired;
    std::shared_ptr<VLUpdater> releaseUpdater;
    QPointer<VLAboutWindowController> aboutController;
    QPointer<VLLicenseWindowController> licensesController;
    QPointer<VLLicenseWindowController> EULAController;
    QList<VLMainWindowController *> windowControllers;
    QPointer<VLWelcomeWindowController> welcomeController;
    QPointer<VLPreferencesWindowController> preferencesController;
    QTimer refreshTimer;
    std::unique_ptr<VLRunLoopWatchdog> watchdog;
    rx::Subject<rx::Unit> windowActivity;
    rx::Subject<rx::Unit> willTerminate;
    std::shared_ptr<VLURLProtocolHandler> linkHandler;
    bool terminated = false;
    bool quitting = false;
    rx::CompoundDisposable lifetime;
};
