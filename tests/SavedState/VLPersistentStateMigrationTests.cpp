/*
 * Runs the saved-state store against a temporary folder holding files of older versions and checks
 * what it takes over into the current ones. A test writes ".vantrel" files as property lists,
 * creates a store on the folder, runs the migration or the read, then compares the values sent and
 * the files left on disk. A later launch is played by creating another store on the same folder:
 * it gets new in-memory defaults, so what it knows of the earlier launch comes from the files.
 */
#include "SavedState/VLPersistentStateManager.h"

#include "GitFixture.h"
#include "QtPrinters.h"
#include "SavedState/VLPropertyListFile.h"
#include "TempDir.h"
#include "VLInMemoryUserDefaults.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// An empty optional leaves its key out of the map, which is a different input from 0 or false. For
// example, entry("v0 without flag", 0, {}) has "name" and "$version" but no "isTracking".
QVariantMap entry(const QString &name, std::optional<int> version, std::optional<bool> tracking)
{
    QVariantMap map{{QStringLiteral("name"), name}};
    if (version)
        map.insert(QStringLiteral("$version"), *version);
    if (tracking)
        map.insert(QStringLiteral("isTracking"), *tracking);
    return map;
}

// Keeps the order of the list, so comparisons check order as well as content. A value that is not
// a list gives no names, while an item without a name gives an empty string and so still shows up
// in the count.
QStringList names(const QVariant &list)
{
    QStringList result;
    for (const QVariant &item : list.toList())
        result.append(item.toMap().value(QStringLiteral("name")).toString());
    return result;
}

}  // namespace

// The files of earlier versions: "local.vantrel" collects the entries they marked as tracked, and
// the users and organizations come from "user.vantrel" and "organizations.vantrel" until the
// current files exist.
class VLPersistentStateMigrationTest : public ::testing::Test {
protected:
    VLPersistentStateManagerPtr makeStore()
    {
        VLPersistentStateManager::Environment environment;
        // The closure keeps its own copy of the path, so it does not refer back to the fixture.
        // The local variable hides the method path() inside this function.
        const QString path = folder.path();
        environment.applicationSupportURL = [path] { return QUrl::fromLocalFile(path); };
        environment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
        return VLPersistentStateManager::create(environment);
    }
    QString path(const QString &name) const { return folder.filePath(name); }
    // A failed ASSERT leaves this helper but not the test that called it: the test is marked as
    // failed and runs on.
    void write(const QString &name, const QVariant &value)
    {
        ASSERT_TRUE(VLPropertyListFile::write(path(name), value));
    }
    // A missing or unreadable file becomes a null value, which names() turns into an empty list,
    // so the comparison fails with a readable message instead of an empty optional being
    // dereferenced.
    QVariant localFile() const
    {
        return VLPropertyListFile::read(path(QStringLiteral("local.vantrel"))).value_or(QVariant());
    }

    // GoogleTest builds a new fixture object for each test, so stores share this folder within one
    // test but not between tests.
    TempDir folder;
};

TEST_F(VLPersistentStateMigrationTest, CollectsTrackedEntriesAndKeepsNewerOnes)
{
    // Only "org tracked" may be collected from here. The entries under the organization of version
    // 1 and the one without a version are flagged as tracked too, but the version of the
    // organization around them rules them out.
    write(QStringLiteral("organizations.vantrel"),
          QVariantList{
              QVariantMap{{QStringLiteral("$version"), 0},
                          {QStringLiteral("repositories"),
                           QVariantList{entry(QStringLiteral("org tracked"), 0, true),
                                        entry(QStringLiteral("org untracked"), 0, false)}}},
              QVariantMap{
                  {QStringLiteral("$version"), 1},
                  {QStringLiteral("repositories"), QVariantList{entry(QStringLiteral("org of version 1"), 0, true)}}},
              QVariantMap{{QStringLiteral("repositories"),
                           QVariantList{entry(QStringLiteral("org without version"), 0, true)}}},
          });
    write(QStringLiteral("user.vantrel"),
          QVariantMap{{QStringLiteral("$version"), 0},
                      {QStringLiteral("repositories"),
                       QVariantList{entry(QStringLiteral("user tracked"), 0, true),
                                    entry(QStringLiteral("user untracked"), 0, false)}}});
    // The flag decides for version 2, so one of the two entries stays. Version 3 and a missing
    // version are kept even with the flag set to false, and version 0 without a flag is dropped.
    write(QStringLiteral("local.vantrel"),
          QVariantList{entry(QStringLiteral("v2 untracked"), 2, false), entry(QStringLiteral("v2 tracked"), 2, true),
                       entry(QStringLiteral("v3 untracked"), 3, false),
                       entry(QStringLiteral("no version, untracked"), {}, false),
                       entry(QStringLiteral("v0 without flag"), 0, {})});

    auto store = makeStore();
    EXPECT_EQ(store->migrateAllTrackedRepositoriesToLocalRepositories().first(), std::optional<bool>(true));
    // Five of the eleven entries written above remain, in a fixed order: from the organizations,
    // from the user, then those the local file already held.
    const QStringList expected{QStringLiteral("org tracked"), QStringLiteral("user tracked"),
                               QStringLiteral("v2 tracked"), QStringLiteral("v3 untracked"),
                               QStringLiteral("no version, untracked")};
    EXPECT_EQ(names(localFile()), expected);

    // The older files stay, so the same entries are found at every launch; the list must not grow.
    for (int launch = 2; launch <= 3; ++launch) {
        // The local file now starts with five names and the older files offer two of them again.
        // Plain appending would give seven names after launch 2 and nine after launch 3.
        EXPECT_EQ(makeStore()->migrateAllTrackedRepositoriesToLocalRepositories().first(), std::optional<bool>(true));
        EXPECT_EQ(names(localFile()), expected) << "after launch " << launch;
    }
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("user.vantrel")))) << "the older files are never removed";
}

TEST_F(VLPersistentStateMigrationTest, ALocalFileThatCannotBeReadIsNotReplaced)
{
    // Written with QFile because write() can only produce valid property lists. Closing the file
    // flushes the bytes before the store looks at them.
    QFile file(path(QStringLiteral("local.vantrel")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a property list");
    file.close();
    // The failure arrives as the value false; a signal that ended without a value would give an
    // empty optional and not match.
    EXPECT_EQ(makeStore()->migrateAllTrackedRepositoriesToLocalRepositories().first(), std::optional<bool>(false));
    QFile reread(path(QStringLiteral("local.vantrel")));
    ASSERT_TRUE(reread.open(QIODevice::ReadOnly));
    EXPECT_EQ(reread.readAll(), QByteArray("not a property list"));
}

TEST_F(VLPersistentStateMigrationTest, AnUpgradeTakesTheOlderUserAndOrganizationsAndWritesAtOnce)
{
    write(QStringLiteral("user.vantrel"),
          QVariantMap{{QStringLiteral("$version"), 0},
                      {QStringLiteral("id"), 1},
                      {QStringLiteral("login"), QStringLiteral("mona")},
                      {QStringLiteral("repositories"), QVariantList{entry(QStringLiteral("tracked"), 0, true)}}});
    // Three entries, of which one can become an organization: the second has no id and the third
    // is a string instead of a dictionary.
    write(QStringLiteral("organizations.vantrel"),
          QVariantList{QVariantMap{{QStringLiteral("$version"), 0},
                                   {QStringLiteral("id"), 5},
                                   {QStringLiteral("login"), QStringLiteral("org")}},
                       QVariantMap{{QStringLiteral("$version"), 0}, {QStringLiteral("login"), QStringLiteral("no id")}},
                       QStringLiteral("not a dictionary")});

    auto store = makeStore();
    const VLPersistentStatePtr snapshot = *store->readInSavedStateFromArchive().first();
    EXPECT_TRUE(snapshot->migratedOldData());
    // The users can be absent from a snapshot, so this has to stop the test before the next line
    // dereferences them.
    ASSERT_TRUE(snapshot->usersByServer());
    const APIUserConstPtr user = snapshot->usersByServer()->value(APIServer::dotComServer());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->login(), QStringLiteral("mona"));
    // The older file holds the id as the number 1, while the model gives it as text.
    EXPECT_EQ(user->objectID(), QStringLiteral("1"));
    ASSERT_TRUE(snapshot->organizationsByServer());
    const auto organizations = snapshot->organizationsByServer()->value(APIServer::dotComServer());
    ASSERT_EQ(organizations.size(), 1) << "entries that cannot be built are left out";
    EXPECT_EQ(organizations.first()->login(), QStringLiteral("org"));

    Error error;
    ASSERT_TRUE(store->readInSavedState().waitUntilCompleted(&error)) << error.localizedFailureReason().toStdString();
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("usersByServer.plist")))) << "the current files are written at once";
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("organizationsByServer.plist"))));
    // No local file was written in this test, so the entry comes from "user.vantrel": reading the
    // state also collects tracked entries, without a separate call to the migration.
    EXPECT_EQ(names(localFile()), QStringList{QStringLiteral("tracked")});

    const VLPersistentStatePtr next = *makeStore()->readInSavedStateFromArchive().first();
    EXPECT_FALSE(next->migratedOldData()) << "once the current files exist the older ones are not consulted";
    EXPECT_EQ(next->usersByServer()->value(APIServer::dotComServer())->login(), QStringLiteral("mona"));
}

TEST_F(VLPersistentStateMigrationTest, AnUpgradeReadsTheOlderLocalRepositories)
{
    GitFixture::init(path(QStringLiteral("project")));
    // The first entry points at a real repository. The second is ruled out by its flag, and the
    // third has no "fileURL" to locate it by. The value under "fileURL" is a plain path here, not
    // a URL string.
    write(QStringLiteral("local.vantrel"),
          QVariantList{QVariantMap{{QStringLiteral("$version"), 3},
                                   {QStringLiteral("fileURL"), path(QStringLiteral("project"))}},
                       QVariantMap{{QStringLiteral("$version"), 2},
                                   {QStringLiteral("isTracking"), false},
                                   {QStringLiteral("fileURL"), path(QStringLiteral("untracked"))}},
                       QVariantMap{{QStringLiteral("$version"), 3}, {QStringLiteral("name"), QString()}}});
    auto store = makeStore();
    ASSERT_TRUE(store->readInSavedState().waitUntilCompleted());
    const VLLocalRepositories repositories = *store->localRepositoriesSignal().first();
    ASSERT_EQ(repositories.size(), 1) << "the untracked entry and the one without a folder are gone";
    // The URL of a folder may end in a slash while path() gives none, so "project/" and "project"
    // have to compare as equal.
    EXPECT_EQ(
        repositories.first()->fileLocation()->lastSeenFilePathURL().adjusted(QUrl::StripTrailingSlash).toLocalFile(),
        path(QStringLiteral("project")));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("localRepositories.plist")))) << "written at once after the upgrade";
    EXPECT_FALSE((*makeStore()->readInSavedStateFromArchive().first())->migratedOldData());
}

TEST_F(VLPersistentStateMigrationTest, AnOlderUserThatCannotBeBuiltStillCountsAsMigrated)
{
    write(QStringLiteral("user.vantrel"),
          QVariantMap{{QStringLiteral("$version"), 0}, {QStringLiteral("name"), QStringLiteral("no login")}});
    auto store = makeStore();
    const VLPersistentStatePtr snapshot = *store->readInSavedStateFromArchive().first();
    // The flag tells that older data was found, not that a user came out of it: here it is set
    // although there are no users.
    EXPECT_TRUE(snapshot->migratedOldData());
    EXPECT_FALSE(snapshot->usersByServer());
    ASSERT_TRUE(store->readInSavedState().waitUntilCompleted());
    // An absent file would read as an empty optional, which differs from the empty list expected
    // here.
    EXPECT_EQ(VLPropertyListFile::read(path(QStringLiteral("usersByServer.plist"))), QVariant(QVariantList()))
        << "the empty users file is written, so the older file is not read again";
}
