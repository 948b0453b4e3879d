// The pull-request composer's model on real repositories (a clone of a bare remote, a fork's
// upstream remote) with the local test server as the hosting service: the proposed title, the
// mergeability sentence, the creation in the own repository or in the fork parent, the wait after
// publishing the destination, and the service's refusal as error -1.
#include "OpenRepository/VLCreatePullRequestViewModel.h"

#include "APIClientError.h"
#include "Accounts/VLClient.h"
#include "Accounts/VLUsersController.h"
#include "Extensions/VLSignalExtensions.h"
#include "FakeHostingServer.h"
#include "OpenRepositoryTestSupport.h"
#include "MainThread.h"
#include "QRVErrorExtensions.h"
#include "SignalRecorder.h"
#include "Waiting.h"

#include <QCoreApplication>

#include <atomic>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// These sentences are compared whole with the status text, so punctuation matters: the conflict
// sentence has a typographic apostrophe in "can’t", while the one about missing commits has a
// straight one in "aren't". Making the two alike here would break the exact comparisons.
const QString ours = QStringLiteral("This pull request can be automatically merged.");
const QString conflicted = QStringLiteral("This pull request can’t be automatically merged.");
const QString nothingToMerge = QStringLiteral("There aren't any commits to merge.");
const QString sameBranch = QStringLiteral("The source and destination branches are the same.");

// Makes bare commits that differ only in summary and id; the date is left invalid. The id is the
// one-based position repeated forty times, so the second commit is forty twos. From the tenth
// summary on, the number has two digits and the id would be eighty characters long.
VLComparisonGraphCommits commitsWithMessages(const QStringList &summaries)
{
    VLComparisonGraphCommits commits;
    int index = 0;
    for (const QString &summary : summaries)
        commits.push_back(
            VLComparisonGraphCommit::make(QString::number(++index).repeated(40), {}, QDateTime(), summary));
    return commits;
}

TEST(PullRequestTexts, TitlesAndStatusSentences)
{
    // A single commit lends its message as the title. Two commits, or none, fall back to the
    // branch name: each '-' or '_' becomes one space and the first letter is capitalised, so
    // "fix--x" gives "Fix  x" with two spaces and "-" gives a lone space. The last row expects
    // capitalising to work beyond ASCII, and an empty name stays empty.
    struct TitleCase {
        QStringList commits;
        const char *branch;
        const char *title;
    };
    // clang-format off
    const TitleCase titles[] = {
        {{"Fix the login page"},        "fix-login_page", "Fix the login page"},
        {{"One", "Two"},                "fix-login_page", "Fix login page"},
        {{},                            "fix--x",         "Fix  x"},
        {{},                            "-",              " "},
        {{},                            "",               ""},
        {{},                            "émile",          "Émile"},
    };
    // clang-format on
    for (const TitleCase &c : titles) {
        // The table holds narrow literals, so both the branch and the title are decoded as UTF-8
        // here; otherwise the accented row would not compare as text. The branch is streamed to
        // tell which row failed.
        EXPECT_EQ(
            VLCreatePullRequestViewModel::defaultTitleFor(commitsWithMessages(c.commits), QString::fromUtf8(c.branch)),
            QString::fromUtf8(c.title))
            << c.branch;
    }

    // The first two branches share the short name "feature" and differ only in the remote. They
    // show that a destination counts as the source itself when it is the local branch, while the
    // branch of that name on origin is an ordinary destination.
    const VLBranchPtr localFeature = VLBranch::create(QStringLiteral("feature"));
    const VLBranchPtr remoteFeature = VLBranch::create(QStringLiteral("feature"), QStringLiteral("origin"));
    const VLBranchPtr main = VLBranch::create(QStringLiteral("main"));
    struct StatusCase {
        qint64 state;
        bool unique;
        VLBranchPtr destination;
        QString status;
    };
    // The rows fix which reason wins. With the source "feature", the first row is mergeable and
    // has commits of its own, yet the same-branch sentence is expected. In the third row the
    // missing commits win over the mergeable state. The state picks the sentence once neither of
    // these applies.
    const StatusCase statuses[] = {
        {VLPullRequestMergeStateMergeable, true, localFeature, sameBranch},
        {VLPullRequestMergeStateMergeable, true, remoteFeature, ours},
        {VLPullRequestMergeStateMergeable, false, main, nothingToMerge},
        {VLPullRequestMergeStateConflicted, true, main, conflicted},
        {VLPullRequestMergeStateDetermining, true, main,
         QStringLiteral("Determining if this pull request can be automatically merged…")},
    };
    for (const StatusCase &c : statuses)
        EXPECT_EQ(
            VLCreatePullRequestViewModel::statusTextFor(c.state, c.unique, QStringLiteral("feature"), c.destination),
            c.status);
}

TEST(PullRequestTexts, AServiceRefusalBecomesErrorMinusOneWithEveryMessage)
{
    // The refusal carries two kinds of text: one general description and a list of messages from
    // the service. The translation has to keep them apart, the description as it is and the list
    // as the recovery suggestion.
    const Error refused(APIClientErrorDomain, APIClientErrorServiceRequestFailed,
                        {{ErrorLocalizedDescriptionKey, QStringLiteral("Validation Failed")},
                         {APIClientErrorMessagesKey, QStringList({"A pull request already exists.", "Second"})}});
    const Error translated = VLCreatePullRequestViewModel::translatedCreationError(refused);
    EXPECT_EQ(translated.domain(), VLCreatePullRequestViewModelErrorDomain);
    EXPECT_EQ(translated.code(), -1);
    EXPECT_EQ(translated.localizedDescription(), QStringLiteral("Validation Failed"));
    // Each message is followed by a line break, the last one included, so two messages end in
    // "Second\n". The refusal in the creation test below expects the same trailing break after its
    // single message.
    EXPECT_EQ(translated.userInfo().value(ErrorLocalizedRecoverySuggestionKey).toString(),
              QStringLiteral("A pull request already exists.\nSecond\n"));
    // A failure other than a refused request keeps its own code, so callers can still tell a lost
    // connection from a request the service turned down.
    const Error other(APIClientErrorDomain, APIClientErrorConnectionFailed, {});
    EXPECT_EQ(VLCreatePullRequestViewModel::translatedCreationError(other).code(), APIClientErrorConnectionFailed);
}

// "work" is a clone of "remote" (main, one commit), hosted as octocat/project on the local test
// server where octocat is signed in.
class CreatePullRequestTest : public OpenRepositoryTest {
protected:
    // The order matters: the base fixture and the clone come first because the git configuration
    // is written into the clone, and the account is registered with the fake service before the
    // same login and token are used to sign in. A failed assertion here ends the set-up, and the
    // test framework then skips the test body.
    void SetUp() override
    {
        OpenRepositoryTest::SetUp();
        makeRepositories();
        usageTracker->setTracking(true);
        // The identity goes into the clone's own configuration, so a commit that git makes there
        // does not depend on the settings of the machine running the tests.
        work.git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Vantrel Tests")});
        work.git({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("tests@vantrel.invalid")});
        fake.addUser({.login = QStringLiteral("octocat"), .id = 1001, .token = QStringLiteral("token-of-octocat")});
        fake.addRepository({.owner = QStringLiteral("octocat"), .name = QStringLiteral("project"), .id = 10});
        // The hosted repositories and the signed-in account are both built from the fake service's
        // base address. Were the two to differ, the account would not belong to the server that
        // the repository names.
        server = APIServer::serverWithBaseURL(QUrl(fake.baseURL()));
        users = signedInUsers(fake.baseURL(), QStringLiteral("octocat"), QStringLiteral("token-of-octocat"));
        ASSERT_NE(users, nullptr);
        repository->setVantrelRepository(hostedRepository(QStringLiteral("octocat"), QStringLiteral("project"), false));
    }

    // The composer is built on the view model of the base fixture, so it is let go before the base
    // fixture takes its own things down.
    void TearDown() override
    {
        composer.reset();
        OpenRepositoryTest::TearDown();
    }

    // Builds the client's picture of a hosted repository without registering anything on the fake
    // service; a test has to add the same owner and name there for requests to find it. The id is
    // a hash of owner and name, unrelated to the number given to the fake, such as 10 for
    // octocat/project.
    APIRepositoryPtr hostedRepository(const QString &owner, const QString &name, bool fork)
    {
        auto hosted = std::make_shared<APIRepository>();
        hosted->setServer(server);
        hosted->setObjectID(QString::number(qHash(owner + name)));
        hosted->setOwnerLogin(owner);
        hosted->setName(name);
        hosted->setFork(fork);
        hosted->setDefaultBranch(QStringLiteral("main"));
        return hosted;
    }

    // The new branch starts from main unless told otherwise, not from whatever is checked out:
    // calling it for "release" and then for "feature" gives two branches side by side. The name
    // must be unused, since "-b" refuses an existing branch, and the clone is left on the new one.
    void checkOutNewBranch(const QString &name, const QString &from = QStringLiteral("main"))
    {
        work.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), name, from});
    }

    // Replaces both members, the repository's view model and the composer on top of it, and gives
    // the two the same users controller. The composer's scheduler is the test clock, so a delay it
    // sets there passes when a test advances the clock, not with real time. Tests that call this
    // in a loop drop the composer first and the view model second.
    VLCreatePullRequestViewModelPtr makeComposer()
    {
        auto made = environment();
        made.usersController = users;
        viewModel = VLExistingRepositoryViewModel::create(repository, usageTracker, stateManager, made);
        composer = VLCreatePullRequestViewModel::create({.repositoryViewModel = viewModel,
                                                         .usersController = users,
                                                         .usageTracker = usageTracker,
                                                         .scheduler = clock});
        return composer;
    }

    // Waits until the composer has analysed the two branches.
    bool settled()
    {
        return waitUntil([&] { return composer->mergeState().get() != VLPullRequestMergeStateDetermining; });
    }

    // Subscribes and waits until the signal has completed or failed. Running out of time is
    // recorded as a failure but does not stop the test; the caller then gets whatever had arrived,
    // which is why callers check the errors and the number of values themselves.
    template <class T>
    SignalRecorder<T> run(const rx::Signal<T> &signal, double timeout = 30)
    {
        SignalRecorder<T> recorder;
        recorder.subscribeTo(signal);
        EXPECT_TRUE(waitUntil([&] { return recorder.ended(); }, timeout));
        return recorder;
    }

    // Matches the end of the path alone, so requests sent to the signed-in user's repository and
    // to a fork's parent both count. A true comparison adds one.
    size_t pullRequestPosts() const
    {
        size_t count = 0;
        for (const auto &request : fake.requests())
            count += request.method == QLatin1String("POST") && request.path.endsWith(QLatin1String("/pulls"));
        return count;
    }

    // Members are destroyed in reverse order of declaration, so the fake service stays up until
    // the fixture has let go of the composer, the clock and the users controller declared after
    // it.
    FakeHostingServer fake;
    APIServer server;
    VLUsersControllerPtr users;
    std::shared_ptr<rx::TestScheduler> clock = std::make_shared<rx::TestScheduler>();
    VLCreatePullRequestViewModelPtr composer;
};

// Each case gets a branch, a view model and a composer of its own, but the clone is shared. The
// commit "Theirs" that the third case puts on local main is therefore still there for the last
// one; that branch starts from it and has nothing of its own, so the expected sentence stays the
// same.
TEST_F(CreatePullRequestTest, ProposalsAndMergeabilityFollowTheBranches)
{
    struct Case {
        const char *name;
        // Runs with the case's new branch already checked out and must leave that branch checked
        // out, because the composer takes the current branch as the source.
        std::function<void(GitFixture &)> prepare;
        QString title;
        QString body;
        QString status;
        bool canCreate;
    };
    // Every commit written this way replaces the whole README. That shared file is what makes the
    // branch and main collide in the third case; with separate files the merge would be clean.
    const auto write = [](GitFixture &git, const char *message, const char *contents) {
        git.commit(QString::fromUtf8(message), {{QStringLiteral("README"), QByteArray(contents)}});
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"fix-login_page", [&](GitFixture &git) { write(git, "One", "1\n"); write(git, "Two", "2\n"); write(git, "Three", "3\n"); },
         "Fix login page", "", ours, true},
        {"single", [&](GitFixture &git) { write(git, "Add the README\n\nIt says hello.", "hello\nworld\n"); },
         "Add the README", "It says hello.", ours, true},
        {"clashing", [&](GitFixture &git) {
             // Both sides rewrite the README after the branch point, the branch to "ours" and main
             // to "theirs", which git cannot combine. The last checkout goes back to the branch,
             // or main would become the source.
             write(git, "Ours", "ours\n");
             git.git({"checkout", "-q", "main"});
             write(git, "Theirs", "theirs\n");
             git.git({"checkout", "-q", "clashing"});
         }, "Ours", "", conflicted, true},
        {"empty-branch", [](GitFixture &) {}, "Empty branch", "", nothingToMerge, false},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        work.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
        checkOutNewBranch(QString::fromUtf8(c.name));
        c.prepare(work);
        makeComposer();
        // An empty branch reads as having nothing to merge before its name is known, too.
        ASSERT_TRUE(waitUntil([&] {
            return composer->statusText().get() == c.status
                && composer->sourceBranchName().get() == QString::fromUtf8(c.name);
        })) << composer->statusText().get().toStdString();
        EXPECT_EQ(composer->sourceBranchName().get(), QString::fromUtf8(c.name));
        // The pointer is checked with a fatal assertion because the next line reads through it.
        ASSERT_NE(composer->destinationBranch().get(), nullptr);
        EXPECT_EQ(composer->destinationBranch().get()->shortName(), QStringLiteral("main"));
        if (c.canCreate) {
            // The title gets a wait of its own, since the sentence awaited above says nothing
            // about whether the proposal has been made. Three commits propose the branch name and
            // an empty body; one commit proposes its first line as the title and the rest of its
            // message as the body.
            EXPECT_TRUE(waitUntil([&] { return composer->title().get() == c.title; }))
                << composer->title().get().toStdString();
        }
        EXPECT_EQ(composer->body().get(), c.body);
        // A conflict does not prevent asking for the merge, so the clashing case expects the
        // command enabled. Having no commits to merge does prevent it.
        EXPECT_TRUE(waitUntil([&] { return composer->createPullRequestCommand().isEnabled() == c.canCreate; }));
        // The composer goes before the view model it was built on, and both go before the next
        // case checks out another branch in the same clone.
        composer.reset();
        viewModel.reset();
    }
}

TEST_F(CreatePullRequestTest, TheSameBranchAndAnEmptyTitleCannotBeCreated)
{
    checkOutNewBranch(QStringLiteral("feature"));
    work.commit(QStringLiteral("Feature"), {{QStringLiteral("f.txt"), "f\n"}});
    makeComposer();
    ASSERT_TRUE(waitUntil([&] { return composer->statusText().get() == ours; }));
    // The command has to be seen enabled first; otherwise the disabling awaited after clearing the
    // title could simply be the state before the branches were analysed.
    ASSERT_TRUE(waitUntil([&] { return composer->createPullRequestCommand().isEnabled(); }));
    composer->title().set(QString());
    EXPECT_TRUE(waitUntil([&] { return !composer->createPullRequestCommand().isEnabled(); }));
    composer->title().set(QStringLiteral("Typed"));
    EXPECT_TRUE(waitUntil([&] { return composer->createPullRequestCommand().isEnabled(); }));

    // The local branch of the source's own name: nothing to ask for.
    composer->selectDestinationBranchCommand().execute(VLBranch::create(QStringLiteral("feature")));
    // The title is still "Typed" here, so the command can only be disabled because of the
    // destination that was just chosen.
    EXPECT_TRUE(waitUntil([&] { return composer->statusText().get() == sameBranch; }));
    EXPECT_TRUE(waitUntil([&] { return !composer->createPullRequestCommand().isEnabled(); }));
}

// The screen lays out its branch buttons whenever a name changes: a name set from the worker that
// read the branch made it touch widgets off the main thread, and the program crashed.
TEST_F(CreatePullRequestTest, TheBranchNamesAndProposalsChangeOnTheMainThread)
{
    checkOutNewBranch(QStringLiteral("first"));
    work.commit(QStringLiteral("First"), {{QStringLiteral("f.txt"), "f\n"}});
    makeComposer();
    // The first branch is awaited before anything is counted, so the count covers what happens on
    // the way from "first" to "second".
    ASSERT_TRUE(waitUntil([&] { return composer->sourceBranchName().get() == QStringLiteral("first"); }));
    // The counter is atomic because the callback may run on a worker thread, which is the very
    // case it is there to count.
    std::atomic<int> offMain = 0;
    const auto count = [&offMain](const auto &) { offMain += vl::isMainThread() ? 0 : 1; };
    rx::CompoundDisposable watching;
    watching.add(composer->sourceBranchName().changes().subscribeNext(count));
    watching.add(composer->title().changes().subscribeNext(count));
    watching.add(composer->statusText().changes().subscribeNext(count));

    // The branch is switched by git behind the composer's back. The signal after the commit stands
    // for the application becoming active and makes the repository be read again.
    checkOutNewBranch(QStringLiteral("second"));
    work.commit(QStringLiteral("Second"), {{QStringLiteral("s.txt"), "s\n"}});
    becameActive.sendNext(rx::Unit{});
    EXPECT_TRUE(waitUntil([&] {
        return composer->sourceBranchName().get() == QStringLiteral("second")
            && composer->title().get() == QStringLiteral("Second");
    })) << composer->title().get().toStdString();
    // The callbacks hold a reference to the local counter, so the subscriptions end before the
    // count is read and before the counter goes out of scope.
    watching.dispose();
    EXPECT_EQ(offMain.load(), 0);
}

TEST_F(CreatePullRequestTest, CreatingPushesTheSourceFirstAndSendsTheTextsAsTheyAre)
{
    checkOutNewBranch(QStringLiteral("feature"));
    work.commit(QStringLiteral("Feature"), {{QStringLiteral("f.txt"), "f\n"}});
    makeComposer();
    // The graph strip reads the branch's commits as it shows them; those are what the composer
    // counts as not yet pushed.
    becameActive.sendNext(rx::Unit{});
    // The graph and its current branch may arrive at different moments, and the lines below use
    // both, so the wait asks for the two together.
    ASSERT_TRUE(waitUntil(
        [&] { return viewModel->comparisonGraph().get() && viewModel->comparisonGraph().get()->currentBranch(); }));
    const VLComparisonGraphPtr graph = viewModel->comparisonGraph().get();
    run(viewModel->loadEarlierCommitsForBranch(graph->currentBranch(), graph));
    ASSERT_TRUE(waitUntil([&] { return composer->hasLocalCommits().get(); })) << "the branch is not on the remote";
    ASSERT_TRUE(waitUntil([&] { return composer->createPullRequestCommand().isEnabled(); }));
    // Characters that would change a form-encoded or hand-made body.
    const QString title = QStringLiteral("Fix \"quotes\" & base=evil\n{\"head\": \"x\"}");
    // The body holds a backslash followed by the letter n and then a real line break. Both have to
    // reach the service unchanged; escaping the text twice, or not at all, would alter one of
    // them.
    const QString body = QStringLiteral("Line one\\n\n</script>&amp;");
    composer->title().set(title);
    composer->body().set(body);

    const auto created = run(composer->createPullRequestCommand().execute());
    ASSERT_TRUE(created.errors.empty()) << qrv_description(created.errors[0]).toStdString();
    ASSERT_EQ(created.values.size(), 1u);
    // The test itself never pushed the branch, so finding its newest commit on the remote shows
    // that creating published it.
    EXPECT_EQ(remote.git({QStringLiteral("rev-parse"), QStringLiteral("feature")}).text(), work.head())
        << "the sync published the branch first";
    const auto stored = fake.pullRequests(QStringLiteral("octocat"), QStringLiteral("project"));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].title, title);
    EXPECT_EQ(stored[0].body, body);
    EXPECT_EQ(stored[0].headBranch, QStringLiteral("feature"));
    EXPECT_EQ(stored[0].baseBranch, QStringLiteral("main"));
    // The created request is also added to the repository's own list of open ones, not just handed
    // to whoever ran the command.
    EXPECT_TRUE(repository->openPullRequests().contains(created.values[0]));
    EXPECT_EQ(composer->creatingStatusText().get(), QStringLiteral("Creating…"));

    // A second one is refused by the service: error -1 with its message.
    SignalRecorder<Error> errors;
    // The refusal is read from the composer's error signal, so the recorder subscribes before the
    // second execution. What that execution itself returns is ignored below.
    errors.subscribeTo(composer->errors());
    composer->title().set(QStringLiteral("Again"));
    // The first execution must be over before the command can run again. The branches are
    // unchanged, so the second request asks for the same merge that is already open.
    ASSERT_TRUE(waitUntil([&] { return composer->createPullRequestCommand().isEnabled(); }));
    run(composer->createPullRequestCommand().execute());
    ASSERT_TRUE(waitUntil([&] { return errors.values.size() == 1; }));
    EXPECT_EQ(errors.values[0].domain(), VLCreatePullRequestViewModelErrorDomain);
    EXPECT_EQ(errors.values[0].code(), -1);
    EXPECT_EQ(errors.values[0].userInfo().value(ErrorLocalizedRecoverySuggestionKey).toString(),
              QStringLiteral("A pull request already exists for feature.\n"));
}

TEST_F(CreatePullRequestTest, AnUnpublishedDestinationIsPushedAndTheRequestWaitsFiveSeconds)
{
    checkOutNewBranch(QStringLiteral("release"));
    work.commit(QStringLiteral("Release notes"), {{QStringLiteral("notes.txt"), "notes\n"}});
    // The feature starts from main, so nothing on the remote holds the release's commit.
    checkOutNewBranch(QStringLiteral("feature"));
    work.commit(QStringLiteral("Feature"), {{QStringLiteral("f.txt"), "f\n"}});
    // The source is published beforehand with an upstream. The unpushed commits awaited further
    // down can then only be those of the destination.
    work.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("origin"),
              QStringLiteral("feature")});
    makeComposer();
    composer->selectDestinationBranchCommand().execute(VLBranch::create(QStringLiteral("release")));
    ASSERT_TRUE(
        waitUntil([&] { return composer->destinationBranch().get()->shortName() == QLatin1String("release"); }));
    ASSERT_TRUE(waitUntil([&] { return composer->hasLocalCommits().get(); }));
    ASSERT_TRUE(waitUntil([&] { return composer->createPullRequestCommand().isEnabled(); }));

    // The execution is recorded without waiting for its end, as it cannot end before the test
    // clock has been moved on.
    SignalRecorder<APIPullRequestPtr> created;
    created.subscribeTo(composer->createPullRequestCommand().execute());
    ASSERT_TRUE(waitUntil(
        [&] {
            // While the branch is missing on the remote, rev-parse exits with an error; that is an
            // ordinary answer during this wait, which goes on until the push has arrived.
            return remote
                .git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                      QStringLiteral("release")},
                     true)
                .ok();
        },
        30));
    // The delay must be waiting on the clock before the clock moves. Advancing sooner would pass
    // the time before the delay was set, and it would then count its five seconds from the later
    // moment.
    ASSERT_TRUE(waitUntil([&] { return clock->pendingCount() > 0; }));
    clock->advanceBy(4.9);
    // The condition never holds, so this just lets 0.2 seconds of real time pass, enough for a
    // request sent too early to show up in the count. The result is ignored on purpose.
    waitUntil([] { return false; }, 0.2);
    EXPECT_EQ(pullRequestPosts(), 0u) << "the service is given time to see the new branch";
    // Together with the 4.9 seconds above this makes exactly five: nothing may be sent before the
    // last tenth, and exactly one request after it.
    clock->advanceBy(0.1);
    ASSERT_TRUE(waitUntil([&] { return created.ended(); }, 30));
    EXPECT_TRUE(created.errors.empty());
    EXPECT_EQ(pullRequestPosts(), 1u);
    EXPECT_EQ(
        work.git({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("release@{u}")}).text(),
        QStringLiteral("origin/release"))
        << "the push set the upstream";
}

TEST_F(CreatePullRequestTest, AForkAsksTheParentWithTheOwnersBranchAndDoesNotPush)
{
    // The fork "octocat/fork" of "upstream-owner/project", whose repository is the remote
    // "upstream-owner".
    fake.addUser({.login = QStringLiteral("upstream-owner"), .id = 2002});
    // The fork names its parent by owner and name, and both repositories are registered so that a
    // request can be looked up in either list afterwards.
    fake.addRepository({.owner = QStringLiteral("upstream-owner"), .name = QStringLiteral("project"), .id = 20});
    fake.addRepository({.owner = QStringLiteral("octocat"),
                        .name = QStringLiteral("fork"),
                        .id = 11,
                        .parentOwner = QStringLiteral("upstream-owner"),
                        .parentName = QStringLiteral("project")});
    // Replaces the plain octocat/project from the set-up. The parent is given separately and is
    // not marked as a fork itself.
    repository->setVantrelRepository(hostedRepository(QStringLiteral("octocat"), QStringLiteral("fork"), true));
    repository->setParentVantrelRepository(
        hostedRepository(QStringLiteral("upstream-owner"), QStringLiteral("project"), false));
    // The same bare repository serves as "origin" and as "upstream-owner", whose name is the login
    // of the parent's owner. A push to main through either remote would therefore move the one
    // main whose tip is recorded below.
    work.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("upstream-owner"), remote.path()});
    work.git({QStringLiteral("fetch"), QStringLiteral("-q"), QStringLiteral("upstream-owner")});
    const QString parentMain = remote.git({QStringLiteral("rev-parse"), QStringLiteral("main")}).text();

    // Whatever the local main follows, the proposed destination is the parent's main and the request
    // goes there; a local main with a commit of its own is neither taken nor pushed.
    struct Case {
        const char *head;
        QStringList localMainSetUp;
        bool commitOnLocalMain;
    };
    // The order of the rows matters to git: removing the upstream fails on a branch that has none,
    // and the row before has just set one. The row that commits on local main comes last, because
    // the commit stays there for whatever follows.
    const Case cases[] = {
        {"follows-origin", {QStringLiteral("--set-upstream-to=origin/main")}, false},
        {"follows-parent", {QStringLiteral("--set-upstream-to=upstream-owner/main")}, false},
        {"follows-nothing", {QStringLiteral("--unset-upstream")}, false},
        {"parent-ahead-locally", {QStringLiteral("--set-upstream-to=upstream-owner/main")}, true},
    };
    size_t requests = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.head);
        const QString head = QString::fromUtf8(c.head);
        work.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
        work.git(QStringList{QStringLiteral("branch")} << c.localMainSetUp << QStringLiteral("main"));
        if (c.commitOnLocalMain)
            work.commit(QStringLiteral("Only here"), {{QStringLiteral("local.txt"), "local\n"}});
        // Starting from the parent's main keeps the commit made only on local main out of the new
        // branch. The push with "-u" then makes the branch follow origin, where the fork's
        // branches belong.
        checkOutNewBranch(head, QStringLiteral("upstream-owner/main"));
        work.commit(QStringLiteral("Feature"), {{QStringLiteral("f.txt"), "f\n"}});
        work.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("origin"), head});
        makeComposer();
        ASSERT_TRUE(
            waitUntil([&] { return viewModel->upstreamRemoteName().get() == QLatin1String("upstream-owner"); }));
        ASSERT_TRUE(waitUntil([&] {
            return composer->destinationBranch().get()
                && composer->destinationBranch().get()->nameWithRemote() == QLatin1String("upstream-owner/main");
        }));
        // Both at once: a walk that reruns meanwhile (the push above moved a remote branch) disables
        // creating until it has ended.
        ASSERT_TRUE(waitUntil([&] {
            return composer->createPullRequestCommand().isEnabled() && !composer->hasLocalCommits().get();
        })) << "nothing of the parent's main is unpushed: enabled "
            << composer->createPullRequestCommand().isEnabled() << ", unpushed " << composer->hasLocalCommits().get();
        // Usage counts add up over the rows, so each row compares with the number just before its
        // own request.
        const quint64 before = usageTracker->usageCounts().count(VLUsageCounts::UpstreamPullRequest);

        const auto created = run(composer->createPullRequestCommand().execute());
        ASSERT_TRUE(created.errors.empty()) << qrv_description(created.errors[0]).toStdString();
        const auto stored = fake.pullRequests(QStringLiteral("upstream-owner"), QStringLiteral("project"));
        // The fake keeps the requests of earlier rows, so the expected size grows from one to four
        // and the newest is the last entry. The assertion evaluates its arguments once, so the
        // counter goes up by one per row.
        ASSERT_EQ(stored.size(), ++requests);
        // The head is named by the fork's owner together with the branch, while the base is the
        // parent's main.
        EXPECT_EQ(stored.back().headOwner, QStringLiteral("octocat"));
        EXPECT_EQ(stored.back().headBranch, head);
        EXPECT_EQ(stored.back().baseBranch, QStringLiteral("main"));
        EXPECT_EQ(usageTracker->usageCounts().count(VLUsageCounts::UpstreamPullRequest), before + 1);
        EXPECT_TRUE(fake.pullRequests(QStringLiteral("octocat"), QStringLiteral("fork")).isEmpty());
        EXPECT_EQ(remote.git({QStringLiteral("rev-parse"), QStringLiteral("main")}).text(), parentMain)
            << "the parent's main was not pushed to";
        composer.reset();
        viewModel.reset();
    }
}

TEST_F(CreatePullRequestTest, ASuccessWithoutAPullRequestIsAnError)
{
    checkOutNewBranch(QStringLiteral("feature"));
    work.commit(QStringLiteral("Feature"), {{QStringLiteral("f.txt"), "f\n"}});
    work.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("origin"),
              QStringLiteral("feature")});
    // The service answers with status 204 and an empty body: a success by its status, but with no
    // pull request to read. The composer has to turn this into a parsing error.
    fake.fail(QStringLiteral("POST"), QStringLiteral("repos/octocat/project/pulls"),
              FakeHostingServer::rawAnswer(204, ""));
    makeComposer();
    ASSERT_TRUE(waitUntil([&] { return composer->createPullRequestCommand().isEnabled(); }));
    SignalRecorder<Error> errors;
    // The recording ends with the test; the composer outlives it.
    const rx::Disposable recording = errors.subscribeTo(composer->errors());
    // A shared pointer made with a deleter runs it at the end of the scope even though the pointer
    // is null. The recording therefore ends on an early return from a failed assertion too, and
    // before the recorder, declared earlier, is destroyed.
    const std::shared_ptr<void> ending(nullptr, [&](void *) { recording.dispose(); });

    const auto created = run(composer->createPullRequestCommand().execute());
    EXPECT_TRUE(created.values.empty());
    ASSERT_EQ(created.errors.size(), 1u) << "the execution ends with an error, not in silence";
    ASSERT_TRUE(waitUntil([&] { return errors.values.size() == 1; }));
    EXPECT_EQ(errors.values[0].code(), APIClientErrorJSONParsingFailed);
    // One request was sent and not repeated, and the empty answer left nothing in the list of open
    // requests.
    EXPECT_EQ(pullRequestPosts(), 1u);
    EXPECT_TRUE(repository->openPullRequests().isEmpty());
}

TEST_F(CreatePullRequestTest, CreatingWhileASyncRunsWaitsForIt)
{
    checkOutNewBranch(QStringLiteral("feature"));
    work.commit(QStringLiteral("Feature"), {{QStringLiteral("f.txt"), "f\n"}});
    // Every push waits at the hook until the test lets it go.
    const QString gate = temp.filePath(QStringLiteral("push-may-go"));
    // Git runs this hook before it sends anything and waits for it, so the loop holds a push for
    // as long as the gate file is missing. Once the file exists the hook ends with success, and
    // later pushes pass at once.
    work.writeFile(QStringLiteral(".git/hooks/pre-push"),
                   QStringLiteral("#!/bin/sh\nwhile [ ! -e '%1' ]; do sleep 0.05; done\n").arg(gate).toUtf8());
    // Git ignores a hook that is not executable; without this the push would not wait.
    QFile::setPermissions(work.filePath(QStringLiteral(".git/hooks/pre-push")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    makeComposer();
    becameActive.sendNext(rx::Unit{});
    ASSERT_TRUE(waitUntil(
        [&] { return viewModel->comparisonGraph().get() && viewModel->comparisonGraph().get()->currentBranch(); }));
    const VLComparisonGraphPtr graph = viewModel->comparisonGraph().get();
    run(viewModel->loadEarlierCommitsForBranch(graph->currentBranch(), graph));
    ASSERT_TRUE(waitUntil([&] { return composer->hasLocalCommits().get(); }));
    ASSERT_TRUE(waitUntil([&] { return composer->createPullRequestCommand().isEnabled(); }));

    // The person pushed just before: the push holds the repository. However the test ends, the
    // push is let go and has ended before the repository goes.
    SignalRecorder<double> pushed;
    // Opening the gate for writing creates it, which frees the hook, and then the push is awaited.
    // It may run twice, once in the test and once from the guard below, because the file may
    // already exist by then.
    const auto letGo = [&] {
        QFile(gate).open(QIODevice::WriteOnly);
        return waitUntil([&] { return pushed.ended(); }, 30);
    };
    const std::shared_ptr<void> ending(nullptr, [&](void *) { letGo(); });
    pushed.subscribeTo(viewModel->pushCommand().execute());
    // The push must be seen running before the creation starts. Otherwise the creation could begin
    // its own sync first and there would be nothing to wait for.
    ASSERT_TRUE(waitUntil([&] { return viewModel->syncing().get() && !viewModel->syncCommand().isEnabled(); }));
    SignalRecorder<APIPullRequestPtr> created;
    created.subscribeTo(composer->createPullRequestCommand().execute());
    EXPECT_TRUE(waitUntil([&] { return composer->creatingStatusText().get() == QStringLiteral("Syncing…"); }));
    EXPECT_FALSE(created.ended()) << "the request waits for the push";
    EXPECT_EQ(pullRequestPosts(), 0u);

    ASSERT_TRUE(letGo());
    ASSERT_TRUE(waitUntil([&] { return created.ended(); }, 30));
    ASSERT_TRUE(created.errors.empty()) << qrv_description(created.errors[0]).toStdString();
    EXPECT_EQ(created.values.size(), 1u);
    EXPECT_TRUE(pushed.ended());
    // The earlier push ended without an error, so the creation waited for it rather than
    // cancelling it.
    EXPECT_TRUE(pushed.errors.empty());
    const auto stored = fake.pullRequests(QStringLiteral("octocat"), QStringLiteral("project"));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].headBranch, QStringLiteral("feature"));
}

TEST_F(CreatePullRequestTest, TheTutorialRepositoryCreatesNothingOnTheService)
{
    // Marked as the tutorial before the composer is made, so the composer knows it from the start.
    repository->setTutorial(true);
    checkOutNewBranch(QStringLiteral("feature"));
    work.commit(QStringLiteral("Feature"), {{QStringLiteral("f.txt"), "f\n"}});
    makeComposer();
    // The branch's commits are not on the remote, as in the other tests; but creating the practice
    // pull request syncs nothing, so the panel must not say it will.
    becameActive.sendNext(rx::Unit{});
    ASSERT_TRUE(waitUntil(
        [&] { return viewModel->comparisonGraph().get() && viewModel->comparisonGraph().get()->currentBranch(); }));
    const VLComparisonGraphPtr graph = viewModel->comparisonGraph().get();
    bool unpushedSeen = false;
    // Listens to the view model's own list of unpushed commits. Seeing one there proves that the
    // composer's answer below is a decision and not just a list that has not arrived yet.
    const rx::Disposable watching = vl_ensureDeliveryOnMainThread(viewModel->localCommitsSignal())
                                        .subscribeNext([&unpushedSeen](const VLSharedComparisonGraphCommits &commits) {
                                            unpushedSeen = unpushedSeen || !commits->empty();
                                        });
    run(viewModel->loadEarlierCommitsForBranch(graph->currentBranch(), graph));
    ASSERT_TRUE(waitUntil([&] { return unpushedSeen; }));
    // Delivers what is still queued for the main thread, so the composer has had its chance to
    // react before the negative check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(composer->hasLocalCommits().get());
    watching.dispose();
    ASSERT_TRUE(waitUntil([&] { return composer->createPullRequestCommand().isEnabled(); }));
    // The execution still yields a pull request, although no request reached the service and, as
    // checked last, the branch was never pushed.
    const auto created = run(composer->createPullRequestCommand().execute());
    ASSERT_EQ(created.values.size(), 1u);
    EXPECT_EQ(pullRequestPosts(), 0u);
    EXPECT_TRUE(remote
                    .git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                          QStringLiteral("feature")},
                         true)
                    .exitCode
                != 0);
}

}  // namespace
