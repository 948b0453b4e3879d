/*
 * Runs updateSubmodules() and submodulesToUpdate() on real repositories that are linked by local
 * paths, and checks which submodules are chosen, what ends up checked out and which updates and
 * errors are sent. The fixture builds a chain in which the library is a submodule of upstream and
 * upstream is cloned into work. Helpers then move the library ahead or nest a further submodule in
 * it, so that a checkout falls behind what its parent records. The operations run when valuesOf()
 * or errorOf() waits for their signal, and the results are read back with git from the submodule
 * folders.
 */
#include "GitEngine/VLExclusiveGitConnection.h"

#include "GitEngine/VLRepositoryErrors.h"
#include "GitEngineTestSupport.h"
#include "SubmoduleTestSupport.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>

namespace {

// "library" is the submodule "lib" of "upstream" (URL "../library"); "work" is a clone of upstream
// with the submodule checked out, as a user has it.
class SubmoduleUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The library needs a commit before upstream can add it, as adding a submodule records the
        // commit that is checked out.
        firstLibraryCommit = library.commit(QStringLiteral("library"), {{QStringLiteral("lib.c"), "one\n"}});
        upstream.commit(QStringLiteral("app"), {{QStringLiteral("app.c"), "app\n"}});
        upstream.git(
            args({"-c", "protocol.file.allow=always", "submodule", "--quiet", "add", "--", "../library", "lib"}));
        upstream.commit(QStringLiteral("with lib"));
        // Cloned only now, after upstream has recorded the submodule. A plain clone leaves "lib"
        // empty, which is why the update with --init follows.
        work = GitFixture::clone(upstream.path(), temp.filePath(QStringLiteral("work")));
        work.git(args({"-c", "protocol.file.allow=always", "submodule", "--quiet", "update", "--init"}));
        // The tests count on the submodule starting at this commit. If it did not, a later move
        // would prove nothing.
        ASSERT_EQ(GitFixture(work.filePath(QStringLiteral("lib"))).head(), firstLibraryCommit);
    }

    // A new library commit that upstream records and work pulls, leaving work's submodule behind.
    QString moveSubmodulePointer()
    {
        const QString SHA = library.commit(QStringLiteral("library 2"), {{QStringLiteral("lib.c"), "two\n"}});
        // Upstream's own checkout of the library has to move first. The commit below then records
        // whatever commit that checkout is at.
        const GitFixture upstreamLibrary(upstream.filePath(QStringLiteral("lib")));
        upstreamLibrary.git(args({"-c", "protocol.file.allow=always", "pull", "-q", "origin", "main"}));
        upstream.commit(QStringLiteral("move lib"));
        // A pull changes the commit that work records for "lib" but does not touch the checkout
        // inside it. This leaves the submodule behind, and the returned SHA is the one an update
        // has to reach.
        work.git(args({"pull", "-q", "--no-rebase", "origin", "main"}));
        return SHA;
    }

    // The library gets a submodule of its own ("inner"), and upstream records that library commit.
    QString nestInnerSubmodule()
    {
        GitFixture inner = GitFixture::init(temp.filePath(QStringLiteral("inner")));
        inner.commit(QStringLiteral("inner"), {{QStringLiteral("inner.c"), "inner\n"}});
        library.git(
            args({"-c", "protocol.file.allow=always", "submodule", "--quiet", "add", "--", "../inner", "inner"}));
        const QString SHA = library.commit(QStringLiteral("with inner"));
        const GitFixture upstreamLibrary(upstream.filePath(QStringLiteral("lib")));
        upstreamLibrary.git(args({"-c", "protocol.file.allow=always", "pull", "-q", "origin", "main"}));
        // Unlike moveSubmodulePointer() this stops at upstream, so a test that needs the nesting
        // in work has to pull or clone by itself.
        upstream.commit(QStringLiteral("move lib"));
        return SHA;
    }

    rx::Signal<VLRepositoryPtr> update(const GitFixture &fixture, UpdateLog *log = nullptr)
    {
        // The log is captured as a pointer and must live until the signal has ended. It follows
        // the connection before the update starts, so that early updates are caught too.
        return repositoryFor(fixture)->createExclusiveOperation([log](const VLExclusiveGitConnectionPtr &connection) {
            if (log)
                log->follow(connection);
            return connection->updateSubmodules();
        });
    }

    QStringList chosenPaths(const GitFixture &fixture)
    {
        QStringList paths;
        const auto pairs = valuesOf(
            repositoryFor(fixture)->createExclusiveOperation([](const VLExclusiveGitConnectionPtr &connection) {
                // Writes a choice as text: "lib+repository" if the submodule is already checked
                // out, "lib" if it has no repository yet.
                return connection->submodulesToUpdate().map([](const VLExclusiveGitConnection::SubmodulePair &pair) {
                    return QString::fromUtf8(git_submodule_path(pair.first.get()))
                        + (pair.second ? QStringLiteral("+repository") : QString());
                });
            }));
        for (const QString &path : pairs)
            paths << path;
        // Sorted, so that the tests do not depend on the order in which submodules are found.
        // pathsOf() keeps the order, because there it is part of the result.
        paths.sort();
        return paths;
    }

    static QStringList pathsOf(const std::vector<VLRepositoryPtr> &repositories)
    {
        QStringList paths;
        for (const VLRepositoryPtr &repository : repositories)
            paths << (repository && repository->fileLocation() ? repository->fileLocation()->fileReferencePath()
                                                               : QStringLiteral("(none)"));
        return paths;
    }

    // Declared first because the members below take their paths from it while they are
    // constructed.
    TempDir temp;
    const LocalTransportsAllowed localTransports{temp};
    GitFixture library = GitFixture::init(temp.filePath(QStringLiteral("library")));
    GitFixture upstream = GitFixture::init(temp.filePath(QStringLiteral("upstream")));
    // Has no repository until SetUp() assigns the clone, which cannot be made before upstream is
    // complete.
    GitFixture work{QString()};
    QString firstLibraryCommit;
};

}  // namespace

TEST_F(SubmoduleUpdateTest, ChecksOutTheCommitTheParentMovedItsSubmoduleTo)
{
    const QString movedTo = moveSubmodulePointer();
    UpdateLog log;
    const auto updated = valuesOf(update(work, &log));

    EXPECT_EQ(pathsOf(updated), QStringList{work.filePath(QStringLiteral("lib"))});
    EXPECT_EQ(GitFixture(work.filePath(QStringLiteral("lib"))).head(), movedTo);
    EXPECT_EQ(work.git(args({"status", "--porcelain"})).text(), QString())
        << "the work tree is not clean after the update";
    // Exactly one update for the whole run, not one per step.
    EXPECT_EQ(log.sent(), QStringList{QStringLiteral("workingDirectory")});
}

TEST_F(SubmoduleUpdateTest, LeavesASubmoduleWithRealLocalChangesAlone)
{
    struct Case {
        const char *name;
        const char *file;
        bool chosen;
    };
    // Both files count as local changes to git status, but only the first is in the way: checking
    // out the new commit rewrites lib.c and never touches notes.txt.
    const Case cases[] = {
        {"a changed tracked file", "lib.c", false},
        {"only an untracked file", "notes.txt", true},
    };
    const QString movedTo = moveSubmodulePointer();
    const GitFixture submodule(work.filePath(QStringLiteral("lib")));
    // A submodule only the configuration names is never chosen.
    work.git(args({"config", "-f", ".gitmodules", "submodule.ghost.path", "ghost"}));
    work.git(args({"config", "-f", ".gitmodules", "submodule.ghost.url", "../ghost"}));
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Brings the submodule back to the old commit, as an earlier case may have moved or edited
        // it. The clean after it removes untracked files, so one case cannot leak into the next.
        submodule.git(args({"checkout", "-q", "--force", firstLibraryCommit.toUtf8().constData()}));
        submodule.git(args({"clean", "-q", "-f"}));
        submodule.writeFile(QString::fromUtf8(test.file), "local work\n");

        EXPECT_EQ(chosenPaths(work), test.chosen ? QStringList{QStringLiteral("lib+repository")} : QStringList());
        valuesOf(update(work));
        // A skipped submodule stays at the old commit without an error, since valuesOf() is used
        // for both cases.
        EXPECT_EQ(submodule.head(), test.chosen ? movedTo : firstLibraryCommit);
        EXPECT_EQ(submodule.readFile(QString::fromUtf8(test.file)), "local work\n") << "the local file was touched";
    }
}

TEST_F(SubmoduleUpdateTest, GivesASubmoduleWithARelativeURLTheParentsRemoteURL)
{
    const GitFixture submodule(work.filePath(QStringLiteral("lib")));
    // A wrong URL is set on purpose, so the right one can only come from the update.
    submodule.git(args({"remote", "set-url", "origin", "/somewhere/else"}));
    valuesOf(update(work));
    // The parent's origin is upstream's path, so ".../upstream/../library" becomes ".../library".
    EXPECT_EQ(submodule.git(args({"config", "remote.origin.url"})).text(),
              QDir::cleanPath(upstream.path() + QStringLiteral("/../library")))
        << "the parent's remote URL with the relative URL resolved against it, as git resolves it";

    // Without a remote of the parent, resolved against the parent's folder, as git does.
    work.git(args({"remote", "remove", "origin"}));
    // The wrong URL has to be set again, because upstream and work lie side by side and both
    // resolve to the same library path. Without this line the value from the first half would
    // satisfy the check.
    submodule.git(args({"remote", "set-url", "origin", "/somewhere/else"}));
    valuesOf(update(work));
    EXPECT_EQ(submodule.git(args({"config", "remote.origin.url"})).text(),
              QDir::cleanPath(work.path() + QStringLiteral("/../library")));
}

TEST_F(SubmoduleUpdateTest, InitializesANewSubmoduleAndUpdatesItsOwnSubmodules)
{
    const QString libraryWithInner = nestInnerSubmodule();

    // A fresh clone without its submodules: "lib" is an empty folder libgit2 does not find
    // checked out.
    const GitFixture fresh = GitFixture::clone(upstream.path(), temp.filePath(QStringLiteral("fresh")));
    ASSERT_TRUE(QDir(fresh.filePath(QStringLiteral("lib"))).isEmpty());
    EXPECT_EQ(chosenPaths(fresh), QStringList{QStringLiteral("lib")}) << "chosen without a repository";

    // One call reaches both levels: "lib" is checked out first, and only then are its own
    // .gitmodules there to lead to "inner".
    const auto updated = valuesOf(update(fresh));
    EXPECT_EQ(pathsOf(updated),
              (QStringList{fresh.filePath(QStringLiteral("lib")), fresh.filePath(QStringLiteral("lib/inner"))}))
        << "the submodule, then its own";
    EXPECT_EQ(GitFixture(fresh.filePath(QStringLiteral("lib"))).head(), libraryWithInner);
    EXPECT_EQ(fresh.readFile(QStringLiteral("lib/inner/inner.c")), "inner\n");
}

TEST_F(SubmoduleUpdateTest, FailsAsAWarningWhenTheSubmoduleFolderIsMissing)
{
    const GitFixture fresh = GitFixture::clone(upstream.path(), temp.filePath(QStringLiteral("fresh")));
    // Git leaves an empty folder for a submodule that was not cloned. Removing it takes away the
    // place where the repository would be set up.
    ASSERT_TRUE(QDir(fresh.filePath(QStringLiteral("lib"))).removeRecursively());
    UpdateLog log;
    const Error error = errorOf(update(fresh, &log));
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain);
    EXPECT_EQ(error.code(), VLRepositoryErrorSubmoduleInitializationFailed) << qrv_description(error).toStdString();
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Error initializing submodule \"lib\""));
    EXPECT_EQ(error.localizedRecoverySuggestion(),
              QStringLiteral("The submodule repository could not be opened after initialization."));
    EXPECT_EQ(error.userInfoValue(VLRepositorySubmoduleNameErrorKey).toString(), QStringLiteral("lib"));
    // The level is what makes this a warning, so it is checked apart from the code and the texts.
    EXPECT_EQ(qrv_problemLevel(error), -1);
    EXPECT_EQ(log.sent(), QStringList{QStringLiteral("workingDirectory")}) << "sent after a failure too";
}

TEST_F(SubmoduleUpdateTest, AFailingUpdateRunIsAWarning)
{
    // A recorded commit that the submodule's remote does not have.
    work.git(args({"update-index", "--cacheinfo", "160000,0123456789abcdef0123456789abcdef01234567,lib"}));
    // 160000 is the mode git gives a submodule entry. Committing the made-up SHA makes the parent
    // ask for a commit that no fetch can deliver.
    work.git(args({"commit", "-q", "-m", "unknown library commit"}));
    UpdateLog log;
    const Error error = errorOf(update(work, &log));
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain) << qrv_description(error).toStdString();
    EXPECT_EQ(qrv_problemLevel(error), -1) << qrv_description(error).toStdString();
    // The failed run leaves the submodule at the commit it had.
    EXPECT_EQ(GitFixture(work.filePath(QStringLiteral("lib"))).head(), firstLibraryCommit);
    EXPECT_EQ(log.sent(), QStringList{QStringLiteral("workingDirectory")});
}

TEST_F(SubmoduleUpdateTest, ChangesInsideASubmodulesOwnSubmodulesDoNotCount)
{
    nestInnerSubmodule();
    work.git(args({"pull", "-q", "--no-rebase", "origin", "main"}));
    // The nested submodule has to be checked out before the pointer moves on, so that "lib" falls
    // behind while "inner" is in place to be edited.
    work.git(args({"-c", "protocol.file.allow=always", "submodule", "--quiet", "update", "--init", "--recursive"}));
    const QString movedTo = moveSubmodulePointer();
    const GitFixture nested(work.filePath(QStringLiteral("lib/inner")));
    nested.writeFile(QStringLiteral("inner.c"), "changed inside\n");

    // Chosen although its status would show a change in "inner". Compare the edited lib.c above,
    // which keeps the submodule from being chosen.
    EXPECT_EQ(chosenPaths(work), QStringList{QStringLiteral("lib+repository")});
    valuesOf(update(work));
    EXPECT_EQ(GitFixture(work.filePath(QStringLiteral("lib"))).head(), movedTo);
    // Both library commits record the same commit of "inner", so moving "lib" ahead gives no
    // reason to overwrite the edit.
    EXPECT_EQ(nested.readFile(QStringLiteral("inner.c")), "changed inside\n")
        << "the nested submodule's own changes were touched";
}
