// Pictures of the sidebar and the set-up screens in real windows: run under Xvfb by the
// "screenshot" test; the pictures land in build/screenshots/.

#include "APIUser.h"
#include "BlankPicture.h"
#include "GitFixture.h"
#include "RepositoryList/VLAddLocalRepositoryViewController.h"
#include "RepositoryList/VLAddRepositoryViewController.h"
#include "RepositoryList/VLCloneProgressViewController.h"
#include "RepositoryList/VLCloneRepositoryViewController.h"
#include "RepositoryList/VLCreateRepositoryViewController.h"
#include "RepositoryList/VLMissingRepositoryViewController.h"
#include "RepositoryList/VLRepositoryListViewController.h"
#include "SavedState/VLPersistentStateManager.h"
#include "SavedState/VLUsageTracker.h"
#include "SavedState/VLUserDefaults.h"
#include "Tracking/VLCloningRepositoriesManager.h"
#include "Tracking/VLRepositoryTracker.h"
#include "TempDir.h"
#include "TestEnvironment.h"
#include "VLInMemoryUserDefaults.h"
#include "Dispatch/DispatchQueue.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScreen>
#include <QStyleFactory>
#include <QTest>

#include <iostream>

namespace {

bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < milliseconds)
        QTest::qWait(20);
    return condition();
}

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
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QStringList arguments = QApplication::arguments();
    const qsizetype outputIndex = arguments.indexOf(QStringLiteral("--output"));
    if (outputIndex < 0 || outputIndex + 1 >= arguments.size()) {
        std::cerr << "usage: RepositoryListGallery --output DIR\n";
        return 2;
    }
    const QString output = arguments.at(outputIndex + 1);
    QDir().mkpath(output);

    int failures = 0;
    {
        TempDir temp;
        VLPersistentStateManager::Environment environment;
        const QString support = temp.filePath(QStringLiteral("support"));
        QDir().mkpath(support);
        environment.applicationSupportURL = [support] { return QUrl::fromLocalFile(support); };
        environment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
        const auto stateManager = VLPersistentStateManager::create(environment);
        stateManager->readInSavedState().waitUntilCompleted();
        VLRepositoryTracker::Environment repositoryTrackerEnvironment;
        repositoryTrackerEnvironment.clientsByServer = [] { return VLClientsByServer(); };
        const auto repositoryTracker = VLRepositoryTracker::create(stateManager, repositoryTrackerEnvironment);
        VLUsageTracker::Environment trackerEnvironment;
        trackerEnvironment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
        trackerEnvironment.stateManager = stateManager;
        trackerEnvironment.statisticsURL = QUrl(QStringLiteral("http://127.0.0.1:9/api/usage/"));
        trackerEnvironment.scheduler = std::make_shared<rx::TestScheduler>();
        const auto tracker = VLUsageTracker::create(rx::Signal<rx::Signal<VLUsageTracker::CloneProgress>>::never(),
                                                    QDateTime::currentDateTime(), trackerEnvironment);
        const auto cloning = VLCloningRepositoriesManager::create(repositoryTracker);
        VLUserDefaults::sharedDefaults()->setDefaultLocalPath(temp.filePath(QStringLiteral("Projects")));

        // Repositories of every kind: public, private, fork, Enterprise, local, colliding names, missing.
        const APIServer enterprise = APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://git.example.corp")));
        struct Entry {
            QString folder;
            APIRepositoryPtr hosted;
        };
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
            QDir().mkpath(path);
            GitFixture::init(path);
            const auto repository = VLRepository::create(QUrl::fromLocalFile(path));
            repository->setVantrelRepository(entry.hosted);
            stateManager->addLocalRepository(repository).waitUntilCompleted();
            if (entry.folder == QStringLiteral("old-experiment"))
                missing = repository;
        }
        QDir(temp.filePath(QStringLiteral("old-experiment"))).removeRecursively();
        missing->fileLocation()->updateFileReferenceURL();

        auto user = std::make_shared<APIUser>();
        user->setLogin(QStringLiteral("me"));
        user->setObjectID(QStringLiteral("1"));
        user->setRepositories(
            {hosted(QStringLiteral("me"), QStringLiteral("dotfiles"), APIServer::dotComServer()),
             hosted(QStringLiteral("me"), QStringLiteral("website"), APIServer::dotComServer(), true),
             hosted(QStringLiteral("octo"), QStringLiteral("shared-lib"), APIServer::dotComServer(), false, true),
             hosted(QStringLiteral("me"), QStringLiteral("vantrel-desktop"), APIServer::dotComServer())});
        stateManager->addUser(user).waitUntilCompleted();

        const auto list = VLRepositoryListViewModel::create(cloning, tracker, stateManager);
        waitFor([&] { return list->viewModels().size() == entries.size(); }, 5000);
        list->selectRepository(list->viewModels().at(2)->repository());

        struct Shot {
            QString name;
            std::function<QWidget *()> make;
            std::function<bool()> ready = [] { return true; };
        };
        std::vector<std::unique_ptr<QObject>> keep;
        std::vector<Shot> shots;
        shots.push_back({QStringLiteral("repository-list-sidebar"), [&] {
                             auto controller = std::make_unique<VLRepositoryListViewController>(list);
                             QWidget *view = controller->view();
                             view->resize(240, 420);
                             view->setWindowTitle(QStringLiteral("Repositories"));
                             controller->viewWillAppear(false);
                             controller->viewDidAppear(false);
                             keep.push_back(std::move(controller));
                             return view;
                         }});
        auto popoverShot = [&](const QString &name, int segment) {
            shots.push_back({name, [&, segment] {
                                 auto *host = new QWidget;
                                 const auto create = VLCreateRepositoryViewModel::create(
                                     [](const QUrl &) { return rx::Signal<QVariant>::empty(); }, repositoryTracker,
                                     VLUserDefaults::sharedDefaults());
                                 const auto cloneModel = VLCloneRepositoryViewModel::create(cloning, stateManager);
                                 const auto addLocal = VLAddLocalRepositoryViewModel::create(repositoryTracker, {});
                                 auto controller = std::make_unique<VLAddRepositoryViewController>(
                                     host, create, cloneModel, addLocal, rx::Signal<bool>::just(true));
                                 QWidget *view = controller->view();
                                 view->setParent(host);
                                 host->resize(420, 340);
                                 view->resize(420, 340);
                                 host->setWindowTitle(QStringLiteral("Add Repository"));
                                 controller->viewWillAppear(false);
                                 controller->viewDidAppear(false);
                                 if (segment == 0) {
                                     controller->switchToAddView();
                                     controller->addLocalViewController()->pathField()->setText(
                                         temp.filePath(QStringLiteral("notes")));
                                 } else if (segment == 1) {
                                     create->setName(QStringLiteral("My New Project"));
                                 } else {
                                     controller->switchToCloneView();
                                 }
                                 keep.push_back(std::move(controller));
                                 return host;
                             }});
        };
        popoverShot(QStringLiteral("add-repository-add-tab"), 0);
        popoverShot(QStringLiteral("add-repository-create-tab"), 1);
        popoverShot(QStringLiteral("add-repository-clone-tab"), 2);

        shots.push_back({QStringLiteral("missing-repository"), [&] {
                             const VLRemoveRepositoryCommand remove(
                                 [](const VLRepositoryPtr &) { return rx::Signal<rx::Unit>::empty(); });
                             const VLTrackRepositoryCommand track(
                                 [](const QUrl &) { return rx::Signal<VLRepositoryPtr>::empty(); });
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
        rx::Subject<VLCloningRepositoriesManager::CloneProgress> progress;
        shots.push_back(
            {QStringLiteral("clone-in-progress"), [&] {
                 const auto repository =
                     VLRepository::create(QUrl::fromLocalFile(temp.filePath(QStringLiteral("Projects/website"))));
                 repository->setVantrelRepository(
                     hosted(QStringLiteral("me"), QStringLiteral("website"), APIServer::dotComServer()));
                 cloning->activeCloneExecutionSignal(repository, progress.signal()).subscribe([](const auto &) {});
                 const auto model = VLCloneProgressViewModel::create(repository, cloning);
                 auto controller = std::make_unique<VLCloneProgressViewController>(model);
                 QWidget *view = controller->view();
                 view->resize(720, 420);
                 controller->viewWillAppear(false);
                 progress.sendNext(
                     {0.42, QStringLiteral("Receiving objects:  60% (1210/2016), 4.20 MiB | 2.10 MiB/s")});
                 keep.push_back(std::move(controller));
                 return view;
             }});

        for (const Shot &shot : shots) {
            QWidget *window = shot.make();
            window->show();
            window->raise();
            if (!QTest::qWaitForWindowExposed(window, 5000)) {
                std::cerr << "FAIL " << shot.name.toStdString() << ": the window did not appear\n";
                ++failures;
                continue;
            }
            waitFor(shot.ready, 3000);
            QTest::qWait(600);  // background checks answer and the last paint lands
            const QPixmap picture = window->screen()->grabWindow(window->winId());
            if (!saveGalleryPicture(picture, output, shot.name))
                ++failures;
            window->hide();
        }
        progress.sendCompleted();
        keep.clear();
    }
    vl::shutDownDispatch(10);
    std::cout << (failures == 0 ? "all pictures saved\n" : "some pictures failed\n");
    return failures == 0 ? 0 : 1;
}
