/*
 * Drives a connection against real repositories and a temporary home folder, covering git
 * configuration, remotes, the description file and the default global ignore file. Results are
 * checked twice where possible: through the connection's own reads, and through the git command or
 * the bytes on disk. Repository tests share a fixture whose connect() makes a new connection per
 * call, so a value written through one connection is read back through another. The static global
 * operations need no repository; they act on the home folder that a TemporaryGitHome stands for,
 * so that object has to exist before the first operation of a test.
 */
#include "GitEngine/VLGitConnection.h"

#include "GitEngine/VLGitError.h"
#include "GitEngine/VLRepositoryErrors.h"
#include "GitEngineTestSupport.h"
#include "TempDir.h"
#include "TemporaryGitHome.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <map>

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a test that has to
// tell the two apart needs QFile::exists as well.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates missing parent folders and replaces previous contents. ASSERT_TRUE needs a void function
// and returns from this helper alone, so after a failed open the calling test still runs on. The
// bytes reach the disk when the QFile is destroyed on return, before the caller looks at the file.
void writeContents(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(contents);
}

// The ":/" prefix is a Qt resource path. If the resource is not linked into the test program the
// result is empty, which the ignore file test guards against with an assertion.
QByteArray ignoreTemplate()
{
    return contentsOf(QStringLiteral(":/GitIgnore/global-ignore"));
}

// The exact start of a freshly written ignore file: two comment lines and a blank one, directly
// followed by the template. The first line, including its line end, also marks a file as the
// application's own in the cases further down.
const QByteArray header = "# Automatically created by Vantrel for Mac\n"
                          "# To make edits, delete these initial comments, or else your changes may be lost!\n"
                          "\n";

class ConfigurationTest : public ::testing::Test {
protected:
    // Declaration order matters: members are initialised from top to bottom, so the folder must
    // exist before the fixture creates "repo" in it, and the fixture before the repository object
    // made from it. Destruction runs the other way, removing the folder last.
    TempDir temp;
    GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("repo")));
    VLRepositoryPtr repository = repositoryFor(fixture);
    VLGitConnectionPtr connect() const { return VLGitConnection::create(repository); }
};

}  // namespace

// ---- The repository's configuration

TEST_F(ConfigurationTest, ReadsEveryLevelAndWritesTheRepositorysOwnFile)
{
    // The home comes first so that both the git command and the connections below see its
    // .gitconfig as the user's file.
    TemporaryGitHome home;
    writeContents(home.filePath(QStringLiteral(".gitconfig")),
                  "[user]\n\tname = Global Name\n[vantrel]\n\tonlyGlobal = g\n");
    fixture.git({QStringLiteral("config"), QStringLiteral("vantrel.onlyLocal"), QStringLiteral("l")});

    EXPECT_EQ(firstValueOf(connect()->readValueForConfigKey(QStringLiteral("vantrel.onlyLocal"))), QStringLiteral("l"));
    EXPECT_EQ(firstValueOf(connect()->readValueForConfigKey(QStringLiteral("vantrel.onlyGlobal"))), QStringLiteral("g"))
        << "the repository's configuration includes the user's";
    // Two levels of absence are told apart here: an empty optional means that the signal sent no
    // value, while a null string inside it means that the key is not set. A missing key has to
    // give the second.
    const auto absent = firstValueOf(connect()->readValueForConfigKey(QStringLiteral("vantrel.nowhere")));
    ASSERT_TRUE(absent.has_value());
    EXPECT_TRUE(absent->isNull()) << "an absent key reads as nothing, not " << absent->toStdString();
    EXPECT_EQ(firstValueOf(connect()->readValueForConfigKey(QStringLiteral("user.name"))),
              QStringLiteral("Global Name"));

    // A write lands in .git/config, even for a key the user's file holds, and wins from then on.
    EXPECT_TRUE(valuesOf(connect()->writeValue(QStringLiteral("Local Name"), QStringLiteral("user.name"))).empty());
    // With --local git looks at the repository's file alone. Without it the answer would be the
    // effective value, which would not show where the write landed.
    EXPECT_EQ(fixture.git({QStringLiteral("config"), QStringLiteral("--local"), QStringLiteral("user.name")}).text(),
              QStringLiteral("Local Name"));
    EXPECT_EQ(contentsOf(home.filePath(QStringLiteral(".gitconfig"))),
              QByteArray("[user]\n\tname = Global Name\n[vantrel]\n\tonlyGlobal = g\n"))
        << "the user's file was changed";
    // Both files now hold user.name, "Global Name" in the user's and "Local Name" in the
    // repository's, and the more specific level takes precedence.
    EXPECT_EQ(firstValueOf(connect()->readValueForConfigKey(QStringLiteral("user.name"))),
              QStringLiteral("Local Name"));

    const auto config = firstValueOf(connect()->loadConfiguration());
    ASSERT_TRUE(config && *config);
}

TEST_F(ConfigurationTest, AConfigurationThatCannotBeLoadedIsNothingAndAWriteThatFailsIsReported)
{
    // An existing folder that was never initialised as a repository, so what fails is opening the
    // repository and not finding the path.
    const QString plain = temp.filePath(QStringLiteral("plain"));
    QDir().mkpath(plain);
    const auto notARepository = VLGitConnection::create(tracked(VLRepository::create(QUrl::fromLocalFile(plain))));
    const auto config = valuesOf(notARepository->loadConfiguration());
    ASSERT_EQ(config.size(), 1u) << "loadConfiguration sends one value even when it fails";
    EXPECT_EQ(config.front(), nullptr);
    // A read on this folder does not report the failure: it sends a null string, just as for an
    // unset key. Callers therefore cannot tell the two situations apart from the value, whereas
    // the write below ends in an error.
    const auto value = firstValueOf(notARepository->readValueForConfigKey(QStringLiteral("user.name")));
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE(value->isNull());
    EXPECT_EQ(errorOf(notARepository->writeValue(QStringLiteral("x"), QStringLiteral("vantrel.key"))).code(), 268);

    // libgit2 refuses a key without a section; the caller hears of it.
    const Error refused = errorOf(connect()->writeValue(QStringLiteral("x"), QStringLiteral("nosection")));
    // The error keeps libgit2's own domain and code instead of being translated, so the caller can
    // compare it with the GIT_ constants.
    EXPECT_EQ(refused.domain(), VLGitErrorDomain) << qrv_description(refused).toStdString();
    EXPECT_EQ(refused.code(), GIT_EINVALIDSPEC);
}

// ---- Remotes

TEST_F(ConfigurationTest, FindsAndAddsRemotesByName)
{
    // One remote has a plain name and the other a dot in it. The dotted one is stored under the
    // key remote.my.fork.url, so a lookup that cut the key at its first dots would find "my"
    // instead of "my.fork".
    fixture.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                 QStringLiteral("https://example.com/ada/notes.git")});
    fixture.git(
        {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("my.fork"), QStringLiteral("/srv/fork")});

    auto found = firstValueOf(connect()->findRemoteWithName(QStringLiteral("my.fork")));
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ(**found, VLGitRemote(QStringLiteral("my.fork"), QStringLiteral("/srv/fork")));
    // The outer optional must hold a value, since the search sends its answer even without a
    // match. The inner one is empty because "Origin" differs from "origin" in case.
    found = firstValueOf(connect()->findRemoteWithName(QStringLiteral("Origin")));
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(found->has_value()) << "remote names compare exactly";

    // Adding a remote completes without sending a value, so success shows as an empty list and the
    // effect has to be looked up separately.
    EXPECT_TRUE(valuesOf(connect()->addRemoteWithName(QStringLiteral("upstream"),
                                                      QStringLiteral("git@example.com:ada/notes.git")))
                    .empty());
    found = firstValueOf(connect()->findRemoteWithName(QStringLiteral("upstream")));
    ASSERT_TRUE(found && found->has_value());
    EXPECT_EQ((*found)->URLString(), QStringLiteral("git@example.com:ada/notes.git"));

    // A URL that looks like an option is taken as the URL it is.
    valuesOf(connect()->addRemoteWithName(QStringLiteral("odd"), QStringLiteral("--mirror=fetch")));
    EXPECT_EQ(fixture.git({QStringLiteral("config"), QStringLiteral("remote.odd.url")}).text(),
              QStringLiteral("--mirror=fetch"));
    // git config exits with 1 for a key that is not set. The extra true argument accompanies
    // commands in these tests for which a nonzero exit is an expected outcome.
    EXPECT_EQ(fixture.git({QStringLiteral("config"), QStringLiteral("remote.odd.mirror")}, true).exitCode, 1)
        << "the URL was read as git's --mirror option";

    // Adding a remote that exists fails with git's error, translated.
    const Error exists = errorOf(connect()->addRemoteWithName(QStringLiteral("origin"), QStringLiteral("/elsewhere")));
    EXPECT_EQ(exists.domain(), VLRepositoryErrorDomain) << qrv_description(exists).toStdString();
    // git remote add exits with 3 when the name is taken, and that status travels in the error's
    // user info. The next check makes sure the refused call did not replace the stored URL.
    EXPECT_EQ(exists.userInfoValue(VLRepositoryTerminationStatusErrorKey).toInt(), 3);
    EXPECT_EQ(fixture.git({QStringLiteral("config"), QStringLiteral("remote.origin.url")}).text(),
              QStringLiteral("https://example.com/ada/notes.git"));
}

// ---- The user's global configuration

TEST(GlobalConfiguration, ReadsAndWritesTheUsersFileOneAtATime)
{
    TemporaryGitHome home;
    const QString file = home.filePath(QStringLiteral(".gitconfig"));

    // The fallback text is not null, so a read that sent nothing cannot pass for an unset key in
    // the isNull() checks below.
    auto read = [](const char *key) {
        const auto value = firstValueOf(VLGitConnection::readGlobalValueForConfigKey(QString::fromLatin1(key)));
        EXPECT_TRUE(value.has_value()) << "the read sends one value";
        return value.value_or(QStringLiteral("<none sent>"));
    };
    EXPECT_TRUE(read("user.name").isNull());

    EXPECT_TRUE(valuesOf(VLGitConnection::writeGlobalValue(QStringLiteral("Ada Lovelace"), QStringLiteral("user.name")))
                    .empty());
    // A value that looks like an option is the value.
    valuesOf(VLGitConnection::writeGlobalValue(QStringLiteral("--unset"), QStringLiteral("user.email")));
    // The second write must leave the first key in place. Had "--unset" been taken as an option,
    // the user.email read that follows would find no such value.
    EXPECT_EQ(read("user.name"), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(read("user.email"), QStringLiteral("--unset"));
    // Looks at the file itself, since the two reads above would also succeed if reading and
    // writing agreed on some other place.
    EXPECT_TRUE(contentsOf(file).contains("name = Ada Lovelace")) << contentsOf(file).toStdString();

    // A null value unsets the key; unsetting a key that is not set fails with git's error.
    EXPECT_TRUE(valuesOf(VLGitConnection::writeGlobalValue(QString(), QStringLiteral("user.email"))).empty());
    EXPECT_TRUE(read("user.email").isNull());
    const Error error = errorOf(VLGitConnection::writeGlobalValue(QString(), QStringLiteral("user.email")));
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain) << qrv_description(error).toStdString();
    // git config exits with 5 when asked to unset a key that does not exist. The error also
    // carries the full command, in which "--" stands before the key so that a key starting with a
    // dash is not parsed as an option.
    EXPECT_EQ(error.userInfoValue(VLRepositoryTerminationStatusErrorKey).toInt(), 5);
    EXPECT_EQ(error.userInfoValue(VLRepositoryShellCommandErrorKey).toStringList(),
              (QStringList{QStringLiteral("git"), QStringLiteral("config"), QStringLiteral("--global"),
                           QStringLiteral("--unset"), QStringLiteral("--"), QStringLiteral("user.email")}));
    EXPECT_EQ(read("user.name"), QStringLiteral("Ada Lovelace"));

    // One serial scheduler for all of them: a read subscribed after a write sees the write.
    const auto write = VLGitConnection::writeGlobalValue(QStringLiteral("Grace Hopper"), QStringLiteral("user.name"));
    // The vector is filled by a callback and read by the test without a lock. This works because
    // the completion callback sets the atomic flag after the value was pushed, and the test reads
    // the vector only once it has seen the flag.
    std::vector<QString> seen;
    std::atomic<bool> readDone = false;
    write.subscribe();
    VLGitConnection::readGlobalValueForConfigKey(QStringLiteral("user.name"))
        .subscribe([&seen](const QString &value) { seen.push_back(value); }, {}, [&readDone] { readDone = true; });
    ASSERT_TRUE(waitUntil([&readDone] { return readDone.load(); }, 30));
    EXPECT_EQ(seen, std::vector<QString>{QStringLiteral("Grace Hopper")});
    // The ordering above depends on reads and writes sharing one queue, so repeated calls must
    // give the same scheduler rather than a new one.
    EXPECT_EQ(VLGitConnectionGlobalConfigScheduler(), VLGitConnectionGlobalConfigScheduler());
}

// ---- The description file

TEST_F(ConfigurationTest, ReadsAndWritesTheDescriptionFile)
{
    const QString path = fixture.filePath(QStringLiteral(".git/description"));
    EXPECT_EQ(firstValueOf(connect()->gitDescriptionURL()), QUrl::fromLocalFile(path));

    // One starting state of the file and the text that a read should give for it.
    struct Case {
        const char *what;
        std::optional<QByteArray> contents;  // nothing: no file
        QString expected;                    // null: nothing
    };
    // Git's default text counts as no description, but the comparison is exact: without its line
    // end the same text is returned as a real one. Line ends are kept, not trimmed. The last case
    // holds the byte 0xE9 at the end of "Caf", which is not valid UTF-8, so the read falls back to
    // Latin 1 and gives U+00E9.
    const Case cases[] = {
        {"git's default text", VLGitConnection::defaultGitDescription().toUtf8(), QString()},
        {"no file", std::nullopt, QString()},
        {"a text with its line end", QByteArray("Notes of the expedition\n"),
         QStringLiteral("Notes of the expedition\n")},
        {"the default without its line end", VLGitConnection::defaultGitDescription().trimmed().toUtf8(),
         VLGitConnection::defaultGitDescription().trimmed()},
        {"Latin 1", QByteArray("Caf\xe9"), QStringLiteral("Caf\u00e9")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case, or the creation of the repository, left behind; otherwise
        // the "no file" case would read an old text.
        QFile::remove(path);
        if (c.contents)
            writeContents(path, *c.contents);
        const auto text = valuesOf(connect()->readGitDescription());
        ASSERT_EQ(text.size(), 1u);
        EXPECT_EQ(text.front(), c.expected);
        // Qt treats a null and an empty string as equal, so the comparison above would accept an
        // empty text where nothing is expected. Nullness needs this check of its own.
        EXPECT_EQ(text.front().isNull(), c.expected.isNull());
    }

    // The umlauts and the sharp s show the encoding: the file must hold their UTF-8 bytes, and the
    // write sends the file's URL when it is done.
    const auto written = valuesOf(connect()->writeGitDescription(QStringLiteral("Schöne Grüße")));
    EXPECT_EQ(written, std::vector<QUrl>{QUrl::fromLocalFile(path)});
    EXPECT_EQ(contentsOf(path), QStringLiteral("Schöne Grüße").toUtf8());
    EXPECT_EQ(firstValueOf(connect()->readGitDescription()), QStringLiteral("Schöne Grüße"));

    // An empty text removes the file, and removing it again is no failure.
    EXPECT_EQ(valuesOf(connect()->writeGitDescription(QString())), std::vector<QUrl>{QUrl::fromLocalFile(path)});
    EXPECT_FALSE(QFile::exists(path));
    // An empty string that is not null removes the file just as a null one does. The URL is sent
    // again although no file is there any more.
    EXPECT_EQ(valuesOf(connect()->writeGitDescription(QStringLiteral(""))),
              std::vector<QUrl>{QUrl::fromLocalFile(path)});
}

TEST_F(ConfigurationTest, ADescriptionThatCannotBeWrittenOrRemovedFails)
{
    // A folder where the file should be: neither a write nor a removal can succeed.
    const QString path = fixture.filePath(QStringLiteral(".git/description"));
    QFile::remove(path);
    // The nested folder keeps the obstacle from being empty, so that even a plain folder removal
    // would fail. It also serves as the witness that nothing was deleted recursively.
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
    // The text selects the path through the code: "new" attempts a write, the null string a
    // removal. Both must end in the same error domain and name the file's path.
    for (const QString &text : {QStringLiteral("new"), QString()}) {
        SCOPED_TRACE(text.isNull() ? "removal" : "write");
        const Error error = errorOf(connect()->writeGitDescription(text));
        EXPECT_EQ(error.domain(), ErrorCocoaDomain) << qrv_description(error).toStdString();
        EXPECT_EQ(error.userInfoValue(ErrorFilePathKey).toString(), path);
        EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("/inside")));
    }
}

// ---- The default global ignore file

TEST(DefaultGitIgnore, WritesTheApplicationsFileAndKeepsTheUsersOwn)
{
    TemporaryGitHome home;
    const QString path = home.filePath(QStringLiteral(".config/git/ignore"));
    // The cases below place and read files at this path, so the test stops here if the application
    // would use another one.
    ASSERT_EQ(VLGitConnection::defaultGitIgnorePath(), path);
    const QByteArray written = header + ignoreTemplate();
    // With an empty template the expected contents would shrink to the header, and the comparisons
    // would pass without checking that the template was written.
    ASSERT_FALSE(ignoreTemplate().isEmpty());

    struct Case {
        const char *what;
        std::optional<QByteArray> before;  // nothing: no file
        bool writes;
    };
    // The first line decides whether a file may be replaced: it must be the header's first line,
    // complete with its line end. An older file with that line and "*.old" is rewritten, although
    // it lacks the second header line. The same line further down, or without its line end, leaves
    // the file to the user, and so does an existing file with nothing in it.
    const Case cases[] = {
        {"no file", std::nullopt, true},
        {"the application's file, from an older template",
         QByteArray("# Automatically created by Vantrel for Mac\n*.old\n"), true},
        {"the user's file", QByteArray("*.log\n"), false},
        {"the user's file that quotes the header further down",
         QByteArray("*.log\n# Automatically created by Vantrel for Mac\n"), false},
        {"the header without its line end", QByteArray("# Automatically created by Vantrel for Mac"), false},
        {"the user's file in another encoding", QByteArray("# Caf\xe9\n*.tmp\n"), false},
        {"an empty file", QByteArray(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        if (c.before)
            writeContents(path, *c.before);
        const auto sent = valuesOf(VLGitConnection::updateDefaultGitIgnore());
        // A write sends one true; leaving the user's file alone completes without a value and
        // without an error.
        EXPECT_EQ(sent, c.writes ? std::vector<bool>{true} : std::vector<bool>{});
        // Dereferencing the optional is sound because the one case without a previous file expects
        // a write, so its contents come from the other branch.
        EXPECT_EQ(contentsOf(path), c.writes ? written : *c.before);
    }
}

TEST(DefaultGitIgnore, GitIgnoresThisPlatformsJunkWithIt)
{
    TemporaryGitHome home;
    TempDir temp;
    const GitFixture repo = GitFixture::init(temp.filePath(QStringLiteral("repo")));
    ASSERT_EQ(valuesOf(VLGitConnection::updateDefaultGitIgnore()), std::vector<bool>{true});

    // The files are not created, since check-ignore judges path names against the ignore rules.
    // The two lists are near misses of each other: "core" and "core.4242" must be ignored as
    // files, yet "core.py" and a folder named core with its contents must stay visible.
    const char *junk[] = {"notes.txt~", ".directory",  ".Trash-1000/file", "core",
                          "core.4242",  ".main.c.swp", "#draft.md#",       ".nfs0001"};
    const char *work[] = {"notes.txt", "core/engine.c", "src/core/engine.c", "core.py", "directory", "main.c"};
    // check-ignore exits with 0 when the path is ignored and with 1 when it is not. Because a
    // fatal error gives a different status, the expected 1 in the second loop cannot be met by a
    // command that merely failed.
    for (const char *path : junk)
        EXPECT_EQ(repo.git({QStringLiteral("check-ignore"), QStringLiteral("-q"), QStringLiteral("--"),
                            QString::fromLatin1(path)},
                           true)
                      .exitCode,
                  0)
            << path << " is left visible";
    for (const char *path : work)
        EXPECT_EQ(repo.git({QStringLiteral("check-ignore"), QStringLiteral("-q"), QStringLiteral("--"),
                            QString::fromLatin1(path)},
                           true)
                      .exitCode,
                  1)
            << path << " is ignored";
}

TEST(DefaultGitIgnore, GoesWhereGitLooksAndFailsWhenItCannotBeWritten)
{
    TemporaryGitHome home;
    // Under XDG_CONFIG_HOME when set; a relative value names no folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("xdg"))));
    EXPECT_EQ(VLGitConnection::defaultGitIgnorePath(), home.filePath(QStringLiteral("xdg/git/ignore")));
    EXPECT_EQ(valuesOf(VLGitConnection::updateDefaultGitIgnore()), std::vector<bool>{true});
    EXPECT_TRUE(contentsOf(home.filePath(QStringLiteral("xdg/git/ignore"))).startsWith(header));
    // Besides proving that the file went to one place, this matters for the last step, which puts
    // a plain file at .config/git and could not do so if a folder had been made there.
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral(".config/git/ignore"))));
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(VLGitConnection::defaultGitIgnorePath(), home.filePath(QStringLiteral(".config/git/ignore")));
    // The environment belongs to the whole process, so a value left here would change where later
    // tests in the same run look.
    qunsetenv("XDG_CONFIG_HOME");

    // A file where the folder must be: the folder cannot be made, nothing is written.
    writeContents(home.filePath(QStringLiteral(".config/git")), "not a folder");
    const Error error = errorOf(VLGitConnection::updateDefaultGitIgnore());
    EXPECT_EQ(error.domain(), ErrorCocoaDomain) << qrv_description(error).toStdString();
    // The obstacle must survive: the failed update may not remove it to make room for the folder.
    EXPECT_EQ(contentsOf(home.filePath(QStringLiteral(".config/git"))), QByteArray("not a folder"));
}
