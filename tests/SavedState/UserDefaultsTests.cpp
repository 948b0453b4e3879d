/*
 * Checks how preference values are layered, typed and stored, for the in-memory store and for the
 * one backed by a settings file. A set value sits above a registered one, and typed getters
 * convert on reading while the stored object keeps its type. Round-trip tests fill a store in an
 * inner scope and open a second one on the same path after the first is destroyed, so what they
 * compare came from disk. Later tests read or write the file's text directly, which fixes the
 * format as well as the round trip.
 */
#include "UserDefaults.h"
#include "VLInMemoryUserDefaults.h"

#include "QtPrinters.h"
#include "TempDir.h"

#include <QDateTime>
#include <QDataStream>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

TEST(InMemoryUserDefaults, KeepsSetValuesOverRegisteredOnes)
{
    VLInMemoryUserDefaults defaults;
    const QString key = QStringLiteral("VLSomeKey");
    // A key that was neither set nor registered gives an invalid variant, and the typed getters
    // turn that into 0 and false. A caller that must tell a missing value from a stored 0 has to
    // ask for the object.
    EXPECT_FALSE(defaults.objectForKey(key).isValid());
    EXPECT_EQ(defaults.integerForKey(key), 0);
    EXPECT_FALSE(defaults.boolForKey(key));

    defaults.registerDefaults({{key, 5}});
    EXPECT_EQ(defaults.objectForKey(key), QVariant(5));
    defaults.setInteger(7, key);
    EXPECT_EQ(defaults.integerForKey(key), 7);

    // Removing and setting an invalid variant are two different operations in this store. After
    // the removal even the registered 5 is hidden; setting an invalid variant drops that mark too,
    // so 5 shows again. The file-backed store behaves differently: there a removal uncovers the
    // registered value at once.
    defaults.removeObjectForKey(key);
    EXPECT_FALSE(defaults.objectForKey(key).isValid()) << "removing hides the registered value too";
    defaults.setObject(QVariant(), key);
    EXPECT_EQ(defaults.objectForKey(key), QVariant(5)) << "setting nothing makes the registered value visible again";
}

TEST(InMemoryUserDefaults, ReadsValuesOfAnotherTypeByTheirOwnConversion)
{
    VLInMemoryUserDefaults defaults;
    defaults.setObject(QStringLiteral("12"), QStringLiteral("text"));
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("text")), QVariant(QStringLiteral("12")))
        << "objects come back unchanged";
    // The conversion happens in the getter, not in the store: the text 12 reads as the integer 12
    // and as true, while the object read just before was still the string.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("text")), 12);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("text")));
    defaults.setBool(true, QStringLiteral("flag"));
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("flag")).typeId(), QMetaType::Bool);
    // QVariant itself would turn true into the text "true". The string getter is stricter and
    // gives a null string for a boolean, so code that expects text never receives a converted
    // flag.
    EXPECT_TRUE(defaults.stringForKey(QStringLiteral("flag")).isNull()) << "a boolean is no string";
    EXPECT_TRUE(defaults.dictionaryForKey(QStringLiteral("text")).isEmpty());
}

TEST(UserDefaults, AnnouncesEveryChangedKey)
{
    VLInMemoryUserDefaults defaults;
    std::vector<QString> changed;
    // The callback holds a reference to the vector. Being declared after it, the scoped
    // subscription is destroyed first, so no announcement can reach a vector that is gone.
    rx::ScopedDisposable subscription(
        defaults.changedKeys().subscribeNext([&](const QString &key) { changed.push_back(key); }));
    defaults.setBool(true, QStringLiteral("a"));
    // This key never had a value, yet removing it is announced, and so is registering a default.
    // Observers may therefore be told of a key whose readable value is the same as before.
    defaults.removeObjectForKey(QStringLiteral("b"));
    defaults.registerDefaults({{QStringLiteral("c"), 1}});
    EXPECT_EQ(changed, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST(UserDefaults, TestRunsUseTheInMemoryStore)
{
    EXPECT_EQ(UserDefaults::standardUserDefaults(), UserDefaults::inMemoryStandardUserDefaults());
    EXPECT_EQ(UserDefaults::standardUserDefaults(), UserDefaults::standardUserDefaults());
    // The comparisons above only prove that one shared object is returned. The cast proves its
    // concrete type, without which a test run could be reading and changing a real settings file.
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
    // The key contains slashes, which QSettings takes as group separators. Unless the store
    // escapes them, one key would be spread over nested groups.
    const QString repositoryKey = QStringLiteral("tools_/home/alice/src/tools");
    const QVariantMap stashes{
        {QStringLiteral("VLRepositoryStashedShasKey"), QVariantMap{{QStringLiteral("main"), QStringLiteral("a1b2")}}},
        {QStringLiteral("enabled"), true},
        {QStringLiteral("count"), 3}};
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1655287200000, Qt::UTC);
    {
        UserDefaults defaults(file);
        defaults.setObject(stashes, repositoryKey);
        // These keys are chosen to collide if escaping is incomplete. If only the slash were
        // escaped, a/b would become a%2Fb and share an entry with the next key, so the percent
        // sign needs escaping too. The backslash must not be folded into a slash, and Key and key
        // must stay two entries.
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
    // Stops here when nothing was written, since the comparisons below would then all fail without
    // showing the cause.
    ASSERT_TRUE(QFile::exists(file));
    UserDefaults reopened(file);
    EXPECT_EQ(reopened.objectForKey(repositoryKey), QVariant(stashes)) << "nested types survive";
    EXPECT_EQ(reopened.objectForKey(QStringLiteral("a/b")), QVariant(QStringLiteral("slashed")))
        << "a key with a slash is one key";
    EXPECT_EQ(reopened.objectForKey(QStringLiteral("a%2Fb")), QVariant(QStringLiteral("escaped")));
    EXPECT_EQ(reopened.objectForKey(QStringLiteral("a\\b")), QVariant(QStringLiteral("back")));
    EXPECT_EQ(reopened.objectForKey(QStringLiteral("Key")), QVariant(QStringLiteral("upper")));
    EXPECT_EQ(reopened.objectForKey(QStringLiteral("key")), QVariant(QStringLiteral("lower")));
    // The type is checked before the value because the text "false" also converts to false; the
    // value check alone would pass for a flag that came back as a string.
    const QVariant flag = reopened.objectForKey(QStringLiteral("flag"));
    EXPECT_EQ(flag.typeId(), QMetaType::Bool) << "a boolean reads back as a boolean, not as text";
    EXPECT_FALSE(flag.toBool());
    EXPECT_EQ(reopened.doubleForKey(QStringLiteral("ratio")), 2.5);
    EXPECT_EQ(reopened.objectForKey(QStringLiteral("when")).toDateTime(), when);
    EXPECT_EQ(reopened.stringArrayForKey(QStringLiteral("list")),
              (QStringList{QStringLiteral("x"), QStringLiteral("y")}));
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
        // Follows one key through both layers: the registered 300 is read first, the set 60 covers
        // it, and removing the 60 uncovers 300 again.
        defaults.setInteger(60, key);
        EXPECT_EQ(defaults.integerForKey(key), 60);
        defaults.removeObjectForKey(key);
        EXPECT_EQ(defaults.integerForKey(key), 300) << "removing a stored value shows the registered one";
        // Storing an unrelated value gives the file something to hold. Reading 90 back below shows
        // that the file was written, so the absence of the registered key is a real result.
        defaults.setInteger(90, QStringLiteral("other"));
    }
    UserDefaults reopened(file);
    // The reopened store has registered nothing, so an invalid object here means that the file has
    // no entry for the key.
    EXPECT_FALSE(reopened.objectForKey(key).isValid());
    EXPECT_EQ(reopened.integerForKey(QStringLiteral("other")), 90);
}

namespace {

QString settingsText(const QString &path)
{
    // A file that cannot be opened gives a null string, in which a search for a line finds
    // nothing, so the caller's check fails instead of this helper.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeSettingsText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // A fatal assertion leaves only the function it stands in, so after a failed open the calling
    // test goes on. The data reaches the disk when the local QFile is destroyed on return.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

}  // namespace

// Strings, numbers and booleans are written as plain text that a person can read and change; a
// string that would read back as something else, and structures, are serialized.
TEST(UserDefaults, TheSettingsFileHoldsPlainValuesWhereTheyReadBackUnchanged)
{
    TempDir folder;
    const QString file = folder.filePath(QStringLiteral("prefs.conf"));
    struct Case {
        const char *key;
        QVariant value;
        const char *line;  // the line in the file; null: serialized
        // The type after reading can differ from the type written, since plain text does not
        // record widths: the int 300 comes back as LongLong and the float 0.1f as Double.
        QMetaType::Type readType;
    };
    // The real 2.0 keeps its decimal point, as a bare 2 would read back as an integer. The texts
    // true, 12 and 1e5 would turn into a boolean, an integer and a real if written plainly, and a
    // string with a comma would be split into a list, so these are serialized. Spaces in keys
    // appear as %20 in the file.
    const Case cases[] = {
        {"flag", true, "flag=true", QMetaType::Bool},
        {"off", false, "off=false", QMetaType::Bool},
        {"count", 300, "count=300", QMetaType::LongLong},
        {"negative", QVariant::fromValue<qlonglong>(-7), "negative=-7", QMetaType::LongLong},
        {"ratio", 2.5, "ratio=2.5", QMetaType::Double},
        {"whole real", 2.0, "whole%20real=2.0", QMetaType::Double},
        {"small float", 0.1f, "small%20float=0.1", QMetaType::Double},
        {"path", QStringLiteral("/home/me/Vantrel"), "path=/home/me/Vantrel", QMetaType::QString},
        {"with comma", QStringLiteral("a, b"), nullptr, QMetaType::QString},
        {"text true", QStringLiteral("true"), nullptr, QMetaType::QString},
        {"text number", QStringLiteral("12"), nullptr, QMetaType::QString},
        {"text real", QStringLiteral("1e5"), nullptr, QMetaType::QString},
        {"map", QVariantMap{{QStringLiteral("main"), QStringLiteral("a1b2")}, {QStringLiteral("n"), 3}}, nullptr,
         QMetaType::QVariantMap},
        {"list", QVariantList{true, 1}, nullptr, QMetaType::QVariantList},
    };
    {
        UserDefaults defaults(file);
        for (const Case &c : cases)
            defaults.setObject(c.value, QString::fromUtf8(c.key));
    }
    const QString text = settingsText(file);
    UserDefaults reopened(file);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        if (c.line) {
            // The newlines on both sides make this a match of the whole line, so count=300 is not
            // found inside a longer entry. The first entry qualifies too, because the section
            // header stands above it.
            EXPECT_TRUE(text.contains(QStringLiteral("\n%1\n").arg(QString::fromUtf8(c.line)))) << text.toStdString();
        }
        const QVariant value = reopened.objectForKey(QString::fromUtf8(c.key));
        EXPECT_EQ(value.typeId(), int(c.readType)) << value.typeName();
        // The double parsed from 0.1 is not the double nearest to 0.1f, so the two are compared
        // after rounding back to float precision.
        if (c.value.typeId() == QMetaType::Float)
            EXPECT_EQ(value.toFloat(), c.value.toFloat());
        else
            EXPECT_EQ(value, c.value);
    }
    EXPECT_FALSE(text.contains(QStringLiteral("text%20true=true")));
}

TEST(UserDefaults, ValuesWrittenByHandReadWithTheirTypes)
{
    TempDir folder;
    const QString file = folder.filePath(QStringLiteral("prefs.conf"));
    // The text is in place before the store is opened. It includes spaces around an equals sign,
    // quotes and an unquoted comma, as a person might type them.
    writeSettingsText(file,
                      "[General]\n"
                      "commitAndSyncEnabled=true\n"
                      "VLOpenRepositoriesInNewWindows = false\n"
                      "VantrelAppDelegateRefreshIntervalKey=600\n"
                      "ratio=0.75\n"
                      "VantrelAppDelegateDefaultLocalPathKey=/home/me/src\n"
                      "quoted=\"true\"\n"
                      "list=a, b\n");
    UserDefaults defaults(file);
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("commitAndSyncEnabled")), QVariant(true));
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("VLOpenRepositoriesInNewWindows")), QVariant(false));
    // Checked apart from the value, because QVariant compares numbers across integer widths and an
    // equality test would also accept a plain int.
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("VantrelAppDelegateRefreshIntervalKey")).typeId(),
              QMetaType::LongLong);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("VantrelAppDelegateRefreshIntervalKey")), 600);
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("ratio")), QVariant(0.75));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("VantrelAppDelegateDefaultLocalPathKey")),
              QStringLiteral("/home/me/src"));
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("quoted")), QVariant(true)) << "quotes only group the text";
    // An unquoted comma makes a list, and the space after it is dropped: "a, b" gives the two
    // items a and b.
    EXPECT_EQ(defaults.stringArrayForKey(QStringLiteral("list")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

// Earlier versions serialized every value; their files read as before, and a value set again is
// written plainly.
TEST(UserDefaults, ReadsSettingsFilesOfEarlierVersions)
{
    TempDir folder;
    const QString file = folder.filePath(QStringLiteral("prefs.conf"));
    auto serialized = [](const QVariant &value) {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        // The byte layout of a streamed QVariant depends on the stream version, so it is pinned
        // here. With the default, the bytes would change with the Qt release that builds the test.
        stream.setVersion(QDataStream::Qt_6_4);
        stream << value;
        return bytes;
    };
    const QVariantMap values{
        {QStringLiteral("commitAndSyncEnabled"), true},
        {QStringLiteral("VantrelAppDelegateRefreshIntervalKey"), 300},
        {QStringLiteral("VantrelAppDelegateDefaultLocalPathKey"), QStringLiteral("/home/me/src")},
        {QStringLiteral("tools_%2Fhome%2Fme%2Ftools"), QVariantMap{{QStringLiteral("main"), QStringLiteral("a1")}}}};
    {
        // Writing through QSettings bypasses the store, so keys have to be given in the escaped
        // form it uses. The entry written as tools_%2Fhome%2Fme%2Ftools is therefore asked for as
        // tools_/home/me/tools below.
        QSettings old(file, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            old.setValue(it.key(), serialized(it.value()));
    }
    // Confirms the setup: the file really holds byte arrays, so the reads below go through the
    // decoding of serialized values.
    ASSERT_TRUE(settingsText(file).contains(QStringLiteral("@ByteArray(")));
    UserDefaults defaults(file);
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("commitAndSyncEnabled")), QVariant(true));
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("VantrelAppDelegateRefreshIntervalKey")), QVariant(300));
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("VantrelAppDelegateDefaultLocalPathKey")),
              QVariant(QStringLiteral("/home/me/src")));
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("tools_/home/me/tools")),
              QVariant(values.value(QStringLiteral("tools_%2Fhome%2Fme%2Ftools"))));

    defaults.setBool(false, QStringLiteral("commitAndSyncEnabled"));
    // The store is still alive while the file is read directly, so the change has to be flushed
    // first.
    defaults.synchronize();
    EXPECT_TRUE(settingsText(file).contains(QStringLiteral("\ncommitAndSyncEnabled=false\n")));
}
