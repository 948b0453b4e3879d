/*
 * Exercises a repository object against real Git folders made by a fixture, covering identity,
 * announcements, scheduling of operations, names, archiving and diagnostic logs. Most tests build
 * a repository, start work through concurrent or exclusive operations and collect the values or
 * the error that the returned signals deliver. Announcements arrive asynchronously, so a test
 * waits until an expected count is reached, then lets a short time pass before it checks that
 * nothing more came. Where the first announcement matters, the repository is made without a
 * folder, the counters are subscribed, and then the folder is set.
 */
#include "GitEngine/VLRepository.h"

#include "GitEngine/VLGitError.h"
#include "GitEngine/VLRepositoryErrors.h"
#include "GitEngine/VLTypedOperations.h"
#include "GitEngineTestSupport.h"
#include "StandardErrorCapture.h"
#include "TempDir.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Lets asynchronous announcements arrive before checking that one did not.
void settle()
{
    // The condition never holds, so the wait runs to its limit of 0.2, which gives a late
    // announcement that long to show up in the counts.
    waitUntil([] { return false; }, 0.2);
}

// Counts the announcements of all seven update signals of a repository.
class Announcements {
public:
    // Subscribes at once, so announcements sent before construction are not counted. Each callback
    // holds the repository pointer by value, which keeps the repository alive as long as the
    // subscriptions.
    explicit Announcements(const VLRepositoryPtr &repository)
    {
        // The cast from int needs the update kinds to run without gaps from 0 to the count minus
        // one; the same number then serves as the index into the counters.
        for (int kind = 0; kind < VLGitConnectionUpdateCount; ++kind) {
            subscriptions.push_back(rx::ScopedDisposable(
                repository->updateSignal(VLGitConnectionUpdate(kind))
                    .subscribeNext([this, kind, repository](const VLRepositoryPtr &sender) {
                        EXPECT_EQ(sender, repository) << "an announcement carried another repository";
                        // The increment is atomic because an announcement can arrive on another
                        // thread than the one that reads the counts.
                        ++counts[size_t(kind)];
                    })));
        }
    }
    int count(VLGitConnectionUpdate kind) const { return counts[size_t(kind)].load(); }
    int total() const
    {
        // The counters are read one after another, not as one snapshot, so a total means something
        // once the announcements have settled.
        int sum = 0;
        for (const auto &count : counts)
            sum += count.load();
        return sum;
    }
    // Call this when no announcement is still on its way. One that arrives later is counted
    // towards the next step of the test.
    void reset()
    {
        for (auto &count : counts)
            count = 0;
    }

private:
    // Declared before the subscriptions on purpose: members are destroyed in reverse order, so the
    // callbacks are unsubscribed while the counters they write to still exist.
    std::array<std::atomic<int>, VLGitConnectionUpdateCount> counts{};
    std::vector<rx::ScopedDisposable> subscriptions;
};

// Builds a hosted repository whose object ID is the login and name joined by a slash, for example
// "ada/notes". Leaving out the default branch sets a null string.
APIRepositoryPtr hosted(const QString &ownerLogin, const QString &name, const QString &defaultBranch = QString())
{
    auto repository = std::make_shared<APIRepository>();
    repository->setObjectID(ownerLogin + u'/' + name);
    repository->setOwnerLogin(ownerLogin);
    repository->setName(name);
    repository->setDefaultBranch(defaultBranch);
    return repository;
}

class RepositoryTest : public ::testing::Test {
protected:
    // Has to stay above the fixture, whose initializer asks this folder for a path. The reverse
    // order of destruction also removes the fixture object first.
    TempDir temp;
    // The folder's name, "notes", is what the tests expect as local and display name, and it also
    // appears in the expected log lines.
    GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("notes")));
};

}  // namespace

TEST_F(RepositoryTest, RepositoriesOfOneFolderAreEqual)
{
    const auto a = repositoryFor(fixture);
    // The trailing slash gives the same folder a second spelling, so equality cannot rest on
    // comparing the URL strings as they were passed in.
    const auto b = tracked(VLRepository::create(QUrl::fromLocalFile(fixture.path() + QStringLiteral("/"))));
    EXPECT_TRUE(a->isEqual(*b));
    // Equal repositories must have equal hashes, or a hashed container would hold the same folder
    // twice. Unequal ones may collide, so the hash of the other folder is not compared.
    EXPECT_EQ(a->hash(), b->hash());
    const GitFixture other = GitFixture::init(temp.filePath(QStringLiteral("other")));
    EXPECT_FALSE(a->isEqual(*repositoryFor(other)));
    EXPECT_EQ(a->localName(), QStringLiteral("notes"));
}

TEST_F(RepositoryTest, AnnouncesEachChangedStateOnceAfterTheOperationEnded)
{
    // The commit comes before the folder is set, so the first check finds branches and has a
    // change to announce.
    fixture.commit(QStringLiteral("first"));
    // The folder is set once the announcements are followed, so that none is missed.
    const auto repository = tracked(VLRepository::createWithDictionary({}));
    Announcements announcements(repository);
    repository->setFileLocation(VLFileLocation::create(QUrl::fromLocalFile(fixture.path())));
    // A repository with commits announces a branch-list change once, right after its first check.
    ASSERT_TRUE(waitUntil([&] { return announcements.count(VLGitConnectionUpdate::Branches) == 1; }));
    settle();
    // The total over all kinds shows that the first check announced branches and nothing besides.
    EXPECT_EQ(announcements.total(), 1);
    announcements.reset();

    // Set when the operation completes and read in the HEAD callback. The flag is shared by
    // pointer, so the completion block that is copied into the signal owns its own reference to
    // it.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> announcedBeforeTheEnd{false};
    // Judges the order at the moment the announcement arrives. Comparing afterwards would not show
    // which of the two came first.
    rx::ScopedDisposable order(repository->HEADUpdated().subscribeNext([&](const VLRepositoryPtr &) {
        if (!finished->load())
            announcedBeforeTheEnd = true;
    }));
    const auto operation = repository->createExclusiveOperation([](const VLExclusiveGitConnectionPtr &connection) {
        return rx::Signal<int>::create([connection](const rx::SubscriberPtr<int> &subscriber) {
            // Three HEAD updates and one working directory update are sent within one operation.
            // Merged by kind they make one announcement each, which is the total of 2 expected
            // below.
            for (int i = 0; i < 3; ++i)
                connection->sendUpdate(VLGitConnectionUpdate::HEAD);
            connection->sendUpdate(VLGitConnectionUpdate::WorkingDirectory);
            subscriber->sendNext(42);
            subscriber->sendCompleted();
            return rx::Disposable();
        });
    });
    // Creating the operation above yields a signal; its value is collected here, and the
    // completion hook sets the flag on the way.
    EXPECT_EQ(valuesOf(operation.doCompleted([finished] { *finished = true; })), std::vector<int>{42});
    ASSERT_TRUE(waitUntil([&] {
        return announcements.count(VLGitConnectionUpdate::HEAD) == 1
            && announcements.count(VLGitConnectionUpdate::WorkingDirectory) == 1;
    })) << "HEAD "
        << announcements.count(VLGitConnectionUpdate::HEAD) << ", working directory "
        << announcements.count(VLGitConnectionUpdate::WorkingDirectory);
    // Reaching a count of one does not rule out a second announcement, so the counts are checked
    // again after a pause.
    settle();
    EXPECT_EQ(announcements.count(VLGitConnectionUpdate::HEAD), 1)
        << "three HEAD changes of one operation are one announcement";
    EXPECT_EQ(announcements.total(), 2);
    EXPECT_FALSE(announcedBeforeTheEnd) << "an announcement came before the operation had ended";

    // A failing operation still announces what it changed.
    announcements.reset();
    // The deferred block sends its update first and then returns the error, so the change has been
    // reported by the time the operation fails.
    const Error failure = errorOf(repository->createConcurrentOperation([](const VLGitConnectionPtr &connection) {
        return rx::Signal<int>::defer([connection] {
            connection->sendUpdate(VLGitConnectionUpdate::Branches);
            return rx::Signal<int>::error(Error(QStringLiteral("test"), 3));
        });
    }));
    // The operation's own error must come through with its code unchanged, besides the
    // announcement.
    EXPECT_EQ(failure.code(), 3);
    EXPECT_TRUE(waitUntil([&] { return announcements.count(VLGitConnectionUpdate::Branches) == 1; }));

    // An operation that changes nothing announces nothing.
    announcements.reset();
    // The repository has a commit, so the answer is false. Asking the question goes through a
    // connection like the other operations but sends no update.
    EXPECT_EQ(valuesOf(repository->createConcurrentOperation(
                  [](const VLGitConnectionPtr &connection) { return connection->isEmpty(); })),
              std::vector<bool>{false});
    settle();
    EXPECT_EQ(announcements.total(), 0);
}

TEST_F(RepositoryTest, RunsConcurrentOperationsTogetherAndExclusiveOnesAlone)
{
    fixture.commit(QStringLiteral("first"));
    const auto repository = tracked(VLRepository::createWithDictionary({}));
    Announcements announcements(repository);
    repository->setFileLocation(VLFileLocation::create(QUrl::fromLocalFile(fixture.path())));
    // Waits for the announcement of the first check and then clears the counts, so that the single
    // branch announcement expected at the end can be credited to the writer.
    ASSERT_TRUE(waitUntil([&] { return announcements.count(VLGitConnectionUpdate::Branches) == 1; }));
    announcements.reset();

    // State shared by the operations, guarded by its mutex. The readers and writers fields count
    // who is inside right now, readersSeenTogether keeps the highest number of readers reached,
    // and violation stays true once it is set.
    struct Overlap {
        std::mutex mutex;
        std::condition_variable changed;
        int readers = 0;
        int readersSeenTogether = 0;
        int writers = 0;
        bool violation = false;
    };
    // The operation blocks hold this by value, so the state lives on even if a block is still
    // running when the test returns early.
    auto overlap = std::make_shared<Overlap>();

    // Each reader opens the real repository and then waits (on its connection's thread) until the
    // other reader runs too: this only finishes when the two run at the same time.
    auto reader = [overlap](const VLGitConnectionPtr &connection) {
        return connection->repositoryHandle().map([overlap](const VLGitRepositoryHandle &handle) {
            std::unique_lock lock(overlap->mutex);
            // A reader that finds a writer inside records the overlap instead of failing here; the
            // test thread checks the flag at the end.
            if (overlap->writers > 0)
                overlap->violation = true;
            ++overlap->readers;
            // The peak goes from 1 to 2 and does not drop again. Waiting on the current number
            // instead could leave one reader stuck if the other had already left.
            overlap->readersSeenTogether = std::max(overlap->readersSeenTogether, overlap->readers);
            overlap->changed.notify_all();
            // Waiting releases the mutex, which lets the second reader come in and count itself.
            // Should it not come within ten seconds, the peak stays at 1 and the check after the
            // run reports it rather than the test hanging.
            overlap->changed.wait_for(lock, std::chrono::seconds(10),
                                      [&] { return overlap->readersSeenTogether >= 2; });
            --overlap->readers;
            // True for a repository that has commits. An error from libgit2 is negative and would
            // also compare unequal to 0, so an answer of 1 for "empty" and an error both give
            // false.
            return git_repository_is_empty(handle.get()) == 0;
        });
    };
    // The writer creates a branch through libgit2 and says so.
    auto writer = [overlap](const VLExclusiveGitConnectionPtr &connection) {
        // The commit is looked up through the connection first, so the block below runs with a
        // real target for the new branch.
        return connection->HEADCommit().map([overlap, connection](const VLGitCommitHandle &commit) {
            {
                // The lock is held just for the bookkeeping. Keeping it while the branch is made
                // would hold an overlapping reader back at the mutex and hide the overlap this
                // test looks for.
                std::lock_guard lock(overlap->mutex);
                if (overlap->readers > 0 || overlap->writers > 0)
                    overlap->violation = true;
                ++overlap->writers;
            }
            git_reference *branch = nullptr;
            // The last argument, 0, means no force: if a branch of this name existed, the call
            // would return an error code and the writer's result would be false.
            const int code =
                git_branch_create(&branch, git_commit_owner(commit.get()), "made-by-writer", commit.get(), 0);
            git_reference_free(branch);
            // The branch was made directly through libgit2, so the connection has to be told which
            // kind of state changed for the repository to announce it.
            connection->sendUpdate(VLGitConnectionUpdate::Branches);
            std::lock_guard lock(overlap->mutex);
            --overlap->writers;
            return code == 0;
        });
    };

    std::atomic<int> finished{0};
    // One slot per operation: 0 means no value arrived, 1 a true one and -1 a false one. An
    // operation that completes without a value is thus told apart from one that answered false.
    std::array<std::atomic<int>, 4> results{};
    std::vector<rx::Disposable> subscriptions;
    // The operations are subscribed in the order reader, reader, writer, reader. That order
    // matters, because the last one looks for a branch that the writer makes.
    subscriptions.push_back(repository->createConcurrentOperation(reader).subscribe(
        [&](const bool &v) { results[0] = v ? 1 : -1; }, {}, [&] { ++finished; }));
    subscriptions.push_back(repository->createConcurrentOperation(reader).subscribe(
        [&](const bool &v) { results[1] = v ? 1 : -1; }, {}, [&] { ++finished; }));
    subscriptions.push_back(repository->createExclusiveOperation(writer).subscribe(
        [&](const bool &v) { results[2] = v ? 1 : -1; }, {}, [&] { ++finished; }));
    // A reader after the writer sees the writer's branch.
    subscriptions.push_back(
        repository
            ->createConcurrentOperation([](const VLGitConnectionPtr &connection) {
                return connection->branchWithName(QStringLiteral("made-by-writer")).map([](const VLGitBranch &) {
                    return true;
                });
            })
            .subscribe([&](const bool &v) { results[3] = v ? 1 : -1; }, {}, [&] { ++finished; }));
    // Completions are counted, not errors, so a failing operation keeps the count below 4 and ends
    // the wait at its limit with the number that did finish.
    ASSERT_TRUE(waitUntil([&] { return finished == 4; }, 30)) << finished.load() << " of 4 operations finished";
    EXPECT_EQ(overlap->readersSeenTogether, 2) << "the two concurrent operations did not run together";
    EXPECT_FALSE(overlap->violation) << "the exclusive operation overlapped another one";
    for (size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].load(), 1) << "operation " << i << " did not succeed";
    // Asks the git program as well, which shows that the branch is really in the repository on
    // disk and not just known to the engine.
    EXPECT_TRUE(
        fixture.git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("made-by-writer")}).ok());
    EXPECT_TRUE(waitUntil([&] { return announcements.count(VLGitConnectionUpdate::Branches) == 1; }));
}

TEST_F(RepositoryTest, TellsWhetherItIsEmptyAndAnnouncesTheFirstBranch)
{
    const auto repository = tracked(VLRepository::createWithDictionary({}));
    Announcements announcements(repository);
    repository->setFileLocation(VLFileLocation::create(QUrl::fromLocalFile(fixture.path())));
    std::mutex mutex;
    // Each list keeps the whole sequence of answers, so a repeated or missing answer shows up as
    // well as a wrong one.
    std::vector<bool> emptyAnswers, unbornAnswers;
    rx::ScopedDisposable a(repository->empty().subscribeNext([&](const bool &value) {
        std::lock_guard lock(mutex);
        emptyAnswers.push_back(value);
    }));
    rx::ScopedDisposable b(repository->onUnbornBranch().subscribeNext([&](const bool &value) {
        std::lock_guard lock(mutex);
        unbornAnswers.push_back(value);
    }));
    // Copies both lists under the lock, so that the waiting thread compares stable values while
    // the callbacks may still append.
    auto answers = [&] {
        std::lock_guard lock(mutex);
        return std::make_pair(emptyAnswers, unbornAnswers);
    };
    // Each signal must answer once for the fresh repository, which has no commit: it is empty and
    // its branch is unborn.
    ASSERT_TRUE(waitUntil([&] { return answers().first.size() == 1 && answers().second.size() == 1; }));
    EXPECT_EQ(answers(), std::make_pair(std::vector<bool>{true}, std::vector<bool>{true}));
    settle();
    EXPECT_EQ(announcements.count(VLGitConnectionUpdate::Branches), 0) << "an empty repository announced branches";

    fixture.commit(QStringLiteral("first"));
    // The fixture commits outside the engine. This operation changes nothing itself but reports a
    // HEAD change, which makes the repository ask both questions again.
    valuesOf(repository->createExclusiveOperation([](const VLExclusiveGitConnectionPtr &connection) {
        connection->sendUpdate(VLGitConnectionUpdate::HEAD);
        return rx::Signal<rx::Unit>::empty();
    }));
    ASSERT_TRUE(waitUntil([&] { return answers().first.size() == 2 && answers().second.size() == 2; }));
    // The second answers are appended to the first, so each list goes from {true} to {true,
    // false}.
    EXPECT_EQ(answers(), std::make_pair(std::vector<bool>{true, false}, std::vector<bool>{true, false}));
    // The operation reported HEAD alone. The branch announcement therefore comes from the
    // repository itself, on finding that it is no longer empty.
    EXPECT_TRUE(waitUntil([&] { return announcements.count(VLGitConnectionUpdate::Branches) == 1; }));
    // The latest answer is replayed to a new subscriber.
    EXPECT_EQ(repository->empty().first(), false);
}

TEST_F(RepositoryTest, DerivesItsNamesFromTheHostedRepositoryOrTheFolder)
{
    fixture.commit(QStringLiteral("first"));
    // Gives the branch a fixed name, so the expected default branch does not depend on how git is
    // configured to name a first branch.
    fixture.git({QStringLiteral("branch"), QStringLiteral("-m"), QStringLiteral("develop")});
    const auto repository = repositoryFor(fixture);
    EXPECT_EQ(repository->displayName(), QStringLiteral("notes"));
    EXPECT_EQ(repository->shortDisplayName(), QStringLiteral("notes"));
    // The default branch is looked up asynchronously, unlike the display names above, which can be
    // checked at once.
    EXPECT_TRUE(waitUntil([&] { return repository->defaultBranchName() == QStringLiteral("develop"); }))
        << "without a hosted repository the local default branch names it; got "
        << repository->defaultBranchName().toStdString();

    // The three names differ from the local ones: "notes-hosted" from the folder "notes" and
    // "trunk" from the branch "develop". Each check can therefore tell which source was used.
    repository->setVantrelRepository(
        hosted(QStringLiteral("ada"), QStringLiteral("notes-hosted"), QStringLiteral("trunk")));
    EXPECT_EQ(repository->displayName(), QStringLiteral("ada/notes-hosted"));
    EXPECT_EQ(repository->shortDisplayName(), QStringLiteral("notes-hosted"));
    EXPECT_TRUE(waitUntil([&] { return repository->defaultBranchName() == QStringLiteral("trunk"); }));

    // Without the hosted repository the names follow the folder again, also through a rename.
    ASSERT_TRUE(QDir().rename(fixture.path(), temp.filePath(QStringLiteral("renamed"))));
    // The display name falls back to the folder's name. It is still "notes" after the rename,
    // because the file location has not been told to refresh yet.
    repository->setVantrelRepository(nullptr);
    EXPECT_EQ(repository->displayName(), QStringLiteral("notes"));
    // Refreshing the location is what brings in the new folder name; from here on the three
    // folder-based names read "renamed".
    repository->fileLocation()->updateFileReferenceURL();
    EXPECT_EQ(repository->localName(), QStringLiteral("renamed"));
    EXPECT_EQ(repository->displayName(), QStringLiteral("renamed"));
    EXPECT_EQ(repository->shortDisplayName(), QStringLiteral("renamed"));
    EXPECT_TRUE(waitUntil([&] { return repository->defaultBranchName() == QStringLiteral("develop"); }));

    // A failed lookup leaves the name as it was.
    repository->setVantrelRepository(hosted(QStringLiteral("ada"), QStringLiteral("x"), QStringLiteral("kept")));
    ASSERT_TRUE(waitUntil([&] { return repository->defaultBranchName() == QStringLiteral("kept"); }));
    // With the folder gone, taking the hosted repository away starts a lookup that has no
    // repository to read from.
    QDir(temp.filePath(QStringLiteral("renamed"))).removeRecursively();
    repository->setVantrelRepository(nullptr);
    // The name is expected to stay the same, so there is no change to wait for; the pause gives a
    // wrong update time to happen.
    settle();
    EXPECT_EQ(repository->defaultBranchName(), QStringLiteral("kept"));
}

TEST_F(RepositoryTest, ResolvedPathFollowsTheFolderAndFailsOnceItIsGone)
{
    const auto repository = repositoryFor(fixture);
    // Each call to resolvedPath below answers for the moment it is made: the original path, then
    // the moved one, then an error.
    EXPECT_EQ(firstValueOf(repository->resolvedPath()), fixture.path());
    // The folder is renamed behind the repository's back, without a refresh of its location, and
    // the next lookup still has to find it.
    ASSERT_TRUE(QDir().rename(fixture.path(), temp.filePath(QStringLiteral("moved"))));
    EXPECT_EQ(firstValueOf(repository->resolvedPath()), temp.filePath(QStringLiteral("moved")));
    QDir(temp.filePath(QStringLiteral("moved"))).removeRecursively();
    const Error error = errorOf(repository->resolvedPath());
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain);
    EXPECT_EQ(error.code(), 268);
    // The error carries no details of its own, so a caller has to recognise it by domain and code.
    EXPECT_TRUE(error.userInfo().isEmpty());

    // Operations on it fail as a missing repository.
    EXPECT_EQ(errorOf(repository->createConcurrentOperation([](const VLGitConnectionPtr &connection) {
                  return connection->isEmpty();
              })).code(),
              268);
}

TEST_F(RepositoryTest, ArchivesItsStoredValues)
{
    const auto repository = repositoryFor(fixture);
    const auto hostedRepository = hosted(QStringLiteral("ada"), QStringLiteral("notes"), QStringLiteral("main"));
    // Has no default branch, so the round trip also covers a hosted repository with an unset
    // value.
    const auto parent = hosted(QStringLiteral("upstream"), QStringLiteral("notes"));
    auto pullRequest = std::make_shared<APIPullRequest>();
    pullRequest->setObjectID(QStringLiteral("pr-7"));
    pullRequest->setNumber(7);
    pullRequest->setTitle(QStringLiteral("Tidy the notes"));
    repository->setVantrelRepository(hostedRepository);
    repository->setParentVantrelRepository(parent);
    repository->setDefaultRemoteURLString(QStringLiteral("https://example.com/ada/notes.git"));
    repository->setOpenPullRequests({pullRequest});
    repository->setTutorial(true);

    // The archive is a plain map. The checks below name its class and model version, so a change
    // of either has to be made here too.
    const QVariantMap archive = repository->archive();
    EXPECT_EQ(archive.value(QStringLiteral("class")).toString(), QStringLiteral("VLRepository"));
    EXPECT_EQ(archive.value(QStringLiteral("modelVersion")).toInt(), 7);
    // Decoding yields new objects. Repositories are compared with isEqual and the hosted objects
    // by their values, since comparing pointers would fail.
    const auto decoded = tracked(VLRepository::fromArchive(archive));
    ASSERT_NE(decoded, nullptr);
    EXPECT_TRUE(decoded->isEqual(*repository));
    ASSERT_NE(decoded->vantrelRepository(), nullptr);
    EXPECT_TRUE(decoded->vantrelRepository()->hasEqualValues(*hostedRepository));
    ASSERT_NE(decoded->parentVantrelRepository(), nullptr);
    EXPECT_TRUE(decoded->parentVantrelRepository()->hasEqualValues(*parent));
    EXPECT_EQ(decoded->defaultRemoteURLString(), QStringLiteral("https://example.com/ada/notes.git"));
    ASSERT_EQ(decoded->openPullRequests().size(), 1);
    EXPECT_TRUE(decoded->openPullRequests().front()->hasEqualValues(*pullRequest));
    EXPECT_TRUE(decoded->isTutorial());
    // The display name is not set by the test; it has to follow from the decoded hosted
    // repository, "ada" and "notes" giving "ada/notes".
    EXPECT_EQ(decoded->displayName(), QStringLiteral("ada/notes"));
}

TEST_F(RepositoryTest, ReadsTheFolderOfOlderEntries)
{
    const QString path = fixture.path();
    const QString bookmarkedPath = temp.filePath(QStringLiteral("bookmarked"));
    // The folder has to exist while its bookmark is made. It is removed right after, so that
    // decoding has to rely on the path recorded in the bookmark.
    QDir().mkpath(bookmarkedPath);
    const QByteArray bookmark = *VLFileLocation::create(QUrl::fromLocalFile(bookmarkedPath))->bookmarkData();
    QDir(bookmarkedPath).removeRecursively();

    struct Case {
        const char *what;
        QVariantMap entry;
        QString expectedPath;
    };
    // The cases are ordered by what they add: a single URL, two URLs of which lastSeenFileURL wins
    // over the "/x" of fileURL, a path kept under "name", and a bookmark that wins over such a
    // name.
    const Case cases[] = {
        {"fileURL only", {{QStringLiteral("fileURL"), QUrl::fromLocalFile(path)}}, path},
        {"lastSeenFileURL before fileURL",
         {{QStringLiteral("lastSeenFileURL"), QUrl::fromLocalFile(path)},
          {QStringLiteral("fileURL"), QUrl::fromLocalFile(QStringLiteral("/x"))}},
         path},
        {"name as a path", {{QStringLiteral("name"), path}}, path},
        // The bookmark's folder is gone: the path recorded in it, not the "name" path.
        {"bookmark of a deleted folder",
         {{QStringLiteral("fileLocationData"), bookmark}, {QStringLiteral("name"), path}},
         bookmarkedPath},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto decoded = tracked(VLRepository::fromArchive(c.entry));
        ASSERT_NE(decoded, nullptr);
        ASSERT_NE(decoded->fileLocation(), nullptr);
        // Reads the last seen path rather than the resolved one, because in the bookmark case
        // there is no folder left to resolve.
        EXPECT_EQ(decoded->fileLocation()->lastSeenFilePathURL().toLocalFile(), c.expectedPath);
    }
    EXPECT_EQ(tracked(VLRepository::fromArchive({}))->fileLocation(), nullptr)
        << "an entry without any folder decodes without a location";

    // The oldest form: one dictionary, whose hosted repository may not convert.
    const QVariantMap values = VLRepository::dictionaryValueFromArchivedExternalRepresentation(
        {{QStringLiteral("vantrelRepository"),
          QVariantMap{{QStringLiteral("owner"), QStringLiteral("not a dictionary")}}},
         {QStringLiteral("fileURL"), path},
         {QStringLiteral("somethingElse"), 1}},
        1);
    // The owner is a string where a dictionary is needed, so the hosted repository is dropped. The
    // entry as a whole still decodes and keeps its folder, which is given here as a plain path and
    // not as a URL.
    EXPECT_FALSE(values.contains(QStringLiteral("vantrelRepository")));
    // Keys the repository does not know are left out of the values as well.
    EXPECT_FALSE(values.contains(QStringLiteral("somethingElse")));
    const auto oldest = tracked(VLRepository::createWithDictionary(values));
    ASSERT_NE(oldest->fileLocation(), nullptr);
    EXPECT_EQ(oldest->fileLocation()->lastSeenFilePathURL().toLocalFile(), path);
    EXPECT_EQ(oldest->vantrelRepository(), nullptr);
}

// ---- The typed bridge

TEST_F(RepositoryTest, TypedOperationsRunOneOperationPerSubscription)
{
    fixture.commit(QStringLiteral("first"));
    const auto repository = repositoryFor(fixture);
    std::mutex mutex;
    // Records the connection each run was given. The set is filled inside the operation's block,
    // hence the lock around the insertion.
    std::set<VLGitConnection *> connections;
    const auto operation = createConcurrentOperation(repository, [&](const VLGitConnectionPtr &connection) {
        {
            std::lock_guard lock(mutex);
            connections.insert(connection.get());
        }
        return connection->isHEADUnborn();
    });
    // The same signal is collected twice. If it replayed a stored result, the block would run once
    // and the set would hold a single connection.
    EXPECT_EQ(valuesOf(operation), std::vector<bool>{false});
    EXPECT_EQ(valuesOf(operation), std::vector<bool>{false});
    EXPECT_EQ(connections.size(), 2u) << "two starts should run on two connections";

    const Error error = errorOf(createConcurrentOperation(repository, [](const VLGitConnectionPtr &connection) {
        return connection->lookUpRefWithName(QStringLiteral("refs/heads/none"));
    }));
    // The libgit2 code for a missing reference comes through the typed bridge as it is, so callers
    // can compare it with the library's constants.
    EXPECT_EQ(error.code(), GIT_ENOTFOUND);

    // QVariant could convert the number 3 to the text "3". The cast is expected to go by the
    // stored type instead, so the middle value becomes an empty optional and the sequence keeps
    // its length of three.
    const auto mixed = rx::Signal<QVariant>::fromValues(
        {QVariant(QStringLiteral("text")), QVariant(3), QVariant(QStringLiteral("more"))});
    const auto cast = valuesOf(mapTo<QString>(mixed));
    EXPECT_EQ(cast,
              (std::vector<std::optional<QString>>{QStringLiteral("text"), std::nullopt, QStringLiteral("more")}));
}

// ---- Diagnostic logs

TEST_F(RepositoryTest, LogsHangsAndTimingsOfOperationsWhenAsked)
{
    fixture.commit(QStringLiteral("first"));
    const auto repository = repositoryFor(fixture);
    // Waits until the repository has answered its first question, before standard error is
    // captured and the operations are numbered in the log.
    waitUntil([&] { return !repository->defaultBranchName().isNull() || repository->empty().first().has_value(); });

    StandardErrorCapture capture;
    // The variable is set while the two operations are created and is gone again when they run
    // below. The expected log lines thus need the choice to log to be made at creation.
    qputenv("LOG_GIT_HANGS", "1");
    const auto concurrent = repository->createConcurrentOperation(
        [](const VLGitConnectionPtr &connection) { return connection->isEmpty(); });
    const auto exclusive = repository->createExclusiveOperation(
        [](const VLExclusiveGitConnectionPtr &connection) { return connection->isEmpty(); });
    qunsetenv("LOG_GIT_HANGS");
    valuesOf(concurrent);
    valuesOf(exclusive);
    // The caller is the function that created the operation. Google Test builds this class name
    // from the fixture and the test name, so renaming the test changes the text expected here.
    const QString caller = QStringLiteral("RepositoryTest_LogsHangsAndTimingsOfOperationsWhenAsked_Test::TestBody");
    // The expected parts are the folder's name, a running number, the kind and the caller: "notes
    // 0 CONCURRENT" for the first operation, "notes 1 EXCLUSIVE" for the second.
    const QString first = QStringLiteral("notes 0 CONCURRENT ") + caller;
    const QString second = QStringLiteral("notes 1 EXCLUSIVE ") + caller;
    // Waits for the last line of the second operation, since a value can reach the test before its
    // log line is written.
    EXPECT_TRUE(waitUntil([&] { return capture.text().contains(QStringLiteral("END ") + second); }));
    const QString hangLog = capture.text();
    for (const QString &expected :
         {QStringLiteral("BEGIN ") + first, QStringLiteral("END ") + first + QStringLiteral(" \u2014 "),
          QStringLiteral("BEGIN ") + second})
        EXPECT_TRUE(hangLog.contains(expected)) << "missing \"" << expected.toStdString() << "\" in:\n"
                                                << hangLog.toStdString();

    // Timing logs: one END line with the operation's timed steps, none for a repository that has
    // them turned off.
    qputenv("LOG_GIT", "1");
    // Here the variable stays set while the operation runs, unlike in the hang log part above.
    valuesOf(repository->createConcurrentOperation(
        [](const VLGitConnectionPtr &connection) { return connection->isHEADUnborn(); }));
    // The next operation runs with the variable still set, so the missing log line can be put down
    // to this switch alone.
    repository->setBenchmarkingDisabled(true);
    valuesOf(repository->createConcurrentOperation(
        [](const VLGitConnectionPtr &connection) { return connection->isEmpty(); }));
    qunsetenv("LOG_GIT");
    EXPECT_TRUE(waitUntil([&] { return capture.text().contains(QStringLiteral("-isHEADUnborn")); }));
    capture.restore();
    // The capture has been growing since the start, so the length of the hang log marks where the
    // timing output begins.
    const QString timingLog = capture.text().mid(hangLog.size());
    // Two operations ran and one line is expected: the first is timed, the second belongs to a
    // repository with timing turned off.
    EXPECT_EQ(timingLog.count(QStringLiteral("END notes CONCURRENT ")), 1) << timingLog.toStdString();
    EXPECT_TRUE(timingLog.contains(QStringLiteral(" overall\n"))) << timingLog.toStdString();
    // Asking whether HEAD is unborn opens the repository on the way, so the opening appears as an
    // indented step of its own.
    EXPECT_TRUE(timingLog.contains(QStringLiteral("        -repositoryHandle"))) << timingLog.toStdString();
}
