/*
 * Checks how a connection keeps one stash SHA per branch in the user defaults, under a key built
 * from the repository's folder name and path. The fixture-based tests use a connection made anew
 * for each step, so a value found again was kept outside the connection, and they compare the
 * stored dictionary itself as well as the values read back. The last test leaves the process: it
 * starts this same program twice, first to store and then to check, and passes the step and the
 * repository's path in environment variables.
 */
#include "GitEngine/VLGitConnection.h"

#include "GitEngineTestSupport.h"
#include "TempDir.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

class StashSHATest : public ::testing::Test {
protected:
    // The three members depend on each other in this order: the repository folder lies inside
    // temp, and the repository object is made from the fixture. Members are initialised as
    // declared, so they cannot be reordered.
    TempDir temp;
    GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("stashy")));
    VLRepositoryPtr repository = repositoryFor(fixture);

    VLGitConnectionPtr connect() const { return VLGitConnection::create(repository); }
    // The expected key, spelled out apart from the code under test: folder name, underscore, full
    // path. For a folder /tmp/t/stashy it is "stashy_/tmp/t/stashy". The literal has to match the
    // folder name given to the fixture.
    QString key() const { return QStringLiteral("stashy_") + fixture.path(); }
    static QVariantMap stored(const QString &key)
    {
        return UserDefaults::standardUserDefaults()->dictionaryForKey(key);
    }
};

QVariantMap shas(const QVariantMap &settings)
{
    return settings.value(VLRepositoryStashedShasKey).toMap();
}

}  // namespace

TEST_F(StashSHATest, KeepsOneSHAPerBranchInTheRepositorysSettings)
{
    EXPECT_EQ(firstValueOf(connect()->userDefaultsKey()), key());
    EXPECT_EQ(firstValueOf(connect()->stashSHAForBranchNamed(QStringLiteral("main"))), QString())
        << "a repository without settings has no SHA";
    // Has to stay ahead of the first store, which creates the settings under this key.
    EXPECT_FALSE(UserDefaults::standardUserDefaults()->objectForKey(key()).isValid()) << "reading wrote settings";

    valuesOf(connect()->storeStashSHA(QStringLiteral("aaa"), QStringLiteral("main")));
    EXPECT_EQ(
        stored(key()),
        (QVariantMap{{VLRepositoryStashedShasKey, QVariantMap{{QStringLiteral("main"), QStringLiteral("aaa")}}}}));

    // The second store for main replaces aaa with bbb, and the one for the other branch is added
    // beside it. The slash in feature/x is part of the branch's key and makes no nested level.
    valuesOf(connect()->storeStashSHA(QStringLiteral("bbb"), QStringLiteral("main")));
    valuesOf(connect()->storeStashSHA(QStringLiteral("ccc"), QStringLiteral("feature/x")));
    EXPECT_EQ(shas(stored(key())),
              (QVariantMap{{QStringLiteral("main"), QStringLiteral("bbb")},
                           {QStringLiteral("feature/x"), QStringLiteral("ccc")}}));
    EXPECT_EQ(firstValueOf(connect()->stashSHAForBranchNamed(QStringLiteral("main"))), QStringLiteral("bbb"));

    // Entries others put into the dictionary survive every update made here.
    QVariantMap settings = stored(key());
    settings.insert(QStringLiteral("somebodyElse"), 5);
    UserDefaults::standardUserDefaults()->setObject(settings, key());
    valuesOf(connect()->removeStoredStashSHAForBranchNamed(QStringLiteral("main")));
    valuesOf(connect()->removeStoredStashSHAForBranchNamed(QStringLiteral("never-stored")));
    EXPECT_EQ(
        stored(key()),
        (QVariantMap{{QStringLiteral("somebodyElse"), 5},
                     {VLRepositoryStashedShasKey, QVariantMap{{QStringLiteral("feature/x"), QStringLiteral("ccc")}}}}));
    EXPECT_EQ(firstValueOf(connect()->stashSHAForBranchNamed(QStringLiteral("main"))), QString());
}

TEST_F(StashSHATest, RemovingFromARepositoryWithoutSettingsStoresAnEmptyDictionary)
{
    valuesOf(connect()->removeStoredStashSHAForBranchNamed(QStringLiteral("main")));
    const QVariant value = UserDefaults::standardUserDefaults()->objectForKey(key());
    // The type tells an empty dictionary from no value at all: toMap of an invalid QVariant is
    // empty too, so the next line alone would pass with nothing stored.
    EXPECT_EQ(value.typeId(), QMetaType::QVariantMap);
    EXPECT_TRUE(value.toMap().isEmpty());
}

TEST_F(StashSHATest, AMovedFolderNoLongerFindsItsSHAs)
{
    valuesOf(connect()->storeStashSHA(QStringLiteral("aaa"), QStringLiteral("main")));
    ASSERT_TRUE(QDir().rename(fixture.path(), temp.filePath(QStringLiteral("moved"))));
    repository->fileLocation()->updateFileReferenceURL();
    // The key follows the folder's present location, so it now starts with moved_ and ends in the
    // new path. What was stored under the stashy_ key is not carried over.
    EXPECT_EQ(firstValueOf(connect()->userDefaultsKey()),
              QStringLiteral("moved_") + temp.filePath(QStringLiteral("moved")));
    EXPECT_EQ(firstValueOf(connect()->stashSHAForBranchNamed(QStringLiteral("main"))), QString());
}

// The SHAs live in the preferences on disk: a second run of the program finds what the first
// stored. Each run is this test program started again with a step to do, preferences on disk in a
// folder of the test's own.
TEST(StashSHAPreferences, SurviveARestartOfThePreferencesStore)
{
    // The run lambda below sets this variable for its children. With it set, the test does its one
    // step and returns before it could start children of its own.
    const QByteArray step = qgetenv("VL_STASH_RESTART_STEP");
    if (!step.isEmpty()) {
        // A child run: the preferences on disk, not the throwaway ones of the tests.
        qunsetenv("USE_TEMP_PREFS");
        const GitFixture fixture(QString::fromLocal8Bit(qgetenv("VL_STASH_RESTART_REPOSITORY")));
        const auto connection = VLGitConnection::create(repositoryFor(fixture));
        if (step == "store") {
            valuesOf(connection->storeStashSHA(QStringLiteral("0123456789abcdef0123456789abcdef01234567"),
                                               QStringLiteral("feature/x")));
            valuesOf(connection->storeStashSHA(QStringLiteral("fedcba9876543210fedcba9876543210fedcba98"),
                                               QStringLiteral("main")));
        } else {
            EXPECT_EQ(firstValueOf(connection->stashSHAForBranchNamed(QStringLiteral("feature/x"))),
                      QStringLiteral("0123456789abcdef0123456789abcdef01234567"));
            EXPECT_EQ(firstValueOf(connection->stashSHAForBranchNamed(QStringLiteral("main"))),
                      QStringLiteral("fedcba9876543210fedcba9876543210fedcba98"));
        }
        return;
    }

    TempDir temp;
    const GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("repo")));
    // Both children get this same folder, which is what lets the check run read what the store run
    // wrote.
    const QString configuration = temp.filePath(QStringLiteral("config"));
    auto run = [&](const char *which) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VL_STASH_RESTART_STEP"), QString::fromLatin1(which));
        environment.insert(QStringLiteral("VL_STASH_RESTART_REPOSITORY"), fixture.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configuration);
        // A sharded run would hand its shard to the child, whose one filtered test may then fall
        // into another shard and never run.
        environment.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
        environment.remove(QStringLiteral("GTEST_SHARD_INDEX"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter repeats this test's suite and name. After a rename it would match nothing,
        // and by default such a run still exits with 0, so the check step would pass without
        // checking.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=StashSHAPreferences.SurviveARestartOfThePreferencesStore")});
        EXPECT_TRUE(child.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << "the " << which << " run failed:\n" << output.toStdString();
    };
    run("store");
    // Checked between the two runs, so that a store that never reached the disk is told apart from
    // a failure to read it back.
    EXPECT_TRUE(QFileInfo::exists(configuration + QStringLiteral("/Vantrel/Vantrel.conf")))
        << "nothing reached the preferences on disk";
    run("check");
}
