#include "UserDefaults.h"
#include "VLInMemoryUserDefaults.h"

#include "QtPrinters.h"
#include "TempDir.h"

#include <QDateTime>
#include <QFile>

#include <gtest/gtest.h>

TEST(InMemoryUserDefaults, KeepsSetValuesOverRegisteredOnes)
{
    VLInMemoryUserDefaults defaults;
    const QString key = QStringLiteral("VLSomeKey");
    EXPECT_FALSE(defaults.objectForKey(key).isValid());
    EXPECT_EQ(defaults.integerForKey(key), 0);
    EXPECT_FALSE(defaults.boolForKey(key));

    defaults.registerDefaults({{key, 5}});
    EXPECT_EQ(defaults.objectForKey(key), QVariant(5));
    defaults.setInteger(7, key);
    EXPECT_EQ(defaults.integerForKey(key), 7);

    defaults.removeObjectForKey(key);
    EXPECT_FALSE(defaults.objectForKey(key).isValid()) << "removing hides the registered value too";
    defaults.setObject(QVariant(), key);
    EXPECT_EQ(defaults.objectForKey(key), QVariant(5)) << "setting nothing makes the registered value visible again";
}

TEST(InMemoryUserDefaults, ReadsValuesOfAnotherTypeByTheirOwnConversion)
{
    VLInMemoryUserDefaults defaults;
    defaults.setObject(QStringLiteral("12"), QStringLiteral("text"));
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("text")), QVariant(QStringLiteral("12"))) << "objects come back unchanged";
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("text")), 12);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("text")));
    defaults.setBool(true, QStringLiteral("flag"));
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("flag")).typeId(), QMetaType::Bool);
    EXPECT_TRUE(defaults.stringForKey(QStringLiteral("flag")).isNull()) << "a boolean is no string";
    EXPECT_TRUE(defaults.dictionaryForKey(QStringLiteral("text")).isEmpty());
}

TEST(UserDefaults, AnnouncesEveryChangedKey)
{
    VLInMemoryUserDefaults defaults;
    std::vector<QString> changed;
    rx::ScopedDisposable subscription(defaults.changedKeys().subscribeNext([&](const QString &key) { changed.push_back(key); }));
    defaults.setBool(true, QStringLiteral("a"));
    defaults.removeObjectForKey(QStringLiteral("b"));
    defaults.registerDefaults({{QStringLiteral("c"), 1}});
    EXPECT_EQ(changed, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST(UserDefaults, TestRunsUseTheInMemoryStore)
{
    EXPECT_EQ(UserDefaults::standardUserDefaults(), UserDefaults::inMemoryStandardUserDefaults());
    EXPECT_EQ(UserDefaults::standardUserDefaults(), UserDefaults::standardUserDefaults());
    EXPECT_NE(dynamic_cast<VLInMemoryUserDefaults *>(UserDefaults::standardUserDefaults().get()), nullptr);

    const QByteArray saved = qgetenv("USE_TEMP_PREFS");
    qputenv("USE_TEMP_PREFS", "");
    EXPECT_TRUE(UserDefaults::temporaryPreferencesRequested()) << "an empty value asks for throwaway preferences too";
    qunsetenv("USE_TEMP_PREFS");
    EXPECT_FALSE(UserDefaults::temporaryPreferencesRequested());
    qputenv("USE_TEMP_PREFS", saved);
}

TEST(UserDefaults, KeepsValuesAndTheirTypesInTheSettingsFile)
{
    TempDir folder;
    const QString file = folder.filePath(QStringLiteral("prefs.conf"));
    const QString repositoryKey = QStringLiteral("tools_/home/alice/src/tools");
    const QVariantMap stashes{{QStringLiteral("VLRepositoryStashedShasKey"), QVariantMap{{QStringLiteral("main"), QStringLiteral("a1b2")}}},
                              {QStringLiteral("enabled"), true},
                              {QStringLiteral("count"), 3}};
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1655287200000, Qt::UTC);
    {
        UserDefaults defaults(file);
        defaults.setObject(stashes, repositoryKey);
        defaults.setObject(QStringLiteral("slashed"), QStringLiteral("a/b"));
        defaults.setObject(QStringLiteral("escaped"), QStringLiteral("a%2Fb"));
        defaults.setObject(QStringLiteral("back"), QStringLiteral("a\\b"));
        defaults.setObject(QStringLiteral("upper"), QStringLiteral("Key"));
        defaults.setObject(QStringLiteral("lower"), QStringLiteral("key"));
        defaults.setBool(false, QStringLiteral("flag"));
        defaults.setDouble(2.5, QStringLiteral("ratio"));
        defaults.setObject(when, QStringLiteral("when"));
        defaults.setObject(QStringList{QStringLiteral("x"), QStringLiteral("y")}, QStringLiteral("list"));
    }
    ASSERT_TRUE(QFile::exists(file));
    UserDefaults reopened(file);
    EXPECT_EQ(reopened.objectForKey(repositoryKey), QVariant(stashes)) << "nested types survive";
    EXPECT_EQ(reopened.objectForKey(QStringLiteral("a/b")), QVariant(QStringLiteral("slashed"))) << "a key with a slash is one key";
    EXPECT_EQ(reopened.objectForKey(QStringLiteral("a%2Fb")), QVariant(QStringLiteral("escaped")));
    EXPECT_EQ(reopened.objectForKey(QStringLiteral("a\\b")), QVariant(QStringLiteral("back")));
    EXPECT_EQ(reopened.objectForKey(QStringLiteral("Key")), QVariant(QStringLiteral("upper")));
    EXPECT_EQ(reopened.objectForKey(QStringLiteral("key")), QVariant(QStringLiteral("lower")));
    const QVariant flag = reopened.objectForKey(QStringLiteral("flag"));
    EXPECT_EQ(flag.typeId(), QMetaType::Bool) << "a boolean reads back as a boolean, not as text";
    EXPECT_FALSE(flag.toBool());
    EXPECT_EQ(reopened.doubleForKey(QStringLiteral("ratio")), 2.5);
    EXPECT_EQ(reopened.objectForKey(QStringLiteral("when")).toDateTime(), when);
    EXPECT_EQ(reopened.stringArrayForKey(QStringLiteral("list")), (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
}

TEST(UserDefaults, NeverWritesRegisteredValues)
{
    TempDir folder;
    const QString file = folder.filePath(QStringLiteral("prefs.conf"));
    const QString key = QStringLiteral("VantrelAppDelegateRefreshIntervalKey");
    {
        UserDefaults defaults(file);
        defaults.registerDefaults({{key, 300}});
        EXPECT_EQ(defaults.integerForKey(key), 300);
        defaults.setInteger(60, key);
        EXPECT_EQ(defaults.integerForKey(key), 60);
        defaults.removeObjectForKey(key);
        EXPECT_EQ(defaults.integerForKey(key), 300) << "removing a stored value shows the registered one";
        defaults.setInteger(90, QStringLiteral("other"));
    }
    UserDefaults reopened(file);
    EXPECT_FALSE(reopened.objectForKey(key).isValid());
    EXPECT_EQ(reopened.integerForKey(QStringLiteral("other")), 90);
}
