/*
 * Runs real repositories through libgit2 with the Git LFS filter registered and checks both
 * directions: a hard reset has to turn pointers into content, and staging has to turn content into
 * pointers. The fixture registers the filter before a test and resets the static filter state
 * after it. Tests that loop over both strategies reuse one repository, so each round first puts
 * the work tree or index into the state it needs. Results are checked with command-line git or by
 * reading files and stored objects directly, so that an error in the filter cannot hide itself.
 */
#include "GitEngine/VLExclusiveGitConnection.h"
#include "GitEngine/VLGitLFSFilter.h"

#include "GitLFSTestSupport.h"
#include "LocalWritesTestSupport.h"

#include <git2.h>
#include <git2/sys/filter.h>

#include <QFile>
#include <QFileInfo>

namespace {

// The store is built from temp, so temp has to be declared before it: members are initialised in
// declaration order and destroyed in reverse, which also keeps the folder alive as long as the
// store.
class GitLFSFilterTest : public ::testing::Test {
protected:
    TempDir temp;
    GitLFSStore store{temp};

    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
        // libgit2 that lacks the filter. Calling this before every test is fine because the
        // registration's outcome is replayed.
        Error error;
        ASSERT_TRUE(VLGitConnection::addGitLFSFilter().waitUntilCompleted(&error))
            << qrv_description(error).toStdString();
    }
    void TearDown() override
    {
        // The strategy is static. Without this line a test whose loop ended on ProcessPerFile
        // would pass that on to the next one, and the test that counts idle processes depends on
        // the long-running one.
        VLGitLFSFilter::setStrategy(VLGitLFSFilter::Strategy::LongRunningProcess);
        // No git-lfs may outlive the test's folder.
        VLGitLFSFilter::closeIdleProcesses();
    }

    // Stages the work tree's file through libgit2's index and writes the index: libgit2's code.
    int stageWithLibgit2(const QString &path) const
    {
        const VLGitConnectionPtr connection = VLGitConnection::create(repositoryFor(store.work));
        const QByteArray bytes = path.toUtf8();
        // The lambda holds its own copy of the path's bytes, so constData() stays valid whenever
        // it runs. A signal that delivers no value becomes -1, which fails a caller's comparison
        // with 0 just as a libgit2 error code does.
        return firstValueOf(connection->indexHandle().map([bytes](const VLGitIndexHandle &index) {
                   int result = git_index_add_bypath(index.get(), bytes.constData());
                   // Adding changes the index in memory only. It has to be written to disk before
                   // a separate git process, such as the cat-file calls in the tests, can see the
                   // entry. After a failed add the index on disk stays as it was.
                   if (result == 0)
                       result = git_index_write(index.get());
                   return result;
               }))
            .value_or(-1);
    }

    // A hard reset of the fixture's repository to the revision, through libgit2, as the engine runs it.
    static Error hardReset(const GitFixture &fixture, const QString &revision)
    {
        const VLRepositoryPtr repository = repositoryFor(fixture);
        // Command-line git resolves the revision, so names such as HEAD~1 work although
        // commitFromSHA is given a full id.
        const QString SHA = fixture.git({QStringLiteral("rev-parse"), revision}).text();
        bool success = false;
        Error error;
        // The inner lambda captures the connection as well, so it is still there when the commit
        // arrives and the reset runs. toVector then blocks until the signal has ended and fills in
        // success and error.
        exclusively(repository, [SHA](const VLExclusiveGitConnectionPtr &connection) {
            return connection->commitFromSHA(SHA).flattenMap([connection](const VLGitCommitHandle &commit) {
                return connection->resetToCommit(commit, GIT_RESET_HARD);
            });
        }).toVector(&success, &error);
        return success ? Error() : error;
    }
};

const VLGitLFSFilter::Strategy strategies[] = {VLGitLFSFilter::Strategy::LongRunningProcess,
                                               VLGitLFSFilter::Strategy::ProcessPerFile};

// The staging test also puts this text into the file it stages, so the two names have to differ.
const char *nameOf(VLGitLFSFilter::Strategy strategy)
{
    return strategy == VLGitLFSFilter::Strategy::LongRunningProcess ? "git-lfs filter-process" : "one git-lfs per file";
}

}  // namespace

TEST_F(GitLFSFilterTest, ACheckoutThroughLibgit2WritesTheObjectsFromTheLocalStore)
{
    // A packet of git's filter protocol carries less than 65,536 bytes, so 70,000 bytes need at
    // least two, while "alpha\n" fits into one.
    store.commitAndPush(QStringLiteral("large files"),
                        {{QStringLiteral("a.bin"), "alpha\n"},
                         {QStringLiteral("dir/b.bin"), QByteArray(70000, 'b')},
                         {QStringLiteral("c.txt"), "plain\n"}});
    // If a.bin had been committed as an ordinary blob, the checks below would pass without the
    // filter doing anything.
    ASSERT_TRUE(store.pointerOf(QStringLiteral("HEAD:a.bin")).startsWith("version https://git-lfs"))
        << "the fixture did not store a.bin through Git LFS";
    for (const VLGitLFSFilter::Strategy strategy : strategies) {
        SCOPED_TRACE(nameOf(strategy));
        VLGitLFSFilter::setStrategy(strategy);
        // A reset leaves files alone that already match the index. Deleting them forces libgit2 to
        // write them again, and so to run the filter, in each round.
        QFile::remove(store.work.filePath(QStringLiteral("a.bin")));
        QFile::remove(store.work.filePath(QStringLiteral("dir/b.bin")));
        const Error error = hardReset(store.work, QStringLiteral("HEAD"));
        EXPECT_TRUE(error.isNull()) << qrv_description(error).toStdString();
        EXPECT_EQ(store.work.readFile(QStringLiteral("a.bin")), QByteArray("alpha\n"));
        EXPECT_EQ(store.work.readFile(QStringLiteral("dir/b.bin")), QByteArray(70000, 'b'))
            << "a file of more than one packet";
        // Porcelain output is empty only when nothing is modified and nothing is untracked, so a
        // stray temporary file in the work tree would fail this too.
        EXPECT_EQ(store.work.git({QStringLiteral("status"), QStringLiteral("--porcelain")}).text(), QString())
            << "git sees the files as checked out";
    }
}

TEST_F(GitLFSFilterTest, ACheckoutDownloadsAnObjectTheLocalStoreLacks)
{
    store.commitAndPush(QStringLiteral("large"), {{QStringLiteral("a.bin"), "from the remote store\n"}});
    const GitFixture clone = store.cloneWithoutObjects(temp.filePath(QStringLiteral("clone")));
    // The pointer is read before the file is deleted, because the object's path is derived from it
    // both before and after the reset.
    const QByteArray pointer = clone.readFile(QStringLiteral("a.bin"));
    ASSERT_TRUE(pointer.startsWith("version https://git-lfs")) << "the clone should hold the pointer only";
    ASSERT_FALSE(QFileInfo::exists(GitLFSStore::objectPath(clone, pointer)));

    QFile::remove(clone.filePath(QStringLiteral("a.bin")));
    const Error error = hardReset(clone, QStringLiteral("HEAD"));
    EXPECT_TRUE(error.isNull()) << qrv_description(error).toStdString();
    EXPECT_EQ(clone.readFile(QStringLiteral("a.bin")), QByteArray("from the remote store\n"));
    EXPECT_TRUE(QFileInfo::exists(GitLFSStore::objectPath(clone, pointer))) << "git-lfs keeps what it downloaded";
}

TEST_F(GitLFSFilterTest, AFailingGitLFSFailsTheCheckoutAndLeavesTheFileAsItWas)
{
    store.commitAndPush(QStringLiteral("one"),
                        {{QStringLiteral("a.bin"), "version one\n"}, {QStringLiteral("note.txt"), "1\n"}});
    // This has to happen before the second commit, while HEAD still names the first version.
    const QByteArray firstPointer = store.pointerOf(QStringLiteral("HEAD:a.bin"));
    store.commitAndPush(QStringLiteral("two"),
                        {{QStringLiteral("a.bin"), "version two\n"}, {QStringLiteral("note.txt"), "2\n"}});
    // The first version is in no store git-lfs can reach any more.
    ASSERT_TRUE(QFile::remove(GitLFSStore::objectPath(store.work, firstPointer)));
    store.work.git({QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"),
                    QUrl::fromLocalFile(temp.filePath(QStringLiteral("gone.git"))).toString()});

    struct Case {
        const char *what;
        QByteArray content;  // the work tree's a.bin before the reset
    };
    // The first content equals what HEAD holds, the second differs from both commits. A failed
    // reset has to preserve either, so the second case shows that unsaved work survives as well.
    const Case cases[] = {{"a file as checked out", "version two\n"},
                          {"a file with the user's changes", "the user's work\n"}};
    for (const VLGitLFSFilter::Strategy strategy : strategies) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(nameOf(strategy)) + ", " + c.what);
            VLGitLFSFilter::setStrategy(strategy);
            store.work.writeFile(QStringLiteral("a.bin"), c.content);
            // HEAD~1 is resolved anew in each of the four rounds. It names the first version only
            // as long as the failed reset of the round before left HEAD where it was.
            const Error error = hardReset(store.work, QStringLiteral("HEAD~1"));
            ASSERT_FALSE(error.isNull()) << "the reset succeeded without the object";
            const QString description = error.localizedDescription();
            EXPECT_TRUE(description.startsWith(QStringLiteral("Git LFS could not check out \"a.bin\": ")))
                << description.toStdString();
            EXPECT_TRUE(description.contains(QStringLiteral("Error downloading")))
                << "git-lfs's own words: " << description.toStdString();
            EXPECT_EQ(store.work.readFile(QStringLiteral("a.bin")), c.content) << "the file lost its content";
            // The filter's folders for old content lie inside .git, where git status would not
            // show a leftover. The size is used as a truth value: 0 entries passes.
            EXPECT_FALSE(QDir(store.work.filePath(QStringLiteral(".git")))
                             .entryList({QStringLiteral("vantrel-lfs-checkout.*")}, QDir::Dirs)
                             .size())
                << "the old content was not cleaned up";
        }
    }
}

TEST_F(GitLFSFilterTest, StagingThroughLibgit2StoresAPointerAndTheObject)
{
    store.commitAndPush(QStringLiteral("large"), {{QStringLiteral("a.bin"), "first\n"}});
    for (const VLGitLFSFilter::Strategy strategy : strategies) {
        SCOPED_TRACE(nameOf(strategy));
        VLGitLFSFilter::setStrategy(strategy);
        // The content differs per strategy, so its object does too. With equal content the second
        // round would find the object the first one had stored and pass without storing anything.
        const QByteArray content = QByteArray("staged with ") + nameOf(strategy) + "\n";
        store.work.writeFile(QStringLiteral("a.bin"), content);
        ASSERT_EQ(stageWithLibgit2(QStringLiteral("a.bin")), 0);
        // ":a.bin" names the staged entry, and cat-file blob prints it without running filters, so
        // a pointer shows up as a pointer.
        const QByteArray staged =
            store.work.git({QStringLiteral("cat-file"), QStringLiteral("blob"), QStringLiteral(":a.bin")}).output;
        EXPECT_TRUE(staged.startsWith("version https://git-lfs.github.com/spec/v1\n")) << staged.toStdString();
        QFile object(GitLFSStore::objectPath(store.work, staged));
        ASSERT_TRUE(object.open(QIODevice::ReadOnly));
        EXPECT_EQ(object.readAll(), content);
    }
}

TEST_F(GitLFSFilterTest, AnEmptyFileIsStagedAsGitLFSLeavesIt)
{
    store.commitAndPush(QStringLiteral("large"), {{QStringLiteral("a.bin"), "first\n"}});
    for (const VLGitLFSFilter::Strategy strategy : strategies) {
        SCOPED_TRACE(nameOf(strategy));
        VLGitLFSFilter::setStrategy(strategy);
        // libgit2 hands the filter no bytes at all for an empty file.
        store.work.writeFile(QStringLiteral("a.bin"), QByteArray());
        ASSERT_EQ(stageWithLibgit2(QStringLiteral("a.bin")), 0);
        EXPECT_EQ(store.work.git({QStringLiteral("cat-file"), QStringLiteral("-s"), QStringLiteral(":a.bin")}).text(),
                  QStringLiteral("0"))
            << "git-lfs keeps an empty file empty";
        // Puts the index entry back to the committed pointer, so that the second strategy starts
        // from the same index as the first.
        store.work.git({QStringLiteral("reset"), QStringLiteral("--quiet")});
    }
}

TEST_F(GitLFSFilterTest, OneLongRunningGitLFSServesEveryFileOfARepository)
{
    QMap<QString, QByteArray> files;
    for (int index = 0; index < 20; ++index)
        files.insert(QStringLiteral("f%1.bin").arg(index), QByteArray::number(index));
    store.commitAndPush(QStringLiteral("many"), files);
    // Processes kept from earlier work are closed first, so the count after the reset covers only
    // what the reset itself started.
    VLGitLFSFilter::closeIdleProcesses();
    for (auto file = files.begin(); file != files.end(); ++file)
        QFile::remove(store.work.filePath(file.key()));
    const Error error = hardReset(store.work, QStringLiteral("HEAD"));
    ASSERT_TRUE(error.isNull()) << qrv_description(error).toStdString();
    EXPECT_EQ(VLGitLFSFilter::idleProcessCount(), 1) << "one git-lfs for the whole checkout, kept for the next";
    for (auto file = files.begin(); file != files.end(); ++file)
        EXPECT_EQ(store.work.readFile(file.key()), file.value());
}

TEST_F(GitLFSFilterTest, TheRegistrationHappensOnceAndIsReplayed)
{
    Error error;
    EXPECT_TRUE(VLGitConnection::addGitLFSFilter().waitUntilCompleted(&error))
        << "a second subscription replays the outcome";
    EXPECT_TRUE(VLGitConnection::addGitLFSFilter().waitUntilCompleted(&error));
    EXPECT_NE(git_filter_lookup("lfs"), nullptr);
    // Calling registerFilter directly goes past the replayed signal and reaches libgit2 a second
    // time, which refuses a name that is already taken.
    EXPECT_EQ(VLGitLFSFilter::registerFilter(), GIT_EEXISTS) << "libgit2 already has the filter";
}
