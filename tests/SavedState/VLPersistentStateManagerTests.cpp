/*
 * Exercises the store that keeps users, organizations, memberships and local repositories in
 * property-list files and publishes the first, second and fourth as replaying signals. The usual
 * path is to put files in a folder of the test's own, make a store, read them in, change
 * something, and then read the files through a store to see what reached the disk. Reads, changes
 * and writes share one serial scheduler, and changes wait until the saved state has been read in.
 * The rest covers damaged files, failed writes, leftovers of killed writes and the move of older
 * data.
 */
#include "SavedState/VLPersistentStateManager.h"

#include "Dispatch/DispatchQueue.h"
#include "GitFixture.h"
#include "MainThread.h"
#include "QtPrinters.h"
#include "SavedState/VLPropertyListFile.h"
#include "TempDir.h"
#include "VLInMemoryUserDefaults.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSet>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

// The saved state is grouped by server, so the tests use two: a change to one can then be shown to
// leave the other's entries alone.
const APIServer dotCom = APIServer::dotComServer();
const APIServer enterprise = APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://ghe.example.com")));

APIUserPtr makeUser(const APIServer &server, const char *id, const char *login, const char *name = nullptr)
{
    QJsonObject json{{QStringLiteral("id"), QString::fromLatin1(id)},
                     {QStringLiteral("login"), QString::fromLatin1(login)}};
    // The name is left out of the JSON when none is given, rather than sent as null or empty text.
    // The merging test depends on such a user, whose name was simply not fetched.
    if (name)
        json.insert(QStringLiteral("name"), QString::fromLatin1(name));
    Error error;
    auto user = Model::fromJSON<APIUser>(json, {server}, &error);
    // A nonfatal check, because fatal gtest assertions can only be used in functions that return
    // nothing. The same holds for the other helpers here that return a value.
    EXPECT_TRUE(user) << error.localizedFailureReason().toStdString();
    return user;
}

APIOrganizationPtr makeOrganization(const APIServer &server, const char *id, const char *login)
{
    return Model::fromJSON<APIOrganization>(QJsonObject{{QStringLiteral("id"), QString::fromLatin1(id)},
                                                        {QStringLiteral("login"), QString::fromLatin1(login)}},
                                            {server});
}

APIRepositoryPtr makeHostedRepository(const APIServer &server, const char *id, const char *name, const char *owner)
{
    // The id is inserted as a JSON number, unlike the text ids used for users above. The names go
    // in without escaping, so they must not contain quotes or backslashes. The three-argument form
    // of arg replaces all places in one pass, so a percent sign in a name is not taken for another
    // placeholder.
    const QByteArray json =
        QStringLiteral(R"({"id":%1,"name":"%2","owner":{"login":"%3"},"private":false,"fork":false})")
            .arg(QString::fromLatin1(id), QString::fromLatin1(name), QString::fromLatin1(owner))
            .toUtf8();
    Error error;
    auto repository = Model::fromJSON<APIRepository>(QJsonDocument::fromJson(json).object(), {server}, &error);
    EXPECT_TRUE(repository) << error.localizedFailureReason().toStdString();
    return repository;
}

VLOrgMembershipConstPtr makeMembership(const APIOrganizationPtr &organization, bool canCreate)
{
    auto membership = std::make_shared<VLOrgMembership>();
    membership->setOrganization(organization);
    // Sets the stored value, so the permission is explicit even when it is true and does not rest
    // on the answer given for an absent one.
    membership->setStoredCanCreateRepository(canCreate);
    return membership;
}

QByteArray fileContents(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives empty bytes, the same as an empty file, and does not fail
    // the test.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeContents(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    // A failed open ends this helper only, and the calling test continues. Existing contents are
    // replaced whole, and the file is closed when the helper returns, before a store reads it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(contents);
}

}  // namespace

// Gives each test its own folder and its own preferences. Stores made within one test share both,
// so making a second store stands for starting the program again with what the first one left
// behind.
class VLPersistentStateManagerTest : public ::testing::Test {
protected:
    VLPersistentStateManagerPtr makeStore(bool testNames = false)
    {
        VLPersistentStateManager::Environment environment;
        const QString path = folder.path();
        // The folder path is captured by value, so the store's callback does not refer back to the
        // fixture.
        environment.applicationSupportURL = [path] { return QUrl::fromLocalFile(path); };
        environment.userDefaults = defaults;
        environment.runningUnitTests = testNames;
        // The store comes back without having read anything. A test calls readIn when it needs the
        // saved state installed, and leaves it out to see how the store behaves before that.
        return VLPersistentStateManager::create(environment);
    }

    QString path(const QString &name) const { return folder.filePath(name); }
    QString usersPath() const { return path(QStringLiteral("usersByServer.plist")); }
    QString organizationsPath() const { return path(QStringLiteral("organizationsByServer.plist")); }
    QString membershipsPath() const { return path(QStringLiteral("orgMemberships.plist")); }
    QString repositoriesPath() const { return path(QStringLiteral("localRepositories.plist")); }

    // A repository in a new folder of the test's own.
    VLRepositoryPtr makeRepository(const QString &name)
    {
        GitFixture::init(path(name));
        auto repository = VLRepository::create(QUrl::fromLocalFile(path(name)));
        EXPECT_TRUE(repository) << name.toStdString();
        return repository;
    }

    // The local repositories file as the store writes it; adding a folder to the list belongs to the
    // tracking operations, which are not the store's own.
    void writeRepositoriesFile(const QVariantList &archives)
    {
        ASSERT_TRUE(VLPropertyListFile::write(repositoriesPath(), archives));
    }

    static void readIn(const VLPersistentStateManagerPtr &store)
    {
        Error error;
        // Waits for completion, so the saved state is installed and published by the time the
        // helper returns. Tests can read the signals right after it.
        ASSERT_TRUE(store->readInSavedState().waitUntilCompleted(&error)) << qrv(error);
    }

    static VLPersistentStatePtr snapshotOnDisk(const VLPersistentStateManagerPtr &store)
    {
        // Takes the result of reading the files as a value. In it a collection without a value
        // means that its file could not be read, which is different from a collection that was
        // read and is empty.
        return *store->readInSavedStateFromArchive().first();
    }

    // A saved state with every collection filled, written by a store.
    VLPersistentStatePtr saveFullState()
    {
        // Several tests count on these contents: mona on the public server and octocat on the
        // other, one organization and one membership without the permission there, and two
        // repositories, Published first and then the tutorial in "Local folder".
        const auto organization = makeOrganization(enterprise, "6811672", "octo-org");
        writeOrganizationsFile({{enterprise, {organization}}});
        const VLRepositoryPtr published = makeRepository(QStringLiteral("Published"));
        published->setVantrelRepository(makeHostedRepository(enterprise, "10", "Published", "octocat"));
        published->setDefaultRemoteURLString(QStringLiteral("https://ghe.example.com/octocat/Published.git"));
        const VLRepositoryPtr local = makeRepository(QStringLiteral("Local folder"));
        local->setTutorial(true);
        writeRepositoriesFile({published->archive(), local->archive()});
        // The organizations and repositories files have to exist before this store reads in, since
        // it takes both collections from them. The users come afterwards, because a change made
        // earlier would wait for the read-in and first() would wait with it.
        auto store = makeStore();
        readIn(store);
        EXPECT_TRUE(store->addUser(makeUser(dotCom, "1", "mona", "Mona")).first());
        EXPECT_TRUE(store->addUser(makeUser(enterprise, "583231", "octocat")).first());
        const VLOrgMembershipsByKey memberships{
            {VLPersistentStateManager::keyWithOrganization(*organization), makeMembership(organization, false)}};
        // The setter runs inside modifyState so that it happens on the store's own scheduler, in
        // turn with its other work. The block sends no value, only completion, which is why this
        // waits for completion instead of asking for a first value.
        EXPECT_TRUE(store
                        ->modifyState<rx::Unit>([store, memberships] {
                            store->setOrgMembershipsByKey(memberships);
                            return rx::Signal<rx::Unit>::empty();
                        })
                        .waitUntilCompleted());
        Error error;
        EXPECT_TRUE(store->writeCurrentState().waitUntilCompleted(&error)) << qrv(error);
        // Returns what was read back from disk, not what is in memory, so callers compare later
        // starts with what was really saved.
        return snapshotOnDisk(store);
    }

    // The organizations file as the store writes it; the store has no operation of its own that
    // adds organizations (the refresh from the server does).
    void writeOrganizationsFile(const VLOrganizationsByServer &organizations)
    {
        // Keys of a property-list dictionary are strings, so the server cannot be one as it is.
        // Each server becomes an entry of a list, holding its own archive beside the list of its
        // organizations.
        QVariantList entries;
        for (auto it = organizations.cbegin(); it != organizations.cend(); ++it) {
            QVariantList list;
            for (const auto &organization : it.value())
                list.append(organization->archive());
            entries.append(
                QVariantMap{{QStringLiteral("server"), it.key().archive()}, {QStringLiteral("organizations"), list}});
        }
        ASSERT_TRUE(VLPropertyListFile::write(organizationsPath(), entries));
    }

    static std::string qrv(const Error &error) { return error.localizedFailureReason().toStdString(); }

    TempDir folder;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<VLInMemoryUserDefaults>();
};

TEST_F(VLPersistentStateManagerTest, FirstLaunchWithNoFilesStartsEmptyAndWritesNoCurrentFile)
{
    auto store = makeStore();
    const VLPersistentStatePtr snapshot = snapshotOnDisk(store);
    EXPECT_FALSE(snapshot->usersByServer()) << "nothing could be read";
    EXPECT_FALSE(snapshot->organizationsByServer());
    EXPECT_FALSE(snapshot->orgMembershipsByKey());
    EXPECT_FALSE(snapshot->migratedOldData());

    readIn(store);
    // The read-in turns the missing collections into empty ones: subscribers get an empty
    // dictionary where the snapshot above had no value.
    EXPECT_TRUE(store->usersByServerSignal().first()->isEmpty());
    EXPECT_TRUE(store->organizationsByServerSignal().first()->isEmpty());
    EXPECT_TRUE(store->orgMembershipsByKey().isEmpty());
    // Hidden files are listed as well, because the temporary file of a write has a name that
    // begins with a dot.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList())
        << "nothing is written until the first change, not even an empty older list";
}

TEST_F(VLPersistentStateManagerTest, AllCollectionsReadBackAsWritten)
{
    const VLPersistentStatePtr written = saveFullState();
    ASSERT_TRUE(written->usersByServer());
    EXPECT_EQ(written->usersByServer()->size(), 2);
    EXPECT_EQ(written->usersByServer()->value(dotCom)->name(), QStringLiteral("Mona"));
    EXPECT_EQ(written->organizationsByServer()->value(enterprise).size(), 1);
    EXPECT_EQ(written->orgMembershipsByKey()->size(), 1);
    ASSERT_EQ(written->localRepositories()->size(), 2);

    auto next = makeStore();
    readIn(next);
    // Rebuilds a state from what the second store publishes, so that everything installed is
    // compared in one step with the snapshot from disk. The final false is the migration flag,
    // which must match because no older data was moved.
    const VLPersistentState installed(*next->usersByServerSignal().first(),
                                      *next->organizationsByServerSignal().first(),
                                      *next->localRepositoriesSignal().first(), next->orgMembershipsByKey(), false);
    EXPECT_EQ(installed, *written) << "installed " << installed.description().toStdString() << "\nwritten "
                                   << written->description().toStdString();
    // A newly made organization finds the saved membership because the lookup uses a key built
    // from id and server, not the object. For id 6811672 the key is the id, a colon and the
    // server's address, as checked below.
    const auto organization = makeOrganization(enterprise, "6811672", "octo-org");
    const auto membership = next->orgMembershipWithOrganization(*organization);
    ASSERT_TRUE(membership);
    EXPECT_FALSE(membership->canCreateRepository());
    EXPECT_EQ(VLPersistentStateManager::keyWithOrganization(*organization),
              QStringLiteral("6811672:https://ghe.example.com"));

    const VLLocalRepositories repositories = *next->localRepositoriesSignal().first();
    ASSERT_EQ(repositories.size(), 2);
    // Compared with a repository newly created for the same folder, so the match is by location
    // and not by object.
    EXPECT_TRUE(repositories[0]->isEqual(*VLRepository::create(QUrl::fromLocalFile(path(QStringLiteral("Published"))))))
        << "the list keeps its order and its folders";
    ASSERT_TRUE(repositories[0]->vantrelRepository());
    EXPECT_EQ(repositories[0]->vantrelRepository()->name(), QStringLiteral("Published"));
    EXPECT_EQ(repositories[0]->defaultRemoteURLString(),
              QStringLiteral("https://ghe.example.com/octocat/Published.git"));
    EXPECT_FALSE(repositories[0]->isTutorial());
    // A folder's URL may end in a slash, so it is stripped before comparing with the plain path.
    EXPECT_EQ(repositories[1]->fileLocation()->lastSeenFilePathURL().adjusted(QUrl::StripTrailingSlash).toLocalFile(),
              path(QStringLiteral("Local folder")))
        << "a folder name with a space survives";
    EXPECT_TRUE(repositories[1]->isTutorial());
}

TEST_F(VLPersistentStateManagerTest, RepositoriesWithoutAFolderAreDroppedAndOlderClassNamesRead)
{
    GitFixture::init(path(QStringLiteral("older")));
    // Both entries use the older "class" key. The first has no file location and cannot be placed
    // anywhere; the second has an older class name with a location and must still be read as a
    // repository.
    writeRepositoriesFile({
        QVariantMap{{QStringLiteral("class"), QStringLiteral("VLRepository")}, {QStringLiteral("modelVersion"), 7}},
        QVariantMap{{QStringLiteral("class"), QStringLiteral("VLGitRepository")},
                    {QStringLiteral("fileURL"), QUrl::fromLocalFile(path(QStringLiteral("older"))).toString()}},
    });
    const VLPersistentStatePtr snapshot = snapshotOnDisk(makeStore());
    ASSERT_TRUE(snapshot->localRepositories());
    ASSERT_EQ(snapshot->localRepositories()->size(), 1) << "the entry without a folder is dropped";
    EXPECT_EQ(snapshot->localRepositories()
                  ->first()
                  ->fileLocation()
                  ->lastSeenFilePathURL()
                  .adjusted(QUrl::StripTrailingSlash)
                  .toLocalFile(),
              path(QStringLiteral("older")));

    // An entry without a folder costs only that entry, but an unknown class makes the whole list
    // unreadable. The file is then treated as damaged and copied aside, so the other entries in it
    // are not lost for good.
    writeRepositoriesFile({QVariantMap{{QStringLiteral("class"), QStringLiteral("SomethingElse")}}});
    EXPECT_FALSE(snapshotOnDisk(makeStore())->localRepositories()) << "an unknown class makes the file unreadable";
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("localRepositories.plist.damaged-*")}, QDir::Files).size(),
              1);
}

TEST_F(VLPersistentStateManagerTest, RemovingRepositoriesWritesTheListAndCompletesOnTheMainThread)
{
    saveFullState();
    auto store = makeStore();
    readIn(store);
    // Another object for the same folder is the same repository.
    const VLRepositoryPtr sameFolder = VLRepository::create(QUrl::fromLocalFile(path(QStringLiteral("Published"))));
    // Atomic because the callback may run on another thread than the one that reads the flag.
    std::atomic<bool> completedOnMainThread = false;
    Error error;
    ASSERT_TRUE(store->removeLocalRepository(sameFolder)
                    .doCompleted([&] { completedOnMainThread = vl::isMainThread(); })
                    .waitUntilCompleted(&error))
        << qrv(error);
    EXPECT_TRUE(completedOnMainThread);
    // Published was removed, so one of the two repositories is left, and the tutorial flag
    // identifies it as the other one. The new store below then shows that the shortened list was
    // written too.
    const VLLocalRepositories remaining = *store->localRepositoriesSignal().first();
    ASSERT_EQ(remaining.size(), 1);
    EXPECT_TRUE(remaining.first()->isTutorial());
    EXPECT_EQ(snapshotOnDisk(makeStore())->localRepositories()->size(), 1);
}

TEST_F(VLPersistentStateManagerTest, WithUnitTestNamesOnlyTheCurrentFilesAreRenamed)
{
    auto store = makeStore(true);
    readIn(store);
    // Only a user was added, yet all four files are expected below: writing the current state
    // writes the empty collections as well.
    ASSERT_TRUE(store->addUser(makeUser(dotCom, "1", "mona")).first());
    ASSERT_TRUE(store->writeCurrentState().waitUntilCompleted());
    QStringList files = QDir(folder.path()).entryList(QDir::Files);
    files.sort();
    EXPECT_EQ(
        files,
        (QStringList{QStringLiteral("testLocalRepositories.plist"), QStringLiteral("testOrgMemberships.plist"),
                     QStringLiteral("testOrganizationsByServer.plist"), QStringLiteral("testUsersByServer.plist")}));
    // The older names do not change in test mode, so migration code looks for the same file names
    // either way.
    EXPECT_EQ(store->oldLocalRepositoriesURL().fileName(), QStringLiteral("local.vantrel"));
    EXPECT_EQ(store->oldUserURL().fileName(), QStringLiteral("user.vantrel"));
    EXPECT_EQ(store->oldOrgsURL().fileName(), QStringLiteral("organizations.vantrel"));
}

// A damaged file reads as empty, is copied aside with its contents and leaves the other files alone.
TEST_F(VLPersistentStateManagerTest, ADamagedFileGivesAnEmptyCollectionAndABackup)
{
    const VLPersistentStatePtr saved = saveFullState();
    // The cases fail at different stages: the bytes cannot be parsed, a valid file ends too early,
    // the top object has the wrong type, and a well-formed entry names a class that does not
    // exist. The first gives its length of 9 because it begins with a zero byte, at which a plain
    // C string would end. The cut-off case takes its bytes here, while the file is still intact.
    const std::pair<QByteArray, const char *> damage[] = {
        {QByteArray("\x00\x01garbage", 9), "bytes that are no property list"},
        {fileContents(membershipsPath()).left(20), "a cut-off file"},
        {*VLPropertyListFile::dataWithPropertyList(QVariantList{}), "a list where a dictionary belongs"},
        {*VLPropertyListFile::dataWithPropertyList(
             QVariantMap{{QStringLiteral("k"),
                          QVariantMap{{QStringLiteral("$class"), QStringLiteral("NoSuchClass")},
                                      {QStringLiteral("$version"), 0}}}}),
         "an unknown class"},
    };
    for (const auto &[contents, what] : damage) {
        SCOPED_TRACE(what);
        writeContents(membershipsPath(), contents);
        // Removes the copies of the previous case, so that the count of one below belongs to the
        // contents just written.
        for (const QString &old : QDir(folder.path()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files))
            QFile::remove(path(old));

        auto store = makeStore();
        const VLPersistentStatePtr snapshot = snapshotOnDisk(store);
        // Only the damaged collection is without a value. The checks that follow compare users and
        // organizations with the saved state, since one bad file must not cost the others.
        EXPECT_FALSE(snapshot->orgMembershipsByKey());
        ASSERT_TRUE(snapshot->usersByServer());
        EXPECT_TRUE(vl_equalUsersByServer(*snapshot->usersByServer(), *saved->usersByServer()));
        ASSERT_TRUE(snapshot->organizationsByServer());
        EXPECT_TRUE(vl_equalOrganizationsByServer(*snapshot->organizationsByServer(), *saved->organizationsByServer()));

        const QStringList backups =
            QDir(folder.path()).entryList({QStringLiteral("orgMemberships.plist.damaged-*")}, QDir::Files);
        ASSERT_EQ(backups.size(), 1) << "expected one backup, found " << backups.join(u' ').toStdString();
        EXPECT_EQ(fileContents(path(backups.first())), contents) << "the backup holds the damaged contents";
        EXPECT_EQ(fileContents(membershipsPath()), contents) << "reading leaves the damaged file in place";

        // Installing the same damaged file gives an empty collection, and the two saved users are
        // still published.
        readIn(store);
        EXPECT_TRUE(store->orgMembershipsByKey().isEmpty());
        EXPECT_EQ(store->usersByServerSignal().first()->size(), 2);
    }
}

// Files that brought the whole program down while they were read, at every start, before the reader
// checked structure and depth: each now reads as empty with a copy, and the other files load.
TEST_F(VLPersistentStateManagerTest, AHostileFileReadsAsEmptyInsteadOfStoppingTheProgram)
{
    const VLPersistentStatePtr saved = saveFullState();
    // One array that holds itself: "bplist00", the array, its offset, and the trailer (one-byte
    // offsets and references, one object, the top object 0, the table at 10).
    QByteArray selfContaining("bplist00\xa1\x00\x08", 11);
    selfContaining += QByteArray(6, '\0') + QByteArray("\x01\x01", 2) + QByteArray(7, '\0') + '\x01'
        + QByteArray(8, '\0') + QByteArray(7, '\0') + '\x0a';
    // The XML is well formed, with every tag closed, so only its depth stands in the way. A reader
    // that calls itself for each level would run out of stack, and on the second input it would
    // never reach an end.
    const std::pair<QByteArray, const char *> hostile[] = {
        {"<plist>" + QByteArray("<dict><key>k</key>").repeated(100000) + "<true/>"
             + QByteArray("</dict>").repeated(100000) + "</plist>",
         "XML nested 100,000 levels deep"},
        {selfContaining, "a binary list that contains itself"},
    };
    for (const auto &[contents, what] : hostile) {
        SCOPED_TRACE(what);
        for (const QString &old : QDir(folder.path()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files))
            QFile::remove(path(old));
        writeContents(membershipsPath(), contents);
        const VLPersistentStatePtr snapshot = snapshotOnDisk(makeStore());
        // Getting this far is the main result, since a crash while reading would have ended the
        // whole test run. As with other damage, the collection has no value and the remaining
        // files load.
        EXPECT_FALSE(snapshot->orgMembershipsByKey());
        ASSERT_TRUE(snapshot->usersByServer());
        EXPECT_TRUE(vl_equalUsersByServer(*snapshot->usersByServer(), *saved->usersByServer()));
        ASSERT_TRUE(snapshot->localRepositories());
        EXPECT_EQ(snapshot->localRepositories()->size(), 2);
        EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("orgMemberships.plist.damaged-*")}, QDir::Files).size(),
                  1);
    }
}

// The damaged file stays until the next write replaces it, so each start reads it again: it is copied
// once, and of different damaged contents only the newest copies are kept.
TEST_F(VLPersistentStateManagerTest, DamagedCopiesAreMadeOncePerContentsAndBounded)
{
    saveFullState();
    // Lists the folder again at each call, so it counts the copies that exist at that moment.
    auto copies = [this] {
        return QDir(folder.path())
            .entryList({QStringLiteral("orgMemberships.plist.damaged-*")}, QDir::Files, QDir::Name);
    };
    writeContents(membershipsPath(), "damaged 0");
    // Each pass uses a new store, as a new start would, so nothing remembered in memory can
    // prevent a second copy. The existing copy on disk has to be recognized.
    for (int start = 0; start < 3; ++start)
        snapshotOnDisk(makeStore());
    ASSERT_EQ(copies().size(), 1) << "the same damaged contents are copied once";

    // With the first damage this makes six different contents, of which three copies remain. They
    // are made right after each other, so the order from old to new has to hold even for copies
    // that are close in time.
    for (int version = 1; version <= 5; ++version) {
        writeContents(membershipsPath(), "damaged " + QByteArray::number(version));
        snapshotOnDisk(makeStore());
    }
    const QStringList kept = copies();
    ASSERT_EQ(kept.size(), 3) << kept.join(u' ').toStdString();
    // Compared as a set of contents, so the test does not depend on how the copies are named.
    QSet<QByteArray> contents;
    for (const QString &copy : kept)
        contents.insert(fileContents(path(copy)));
    EXPECT_EQ(contents, (QSet<QByteArray>{"damaged 3", "damaged 4", "damaged 5"})) << "the newest copies are kept";
}

// A write killed between making its temporary file and renaming it leaves the file beside the saved
// state; the next start removes those of the store's files, but not a fresh one that another write
// may be making, nor files that are not the store's.
TEST_F(VLPersistentStateManagerTest, TemporaryFilesOfAKilledWriteAreRemovedAtStart)
{
    const QDateTime anHourAgo = QDateTime::currentDateTimeUtc().addSecs(-3600);
    // The pattern of a temporary name is a dot, the name of one of the store's files, another dot
    // and six characters. The older file names count as well, as local.vantrel shows.
    const QStringList abandoned{QStringLiteral(".usersByServer.plist.Ab12Cd"),
                                QStringLiteral(".orgMemberships.plist.x9Y8z7"),
                                QStringLiteral(".local.vantrel.QwErTy")};
    // Each of these misses one condition for removal: the first is recent, the second does not
    // carry the name of a store file, the third ends in seven characters instead of six, and the
    // last has no leading dot.
    const QStringList kept{QStringLiteral(".localRepositories.plist.a1b2c3"),  // fresh
                           QStringLiteral(".notes.txt.Ab12Cd"), QStringLiteral(".usersByServer.plist.backup1"),
                           QStringLiteral("usersByServer.plist.Ab12Cd")};
    for (const QString &name : abandoned + kept) {
        writeContents(path(name), "half a write");
        // The first kept file retains the current time, which alone protects it, since its name
        // fits the pattern. The others are made an hour old, so age cannot be what saves them.
        if (name != kept.first()) {
            QFile file(path(name));
            // QFile can set a file time only while the file is open. It is opened again after the
            // writing, because writing later would bring the current time back.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.setFileTime(anHourAgo, QFileDevice::FileModificationTime));
        }
    }
    readIn(makeStore());
    QStringList remaining = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    remaining.sort();
    QStringList expected = kept;
    expected.sort();
    // The exact match also shows that the read-in added no file of its own.
    EXPECT_EQ(remaining, expected);
}

// Rewriting the older local list at every start changed nothing but the disk.
TEST_F(VLPersistentStateManagerTest, TheOlderLocalListIsWrittenOnlyWhenTheMigrationChangesIt)
{
    // Tells whether the file was written at all, even with equal contents. Replacing it by a
    // rename gives another inode, and writing in place changes the modification time, which is
    // kept in nanoseconds so that quick successive writes differ. No file gives no value.
    auto identity = [this] {
        struct stat info {};
        return ::stat(QFile::encodeName(path(QStringLiteral("local.vantrel"))).constData(), &info) == 0
            ? std::optional<std::pair<ino_t, qint64>>(
                {info.st_ino, qint64(info.st_mtim.tv_nsec) + qint64(info.st_mtime) * 1000000000})
            : std::nullopt;
    };
    readIn(makeStore());
    EXPECT_FALSE(identity()) << "no empty list is made where none was";

    ASSERT_TRUE(VLPropertyListFile::write(path(QStringLiteral("local.vantrel")), QVariantList()));
    const auto empty = identity();
    readIn(makeStore());
    EXPECT_EQ(identity(), empty) << "an empty list is left as it is";

    // The older user file lists one tracked repository, which is what the migration looks for. The
    // next start has to move it into the older local list, so the empty list from before is
    // rewritten with one entry.
    ASSERT_TRUE(VLPropertyListFile::write(
        path(QStringLiteral("user.vantrel")),
        QVariantMap{{QStringLiteral("$version"), 0},
                    {QStringLiteral("repositories"),
                     QVariantList{QVariantMap{{QStringLiteral("isTracking"), true},
                                              {QStringLiteral("name"), QStringLiteral("tracked")}}}}}));
    readIn(makeStore());
    const auto migrated = identity();
    EXPECT_NE(migrated, empty) << "a tracked entry to move is written";
    EXPECT_EQ(VLPropertyListFile::read(path(QStringLiteral("local.vantrel")))->toList().size(), 1);
    // A further start finds the entry in the list and must neither add it twice nor write the file
    // again.
    readIn(makeStore());
    EXPECT_EQ(identity(), migrated) << "the entry is there already";
}

TEST_F(VLPersistentStateManagerTest, SafeUnarchivingGivesErrorThreeForADamagedFile)
{
    writeContents(usersPath(), "damaged");
    Error error;
    EXPECT_FALSE(VLPersistentStateManager::safelyUnarchiveObjectWithURL(QUrl::fromLocalFile(usersPath()), &error));
    EXPECT_EQ(error.domain(), VLPersistentStateManagerErrorDomain);
    EXPECT_EQ(error.code(), VLPersistentStateManagerErrorReadFailed);
    // Only the beginning of the text is compared, because what follows describes the particular
    // failure.
    EXPECT_TRUE(
        error.localizedDescription().startsWith(QStringLiteral("Error reading state from fileURL: %1 exception: ")
                                                    .arg(QUrl::fromLocalFile(usersPath()).toString())))
        << error.localizedDescription().toStdString();

    // A missing file gets an error of its own kind, so that a caller can tell a first launch,
    // where nothing is wrong, from a damaged file.
    EXPECT_FALSE(VLPersistentStateManager::safelyUnarchiveObjectWithURL(
        QUrl::fromLocalFile(path(QStringLiteral("none"))), &error));
    EXPECT_TRUE(VLPropertyListFile::isNoSuchFileError(error));
}

// The users file cannot be replaced: the change's caller gets error 2 naming it, and no file changes.
TEST_F(VLPersistentStateManagerTest, AnUnwritableFileGivesErrorTwoAndTouchesNothingElse)
{
    saveFullState();
    auto store = makeStore();
    readIn(store);
    const QByteArray organizationsBefore = fileContents(organizationsPath());
    const QByteArray repositoriesBefore = fileContents(repositoriesPath());
    const QByteArray membershipsBefore = fileContents(membershipsPath());
    // A folder with something in it takes the place of the users file, so a finished temporary
    // file cannot be renamed onto it. Unlike removed write permission, this also stops a process
    // that runs with full rights.
    ASSERT_TRUE(QFile::remove(usersPath()));
    ASSERT_TRUE(QDir().mkpath(usersPath() + QStringLiteral("/occupied")));

    Error error;
    EXPECT_FALSE(store->removeRepositoriesForServer(enterprise).waitUntilCompleted(&error));
    EXPECT_EQ(error.domain(), VLPersistentStateManagerErrorDomain);
    EXPECT_EQ(error.code(), VLPersistentStateManagerErrorWriteFailed);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Failed to write current state to disk."));
    const QString reason = error.localizedFailureReason();
    EXPECT_TRUE(reason.startsWith(
        QStringLiteral("Error writing privateUsersByServer to %1: ").arg(QUrl::fromLocalFile(usersPath()).toString())))
        << reason.toStdString();
    // Mona belongs to the public server and is still signed in after the change, so her name shows
    // that the reason describes the state that was to be written.
    EXPECT_TRUE(reason.contains(QStringLiteral("mona"))) << "the reason shows the users: " << reason.toStdString();
    EXPECT_EQ(error.userInfoValue(ErrorURLKey).toUrl(), QUrl::fromLocalFile(usersPath()));
    // The error carries the attempted state itself, so the caller can look at what did not reach
    // the disk. It already lacks the other server, whose sign-out was being saved.
    const auto attempted = error.userInfoValue(VLPersistentStateManagerArchivedStateKey).value<VLPersistentStatePtr>();
    ASSERT_TRUE(attempted);
    EXPECT_EQ(attempted->usersByServer()->keys(), QList<APIServer>{dotCom})
        << "the snapshot holds what was to be saved";
    EXPECT_FALSE(attempted->migratedOldData());

    EXPECT_EQ(fileContents(organizationsPath()), organizationsBefore);
    EXPECT_EQ(fileContents(repositoriesPath()), repositoriesBefore);
    EXPECT_EQ(fileContents(membershipsPath()), membershipsBefore);
    // Hidden files are included, and the filter picks names with something after .plist, which is
    // the form of a temporary file.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".plist.")),
              QStringList())
        << "no temporary file is left";

    // The change stays made and published: the caller knows from the error that the disk lags.
    EXPECT_EQ(store->usersByServerSignal().first()->keys(), QList<APIServer>{dotCom});
    // The signed-out user moves to the last valid users, which are published even though the write
    // failed.
    EXPECT_EQ(store->lastValidUsersByServerSignal().first()->keys(), QList<APIServer>{enterprise});
}

// A write that fails after the first file was put in place, as when the process dies between two
// files: every saved-state file still reads back whole.
TEST_F(VLPersistentStateManagerTest, AWriteCutShortLeavesEveryFileReadable)
{
    saveFullState();
    auto store = makeStore();
    readIn(store);
    // The users file is written before the organizations file, so blocking the second one lets the
    // first succeed. The disk then holds new users beside old memberships.
    ASSERT_TRUE(QFile::remove(organizationsPath()));
    ASSERT_TRUE(QDir().mkpath(organizationsPath() + QStringLiteral("/occupied")));
    // A temporary file that a killed write left behind.
    writeContents(path(QStringLiteral(".usersByServer.plist.Ab12Cd")), "half of a");

    Error error;
    EXPECT_FALSE(store->removeRepositoriesForServer(dotCom).waitUntilCompleted(&error));
    EXPECT_EQ(error.userInfoValue(ErrorURLKey).toUrl(), QUrl::fromLocalFile(organizationsPath()));
    EXPECT_TRUE(
        error.localizedFailureReason().startsWith(QStringLiteral("Error writing privateOrganizationsByServer to ")));

    auto next = makeStore();
    const VLPersistentStatePtr snapshot = snapshotOnDisk(next);
    ASSERT_TRUE(snapshot->usersByServer()) << "the users file was replaced whole";
    // The new users are on disk although the whole write reported an error: files replaced before
    // the failure are not put back. The leftover temporary file with half its data was not taken
    // for the users file.
    EXPECT_EQ(snapshot->usersByServer()->keys(), QList<APIServer>{enterprise});
    ASSERT_TRUE(snapshot->orgMembershipsByKey()) << "the memberships file kept its whole old contents";
    EXPECT_EQ(snapshot->orgMembershipsByKey()->size(), 1);
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files).isEmpty())
        << "no file was found damaged";
}

// The change and its write are one step: a caller that stops listening as soon as the change is
// published cannot leave the change in memory only.
TEST_F(VLPersistentStateManagerTest, AChangeIsWrittenEvenWhenItsCallerStopsListening)
{
    saveFullState();
    auto store = makeStore();
    readIn(store);

    std::promise<void> subscribed;
    std::shared_future<void> ready = subscribed.get_future().share();
    // Keeps the serial scheduler busy until released. The change below is queued behind this
    // block, so its subscription is stored before the change can run and the callback has
    // something to dispose of.
    store->exclusiveScheduler()->schedule([ready] { ready.wait(); });
    auto subscription = std::make_shared<rx::Disposable>();
    // skip(1) passes over the value replayed on subscribing, so the callback runs at the first
    // real change and disposes of the caller's subscription at that moment. The subscription is
    // held through a shared pointer because this callback is set up before the subscription
    // exists.
    store->usersByServerSignal().skip(1).take(1).subscribeNext(
        [subscription](const VLUsersByServer &) { subscription->dispose(); });
    *subscription = store->removeRepositoriesForServer(dotCom).subscribe();
    subscribed.set_value();
    // An empty signal run on the same serial scheduler completes only after the work queued before
    // it, so it serves as a barrier. The change cannot be awaited directly, since its subscription
    // has been disposed of.
    rx::Signal<rx::Unit>::empty().subscribeOn(store->exclusiveScheduler()).waitUntilCompleted();

    EXPECT_TRUE(subscription->isDisposed());
    EXPECT_EQ(snapshotOnDisk(makeStore())->usersByServer()->keys(), QList<APIServer>{enterprise})
        << "the published change reached the disk";
}

TEST_F(VLPersistentStateManagerTest, AChangeMadeBeforeTheReadInWaitsAndSurvivesIt)
{
    saveFullState();
    auto store = makeStore();
    EXPECT_TRUE(store->usersByServerSignal().first()->isEmpty())
        << "before the read-in the users replay an empty dictionary";

    // The user is stored when the value arrives and the flag is set at completion, which comes
    // later. Once the test sees the atomic flag as true, it can read the plain pointer written on
    // the other thread.
    std::atomic<bool> added = false;
    APIUserConstPtr stored;
    const auto newUser = makeUser(enterprise, "99", "hubot");
    store->addUser(newUser).subscribe([&](const APIUserConstPtr &user) { stored = user; }, {}, [&] { added = true; });
    // Everything the scheduler had to do is done, and the change still waits.
    rx::Signal<rx::Unit>::empty().subscribeOn(store->exclusiveScheduler()).waitUntilCompleted();
    // The barrier above got through, so the waiting change does not block the scheduler. If it
    // did, the read-in it is waiting for could never run.
    EXPECT_FALSE(added);

    readIn(store);
    ASSERT_TRUE(waitUntil([&] { return added.load(); }));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->hasEqualValues(*newUser));
    const VLUsersByServer users = *store->usersByServerSignal().first();
    // Hubot has a different id from the saved octocat on the same server and takes that place, so
    // there are two users and not three. An early change applied to the empty state would have
    // lost mona.
    EXPECT_EQ(users.size(), 2);
    EXPECT_EQ(users.value(dotCom)->login(), QStringLiteral("mona")) << "the saved user was read in";
    EXPECT_EQ(users.value(enterprise)->login(), QStringLiteral("hubot")) << "the early change was not overwritten";
}

TEST_F(VLPersistentStateManagerTest, ReplaySubjectsSendTheInstalledStateToLateSubscribers)
{
    const VLPersistentStatePtr saved = saveFullState();
    auto store = makeStore();
    std::vector<QString> order;
    // Users and organizations start with an empty value, which skip(1) leaves out. The
    // repositories have no value before the read-in, so skipping there would drop the very one
    // that is expected.
    store->usersByServerSignal().skip(1).subscribeNext([&](const auto &) { order.push_back(QStringLiteral("users")); });
    store->organizationsByServerSignal().skip(1).subscribeNext(
        [&](const auto &) { order.push_back(QStringLiteral("organizations")); });
    store->localRepositoriesSignal().subscribeNext(
        [&](const auto &) { order.push_back(QStringLiteral("repositories")); });
    EXPECT_TRUE(order.empty()) << "the repositories have no value before the read-in";
    readIn(store);
    EXPECT_EQ(order,
              (std::vector<QString>{QStringLiteral("users"), QStringLiteral("organizations"),
                                    QStringLiteral("repositories")}));
    EXPECT_TRUE(vl_equalUsersByServer(*store->usersByServerSignal().first(), *saved->usersByServer()));
    EXPECT_TRUE(
        vl_equalOrganizationsByServer(*store->organizationsByServerSignal().first(), *saved->organizationsByServer()));
    EXPECT_TRUE(vl_equalLocalRepositories(*store->localRepositoriesSignal().first(), *saved->localRepositories()));
    EXPECT_TRUE(store->lastValidUsersByServerSignal().first()->isEmpty()) << "the last valid users are not saved";
    // first() gives an optional that contains a pointer, and the pointer may be null when no one
    // is signed in, hence the two dereferences.
    EXPECT_EQ((*store->primaryUserSignal().first())->login(), QStringLiteral("mona"));
}

TEST_F(VLPersistentStateManagerTest, EveryReadChangeAndWriteRunsOnTheOneLowPrioritySerialScheduler)
{
    auto store = makeStore();
    const rx::SchedulerPtr exclusive = store->exclusiveScheduler();
    EXPECT_TRUE(exclusive->name().endsWith(QStringLiteral(".VLPersistentManager.exclusiveScheduler")));
    const auto queueScheduler = std::dynamic_pointer_cast<rx::QueueScheduler>(exclusive);
    ASSERT_TRUE(queueScheduler);
    // Being serial is what keeps the shared state consistent: a read, a change and its write
    // cannot overlap with another.
    EXPECT_TRUE(queueScheduler->queue().isSerial());
    EXPECT_EQ(queueScheduler->queue().priority(), vl::DispatchPriority::Low);

    std::atomic<int> offScheduler = 0;
    // Counts instead of asserting, because it runs on the store's thread. The counter is atomic
    // since stray calls could come from several threads at once.
    auto check = [&] {
        if (rx::Scheduler::current() != exclusive)
            ++offScheduler;
    };
    // The replayed first value is skipped because it arrives on the thread that subscribes, which
    // is the test's own and would be counted as an error.
    store->usersByServerSignal().skip(1).subscribeNext([&](const VLUsersByServer &) { check(); });

    EXPECT_TRUE(store->migrateAllTrackedRepositoriesToLocalRepositories().doNext([&](bool) { check(); }).first());
    EXPECT_TRUE(store->readInSavedStateFromArchive().doNext([&](const VLPersistentStatePtr &) { check(); }).first());
    EXPECT_TRUE(store->readInSavedState().doCompleted(check).waitUntilCompleted());
    // Comes after the read-in on purpose: a change waits for it, so asking for the first value any
    // earlier would not return.
    EXPECT_TRUE(store
                    ->modifyState<int>([&] {
                        check();
                        return rx::Signal<int>::just(1);
                    })
                    .first());
    EXPECT_TRUE(
        store->addUser(makeUser(dotCom, "1", "mona")).doNext([&](const APIUserConstPtr &) { check(); }).first());
    EXPECT_TRUE(store->writeCurrentState().doCompleted(check).waitUntilCompleted());
    EXPECT_TRUE(store->removeRepositoriesForServer(dotCom).doCompleted(check).waitUntilCompleted());
    // Zero would also result if the checks had never run. The expectations above rule that out, as
    // each step had to deliver its value or complete.
    EXPECT_EQ(offScheduler, 0);
}

TEST_F(VLPersistentStateManagerTest, AddUserMergesTheSameAccountAndReplacesAnother)
{
    auto store = makeStore();
    readIn(store);
    ASSERT_TRUE(store->addUser(makeUser(dotCom, "1", "mona", "Mona Lisa")).first());

    // The same account, fetched again without its name: the stored name stays.
    const auto sameAccount = makeUser(dotCom, "1", "mona");
    sameAccount->setEmail(QStringLiteral("mona@example.com"));
    // The result combines both objects: the name comes from the stored user, since the new one has
    // none, and the email from the new one.
    const APIUserConstPtr merged = *store->addUser(sameAccount).first();
    EXPECT_EQ(merged->name(), QStringLiteral("Mona Lisa"));
    EXPECT_EQ(merged->email(), QStringLiteral("mona@example.com"));

    // Another id on the same server is another account. Each server has one user, so it takes the
    // place, and nothing is merged: Mona's name must not appear on octocat.
    const APIUserConstPtr replaced = *store->addUser(makeUser(dotCom, "2", "octocat")).first();
    EXPECT_EQ(replaced->login(), QStringLiteral("octocat"));
    EXPECT_TRUE(replaced->name().isNull()) << "another account takes the place whole";
    EXPECT_EQ(store->usersByServerSignal().first()->value(dotCom)->login(), QStringLiteral("octocat"));
}

TEST_F(VLPersistentStateManagerTest, PublishedEntitiesAreCopiesThatLaterChangesDoNotReach)
{
    auto store = makeStore();
    readIn(store);
    const auto user = makeUser(dotCom, "1", "mona", "Mona");
    ASSERT_TRUE(store->addUser(user).first());
    // Holds on to a value that was already sent, to compare it after the caller's object and then
    // the store's own entry have changed.
    const VLUsersByServer published = *store->usersByServerSignal().first();

    user->setName(QStringLiteral("Changed by the caller"));
    EXPECT_EQ(published.value(dotCom)->name(), QStringLiteral("Mona"));
    EXPECT_EQ(store->usersByServerSignal().first()->value(dotCom)->name(), QStringLiteral("Mona"));

    const auto renamed = makeUser(dotCom, "1", "mona", "Mona Lisa");
    // Merging has to produce a new object. Updating the stored one in place would also change the
    // dictionary taken above, which other threads may be reading.
    ASSERT_TRUE(store->addUser(renamed).first());
    EXPECT_EQ(published.value(dotCom)->name(), QStringLiteral("Mona")) << "a value already sent never changes";
}

TEST_F(VLPersistentStateManagerTest, PrimaryUserIsThePublicServicesUserWheneverOneIsSignedIn)
{
    auto store = makeStore();
    std::vector<QString> primaries;
    store->primaryUserSignal().subscribeNext(
        [&](const APIUserConstPtr &user) { primaries.push_back(user ? user->login() : QStringLiteral("nil")); });
    readIn(store);
    ASSERT_TRUE(store->addUser(makeUser(enterprise, "7", "enterprise-user")).first());
    ASSERT_TRUE(store->addUser(makeUser(dotCom, "1", "mona")).first());
    ASSERT_TRUE(store->removeRepositoriesForServer(dotCom).waitUntilCompleted());
    // One value is sent for each publication of the users, and repeats are not filtered: nil on
    // subscribing, nil again when the read-in installs an empty dictionary, then one for each of
    // the three changes. Mona takes precedence over the user who signed in first, and after her
    // sign-out that user is primary again.
    EXPECT_EQ(primaries,
              (std::vector<QString>{QStringLiteral("nil"), QStringLiteral("nil"), QStringLiteral("enterprise-user"),
                                    QStringLiteral("mona"), QStringLiteral("enterprise-user")}));
}

TEST_F(VLPersistentStateManagerTest, SigningOutAServerWithoutAUserStillPublishesAndWrites)
{
    const auto organization = makeOrganization(enterprise, "5", "org");
    // Both servers have an organization but neither has a user, so signing out finds organizations
    // to remove and no user to move to the last valid ones.
    writeOrganizationsFile({{enterprise, {organization}}, {dotCom, {makeOrganization(dotCom, "6", "other")}}});
    auto store = makeStore();
    readIn(store);
    std::vector<QString> order;
    store->organizationsByServerSignal().skip(1).subscribeNext(
        [&](const auto &) { order.push_back(QStringLiteral("organizations")); });
    store->lastValidUsersByServerSignal().skip(1).subscribeNext(
        [&](const auto &) { order.push_back(QStringLiteral("lastValid")); });
    store->usersByServerSignal().skip(1).subscribeNext([&](const auto &) { order.push_back(QStringLiteral("users")); });

    Error error;
    ASSERT_TRUE(store->removeRepositoriesForServer(enterprise).waitUntilCompleted(&error)) << qrv(error);
    // All three signals send, in this fixed order, even though the users and last valid users are
    // the same as before. Observers can rely on the users coming last, when the other two are
    // already up to date.
    EXPECT_EQ(
        order,
        (std::vector<QString>{QStringLiteral("organizations"), QStringLiteral("lastValid"), QStringLiteral("users")}));
    EXPECT_EQ(store->organizationsByServerSignal().first()->keys(), QList<APIServer>{dotCom});
    EXPECT_TRUE(store->lastValidUsersByServerSignal().first()->isEmpty());
    EXPECT_EQ(snapshotOnDisk(store)->organizationsByServer()->keys(), QList<APIServer>{dotCom})
        << "the state was written";
}

TEST_F(VLPersistentStateManagerTest, AddingAHostedRepositoryPublishesACopyOfTheEntityAndWrites)
{
    const auto organization = makeOrganization(enterprise, "5", "org");
    writeOrganizationsFile({{enterprise, {organization}}});
    auto store = makeStore();
    readIn(store);
    ASSERT_TRUE(store->addUser(makeUser(enterprise, "7", "octocat")).first());
    // Kept from before the change, to show later that the repository was added to a copy of the
    // organization and not to the object already sent.
    const VLOrganizationsByServer before = *store->organizationsByServerSignal().first();

    Error error;
    ASSERT_TRUE(store->addRemoteRepository(makeHostedRepository(enterprise, "10", "Published", "org"), organization)
                    .waitUntilCompleted(&error))
        << qrv(error);
    // The owner may also be a user. A newly made object is passed here, so the store has to find
    // its own entry by the account and not by the pointer.
    ASSERT_TRUE(store
                    ->addRemoteRepository(makeHostedRepository(enterprise, "11", "Mine", "octocat"),
                                          makeUser(enterprise, "7", "octocat"))
                    .waitUntilCompleted(&error))
        << qrv(error);

    const auto organizations = store->organizationsByServerSignal().first()->value(enterprise);
    ASSERT_EQ(organizations.size(), 1);
    ASSERT_EQ(organizations.first()->repositories().size(), 1);
    EXPECT_EQ(organizations.first()->repositories().first()->name(), QStringLiteral("Published"));
    EXPECT_TRUE(before.value(enterprise).first()->repositories().isEmpty()) << "what was sent before stays as it was";
    EXPECT_EQ(store->usersByServerSignal().first()->value(enterprise)->repositories().size(), 1);

    // Read from the files, so both additions were written without a separate call to write the
    // state.
    const VLPersistentStatePtr onDisk = snapshotOnDisk(store);
    EXPECT_EQ(onDisk->organizationsByServer()->value(enterprise).first()->repositories().size(), 1);
    EXPECT_EQ(onDisk->usersByServer()->value(enterprise)->repositories().first()->name(), QStringLiteral("Mine"));
}

TEST_F(VLPersistentStateManagerTest, WritingBeforeTheReadInLeavesTheFilesAlone)
{
    saveFullState();
    const QByteArray users = fileContents(usersPath());
    auto store = makeStore();
    Error error;
    // The write completes without an error although it does nothing. Before the read-in the store
    // holds only empty collections, and saving those would erase the real ones.
    EXPECT_TRUE(store->writeCurrentState().waitUntilCompleted(&error)) << qrv(error);
    EXPECT_EQ(fileContents(usersPath()), users) << "an empty store must not overwrite the saved users";
}

TEST_F(VLPersistentStateManagerTest, LastRefreshedDateIsKeptInThePreferences)
{
    auto store = makeStore();
    EXPECT_FALSE(store->lastRefreshedDate().isValid());
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    store->setLastRefreshedDate(date);
    // Reading the preferences directly fixes the key and the type, on which dates kept by other
    // runs depend.
    EXPECT_EQ(defaults->objectForKey(QStringLiteral("lastRefreshedDate")).toDateTime(), date);
    EXPECT_EQ(makeStore()->lastRefreshedDate(), date) << "a new store reads what was kept";
    // Changes the key behind the store's back. The next read has to give the new date, so the
    // store must not go on answering with the one it set itself.
    defaults->setObject(QDateTime::fromSecsSinceEpoch(1, Qt::UTC), QStringLiteral("lastRefreshedDate"));
    EXPECT_EQ(store->lastRefreshedDate(), QDateTime::fromSecsSinceEpoch(1, Qt::UTC))
        << "a change of the key reaches it";
    // An invalid date clears the preference, so a later start finds no value and not a stored
    // invalid date.
    store->setLastRefreshedDate(QDateTime());
    EXPECT_FALSE(defaults->objectForKey(QStringLiteral("lastRefreshedDate")).isValid());
}
