/*
 * Carries the application from launch to quit and owns its windows. The constructor takes its
 * collaborators from an Environment. applicationWillFinishLaunching must run next, since it makes
 * the clone manager, usage tracker, link handler and updater that later steps use;
 * applicationDidFinishLaunching then reads the saved state, and the rest of the launch follows on
 * the main thread when that read ends. Folder requests that come early wait for launchFinished.
 * Long-lived subscriptions sit in lifetime, and callbacks that may outlive the delegate or its
 * updater hold a QPointer or weak_ptr, which they test before use.
 */
#include "VantrelAppDelegate.h"

#include "APIBrowserSignIn.h"
#include "APIClientError.h"
#include "AppShell/VLApplication.h"
#include "AppShell/VLAdvancedPreferencesViewController.h"
#include "AppShell/VLGeneralPreferencesViewController.h"
#include "AppShell/VLPreferencesWindowController.h"
#include "Extensions/VLApplicationFolders.h"
#include "AppShell/VLDesktopIntegration.h"
#include "AppShell/VLTutorialRepository.h"
#include "AppShell/VLURLProtocolHandler.h"
#include "AppShell/VLWelcomeWindowController.h"
#include "AppShell/VLWindowStateSaver.h"
#include "Accounts/VLUsersController.h"
#include "Accounts/VLVantrelUserCache.h"
#include "Extensions/VLSignalExtensions.h"
#include "Dispatch/DispatchQueue.h"
#include "GitEngine/VLFileLocation.h"
#include "GitEngine/VLGitConnection.h"
#include "Localized.h"
#include "Log.h"
#include "MainWindow/VLMainWindowController.h"
#include "RepositoryList/VLCloneDestinationPanel.h"
#include "RepositoryList/VLCloneProgressViewModel.h"
#include "RepositoryList/VLMissingRepositoryViewModel.h"
#include "RepositoryList/VLRepositoryListViewModel.h"
#include "OpenRepository/VLExistingRepositoryViewModel.h"
#include "OpenRepository/VLRepositoryViewModel.h"
#include "Changes/VLChangesViewModel.h"
#include "SavedState/VLPersistentStateManager.h"
#include "SavedState/VLRunLoopWatchdog.h"
#include "SavedState/VLUsageTracker.h"
#include "SavedState/VLUserDefaults.h"
#include "Tracking/VLCloningRepositoriesManager.h"
#include "Tracking/VLRepositoryTracker.h"
#include "Updates/VLAboutViewModel.h"
#include "Updates/VLAboutWindowController.h"
#include "Updates/VLLicenseWindowController.h"
#include "Updates/VLUpdater.h"
#include "Bundle.h"
#include "UserDefaults.h"
#include "SignIn/VLAccountsPreferencesViewController.h"
#include "SignIn/VLTwoFactorSheetPresenter.h"
#include "Views/VLActionRouter.h"
#include "Views/VLPlainText.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSysInfo>
#include <QThread>
#include <QUrl>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

const QString enableCoreDumpsKey = QStringLiteral("VantrelAppDelegateEnableCoreDumpsKey");
const QString refreshIntervalKey = QStringLiteral("VantrelAppDelegateRefreshIntervalKey");
const QString lastVersionSeenKey = QStringLiteral("VantrelAppDelegateLastVersionSeenKey");
const QString restorableWindowStatesKey = QStringLiteral("VantrelAppDelegateRestorableWindowStates");
const QString hasLaunchedBeforeKey = QStringLiteral("VantrelAppDelegateHasLaunchedBeforeKey");
const QString schemePrefix = QStringLiteral("vantrel-mac:");
const QString helpURLKey = QStringLiteral("VLHelpURL");
const QString helpSearchURLKey = QStringLiteral("VLHelpSearchURL");
const QString supportURLKey = QStringLiteral("VLSupportURL");

// The preference may be edited by hand. A refresh more often than once a minute would keep the
// server busy, one less often than daily is no refresh at all, and the timer counts milliseconds in
// an int; a value that is no number at all gives the shipped default.
constexpr double minimumRefreshInterval = 60;
// The upper bound is 86400 seconds, or 86,400,000 milliseconds, which fits an int (at most
// 2,147,483,647).
constexpr double maximumRefreshInterval = 24 * 60 * 60;
constexpr double defaultRefreshInterval = 300;
constexpr double userCacheUpdateInterval = 43200;

// Returns a reference, so the constructor and destructor can set and clear the pointer through it.
// A static inside the function is initialized on first use, whatever the order in which other
// globals are set up.
VantrelAppDelegate *&sharedDelegate()
{
    static VantrelAppDelegate *delegate = nullptr;
    return delegate;
}

// Compares the domain as well as the code, because a code has a meaning only within its domain.
// watchAutomaticSignInErrors uses this to keep a lost connection from being taken for a refused
// sign-in.
bool isConnectionFailure(const Error &error)
{
    return error.domain() == APIClientErrorDomain && error.code() == APIClientErrorConnectionFailed;
}

}  // namespace

// Fills in the shared services of a normal run. Members not set here, such as updater, openURL,
// makeWindowModel, confirmTracking and chooseCloneDestination, are overrides: the methods that
// read them fall back to the real object or dialog when they are empty.
VantrelAppDelegate::Environment VantrelAppDelegate::standardEnvironment()
{
    Environment environment;
    environment.stateManager = VLPersistentStateManager::sharedStateManager();
    environment.repositoryTracker = VLRepositoryTracker::sharedTracker();
    environment.usersController = VLUsersController::sharedUsersController();
    environment.userDefaults = UserDefaults::standardUserDefaults();
    environment.preferences = VLUserDefaults::sharedDefaults();
    environment.scheduler = rx::Scheduler::mainThread();
    environment.runningUnitTests = VLApplicationFolders::isRunningUnitTests();
    return environment;
}

VantrelAppDelegate::VantrelAppDelegate(Environment environment, QObject *parent)
    : QObject(parent), world(std::move(environment))
{
    // usersController is missing from this list because it may be null: automatic sign-in, its
    // error watch and the refresh triggers are then left out, and windows get no accounts signal.
    VL_ASSERT(world.stateManager && world.repositoryTracker && world.userDefaults && world.preferences
              && world.scheduler);
    // Windows read repositories from the state manager while links and refreshes go through the
    // tracker. With two different stores, a repository added through one would not appear in the
    // other.
    VL_ASSERT_MSG(world.repositoryTracker->stateManager() == world.stateManager,
                  QStringLiteral("The repository tracker works on the delegate's state store"));
    // The first delegate made becomes the shared one; a second one made while it lives does not
    // replace it.
    if (!sharedDelegate())
        sharedDelegate() = this;
    // The timer is a member and a child at once. Members are destroyed before the QObject base
    // deletes its children, so the timer has left the child list by then and is not deleted twice.
    refreshTimer.setParent(this);
    connect(&refreshTimer, &QTimer::timeout, this, &VantrelAppDelegate::refreshAll);
    setActionHandler(QStringLiteral("newMainWindow"), [this](QObject *) { newMainWindow(); });
    setActionHandler(QStringLiteral("terminate"), [](QObject *) { QCoreApplication::quit(); });
    setActionHandler(QStringLiteral("showPreferences"), [this](QObject *) { showPreferences(); });
    setActionHandler(QStringLiteral("showAccountsPreferences"), [this](QObject *) { showAccountsPreferences(); });
    setActionHandler(QStringLiteral("openAboutPanel"), [this](QObject *) { openAboutPanel(); });
    setActionHandler(QStringLiteral("showLicenses"), [this](QObject *) { showLicenses(); });
    setActionHandler(QStringLiteral("showEULA"), [this](QObject *) { showEULA(); });
    setActionHandler(QStringLiteral("showMainWindow"), [this](QObject *) { showMainWindow(); });
    setActionHandler(QStringLiteral("showHelp"), [this](QObject *) { showHelp(); });
    setActionHandler(QStringLiteral("showSupport"), [this](QObject *) { showSupport(); });
    setActionHandler(QStringLiteral("addTutorialRepository"), [this](QObject *) { addTutorialRepository(); });
    // The Help menu's search field sends its text.
    setActionHandler(QStringLiteral("searchHelp"), [this](QObject *sender) {
        // A sender that is not a line edit gives null from the cast, and a text of blanks alone is
        // empty once trimmed; neither opens a page.
        if (const auto *field = qobject_cast<QLineEdit *>(sender); field && !field->text().trimmed().isEmpty())
            searchHelp(field->text().trimmed());
    });
    // Without a main window in the responder chain (no window is active), these go to the target
    // main window.
    for (const char *action : {"addLocalRepository", "showNewRepository", "cloneRepositoryFromVantrel"}) {
        const QString name = QString::fromLatin1(action);
        // The name is captured by value, so each of the three handlers forwards its own action.
        // The window is shown before the action is sent, since the target can be hidden or
        // minimized when no main window is visible.
        setActionHandler(name, [this, name](QObject *sender) {
            if (VLMainWindowController *target = targetMainWindowController()) {
                target->window()->show();
                VLActionRouter::sendAction(name, sender, target->window());
            }
        });
    }
}

VantrelAppDelegate::~VantrelAppDelegate()
{
    // Subscriptions end before anything is deleted, so no signal calls into controllers that are
    // going away below.
    lifetime.dispose();
    if (watchdog)
        watchdog->stopWatching();
    // The filter goes before the windows do, so events caused by their destruction do not come
    // back to this object. Removing a filter that was not installed, as when launch never got that
    // far, does nothing.
    qApp->removeEventFilter(this);
    for (VLMainWindowController *controller : std::as_const(windowControllers))
        delete controller;
    windowControllers.clear();
    // These controllers are made on demand, so some may still be null; deleting null has no
    // effect.
    delete welcomeController;
    delete preferencesController;
    delete aboutController;
    delete licensesController;
    delete EULAController;
    // A second delegate must not clear the pointer to the first, hence the comparison.
    if (sharedDelegate() == this)
        sharedDelegate() = nullptr;
}

// Null before a delegate is constructed and after the registered one is destroyed, so callers have
// to test the result.
VantrelAppDelegate *VantrelAppDelegate::sharedInstance()
{
    return sharedDelegate();
}

// ---- Values kept in the preferences

double VantrelAppDelegate::refreshInterval() const
{
    // The number of seconds as stored, with no limits applied; refreshTimerInterval bounds it
    // before it reaches the timer.
    return world.userDefaults->doubleForKey(refreshIntervalKey);
}

// Turns the preference into seconds the timer can use: 10 becomes 60, 900 stays 900, 1,000,000
// becomes 86400, and infinity becomes 86400 as well.
double VantrelAppDelegate::refreshTimerInterval(double preferredSeconds)
{
    // NaN has to be caught first: comparisons with it are false, so std::clamp would hand it on as
    // it is.
    if (std::isnan(preferredSeconds))
        return defaultRefreshInterval;
    return std::clamp(preferredSeconds, minimumRefreshInterval, maximumRefreshInterval);
}

// The version stored by the previous launch, but just until applicationWillFinishLaunching ends,
// which overwrites it with the running version. Code that compares the two must read it before
// that.
QString VantrelAppDelegate::lastVersionSeen() const
{
    return world.userDefaults->stringForKey(lastVersionSeenKey);
}

// The list is ordered from the front window to the back one. restoreMainWindows and newMainWindow
// both rely on that order.
QVariantList VantrelAppDelegate::restorableWindowStates() const
{
    return world.userDefaults->arrayForKey(restorableWindowStatesKey);
}

void VantrelAppDelegate::setRestorableWindowStates(const QVariantList &states)
{
    world.userDefaults->setObject(states, restorableWindowStatesKey);
}

bool VantrelAppDelegate::shouldEnableCoreDumps() const
{
    return world.userDefaults->boolForKey(enableCoreDumpsKey);
}

// Raises the soft and the hard limit together. An unprivileged process may not raise a finite hard
// limit; setrlimit then fails, the limits stay as they were, and the launch goes on with a log
// line.
void VantrelAppDelegate::enableCoreDumps()
{
    struct rlimit limit = {RLIM_INFINITY, RLIM_INFINITY};
    if (setrlimit(RLIMIT_CORE, &limit) != 0)
        VL_LOG(QStringLiteral("We tried to turn on core dumps and failed :("));
    else
        VL_LOG(QStringLiteral("Core dumps enabled."));
}

// ---- Launch phases

void VantrelAppDelegate::applicationWillFinishLaunching()
{
    // Taken before any other launch work, so the start time given to the usage tracker does not
    // include the set-up below.
    startDate = QDateTime::currentDateTime();
    const QPointer<VantrelAppDelegate> self = this;
    // The command takes the message to show and answers with a signal that lasts as long as the
    // alert. watchAutomaticSignInErrors and the open-repository view models run it when an account
    // has to sign in again.
    loginRequired.emplace([self](const QString &message) {
        return rx::Signal<rx::Unit>::create([self, message](const rx::SubscriberPtr<rx::Unit> &subscriber) {
            auto *alert = new QMessageBox(QMessageBox::Warning, vl::localized("Log in required"),
                                          vl::localized("Log in required"), QMessageBox::Ok);
            alert->setInformativeText(message.isEmpty() ? vl::localized("Please sign in again.") : message);
            alert->setAttribute(Qt::WA_DeleteOnClose);
            // The message is the server's.
            vl_showPlainText(alert);
            // However the alert is closed, the Accounts pane is shown first and the signal then
            // completes without a value. The completion is sent even when the delegate is gone, so
            // the command is not left waiting.
            QObject::connect(alert, &QMessageBox::finished, alert, [self, subscriber](int) {
                if (self)
                    self->showAccountsPreferences();
                subscriber->sendCompleted();
            });
            // open() returns at once and does not start a nested event loop as exec() would, so
            // the launch and other signals carry on behind the alert.
            alert->open();
            // Nothing is tied to the subscription: ending it leaves the alert on screen until the
            // user closes it.
            return rx::Disposable();
        });
    });
    // Made first, because the usage tracker, the link handler and each window model take it as an
    // input.
    cloningManager = VLCloningRepositoriesManager::create(world.repositoryTracker);
    // Both branches put the tracker on this delegate's preferences and state store. With
    // background services it also receives the progress of real clones; without them it gets the
    // environment's scheduler and a stream that stays silent.
    if (world.startsBackgroundServices) {
        VLUsageTracker::Environment trackerEnvironment = VLUsageTracker::standardEnvironment();
        trackerEnvironment.userDefaults = world.userDefaults;
        trackerEnvironment.stateManager = world.stateManager;
        tracker = VLUsageTracker::create(cloningManager->cloneRepositorySignals(), startDate, trackerEnvironment);
    } else {
        VLUsageTracker::Environment trackerEnvironment = VLUsageTracker::standardEnvironment();
        trackerEnvironment.userDefaults = world.userDefaults;
        trackerEnvironment.stateManager = world.stateManager;
        trackerEnvironment.scheduler = world.scheduler;
        // never() neither sends nor ends, so this tracker is told of no clone and does not see its
        // input finish either.
        tracker = VLUsageTracker::create(rx::Signal<rx::Signal<VLUsageTracker::CloneProgress>>::never(), startDate,
                                         trackerEnvironment);
    }
    // Has to come after the clone manager and the tracker, which the handler is created with, and
    // before the launch continues, which tells the handler that links may run.
    makeURLProtocolHandler();
    // An updater given in the environment is used as it is. Otherwise one is made with an empty
    // user name, because no account is known yet; followPublicAccountForUpdates puts the login in
    // later.
    releaseUpdater = world.updater;
    if (!releaseUpdater) {
        releaseUpdater = VLUpdater::create(
            VLUpdater::updateRequestWithUsername(QString(), world.userDefaults->stringForKey(VLUpdateFeedURLKey),
                                                 vl::bundleVersion(), QSysInfo::productVersion()),
            VLUpdater::standardEnvironment());
    }
    // Failed checks are logged here from the command's own error stream, so code that starts a
    // check, as followPublicAccountForUpdates does, need not handle the error itself.
    lifetime.add(releaseUpdater->checkForUpdatesCommand().errors().subscribeNext([](const Error &error) {
        VL_LOG(QStringLiteral("Error checking for updates: %1").arg(error.localizedDescription()));
    }));
    // A resource limit belongs to the process, so the preference has to be applied again at each
    // launch.
    if (shouldEnableCoreDumps())
        enableCoreDumps();
    world.userDefaults->setObject(VLApplication::bundleVersion(), lastVersionSeenKey);
}

void VantrelAppDelegate::applicationDidFinishLaunching()
{
    if (world.startsBackgroundServices)
        registerURLScheme();
    // Subscribed before continueLaunchAfterReadingSavedState starts the automatic sign-in, so that
    // errors from that first attempt are noticed too.
    watchAutomaticSignInErrors();
    // The rest waits for the saved state; the event loop keeps running meanwhile.
    const QPointer<VantrelAppDelegate> guarded = this;
    // A failed read is logged and turned into an empty signal that completes, so the next phase
    // starts on success and on failure alike. It waits for the completion, not for a value, and
    // runs on the main thread because it creates windows.
    lifetime.add(vl_ensureDeliveryOnMainThread(
                     world.stateManager->readInSavedState().ignoreValues().catchError([](const Error &error) {
                         VL_LOG(QStringLiteral("Error reading saved state: %1").arg(error.localizedDescription()));
                         return rx::Signal<rx::Unit>::empty();
                     }))
                     .subscribeCompleted([guarded] {
                         if (guarded)
                             guarded->continueLaunchAfterReadingSavedState();
                     }));
}

void VantrelAppDelegate::continueLaunchAfterReadingSavedState()
{
    signInAndInstallRefreshTriggers();
    // Installed before the first window is shown, so that the activation of the restored windows
    // already counts as window activity.
    qApp->installEventFilter(this);
    startWindowStateSaving();

    // A true value under this key also counts as finished setup and skips the welcome window; a
    // false one leaves the property unchanged.
    if (world.userDefaults->boolForKey(hasLaunchedBeforeKey))
        world.preferences->hasCompletedSetupProperty().set(true);
    if (world.preferences->hasCompletedSetupProperty().get()) {
        const QVariantList states = restorableWindowStates();
        if (!states.isEmpty())
            restoreMainWindows(states);
        else
            showMainWindow();
        // The property is still false here on a first launch and becomes true at the end of this
        // method, so the test has to stay above that line. Users who go through the welcome window
        // get the tutorial from welcomeWindowControllerDidClose instead.
        if (!world.preferences->hasLaunchedDesktopProperty().get())
            addTutorialRepository();
        // Crash reports of an earlier run are never sent without the user asking.
    } else {
        // The launch does not wait for this window: the steps below run while it is open, so the
        // launch can finish with no main window at all.
        welcomeController = new VLWelcomeWindowController(world.preferences);
        connect(welcomeController, &VLWelcomeWindowController::windowDidClose, this,
                &VantrelAppDelegate::welcomeWindowControllerDidClose);
        welcomeController->window()->show();
    }

    if (world.startsBackgroundServices) {
        // The preference is in seconds and the timer in milliseconds: a stored 300 starts a timer
        // of 300000. The bounds are applied before the multiplication, so the product stays in the
        // timer's range.
        refreshTimer.start(std::chrono::milliseconds(qint64(refreshTimerInterval(refreshInterval()) * 1000)));
        if (const auto userCache = VLVantrelUserCache::sharedUserCache())
            userCache->startAutomaticUpdatesWithInterval(userCacheUpdateInterval);
        // A weak pointer, so the subscription to the preference does not keep the tracker alive.
        const std::weak_ptr<VLUsageTracker> weakTracker = tracker;
        lifetime.add(
            world.preferences->automaticallySendUsageDataProperty().values().subscribeNext([weakTracker](bool send) {
                if (const auto strong = weakTracker.lock())
                    strong->setTracking(send);
            }));
    }

    // A link that arrived during the launch runs now, into the windows just shown.
    linkHandler->setApplicationHasFinishedLaunching(true);

    if (world.startsBackgroundServices) {
        releaseUpdater->startAutomaticChecks(VLUpdater::automaticCheckInterval);
        followPublicAccountForUpdates();
    }

    // A program measuring this one may ask for shorter passes to be reported too.
    bool thresholdGiven = false;
    // An unset variable or a text that is no number leaves thresholdGiven false. Zero, negative
    // values and NaN fail the comparison with 0, so they give the default threshold as well.
    const double threshold = qEnvironmentVariable("VANTREL_STALL_THRESHOLD").toDouble(&thresholdGiven);
    // This method runs on the main thread, so the current thread's dispatcher is the one that
    // drives the user interface, and that is the loop being watched.
    watchdog = std::make_unique<VLRunLoopWatchdog>(
        QThread::currentThread()->eventDispatcher(),
        thresholdGiven && threshold > 0 ? threshold : VLRunLoopWatchdog::defaultThreshold);
    VL_ASSERT_MSG(watchdog != nullptr, QStringLiteral("Failed to initialize main run loop watchdog"));
    watchdog->startWatching();

    if (world.startsBackgroundServices)
        startGlobalGitSetUp();

    finishedLaunching = true;
    // Releases the folder and activation requests that subscribed during the launch. By now the
    // link handler accepts work and the windows have been made, so the requests find both.
    launchFinished.sendCompleted();
    world.preferences->hasLaunchedDesktopProperty().set(true);
    VL_LOG(QStringLiteral("Finished launching with %1 main windows").arg(windowControllers.size()));
}

// Order matters: the window state saver hears willTerminate first and can still store its last
// states, then the state store is written, and the preferences are flushed last. A second call
// does nothing.
void VantrelAppDelegate::applicationWillTerminate()
{
    if (terminated)
        return;
    terminated = true;
    willTerminate.sendNext(rx::Unit{});
    Error error;
    // Waits for the write to end, since the process exits soon after. A failure is logged and does
    // not stop the quit.
    if (!world.stateManager->writeCurrentState().waitUntilCompleted(&error))
        VL_LOG(QStringLiteral("Error writing saved state: %1").arg(error.localizedDescription()));
    world.userDefaults->synchronize();
}

// ---- Start-up parts

void VantrelAppDelegate::registerURLScheme()
{
    // Links start the program a user starts ("Vantrel" beside this one), which hands them to the
    // running program without loading this one's libraries.
    const QString starter = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Vantrel"));
    // Used when no executable named Vantrel lies beside this program, so that links still start
    // something. Both paths are copied into the block, which therefore needs nothing from the
    // delegate and may outlive it.
    const QString self = QCoreApplication::applicationFilePath();
    vl::DispatchQueue::global(vl::DispatchPriority::Low).async([starter, self] {
        // Looked at here, off the main thread, as the registration's own files are.
        const QString executable = QFileInfo(starter).isExecutable() ? starter : self;
        if (!VLDesktopIntegration::registerURLSchemeHandler(executable))
            VL_LOG(QStringLiteral("Could not register as the handler of vantrel-mac links"));
    });
}

// Reports sign-in failures that happen without the user asking. A failure that needs a one-time
// password, with the account and its saved password at hand, leads to the code sheet; other
// failures lead to the sign-in alert. Lost connections are passed over, because they say nothing
// about the credentials.
void VantrelAppDelegate::watchAutomaticSignInErrors()
{
    if (!world.usersController)
        return;
    const auto users = world.usersController;
    // Follows the list of servers and not the accounts themselves, so an update to an account's
    // details does not rebuild the error streams. When the list does change, switchMap drops the
    // streams of the old list.
    const rx::Signal<Error> errors =
        world.stateManager->usersByServerSignal()
            .map([](const VLUsersByServer &byServer) { return byServer.keys(); })
            .distinctUntilChanged()
            .switchMap([users](const QList<APIServer> &servers) {
                // An empty signal is the neutral start for merging; with no servers it stays the
                // result and no error is reported.
                rx::Signal<Error> merged = rx::Signal<Error>::empty();
                for (const APIServer &server : servers) {
                    // Each server has a stream of its own, so a new error for one does not repeat
                    // another's. skip(1) drops the value present at subscription. If a server's
                    // values run null, E, E, null, E, the repeat is dropped, then the first null,
                    // and the filter below removes the other null: E is reported twice, once for
                    // each separate failure.
                    merged = merged.merge(
                        users->lastAutomaticLoginErrorByServerValues()
                            .map([server](const VLLoginErrorsByServer &byServer) { return byServer.value(server); })
                            .distinctUntilChanged()
                            .skip(1));
                }
                return merged;
            })
            .filter([](const Error &error) { return !error.isNull() && !isConnectionFailure(error); });
    // A code request needs the saved password to ask again; the keyring can block, so it is read
    // on a queue of its own and only the answer comes to the main thread.
    struct Failure {
        Error error;
        // Stays null unless the failure asks for a one-time password, so a set user marks the
        // failures that can lead to the code sheet.
        APIUserPtr user;
        // Empty when the keyring was not asked or had no entry for the user.
        std::optional<VLKeychainCredential> credentials;
    };
    const rx::SchedulerPtr keyring =
        rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("VantrelAppDelegate.signInErrors"));
    // deliverOn comes before map, so the keyring lookup inside the map runs on that queue and not
    // on the thread that reported the error.
    const rx::Signal<Failure> failures = errors.deliverOn(keyring).map([users](const Error &error) {
        Failure failure{error, nullptr, std::nullopt};
        // The outer error carries the account and the underlying one the reason from the server,
        // so both are read.
        const Error underlying = error.underlyingError();
        if (underlying.domain() == APIClientErrorDomain
            && underlying.code() == APIClientErrorTwoFactorAuthenticationOneTimePasswordRequired) {
            // A missing entry gives a null user; the keyring is then not asked and the failure
            // ends in the general alert.
            failure.user = error.userInfoValue(VLUsersControllerUserKey).value<APIUserPtr>();
            if (failure.user)
                failure.credentials = users->credentialsForUser(failure.user);
        }
        return failure;
    });
    const QPointer<VantrelAppDelegate> guarded = this;
    lifetime.add(vl_ensureDeliveryOnMainThread(failures).subscribeNext([guarded](const Failure &failure) {
        if (!guarded)
            return;
        const Error &error = failure.error;
        if (failure.user && failure.credentials) {
            // Tells the sheet how the code was sent to the user. Without such an entry in the
            // error the conversion gives 0.
            const quint64 medium =
                error.underlyingError().userInfoValue(APIClientErrorOneTimePasswordMediumKey).toULongLong();
            // The preferences window has to be on screen before the sheet, because the sheet is
            // attached to it.
            guarded->showAccountsPreferences();
            guarded->showTwoFactorAuthCodeSheetWithUser(failure.user, failure.credentials->password, medium,
                                                        guarded->preferencesWindowController()->window());
            return;
        }
        // An empty reason is allowed: the alert then shows its own "Please sign in again." text.
        guarded->loginRequired->execute(error.localizedFailureReason()).subscribe();
    }));
}

// Signs in the stored accounts first and only then listens for reasons to refresh. The two parts
// are joined with concat, so the changes caused by the sign-ins themselves do not each start a
// refresh.
void VantrelAppDelegate::signInAndInstallRefreshTriggers()
{
    if (!world.usersController)
        return;
    const auto users = world.usersController;
    const auto stateManager = world.stateManager;
    const QPointer<VantrelAppDelegate> guarded = this;
    // One account that cannot sign in does not keep the others from refreshing for the rest of
    // the run: its failure is logged and the triggers are installed when the others are done.
    const rx::Signal<rx::Unit> signedIn =
        users->logInAllUsersFromCredentialStorage()
            .map([](const rx::Signal<APIUserPtr> &signIn) {
                // Each account has its own inner signal. Turning its error into a quiet completion
                // here, inside the map, is what keeps flatten from ending the whole sequence at
                // the first failure.
                return signIn.ignoreValues().asUnit().catchError([](const Error &error) {
                    VL_LOG(QStringLiteral("Automatic sign-in failed: %1").arg(error.localizedDescription()));
                    return rx::Signal<rx::Unit>::empty();
                });
            })
            .flatten()
            .ignoreValues();
    // A refresh is due when the set of signed-in servers changes or when a local repository
    // reports that its remote was updated. Comparing the server keys leaves out changes inside a
    // client.
    const rx::Signal<rx::Unit> triggers =
        users->clientsByServerValues()
            .map([](const VLClientsByServer &clients) { return clients.keys(); })
            .distinctUntilChanged()
            .asUnit()
            .merge(stateManager->localRepositoriesSignal().switchMap([](const VLLocalRepositories &repositories) {
                // The merge starts from never(), so the result for one repository list does not
                // complete, not even for an empty list. When the list changes, switchMap ends the
                // old subscriptions and the repositories of the new list are followed.
                rx::Signal<rx::Unit> merged = rx::Signal<rx::Unit>::never();
                for (const VLRepositoryPtr &repository : repositories)
                    merged = merged.merge(repository->remoteUpdated().asUnit());
                return merged;
            }));
    // signedIn sends no values, so what arrives here comes from the triggers. An error among them
    // ends this source of refreshes for the run after one log line; the timer still calls
    // refreshAll.
    lifetime.add(vl_ensureDeliveryOnMainThread(signedIn.concat(triggers).catchError([](const Error &error) {
                     VL_LOG(QStringLiteral("Refresh triggers ended: %1").arg(error.localizedDescription()));
                     return rx::Signal<rx::Unit>::empty();
                 })).subscribeNext([guarded](const rx::Unit &) {
        if (guarded)
            guarded->refreshAll();
    }));
}

// Two independent settings of the user's git, started without waiting for either. A failure of one
// is logged and affects neither the other nor the launch.
void VantrelAppDelegate::startGlobalGitSetUp()
{
    lifetime.add(VLGitConnection::updateDefaultGitIgnore().subscribe({}, [](const Error &error) {
        VL_LOG(QStringLiteral("Error updating default gitignore: %1").arg(error.localizedDescription()));
    }));
    lifetime.add(VLGitConnection::setUpGitLFSFilters().subscribe({}, [](const Error &error) {
        VL_LOG(QStringLiteral("Error setting global smudge and clean filters: %1").arg(error.localizedDescription()));
    }));
}

// Keeps the updater's request in step with the account on the public server, and checks for
// updates whenever that login changes.
void VantrelAppDelegate::followPublicAccountForUpdates()
{
    const std::weak_ptr<VLUpdater> weakUpdater = releaseUpdater;
    // Read once for the whole subscription, so a feed address changed during the run counts from
    // the next launch.
    const QString feedAddress = world.userDefaults->stringForKey(VLUpdateFeedURLKey);
    const rx::Signal<QString> logins = world.stateManager->usersByServerSignal()
                                           .map([](const VLUsersByServer &byServer) {
                                               // Without an account on that server the login is
                                               // empty, the same as in the request the updater was
                                               // first made with. Signing out therefore leads back
                                               // to the anonymous request.
                                               const APIUserConstPtr user = byServer.value(APIServer::dotComServer());
                                               return user ? user->login() : QString();
                                           })
                                           .distinctUntilChanged();
    lifetime.add(vl_ensureDeliveryOnMainThread(logins).subscribeNext([weakUpdater, feedAddress](const QString &login) {
        const auto updater = weakUpdater.lock();
        if (!updater)
            return;
        // The request has to be replaced before the check starts, so that the check asks with the
        // new login.
        updater->setUpdateRequest(
            VLUpdater::updateRequestWithUsername(login, feedAddress, vl::bundleVersion(), QSysInfo::productVersion()));
        // A check that runs already refuses this one; its own result stands.
        updater->checkForUpdatesCommand().execute().subscribe();
    }));
}

// Made at the first call and then reused until the delegate is destroyed, like the license windows
// below. It reads from releaseUpdater, so it needs applicationWillFinishLaunching to have run.
VLAboutWindowController *VantrelAppDelegate::aboutWindowController()
{
    if (!aboutController) {
        // The build has no number apart from its version, which About then shows once.
        aboutController = new VLAboutWindowController(VLAboutViewModel::create(
            VLAboutViewModel::inputsForUpdater(releaseUpdater, vl::bundleVersion(), vl::bundleVersion())));
    }
    return aboutController;
}

VLLicenseWindowController *VantrelAppDelegate::licensesWindowController()
{
    if (!licensesController) {
        licensesController = new VLLicenseWindowController(vl::localized("Open Source Licenses"),
                                                           vl::resourcesPath() + QStringLiteral("/Licenses.txt"));
    }
    return licensesController;
}

VLLicenseWindowController *VantrelAppDelegate::EULAWindowController()
{
    if (!EULAController) {
        EULAController = new VLLicenseWindowController(vl::localized("End-User License Agreement"),
                                                       vl::resourcesPath() + QStringLiteral("/EULA.rtf"));
    }
    return EULAController;
}

void VantrelAppDelegate::openAboutPanel()
{
    aboutWindowController()->showWindow();
}

void VantrelAppDelegate::showLicenses()
{
    licensesWindowController()->showWindow();
}

void VantrelAppDelegate::showEULA()
{
    EULAWindowController()->showWindow();
}

// Connects the saver to what it needs: activity and termination as the moments to look, the
// preference for how much to remember, and two callbacks that read the window states and store
// them.
void VantrelAppDelegate::startWindowStateSaving()
{
    const QPointer<VantrelAppDelegate> guarded = this;
    VLWindowStateSaver::Environment saving;
    saving.windowActivity = windowActivity.signal();
    saving.willTerminate = willTerminate.signal();
    saving.rememberOpenWindows = world.preferences->rememberOpenRepositoryWindowsUponQuitProperty().values();
    saving.scheduler = world.scheduler;
    // Gives one signal per window to be saved, front window first. With rememberAll it takes each
    // main window of this delegate; otherwise just the top one, or nothing when the top one
    // belongs elsewhere.
    saving.windowStates = [guarded](bool rememberAll) {
        std::vector<rx::Signal<QVariantMap>> states;
        if (!guarded)
            return states;
        if (rememberAll) {
            for (QWidget *window : VLApplication::orderedWindows()) {
                auto *controller =
                    qobject_cast<VLMainWindowController *>(QRVWindowController::controllerOfWindow(window));
                // The ordered windows include preferences, About and others, for which the cast
                // gives null. The second test keeps out main windows that have been closed and
                // already left the list.
                if (controller && guarded->windowControllers.contains(controller))
                    states.push_back(controller->restorableStateValues());
            }
        } else if (auto *front = VLApplication::topWindowControllerOfClass<VLMainWindowController>()) {
            if (guarded->windowControllers.contains(front))
                states.push_back(front->restorableStateValues());
        }
        return states;
    };
    saving.store = [guarded](const QVariantList &states) {
        if (guarded)
            guarded->setRestorableWindowStates(states);
    };
    lifetime.add(VLWindowStateSaver::start(saving));
}

// Installed on the application object, so it sees the events of other objects on this thread. It
// just takes notes: the result comes from the base class, which lets the event through.
bool VantrelAppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Quit:
        // Qt closes every window before it quits, and gives the quit up when one refuses.
        if (watched == QCoreApplication::instance())
            applicationWillQuit();
        break;
    case QEvent::WindowActivate:
    case QEvent::WindowStateChange:
    case QEvent::Close:
        // The type test makes the cast valid. isWindow limits the signal to top-level windows,
        // since child widgets can receive the same event types and would report one change many
        // times.
        if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
            windowActivity.sendNext(rx::Unit{});
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// ---- Preferences and the two-factor sheet

VLPreferencesWindowController *VantrelAppDelegate::preferencesWindowController()
{
    // Built on first use with its panes in display order. showAccountsPreferences finds its pane
    // by class, so the order may change without touching that method.
    if (!preferencesController) {
        preferencesController = new VLPreferencesWindowController;
        preferencesController->addPane(new VLGeneralPreferencesViewController(world.preferences));
        preferencesController->addPane(new VLAccountsPreferencesViewController);
        preferencesController->addPane(new VLAdvancedPreferencesViewController({}, world.preferences));
    }
    return preferencesController;
}

void VantrelAppDelegate::showPreferences()
{
    preferencesWindowController()->showWindow();
}

void VantrelAppDelegate::showAccountsPreferences()
{
    VLPreferencesWindowController *controller = preferencesWindowController();
    const int index = controller->indexOfPaneOfClass<VLAccountsPreferencesViewController>();
    // The pane is added by preferencesWindowController, so a negative index means that it was
    // taken out there.
    VL_ASSERT_MSG(index >= 0, QStringLiteral("No Accounts preference window found!"));
    // Selected before the window is shown, so it opens on the Accounts pane and does not switch in
    // front of the user.
    controller->selectPaneAtIndex(index);
    showPreferences();
}

void VantrelAppDelegate::showTwoFactorAuthCodeSheetWithUser(const APIUserPtr &user, const QString &password,
                                                            quint64 medium, QWidget *window)
{
    VLTwoFactorSheetPresenter::shared().showSheet(user, password, medium, window);
}

// ---- Windows

VLMainWindowModelPtr VantrelAppDelegate::makeWindowModel()
{
    // A factory in the environment replaces all the wiring below.
    if (world.makeWindowModel)
        return world.makeWindowModel(this);
    // The model gets functions that build its parts on demand. They capture copies of the shared
    // pointers and not the delegate, so a model keeps the stores it needs and can outlive this
    // object.
    VLMainWindowModel::Content content;
    const auto stateManager = world.stateManager;
    const auto repositoryTracker = world.repositoryTracker;
    const auto usageTracker = tracker;
    content.makeRepositoryList = [stateManager](const std::shared_ptr<VLCloningRepositoriesManager> &cloning,
                                                const std::shared_ptr<VLUsageTracker> &usage) {
        return std::static_pointer_cast<VLMainWindowRepositoryList>(
            VLRepositoryListViewModel::create(cloning, usage, stateManager));
    };
    content.makeOpenRepositoryViewModel =
        [stateManager, repositoryTracker, usageTracker](const VLRepositoryPtr &repository) -> VLRepositoryViewModelPtr {
        VLExistingRepositoryViewModel::Environment environment = VLExistingRepositoryViewModel::standardEnvironment();
        environment.repositoryTracker = repositoryTracker;
        environment.becameActive = VLApplication::applicationBecameActiveSignal();
        // Looks the delegate up at the moment of the request, so a view model that is still alive
        // after the delegate does nothing here.
        environment.requireLogin = [](const QString &message) {
            if (VantrelAppDelegate *delegate = VantrelAppDelegate::sharedInstance())
                delegate->loginRequiredCommand().execute(message).subscribe();
        };
        return VLExistingRepositoryViewModel::create(repository, usageTracker, stateManager, environment);
    };
    const auto cloning = cloningManager;
    const auto preferences = world.preferences ? world.preferences : VLUserDefaults::sharedDefaults();
    content.makeMissingRepositoryViewModel =
        [cloning, preferences](const VLRepositoryPtr &repository,
                               const VLMainWindowModel::RemoveRepositoryCommand &remove,
                               const VLMainWindowModel::TrackRepositoryCommand &track) -> VLRepositoryViewModelPtr {
        return VLMissingRepositoryViewModel::create(repository, cloning, remove, track, preferences);
    };
    content.makeCloneProgressViewModel = [cloning](const VLRepositoryPtr &repository) -> VLRepositoryViewModelPtr {
        return VLCloneProgressViewModel::create(repository, cloning);
    };
    // Feeds a count that follows the changed files: three keys give 3. Models that show no open
    // repository, such as a clone in progress, fail the cast and count as 0, as does an open one
    // without a changes model.
    content.uncommittedChangeCount = [](const VLRepositoryViewModelPtr &viewModel) {
        const auto open = std::dynamic_pointer_cast<VLExistingRepositoryViewModel>(viewModel);
        if (!open || !open->changesViewModel())
            return rx::Signal<int>::just(0);
        return open->changesViewModel()->sortedChangedFileKeys().values().map(
            [](const QStringList &keys) { return int(keys.size()); });
    };
    content.followLink = &VLMainWindowModel::followLinkInOpenRepository;
    return VLMainWindowModel::create(cloningManager, tracker, repositoryTracker, content);
}

// Takes ownership of the controller and gives it its links to the tutorial, the updater and the
// accounts. Being in windowControllers is what makes a window one of the delegate's: searches
// elsewhere pass over those not in it.
void VantrelAppDelegate::adoptMainWindowController(VLMainWindowController *controller)
{
    windowControllers.append(controller);
    const QPointer<VantrelAppDelegate> guardedDelegate = this;
    controller->setTutorialRepositoryAdder([guardedDelegate] {
        if (guardedDelegate)
            guardedDelegate->addTutorialRepository();
    });
    const std::weak_ptr<VLUpdater> weakUpdater = releaseUpdater;
    // The window does not keep the updater alive; once that is gone, the opener gives a signal
    // that ends at once.
    controller->setReleasePageOpener([weakUpdater] {
        const auto updater = weakUpdater.lock();
        return updater ? updater->openReleasePage() : rx::Signal<rx::Unit>::empty();
    });
    controller->setAvailableUpdateSignal(releaseUpdater->availableUpdate().values());
    if (const auto users = world.usersController) {
        // A server has an entry here while it has a client, so a non-empty map means that at least
        // one account is in use.
        controller->setHasAccountsSignal(
            users->clientsByServerValues().map([](const VLClientsByServer &clients) { return !clients.isEmpty(); }));
    }
    // The window leaves the list at once, so nothing chooses it as a target while it closes. Its
    // deletion waits for the event loop, because the controller is still sending this very signal.
    // A repeated signal finds nothing to remove and schedules no second deletion.
    connect(controller, &VLMainWindowController::windowWillClose, this, [this, controller] {
        if (windowControllers.removeOne(controller))
            controller->deleteLater();
    });
}

// Also the fallback of showMainWindow and targetMainWindowController when there is no window yet.
VLMainWindowController *VantrelAppDelegate::newMainWindow()
{
    // A new window takes the layout and selection of the window an action would go to, in a frame
    // of its own; the first one takes the back-most saved window's.
    VLMainWindowRestorableState state;
    if (!windowControllers.isEmpty()) {
        // This does not call back into newMainWindow: with a non-empty list, targetAmong finds at
        // least the last controller.
        state = targetMainWindowController()->restorableState();
        state.remove(VLMainWindowRestorableWindowFrameKey);
        state.remove(VLMainWindowRestorableIsFullScreenKey);
    } else if (const QVariantList saved = restorableWindowStates(); !saved.isEmpty()) {
        state = saved.last().toMap();
    }
    auto *controller = new VLMainWindowController(makeWindowModel());
    // Restored before the window is shown, so that it appears in its final layout.
    if (!state.isEmpty())
        controller->restoreState(state);
    adoptMainWindowController(controller);
    controller->window()->show();
    return controller;
}

// Prefers the top main window, then the one added last, and makes one when there is none.
VLMainWindowController *VantrelAppDelegate::showMainWindow()
{
    VLMainWindowController *controller = VLApplication::topWindowControllerOfClass<VLMainWindowController>();
    if (!controller || !windowControllers.contains(controller))
        controller = windowControllers.isEmpty() ? nullptr : windowControllers.last();
    if (!controller)
        return newMainWindow();
    controller->window()->show();
    controller->window()->raise();
    controller->window()->activateWindow();
    return controller;
}

// Picks the first visible controller from the front that is also known, and otherwise the last
// known one, even if hidden. With A hidden and B visible in front-to-back order and A, B and C
// known, the result is B; with nothing visible it is C. Null comes back just for an empty known
// list.
QObject *VantrelAppDelegate::targetAmong(const QList<std::pair<QObject *, bool>> &frontToBack,
                                         const QList<QObject *> &known)
{
    for (const auto &[controller, visible] : frontToBack) {
        if (visible && known.contains(controller))
            return controller;
    }
    return known.isEmpty() ? nullptr : known.last();
}

VLMainWindowController *VantrelAppDelegate::targetMainWindowController()
{
    QList<std::pair<QObject *, bool>> frontToBack;
    for (QWidget *window : VLApplication::orderedWindows()) {
        // Qt counts a minimized window as visible, so isMinimized is asked too; otherwise an
        // action could go to a window the user cannot see.
        if (auto *controller = qobject_cast<VLMainWindowController *>(QRVWindowController::controllerOfWindow(window)))
            frontToBack.append({controller, window->isVisible() && !window->isMinimized()});
    }
    const QList<QObject *> known(windowControllers.cbegin(), windowControllers.cend());
    // The pointers handed to targetAmong were all made from main window controllers, so the static
    // cast back is valid.
    if (auto *target = static_cast<VLMainWindowController *>(targetAmong(frontToBack, known)))
        return target;
    return newMainWindow();
}

// Brings forward a window that already has the repository selected. If there is none, the
// preference decides between a new window and the current target. The repository is not selected
// here: the caller does that afterwards.
VLMainWindowController *VantrelAppDelegate::showWindowForRepository(const VLRepositoryPtr &repository)
{
    VLMainWindowController *shown = nullptr;
    if (repository) {
        for (QWidget *window : VLApplication::orderedWindows()) {
            auto *controller = qobject_cast<VLMainWindowController *>(QRVWindowController::controllerOfWindow(window));
            if (!controller || !windowControllers.contains(controller))
                continue;
            const VLRepositoryPtr selected = controller->selectedRepository();
            // Compares with isEqual and not by pointer, since two objects can stand for the same
            // repository.
            if (selected && selected->isEqual(*repository)) {
                shown = controller;
                break;
            }
        }
    }
    if (!shown)
        shown = world.preferences->openRepositoriesInNewWindows() ? newMainWindow() : targetMainWindowController();
    QWidget *window = shown->window();
    // show() alone leaves a minimized window minimized; showNormal brings it back.
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    return shown;
}

// Null when no path is stored or when the repository is no longer in the list, so a stale
// preference does not name one that was removed.
VLRepositoryPtr VantrelAppDelegate::lastOpenedRepository() const
{
    const QString path = world.preferences->lastOpenedRepository();
    if (path.isEmpty())
        return nullptr;
    const VLLocalRepositories repositories =
        world.stateManager->localRepositoriesSignal().first().value_or(VLLocalRepositories());
    for (const VLRepositoryPtr &repository : repositories) {
        const VLFileLocationPtr location = repository ? repository->fileLocation() : nullptr;
        // The paths are compared as plain text: the same folder reached through another path does
        // not match.
        if (location && location->fileReferenceURL().toLocalFile() == path)
            return repository;
    }
    return nullptr;
}

// Walks the list from its end, raising each window as it comes. Saved states front, middle, back
// are opened as back, middle, front, so the old front window ends on top, and it is also the last
// entry of windowControllers, which the fallbacks choose.
void VantrelAppDelegate::restoreMainWindows(const QVariantList &states)
{
    for (auto state = states.crbegin(); state != states.crend(); ++state) {
        auto *controller = new VLMainWindowController(makeWindowModel());
        controller->restoreState(state->toMap());
        adoptMainWindowController(controller);
        controller->window()->show();
        controller->window()->raise();
        controller->window()->activateWindow();
    }
}

// Called from the event filter, before Qt handles the quit and closes the windows. The flags are
// therefore set when the welcome window reports its closing.
void VantrelAppDelegate::applicationWillQuit()
{
    quitting = true;
    if (welcomeController)
        welcomeController->setApplicationIsQuitting(true);
    // A quit that a window refused leaves the event loop running: then nothing quits any more.
    QTimer::singleShot(0, this, [this] {
        quitting = false;
        if (welcomeController)
            welcomeController->setApplicationIsQuitting(false);
    });
}

void VantrelAppDelegate::welcomeWindowControllerDidClose()
{
    // The controller is the sender of the signal being handled, so it must live until control is
    // back in the event loop.
    if (welcomeController)
        welcomeController->deleteLater();
    // Closing the welcome window as part of a quit must not open a main window, which would hold
    // up the quit.
    if (quitting)
        return;
    showMainWindow();
    addTutorialRepository();
}

// Answers with one value and then completes: true to replace the edited tutorial folder, false to
// keep it.
rx::Signal<bool> VantrelAppDelegate::confirmTutorialReset()
{
    if (world.confirmTutorialReset)
        return world.confirmTutorialReset();
    const QPointer<VantrelAppDelegate> guarded = this;
    return rx::Signal<bool>::create([guarded](const rx::SubscriberPtr<bool> &subscriber) {
        if (!guarded) {
            subscriber->sendNext(false);
            subscriber->sendCompleted();
            return rx::Disposable();
        }
        auto *alert =
            new QMessageBox(QMessageBox::Warning, QStringLiteral("Vantrel"), vl::localized("Start the Tutorial Again?"),
                            QMessageBox::NoButton, guarded->targetMainWindowController()->window());
        alert->setInformativeText(
            vl::localized("The tutorial repository is replaced by a fresh copy. The branches, commits and "
                          "changes you made in it are deleted."));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        vl_showPlainText(alert);
        QPushButton *restart = alert->addButton(vl::localized("Start Again"), QMessageBox::DestructiveRole);
        QPushButton *cancel = alert->addButton(QMessageBox::Cancel);
        // Cancel is the default, so pressing Return does not delete the user's work.
        alert->setDefaultButton(cancel);
        alert->setWindowModality(Qt::WindowModal);
        QObject::connect(alert, &QMessageBox::finished, alert, [alert, restart, subscriber](int) {
            // Only the restart button counts as consent; Cancel, Escape and closing the alert all
            // send false.
            subscriber->sendNext(alert->clickedButton() == restart);
            subscriber->sendCompleted();
        });
        alert->open();
        return rx::Disposable();
    });
}

// Finds a tracked tutorial, asks about edits in its folder, unpacks a fresh copy or keeps the old
// one, makes sure it is tracked and selects it. Each step waits for the one before, and a failure
// in any of them goes to the error handler at the end.
void VantrelAppDelegate::addTutorialRepository()
{
    if (addingTutorial) {
        VL_LOG(QStringLiteral("The tutorial repository is being set up already"));
        return;
    }
    // Stays set until the work completes or fails, so two runs do not unpack into the same folder.
    // Both handlers at the end call ended, without which later requests would be turned away for
    // the rest of the run.
    addingTutorial = true;
    const QString supportFolder = world.applicationSupportPath.isEmpty()
        ? VLApplicationFolders::applicationSupportURL().toLocalFile()
        : world.applicationSupportPath;
    const QString archive =
        world.tutorialArchivePath.isEmpty() ? VLTutorialRepository::bundledArchivePath() : world.tutorialArchivePath;
    const auto stateManager = world.stateManager;
    const QPointer<VantrelAppDelegate> guarded = this;

    // Points the tracked tutorial entry at the folder, or tracks the folder as the tutorial.
    const auto adopt = [stateManager](const VLRepositoryPtr &found, const QUrl &folder) {
        if (found) {
            // Reuses the existing entry, so setting up the tutorial again does not add it to the
            // list twice.
            found->setFileLocation(VLFileLocation::create(folder));
            return rx::Signal<VLRepositoryPtr>::just(found);
        }
        const VLRepositoryPtr repository = VLRepository::create(folder);
        repository->setTutorial(true);
        // The repository is sent on after the store has finished adding it; if adding fails, the
        // error passes through and nothing is selected.
        return stateManager->addLocalRepository(repository).ignoreValues().then([repository] {
            return rx::Signal<VLRepositoryPtr>::just(repository);
        });
    };
    const auto setUp = [guarded, supportFolder, archive, adopt](const VLRepositoryPtr &found) {
        // Brought back to the main thread because the next step may show a dialog. A folder
        // without edits is replaced without a question.
        return vl_ensureDeliveryOnMainThread(VLTutorialRepository::hasEditsInTutorialFolder(supportFolder))
            .flattenMap([guarded](bool hasEdits) {
                if (!hasEdits || !guarded)
                    return rx::Signal<bool>::just(true);
                return guarded->confirmTutorialReset();
            })
            .flattenMap([found, supportFolder, archive, adopt](bool replace) {
                // A refusal leaves the folder as it is, yet the repository is still tracked and
                // selected.
                if (!replace)
                    return adopt(found, QUrl::fromLocalFile(VLTutorialRepository::tutorialFolderPath(supportFolder)));
                return VLTutorialRepository::unpackTutorialRepository(archive, supportFolder)
                    .flattenMap([found, adopt](const QUrl &folder) { return adopt(found, folder); });
            });
    };
    // take(1) works on one snapshot of the list. Adding the tutorial changes that list, and
    // without the limit the change would start the whole sequence again.
    const auto work = stateManager->localRepositoriesSignal()
                          .take(1)
                          .map([](const VLLocalRepositories &repositories) {
                              for (const VLRepositoryPtr &repository : repositories)
                                  if (repository && repository->isTutorial())
                                      return repository;
                              return VLRepositoryPtr();
                          })
                          .flattenMap(setUp);
    const auto ended = [guarded] {
        if (guarded)
            guarded->addingTutorial = false;
    };
    // openFolders raises the count. If it was 2 here and the user opens one folder during the
    // set-up, it is 3 at the end and the selection is left alone.
    const int openedBefore = openedFolderCount;
    lifetime.add(vl_ensureDeliveryOnMainThread(work).subscribe(
        [guarded, openedBefore](const VLRepositoryPtr &repository) {
            // A newly tracked repository reaches the window's list a moment later. A folder the
            // user opened while the tutorial was being set up keeps the selection.
            if (guarded && guarded->openedFolderCount == openedBefore)
                guarded->targetMainWindowController()->selectRepositoryWhenListed(repository);
        },
        [ended](const Error &error) {
            VL_LOG(QStringLiteral("Error adding tutorial repository: %1 (%2 %3)")
                       .arg(error.localizedDescription(), error.domain())
                       .arg(error.code()));
            ended();
        },
        ended));
}

// ---- Requests from outside

bool VantrelAppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    // With a window already visible nothing is done here; handleRequests raises and activates one
    // itself.
    if (!hasVisibleWindows)
        showMainWindow();
    return true;
}

bool VantrelAppDelegate::openFile(const QString &path)
{
    VL_ASSERT(!path.isNull());
    return openFolders({path});
}

// True means that the folders were accepted, not that they are open: they are handed on when the
// launch has finished. In unit tests the request is refused.
bool VantrelAppDelegate::openFolders(const QStringList &paths)
{
    if (world.runningUnitTests)
        return false;
    const QPointer<VantrelAppDelegate> guarded = this;
    lifetime.add(launchFinished.signal().subscribeCompleted([guarded, paths] {
        if (!guarded)
            return;
        // Counted before the handler starts, so a tutorial set-up that ends meanwhile sees the
        // change and does not take over the selection.
        guarded->openedFolderCount += int(paths.size());
        // The road of a link to the folder: shown when tracked, tracked only when the person agrees.
        guarded->linkHandler->openFolders(paths);
    }));
    return true;
}

// The handler exists from applicationWillFinishLaunching on, so a link given before that is
// ignored. One that comes later, while the launch still runs, is kept by the handler until it is
// told that the launch has finished.
void VantrelAppDelegate::handleURLString(const QString &text)
{
    // The text goes on still escaped: the handler splits it into its options first and decodes
    // each once, so an escaped "&" or "%" in a folder's name stays in the name.
    if (linkHandler)
        linkHandler->handleURLString(text);
}

// Takes what another start of the program passed on. Links are handled one by one and folders
// gathered into a single openFolders call; an empty list means that the user just started the
// program again and wants to see it.
void VantrelAppDelegate::handleRequests(const QStringList &requests)
{
    QStringList folders;
    for (const QString &request : requests) {
        // URL schemes do not depend on case, so "Vantrel-Mac:" is a link as well and not a folder
        // name.
        if (request.startsWith(schemePrefix, Qt::CaseInsensitive))
            handleURLString(request);
        else
            // The starting process kept only folders (VLSingleInstance::requestsForArguments); the
            // event loop does not wait for the disk to ask again.
            folders.append(request);
    }
    if (!folders.isEmpty())
        openFolders(folders);
    // Tests requests and not folders: a start with nothing but links must not also bring up a
    // window here, since the handler chooses the window for a link.
    if (requests.isEmpty()) {
        const QPointer<VantrelAppDelegate> guarded = this;
        lifetime.add(launchFinished.signal().subscribeCompleted([guarded] {
            if (!guarded)
                return;
            bool visible = false;
            for (VLMainWindowController *controller : std::as_const(guarded->windowControllers))
                visible = visible || controller->window()->isVisible();
            // With no visible window this shows one first, so the lines below have something to
            // raise.
            guarded->applicationShouldHandleReopen(visible);
            if (VLMainWindowController *front = guarded->targetMainWindowController()) {
                front->window()->raise();
                front->window()->activateWindow();
            }
        }));
    }
}

// ---- Links

void VantrelAppDelegate::makeURLProtocolHandler()
{
    // Builds the callbacks through which the link handler reaches the windows and dialogs, then
    // creates the handler with them. They run long after this method has returned, so they hold
    // the delegate through a guarded pointer.
    const QPointer<VantrelAppDelegate> guarded = this;
    // The window a link chose, while it is one of the delegate's main windows; else the front one,
    // or one made for it.
    const auto windowFor = [guarded](const VLURLProtocolHandler::LinkWindow &chosen) -> VLMainWindowController * {
        if (!guarded)
            return nullptr;
        // The chosen window may have closed since the link picked it, or may be no main window at
        // all; both cases end at the front window. The result is null once the delegate is gone.
        auto *controller = qobject_cast<VLMainWindowController *>(chosen.data());
        if (controller && guarded->windowControllers.contains(controller))
            return controller;
        VLMainWindowController *front = VLApplication::topWindowControllerOfClass<VLMainWindowController>();
        if (!front || !guarded->windowControllers.contains(front))
            front = guarded->showMainWindow();
        return front;
    };
    VLURLProtocolHandler::Windows windows;
    windows.completeBrowserSignIn = [](const QUrl &url) {
        // The query is cut from the logged address, because that part of a callback can carry
        // sign-in codes.
        if (!APIBrowserSignIn::completeSignInWithCallbackURL(url))
            VL_LOG(QStringLiteral("No sign-in waits for %1").arg(url.toString(QUrl::RemoveQuery)));
    };
    windows.showWindowForRepository = [guarded](const VLRepositoryPtr &repository) {
        return VLURLProtocolHandler::LinkWindow(guarded ? guarded->showWindowForRepository(repository) : nullptr);
    };
    windows.selectRepository = [windowFor](const VLURLProtocolHandler::LinkWindow &chosen,
                                           const VLRepositoryPtr &repository) -> VLURLProtocolHandler::LinkRunner {
        // Selects the repository right away and returns a function that runs the rest of the link
        // in the same window. Without a window there is no function to return.
        VLMainWindowController *target = windowFor(chosen);
        if (!target)
            return nullptr;
        target->selectRepositoryWhenListed(repository);
        // Guarded, since the user can close the window before the link runs; the runner then gives
        // an empty signal.
        const QPointer<VLMainWindowController> window = target;
        return [window, repository](const VLRepositoryLink &link) {
            return window ? window->showRepositoryFromWeb(repository, link) : rx::Signal<rx::Unit>::empty();
        };
    };
    windows.presentError = [windowFor](const VLURLProtocolHandler::LinkWindow &chosen, const Error &error) {
        if (VLMainWindowController *target = windowFor(chosen))
            target->presentError(error);
    };
    if (world.chooseCloneDestination) {
        const auto choose = world.chooseCloneDestination;
        windows.chooseCloneDestination = [choose](const VLURLProtocolHandler::LinkWindow &, const QString &name,
                                                  const QString &startFolder, const QString &address) {
            // The override is not told about the window, as it shows no panel of ours.
            return choose(name, startFolder, address);
        };
    } else {
        windows.chooseCloneDestination = [windowFor](const VLURLProtocolHandler::LinkWindow &chosen,
                                                     const QString &name, const QString &startFolder,
                                                     const QString &address) {
            return rx::Signal<QUrl>::create(
                [windowFor, chosen, name, startFolder, address](const rx::SubscriberPtr<QUrl> &subscriber) {
                    VLMainWindowController *target = windowFor(chosen);
                    if (!target) {
                        // Completing without a value is how this signal says that no folder was
                        // chosen; a cancelled panel ends the same way.
                        subscriber->sendCompleted();
                        return rx::Disposable();
                    }
                    target->window()->activateWindow();
                    auto *panel = new VLCloneDestinationPanel(target->window(), name, startFolder, address);
                    panel->setAttribute(Qt::WA_DeleteOnClose);
                    QObject::connect(panel, &QFileDialog::finished, panel, [panel, subscriber](int result) {
                        const QStringList chosenFiles = panel->selectedFiles();
                        // cleanPath removes a trailing slash and resolves dot segments:
                        // "/home/me/work/../code/" becomes "/home/me/code".
                        if (result == QDialog::Accepted && !chosenFiles.isEmpty())
                            subscriber->sendNext(QUrl::fromLocalFile(QDir::cleanPath(chosenFiles.first())));
                        subscriber->sendCompleted();
                    });
                    panel->open();
                    return rx::Disposable();
                });
        };
    }
    if (world.confirmTracking) {
        windows.confirmTracking = world.confirmTracking;
    } else {
        windows.confirmTracking = [windowFor](const QString &folderPath) {
            return rx::Signal<bool>::create([windowFor, folderPath](const rx::SubscriberPtr<bool> &subscriber) {
                // A null choice stands for no particular window, so the question goes to the front
                // one.
                VLMainWindowController *front = windowFor(nullptr);
                if (!front) {
                    // Without a window to ask in, the answer is no and the folder stays untracked.
                    subscriber->sendNext(false);
                    subscriber->sendCompleted();
                    return rx::Disposable();
                }
                VL_LOG(QStringLiteral("Asking whether to add the repository in %1").arg(folderPath));
                auto *alert = new QMessageBox(
                    QMessageBox::Question, QStringLiteral("Vantrel"),
                    vl::localized("Add “%1” to your repositories?").arg(QFileInfo(folderPath).fileName()),
                    QMessageBox::NoButton, front->window());
                alert->setInformativeText(
                    vl::localized("Vantrel was asked to open the repository in %1, which is not in your "
                                  "list of repositories yet.")
                        .arg(folderPath));
                alert->setAttribute(Qt::WA_DeleteOnClose);
                vl_showPlainText(alert);
                QPushButton *add = alert->addButton(vl::localized("Add Repository"), QMessageBox::AcceptRole);
                QPushButton *cancel = alert->addButton(QMessageBox::Cancel);
                // Cancel is the default here too: the request can come from a link, and a stray
                // Return must not add the repository.
                alert->setDefaultButton(cancel);
                alert->setWindowModality(Qt::WindowModal);
                QObject::connect(alert, &QMessageBox::finished, alert, [alert, add, subscriber, folderPath](int) {
                    // Compared by button, so closing the alert in another way counts as a refusal.
                    const bool agreed = alert->clickedButton() == add;
                    VL_LOG(QStringLiteral("Answered whether to add the repository in %1: %2")
                               .arg(folderPath, agreed ? QStringLiteral("add") : QStringLiteral("cancel")));
                    subscriber->sendNext(agreed);
                    subscriber->sendCompleted();
                });
                alert->open();
                return rx::Disposable();
            });
        };
    }
    // Created last, since it takes over the finished set of callbacks.
    linkHandler = VLURLProtocolHandler::create(cloningManager, tracker, world.repositoryTracker, world.preferences,
                                               std::move(windows));
}

// ---- Help and support pages

bool VantrelAppDelegate::openURL(const QUrl &url) const
{
    // Reports whether the address could be handed to the desktop; searchHelp logs a failure.
    return world.openURL ? world.openURL(url) : QDesktopServices::openUrl(url);
}

QUrl VantrelAppDelegate::helpURL() const
{
    return QUrl(world.userDefaults->stringForKey(helpURLKey));
}

// Adds the version, and the name of the last opened repository when that is still tracked, to the
// stored address. A repository "my app" and version 2.0 give
// "from_mac_app=1&repo=my%20app&app_version=2.0".
QUrl VantrelAppDelegate::supportURL() const
{
    // Escapes each value by itself before the parts are joined, so an "&" in a repository name
    // becomes %26 and does not start a new option.
    const auto encoded = [](const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); };
    QStringList query{QStringLiteral("from_mac_app=1")};
    if (const VLRepositoryPtr repository = lastOpenedRepository())
        query << QStringLiteral("repo=") + encoded(repository->displayName());
    query << QStringLiteral("app_version=") + encoded(VLApplication::bundleVersion());
    QUrl url(world.userDefaults->stringForKey(supportURLKey));
    // Replaces any query the stored address has. The text is escaped already, and strict mode
    // keeps QUrl from trying to repair it.
    url.setQuery(query.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

// Searching for "a&b=c" gives "utf8=%E2%9C%93&q=a%26b%3Dc". Both values go in through one arg
// call, which fills the places in a single pass, so an escape such as %26 is not mistaken for a
// place marker.
QUrl VantrelAppDelegate::helpSearchURL(const QString &text) const
{
    QUrl url(world.userDefaults->stringForKey(helpSearchURLKey));
    // Every character of the text that a query gives a meaning ("&", "=", "+", "#") is escaped
    // too, so the search is for the whole text.
    url.setQuery(QStringLiteral("utf8=%1&q=%2")
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("✓"))),
                          QString::fromLatin1(QUrl::toPercentEncoding(text))),
                 QUrl::StrictMode);
    return url;
}

void VantrelAppDelegate::showHelp()
{
    openURL(helpURL());
}

void VantrelAppDelegate::showSupport()
{
    openURL(supportURL());
}

// Expects text that is trimmed and not empty, as the searchHelp action makes sure before it calls
// this.
void VantrelAppDelegate::searchHelp(const QString &text)
{
    const QUrl url = helpSearchURL(text);
    if (!openURL(url))
        VL_LOG(QStringLiteral("Could not open Help URL: %1").arg(url.toString()));
}

// Called by the timer and by the triggers of signInAndInstallRefreshTriggers. The error handler
// captures nothing, so it does not depend on the delegate still being there when a request ends,
// and a failure waits for the next refresh.
void VantrelAppDelegate::refreshAll()
{
    world.repositoryTracker->refreshFromServer().subscribe({}, [](const Error &error) {
        VL_LOG(QStringLiteral("Error refreshing: %1").arg(error.localizedDescription()));
    });
}
