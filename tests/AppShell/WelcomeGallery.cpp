// Pictures of the welcome window's greeting and three steps and of the preferences window's panes
// in real windows: run under Xvfb by the "screenshot" test; the pictures land in build/screenshots/.
// The steps work on throwaway things: an identity kept in memory, a state store and a tree of
// repositories in a temporary folder, accounts that are never saved.

#include "Accounts/VLUsersController.h"
#include "AppShell/VLAdvancedPreferencesViewController.h"
#include "AppShell/VLFindRepositoriesViewController.h"
#include "AppShell/VLGeneralPreferencesViewController.h"
#include "AppShell/VLGitSetupViewController.h"
#include "AppShell/VLPreferencesWindowController.h"
#include "AppShell/VLWelcomeWindowController.h"
#include "BlankPicture.h"
#include "Dispatch/DispatchQueue.h"
#include "GitFixture.h"
#include "OpenRepositoryTestSupport.h"
#include "SavedState/VLUserDefaults.h"
#include "SignIn/VLAccountsPreferencesViewController.h"
#include "Style/VLApplicationStyle.h"
#include "TempDir.h"
#include "TestEnvironment.h"
#include "VLInMemoryUserDefaults.h"
#include "Waiting.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTest>

#include <iostream>

namespace {

// Shows the window and saves what the screen displays of it. The result is false when the window
// is not exposed within five seconds or when saving fails, and the caller counts that as a
// failure.
bool shoot(QWidget *window, const QString &output, const QString &name)
{
    window->show();
    // The grab reads pixels from the screen, so a window lying on top would end up in the picture.
    window->raise();
    if (!QTest::qWaitForWindowExposed(window, 5000)) {
        std::cerr << "FAIL " << name.toStdString() << ": the window did not appear\n";
        return false;
    }
    // Exposed only means that the window is on screen. The extra half second leaves time for
    // layout and painting to finish.
    QTest::qWait(500);
    return saveGalleryPicture(window->screen()->grabWindow(window->winId()), output, name);
}

// The name key reads as a name and any other key as a mail address, so both fields are filled in
// the pictures. Writes complete at once and are dropped.
VLGitSetupViewModel::Environment identityInMemory()
{
    VLGitSetupViewModel::Environment environment;
    environment.readGlobalConfig = [](const QString &key) {
        return rx::Signal<QString>::just(key == VLGitSetupViewModel::nameKey ? QStringLiteral("Ada Lovelace")
                                                                             : QStringLiteral("ada@example.com"));
    };
    environment.writeGlobalConfig = [](const QString &, const QString &) { return rx::Signal<rx::Unit>::empty(); };
    return environment;
}

// Sign-in panels over a registry whose accounts stay in memory; nothing is sent anywhere.
VLLoginView::Environment signInInMemory(const OpenRepositoryTestStores &stores)
{
    // Each call builds a separate set of defaults and a separate users controller, so the welcome
    // step and the preferences pane do not share accounts, only the state manager from the stores.
    auto defaults = std::make_shared<VLInMemoryUserDefaults>();
    VLUsersController::Environment users;
    users.stateManager = stores.stateManager;
    users.userDefaults = defaults;
    users.saveUserCredentials = false;
    users.runningUnitTests = true;
    users.clientID = QStringLiteral("0123456789abcdef0123");
    users.clientSecret = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    users.authorizationNoteURL = QUrl(QStringLiteral("https://desktop.vantrel.example"));
    // The same controller goes into the models and the logged-in part below, so both halves of the
    // view work on one set of accounts.
    const VLUsersControllerPtr controller = VLUsersController::create(users);

    VLLoginView::Environment environment;
    environment.models.usersController = controller;
    environment.models.stateManager = stores.stateManager;
    environment.models.checkScheduler = rx::Scheduler::mainThread();
    // Every key reads as the same non-empty text, so the sign-in models find a configured identity
    // without looking at the machine's git configuration.
    environment.models.readGlobalConfig = [](const QString &) {
        return rx::Signal<QString>::just(QStringLiteral("set"));
    };
    environment.models.writeGlobalConfig = [](const QString &, const QString &) {
        return rx::Signal<rx::Unit>::empty();
    };
    environment.loggedIn.usersController = controller;
    environment.loggedIn.stateManager = stores.stateManager;
    // The address passed in is ignored, so no account picture is fetched for it.
    environment.loggedIn.makeAvatarViewModel = [](const QUrl &) { return std::make_shared<VLAvatarViewModel>(QUrl()); };
    environment.scheduler = rx::Scheduler::mainThread();
    // Without a fade a picture cannot catch the view halfway through a transition.
    environment.fadeDuration = 0;
    // Both sheets do nothing, so no extra dialog can cover the window being photographed.
    environment.showTwoFactorSheet = [](const APIUserPtr &, const QString &, quint64, QWidget *) {};
    environment.showTrustSheet = [](const ServerTrust &, const QString &, QWidget *, std::function<void(bool)>) {};
    return environment;
}

}  // namespace

// Returns 0 when all pictures were saved, 1 when at least one failed and 2 when there is no output
// folder. A failed picture is counted and the run goes on, so one run reports every problem.
int main(int argc, char **argv)
{
    applyTestEnvironment();
    // QApplication reads this variable when it is constructed, so it must be set before that.
    // Setting it after applyTestEnvironment() makes this value the one that counts.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    vl_installApplicationStyle();
    const QString output = galleryOutputFolder("WelcomeGallery");
    if (output.isNull())
        return 2;

    int failures = 0;
    {
        // The inner block destroys the windows, then the stores, then the temporary folder before
        // the dispatch queues are shut down. The folder comes first so that it outlives everything
        // that works in it.
        TempDir temp;
        const OpenRepositoryTestStores stores = OpenRepositoryTestStores::makeInFolder(temp.filePath("support"));
        const QString tree = temp.filePath(QStringLiteral("home"));
        // The repositories lie at different depths, and one has a long name to show how the list
        // copes with it. The last step waits for exactly four rows, so adding or removing a name
        // here means changing that number too.
        for (const char *name : {"Projects/vantrel-site", "Projects/tools/release-scripts", "Documents/thesis",
                                 "Projects/a-repository-with-a-rather-long-name-for-its-folder"})
            GitFixture::init(tree + u'/' + QString::fromLatin1(name));
        // The step scans the home folder and writes its folders from "~".
        qputenv("HOME", QFile::encodeName(tree));

        const auto preferences = std::make_shared<VLUserDefaults>(std::make_shared<VLInMemoryUserDefaults>());
        VLWelcomeWindowController::Steps steps;
        steps.connectAccount = [&stores] { return new VLAccountsPreferencesViewController(signInInMemory(stores)); };
        steps.setUpGit = [] { return new VLGitSetupViewController(VLGitSetupViewModel::create(identityInMemory())); };
        // Null until the window asks for the repositories step, then the controller made for it.
        // The last step's readiness check reads it through a reference.
        VLFindYourReposViewController *finder = nullptr;
        steps.findRepositories = [&stores, &finder](const QUrl &folder) {
            VLFindRepositoriesViewModel::Environment environment;
            environment.tracker = stores.repositoryTracker;
            environment.makeScanner = &VLRepositoryScanner::scanner;
            finder = new VLFindYourReposViewController(VLFindRepositoriesViewModel::create(environment));
            finder->scanURLForRepositories(folder);
            return finder;
        };

        VLWelcomeWindowController welcome(preferences, steps);
        welcome.setAnimationDuration(0);
        // One picture: the name it is saved under and a condition that must hold before it is
        // taken.
        struct Step {
            QString name;
            std::function<bool()> ready;
        };
        // The entries must be in the order in which the window goes through its steps, because the
        // loop moves on by one step per entry.
        const Step walk[] = {
            {QStringLiteral("welcome-greeting"), [] { return true; }},
            {QStringLiteral("welcome-connect-account"), [] { return true; }},
            {QStringLiteral("welcome-set-up-git"),
             [&welcome] {
                 // The cast gives null on other steps, so this turns true only when the git step
                 // is showing and its name has been read.
                 auto *git = qobject_cast<VLGitSetupViewController *>(welcome.stepViewController());
                 return git && !git->nameField()->text().isEmpty();
             }},
            {QStringLiteral("welcome-find-repositories"),
             [&finder] {
                 if (!finder || finder->items().size() != 4)
                     return false;
                 // Ticking the first row is a side effect of the check. It waits for all four rows
                 // and then reports ready, so the picture shows one chosen repository among
                 // unchosen ones.
                 finder->items().first()->includedCheckBox()->setChecked(true);
                 return true;
             }},
        };
        bool first = true;
        for (const Step &step : walk) {
            // std::exchange returns the old value: true on the first pass, which leaves the
            // greeting in place, and false afterwards. Four entries therefore lead to three calls
            // of next().
            if (!std::exchange(first, false))
                welcome.next();
            if (!waitUntil(step.ready)) {
                std::cerr << "FAIL " << step.name.toStdString() << ": the step did not get ready\n";
                ++failures;
                // The next pass still moves the window on, so one step that did not get ready does
                // not shift the names of the pictures after it.
                continue;
            }
            if (!shoot(welcome.window(), output, step.name))
                ++failures;
        }
        // Hiding keeps this window out of the following pictures. Unlike close() it sends no close
        // event, so the window's closing logic does not run.
        welcome.window()->hide();

        VLPreferencesWindowController preferencesWindow;
        preferencesWindow.addPane(new VLGeneralPreferencesViewController(preferences));
        preferencesWindow.addPane(new VLAccountsPreferencesViewController(signInInMemory(stores)));
        preferencesWindow.addPane(new VLAdvancedPreferencesViewController(
            [] { return new VLGitSetupViewController(VLGitSetupViewModel::create(identityInMemory())); }, preferences));
        preferencesWindow.showWindow();
        // The names match the panes by index and must be kept in the order of the addPane() calls
        // above.
        const QString panes[] = {QStringLiteral("preferences-general"), QStringLiteral("preferences-accounts"),
                                 QStringLiteral("preferences-advanced")};
        for (int index = 0; index < 3; ++index) {
            preferencesWindow.selectPaneAtIndex(index);
            if (index == 2) {
                // Only the advanced pane loads something worth waiting for, the git name. If it
                // does not arrive in time, the picture is taken anyway.
                auto *advanced = qobject_cast<VLAdvancedPreferencesViewController *>(preferencesWindow.panes().at(2));
                waitUntil([advanced] { return !advanced->setupViewController()->nameField()->text().isEmpty(); });
            }
            if (!shoot(preferencesWindow.window(), output, panes[index]))
                ++failures;
        }
        preferencesWindow.window()->hide();
    }
    // This runs after the block, when the controllers and stores that could still hand out work
    // are gone.
    vl::shutDownDispatch(10);
    std::cout << (failures == 0 ? "all pictures saved\n" : "some pictures failed\n");
    return failures == 0 ? 0 : 1;
}
