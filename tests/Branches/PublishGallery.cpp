// The publish sheet and the pull-request composer for the screenshot gallery: the sheet with two
// signed-in servers and an organization with teams chosen, the sheet of a single account whose plan
// has no private repositories left, and the composer over a branch with one commit to propose.

#include "../Views/GalleryShot.h"
#include "GitFixture.h"

#include "APIOrganization.h"
#include "APIUser.h"
#include "Accounts/VLUsersController.h"
#include "Branches/VLBranchesListViewModel.h"
#include "Branches/VLPushRepositoryOptionsView.h"
#include "Branches/VLPushRepositorySheetController.h"
#include "Branches/VLPushRepositoryView.h"
#include "Branches/VLPushRepositoryViewModel.h"
#include "OpenRepository/VLCreatePullRequestViewController.h"
#include "OpenRepository/VLExistingRepositoryViewModel.h"
#include "SavedState/VLPersistentStateManager.h"
#include "SavedState/VLUsageTracker.h"
#include "VLInMemoryUserDefaults.h"
#include "Waiting.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace {

// The server of the second account in the sheet with two servers.
const APIServer enterprise = APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://ghe.example.com")));

// A plan with the number of private repositories it allows; 0 allows none.
APIPlanPtr plan(const QString &name, qint64 privateRepos)
{
    auto made = std::make_shared<APIPlan>();
    made->setName(name);
    made->setPrivateRepos(privateRepos);
    return made;
}

// One template serves users and organizations, which share these setters. Plan and owned count
// belong together: octo-org has 20 private repositories in its plan and owns 4, so 16 are left,
// while mona has 0 of 0 and none left.
template <class Entity>
std::shared_ptr<Entity> entity(const APIServer &server, const QString &id, const QString &login, const APIPlanPtr &plan,
                               qint64 owned)
{
    auto made = std::make_shared<Entity>();
    made->setServer(server);
    made->setObjectID(id);
    made->setLogin(login);
    made->setPlan(plan);
    made->setOwnedPrivateRepos(owned);
    return made;
}

// A repository "tools" with a branch "add-docs" one commit ahead of main, and a state store.
struct PublishWorld {
    // Holds the working copy and the folders of the stores; declared first, it is deleted last.
    QTemporaryDir folder;
    VLRepositoryPtr repository;
    VLPersistentStateManagerPtr store;

    // Makes a store with a folder of its own under the given name and with defaults kept in
    // memory. Shots must use different names, or they would read each other's accounts.
    VLPersistentStateManagerPtr makeStore(const QString &name)
    {
        const QString support = folder.filePath(name);
        QDir().mkpath(support);
        VLPersistentStateManager::Environment environment;
        // The closure keeps its own copy of the path, because the store may ask for it after this
        // function has returned.
        environment.applicationSupportURL = [support] { return QUrl::fromLocalFile(support); };
        environment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
        auto made = VLPersistentStateManager::create(environment);
        // The saved state is read to the end before the store is handed out, so a caller's changes
        // do not meet a read still under way.
        made->readInSavedState().waitUntilCompleted();
        return made;
    }
};

// Made on the first call and shared by the three shots. They keep their accounts apart by taking a
// store each.
PublishWorld &world()
{
    static PublishWorld shared = [] {
        PublishWorld made;
        const GitFixture work = GitFixture::init(made.folder.filePath(QStringLiteral("tools")));
        work.commit(QStringLiteral("First"), {{QStringLiteral("README.md"), "# Tools\n"}});
        // The new branch stays checked out, so the next commit goes to add-docs alone and puts it
        // one ahead of main.
        work.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("add-docs")});
        // The blank line splits the message as git does: the first line is the subject, the rest
        // the body.
        work.commit(QStringLiteral("Add the usage docs\n\nThey show each command with an example."),
                    {{QStringLiteral("USAGE.md"), "# Usage\n"}});
        made.repository = VLRepository::create(QUrl::fromLocalFile(work.path()));
        return made;
    }();
    return shared;
}

void setOrganizations(const VLPersistentStateManagerPtr &store, const APIServer &server,
                      const QList<APIOrganizationConstPtr> &organizations)
{
    // The change is made inside the store's own modification step. The inner signal completes
    // without a value, and the wait makes sure that the organizations are stored when this
    // returns.
    store
        ->modifyState<rx::Unit>([store, server, organizations] {
            store->setOrganizationsNow(server, organizations);
            return rx::Signal<rx::Unit>::empty();
        })
        .waitUntilCompleted();
}

GalleryShot sheetShot(const QString &name, bool twoServers)
{
    // The closures are made before the sheet exists, so they share an empty holder that the first
    // one fills. It keeps the controller alive while the second one asks for its view.
    auto controller = std::make_shared<std::unique_ptr<VLPushRepositorySheetController>>();
    // The window under the sheet is held in the same way, because the dialog needs it after the
    // first closure has returned.
    auto host = std::make_shared<std::unique_ptr<QWidget>>();
    return {name,
            [controller, host, name, twoServers] {
                PublishWorld &shared = world();
                // The shot's name doubles as the folder name of its store.
                const auto store = shared.makeStore(name);
                const auto mona = entity<APIUser>(APIServer::dotComServer(), QStringLiteral("1"),
                                                  QStringLiteral("mona"), plan(QStringLiteral("free"), 0), 0);
                // The result is awaited before going on, so the account is in the store when the
                // model is made from it.
                store->addUser(mona).first();
                // The second variant adds an account on another server, and an organization with
                // two teams on the first server. Without it, mona's full plan is all the sheet has
                // to show.
                if (twoServers) {
                    store
                        ->addUser(entity<APIUser>(enterprise, QStringLiteral("7"), QStringLiteral("bea"),
                                                  plan(QStringLiteral("free"), 0), 0))
                        .first();
                    const auto organization =
                        entity<APIOrganization>(APIServer::dotComServer(), QStringLiteral("20"),
                                                QStringLiteral("octo-org"), plan(QStringLiteral("team"), 20), 4);
                    auto owners = std::make_shared<APITeam>();
                    owners->setObjectID(QStringLiteral("5"));
                    owners->setName(QStringLiteral("Owners"));
                    auto docs = std::make_shared<APITeam>();
                    docs->setObjectID(QStringLiteral("6"));
                    docs->setName(QStringLiteral("Documentation"));
                    organization->setTeams({owners, docs});
                    setOrganizations(store, APIServer::dotComServer(), {organization});
                }
                const auto model = VLPushRepositoryViewModel::create(shared.repository, store);
                // The owners reach the options model some time after it is made. The sheet is put
                // up once there is at least one server to list.
                waitUntil([&] { return !model->optionsViewModel()->entitiesByServer().get().isEmpty(); });
                *host = std::make_unique<QWidget>();
                (*host)->resize(640, 480);
                (*host)->move(100, 80);
                (*host)->show();
                *controller = std::make_unique<VLPushRepositorySheetController>(model);
                (*controller)->presentOnWindow(host->get()).subscribe();
                VLPushRepositoryOptionsView *options = (*controller)->view()->optionsView();
                if (twoServers) {
                    // The organization is chosen through its menu item, as a click would do it, so
                    // the view's own reaction runs. The text must match exactly.
                    for (QAction *item : options->accountMenu()->actions()) {
                        if (item->text() == QLatin1String("octo-org"))
                            item->trigger();
                    }
                }
                // The dialog is returned, not the window under it, so the dialog is what the shot
                // shows.
                QDialog *dialog = (*controller)->window();
                dialog->move(160, 120);
                return static_cast<QWidget *>(dialog);
            },
            [controller, twoServers] {
                // Visible alone is not enough: the container must also have grown past a minimum
                // height, or the picture could show it still closed.
                VLPushRepositoryOptionsView *options = (*controller)->view()->optionsView();
                // The pop-up counts from 0, so index 2 is its third entry, one more than the two
                // teams given above.
                if (twoServers)
                    return options->teamContainerView()->isVisible() && options->teamContainerView()->height() > 20
                        && options->teamPopUpButton()->currentIndex() == 2;
                // With one account on a full plan the sheet shows the billing part, so that is the
                // part to wait for.
                return options->billingContainerView()->isVisible() && options->billingContainerView()->height() > 10;
            }};
}

GalleryShot composerShot()
{
    // The window holds only the controller's view. This holder keeps the controller itself alive
    // for the readiness check.
    auto keep = std::make_shared<std::shared_ptr<VLCreatePullRequestViewController>>();
    auto window = std::make_shared<QWidget *>(nullptr);
    return {
        QStringLiteral("pull-request-composer"),
        [keep, window] {
            PublishWorld &shared = world();
            const auto store = shared.makeStore(QStringLiteral("composer"));
            VLUsageTracker::Environment trackerEnvironment;
            trackerEnvironment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
            trackerEnvironment.stateManager = store;
            trackerEnvironment.statisticsURL = QUrl(QStringLiteral("http://127.0.0.1:9/api/usage/"));
            // A test scheduler runs work only when its clock is moved, and nothing here moves it,
            // so no report is sent on a timer.
            trackerEnvironment.scheduler = std::make_shared<rx::TestScheduler>();
            const auto tracker = VLUsageTracker::create(rx::Signal<rx::Signal<VLUsageTracker::CloneProgress>>::never(),
                                                        QDateTime::currentDateTime(), trackerEnvironment);
            VLUsersController::Environment usersEnvironment;
            usersEnvironment.stateManager = store;
            usersEnvironment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
            usersEnvironment.saveUserCredentials = false;
            const auto users = VLUsersController::create(usersEnvironment);
            VLExistingRepositoryViewModel::Environment environment;
            // No activation ever arrives, so nothing is refreshed on that account while the
            // picture is taken.
            environment.becameActive = rx::Signal<rx::Unit>::never();
            environment.usersController = users;
            const auto open = VLExistingRepositoryViewModel::create(shared.repository, tracker, store, environment);
            // The branch list follows the open repository's own signals here, unlike a list fixed
            // in advance.
            const auto branches = VLBranchesListViewModel::create(shared.repository, open->branches().values(),
                                                                  open->currentBranchSignal(), tracker);
            *keep = std::make_shared<VLCreatePullRequestViewController>(
                VLCreatePullRequestViewModel::create(
                    {.repositoryViewModel = open, .usersController = users, .usageTracker = tracker}),
                branches);
            auto *frame = new QWidget;
            frame->setWindowTitle(QStringLiteral("Pull request"));
            auto *layout = new QVBoxLayout(frame);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget((*keep)->view());
            frame->resize(330, 600);
            // A plain widget does not tell the controller that its view appears, so both calls are
            // made by hand below, in their usual order.
            frame->move(200, 60);
            (*keep)->viewWillAppear(false);
            (*keep)->viewDidAppear(false);
            *window = frame;
            return frame;
        },
        [keep] {
            // Two results are awaited: the outcome of the merge check and the proposed title. The
            // label is compared word for word, so a change of its wording must be made here too.
            return (*keep)->mergeableLabel()->text() == QLatin1String("This pull request can be automatically merged.")
                && !(*keep)->titleField()->text().isEmpty();
        }};
}

}  // namespace

std::vector<GalleryShot> publishGalleryShots()
{
    // True gives the sheet with two servers and the organization, false the single account.
    return {sheetShot(QStringLiteral("publish-sheet-organization-teams"), true),
            sheetShot(QStringLiteral("publish-sheet-plan-full"), false), composerShot()};
}
