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
    // Queues the folder for tracking in the front main window once launching has finished. While
    // the process hosts unit tests it answers false and does nothing.
    bool openFile(const QString &path);
    // A "vantrel-mac:" link, percent-escaped as it arrived; held until launching has finished.
    void handleURLString(const QString &text);
    // What a start handed over, as VLSingleInstance::requestsForArguments made it: links, folders,
    // or nothing.
    void handleRequests(const QStringList &requests);
    // Receives the links of the scheme other than sign-in callbacks (the URL-scheme handler).
    void setURLSchemeHandler(std::function<void(const QString &)> handler) { urlSchemeHandler = std::move(handler); }

    // ---- Windows

    const QList<VLMainWindowController *> &mainWindowControllers() const { return windowControllers; }
    // Shows the front main window, making one when none exists.
    VLMainWindowController *showMainWindow();
    VLMainWindowController *newMainWindow();
    // The front-most visible main window's controller, else the front-most one, else a new one.
    VLMainWindowController *targetMainWindowController();
    // Makes, restores and shows one window per state, last state first, so the first ends in front.
    void restoreMainWindows(const QVariantList &states);
    // The welcome window while it is shown on a first run.
    VLWelcomeWindowController *welcomeWindowController() const { return welcomeController; }
    void welcomeWindowControllerDidClose();
    void addTutorialRepository();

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
    // Shows the About window (which checks for updates) and the open source licences.
    void openAboutPanel();
    void showLicenses();
    // Refreshes the state store from the server through the repository tracker; errors are logged.
    void refreshAll();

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
    void watchAutomaticSignInErrors();
    void signInAndInstallRefreshTriggers();
    void startWindowStateSaving();
    void startGlobalGitSetUp();
    // Points the feed request at the public service's signed-in login and checks at every change.
    void followPublicAccountForUpdates();
    void registerURLScheme();
    void adoptMainWindowController(VLMainWindowController *controller);
    VLMainWindowModelPtr makeWindowModel();
    void performURLString(const QString &decoded);

    Environment world;
    QDateTime startDate;
    rx::ReplaySubject<rx::Unit> launchFinished{1};
    bool finishedLaunching = false;
    std::shared_ptr<VLCloningRepositoriesManager> cloningManager;
    std::shared_ptr<VLUsageTracker> tracker;
    std::optional<rx::Command<QString, rx::Unit>> loginRequired;
    std::shared_ptr<VLUpdater> releaseUpdater;
    QPointer<VLAboutWindowController> aboutController;
    QPointer<VLLicenseWindowController> licensesController;
    QList<VLMainWindowController *> windowControllers;
    QPointer<VLWelcomeWindowController> welcomeController;
    QPointer<VLPreferencesWindowController> preferencesController;
    QTimer refreshTimer;
    std::unique_ptr<VLRunLoopWatchdog> watchdog;
    rx::Subject<rx::Unit> windowActivity;
    rx::Subject<rx::Unit> willTerminate;
    std::function<void(const QString &)> urlSchemeHandler;
    // The last link that arrived before launching finished; of several only the last runs.
    std::optional<QString> heldURL;
    bool terminated = false;
    rx::CompoundDisposable lifetime;
};
