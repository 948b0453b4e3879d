/*
 * Checks that a folder location keeps hold of its directory while the folder is renamed, moved,
 * deleted and replaced on a real disk. The tests make a location, change the folder without
 * telling it, and then compare what a fresh lookup finds with what the location has recorded.
 * These two can differ: the recorded path and the missing state change when the location is
 * updated, either by a direct call or by a running watch, so the order of calls decides the
 * expected values. What a watch sends is collected under a lock, and the tests wait for it before
 * they compare.
 */
#include "GitEngine/VLFileLocation.h"

#include "QtPrinters.h"
#include "TempDir.h"
#include "Waiting.h"

#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

QUrl folderURL(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// Returns false when the rename fails. Callers assert on the result, so that a test stops there
// instead of testing a location whose folder never moved. Relative paths would be taken from the
// current directory.
bool renameFolder(const QString &from, const QString &to)
{
    return QDir().rename(from, to);
}

// Everything a watch subscription received.
struct WatchRecord {
    // Guards pathsSeen only; completed is atomic, so a wait can poll it without the lock.
    std::mutex mutex;
    std::vector<QString> pathsSeen;
    std::atomic<bool> completed{false};
    // Takes the lock itself, and std::mutex is not recursive, so it must not be called while the
    // caller holds the mutex.
    size_t count()
    {
        std::lock_guard lock(mutex);
        return pathsSeen.size();
    }
};

// Watches the location, writing down what the watch sends.
rx::Disposable watchInto(const VLFileLocationPtr &location, WatchRecord *record)
{
    // The callbacks keep a bare pointer to the record, so the record must outlive the
    // subscription. The tests declare it before the ScopedDisposable, which is therefore destroyed
    // first. The error handler is empty: a failing watch would show up only as a wait that runs
    // out.
    return location->watchForRenames().subscribe(
        [record](const VLFileLocationPtr &seen) {
            std::lock_guard lock(record->mutex);
            // The path is read at delivery, so an entry holds what the location had recorded by
            // then.
            record->pathsSeen.push_back(seen->lastSeenFilePathURL().toLocalFile());
        },
        {}, [record] { record->completed = true; });
}

}  // namespace

TEST(VLFileLocation, FollowsAFolderRenamedInPlaceAndBecomesMissingOnlyWhenUpdated)
{
    TempDir temp;
    QDir().mkpath(temp.filePath(QStringLiteral("project")));
    const auto location = VLFileLocation::create(folderURL(temp.filePath(QStringLiteral("project"))));
    ASSERT_NE(location, nullptr);
    EXPECT_FALSE(location->isMissing());
    // An identifier is what lets the folder be found under another name, so the rest of the test
    // makes sense only if there is one.
    ASSERT_TRUE(location->fileResourceIdentifier().has_value());

    ASSERT_TRUE(renameFolder(temp.filePath(QStringLiteral("project")), temp.filePath(QStringLiteral("renamed"))));
    EXPECT_EQ(location->fileReferencePath(), temp.filePath(QStringLiteral("renamed")))
        << "the folder renamed in place should be found by its identity";
    EXPECT_EQ(location->lastSeenFilePathURL().toLocalFile(), temp.filePath(QStringLiteral("project")))
        << "the last-seen path changes only when the location is updated";
    location->updateFileReferenceURL();
    EXPECT_EQ(location->lastSeenFilePathURL().toLocalFile(), temp.filePath(QStringLiteral("renamed")));

    QDir(temp.filePath(QStringLiteral("renamed"))).removeRecursively();
    // The lookup of a deleted folder gives an empty URL; it does not fall back to the last-seen
    // path.
    EXPECT_TRUE(location->fileReferenceURL().isEmpty());
    EXPECT_FALSE(location->isMissing()) << "only an update decides that the folder is gone";
    location->updateFileReferenceURL();
    EXPECT_TRUE(location->isMissing());
    // An update that finds nothing keeps the last known path, here "renamed", rather than clearing
    // it.
    EXPECT_EQ(location->lastSeenFilePathURL().toLocalFile(), temp.filePath(QStringLiteral("renamed")));

    // Missing is for good, even when a folder of that name comes back.
    QDir().mkpath(temp.filePath(QStringLiteral("renamed")));
    location->updateFileReferenceURL();
    EXPECT_TRUE(location->isMissing());
}

// The folder goes from first/ to second/deeper/, so its old parent can show that it left but not
// where it went.
TEST(VLFileLocation, FollowsAFolderMovedToAnotherParentFolder)
{
    TempDir temp;
    QDir().mkpath(temp.filePath(QStringLiteral("first/project")));
    QDir().mkpath(temp.filePath(QStringLiteral("second/deeper")));
    const auto location = VLFileLocation::create(folderURL(temp.filePath(QStringLiteral("first/project"))));
    ASSERT_NE(location, nullptr);

    WatchRecord record;
    rx::ScopedDisposable watch(watchInto(location, &record));

    const QString moved = temp.filePath(QStringLiteral("second/deeper/moved"));
    ASSERT_TRUE(renameFolder(temp.filePath(QStringLiteral("first/project")), moved));
    // Needs no wait: the lookup goes to the disk and does not depend on the watch having noticed
    // the move.
    EXPECT_EQ(location->fileReferencePath(), moved);
    // Waiting for completion as well ends the wait early if the move is taken for a deletion, and
    // the next check then names the reason.
    ASSERT_TRUE(waitUntil([&] { return record.count() == 1 || record.completed; })) << "the move was not reported";
    EXPECT_FALSE(record.completed) << "the watch ended as if the folder were gone";
    EXPECT_FALSE(location->isMissing());
    // Nothing here calls updateFileReferenceURL(), so it is the watch that brought the recorded
    // path up to date.
    EXPECT_EQ(location->lastSeenFilePathURL().toLocalFile(), moved);

    // And on from there, renamed and moved back up.
    const QString again = temp.filePath(QStringLiteral("again"));
    ASSERT_TRUE(renameFolder(moved, again));
    ASSERT_TRUE(waitUntil([&] { return record.count() == 2; }));
    EXPECT_EQ(location->lastSeenFilePathURL().toLocalFile(), again);
    // The comparison is with a location made afresh at the new path, which has no part in the
    // earlier moves.
    EXPECT_TRUE(location->isEqual(*VLFileLocation::create(folderURL(again))));
    EXPECT_EQ(location->hash(), VLFileLocation::create(folderURL(again))->hash());
}

// Equal locations must have equal hashes, or a hash table would fail to find them. The converse is
// not required in general, but these two folders must differ.
TEST(VLFileLocation, HashAgreesWithEqualityAndTellsFoldersApart)
{
    TempDir temp;
    QDir().mkpath(temp.filePath(QStringLiteral("one")));
    QDir().mkpath(temp.filePath(QStringLiteral("two")));
    const auto one = VLFileLocation::create(folderURL(temp.filePath(QStringLiteral("one"))));
    const auto two = VLFileLocation::create(folderURL(temp.filePath(QStringLiteral("two"))));
    EXPECT_FALSE(one->isEqual(*two));
    EXPECT_NE(one->hash(), two->hash()) << "a constant hash puts every location in one bucket";

    // Moved: the old location and a new one for the new place are equal, and so are their hashes.
    const auto before = VLFileLocation::create(folderURL(temp.filePath(QStringLiteral("one"))));
    // The old location is not updated after the move and still records "one", while the new one
    // records "two/one". A hash of the recorded path alone would therefore fail below.
    ASSERT_TRUE(renameFolder(temp.filePath(QStringLiteral("one")), temp.filePath(QStringLiteral("two/one"))));
    const auto after = VLFileLocation::create(folderURL(temp.filePath(QStringLiteral("two/one"))));
    EXPECT_TRUE(before->isEqual(*after));
    EXPECT_EQ(before->hash(), after->hash());
    // A missing location equals one found at its path.
    const auto missing = VLFileLocation::createMissing(folderURL(temp.filePath(QStringLiteral("two/one"))));
    // The missing location has only its path to go by, "two/one", which is also the path recorded
    // by the one found there.
    EXPECT_TRUE(missing->isEqual(*after));
    EXPECT_EQ(missing->hash(), after->hash());
}

TEST(VLFileLocation, StandardizesTheLastSeenPath)
{
    TempDir temp;
    QDir().mkpath(temp.filePath(QStringLiteral("a/b")));
    // "." is dropped, "c/.." cancels out and the last slash goes, which leaves a/b. No folder c is
    // ever made, so the path has to be cleaned as text rather than by walking through its parts.
    const auto location = VLFileLocation::create(folderURL(temp.path() + QStringLiteral("/a/./c/../b/")));
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->lastSeenFilePathURL().toLocalFile(), temp.filePath(QStringLiteral("a/b")));
    EXPECT_FALSE(location->isMissing());
}

TEST(VLFileLocation, EqualityGoesByIdentityWhenBothAreFoundElseByPath)
{
    TempDir temp;
    const QString path = temp.filePath(QStringLiteral("repo"));
    const QString nowhere = temp.filePath(QStringLiteral("nowhere"));

    const auto missingA = VLFileLocation::create(folderURL(nowhere));
    const auto missingB = VLFileLocation::create(folderURL(nowhere));
    ASSERT_NE(missingA, nullptr);
    EXPECT_TRUE(missingA->isMissing()) << "nothing exists at the path, so the location is missing from the start";
    EXPECT_EQ(missingA->lastSeenFilePathURL().toLocalFile(), nowhere);
    EXPECT_TRUE(missingA->isEqual(*missingB));

    QDir().mkpath(path);
    const auto present = VLFileLocation::create(folderURL(path));
    // A location can be made missing although a folder exists at its path, which gives one side of
    // the comparison no identity.
    const auto missingSamePath = VLFileLocation::createMissing(folderURL(path));
    EXPECT_TRUE(present->isEqual(*missingSamePath)) << "without two identities the paths decide";
    EXPECT_EQ(present->hash(), missingSamePath->hash());

    // The same folder seen under its old and its new name.
    const auto before = VLFileLocation::create(folderURL(path));
    ASSERT_TRUE(renameFolder(path, temp.filePath(QStringLiteral("moved"))));
    const auto after = VLFileLocation::create(folderURL(temp.filePath(QStringLiteral("moved"))));
    // The recorded paths differ here, "repo" and "moved", so only the identity can make the two
    // equal.
    EXPECT_TRUE(before->isEqual(*after));

    // Another folder that now has the old name is another folder.
    QDir().mkpath(path);
    // The renamed folder still exists, so the new folder cannot have been given the same identity.
    const auto newcomer = VLFileLocation::create(folderURL(path));
    EXPECT_FALSE(newcomer->isEqual(*after));
    // The free function accepts null on either side: two nulls are equal, and a null never equals
    // a location.
    EXPECT_TRUE(vl_fileLocationsEqual(nullptr, nullptr));
    EXPECT_FALSE(vl_fileLocationsEqual(newcomer, nullptr));
}

TEST(VLFileLocation, WatchReportsEveryRenameAndCompletesWhenTheFolderIsDeleted)
{
    TempDir temp;
    QDir().mkpath(temp.filePath(QStringLiteral("one")));
    const auto location = VLFileLocation::create(folderURL(temp.filePath(QStringLiteral("one"))));
    std::vector<bool> missingSeen;
    std::mutex missingMutex;
    // The current value is sent on subscription, so the list starts with false before anything has
    // happened to the folder.
    rx::ScopedDisposable missingObservation(location->missingValues().subscribeNext([&](const bool &missing) {
        std::lock_guard lock(missingMutex);
        missingSeen.push_back(missing);
    }));

    WatchRecord record;
    rx::ScopedDisposable watch(watchInto(location, &record));

    ASSERT_TRUE(renameFolder(temp.filePath(QStringLiteral("one")), temp.filePath(QStringLiteral("two"))));
    // Each rename is awaited before the next one. Otherwise the folder could already be called
    // "three" when the first is handled, and "two" would never be recorded.
    ASSERT_TRUE(waitUntil([&] { return record.count() == 1; })) << "the first rename was not reported";
    ASSERT_TRUE(renameFolder(temp.filePath(QStringLiteral("two")), temp.filePath(QStringLiteral("three"))));
    ASSERT_TRUE(waitUntil([&] { return record.count() == 2; })) << "the second rename was not reported";
    {
        // The lock ends with this block, because count() below takes it again.
        std::lock_guard lock(record.mutex);
        EXPECT_EQ(record.pathsSeen,
                  (std::vector<QString>{temp.filePath(QStringLiteral("two")), temp.filePath(QStringLiteral("three"))}));
    }
    EXPECT_FALSE(record.completed);

    ASSERT_TRUE(QDir(temp.filePath(QStringLiteral("three"))).removeRecursively());
    ASSERT_TRUE(waitUntil([&] { return record.completed.load(); })) << "deleting the folder did not end the watch";
    EXPECT_TRUE(location->isMissing());
    EXPECT_EQ(record.count(), 2u) << "the deletion was reported as a rename";
    // There is no wait for the missing value: it must have been sent before the watch completed.
    // The lock is declared last and so is released before the subscriptions are disposed.
    std::lock_guard lock(missingMutex);
    EXPECT_EQ(missingSeen, (std::vector<bool>{false, true}));
}

TEST(VLFileLocation, DisposingAWatchEndsIt)
{
    TempDir temp;
    QDir().mkpath(temp.filePath(QStringLiteral("folder")));
    const auto location = VLFileLocation::create(folderURL(temp.filePath(QStringLiteral("folder"))));
    std::atomic<int> events{0};
    // Values and completion are both counted, so disposing must not end the watch with a
    // completion either.
    location->watchForRenames()
        .subscribe([&](const VLFileLocationPtr &) { ++events; }, {}, [&] { ++events; })
        .dispose();
    ASSERT_TRUE(renameFolder(temp.filePath(QStringLiteral("folder")), temp.filePath(QStringLiteral("elsewhere"))));
    // The condition never holds, so this uses up the whole time given and leaves a late event the
    // chance to arrive. The result is ignored for the same reason.
    waitUntil([] { return false; }, 0.1);
    EXPECT_EQ(events.load(), 0) << "a disposed watch still reported";
}

TEST(VLFileLocation, ArchiveFindsTheFolderAgainAfterARenameAndRemembersAMissingOne)
{
    TempDir temp;
    const QString path = temp.filePath(QStringLiteral("repo"));
    QDir().mkpath(path);
    const auto location = VLFileLocation::create(folderURL(path));
    const QVariantMap archive = location->archive();
    // A location whose folder is found stores the bookmark alone; a missing one, further down,
    // stores only its path.
    EXPECT_EQ(archive.keys(), QStringList{QStringLiteral("bookmarkData")});

    ASSERT_TRUE(renameFolder(path, temp.filePath(QStringLiteral("repo-renamed"))));
    // The archive was made before the rename, so the new name can only come from finding the
    // folder again.
    const auto decodedAfterRename = VLFileLocation::fromArchive(archive);
    ASSERT_NE(decodedAfterRename, nullptr);
    EXPECT_FALSE(decodedAfterRename->isMissing());
    EXPECT_EQ(decodedAfterRename->lastSeenFilePathURL().toLocalFile(), temp.filePath(QStringLiteral("repo-renamed")));
    EXPECT_TRUE(decodedAfterRename->isEqual(*location));

    QDir(temp.filePath(QStringLiteral("repo-renamed"))).removeRecursively();
    // The same archive is decoded a second time. With the folder gone it gives "repo", the path at
    // the time of archiving, and not "repo-renamed", which it never held.
    const auto decodedAfterDeletion = VLFileLocation::fromArchive(archive);
    ASSERT_NE(decodedAfterDeletion, nullptr) << "a deleted folder comes back as a missing location";
    EXPECT_TRUE(decodedAfterDeletion->isMissing());
    EXPECT_EQ(decodedAfterDeletion->lastSeenFilePathURL().toLocalFile(), path) << "the path recorded in the bookmark";

    const QVariantMap missingArchive = decodedAfterDeletion->archive();
    EXPECT_EQ(missingArchive.keys(), QStringList{QStringLiteral("lastSeenFilePathURL")});
    const auto decodedMissing = VLFileLocation::fromArchive(missingArchive);
    ASSERT_NE(decodedMissing, nullptr);
    EXPECT_EQ(decodedMissing->lastSeenFilePathURL().toLocalFile(), path);

    // Neither map yields a path, so the result is null rather than a missing location.
    EXPECT_EQ(VLFileLocation::fromArchive({{QStringLiteral("bookmarkData"), QByteArray("not a bookmark")}}), nullptr);
    EXPECT_EQ(VLFileLocation::fromArchive({}), nullptr);
}
