#include "GitEngine/VLExclusiveGitConnection.h"

#include "GitEngineTestSupport.h"
#include "TempDir.h"
#include "UpdateLog.h"

#include <QFile>

namespace {

class IgnoreFileTest : public ::testing::Test {
protected:
    TempDir temp;
    GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("repo")));
    VLRepositoryPtr repository = repositoryFor(fixture);
    VLExclusiveGitConnectionPtr connect() const { return VLExclusiveGitConnection::create(repository); }

    QByteArray ignoreFile() const { return fixture.readFile(QStringLiteral(".gitignore")); }
    QStringList fetchRefspecs(const QString &remote) const
    {
        const QString text = fixture
                                 .git({QStringLiteral("config"), QStringLiteral("--get-all"),
                                       QStringLiteral("remote.%1.fetch").arg(remote)},
                                      true)
                                 .text();
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    }
    QString remoteURL(const QString &remote) const
    {
        return fixture
            .git({QStringLiteral("config"), QStringLiteral("--get"), QStringLiteral("remote.%1.url").arg(remote)}, true)
            .text();
    }
    // The untracked files git shows, one path each (no folders).
    QStringList untrackedFiles() const
    {
        const QByteArray output = fixture
                                      .git({QStringLiteral("status"), QStringLiteral("--porcelain=v1"),
                                            QStringLiteral("-z"), QStringLiteral("--untracked-files=all")})
                                      .output;
        QStringList paths;
        for (const QByteArray &entry : output.split('\0')) {
            if (entry.startsWith("?? "))
                paths << QString::fromUtf8(entry.mid(3));
        }
        paths.sort();
        return paths;
    }
    // The status item of an untracked or changed path.
    VLGitStatusItem itemFor(const QString &path) const
    {
        const auto status = firstValueOf(connect()->currentStatus());
        if (status) {
            for (const VLGitStatusItem &item : *status) {
                if (item.localPath() == path)
                    return item;
            }
        }
        ADD_FAILURE() << "no status item for " << path.toStdString();
        return status->front();
    }
};

}  // namespace

// ---- The default remote's URL

TEST_F(IgnoreFileTest, DefaultRemoteURLIsSetOrOriginIsAdded)
{
    const QString standard = QStringLiteral("+refs/heads/*:refs/remotes/%1/*");
    const QString url = QStringLiteral("https://example.com/owner/new.git");
    struct Case {
        const char *name;
        QStringList setUp;  // "name url" of remotes, then the extra fetch refspec (if any) of the first
        QString expectedRemote;
        QStringList expectedRefspecs;
    };
    const std::vector<Case> cases = {
        {"no remote: origin is added", {}, QStringLiteral("origin"), {standard.arg(QStringLiteral("origin"))}},
        {"a remote of another name gets the URL and its own refspec",
         {QStringLiteral("upstream")},
         QStringLiteral("upstream"),
         {standard.arg(QStringLiteral("upstream"))}},
        {"a custom refspec stays beside the standard one",
         {QStringLiteral("mirror"), QStringLiteral("+refs/heads/main:refs/remotes/mirror/main")},
         QStringLiteral("mirror"),
         {QStringLiteral("+refs/heads/main:refs/remotes/mirror/main"), standard.arg(QStringLiteral("mirror"))}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const GitFixture repo = GitFixture::init(temp.filePath(QString::fromLatin1(testCase.name)));
        if (!testCase.setUp.isEmpty()) {
            repo.git({QStringLiteral("remote"), QStringLiteral("add"), testCase.setUp[0],
                      QStringLiteral("https://example.com/old/repo.git")});
            if (testCase.setUp.size() > 1) {
                repo.git({QStringLiteral("config"), QStringLiteral("--replace-all"),
                          QStringLiteral("remote.%1.fetch").arg(testCase.setUp[0]), testCase.setUp[1]});
            }
        }
        const auto connection = VLExclusiveGitConnection::create(repositoryFor(repo));
        const UpdateLog updates(connection);
        EXPECT_TRUE(valuesOf(connection->updateDefaultRemoteURL(url)).empty());
        EXPECT_EQ(updates.sent(), QStringList{QStringLiteral("remote")}) << updates.text();

        const QString remotes = repo.git({QStringLiteral("remote")}).text();
        EXPECT_EQ(remotes, testCase.expectedRemote);
        EXPECT_EQ(repo.git({QStringLiteral("config"), QStringLiteral("--get"),
                            QStringLiteral("remote.%1.url").arg(testCase.expectedRemote)})
                      .text(),
                  url);
        const QStringList refspecs = repo.git({QStringLiteral("config"), QStringLiteral("--get-all"),
                                               QStringLiteral("remote.%1.fetch").arg(testCase.expectedRemote)})
                                         .text()
                                         .split(u'\n');
        EXPECT_EQ(refspecs, testCase.expectedRefspecs);
    }
}

TEST_F(IgnoreFileTest, SettingTheURLAgainKeepsOneStandardRefspec)
{
    fixture.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                 QStringLiteral("https://example.com/a/b.git")});
    for (const char *url : {"https://example.com/c/d.git", "git@example.com:e/f.git"}) {
        EXPECT_TRUE(valuesOf(connect()->updateDefaultRemoteURL(QString::fromLatin1(url))).empty());
        EXPECT_EQ(remoteURL(QStringLiteral("origin")), QString::fromLatin1(url));
        EXPECT_EQ(fetchRefspecs(QStringLiteral("origin")),
                  QStringList{QStringLiteral("+refs/heads/*:refs/remotes/origin/*")});
    }
}

TEST_F(IgnoreFileTest, AFailedURLChangeStillAnnouncesTheRemote)
{
    // "origin" exists but only in a form git cannot add to: an invalid remote name in the
    // configuration makes libgit2 refuse the URL.
    fixture.git({QStringLiteral("config"), QStringLiteral("remote.bad name.url"),
                 QStringLiteral("https://example.com/a/b.git")});
    const auto connection = connect();
    const UpdateLog updates(connection);
    const Error error = errorOf(connection->updateDefaultRemoteURL(QStringLiteral("https://example.com/c/d.git")));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(updates.sent(), QStringList{QStringLiteral("remote")}) << updates.text();
    EXPECT_EQ(remoteURL(QStringLiteral("bad name")), QStringLiteral("https://example.com/a/b.git"))
        << "the URL changed after all";
}

// ---- Writing and appending

TEST_F(IgnoreFileTest, WritingReplacesTheWholeFileAndAnnouncesTheWorkingDirectory)
{
    fixture.writeFile(QStringLiteral(".gitignore"), "old\n");
    const auto connection = connect();
    const UpdateLog updates(connection);
    EXPECT_TRUE(valuesOf(connection->writeGitIgnore(QStringLiteral("build/\n# caf\u00e9\n"))).empty());
    EXPECT_EQ(ignoreFile(), QByteArray("build/\n# caf\xc3\xa9\n"));
    EXPECT_EQ(updates.sent(), QStringList{QStringLiteral("workingDirectory")}) << updates.text();
}

TEST_F(IgnoreFileTest, AFileThatIsNotUTF8IsNotRewrittenFromText)
{
    const QByteArray latin1 = "# caf\xe9\n*.o\n";
    fixture.writeFile(QStringLiteral(".gitignore"), latin1);
    const auto connection = connect();
    const UpdateLog updates(connection);
    const Error error = errorOf(connection->writeGitIgnore(QStringLiteral("# caf\u00e9\n*.o\nbuild/\n")));
    EXPECT_EQ(error.domain(), ErrorCocoaDomain);
    EXPECT_EQ(error.code(), 517);
    EXPECT_TRUE(qrv_description(error).contains(QStringLiteral("UTF-8"))) << qrv_description(error).toStdString();
    EXPECT_EQ(ignoreFile(), latin1) << "the file was rewritten";
    EXPECT_TRUE(updates.sent().isEmpty()) << updates.text();
}

TEST_F(IgnoreFileTest, AppendingPutsThePatternOnALineOfItsOwn)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> before;
        QByteArray after;
    };
    const std::vector<Case> cases = {
        {"no file", std::nullopt, "\n*.log\n"},
        {"ends without a line end", QByteArray("build"), "build\n*.log\n"},
        {"ends with a line end", QByteArray("build\n"), "build\n\n*.log\n"},
        {"not UTF-8: the bytes stay", QByteArray("caf\xe9\n"), "caf\xe9\n\n*.log\n"},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QFile::remove(fixture.filePath(QStringLiteral(".gitignore")));
        if (testCase.before)
            fixture.writeFile(QStringLiteral(".gitignore"), *testCase.before);
        const auto connection = connect();
        const UpdateLog updates(connection);
        EXPECT_TRUE(valuesOf(connection->ignorePattern(QStringLiteral("*.log"))).empty());
        EXPECT_EQ(ignoreFile(), testCase.after);
        EXPECT_EQ(updates.sent(), QStringList{QStringLiteral("workingDirectory")}) << updates.text();
    }
}

// ---- Ignoring one file

TEST_F(IgnoreFileTest, PatternsOfPathsMatchThatFileAlone)
{
    struct Case {
        const char *path;
        const char *pattern;
    };
    const std::vector<Case> cases = {
        {"plain.txt", "/plain.txt"},
        {"#notes", "/#notes"},
        {"!important", "/!important"},
        {"trailing  ", "/trailing\\ \\ "},
        {"star*.txt", "/star\\*.txt"},
        {"what?.txt", "/what\\?.txt"},
        {"[abc].txt", "/\\[abc].txt"},
        {"back\\slash.txt", "/back\\\\slash.txt"},
        {"folder/inner file.txt", "/folder/inner file.txt"},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(VLExclusiveGitConnection::ignorePatternForPath(QString::fromUtf8(testCase.path)),
                  QString::fromUtf8(testCase.pattern))
            << testCase.path;
    EXPECT_TRUE(VLExclusiveGitConnection::ignorePatternForPath(QStringLiteral("line\nbreak")).isNull());

    // Each file, ignored through the changes list, leaves its look-alikes (in other folders, or
    // names the unescaped pattern would have matched) untracked.
    const QStringList decoys = {QStringLiteral("sub/plain.txt"), QStringLiteral("sub/#notes"),
                                QStringLiteral("trailing"),      QStringLiteral("starX.txt"),
                                QStringLiteral("whatX.txt"),     QStringLiteral("a.txt"),
                                QStringLiteral("backslash.txt")};
    for (const QString &decoy : decoys)
        fixture.writeFile(decoy, "decoy\n");
    for (const Case &testCase : cases)
        fixture.writeFile(QString::fromUtf8(testCase.path), "ignored\n");
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.path);
        EXPECT_TRUE(valuesOf(connect()->ignoreFile(itemFor(QString::fromUtf8(testCase.path)))).empty());
    }
    QStringList expected = decoys;
    expected << QStringLiteral(".gitignore");
    expected.sort();
    EXPECT_EQ(untrackedFiles(), expected);
}

TEST_F(IgnoreFileTest, IgnoringATrackedFileTakesItOutOfTheIndexAndKeepsItOnDisk)
{
    fixture.commit(QStringLiteral("first"),
                   {{QStringLiteral("-tracked.log"), "1\n"}, {QStringLiteral("kept.txt"), "1\n"}});
    fixture.writeFile(QStringLiteral("-tracked.log"), "2\n");
    const auto connection = connect();
    const UpdateLog updates(connection);
    EXPECT_TRUE(valuesOf(connection->ignoreFile(itemFor(QStringLiteral("-tracked.log")))).empty());
    EXPECT_EQ(ignoreFile(), QByteArray("\n/-tracked.log\n"));
    EXPECT_EQ(fixture.git({QStringLiteral("ls-files")}).text(), QStringLiteral("kept.txt"));
    EXPECT_EQ(fixture.readFile(QStringLiteral("-tracked.log")), QByteArray("2\n"));
    EXPECT_EQ(updates.sent(), QStringList{QStringLiteral("workingDirectory")}) << updates.text();
}

TEST_F(IgnoreFileTest, IgnoringAnUntrackedFileOnlyAddsItsPath)
{
    fixture.commit(QStringLiteral("first"), {{QStringLiteral("kept.txt"), "1\n"}});
    fixture.writeFile(QStringLiteral("new.tmp"), "x\n");
    EXPECT_TRUE(valuesOf(connect()->ignoreFile(itemFor(QStringLiteral("new.tmp")))).empty())
        << "git rm's failure is dropped";
    EXPECT_EQ(ignoreFile(), QByteArray("\n/new.tmp\n"));
    EXPECT_EQ(fixture.git({QStringLiteral("ls-files")}).text(), QStringLiteral("kept.txt"));
    EXPECT_EQ(untrackedFiles(), QStringList{QStringLiteral(".gitignore")});
}

TEST_F(IgnoreFileTest, MissingArgumentsStopBeforeAnythingRuns)
{
    const auto connection = connect();
    EXPECT_DEATH(connection->updateDefaultRemoteURL(QString()),
                 "Invalid parameter not satisfying: !newRemoteURL\\.isNull\\(\\)");
    EXPECT_DEATH(connection->writeGitIgnore(QString()), "Invalid parameter not satisfying: !ignoreText\\.isNull\\(\\)");
    EXPECT_DEATH(connection->ignorePattern(QString()), "Invalid parameter not satisfying: !pattern\\.isNull\\(\\)");
}
