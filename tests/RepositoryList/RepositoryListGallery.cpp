// Pictures of the sidebar, the set-up screens, the repository settings sheet and the error sheet
// in real windows: run under Xvfb by the "screenshot" test; the pictures land in
// build/screenshots/.

#include "APIUser.h"
#include "BlankPicture.h"
#include "GitEngine/VLRawOutputExtensions.h"
#include "GitFixture.h"
#include "MainWindow/VLErrorSheetController.h"
#include "QRVWindowController.h"
#include "RepositoryList/VLAddLocalRepositoryViewController.h"
#include "RepositoryList/VLAddRepositoryViewController.h"
#include "RepositoryList/VLCloneProgressViewController.h"
#include "RepositoryList/VLCloneRepositoryViewController.h"
#include "RepositoryList/VLCreateRepositoryViewController.h"
#include "RepositoryList/VLMissingRepositoryViewController.h"
#include "RepositoryList/VLRepositoryListViewController.h"
#include "RepositoryList/VLRepositorySettingsSheetController.h"
#include "SavedState/VLPersistentStateManager.h"
#include "SavedState/VLUsageTracker.h"
#include "SavedState/VLUserDefaults.h"
#include "Style/VLApplicationStyle.h"
#include "Style/VLColorCatalog.h"
#include "Tracking/VLCloningRepositoriesManager.h"
#include "Tracking/VLRepositoryTracker.h"
#include "TempDir.h"
#include "TestEnvironment.h"
#include "Views/VLPopover.h"
#include "Views/VLSegmentedControl.h"
#include "VLInMemoryUserDefaults.h"
#include "Dispatch/DispatchQueue.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <iostream>

namespace {

// Runs the event loop in 20 ms slices until the condition holds or the time is up. The condition
// is called once more for the result, so one that turns true during the last slice still counts.
// It may therefore be called many times and must have no side effects.
bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds)
        QTest::qWait(20);
    return condition();
}

// Both links are built from owner and name alone: "me" and "website" give a page address ending in
// me/website and a clone address ending in me/website.git. The server argument does not change
// them, so the Enterprise entries below carry links on the same host as the others.
APIRepositoryPtr hosted(const QString &owner, const QString &name, const APIServer &server, bool isPrivate = false,
                        bool fork = false)
{
    auto repository = std::make_shared<APIRepository>();
    repository->setOwnerLogin(owner);
    repository->setName(name);
    repository->setServer(server);
    repository->setPrivate(isPrivate);
    repository->setFork(fork);
    repository->setHTMLURL(QUrl(QStringLiteral("https://vantrel.example/%1/%2").arg(owner, name)));
    repository->setHTTPSURL(QUrl(QStringLiteral("https://vantrel.example/%1/%2.git").arg(owner, name)));
    return repository;
}

}  // namespace

int main(int argc, char **argv)
{
    applyTestEnvironment();
    // Must be set before the QApplication is constructed, because Qt picks its platform plugin
    // there and ignores a later change. The pictures are grabbed from a real X screen.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    vl_installApplicationStyle();
    const QStringList arguments = QApplication::arguments();
    // When the option is missing, indexOf gives -1. When it is the last argument, index + 1 equals
    // the size and there is no folder to read. Both cases end with the usage line and exit code 2,
    // which keeps them apart from the 1 returned for failed pictures.
    const qsizetype outputIndex = arguments.indexOf(QStringLiteral("--output"));
    if (outputIndex < 0 || outputIndex + 1 >= arguments.size()) {
        std::cerr << "usage: RepositoryListGallery --output DIR\n";
        return 2;
    }
    const QString output = arguments.at(outputIndex + 1);
    QDir().mkpath(output);

    int failures = 0;
    {
        // Declared first in this block so that it is destroyed last, after the models and
        // controllers that hold paths inside it. The block itself ends before the dispatch
        // shutdown at the bottom of main.
        TempDir temp;
        VLPersistentStateManager::Environment environment;
        const QString support = temp.filePath(QStringLiteral("support"));
        QDir().mkpath(support);
        // The lambda copies the path, so the environment can be copied and called later without
        // depending on this local.
        environment.applicationSupportURL = [support] { return QUrl::fromLocalFile(support); };
        environment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
        const auto stateManager = VLPersistentStateManager::create(environment);
        // Blocks until the saved state has been read, so that the repositories and the user added
        // below go into a manager that has finished loading.
        stateManager->readInSavedState().waitUntilCompleted();
        VLRepositoryTracker::Environment repositoryTrackerEnvironment;
        // An empty map: the tracker gets no server clients, so the hosted data seen in the
        // pictures is what this program sets by hand.
        repositoryTrackerEnvironment.clientsByServer = [] { return VLClientsByServer(); };
        const auto repositoryTracker = VLRepositoryTracker::create(stateManager, repositoryTrackerEnvironment);
        VLUsageTracker::Environment trackerEnvironment;
        trackerEnvironment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
        trackerEnvironment.stateManager = stateManager;
        trackerEnvironment.statisticsURL = QUrl(QStringLiteral("http://127.0.0.1:9/api/usage/"));
        // Virtual time, which moves only when someone advances it. Nothing here does, so work the
        // usage tracker schedules on it does not come due during the run.
        trackerEnvironment.scheduler = std::make_shared<rx::TestScheduler>();
        const auto tracker = VLUsageTracker::create(rx::Signal<rx::Signal<VLUsageTracker::CloneProgress>>::never(),
                                                    QDateTime::currentDateTime(), trackerEnvironment);
        const auto cloning = VLCloningRepositoriesManager::create(repositoryTracker);
        // These are the shared defaults, and the same object is handed to the create and
        // missing-repository models below. The clone picture uses a folder under this Projects
        // path too.
        VLUserDefaults::sharedDefaults()->setDefaultLocalPath(temp.filePath(QStringLiteral("Projects")));

        // Repositories of every kind: public, private, fork, Enterprise, local, colliding names, missing.
        const APIServer enterprise = APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://git.example.corp")));
        // The folder is relative to the temporary directory. A null hosted pointer stands for a
        // repository that exists only on disk.
        struct Entry {
            QString folder;
            APIRepositoryPtr hosted;
        };
        // The two "app" entries have the same folder name and the same hosted name and differ only
        // in parent folder and owner, alice or bob, so the list has to tell them apart. The number
        // of entries is also what the wait for the list compares against.
        const QList<Entry> entries = {
            {QStringLiteral("vantrel-desktop"),
             hosted(QStringLiteral("vantrel"), QStringLiteral("vantrel-desktop"), APIServer::dotComServer())},
            {QStringLiteral("secret-plans"),
             hosted(QStringLiteral("me"), QStringLiteral("secret-plans"), APIServer::dotComServer(), true)},
            {QStringLiteral("forked-tool"),
             hosted(QStringLiteral("me"), QStringLiteral("forked-tool"), APIServer::dotComServer(), false, true)},
            {QStringLiteral("a/app"), hosted(QStringLiteral("alice"), QStringLiteral("app"), enterprise)},
            {QStringLiteral("b/app"), hosted(QStringLiteral("bob"), QStringLiteral("app"), enterprise)},
            {QStringLiteral("notes"), nullptr},
            {QStringLiteral("old-experiment"), nullptr},
        };
        VLRepositoryPtr missing;
        for (const Entry &entry : entries) {
            const QString path = temp.filePath(entry.folder);
            // mkpath creates parents as well, which "a/app" and "b/app" need. The folder must
            // exist and be a git repository before a VLRepository is made for it.
            QDir().mkpath(path);
            GitFixture::init(path);
            const auto repository = VLRepository::create(QUrl::fromLocalFile(path));
            repository->setVantrelRepository(entry.hosted);
            // Waits for each addition before starting the next, so the repositories enter the
            // state manager one at a time and in the order of the table.
            stateManager->addLocalRepository(repository).waitUntilCompleted();
            // Matched by folder name: if the entry is renamed, this text must change with it, or
            // the pointer stays null and is dereferenced right after the loop.
            if (entry.folder == QStringLiteral("old-experiment"))
                missing = repository;
        }
        // The folder is deleted only now, since it had to be there to be initialised and added.
        // The location is refreshed after the deletion; done earlier, it would still have found
        // the folder in place.
        QDir(temp.filePath(QStringLiteral("old-experiment"))).removeRecursively();
        missing->fileLocation()->updateFileReferenceURL();

        auto user = std::make_shared<APIUser>();
        user->setLogin(QStringLiteral("me"));
        user->setObjectID(QStringLiteral("1"));
        // The account's hosted repositories are filled in before the user is added. One of them,
        // me/vantrel-desktop, shares its name with the tracked vantrel/vantrel-desktop but has
        // another owner.
        user->setRepositories(
            {hosted(QStringLiteral("me"), QStringLiteral("dotfiles"), APIServer::dotComServer()),
             hosted(QStringLiteral("me"), QStringLiteral("website"), APIServer::dotComServer(), true),
             hosted(QStringLiteral("octo"), QStringLiteral("shared-lib"), APIServer::dotComServer(), false, true),
             hosted(QStringLiteral("me"), QStringLiteral("vantrel-desktop"), APIServer::dotComServer())});
        stateManager->addUser(user).waitUntilCompleted();

        const auto list = VLRepositoryListViewModel::create(cloning, tracker, stateManager);
        // The list fills while the event loop runs, so this waits up to five seconds for one view
        // model per entry, seven with the present table. The selection on the next line needs at
        // least three of them, as it takes index 2.
        waitFor([&] { return list->viewModels().size() == entries.size(); }, 5000);
        list->selectRepository(list->viewModels().at(2)->repository());

        // One picture, described but not yet built. The loop at the end calls make, shows the
        // widget, polls ready and then takes the picture with grab, or from the screen when grab
        // is null. As make runs that late, whatever its lambda captures by reference must live in
        // this block, and values local to a helper must be copied.
        struct Shot {
            QString name;
            std::function<QWidget *()> make;
            std::function<bool()> ready = [] { return true; };
            // When the window alone does not show everything (a popover is a window of its own).
            std::function<QPixmap(QWidget *window)> grab = nullptr;
        };
        // Owns the controllers whose views are on show, because make returns only a bare widget
        // pointer. They stay alive until the explicit clear after the last picture.
        std::vector<std::unique_ptr<QObject>> keep;
        std::vector<Shot> shots;
        shots.push_back({QStringLiteral("repository-list-sidebar"), [&] {
                             auto controller = std::make_unique<VLRepositoryListViewController>(list);
                             QWidget *view = controller->view();
                             view->resize(240, 420);
                             view->setWindowTitle(QStringLiteral("Repositories"));
                             controller->viewWillAppear(false);
                             controller->viewDidAppear(false);
                             // The view pointer was fetched before this move; afterwards the local
                             // controller is null. The object itself does not move, so the pointer
                             // stays good.
                             keep.push_back(std::move(controller));
                             return view;
                         }});
        // The popover as the window shows it: under a toolbar button of a window, sized to its tab.
        std::vector<std::unique_ptr<VLPopover>> popovers;
        // Queues a picture of one tab: 0 is add, 1 is create and 2 is clone. The segment is
        // captured by value because this parameter is gone when make runs. Each make appends its
        // popover, so popovers.back() in ready and grab is the one for the current picture.
        auto popoverShot = [&](const QString &name, int segment) {
            shots.push_back({name,
                             [&, segment] {
                                 auto *host = new QWidget;
                                 host->resize(640, 420);
                                 host->setWindowTitle(QStringLiteral("Vantrel"));
                                 auto *add = new QPushButton(QStringLiteral("+"), host);
                                 add->setGeometry(40, 8, 28, 24);
                                 // The create action is a stub that completes without a value, so
                                 // nothing is created on disk through this model.
                                 const auto create = VLCreateRepositoryViewModel::create(
                                     [](const QUrl &) { return rx::Signal<QVariant>::empty(); }, repositoryTracker,
                                     VLUserDefaults::sharedDefaults());
                                 const auto cloneModel = VLCloneRepositoryViewModel::create(cloning, stateManager);
                                 const auto addLocal = VLAddLocalRepositoryViewModel::create(repositoryTracker, {});
                                 auto controller = std::make_unique<VLAddRepositoryViewController>(
                                     host, create, cloneModel, addLocal, rx::Signal<bool>::just(true));
                                 auto popover = std::make_unique<VLPopover>();
                                 popover->setBehavior(VLPopover::Behavior::ApplicationDefined);
                                 popover->setArrowSize(QSizeF(16, 7));
                                 popover->setFillColor(vl_groupRowBackgroundColor().toQColor());
                                 popover->setContentWidget(controller->view());
                                 // Taken before the unique_ptr is moved into the vector, since the
                                 // timer below needs the popover after this lambda has returned.
                                 VLPopover *shown = popover.get();
                                 // Shown once the host window is up, as the window shows it under its button.
                                 const QString notes = temp.filePath(QStringLiteral("notes"));
                                 // Fires from the event loop, after make has returned and the main
                                 // loop has called show on the host, so the button has a position
                                 // on screen to anchor to. The pointers and the path are captured
                                 // by value because the locals are gone by then. With the host as
                                 // context, the timer is dropped if the host is destroyed.
                                 QTimer::singleShot(100, host, [shown, add, raw = controller.get(), segment, notes] {
                                     raw->viewWillAppear(false);
                                     shown->showRelativeToRect(add->rect().translated(0, 1), add, Qt::BottomEdge);
                                     raw->viewDidAppear(false);
                                     // Segment 1 has no branch here: its picture shows the tab the
                                     // controller opens with, and its text is set through the
                                     // model further down.
                                     if (segment == 0) {
                                         raw->switchToAddView();
                                         // The tab's field exists once the tab is shown.
                                         raw->addLocalViewController()->pathField()->setText(notes);
                                     } else if (segment == 2) {
                                         raw->switchToCloneView();
                                     }
                                 });
                                 if (segment == 1) {
                                     create->setName(QStringLiteral("My New Project"));
                                 }
                                 keep.push_back(std::move(controller));
                                 popovers.push_back(std::move(popover));
                                 return host;
                             },
                             [&] { return !popovers.empty() && popovers.back()->isShown(); },
                             [&](QWidget *window) {
                                 // The popover can reach past the edge of the host, so the picture
                                 // covers the smallest rectangle around both. With a host 420 high
                                 // at the top of the screen and a popover ending at 500, the area
                                 // is 500 high. Window id 0 grabs from the screen itself, which
                                 // catches both windows at once.
                                 const QRect area =
                                     window->frameGeometry().united(popovers.back()->window()->geometry());
                                 const QPixmap picture =
                                     window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
                                 // Closed only after the grab, and before the next picture puts
                                 // its own popover on the screen.
                                 popovers.back()->close();
                                 return picture;
                             }});
        };
        popoverShot(QStringLiteral("add-repository-add-tab"), 0);
        popoverShot(QStringLiteral("add-repository-create-tab"), 1);
        popoverShot(QStringLiteral("add-repository-clone-tab"), 2);

        shots.push_back({QStringLiteral("missing-repository"), [&] {
                             // Both commands are stubs that complete without a value, so the view
                             // gets working actions that neither remove nor track anything.
                             const VLRemoveRepositoryCommand remove(
                                 [](const VLRepositoryPtr &) { return rx::Signal<rx::Unit>::empty(); });
                             const VLTrackRepositoryCommand track(
                                 [](const QUrl &) { return rx::Signal<VLRepositoryPtr>::empty(); });
                             // The folder is gone, so the remote address is set by hand, and
                             // before the model is built from this repository.
                             missing->setDefaultRemoteURLString(
                                 QStringLiteral("https://vantrel.example/me/old-experiment.git"));
                             const auto model = VLMissingRepositoryViewModel::create(missing, cloning, remove, track,
                                                                                     VLUserDefaults::sharedDefaults());
                             auto controller = std::make_unique<VLMissingRepositoryViewController>(model);
                             QWidget *view = controller->view();
                             view->resize(640, 420);
                             controller->viewWillAppear(false);
                             keep.push_back(std::move(controller));
                             return view;
                         }});
        // Lives outside the lambda because the clone stays in progress after make returns; it is
        // completed once all the pictures are done.
        rx::Subject<VLCloningRepositoriesManager::CloneProgress> progress;
        shots.push_back(
            {QStringLiteral("clone-in-progress"), [&] {
                 const auto repository =
                     VLRepository::create(QUrl::fromLocalFile(temp.filePath(QStringLiteral("Projects/website"))));
                 repository->setVantrelRepository(
                     hosted(QStringLiteral("me"), QStringLiteral("website"), APIServer::dotComServer()));
                 // Registers the clone with the manager before the progress model is created, so
                 // the model is built while this repository already has an active clone. Nothing
                 // is really cloned: the subject stands in for the transfer.
                 cloning->activeCloneExecutionSignal(repository, progress.signal()).subscribe([](const auto &) {});
                 const auto model = VLCloneProgressViewModel::create(repository, cloning);
                 auto controller = std::make_unique<VLCloneProgressViewController>(model);
                 QWidget *view = controller->view();
                 view->resize(720, 420);
                 controller->viewWillAppear(false);
                 // Sent after the model and its view are set up, since a plain subject passes a
                 // value only to those already subscribed. The fraction and the text are
                 // independent: 1210 of 2016 objects is the 60% in the text, while the progress
                 // value is 0.42.
                 progress.sendNext(
                     {0.42, QStringLiteral("Receiving objects:  60% (1210/2016), 4.20 MiB | 2.10 MiB/s")});
                 keep.push_back(std::move(controller));
                 return view;
             }});

        // The repository settings sheet on its window, on the remote tab and on the ignore file's.
        const GitFixture notes(temp.filePath(QStringLiteral("notes")));
        // This and the remote below are written while the pictures are still being queued, so they
        // are in place before the first make runs. The file gives the ignored-files tab its
        // content.
        notes.writeFile(QStringLiteral(".gitignore"), "# Build products\nbuild/\n*.o\n\n# Editors\n.vscode/\n*.swp\n");
        // The ready check of both settings pictures waits for a non-empty remote field, so they
        // depend on this remote being there.
        notes.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                   QStringLiteral("https://vantrel.example/me/notes.git")});
        std::vector<std::shared_ptr<VLRepositorySettingsSheetController>> settingsSheets;
        // Queues a picture of the settings sheet on one tab. Each call of make adds its own sheet,
        // and ready and grab use the last one in the vector. The tab is copied for the same reason
        // as the segment above.
        auto settingsShot = [&](const QString &name, int tab) {
            shots.push_back({name,
                             [&, tab] {
                                 auto *host = new QWidget;
                                 host->resize(760, 520);
                                 host->setWindowTitle(QStringLiteral("Vantrel"));
                                 // Shown here, ahead of the main loop, so that the sheet is
                                 // presented on a window that is already up. The second show in
                                 // the loop then changes nothing.
                                 host->show();
                                 const auto repository = VLRepository::create(QUrl::fromLocalFile(notes.path()));
                                 auto sheet = std::make_shared<VLRepositorySettingsSheetController>(
                                     VLRepositorySettingsViewModel::create(repository, rx::Signal<rx::Unit>::never()));
                                 sheet->presentOnWindow(host).subscribe();
                                 sheet->switchToTab(tab);
                                 settingsSheets.push_back(sheet);
                                 return host;
                             },
                             [&] {
                                 // A visible sheet is not enough, as its fields can fill later.
                                 // The remote field serves as the sign that the repository's data
                                 // has arrived, on the ignored-files tab as well.
                                 const auto &sheet = settingsSheets.back();
                                 return sheet->sheet()->isVisible() && !sheet->remoteTextField()->text().isEmpty();
                             },
                             [&](QWidget *) {
                                 QDialog *dialog = settingsSheets.back()->sheet();
                                 // Rendered from the sheet itself: without a window manager nothing
                                 // keeps it above the window raised after it, so the screen shows that.
                                 const QPixmap picture = dialog->grab();
                                 // The pixmap already holds its own pixels, so the sheet can be
                                 // dismissed before the picture is saved.
                                 settingsSheets.back()->cancel();
                                 return picture;
                             }});
        };
        settingsShot(QStringLiteral("repository-settings-remote"), VLRepositorySettingsSheetController::RemoteTab);
        settingsShot(QStringLiteral("repository-settings-ignored-files"),
                     VLRepositorySettingsSheetController::IgnoredFilesTab);

        // The error sheet: a message that grows the sheet, and git's own output.
        QRVWindowController errorHost;
        // One host window and one sheet controller serve both error pictures. The controller
        // points at the host, so it is declared second and destroyed first.
        VLErrorSheetController errorSheet(&errorHost);
        // The error is copied into make, because the callers pass a temporary that is gone when
        // the lambda runs. The other captures refer to the shared host and controller.
        auto errorShot = [&](const QString &name, const Error &error) {
            shots.push_back({name,
                             [&, error] {
                                 QWidget *host = errorHost.window();
                                 host->resize(760, 520);
                                 host->setWindowTitle(QStringLiteral("Vantrel"));
                                 host->show();
                                 errorSheet.presentWithError(error).subscribe();
                                 return host;
                             },
                             [&] { return errorSheet.sheet() && errorSheet.sheet()->isVisible(); },
                             [&](QWidget *) {
                                 QDialog *dialog = errorSheet.sheet();
                                 // Rendered from the sheet itself: without a window manager nothing
                                 // keeps it above the window raised after it, so the screen shows that.
                                 const QPixmap picture = dialog->grab();
                                 // Closes this error before the next picture presents another one
                                 // through the same controller.
                                 errorSheet.close();
                                 return picture;
                             }});
        };
        // Carries a title and a long suggestion, with no raw output, so the sheet has to make room
        // for wrapped text.
        errorShot(QStringLiteral("error-sheet-message"),
                  Error(QStringLiteral("VLRepositoryErrorDomain"), 1,
                        {{ErrorLocalizedDescriptionKey, QStringLiteral("Cannot Sync")},
                         {ErrorLocalizedRecoverySuggestionKey,
                          QStringLiteral("The remote \u201corigin\u201d has commits that your branch does not have. "
                                         "Commit or discard your changes, then sync again.")}}));
        // Carries raw git output in place of a suggestion. The line breaks and leading spaces are
        // part of the text, laid out as git prints them.
        errorShot(QStringLiteral("error-sheet-git-output"),
                  Error(QStringLiteral("VLRepositoryErrorDomain"), 2,
                        {{ErrorLocalizedDescriptionKey, QStringLiteral("Push Failed")},
                         {VLRawOutputErrorKey,
                          QStringLiteral("To https://vantrel.example/me/notes.git\n"
                                         " ! [rejected]        main -> main (fetch first)\n"
                                         "error: failed to push some refs to 'https://vantrel.example/me/notes.git'\n"
                                         "hint: Updates were rejected because the remote contains work that you do\n"
                                         "hint: not have locally.\n")}}));

        // Pictures are taken one after another in the order they were queued. A failure is counted
        // and the loop goes on, so one bad window does not cost the remaining pictures.
        for (const Shot &shot : shots) {
            QWidget *window = shot.make();
            window->show();
            window->raise();
            if (!QTest::qWaitForWindowExposed(window, 5000)) {
                std::cerr << "FAIL " << shot.name.toStdString() << ": the window did not appear\n";
                ++failures;
                continue;
            }
            // Gives the content up to three seconds. The result does not decide success: after a
            // timeout the picture is still taken as the window stands. The default ready returns
            // true at once and adds no wait.
            waitFor(shot.ready, 3000);
            QTest::qWait(600);  // background checks answer and the last paint lands
            const QPixmap picture = shot.grab ? shot.grab(window) : window->screen()->grabWindow(window->winId());
            if (!saveGalleryPicture(picture, output, shot.name))
                ++failures;
            // Hidden so that it does not cover or show behind the next window in a grab taken from
            // the screen.
            window->hide();
        }
        // Ends the simulated clone while its controller is still alive. The popovers are then
        // cleared before the controllers, because each popover's content widget comes from a
        // controller held in keep.
        progress.sendCompleted();
        settingsSheets.clear();
        popovers.clear();
        keep.clear();
    }
    // Comes after the block, so the models, trackers and controllers declared in it have been
    // released before the dispatch queues stop.
    vl::shutDownDispatch(10);
    std::cout << (failures == 0 ? "all pictures saved\n" : "some pictures failed\n");
    // The test reads success from the exit code: 0 only when every picture was saved, 1 when at
    // least one failed.
    return failures == 0 ? 0 : 1;
}
