/*
 * Checks that the typed preferences object and the key-value store below it stay in step. A
 * property takes the stored value first, then a registered default, then its built-in value for an
 * absent key, and later changes travel in both directions. Ten properties are compared at once
 * through a snapshot, usually over a fresh in-memory store, so that one test cannot affect
 * another. Further tests cover a store kept in a file, use from several threads, the shared
 * object, and the defaults shipped as a resource.
 */
#include "SavedState/VLUserDefaults.h"

#include "VLInMemoryUserDefaults.h"

#include "QtPrinters.h"
#include "TempDir.h"
#include "Waiting.h"

#include <QDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

// One key for each field of Snapshot, in the same order. A new property has to be added here, in
// the struct, in snapshot(), in absentValues and in PrintTo.
const QStringList allKeys{VantrelAppDelegateDefaultLocalPathKey,
                          VantrelAppDelegateHasCompletedSetupKey,
                          VantrelAppDelegateHasInstalledGitKey,
                          VantrelAppDelegateLastRepoOpenKey,
                          VLRememberOpenRepositoryWindowsUponQuit,
                          VLOpenRepositoriesInNewWindows,
                          VLAutomaticallySendUsageDataToVantrel,
                          VLCommitAndSyncEnabledKey,
                          VLHasLaunchedDesktop,
                          VLTerminalApplicationKey};

// Filled by position in snapshot() and absentValues. Many neighbouring fields are booleans, so two
// swapped entries would still compile.
struct Snapshot {
    QString defaultLocalPath;
    bool hasCompletedSetup;
    bool hasInstalledGitKey;
    QString lastOpenedRepository;
    bool rememberOpenRepositoryWindowsUponQuit;
    bool openRepositoriesInNewWindows;
    bool automaticallySendUsageData;
    bool commitAndSync;
    bool hasLaunchedDesktop;
    QString terminalApplication;
    // Qt treats a null and an empty QString as equal, so this comparison does not tell them apart;
    // PrintTo does show the difference for the last repository.
    bool operator==(const Snapshot &) const = default;
};

Snapshot snapshot(const VLUserDefaults &preferences)
{
    return {preferences.defaultLocalPath(),
            preferences.hasCompletedSetup(),
            preferences.hasInstalledGitKey(),
            preferences.lastOpenedRepository(),
            preferences.rememberOpenRepositoryWindowsUponQuit(),
            preferences.openRepositoriesInNewWindows(),
            preferences.automaticallySendUsageData(),
            preferences.commitAndSync(),
            preferences.hasLaunchedDesktop(),
            preferences.terminalApplication()};
}

// What each property reads when its key is neither stored nor registered. Two of the switches are
// on: remembering the open windows and sending usage data.
const Snapshot absentValues{
    QDir::homePath() + QStringLiteral("/Vantrel"), false, false, QString(), true, false, true, false, false, QString()};

// Has to stay in the namespace of Snapshot, where GoogleTest finds it by argument-dependent lookup
// when a comparison fails.
void PrintTo(const Snapshot &s, std::ostream *out)
{
    *out << "{path " << s.defaultLocalPath.toStdString() << ", setup " << s.hasCompletedSetup << ", git "
         << s.hasInstalledGitKey << ", last "
         << (s.lastOpenedRepository.isNull() ? "(null)" : s.lastOpenedRepository.toStdString()) << ", remember "
         << s.rememberOpenRepositoryWindowsUponQuit << ", new windows " << s.openRepositoriesInNewWindows << ", usage "
         << s.automaticallySendUsageData << ", commit and sync " << s.commitAndSync << ", launched "
         << s.hasLaunchedDesktop << ", terminal " << s.terminalApplication.toStdString() << "}";
}

}  // namespace

TEST(VLUserDefaults, StartsAtTheAbsentKeyValuesWithoutWritingThem)
{
    const auto store = std::make_shared<VLInMemoryUserDefaults>();
    VLUserDefaults preferences(store);
    EXPECT_EQ(snapshot(preferences), absentValues);
    // A built-in value written to the store would count as stored and hide a default registered
    // later.
    for (const QString &key : allKeys)
        EXPECT_FALSE(store->objectForKey(key).isValid()) << key.toStdString() << " was written by the binding";
}

TEST(VLUserDefaults, ReadsValuesOfTheWrongTypeAsAbsent)
{
    const auto store = std::make_shared<VLInMemoryUserDefaults>();
    // Each text says the opposite of the built-in value, off for commit and sync and on for usage
    // data, so a lenient conversion of "yes" or "no" would change the snapshot.
    store->setObject(QStringLiteral("yes"), VLCommitAndSyncEnabledKey);
    store->setObject(QStringLiteral("no"), VLAutomaticallySendUsageDataToVantrel);
    store->setObject(42, VantrelAppDelegateDefaultLocalPathKey);
    store->setObject(QVariantList{1}, VantrelAppDelegateLastRepoOpenKey);
    store->setObject(0, VLRememberOpenRepositoryWindowsUponQuit);  // a number is a boolean
    VLUserDefaults preferences(store);
    Snapshot expected = absentValues;
    expected.rememberOpenRepositoryWindowsUponQuit = false;
    EXPECT_EQ(snapshot(preferences), expected);

    // This goes through the binding of a living object, whereas the values above were read when it
    // was created.
    store->setObject(QStringLiteral("true"), VLHasLaunchedDesktop);
    EXPECT_FALSE(preferences.hasLaunchedDesktop()) << "a later value of the wrong type reads as absent too";
}

TEST(VLUserDefaults, RegisteredValuesComeBeforeAbsentKeyValues)
{
    const auto store = std::make_shared<VLInMemoryUserDefaults>();
    // Both differ from the built-in values, so the test can tell which source was used.
    store->registerDefaults({{VLRememberOpenRepositoryWindowsUponQuit, false},
                             {VantrelAppDelegateDefaultLocalPathKey, QStringLiteral("~/Code")}});
    VLUserDefaults preferences(store);
    EXPECT_FALSE(preferences.rememberOpenRepositoryWindowsUponQuit());
    EXPECT_EQ(preferences.defaultLocalPath(), QStringLiteral("~/Code"));
    store->registerDefaults({{VLOpenRepositoriesInNewWindows, true}});
    EXPECT_TRUE(preferences.openRepositoriesInNewWindows()) << "a value registered later reaches the property";
}

TEST(VLUserDefaults, BindsEachPropertyBothWaysWithoutEcho)
{
    const auto store = std::make_shared<VLInMemoryUserDefaults>();
    VLUserDefaults preferences(store);
    std::vector<QString> storeChanges;
    // Declared after the list it fills, so it is destroyed first and the subscription cannot write
    // to a list that is gone.
    rx::ScopedDisposable followingStore(
        store->changedKeys().subscribeNext([&](const QString &key) { storeChanges.push_back(key); }));
    std::vector<bool> propertyChanges;
    // Following the changes does not deliver the current value: the first entry expected below is
    // the one from the first set.
    rx::ScopedDisposable followingProperty(preferences.commitAndSyncProperty().changes().subscribeNext(
        [&](bool value) { propertyChanges.push_back(value); }));

    preferences.setCommitAndSync(true);
    // The key is spelled out here instead of using its constant, so that renaming the stored key
    // fails the test; existing preferences would no longer be found under a new name.
    const QVariant stored = store->objectForKey(QStringLiteral("commitAndSyncEnabled"));
    EXPECT_EQ(stored.typeId(), QMetaType::Bool);
    EXPECT_TRUE(stored.toBool());
    EXPECT_EQ(storeChanges, std::vector<QString>{VLCommitAndSyncEnabledKey}) << "one write for one set";
    EXPECT_EQ(propertyChanges, std::vector<bool>{true});

    store->setBool(false, VLCommitAndSyncEnabledKey);
    EXPECT_FALSE(preferences.commitAndSync());
    // One notice for the set above and one for this direct change. Writing the value back would
    // add a third.
    EXPECT_EQ(storeChanges.size(), 2u) << "the change from the store is not written back";
    EXPECT_EQ(propertyChanges, (std::vector<bool>{true, false}));

    store->removeObjectForKey(VLCommitAndSyncEnabledKey);
    EXPECT_FALSE(preferences.commitAndSync());

    preferences.setLastOpenedRepository(QStringLiteral("/home/alice/tools"));
    EXPECT_EQ(store->stringForKey(VantrelAppDelegateLastRepoOpenKey), QStringLiteral("/home/alice/tools"));
    // A null string stands for no repository, so the key must go away instead of holding an empty
    // text.
    preferences.setLastOpenedRepository(QString());
    EXPECT_FALSE(store->objectForKey(VantrelAppDelegateLastRepoOpenKey).isValid()) << "no repository removes the key";
}

TEST(VLUserDefaults, ReachesTheFileOfAPersistentStore)
{
    TempDir folder;
    const QString file = folder.filePath(QStringLiteral("prefs.conf"));
    {
        VLUserDefaults preferences(std::make_shared<UserDefaults>(file));
        preferences.setHasCompletedSetup(true);
        preferences.setDefaultLocalPath(QStringLiteral("~/Projects"));
    }
    VLUserDefaults reopened(std::make_shared<UserDefaults>(file));
    EXPECT_TRUE(reopened.hasCompletedSetup());
    // The tilde comes back as it was written; the path is stored without being expanded.
    EXPECT_EQ(reopened.defaultLocalPath(), QStringLiteral("~/Projects"));
}

TEST(VLUserDefaults, IsSafeToUseFromSeveralThreads)
{
    const auto store = std::make_shared<VLInMemoryUserDefaults>();
    VLUserDefaults preferences(store);
    // The two threads come from opposite sides: this one sets a property, the other writes a
    // different key straight to the store, while the main thread reads the property.
    std::thread writer([&] {
        // The last round is 499, which is odd, so the final path is "/one". In the other thread
        // the same round stores false.
        for (int round = 0; round < 500; ++round)
            preferences.setDefaultLocalPath(round % 2 ? QStringLiteral("/one") : QStringLiteral("/two"));
    });
    std::thread outsider([&] {
        for (int round = 0; round < 500; ++round)
            store->setBool(round % 2 == 0, VLHasLaunchedDesktop);
    });
    for (int round = 0; round < 500; ++round) {
        const QString path = preferences.defaultLocalPath();
        // The built-in path is allowed because the reader may run before the first write. Anything
        // else would be a torn or mixed value.
        ASSERT_TRUE(path == QStringLiteral("/one") || path == QStringLiteral("/two")
                    || path == absentValues.defaultLocalPath)
            << path.toStdString();
    }
    writer.join();
    outsider.join();
    // A thread that has delivered many notices of other threads hands the rest to a delivery
    // thread, so the last ones can still be on their way once both threads have ended.
    EXPECT_TRUE(waitUntil([&] { return preferences.defaultLocalPath() == QStringLiteral("/one"); }))
        << preferences.defaultLocalPath().toStdString();
    EXPECT_EQ(store->stringForKey(VantrelAppDelegateDefaultLocalPathKey), QStringLiteral("/one"));
    EXPECT_TRUE(waitUntil([&] { return !preferences.hasLaunchedDesktop(); }));
}

TEST(VLUserDefaults, TheSharedObjectUsesTheThrowawayStoreOfTestRuns)
{
    const auto shared = VLUserDefaults::sharedDefaults();
    // Repeated calls must return the same object, not merely equal ones.
    EXPECT_EQ(shared, VLUserDefaults::sharedDefaults());
    EXPECT_FALSE(UserDefaults::standardUserDefaults()
                     ->objectForKey(QStringLiteral("VantrelAppDelegateRefreshIntervalKey"))
                     .isValid())
        << "the default preferences are not registered with the in-memory store";
    shared->setHasInstalledGitKey(true);
    EXPECT_TRUE(UserDefaults::standardUserDefaults()->boolForKey(VantrelAppDelegateHasInstalledGitKey));
    // The shared object and the standard store outlive this test, so the value is set back for
    // tests that run later in the same process.
    shared->setHasInstalledGitKey(false);
}

TEST(VLUserDefaults, DefaultPreferencesComeFromTheResource)
{
    const QVariantMap defaults = VLUserDefaults::defaultPreferences();
    ASSERT_FALSE(defaults.isEmpty()) << "the resource was not compiled in or did not parse";
    EXPECT_GE(defaults.value(QStringLiteral("VantrelAppDelegateRefreshIntervalKey")).toInt(), 60)
        << "refreshes are minutes apart";
    const auto store = std::make_shared<VLInMemoryUserDefaults>();
    store->registerDefaults(defaults);
    VLUserDefaults preferences(store);
    // The built-in values exist in two places, the class and the resource. Changing one without
    // the other fails here.
    EXPECT_EQ(snapshot(preferences), absentValues) << "the resource agrees with the absent-key values";
    for (const QString &key : defaults.keys()) {
        // The resource may hold keys that this class has no property for, such as the refresh
        // interval; those are passed over.
        if (allKeys.contains(key)) {
            // The snapshot alone would miss a wrong type: a text "true" reads as absent, falls
            // back to the built-in value and still compares equal. It also means that a shared key
            // with a text value, such as the local path, cannot be in the resource.
            EXPECT_EQ(defaults.value(key).typeId(), QMetaType::Bool) << key.toStdString();
        }
    }
}
