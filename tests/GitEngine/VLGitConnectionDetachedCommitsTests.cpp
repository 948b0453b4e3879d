/*
 * Backs up chosen work tree files into a commit that no reference points to, and checks that the
 * repository is otherwise left as it was. Each successful test prepares a repository with the
 * fixture, runs backup(), and compares the plain values that describe() copied out of the commit.
 * The reference list and the raw index bytes are taken before and after to reveal side effects.
 * Failures are read through errorOf(), and invalid arguments end the process before a signal is
 * returned.
 */
#include "GitEngine/VLGitConnection.h"

#include "GitEngine/VLGitError.h"
#include "GitEngineTestSupport.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>

#include <atomic>

namespace {

// What a backup commit holds, read on the connection's scheduler.
struct BackupCommit {
    QString SHA;
    QStringList parents;
    QString message;
    QMap<QString, QByteArray> files;  // path → content
};

// The repository fixture, the temporary folder and connect() come from the base class; this class
// adds ways to look into a commit and to record the state a backup must preserve.
class DetachedCommitTest : public RepositoryConnectionTest {
protected:
    // Copies everything into Qt values while the commit handle is alive, so the test thread holds
    // no pointer into libgit2's memory afterwards. Being static, it can be passed to map() as a
    // plain function.
    static BackupCommit describe(const VLGitCommitHandle &commit)
    {
        BackupCommit result;
        result.SHA = VLGitOID(*git_commit_id(commit.get())).SHA();
        // A root commit has a parent count of 0, which skips the loop and leaves the list empty.
        for (unsigned int index = 0; index < git_commit_parentcount(commit.get()); ++index)
            result.parents << VLGitOID(*git_commit_parent_id(commit.get(), index)).SHA();
        result.message = QString::fromUtf8(git_commit_message(commit.get()));
        git_tree *tree = nullptr;
        EXPECT_EQ(git_commit_tree(&tree, commit.get()), 0);
        // Takes over the tree and frees it on return; the raw pointer stays valid for the walk
        // below. The repository pointer that follows is borrowed from the commit and must not be
        // freed.
        VLGitOwned<git_tree> ownedTree(tree);
        git_repository *repository = git_commit_owner(commit.get());
        // git_tree_walk takes a C function pointer, so the callback cannot capture anything. This
        // struct carries what it needs through the void pointer instead.
        struct Walk {
            git_repository *repository;
            QMap<QString, QByteArray> *files;
        } walk{repository, &result.files};
        git_tree_walk(
            tree, GIT_TREEWALK_PRE,
            [](const char *root, const git_tree_entry *entry, void *payload) {
                auto *walk = static_cast<Walk *>(payload);
                // Returning 0 continues the walk and, in pre-order, still descends into a folder.
                // Skipping the folder entry itself therefore loses nothing: its files arrive as
                // entries of their own.
                if (git_tree_entry_type(entry) != GIT_OBJECT_BLOB)
                    return 0;
                git_blob *blob = nullptr;
                if (git_blob_lookup(&blob, walk->repository, git_tree_entry_id(entry)) == 0) {
                    // The root is empty at the top level and ends with a slash below it, so "new
                    // folder/" and "untracked.txt" join without a separator. The bytes are copied
                    // with their explicit length, before the blob that owns them is freed.
                    walk->files->insert(
                        QString::fromUtf8(root) + QString::fromUtf8(git_tree_entry_name(entry)),
                        QByteArray(static_cast<const char *>(git_blob_rawcontent(blob)), int(git_blob_rawsize(blob))));
                    git_blob_free(blob);
                }
                return 0;
            },
            &walk);
        return result;
    }

    // Waits for the signal's first value. A backup that fails gives an empty optional, which the
    // tests assert on before using the commit.
    std::optional<BackupCommit> backup(const VLGitConnectionPtr &connection, const QStringList &paths,
                                       const QString &message)
    {
        return firstValueOf(
            connection->createDetachedCommitWithPaths(paths, message).map(&DetachedCommitTest::describe));
    }

    // Everything a backup must leave alone: every reference with its target, and the index file.
    QString references() const
    {
        // With --head the list includes HEAD, so a moved branch and a moved HEAD both show up.
        // show-ref exits with a nonzero status when it finds nothing, which is acceptable here.
        return fixture.git({QStringLiteral("show-ref"), QStringLiteral("--head")}, true).text();
    }
    // Raw bytes rather than a list of entries, so that even a rewrite with the same entries but
    // refreshed file times would be noticed.
    QByteArray indexFile() const { return fixture.readFile(QStringLiteral(".git/index")); }
};

}  // namespace

TEST_F(DetachedCommitTest, BacksUpChosenPathsFromHEADsTreeAndTouchesNothingElse)
{
    const QString head = fixture.commit(QStringLiteral("first"),
                                        {
                                            {QStringLiteral("modified.txt"), "committed\n"},
                                            {QStringLiteral("deleted.txt"), "committed\n"},
                                            {QStringLiteral("staged.txt"), "committed\n"},
                                            {QStringLiteral("untouched.txt"), "committed\n"},
                                        });
    fixture.git({QStringLiteral("branch"), QStringLiteral("other")});
    fixture.writeFile(QStringLiteral("modified.txt"), "changed in the work tree\n");
    QFile::remove(fixture.filePath(QStringLiteral("deleted.txt")));
    fixture.writeFile(QStringLiteral("new folder/untracked.txt"), "new\n");
    // A staged change of another path stays out of the backup: it starts from HEAD, not the index.
    fixture.writeFile(QStringLiteral("staged.txt"), "staged change\n");
    fixture.git({QStringLiteral("add"), QStringLiteral("--"), QStringLiteral("staged.txt")});

    // Taken after the last git add, which rewrites the index, and before the backup, so that a
    // difference can come from the backup alone.
    const QString referencesBefore = references();
    const QByteArray indexBefore = indexFile();
    const auto connection = connect();
    // The counter is shared with the callback, which may run on another thread and hold it longer
    // than this scope; hence the shared pointer and the atomic. The subscription must exist before
    // the backup starts or the update would be missed.
    auto updates = std::make_shared<std::atomic<int>>(0);
    const rx::ScopedDisposable watching(
        connection->workingDirectoryUpdated().subscribeNext([updates](const VLGitConnectionRef &) { ++*updates; }));

    const auto commit = backup(
        connection,
        {QStringLiteral("modified.txt"), QStringLiteral("deleted.txt"), QStringLiteral("new folder/untracked.txt")},
        QStringLiteral("Backup of 3 files"));
    ASSERT_TRUE(commit.has_value());
    EXPECT_EQ(commit->parents, QStringList{head});
    EXPECT_EQ(commit->message, QStringLiteral("Backup of 3 files"));
    // Of the three given paths, the changed file has its work tree content, the deleted one is
    // gone and the untracked one is added. The staged file keeps "committed\n" from HEAD, not
    // "staged change\n".
    EXPECT_EQ(commit->files,
              (QMap<QString, QByteArray>{
                  {QStringLiteral("modified.txt"), "changed in the work tree\n"},
                  {QStringLiteral("new folder/untracked.txt"), "new\n"},
                  {QStringLiteral("staged.txt"), "committed\n"},
                  {QStringLiteral("untouched.txt"), "committed\n"},
              }));
    EXPECT_EQ(updates->load(), 1) << "workingDirectoryUpdated once, at the end";

    EXPECT_EQ(references(), referencesBefore) << "a reference moved or appeared";
    EXPECT_EQ(indexFile(), indexBefore) << "the index file changed";
    EXPECT_FALSE(QFile::exists(fixture.filePath(QStringLiteral(".git/index.lock"))));
    // A separate git process finds the commit, so its object was stored in the repository although
    // no reference leads to it.
    EXPECT_EQ(fixture.git({QStringLiteral("cat-file"), QStringLiteral("-t"), commit->SHA}).text(),
              QStringLiteral("commit"));

    // The same connection reads the real index again for its status.
    const auto status = valuesOf(connection->currentStatus()).at(0);
    const bool stagedSeen = std::any_of(status.begin(), status.end(), [](const VLGitStatusItem &item) {
        return item.localPath() == QStringLiteral("staged.txt") && item.indexStatus() == VLGitFileStatus::Changed;
    });
    EXPECT_TRUE(stagedSeen) << "the status after the backup did not show the staged change";
    // The modified, deleted, untracked and staged files. The backup took in three of them, but
    // they still count as changes against HEAD and the index.
    EXPECT_EQ(status.size(), 4u);
}

TEST_F(DetachedCommitTest, WithoutCommitsTheBackupHasNoParentAndOnlyTheGivenPaths)
{
    fixture.writeFile(QStringLiteral("one.txt"), "1\n");
    // Present in the work tree but not passed to the backup, so its absence from the commit shows
    // that only the given path was picked up.
    fixture.writeFile(QStringLiteral("two.txt"), "2\n");
    const auto commit = backup(connect(), {QStringLiteral("one.txt")}, QStringLiteral("Backup"));
    ASSERT_TRUE(commit.has_value());
    EXPECT_TRUE(commit->parents.isEmpty());
    EXPECT_EQ(commit->files, (QMap<QString, QByteArray>{{QStringLiteral("one.txt"), "1\n"}}));
    EXPECT_EQ(fixture.git({QStringLiteral("show-ref")}, true).text(), QString()) << "a reference was created";
}

TEST_F(DetachedCommitTest, PathsOutsideTheWorkTreeAreRefused)
{
    fixture.commit(QStringLiteral("first"), {{QStringLiteral("file.txt"), "1\n"}});
    const GitFixture outside = GitFixture::init(temp.filePath(QStringLiteral("outside")));
    outside.writeFile(QStringLiteral("secret.txt"), "not ours\n");
    // The first two paths name an existing file, relative and absolute, and the third an absolute
    // one that is missing. "folder/../../missing.txt" starts inside but resolves to one level
    // above the work tree. ".git/config" lies within the repository's folder, yet is not work tree
    // content.
    for (const QString &path : {QStringLiteral("../outside/secret.txt"), outside.filePath(QStringLiteral("secret.txt")),
                                QStringLiteral("/nowhere/missing.txt"), QStringLiteral("folder/../../missing.txt"),
                                QStringLiteral(".git/config")}) {
        SCOPED_TRACE(path.toStdString());
        const auto connection = connect();
        auto updates = std::make_shared<std::atomic<int>>(0);
        const rx::ScopedDisposable watching(
            connection->workingDirectoryUpdated().subscribeNext([updates](const VLGitConnectionRef &) { ++*updates; }));
        const Error error = errorOf(connection->createDetachedCommitWithPaths({path}, QStringLiteral("Backup")));
        EXPECT_EQ(error.domain(), VLGitErrorDomain) << qrv_description(error).toStdString();
        EXPECT_EQ(updates->load(), 1) << "workingDirectoryUpdated is sent after a failure too";
    }
}

TEST_F(DetachedCommitTest, EmptyArgumentsStopBeforeAnythingRuns)
{
    // EXPECT_DEATH runs its statement in a child process, so this connection remains usable for
    // the second check. Neither call is subscribed to: the parameters are checked on the call
    // itself. The expected messages are regular expressions, hence the escaped dots and
    // parentheses.
    const auto connection = connect();
    EXPECT_DEATH(connection->createDetachedCommitWithPaths(QStringList(), QStringLiteral("m")),
                 "Invalid parameter not satisfying: !paths\\.isEmpty\\(\\)");
    EXPECT_DEATH(connection->createDetachedCommitWithPaths({QStringLiteral("a")}, QString()),
                 "Invalid parameter not satisfying: !message\\.isNull\\(\\)");
}
