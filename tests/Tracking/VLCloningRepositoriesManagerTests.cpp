/*
 * Clones a small bare repository on disk through the clone manager and checks what its signals
 * send, what the state store tracks and what lies in the folder. SetUp pushes one commit into that
 * repository, then builds state manager, tracker and clone manager on top of each other. The tests
 * use either the one-step call by address or the separate prepare and clone steps, and wait for
 * the signals to end before they compare. Callbacks may come on other threads, so what they
 * collect is guarded by a mutex.
 */
#include "GitFixture.h"
#include "QRVErrorRecoveryAttempting.h"
#include "QRVErrorExtensions.h"
#include "QtPrinters.h"
#include "SavedState/VLPersistentStateManager.h"
#include "Tracking/VLCloningRepositoriesManager.h"
#include "Tracking/VLRepositoryTracker.h"
#include "TempDir.h"
#include "VLInMemoryUserDefaults.h"
#include "Waiting.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>

// The clone runner with real repositories: a bare repository by file URL stands in for the remote,
// and the clones are tracked in a state store of the test's own folder.

namespace {

using CloneProgress = VLCloningRepositoriesManager::CloneProgress;

// Every value the signal sends, also when it fails.
template <class T>
std::vector<T> valuesOf(const rx::Signal<T> &signal, Error *error = nullptr)
{
    // Values and mutex are shared with the callback, so a value that arrives after the timeout
    // still writes into live memory.
    auto values = std::make_shared<std::vector<T>>();
    auto mutex = std::make_shared<std::mutex>();
    Error failure;
    signal
        .doNext([values, mutex](const T &value) {
            std::lock_guard lock(*mutex);
            values->push_back(value);
        })
        .timeout(60)
        .waitUntilCompleted(&failure);
    // A signal that does not end within 60 seconds fails the test here, even where the caller
    // expects an error. EXPECT is used because ASSERT cannot stand in a function that returns a
    // value.
    EXPECT_FALSE(failure.domain() == rx::SignalErrorDomain && failure.code() == rx::SignalErrorTimedOut)
        << "the signal did not end";
    // The caller's Error is overwritten after success too, so a variable used for an earlier call
    // does not keep its old failure.
    if (error)
        *error = failure;
    // After a timeout the signal may still be sending, so the copy is made under the lock too.
    std::lock_guard lock(*mutex);
    return *values;
}

// What one subscriber of a clone saw.
struct Recording {
    // Guards the fields below while callbacks may write them. The tests read the values without it
    // only after ended() has returned true.
    std::mutex mutex;
    std::vector<CloneProgress> values;
    bool completed = false;
    Error error;
    // Either kind of end counts. Value callbacks come before the end, so the list is whole once
    // this gives true.
    bool ended()
    {
        std::lock_guard lock(mutex);
        return completed || !error.isNull();
    }
};

// Subscribes at once and returns without waiting. The callbacks share ownership of the recording,
// so it lives as long as the subscription needs it, even if the caller drops it.
std::shared_ptr<Recording> record(const rx::Signal<CloneProgress> &signal)
{
    auto recording = std::make_shared<Recording>();
    signal.subscribe(
        [recording](const CloneProgress &value) {
            std::lock_guard lock(recording->mutex);
            recording->values.push_back(value);
        },
        [recording](const Error &error) {
            std::lock_guard lock(recording->mutex);
            recording->error = error;
        },
        [recording] {
            std::lock_guard lock(recording->mutex);
            recording->completed = true;
        });
    return recording;
}

}  // namespace

// Gives each test its own origin, state store and manager, all inside one temporary folder, so no
// test sees the clones of another.
class VLCloningRepositoriesManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GitFixture work = GitFixture::init(temp.filePath(QStringLiteral("work")));
        // Enough objects that git reports its steps.
        QMap<QString, QByteArray> files;
        // Contents differ by file: file-7.txt holds "7" 200 times, 200 bytes, and file-12.txt
        // holds "12" 200 times, 400 bytes. The tests look for file-7.txt as proof that the files
        // were checked out.
        for (int index = 0; index < 40; ++index)
            files.insert(QStringLiteral("file-%1.txt").arg(index), QByteArray::number(index).repeated(200));
        work.commit(QStringLiteral("First"), files);
        // The target of the push is bare because git by default refuses a push to the branch that
        // an ordinary repository has checked out.
        GitFixture::init(temp.filePath(QStringLiteral("origin.git")), true);
        work.git({QStringLiteral("push"), QStringLiteral("-q"), temp.filePath(QStringLiteral("origin.git")),
                  QStringLiteral("main")});

        VLPersistentStateManager::Environment environment;
        const QString support = temp.filePath(QStringLiteral("support"));
        QDir().mkpath(support);
        environment.applicationSupportURL = [support] { return QUrl::fromLocalFile(support); };
        environment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
        stateManager = VLPersistentStateManager::create(environment);
        // The saved state is read before the tracker is built on it. A failed ASSERT in SetUp
        // makes gtest skip the test body, so no test runs on a half-built fixture.
        ASSERT_TRUE(stateManager->readInSavedState().waitUntilCompleted());
        VLRepositoryTracker::Environment trackerEnvironment;
        // No accounts: the tracker gets an empty set of clients.
        trackerEnvironment.clientsByServer = [] { return VLClientsByServer(); };
        manager = VLCloningRepositoriesManager::create(VLRepositoryTracker::create(stateManager, trackerEnvironment));
    }

    QString originURL() const { return QUrl::fromLocalFile(temp.filePath(QStringLiteral("origin.git"))).toString(); }
    QUrl destination(const QString &name = QStringLiteral("clone")) const
    {
        return QUrl::fromLocalFile(temp.filePath(name));
    }
    // Blocks for the first value of the signal. No value counts as an empty list.
    VLLocalRepositories tracked() const
    {
        return stateManager->localRepositoriesSignal().first().value_or(VLLocalRepositories());
    }

    // Declared first, so it is destroyed last, after the fixture has let go of the managers that
    // work inside the folder.
    TempDir temp;
    VLPersistentStateManagerPtr stateManager;
    VLCloningRepositoriesManagerPtr manager;
};

TEST_F(VLCloningRepositoriesManagerTest, ClonesIntoANewTrackedFolder)
{
    Error error;
    const auto values = valuesOf(manager->cloneRepositoryAtURLString(originURL(), destination()), &error);
    ASSERT_TRUE(error.isNull()) << qrv_description(error).toStdString();
    ASSERT_EQ(values.size(), 1u) << "the repository, once";
    const VLRepositoryPtr repository = values.front();
    // The address is kept exactly as it was given, not in a rewritten form.
    EXPECT_EQ(repository->defaultRemoteURLString(), originURL());
    EXPECT_TRUE(QFile::exists(temp.filePath(QStringLiteral("clone/file-7.txt"))));
    ASSERT_EQ(tracked().size(), 1);
    // The store holds the very object the signal sent, not a second one for the same folder.
    EXPECT_EQ(tracked().front(), repository);
    EXPECT_TRUE(manager->repositoriesBeingCloned().isEmpty());
    EXPECT_TRUE(manager->cloneSignalForRepository(repository).isNull()) << "no clone runs after the end";
}

TEST_F(VLCloningRepositoriesManagerTest, RequestsForOneFolderShareOneCloneAndItsWholeProgress)
{
    // With no repository passed in, this step makes one for the destination. It starts no clone,
    // which the check after it relies on.
    const VLRepositoryPtr repository =
        manager->prepareToCloneRepository(nullptr, originURL(), destination()).first().value_or(nullptr);
    ASSERT_NE(repository, nullptr);
    EXPECT_TRUE(manager->cloneSignalForRepository(repository).isNull()) << "nothing runs before the clone starts";

    std::vector<rx::Signal<CloneProgress>> started;
    // Guards both lists, started and lists, which callbacks fill while the test thread reads them.
    std::mutex startedMutex;
    manager->cloneRepositorySignals().subscribeNext([&](const rx::Signal<CloneProgress> &clone) {
        std::lock_guard lock(startedMutex);
        started.push_back(clone);
    });
    std::vector<QList<VLRepositoryPtr>> lists;
    manager->repositoriesBeingClonedValues().subscribeNext([&](const QList<VLRepositoryPtr> &list) {
        std::lock_guard lock(startedMutex);
        lists.push_back(list);
    });

    // A reader holds the repository's queue, so both requests arrive before the clone can start.
    rx::Subject<rx::Unit> gate;
    repository->createConcurrentOperation([gate](const VLGitConnectionPtr &) { return gate.signal(); }).subscribe();

    // collect() turns all values of a request into one at its end. Only the ends of the two
    // requests matter here; the progress is recorded from the shared signal.
    const auto first = manager->cloneRepository(repository, originURL()).collect();
    const auto second = manager->cloneRepository(repository, originURL()).collect();
    auto firstEnd = std::make_shared<Recording>();
    first.subscribe(
        {},
        [firstEnd](const Error &error) {
            std::lock_guard lock(firstEnd->mutex);
            firstEnd->error = error;
        },
        [firstEnd] {
            std::lock_guard lock(firstEnd->mutex);
            firstEnd->completed = true;
        });
    auto secondEnd = std::make_shared<Recording>();
    second.subscribe(
        {},
        [secondEnd](const Error &error) {
            std::lock_guard lock(secondEnd->mutex);
            secondEnd->error = error;
        },
        [secondEnd] {
            std::lock_guard lock(secondEnd->mutex);
            secondEnd->completed = true;
        });

    // The signal is there while the clone still waits behind the reader, so a clone counts as
    // running from the request on, not from git's start.
    const rx::Signal<CloneProgress> shared = manager->cloneSignalForRepository(repository);
    ASSERT_FALSE(shared.isNull());
    EXPECT_EQ(manager->repositoriesBeingCloned(), QList<VLRepositoryPtr>{repository});
    // Subscribed before the gate opens, so this recording misses nothing and serves as the measure
    // for the late one.
    const auto early = record(shared);
    // A late subscriber joins once the clone has reported, and gets everything from the start.
    auto late = std::make_shared<std::shared_ptr<Recording>>();
    std::mutex lateMutex;
    // take(1) fires on the first progress value only. Subscribing inside that callback puts the
    // late recording in the middle of the running clone.
    shared.take(1).subscribeNext([&, shared, late](const CloneProgress &) {
        std::lock_guard lock(lateMutex);
        *late = record(shared);
    });

    gate.sendCompleted();
    // The late recording is waited for separately below, since it does not exist until the first
    // progress value has come.
    ASSERT_TRUE(waitUntil([&] { return firstEnd->ended() && secondEnd->ended() && early->ended(); }, 60));
    EXPECT_TRUE(firstEnd->completed) << qrv_description(firstEnd->error).toStdString();
    EXPECT_TRUE(secondEnd->completed) << "a second clone would have found the folder full: "
                                      << qrv_description(secondEnd->error).toStdString();
    {
        std::lock_guard lock(startedMutex);
        EXPECT_EQ(started.size(), 1u) << "one clone ran";
    }
    ASSERT_TRUE(early->completed);
    EXPECT_FALSE(early->values.empty()) << "the clone reports progress";
    std::shared_ptr<Recording> lateRecording;
    {
        // Copied out under the lock, so the wait below does not hold it.
        std::lock_guard lock(lateMutex);
        lateRecording = *late;
    }
    ASSERT_NE(lateRecording, nullptr);
    ASSERT_TRUE(waitUntil([&] { return lateRecording->ended(); }));
    EXPECT_EQ(lateRecording->values, early->values);
    EXPECT_TRUE(manager->repositoriesBeingCloned().isEmpty());
    EXPECT_TRUE(manager->cloneSignalForRepository(repository).isNull());
    // The list of running clones may be sent after the clone's own end, so the last, empty list is
    // waited for. The lock is taken anew on each try, which lets the callback add to the list in
    // between.
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(startedMutex);
        return !lists.empty() && lists.back().isEmpty();
    }));
    std::lock_guard lock(startedMutex);
    // Other lists may come before and after: empty, then the one repository, then empty passes.
    EXPECT_TRUE(std::any_of(lists.begin(), lists.end(),
                            [&](const auto &list) { return list == QList<VLRepositoryPtr>{repository}; }));
}

TEST_F(VLCloningRepositoriesManagerTest, AFailedCloneStaysTrackedAndIsNoLongerRunning)
{
    const QString missing = QUrl::fromLocalFile(temp.filePath(QStringLiteral("missing.git"))).toString();
    Error error;
    const auto values = valuesOf(manager->cloneRepositoryAtURLString(missing, destination()), &error);
    ASSERT_FALSE(error.isNull());
    // The repository is sent before the clone fails, so the caller has it in hand together with
    // the error.
    ASSERT_EQ(values.size(), 1u);
    const VLRepositoryPtr repository = values.front();
    EXPECT_EQ(tracked(), VLLocalRepositories{repository});
    EXPECT_TRUE(manager->repositoriesBeingCloned().isEmpty());
    EXPECT_TRUE(manager->cloneSignalForRepository(repository).isNull());
}

TEST_F(VLCloningRepositoriesManagerTest, SomethingInTheWayIsRefusedWithAMessageAndLeftAlone)
{
    struct Case {
        const char *name;
        const char *kept;  // the file that must stay as it was
        int code;
        QString description;  // empty: any text
        QString suggestion;
    };
    // The first case makes "clone" a folder with a file in it, the second makes "clone" itself the
    // file. The two give different POSIX codes.
    const Case cases[] = {
        {"a folder that holds a file", "clone/keep.txt", ENOTEMPTY, {}, {}},
        {"a file where the folder goes", "clone", EEXIST, QStringLiteral("“clone” already exists."),
         QStringLiteral("Choose an empty folder or a new name to clone into.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The round before may have left a folder or a file under this name. Each call removes
        // only its own kind, so both are made and their results ignored.
        QDir(temp.filePath(QStringLiteral("clone"))).removeRecursively();
        QFile::remove(temp.filePath(QStringLiteral("clone")));
        const QString kept = temp.filePath(QString::fromUtf8(c.kept));
        // Makes "clone" for the first case. For the second the parent is the temporary folder
        // itself, and mkpath accepts a folder that exists.
        QDir().mkpath(QFileInfo(kept).path());
        QFile keep(kept);
        ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
        keep.write("mine\n");
        keep.close();

        Error error;
        const auto values = valuesOf(manager->cloneRepositoryAtURLString(originURL(), destination()), &error);
        // A refusal comes before any repository is sent, unlike a clone that fails on its source.
        EXPECT_TRUE(values.empty());
        EXPECT_EQ(error.domain(), ErrorPOSIXDomain);
        EXPECT_EQ(error.code(), c.code);
        if (c.description.isEmpty()) {
            EXPECT_FALSE(error.localizedDescription().isEmpty());
        } else {
            EXPECT_EQ(error.localizedDescription(), c.description);
            EXPECT_EQ(error.localizedRecoverySuggestion(), c.suggestion);
        }
        ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
        EXPECT_EQ(keep.readAll(), "mine\n");
        EXPECT_TRUE(tracked().isEmpty()) << "nothing is tracked for a refused place";
    }
}

TEST_F(VLCloningRepositoriesManagerTest, CloningAgainTakesTheEmptyFolderAFailedAttemptLeft)
{
    // The source is not there yet: the first attempt fails and leaves the empty folder it made.
    const QString laterURL = QUrl::fromLocalFile(temp.filePath(QStringLiteral("later.git"))).toString();
    Error error;
    const auto values = valuesOf(manager->cloneRepositoryAtURLString(laterURL, destination()), &error);
    ASSERT_FALSE(error.isNull());
    ASSERT_EQ(values.size(), 1u);
    ASSERT_TRUE(QDir(temp.filePath(QStringLiteral("clone"))).exists());

    // Puts a real repository at the address that failed, so the second attempt can use the
    // unchanged address.
    ASSERT_TRUE(QDir().rename(temp.filePath(QStringLiteral("origin.git")), temp.filePath(QStringLiteral("later.git"))));
    Error again;
    // No address is passed here: it has to come from the repository, which kept it from the failed
    // attempt.
    const auto cloned = valuesOf(manager->cloneMissingRepository(values.front(), destination()), &again);
    EXPECT_TRUE(again.isNull()) << qrv_description(again).toStdString();
    EXPECT_EQ(cloned, std::vector<VLRepositoryPtr>{values.front()});
    EXPECT_TRUE(QFile::exists(temp.filePath(QStringLiteral("clone/file-7.txt"))));
}

TEST_F(VLCloningRepositoriesManagerTest, CloningAgainIntoAFolderWithoutParentFailsAndChangesNothing)
{
    const VLRepositoryPtr repository = VLRepository::create(destination(QStringLiteral("gone")));
    // The remote itself is good, so the error can only come from the destination.
    repository->setDefaultRemoteURLString(originURL());
    Error error;
    valuesOf(manager->cloneMissingRepository(repository, destination(QStringLiteral("no/such/parent"))), &error);
    EXPECT_EQ(error.domain(), ErrorPOSIXDomain);
    EXPECT_EQ(error.code(), ENOENT);
    // The repository still points to its old place, as the new one was never taken over.
    EXPECT_EQ(repository->fileLocation()->lastSeenFilePathURL(), destination(QStringLiteral("gone")));
    EXPECT_TRUE(manager->repositoriesBeingCloned().isEmpty());
}
