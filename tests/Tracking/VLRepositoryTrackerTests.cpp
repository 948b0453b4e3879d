/*
 * Runs the tracker between two fake hosting servers and a state store in a temporary folder.
 * signIn puts an account both into the client registry, which the tracker reads through a
 * callback, and into the store, and a test may do so after the tracker was built. The tests then
 * match, refresh or track, and read the outcome from the store and from the request logs of the
 * servers. The addresses of the public service are process-wide, so SetUp replaces them and
 * TearDown puts them back.
 */
#include "Accounts/VLClient.h"
#include "Extensions/VLClock.h"
#include "FakeHostingServer.h"
#include "GitFixture.h"
#include "QRVErrorExtensions.h"
#include "QtPrinters.h"
#include "SavedState/VLPersistentStateManager.h"
#include "SignalValues.h"
#include "TempDir.h"
#include "Tracking/VLRepositoryTracker.h"
#include "VLInMemoryUserDefaults.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <mutex>

// The repository tracker and its state store against the local test server (the public service and
// an Enterprise server on two ports) and real repositories: the refresh from the server, the
// matching of remotes with hosted repositories and the tracking of folders.

namespace {

// The servers and the clients of signIn both use this value; they have to agree for a request to
// count as signed in.
const QString token = QStringLiteral("token-of-octocat");

// Gives sorted "owner/name" texts, so a comparison does not depend on the order in which a server
// or the store lists its repositories.
QStringList namesOf(const QList<APIRepositoryPtr> &repositories)
{
    QStringList names;
    for (const APIRepositoryPtr &repository : repositories)
        names << repository->ownerLogin() + u'/' + repository->name();
    // The sort is case-sensitive and puts capitals first: "octocat/Spoon-Knife" comes before
    // "octocat/linguist". Expected lists have to be written in that order.
    names.sort();
    return names;
}

}  // namespace

// Every test gets fresh servers, an empty store and a tracker with nobody signed in.
class VLRepositoryTrackerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Login and ID are the same on both servers, so only the server tells the two accounts
        // apart.
        for (FakeHostingServer *server : {&dotCom, &enterprise})
            server->addUser({.login = QStringLiteral("octocat"),
                             .id = 1001,
                             .name = QStringLiteral("The Octocat"),
                             .token = token});
        // Two hosts apart: the public service's web host is "localhost", the Enterprise server's
        // "127.0.0.1"; both answer on 127.0.0.1.
        savedAPIURL = APIServer::dotComAPIURL();
        // Read before the next call replaces it, so that TearDown can restore it.
        savedWebURL = APIServer::dotComWebURL();
        APIServer::setDotComURLs(QUrl(dotCom.apiURL()),
                                 QUrl(QStringLiteral("http://localhost:%1").arg(dotCom.http().port())));
        stateManager = makeStateManager();
        VLRepositoryTracker::Environment environment;
        // Hands out a copy under the lock, as the tracker may ask from another thread. Accounts
        // added after this point are seen because the map is read at each call.
        environment.clientsByServer = [this] {
            std::lock_guard lock(clientsMutex);
            return clients;
        };
        tracker = VLRepositoryTracker::create(stateManager, environment);
    }

    // Without this the addresses of a server that is gone would stay in force for later tests in
    // the same process.
    void TearDown() override { APIServer::setDotComURLs(savedAPIURL, savedWebURL); }

    // Each call opens a separate store on the same folder and the same defaults. A second call
    // therefore shows what the first store has really written.
    VLPersistentStateManagerPtr makeStateManager()
    {
        VLPersistentStateManager::Environment environment;
        const QString path = folder.filePath(QStringLiteral("support"));
        QDir().mkpath(path);
        environment.applicationSupportURL = [path] { return QUrl::fromLocalFile(path); };
        environment.userDefaults = defaults;
        auto manager = VLPersistentStateManager::create(environment);
        // Waits until the saved state is in, so callers get a store that is ready. It is an EXPECT
        // because the function returns a value.
        EXPECT_TRUE(manager->readInSavedState().waitUntilCompleted());
        return manager;
    }

    // Asked for at each call, so it follows the addresses that SetUp has put in place.
    APIServer dotComServer() const { return APIServer::dotComServer(); }
    APIServer enterpriseServer() const { return APIServer::serverWithBaseURL(QUrl(enterprise.baseURL())); }

    // Signs octocat in on the server: a client in the registry and the user in the store.
    void signIn(const APIServer &server)
    {
        APIUserPtr user = APIUser::userWithRawLogin(QStringLiteral("octocat"), server);
        user->setObjectID(QStringLiteral("1001"));
        {
            // The lock ends before the wait below. The tracker's callback takes the same mutex, so
            // holding it while the store works could block a thread that asks for the clients.
            std::lock_guard lock(clientsMutex);
            clients.insert(server, APIClient::authenticatedClient<VLClient>(user, token));
        }
        // Waits for the store, so a test can match or refresh right after signing in.
        EXPECT_TRUE(stateManager->addUser(user).waitUntilCompleted());
    }

    // Makes a repository with one commit on disk and returns an object for it. Nothing is tracked
    // yet; the tests do that themselves.
    VLRepositoryPtr repositoryWithRemote(const QString &name, const QString &remoteURL)
    {
        const GitFixture fixture = GitFixture::init(folder.filePath(name));
        fixture.commit(QStringLiteral("First"), {{QStringLiteral("README"), "hello\n"}});
        // An empty address leaves the repository without any remote, for the tests that need one
        // with nothing to match.
        if (!remoteURL.isEmpty())
            fixture.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remoteURL});
        return VLRepository::create(QUrl::fromLocalFile(fixture.path()));
    }

    // Blocks for the current list. No value counts as an empty list.
    VLLocalRepositories trackedRepositories() const
    {
        return stateManager->localRepositoriesSignal().first().value_or(VLLocalRepositories());
    }

    TempDir folder;
    FakeHostingServer dotCom;
    FakeHostingServer enterprise;
    // Held by the fixture and not made in makeStateManager, so all stores of one test share it.
    std::shared_ptr<UserDefaults> defaults = std::make_shared<VLInMemoryUserDefaults>();
    // Declared before the tracker and so destroyed after it, because the tracker's callback reads
    // the map through the fixture.
    std::mutex clientsMutex;
    VLClientsByServer clients;
    VLPersistentStateManagerPtr stateManager;
    VLRepositoryTrackerPtr tracker;
    QUrl savedAPIURL;
    QUrl savedWebURL;
};

// ---- Matching

TEST_F(VLRepositoryTrackerTest, RemoteURLsOfEveryFormFindTheirHostedRepository)
{
    // With both accounts present either server can be asked, so the number of requests shows
    // whether the store was enough.
    signIn(dotComServer());
    signIn(enterpriseServer());
    enterprise.addRepository({QStringLiteral("octocat"), QStringLiteral("Hello-World")});
    dotCom.addRepository({QStringLiteral("octocat"), QStringLiteral("Spoon-Knife")});
    // Known only to the store, not to any server: found only by its stored addresses.
    const QString port = QString::number(enterprise.http().port());
    auto stored = std::make_shared<APIRepository>();
    stored->setServer(enterpriseServer());
    stored->setObjectID(QStringLiteral("77"));
    stored->setOwnerLogin(QStringLiteral("octocat"));
    stored->setName(QStringLiteral("Stored"));
    stored->setSSHURL(QStringLiteral("git@127.0.0.1:octocat/Stored.git"));
    stored->setHTTPSURL(QUrl(QStringLiteral("http://127.0.0.1:%1/octocat/Stored.git").arg(port)));
    // Kept without the ".git" ending on purpose; one row of the table below depends on it.
    stored->setGitURL(QUrl(QStringLiteral("git://127.0.0.1/octocat/Stored")));
    APIUserPtr user = APIUser::userWithRawLogin(QStringLiteral("octocat"), enterpriseServer());
    // Login and ID are those signIn used, so this is the same account again, now with a list of
    // repositories.
    user->setObjectID(QStringLiteral("1001"));
    user->setRepositories({stored});
    ASSERT_TRUE(stateManager->addUser(user).waitUntilCompleted());

    struct Case {
        QString remote;
        QString found;    // "owner/name", empty: none
        // 0 means the store had the answer or the address was turned down without asking; 1 means
        // that a server was asked.
        size_t requests;  // to both servers together
    };
    const Case cases[] = {
        {"git@127.0.0.1:octocat/Stored.git", "octocat/Stored", 0},
        {"git@127.0.0.1:octocat/Stored", "octocat/Stored", 0},
        {QStringLiteral("http://127.0.0.1:%1/octocat/Stored").arg(port), "octocat/Stored", 0},
        {"git://127.0.0.1/octocat/Stored", "octocat/Stored", 0},
        // The given text is never shortened: a stored address without ".git" does not match it.
        {"git://127.0.0.1/octocat/Stored.git", "", 1},
        {"git@127.0.0.1:octocat/Hello-World.git", "octocat/Hello-World", 1},
        {"https://127.0.0.1/octocat/Hello-World", "octocat/Hello-World", 1},
        {"git://127.0.0.1/octocat/Hello-World.git", "octocat/Hello-World", 1},
        {"HTTPS://LOCALHOST/octocat/Spoon-Knife.GIT", "octocat/Spoon-Knife", 1},
        {"git@localhost:octocat/Spoon-Knife", "octocat/Spoon-Knife", 1},
        {"https://127.0.0.1/octocat/Missing.git", "", 1},
        {"ssh://git@127.0.0.1/octocat/Hello-World.git", "", 0},
        {"git@elsewhere.example:octocat/Hello-World.git", "", 0},
        {"git@127.0.0.1:../Hello-World.git", "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.remote.toStdString());
        // Both logs start empty for each row, so the count below belongs to this address alone.
        dotCom.clearRequests();
        enterprise.clearRequests();
        const auto found = valuesOf(tracker->matchingRemoteForURLString(c.remote));
        // One value comes in every case: no match is a null value, not an empty signal or an
        // error.
        ASSERT_EQ(found.size(), 1u);
        // No match becomes a null QString, which Qt treats as equal to the empty text in the
        // table.
        EXPECT_EQ(found[0] ? found[0]->ownerLogin() + u'/' + found[0]->name() : QString(), c.found);
        EXPECT_EQ(dotCom.requests().size() + enterprise.requests().size(), c.requests);
    }
}

TEST_F(VLRepositoryTrackerTest, APublicRepositoryOfThePublicServiceIsFoundWithoutSigningIn)
{
    dotCom.addRepository({QStringLiteral("octocat"), QStringLiteral("Spoon-Knife")});
    FakeHostingServer::Repository secret{QStringLiteral("octocat"), QStringLiteral("Secret")};
    // The same kind of entry apart from this flag, so the flag alone decides the different
    // outcome.
    secret.isPrivate = true;
    dotCom.addRepository(secret);

    const auto found =
        valuesOf(tracker->matchingRemoteForURLString(QStringLiteral("https://localhost/octocat/Spoon-Knife.git")));
    ASSERT_EQ(found.size(), 1u);
    ASSERT_NE(found[0], nullptr);
    EXPECT_EQ(found[0]->name(), QStringLiteral("Spoon-Knife"));
    ASSERT_EQ(dotCom.requests().size(), 1u);
    // The request went out without credentials, as nobody is signed in.
    EXPECT_FALSE(dotCom.requests()[0].headers.contains(QStringLiteral("authorization")));

    const auto hidden =
        valuesOf(tracker->matchingRemoteForURLString(QStringLiteral("git@localhost:octocat/Secret.git")));
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0], nullptr) << "a private repository asked for without signing in is no match";
    // The host decides which server is asked, so the other one hears nothing.
    EXPECT_EQ(enterprise.requests().size(), 0u);
}

TEST_F(VLRepositoryTrackerTest, ALocalRepositoryIsMatchedThroughItsDefaultRemote)
{
    signIn(enterpriseServer());
    enterprise.addRepository({QStringLiteral("octocat"), QStringLiteral("Hello-World")});
    const VLRepositoryPtr linked =
        repositoryWithRemote(QStringLiteral("linked"), QStringLiteral("git@127.0.0.1:octocat/Hello-World.git"));
    // Has a commit but no remote, for the case with nothing to match.
    const VLRepositoryPtr unlinked = repositoryWithRemote(QStringLiteral("unlinked"), QString());

    const auto found = valuesOf(tracker->matchingRemoteForLocalRepository(linked));
    ASSERT_EQ(found.size(), 1u);
    ASSERT_NE(found[0], nullptr);
    EXPECT_EQ(found[0]->name(), QStringLiteral("Hello-World"));
    const auto none = valuesOf(tracker->matchingRemoteForLocalRepository(unlinked));
    // A repository without a remote still gives one value, null, just like an address without a
    // match.
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0], nullptr);

    // The reverse direction: the tracked repository of a hosted one.
    ASSERT_TRUE(tracker->trackLocalRepository(linked).waitUntilCompleted());
    // The link to the hosted repository is in place by the time tracking completes. The search in
    // the other direction below needs the tracked entry.
    ASSERT_NE(linked->vantrelRepository(), nullptr);
    const auto local = valuesOf(tracker->matchingLocalRepositoryForRemote(found[0]));
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0], linked);
}

// ---- Refresh

TEST_F(VLRepositoryTrackerTest, ARefreshUpdatesBothServersInTheFixedOrder)
{
    // The public service: octocat's own repository, a fork with its parent, and an organization whose
    // repository octocat reaches too.
    dotCom.addOrganization({QStringLiteral("github"), 9, QStringLiteral("GitHub"), {QStringLiteral("octocat")}});
    dotCom.addTeam(QStringLiteral("github"), {31, QStringLiteral("Owners"), QStringLiteral("owners")});
    dotCom.addMembership({QStringLiteral("octocat"), QStringLiteral("github"), true});
    dotCom.addRepository({QStringLiteral("octocat"), QStringLiteral("Spoon-Knife")});
    dotCom.addRepository({QStringLiteral("github"), QStringLiteral("linguist")});
    // The fork has the name of its parent, so only the owner keeps the two apart in the lists and
    // request paths below.
    FakeHostingServer::Repository fork{QStringLiteral("octocat"), QStringLiteral("linguist")};
    fork.parentOwner = QStringLiteral("github");
    fork.parentName = QStringLiteral("linguist");
    dotCom.addRepository(fork);
    // One pull request in the fork and one in the parent: the joined list must come to two.
    dotCom.addPullRequest(QStringLiteral("octocat"), QStringLiteral("linguist"),
                          {501, 1, QStringLiteral("Own change")});
    dotCom.addPullRequest(QStringLiteral("github"), QStringLiteral("linguist"),
                          {502, 7, QStringLiteral("Upstream change")});
    // The Enterprise server: one repository, and an organization that is gone by the second refresh.
    enterprise.addRepository({QStringLiteral("octocat"), QStringLiteral("Hello-World")});
    enterprise.addOrganization({QStringLiteral("gone"), 5, QStringLiteral("Gone"), {QStringLiteral("octocat")}});
    signIn(dotComServer());
    signIn(enterpriseServer());
    // The first refresh fills the store. The check after it makes sure the Enterprise organization
    // was there, so that its absence later means it was removed.
    ASSERT_TRUE(tracker->refreshFromServer().waitUntilCompleted());
    ASSERT_TRUE(stateManager->organizationsByServerSignal().first()->contains(enterpriseServer()));
    // The answer set here is a successful one with an empty list, not an error: the server says
    // the user has no organizations any more.
    enterprise.fail(QStringLiteral("GET"), QStringLiteral("user/orgs"), FakeHostingServer::rawAnswer(200, "[]"));

    const VLRepositoryPtr local =
        repositoryWithRemote(QStringLiteral("linguist"), QStringLiteral("git@localhost:octocat/linguist.git"));
    ASSERT_TRUE(tracker->trackLocalRepository(local).waitUntilCompleted());
    // The link to the parent may come after tracking has completed, so it is waited for. The log
    // is emptied only then and covers what follows.
    ASSERT_TRUE(waitUntil([&] { return local->parentVantrelRepository() != nullptr; }));
    dotCom.clearRequests();

    Error error;
    const auto sent = valuesOf(tracker->refreshFromServer(), &error);
    ASSERT_TRUE(error.isNull()) << qrv_description(error).toStdString();
    // A refresh that succeeds sends one value before it completes.
    ASSERT_EQ(sent.size(), 1u);

    const VLUsersByServer users = stateManager->usersByServerSignal().first().value_or(VLUsersByServer());
    // Checked with ASSERT because value() gives a null pointer for a missing server, and the lines
    // below would use it.
    ASSERT_TRUE(users.contains(dotComServer()) && users.contains(enterpriseServer()));
    EXPECT_EQ(namesOf(users.value(dotComServer())->repositories()),
              (QStringList{"octocat/Spoon-Knife", "octocat/linguist"}))
        << "an organization's repository is listed under the organization only";
    EXPECT_EQ(users.value(dotComServer())->name(), QStringLiteral("The Octocat"));
    EXPECT_EQ(namesOf(users.value(enterpriseServer())->repositories()), QStringList{"octocat/Hello-World"});

    const VLOrganizationsByServer organizations =
        stateManager->organizationsByServerSignal().first().value_or(VLOrganizationsByServer());
    EXPECT_FALSE(organizations.contains(enterpriseServer())) << "an empty organization list removes the server's entry";
    // The size is checked first because first() must not be called on an empty list.
    ASSERT_EQ(organizations.value(dotComServer()).size(), 1);
    const APIOrganizationConstPtr github = organizations.value(dotComServer()).first();
    EXPECT_EQ(github->name(), QStringLiteral("GitHub"));
    EXPECT_EQ(namesOf(github->repositories()), QStringList{"github/linguist"});
    ASSERT_EQ(github->teams().size(), 1);
    EXPECT_EQ(github->teams().first()->name(), QStringLiteral("Owners"));
    EXPECT_NE(stateManager->orgMembershipWithOrganization(*github), nullptr);

    ASSERT_NE(local->vantrelRepository(), nullptr);
    ASSERT_NE(local->parentVantrelRepository(), nullptr);
    EXPECT_EQ(local->parentVantrelRepository()->ownerLogin(), QStringLiteral("github"));
    // The refresh may end before the pull requests show up in the local repository, hence the
    // wait.
    ASSERT_TRUE(waitUntil([&] { return local->openPullRequests().size() == 2; }))
        << "the fork's and its parent's pull requests are joined";
    // Kept to compare with the date after the failing refresh at the end.
    const QDateTime refreshed = stateManager->lastRefreshedDate();
    EXPECT_TRUE(refreshed.isValid());

    // The user's repositories were asked for only after the organizations' were in.
    const auto requests = dotCom.requests();
    // Gives the place of the first request with this path, or -1 if there was none. No place lies
    // below -1, so a missing request on the right of a check below makes it fail.
    auto indexOf = [&requests](const QString &path) {
        for (size_t i = 0; i < requests.size(); ++i) {
            if (requests[i].path == FakeHostingServer::apiPrefix() + path)
                return int(i);
        }
        return -1;
    };
    // Together the three checks give the order: organization repositories and memberships, then
    // the user's repositories, then the pull requests.
    EXPECT_LT(indexOf(QStringLiteral("/orgs/github/repos")), indexOf(QStringLiteral("/user/repos")));
    EXPECT_LT(indexOf(QStringLiteral("/user/memberships/orgs")), indexOf(QStringLiteral("/user/repos")));
    EXPECT_LT(indexOf(QStringLiteral("/user/repos")), indexOf(QStringLiteral("/repos/octocat/linguist/pulls")));

    // A failing pull-request request fails the refresh and keeps the date; what came before stays.
    dotCom.fail(QStringLiteral("GET"), QStringLiteral("repos/github/linguist/pulls"), FakeHostingServer::serverError());
    // Added after the good refresh, so finding it in the store proves that the failing one still
    // saved the repositories.
    dotCom.addRepository({QStringLiteral("octocat"), QStringLiteral("Newer")});
    // A fixed time far from that of the good refresh: had the failing refresh set the date, the
    // comparison below would show it. The source is taken away right after the refresh, as it is
    // not tied to this test.
    VLClock::setSource([] { return 2e9; });
    const auto failed = valuesOf(tracker->refreshFromServer(), &error);
    VLClock::setSource({});
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(stateManager->lastRefreshedDate(), refreshed);
    const VLUsersByServer after = stateManager->usersByServerSignal().first().value_or(VLUsersByServer());
    EXPECT_TRUE(namesOf(after.value(dotComServer())->repositories()).contains(QStringLiteral("octocat/Newer")));
}

TEST_F(VLRepositoryTrackerTest, OneAccountsFailedMembershipRequestKeepsTheOthers)
{
    for (FakeHostingServer *server : {&dotCom, &enterprise}) {
        // Both servers get an organization with the same login and ID, so the memberships must be
        // kept apart by server.
        server->addOrganization({QStringLiteral("github"), 9, QStringLiteral("GitHub"), {QStringLiteral("octocat")}});
        server->addMembership({QStringLiteral("octocat"), QStringLiteral("github"), true});
    }
    signIn(dotComServer());
    signIn(enterpriseServer());
    ASSERT_TRUE(tracker->refreshFromServer().waitUntilCompleted());
    // One membership for each server, although organization and user have the same names on both.
    ASSERT_EQ(stateManager->orgMembershipsByKey().size(), 2);

    // The Enterprise server's membership changes while its request fails: the public service's
    // memberships are fresh, the Enterprise server's stay as they were.
    dotCom.addOrganization({QStringLiteral("vantrel"), 10, QStringLiteral("Vantrel"), {QStringLiteral("octocat")}});
    dotCom.addMembership({QStringLiteral("octocat"), QStringLiteral("vantrel"), false});
    enterprise.fail(QStringLiteral("GET"), QStringLiteral("user/memberships/orgs"), FakeHostingServer::serverError());
    // The refresh completes although one membership request fails. A failing pull-request request,
    // by contrast, fails the whole refresh.
    ASSERT_TRUE(tracker->refreshFromServer().waitUntilCompleted());
    const VLOrgMembershipsByKey memberships = stateManager->orgMembershipsByKey();
    // Two fresh ones from the public service and the one kept from the Enterprise server make
    // three.
    EXPECT_EQ(memberships.size(), 3);
    int enterpriseMemberships = 0;
    for (const VLOrgMembershipConstPtr &membership : memberships)
        enterpriseMemberships += membership->organization()->server() == enterpriseServer();
    EXPECT_EQ(enterpriseMemberships, 1);
}

TEST_F(VLRepositoryTrackerTest, ARefreshWithNobodySignedInDoesNothing)
{
    // The signal must still end, without a value or a date; valuesOf fails the test if it does
    // not.
    const auto sent = valuesOf(tracker->refreshFromServer());
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(stateManager->lastRefreshedDate().isValid());
    EXPECT_EQ(dotCom.requests().size() + enterprise.requests().size(), 0u);
}

// ---- Tracking

TEST_F(VLRepositoryTrackerTest, AFolderThatIsNoRepositoryGivesError1)
{
    // The folder exists, so the error is about what it holds and not about a missing path.
    const QString plain = folder.filePath(QStringLiteral("plain"));
    QDir().mkpath(plain);
    Error error;
    const auto tracked = valuesOf(tracker->trackPotentialRepositoryAtURL(QUrl::fromLocalFile(plain)), &error);
    EXPECT_TRUE(tracked.empty());
    EXPECT_EQ(error.domain(), VLPersistentStateManagerErrorDomain);
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Not a repository"));
    EXPECT_EQ(error.localizedRecoverySuggestion(),
              QStringLiteral("The selected folder cannot be opened because it is not a git repository."));
    // The error carries the folder, so whoever shows it can tell which one was meant.
    EXPECT_EQ(error.userInfoValue(ErrorURLKey).toUrl(), QUrl::fromLocalFile(plain));
    EXPECT_TRUE(trackedRepositories().isEmpty());
}

TEST_F(VLRepositoryTrackerTest, OneProbeTellsWhatAFolderHoldsAndItsRepositoryIsTrackedAsFound)
{
    // The host belongs to neither server, so these repositories have no hosted counterpart.
    const QString remote = QStringLiteral("git@elsewhere.example:octocat/probed.git");
    repositoryWithRemote(QStringLiteral("with-remote"), remote);
    repositoryWithRemote(QStringLiteral("without-remote"), QString());
    QDir().mkpath(folder.filePath(QStringLiteral("with-remote/inside")));
    QDir().mkpath(folder.filePath(QStringLiteral("plain")));
    // Git itself would walk up from "with-remote/inside" and find the repository above it. The
    // probe must not, or a subfolder would be tracked as a repository of its own.
    const struct {
        QString folder;
        bool repository;
        QString defaultRemote;
    } cases[] = {
        {"with-remote", true, remote},
        {"without-remote", true, QString()},
        {"with-remote/inside", false, QString()},  // inside a repository, but not one itself
        {"plain", false, QString()},
        {"absent", false, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        const QUrl url = QUrl::fromLocalFile(folder.filePath(c.folder));
        const auto probes = valuesOf(tracker->probeFolderAtURL(url));
        // A folder without a repository, and even an absent one, gives a probe and not an error.
        ASSERT_EQ(probes.size(), 1u);
        EXPECT_EQ(probes[0].holdsRepository(), c.repository);
        EXPECT_EQ(probes[0].directoryURL, url);
        // The pointer is set exactly when a repository was found, so callers may test either.
        EXPECT_EQ(probes[0].repository != nullptr, c.repository);
        EXPECT_EQ(probes[0].defaultRemoteURLString, c.defaultRemote);
    }
    EXPECT_TRUE(trackedRepositories().isEmpty()) << "probing tracks nothing";

    const auto probe =
        valuesOf(tracker->probeFolderAtURL(QUrl::fromLocalFile(folder.filePath(QStringLiteral("with-remote")))));
    ASSERT_EQ(probe.size(), 1u);
    // Takes the finished probe and keeps its repository object, so the tracked entry is the one
    // the caller has already seen.
    const auto tracked = valuesOf(tracker->trackProbedRepository(probe[0]));
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0], probe[0].repository) << "the probed repository becomes the new entry";
    const VLLocalRepositories list = trackedRepositories();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0], tracked[0]);
}

TEST_F(VLRepositoryTrackerTest, TrackingAFolderTwiceGivesTheOneEntry)
{
    const VLRepositoryPtr repository =
        repositoryWithRemote(QStringLiteral("twice"), QStringLiteral("git@elsewhere.example:a/b.git"));
    const QUrl url = QUrl::fromLocalFile(folder.filePath(QStringLiteral("twice")));
    // Two at once, then one more.
    const auto both = valuesOf(rx::merge(std::vector<rx::Signal<VLRepositoryPtr>>{
        tracker->trackPotentialRepositoryAtURL(url), tracker->trackPotentialRepositoryAtURL(url)}));
    // Each request gets its own answer, though both run at the same time and the store may hold
    // only one entry.
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0], both[1]);
    const auto again = valuesOf(tracker->trackPotentialRepositoryAtURL(url));
    ASSERT_EQ(again.size(), 1u);
    // Asking again later gives the object that is already tracked, not a new one for the same
    // folder.
    EXPECT_EQ(again[0], both[0]);
    EXPECT_EQ(trackedRepositories().size(), 1);
}

TEST_F(VLRepositoryTrackerTest, AMovedCloneRelocatesTheMissingEntryInPlace)
{
    const QString remote = QStringLiteral("git@elsewhere.example:octocat/moved.git");
    // The neighbours before and after make the position visible: the moved entry has to stay at
    // index 1 of 3.
    const VLRepositoryPtr first = repositoryWithRemote(QStringLiteral("first"), QString());
    const VLRepositoryPtr old = repositoryWithRemote(QStringLiteral("old-place"), remote);
    const VLRepositoryPtr last = repositoryWithRemote(QStringLiteral("last"), QString());
    // Set on the entry itself, because the remote can no longer be read from disk once the folder
    // is removed.
    old->setDefaultRemoteURLString(remote);
    for (const VLRepositoryPtr &repository : {first, old, last})
        ASSERT_TRUE(tracker->trackLocalRepository(repository).waitUntilCompleted());
    ASSERT_TRUE(QDir(folder.filePath(QStringLiteral("old-place"))).removeRecursively());
    // The entry counts as missing only when its file reference is empty, and that may take a
    // moment after the removal. Tracking the new folder earlier could find the old entry still in
    // place.
    ASSERT_TRUE(waitUntil([&] { return old->fileLocation()->fileReferenceURL().isEmpty(); }));
    // A new repository without commits is enough, as it has the same remote address as the missing
    // entry.
    const GitFixture clone = GitFixture::init(folder.filePath(QStringLiteral("new-place")));
    clone.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote});

    const auto tracked = valuesOf(tracker->trackPotentialRepositoryAtURL(QUrl::fromLocalFile(clone.path())));
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0], old) << "the missing entry is reused";
    const VLLocalRepositories list = trackedRepositories();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[1], old) << "the entry keeps its place";
    EXPECT_EQ(old->defaultRemoteURLString(), remote);
    // The entry now points to the new folder, while object and remote stay the same.
    EXPECT_EQ(old->fileLocation()->fileReferencePath(), clone.path());

    // The new place was written: a store reading the files finds it.
    const VLPersistentStateManagerPtr reread = makeStateManager();
    const VLLocalRepositories saved = reread->localRepositoriesSignal().first().value_or(VLLocalRepositories());
    ASSERT_EQ(saved.size(), 3);
    // Index 1 again: the order of the list is saved along with the new place.
    EXPECT_EQ(saved[1]->fileLocation()->fileReferencePath(), clone.path());
}

TEST_F(VLRepositoryTrackerTest, AnEmptyRepositoryIsCreatedWithItsParentsAndTracked)
{
    // Neither "a" nor "a/b" exists yet, so creating the repository has to make them as well.
    const QString path = folder.filePath(QStringLiteral("a/b/new"));
    const auto created = valuesOf(tracker->createLocalRepositoryAtURL(QUrl::fromLocalFile(path)));
    ASSERT_EQ(created.size(), 1u);
    // git writes HEAD when it sets up a repository, so the file shows that more than a plain
    // folder was made.
    EXPECT_TRUE(QFile::exists(path + QStringLiteral("/.git/HEAD")));
    const VLLocalRepositories list = trackedRepositories();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0], created[0]);

    // A folder that cannot be made ends the signal and tracks nothing.
    QFile blocker(folder.filePath(QStringLiteral("file")));
    // A plain file cannot hold a folder, so any path below it is impossible to create.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Error error;
    EXPECT_TRUE(
        valuesOf(tracker->createLocalRepositoryAtURL(QUrl::fromLocalFile(blocker.fileName() + QStringLiteral("/x"))),
                 &error)
            .empty());
    EXPECT_FALSE(error.isNull());
    // Still just the repository created above.
    EXPECT_EQ(trackedRepositories().size(), 1);
}
