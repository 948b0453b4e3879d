/*
 * Checks VLClient against a fake hosting server: the media type it asks for, and how it reads
 * organization memberships. SetUp fills the fake with one user, organization, team, repository and
 * commit, and makes a client from a token without sending a request, so tests can count requests
 * exactly. The valuesOf helper collects what a signal sends, and the tests then look at those
 * values, the error, or the requests the fake recorded. Failure cases replace the fake's answer
 * for one path before the client asks.
 */
#include "Accounts/VLClient.h"
#include "FakeHostingServer.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh fake and client, so recorded requests and added memberships do not carry
// over.
class VLClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeHostingServer::User octocat;
        octocat.login = QStringLiteral("octocat");
        octocat.password = QStringLiteral("secret");
        octocat.token = QStringLiteral("token-of-octocat");
        fake.addUser(octocat);
        fake.addOrganization({QStringLiteral("octo-org"), 0, QStringLiteral("Octo Org"), {QStringLiteral("octocat")}});
        fake.addTeam(QStringLiteral("octo-org"), {0, QStringLiteral("Owners")});
        fake.addRepository({QStringLiteral("octocat"), QStringLiteral("Hello-World")});
        fake.addCommit(QStringLiteral("octocat"), QStringLiteral("Hello-World"),
                       {QStringLiteral("abc123"), QStringLiteral("Message"), QStringLiteral("octocat")});
        // Set on the class and not on one client, and the password sign-in in the first test
        // passes no client id of its own.
        APIClient::setClientID(QStringLiteral("0123456789abcdef0123"),
                               QStringLiteral("0123456789abcdef0123456789abcdef01234567"));
        // Takes the token as given, with no sign-in request. The exact request counts below depend
        // on that.
        client = APIClient::authenticatedClient<VLClient>(user(), QStringLiteral("token-of-octocat"));
    }

    APIServer server() const { return APIServer::serverWithBaseURL(QUrl(fake.baseURL())); }
    APIUserPtr user() const { return APIUser::userWithRawLogin(QStringLiteral("octocat"), server()); }

    FakeHostingServer fake;
    VLClientPtr client;
};

// Leaves out the completed flag; a test that needs it calls toVector directly. Without an error
// pointer a failure goes unreported, which suits calls made only for the request they send.
template <class T>
std::vector<T> valuesOf(const rx::Signal<T> &signal, Error *error = nullptr)
{
    return signal.toVector(nullptr, error);
}

}  // namespace

TEST_F(VLClientTest, EveryRequestAsksForThePermissionsMediaType)
{
    const QString mediaType = QStringLiteral("application/vnd.vantrel.glowmoth.permissions");
    EXPECT_EQ(VLClient::customMediaType(), mediaType);
    // Only the owner, the name and the organization's login are filled in, which is enough for the
    // requests below.
    APIRepository repository;
    repository.setOwnerLogin(QStringLiteral("octocat"));
    repository.setName(QStringLiteral("Hello-World"));
    APIOrganization organization;
    organization.setLogin(QStringLiteral("octo-org"));

    // Signed out: the server's metadata and a password sign-in.
    const auto unauthenticated = APIClient::unauthenticatedClient<VLClient>(server());
    valuesOf(unauthenticated->fetchMetadata());
    // The sign-in is a template on the client class, so the result is a VLClient and its own
    // requests carry the media type as well.
    const auto signedIn =
        valuesOf(APIClient::signIn<VLClient>(user(), QStringLiteral("secret"), QString(), APIAuthorizationScopeUser,
                                             QString(), QUrl(), QStringLiteral("fingerprint")));
    ASSERT_EQ(signedIn.size(), 1u);
    EXPECT_TRUE(signedIn[0]->isAuthenticated()) << "a sign-in through VLClient makes a VLClient";

    // Signed in: every request the client offers.
    valuesOf(client->fetchUserInfo());
    valuesOf(client->fetchUserWithLogin(QStringLiteral("octocat")));
    valuesOf(client->fetchUserOrganizations());
    valuesOf(client->fetchOrganizationInfo(organization));
    valuesOf(client->fetchRepositoriesForOrganization(organization));
    valuesOf(client->fetchTeamsForOrganization(organization));
    valuesOf(client->fetchUserRepositories());
    valuesOf(client->fetchRepository(QStringLiteral("Hello-World"), QStringLiteral("octocat")));
    valuesOf(client->fetchOpenPullRequests(QStringLiteral("Hello-World"), QStringLiteral("octocat")));
    valuesOf(client->createPullRequest(repository, QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("main"),
                                       QStringLiteral("topic")));
    valuesOf(client->fetchIssuesForRepository(repository, APIIssueStateFilter::All));
    valuesOf(client->fetchCommit(repository, QStringLiteral("abc123")));
    valuesOf(client->fetchPublicKeys());
    valuesOf(client->postPublicKey(QStringLiteral("ssh-rsa AAAA"), QStringLiteral("laptop")));
    valuesOf(client->createRepository(QStringLiteral("new"), QString(), false));
    valuesOf(client->createRepository(QStringLiteral("org-new"), organization, nullptr, QString(), true));
    valuesOf(client->fetchOrganizationMembership());
    // A request built by hand, not by one of the fetch methods, must carry the header too. Calling
    // first() is what runs the signal.
    client->sendRequest(client->requestWithMethod("HEAD", QStringLiteral("repos/octocat/Hello-World/git"))).first();

    const auto requests = fake.requests();
    // Two calls signed out and eighteen signed in make 20. The count catches a call that sent
    // nothing, which the loop below could not notice, and it has to be raised when a call is added
    // above.
    EXPECT_EQ(requests.size(), 20u);
    for (const auto &request : requests)
        EXPECT_EQ(request.headers.value(QStringLiteral("accept")), mediaType)
            << request.method.toStdString() << " " << request.path.toStdString();
}

TEST_F(VLClientTest, AnswersOfThePermissionsMediaTypeAreReadAsJSON)
{
    fake.addMembership({QStringLiteral("octocat"), QStringLiteral("octo-org"), false});
    // The answer is labelled with the custom type plus a charset parameter, and neither may keep
    // the body from being read as JSON.
    fake.setContentType(QStringLiteral("application/vnd.vantrel.glowmoth.permissions; charset=utf-8"));
    Error error;
    const auto memberships = valuesOf(client->fetchOrganizationMembership(), &error);
    ASSERT_EQ(memberships.size(), 1u) << error.localizedFailureReason().toStdString();
    // A permission that is not stated reads as true, as the next test shows, so false proves that
    // the body was really read.
    EXPECT_FALSE(memberships[0]->canCreateRepository());
}

TEST_F(VLClientTest, MembershipsCarryTheRepositoryCreationPermission)
{
    fake.addOrganization({QStringLiteral("allowed"), 0, QString(), {QStringLiteral("octocat")}});
    fake.addOrganization({QStringLiteral("denied"), 0, QString(), {QStringLiteral("octocat")}});
    fake.addOrganization({QStringLiteral("unsaid"), 0, QString(), {QStringLiteral("octocat")}});
    fake.addOrganization({QStringLiteral("bare"), 0, QString(), {QStringLiteral("octocat")}});
    fake.addMembership({QStringLiteral("octocat"), QStringLiteral("allowed"), true});
    fake.addMembership({QStringLiteral("octocat"), QStringLiteral("denied"), false});
    // Here and in the next line the permission is not given, in two different forms. Both must
    // read as true, so only an explicit false denies creation.
    fake.addMembership({QStringLiteral("octocat"), QStringLiteral("unsaid"), std::nullopt});
    fake.addMembership({QStringLiteral("octocat"), QStringLiteral("bare"), std::nullopt, false});
    // Belongs to another user. If it were listed for octocat, the size below would be 5 instead of
    // 4.
    fake.addMembership({QStringLiteral("someone-else"), QStringLiteral("allowed"), true});

    Error error;
    const auto memberships = valuesOf(client->fetchOrganizationMembership(), &error);
    ASSERT_EQ(memberships.size(), 4u) << error.localizedFailureReason().toStdString();
    // In the order the memberships were added, because the loop compares by position.
    const std::pair<const char *, bool> expected[] = {
        {"allowed", true}, {"denied", false}, {"unsaid", true}, {"bare", true}};
    // Stays within the expected array because the size was asserted to be 4.
    for (size_t i = 0; i < memberships.size(); ++i) {
        // A membership may come without an organization, so the pointer is checked before it is
        // used.
        ASSERT_TRUE(memberships[i]->organization());
        EXPECT_EQ(memberships[i]->organization()->login(), QString::fromLatin1(expected[i].first));
        // The organization read from the answer must belong to the server the client talks to.
        EXPECT_EQ(memberships[i]->organization()->server(), server());
        EXPECT_EQ(memberships[i]->canCreateRepository(), expected[i].second) << expected[i].first;
    }
    const auto requests = fake.requests();
    // One request covers all four memberships; no organization is looked up separately.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, FakeHostingServer::apiPrefix() + QStringLiteral("/user/memberships/orgs"));
}

// One membership listed without its organization no longer fails the whole request.
TEST_F(VLClientTest, AMembershipWithoutItsOrganizationIsKeptWithTheOthers)
{
    // Despite its name, fail is used here with status 200, to put a handwritten body in place of
    // the fake's own list. The second entry has no organization key.
    fake.fail(QStringLiteral("GET"), QStringLiteral("user/memberships/orgs"),
              FakeHostingServer::rawAnswer(
                  200,
                  R"([{"organization":{"id":1,"login":"octo-org"},"permissions":{"can_create_repository":false}},)"
                  R"({"state":"active","permissions":{"can_create_repository":true}}])"));
    Error error;
    bool completed = false;
    const auto memberships = client->fetchOrganizationMembership().toVector(&completed, &error);
    // Two values alone would not show that the signal ended normally, so the completed flag is
    // checked as well.
    EXPECT_TRUE(completed) << error.localizedFailureReason().toStdString();
    ASSERT_EQ(memberships.size(), 2u);
    ASSERT_TRUE(memberships[0]->organization());
    EXPECT_EQ(memberships[0]->organization()->login(), QStringLiteral("octo-org"));
    // The entry keeps its place in the list with a null organization, and its permission is still
    // read.
    EXPECT_FALSE(memberships[1]->organization());
    EXPECT_TRUE(memberships[1]->canCreateRepository());
}

TEST_F(VLClientTest, MembershipRequestFailsWithTheClientError)
{
    // Here the organization is present but is a string where an object is expected. Unlike a
    // missing one, this fails the whole request, and since the status is 200 the error comes from
    // reading the body.
    fake.fail(QStringLiteral("GET"), QStringLiteral("user/memberships/orgs"),
              FakeHostingServer::rawAnswer(200, R"([{"organization":"octo-org","permissions":{}}])"));
    Error error;
    EXPECT_TRUE(valuesOf(client->fetchOrganizationMembership(), &error).empty());
    EXPECT_EQ(error.domain(), APIClientErrorDomain);
    EXPECT_EQ(error.code(), APIClientErrorJSONParsingFailed);

    // Removes the first canned answer so that the 502 is the one given for the same path.
    fake.clearFailures();
    fake.fail(QStringLiteral("GET"), QStringLiteral("user/memberships/orgs"), FakeHostingServer::serverError(502));
    valuesOf(client->fetchOrganizationMembership(), &error);
    EXPECT_EQ(error.code(), APIClientErrorConnectionFailed);
    // The status code travels in the error's user info, so callers can tell a 502 from other
    // connection failures.
    EXPECT_EQ(error.userInfoValue(APIClientErrorHTTPStatusCodeKey).toInt(), 502);
}
