/*
 * Checks the status items and single-path diffs a connection gives, against real repositories that
 * the git program itself builds and changes. Items are turned into one-line strings, so a whole
 * status compares as a list. Several scenarios are read in more than one way, through
 * currentStatus, split among threads, and starting from the index file, and the results must
 * agree. Later tests count the reads of the index file and look at its stat data before and after
 * a status, to see what a refresh wrote. Steps within a test often build on each other, because
 * they change the same repository.
 */
#include "GitEngine/VLGitConnection.h"

#include "GitEngine/VLGitError.h"
#include "GitEngine/VLGitIndexCache.h"
#include "GitEngine/VLGitIndexRefresh.h"
#include "GitEngine/VLRepositoryErrors.h"
#include "GitEngine/VLGitWorkingDirectoryStatus.h"
#include "GitEngineTestSupport.h"
#include "TempDir.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <ctime>
#include <functional>
#include <limits>

#include <sys/stat.h>

namespace {

// An item as one line: "path <- old  index/work-tree  staged".
std::string line(const VLGitStatusItem &item)
{
    // Fields are set apart by two spaces, and the expected strings must have them too. A file
    // renamed only in the work tree reads "moved.txt <- tracked.txt  Unchanged/Renamed"; one added
    // to the index reads "staged-new.txt  New/Unchanged  staged".
    QString text = item.localPath();
    if (!item.oldLocalPath().isNull())
        text += QStringLiteral(" <- ") + item.oldLocalPath();
    text += QStringLiteral("  %1/%2").arg(VLGitFileStatusWord(item.indexStatus()),
                                          VLGitFileStatusWord(item.workingDirectoryStatus()));
    if (item.isStaged())
        text += QStringLiteral("  staged");
    return text.toStdString();
}

// Keeps the order of the items, so comparing two results also compares the order in which the two
// reads listed them.
std::vector<std::string> lines(const std::vector<VLGitStatusItem> &items)
{
    std::vector<std::string> result;
    for (const VLGitStatusItem &item : items)
        result.push_back(line(item));
    return result;
}

// Sorts by the bytes of the finished UTF-8 lines. A list written by hand to compare with it must
// be in that order, or be sorted the same way first.
std::vector<std::string> sortedLines(const std::vector<VLGitStatusItem> &items)
{
    std::vector<std::string> result = lines(items);
    std::sort(result.begin(), result.end());
    return result;
}

class StatusTest : public RepositoryConnectionTest {
protected:
    // currentStatus sends the whole list as one value, hence the first element. When nothing was
    // sent, at throws, and the test fails there instead of going on with a list that does not
    // exist.
    std::vector<VLGitStatusItem> status() { return valuesOf(connect()->currentStatus()).at(0); }

    void git(const QStringList &arguments) const { fixture.git(arguments); }
};

// The items a status read gives when the work tree is split among threads.
std::vector<VLGitStatusItem> parallelStatus(const VLRepositoryPtr &repository, const QString &path, bool *wasParallel,
                                            bool fromIndexFile = false)
{
    // Opens the folder as a libgit2 repository of its own, apart from the one a connection uses,
    // so the read starts without an index already loaded there.
    git_repository *raw = nullptr;
    EXPECT_EQ(git_repository_open(&raw, QFile::encodeName(path).constData()), 0);
    const VLGitRepositoryHandle handle = vl_gitShareRepository(raw);
    std::unique_ptr<VLGitWorkingDirectoryStatus> status;
    VLGitWorkingDirectoryStatus::Options options;
    // A threshold of 0 lets even a repository of two or three files be split among the workers.
    // Callers check wasParallel, since a read on one thread would give the same items and prove
    // nothing about the split.
    options.parallelEntryThreshold = 0;
    options.workerCount = 3;
    options.fromIndexFile = fromIndexFile;
    const int code = VLGitWorkingDirectoryStatus::read(&status, handle, 0x991, options);
    EXPECT_EQ(code, 0) << qrv_description(vl_gitError(code)).toStdString();
    std::vector<VLGitStatusItem> items;
    // After a failed read there is nothing to list, and wasParallel keeps the value the caller
    // gave it. The failure itself is already recorded by the expectation above.
    if (!status)
        return items;
    *wasParallel = status->wasReadInParallel();
    for (size_t index = 0; index < status->count(); ++index) {
        // An entry can yield no item; such entries are left out of the list and not counted as a
        // failure.
        if (const auto item = VLGitStatusItem::withDeltas(repository, status->at(index).headToIndex,
                                                          status->at(index).indexToWorkDir))
            items.push_back(*item);
    }
    return items;
}

}  // namespace

// One work tree holding every kind of change at once, read as the changes list reads it and read
// again split among threads; both must give the same items.
TEST_F(StatusTest, ListsEveryKindOfChangeOnceWithItsStatusOnEachSide)
{
    // A submodule, from a repository of its own.
    const GitFixture library = GitFixture::init(temp.filePath(QStringLiteral("library")));
    // The submodule is cloned from this repository, so there must be a commit in it to check out.
    library.commit(QStringLiteral("library"), {{QStringLiteral("lib.c"), "int lib;\n"}});

    fixture.commit(QStringLiteral("base"),
                   {
                       {QStringLiteral("conflicted.txt"), "base\n"},
                       {QStringLiteral("modified.txt"), "one\n"},
                       {QStringLiteral("deleted.txt"), "gone soon\n"},
                       {QStringLiteral("renamed-before.txt"), "a file long enough to be recognised when renamed\n"},
                       {QStringLiteral("typechange"), "a file that becomes a link\n"},
                       {QStringLiteral("résumé naïve.txt"), "tracked with accents\n"},
                       {QStringLiteral("src/a/deep.txt"), "deep\n"},
                       {QStringLiteral("src/b/other.txt"), "other\n"},
                       {QStringLiteral("src/.gitignore"), "*.log\n"},
                       {QStringLiteral(".gitignore"), "ignored/\n*.tmp\n"},
                   });
    // git by default refuses to clone a submodule over the file transport. The setting is given
    // with -c and so holds for this one command and changes no configuration.
    git({QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"), QStringLiteral("submodule"),
         QStringLiteral("--quiet"), QStringLiteral("add"), QStringLiteral("--"), library.path(),
         QStringLiteral("sub")});
    // Committed so that sub and .gitmodules are no longer staged additions; in the final status
    // sub then shows only the change made inside it.
    git({QStringLiteral("commit"), QStringLiteral("--quiet"), QStringLiteral("-m"), QStringLiteral("submodule")});

    // A conflict with all three entries: both sides changed the file.
    git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("theirs")});
    fixture.commit(QStringLiteral("theirs"), {{QStringLiteral("conflicted.txt"), "theirs\n"}});
    git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("main")});
    // The branch theirs was made after the submodule commit, so the two sides differ in
    // conflicted.txt alone and the merge stops at that one file.
    fixture.commit(QStringLiteral("ours"), {{QStringLiteral("conflicted.txt"), "ours\n"}});
    EXPECT_FALSE(
        fixture.git({QStringLiteral("merge"), QStringLiteral("--quiet"), QStringLiteral("theirs")}, true).ok());

    // The changes from here on come after the merge because git refuses to merge while the index
    // holds staged changes.
    fixture.writeFile(QStringLiteral("modified.txt"), "one\ntwo\n");
    QFile::remove(fixture.filePath(QStringLiteral("deleted.txt")));
    git({QStringLiteral("mv"), QStringLiteral("renamed-before.txt"), QStringLiteral("renamed-after.txt")});
    QFile::remove(fixture.filePath(QStringLiteral("typechange")));
    ASSERT_TRUE(QFile::link(QStringLiteral("modified.txt"), fixture.filePath(QStringLiteral("typechange"))));
    fixture.writeFile(QStringLiteral("résumé naïve.txt"), "tracked with accents, changed\n");
    fixture.writeFile(QStringLiteral("staged-new.txt"), "staged\n");
    git({QStringLiteral("add"), QStringLiteral("--"), QStringLiteral("staged-new.txt")});
    fixture.writeFile(QStringLiteral("folder with space/naïve café.txt"), "untracked\n");
    fixture.writeFile(QStringLiteral("folder with space/inner/second.txt"), "untracked too\n");
    fixture.writeFile(QStringLiteral("src/a/deeper/untracked.txt"), "new below a split folder\n");
    fixture.writeFile(QStringLiteral("src/a/deep.txt"), "deep, changed\n");
    // Renamed in the work tree from one folder to another (parts of different threads).
    ASSERT_TRUE(QFile::rename(fixture.filePath(QStringLiteral("src/b/other.txt")),
                              fixture.filePath(QStringLiteral("src/a/moved.txt"))));
    // None of these three files may appear in the result. The first is ignored by the .gitignore
    // inside src, the other two by the patterns ignored/ and *.tmp of the top one.
    fixture.writeFile(QStringLiteral("src/debug.log"), "ignored by src/.gitignore\n");
    fixture.writeFile(QStringLiteral("ignored/anything.txt"), "ignored\n");
    fixture.writeFile(QStringLiteral("scratch.tmp"), "ignored\n");
    // Changes a tracked file inside the submodule. Its checked-out commit stays the same, yet sub
    // is expected as Changed on the work-tree side.
    GitFixture(fixture.filePath(QStringLiteral("sub"))).writeFile(QStringLiteral("lib.c"), "int lib = 1;\n");

    // The two renames show on different sides. renamed-after.txt was moved with git mv, so its
    // rename is in the index and staged; src/a/moved.txt was moved on disk only, so its rename is
    // in the work tree. The file replaced by a link counts as Changed.
    const std::vector<std::string> expected = {
        "folder with space/inner/second.txt  Unchanged/New",
        "folder with space/naïve café.txt  Unchanged/New",
        "modified.txt  Unchanged/Changed",
        "deleted.txt  Unchanged/Deleted",
        "renamed-after.txt <- renamed-before.txt  Renamed/Unchanged  staged",
        "résumé naïve.txt  Unchanged/Changed",
        "src/a/deep.txt  Unchanged/Changed",
        "src/a/deeper/untracked.txt  Unchanged/New",
        "src/a/moved.txt <- src/b/other.txt  Unchanged/Renamed",
        "staged-new.txt  New/Unchanged  staged",
        "sub  Unchanged/Changed",
        "typechange  Unchanged/Changed",
        "conflicted.txt  Conflicted/Conflicted",
    };
    const std::vector<VLGitStatusItem> items = status();
    auto expectedSorted = expected;
    std::sort(expectedSorted.begin(), expectedSorted.end());
    EXPECT_EQ(sortedLines(items), expectedSorted);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(line(items.back()), "conflicted.txt  Conflicted/Conflicted") << "conflicts come after all other items";
    // The status list itself names this path as a file item too, so the count shows that the
    // conflict item took its place and was not just added.
    EXPECT_EQ(std::count_if(items.begin(), items.end(),
                            [](const VLGitStatusItem &item) { return item.localPath() == "conflicted.txt"; }),
              1);
    for (const VLGitStatusItem &item : items)
        EXPECT_EQ(item.repository(), repository);
    EXPECT_EQ(firstValueOf(connect()->hasUnstagedChanges()), true);

    // The same status read in parts on several threads. The conflicted path is a file item there (the
    // conflict items are added by currentStatus).
    const auto serial = valuesOf(connect()->statusItemsWithRepository(*firstValueOf(connect()->repositoryHandle())));
    // The lines are compared unsorted here, so the parts read by the threads must also be joined
    // in the order in which libgit2 lists them.
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "the index as the program last read it" : "the repository's own index");
        bool wasParallel = false;
        std::vector<VLGitStatusItem> fileItems = parallelStatus(repository, fixture.path(), &wasParallel, cached);
        EXPECT_TRUE(wasParallel) << "the work tree was read on one thread";
        EXPECT_EQ(lines(fileItems), lines(serial)) << "the parallel read differs from libgit2's status list";
    }
}

// The read that has libgit2 diff only what the index's stat data and HEAD's tree say may differ
// must find what a full diff of the index finds, whatever changed and however the index was
// written.
TEST_F(StatusTest, ANarrowedReadFindsWhatAFullReadFinds)
{
    const auto connection = connect();  // sets libgit2 up
    const GitFixture library = GitFixture::init(temp.filePath(QStringLiteral("library")));
    library.commit(QStringLiteral("library"), {{QStringLiteral("lib.c"), "int lib;\n"}});

    // Each case: a repository of its own, its files committed, then changed.
    struct Case {
        const char *name;
        std::function<void(const GitFixture &)> change;
        // Null leaves the index in the version git wrote it in; otherwise the text is handed to
        // git update-index once the change has been made.
        const char *indexVersion;
    };
    auto gitIn = [](const GitFixture &repository, std::initializer_list<const char *> words) {
        repository.git(args(words));
    };
    // Index entries written as they are, with git update-index --index-info.
    auto writeEntries = [](const GitFixture &repository, const QByteArray &lines) {
        EXPECT_TRUE(repository.gitWithInput(args({"update-index", "--index-info"}), lines).ok());
    };
    // Stores the content as an object and returns its id, so an index entry can name it with no
    // file on disk. The newline git prints after the id is trimmed, as it would break the entry
    // line the id is put into.
    auto blob = [](const GitFixture &repository, const QByteArray &content) {
        return repository.gitWithInput(args({"hash-object", "-w", "--stdin"}), content).output.trimmed();
    };
    const std::vector<Case> cases = {
        {"every kind of change in the work tree and the index",
         [&](const GitFixture &repository) {
             repository.writeFile(QStringLiteral("modified.txt"), "one\ntwo\n");
             QFile::remove(repository.filePath(QStringLiteral("deleted.txt")));
             gitIn(repository, {"mv", "renamed-before.txt", "renamed-after.txt"});
             QFile::remove(repository.filePath(QStringLiteral("typechange")));
             QFile::link(QStringLiteral("modified.txt"), repository.filePath(QStringLiteral("typechange")));
             repository.writeFile(QStringLiteral("staged-new.txt"), "staged\n");
             repository.writeFile(QStringLiteral("src/a/deep.txt"), "deep, changed and staged\n");
             gitIn(repository, {"add", "--", "staged-new.txt", "src/a/deep.txt"});
             // Takes the entry out of the index and leaves the file, so the same path is deleted
             // on the index side and untracked in the work tree at once.
             gitIn(repository, {"rm", "--quiet", "--cached", "--", "src/b/kept-on-disk.txt"});
             repository.writeFile(QStringLiteral("intent.txt"), "intent\n");
             gitIn(repository, {"add", "-N", "--", "intent.txt"});
             repository.writeFile(QStringLiteral("folder with space/naïve café.txt"), "untracked\n");
             repository.writeFile(QStringLiteral("folder with space/inner/second.txt"), "untracked too\n");
             repository.writeFile(QStringLiteral("src/a/deeper/untracked.txt"), "new below a tracked folder\n");
             repository.writeFile(QStringLiteral("src/a/beside.txt"), "new beside a tracked file\n");
             QFile::rename(repository.filePath(QStringLiteral("src/b/other.txt")),
                           repository.filePath(QStringLiteral("src/a/moved.txt")));
             repository.writeFile(QStringLiteral("src/debug.log"), "ignored\n");
             repository.writeFile(QStringLiteral("ignored/anything.txt"), "ignored\n");
             // Adds the owner's permission to execute and nothing else: content and size stay as
             // committed, so the change is in the mode alone.
             QFile::setPermissions(repository.filePath(QStringLiteral("script.sh")),
                                   QFile::permissions(repository.filePath(QStringLiteral("script.sh")))
                                       | QFile::ExeOwner);
             GitFixture(repository.filePath(QStringLiteral("sub")))
                 .writeFile(QStringLiteral("lib.c"), "int lib = 1;\n");
             // Enough changed files that the threads diff them in several parts.
             for (int file = 0; file < 150; file += 2)
                 repository.writeFile(QStringLiteral("many/%1.txt").arg(file), "changed\n");
             // The base commit holds numbers 0 to 149. The loop above therefore changes 75 tracked
             // files, the even ones, and this one adds 50 untracked ones.
             for (int file = 150; file < 200; ++file)
                 repository.writeFile(QStringLiteral("many/%1.txt").arg(file), "new\n");
         },
         nullptr},
        {"folders and files that took each other's place",
         [&](const GitFixture &repository) {
             // Covers both directions. src/b held two tracked files and becomes a file itself,
             // while modified.txt was a tracked file and becomes a folder. src/a goes away with
             // nothing in its place.
             QDir(repository.filePath(QStringLiteral("src/b"))).removeRecursively();
             repository.writeFile(QStringLiteral("src/b"), "a file where a folder was\n");
             QFile::remove(repository.filePath(QStringLiteral("modified.txt")));
             repository.writeFile(QStringLiteral("modified.txt/inside.txt"), "a folder where a file was\n");
             QDir(repository.filePath(QStringLiteral("src/a"))).removeRecursively();
         },
         nullptr},
        {"a tracked folder moved away and a link to it left in its place",
         [&](const GitFixture &repository) {
             // The tracked paths below src/b still lead to files, because the link resolves to
             // moved-b. Looking up src/b/other.txt by path alone would find it there, so the read
             // has to notice that src/b itself is no longer a folder.
             QFile::rename(repository.filePath(QStringLiteral("src/b")),
                           repository.filePath(QStringLiteral("moved-b")));
             QFile::link(QStringLiteral("../moved-b"), repository.filePath(QStringLiteral("src/b")));
         },
         nullptr},
        {"changes staged and committed since (a valid cached tree)",
         [&](const GitFixture &repository) {
             // git commit leaves the ids of the written trees in the index. The later add makes
             // those of src/b and the folders above it invalid, while the one of src/a stays
             // valid, so a single index holds both states.
             repository.writeFile(QStringLiteral("src/a/deep.txt"), "committed again\n");
             gitIn(repository, {"commit", "--quiet", "-a", "-m", "again"});
             repository.writeFile(QStringLiteral("src/b/other.txt"), "staged after the commit\n");
             gitIn(repository, {"add", "--", "src/b/other.txt"});
         },
         nullptr},
        {"an index of version 4, its paths compressed",
         [&](const GitFixture &repository) {
             // The index version is set only after this change has run, so the entry added here is
             // rewritten in the compressed form along with the others.
             repository.writeFile(QStringLiteral("src/a/deep.txt"), "changed\n");
             repository.writeFile(QStringLiteral("src/a/new.txt"), "new\n");
             gitIn(repository, {"add", "--", "src/a/new.txt"});
             QFile::remove(repository.filePath(QStringLiteral("résumé naïve.txt")));
         },
         "4"},
        {"conflicts in every combination of stages",
         [&](const GitFixture &repository) {
             // Kept in the order of the stages, so a stage digit minus '1' is the index into the
             // array: '3' gives 2, the blob of their side.
             const QByteArray stageBlobs[] = {blob(repository, "ancestor\n"), blob(repository, "ours\n"),
                                              blob(repository, "theirs\n")};
             QByteArray lines;
             // The path's entry goes first (mode 0), then its stages.
             auto conflict = [&](const char *path, const char *stages) {
                 // A conflicted path must not also have a normal entry. For "src/a/deep.txt" with
                 // stages "13" this removes the committed entry, then adds the ancestor's blob at
                 // stage 1 and theirs at stage 3, and leaves stage 2 out.
                 lines += QByteArray("0 0000000000000000000000000000000000000000\t") + path + '\n';
                 for (const char *stage = stages; *stage; ++stage)
                     lines += "100644 " + stageBlobs[*stage - '1'] + ' ' + *stage + '\t' + path + '\n';
             };
             // The first seven calls go through the seven ways to pick at least one of three
             // stages: 123, 12, 13, 23, 1, 2 and 3. The paths below new/ are in no commit, so they
             // have no entry to remove.
             conflict("modified.txt", "123");
             conflict("deleted.txt", "12");
             conflict("src/a/deep.txt", "13");
             conflict("script.sh", "23");
             conflict("many/10.txt", "1");
             conflict("many/11.txt", "2");
             conflict("many/12.txt", "3");
             conflict("new/both-added.txt", "23");
             conflict("new/theirs-only.txt", "3");
             // A file on our side where their side has a folder.
             conflict("src/b/df", "2");
             conflict("src/b/df/inner.txt", "3");
             // The lines for all these conflicts go to git in one call, which replaces the entries
             // in a single write of the index.
             writeEntries(repository, lines);
             QFile::remove(repository.filePath(QStringLiteral("deleted.txt")));
             repository.writeFile(QStringLiteral("new/both-added.txt"), "<<<<<<< ours\n=======\n>>>>>>> theirs\n");
             repository.writeFile(QStringLiteral("src/b/df"), "ours\n");
             repository.writeFile(QStringLiteral("src/b/df~theirs/inner.txt"), "theirs\n");
             repository.writeFile(QStringLiteral("src/b/other.txt"), "changed beside the conflicts\n");
             repository.writeFile(QStringLiteral("new/untracked.txt"), "untracked beside them\n");
             // Starts at 40 to leave the conflicted files 10 to 12 as they are. The even numbers
             // up to 148 give 55 changed files beside the conflicts.
             for (int file = 40; file < 150; file += 2)
                 repository.writeFile(QStringLiteral("many/%1.txt").arg(file), "changed\n");
         },
         nullptr},
        {"skip-worktree, assume-unchanged and intent-to-add entries",
         [&](const GitFixture &repository) {
             gitIn(repository,
                   {"update-index", "--skip-worktree", "--", "src/b/other.txt", "modified.txt", "deleted.txt",
                    "many/20.txt", "renamed-before.txt"});
             // Under the skip-worktree mark the case has a changed file, three absent ones and,
             // with src/b/other.txt, one left as it was.
             repository.writeFile(QStringLiteral("modified.txt"), "changed under the mark\n");
             QFile::remove(repository.filePath(QStringLiteral("deleted.txt")));
             QFile::remove(repository.filePath(QStringLiteral("many/20.txt")));
             // A new file with the content of a marked file that is absent, and a deleted file like it.
             QFile::remove(repository.filePath(QStringLiteral("renamed-before.txt")));
             // The content is that of renamed-before.txt, which is marked and absent. A rename
             // search that took the marked file for a deleted one would pair the two.
             repository.writeFile(QStringLiteral("copy.txt"), "a file long enough to be recognised when renamed\n");
             QFile::remove(repository.filePath(QStringLiteral("src/b/kept-on-disk.txt")));
             gitIn(repository,
                   {"update-index", "--assume-unchanged", "--", "résumé naïve.txt", "script.sh", "many/30.txt",
                    "typechange"});
             // The new text has the same length as the committed one, so its size does not give
             // the change away. many/30.txt below gets a longer text and covers the other
             // possibility.
             repository.writeFile(QStringLiteral("résumé naïve.txt"), "TRACKED WITH ACCENTS\n");
             QFile::remove(repository.filePath(QStringLiteral("script.sh")));
             repository.writeFile(QStringLiteral("many/30.txt"), "changed under the mark, longer\n");
             QFile::remove(repository.filePath(QStringLiteral("typechange")));
             QFile::link(QStringLiteral("modified.txt"), repository.filePath(QStringLiteral("typechange")));
             // An intent-to-add entry names the empty blob, so an empty file equals its entry in
             // content and only the entry's flag shows that it is new. The others cover a file
             // with content, one that is gone again, and one whose name sorts among many tracked
             // files.
             repository.writeFile(QStringLiteral("intent/empty.txt"), "");
             repository.writeFile(QStringLiteral("intent/full.txt"), "intent\n");
             repository.writeFile(QStringLiteral("intent/gone.txt"), "soon gone\n");
             repository.writeFile(QStringLiteral("many/200.txt"), "new among many\n");
             gitIn(repository,
                   {"add", "-N", "--", "intent/empty.txt", "intent/full.txt", "intent/gone.txt", "many/200.txt"});
             QFile::remove(repository.filePath(QStringLiteral("intent/gone.txt")));
             for (int file = 41; file < 150; file += 2)
                 repository.writeFile(QStringLiteral("many/%1.txt").arg(file), "changed\n");
         },
         nullptr},
        {"a sparse checkout with files outside it brought back",
         [&](const GitFixture &repository) {
             // Leaves the files in many and those at the top level on disk; the files below src
             // are taken away and their entries marked skip-worktree.
             gitIn(repository, {"sparse-checkout", "set", "many"});
             repository.writeFile(QStringLiteral("src/a/deep.txt"), "brought back and changed\n");
             // Brought back with its committed content, unlike deep.txt, which returns changed.
             // new.txt has no index entry at all, so it carries no mark.
             repository.writeFile(QStringLiteral("src/b/other.txt"), "other, long enough to be found when moved\n");
             repository.writeFile(QStringLiteral("src/new.txt"), "new outside the checkout\n");
             repository.writeFile(QStringLiteral("many/5.txt"), "changed inside\n");
         },
         nullptr},
        {"a sparse checkout whose files outside are expected",
         [&](const GitFixture &repository) {
             gitIn(repository, {"sparse-checkout", "set", "many"});
             // With this setting git keeps to the mark even when the marked file is on disk, where
             // otherwise it would treat a present file as tracked. The read has to look at the
             // configuration as well as at the files.
             gitIn(repository, {"config", "sparse.expectFilesOutsideOfPatterns", "true"});
             repository.writeFile(QStringLiteral("src/a/deep.txt"), "brought back and changed\n");
             repository.writeFile(QStringLiteral("many/5.txt"), "changed inside\n");
         },
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name is also its folder's name, so each name must be unique and must not
        // contain a slash.
        const GitFixture repository = GitFixture::init(temp.filePath(QString::fromUtf8(c.name)));
        repository.commit(
            QStringLiteral("base"),
            {
                {QStringLiteral("modified.txt"), "one\n"},
                {QStringLiteral("deleted.txt"), "gone soon\n"},
                {QStringLiteral("renamed-before.txt"), "a file long enough to be recognised when renamed\n"},
                {QStringLiteral("typechange"), "a file that becomes a link\n"},
                {QStringLiteral("résumé naïve.txt"), "tracked with accents\n"},
                {QStringLiteral("script.sh"), "echo hello\n"},
                {QStringLiteral("src/a/deep.txt"), "deep\n"},
                {QStringLiteral("src/a.txt"), "sorts between src/a and src/a/\n"},
                {QStringLiteral("src/b/other.txt"), "other, long enough to be found when moved\n"},
                {QStringLiteral("src/b/kept-on-disk.txt"), "kept\n"},
                {QStringLiteral("src/.gitignore"), "*.log\n"},
                {QStringLiteral(".gitignore"), "ignored/\n"},
            });
        // Gives each file a text of its own, from "file 0" to "file 149", so that no two of them
        // are exact copies which a rename search could pair.
        QMap<QString, QByteArray> many;
        for (int file = 0; file < 150; ++file)
            many.insert(QStringLiteral("many/%1.txt").arg(file), "file " + QByteArray::number(file) + '\n');
        repository.commit(QStringLiteral("many"), many);
        repository.git({QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"), QStringLiteral("submodule"),
                        QStringLiteral("--quiet"), QStringLiteral("add"), QStringLiteral("--"), library.path(),
                        QStringLiteral("sub")});
        gitIn(repository, {"commit", "--quiet", "-m", "submodule"});
        // Runs on a fully committed repository and before libgit2 opens it, so the index is first
        // read in its final form, with the version set below.
        c.change(repository);
        if (c.indexVersion)
            repository.git({QStringLiteral("update-index"), QStringLiteral("--index-version"),
                            QString::fromLatin1(c.indexVersion)});

        git_repository *raw = nullptr;
        ASSERT_EQ(git_repository_open(&raw, QFile::encodeName(repository.path()).constData()), 0)
            << repository.path().toStdString() << ": " << (git_error_last() ? git_error_last()->message : "");
        const VLGitRepositoryHandle handle = vl_gitShareRepository(raw);
        // Makes either read from the same handle. Narrowed uses a threshold of 0 and starts from
        // the index file; full sets the threshold to the largest size_t, which no number of
        // entries exceeds, and uses the repository's own index.
        auto read = [&](bool narrowed, bool *wasNarrowed) {
            VLGitWorkingDirectoryStatus::Options options;
            options.parallelEntryThreshold = narrowed ? 0 : std::numeric_limits<size_t>::max();
            options.workerCount = 3;
            options.fromIndexFile = narrowed;
            // With the refresh on, the first read could write new stat data into the index, and
            // the second would no longer read the same file as the first.
            options.refreshIndex = false;
            std::unique_ptr<VLGitWorkingDirectoryStatus> status;
            EXPECT_EQ(VLGitWorkingDirectoryStatus::read(&status, handle, 0x991, options), 0);
            std::vector<VLGitStatusItem> items;
            // After a failed read the list stays empty and wasNarrowed becomes false, so the
            // comparisons below report it without touching a null status.
            for (size_t index = 0; status && index < status->count(); ++index) {
                if (const auto item = VLGitStatusItem::withDeltas(this->repository, status->at(index).headToIndex,
                                                                  status->at(index).indexToWorkDir))
                    items.push_back(*item);
            }
            *wasNarrowed = status && status->wasNarrowed();
            return lines(items);
        };
        bool wasNarrowed = false;
        const std::vector<std::string> full = read(false, &wasNarrowed);
        EXPECT_FALSE(wasNarrowed);
        EXPECT_FALSE(full.empty());
        // The lists are compared unsorted, so the order counts too. Each call overwrites
        // wasNarrowed, and the check that follows is needed: had this read fallen back to a full
        // one, the lists would agree without showing anything.
        EXPECT_EQ(read(true, &wasNarrowed), full);
        EXPECT_TRUE(wasNarrowed);
    }
}

TEST_F(StatusTest, ConflictItemsTakeTheirPathFromOursElseFromTheirs)
{
    fixture.commit(QStringLiteral("base"),
                   {{QStringLiteral("we-delete.txt"), "base\n"}, {QStringLiteral("they-delete.txt"), "base\n"}});
    git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("theirs")});
    git({QStringLiteral("rm"), QStringLiteral("--quiet"), QStringLiteral("they-delete.txt")});
    fixture.commit(QStringLiteral("theirs"), {{QStringLiteral("we-delete.txt"), "theirs\n"}});
    git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("main")});
    // Now each file is deleted on one side and changed on the other. we-delete.txt has entries for
    // the ancestor and theirs, they-delete.txt for the ancestor and ours, so each lacks the entry
    // of a different side.
    git({QStringLiteral("rm"), QStringLiteral("--quiet"), QStringLiteral("we-delete.txt")});
    fixture.commit(QStringLiteral("ours"), {{QStringLiteral("they-delete.txt"), "ours\n"}});
    EXPECT_FALSE(
        fixture.git({QStringLiteral("merge"), QStringLiteral("--quiet"), QStringLiteral("theirs")}, true).ok());

    const auto index = firstValueOf(connect()->indexHandle());
    ASSERT_TRUE(index.has_value());
    const auto conflicts = valuesOf(connect()->conflictStatusItemsWithIndex(*index));
    EXPECT_EQ(
        sortedLines(conflicts),
        (std::vector<std::string>{"they-delete.txt  Conflicted/Conflicted", "we-delete.txt  Conflicted/Conflicted"}));
    EXPECT_EQ(sortedLines(status()), sortedLines(conflicts)) << "each conflicted path once, as its conflict item";

    // Built directly: our entry missing, their entry missing, both missing.
    const VLGitConflict::Entry theirsOnly{QByteArrayLiteral("path-from-theirs"), VLGitOID(), 0100644, 3, 1};
    const VLGitConflict::Entry oursOnly{QByteArrayLiteral("path-from-ours"), VLGitOID(), 0100644, 2, 1};
    EXPECT_EQ(
        VLGitStatusItem::withConflict(VLGitConflict(std::nullopt, std::nullopt, theirsOnly), repository)->localPath(),
        QStringLiteral("path-from-theirs"));
    // The constructor takes the ancestor, ours and theirs in this order. With both sides present
    // and their paths different, ours decides.
    EXPECT_EQ(VLGitStatusItem::withConflict(VLGitConflict(std::nullopt, oursOnly, theirsOnly), repository)->localPath(),
              QStringLiteral("path-from-ours"));
    // The ancestor's path is the last resort, needed when neither side has an entry. With no entry
    // at all there is no path to show, and no item is made.
    const VLGitConflict::Entry ancestorOnly{QByteArrayLiteral("path-from-ancestor"), VLGitOID(), 0100644, 1, 1};
    EXPECT_EQ(
        VLGitStatusItem::withConflict(VLGitConflict(ancestorOnly, std::nullopt, std::nullopt), repository)->localPath(),
        QStringLiteral("path-from-ancestor"));
    EXPECT_FALSE(
        VLGitStatusItem::withConflict(VLGitConflict(std::nullopt, std::nullopt, std::nullopt), repository).has_value());
}

TEST_F(StatusTest, EveryConflictShapeGitReportsIsOneConflictItem)
{
    // Both changed (UU), both added (AA), deleted by them (UD) or by us (DU), and a file renamed
    // differently on each side: deleted on both (DD), added by us (AU) and by them (UA).
    QByteArray lines;
    // Fifty lines, and unlike the short texts of the other files, so that git recognises both
    // later moves of x.txt as renames.
    for (int line = 1; line <= 50; ++line)
        lines += QByteArray::number(line) + '\n';
    fixture.commit(QStringLiteral("base"),
                   {{QStringLiteral("uu.txt"), "base\n"},
                    {QStringLiteral("ud.txt"), "base ud\n"},
                    {QStringLiteral("du.txt"), "base du\n"},
                    {QStringLiteral("x.txt"), lines}});
    git(args({"checkout", "--quiet", "-b", "theirs"}));
    git(args({"rm", "--quiet", "ud.txt"}));
    // Their side names x.txt b.txt, and ours names it a.txt further down. The merge then leaves
    // x.txt deleted by both (DD), a.txt added by us (AU) and b.txt added by them (UA).
    git(args({"mv", "x.txt", "b.txt"}));
    fixture.commit(QStringLiteral("theirs"),
                   {{QStringLiteral("uu.txt"), "theirs\n"},
                    {QStringLiteral("du.txt"), "theirs\n"},
                    {QStringLiteral("aa.txt"), "theirs\n"}});
    git(args({"checkout", "--quiet", "main"}));
    git(args({"rm", "--quiet", "du.txt"}));
    git(args({"mv", "x.txt", "a.txt"}));
    fixture.commit(QStringLiteral("ours"),
                   {{QStringLiteral("uu.txt"), "ours\n"},
                    {QStringLiteral("ud.txt"), "ours\n"},
                    {QStringLiteral("aa.txt"), "ours\n"}});
    EXPECT_FALSE(fixture.git(args({"merge", "--quiet", "theirs"}), true).ok());

    // git's own list of unmerged paths, with the two-letter shapes.
    std::vector<std::string> fromGit;
    // With -z the records end in a null byte and paths are not quoted. A record is two letters, a
    // space and the path: "UU uu.txt" gives the shape "UU" and, from position 3 on, "uu.txt".
    const QList<QByteArray> records = fixture.git(args({"status", "--porcelain", "-z"})).output.split('\0');
    QStringList shapes;
    for (const QByteArray &record : records) {
        // The split leaves an empty piece after the last null byte. A real record has at least
        // four bytes, as its path cannot be empty.
        if (record.size() < 4)
            continue;
        shapes << QString::fromUtf8(record.left(2));
        fromGit.push_back(record.mid(3).toStdString() + "  Conflicted/Conflicted");
    }
    shapes.sort();
    ASSERT_EQ(shapes, (QStringList{"AA", "AU", "DD", "DU", "UA", "UD", "UU"})) << "the fixture lacks a shape";
    std::sort(fromGit.begin(), fromGit.end());
    // The whole status is compared, so each unmerged path must come exactly once, and nothing else
    // may be listed beside the conflicts.
    EXPECT_EQ(sortedLines(status()), fromGit);
}

TEST_F(StatusTest, FilesOutsideASparseCheckoutAreNotDeleted)
{
    QByteArray lines;
    for (int line = 1; line <= 50; ++line)
        lines += "line " + QByteArray::number(line) + '\n';
    fixture.commit(QStringLiteral("base"),
                   {{QStringLiteral("in/a.txt"), "a\n"},
                    {QStringLiteral("in/like-b.txt"), lines + "and one line more\n"},
                    {QStringLiteral("out/b.txt"), lines},
                    {QStringLiteral("out/deep/c.txt"), "c\n"},
                    {QStringLiteral("top.txt"), "top\n"}});
    // Takes the files below out off the disk and marks their entries. top.txt stays, since files
    // at the top level belong to the checkout, and it is unchanged, so it must not show up below
    // either.
    git(args({"sparse-checkout", "set", "in"}));
    ASSERT_FALSE(QFile::exists(fixture.filePath(QStringLiteral("out/b.txt"))));
    fixture.writeFile(QStringLiteral("in/a.txt"), "a changed\n");
    // A new file with the content of one outside the checkout is new, not that file renamed.
    fixture.writeFile(QStringLiteral("in/copy.txt"), lines);

    // copy.txt equals out/b.txt byte for byte and also comes close to in/like-b.txt, but neither
    // is a deleted file at this point, so there is nothing it could have been renamed from.
    std::vector<std::string> expected = {"in/a.txt  Unchanged/Changed", "in/copy.txt  Unchanged/New"};
    EXPECT_EQ(sortedLines(status()), expected);
    bool wasParallel = false;
    EXPECT_EQ(sortedLines(parallelStatus(repository, fixture.path(), &wasParallel)), expected);
    EXPECT_TRUE(wasParallel);
    EXPECT_EQ(sortedLines(parallelStatus(repository, fixture.path(), &wasParallel, true)), expected);

    // Nor does the file outside take the new file from a deleted file it was renamed from, though
    // it is the closer match.
    QFile::remove(fixture.filePath(QStringLiteral("in/like-b.txt")));
    // Now there is a deleted file to pair with. in/like-b.txt has one line more than copy.txt, so
    // it is a similar file and not an exact one; out/b.txt would win on similarity if it were let
    // into the search.
    expected = {"in/a.txt  Unchanged/Changed", "in/copy.txt <- in/like-b.txt  Unchanged/Renamed"};
    EXPECT_EQ(sortedLines(status()), expected);
    EXPECT_EQ(sortedLines(parallelStatus(repository, fixture.path(), &wasParallel)), expected);
    EXPECT_EQ(sortedLines(parallelStatus(repository, fixture.path(), &wasParallel, true)), expected);
}

TEST_F(StatusTest, APresentFileMarkedSkipWorktreeShowsAsGitShowsIt)
{
    fixture.commit(QStringLiteral("base"),
                   {{QStringLiteral("in/a.txt"), "a\n"},
                    {QStringLiteral("out/b.txt"), "b\n"},
                    {QStringLiteral("top.txt"), "top\n"}});
    git(args({"sparse-checkout", "set", "in"}));
    ASSERT_FALSE(QFile::exists(fixture.filePath(QStringLiteral("out/b.txt"))));
    // A file marked by hand and changed, and one outside the sparse checkout brought back and
    // changed (after the index was last written: git writes the marks of present files cleared).
    git(args({"update-index", "--skip-worktree", "top.txt"}));
    fixture.writeFile(QStringLiteral("top.txt"), "top changed\n");
    fixture.writeFile(QStringLiteral("out/b.txt"), "b changed\n");
    // Read without a sparse checkout, the index file keeps both marks.
    const QString marks = QStringLiteral("S out/b.txt\nS top.txt");
    // With -v git puts an S before the name of an entry marked skip-worktree. The same command
    // runs again after the last case, to show that the reads in between left the marks in the
    // index file.
    const QStringList marksOnDisk = args({"-c", "core.sparseCheckout=false", "ls-files", "-v", "out/b.txt", "top.txt"});
    ASSERT_EQ(fixture.git(marksOnDisk).text(), marks);

    struct Case {
        const char *what;
        // configure is applied before a case's reads and restore after them, each behind the word
        // config. A case that sets something must undo it, or the next one would run with its
        // setting.
        QStringList configure, restore;  // git config arguments
        QString porcelain;               // what git shows
        std::vector<std::string> expected;
    };
    // git sparse-checkout keeps core.sparseCheckout in the configuration of the work tree, which
    // overrides that of the repository. The last case therefore has to change and restore it with
    // --worktree.
    const Case cases[] = {
        {"in a sparse checkout git reads present files as tracked",
         {},
         {},
         QStringLiteral(" M out/b.txt\n M top.txt"),
         {"out/b.txt  Unchanged/Changed", "top.txt  Unchanged/Changed"}},
        {"unless files outside the patterns are expected",
         args({"sparse.expectFilesOutsideOfPatterns", "true"}),
         args({"--unset", "sparse.expectFilesOutsideOfPatterns"}),
         QString(),
         {}},
        {"without a sparse checkout the marks hold",
         args({"--worktree", "core.sparseCheckout", "false"}),
         args({"--worktree", "core.sparseCheckout", "true"}),
         QString(),
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.configure.isEmpty())
            git(QStringList(QStringLiteral("config")) + c.configure);
        // Without its optional lock, so that git does not write the index it read.
        EXPECT_EQ(fixture.git(args({"--no-optional-locks", "status", "--porcelain"})).text(), c.porcelain);
        EXPECT_EQ(sortedLines(status()), c.expected);
        bool wasParallel = false;
        EXPECT_EQ(sortedLines(parallelStatus(repository, fixture.path(), &wasParallel)), c.expected);
        EXPECT_TRUE(wasParallel);
        // The file's own diff shows what the status shows.
        const auto deltas = firstValueOf(
            connect()->fetchDiffForLocalChangesToPath(QByteArray("out/b.txt")).map([](const VLGitDiffHandle &diff) {
                return git_diff_num_deltas(diff.get());
            }));
        // In these cases out/b.txt is listed whenever anything is, so an empty list means no delta
        // for it, and otherwise there must be exactly one.
        EXPECT_EQ(deltas, std::optional<size_t>(c.expected.empty() ? 0 : 1));
        if (!c.restore.isEmpty())
            git(QStringList(QStringLiteral("config")) + c.restore);
    }
    EXPECT_EQ(fixture.git(marksOnDisk).text(), marks) << "reading the status writes no mark";
}

TEST_F(StatusTest, AnIntentToAddFileIsAnUnstagedNewFile)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("tracked.txt"), "tracked\n"}});
    fixture.writeFile(QStringLiteral("intent.txt"), "to be added\n");
    fixture.writeFile(QStringLiteral("empty.txt"), "");
    git(args({"add", "-N", "intent.txt", "empty.txt"}));
    // git prints the A in the second column and leaves the first blank, so the addition is on the
    // work-tree side. That is what "Unchanged/New" without "staged" says below. The empty file
    // must be listed although it does not differ from the empty blob its entry names.
    ASSERT_EQ(fixture.git(args({"status", "--porcelain"})).text(), QStringLiteral(" A empty.txt\n A intent.txt"));

    const std::vector<std::string> expected = {"empty.txt  Unchanged/New", "intent.txt  Unchanged/New"};
    EXPECT_EQ(sortedLines(status()), expected);
    bool wasParallel = false;
    EXPECT_EQ(sortedLines(parallelStatus(repository, fixture.path(), &wasParallel)), expected);
}

TEST_F(StatusTest, ASplitIndexFailsWithAnErrorThatSaysWhatToDo)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("file.txt"), "1\n"}});
    git(args({"update-index", "--split-index"}));
    fixture.writeFile(QStringLiteral("file.txt"), "2\n");
    // Staged while the index is split. The same change has to appear in the status once the split
    // has been undone at the end.
    git(args({"add", "file.txt"}));

    const Error error = errorOf(connect()->currentStatus());
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain);
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("split")))
        << error.localizedDescription().toStdString();
    EXPECT_TRUE(error.userInfo()
                    .value(ErrorLocalizedRecoverySuggestionKey)
                    .toString()
                    .contains(QStringLiteral("git update-index --no-split-index")));
    EXPECT_FALSE(qrv_description(error).contains(QStringLiteral("extension")));

    // Runs the command that the error suggests, and the status can then be read, which shows that
    // the advice works.
    git(args({"update-index", "--no-split-index"}));
    EXPECT_EQ(sortedLines(status()), (std::vector<std::string>{"file.txt  Changed/Unchanged  staged"}));
}

TEST_F(StatusTest, LargeRewrittenFilesAreLeftOutOfTheRewriteSearch)
{
    QByteArray large;
    QByteArray rewritten;
    // Adds lines until large has at least 2 MiB, or 2,097,152 bytes. rewritten gets as many lines,
    // and none in common with large, as the ones start with "line" and the others with "other".
    for (int line = 0; large.size() < 2 * 1024 * 1024; ++line) {
        large += "line " + QByteArray::number(line) + " of the large file\n";
        rewritten += "other " + QByteArray::number(line * 7) + " of the rewritten file\n";
    }
    QByteArray small;
    for (int line = 1; line <= 40; ++line)
        small += "small line " + QByteArray::number(line) + '\n';
    fixture.commit(QStringLiteral("base"),
                   {{QStringLiteral("large.txt"), large},
                    {QStringLiteral("source.txt"), small},
                    {QStringLiteral("target.txt"), "unrelated\ncontent\n"}});
    fixture.writeFile(QStringLiteral("large.txt"), rewritten);
    // A small file rewritten with another's content is still found as that file, renamed.
    QFile::remove(fixture.filePath(QStringLiteral("source.txt")));
    fixture.writeFile(QStringLiteral("target.txt"), small);
    git(args({"add", "large.txt"}));

    const std::vector<std::string> expected = {"large.txt  Changed/Unchanged  staged", "source.txt  Unchanged/Deleted",
                                               "target.txt <- source.txt  Unchanged/Renamed"};
    const std::vector<std::string> items = sortedLines(status());
    EXPECT_EQ(items.size(), 3u);
    EXPECT_EQ(items.at(0), expected.at(0));
}

TEST_F(StatusTest, StagedAndUnstagedStatesOfOneFile)
{
    struct Case {
        const char *what;
        std::function<void(const GitFixture &)> change;
        std::vector<std::string> items;
        // What hasUnstagedChanges is to send. The table has it false for a work tree with only
        // untracked files and true for one whose only change is staged, so go by the rows here and
        // not by the name.
        bool unstaged;
    };
    const std::vector<Case> cases = {
        {"clean", [](const GitFixture &) {}, {}, false},
        {"untracked only",
         [](const GitFixture &f) { f.writeFile(QStringLiteral("new.txt"), "new\n"); },
         {"new.txt  Unchanged/New"},
         false},
        {"files inside an untracked folder, one by one",
         [](const GitFixture &f) {
             // An untracked folder is opened up and its files are listed one by one, at any depth
             // used here; git status by default would show the single line "fresh/" for it.
             f.writeFile(QStringLiteral("fresh/one.txt"), "1\n");
             f.writeFile(QStringLiteral("fresh/deeper/two.txt"), "2\n");
         },
         {"fresh/deeper/two.txt  Unchanged/New", "fresh/one.txt  Unchanged/New"},
         false},
        {"only staged",
         [](const GitFixture &f) {
             f.writeFile(QStringLiteral("tracked.txt"), "changed\n");
             f.git({QStringLiteral("add"), QStringLiteral("--"), QStringLiteral("tracked.txt")});
         },
         {"tracked.txt  Changed/Unchanged  staged"},
         true},
        {"added, then edited",
         [](const GitFixture &f) {
             // Staged with one line and then given a second. Against HEAD the index has a new
             // file, and against the index the work tree has a changed one, so both sides of the
             // item are set.
             f.writeFile(QStringLiteral("added.txt"), "first\n");
             f.git({QStringLiteral("add"), QStringLiteral("--"), QStringLiteral("added.txt")});
             f.writeFile(QStringLiteral("added.txt"), "first\nsecond\n");
         },
         {"added.txt  New/Changed  staged"},
         true},
        {"renamed in the work tree",
         [](const GitFixture &f) {
             QFile::rename(f.filePath(QStringLiteral("tracked.txt")), f.filePath(QStringLiteral("moved.txt")));
         },
         {"moved.txt <- tracked.txt  Unchanged/Renamed"},
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a folder and repository of its own, so no change carries over to the
        // next. The connection is therefore made for this repository and not with the test class's
        // connect, which is bound to the shared one.
        TempDir folder;
        const GitFixture repo = GitFixture::init(folder.filePath(QStringLiteral("repo")));
        repo.commit(QStringLiteral("first"),
                    {{QStringLiteral("tracked.txt"), "a tracked file with some lines\nof text\n"}});
        c.change(repo);
        const auto connection = VLGitConnection::create(repositoryFor(repo));
        EXPECT_EQ(sortedLines(valuesOf(connection->currentStatus()).at(0)), c.items);
        EXPECT_EQ(firstValueOf(connection->hasUnstagedChanges()), c.unstaged);
    }
}

TEST_F(StatusTest, ARepositoryWithoutCommitsListsEveryFileAsNew)
{
    fixture.writeFile(QStringLiteral("first.txt"), "1\n");
    fixture.writeFile(QStringLiteral("second.txt"), "2\n");
    // There is no commit yet, so the index side has no tree to be compared with. Once first.txt is
    // added it counts as New against nothing, and second.txt stays a new file of the work tree.
    EXPECT_EQ(sortedLines(status()),
              (std::vector<std::string>{"first.txt  Unchanged/New", "second.txt  Unchanged/New"}));
    git({QStringLiteral("add"), QStringLiteral("--"), QStringLiteral("first.txt")});
    EXPECT_EQ(sortedLines(status()),
              (std::vector<std::string>{"first.txt  New/Unchanged  staged", "second.txt  Unchanged/New"}));
}

TEST_F(StatusTest, ItemsOfSeparateReadsAreEqualByStatusAndPath)
{
    fixture.commit(QStringLiteral("first"),
                   {{QStringLiteral("file.txt"), "1\n"}, {QStringLiteral("other.txt"), "1\n"}});
    fixture.writeFile(QStringLiteral("file.txt"), "2\n");
    fixture.writeFile(QStringLiteral("other.txt"), "2\n");
    const auto first = status();
    const auto second = status();
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    // Dereferences the result of the search without comparing it with the end, so it may be called
    // only for a path that is in the list. The sizes asserted above and the two changed files make
    // sure of that here.
    const auto find = [](const std::vector<VLGitStatusItem> &items, const char *path) {
        return *std::find_if(items.begin(), items.end(),
                             [path](const VLGitStatusItem &item) { return item.localPath() == path; });
    };
    const VLGitStatusItem a = find(first, "file.txt");
    const VLGitStatusItem b = find(second, "file.txt");
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.hash(), b.hash());
    EXPECT_FALSE(a == find(second, "other.txt"));
    // Pins the formula as well as the agreement of the two items: if the hash were computed in
    // another way, a and b could still match each other, but this line would fail.
    EXPECT_EQ(a.hash(), qHash(QByteArrayLiteral("file.txt")) ^ size_t(0 + 1));

    const QString description = a.description();
    // The address in the description differs from run to run, so only the text before and after it
    // is compared. A file that was not renamed prints (null) as its old path.
    EXPECT_TRUE(description.startsWith(QStringLiteral("<VLGitStatusItem: 0x"))) << description.toStdString();
    EXPECT_TRUE(description.endsWith(QStringLiteral(
        "> localPath: file.txt, oldLocalPath: (null), indexStatus: Unchanged, workingDirectoryStatus: Changed")))
        << description.toStdString();
    EXPECT_EQ(a.fileURL(), QUrl::fromLocalFile(fixture.filePath(QStringLiteral("file.txt"))));
}

TEST(VLGitStatusItem, MapsEveryLibgit2DeltaStatus)
{
    // Copied, ignored, type-changed and conflicted deltas have no status of their own here and
    // count as Changed. No delta, which means nothing differs on that side, counts as Unchanged.
    const std::pair<std::optional<git_delta_t>, VLGitFileStatus> table[] = {
        {GIT_DELTA_UNMODIFIED, VLGitFileStatus::Unchanged}, {GIT_DELTA_ADDED, VLGitFileStatus::New},
        {GIT_DELTA_DELETED, VLGitFileStatus::Deleted},      {GIT_DELTA_MODIFIED, VLGitFileStatus::Changed},
        {GIT_DELTA_RENAMED, VLGitFileStatus::Renamed},      {GIT_DELTA_COPIED, VLGitFileStatus::Changed},
        {GIT_DELTA_IGNORED, VLGitFileStatus::Changed},      {GIT_DELTA_UNTRACKED, VLGitFileStatus::New},
        {GIT_DELTA_TYPECHANGE, VLGitFileStatus::Changed},   {GIT_DELTA_CONFLICTED, VLGitFileStatus::Changed},
        {std::nullopt, VLGitFileStatus::Unchanged},
    };
    // A missing delta has no number to print, so the failure message shows -1 for it.
    for (const auto &[delta, expected] : table)
        EXPECT_EQ(VLGitFileStatusFromDeltaStatus(delta), expected) << "delta status " << (delta ? int(*delta) : -1);
}

TEST_F(StatusTest, TheDiffOfOnePathTakesThePathLiterally)
{
    fixture.commit(QStringLiteral("first"), {{QStringLiteral("a.txt"), "a\n"}, {QStringLiteral("b.txt"), "b\n"}});
    fixture.writeFile(QStringLiteral("a.txt"), "a changed\n");
    fixture.writeFile(QStringLiteral("b.txt"), "b changed\n");
    fixture.writeFile(QStringLiteral("untracked.txt"), "new content\n");

    const auto connection = connect();
    // Gives one string per delta, made of libgit2's number for its status and its new path: 3 is a
    // modified file, 7 an untracked one. A path without changes gives an empty list.
    auto pathsOf = [&connection](const QString &path) {
        return valuesOf(
            connection->fetchDiffForLocalChangesToPath(path).flattenMap([connection](const VLGitDiffHandle &diff) {
                return connection->diffDeltasForDiff(diff).map([](const VLGitDiffDelta &delta) {
                    return QStringLiteral("%1 %2").arg(int(delta.status())).arg(delta.newPath()).toStdString();
                });
            }));
    };
    EXPECT_EQ(pathsOf(QStringLiteral("a.txt")), (std::vector<std::string>{"3 a.txt"}));
    EXPECT_EQ(pathsOf(QStringLiteral("untracked.txt")), (std::vector<std::string>{"7 untracked.txt"}));
    // libgit2 treats the paths given to a diff as patterns unless told otherwise. Taken that way,
    // "*.txt" would match the three changed files here; taken literally, it names a file that does
    // not exist.
    EXPECT_TRUE(pathsOf(QStringLiteral("*.txt")).empty()) << "a pattern matched files";
    EXPECT_TRUE(pathsOf(QStringLiteral("missing.txt")).empty());

    // The untracked file's content is part of the diff.
    const auto lines = valuesOf(
        connection->fetchDiffForLocalChangesToPath(QStringLiteral("untracked.txt"))
            .flattenMap([connection](const VLGitDiffHandle &diff) { return connection->diffDeltasForDiff(diff); })
            .flattenMap([connection](const VLGitDiffDelta &delta) { return connection->diffPatchFromDiffDelta(delta); })
            .map([](const VLGitPatchHandle &patch) { return git_patch_num_lines_in_hunk(patch.get(), 0); }));
    // The file has one line, so its first hunk holds one added line. If the diff left out the
    // content of untracked files, there would be no hunk to count and the call would not return 1.
    EXPECT_EQ(lines, (std::vector<int>{1}));
}

// The changes list reads the status and then the diff of each file on screen, each in an operation
// of its own: the index file is read once for all of them while it is unchanged, and again as soon
// as it changes.
TEST_F(StatusTest, TheStatusAndTheDiffsOfTheFilesOnScreenShareOneReadOfTheIndexFile)
{
    fixture.commit(
        QStringLiteral("first"),
        {{QStringLiteral("a.txt"), "a\n"}, {QStringLiteral("dir/b.txt"), "b\n"}, {QStringLiteral("dir/c.txt"), "c\n"}});
    fixture.writeFile(QStringLiteral("a.txt"), "a changed\n");
    fixture.writeFile(QStringLiteral("dir/b.txt"), "b changed\n");
    fixture.writeFile(QStringLiteral("new.txt"), "new\n");
    // The cache is reached through static functions and can hold what earlier tests left in it.
    // Clearing it makes the first read below a real one; the counter is compared with its value
    // before, so it need not start at zero.
    VLGitIndexCache::clear();
    // Makes a new connection for each call, so the diffs can share an index only through the cache
    // and not through the connection. Gives the first delta as status number and path, or an empty
    // string if there is none.
    auto deltaOf = [this](const QString &path) {
        const auto connection = connect();
        const auto deltas = valuesOf(
            connection->fetchDiffForLocalChangesToPath(path).flattenMap([connection](const VLGitDiffHandle &diff) {
                return connection->diffDeltasForDiff(diff).map([](const VLGitDiffDelta &delta) {
                    return QStringLiteral("%1 %2").arg(int(delta.status())).arg(delta.newPath()).toStdString();
                });
            }));
        return deltas.empty() ? std::string() : deltas.front();
    };

    const size_t readsBefore = VLGitIndexCache::readCount();
    {
        // Without refreshing the index file, which would make the diffs read it again.
        const VLGitRepositoryHandle handle = *firstValueOf(connect()->repositoryHandle());
        std::unique_ptr<VLGitWorkingDirectoryStatus> status;
        VLGitWorkingDirectoryStatus::Options options;
        options.parallelEntryThreshold = 0;
        options.workerCount = 3;
        options.refreshIndex = false;
        options.fromIndexFile = true;
        ASSERT_EQ(VLGitWorkingDirectoryStatus::read(&status, handle, 0x991, options), 0);
        EXPECT_TRUE(status->wasReadInParallel());
        EXPECT_EQ(status->count(), 3u);
    }
    // In these strings 3 is libgit2's number for a modified file, 7 for an untracked one and,
    // further down, 1 for an added one.
    EXPECT_EQ(deltaOf(QStringLiteral("a.txt")), "3 a.txt");
    EXPECT_EQ(deltaOf(QStringLiteral("dir/b.txt")), "3 dir/b.txt");
    EXPECT_EQ(deltaOf(QStringLiteral("new.txt")), "7 new.txt");
    EXPECT_EQ(deltaOf(QStringLiteral("dir")), "3 dir/b.txt") << "a folder's diff holds the entries below it";
    EXPECT_EQ(VLGitIndexCache::readCount() - readsBefore, 1u) << "index file reads for one status and four diffs";

    // Staged by another program: the diffs follow the index file.
    git(args({"add", "new.txt"}));
    // Once staged, the file has an index entry and is compared with HEAD, which lacks it, so it
    // changes from untracked to added. Had the old index been used again, it would still be 7.
    EXPECT_EQ(deltaOf(QStringLiteral("new.txt")), "1 new.txt");
    git(args({"rm", "--cached", "-q", "new.txt"}));
    EXPECT_EQ(deltaOf(QStringLiteral("new.txt")), "7 new.txt");
    // One read for the status and the first four diffs, then one after each of the two git
    // commands that wrote the index: 1 + 1 + 1 = 3.
    EXPECT_EQ(VLGitIndexCache::readCount() - readsBefore, 3u);
}

// A diff is made with only its path's entries of the index, but the attributes git keeps only in
// the index still decide how the file is compared.
TEST_F(StatusTest, TheDiffOfOnePathReadsAttributesTheWorkTreeLacksFromTheIndex)
{
    fixture.commit(QStringLiteral("first"),
                   {{QStringLiteral(".gitattributes"), "*.dat -diff\n"},
                    {QStringLiteral("data/x.dat"), "one\n"},
                    {QStringLiteral("text.txt"), "one\n"}});
    // The attributes file is now gone from disk but still has its index entry, so the rule for
    // *.dat can only come from there.
    QFile::remove(fixture.filePath(QStringLiteral(".gitattributes")));
    fixture.writeFile(QStringLiteral("data/x.dat"), "two\n");
    fixture.writeFile(QStringLiteral("text.txt"), "two\n");
    const auto connection = connect();
    // Counts the patches that come out for a path. A changed file whose attributes rule out a text
    // diff still has its delta, but no patch comes from it.
    auto patchesOf = [&connection](const QString &path) {
        return valuesOf(connection->fetchDiffForLocalChangesToPath(path)
                            .flattenMap([connection](const VLGitDiffHandle &diff) {
                                return connection->diffDeltasForDiff(diff);
                            })
                            .flattenMap([connection](const VLGitDiffDelta &delta) {
                                return connection->diffPatchFromDiffDelta(delta);
                            }))
            .size();
    };
    // The counterpart to the .dat file: changed in the same way but matched by no attribute, it
    // must give a patch. Without it, a helper that never found a patch would satisfy the next
    // line.
    EXPECT_EQ(patchesOf(QStringLiteral("text.txt")), 1u);
    EXPECT_EQ(patchesOf(QStringLiteral("data/x.dat")), 0u) << "a file its attributes call binary got a text diff";
}

TEST_F(StatusTest, AFolderThatIsGoneFailsAsMissingRepository)
{
    fixture.commit(QStringLiteral("first"));
    // Made while the folder still exists, so the errors come from the operations themselves, each
    // of which has to notice that the folder is gone.
    const auto connection = connect();
    ASSERT_TRUE(QDir(fixture.path()).removeRecursively());
    for (const Error &error : {errorOf(connection->currentStatus()), errorOf(connection->hasUnstagedChanges()),
                               errorOf(connection->fetchDiffForLocalChangesToPath(QStringLiteral("x")))}) {
        EXPECT_EQ(error.domain(), VLRepositoryErrorDomain);
        EXPECT_EQ(error.code(), 268);
    }
}

// The stat data the index holds for a path, as git prints it ("ctime: …", "mtime: …", "dev: …", …).
QString statDataInIndex(const GitFixture &fixture, const char *path)
{
    // The first line of git's output is the path. Taking the sections from 1 on drops it and
    // leaves only the stat values.
    return fixture.git(args({"ls-files", "--debug", "--", path})).text().section(u'\n', 1);
}

// Writes the file again with the same content (new stat data, same content), then waits until the
// clock has left the second of that change: a refresh takes only files changed before the status.
void touchWithSameContent(const GitFixture &fixture, const QString &path)
{
    fixture.writeFile(path, fixture.readFile(path));
    struct stat info;
    ASSERT_EQ(lstat(QFile::encodeName(fixture.filePath(path)).constData(), &info), 0);
    // Whole seconds are compared. If the file was written at 5.2 seconds past the minute, the wait
    // ends when the clock reads 6. The ctime counts as well, because a write sets both times and a
    // later one would keep the entry from being refreshed.
    ASSERT_TRUE(waitUntil([&] { return time(nullptr) > std::max(info.st_mtim.tv_sec, info.st_ctim.tv_sec); }, 3));
}

TEST_F(StatusTest, RefreshesStaleStatDataAsGitDoesAndChangesNothingElse)
{
    // Version 4 stores its entries in another layout than version 2, with shortened paths, so new
    // stat data has to be put in the right place in either one.
    for (const char *version : {"2", "4"}) {
        SCOPED_TRACE(version);
        // The version is also the content of dir/other.txt, so the second round commits a changed
        // file.
        fixture.commit(QStringLiteral("files %1").arg(QLatin1String(version)),
                       {{QStringLiteral("file.txt"), "1\n"}, {QStringLiteral("dir/other.txt"), version}});
        git(args({"update-index", "--index-version", version}));
        // Lists mode, object id, stage and path, but no stat data, so it must read the same before
        // and after a refresh.
        const QString entriesBefore = fixture.git(args({"ls-files", "--stage"})).text();
        const QString indexPath = fixture.filePath(QStringLiteral(".git/index"));

        // The index lock is held elsewhere: nothing is written, and nothing waits.
        touchWithSameContent(fixture, QStringLiteral("file.txt"));
        // Taken after the touch, when the index still has the values from before it. The steps
        // below compare with this text to tell whether anything was written.
        const QString stale = statDataInIndex(fixture, "file.txt");
        // git locks the index by creating this file, so its presence stands for another process at
        // work. The status must still give its result, and it must neither replace nor remove a
        // lock it did not make.
        fixture.writeFile(QStringLiteral(".git/index.lock"), "someone else's\n");
        EXPECT_TRUE(status().empty());
        EXPECT_EQ(statDataInIndex(fixture, "file.txt"), stale) << "written under another process's lock";
        EXPECT_EQ(fixture.readFile(QStringLiteral(".git/index.lock")), "someone else's\n");
        QFile::remove(indexPath + QStringLiteral(".lock"));

        // Optional locks switched off, as git's GIT_OPTIONAL_LOCKS=0 does.
        qputenv("GIT_OPTIONAL_LOCKS", "0");
        // The variable is set for this whole process and the git runs it starts, so it is removed
        // again right after the one status it is meant for.
        EXPECT_TRUE(status().empty());
        qunsetenv("GIT_OPTIONAL_LOCKS");
        EXPECT_EQ(statDataInIndex(fixture, "file.txt"), stale) << "written with optional locks off";

        // Otherwise the stat data is refreshed, and only the stat data.
        EXPECT_TRUE(status().empty());
        // Has to come before the git status below, which may refresh the index by itself and would
        // then hide that the program had not done it.
        EXPECT_NE(statDataInIndex(fixture, "file.txt"), stale) << "the stale stat data was kept";
        EXPECT_EQ(fixture.git(args({"ls-files", "--stage"})).text(), entriesBefore);
        EXPECT_EQ(fixture.git(args({"status", "--porcelain"})).text(), QString());
        EXPECT_FALSE(QFile::exists(indexPath + QStringLiteral(".lock")));
        const QString refreshed = statDataInIndex(fixture, "file.txt");
        // An exit code of 0 means git found no file that needs an update. The unchanged stat data
        // on the next line shows that the refresh had left nothing for git to do.
        EXPECT_EQ(fixture.git(args({"update-index", "--refresh"})).exitCode, 0);
        EXPECT_EQ(statDataInIndex(fixture, "file.txt"), refreshed) << "git found more to refresh";

        // The parallel read refreshes too.
        touchWithSameContent(fixture, QStringLiteral("dir/other.txt"));
        // Another file is used than above, whose entry has just been refreshed, so new stat data
        // here can only come from the parallel read.
        const QString staleOther = statDataInIndex(fixture, "dir/other.txt");
        bool wasParallel = false;
        EXPECT_TRUE(parallelStatus(repository, fixture.path(), &wasParallel).empty());
        EXPECT_TRUE(wasParallel);
        EXPECT_NE(statDataInIndex(fixture, "dir/other.txt"), staleOther);
        EXPECT_EQ(fixture.git(args({"ls-files", "--stage"})).text(), entriesBefore);
    }
}

// git leaves the stat data of a file marked assume-unchanged as it is; fresh stat data of a changed
// file would hide its change from git once the mark is taken off.
TEST_F(StatusTest, ARefreshLeavesTheStatDataOfAFileMarkedAssumeUnchanged)
{
    // Both rounds run in the same repository, so each has to leave it as it found it: the mark is
    // taken off and the file is restored at the end.
    for (const bool narrowed : {false, true}) {
        SCOPED_TRACE(narrowed ? "narrowed read" : "full read");
        fixture.commit(QStringLiteral("files"),
                       {{QStringLiteral("file.txt"), "1\n"}, {QStringLiteral("kept.txt"), "kept\n"}});
        git(args({"update-index", "--assume-unchanged", "kept.txt"}));
        // Changed, its size too (a change within the second of its stat data, its size kept, is one
        // git cannot see either); and another file touched, so that the status compares content.
        fixture.writeFile(QStringLiteral("kept.txt"), "kept, and changed\n");
        touchWithSameContent(fixture, QStringLiteral("file.txt"));
        const QString marked = statDataInIndex(fixture, "kept.txt");
        const QString stale = statDataInIndex(fixture, "file.txt");

        bool wasParallel = false;
        // The status is empty although kept.txt has changed, because the mark hides the change.
        // file.txt has only new stat data and the same content, so it is not listed either.
        EXPECT_TRUE((narrowed ? parallelStatus(repository, fixture.path(), &wasParallel, true) : status()).empty());
        // Without this check the next one would mean little: stat data of the marked file also
        // stays the same when no refresh takes place at all.
        EXPECT_NE(statDataInIndex(fixture, "file.txt"), stale) << "no refresh was made";
        EXPECT_EQ(statDataInIndex(fixture, "kept.txt"), marked);

        git(args({"update-index", "--no-assume-unchanged", "kept.txt"}));
        // With the mark gone, git compares the file with the old stat data, sees the difference
        // and reports the change. Had the refresh stored the values of the changed file, git would
        // take it for unmodified.
        EXPECT_EQ(fixture.git(args({"status", "--porcelain"})).text(), QStringLiteral(" M kept.txt"));
        EXPECT_EQ(sortedLines(status()), (std::vector<std::string>{"kept.txt  Unchanged/Changed"}));
        // Brings back the committed content, so the second round starts with kept.txt unchanged.
        git(args({"checkout", "--", "kept.txt"}));
    }
}

TEST_F(StatusTest, ARefreshNeverWritesOverAnIndexThatChangedMeanwhile)
{
    fixture.commit(QStringLiteral("first"), {{QStringLiteral("file.txt"), "1\n"}});
    touchWithSameContent(fixture, QStringLiteral("file.txt"));
    // Run alone, this test is the first libgit2 user of the process.
    vl_initializeLibgit2();
    git_repository *raw = nullptr;
    ASSERT_EQ(git_repository_open(&raw, QFile::encodeName(fixture.path()).constData()), 0);
    const VLGitRepositoryHandle handle = vl_gitShareRepository(raw);
    git_index *index = nullptr;
    ASSERT_EQ(git_repository_index(&index, raw), 0);
    VLGitOwned<git_index> ownedIndex(index);
    // Copied by value, so it keeps the checksum of the index as it was read. The write below gets
    // it to compare with the index file on disk, which has changed by then.
    git_oid readChecksum = *git_index_checksum(index);

    // Another process changes the index after the status read it.
    fixture.writeFile(QStringLiteral("added.txt"), "new\n");
    git(args({"add", "added.txt"}));
    const QByteArray changed = fixture.readFile(QStringLiteral(".git/index"));
    VLGitIndexRefresh::Update update;
    update.path = "file.txt";
    // The update carries the file's real and current stat data, so nothing in it speaks against
    // the write. Only the checksum that no longer matches does.
    ASSERT_EQ(lstat(QFile::encodeName(fixture.filePath(QStringLiteral("file.txt"))).constData(), &update.info), 0);
    EXPECT_FALSE(VLGitIndexRefresh::write(
        QFile::encodeName(fixture.filePath(QStringLiteral(".git/index"))).toStdString(), readChecksum, {update}));
    EXPECT_EQ(fixture.readFile(QStringLiteral(".git/index")), changed);
    // The refused write must not leave its lock behind, or git and later refreshes would find the
    // index locked.
    EXPECT_FALSE(QFile::exists(fixture.filePath(QStringLiteral(".git/index.lock"))));
}

TEST_F(StatusTest, ASubmoduleCountsAsChangedOnlyWhenItsCommitMovedOrItHasChangesInside)
{
    const GitFixture library = GitFixture::init(temp.filePath(QStringLiteral("library")));
    library.commit(QStringLiteral("library"), {{QStringLiteral("lib.c"), "int lib;\n"}});
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("file.txt"), "file\n"}});
    git({QStringLiteral("-c"), QStringLiteral("protocol.file.allow=always"), QStringLiteral("submodule"),
         QStringLiteral("--quiet"), QStringLiteral("add"), QStringLiteral("--"), library.path(),
         QStringLiteral("sub")});
    git({QStringLiteral("commit"), QStringLiteral("--quiet"), QStringLiteral("-m"), QStringLiteral("submodule")});
    // The base for the steps below: the submodule has the commit recorded in the index and no
    // changes inside, so any later item comes from the step before it.
    EXPECT_EQ(lines(status()), std::vector<std::string>()) << "a clean submodule is no change";

    GitFixture sub(fixture.filePath(QStringLiteral("sub")));
    // Commits inside the submodule, which moves its HEAD. The index of the outer repository still
    // names the old commit, so the difference is on the work-tree side.
    sub.commit(QStringLiteral("moved"), {{QStringLiteral("lib.c"), "int lib = 2;\n"}});
    EXPECT_EQ(lines(status()), std::vector<std::string>({"sub  Unchanged/Changed"})) << "its checked-out commit moved";

    // Records the submodule's new commit in the outer index. The work tree now agrees with the
    // index, and the index differs from HEAD, so the change moves to the other side.
    git({QStringLiteral("add"), QStringLiteral("--"), QStringLiteral("sub")});
    EXPECT_EQ(lines(status()), std::vector<std::string>({"sub  Changed/Unchanged  staged"}))
        << "the new commit is staged";

    // An untracked file inside does not move the submodule's commit, but it makes the work-tree
    // side count as changed again. The staged commit stays, so both sides are set.
    sub.writeFile(QStringLiteral("scratch.txt"), "untracked inside\n");
    EXPECT_EQ(lines(status()), std::vector<std::string>({"sub  Changed/Changed  staged"}))
        << "and it has an untracked file inside";
}
