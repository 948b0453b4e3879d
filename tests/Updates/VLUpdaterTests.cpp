/*
 * Runs the update checker against a real local https server and compares what a check returns,
 * what it leaves behind and what was sent. A test routes an answer on a FeedServer, builds an
 * updater on testEnvironment() whose request points there, and runs the check command through
 * valuesOf() or checkOnce(). The server records its requests, so a test can also prove that
 * nothing was sent. Certificate pins live in a store shared by the whole process, so a FeedServer
 * has to stay alive for as long as checks run against it. The tests of request building need no
 * server.
 */
#include "Updates/VLUpdater.h"

#include "Updates/VLAboutViewModel.h"

#include "FakeHostingServer.h"
#include "HTTPSession.h"
#include "ServerTrust.h"
#include "ServerTrustStore.h"
#include "SignalValues.h"
#include "TestHttpServer.h"
#include "URLError.h"
#include "Waiting.h"

#include <QSslCertificate>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>

namespace {

// Used both to route answers and to build addresses, so the two cannot drift apart.
const QString feedPath = QStringLiteral("/api/mac/latest");

// The feed served over https by a real local server whose certificate is pinned for the test.
class FeedServer {
public:
    FeedServer()
        : server(TestHttpServer::TlsIdentity{FakeHostingServer::certificatePath(), FakeHostingServer::privateKeyPath()})
    {
        // value(0) gives a null certificate instead of reading out of range if the PEM text holds
        // none.
        const auto certificates = QSslCertificate::fromData(FakeHostingServer::certificatePEM());
        // The pin names the host without a port. Servers alive at the same time therefore write
        // the same entry, with the same fingerprint, because they share one certificate.
        ServerTrustStore::shared().pin(QStringLiteral("127.0.0.1"),
                                       ServerTrust::fingerprintOfCertificate(certificates.value(0)));
    }
    // Clears every pin, not just the one set here. With several servers alive, the first one
    // destroyed takes the pin away from the others, so no check may follow it.
    ~FeedServer() { ServerTrustStore::shared().removeAll(); }

    // Can be called again on a live server to change the answer, as the test with two checks in a
    // row does.
    void answer(int status, const QByteArray &body)
    {
        // The status and body are captured by value because the handler runs later, on a thread of
        // the server, when the caller's temporaries are gone.
        server.route(QStringLiteral("GET"), feedPath,
                     [status, body](const httplib::Request &, httplib::Response &response) {
                         response.status = status;
                         // An empty body sets no content type either, which is how a 204 is
                         // answered.
                         if (!body.isEmpty())
                             response.set_content(body.toStdString(), "application/json");
                     });
    }
    // The default query names version 1.0, the same version testEnvironment() reports as running.
    QString feedAddress(const QString &query = QStringLiteral("version=1.0")) const
    {
        return server.baseUrl() + feedPath + u'?' + query;
    }

    // Public so that tests can read the recorded requests and route answers that answer() cannot
    // express, such as a chunked one.
    TestHttpServer server;
};

// Copies share one list, so URLs recorded through the copy inside an environment are visible to
// the test that holds the original.
struct Opened {
    std::shared_ptr<std::vector<QUrl>> urls = std::make_shared<std::vector<QUrl>>();
};

// Keeps the standard environment except for what would make a test depend on time, the installed
// version or the desktop. The immediate scheduler runs scheduled work in place; a test of timing
// passes its own.
VLUpdater::Environment testEnvironment(const Opened &opened = {},
                                       rx::SchedulerPtr scheduler = rx::Scheduler::immediate())
{
    VLUpdater::Environment environment = VLUpdater::standardEnvironment();
    environment.scheduler = std::move(scheduler);
    // Feed versions are compared with this one: 1.2 counts as newer, while 1.0 and 0.9.9 do not.
    environment.runningVersion = QStringLiteral("1.0");
    // Holds the shared list itself, so it stays valid when the Opened passed in was only the
    // default temporary. Returning true reports the link as opened.
    environment.openURL = [urls = opened.urls](const QUrl &url) {
        urls->push_back(url);
        return true;
    };
    return environment;
}

// A null result stands both for a feed with nothing newer and for a failed check; only the error
// tells them apart.
VLUpdatePtr checkOnce(const std::shared_ptr<VLUpdater> &updater, Error *error = nullptr)
{
    const std::vector<VLUpdatePtr> values = valuesOf(updater->checkForUpdatesCommand().execute(), error);
    return values.empty() ? nullptr : values.front();
}

}  // namespace

// ---- The feed request

TEST(VLUpdateRequest, QueryKeysInOrder)
{
    // Whole addresses are compared, so the order of the keys counts: version, then os_version,
    // then username. Every case passes 2.4.1 as the version, yet it appears only with the default
    // feed. In the login "a&b=c d" the & becomes %26 and the = becomes %3D, so that neither can
    // start another key or value.
    struct Case {
        const char *name;
        QString login;
        QString feedAddress;  // empty: the default feed
        QString expectedURL;
    };
    // Passed in rather than read from the system, so the expected addresses hold on every machine.
    const QString os = QStringLiteral("12");
    // clang-format off
    const Case cases[] = {
        {"default feed, signed in", QStringLiteral("alice"), QString(),
         QStringLiteral("https://vantrel.com/api/mac/latest?version=2.4.1&os_version=12&username=alice")},
        {"default feed, nobody signed in", QString(), QString(),
         QStringLiteral("https://vantrel.com/api/mac/latest?version=2.4.1&os_version=12")},
        {"an overriding address keeps its own query and gets no version",
         QStringLiteral("alice"), QStringLiteral("https://feed.example.com/latest?channel=beta"),
         QStringLiteral("https://feed.example.com/latest?channel=beta&os_version=12&username=alice")},
        {"an overriding address without a query", QString(), QStringLiteral("https://feed.example.com/latest"),
         QStringLiteral("https://feed.example.com/latest?os_version=12")},
        {"a login is encoded whole", QStringLiteral("a&b=c d"), QString(),
         QStringLiteral("https://vantrel.com/api/mac/latest?version=2.4.1&os_version=12&username=a%26b%3Dc%20d")},
        {"the login never goes to a feed that is not https", QStringLiteral("alice"),
         QStringLiteral("http://feed.example.com/latest"),
         QStringLiteral("http://feed.example.com/latest?os_version=12")},
    };
    // clang-format on
    for (const Case &c : cases) {
        const APIRequest request =
            VLUpdater::updateRequestWithUsername(c.login, c.feedAddress, QStringLiteral("2.4.1"), os);
        EXPECT_EQ(request.method(), QByteArray("GET")) << c.name;
        // The fully encoded form shows the escapes as they are sent; a prettier form could turn
        // %20 back into a space and hide a mistake.
        EXPECT_EQ(request.url().toString(QUrl::FullyEncoded), c.expectedURL) << c.name;
    }
    // The default address already carries its version, which is why an overriding address ends up
    // without one.
    EXPECT_EQ(VLUpdater::defaultUpdateURLString(QStringLiteral("2.4.1")),
              QStringLiteral("https://vantrel.com/api/mac/latest?version=2.4.1"));
}

// ---- Checks against the feed

TEST(VLUpdaterCheck, OnlyAReleaseRecordSaysWhetherTheVersionIsTheLatest)
{
    // What About says after one check of the feed's answer: only a release record, or 204, may
    // say the running version is the latest; every other answer leaves it unknown.
    enum Outcome { Latest, Newer, Failed };
    // Status and body go to the server unchanged. The outcome decides three things below: the text
    // in About, whether there is an error and whether an update is available.
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        Outcome outcome;
    };
    // Wraps one release six times, giving seven levels. Every level is a valid record with version
    // 0.5, older than the running 1.0, so without the depth the outcome would be Latest.
    const QByteArray tooDeep = [] {
        QByteArray release = R"({"version": "0.5"})";
        for (int level = 0; level < 6; ++level)
            release = R"({"version": "0.5", "intermediary": [)" + release + "]}";
        return release;
    }();
    // The brackets balance, so the text is well formed and only its depth sets it apart from the
    // short arrays in the table.
    const QByteArray nestedArrays = QByteArray(2000, '[') + QByteArray(2000, ']');
    // clang-format off
    const Case cases[] = {
        {"a newer release", 200, R"({"version": "1.2", "name": "Spring", "notes": "•[fixed] A crash"})", Newer},
        {"nothing newer", 204, {}, Latest},
        {"the running version", 200, R"({"version": "1.0"})", Latest},
        {"an older version", 200, R"({"version": "0.9.9"})", Latest},
        {"a release with intermediary ones", 200,
         R"({"version": "1.0", "intermediary": [{"version": "0.9"}]})", Latest},
        {"a captive portal's page", 200, "<!doctype html><html><body>Sign in to the Wi-Fi</body></html>", Failed},
        {"an empty answer", 200, {}, Failed},
        {"an empty object", 200, "{}", Failed},
        {"an empty array", 200, "[]", Failed},
        {"an array", 200, R"([1, 2, 3])", Failed},
        {"null", 200, "null", Failed},
        {"a string", 200, R"("1.2")", Failed},
        {"a number", 200, "42", Failed},
        {"XML", 200, R"(<?xml version="1.0"?><release><version>9.0</version></release>)", Failed},
        {"cut off", 200, R"({"version": "1.2")", Failed},
        {"a version that is a number", 200, R"({"version": 2})", Failed},
        {"notes that are a list", 200, R"({"version": "1.2", "notes": ["x"]})", Failed},
        {"a name that is an object", 200, R"({"version": "1.0", "name": {}})", Failed},
        {"intermediary releases that are no list", 200, R"({"version": "1.0", "intermediary": "0.9"})", Failed},
        {"intermediary releases nested too deep", 200, tooDeep, Failed},
        {"arrays nested too deep to read", 200, nestedArrays, Failed},
        {"no version", 200, R"({"name": "Mystery"})", Failed},
        {"an empty version", 200, R"({"version": ""})", Failed},
        {"a version that is a word", 200, R"({"version": "banana"})", Failed},
        {"a version with a suffix", 200, R"({"version": "1.2beta"})", Failed},
        {"a version with a prefix", 200, R"({"version": "v1.2"})", Failed},
        {"a negative version", 200, R"({"version": "-1"})", Failed},
        {"a version with an empty part", 200, R"({"version": "1..2"})", Failed},
        {"a version too large to compare", 200, R"({"version": "99999999999999999999"})", Failed},
        {"a server error", 500, R"({"message": "down"})", Failed},
        {"no feed here", 404, {}, Failed},
    };
    // clang-format on
    const QString latest = QStringLiteral("You have the latest version.");
    const QString newer = QStringLiteral("An update is available from your package manager or its release page.");
    const QString failed = QStringLiteral("Could not check for updates.");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case keeps the count of requests at one and the updater free of
        // earlier results.
        FeedServer feed;
        feed.answer(c.status, c.body);
        const auto updater = VLUpdater::create(APIRequest("GET", QUrl(feed.feedAddress())), testEnvironment());
        // Has to exist before the check runs, because it learns of a failure from an error sent
        // while it is listening.
        const auto about = VLAboutViewModel::create(
            VLAboutViewModel::inputsForUpdater(updater, QStringLiteral("1.0"), QStringLiteral("1.0")));
        Error error;
        const std::vector<VLUpdatePtr> found = valuesOf(updater->checkForUpdatesCommand().execute(), &error);
        // A failed check reaches About through the command's errors, just after the check ended.
        if (!error.isNull()) {
            // Only a failure needs the wait; after a successful check the text is read at once.
            EXPECT_TRUE(waitUntil([&] { return about->statusText().get() == failed; }));
        }
        const QString expected = c.outcome == Latest ? latest : c.outcome == Newer ? newer : failed;
        EXPECT_EQ(about->statusText().get(), expected) << error.localizedDescription().toStdString();
        EXPECT_EQ(error.isNull(), c.outcome != Failed);
        // A feed that names version 1.0 or 0.9.9 succeeds without an error but must not offer an
        // update.
        EXPECT_EQ(bool(updater->availableUpdate().get()), c.outcome == Newer);
        // Asserted rather than expected, because the next lines index the first request.
        ASSERT_EQ(feed.server.requests().size(), 1u);
        EXPECT_EQ(feed.server.requests()[0].query, QStringLiteral("version=1.0"));
        EXPECT_EQ(feed.server.requests()[0].headers.value(QStringLiteral("accept")),
                  QStringLiteral("application/json"));
    }
}

// A failure has to show in three places: the result of the execution, the command's errors and an
// available update that stays null. The notes alone exceed the size limit by ten bytes, so both
// huge answers are over it whatever the rest of the record adds.
TEST(VLUpdaterCheck, FailuresLeaveNoUpdate)
{
    // A huge answer is cut off, whether its length is announced or not.
    const QByteArray huge =
        "{\"version\": \"9.0\", \"notes\": \"" + QByteArray(VLUpdater::maximumFeedSize + 10, 'x') + "\"}";
    FeedServer announced;
    // set_content() sends the length in a header, so the client can know the size before the body
    // arrives.
    announced.answer(200, huge);
    FeedServer streamed;
    streamed.server.route(
        QStringLiteral("GET"), feedPath, [huge](const httplib::Request &, httplib::Response &response) {
            // A chunked answer has no length header, so the excess shows only as the bytes come
            // in. The provider is called again with a growing offset until it calls done().
            response.set_chunked_content_provider("application/json", [huge](size_t offset, httplib::DataSink &sink) {
                // Checked first, since the subtraction below is unsigned and would wrap around
                // past the end.
                if (offset >= size_t(huge.size())) {
                    sink.done();
                    return true;
                }
                // Sends pieces of 64 KiB and then whatever remains. A failed write, as when the
                // client hangs up early, returns false and ends the transfer.
                const size_t length = std::min<size_t>(64 * 1024, size_t(huge.size()) - offset);
                return sink.write(huge.constData() + offset, length);
            });
        });
    FeedServer failing;
    failing.answer(500, R"({"message": "down"})");
    // This feed offers a valid 9.0, so a failed check can only come from the scheme of its
    // address.
    TestHttpServer plain;
    plain.routeJson(QStringLiteral("GET"), feedPath, 200, R"({"version": "9.0"})");

    struct Case {
        const char *name;
        QString address;
        QString domain;
        int code;
    };
    // An oversized answer fails with a loading error; a bad status or an insecure address fails
    // with the updater's own error domain.
    const Case cases[] = {
        {"announced huge answer", announced.feedAddress(), URLErrorDomain, URLErrorDataLengthExceedsMaximum},
        {"streamed huge answer", streamed.feedAddress(), URLErrorDomain, URLErrorDataLengthExceedsMaximum},
        {"server error", failing.feedAddress(), VLUpdaterErrorDomain, VLUpdaterErrorBadAnswer},
        {"plain http", plain.baseUrl() + feedPath + QStringLiteral("?username=alice"), VLUpdaterErrorDomain,
         VLUpdaterErrorInsecureFeed},
        {"not a web address", QStringLiteral("file:///etc/passwd"), VLUpdaterErrorDomain, VLUpdaterErrorInsecureFeed},
    };
    for (const Case &c : cases) {
        const auto updater = VLUpdater::create(APIRequest("GET", QUrl(c.address)), testEnvironment());
        // The command's errors arrive on the thread that failed the check, just after its result.
        const auto errors = std::make_shared<std::atomic<int>>(0);
        // Subscribed before the check starts, so that no error is missed. The counter is atomic
        // because another thread may raise it, and shared so that the callback never refers to a
        // dead local.
        const rx::Disposable counting =
            updater->checkForUpdatesCommand().errors().subscribeNext([errors](const Error &) { ++*errors; });
        Error error;
        EXPECT_FALSE(checkOnce(updater, &error)) << c.name;
        EXPECT_EQ(error.domain(), c.domain) << c.name;
        EXPECT_EQ(error.code(), c.code) << c.name << ": " << error.localizedDescription().toStdString();
        EXPECT_TRUE(waitUntil([errors] { return *errors == 1; }))
            << c.name << ": the owner hears of it on the command's errors";
        // Comes after the wait; disposing earlier could drop the error that is still on its way.
        counting.dispose();
        EXPECT_FALSE(updater->availableUpdate().get()) << c.name;
    }
    // The plain address carries a username, so an empty list shows that it was refused before
    // sending.
    EXPECT_TRUE(plain.requests().empty()) << "nothing, and no login, goes to a feed that is not https";
}

// The result of a check and the remembered update are separate: the second check yields nothing,
// while availableUpdate() still holds 1.2.
TEST(VLUpdaterCheck, AFoundUpdateStaysWhenALaterCheckFindsNone)
{
    FeedServer feed;
    feed.answer(200, R"({"version": "1.2"})");
    const auto updater = VLUpdater::create(APIRequest("GET", QUrl(feed.feedAddress())), testEnvironment());
    ASSERT_TRUE(checkOnce(updater));
    feed.answer(204, {});
    EXPECT_FALSE(checkOnce(updater));
    // Asserted because the next line dereferences it.
    ASSERT_TRUE(updater->availableUpdate().get());
    EXPECT_EQ(updater->availableUpdate().get()->version(), QStringLiteral("1.2"));
}

TEST(VLUpdaterCheck, AReplacedRequestIsTheOneSent)
{
    FeedServer feed;
    feed.answer(204, {});
    const auto updater = VLUpdater::create(APIRequest("GET", QUrl(feed.feedAddress())), testEnvironment());
    // The address has its own query, so version=1.0 comes from there and not from the version
    // argument. The request given at creation would have sent that key alone, which is how the
    // query below tells the two apart.
    updater->setUpdateRequest(VLUpdater::updateRequestWithUsername(QStringLiteral("alice"), feed.feedAddress(),
                                                                   QStringLiteral("1.0"), QStringLiteral("12")));
    checkOnce(updater);
    ASSERT_EQ(feed.server.requests().size(), 1u);
    EXPECT_EQ(feed.server.requests()[0].query, QStringLiteral("version=1.0&os_version=12&username=alice"));
}

// The clock is simulated but the requests are real, so the test moves the one by hand and waits
// for the other.
TEST(VLUpdaterCheck, AutomaticChecksRunAtTheInterval)
{
    FeedServer feed;
    feed.answer(204, {});
    const auto scheduler = std::make_shared<rx::TestScheduler>();
    const auto updater = VLUpdater::create(APIRequest("GET", QUrl(feed.feedAddress())), testEnvironment({}, scheduler));
    updater->startAutomaticChecks();
    // One unit short of the interval nothing may have been sent, which also shows that starting
    // does not check at once.
    scheduler->advanceBy(VLUpdater::automaticCheckInterval - 1);
    EXPECT_TRUE(feed.server.requests().empty());
    scheduler->advanceBy(1);
    // The request travels over a socket, so it arrives a little after the clock has moved.
    ASSERT_TRUE(waitUntil([&] { return feed.server.requests().size() == 1; }));
    ASSERT_TRUE(waitUntil([&] {
        // Advancing by zero runs the work that is due without moving the clock. Repeating it gives
        // work posted by the finished request its turn, so the command can end before the next
        // interval is due.
        scheduler->advanceBy(0);
        return !updater->checkForUpdatesCommand().isExecuting();
    }));
    scheduler->advanceBy(VLUpdater::automaticCheckInterval);
    ASSERT_TRUE(waitUntil([&] { return feed.server.requests().size() == 2; }));
}

// ---- The release page

TEST(VLUpdaterReleasePage, OpensOnlyWebPages)
{
    // The page is pasted into the record as it stands, so strings bring their own quotes and null
    // stays bare.
    struct Case {
        const char *name;
        QByteArray page;  // JSON value of "url"
        bool opens;
    };
    // The script case needs the x delimiter because its text contains a parenthesis followed by a
    // quote, which would end a plain raw string.
    const Case cases[] = {
        {"https", R"("https://vantrel.com/releases/1.2")", true},
        {"http", R"("http://vantrel.com/releases/1.2")", true},
        {"no page: the product's page", "null", true},
        {"a local file", R"("file:///usr/bin/true")", false},
        {"a script", R"x("javascript:alert(1)")x", false},
        {"the program's own scheme", R"("vantrel-mac://openRepo/tmp")", false},
    };
    for (const Case &c : cases) {
        FeedServer feed;
        feed.answer(200, R"({"version": "1.2", "url": )" + c.page + "}");
        Opened opened;
        const auto updater = VLUpdater::create(APIRequest("GET", QUrl(feed.feedAddress())), testEnvironment(opened));
        Error error;
        // Without a check there is no update to take a page from, so this fails in every case,
        // whatever the feed offers.
        valuesOf(updater->openReleasePage(), &error);
        EXPECT_EQ(error.code(), VLUpdaterErrorNoUpdate) << c.name << ": nothing to open before a check";
        ASSERT_TRUE(checkOnce(updater)) << c.name;
        // Cleared so that the error of the first attempt cannot be mistaken for one of the second.
        error = Error();
        valuesOf(updater->openReleasePage(), &error);
        EXPECT_EQ(error.isNull(), c.opens) << c.name;
        // A refused link must not even reach openURL, so the list stays empty.
        EXPECT_EQ(opened.urls->size(), c.opens ? 1u : 0u) << c.name;
        if (!c.opens) {
            EXPECT_EQ(error.code(), VLUpdaterErrorUnsafeLink) << c.name;
        }
    }
}
