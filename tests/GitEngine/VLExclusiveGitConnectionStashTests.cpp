/*
 * Exercises the calls that change local work through a repository's exclusive connection:
 * discarding, stashing, resetting and undoing commits. A test builds a real repository in a
 * temporary folder with plain git, runs one engine operation through exclusively(), and then
 * checks the result with git itself and by reading the files. That keeps the engine from vouching
 * for its own work. The fixture members are created anew for each test, so a Trash folder or a
 * stash list starts out empty. The discard tests share one path: currentStatus() reads the
 * changes, discard() or a similar helper hands them back to the connection, and the Trash is
 * compared with what the work tree held before.
 */
#include "GitEngine/VLExclusiveGitConnection.h"

#include "GitEngine/VLRepositoryErrors.h"
#include "GitEngine/VLRepositoryPaths.h"
#include "LocalWritesTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Every byte value, so that a copy that decodes or re-encodes anything shows.
QByteArray binaryContent()
{
    // Three rounds of 256 values give 768 bytes, which include NUL, carriage return, line feed and
    // bytes that are no valid UTF-8.
    QByteArray bytes;
    for (int round = 0; round < 3; ++round) {
        // The counter is an int because a char could never reach 256 and the loop would not end.
        // The cast happens only when the byte is appended.
        for (int value = 0; value < 256; ++value)
            bytes.append(char(value));
    }
    return bytes;
}

// Gives a test its own repository, Trash and home folders, with helpers that run one exclusive
// operation and wait for its values or its error. The git helpers read the state from outside the
// engine.
class LocalChangesTest : public ::testing::Test {
protected:
    // The order of these members matters: homes and fixture both take paths from temp while they
    // are constructed, and C++ destroys members in reverse, so the folder outlasts what uses it.
    TempDir temp;
    ScopedHomeFolders homes{temp};
    GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("repo")));
    // Null until SetUp() has run, because the identity is configured before the engine opens the
    // repository.
    VLRepositoryPtr repository;

    void SetUp() override
    {
        // The engine's own git runs (stash commits) need an identity; the user's has none here.
        fixture.git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Test User")});
        fixture.git({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("user@example.com")});
        repository = repositoryFor(fixture);
    }

    QString status() const
    {
        return fixture
            .git({QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--untracked-files=all")})
            .text();
    }
    QString stagedNames() const
    {
        // Compares the index with HEAD, a status letter, a tab and the path per line, such as "M",
        // tab, "a.txt". An empty text means that nothing is staged, whatever the work tree holds.
        return fixture.git({QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-status")})
            .text();
    }

    // The uncommitted changes as the changes list reads them.
    std::vector<VLGitStatusItem> currentStatus() const
    {
        const auto status = firstValueOf(exclusively(
            repository, [](const VLExclusiveGitConnectionPtr &connection) { return connection->currentStatus(); }));
        // An operation that gives no value ends up as an empty list, just like a clean work tree.
        // Tests that build on certain items therefore assert the size of the list first.
        return status.value_or(std::vector<VLGitStatusItem>());
    }

    std::vector<QUrl> discard(const std::vector<VLGitStatusItem> &items) const
    {
        // The lambda holds its own copy of the items, so the operation does not depend on how long
        // the caller's list lives. The result has the URLs of the copies made in the Trash.
        return valuesOf(exclusively(repository, [items](const VLExclusiveGitConnectionPtr &connection) {
            return connection->discardChangesForFiles(items);
        }));
    }
    Error discardFailure(const std::vector<VLGitStatusItem> &items) const
    {
        // Runs the same operation as discard(), but waits for the error that ends the signal
        // instead of collecting its values.
        return errorOf(exclusively(repository, [items](const VLExclusiveGitConnectionPtr &connection) {
            return connection->discardChangesForFiles(items);
        }));
    }
};

QByteArray readAll(const QString &path)
{
    // A file that cannot be opened reads as empty, so a missing copy only shows because the
    // contents it is compared with are not empty.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// ---- Discarding

TEST_F(LocalChangesTest, DiscardKeepsEveryByteInTheTrashAndPutsTheWorkTreeBackToHEAD)
{
    const QByteArray binary = binaryContent();
    // The committed state has one file for each kind of change to come: edited text, edited
    // binary, deleted, renamed and staged. The two files that are new do not belong here and are
    // written later.
    fixture.commit(QStringLiteral("first"),
                   {{QStringLiteral("text.txt"), "one\ntwo\n"},
                    {QStringLiteral("image.bin"), binary},
                    {QStringLiteral("gone.txt"), "still here\n"},
                    {QStringLiteral("old name.txt"), "renamed content\n"},
                    {QStringLiteral("staged.txt"), "staged before\n"}});
    const QString head = fixture.head();

    // What the work tree holds before the discard, path by path; the Trash must give back exactly
    // these bytes for every file that exists.
    QByteArray changedBinary = binary;
    // Byte 10 held the value 10, a line feed, and becomes 0xff. With the NUL appended below, the
    // file differs from HEAD both in content and in length, 769 bytes against 768.
    changedBinary[10] = '\xff';
    changedBinary.append('\0');
    // The map is sorted by path, which the comparison of keys further down relies on. The
    // untracked file needs an explicit length of 14 (three control bytes, nine letters, CR and
    // LF), since a plain C string would end at its leading NUL.
    const QMap<QString, QByteArray> before{
        {QStringLiteral("text.txt"), "one\nTWO\n"},
        {QStringLiteral("image.bin"), changedBinary},
        {QStringLiteral("new folder/untracked.bin"), QByteArray("\0\x01\x02untracked\r\n", 14)},
        {QStringLiteral("added.txt"), "added to the index\n"},
        {QStringLiteral("staged.txt"), "staged after\n"},
    };
    for (auto entry = before.begin(); entry != before.end(); ++entry)
        fixture.writeFile(entry.key(), entry.value());
    // Only these two are staged. The text and binary edits stay in the work tree alone, so the
    // discard has to undo changes in the index as well as outside it.
    fixture.git(
        {QStringLiteral("add"), QStringLiteral("--"), QStringLiteral("added.txt"), QStringLiteral("staged.txt")});
    // Deleted without telling git, unlike the rename below, which git mv records in the index.
    QFile::remove(fixture.filePath(QStringLiteral("gone.txt")));
    fixture.git({QStringLiteral("mv"), QStringLiteral("old name.txt"), QStringLiteral("new name.txt")});

    const std::vector<VLGitStatusItem> items = currentStatus();
    // Five paths from the map, the deleted file and the rename make seven. The rename counts once,
    // although it concerns two paths.
    ASSERT_EQ(items.size(), 7u) << status().toStdString();
    const std::vector<QUrl> copies = discard(items);

    EXPECT_EQ(status(), QString()) << "every change is gone";
    EXPECT_EQ(fixture.head(), head) << "HEAD stays";
    EXPECT_EQ(fixture.readFile(QStringLiteral("image.bin")), binary) << "the binary file is HEAD's again";
    EXPECT_EQ(fixture.readFile(QStringLiteral("gone.txt")), QByteArray("still here\n")) << "the deleted file is back";
    // Undoing a rename takes two steps: the old path must come back and the new one must go.
    // Either half alone would leave a change in the status.
    EXPECT_EQ(fixture.readFile(QStringLiteral("old name.txt")), QByteArray("renamed content\n"))
        << "the rename is undone";
    EXPECT_FALSE(QFileInfo::exists(fixture.filePath(QStringLiteral("new name.txt"))));
    EXPECT_FALSE(QFileInfo::exists(fixture.filePath(QStringLiteral("new folder/untracked.bin"))));

    // One copy per file that existed (the deleted one had nothing to keep), each in the Trash's
    // files folder with its .trashinfo naming where it came from.
    QMap<QString, QByteArray> trashed;
    for (const QUrl &copy : copies) {
        // The file name is taken from the copy's URL, not from the original, because a copy may
        // have been given another name in the Trash. Its info file is found under that same name.
        const QFileInfo info(copy.toLocalFile());
        EXPECT_EQ(info.absolutePath(), homes.trashPath() + QStringLiteral("/files")) << copy.toString().toStdString();
        const QByteArray trashInfo =
            readAll(homes.trashPath() + QStringLiteral("/info/") + info.fileName() + QStringLiteral(".trashinfo"));
        EXPECT_TRUE(trashInfo.startsWith("[Trash Info]\nPath=")) << trashInfo.toStdString();
        EXPECT_TRUE(trashInfo.contains("\nDeletionDate=")) << trashInfo.toStdString();
        // The second line of the info file holds the percent-encoded path, and mid(5) skips
        // "Path=". So "Path=/r/new%20folder/untracked.bin" becomes "/r/new folder/untracked.bin",
        // and cutting off the repository "/r" and its slash leaves "new folder/untracked.bin", the
        // form used as key in the map.
        const QString originalPath =
            QString::fromUtf8(QByteArray::fromPercentEncoding(trashInfo.split('\n').value(1).mid(5)));
        EXPECT_TRUE(originalPath.startsWith(fixture.path() + u'/')) << originalPath.toStdString();
        trashed.insert(originalPath.mid(fixture.path().size() + 1), readAll(copy.toLocalFile()));
    }
    // The renamed file is expected under its new path, where it lay when it was discarded. The old
    // path and the deleted file had no file on disk, so neither may turn up.
    QMap<QString, QByteArray> expected = before;
    expected.insert(QStringLiteral("new name.txt"), "renamed content\n");
    // Comparing the keys first catches a copy too many as well as one too few. The loop below
    // looks up only the expected paths and would miss an extra one.
    EXPECT_EQ(trashed.keys(), expected.keys());
    for (auto entry = expected.begin(); entry != expected.end(); ++entry)
        EXPECT_EQ(trashed.value(entry.key()), entry.value()) << "the Trash's copy of " << entry.key().toStdString();

    // Restoring from the Trash gives back the work as it was.
    for (auto entry = trashed.begin(); entry != trashed.end(); ++entry)
        fixture.writeFile(entry.key(), entry.value());
    // Compared with the edited bytes, not with HEAD's: after the restore the user's version has to
    // be back, including the changed byte and the NUL at the end.
    EXPECT_EQ(fixture.readFile(QStringLiteral("image.bin")), changedBinary);
    EXPECT_EQ(fixture.readFile(QStringLiteral("new folder/untracked.bin")),
              before.value(QStringLiteral("new folder/untracked.bin")));
}

TEST_F(LocalChangesTest, TwoDiscardsOfOneNameKeepBothCopies)
{
    // The committed text differs from both edits, so each round of the loop finds a real change to
    // discard.
    fixture.commit(QStringLiteral("first"), {{QStringLiteral("notes.txt"), "v0\n"}});
    QStringList copies;
    // The first discard puts "v0" back, and writing "v2" then makes the file changed again. Both
    // copies want the name notes.txt in the same Trash, and the second must not replace the first.
    for (const QByteArray &content : {QByteArray("v1\n"), QByteArray("v2\n")}) {
        fixture.writeFile(QStringLiteral("notes.txt"), content);
        for (const QUrl &copy : discard(currentStatus()))
            copies << copy.toLocalFile();
    }
    // Guards the at() calls below, which need two entries.
    ASSERT_EQ(copies.size(), 2);
    EXPECT_NE(copies.at(0), copies.at(1));
    EXPECT_EQ(readAll(copies.at(0)), QByteArray("v1\n"));
    EXPECT_EQ(readAll(copies.at(1)), QByteArray("v2\n"));
    EXPECT_TRUE(copies.at(1).endsWith(QStringLiteral(".txt")))
        << "a numbered copy keeps its extension: " << copies.at(1).toStdString();
}

TEST_F(LocalChangesTest, ADiscardWhoseCopyCannotBeMadeChangesNothing)
{
    // One tracked and one untracked file, because a discard treats them differently: the first is
    // checked out again, the second is removed. Neither may happen when the copies fail.
    fixture.commit(QStringLiteral("first"), {{QStringLiteral("work.txt"), "committed\n"}});
    fixture.writeFile(QStringLiteral("work.txt"), "hours of work\n");
    fixture.writeFile(QStringLiteral("fresh.txt"), "new work\n");
    // A data folder below a plain file cannot be made, not even by root.
    QFile blocker(temp.filePath(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // "blocker" is a plain file, so no folder "blocker/share" can be created for the Trash. The
    // setting is made only after the repository has been prepared.
    homes.setDataHome(temp.filePath(QStringLiteral("blocker/share")));

    const Error error = discardFailure(currentStatus());
    EXPECT_EQ(error.domain(), ErrorPOSIXDomain) << qrv_description(error).toStdString();
    // Both files still hold the user's text, which shows that a failed copy stops the discard
    // before the work tree is touched. Restoring first and copying later would lose the work here.
    EXPECT_EQ(fixture.readFile(QStringLiteral("work.txt")), QByteArray("hours of work\n"));
    EXPECT_EQ(fixture.readFile(QStringLiteral("fresh.txt")), QByteArray("new work\n"));
}

// ---- Paths as git has them

TEST_F(LocalChangesTest, NamesThatAreNoUTF8AreDiscardedByTheirOwnBytes)
{
    // The paths are built as bytes and never pass through a QString, which cannot hold a byte that
    // does not decode and would turn it into the replacement character.
    const QByteArray root = QFile::encodeName(fixture.path()) + '/';
    // In Latin-1 the byte 0xe9 is an accented e. In UTF-8 it would have to start a sequence of
    // three bytes, so followed by a full stop it is invalid.
    const QByteArray latin1 = "caf\xe9.txt";
    // Two names that both show as "notes-�.txt": the replacement character itself, and a byte
    // that is no UTF-8.
    const QByteArray lookAlike = "notes-\xef\xbf\xbd.txt";
    // Decoded to text this name equals the one above, and encoded again it gives the bytes of that
    // other file. Code that goes through text would therefore act on the committed look-alike
    // instead of this untracked file.
    const QByteArray invalid = "notes-\xff.txt";
    writeFileAtPath(root + latin1, "committed\n");
    writeFileAtPath(root + lookAlike, "committed look-alike\n");
    fixture.commit(QStringLiteral("names"));
    writeFileAtPath(root + latin1, "edited\n");
    writeFileAtPath(root + invalid, "untracked work\n");

    const std::vector<VLGitStatusItem> items = currentStatus();
    // Two items and not three: the look-alike is committed and unchanged, so it must not appear in
    // the list.
    ASSERT_EQ(items.size(), 2u) << status().toStdString();
    // Keyed by the path's bytes, since a key of decoded text could not tell the invalid name from
    // its look-alike.
    QMap<QByteArray, VLGitFileStatus> statuses;
    for (const VLGitStatusItem &item : items)
        statuses.insert(item.localPathBytes(), item.workingDirectoryStatus());
    EXPECT_EQ(statuses,
              (QMap<QByteArray, VLGitFileStatus>{{latin1, VLGitFileStatus::Changed}, {invalid, VLGitFileStatus::New}}));

    const std::vector<QUrl> copies = discard(items);
    EXPECT_EQ(readFileAtPath(root + latin1), QByteArray("committed\n")) << "the tracked file is HEAD's again";
    EXPECT_TRUE(readFileAtPath(root + invalid).isNull()) << "the untracked file is gone";
    EXPECT_EQ(readFileAtPath(root + lookAlike), QByteArray("committed look-alike\n"))
        << "the file that only looks alike is untouched";
    EXPECT_EQ(status(), QString());
    // The recorded original paths are compared as bytes too. A lossy path in the info file would
    // restore the work under another name.
    EXPECT_EQ(trashedFiles(homes.trashPath()),
              (QMap<QByteArray, QByteArray>{{root + latin1, "edited\n"}, {root + invalid, "untracked work\n"}}));
    // The copies keep the names' bytes, and their URLs say so.
    QList<QByteArray> copyNames;
    // Takes what follows the last slash of the URL's path, still as bytes, so
    // ".../files/notes-\xff.txt" gives "notes-\xff.txt".
    for (const QUrl &copy : copies)
        copyNames << vl_pathOfFileURL(copy).mid(vl_pathOfFileURL(copy).lastIndexOf('/') + 1);
    // Sorted because the order in which the copies are reported does not matter here. "caf" comes
    // before "notes", which gives the order expected below.
    std::sort(copyNames.begin(), copyNames.end());
    EXPECT_EQ(copyNames, (QList<QByteArray>{latin1, invalid}));
}

TEST_F(LocalChangesTest, NamesStartingWithAColonAreFilesOfTheRepository)
{
    // Files of the same names in the program's working folder, which a resource-aware path
    // helper would take instead.
    const QString workingFolder = temp.filePath(QStringLiteral("working folder"));
    QDir().mkpath(workingFolder);
    const QByteArray outside = QFile::encodeName(workingFolder) + '/';
    // Same names as in the repository but other contents, so a mix-up would show in the Trash or
    // in these files themselves.
    writeFileAtPath(outside + ":config", "the program's own\n");
    writeFileAtPath(outside + ":scratch.txt", "outside the repository\n");
    // The working folder belongs to the whole process and would carry over into later tests. Keep
    // assertions that return early out of the lines between the change and the restore, or the old
    // folder is not set again.
    const QString savedWorkingFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(workingFolder));

    fixture.commit(QStringLiteral("first"), {{QStringLiteral(":config"), "committed\n"}});
    // An edit to a tracked file and a new untracked one, so that both the checkout and the removal
    // meet a name with a leading colon. Qt reads such a path as a resource, and git gives a
    // leading colon in a pathspec a special meaning.
    fixture.writeFile(QStringLiteral(":config"), "edited\n");
    fixture.writeFile(QStringLiteral(":scratch.txt"), "scratch\n");
    discard(currentStatus());
    QDir::setCurrent(savedWorkingFolder);

    // An absolute path no longer starts with the colon, so the checks themselves cannot fall for
    // the resource syntax or depend on the working folder.
    const QByteArray root = QFile::encodeName(fixture.path()) + '/';
    EXPECT_EQ(readFileAtPath(root + ":config"), QByteArray("committed\n"));
    EXPECT_TRUE(readFileAtPath(root + ":scratch.txt").isNull());
    EXPECT_EQ(readFileAtPath(outside + ":config"), QByteArray("the program's own\n"));
    EXPECT_EQ(readFileAtPath(outside + ":scratch.txt"), QByteArray("outside the repository\n"));
    EXPECT_EQ(trashedFiles(homes.trashPath()),
              (QMap<QByteArray, QByteArray>{{root + ":config", "edited\n"}, {root + ":scratch.txt", "scratch\n"}}));
}

TEST_F(LocalChangesTest, DiscardingARenameFoundAmongRewritesKeepsBothFiles)
{
    const QByteArray settings("[server]\nhost = example.com\nport = 8080\nuser = ada\ntimeout = 30\n");
    fixture.commit(QStringLiteral("first"), {{QStringLiteral("config.ini"), settings}});
    // A backup copy, then the file rewritten from scratch: the status pairs the copy with the old
    // text as a rename.
    fixture.writeFile(QStringLiteral("config.ini.bak"), settings);
    // Shares hardly anything with the committed text, while the backup is identical to it. That
    // makes the backup the better match for the old file.
    const QByteArray rewritten("[client]\nretries = 5\ncolour = never\n");
    fixture.writeFile(QStringLiteral("config.ini"), rewritten);

    std::vector<VLGitStatusItem> renames;
    for (const VLGitStatusItem &item : currentStatus()) {
        // Only the rename is handed to the discard. The copy of the rewritten config.ini must then
        // come from the old path of this one item, not from an item of its own.
        if (item.workingDirectoryStatus() == VLGitFileStatus::Renamed)
            renames.push_back(item);
    }
    ASSERT_EQ(renames.size(), 1u) << status().toStdString();
    // The backup counts as the new path and config.ini as the old one, although config.ini still
    // exists on disk with new text. In an ordinary rename the old path would be gone.
    ASSERT_EQ(renames.front().localPathBytes(), QByteArray("config.ini.bak"));
    ASSERT_EQ(renames.front().oldLocalPathBytes(), QByteArray("config.ini"));

    const std::vector<QUrl> copies = discard(renames);
    // One item yields two copies, because undoing it removes the backup and also overwrites the
    // rewritten file.
    EXPECT_EQ(copies.size(), 2u);
    const QByteArray root = QFile::encodeName(fixture.path()) + '/';
    EXPECT_EQ(trashedFiles(homes.trashPath()),
              (QMap<QByteArray, QByteArray>{{root + "config.ini", rewritten}, {root + "config.ini.bak", settings}}))
        << "the rewritten file, which the discard checks out again, has its copy too";
    EXPECT_EQ(fixture.readFile(QStringLiteral("config.ini")), settings);
}

TEST_F(LocalChangesTest, DiscardingTheLastConflictEndsTheMergeButNeverABisect)
{
    // Both branches change the same line of this base, which makes the merge below conflict.
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("shared.txt"), "base\n"}});
    fixture.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("other")});
    fixture.commit(QStringLiteral("theirs"), {{QStringLiteral("shared.txt"), "theirs\n"}});
    fixture.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
    fixture.commit(QStringLiteral("ours"), {{QStringLiteral("shared.txt"), "ours\n"}});
    // The second argument lets the command fail, since git merge exits with an error when it stops
    // at a conflict.
    fixture.git({QStringLiteral("merge"), QStringLiteral("other")}, true);
    // Makes sure that a merge is really in progress. Without it the check after the discard would
    // pass even if no merge had ever begun.
    ASSERT_TRUE(QFileInfo::exists(fixture.filePath(QStringLiteral(".git/MERGE_HEAD"))));

    discard(currentStatus());
    EXPECT_FALSE(QFileInfo::exists(fixture.filePath(QStringLiteral(".git/MERGE_HEAD")))) << "the merge has ended";
    // HEAD is on main, so discarding the conflict brings back "ours", with neither conflict
    // markers nor the other branch's text.
    EXPECT_EQ(fixture.readFile(QStringLiteral("shared.txt")), QByteArray("ours\n"));

    // Starting a bisect without naming a good or bad commit only records its state and leaves main
    // checked out, so the edit below is an ordinary change.
    fixture.git({QStringLiteral("bisect"), QStringLiteral("start")});
    fixture.writeFile(QStringLiteral("shared.txt"), "changed during the bisect\n");
    discard(currentStatus());
    EXPECT_TRUE(QFileInfo::exists(fixture.filePath(QStringLiteral(".git/BISECT_START"))))
        << "a bisect is never ended by a discard";
}

TEST_F(LocalChangesTest, ASubmoduleIsUpdatedBackButNeverWhileItHasWorkInside)
{
    GitFixture library = GitFixture::init(temp.filePath(QStringLiteral("library")));
    // The first commit's SHA is kept as the older state to go back to. The submodule is added
    // after the second commit, so the parent records the second.
    const QString first = library.commit(QStringLiteral("one"), {{QStringLiteral("lib.txt"), "1\n"}});
    library.commit(QStringLiteral("two"), {{QStringLiteral("lib.txt"), "2\n"}});
    fixture.commit(QStringLiteral("first"), {{QStringLiteral("readme"), "x\n"}});
    // Current git refuses to clone a submodule from a local path unless the file protocol is
    // allowed, so the permission is given for this one command.
    fixture.git({QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"), QStringLiteral("submodule"),
                 QStringLiteral("--quiet"), QStringLiteral("add"), QStringLiteral("--"), library.path(),
                 QStringLiteral("lib")});
    fixture.git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("add lib")});
    const GitFixture submodule(fixture.filePath(QStringLiteral("lib")));

    // The submodules each discard asked to update, by path.
    auto updated = std::make_shared<QStringList>();
    auto discardWithUpdates = [this, updated](const std::vector<VLGitStatusItem> &items) {
        return exclusively(repository, [items, updated](const VLExclusiveGitConnectionPtr &connection) {
            connection->setSubmoduleUpdater(
                [updated](const VLExclusiveGitConnectionPtr &, const std::vector<VLGitSubmoduleHandle> &submodules) {
                    for (const VLGitSubmoduleHandle &submodule : submodules)
                        *updated << QString::fromUtf8(git_submodule_path(submodule.get()));
                    return rx::Signal<rx::Unit>::empty();
                });
            return connection->discardChangesForFiles(items);
        });
    };

    // Checked out at another commit: it is updated back, and nothing goes to the Trash.
    submodule.git({QStringLiteral("checkout"), QStringLiteral("-q"), first});
    std::vector<VLGitStatusItem> items = currentStatus();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(valuesOf(discardWithUpdates(items)).empty());
    EXPECT_EQ(*updated, QStringList{QStringLiteral("lib")});
    // The Trash folder is not even created, as a submodule at another commit has no file of the
    // parent to keep.
    EXPECT_FALSE(QFileInfo::exists(homes.trashPath()));

    // With an untracked file inside: refused, and the submodule is left alone.
    updated->clear();
    submodule.writeFile(QStringLiteral("scratch.txt"), "work inside\n");
    items = currentStatus();
    // Still one item: the other commit and the untracked file inside both count as a change of the
    // single path "lib".
    ASSERT_EQ(items.size(), 1u);
    const Error error = errorOf(discardWithUpdates(items));
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain);
    EXPECT_EQ(error.code(), VLRepositoryErrorSubmoduleHasChanges) << qrv_description(error).toStdString();
    EXPECT_EQ(error.userInfo().value(VLRepositorySubmoduleNameErrorKey).toString(), QStringLiteral("lib"));
    EXPECT_EQ(error.localizedRecoverySuggestion(),
              QStringLiteral("To reset \"lib\", first discard or commit all of the changes inside."));
    // The refusal has to come before the updater is called, since an update could touch the work
    // inside.
    EXPECT_TRUE(updated->isEmpty());
    EXPECT_EQ(submodule.head(), first);
    EXPECT_TRUE(QFileInfo::exists(submodule.filePath(QStringLiteral("scratch.txt"))));
}

// ---- Stash

TEST_F(LocalChangesTest, AStashTakesEveryChangeAndItsPopBringsThemBackUnstaged)
{
    fixture.commit(QStringLiteral("first"), {{QStringLiteral("tracked.txt"), "committed\n"}});
    const QString head = fixture.head();

    // Nothing to stash: no value, and nothing is reset.
    auto push = [this](const QString &message) {
        // Gives the SHA of the stash commit as the only value, or an empty list when the signal
        // completes without one.
        return valuesOf(exclusively(repository, [message](const VLExclusiveGitConnectionPtr &connection) {
            return connection->pushStashWithMessage(message).map(
                [](const VLGitCommitHandle &commit) { return VLGitOID(*git_commit_id(commit.get())).SHA(); });
        }));
    };
    EXPECT_TRUE(push(QStringLiteral("empty")).empty());
    EXPECT_EQ(fixture.git({QStringLiteral("stash"), QStringLiteral("list")}).text(), QString());

    // One unstaged edit, one untracked binary file and one staged new file, so that the stash has
    // to take all three kinds.
    fixture.writeFile(QStringLiteral("tracked.txt"), "changed\n");
    fixture.writeFile(QStringLiteral("untracked.bin"), QByteArray("\0\x01", 2));
    fixture.writeFile(QStringLiteral("staged.txt"), "staged\n");
    fixture.git({QStringLiteral("add"), QStringLiteral("staged.txt")});
    const std::vector<QString> stashed = push(QStringLiteral("Saving my work"));
    ASSERT_EQ(stashed.size(), 1u);
    // The newest entry must be the commit that the operation reported, so a caller can rely on the
    // handle it got.
    EXPECT_EQ(fixture.git({QStringLiteral("rev-parse"), QStringLiteral("stash@{0}")}).text(), stashed.front());
    // %gs prints the entry's own message. It has to be the given text alone, while git stash push
    // would put "On main: " in front of it.
    EXPECT_EQ(fixture.git({QStringLiteral("stash"), QStringLiteral("list"), QStringLiteral("--format=%gs")}).text(),
              QStringLiteral("Saving my work"));
    EXPECT_EQ(status(), QString()) << "the work tree is clean, untracked files included";
    EXPECT_EQ(fixture.head(), head);

    valuesOf(exclusively(repository, [](const VLExclusiveGitConnectionPtr &connection) {
        return connection->popStash(QStringLiteral("stash@{0}"));
    }));
    EXPECT_EQ(fixture.git({QStringLiteral("stash"), QStringLiteral("list")}).text(), QString())
        << "the entry is dropped";
    // The pop brings back contents but not the index, so staged.txt, which was staged before the
    // stash, is untracked afterwards.
    EXPECT_EQ(stagedNames(), QString()) << "nothing is staged after the pop";
    EXPECT_EQ(fixture.readFile(QStringLiteral("tracked.txt")), QByteArray("changed\n"));
    EXPECT_EQ(fixture.readFile(QStringLiteral("untracked.bin")), QByteArray("\0\x01", 2));
    // The first column stands for the index and the second for the work tree. The blank before M
    // therefore says that the edit is not staged.
    EXPECT_EQ(status(), QStringLiteral(" M tracked.txt\n?? staged.txt\n?? untracked.bin"));
}

TEST_F(LocalChangesTest, APopThatConflictsFailsAndKeepsTheEntry)
{
    fixture.commit(QStringLiteral("first"), {{QStringLiteral("file.txt"), "base\n"}});
    fixture.writeFile(QStringLiteral("file.txt"), "stashed\n");
    // Puts "base" back into the file, so the commit below changes the same line that the stash
    // changed. Applying the entry then has no clear result.
    fixture.git({QStringLiteral("stash"), QStringLiteral("-q")});
    fixture.commit(QStringLiteral("second"), {{QStringLiteral("file.txt"), "committed meanwhile\n"}});

    errorOf(exclusively(repository, [](const VLExclusiveGitConnectionPtr &connection) {
        return connection->popStash(QStringLiteral("stash@{0}"));
    }));
    // Listing the selectors shows that exactly one entry is left. Dropping it after a failed pop
    // would lose the stashed work.
    EXPECT_EQ(fixture.git({QStringLiteral("stash"), QStringLiteral("list"), QStringLiteral("--format=%gd")}).text(),
              QStringLiteral("stash@{0}"));
}

// ---- Reset

TEST_F(LocalChangesTest, ResettingPathsTouchesOnlyThosePathsTakenLiterally)
{
    // On Linux "*" is a valid file name, and as a git pattern it would match all the files here.
    fixture.commit(QStringLiteral("first"), {{QStringLiteral("*"), "star\n"}, {QStringLiteral("a.txt"), "a\n"}});
    fixture.writeFile(QStringLiteral("*"), "star changed\n");
    fixture.writeFile(QStringLiteral("a.txt"), "a changed\n");
    fixture.writeFile(QStringLiteral("b.txt"), "b new\n");
    fixture.git({QStringLiteral("add"), QStringLiteral("-A")});

    auto resetPaths = [this](const QStringList &paths, bool toHEAD) {
        valuesOf(exclusively(repository, [paths, toHEAD](const VLExclusiveGitConnectionPtr &connection) {
            // Without a commit there is nothing to reset the entry to, so the path is taken out of
            // the index. With HEAD the entry gets the committed version back.
            if (!toHEAD)
                return connection->resetPathspecs(paths, nullptr);
            return connection->HEADCommit().flattenMap(
                [connection, paths](const VLGitCommitHandle &head) { return connection->resetPathspecs(paths, head); });
        }));
    };
    // Read as a pattern this would reset all three files and leave nothing staged. Taken literally
    // it resets one and leaves the other two in the list.
    resetPaths({QStringLiteral("*")}, true);
    EXPECT_EQ(stagedNames(), QStringLiteral("M\ta.txt\nA\tb.txt")) << "a file named \"*\" stands for itself alone";
    // An empty list needs a check of its own because git reset without paths resets the whole
    // index.
    resetPaths({}, true);
    EXPECT_EQ(stagedNames(), QStringLiteral("M\ta.txt\nA\tb.txt")) << "no paths, no change";
    // b.txt is not in HEAD, so once it has left the index it vanishes from the list. A committed
    // file treated this way would be listed as deleted instead.
    resetPaths({QStringLiteral("b.txt")}, false);
    EXPECT_EQ(stagedNames(), QStringLiteral("M\ta.txt")) << "with no commit the path leaves the index";
    EXPECT_EQ(fixture.readFile(QStringLiteral("b.txt")), QByteArray("b new\n")) << "the work tree is untouched";
}

TEST_F(LocalChangesTest, AHardResetSendsTheWorkingDirectoryThenHEAD)
{
    const QString first = fixture.commit(QStringLiteral("first"), {{QStringLiteral("file.txt"), "1\n"}});
    fixture.commit(QStringLiteral("second"), {{QStringLiteral("file.txt"), "2\n"}});
    // The uncommitted text differs from both commits, so the final content tells whether the work
    // tree was really overwritten.
    fixture.writeFile(QStringLiteral("file.txt"), "dirty\n");
    UpdateLog updates;
    valuesOf(exclusively(repository, [&updates](const VLExclusiveGitConnectionPtr &connection) {
        // The log has to follow the connection before the reset starts, or it could miss the
        // updates sent on the way.
        updates.follow(connection);
        return connection->HEADCommit()
            .flattenMap([connection](const VLGitCommitHandle &head) {
                // The parent with index 0 is the first commit. Its id is turned into a SHA and
                // looked up again, because resetToCommit() takes a commit handle.
                return connection->commitFromSHA(VLGitOID(*git_commit_parent_id(head.get(), 0)).SHA());
            })
            .flattenMap([connection](const VLGitCommitHandle &parent) {
                return connection->resetToCommit(parent, GIT_RESET_HARD);
            })
            .ignoreValues()
            .asUnit();
    }));
    EXPECT_EQ(fixture.head(), first);
    EXPECT_EQ(fixture.readFile(QStringLiteral("file.txt")), QByteArray("1\n"));
    // The list is compared in order: the work tree is announced before HEAD, and nothing is sent
    // twice.
    EXPECT_EQ(
        updates.kinds(),
        (std::vector<VLGitConnectionUpdate>{VLGitConnectionUpdate::WorkingDirectory, VLGitConnectionUpdate::HEAD}));
}

// ---- Undo

TEST_F(LocalChangesTest, UndoingACommitKeepsItsChangesUnstaged)
{
    const QString first = fixture.commit(QStringLiteral("first"), {{QStringLiteral("kept.txt"), "1\n"}});
    fixture.commit(QStringLiteral("second"),
                   {{QStringLiteral("kept.txt"), "2\n"}, {QStringLiteral("added.txt"), "new\n"}});
    // Called twice, first on a commit with a parent and then on the one without, which the engine
    // cannot undo by moving to a parent.
    auto undo = [this] {
        valuesOf(exclusively(repository, [](const VLExclusiveGitConnectionPtr &connection) {
            return connection->undoMostRecentCommit();
        }));
    };

    undo();
    EXPECT_EQ(fixture.head(), first);
    EXPECT_EQ(fixture.currentBranch(), QStringLiteral("main"));
    EXPECT_EQ(stagedNames(), QString());
    // kept.txt exists in the first commit and shows as modified. added.txt came with the undone
    // commit, so to HEAD it is now an unknown file.
    EXPECT_EQ(status(), QStringLiteral(" M kept.txt\n?? added.txt"));
    EXPECT_EQ(fixture.readFile(QStringLiteral("kept.txt")), QByteArray("2\n"));

    // The first commit: the branch goes (HEAD unborn), every file stays, untracked.
    undo();
    // Git is allowed to fail here, and the failure is the point: with no commit left, HEAD cannot
    // be resolved.
    EXPECT_FALSE(fixture
                     .git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                           QStringLiteral("HEAD")},
                          true)
                     .ok());
    // HEAD still names main although the branch no longer exists, so the next commit creates it
    // again.
    EXPECT_EQ(fixture.git({QStringLiteral("symbolic-ref"), QStringLiteral("HEAD")}).text(),
              QStringLiteral("refs/heads/main"));
    EXPECT_EQ(status(), QStringLiteral("?? added.txt\n?? kept.txt"));
    EXPECT_EQ(fixture.readFile(QStringLiteral("kept.txt")), QByteArray("2\n"));
}

TEST_F(LocalChangesTest, UndoingTheFirstCommitOnADetachedHEADFailsAndChangesNothing)
{
    const QString first = fixture.commit(QStringLiteral("first"), {{QStringLiteral("file.txt"), "1\n"}});
    // With HEAD detached at the only commit there is neither a parent to move to nor a checked-out
    // branch that could be removed.
    fixture.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
    errorOf(exclusively(
        repository, [](const VLExclusiveGitConnectionPtr &connection) { return connection->undoMostRecentCommit(); }));
    EXPECT_EQ(fixture.head(), first);
    // The branch that happens to point at the same commit must survive as well, since it is not
    // what is checked out.
    EXPECT_EQ(fixture.git({QStringLiteral("rev-parse"), QStringLiteral("main")}).text(), first);
    EXPECT_EQ(status(), QString());
}
