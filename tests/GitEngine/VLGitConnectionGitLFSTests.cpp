/*
 * Checks how VLGitConnection recognises Git LFS paths and pointers, runs the clean and smudge
 * filters, lists tracked patterns and sets the filter up, using the real git-lfs program.
 * GitLFSStore supplies a work repository whose pointers and object files the tests compare with
 * the connection's answers. Clean turns content into a pointer and stores the object, and smudge
 * takes that pointer back to the content, so the filter test has to run them in this order.
 */
#include "GitEngine/VLGitConnection.h"
#include "GitEngine/VLGitLFSFilter.h"

#include "GitEngineTestSupport.h"
#include "GitLFSTestSupport.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

class GitLFSConnectionTest : public ::testing::Test {
protected:
    TempDir temp;
    // Built from temp and so declared after it; the store is also destroyed before the folder
    // goes.
    GitLFSStore store{temp};

    VLGitConnectionPtr connect(const GitFixture &fixture) { return VLGitConnection::create(repositoryFor(fixture)); }

    // Runs before the members are destroyed, so idle filter processes are closed while the
    // temporary repositories still exist.
    void TearDown() override { VLGitLFSFilter::closeIdleProcesses(); }
};

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

}  // namespace

TEST_F(GitLFSConnectionTest, TellsGitLFSPathsByTheirFilterAttribute)
{
    store.work.writeFile(QStringLiteral(".gitattributes"),
                         "*.bin filter=lfs diff=lfs merge=lfs -text\n*.crypt filter=crypt\nsub/*.dat filter=lfs\n");
    const struct {
        const char *path;
        bool expected;
    } cases[] = {
        {"a.bin", true},  {"deep/down/b.bin", true}, {"sub/c.dat", true},
        {"c.dat", false}, {"x.crypt", false},        {"readme.txt", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(firstValueOf(connect(store.work)->isGitLFSPath(QString::fromUtf8(c.path))), c.expected);
    }
}

TEST_F(GitLFSConnectionTest, ReadsWhatAPointerStandsForAndWhetherTheObjectIsLocal)
{
    // The content is 12 bytes long (6 + 1 + 5), the size expected from the pointer in both
    // repositories below.
    store.commitAndPush(QStringLiteral("large"), {{QStringLiteral("a.bin"), "twelve bytes"}});
    const QByteArray pointer = store.pointerOf(QStringLiteral("HEAD:a.bin"));

    const auto local = firstValueOf(connect(store.work)->gitLFSInfoWithPointerData(pointer));
    ASSERT_TRUE(local && *local) << "a pointer gives an info";
    EXPECT_EQ((*local)->size(), 12);
    EXPECT_TRUE((*local)->isLocal());
    EXPECT_TRUE((*local)->isValid());
    EXPECT_EQ((*local)->fileURL().toLocalFile(), GitLFSStore::objectPath(store.work, pointer));
    EXPECT_EQ((*local)->pointerData(), pointer);

    const GitFixture clone = store.cloneWithoutObjects(temp.filePath(QStringLiteral("clone")));
    const auto remoteOnly = firstValueOf(connect(clone)->gitLFSInfoWithPointerData(pointer));
    ASSERT_TRUE(remoteOnly && *remoteOnly);
    // The size is read from the pointer's text, so it is known without the object. Being local,
    // being valid and having a file URL depend on the object file.
    EXPECT_EQ((*remoteOnly)->size(), 12);
    EXPECT_FALSE((*remoteOnly)->isLocal());
    EXPECT_FALSE((*remoteOnly)->isValid());
    EXPECT_TRUE((*remoteOnly)->fileURL().isEmpty());

    // A damaged object (of another size) is not the object.
    QFile damaged(GitLFSStore::objectPath(store.work, pointer));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Five bytes now stand where the pointer promises 12. The file still exists under the right
    // name, so existence alone does not make an object local.
    damaged.write("short");
    damaged.close();
    EXPECT_FALSE((*firstValueOf(connect(store.work)->gitLFSInfoWithPointerData(pointer)))->isLocal());

    const auto none = firstValueOf(connect(store.work)->gitLFSInfoWithPointerData("just some text\n"));
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none) << "text that is no pointer gives nothing";
}

TEST_F(GitLFSConnectionTest, RunsGitLFSCleanAndSmudgeWithTheInput)
{
    const QUrl folder = QUrl::fromLocalFile(store.work.path());
    const QByteArray content = "content to store\n";
    // Mode 1 cleans and mode 0, used below, smudges. This static form is told the folder to run
    // in, while the connection's form takes no folder.
    const auto clean = VLGitConnection::runGitLFSFilterWithMode(1, folder, {}, content);
    const auto pointer = firstValueOf(clean.first);
    ASSERT_TRUE(pointer);
    EXPECT_TRUE(pointer->startsWith("version https://git-lfs.github.com/spec/v1\n")) << pointer->toStdString();
    EXPECT_TRUE(QFileInfo::exists(GitLFSStore::objectPath(store.work, *pointer))) << "clean stores the object";

    const auto smudge = connect(store.work)->runGitLFSFilterWithMode(0, {}, *pointer);
    EXPECT_EQ(firstValueOf(smudge.first), content);
    EXPECT_EQ(firstValueOf(smudge.first), content) << "the run is replayed, not repeated";

    // An option that git-lfs does not know makes the run fail, even though the pointer is a good
    // one.
    const Error failure =
        errorOf(connect(store.work)->runGitLFSFilterWithMode(0, {QStringLiteral("--no-such-option")}, *pointer).first);
    EXPECT_EQ(failure.domain(), VLRepositoryErrorDomain) << "the connection's form translates the failure";
}

TEST_F(GitLFSConnectionTest, ListsTheTrackedPatternsFromGitLFSsOwnListing)
{
    // The "--" ends the options, without which the pattern that starts with a hyphen would be read
    // as one.
    store.work.git({QStringLiteral("lfs"), QStringLiteral("track"), QStringLiteral("--"), QStringLiteral("my file.dat"),
                    QStringLiteral("-starts-with-a-dash"), QStringLiteral("docs/**/*.pdf")});
    // An excluded pattern is listed by git-lfs too, as not tracked.
    QFile attributes(store.work.filePath(QStringLiteral(".gitattributes")));
    ASSERT_TRUE(attributes.open(QIODevice::Append));
    attributes.write("*.small.bin !filter !diff !merge text\n");
    attributes.close();
    const std::vector<QString> listed = valuesOf(connect(store.work)->gitLFSPathspecs());
    // "*.bin" is expected although this test does not track it: it comes from the store's own
    // setup. "*.small.bin" has to be missing, and sorting removes any dependence on the order of
    // the listing.
    EXPECT_EQ(sorted(QStringList(listed.begin(), listed.end())),
              sorted({QStringLiteral("*.bin"), QStringLiteral("my file.dat"), QStringLiteral("-starts-with-a-dash"),
                      QStringLiteral("docs/**/*.pdf")}));

    const GitFixture plain = GitFixture::init(temp.filePath(QStringLiteral("plain")));
    EXPECT_TRUE(valuesOf(connect(plain)->gitLFSPathspecs()).empty());
}

TEST_F(GitLFSConnectionTest, SetsUpGitLFSInTheUsersGlobalConfiguration)
{
    const QString global = temp.filePath(QStringLiteral("global.gitconfig"));
    // Leaves an empty file behind; the temporary QFile closes it at the end of the statement.
    QFile(global).open(QIODevice::WriteOnly);
    // Must be in place before the setup starts, so that git writes to the file in the temporary
    // folder and not to the configuration of whoever runs the tests. Both variables are redirected
    // as long as this object lives.
    const ScopedEnvironment environment(
        {{"GIT_CONFIG_GLOBAL", QFile::encodeName(global)}, {"HOME", QFile::encodeName(temp.path())}});
    Error error;
    ASSERT_TRUE(VLGitConnection::setUpGitLFSFilters().waitUntilCompleted(&error))
        << qrv_description(error).toStdString();
    QFile written(global);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray text = written.readAll();
    EXPECT_TRUE(text.contains("[filter \"lfs\"]")) << text.toStdString();
    EXPECT_TRUE(text.contains("process = git-lfs filter-process")) << text.toStdString();
}
