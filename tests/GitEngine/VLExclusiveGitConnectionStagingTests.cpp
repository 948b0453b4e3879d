/*
 * Drives an exclusive git connection against real repositories in a temporary folder, then reads
 * the outcome back with plain git commands, so the connection's own view is not what proves it
 * right. A typical test commits a base, edits the work tree, takes status items or builds a patch,
 * hands them to a connection and compares index, commit and work tree with literal expectations.
 * Status items and patch headers describe one moment, so the order of edits, outside git commands
 * and calls matters. Where announcements count, the update log is attached to the same connection
 * before the operation starts.
 */
#include "GitEngine/VLExclusiveGitConnection.h"

#include "GitEngine/VLRepositoryErrors.h"
#include "GitEngineTestSupport.h"
#include "LocalWritesTestSupport.h"
#include "TempDir.h"
#include "UpdateLog.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <functional>

#include <csignal>

namespace {

// googletest builds a new object for each test, so tests share no repository. The members
// initialise in the order they are declared, and each one needs the one before it: folder, then
// repository on disk, then the engine's handle on it. Do not reorder them.
class StagingTest : public ::testing::Test {
protected:
    TempDir temp;
    GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("repo")));
    VLRepositoryPtr repository = repositoryFor(fixture);

    // The engine's git commits with the identity of the repository's configuration.
    void SetUp() override
    {
        fixture.git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Engine Tester")});
        fixture.git({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("engine@example.com")});
    }
    // Asks for a connection at each call. A test that records updates has to keep the result in a
    // variable, because the log and the operation must use the same connection.
    VLExclusiveGitConnectionPtr connect() const { return VLExclusiveGitConnection::create(repository); }

    // The expected texts compared with this carry no final line end. Where line ends or exact
    // bytes matter, the helpers below read the raw output instead.
    QString run(const QStringList &arguments) const { return fixture.git(arguments).text(); }
    // "M\tpath" lines of what the index holds against HEAD (or against nothing without commits).
    QString stagedChanges() const
    {
        // Rename detection is switched off so that a moved file shows as one D line and one A
        // line, whatever the git configuration of the machine says.
        return run({QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-status"),
                    QStringLiteral("--no-renames")});
    }
    // Compares the work tree with the index, so untracked files do not appear here. A test that
    // cares about them has to ask git status as well.
    QString unstagedChanges() const { return run({QStringLiteral("diff"), QStringLiteral("--name-status")}); }
    // The raw file, for tests that demand no write at all. Comparing bytes is stricter than
    // comparing entries, since the index also stores file times and sizes.
    QByteArray indexFile() const { return fixture.readFile(QStringLiteral(".git/index")); }
    // The file as the index holds it.
    QByteArray staged(const QString &path) const
    {
        // A bare colon before the path names the stage 0 entry of the index. During a merge
        // conflict there is no such entry, so this works for a conflicted file once it is
        // resolved.
        return fixture.git({QStringLiteral("cat-file"), QStringLiteral("blob"), QStringLiteral(":") + path}).output;
    }
    QByteArray committed(const QString &revision, const QString &path) const
    {
        return fixture.git({QStringLiteral("cat-file"), QStringLiteral("blob"), revision + u':' + path}).output;
    }
    std::vector<VLGitStatusItem> status() const
    {
        // A failed status and an unchanged work tree both come back as an empty list. Check the
        // size before relying on the items, or a test may stage nothing and still pass.
        return firstValueOf(connect()->currentStatus()).value_or(std::vector<VLGitStatusItem>());
    }
    VLGitCommitHandle commitHandle(const VLExclusiveGitConnectionPtr &connection, const QString &SHA) const
    {
        // A failed lookup gives null, and the revert and apply calls abort the process on a null
        // commit. A wrong SHA therefore shows up as a failed precondition rather than as an error
        // value.
        return firstValueOf(connection->commitFromSHA(SHA)).value_or(nullptr);
    }

public:
    // The header git's apply reads for a change of an existing file, as the changes view writes it.
    QByteArray patchHeader(const QString &path) const
    {
        // The old id comes from the index, not from HEAD, because the patch is applied to the
        // index. It ties the patch to that version of the file, so call this before anything else
        // stages the path.
        const QString oldBlob =
            run({QStringLiteral("rev-parse"), QStringLiteral("--short"), QStringLiteral(":") + path});
        // Hashes the work tree file without storing an object. The file must already have its new
        // content when the header is made.
        const QString newBlob = run({QStringLiteral("hash-object"), QStringLiteral("--"), path}).left(7);
        // The three-argument form of arg replaces all markers in one pass, so a percent sign
        // followed by a digit inside the path is not taken for another marker.
        return QStringLiteral("diff --git a/%1 b/%1\nindex %2..%3 100644\n--- a/%1\n+++ b/%1\n")
            .arg(path, oldBlob, newBlob)
            .toUtf8();
    }
};

}  // namespace

// ---- Chosen lines

TEST_F(StagingTest, StagedLinesAreExactlyWhatTheCommitHolds)
{
    struct Case {
        const char *name;
        QByteArray committed;
        QByteArray workTree;
        const char *hunks;  // the chosen lines, as zero-context hunks against the index
        QByteArray expected;
    };
    const std::vector<Case> cases = {
        {"only additions", "a\nb\nc\n", "a\nX\nb\nY\nc\n", "@@ -1,0 +2 @@\n+X\n", "a\nX\nb\nc\n"},
        {"only removals", "a\nb\nc\nd\n", "a\nd\n", "@@ -3 +2,0 @@\n-c\n", "a\nb\nd\n"},
        {"a change at the end of a file without a final line end", "a\nb", "X\na\nb\nc",
         "@@ -2 +2,2 @@\n-b\n\\ No newline at end of file\n+b\n+c\n\\ No newline at end of file\n", "a\nb\nc"},
        {"a CRLF file", "a\r\nb\r\nc\r\n", "a\r\nX\r\nb\r\nY\r\nc\r\n", "@@ -1,0 +2 @@\n+X\r\n",
         "a\r\nX\r\nb\r\nc\r\n"},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The cases run in one repository, so each gets a file named after it and does not meet
        // the content of the case before.
        const QString path = QString::fromLatin1(testCase.name).replace(u' ', u'-') + QStringLiteral(".txt");
        fixture.commit(QStringLiteral("base"), {{path, testCase.committed}});
        fixture.writeFile(path, testCase.workTree);
        // Built after the work tree is written and before staging, as the header hashes the one
        // and names the index version of the other.
        const QByteArray patch = patchHeader(path) + testCase.hunks;

        const auto connection = connect();
        const UpdateLog updates(connection);
        // concat subscribes to the commit once the staging has completed, and a staging error ends
        // the chain without a commit. Neither step emits a value, hence the empty list.
        EXPECT_TRUE(valuesOf(connection->stagePatches({patch}).concat(
                                 connection->commitWithMessage(QStringLiteral("chosen lines"))))
                        .empty());
        // A commit alone announces the same pair in NothingToCommitStillCompletesAndAnnounces, so
        // staging the patch adds no announcement of its own.
        EXPECT_EQ(updates.sent(), (QStringList{QStringLiteral("HEAD"), QStringLiteral("workingDirectory")}))
            << updates.text();

        EXPECT_EQ(committed(QStringLiteral("HEAD"), path), testCase.expected)
            << "the commit holds other lines than those chosen";
        EXPECT_EQ(fixture.readFile(path), testCase.workTree) << "the work tree changed";
        // The empty format drops the commit's header and message, which leaves the names of the
        // changed files.
        EXPECT_EQ(run({QStringLiteral("show"), QStringLiteral("--format="), QStringLiteral("--name-only"),
                       QStringLiteral("HEAD")}),
                  path);
    }
}

TEST_F(StagingTest, PatchesOfTwoFilesGoInOneRunAndTheTemporaryFileIsRemoved)
{
    fixture.commit(QStringLiteral("base"),
                   {{QStringLiteral("one.txt"), "1\n2\n"}, {QStringLiteral("two.txt"), "1\n2\n"}});
    fixture.writeFile(QStringLiteral("one.txt"), "1\nA\n2\n");
    fixture.writeFile(QStringLiteral("two.txt"), "1\n2\nB\n");
    const QList<QByteArray> patches = {patchHeader(QStringLiteral("one.txt")) + "@@ -1,0 +2 @@\n+A\n",
                                       patchHeader(QStringLiteral("two.txt")) + "@@ -2,0 +3 @@\n+B\n"};
    // The patch file goes into the temporary folder of the environment.
    const TempDir patchFolder;
    // The environment belongs to the whole process, so the old value is put back at the end. The
    // checks in between are EXPECT, not ASSERT, because an early return would leave later tests
    // with a folder that is gone.
    const QByteArray savedTemporaryFolder = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(patchFolder.path()));

    EXPECT_TRUE(valuesOf(connect()->stagePatches(patches)).empty());
    EXPECT_EQ(staged(QStringLiteral("one.txt")), QByteArray("1\nA\n2\n"));
    EXPECT_EQ(staged(QStringLiteral("two.txt")), QByteArray("1\n2\nB\n"));
    EXPECT_TRUE(QDir(patchFolder.path()).isEmpty()) << "the patch file stayed after success";

    // One hunk that does not fit the index: git refuses both patches, and the file still goes.
    const QByteArray indexBefore = indexFile();
    const Error error =
        errorOf(connect()->stagePatches({patchHeader(QStringLiteral("one.txt")) + "@@ -3,0 +4 @@\n+C\n",
                                         patchHeader(QStringLiteral("two.txt")) + "@@ -2 +1,0 @@\n-not there\n"}));
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain) << qrv_description(error).toStdString();
    EXPECT_EQ(indexFile(), indexBefore);
    EXPECT_TRUE(QDir(patchFolder.path()).isEmpty()) << "the patch file stayed after a refused patch";

    // qgetenv returns a null array for an unset variable and an empty one for a variable set to
    // nothing. Testing for null keeps the two apart when restoring.
    if (savedTemporaryFolder.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTemporaryFolder);
}

TEST_F(StagingTest, PatchesAreBytesAndKeepTheEncodingOfTheFile)
{
    // A Latin-1 file: "na\xEFve" is no UTF-8, and no text stands for it.
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("latin1.txt"), "first\nlast\n"}});
    fixture.writeFile(QStringLiteral("latin1.txt"), "first\nna\xEFve\nlast\nuncommitted\n");
    // The patch stays a byte array all the way. Decoding it as UTF-8 would turn the byte EF into a
    // replacement character, and the commit would hold other bytes than the file.
    const QByteArray patch = patchHeader(QStringLiteral("latin1.txt")) + "@@ -1,0 +2 @@\n+na\xEFve\n";

    const auto connection = connect();
    EXPECT_TRUE(
        valuesOf(connection->stagePatches({patch}).concat(connection->commitWithMessage(QStringLiteral("one line"))))
            .empty());
    EXPECT_EQ(committed(QStringLiteral("HEAD"), QStringLiteral("latin1.txt")), QByteArray("first\nna\xEFve\nlast\n"));
}

TEST_F(StagingTest, APatchMadeFromAnotherVersionOfTheIndexIsRefused)
{
    struct Case {
        const char *name;
        // A function rather than a finished header, because the file must exist in its changed
        // form first. Protected members cannot be reached through a StagingTest reference from the
        // test's derived class, which is why patchHeader is public.
        std::function<QByteArray(const StagingTest &)> header;  // taken before the index changes
        bool indexChangesFromOutside;
    };
    const std::vector<Case> cases = {
        // The chosen line would land after line 1 again: "1 X X 2 3 Y".
        {"a git add from outside since the patch was made",
         [](const StagingTest &t) { return t.patchHeader(QStringLiteral("file.txt")); }, true},
        {"a patch that does not say which version it was made from",
         [](const StagingTest &) {
             // With no index line there is no blob id to compare. The hunk itself would fit here,
             // so the refusal rests on the missing version alone.
             return QByteArray("diff --git a/file.txt b/file.txt\n--- a/file.txt\n+++ b/file.txt\n");
         },
         false},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        fixture.commit(QStringLiteral("base"), {{QStringLiteral("file.txt"), "1\n2\n3\n"}});
        fixture.writeFile(QStringLiteral("file.txt"), "1\nX\n2\n3\nY\n");
        // The header is taken here, before the outside git add below, so in the first case it
        // names an index version that is about to be replaced.
        const QByteArray patch = testCase.header(*this) + "@@ -1,0 +2 @@\n+X\n";
        if (testCase.indexChangesFromOutside)
            fixture.git({QStringLiteral("add"), QStringLiteral("--"), QStringLiteral("file.txt")});
        // Read after the outside add, so the later comparison covers what stagePatches did and
        // nothing else.
        const QByteArray indexed = staged(QStringLiteral("file.txt"));

        const Error error = errorOf(connect()->stagePatches({patch}));
        EXPECT_EQ(error.domain(), VLRepositoryErrorDomain) << qrv_description(error).toStdString();
        EXPECT_EQ(error.code(), VLRepositoryErrorPatchDoesNotApply) << qrv_description(error).toStdString();
        EXPECT_TRUE(error.localizedRecoverySuggestion().contains(QStringLiteral("file.txt")))
            << qrv_description(error).toStdString();
        EXPECT_EQ(staged(QStringLiteral("file.txt")), indexed) << "the index changed";
        // Puts index and work tree back to HEAD, so the next case does not start with the lines
        // added to the index here.
        fixture.git({QStringLiteral("reset"), QStringLiteral("--quiet"), QStringLiteral("--hard")});
    }
}

TEST_F(StagingTest, ALockLeftByAKilledGitIsNamedWithHowToRecover)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("file.txt"), "1\n"}});
    fixture.writeFile(QStringLiteral("file.txt"), "2\n");
    // Taken before the lock file exists, so the lock meets the staging and not the status.
    const auto items = status();
    ASSERT_EQ(items.size(), 1u);
    const QString lock = QFileInfo(fixture.filePath(QStringLiteral(".git/index.lock"))).absoluteFilePath();
    // An empty file is enough: git creates its lock exclusively and gives up when the name is
    // taken, whatever the file contains.
    fixture.writeFile(QStringLiteral(".git/index.lock"), QByteArray());

    // Through the repository, which translates what reaches the user.
    const Error error = errorOf(repository->createExclusiveOperation(
        [items](const VLExclusiveGitConnectionPtr &connection) { return connection->stageStatusItems(items); }));
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain) << qrv_description(error).toStdString();
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Repository Is Locked"))
        << qrv_description(error).toStdString();
    EXPECT_TRUE(error.localizedRecoverySuggestion().contains(lock))
        << error.localizedRecoverySuggestion().toStdString();
    EXPECT_TRUE(error.localizedRecoverySuggestion().contains(QStringLiteral("delete that file")))
        << error.localizedRecoverySuggestion().toStdString();

    QFile::remove(lock);
    // The same items are used again. The file has not changed since the status, so they still
    // describe it.
    EXPECT_TRUE(valuesOf(connect()->stageStatusItems(items)).empty()) << "staging works once the lock is gone";
}

TEST_F(StagingTest, ANonUTF8NameIsStagedAndUnstagedByItsBytes)
{
    // The path is put together from bytes because the name is not valid UTF-8 and would not
    // survive a trip through QString.
    const QByteArray root = QFile::encodeName(fixture.path()) + '/';
    const QByteArray name = "r\xe9sum\xe9.txt";
    writeFileAtPath(root + name, "1\n");
    fixture.commit(QStringLiteral("base"));
    writeFileAtPath(root + name, "2\n");
    const auto items = status();
    ASSERT_EQ(items.size(), 1u);
    ASSERT_EQ(items.front().localPathBytes(), name);

    const auto connection = connect();
    EXPECT_TRUE(valuesOf(connection->stageStatusItems(items)).empty());
    // With -z git prints names as raw bytes ended by a null byte. Without it, the default is to
    // quote such names with octal escapes, and the comparison would fail.
    EXPECT_EQ(fixture
                  .git({QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-only"),
                        QStringLiteral("-z")})
                  .output,
              name + '\0');
    // A null commit means there is no version to return to, so the entry is removed from the index
    // even though HEAD has the file. The file itself stays on disk and is then listed as
    // untracked.
    EXPECT_TRUE(valuesOf(connect()->resetPathspecs(QList<QByteArray>{name}, nullptr)).empty());
    EXPECT_EQ(fixture.git({QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--others")}).output,
              name + '\0')
        << "reset to no commit, the file left the index";
}

// ---- Whole files

TEST_F(StagingTest, TheFirstCommitOfAnEmptyRepository)
{
    fixture.writeFile(QStringLiteral("README"), "hello\n");
    fixture.writeFile(QStringLiteral("folder/file.txt"), "inside\n");
    const auto connection = connect();
    const UpdateLog updates(connection);
    const auto items = status();
    // Two items, not one for README and one for the folder as a whole by accident: the tree
    // listing below shows that the file inside the folder was staged under its full path.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(valuesOf(connection->stageStatusItems(items).concat(
                             connection->commitWithMessage(QStringLiteral("First commit"))))
                    .empty());
    EXPECT_EQ(updates.sent(), (QStringList{QStringLiteral("HEAD"), QStringLiteral("workingDirectory")}))
        << updates.text();
    // The format is subject, tab, parents. Nothing after the tab means the commit has no parent,
    // as the first one must.
    EXPECT_EQ(run({QStringLiteral("log"), QStringLiteral("--format=%s%x09%P")}), QStringLiteral("First commit\t"));
    EXPECT_EQ(
        run({QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("--name-only"), QStringLiteral("HEAD")}),
        QStringLiteral("README\nfolder/file.txt"));
    EXPECT_EQ(run({QStringLiteral("status"), QStringLiteral("--porcelain")}), QString());
}

TEST_F(StagingTest, NewModifiedDeletedAndRenamedFilesAreStaged)
{
    fixture.commit(QStringLiteral("base"),
                   {{QStringLiteral("modified.txt"), "1\n"},
                    {QStringLiteral("deleted.txt"), "1\n"},
                    {QStringLiteral("renamed.txt"), "a file long enough to be found again after its rename\n"},
                    {QStringLiteral("deletion-staged.txt"), "1\n"},
                    {QStringLiteral("kept.txt"), "1\n"}});
    fixture.writeFile(QStringLiteral("modified.txt"), "2\n");
    QFile::remove(fixture.filePath(QStringLiteral("deleted.txt")));
    QFile::rename(fixture.filePath(QStringLiteral("renamed.txt")), fixture.filePath(QStringLiteral("renamed.txt.new")));
    fixture.writeFile(QStringLiteral("new.txt"), "new\n");
    // git rm takes the file out of both index and work tree, so this item arrives with its
    // deletion already staged and staging must leave it that way.
    fixture.git(
        {QStringLiteral("rm"), QStringLiteral("--quiet"), QStringLiteral("--"), QStringLiteral("deletion-staged.txt")});
    // Added to the index, then gone from the work tree: it leaves the index again.
    fixture.writeFile(QStringLiteral("added-then-deleted.txt"), "short-lived\n");
    fixture.git({QStringLiteral("add"), QStringLiteral("--"), QStringLiteral("added-then-deleted.txt")});
    QFile::remove(fixture.filePath(QStringLiteral("added-then-deleted.txt")));

    const auto connection = connect();
    const UpdateLog updates(connection);
    EXPECT_TRUE(valuesOf(connection->stageStatusItems(status())).empty());
    // Staging whole files changes the index, but neither HEAD nor the work tree, and it announces
    // nothing.
    EXPECT_TRUE(updates.sent().isEmpty()) << updates.text();
    // kept.txt is missing because it never changed. added-then-deleted.txt is missing because
    // neither HEAD nor the index has it any more; had its entry stayed in the index, it would show
    // as A.
    EXPECT_EQ(
        stagedChanges(),
        QStringLiteral(
            "D\tdeleted.txt\nD\tdeletion-staged.txt\nM\tmodified.txt\nA\tnew.txt\nD\trenamed.txt\nA\trenamed.txt.new"));
    EXPECT_EQ(unstagedChanges(), QString());
    // Untracked files have two question marks in the porcelain output, so a count of zero means
    // that none is left. None of the file names contains that character.
    EXPECT_EQ(run({QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--untracked-files=all")})
                  .count(u'?'),
              0)
        << "a file stayed untracked";
}

TEST_F(StagingTest, StagingAConflictedFileResolvesIt)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("file.txt"), "base\n"}});
    fixture.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("topic")});
    fixture.commit(QStringLiteral("theirs"), {{QStringLiteral("file.txt"), "theirs\n"}});
    fixture.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("main")});
    fixture.commit(QStringLiteral("ours"), {{QStringLiteral("file.txt"), "ours\n"}});
    // Both branches changed the same line, so the merge has to stop with a conflict. If it
    // succeeded, the rest of the test would check nothing.
    EXPECT_FALSE(fixture.git({QStringLiteral("merge"), QStringLiteral("--quiet"), QStringLiteral("topic")}, true).ok());
    fixture.writeFile(QStringLiteral("file.txt"), "resolved\n");

    const auto items = status();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front().workingDirectoryStatus(), VLGitFileStatus::Conflicted);
    EXPECT_TRUE(valuesOf(connect()->stageStatusItems(items)).empty());
    // Lists entries with a stage above 0. A conflict keeps base, ours and theirs as stages 1 to 3,
    // and resolving it replaces them with a single stage 0 entry.
    EXPECT_EQ(run({QStringLiteral("ls-files"), QStringLiteral("--unmerged")}), QString())
        << "the conflict stayed in the index";
    EXPECT_EQ(staged(QStringLiteral("file.txt")), QByteArray("resolved\n"));
}

TEST_F(StagingTest, AFailureLeavesTheIndexFileUnwritten)
{
    fixture.commit(QStringLiteral("base"),
                   {{QStringLiteral("deleted.txt"), "1\n"}, {QStringLiteral("vanishing.txt"), "1\n"}});
    QFile::remove(fixture.filePath(QStringLiteral("deleted.txt")));
    fixture.writeFile(QStringLiteral("vanishing.txt"), "2\n");
    const auto items = status();
    ASSERT_EQ(items.size(), 2u);
    // Gone between the status and the staging: the removal of deleted.txt has run by then.
    QFile::remove(fixture.filePath(QStringLiteral("vanishing.txt")));
    // Read after the status and the removal, so just the staging attempt lies between the two
    // readings.
    const QByteArray indexBefore = indexFile();
    const Error error = errorOf(connect()->stageStatusItems(items));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(indexFile(), indexBefore) << "the index file was written before the failure";
    // A lock left behind would block the next git command that writes the index, so a failure has
    // to clean it up.
    EXPECT_FALSE(QFile::exists(fixture.filePath(QStringLiteral(".git/index.lock"))));
}

TEST_F(StagingTest, ASubmoduleIsStagedAtItsCheckedOutCommit)
{
    const GitFixture library = GitFixture::init(temp.filePath(QStringLiteral("library")));
    library.commit(QStringLiteral("library"), {{QStringLiteral("lib.txt"), "1\n"}});
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("app.txt"), "1\n"}});
    // Recent git versions refuse to clone a submodule from a local path unless the file protocol
    // is allowed. The setting is given for this one command.
    fixture.git({QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"), QStringLiteral("submodule"),
                 QStringLiteral("--quiet"), QStringLiteral("add"), QStringLiteral("--"), library.path(),
                 QStringLiteral("lib")});
    fixture.commit(QStringLiteral("submodule"));
    const GitFixture checkedOut(fixture.filePath(QStringLiteral("lib")));
    // Moves the HEAD of the checked-out submodule. The outer index still names the earlier commit,
    // and that difference is what gets staged.
    const QString newCommit = checkedOut.commit(QStringLiteral("moved on"), {{QStringLiteral("lib.txt"), "2\n"}});

    // The item the changes list has for the submodule, made here from its work-tree delta: libgit2
    // 1.5's status list leaks memory in repositories with submodules.
    git_diff_delta delta{};
    // The delta is zeroed and then given a status and the paths, with no object ids. The staged
    // commit id must therefore come from the submodule's checkout and not from the item.
    delta.status = GIT_DELTA_MODIFIED;
    delta.old_file.path = delta.new_file.path = "lib";
    const auto item = VLGitStatusItem::withDeltas(repository, nullptr, &delta);
    ASSERT_TRUE(item.has_value());
    EXPECT_TRUE(valuesOf(connect()->stageStatusItems({*item})).empty());
    // Mode 160000 marks an entry that holds a commit id instead of a file, and the 0 after the id
    // is the stage of an entry without conflict.
    EXPECT_EQ(run({QStringLiteral("ls-files"), QStringLiteral("--stage"), QStringLiteral("--"), QStringLiteral("lib")}),
              QStringLiteral("160000 %1 0\tlib").arg(newCommit));
}

// ---- Commits

TEST_F(StagingTest, AHookThatLeavesADaemonBehindDoesNotHoldTheRepository)
{
    // The daemon inherits git's output (hooks write to git's standard error) and lives on.
    const QString pidFile = temp.filePath(QStringLiteral("daemon.pid"));
    const QString hook = fixture.filePath(QStringLiteral(".git/hooks/post-commit"));
    fixture.writeFile(QStringLiteral(".git/hooks/post-commit"),
                      QStringLiteral("#!/bin/sh\necho hook ran\nsleep 300 &\necho $! > '%1'\n").arg(pidFile).toUtf8());
    // git skips a hook that is not executable, and then the test would pass without a daemon.
    QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    fixture.writeFile(QStringLiteral("file.txt"), "1\n");
    fixture.git({QStringLiteral("add"), QStringLiteral("--"), QStringLiteral("file.txt")});

    // Atomic because the callbacks may run on another thread while the test thread polls in
    // waitUntil.
    std::atomic<bool> ended{false};
    std::atomic<bool> failed{false};
    const rx::ScopedDisposable commit(
        repository
            ->createExclusiveOperation([](const VLExclusiveGitConnectionPtr &connection) {
                return connection->commitWithMessage(QStringLiteral("with a hook"));
            })
            .subscribe(
                {}, [&](const Error &) { failed = ended = true; }, [&] { ended = true; }));
    // Ends the daemon, by its id, however the test ends (before the commit's subscription goes).
    const std::shared_ptr<void> stopDaemon(nullptr, [pidFile](void *) {
        // A shared_ptr runs its deleter even for a null pointer, which a unique_ptr would not.
        // That makes this run whenever the scope is left.
        QFile file(pidFile);
        const pid_t daemon = file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toInt()) : 0;
        // A missing or unreadable id file gives 0, and kill with 0 would signal the whole process
        // group of the test.
        if (daemon > 0)
            ::kill(daemon, SIGKILL);
    });
    // The limit has to stay well below the 300 seconds the daemon sleeps, or a commit that waits
    // for it could still pass.
    EXPECT_TRUE(waitUntil([&] { return ended.load(); }, 30)) << "the commit waits for the hook's daemon";
    EXPECT_FALSE(failed.load());
    EXPECT_TRUE(QFile::exists(pidFile)) << "the hook ran";
    // The repository's queue takes the next operation.
    EXPECT_TRUE(firstValueOf(repository->createExclusiveOperation([](const VLExclusiveGitConnectionPtr &connection) {
                    return connection->HEADCommit();
                })).has_value());
}

TEST_F(StagingTest, NothingToCommitStillCompletesAndAnnounces)
{
    const QString head = fixture.commit(QStringLiteral("base"), {{QStringLiteral("file.txt"), "1\n"}});
    fixture.writeFile(QStringLiteral("unstaged.txt"), "not staged\n");
    const auto connection = connect();
    const UpdateLog updates(connection);
    // git's own commit command exits with a failure when nothing is staged. Here that counts as a
    // normal end: no error, both announcements sent, and HEAD unmoved.
    EXPECT_TRUE(valuesOf(connection->commitWithMessage(QStringLiteral("nothing"))).empty());
    EXPECT_EQ(updates.sent(), (QStringList{QStringLiteral("HEAD"), QStringLiteral("workingDirectory")}))
        << updates.text();
    EXPECT_EQ(fixture.head(), head);
}

TEST_F(StagingTest, TheMessageIsPassedAsItIs)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("file.txt"), "1\n"}});
    fixture.writeFile(QStringLiteral("file.txt"), "2\n");
    fixture.git({QStringLiteral("add"), QStringLiteral("--"), QStringLiteral("file.txt")});
    // The start would be read as an option, the quotes and the dollar expression would be changed
    // by a shell, and the umlauts need the right encoding. The empty line splits subject from body
    // and must survive too.
    const QString message = QStringLiteral("--amend \"$(quoted)\" \u00fcml\u00e4ut\n\nbody; rm -rf x");
    EXPECT_TRUE(valuesOf(connect()->commitWithMessage(message)).empty());
    EXPECT_EQ(run({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%B")}), message);
    // Two commits show that the leading --amend was taken as text, since an amended commit would
    // leave one.
    EXPECT_EQ(run({QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("HEAD")}),
              QStringLiteral("2"));
}

// ---- Reverts

TEST_F(StagingTest, RevertingACommitAndAMergeCommit)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("file.txt"), "1\n"}});
    const QString change = fixture.commit(QStringLiteral("change"), {{QStringLiteral("file.txt"), "2\n"}});
    {
        const auto connection = connect();
        const UpdateLog updates(connection);
        EXPECT_EQ(valuesOf(connection->revertCommit(commitHandle(connection, change))).size(), 1u) << "git's output";
        // A revert announces the work tree first and HEAD second, the reverse of a commit, and the
        // comparison is sensitive to that order.
        EXPECT_EQ(updates.sent(), (QStringList{QStringLiteral("workingDirectory"), QStringLiteral("HEAD")}))
            << updates.text();
        EXPECT_EQ(fixture.readFile(QStringLiteral("file.txt")), QByteArray("1\n"));
        EXPECT_TRUE(run({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")})
                        .startsWith(QStringLiteral("Revert \"change\"")));
    }

    // A merge is reverted against its first parent: what the merged branch brought goes.
    fixture.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("topic")});
    fixture.commit(QStringLiteral("topic"), {{QStringLiteral("topic.txt"), "topic\n"}});
    fixture.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("main")});
    fixture.commit(QStringLiteral("main moves"), {{QStringLiteral("main.txt"), "main\n"}});
    fixture.git({QStringLiteral("merge"), QStringLiteral("--quiet"), QStringLiteral("--no-ff"), QStringLiteral("-m"),
                 QStringLiteral("merge topic"), QStringLiteral("topic")});
    const QString merge = fixture.head();
    const auto connection = connect();
    EXPECT_EQ(valuesOf(connection->revertCommit(commitHandle(connection, merge))).size(), 1u);
    // Measured against the second parent, the revert would have removed main.txt and kept
    // topic.txt, so the two checks together tell which parent was used.
    EXPECT_FALSE(QFile::exists(fixture.filePath(QStringLiteral("topic.txt"))));
    EXPECT_TRUE(QFile::exists(fixture.filePath(QStringLiteral("main.txt"))));
    // The revert is a new commit on top of the merge; the branch is not moved back.
    EXPECT_EQ(run({QStringLiteral("rev-parse"), QStringLiteral("HEAD^")}), merge);
}

TEST_F(StagingTest, ARevertWithConflictsFailsAndAnnouncesNothing)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("file.txt"), "1\n"}});
    const QString change = fixture.commit(QStringLiteral("change"), {{QStringLiteral("file.txt"), "2\n"}});
    // Undoing the change means turning 2 back into 1, but the line is 3 by now, so git cannot
    // apply it without a conflict.
    fixture.commit(QStringLiteral("later"), {{QStringLiteral("file.txt"), "3\n"}});
    const auto connection = connect();
    const UpdateLog updates(connection);
    const Error error = errorOf(connection->revertCommit(commitHandle(connection, change)));
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain);
    EXPECT_EQ(error.code(), VLRepositoryErrorRevertConflicts) << qrv_description(error).toStdString();
    EXPECT_TRUE(updates.sent().isEmpty()) << updates.text();
}

// ---- Applying a commit's changes

TEST_F(StagingTest, ABackupCommitIsRestoredToTheWorkTreeBinaryFilesToo)
{
    QByteArray binary(300, '\0');
    // The first byte is 0, and a null byte near the start is how git recognises binary content.
    // Values wrap at 256: index 37 gives 259, stored as 3.
    for (int index = 0; index < binary.size(); ++index)
        binary[index] = char(index * 7);
    fixture.commit(QStringLiteral("base"),
                   {{QStringLiteral("text.txt"), "1\n"}, {QStringLiteral("image.bin"), binary}});
    QByteArray changedBinary = binary;
    // Byte 10 was 70, the letter F, so this is a real change of one byte at an unchanged length.
    changedBinary[10] = 'x';
    fixture.writeFile(QStringLiteral("text.txt"), "changed\n");
    fixture.writeFile(QStringLiteral("image.bin"), changedBinary);
    fixture.writeFile(QStringLiteral("new.txt"), "new\n");

    const auto connection = connect();
    const auto backup = firstValueOf(connection->createDetachedCommitWithPaths(
        {QStringLiteral("text.txt"), QStringLiteral("image.bin"), QStringLiteral("new.txt")},
        QStringLiteral("Backup")));
    ASSERT_TRUE(backup.has_value());
    // The discard.
    fixture.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("--"), QStringLiteral(".")});
    // Checkout restores tracked files from the index and leaves untracked ones alone, so the new
    // file has to be removed separately.
    QFile::remove(fixture.filePath(QStringLiteral("new.txt")));
    // Read after the checkout, which may itself rewrite the index.
    const QByteArray indexBefore = indexFile();

    const auto restore = connect();
    const UpdateLog updates(restore);
    // The backup came from another connection, so its commit is looked up again by SHA on this
    // one. Whether git prints anything is left open, hence at most one value.
    EXPECT_TRUE(valuesOf(restore->applyCommitToWorkingDirectory(
                             commitHandle(restore, VLGitOID(*git_commit_id(backup->get())).SHA())))
                    .size()
                <= 1u);
    EXPECT_EQ(updates.sent(), QStringList{QStringLiteral("workingDirectory")}) << updates.text();
    EXPECT_EQ(fixture.readFile(QStringLiteral("text.txt")), QByteArray("changed\n"));
    EXPECT_EQ(fixture.readFile(QStringLiteral("image.bin")), changedBinary) << "the binary file was not restored";
    EXPECT_EQ(fixture.readFile(QStringLiteral("new.txt")), QByteArray("new\n"));
    EXPECT_EQ(indexFile(), indexBefore) << "the index changed";

    // Applied again, the changes no longer fit.
    const auto again = connect();
    // text.txt already holds the changed line and new.txt already exists, so the patch finds
    // neither the old content nor a free name.
    const Error error = errorOf(
        again->applyCommitToWorkingDirectory(commitHandle(again, VLGitOID(*git_commit_id(backup->get())).SHA())));
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain);
    EXPECT_EQ(error.code(), VLRepositoryErrorPatchDoesNotApply) << qrv_description(error).toStdString();
}

TEST_F(StagingTest, ARootCommitIsAppliedAsAddedFiles)
{
    const QString root = fixture.commit(QStringLiteral("root"), {{QStringLiteral("first.txt"), "first\n"}});
    // The file must be gone first, because a root commit has no parent to compare with and its
    // files are applied as additions, which do not fit over existing ones.
    fixture.git({QStringLiteral("rm"), QStringLiteral("--quiet"), QStringLiteral("--"), QStringLiteral("first.txt")});
    fixture.commit(QStringLiteral("removed"), {{QStringLiteral("other.txt"), "other\n"}});
    const auto connection = connect();
    EXPECT_TRUE(valuesOf(connection->applyCommitToWorkingDirectory(commitHandle(connection, root))).size() <= 1u);
    EXPECT_EQ(fixture.readFile(QStringLiteral("first.txt")), QByteArray("first\n"));
    // The restored file is left untracked: the change reaches the work tree but is not staged.
    EXPECT_EQ(stagedChanges(), QString()) << "the index changed";
}

TEST_F(StagingTest, MissingArgumentsStopBeforeAnythingRuns)
{
    const auto connection = connect();
    // The statement runs in a child process and its error output is matched as a regular
    // expression, hence the escaped dot and brackets. The check asks for null, so an empty but
    // non-null message does not trip it.
    EXPECT_DEATH(connection->commitWithMessage(QString()), "Invalid parameter not satisfying: !message\\.isNull\\(\\)");
    // Nothing subscribes to the result, so the check has to run in the call itself, before any
    // observable is returned.
    EXPECT_DEATH(connection->revertCommit(nullptr), "Invalid parameter not satisfying: commit != nullptr");
    EXPECT_DEATH(connection->applyCommitToWorkingDirectory(nullptr),
                 "Invalid parameter not satisfying: commit != nullptr");
}
