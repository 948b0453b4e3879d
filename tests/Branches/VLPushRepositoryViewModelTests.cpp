// The publish sheet's models over a real state store and a real repository: which owners are
// offered on which servers, what the owner's plan allows, the team and private choices, and when
// the sheet may push.
#include "Branches/VLPushRepositoryOptionsViewModel.h"
#include "Branches/VLPushRepositoryViewModel.h"

#include "APIOrganization.h"
#include "APIUser.h"
#include "GitEngine/VLRepository.h"
#include "GitFixture.h"
#include "PublishTestSupport.h"
#include "SavedState/VLPersistentStateManager.h"
#include "TempDir.h"
#include "VLInMemoryUserDefaults.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Checks the options model, and the sheet model that owns one, against accounts written to a store
// in a temporary folder. Tests that need owners sign them in first, build a model from the shared
// store and repository, and then steer it by setting its properties. Values derived from a
// property are checked right after it is set. Data coming from the store or the repository, a
// command's enabled state and a command's result arrive later, so those are awaited with
// waitUntil.
const APIServer dotCom = APIServer::dotComServer();
const APIServer enterpriseB = APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://b.example.com")));
// The ordering test signs this server in after enterpriseB yet expects it listed before it, so
// sign-in order cannot pass for the sorted order.
const APIServer enterpriseA = APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://A.example.com")));

// Keeps the order of the list, so comparing the result checks the sorting as well as the
// membership.
QStringList loginsOf(const QList<VLEntityConstPtr> &entities)
{
    QStringList logins;
    for (const auto &entity : entities)
        logins << entity->login();
    return logins;
}

// Members are destroyed in reverse order of declaration, so the fixture's references to the
// repository and the store go before the folder their files live in. Keep folder declared first.
class PushRepositoryViewModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder's name matters: the sheet test expects "my-project" as the proposed
        // repository name.
        GitFixture work = GitFixture::init(folder.filePath(QStringLiteral("my-project")));
        work.commit(QStringLiteral("First"), {{QStringLiteral("a.txt"), "a\n"}});
        workPath = work.path();
        const QString support = folder.filePath(QStringLiteral("support"));
        QDir().mkpath(support);
        VLPersistentStateManager::Environment environment;
        // The path is captured by value because the environment outlives this function's local
        // variable.
        environment.applicationSupportURL = [support] { return QUrl::fromLocalFile(support); };
        environment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
        store = VLPersistentStateManager::create(environment);
        // The saved state is read to its end before a test changes the store. A fatal failure here
        // makes the test framework skip the test body.
        ASSERT_TRUE(store->readInSavedState().waitUntilCompleted());
        repository = VLRepository::create(QUrl::fromLocalFile(workPath));
    }

    // Waits for the store's answer, so the account has been added when the next line runs. A
    // failed assertion leaves only this helper, not the test that called it.
    void signIn(const APIUserPtr &user) { ASSERT_TRUE(store->addUser(user).first()); }

    // Memberships and organizations are written inside one modifyState block. An empty membership
    // map means "leave the stored ones alone", not "clear them".
    void setOrganizations(const APIServer &server, const QList<APIOrganizationConstPtr> &organizations,
                          const VLOrgMembershipsByKey &memberships = {})
    {
        // The lambda captures this local shared pointer instead of this, and so keeps the store
        // alive by itself.
        const auto state = store;
        ASSERT_TRUE(state
                        ->modifyState<rx::Unit>([state, server, organizations, memberships] {
                            if (!memberships.isEmpty())
                                state->setOrgMembershipsByKey(memberships);
                            state->setOrganizationsNow(server, organizations);
                            // An empty signal completes without a value, and that completion is
                            // what waitUntilCompleted waits for.
                            return rx::Signal<rx::Unit>::empty();
                        })
                        .waitUntilCompleted());
    }

    static VLOrgMembershipConstPtr membership(const APIOrganizationPtr &organization, bool canCreate)
    {
        auto result = std::make_shared<VLOrgMembership>();
        result->setOrganization(organization);
        result->setStoredCanCreateRepository(canCreate);
        return result;
    }

    // The options once the store's collections have reached them on the main thread.
    VLPushRepositoryOptionsViewModelPtr makeOptions(int servers)
    {
        auto options = VLPushRepositoryOptionsViewModel::create(repository, store);
        // The count is of offered servers, those with a signed-in user, not of all servers that
        // have organizations. Only this list is awaited; a test that needs the owners of several
        // servers waits for them separately. EXPECT is used because ASSERT cannot appear in a
        // function that returns a value.
        EXPECT_TRUE(waitUntil([&] { return options->sortedServers().get().size() == servers; }));
        return options;
    }

    TempDir folder;
    QString workPath;
    VLPersistentStateManagerPtr store;
    VLRepositoryPtr repository;
};

TEST_F(PushRepositoryViewModelTest, OwnersByServerWithThePublicServiceFirstAndOnlyOrganizationsThatAllowCreating)
{
    // The accounts go in as b, the public service, then A, which differs from the expected order
    // dotCom, A, b, so an unsorted list would fail.
    signIn(makeEntity<APIUser>(enterpriseB, QStringLiteral("7"), QStringLiteral("bea")));
    signIn(makeEntity<APIUser>(dotCom, QStringLiteral("1"), QStringLiteral("mona")));
    signIn(makeEntity<APIUser>(enterpriseA, QStringLiteral("9"), QStringLiteral("abe")));
    const auto denied = makeEntity<APIOrganization>(dotCom, QStringLiteral("20"), QStringLiteral("closed-org"));
    // "Zeta" and "alpha" tell the two ways of sorting apart: a case-sensitive sort would put
    // "Zeta" first, while the test expects "alpha" first.
    const auto allowed = makeEntity<APIOrganization>(dotCom, QStringLiteral("21"), QStringLiteral("Zeta"));
    const auto unknown = makeEntity<APIOrganization>(dotCom, QStringLiteral("22"), QStringLiteral("alpha"));
    // Covers three cases: creating allowed, creating denied, and no membership entry at all. The
    // last one, alpha, must still be offered.
    setOrganizations(dotCom, {allowed, denied, unknown},
                     {{VLPersistentStateManager::keyWithOrganization(*denied), membership(denied, false)},
                      {VLPersistentStateManager::keyWithOrganization(*allowed), membership(allowed, true)}});
    // Organizations of a server where nobody is signed in are listed, but the server is not offered.
    const APIServer signedOut = APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://c.example.com")));
    setOrganizations(signedOut,
                     {makeEntity<APIOrganization>(signedOut, QStringLiteral("30"), QStringLiteral("c-org"))});

    const auto options = makeOptions(3);
    EXPECT_EQ(options->sortedServers().get(), (QList<APIServer>{dotCom, enterpriseA, enterpriseB}));
    // Four entries are expected against three offered servers: the three with users, plus the
    // signed-out server whose only entry is its organization.
    ASSERT_TRUE(waitUntil([&] { return options->entitiesByServer().get().size() == 4; }));
    const VLEntitiesByServer entities = options->entitiesByServer().get();
    // The user first, then the organizations that allow creating (or say nothing) by login.
    EXPECT_EQ(loginsOf(entities.value(dotCom)), QStringList({"mona", "alpha", "Zeta"}));
    EXPECT_EQ(loginsOf(entities.value(enterpriseA)), QStringList({"abe"}));
    EXPECT_EQ(loginsOf(entities.value(signedOut)), QStringList({"c-org"}));
}

TEST_F(PushRepositoryViewModelTest, ThePlanDecidesPrivateTheLineAndTheBillingButton)
{
    // One row per plan. Private repositories need owned to be below allowed: 4 of 5 passes and 5
    // of 5 does not. "PrO" shows that the plan name is matched without regard to case and replaces
    // the count with "Unlimited". "pro" with an allowance of 0 still reads as the free plan, so
    // the zero allowance outranks the name.
    struct Case {
        const char *planName;
        qint64 allowed;
        qint64 owned;
        bool privateEnabled;
        const char *description;
        const char *buttonTitle;
    };
    // clang-format off
    const Case cases[] = {
        {"free",   0, 0, false, "Free plan (0 private repositories)",        "Upgrade"},
        {"PrO",   50, 7, true,  "Unlimited private repositories",            "View Billing Information"},
        {"medium", 5, 5, false, "Currently using 5/5 private repositories",  "View Billing Information"},
        {"medium", 5, 4, true,  "Currently using 4/5 private repositories",  "View Billing Information"},
        {"pro",    0, 0, false, "Free plan (0 private repositories)",        "Upgrade"},
    };
    // clang-format on
    signIn(makeEntity<APIUser>(dotCom, QStringLiteral("1"), QStringLiteral("mona")));
    const auto options = makeOptions(1);
    // Private is on before an owner is chosen, and this test never sets it. That is why the loop
    // can expect isPrivate to equal privateEnabled in each row.
    EXPECT_TRUE(options->isPrivate().get());
    int id = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(
            QStringLiteral("%1 %2/%3").arg(QLatin1String(c.planName)).arg(c.owned).arg(c.allowed).toStdString());
        // Each row gets a new id, 101 to 105, so the model sees another owner each time and not a
        // fresh copy of the same one.
        options->selectedEntity().set(makeEntity<APIOrganization>(dotCom, QString::number(++id), QStringLiteral("org"),
                                                                  makePlan(QLatin1String(c.planName), c.allowed),
                                                                  c.owned));
        EXPECT_EQ(options->privateEnabled().get(), c.privateEnabled);
        // Going from the first row to the second turns private back on by itself: a plan that
        // forbids it hides the choice but does not overwrite it.
        EXPECT_EQ(options->isPrivate().get(), c.privateEnabled);
        EXPECT_EQ(options->availableRepositoriesDescription().get(), QLatin1String(c.description));
        EXPECT_EQ(options->viewBillingInfoText().get(), QLatin1String(c.buttonTitle));
        EXPECT_TRUE(options->billingInfoEnabled().get());
    }
    // An owner without a plan cannot have private repositories.
    options->selectedEntity().set(makeEntity<APIUser>(dotCom, QStringLiteral("2"), QStringLiteral("planless")));
    EXPECT_FALSE(options->privateEnabled().get());
}

TEST_F(PushRepositoryViewModelTest, AnEnterpriseOwnerHasNoBillingAndKeepsTheLastPlanLine)
{
    signIn(makeEntity<APIUser>(dotCom, QStringLiteral("1"), QStringLiteral("mona")));
    const auto options = makeOptions(1);
    bool enabled = false;
    // The callback writes to a local variable by reference, so the subscription is disposed before
    // the test ends.
    const auto watch = options->viewBillingInfoCommand().enabled().subscribeNext([&](bool value) { enabled = value; });
    options->selectedEntity().set(
        makeEntity<APIUser>(dotCom, QStringLiteral("1"), QStringLiteral("mona"), makePlan("medium", 5), 2));
    ASSERT_TRUE(waitUntil([&] { return enabled; }));
    QUrl page;
    // The command does not open a page itself; its execution delivers the address as a value.
    options->viewBillingInfoCommand().execute().subscribeNext([&](const QUrl &url) { page = url; });
    ASSERT_TRUE(waitUntil([&] { return !page.isEmpty(); }));
    EXPECT_EQ(page.path(), QStringLiteral("/settings/billing"));
    EXPECT_EQ(page.host(), APIServer::dotComWebURL().host());

    // On the public service a "free" plan with 0 allowed would give "Free plan (0 private
    // repositories)" and "Upgrade". Expecting the earlier 2/5 line and button title below proves
    // that this owner's plan is not read.
    options->selectedEntity().set(
        makeEntity<APIUser>(enterpriseA, QStringLiteral("9"), QStringLiteral("abe"), makePlan("free", 0), 0));
    EXPECT_FALSE(options->billingInfoEnabled().get());
    // The property has already changed, but the command's enabled signal follows later and has to
    // be awaited.
    EXPECT_TRUE(waitUntil([&] { return !enabled; }));
    EXPECT_EQ(options->availableRepositoriesDescription().get(),
              QStringLiteral("Currently using 2/5 private repositories"));
    EXPECT_EQ(options->viewBillingInfoText().get(), QStringLiteral("View Billing Information"));
    watch.dispose();
}

TEST_F(PushRepositoryViewModelTest, TeamsFollowTheOwnerAndPrivateKeepsTheUsersChoice)
{
    signIn(makeEntity<APIUser>(dotCom, QStringLiteral("1"), QStringLiteral("mona")));
    const auto options = makeOptions(1);
    // Both owners have an allowance of 9 that is not used up, so a change of isPrivate in this
    // test could not be blamed on the plan.
    const auto user = makeEntity<APIUser>(dotCom, QStringLiteral("1"), QStringLiteral("mona"), makePlan("pro", 9));
    const auto organization =
        makeEntity<APIOrganization>(dotCom, QStringLiteral("20"), QStringLiteral("octo-org"), makePlan("team", 9), 1);
    // "Docs" would come first by name, so name order is not what makes "Owners" the default below.
    organization->setTeams({makeTeam(QStringLiteral("5"), QStringLiteral("Owners")),
                            makeTeam(QStringLiteral("6"), QStringLiteral("Docs"))});

    options->selectedEntity().set(organization);
    EXPECT_TRUE(options->teamSelectionEnabled().get());
    ASSERT_EQ(options->teams().get().size(), 2);
    ASSERT_NE(options->selectedTeam().get(), nullptr);
    EXPECT_EQ(options->selectedTeam().get()->name(), QStringLiteral("Owners"));
    options->selectedTeam().set(nullptr);  // "None"
    EXPECT_EQ(options->selectedTeam().get(), nullptr);

    // Unchecked private survives a switch to another owner that also allows private repositories.
    options->isPrivate().set(false);
    options->selectedEntity().set(user);
    EXPECT_FALSE(options->teamSelectionEnabled().get());
    EXPECT_TRUE(options->teams().get().isEmpty());
    EXPECT_EQ(options->selectedTeam().get(), nullptr);
    EXPECT_FALSE(options->isPrivate().get());
    // Choosing the organization again selects its first team again.
    options->selectedEntity().set(organization);
    ASSERT_NE(options->selectedTeam().get(), nullptr);
    EXPECT_EQ(options->selectedTeam().get()->name(), QStringLiteral("Owners"));
}

TEST_F(PushRepositoryViewModelTest, FreshCopiesOfTheOwnerKeepTheTeamChoice)
{
    signIn(makeEntity<APIUser>(dotCom, QStringLiteral("1"), QStringLiteral("mona")));
    const auto options = makeOptions(1);
    // The organization as each refresh of the accounts brings it: new objects, the same ids.
    const auto copyOfOrganization = [] {
        auto organization = makeEntity<APIOrganization>(dotCom, QStringLiteral("20"), QStringLiteral("octo-org"),
                                                        makePlan("team", 9), 1);
        organization->setTeams({makeTeam(QStringLiteral("5"), QStringLiteral("Owners")),
                                makeTeam(QStringLiteral("6"), QStringLiteral("Docs"))});
        return organization;
    };
    const auto other = makeEntity<APIOrganization>(dotCom, QStringLiteral("21"), QStringLiteral("other-org"));
    other->setTeams(
        {makeTeam(QStringLiteral("8"), QStringLiteral("Core")), makeTeam(QStringLiteral("6"), QStringLiteral("Docs"))});
    // Turns a null team into a readable word, so a failed comparison prints "(none)" and no check
    // dereferences null.
    const auto teamName = [&] {
        const APITeamPtr team = options->selectedTeam().get();
        return team ? team->name() : QStringLiteral("(none)");
    };

    options->selectedEntity().set(copyOfOrganization());
    // Picks the second team on purpose: falling back to the first team after the refresh would
    // then show up as "Owners".
    options->selectedTeam().set(options->teams().get().at(1));
    options->selectedEntity().set(copyOfOrganization());
    EXPECT_EQ(teamName(), QStringLiteral("Docs")) << "a refresh keeps the team";
    // Compares pointers, not names: the selection must have moved to the new object, since the old
    // copy's team is no longer in the teams list.
    EXPECT_EQ(options->selectedTeam().get(), options->teams().get().at(1)) << "as the fresh team object";
    options->selectedTeam().set(nullptr);  // "None"
    options->selectedEntity().set(copyOfOrganization());
    EXPECT_EQ(teamName(), QStringLiteral("(none)")) << "a refresh keeps \"None\"";
    // Another owner starts on its first team, as does coming back.
    options->selectedEntity().set(other);
    // "None" was the choice just before, so this also shows that "None" is kept for the same owner
    // only and not carried to the next.
    EXPECT_EQ(teamName(), QStringLiteral("Core"));
    options->selectedEntity().set(copyOfOrganization());
    EXPECT_EQ(teamName(), QStringLiteral("Owners"));
}

TEST_F(PushRepositoryViewModelTest, TheSheetStartsFromTheFolderAndPushesOnlyWithANameAndAnOwner)
{
    QFile description(QDir(workPath).filePath(QStringLiteral(".git/description")));
    ASSERT_TRUE(description.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The trailing line break is written on purpose; the sheet is expected to show the text
    // without it.
    description.write("Tools for the project\n");
    description.close();
    signIn(makeEntity<APIUser>(dotCom, QStringLiteral("1"), QStringLiteral("mona")));

    const auto sheet = VLPushRepositoryViewModel::create(repository, store);
    // The name is there as soon as the sheet is created, while the description is read in the
    // background and awaited.
    EXPECT_EQ(sheet->name().get(), QStringLiteral("my-project"));
    ASSERT_TRUE(waitUntil([&] { return !sheet->repoDescription().get().isEmpty(); }));
    EXPECT_EQ(sheet->repoDescription().get(), QStringLiteral("Tools for the project"));
    ASSERT_TRUE(waitUntil([&] { return sheet->pushToVantrel().get(); }));
    EXPECT_TRUE(sheet->pushToVantrelEnabled().get());

    // Starts as true, so the wait for false can only succeed once the signal has really delivered
    // a value.
    bool canPush = true;
    const auto watch = sheet->pushCommand().enabled().subscribeNext([&](bool value) { canPush = value; });
    ASSERT_TRUE(waitUntil([&] { return !canPush; })) << "no owner chosen yet";
    // A missing server yields an empty list and a missing index a null pointer, so the check below
    // reports absent data instead of reading past the end.
    const auto owner = sheet->optionsViewModel()->entitiesByServer().get().value(dotCom).value(0);
    ASSERT_NE(owner, nullptr);
    sheet->optionsViewModel()->selectedEntity().set(owner);
    EXPECT_TRUE(waitUntil([&] { return canPush; }));
    sheet->name().set(QString());
    EXPECT_TRUE(waitUntil([&] { return !canPush; })) << "an empty name cannot be published";
    sheet->name().set(QStringLiteral("tools"));
    ASSERT_TRUE(waitUntil([&] { return canPush; }));

    VLPushRepositoryViewModelPtr confirmed;
    bool cancelled = false;
    // The push command hands back the sheet's own model, with the chosen name and owner in it, for
    // the caller to act on.
    sheet->pushCommand().execute().subscribeNext([&](const VLPushRepositoryViewModelPtr &model) { confirmed = model; });
    sheet->cancelCommand().execute().subscribeCompleted([&] { cancelled = true; });
    EXPECT_TRUE(waitUntil([&] { return confirmed == sheet && cancelled; }));
    watch.dispose();
}

TEST_F(PushRepositoryViewModelTest, GitsDefaultDescriptionAndAnEditMadeFirstLeaveTheFieldAlone)
{
    // git init writes its default description text, which is no description.
    const auto fresh = VLPushRepositoryViewModel::create(repository, store);
    // The condition is never true, so this simply runs for the full 0.3 seconds and lets the
    // background read arrive. Checking at once would pass even if the default text were about to
    // fill the field.
    waitUntil([] { return false; }, 0.3);
    EXPECT_TRUE(fresh->repoDescription().get().isEmpty());

    // Now the file holds a real description that a second model would show, so only the edit can
    // keep it out of the field.
    QFile description(QDir(workPath).filePath(QStringLiteral(".git/description")));
    ASSERT_TRUE(description.open(QIODevice::WriteOnly | QIODevice::Truncate));
    description.write("From the file\n");
    description.close();
    const auto typed = VLPushRepositoryViewModel::create(repository, store);
    // Set with no wait after creation, so that the edit comes before the text of the file is
    // delivered.
    typed->repoDescription().set(QStringLiteral("Typed"));
    waitUntil([] { return false; }, 0.3);
    EXPECT_EQ(typed->repoDescription().get(), QStringLiteral("Typed"));
    // No server offers an owner: the options stay collapsed.
    EXPECT_FALSE(typed->pushToVantrel().get());
}

}  // namespace
