/*
 * Exercises what a repository object tells about itself: valid and sanitized branch names, recent
 * checkouts, its remote URL, submodules and newly created repositories. The name rules are checked
 * on plain strings, the rest on real repositories in a temporary folder, changed with command-line
 * git or through the object. Most answers are signals, read with a helper that waits for values
 * or, for recent names, through a subscription that stays open. Such a subscription does not learn
 * of outside checkouts by itself here, so the tests send a HEAD update from an exclusive operation
 * and then wait for the new array.
 */
#include "GitEngine/VLRepository.h"

#include "GitEngine/VLRepositoryErrors.h"
#include "GitEngineTestSupport.h"
#include "QRVErrorExtensions.h"
#include "TempDir.h"
#include "Waiting.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace {

class RepositoryQueriesTest : public ::testing::Test {
protected:
    // Declared before the fixture because members are initialised in order and the fixture's path
    // is made from this folder.
    TempDir temp;
    GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("repo")));
};

// The latest array a subscription of recentBranchNames received.
struct RecentNames {
    // The handler captures the shared state and not this object, so a late array still has
    // somewhere to go. Arrays may come from another thread, hence the lock here and in the
    // readers.
    explicit RecentNames(const rx::Signal<QStringList> &signal)
        : subscription(signal.subscribeNext([state = state](const QStringList &names) {
              std::lock_guard lock(state->mutex);
              state->arrays.push_back(names);
          }))
    {}
    // No value means that nothing has arrived yet; an empty list means that an array came and had
    // no names in it. The tests need the difference to tell silence from an answer.
    std::optional<QStringList> latest() const
    {
        std::lock_guard lock(state->mutex);
        return state->arrays.empty() ? std::nullopt : std::optional<QStringList>(state->arrays.back());
    }
    size_t count() const
    {
        std::lock_guard lock(state->mutex);
        return state->arrays.size();
    }
    struct State {
        std::mutex mutex;
        std::vector<QStringList> arrays;
    };
    // Must stay above the subscription: that member's initialiser copies this pointer, and members
    // are set up in the order of declaration.
    std::shared_ptr<State> state = std::make_shared<State>();
    rx::ScopedDisposable subscription;
};

}  // namespace

// ---- Branch names

TEST(VLRepositoryBranchNames, ValidationReportsAnExistingNameOrAFolderThatIsABranch)
{
    struct Case {
        QString name;
        QStringList existing;
        int code;  // 0: acceptable
        // The name the message must show. It is spelled as in the requested name, not as in the
        // existing branch.
        QString named;
    };
    // Letter case is ignored, and a folder counts as taken only when a branch has exactly that
    // path. So "feature/x" clashes with "Feature" and is reported as "feature", and "a/b/c"
    // clashes with "A/B" at "a/b". "ab/c" is fine beside "a", because the comparison respects the
    // slash.
    const Case cases[] = {
        {QStringLiteral("feature/x"),
         {QStringLiteral("main"), QStringLiteral("Feature")},
         VLRepositoryErrorBranchNamePrefixExists,
         QStringLiteral("feature")},
        {QStringLiteral("FEATURE"),
         {QStringLiteral("feature")},
         VLRepositoryErrorBranchNameExists,
         QStringLiteral("FEATURE")},
        {QStringLiteral("a/b/c"),
         {QStringLiteral("A/B")},
         VLRepositoryErrorBranchNamePrefixExists,
         QStringLiteral("a/b")},
        {QStringLiteral("feature"), {}, 0, {}},
        {QString(), {QStringLiteral("main")}, 0, {}},
        // A branch below the new name is no conflict for this check.
        {QStringLiteral("a"), {QStringLiteral("a/b")}, 0, {}},
        {QStringLiteral("ab/c"), {QStringLiteral("a")}, 0, {}},
    };
    for (const Case &test : cases) {
        const Error error = VLRepository::validateBranchName(test.name, test.existing);
        const std::string label =
            "\"" + test.name.toStdString() + "\" against (" + test.existing.join(u',').toStdString() + ")";
        // An acceptable name is reported as a null error, which has no further fields to check.
        if (test.code == 0) {
            EXPECT_TRUE(error.isNull()) << label << ": expected acceptable, got "
                                        << qrv_description(error).toStdString();
            continue;
        }
        EXPECT_EQ(error.domain(), VLRepositoryErrorDomain) << label;
        EXPECT_EQ(error.code(), test.code) << label;
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("A branch named %1 exists.").arg(test.named)) << label;
        EXPECT_EQ(error.userInfoValue(QRVProblemLevelErrorKey).toInt(), 1) << label;
    }
}

TEST(VLRepositoryBranchNames, SanitizingMakesNamesThatGitAccepts)
{
    const QString plain300 = QString(300, u'a');
    // Tests two rules at once: the leading hyphen becomes an underscore and the result is cut to
    // 250, leaving the underscore and 249 letters.
    const QString hyphen300 = u'-' + QString(299, u'b');
    // A forbidden character becomes one hyphen, and so does a forbidden sequence such as "..",
    // "//", "/.", "@{" or a final ".lock" in either case. In "what?*:[x]^~" four single characters
    // give four hyphens, the closing bracket stays, and two more hyphens follow. At the start of a
    // name an underscore is used instead, since git takes a leading hyphen for an option.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("my branch..name"), QStringLiteral("my-branch-name")},
        {QStringLiteral(".hidden"), QStringLiteral("_hidden")},
        {QStringLiteral("a//b"), QStringLiteral("a-b")},
        {QStringLiteral("x.LOCK"), QStringLiteral("x-")},
        {QStringLiteral("what?*:[x]^~"), QStringLiteral("what----x]--")},
        {QStringLiteral("a@{1}"), QStringLiteral("a-1}")},
        {QStringLiteral("tab\there"), QStringLiteral("tab-here")},
        {QStringLiteral("/lead/trail/"), QStringLiteral("_lead/trail-")},
        {QStringLiteral("dir/.dot"), QStringLiteral("dir-dot")},
        {QStringLiteral("end."), QStringLiteral("end-")},
        {plain300, plain300.left(250)},
        {hyphen300, u'_' + hyphen300.mid(1, 249)},
        {QString(), QString()},
        // Blanks alone name no branch.
        {QStringLiteral("  "), QString(QLatin1String(""))},
        {QStringLiteral(" \t "), QString(QLatin1String(""))},
        {QStringLiteral(" lead"), QStringLiteral("_lead")},
    };
    for (const auto &[name, expected] : cases) {
        const QString sanitized = VLRepository::sanitizedBranchNameForName(name);
        EXPECT_EQ(sanitized, expected) << "sanitizing \"" << name.toStdString() << "\"";
        // Needed besides the comparison above, because a null and an empty QString compare equal.
        // A null name stays null, while a name made of blanks becomes empty but not null.
        EXPECT_EQ(sanitized.isNull(), expected.isNull());
    }
    // Cutting never leaves half of a character outside the basic plane.
    const QString emoji = QString(249, u'x') + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("tail");
    const QString cut = VLRepository::sanitizedBranchNameForName(emoji);
    EXPECT_EQ(cut, QString(249, u'x'));
}

TEST_F(RepositoryQueriesTest, LocalNameOfABranchKeepsTheForkParentsRemoteName)
{
    const VLRepositoryPtr repository = repositoryFor(fixture);
    // Same branch name on two remotes, so the remote alone decides the outcome below.
    const auto topicOnUpstream = VLBranch::create(QStringLiteral("topic"), QStringLiteral("upstream"));
    const auto topicOnOrigin = VLBranch::create(QStringLiteral("topic"), QStringLiteral("origin"));
    EXPECT_EQ(repository->localBranchNameWithBranch(topicOnUpstream), QStringLiteral("topic"))
        << "without a fork parent";

    const auto parent = std::make_shared<APIRepository>();
    // The owner's login is what gets compared with the remote's name. After this, "topic" on
    // "upstream" keeps its prefix, and on "origin" it still loses it.
    parent->setOwnerLogin(QStringLiteral("upstream"));
    repository->setParentVantrelRepository(parent);
    EXPECT_EQ(repository->localBranchNameWithBranch(topicOnUpstream), QStringLiteral("upstream/topic"));
    EXPECT_EQ(repository->localBranchNameWithBranch(topicOnOrigin), QStringLiteral("topic"));
}

// ---- Recent branch names

TEST_F(RepositoryQueriesTest, RecentBranchNamesAreTheNewestCheckoutTargetsWithoutTheDefaultBranch)
{
    // A branch needs a commit to point at, so this has to come before the branches are made.
    fixture.commit(QStringLiteral("first"));
    for (const char *name : {"feature", "fix", "a", "b", "c", "d"})
        fixture.git(args({"branch", name}));
    // Oldest first; newest first this reads: main, fix, feature, main, feature.
    for (const char *name : {"feature", "main", "feature", "fix", "main"})
        fixture.git(args({"checkout", "--quiet", name}));
    const VLRepositoryPtr repository = repositoryFor(fixture);
    const auto hosted = std::make_shared<APIRepository>();
    hosted->setDefaultBranch(QStringLiteral("main"));
    repository->setVantrelRepository(hosted);
    // The default branch is to be left out of the list, so the subscription below waits until the
    // repository knows which one that is.
    ASSERT_TRUE(waitUntil([&] { return repository->defaultBranchName() == QStringLiteral("main"); }, 10));

    RecentNames names(repository->recentBranchNames());
    ASSERT_TRUE(waitUntil(
        [&] {
            // Leaving out "main" and the repeated "feature" from the five checkouts gives "fix",
            // then "feature". The branches "a" to "d" exist but have not been checked out yet, so
            // they do not count.
            return names.latest() == QStringList({QStringLiteral("fix"), QStringLiteral("feature")});
        },
        10))
        << "got (" << names.latest().value_or(QStringList()).join(u',').toStdString() << ")";

    // More than five targets: the five newest. A HEAD update makes a new array.
    for (const char *name : {"a", "b", "c", "d", "main"})
        fixture.git(args({"checkout", "--quiet", name}));
    const QString HEAD = fixture.head();
    // The checkouts were made outside the repository object, so the update is sent by hand. The
    // operation itself does nothing else and completes without a value.
    valuesOf(repository->createExclusiveOperation([](const VLExclusiveGitConnectionPtr &connection) {
        connection->sendUpdate(VLGitConnectionUpdate::HEAD);
        return rx::Signal<rx::Unit>::empty();
    }));
    // Newest first the log now reads main, d, c, b, a, main, fix, and further back feature.
    // Without "main", the fifth name is "fix", and "feature" falls off the end.
    const QStringList newest{QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a"),
                             QStringLiteral("fix")};
    EXPECT_TRUE(waitUntil([&] { return names.latest() == newest; }, 10))
        << "got (" << names.latest().value_or(QStringList()).join(u',').toStdString() << ")";
}

TEST_F(RepositoryQueriesTest, RecentBranchNamesSendNothingWhileTheLogFailsAndIgnoreAFileNamedHEAD)
{
    const VLRepositoryPtr repository = repositoryFor(fixture);
    // Subscribed before the first commit on purpose, so that the first evaluation meets a
    // repository without a log. The same subscription has to survive that and deliver later.
    RecentNames names(repository->recentBranchNames());

    // Without commits HEAD has no reflog: that evaluation fails and sends nothing; the next one,
    // after a HEAD update, still comes.
    fixture.commit(QStringLiteral("first"), {{QStringLiteral("HEAD"), "a file named like the revision\n"}});
    fixture.git(args({"checkout", "--quiet", "-b", "topic"}));
    fixture.git(args({"checkout", "--quiet", "main"}));
    valuesOf(repository->createExclusiveOperation([](const VLExclusiveGitConnectionPtr &connection) {
        connection->sendUpdate(VLGitConnectionUpdate::HEAD);
        return rx::Signal<rx::Unit>::empty();
    }));
    ASSERT_TRUE(
        waitUntil([&] { return names.latest().has_value() && names.latest()->contains(QStringLiteral("topic")); }, 10))
        << "got (" << names.latest().value_or(QStringList()).join(u',').toStdString() << ")";
}

// ---- Remote URL, submodules, empty repositories, the ignore file

TEST_F(RepositoryQueriesTest, RemoteURLComesFromTheHostedRepositoryTheDefaultRemoteOrTheRememberedURL)
{
    fixture.commit(QStringLiteral("first"));
    const VLRepositoryPtr repository = repositoryFor(fixture);
    // An empty string has to be sent; a signal that ended without a value would not compare equal.
    EXPECT_EQ(firstValueOf(repository->remoteURLString()), QString()) << "no remote and nothing remembered";
    repository->setDefaultRemoteURLString(QStringLiteral("https://example.invalid/remembered.git"));
    EXPECT_EQ(firstValueOf(repository->remoteURLString()), QStringLiteral("https://example.invalid/remembered.git"));

    fixture.git(args({"remote", "add", "origin", "https://example.invalid/owner/name.git"}));
    EXPECT_EQ(firstValueOf(repository->remoteURLString()), QStringLiteral("https://example.invalid/owner/name.git"));

    const auto hosted = std::make_shared<APIRepository>();
    hosted->setHTTPSURL(QUrl(QStringLiteral("https://example.invalid/hosted/name.git")));
    repository->setVantrelRepository(hosted);
    // Collects every value and not just the first, to show that the hosted URL is sent once and no
    // weaker source follows it.
    const auto values = valuesOf(repository->remoteURLString());
    EXPECT_EQ(values, std::vector<QString>{QStringLiteral("https://example.invalid/hosted/name.git")});
}

TEST_F(RepositoryQueriesTest, ASubmoduleRepositoryExistsOnlyForAnExistingFolder)
{
    const VLRepositoryPtr repository = repositoryFor(fixture);
    EXPECT_EQ(repository->submoduleRepositoryAtPath(QStringLiteral("not/there")), nullptr);
    // A plain empty folder with no git data in it: that the folder exists is enough to get a
    // repository object.
    QDir().mkpath(fixture.filePath(QStringLiteral("libs/one")));
    const VLRepositoryPtr submodule = tracked(repository->submoduleRepositoryAtPath(QStringLiteral("libs/one")));
    ASSERT_NE(submodule, nullptr);
    EXPECT_TRUE(submodule->isBenchmarkingDisabled());
    // Canonical on the expected side too, because the temporary folder may itself be reached
    // through a symbolic link.
    EXPECT_EQ(firstValueOf(submodule->resolvedPath()),
              QFileInfo(fixture.filePath(QStringLiteral("libs/one"))).canonicalFilePath());
    // The file is not created here; the URL says where it would be, under the resolved path of the
    // working folder.
    EXPECT_EQ(repository->gitIgnoreURL().toLocalFile(),
              QDir(*firstValueOf(repository->resolvedPath())).filePath(QStringLiteral(".gitignore")));
}

TEST_F(RepositoryQueriesTest, CreatesAnEmptyRepositoryWithItsParentFolders)
{
    // None of the three folders exists yet, so creation has to make the parents as well.
    const QString path = temp.filePath(QStringLiteral("new/deeper/project"));
    const auto created = firstValueOf(VLRepository::createEmptyRepositoryAtFileURL(QUrl::fromLocalFile(path)));
    // Two things can be missing, the value and the pointer inside it. Both are checked fatally
    // because the lines below dereference them.
    ASSERT_TRUE(created.has_value() && *created != nullptr);
    tracked(*created);
    EXPECT_TRUE(QFileInfo(path + QStringLiteral("/.git/HEAD")).isFile());
    // Asks through a connection, which shows that the new repository can be opened and used and
    // not just that its files are there.
    EXPECT_EQ(firstValueOf((*created)->createConcurrentOperation(
                  [](const VLGitConnectionPtr &connection) { return connection->isEmpty(); })),
              true);

    // A file where the folder would go.
    fixture.writeFile(QStringLiteral("blocker"), "x");
    // The parent "blocker" is a regular file, so no folder can be made beneath it. The failure
    // must arrive as an error of the signal; which error it is stays open.
    const Error error = errorOf(VLRepository::createEmptyRepositoryAtFileURL(
        QUrl::fromLocalFile(fixture.filePath(QStringLiteral("blocker/sub")))));
    EXPECT_FALSE(error.isNull());
}
