/*
 * Tests text completion from both ends: the engine that turns a text and a selection into requests
 * and delivers lists, and the data sources that answer for users and issues. The engine tests use
 * a recording provider on a test clock, so an answer arrives only when a test advances that clock,
 * and queries and deliveries are compared as plain lists. The other tests ask a data source
 * directly through completionTexts, over a cache that is seeded in memory or filled from a fake
 * hosting server. Replies of that server come in real time, so those tests wait for a condition
 * instead of only moving the clock.
 */
#include "APIUser.h"
#include "Accounts/VLClient.h"
#include "Accounts/VLIssuesCache.h"
#include "Accounts/VLVantrelUserCache.h"
#include "Changes/VLAutocompleteTextViewUsernameDataSource.h"
#include "Changes/VLAutocompleteViewModel.h"
#include "Changes/VLEmojiAutocompleteDataSource.h"
#include "Changes/VLIssueAutocompleteDataSource.h"
#include "FakeHostingServer.h"
#include "StandardErrorCapture.h"
#include "TempDir.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <optional>

namespace {

using Completions = VLAutocompleteViewModel::Completions;

// A provider with a given pattern that records each query and answers after a delay on the test
// clock with one item per name given for the query (or fails while told to).
class RecordingDataSource : public VLAutocompleteDataSource {
public:
    RecordingDataSource(QString pattern, std::shared_ptr<rx::TestScheduler> clock)
        : trigger(std::move(pattern)), clock(std::move(clock))
    {}
    QString regexPattern() const override { return trigger; }
    QString cellViewClass() const override { return QStringLiteral("VLAutocompleteUserTableCellView"); }
    // The query is recorded at the call and not when the answer comes, so queries also shows
    // requests whose answers the engine later drops.
    rx::Signal<VLAutocompleteItem> completionsForString(const QString &query) const override
    {
        queries << query;
        // Each failure uses up one count and comes without the delay, so a test sets how many
        // requests in a row fail before answers resume.
        if (failuresLeft > 0) {
            --failuresLeft;
            return rx::Signal<VLAutocompleteItem>::error(Error(QStringLiteral("Test"), 1));
        }
        std::vector<VLAutocompleteItem> items;
        // A query without an entry in answers gives an empty list here, so the request succeeds
        // with no items instead of failing.
        for (const QString &name : answers.value(query))
            items.emplace_back(QVariant(name), QStringLiteral("@") + name);
        // The delay keeps the request open until the test moves the clock by at least 1, which
        // gives a later query the chance to supersede it.
        return rx::Signal<VLAutocompleteItem>::fromValues(items).delay(1, clock);
    }

    const QString trigger;
    const std::shared_ptr<rx::TestScheduler> clock;
    QMap<QString, QStringList> answers;
    // Mutable, like failuresLeft, because completionsForString is const and still has to keep its
    // records.
    mutable QStringList queries;
    mutable int failuresLeft = 0;
};

// An engine with three providers that carry the real user, issue and emoji patterns but made-up
// answers. Only the user provider is kept in a member; the other two have no answers and are there
// so that their patterns take part in finding tokens.
class VLAutocompleteEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        users = std::make_shared<RecordingDataSource>(VLAutocompleteTextViewUsernameDataSource::pattern(), clock);
        ASSERT_TRUE(engine.addAutocompleteDataSource(users));
        ASSERT_TRUE(engine.addAutocompleteDataSource(
            std::make_shared<RecordingDataSource>(VLIssueAutocompleteDataSource::pattern(), clock)));
        ASSERT_TRUE(engine.addAutocompleteDataSource(
            std::make_shared<RecordingDataSource>(VLEmojiAutocompleteDataSource::pattern(), clock)));
        // Subscribed before a test enters text, so delivered holds every delivery from the first
        // one on, in order.
        subscription =
            engine.completions().subscribeNext([this](const Completions &value) { delivered.push_back(value); });
    }
    // The callback writes to delivered through this, so it is cut off before the fixture's members
    // are destroyed.
    void TearDown() override { subscription.dispose(); }

    // The texts of the delivered items, per delivery ("-" for a delivery that closes the list).
    QStringList deliveries() const
    {
        QStringList out;
        for (const Completions &value : delivered) {
            QStringList texts;
            for (const VLAutocompleteItem &item : value.items)
                texts << item.autocompleteString();
            // The token decides and not the number of items: a delivery with a token and no items
            // gives an empty string, one without a token gives "-".
            out << (value.token ? texts.join(u',') : QStringLiteral("-"));
        }
        return out;
    }

    // Declared before engine, whose initializer takes the clock; members are initialized in the
    // order of their declaration.
    std::shared_ptr<rx::TestScheduler> clock = std::make_shared<rx::TestScheduler>();
    VLAutocompleteViewModel engine{clock};
    std::shared_ptr<RecordingDataSource> users;
    std::vector<Completions> delivered;
    rx::Disposable subscription;
};

TEST_F(VLAutocompleteEngineTest, TheSelectionActivatesTheTokenBeforeTheCaretOrUnderTheSelection)
{
    // A length of 0 is a caret, otherwise the selection covers start up to, but not including,
    // start + length. In "@jo x" the token covers 0 to 3: the selection 1, 3 ends at 4 and shares
    // the characters 1 and 2 with it, while 3, 2 begins where the token ends and shares none.
    struct Case {
        const char *text;
        qsizetype start, length;
        std::optional<std::pair<qsizetype, qsizetype>> token;  // location, length
        const char *why;
    };
    using T = std::pair<qsizetype, qsizetype>;
    // clang-format off
    const Case cases[] = {
        {"@",          0, 0, std::nullopt, "the caret at 0 activates nothing, even on a token there"},
        {"@",          1, 0, T{0, 1},      "an @ at the start is a token of length 1"},
        {"hi @jo",     6, 0, T{3, 3},      "after a space"},
        {"hi\n@JO",    6, 0, T{3, 3},      "after a line break, in upper case"},
        {"hi@jo",      5, 0, std::nullopt, "an @ after a letter is no token"},
        {"a\t@jo",     5, 0, std::nullopt, "an @ after a tab is no token"},
        {"(@jo",       4, 0, std::nullopt, "an @ after punctuation is no token"},
        {"@jo x",      3, 0, T{0, 3},      "directly after the token"},
        {"@jo x",      4, 0, std::nullopt, "after the token's space"},
        {"@jo x",      1, 3, T{0, 3},      "a selection that overlaps the token"},
        {"@jo x",      3, 2, std::nullopt, "a selection that only touches the token's end"},
        {"#12",        3, 0, T{0, 3},      "an issue number"},
        {":",          1, 0, T{0, 1},      "a colon alone is a token"},
        {"ok :+1",     6, 0, T{3, 3},      "a colon, a plus sign and a digit"},
        {"ok :_x",     6, 0, std::nullopt, "an emoji word does not begin with an underscore"},
    };
    // clang-format on
    for (const Case &c : cases) {
        // The rows are plain ASCII, so an offset counted in the C string is the same offset in the
        // QString.
        const QString text = QString::fromUtf8(c.text);
        const auto token = VLAutocompleteViewModel::tokenForSelection(engine.tokenize(text), c.start, c.length);
        // Fatal, because the comparison below reads c.token, which may only be done when both
        // sides have a token.
        ASSERT_EQ(token.has_value(), c.token.has_value()) << c.why;
        if (token) {
            EXPECT_EQ(std::make_pair(token->location, token->length), *c.token) << c.why;
        }
    }
}

TEST_F(VLAutocompleteEngineTest, AsksOncePerDistinctTokenAndDeliversOnlyTheLatestAnswer)
{
    users->answers = {{QStringLiteral("j"), {QStringLiteral("jane")}},
                      {QStringLiteral("jo"), {QStringLiteral("john")}}};
    // Four changes make two queries: "@j" asks for "j" and "@jo" for "jo". The two caret moves
    // after that stay in the same token of the same text and ask nothing.
    engine.textOrSelectionChanged(QStringLiteral("@j"), 2, 0);
    engine.textOrSelectionChanged(QStringLiteral("@jo"), 3, 0);
    engine.textOrSelectionChanged(QStringLiteral("@jo"), 2, 0);  // the caret moves inside the token
    engine.textOrSelectionChanged(QStringLiteral("@jo"), 3, 0);
    EXPECT_EQ(users->queries, (QStringList{QStringLiteral("j"), QStringLiteral("jo")}));
    EXPECT_TRUE(delivered.empty()) << "answers arrive through the delivery scheduler, never at once";

    // Moving by 5 passes the delay of both requests, so a missing "@jane" means that its answer
    // was dropped and not that it is still on its way.
    clock->advanceBy(5);
    EXPECT_EQ(deliveries(), QStringList{QStringLiteral("@john")}) << "the superseded request delivers nothing";
    ASSERT_TRUE(delivered.back().token.has_value());
    EXPECT_EQ(delivered.back().token->location, 0);
    EXPECT_EQ(delivered.back().token->length, 3);

    // The caret at 4 stands behind the space, outside the token that covers 0 to 3. The closing
    // delivery needs no provider, which is why the count of queries stays at 2 below.
    engine.textOrSelectionChanged(QStringLiteral("@jo "), 4, 0);
    clock->advanceBy(5);
    EXPECT_EQ(deliveries(), (QStringList{QStringLiteral("@john"), QStringLiteral("-")}))
        << "leaving the token closes the list";
    EXPECT_EQ(users->queries.size(), 2);
}

TEST_F(VLAutocompleteEngineTest, AFailedRequestClosesTheListAndTheNextTokenAsksAgain)
{
    StandardErrorCapture log;
    // One failure only: the query "j" uses it up, and the later query "jo" is answered normally.
    users->failuresLeft = 1;
    users->answers = {{QStringLiteral("jo"), {QStringLiteral("john")}}};
    engine.textOrSelectionChanged(QStringLiteral("@j"), 2, 0);
    clock->advanceBy(5);
    // A failure must still deliver something, a value without a token, or a list that is already
    // open would stay on screen.
    EXPECT_EQ(deliveries(), QStringList{QStringLiteral("-")});
    EXPECT_TRUE(log.text().contains(QStringLiteral("Completion request failed"))) << log.text().toStdString();

    engine.textOrSelectionChanged(QStringLiteral("@jo"), 3, 0);
    clock->advanceBy(5);
    EXPECT_EQ(deliveries(), (QStringList{QStringLiteral("-"), QStringLiteral("@john")}))
        << "completion goes on after a failed request";
}

TEST_F(VLAutocompleteEngineTest, AProviderWhosePatternDoesNotCompileIsSkippedWithOneLogLine)
{
    StandardErrorCapture log;
    // The character class and the last group are never closed, so the expression cannot compile.
    const auto broken = std::make_shared<RecordingDataSource>(QStringLiteral("(\\A| )(!)([a-z"), clock);
    EXPECT_FALSE(engine.addAutocompleteDataSource(broken));
    // The three providers of SetUp remain; the refused one must not take a place among them.
    EXPECT_EQ(engine.dataSourceCount(), 3);
    EXPECT_EQ(log.text().count(QStringLiteral("Failed to initialise regex")), 1) << log.text().toStdString();

    users->answers = {{QStringLiteral("j"), {QStringLiteral("jane")}}};
    // The text also holds "!a", the kind of word the refused pattern begins to describe, yet only
    // the user token at 3 with length 2 gets an answer.
    engine.textOrSelectionChanged(QStringLiteral("!a @j"), 5, 0);
    clock->advanceBy(5);
    EXPECT_EQ(deliveries(), QStringList{QStringLiteral("@jane")});
}

// ---- Users

APIUserPtr serviceUser(const QString &login, const QString &name, const APIServer &server)
{
    // Static, so users made by different tests in one run still get different IDs.
    static int nextID = 1;
    auto user = std::make_shared<APIUser>();
    user->setObjectID(QString::number(nextID++));
    user->setLogin(login);
    user->setName(name);
    user->setEmail(login + QStringLiteral("@example.com"));
    user->setServer(server);
    return user;
}

// Owner and name are fixed because the user tests vary only the server, by which the data source
// chooses its users.
APIRepositoryPtr hostedOn(const APIServer &server)
{
    auto repository = std::make_shared<APIRepository>();
    repository->setServer(server);
    repository->setOwnerLogin(QStringLiteral("octo"));
    repository->setName(QStringLiteral("repo"));
    return repository;
}

QStringList completionTexts(const VLAutocompleteDataSource &dataSource, const QString &query)
{
    // Collects the complete answer before returning. A failed request is reported as a non-fatal
    // test failure, so the caller's comparison still runs and shows what texts there were.
    Error error;
    bool success = false;
    const std::vector<VLAutocompleteItem> items = dataSource.completionsForString(query).toVector(&success, &error);
    EXPECT_TRUE(success) << error.localizedDescription().toStdString();
    QStringList texts;
    for (const VLAutocompleteItem &item : items)
        texts << item.autocompleteString();
    return texts;
}

TEST(VLAutocompleteUsernames, OffersNamedUsersOfTheServerPrefixMatchesFirstInFileBrowserOrder)
{
    const APIServer server = APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://vantrel.example")));
    const APIServer other = APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://other.example")));
    // Each seed can break one rule: "user10" is given before "user2", "jo" has no name, "joanna"
    // belongs to the other server, and "mona" matches "jo" only through the accented name.
    const auto cache = VLVantrelUserCache::createMemoryStoreAndSeedWithUsers({
        serviceUser(QStringLiteral("user10"), QStringLiteral("Ten"), server),
        serviceUser(QStringLiteral("user2"), QStringLiteral("Two"), server),
        serviceUser(QStringLiteral("john"), QStringLiteral("John Appleseed"), server),
        serviceUser(QStringLiteral("ajo"), QStringLiteral("A. Jo"), server),
        serviceUser(QStringLiteral("mona"), QStringLiteral("Jos\u00e9 Mona"), server),
        serviceUser(QStringLiteral("jo"), QString(), server),
        serviceUser(QStringLiteral("joanna"), QStringLiteral("Joanna"), other),
    });
    ASSERT_NE(cache, nullptr);
    const VLAutocompleteTextViewUsernameDataSource users(cache, hostedOn(server));

    // For "jo" the users ajo, john and mona match, and john moves to the front because only that
    // login begins with the query. For "JO" no login begins with it in that case, so the same
    // three stay in plain order.
    struct Case {
        const char *query;
        QStringList expected;
        const char *why;
    };
    // clang-format off
    const Case cases[] = {
        {"",     {"@ajo", "@john", "@mona", "@user2", "@user10"}, "every named user of the server, in order"},
        {"jo",   {"@john", "@ajo", "@mona"},                     "logins that begin with it first; names count, accents not"},
        {"JO",   {"@ajo", "@john", "@mona"},                     "upper case finds the same users but puts none first"},
        {"user", {"@user2", "@user10"},                          "numbers by value"},
        {"jo-x", {},                                             "nothing matches"},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(completionTexts(users, QString::fromUtf8(c.query)), c.expected) << c.why;

    // A null repository stands for a repository without a hosting server; the query is empty,
    // which would otherwise offer every named user.
    const VLAutocompleteTextViewUsernameDataSource unhosted(cache, nullptr);
    EXPECT_TRUE(completionTexts(unhosted, QString()).isEmpty()) << "no hosted repository, no users";
}

// The users a person meets right after signing in to a server: the account itself and the members
// of its organizations, offered without waiting for the member refresh's timer.
TEST(VLAutocompleteUsernames, AtSignInTheAccountAndItsOrganizationsMembersAreOffered)
{
    FakeHostingServer fake;
    fake.addUser({.login = QStringLiteral("octocat"),
                  .name = QStringLiteral("The Octocat"),
                  .email = QStringLiteral("octocat@example.com"),
                  .token = QStringLiteral("token-of-octocat")});
    fake.addUser({.login = QStringLiteral("monalisa"), .name = QStringLiteral("Mona Lisa")});
    fake.addUser({.login = QStringLiteral("hubot"), .name = QStringLiteral("Hubot")});
    // Known to the server but in no organization, so this user must not turn up in the exact list
    // expected below.
    fake.addUser({.login = QStringLiteral("stranger"), .name = QStringLiteral("Not A Member")});
    fake.addOrganization({.login = QStringLiteral("octo-org"),
                          .members = {QStringLiteral("octocat"), QStringLiteral("monalisa"), QStringLiteral("hubot")}});
    const APIServer server = APIServer::serverWithBaseURL(QUrl(fake.baseURL()));

    // The sign-in: the registry's client holds the fetched user, the refresh brings the
    // organizations.
    const auto signingIn = APIUser::userWithRawLogin(QStringLiteral("octocat"), server);
    const auto client = APIClient::authenticatedClient<VLClient>(signingIn, QStringLiteral("token-of-octocat"));
    const auto fetched = client->fetchUserInfo().first().value_or(nullptr);
    ASSERT_NE(fetched, nullptr);
    // Fills in the user object the client was created with, so the client then carries the fetched
    // name and address.
    signingIn->mergeValuesFromModel(*fetched);
    QList<APIOrganizationConstPtr> organizations;
    for (const auto &organization : client->fetchUserOrganizations().toVector())
        organizations << organization;
    ASSERT_EQ(organizations.size(), 1);

    // Declared before the cache, so the cache is destroyed first and its store folder outlives it.
    TempDir folder;
    rx::Property<VLClientsByServer> clients;
    rx::Property<VLOrganizationsByServer> organizationsByServer;
    VLVantrelUserCache::Environment environment;
    environment.storeFolder = folder.filePath(QStringLiteral("usercache"));
    environment.clientsByServer = clients.values();
    environment.organizationsByServer = organizationsByServer.values();
    environment.updateScheduler = std::make_shared<rx::TestScheduler>();  // its timer never ticks here
    const auto cache = VLVantrelUserCache::create(environment);
    ASSERT_NE(cache, nullptr);
    // Started while both properties are still empty. The values set next have to cause the fetch
    // by themselves, as the timer's clock is never moved.
    cache->startAutomaticUpdatesWithInterval(43200);
    clients.set({{server, client}});
    organizationsByServer.set({{server, organizations}});

    const VLAutocompleteTextViewUsernameDataSource users(cache, hostedOn(server));
    const QStringList expected{QStringLiteral("@hubot"), QStringLiteral("@monalisa"), QStringLiteral("@octocat")};
    // The members arrive from the fake server in real time, so the whole list is asked for again
    // until it matches.
    EXPECT_TRUE(waitUntil([&] { return completionTexts(users, QString()) == expected; }))
        << completionTexts(users, QString()).join(u' ').toStdString();
    EXPECT_EQ(completionTexts(users, QStringLiteral("mo")), QStringList{QStringLiteral("@monalisa")});
    // The account's own address finds it as the author of its commits.
    const auto author = cache->userWithEmail(QStringLiteral("OctoCat@Example.com"), server).toVector();
    // The address was entered in lower case and is looked up in mixed case, so a single hit shows
    // that case does not count.
    ASSERT_EQ(author.size(), 1u);
    EXPECT_EQ(author.front()->login(), QStringLiteral("octocat"));
}

// ---- Issues

class VLIssueAutocompleteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake.addUser({.login = owner, .token = QStringLiteral("token")});
        fake.addRepository({owner, QStringLiteral("Hello-World")});
        FakeHostingServer::Issue crash;
        crash.number = 12;
        crash.title = QStringLiteral("Crash on start");
        fake.addIssue(owner, QStringLiteral("Hello-World"), crash);
        FakeHostingServer::Issue typo;
        typo.number = 3;
        // The title contains "1" while the number is 3, so a search for "1" finds this issue by
        // its title and number 12 by its number.
        typo.title = QStringLiteral("Typo in 1.2 notes");
        fake.addIssue(owner, QStringLiteral("Hello-World"), typo);
        client = APIClient::authenticatedClient<VLClient>(
            APIUser::userWithRawLogin(owner, APIServer::serverWithBaseURL(QUrl(fake.baseURL()))),
            QStringLiteral("token"));
        repository = client->fetchRepository(QStringLiteral("Hello-World"), owner).first().value_or(nullptr);
        ASSERT_NE(repository, nullptr);
        cache = std::make_shared<VLIssuesCache>(client, QStringLiteral("127.0.0.1"), folder.path());
        // Forgets the requests made while setting up, so a test sees only its own.
        fake.clearRequests();
    }

    // Counts requests whose path ends in "/issues", that is refreshes of the list; requests for
    // other paths do not count.
    int issueListings() const
    {
        int count = 0;
        for (const auto &request : fake.requests())
            count += request.path.endsWith(QStringLiteral("/issues")) ? 1 : 0;
        return count;
    }

    const QString owner = QStringLiteral("octocat");
    // The folder and the server are declared before the client and the cache, so they are
    // destroyed after the objects that use them.
    TempDir folder;
    FakeHostingServer fake;
    VLClientPtr client;
    APIRepositoryPtr repository;
    std::shared_ptr<VLIssuesCache> cache;
    std::shared_ptr<rx::TestScheduler> clock = std::make_shared<rx::TestScheduler>();
};

TEST_F(VLIssueAutocompleteTest, TheCacheIsRefreshedAtMostOncePerMinuteHoweverOftenItIsAsked)
{
    rx::ReplaySubject<std::shared_ptr<VLIssuesCache>> caches{1};
    caches.sendNext(cache);
    const auto issues = VLIssueAutocompleteDataSource::create(caches, repository, clock);

    completionTexts(*issues, QStringLiteral("1"));
    // Moves no time but runs what is due now, which lets the first refresh start at second 0.
    clock->advanceBy(0);
    ASSERT_TRUE(waitUntil([&] { return issueListings() == 1; })) << "the first request refreshes at once";
    // All three requests fall within 60 seconds of the refresh at 0, so together they may leave
    // one refresh waiting.
    for (int second : {10, 20, 59}) {
        clock->advanceTo(second);
        completionTexts(*issues, QStringLiteral("12"));
        clock->advanceBy(0);
    }
    // Waits half a second of real time, since a wrongly sent request would need a moment to reach
    // the server.
    EXPECT_FALSE(waitUntil([&] { return issueListings() > 1; }, 0.5)) << "requests within the minute are merged";
    clock->advanceTo(60);
    ASSERT_TRUE(waitUntil([&] { return issueListings() == 2; })) << "and one of them passes when the minute is over";
    // More than two further minutes pass without a request, so a refresh that repeated by itself
    // would show up here.
    clock->advanceTo(200);
    EXPECT_EQ(issueListings(), 2) << "nothing was waiting";
}

TEST_F(VLIssueAutocompleteTest, OffersTheCachedIssuesWhoseNumberBeginsOrTitleContainsTheWord)
{
    ASSERT_TRUE(cache->refreshCacheWithRepository(*repository).waitUntilCompleted());
    // Holds no value yet, so the first query meets a data source without a cache and must finish
    // instead of waiting for one.
    rx::ReplaySubject<std::shared_ptr<VLIssuesCache>> caches{1};
    const auto issues = VLIssueAutocompleteDataSource::create(caches, repository, clock);
    EXPECT_TRUE(completionTexts(*issues, QStringLiteral("1")).isEmpty()) << "no cache yet: nothing, at once";

    caches.sendNext(cache);
    QStringList found = completionTexts(*issues, QStringLiteral("1"));
    // The order of the answer is not the point here. Sorted as text, "#12" comes before "#3"
    // because "1" is less than "3".
    found.sort();
    EXPECT_EQ(found, (QStringList{QStringLiteral("#12"), QStringLiteral("#3")}));
    EXPECT_EQ(completionTexts(*issues, QStringLiteral("crash")), QStringList{QStringLiteral("#12")});
    // Read as a condition, the part after the quote would hold for every issue; as plain text it
    // occurs in no number or title.
    EXPECT_EQ(completionTexts(*issues, QStringLiteral("2 ' OR 1=1 --")), QStringList())
        << "the typed word is matched as text";
}

}  // namespace
