/*
 * Downloads Git LFS objects into a clone that lacks them and follows the downloader's register of
 * running downloads. An object's entry appears when its download starts, is shared by a second
 * request, disappears on success and stays after a failure until the next attempt replaces it. A
 * local HTTP server counts requests and can stop a transfer midway, which lets a test act while a
 * download is certain to be running. Records and change notices are delivered on the main thread,
 * where the tests also read them.
 */
#include "GitEngine/VLGitLFSFilter.h"
#include "GitEngine/VLGitLFSObjectDownloader.h"

#include "GitEngineTestSupport.h"
#include "GitLFSTestSupport.h"
#include "SignalRecorder.h"
#include "Waiting.h"

#include <QFile>
#include <QFileInfo>

namespace {

class DownloaderTest : public ::testing::Test {
protected:
    TempDir temp;
    GitLFSStore store{temp};
    VLGitLFSObjectDownloader downloader;
    int changes = 0;
    // Declared last and therefore destroyed first: the callback writes to changes through this, so
    // it has to be gone before the other members are. Delivery on the main thread keeps the
    // counter free of races with the test.
    rx::ScopedDisposable changesSubscription{downloader.downloadsChanged()
                                                 .deliverOn(rx::Scheduler::mainThread())
                                                 .subscribeNext([this](VLGitLFSObjectDownloader *) { ++changes; })};

    void TearDown() override { VLGitLFSFilter::closeIdleProcesses(); }

    // A clone whose store lacks the object of "big.bin", the object's info and the clone's repository.
    struct Clone {
        GitFixture fixture;
        VLRepositoryPtr repository;
        VLGitLFSInfo info;
    };
    // The clone's folder name is fixed, so a test makes one clone.
    Clone cloneLackingObject(const QByteArray &content)
    {
        store.commitAndPush(QStringLiteral("large"), {{QStringLiteral("big.bin"), content}});
        GitFixture clone = store.cloneWithoutObjects(temp.filePath(QStringLiteral("clone")));
        const VLRepositoryPtr repository = repositoryFor(clone);
        const auto info = firstValueOf(
            VLGitConnection::create(repository)->gitLFSInfoWithPointerData(clone.readFile(QStringLiteral("big.bin"))));
        // The outer optional says whether the signal delivered a value, the inner one whether that
        // value holds an info. An ASSERT cannot be used in a function that returns a value, so the
        // return line needs a placeholder for the case that either is empty.
        EXPECT_TRUE(info && *info && !(*info)->isLocal());
        return {clone, repository, info && *info ? **info : VLGitLFSInfo(QByteArray(""), 0, false, QUrl())};
    }

    // Records a download on the main thread.
    static rx::Disposable record(SignalRecorder<VLGitLFSProgress> &recorder, const rx::Signal<VLGitLFSProgress> &signal)
    {
        return recorder.subscribeTo(signal.deliverOn(rx::Scheduler::mainThread()));
    }
};

// The loop ends on the size, not on the index, so the result is 3,000,000 bytes or a few more.
// Counting upwards makes a lost, repeated or misplaced piece show up in the comparison, and the
// size gives the transfer a middle at which it can be held.
QByteArray largeContent()
{
    QByteArray content;
    for (int index = 0; content.size() < 3'000'000; ++index)
        content += QByteArray::number(index) + ' ';
    return content;
}

}  // namespace

TEST_F(DownloaderTest, TwoDownloadsOfOneObjectShareOneTransferAndBothSeeItsProgress)
{
    const QByteArray content = largeContent();
    const Clone clone = cloneLackingObject(content);
    LocalGitLFSServer server(store.remoteObjectsFolder());
    clone.fixture.git({QStringLiteral("config"), QStringLiteral("lfs.url"), server.url()});
    // Has to come before the first subscription, or the transfer could finish before the second
    // download joins it.
    server.holdDownloads();

    EXPECT_FALSE(downloader.downloadProgressForObject(clone.info)) << "nothing runs yet";
    SignalRecorder<VLGitLFSProgress> first;
    SignalRecorder<VLGitLFSProgress> second;
    const rx::ScopedDisposable firstSubscription{
        record(first, downloader.downloadObjectWithInfo(clone.info, clone.repository))};
    // Only once the server holds the request is the first transfer certain to be under way. The
    // second download then has to join it and cannot merely win or lose a race.
    ASSERT_TRUE(server.waitUntilHeld()) << "git-lfs never asked for the object";
    EXPECT_TRUE(downloader.downloadProgressForObject(clone.info)) << "a running download is registered";
    const rx::ScopedDisposable secondSubscription{
        record(second, downloader.downloadObjectWithInfo(clone.info, clone.repository))};
    // git-lfs writes its progress file on its own schedule, which a loaded machine stretches.
    ASSERT_TRUE(waitUntil([&] { return !first.values.empty() && !second.values.empty(); }, 60.0))
        << "progress of the first half: " << first.values.size() << " and " << second.values.size() << " records";
    // Released only after both recorders have a record, which proves that the second one receives
    // progress of a transfer it did not start.
    server.release();
    // The change notice travels separately from the two downloads' ends and may arrive after them,
    // so the wait includes it.
    ASSERT_TRUE(waitUntil([&] { return first.ended() && second.ended() && changes >= 2; }));

    EXPECT_EQ(first.completions, 1);
    EXPECT_EQ(second.completions, 1);
    // The second recorder subscribed later, so equality also means that it missed no record sent
    // before it joined.
    EXPECT_EQ(first.values, second.values) << "one transfer, one story";
    EXPECT_EQ(first.values.front().fileIndex(), 1u);
    EXPECT_EQ(first.values.front().totalBytes(), content.size());
    EXPECT_EQ(server.batchCount(), 1);
    EXPECT_EQ(server.downloadCount(), 1) << "the second download started a transfer of its own";
    QFile object(GitLFSStore::objectPath(clone.fixture, clone.info.pointerData()));
    ASSERT_TRUE(object.open(QIODevice::ReadOnly));
    EXPECT_EQ(object.readAll(), content);
    EXPECT_FALSE(downloader.downloadProgressForObject(clone.info)) << "a finished download is unregistered";
    EXPECT_EQ(changes, 2) << "registered once, unregistered once";
}

TEST_F(DownloaderTest, AFailedDownloadFailsStaysRegisteredAndIsReplacedByTheNextOne)
{
    const Clone clone = cloneLackingObject("small object\n");
    // Nothing answers at this address.
    clone.fixture.git({QStringLiteral("config"), QStringLiteral("lfs.url"), QStringLiteral("http://127.0.0.1:9/lfs")});

    const Error error = errorOf(downloader.downloadObjectWithInfo(clone.info, clone.repository));
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain) << qrv_description(error).toStdString();
    const auto failed = downloader.downloadProgressForObject(clone.info);
    ASSERT_TRUE(failed) << "a failed download stays registered";
    // Subscribing to the kept signal has to end with the failure again; a signal that stayed open
    // would leave this waiting.
    errorOf(*failed);

    LocalGitLFSServer server(store.remoteObjectsFolder());
    clone.fixture.git({QStringLiteral("config"), QStringLiteral("lfs.url"), server.url()});
    // The same info is requested again with a working address. Success has to replace the failed
    // entry and then remove it, which the last check confirms.
    valuesOf(downloader.downloadObjectWithInfo(clone.info, clone.repository));
    EXPECT_TRUE(QFileInfo::exists(GitLFSStore::objectPath(clone.fixture, clone.info.pointerData())));
    EXPECT_FALSE(downloader.downloadProgressForObject(clone.info));
}
