/*
 * Switches, detaches and deletes branches in a real repository and checks that uncommitted work is
 * never lost or left on the wrong branch. A switch normally stashes the work, records the stash
 * under the branch being left, checks out the target and restores the target's own recorded stash.
 * The tests drive this through the fixture's exclusive(), which swaps the submodule update for a
 * counter, and then compare git's status, stash list and files with what they expect. The setting
 * that turns stashing off is shared by the whole process, so it is cleared after each test.
 */
#include "GitEngine/VLExclusiveGitConnection.h"

#include "GitEngine/VLRepositoryErrors.h"
#include "LocalWritesTestSupport.h"
#include "StandardErrorCapture.h"
#include "UserDefaults.h"

#include <QFileInfo>

#include <atomic>

namespace {

// With no value stored, switches stash automatically; a stored false turns that off.
const QString magicStashingKey = QStringLiteral("VantrelAppDelegateUseMagicStashingKey");

// temp is declared first because the home folders and both repositories are placed inside it, and
// members are built in declaration order. The trash that the tests inspect belongs to these
// temporary home folders.
class CheckoutTest : public ::testing::Test {
protected:
    TempDir temp;
    ScopedHomeFolders homes{temp};
    GitFixture origin = GitFixture::init(temp.filePath(QStringLiteral("origin.git")), true);
    GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("repo")));
    VLRepositoryPtr repository;
    // How often the connections were asked to update the submodules.
    std::shared_ptr<std::atomic<int>> submoduleUpdates = std::make_shared<std::atomic<int>>(0);

    // A stash is stored as commits, which need an author, so the name and email are set in the
    // repository's own configuration. After this, main is checked out and feature points at the
    // same commit.
    void SetUp() override
    {
        fixture.git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Test User")});
        fixture.git({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("user@example.com")});
        fixture.commit(QStringLiteral("first"), {{QStringLiteral("file.txt"), "main\n"}});
        fixture.git({QStringLiteral("branch"), QStringLiteral("feature")});
        repository = repositoryFor(fixture);
    }
    // The defaults outlive the fixture, so a value left here would change how later tests switch
    // branches.
    void TearDown() override { UserDefaults::standardUserDefaults()->removeObjectForKey(magicStashingKey); }

    // The connection of an exclusive operation, with the submodule updates counted.
    template <class Block>
    auto exclusive(Block block)
    {
        // A local copy of the pointer is captured instead of the fixture, so the callback does not
        // depend on the fixture's lifetime.
        const auto updates = submoduleUpdates;
        return exclusively(repository, [updates, block](const VLExclusiveGitConnectionPtr &connection) {
            // The updater is replaced before the block runs, so a checkout requested by the block
            // already uses it. It counts the request and returns an empty signal, which completes
            // at once without touching any submodule.
            connection->setSubmoduleUpdater(
                [updates](const VLExclusiveGitConnectionPtr &, const std::vector<VLGitSubmoduleHandle> &) {
                    ++*updates;
                    return rx::Signal<rx::Unit>::empty();
                });
            return block(connection);
        });
    }

    // Without a remote name this looks for a local branch; with one, such as topic and origin, it
    // finds refs/remotes/origin/topic.
    std::optional<VLGitBranch> branchNamed(const QString &name, const QString &remoteName = QString())
    {
        return firstValueOf(exclusive([name, remoteName](const VLExclusiveGitConnectionPtr &connection) {
            return connection->branchWithName(name, remoteName);
        }));
    }

    // The branch is looked up in one exclusive operation and checked out in a second. The ASSERT
    // ends only this helper, so after a missing branch the calling test still runs on.
    void switchTo(const QString &name, bool leavingChanges = false)
    {
        const auto branch = branchNamed(name);
        ASSERT_TRUE(branch) << name.toStdString();
        valuesOf(exclusive([branch, leavingChanges](const VLExclusiveGitConnectionPtr &connection) {
            return connection->checkoutBranch(*branch, leavingChanges);
        }));
    }

    QString recordedStash(const QString &branchName)
    {
        return firstValueOf(exclusive([branchName](const VLExclusiveGitConnectionPtr &connection) {
                   return connection->stashSHAForBranchNamed(branchName);
               }))
            .value_or(QString());
    }

    // Untracked files are listed one by one instead of being folded into their folder, so the
    // expected text can name them. Ignored files do not appear. In " M" the leading space means
    // the change is not staged.
    QString status() const
    {
        return fixture
            .git({QStringLiteral("status"), QStringLiteral("--porcelain"), QStringLiteral("--untracked-files=all")})
            .text();
    }
    // The branch of a reference as libgit2 reads it, whatever its name.
    std::optional<VLGitBranch> branchOfReference(const QString &referenceName) const
    {
        // libgit2 must be initialised before any other call to it.
        vl_initializeLibgit2();
        git_repository *opened = nullptr;
        if (git_repository_open(&opened, QFile::encodeName(fixture.path()).constData()) < 0)
            return std::nullopt;
        const VLGitOwned<git_repository> owned(opened);
        git_reference *reference = nullptr;
        if (git_reference_lookup(&reference, opened, referenceName.toUtf8().constData()) < 0)
            return std::nullopt;
        // Locals are destroyed in reverse order, so the reference is freed before the repository
        // it belongs to. The branch is built while both are still open.
        const VLGitOwned<git_reference> ownedReference(reference);
        return VLGitBranch::fromReference(reference, opened);
    }
    // Gives one message per line, newest stash first, and empty text when there is no stash.
    QString stashMessages() const
    {
        return fixture.git({QStringLiteral("stash"), QStringLiteral("list"), QStringLiteral("--format=%gs")}).text();
    }
};

}  // namespace

// ---- The automatic stash

TEST_F(CheckoutTest, ChangesStayWithTheBranchTheyWereMadeOn)
{
    // One tracked and one untracked change, so the stash has to include untracked files for
    // feature to come up clean.
    fixture.writeFile(QStringLiteral("file.txt"), "main's work\n");
    fixture.writeFile(QStringLiteral("main-notes.txt"), "untracked on main\n");

    switchTo(QStringLiteral("feature"));
    EXPECT_EQ(fixture.currentBranch(), QStringLiteral("feature"));
    EXPECT_EQ(status(), QString()) << "feature is checked out clean";
    EXPECT_EQ(stashMessages(), QStringLiteral("Vantrel: stashing before switching to feature"));
    // The message names the branch being switched to, but the record is kept under the branch
    // being left, because that is the one whose return should bring the work back.
    const QString mainStash = recordedStash(QStringLiteral("main"));
    EXPECT_EQ(mainStash, fixture.git({QStringLiteral("rev-parse"), QStringLiteral("stash@{0}")}).text())
        << "recorded under the branch left";
    EXPECT_EQ(*submoduleUpdates, 1) << "submodules follow a switch";

    fixture.writeFile(QStringLiteral("file.txt"), "feature's work\n");
    // Leaving feature makes a new stash at stash@{0} and pushes main's down to stash@{1}.
    // Restoring main's work therefore has to go by the recorded SHA; popping the newest stash
    // would bring back feature's work instead.
    switchTo(QStringLiteral("main"));
    EXPECT_EQ(fixture.currentBranch(), QStringLiteral("main"));
    EXPECT_EQ(fixture.readFile(QStringLiteral("file.txt")), QByteArray("main's work\n"));
    EXPECT_EQ(status(), QStringLiteral(" M file.txt\n?? main-notes.txt")) << "main's changes are back, unstaged";
    EXPECT_EQ(recordedStash(QStringLiteral("main")), QString()) << "the record goes with the pop";
    EXPECT_FALSE(recordedStash(QStringLiteral("feature")).isEmpty());
    // Just one message is left: main's stash was popped and feature's is waiting.
    EXPECT_EQ(stashMessages(), QStringLiteral("Vantrel: stashing before switching to main"));

    switchTo(QStringLiteral("feature"));
    EXPECT_EQ(fixture.readFile(QStringLiteral("file.txt")), QByteArray("feature's work\n"));
    EXPECT_FALSE(QFileInfo::exists(fixture.filePath(QStringLiteral("main-notes.txt"))));
    EXPECT_EQ(recordedStash(QStringLiteral("feature")), QString());
    // Leaving main a second time stashed its restored changes again, so main has a new record
    // while feature's has been used up.
    EXPECT_EQ(recordedStash(QStringLiteral("main")).isEmpty(), false);
}

TEST_F(CheckoutTest, LeavingChangesMakesNoStashButStillRestoresTheTargetsOwn)
{
    fixture.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("feature")});
    fixture.writeFile(QStringLiteral("feature-only.txt"), "feature's stash\n");
    // A plain git stash skips untracked files, so the new file is staged first to get it into the
    // stash.
    fixture.git({QStringLiteral("add"), QStringLiteral("-A")});
    fixture.git({QStringLiteral("stash"), QStringLiteral("-q")});
    const QString featureStash = fixture.git({QStringLiteral("rev-parse"), QStringLiteral("stash@{0}")}).text();
    // The stash was made by git directly, so its record has to be stored by hand before a switch
    // can find it.
    valuesOf(exclusive([featureStash](const VLExclusiveGitConnectionPtr &connection) {
        return connection->storeStashSHA(featureStash, QStringLiteral("feature"));
    }));
    fixture.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});

    fixture.writeFile(QStringLiteral("carried.txt"), "comes along\n");
    switchTo(QStringLiteral("feature"), true);
    EXPECT_EQ(fixture.currentBranch(), QStringLiteral("feature"));
    // Both files are shown as untracked, so the restored one came back unstaged although it was
    // staged when stashed.
    EXPECT_EQ(status(), QStringLiteral("?? carried.txt\n?? feature-only.txt"))
        << "the changes came along and feature's own came back";
    EXPECT_EQ(stashMessages(), QString()) << "no stash made, feature's popped";
    EXPECT_EQ(recordedStash(QStringLiteral("main")), QString());
    EXPECT_EQ(*submoduleUpdates, 0) << "no submodule update when leaving changes";
}

TEST_F(CheckoutTest, WithTheAutomaticStashTurnedOffChangesComeAlong)
{
    // switchTo still passes false for leavingChanges, so it is the setting alone that prevents the
    // stash here.
    UserDefaults::standardUserDefaults()->setObject(false, magicStashingKey);
    fixture.writeFile(QStringLiteral("carried.txt"), "comes along\n");
    switchTo(QStringLiteral("feature"));
    EXPECT_EQ(fixture.currentBranch(), QStringLiteral("feature"));
    EXPECT_EQ(status(), QStringLiteral("?? carried.txt"));
    EXPECT_EQ(stashMessages(), QString());
}

TEST_F(CheckoutTest, ARecordWhoseStashWasDroppedStaysAndTheSwitchSucceeds)
{
    fixture.writeFile(QStringLiteral("file.txt"), "main's work\n");
    switchTo(QStringLiteral("feature"));
    const QString recorded = recordedStash(QStringLiteral("main"));
    ASSERT_FALSE(recorded.isEmpty());
    // Dropping the stash behind the connection's back leaves a record that matches no entry in the
    // stash list.
    fixture.git({QStringLiteral("stash"), QStringLiteral("drop"), QStringLiteral("-q")});

    switchTo(QStringLiteral("main"));
    EXPECT_EQ(fixture.currentBranch(), QStringLiteral("main"));
    // Nothing could be restored, so main comes up with its committed content. The failed restore
    // does not fail the switch, and the record keeps its old value.
    EXPECT_EQ(status(), QString());
    EXPECT_EQ(recordedStash(QStringLiteral("main")), recorded) << "tried again at the next checkout";
}

TEST_F(CheckoutTest, SwitchingToTheCheckedOutBranchMakesNoStash)
{
    // Both branches of the decision would leave main checked out, so the empty stash list is what
    // shows that no stash was made and popped on the way.
    fixture.writeFile(QStringLiteral("file.txt"), "work\n");
    switchTo(QStringLiteral("main"));
    EXPECT_EQ(stashMessages(), QString());
    EXPECT_EQ(status(), QStringLiteral(" M file.txt"));
}

TEST_F(CheckoutTest, ASwitchWithNoRecordForTheBranchSaysNothing)
{
    // Standard error is captured only around the switch and restored before the checks, so that
    // the capture does not swallow their failure messages.
    StandardErrorCapture log;
    switchTo(QStringLiteral("feature"));
    log.restore();
    EXPECT_EQ(fixture.currentBranch(), QStringLiteral("feature"));
    EXPECT_FALSE(log.text().contains(QStringLiteral("Error popping stash"))) << log.text().toStdString();
}

TEST_F(CheckoutTest, ASwitchThatFailsLeavesTheChangesInTheWorkTree)
{
    // A branch whose tree is missing from the object database.
    fixture.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("broken")});
    // The extra file gives this commit a tree that main does not share; otherwise deleting the
    // tree would damage main as well.
    fixture.commit(QStringLiteral("broken"), {{QStringLiteral("only-on-broken.txt"), "a tree of its own\n"}});
    const QString tree = fixture.git({QStringLiteral("rev-parse"), QStringLiteral("broken^{tree}")}).text();
    fixture.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
    // git stores a loose object in a folder named by the first two digits of its hash, in a file
    // named by the rest: ab12… is objects/ab/12…. The removal is asserted because the switch would
    // succeed with the tree still in place.
    ASSERT_TRUE(QFile::remove(fixture.filePath(QStringLiteral(".git/objects/%1/%2").arg(tree.left(2), tree.mid(2)))));
    // A branch git would read as an option; git itself never makes one, but a reference can be.
    fixture.git({QStringLiteral("update-ref"), QStringLiteral("refs/heads/-f"), QStringLiteral("HEAD")});

    struct Case {
        const char *name;
        QString reference;
    };
    const Case cases[] = {{"a branch whose tree is missing", QStringLiteral("refs/heads/broken")},
                          {"a name that git reads as an option", QStringLiteral("refs/heads/-f")}};
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The work is written again for each case, so the second starts from the same state even
        // if the first one spoiled it.
        fixture.writeFile(QStringLiteral("file.txt"), "hours of work\n");
        fixture.writeFile(QStringLiteral("new.txt"), "new work\n");
        const QString before = status();
        const auto branch = branchOfReference(testCase.reference);
        ASSERT_TRUE(branch);

        const Error error = errorOf(exclusive([branch](const VLExclusiveGitConnectionPtr &connection) {
            return connection->checkoutBranch(*branch, false);
        }));
        EXPECT_FALSE(error.isNull());
        // The state is compared in full because a failed switch could lose work in several ways: a
        // changed HEAD, missing files, a stash nobody pops, or a record that a later checkout
        // would act on.
        EXPECT_EQ(fixture.currentBranch(), QStringLiteral("main"));
        EXPECT_EQ(status(), before) << "the changes are where they were";
        EXPECT_EQ(fixture.readFile(QStringLiteral("file.txt")), QByteArray("hours of work\n"));
        EXPECT_EQ(stashMessages(), QString()) << "nothing is left in a stash";
        EXPECT_EQ(recordedStash(QStringLiteral("main")), QString());
    }
}

TEST_F(CheckoutTest, IgnoredFilesThatASwitchReplacesGoToTheTrashFirst)
{
    // "main" ignores them; "templates" tracks a local.env and files where main has build folders.
    fixture.commit(QStringLiteral("ignore"), {{QStringLiteral(".gitignore"), "local.env\nsame.env\nbuild\nout\n"}});
    fixture.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("templates")});
    fixture.writeFile(QStringLiteral("local.env"), "TOKEN=template\n");
    fixture.writeFile(QStringLiteral("same.env"), "identical\n");
    fixture.writeFile(QStringLiteral("build"), "a file on this branch\n");
    fixture.writeFile(QStringLiteral("gen/out"), "a deeper file on this branch\n");
    // The ignore file is tracked on this branch too, so git refuses to add these paths without -f.
    fixture.git({QStringLiteral("add"), QStringLiteral("-f"), QStringLiteral("--"), QStringLiteral("local.env"),
                 QStringLiteral("same.env"), QStringLiteral("build"), QStringLiteral("gen/out")});
    fixture.git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("templates")});
    // Going back to main removes the files tracked by templates, which frees the names build and
    // gen/out for the folders created next.
    fixture.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});

    // local.env differs from the branch's version, and the two folders stand where the branch has
    // files, so their contents would be lost. same.env is identical, so replacing it loses nothing
    // and no copy is expected. unrelated.log matches no ignore pattern and must not reach the
    // trash.
    fixture.writeFile(QStringLiteral("local.env"), "TOKEN=my own secret\n");
    fixture.writeFile(QStringLiteral("same.env"), "identical\n");
    fixture.writeFile(QStringLiteral("build/out.o"), "hours of compiling\n");
    fixture.writeFile(QStringLiteral("gen/out/parser.c"), "generated\n");
    fixture.writeFile(QStringLiteral("unrelated.log"), "not touched by the switch\n");

    switchTo(QStringLiteral("templates"));
    EXPECT_EQ(fixture.currentBranch(), QStringLiteral("templates"));
    EXPECT_EQ(fixture.readFile(QStringLiteral("local.env")), QByteArray("TOKEN=template\n"));
    // The trashed copies are compared by their original absolute path and their content, so the
    // expected keys start with the repository's absolute folder.
    const QByteArray root = QFile::encodeName(QFileInfo(fixture.path()).absoluteFilePath()) + '/';
    const QMap<QByteArray, QByteArray> expected{{root + "local.env", "TOKEN=my own secret\n"},
                                                {root + "build/out.o", "hours of compiling\n"},
                                                {root + "gen/out/parser.c", "generated\n"}};
    EXPECT_EQ(trashedFiles(homes.trashPath()), expected)
        << "a copy of each file the switch replaced, and only of those";

    // Back on main the branch's files are gone again; the copies stay.
    switchTo(QStringLiteral("main"));
    EXPECT_FALSE(QFileInfo::exists(fixture.filePath(QStringLiteral("local.env"))));
    EXPECT_EQ(trashedFiles(homes.trashPath()), expected);
}

// ---- Checking out

TEST_F(CheckoutTest, ABranchNamedLikeAFileNeverOverwritesTheFile)
{
    // The file is committed and then changed, so a checkout that took the name for a path would
    // show itself by bringing the committed text back.
    fixture.commit(QStringLiteral("notes"), {{QStringLiteral("notes"), "committed notes\n"}});
    fixture.writeFile(QStringLiteral("notes"), "unsaved notes\n");

    // No branch of that name: git must not take the name for a path and check the file out.
    errorOf(exclusive([](const VLExclusiveGitConnectionPtr &connection) {
        return connection->checkoutTreeish(QStringLiteral("notes"));
    }));
    EXPECT_EQ(fixture.readFile(QStringLiteral("notes")), QByteArray("unsaved notes\n"));

    // With the branch, the branch is checked out and the file keeps its changes.
    fixture.git({QStringLiteral("branch"), QStringLiteral("notes")});
    valuesOf(exclusive([](const VLExclusiveGitConnectionPtr &connection) {
        return connection->checkoutTreeish(QStringLiteral("notes"));
    }));
    EXPECT_EQ(fixture.currentBranch(), QStringLiteral("notes"));
    EXPECT_EQ(fixture.readFile(QStringLiteral("notes")), QByteArray("unsaved notes\n"));

    // A name that git would read as an option is refused before git runs.
    errorOf(exclusive([](const VLExclusiveGitConnectionPtr &connection) {
        return connection->checkoutTreeish(QStringLiteral("-f"));
    }));
    EXPECT_EQ(fixture.readFile(QStringLiteral("notes")), QByteArray("unsaved notes\n"));
}

TEST_F(CheckoutTest, ACheckoutSendsHEADThenTheWorkingDirectoryAlsoWhenItFails)
{
    // One target exists and the other does not, and the same two updates are expected in the same
    // order for both.
    for (const QString &target : {QStringLiteral("feature"), QStringLiteral("no-such-branch")}) {
        UpdateLog updates;
        // The wait accepts success as well as failure, so one call serves both targets. It also
        // makes capturing the log by reference possible, because the operation has ended before
        // the log goes out of scope.
        exclusive([&updates, target](const VLExclusiveGitConnectionPtr &connection) {
            updates.follow(connection);
            return connection->checkoutTreeish(target);
        }).waitUntilCompleted();
        EXPECT_EQ(
            updates.kinds(),
            (std::vector<VLGitConnectionUpdate>{VLGitConnectionUpdate::HEAD, VLGitConnectionUpdate::WorkingDirectory}))
            << target.toStdString();
    }
}

TEST_F(CheckoutTest, ARemoteBranchGetsATrackingBranchOrUsesTheOneThatExists)
{
    fixture.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), origin.path()});
    fixture.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main"),
                 QStringLiteral("feature")});
    // topic is pushed and then deleted locally, which leaves it only as origin/topic. The deletion
    // needs -D because its commit is not merged into main.
    fixture.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("topic")});
    fixture.commit(QStringLiteral("topic"), {{QStringLiteral("topic.txt"), "topic\n"}});
    fixture.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("topic")});
    fixture.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
    fixture.git({QStringLiteral("branch"), QStringLiteral("-D"), QStringLiteral("topic")});

    const auto remoteTopic = branchNamed(QStringLiteral("topic"), QStringLiteral("origin"));
    ASSERT_TRUE(remoteTopic);
    EXPECT_EQ(remoteTopic->referenceName(), QStringLiteral("refs/remotes/origin/topic"));
    valuesOf(exclusive([remoteTopic](const VLExclusiveGitConnectionPtr &connection) {
        return connection->checkoutBranch(*remoteTopic, false);
    }));
    // Checking out a remote branch directly would detach HEAD, so a current branch called topic
    // shows that a local branch was created for it.
    EXPECT_EQ(fixture.currentBranch(), QStringLiteral("topic"));
    EXPECT_EQ(
        fixture.git({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("topic@{upstream}")})
            .text(),
        QStringLiteral("origin/topic"));

    // "feature" exists locally without an upstream: it is checked out as it is.
    fixture.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
    // feature was pushed as well, so origin/feature exists and could have been set as the
    // upstream. The existing local branch must be used without that change.
    valuesOf(exclusive([](const VLExclusiveGitConnectionPtr &connection) {
        return connection->checkoutBranchNamed(QStringLiteral("feature"), QStringLiteral("origin"),
                                               QStringLiteral("feature"), false);
    }));
    EXPECT_EQ(fixture.currentBranch(), QStringLiteral("feature"));
    EXPECT_FALSE(
        fixture
            .git({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("feature@{upstream}")},
                 true)
            .ok())
        << "its upstream is unchanged";
}

TEST_F(CheckoutTest, DetachingLeavesNothingToRestore)
{
    // A second commit is needed so that HEAD~1 exists and differs from the tip of main.
    fixture.commit(QStringLiteral("second"), {{QStringLiteral("file.txt"), "second\n"}});
    const QString first = fixture.git({QStringLiteral("rev-parse"), QStringLiteral("HEAD~1")}).text();
    valuesOf(exclusive([first](const VLExclusiveGitConnectionPtr &connection) {
        // The lookup and the detach are chained inside one block, so both run in the same
        // exclusive operation. The inner lambda keeps its own reference to the connection until
        // the commit arrives.
        return connection->commitFromSHA(first).flattenMap(
            [connection](const VLGitCommitHandle &commit) { return connection->detachToCommit(commit); });
    }));
    // git prints the word HEAD instead of a branch name when HEAD is detached.
    EXPECT_EQ(fixture.git({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")}).text(),
              QStringLiteral("HEAD"));
    EXPECT_EQ(fixture.head(), first);
    // With HEAD detached there is no current branch to find a record for, so the restore has to
    // finish without changing any file.
    valuesOf(
        exclusive([](const VLExclusiveGitConnectionPtr &connection) { return connection->restoreStashedChanges(); }));
    EXPECT_EQ(status(), QString());
}

// ---- Deleting branches

TEST_F(CheckoutTest, DeletesMergedAndUnmergedBranchesAndForgetsTheirStash)
{
    // This branch gets a commit that main lacks, which git refuses to delete without force, while
    // feature is at main's commit and counts as merged.
    fixture.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("unmerged")});
    fixture.commit(QStringLiteral("only here"), {{QStringLiteral("unmerged.txt"), "x\n"}});
    fixture.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});

    for (const QString &name : {QStringLiteral("feature"), QStringLiteral("unmerged")}) {
        const auto branch = branchNamed(name);
        ASSERT_TRUE(branch);
        // The SHA belongs to no stash; it is there only so that the deletion has a record to
        // forget.
        valuesOf(exclusive([name](const VLExclusiveGitConnectionPtr &connection) {
            return connection->storeStashSHA(QStringLiteral("0123456789012345678901234567890123456789"), name);
        }));
        UpdateLog updates;
        valuesOf(exclusive([&updates, branch](const VLExclusiveGitConnectionPtr &connection) {
            updates.follow(connection);
            return connection->deleteBranch(*branch);
        }));
        // The full reference name is checked so that a tag or remote branch with the same short
        // name could not be mistaken for the deleted branch.
        EXPECT_FALSE(fixture
                         .git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                               QStringLiteral("refs/heads/") + name},
                              true)
                         .ok())
            << name.toStdString();
        EXPECT_EQ(recordedStash(name), QString()) << name.toStdString();
        EXPECT_EQ(updates.kinds(), std::vector<VLGitConnectionUpdate>{VLGitConnectionUpdate::Branches})
            << name.toStdString();

        // Deleting it again finds nothing to delete: no error, still branchesUpdated.
        UpdateLog again;
        // The branch value read before the first deletion is used again, so the operation is given
        // a reference that no longer exists.
        valuesOf(exclusive([&again, branch](const VLExclusiveGitConnectionPtr &connection) {
            again.follow(connection);
            return connection->deleteBranch(*branch);
        }));
        EXPECT_EQ(again.kinds(), std::vector<VLGitConnectionUpdate>{VLGitConnectionUpdate::Branches});
    }
    // The final list shows that the deletions, repeated ones included, left main alone.
    EXPECT_EQ(fixture.git({QStringLiteral("branch"), QStringLiteral("--format=%(refname:short)")}).text(),
              QStringLiteral("main"));
}
