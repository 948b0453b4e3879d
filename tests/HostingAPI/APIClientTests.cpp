/*
 * Runs API requests against a local HTTP server and checks both ends of each exchange: what the
 * request's signal delivers, and what the server recorded receiving. Most tests use a fixture that
 * starts a fresh server and signed-in client, script the server's answers, run a signal to its end
 * and then read the values, the Error and the completion flag. The TLS tests at the end build
 * their own server with a self-signed certificate and work with the shared trust store. User
 * agent, client ID, browser opener, the plain-HTTP rule and that trust store are set statically
 * rather than per client, so a change reaches code beyond the object under test.
 */
#include "APIBrowserSignIn.h"
#include "APIClient.h"
#include "FakeHostingServer.h"
#include "HTTPSession.h"
#include "ServerTrust.h"
#include "ServerTrustStore.h"
#include "URLError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QDir>
#include <QFileInfo>
#include <QSslCertificate>
#include <QTemporaryDir>

#include "QtPrinters.h"
#include "StandardErrorCapture.h"
#include "Waiting.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

namespace {

// A signed-in client of a local Enterprise-style server with one user.
class APIClientTest : public ::testing::Test {
protected:
    // The client is built straight from the token the fake knows, without a sign-in exchange. The
    // fake's request list is therefore still empty when a test body starts, and tests can count
    // requests from zero.
    void SetUp() override
    {
        FakeHostingServer::User user;
        user.login = QStringLiteral("octocat");
        user.id = 583231;
        user.name = QStringLiteral("The Octocat");
        user.email = QStringLiteral("octocat@example.com");
        user.password = QStringLiteral("secret");
        user.token = QStringLiteral("token-of-octocat");
        fake.addUser(user);
        // This repository is part of every listing in the fixture's tests: the paging test adds
        // seven and expects eight.
        fake.addRepository({QStringLiteral("octocat"), QStringLiteral("Hello-World")});
        client = APIClient::authenticatedClient(signedInUser(), user.token);
    }

    APIServer server() const { return APIServer::serverWithBaseURL(QUrl(fake.baseURL())); }
    // The user is built from the login and server alone, without asking the server.
    APIUserPtr signedInUser() const { return APIUser::userWithRawLogin(QStringLiteral("octocat"), server()); }

    // Runs the signal to its end and returns the values it sent. Both out parameters are optional,
    // so a test that passes neither notices a failure only as missing values.
    template <class T>
    static std::vector<T> valuesOf(const rx::Signal<T> &signal, Error *error = nullptr, bool *success = nullptr)
    {
        // A local flag gives toVector a valid place to write even when the caller did not ask for
        // the outcome.
        bool completed = false;
        auto values = signal.toVector(&completed, error);
        if (success)
            *success = completed;
        return values;
    }

    // Members are destroyed in reverse order, so the fixture lets go of its client while the
    // server still exists.
    FakeHostingServer fake;
    std::shared_ptr<APIClient> client;
};

// Sets only owner and name, which is what the tests need to address a repository they have not
// fetched.
APIRepository repositoryNamed(const QString &owner, const QString &name)
{
    APIRepository repository;
    repository.setOwnerLogin(owner);
    repository.setName(name);
    return repository;
}

}  // namespace

TEST_F(APIClientTest, RequestsCarryAcceptUserAgentAndToken)
{
    // The user agent is static: the client was already made in SetUp and its next request still
    // has to carry the new value.
    APIClient::setUserAgent(QStringLiteral("VantrelMac/1.0"));
    Error error;
    // The request goes out when valuesOf subscribes and has been answered when it returns, so the
    // fake's record can be read right afterwards.
    const auto users = valuesOf(client->fetchUserInfo(), &error);
    ASSERT_EQ(users.size(), 1u) << error.localizedDescription().toStdString();
    EXPECT_EQ(users[0]->login(), QStringLiteral("octocat"));
    EXPECT_EQ(users[0]->server(), server());

    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, FakeHostingServer::apiPrefix() + QStringLiteral("/user"));
    EXPECT_EQ(requests[0].headers.value(QStringLiteral("accept")),
              QString::fromLatin1(APIClient::defaultAcceptHeader()));
    EXPECT_EQ(requests[0].headers.value(QStringLiteral("user-agent")), QStringLiteral("VantrelMac/1.0"));
    EXPECT_EQ(requests[0].headers.value(QStringLiteral("authorization")), QStringLiteral("token token-of-octocat"));
    // The token is the only credential a request may carry; a cookie would mean the session keeps
    // state between requests.
    EXPECT_FALSE(requests[0].headers.contains(QStringLiteral("cookie")));
}

TEST_F(APIClientTest, ListsAreFollowedAcrossPages)
{
    for (int i = 1; i <= 7; ++i)
        fake.addRepository({QStringLiteral("octocat"), QStringLiteral("repo-%1").arg(i)});
    fake.setPageSize(3);  // with Hello-World: 8 repositories on pages of 3, 3 and 2

    Error error;
    bool completed = false;
    // The signal joins the pages: one subscription gives all eight repositories, although they
    // arrive in three answers.
    const auto repositories = valuesOf(client->fetchUserRepositories(), &error, &completed);
    ASSERT_TRUE(completed) << error.localizedDescription().toStdString();
    ASSERT_EQ(repositories.size(), 8u);
    EXPECT_EQ(repositories.front()->name(), QStringLiteral("Hello-World"));
    EXPECT_EQ(repositories.back()->name(), QStringLiteral("repo-7")) << "pages arrive in order";

    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The first request names no page. The later ones ask for pages 2 and 3, and no fourth request
    // follows because the page with the last two repositories has no successor.
    EXPECT_EQ(requests[0].query, QString());
    EXPECT_EQ(requests[1].query, QStringLiteral("page=2"));
    EXPECT_EQ(requests[2].query, QStringLiteral("page=3"));
    // The token has to be put on the follow-up requests too, not only on the one the caller
    // started.
    for (const auto &request : requests)
        EXPECT_EQ(request.headers.value(QStringLiteral("authorization")), QStringLiteral("token token-of-octocat"));
}

TEST_F(APIClientTest, PagesLinkedElsewhereAreNotFollowed)
{
    // A complete first page with one repository, whose Link header names a next page on another
    // host and port. Following it would carry the user's token to that address.
    FakeHostingServer::Failure elsewhere =
        FakeHostingServer::rawAnswer(200, R"([{"id":1,"name":"a","owner":{"login":"octocat"}}])");
    elsewhere.headers.insert(QStringLiteral("Link"),
                             QStringLiteral("<http://127.0.0.2:1/api/v3/user/repos?page=2>; rel=\"next\""));
    fake.fail(QStringLiteral("GET"), QStringLiteral("user/repos"), elsewhere);

    // The page elsewhere is skipped, with a word in the log; what came from this server stands, and
    // the refresh that asked goes on.
    Error error;
    bool completed = false;
    // The capture surrounds only the listing and is restored before the checks, so the text
    // examined is what the request itself wrote.
    StandardErrorCapture log;
    const auto repositories = valuesOf(client->fetchUserRepositories(), &error, &completed);
    log.restore();
    // A skipped page is not an error: the signal completes with the one repository it has.
    EXPECT_TRUE(completed) << error.localizedDescription().toStdString();
    ASSERT_EQ(repositories.size(), 1u) << "the first page's repository";
    EXPECT_EQ(fake.requests().size(), 1u);
    EXPECT_TRUE(log.text().contains(QStringLiteral("Skipped the next page")) && log.text().contains("127.0.0.2")
                && log.text().contains(QStringLiteral("not on this server")))
        << log.text().toStdString();
    // The log line names the foreign address but must not give away the token that would have gone
    // with it.
    EXPECT_FALSE(log.text().contains(QStringLiteral("token-of-octocat")));

    // A page that links to itself ends the listing instead of looping.
    fake.clearFailures();
    FakeHostingServer::Failure circle = FakeHostingServer::rawAnswer(200, "[]");
    // apiURL() plus /user/repos is the address just requested, so this page names itself as its
    // own successor.
    circle.headers.insert(QStringLiteral("Link"), QStringLiteral("<%1/user/repos>; rel=\"next\"").arg(fake.apiURL()));
    fake.fail(QStringLiteral("GET"), QStringLiteral("user/repos"), circle);
    valuesOf(client->fetchUserRepositories(), &error, &completed);
    // Unlike the link to another host, which was skipped with success, a circle ends the listing
    // with an error.
    EXPECT_FALSE(completed);
}

TEST_F(APIClientTest, NotModifiedAnswersCompleteWithoutValues)
{
    fake.addIssue(QStringLiteral("octocat"), QStringLiteral("Hello-World"), {0, 0, QStringLiteral("Found a bug")});
    const APIRepository repository = repositoryNamed(QStringLiteral("octocat"), QStringLiteral("Hello-World"));

    // No entity tag is passed here, so the server answers in full, and the value sent carries the
    // tag of that answer.
    const auto first = valuesOf(client->fetchIssuesForRepository(repository, APIIssueStateFilter::Open));
    ASSERT_EQ(first.size(), 1u);
    const QString etag = first[0].etag();
    ASSERT_FALSE(etag.isEmpty());
    // parsed gives an empty result when the value is not an APIIssue, so it is checked before the
    // next line dereferences it.
    ASSERT_TRUE(first[0].parsed<APIIssue>());
    EXPECT_EQ(first[0].parsed<APIIssue>()->title(), QStringLiteral("Found a bug"));

    bool completed = false;
    // Handing back the tag makes the request conditional. The server answers 304, which has no
    // body, so the signal completes without a value; a caller must read that as unchanged, not as
    // an empty list of issues.
    const auto second =
        valuesOf(client->fetchIssuesForRepository(repository, APIIssueStateFilter::Open, etag), nullptr, &completed);
    EXPECT_TRUE(completed);
    EXPECT_TRUE(second.empty()) << "a 304 leaves the caller with what it had";
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The tag has to come back exactly as the server gave it, or the server could not recognise
    // its own version.
    EXPECT_EQ(requests[1].headers.value(QStringLiteral("if-none-match")), etag);
}

TEST_F(APIClientTest, RefsRequestGivesEntityTagAndPollIntervalAlsoWhenNotModified)
{
    fake.setPollInterval(60);
    const APIRequest request = client->requestWithMethod("HEAD", QStringLiteral("repos/octocat/Hello-World/git"));
    // sendRequest delivers the response itself instead of parsed objects. That is why a 304
    // arrives as a value below, where the fetch methods complete empty.
    const auto first = client->sendRequest(request).first();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->statusCode(), 200);
    EXPECT_EQ(first->etag(), QStringLiteral("\"refs-1\""));
    EXPECT_EQ(first->pollInterval(), 60.0);

    // The empty braces leave the parameters out so that the entity tag of the first answer can be
    // given as the last argument.
    const auto second = client
                            ->sendRequest(client->requestWithMethod(
                                "HEAD", QStringLiteral("repos/octocat/Hello-World/git"), {}, first->etag()))
                            .first();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->statusCode(), 304);
    // A poller needs the tag and the interval from each answer, including a 304, because they
    // decide what it sends next and when.
    EXPECT_EQ(second->etag(), QStringLiteral("\"refs-1\""));
    EXPECT_EQ(second->pollInterval(), 60.0);
}

TEST_F(APIClientTest, PasswordSignInAsksForTheOneTimePasswordThenSignsIn)
{
    // The last two fields are the one-time code this account demands and the medium it is sent by,
    // which the client later reports as SMS.
    fake.addUser({QStringLiteral("twofactor"), 7, QStringLiteral("Two Factor"), QString(), QStringLiteral("pw"),
                  QStringLiteral("token-of-twofactor"), QStringLiteral("123456"), QStringLiteral("sms")});
    APIClient::setClientID(QStringLiteral("0123456789abcdef0123"),
                           QStringLiteral("0123456789abcdef0123456789abcdef01234567"));
    // The login is written with capitals although the account is registered in lower case. The
    // checks below show that the client sends it as typed.
    const auto user = APIUser::userWithRawLogin(QStringLiteral("TwoFactor"), server());
    const APIAuthorizationScopes scopes = APIAuthorizationScopeUser | APIAuthorizationScopeRepository
        | APIAuthorizationScopeOrganization | APIAuthorizationScopePublicKeyWrite;
    // Both sign-ins differ only in the code, so any difference in their outcome comes from it.
    auto signIn = [&](const QString &code) {
        return APIClient::signIn(user, QStringLiteral("pw"), code, scopes, QStringLiteral("host"),
                                 QUrl(QStringLiteral("https://vantrel.example/")), QStringLiteral("fingerprint"));
    };

    Error error;
    // Starting from true means that the check below proves the call wrote the flag; an untouched
    // false would pass unnoticed. Other tests that expect failure do the same.
    bool completed = true;
    EXPECT_TRUE(valuesOf(signIn(QString()), &error, &completed).empty());
    EXPECT_FALSE(completed);
    EXPECT_EQ(error.domain(), APIClientErrorDomain);
    EXPECT_EQ(error.code(), APIClientErrorTwoFactorAuthenticationOneTimePasswordRequired);
    // The error tells the caller how the code is delivered, so the prompt can say where to look
    // for it.
    EXPECT_EQ(error.userInfoValue(APIClientErrorOneTimePasswordMediumKey).toInt(),
              int(APIClientOneTimePasswordMediumSMS));
    EXPECT_EQ(error.userInfoValue(APIClientErrorHTTPStatusCodeKey).toInt(), 401);

    const auto clients = valuesOf(signIn(QStringLiteral("123456")), &error);
    ASSERT_EQ(clients.size(), 1u) << error.localizedDescription().toStdString();
    EXPECT_TRUE(clients[0]->isAuthenticated());
    EXPECT_EQ(clients[0]->token(), QStringLiteral("token-of-twofactor"));
    // The user keeps the login it was created with: signing in does not replace it with the
    // server's spelling.
    EXPECT_EQ(clients[0]->user(), user) << "the client holds the user it signed in";

    const auto requests = fake.requests();
    // One request for the refused attempt and one for the accepted attempt. The second is the one
    // examined below.
    ASSERT_EQ(requests.size(), 2u);
    const auto &request = requests[1];
    EXPECT_EQ(request.method, QStringLiteral("PUT"));
    // The client ID and the fingerprint are segments of the path, while the client secret travels
    // in the body.
    EXPECT_EQ(request.path,
              FakeHostingServer::apiPrefix()
                  + QStringLiteral("/authorizations/clients/0123456789abcdef0123/fingerprint"));
    // Basic authentication is the Base64 of login, colon and password, here TwoFactor:pw with the
    // capitals as typed.
    EXPECT_EQ(request.headers.value(QStringLiteral("authorization")),
              QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("TwoFactor:pw").toBase64()));
    EXPECT_EQ(request.headers.value(QStringLiteral("x-vantrel-otp")), QStringLiteral("123456"));
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    // The scopes are combined as bit flags, and each of the four set flags has to become an entry
    // of its own in the JSON array.
    EXPECT_EQ(body.value("scopes").toArray().size(), 4);
    EXPECT_EQ(body.value("client_secret").toString(), QStringLiteral("0123456789abcdef0123456789abcdef01234567"));
    // Without a code the header is left out altogether rather than sent empty.
    EXPECT_FALSE(requests[0].headers.contains(QStringLiteral("x-vantrel-otp")));

    // A wrong password is an authentication failure, not a two-factor one.
    valuesOf(
        APIClient::signIn(user, QStringLiteral("wrong"), QString(), scopes, QString(), QUrl(), QStringLiteral("f")),
        &error);
    EXPECT_EQ(error.code(), APIClientErrorAuthenticationFailed);
}

TEST_F(APIClientTest, FailedAnswersBecomeErrorsWithStatusAndServerMessages)
{
    // One row is one server answer and the client error it must turn into.
    struct Case {
        const char *name;
        FakeHostingServer::Failure failure;
        APIClientErrorCode code;
    };
    // The two entries have the two shapes a validation error can take: a ready message, or
    // resource, field and code, from which the client has to build a text.
    FakeHostingServer::Failure validation = FakeHostingServer::rawAnswer(
        422,
        R"({"message":"Validation Failed","errors":[{"message":"name already exists"},{"resource":"Repository","field":"name","code":"missing_field"}]})");
    // The mapping is not one code per status. A 401 splits by whether a one-time password is asked
    // for, 404 and the 5xx answers count as connection failures, and a 302 is reported instead of
    // followed.
    const Case cases[] = {
        {"401", FakeHostingServer::unauthorized(), APIClientErrorAuthenticationFailed},
        {"401 asking for a code by app", FakeHostingServer::oneTimePasswordRequired(QStringLiteral("app")),
         APIClientErrorTwoFactorAuthenticationOneTimePasswordRequired},
        {"400", FakeHostingServer::rawAnswer(400, R"({"message":"Problems parsing JSON"})"), APIClientErrorBadRequest},
        {"403", FakeHostingServer::forbidden(), APIClientErrorRequestForbidden},
        {"404", FakeHostingServer::notFound(), APIClientErrorConnectionFailed},
        {"422", validation, APIClientErrorServiceRequestFailed},
        {"426", FakeHostingServer::rawAnswer(426, "{}"), APIClientErrorUnsupportedServer},
        {"500", FakeHostingServer::serverError(500), APIClientErrorConnectionFailed},
        {"503 without JSON", FakeHostingServer::rawAnswer(503, "<html>down</html>", "text/html"),
         APIClientErrorConnectionFailed},
        {"302", FakeHostingServer::rawAnswer(302, ""), APIClientErrorServiceRequestFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier row's scripted answer must be gone before the next is set, as all rows use
        // the same method and path.
        fake.clearFailures();
        fake.fail(QStringLiteral("GET"), QStringLiteral("user"), c.failure);
        Error error;
        bool completed = true;
        EXPECT_TRUE(valuesOf(client->fetchUserInfo(), &error, &completed).empty());
        EXPECT_FALSE(completed);
        EXPECT_EQ(error.domain(), APIClientErrorDomain);
        EXPECT_EQ(error.code(), int(c.code))
            << "status " << c.failure.status << ": " << error.localizedDescription().toStdString();
        // The HTTP status stays available in the error, because several statuses share one error
        // code.
        EXPECT_EQ(error.userInfoValue(APIClientErrorHTTPStatusCodeKey).toInt(), c.failure.status);
        // Only rows whose failure has a message of its own are compared here. The texts of the raw
        // validation answer are checked after the loop.
        if (!c.failure.message.isEmpty()) {
            EXPECT_EQ(error.localizedDescription(), c.failure.message);
        }
    }

    fake.clearFailures();
    fake.fail(QStringLiteral("GET"), QStringLiteral("user"), validation);
    Error error;
    valuesOf(client->fetchUserInfo(), &error);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Validation Failed"));
    // The first entry is taken as it is; the second becomes its resource, field and code joined by
    // spaces.
    EXPECT_EQ(error.userInfoValue(APIClientErrorMessagesKey).toStringList(),
              QStringList({QStringLiteral("name already exists"), QStringLiteral("Repository name missing_field")}));
    // Builds the error directly from a response, without a server. The row for a code by app above
    // checks only the error code, so the medium is checked here.
    const auto medium =
        APIClientError::fromResponse(APIResponse(QUrl(), 401, {{"X-Vantrel-OTP", "required; app"}}, {}));
    EXPECT_EQ(medium.userInfoValue(APIClientErrorOneTimePasswordMediumKey).toInt(),
              int(APIClientOneTimePasswordMediumApp));
}

// A used-up request limit is an error of its own that says when to try again, not "request
// forbidden"; the client sends the request once and leaves trying again to the user.
TEST_F(APIClientTest, ARateLimitedAnswerSaysWhenToTryAgainAndIsNotRetried)
{
    // Half an hour ahead, far enough from the 60 and 120 second waits below that a mix-up of the
    // two sources would show.
    const qint64 reset = QDateTime::currentSecsSinceEpoch() + 1800;
    // The rows share one message and differ in status and headers, so the classification can only
    // depend on those.
    auto failure = [](int status, QMap<QString, QString> headers) {
        FakeHostingServer::Failure answer;
        answer.status = status;
        answer.message = QStringLiteral("API rate limit exceeded for 127.0.0.1.");
        answer.headers = std::move(headers);
        return answer;
    };
    struct Case {
        const char *name;
        FakeHostingServer::Failure failure;
        APIClientErrorCode code;
        std::optional<qint64> retryAfterSeconds;  // from the time of the request; for a fixed date, its epoch seconds
        // Tells how to read the number above: true means the server named a point in time and the
        // result must match it exactly, false means a wait counted from the request.
        bool fixedDate = false;
    };
    // A 429 counts as rate limited whatever its headers. A 403 does so when no requests remain or
    // when it gives a time to wait; with 12 requests left it stays an ordinary refusal.
    const Case cases[] = {
        {"403 with the limit used up",
         failure(403,
                 {{QStringLiteral("X-RateLimit-Limit"), QStringLiteral("60")},
                  {QStringLiteral("X-RateLimit-Remaining"), QStringLiteral("0")},
                  {QStringLiteral("X-RateLimit-Reset"), QString::number(reset)}}),
         APIClientErrorRateLimited, reset, true},
        {"429 with seconds to wait", failure(429, {{QStringLiteral("Retry-After"), QStringLiteral("120")}}),
         APIClientErrorRateLimited, 120},
        {"429 with a date",
         failure(429, {{QStringLiteral("Retry-After"), QStringLiteral("Wed, 21 Oct 2037 07:28:00 GMT")}}),
         APIClientErrorRateLimited, QDateTime(QDate(2037, 10, 21), QTime(7, 28), Qt::UTC).toSecsSinceEpoch(), true},
        {"403 with a retry wait and a reset: the wait counts",
         failure(403,
                 {{QStringLiteral("Retry-After"), QStringLiteral("60")},
                  {QStringLiteral("X-RateLimit-Reset"), QString::number(reset)}}),
         APIClientErrorRateLimited, 60},
        {"429 without a time", failure(429, {}), APIClientErrorRateLimited, std::nullopt},
        {"403 with requests left", failure(403, {{QStringLiteral("X-RateLimit-Remaining"), QStringLiteral("12")}}),
         APIClientErrorRequestForbidden, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearFailures();
        // Requests are counted for each row, so those of the row before have to be dropped.
        fake.clearRequests();
        fake.fail(QStringLiteral("GET"), QStringLiteral("user"), c.failure);
        // The client turns a wait in seconds into a date by its own clock at some moment during
        // the call. Taking the time before and after gives the bounds for that date.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        Error error;
        EXPECT_TRUE(valuesOf(client->fetchUserInfo(), &error).empty());
        const QDateTime after = QDateTime::currentDateTimeUtc();
        EXPECT_EQ(fake.requests().size(), 1u) << "no request is sent again";
        EXPECT_EQ(error.code(), int(c.code)) << error.localizedDescription().toStdString();
        EXPECT_EQ(error.userInfoValue(APIClientErrorHTTPStatusCodeKey).toInt(), c.failure.status);
        // The remaining checks concern the retry date and its wording, which an ordinary refusal
        // does not have.
        if (c.code != APIClientErrorRateLimited)
            continue;
        // For a rate limit the client's own text becomes the description, and the server's message
        // moves to the failure reason.
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Too many requests were sent to the server."));
        EXPECT_EQ(error.localizedFailureReason(), c.failure.message);
        const QDateTime retryAfter = error.userInfoValue(APIClientErrorRetryAfterDateKey).toDateTime();
        const QString suggestion = error.userInfoValue(ErrorLocalizedRecoverySuggestionKey).toString();
        // With no time from the server, the error holds no date, and the suggestion stays general
        // instead of naming an invented time.
        if (!c.retryAfterSeconds) {
            EXPECT_FALSE(retryAfter.isValid());
            EXPECT_EQ(suggestion, QStringLiteral("Try again later."));
            continue;
        }
        if (c.fixedDate) {
            EXPECT_EQ(retryAfter, QDateTime::fromSecsSinceEpoch(*c.retryAfterSeconds, Qt::UTC));
        } else {
            // The tolerance allows for a date cut to whole seconds. Asked at 10:00:00.900 with a
            // wait of 120 seconds, the client may say 10:02:00.000, which is still later than the
            // lower bound of 10:01:59.901.
            EXPECT_GE(retryAfter, before.addSecs(*c.retryAfterSeconds).addMSecs(-999));
            EXPECT_LE(retryAfter, after.addSecs(*c.retryAfterSeconds));
        }
        EXPECT_TRUE(suggestion.startsWith(QStringLiteral("Try again after "))) << suggestion.toStdString();
        // The date is kept in UTC for comparison, but the sentence for the user must show local
        // time in the short format of their locale.
        const QDateTime local = retryAfter.toLocalTime();
        EXPECT_TRUE(suggestion.contains(QLocale().toString(local.time(), QLocale::ShortFormat)))
            << suggestion.toStdString();
    }
}

TEST_F(APIClientTest, UnreadableAnswersFailWithoutObjects)
{
    // The rows fail at different stages: text that does not parse, a content type that is not
    // JSON, valid JSON whose elements are not objects, and an object that lacks its owner.
    const std::pair<const char *, FakeHostingServer::Failure> cases[] = {
        {"truncated JSON",
         FakeHostingServer::rawAnswer(200, R"([{"id":1,"name":"a","owner":{"login":"o"}},{"id":2,"na)")},
        {"not JSON", FakeHostingServer::rawAnswer(200, "<html></html>", "text/html")},
        {"JSON of another content type", FakeHostingServer::rawAnswer(200, "[]", "application/octet-stream")},
        {"a list of numbers", FakeHostingServer::rawAnswer(200, "[1, 2]")},
        {"one good and one bad repository",
         FakeHostingServer::rawAnswer(200, R"([{"id":1,"name":"a","owner":{"login":"o"}},{"id":2,"name":"b"}])")},
    };
    for (const auto &[name, failure] : cases) {
        SCOPED_TRACE(name);
        fake.clearFailures();
        fake.fail(QStringLiteral("GET"), QStringLiteral("user/repos"), failure);
        Error error;
        bool completed = true;
        const auto repositories = valuesOf(client->fetchUserRepositories(), &error, &completed);
        EXPECT_FALSE(completed);
        // A page is taken whole or not at all. In the last row the first repository is good, yet
        // it is not sent ahead of the error the second one causes.
        EXPECT_TRUE(repositories.empty()) << "no object of an unreadable page is sent";
        EXPECT_EQ(error.code(), APIClientErrorJSONParsingFailed) << error.localizedFailureReason().toStdString();
    }
}

TEST_F(APIClientTest, ASuccessWithoutThePullRequestIsAnError)
{
    // Both statuses mean success in HTTP, so only the missing object can make the call fail.
    const std::pair<const char *, FakeHostingServer::Failure> cases[] = {
        {"no content", FakeHostingServer::rawAnswer(204, "")},
        {"an empty list", FakeHostingServer::rawAnswer(201, "[]")},
    };
    for (const auto &[name, answer] : cases) {
        SCOPED_TRACE(name);
        fake.clearFailures();
        fake.fail(QStringLiteral("POST"), QStringLiteral("repos/octocat/Hello-World/pulls"), answer);
        Error error;
        bool completed = true;
        const auto created =
            valuesOf(client->createPullRequest(
                         repositoryNamed(QStringLiteral("octocat"), QStringLiteral("Hello-World")),
                         QStringLiteral("Title"), QString(), QStringLiteral("main"), QStringLiteral("feature")),
                     &error, &completed);
        // Completing without a value, as a 304 does for a listing, would let the caller believe
        // that a pull request exists. Creation therefore has to end in an error.
        EXPECT_FALSE(completed);
        EXPECT_TRUE(created.empty());
        EXPECT_EQ(error.domain(), APIClientErrorDomain);
        EXPECT_EQ(error.code(), APIClientErrorJSONParsingFailed);
        EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("The answer holds no pull request."));
    }
}

TEST_F(APIClientTest, RefusedConnectionIsAConnectionFailure)
{
    // A second client aimed at an address that refuses connections. The token is arbitrary because
    // no server gets to check it.
    const auto offline = APIClient::authenticatedClient(
        APIUser::userWithRawLogin(QStringLiteral("octocat"), APIServer::serverWithBaseURL(QUrl(fake.refusedBaseURL()))),
        QStringLiteral("token"));
    Error error;
    bool completed = true;
    valuesOf(offline->fetchUserInfo(), &error, &completed);
    EXPECT_FALSE(completed);
    EXPECT_EQ(error.domain(), APIClientErrorDomain);
    EXPECT_EQ(error.code(), APIClientErrorConnectionFailed);
    // Errors come in two layers: the client's code says what kind of failure it is, and the
    // underlying error keeps the network cause.
    const Error underlying = error.underlyingError();
    EXPECT_EQ(underlying.domain(), URLErrorDomain);
    EXPECT_EQ(underlying.code(), URLErrorCannotConnectToHost) << underlying.localizedFailureReason().toStdString();
}

TEST_F(APIClientTest, NamesThatCannotBePathSegmentsReachNoServer)
{
    // Each pair is a repository name followed by its owner, in the order fetchRepository takes
    // them. Put into repos/owner/name unchecked, a dot-dot or a slash could lead to another
    // endpoint, and an empty name would leave a segment out.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral(".."), QStringLiteral("octocat")},
        {QStringLiteral("Hello-World"), QStringLiteral("../../user")},
        {QString(), QStringLiteral("octocat")},
        {QStringLiteral("a\nb"), QStringLiteral("octocat")},
        {QStringLiteral("x"), QStringLiteral("a\\b")},
    };
    for (const auto &[name, owner] : cases) {
        Error error;
        valuesOf(client->fetchRepository(name, owner), &error);
        EXPECT_EQ(error.code(), APIClientErrorInvalidRequest)
            << "owner " << owner.toStdString() << " name " << name.toStdString();
    }
    Error error;
    // A login goes through the same check as a repository name.
    valuesOf(client->fetchUserWithLogin(QStringLiteral("..")), &error);
    EXPECT_EQ(error.code(), APIClientErrorInvalidRequest);
    // The names are refused before anything is sent; an error returned by the server would not be
    // enough.
    EXPECT_TRUE(fake.requests().empty());

    // Other characters are escaped, not refused.
    valuesOf(client->fetchRepository(QStringLiteral("a b?c"), QStringLiteral("octocat")), &error);
    ASSERT_EQ(fake.requests().size(), 1u);
    // The recorded path is in decoded form, so the name reads as it was typed. Had the question
    // mark gone out unescaped, it would have started the query and the path would end in a b.
    EXPECT_EQ(fake.requests()[0].path, FakeHostingServer::apiPrefix() + QStringLiteral("/repos/octocat/a b?c"));
}

TEST_F(APIClientTest, EndpointsAnswerWithReadableObjects)
{
    // Builds linked records: a private repository of the organization, a fork of it owned by the
    // user, and a pull request from the fork's feature branch. The checks below follow these links
    // from one endpoint to the next.
    fake.addOrganization({QStringLiteral("octo-org"), 0, QStringLiteral("Octo Org"), {QStringLiteral("octocat")}});
    fake.addTeam(QStringLiteral("octo-org"), {0, QStringLiteral("Owners")});
    fake.addRepository({QStringLiteral("octo-org"), QStringLiteral("shared"), 0, QString(), true});
    fake.addRepository({QStringLiteral("octocat"), QStringLiteral("fork"), 0, QString(), false,
                        QStringLiteral("octo-org"), QStringLiteral("shared")});
    fake.addPullRequest(QStringLiteral("octo-org"), QStringLiteral("shared"),
                        {0, 0, QStringLiteral("Feature"), QString(), QStringLiteral("open"), QStringLiteral("octocat"),
                         QStringLiteral("fork"), QStringLiteral("feature"), QStringLiteral("main")});
    fake.addCommit(QStringLiteral("octocat"), QStringLiteral("fork"),
                   {QStringLiteral("abc123"), QStringLiteral("Message"), QStringLiteral("octocat")});
    fake.addPublicKey(QStringLiteral("octocat"), {0, QStringLiteral("laptop"), QStringLiteral("ssh-rsa AAAA")});

    const auto organizations = valuesOf(client->fetchUserOrganizations());
    ASSERT_EQ(organizations.size(), 1u);
    // The listing is used only to get hold of the organization; the name and plan are checked on
    // the record from this second request.
    const auto detailed = valuesOf(client->fetchOrganizationInfo(*organizations[0]));
    ASSERT_EQ(detailed.size(), 1u);
    EXPECT_EQ(detailed[0]->name(), QStringLiteral("Octo Org"));
    EXPECT_TRUE(detailed[0]->plan());
    EXPECT_EQ(valuesOf(client->fetchTeamsForOrganization(*organizations[0])).size(), 1u);
    EXPECT_EQ(valuesOf(client->fetchRepositoriesForOrganization(*organizations[0])).size(), 1u);

    const auto fork = valuesOf(client->fetchRepository(QStringLiteral("fork"), QStringLiteral("octocat")));
    ASSERT_EQ(fork.size(), 1u);
    // The parent is optional, so its presence is asserted before it is dereferenced.
    ASSERT_TRUE(fork[0]->parent());
    EXPECT_EQ(fork[0]->parent()->ownerLogin(), QStringLiteral("octo-org"));
    EXPECT_TRUE(fork[0]->parent()->isPrivate());

    const auto pullRequests =
        valuesOf(client->fetchOpenPullRequests(QStringLiteral("shared"), QStringLiteral("octo-org")));
    ASSERT_EQ(pullRequests.size(), 1u);
    ASSERT_TRUE(pullRequests[0]->headRepository());
    // The same fork is reached in two ways, through the pull request and by a direct request, and
    // must count as the same repository.
    EXPECT_TRUE(pullRequests[0]->headRepository()->isEqual(*fork[0]));
    EXPECT_EQ(pullRequests[0]->headBranch(), QStringLiteral("feature"));

    const auto commits = valuesOf(client->fetchCommit(*fork[0], QStringLiteral("abc123")));
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0]->authorLogin(), QStringLiteral("octocat"));

    EXPECT_EQ(valuesOf(client->fetchPublicKeys()).size(), 1u);
    const auto added = valuesOf(client->postPublicKey(QStringLiteral("ssh-ed25519 BBBB"), QStringLiteral("desktop")));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]->publicKey(), QStringLiteral("ssh-ed25519 BBBB"));
    // Looks into the fake itself: the key was really stored beside the first one, not merely
    // echoed in the answer.
    EXPECT_EQ(fake.publicKeys(QStringLiteral("octocat")).size(), 2);

    const auto created = valuesOf(client->createRepository(QStringLiteral("new"), QStringLiteral("d"), true));
    ASSERT_EQ(created.size(), 1u);
    EXPECT_TRUE(created[0]->isPrivate());
    const auto teams = valuesOf(client->fetchTeamsForOrganization(*organizations[0]));
    // This overload creates the repository in an organization and hands it to a team, unlike the
    // call above, which creates it in the user's own account.
    const auto inOrganization = valuesOf(
        client->createRepository(QStringLiteral("team-repo"), *organizations[0], teams.at(0), QString(), false));
    ASSERT_EQ(inOrganization.size(), 1u);
    EXPECT_EQ(inOrganization[0]->ownerLogin(), QStringLiteral("octo-org"));
    // The fake keeps the team's ID as a number while the client's object ID is a string, so the
    // number is converted for the comparison.
    EXPECT_EQ(QString::number(fake.repository(QStringLiteral("octo-org"), QStringLiteral("team-repo"))->teamID),
              teams[0]->objectID());

    Error error;
    // The name was already used a few lines up in the same account, so this attempt brings out the
    // server's own validation message.
    valuesOf(client->createRepository(QStringLiteral("new"), QString(), false), &error);
    EXPECT_EQ(error.code(), APIClientErrorServiceRequestFailed);
    EXPECT_EQ(error.userInfoValue(APIClientErrorMessagesKey).toStringList(),
              QStringList(QStringLiteral("name already exists on this account")));

    const auto opened = valuesOf(client->createPullRequest(
        repositoryNamed(QStringLiteral("octo-org"), QStringLiteral("shared")), QStringLiteral("Another"),
        QStringLiteral("Body"), QStringLiteral("main"), QStringLiteral("octocat:other")));
    ASSERT_EQ(opened.size(), 1u);
    // The repository already had the pull request added at the start, so the new one gets the next
    // number.
    EXPECT_EQ(opened[0]->number(), 2);

    // The metadata can be read without signing in, as a client must be able to do before it has a
    // token.
    const auto metadata = valuesOf(APIClient::unauthenticatedClient(server())->fetchMetadata());
    ASSERT_EQ(metadata.size(), 1u);
    EXPECT_TRUE(metadata[0]->supportsPasswordAuthentication());

    const auto other = valuesOf(client->fetchUserWithLogin(QStringLiteral("octocat")));
    ASSERT_EQ(other.size(), 1u);
    EXPECT_FALSE(other[0]->plan()) << "a user's public record has no plan";
}

TEST_F(APIClientTest, DisposingARequestAbortsIt)
{
    // Disposal follows at once, before the answer is used. The callback fails the test if a value
    // still gets through.
    auto subscription = client->fetchUserRepositories().subscribe(
        [](const APIRepositoryPtr &) { ADD_FAILURE() << "no value after disposal"; });
    subscription.dispose();
    // A later request still works: the session is not disturbed by the abort.
    EXPECT_EQ(valuesOf(client->fetchUserRepositories()).size(), 1u);
}

TEST_F(APIClientTest, RequestsToOneServerRunAFewAtATime)
{
    // A delay of 40 ms keeps requests open long enough to overlap; without it, each might finish
    // before the next starts and the peak would say nothing.
    fake.setLatency(std::chrono::milliseconds(40));
    std::vector<rx::Signal<APIUserPtr>> requests;
    for (int i = 0; i < 24; ++i)
        requests.push_back(client->fetchUserInfo());
    Error error;
    // merge subscribes to the 24 signals together, so they compete for the turns the session gives
    // out for this server.
    const auto users = valuesOf(rx::merge(requests), &error);
    EXPECT_EQ(users.size(), 24u) << error.localizedDescription().toStdString();
    EXPECT_LE(fake.peakConcurrentRequests(), 4) << "a server gets a handful of requests at once";
    // The lower bound matters as well: a session that sent requests strictly one after another
    // would satisfy the upper bound alone.
    EXPECT_GE(fake.peakConcurrentRequests(), 2) << "requests to a server still run together";

    // A request disposed while it waits for its turn never reaches the server and holds no turn: the
    // server holds the running requests until the waiting ones are disposed.
    fake.setLatency(std::chrono::milliseconds(0));
    // The record is cleared before the new requests start, since the final count covers only this
    // second half.
    fake.clearRequests();
    fake.holdRequests();
    std::vector<rx::Disposable> running;
    for (int i = 0; i < HTTPSession::maximumRequestsPerServer; ++i)
        running.push_back(client->fetchUserInfo().subscribe());
    // Waits until the server itself holds the full number. Only then is it certain that the next
    // twelve have no free turn and must queue.
    ASSERT_TRUE(waitUntil([this] { return fake.requestsInFlight() == HTTPSession::maximumRequestsPerServer; }));
    std::vector<rx::Disposable> waiting;
    for (int i = 0; i < 12; ++i)
        waiting.push_back(client->fetchUserInfo().subscribe());
    // The queued requests are disposed before the release; a turn that came free earlier would let
    // some of them start.
    for (rx::Disposable &subscription : waiting)
        subscription.dispose();
    fake.releaseRequests();
    // Completes only if the disposed requests left no turn occupied.
    EXPECT_EQ(valuesOf(client->fetchUserInfo()).size(), 1u);
    // The count is the held requests plus this last one, so none of the twelve was sent.
    EXPECT_EQ(fake.requests().size(), size_t(HTTPSession::maximumRequestsPerServer) + 1);
}

// ---- Credentials, sizes and deadlines

namespace {

// The program's rule for the test's plain server: no credential over http, not even to this
// computer (the test servers are otherwise allowed it).
struct PlainHTTPRefused {
    // The switch is static, so while this object lives it applies to every client in the process.
    // Because the destructor turns it back, the rule is restored even when an assertion leaves the
    // test early.
    PlainHTTPRefused() { APIClient::allowPlainHTTPToLoopbackForTesting(false); }
    ~PlainHTTPRefused() { APIClient::allowPlainHTTPToLoopbackForTesting(true); }
    // A copy would restore the permission when it is destroyed, while the original still counts on
    // the refusal.
    PlainHTTPRefused(const PlainHTTPRefused &) = delete;
    PlainHTTPRefused &operator=(const PlainHTTPRefused &) = delete;
};

// A JSON user whose "bio" makes the answer about the given size.
QByteArray userOfSize(qint64 bytes)
{
    // The filler needs no escaping in JSON, so the text stays valid at any size. The fields around
    // it add a few dozen bytes to the size asked for.
    return R"({"id":1,"login":"octocat","bio":")" + QByteArray(bytes, 'x') + R"("})";
}

// The same for a listing: a page with one repository whose description fills the space.
QByteArray repositoriesOfSize(qint64 bytes)
{
    return R"([{"id":1,"name":"a","owner":{"login":"octocat"},"description":")" + QByteArray(bytes, 'x') + R"("}])";
}

}  // namespace

TEST_F(APIClientTest, NoCredentialTravelsInClearText)
{
    // Has to exist before the first request, and its scope is the whole test.
    PlainHTTPRefused refused;
    ASSERT_TRUE(fake.baseURL().startsWith(QStringLiteral("http://")));
    EXPECT_FALSE(APIClient::carriesCredentialsSafely(QUrl(fake.baseURL())));
    EXPECT_TRUE(APIClient::carriesCredentialsSafely(QUrl(QStringLiteral("https://git.example.com"))));

    APIClient::setClientID(QStringLiteral("0123456789abcdef0123"),
                           QStringLiteral("0123456789abcdef0123456789abcdef01234567"));
    // Replaces the browser with a counter that reports success, so no real page opens and a
    // sign-in that got this far would be noticed.
    int pagesOpened = 0;
    APIBrowserSignIn::setURLOpener([&pagesOpened](const QUrl &) {
        ++pagesOpened;
        return true;
    });
    // The requests send values of different types. Dropping the values and converting to a unit
    // signal gives them one type, so they fit in one table.
    struct Case {
        const char *what;
        rx::Signal<rx::Unit> request;
    };
    const Case cases[] = {
        {"a signed-in request", client->fetchUserInfo().ignoreValues().asUnit()},
        {"a listing", client->fetchUserRepositories().ignoreValues().asUnit()},
        {"a password sign-in",
         APIClient::signIn(signedInUser(), QStringLiteral("secret"), QString(), APIAuthorizationScopeUser,
                           QStringLiteral("host"), QUrl(), QStringLiteral("fingerprint"))
             .ignoreValues()
             .asUnit()},
        {"a browser sign-in",
         APIBrowserSignIn::signInToServerUsingWebBrowser(server(), APIAuthorizationScopeUser).ignoreValues().asUnit()},
    };
    for (const Case &c : cases) {
        Error error;
        bool completed = true;
        // Building the table sent nothing; each request starts here, on subscription.
        valuesOf(c.request, &error, &completed);
        EXPECT_FALSE(completed) << c.what;
        EXPECT_EQ(error.domain(), APIClientErrorDomain) << c.what;
        EXPECT_EQ(error.code(), APIClientErrorSecureConnectionFailed) << c.what;
        // The reason has to point to https, so the user learns what to change in the address.
        EXPECT_TRUE(error.localizedFailureReason().contains(QStringLiteral("https://"))) << c.what;
    }
    EXPECT_TRUE(fake.requests().empty()) << "a credential went to the server in clear text";
    EXPECT_EQ(pagesOpened, 0) << "a browser sign-in began over http";
    // The opener holds a reference to the local counter and must not outlive it, so it is removed
    // before the test ends.
    APIBrowserSignIn::setURLOpener({});

    // What needs no credential still goes: the server check before a sign-in.
    EXPECT_EQ(valuesOf(APIClient::unauthenticatedClient(server())->fetchMetadata()).size(), 1u);
    ASSERT_EQ(fake.requests().size(), 1u);
    // The request goes through over http precisely because it has no credential in it.
    EXPECT_FALSE(fake.requests()[0].headers.contains(QStringLiteral("authorization")));
}

TEST_F(APIClientTest, EveryAnswerHasASizeLimitThatItsErrorNames)
{
    // The streamed flag picks how the body is sent, the read flag says whether the client must
    // accept it, and the limit is the text expected in the error.
    struct Case {
        const char *what;
        QString path;
        QByteArray body;
        bool streamed;  // sent in chunks without announcing its length
        bool read;
        QString limit;
    };
    const qint64 MiB = 1024 * 1024;
    // The limit depends on the kind of request: 5 MiB is too much for a single user, where 4 MiB
    // is allowed, but passes as a listing page, where the limit is 32 MiB. The 33 MiB page goes
    // just over that.
    const Case cases[] = {
        // A streamed answer's route stays: those come last for their path.
        {"a small user", QStringLiteral("user"), userOfSize(1000), false, true, QString()},
        {"a user of 5 MiB", QStringLiteral("user"), userOfSize(5 * MiB), false, false, QStringLiteral("4 MiB")},
        {"a streamed user of 5 MiB", QStringLiteral("user"), userOfSize(5 * MiB), true, false, QStringLiteral("4 MiB")},
        {"a listing page of 5 MiB", QStringLiteral("user/repos"), repositoriesOfSize(5 * MiB), false, true, QString()},
        {"a listing page of 33 MiB", QStringLiteral("user/repos"), repositoriesOfSize(33 * MiB), true, false,
         QStringLiteral("32 MiB")},
    };
    for (const Case &c : cases) {
        // The handlers below run after this iteration has moved on or while it waits, so they
        // capture a copy of the body rather than the loop variable.
        const QByteArray body = c.body;
        if (c.streamed) {
            fake.http().route(QStringLiteral("GET"), FakeHostingServer::apiPrefix() + u'/' + c.path,
                              [body](const httplib::Request &, httplib::Response &response) {
                                  // A chunked answer has no Content-Length, so the client cannot
                                  // refuse it from the headers and has to count the bytes as they
                                  // arrive.
                                  response.set_chunked_content_provider(
                                      "application/json", [body](size_t offset, httplib::DataSink &sink) {
                                          // The library calls the provider again with the offset
                                          // reached so far. At the end of the body, done() closes
                                          // the stream properly, so the client does not see a
                                          // broken transfer.
                                          if (offset >= size_t(body.size())) {
                                              sink.done();
                                              return true;
                                          }
                                          // Sends at most 64 KiB per call, so a body of a little
                                          // over 5 MiB takes 81 calls and the client can stop it
                                          // on the way.
                                          const size_t length =
                                              std::min<size_t>(64 * 1024, size_t(body.size()) - offset);
                                          return sink.write(body.constData() + offset, length);
                                      });
                              });
        } else {
            // Despite its name, fail sets any answer for the path, here an ordinary 200.
            fake.fail(QStringLiteral("GET"), c.path, FakeHostingServer::rawAnswer(200, body));
        }
        Error error;
        bool completed = false;
        const rx::Signal<rx::Unit> request = c.path == QLatin1String("user")
            ? client->fetchUserInfo().ignoreValues().asUnit()
            : client->fetchUserRepositories().ignoreValues().asUnit();
        // The timeout of 60 seconds only keeps a stuck transfer from hanging the test run.
        valuesOf(request.timeout(60), &error, &completed);
        EXPECT_EQ(completed, c.read) << c.what << ": " << error.localizedDescription().toStdString();
        if (!c.read) {
            EXPECT_EQ(error.code(), APIClientErrorServiceRequestFailed) << c.what;
            EXPECT_EQ(error.localizedDescription(), QStringLiteral("The server's answer is too large.")) << c.what;
            // The limit named must be that of this kind of request, so a user answer says 4 MiB
            // and a listing 32 MiB.
            EXPECT_TRUE(error.localizedFailureReason().contains(c.limit))
                << c.what << ": " << error.localizedFailureReason().toStdString();
        }
        fake.clearFailures();
    }
}

TEST_F(APIClientTest, ARequestEndsAtItsDeadlineHoweverSteadilyTheAnswerDrips)
{
    // Every kind of request has a deadline; a listing's pages have a longer one.
    EXPECT_EQ(client->requestWithMethod("GET", QStringLiteral("user")).deadline(), APIClient::answerDeadline);
    EXPECT_EQ(client->requestWithMethod("GET", QStringLiteral("user")).maximumBodySize(), APIClient::maximumAnswerSize);
    // listingRequest takes an ordinary request and gives it the longer deadline and the larger
    // size limit of a listing page.
    const APIRequest page = APIClient::listingRequest(client->requestWithMethod("GET", QStringLiteral("user/repos")));
    EXPECT_EQ(page.deadline(), APIClient::listingPageDeadline);
    EXPECT_EQ(page.maximumBodySize(), APIClient::maximumListingPageSize);
    EXPECT_GT(APIClient::listingPageDeadline, APIClient::answerDeadline);

    // One byte every 20 ms: the transfer never stalls, so only the deadline ends it.
    fake.http().route(QStringLiteral("GET"), FakeHostingServer::apiPrefix() + QStringLiteral("/user"),
                      [](const httplib::Request &, httplib::Response &response) {
                          response.set_chunked_content_provider(
                              "application/json", [](size_t offset, httplib::DataSink &sink) {
                                  // The first byte goes out at once, so the answer has begun
                                  // before the dripping starts.
                                  if (offset > 0)
                                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                  // An opening brace followed by spaces is the beginning of valid
                                  // JSON that never ends, so neither a parse error nor the end of
                                  // the body can finish the request.
                                  return sink.write(offset == 0 ? "{" : " ", 1);
                              });
                      });
    APIRequest dripped = client->requestWithMethod("GET", QStringLiteral("user"));
    // Shortened from the normal deadline to keep the test quick. About 20 bytes arrive in 400 ms
    // at this pace, far below any size limit.
    dripped.setDeadline(std::chrono::milliseconds(400));
    Error error;
    bool completed = true;
    // The outer timeout of 20 seconds is a safety net. If it fired, the error would not be the
    // client's own timeout, which the checks on the domains below would reveal.
    valuesOf(client->enqueueRequest(dripped, &APIUser::staticModelClass()).timeout(20), &error, &completed);
    EXPECT_FALSE(completed);
    EXPECT_EQ(error.domain(), APIClientErrorDomain);
    EXPECT_EQ(error.code(), APIClientErrorConnectionFailed);
    const Error underlying = error.underlyingError();
    EXPECT_EQ(underlying.domain(), URLErrorDomain) << "the request did not end by itself";
    EXPECT_EQ(underlying.code(), URLErrorTimedOut);
    // The reason names the deadline set on this request, not the default one.
    EXPECT_TRUE(error.localizedFailureReason().contains(QStringLiteral("400 ms")))
        << error.localizedFailureReason().toStdString();
}

// ---- Certificates

TEST(APIClientTLS, UntrustedCertificateIsRefusedUntilPinnedForItsHost)
{
    FakeHostingServer fake(FakeHostingServer::Transport::SelfSignedTLS);
    // The trust store is shared by the whole process, so pins left by another test could make this
    // certificate acceptable from the start.
    ServerTrustStore::shared().removeAll();
    const auto client = APIClient::unauthenticatedClient(APIServer::serverWithBaseURL(QUrl(fake.baseURL())));

    Error error;
    bool completed = true;
    client->fetchMetadata().toVector(&completed, &error);
    ASSERT_FALSE(completed);
    EXPECT_EQ(error.domain(), APIClientErrorDomain);
    EXPECT_EQ(error.code(), APIClientErrorSecureConnectionFailed);
    const Error underlying = error.underlyingError();
    EXPECT_EQ(underlying.domain(), URLErrorDomain);
    EXPECT_TRUE(isSecureConnectionURLErrorCode(underlying.code())) << underlying.code();
    EXPECT_EQ(underlying.code(), URLErrorServerCertificateUntrusted);
    // The error brings the rejected certificate and its host with it. This is what lets a caller
    // show the certificate to the user and pin it afterwards.
    const auto trust = underlying.userInfoValue(URLErrorFailingPeerTrustKey).value<ServerTrust>();
    ASSERT_FALSE(trust.isNull());
    EXPECT_EQ(trust.host(), QStringLiteral("127.0.0.1"));
    const auto fixtureCertificates = QSslCertificate::fromData(FakeHostingServer::certificatePEM());
    ASSERT_EQ(fixtureCertificates.size(), 1);
    // Compares with the certificate the server really uses, so the error must describe the peer
    // that was contacted.
    EXPECT_EQ(trust.fingerprint(), ServerTrust::fingerprintOfCertificate(fixtureCertificates[0]));
    EXPECT_TRUE(fake.requests().empty()) << "nothing is sent over a connection that is not trusted";

    // Pinned for another host or another certificate: still refused.
    ServerTrustStore::shared().pin(QStringLiteral("localhost"), trust.fingerprint());
    // The pin above has the right fingerprint under another host, this one the right host with
    // another fingerprint. Host and fingerprint must match in the same pin.
    ServerTrustStore::shared().pin(trust.host(), QString(64, u'0'));
    client->fetchMetadata().toVector(&completed, &error);
    EXPECT_FALSE(completed);
    EXPECT_EQ(error.code(), APIClientErrorSecureConnectionFailed);

    // Pins the host and certificate taken from the error. The client made before the pin has to
    // accept the connection now, without being rebuilt.
    ServerTrustStore::shared().pin(trust);
    const auto metadata = client->fetchMetadata().toVector(&completed, &error);
    EXPECT_TRUE(completed) << error.localizedDescription().toStdString();
    EXPECT_EQ(metadata.size(), 1u);
    // Of the three attempts only the last shows up: the two refused ones ended in the handshake,
    // before any request was sent.
    EXPECT_EQ(fake.requests().size(), 1u);

    // Leaves no pin behind for later tests in the same process.
    ServerTrustStore::shared().removeAll();
}

// A certificate the user trusted is still trusted at the next start: the pins live in a file of the
// user's own, which the next run's store reads.
TEST(APIClientTLS, APinnedCertificateIsStillTrustedAtTheNextStart)
{
    FakeHostingServer fake(FakeHostingServer::Transport::SelfSignedTLS);
    const QTemporaryDir folder;
    // The subfolder does not exist in the fresh temporary folder, so the store has to create it
    // before it can save.
    const QString file = folder.filePath(QStringLiteral("Vantrel for Mac/trustedCertificates.json"));
    ServerTrustStore::shared().removeAll();
    // From here on the shared store writes its changes to this file. It was emptied first, so no
    // earlier pins come along.
    ServerTrustStore::shared().keepInFile(file);
    const auto client = APIClient::unauthenticatedClient(APIServer::serverWithBaseURL(QUrl(fake.baseURL())));
    Error error;
    bool completed = true;
    client->fetchMetadata().toVector(&completed, &error);
    ASSERT_EQ(error.code(), APIClientErrorSecureConnectionFailed);
    // The first connection is made only to fail: its error is the source of the certificate to
    // pin.
    const auto trust = error.underlyingError().userInfoValue(URLErrorFailingPeerTrustKey).value<ServerTrust>();
    ServerTrustStore::shared().pin(trust);
    ServerTrustStore::shared().pin(QStringLiteral("other.example.com"), QString(64, u'a'));
    // Pinning and unpinning a second host checks that a removal reaches the file too, not only
    // additions.
    ServerTrustStore::shared().unpin(QStringLiteral("other.example.com"), QString(64, u'a'));
    // Saving does not have to be finished when pin returns, so the file is examined only after
    // this wait.
    ServerTrustStore::shared().waitUntilSaved();

    QFileInfo saved(file);
    ASSERT_TRUE(saved.exists());
    // Masks out the permissions of group and others and expects none of them to remain set; the
    // owner's bits are not looked at.
    EXPECT_EQ(
        saved.permissions()
            & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
        QFileDevice::Permissions())
        << "readable by the user alone";
    // Hidden files are listed as well, because a temporary file used for saving could have a name
    // starting with a dot.
    EXPECT_EQ(QDir(saved.absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList{saved.fileName()})
        << "no temporary file is left";

    // The next start: a store of its own, reading the same file, and the same answer as before.
    ServerTrustStore nextStart;
    nextStart.keepInFile(file);
    EXPECT_TRUE(nextStart.isPinned(trust.host(), trust.certificate()));
    EXPECT_FALSE(nextStart.isPinned(QStringLiteral("other.example.com"), QString(64, u'a')))
        << "unpinned stays unpinned";
    EXPECT_FALSE(nextStart.isPinned(QStringLiteral("localhost"), trust.certificate())) << "only for its host";

    // After the removal the store is pointed away from the file and back to it, which checks that
    // the pins do not return when the file is taken up again.
    ServerTrustStore::shared().removeAll();
    ServerTrustStore::shared().keepInFile(QString());
    ServerTrustStore::shared().keepInFile(file);
    EXPECT_FALSE(ServerTrustStore::shared().isPinned(trust.host(), trust.certificate())) << "removed for good";
    // The temporary folder is deleted when the test ends, so the shared store must not go on using
    // a file inside it.
    ServerTrustStore::shared().keepInFile(QString());
}

TEST(APIClientTLS, AnUnreadableTrustFileHoldsNoPins)
{
    const QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("trustedCertificates.json"));
    // The first text is not JSON at all. The second is well formed, but one entry has a
    // fingerprint that is too short and the other has no host.
    const std::pair<QByteArray, const char *> contents[] = {
        {"not json", "text"},
        {R"({"trustedCertificates":[{"host":"h","fingerprint":"short"},{"fingerprint":")" + QByteArray(64, 'a')
             + R"("}]})",
         "entries without a valid fingerprint or host"},
    };
    for (const auto &[text, what] : contents) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
        // Closing flushes the text to disk before the store opens the same file.
        out.close();
        ServerTrustStore store;
        store.keepInFile(file);
        // These two lookups ask for exactly what the bad entries contain, so they would succeed if
        // the store took entries over unchecked.
        EXPECT_FALSE(store.isPinned(QStringLiteral("h"), QStringLiteral("short"))) << what;
        EXPECT_FALSE(store.isPinned(QString(), QString(64, u'a'))) << what;
        // A file that could not be used must not block the store: a new pin is accepted and saved
        // over it.
        store.pin(QStringLiteral("h"), QString(64, u'b'));
        store.waitUntilSaved();
        // Read back by yet another store, so the pin must have come from the file and not from
        // memory.
        ServerTrustStore reread;
        reread.keepInFile(file);
        EXPECT_TRUE(reread.isPinned(QStringLiteral("h"), QString(64, u'b'))) << "the next change replaces the file";
    }
}
