/*
 * Runs fetching, pushing, Git LFS detection and the last-synced date of VLGitConnection against
 * real repositories in a temporary folder. Tests prepare history with plain git commands, run a
 * connection on "mine" through valuesOf, firstValueOf or errorOf, and mostly read the outcome back
 * with git rather than from the connection. "theirs" plays the other client: what it pushes to
 * "remote" is what "mine" has to fetch or collides with. An UpdateCounter must exist before the
 * operation it watches, or the announcement goes uncounted.
 */
#include "GitEngine/VLGitConnection.h"

#include "GitEngine/VLGitError.h"
#include "GitEngine/VLRepositoryErrors.h"
#include "GitEngineTestSupport.h"
#include "UpdateLog.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <sys/stat.h>
#include <utime.h>

namespace {

// A bare repository on disk as the remote ("origin") and two clones of it, "mine" and "theirs",
// both on "main" with one shared commit.
class FetchPushTest : public ::testing::Test {
protected:
    // The order of these members matters, because C++ initialises them as declared: the folder
    // comes first, then the bare remote, then "mine", which pushes "main", and only then can
    // "theirs" clone a remote that has a commit. On destruction the folder goes last.
    TempDir temp;
    GitFixture remote = GitFixture::init(temp.filePath(QStringLiteral("remote.git")), true);
    GitFixture mine = makeFirstClone();
    GitFixture theirs = GitFixture::clone(remote.path(), temp.filePath(QStringLiteral("theirs")));
    VLRepositoryPtr repository = repositoryFor(mine);

    // Runs while the fixture is still being constructed, so it may use only temp and remote, which
    // are declared above the member it fills.
    GitFixture makeFirstClone()
    {
        GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("mine")));
        fixture.commit(QStringLiteral("first"), {{QStringLiteral("a.txt"), "a\n"}});
        fixture.git(args({"remote", "add", "origin", "--"}) << remote.path());
        // Setting the upstream here makes "main" track origin/main, which is what lets the fetch
        // tests judge it as behind, and gives "theirs" a branch to clone.
        fixture.git(args({"push", "--quiet", "--set-upstream", "origin", "main"}));
        return fixture;
    }

    VLGitConnectionPtr connect() const { return VLGitConnection::create(repository); }
    // A revision that does not exist gives an empty string instead of failing the test, since the
    // last argument tolerates a failing command. The fork test relies on this to show that a
    // remote-tracking branch is absent.
    QString sha(const GitFixture &fixture, const char *revision) const
    {
        return fixture.git(args({"rev-parse", "--verify", "--quiet", revision}), true).text();
    }
    // Empty when no branch of that name is found. Callers that dereference the result directly
    // therefore need a branch that the fixture or the test has created.
    std::optional<VLGitBranch> branchNamed(const VLGitConnectionPtr &connection, const QString &name) const
    {
        return firstValueOf(connection->branchWithName(name));
    }
};

}  // namespace

// ---- Fetch

TEST_F(FetchPushTest, FetchWithoutAnyRemoteFailsWithTheNoRemoteErrorAndStillAnnouncesIt)
{
    mine.git(args({"remote", "remove", "origin"}));
    const auto connection = connect();
    UpdateCounter fetched(connection, VLGitConnectionUpdate::FetchCompleted);
    UpdateCounter branches(connection, VLGitConnectionUpdate::Branches);

    const Error error = errorOf(connection->fetchFromDefaultRemoteAndUpstream());
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain);
    EXPECT_EQ(error.code(), VLRepositoryErrorNoRemote);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("No Remote Repository"));
    EXPECT_EQ(error.localizedRecoverySuggestion(),
              QStringLiteral("The repository hasn't been pushed to any remote server."));
    // A fetch is announced even when it fails before reaching git. Pushing without a remote
    // differs: there both counters stay at 0.
    EXPECT_EQ(fetched.value(), 1) << "fetchCompleted after a failed fetch";
    EXPECT_EQ(branches.value(), 1) << "branchesUpdated after a failed fetch";
}

// Sets up four branches that differ in one condition each, so that one fetch shows which of them
// may move: "behind" is the only one expected to.
TEST_F(FetchPushTest, FetchBringsTheRemoteCommitsAndFastForwardsOnlyBranchesStrictlyBehind)
{
    // Branches on the remote, each known locally one commit back from where the remote will be.
    for (const char *name : {"behind", "diverged", "autostashed"}) {
        theirs.git(args({"branch", name}));
        theirs.git(args({"push", "--quiet", "origin", name}));
    }
    // The remote-tracking branches must be here before the next loop, because "git branch --track"
    // needs origin/<name> to start from.
    mine.git(args({"fetch", "--quiet", "origin"}));
    for (const char *name : {"behind", "diverged", "autostashed"})
        mine.git(args({"branch", "--quiet", "--track", name, (QByteArray("origin/") + name).constData()}));
    mine.git(args({"checkout", "--quiet", "diverged"}));
    // This commit exists only in "mine". With the two commits pushed later, "diverged" ends up one
    // ahead and two behind, so no fast-forward is possible.
    mine.commit(QStringLiteral("only here"), {{QStringLiteral("d.txt"), "mine\n"}});
    mine.git(args({"checkout", "--quiet", "main"}));
    // Records a stash SHA under the branch's name. The SHA is simply that of "main", not of a
    // stash entry, so it is the record that has to hold the branch back. Storing completes without
    // sending a value.
    ASSERT_EQ(valuesOf(connect()->storeStashSHA(sha(mine, "main"), QStringLiteral("autostashed"))).size(), 0u);

    // Every branch gains two commits on the remote. "behind", "autostashed" and "main" are then
    // zero ahead and two behind, and differ only in the stash record and in "main" being checked
    // out.
    for (const char *name : {"main", "behind", "diverged", "autostashed"}) {
        theirs.git(args({"checkout", "--quiet", name}));
        theirs.commit(QStringLiteral("theirs 1 on %1").arg(QString::fromUtf8(name)), {{QStringLiteral("t.txt"), name}});
        theirs.commit(QStringLiteral("theirs 2 on %1").arg(QString::fromUtf8(name)), {{QStringLiteral("u.txt"), name}});
        theirs.git(args({"push", "--quiet", "origin", name}));
    }
    // The tips are noted before the fetch, since afterwards they could not be told from moved
    // ones.
    const QString mainBefore = sha(mine, "main");
    const QString divergedBefore = sha(mine, "diverged");
    const QString autostashedBefore = sha(mine, "autostashed");

    const auto connection = connect();
    UpdateCounter fetched(connection, VLGitConnectionUpdate::FetchCompleted);
    const auto progress = valuesOf(connection->fetchFromDefaultRemoteAndUpstream());
    for (double value : progress)
        EXPECT_TRUE(value >= 0.0 && value <= 1.0) << "progress " << value;
    EXPECT_EQ(fetched.value(), 1);

    EXPECT_EQ(sha(mine, "origin/main"), sha(theirs, "main")) << "the fetch updates the remote-tracking branch";
    EXPECT_EQ(sha(mine, "behind"), sha(theirs, "behind")) << "a branch strictly behind moves to its upstream";
    // The reflog entry shows that the branch was moved by the connection's own fast-forward step
    // and under which message.
    EXPECT_EQ(mine.git(args({"reflog", "-1", "--format=%gs", "behind"})).text(), QStringLiteral("sync: Fast-forward"));
    EXPECT_EQ(sha(mine, "diverged"), divergedBefore) << "a branch ahead and behind stays";
    EXPECT_EQ(sha(mine, "autostashed"), autostashedBefore) << "a branch with an automatic stash stays";
    EXPECT_EQ(sha(mine, "main"), mainBefore) << "the current branch is never moved";
    // Moving the checked-out branch without its files would show up here as changes; an empty
    // status rules that out.
    EXPECT_EQ(mine.git(args({"status", "--porcelain"})).text(), QString()) << "work tree and index untouched";
}

TEST_F(FetchPushTest, OnADetachedHEADEveryBranchStrictlyBehindIsFastForwarded)
{
    theirs.commit(QStringLiteral("theirs"), {{QStringLiteral("t.txt"), "t\n"}});
    theirs.git(args({"push", "--quiet", "origin", "main"}));
    // With HEAD detached, "main" is no longer the current branch. The test above leaves it in
    // place for that reason alone, so here the same one-commit gap is closed.
    mine.git(args({"checkout", "--quiet", "--detach"}));

    valuesOf(connect()->fetchFromDefaultRemoteAndUpstream());
    EXPECT_EQ(sha(mine, "main"), sha(theirs, "main"));
}

TEST_F(FetchPushTest, AForkFetchesItsParentOnlyFromARemoteNamedAfterTheParentsOwner)
{
    const auto parent = std::make_shared<APIRepository>();
    // The owner's login is the name looked for among the remotes, so it has to equal the name
    // given to "git remote add" further down.
    parent->setOwnerLogin(QStringLiteral("upstream"));
    repository->setParentVantrelRepository(parent);
    GitFixture upstream = GitFixture::clone(remote.path(), temp.filePath(QStringLiteral("upstream")));
    // This commit is never pushed to the shared remote. Finding it in "mine" therefore proves a
    // fetch from the parent's folder and not from origin.
    upstream.commit(QStringLiteral("upstream"), {{QStringLiteral("up.txt"), "up\n"}});

    // No remote of that name: only the default remote is fetched.
    valuesOf(connect()->fetchFromDefaultRemoteAndUpstream());
    EXPECT_TRUE(sha(mine, "upstream/main").isEmpty());

    mine.git(args({"remote", "add", "upstream", "--"}) << upstream.path());
    valuesOf(connect()->fetchFromDefaultRemoteAndUpstream());
    EXPECT_EQ(sha(mine, "upstream/main"), upstream.head()) << "the parent's remote is fetched too";
}

TEST_F(FetchPushTest, AFailingFetchFailsWithTheTranslatedGitError)
{
    // The remote is still configured and only its folder is absent, so the fetch gets past the
    // check for a remote and fails in git itself.
    mine.git(args({"remote", "set-url", "origin", "--"}) << temp.filePath(QStringLiteral("gone.git")));
    const auto connection = connect();
    UpdateCounter branches(connection, VLGitConnectionUpdate::Branches);
    const Error error = errorOf(connection->fetchFromDefaultRemoteAndUpstream());
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain) << qrv_description(error).toStdString();
    EXPECT_EQ(branches.value(), 1);
}

TEST_F(FetchPushTest, FetchesAPullRequestHeadIntoALocalBranchAndRefusesUnsafeNumbers)
{
    theirs.git(args({"checkout", "--quiet", "-b", "proposal"}));
    const QString proposal = theirs.commit(QStringLiteral("proposal"), {{QStringLiteral("p.txt"), "p\n"}});
    theirs.git(args({"push", "--quiet", "origin", "proposal"}));
    // Creates by hand the kind of reference that a hosting service keeps for a pull request. The
    // bare repository already holds the commit, because the branch was pushed just before;
    // update-ref would refuse an unknown object.
    remote.git(args({"update-ref", "refs/pull/42/head"}) << proposal);

    const auto connection = connect();
    UpdateCounter fetched(connection, VLGitConnectionUpdate::FetchCompleted);
    valuesOf(connection->fetchPullRequest(QStringLiteral("42"), QStringLiteral("pr-42")));
    EXPECT_EQ(sha(mine, "refs/heads/pr-42"), proposal);
    EXPECT_EQ(fetched.value(), 1);

    // Put between "refs/pull/" and "/head", the first entry would read as two refspecs, the first
    // of them writing to "main". A leading "+" means a forced update in a refspec and a leading
    // "-" an option. The last entry consists of Arabic-Indic digits, which Unicode counts as
    // digits although they are not 0 to 9.
    const QString cases[] = {QStringLiteral("42/head:refs/heads/main +refs/pull/42"),
                             QStringLiteral("+42"),
                             QStringLiteral("-42"),
                             QString(""),
                             QStringLiteral("4 2"),
                             QStringLiteral("٤٢")};
    for (const QString &number : cases) {
        // A new connection and counter for each number keep the expected count at 1 for every
        // round.
        const auto refused = connect();
        UpdateCounter refusedFetched(refused, VLGitConnectionUpdate::FetchCompleted);
        const Error error = errorOf(refused->fetchPullRequest(number, QStringLiteral("pr-x")));
        EXPECT_EQ(error.code(), GIT_EINVALIDSPEC)
            << "number \"" << number.toStdString() << "\": " << qrv_description(error).toStdString();
        EXPECT_EQ(refusedFetched.value(), 1);
    }
    // The number is good here, so the refusal comes from the local branch name, which begins with
    // a hyphen.
    EXPECT_EQ(errorOf(connect()->fetchPullRequest(QStringLiteral("42"), QStringLiteral("-x"))).code(),
              GIT_EINVALIDSPEC);

    // Number and name are both acceptable from here on, which leaves the absent remote as the
    // cause of the error. Its recovery text differs from the one that a plain fetch gives.
    mine.git(args({"remote", "remove", "origin"}));
    const Error noRemote = errorOf(connect()->fetchPullRequest(QStringLiteral("42"), QStringLiteral("pr-43")));
    EXPECT_EQ(noRemote.code(), VLRepositoryErrorNoRemote);
    EXPECT_EQ(noRemote.localizedRecoverySuggestion(),
              QStringLiteral("Pull requests can't be fetched on an unpublished repository."));
}

// ---- Push

TEST_F(FetchPushTest, PushesABranchWithoutUpstreamAndMakesThePushedBranchItsUpstream)
{
    mine.git(args({"checkout", "--quiet", "-b", "topic"}));
    const QString topic = mine.commit(QStringLiteral("topic"), {{QStringLiteral("t.txt"), "t\n"}});
    const auto connection = connect();
    UpdateCounter pushed(connection, VLGitConnectionUpdate::PushCompleted);
    UpdateCounter branches(connection, VLGitConnectionUpdate::Branches);
    const auto branch = branchNamed(connection, QStringLiteral("topic"));
    ASSERT_TRUE(branch.has_value());

    const auto progress = valuesOf(connection->pushToRemoteFromBranch(*branch));
    EXPECT_EQ(sha(remote, "refs/heads/topic"), topic);
    // The new branch had no upstream. After the push, the merge and remote settings together name
    // refs/heads/topic on origin, which is what git reads as its upstream.
    EXPECT_EQ(mine.git(args({"config", "branch.topic.merge"})).text(), QStringLiteral("refs/heads/topic"));
    EXPECT_EQ(mine.git(args({"config", "branch.topic.remote"})).text(), QStringLiteral("origin"));
    for (double value : progress)
        EXPECT_TRUE(value >= 0.0 && value <= 1.0) << "progress " << value;
    EXPECT_EQ(pushed.value(), 1);
    EXPECT_EQ(branches.value(), 1);
}

TEST_F(FetchPushTest, PushesToTheDefaultRemoteUnderItsOwnNameWhateverRemoteItTracks)
{
    GitFixture second = GitFixture::init(temp.filePath(QStringLiteral("second.git")), true);
    mine.git(args({"remote", "add", "second", "--"}) << second.path());
    // Pushes "main" under another name, so the tracked branch differs from "topic" in both remote
    // and name. The push also creates second/elsewhere locally, which the checkout below needs.
    mine.git(args({"push", "--quiet", "second", "main:elsewhere"}));
    mine.git(args({"checkout", "--quiet", "-b", "topic", "--track", "second/elsewhere"}));
    const QString topic = mine.commit(QStringLiteral("topic"), {{QStringLiteral("t.txt"), "t\n"}});

    const auto connection = connect();
    valuesOf(connection->pushToRemoteFromBranch(*branchNamed(connection, QStringLiteral("topic"))));
    // The commit arrives on origin as "topic", not on the tracked remote and not as "elsewhere".
    EXPECT_EQ(sha(remote, "refs/heads/topic"), topic);
    EXPECT_EQ(mine.git(args({"config", "branch.topic.remote"})).text(), QStringLiteral("second"))
        << "a branch with a tracking branch keeps it";
}

TEST_F(FetchPushTest, ARejectedPushFailsAndStillAnnouncesThePush)
{
    theirs.commit(QStringLiteral("theirs"), {{QStringLiteral("t.txt"), "t\n"}});
    theirs.git(args({"push", "--quiet", "origin", "main"}));
    // Both sides now have one commit on top of the shared one. Pushing "main" would drop the
    // commit from "theirs", so the remote rejects it as no fast-forward.
    mine.commit(QStringLiteral("mine"), {{QStringLiteral("m.txt"), "m\n"}});

    const auto connection = connect();
    UpdateCounter pushed(connection, VLGitConnectionUpdate::PushCompleted);
    const Error error = errorOf(connection->pushToRemoteFromBranch(*branchNamed(connection, QStringLiteral("main"))));
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain);
    EXPECT_EQ(error.code(), VLRepositoryErrorPushRejected) << qrv_description(error).toStdString();
    // The remote must still hold the other client's commit: a rejected push is not retried with
    // force.
    EXPECT_EQ(sha(remote, "refs/heads/main"), theirs.head());
    EXPECT_EQ(pushed.value(), 1);
}

// The missing remote is noticed before a push starts, so neither update is sent, unlike a push
// that git rejects, which still counts as completed.
TEST_F(FetchPushTest, PushWithoutAnyRemoteFailsAndAnnouncesNothing)
{
    mine.git(args({"remote", "remove", "origin"}));
    const auto connection = connect();
    UpdateCounter pushed(connection, VLGitConnectionUpdate::PushCompleted);
    UpdateCounter branches(connection, VLGitConnectionUpdate::Branches);
    const Error error =
        errorOf(connection->pushToRemoteFromBranch(*branchNamed(connection, QStringLiteral("main")), std::nullopt));
    EXPECT_EQ(error.code(), VLRepositoryErrorNoRemote);
    EXPECT_EQ(error.localizedRecoverySuggestion(),
              QStringLiteral("The repository has no remote. Publish it to Vantrel before pushing."));
    EXPECT_EQ(pushed.value(), 0);
    EXPECT_EQ(branches.value(), 0);
}

TEST_F(FetchPushTest, AFailingGitLFSUploadStopsThePushOnlyWhereGitLFSIsUsed)
{
    // A pointer to a Git LFS object that is not there makes "git lfs push" fail.
    const QByteArray pointer =
        "version https://git-lfs.github.com/spec/v1\n"
        "oid sha256:4d7a214614ab2935c943f9e0ff69d22eadbb8f32b1258daaa5e2ca24d17e2393\nsize 12345\n";
    // No attributes file names a filter yet, so git stores the pointer text as an ordinary file
    // and the commit succeeds without the object.
    const QString withPointer = mine.commit(QStringLiteral("pointer"), {{QStringLiteral("big.bin"), pointer}});

    auto connection = connect();
    // The result is an optional, and an empty one does not equal false. The check therefore also
    // fails if no answer is sent at all.
    EXPECT_EQ(firstValueOf(connection->usingGitLFS()), false);
    valuesOf(connection->pushToRemoteFromBranch(*branchNamed(connection, QStringLiteral("main"))));
    EXPECT_EQ(sha(remote, "refs/heads/main"), withPointer) << "without Git LFS in use the upload's failure is dropped";

    // git lfs push looks only at commits the remote lacks: a new one with another missing object.
    QDir().mkpath(mine.filePath(QStringLiteral("nested/deeper")));
    mine.writeFile(QStringLiteral("nested/deeper/.gitattributes"), "*.bin filter = lfs diff=lfs merge=lfs -text\n");
    QByteArray otherPointer = pointer;
    // The replacement has the same length, so the text keeps the form of a pointer but names a
    // second object that does not exist either.
    otherPointer.replace("4d7a", "5e8b");
    mine.commit(QStringLiteral("attributes"), {{QStringLiteral("other.bin"), otherPointer}});
    connection = connect();
    // The only attributes file lies two folders down, so the search has to descend into subfolders
    // to answer true.
    EXPECT_EQ(firstValueOf(connection->usingGitLFS()), true);
    UpdateCounter pushed(connection, VLGitConnectionUpdate::PushCompleted);
    errorOf(connection->pushToRemoteFromBranch(*branchNamed(connection, QStringLiteral("main"))));
    // The remote stays at the commit of the first push, one behind the local branch, which shows
    // that the upload runs ahead of the push and can stop it.
    EXPECT_EQ(sha(remote, "refs/heads/main"), withPointer) << "the push stops before git push runs";
    EXPECT_EQ(pushed.value(), 1);
}

TEST_F(FetchPushTest, FindsTheGitLFSFilterInInfoAttributesAndOutsideSubmoduleFolders)
{
    EXPECT_EQ(firstValueOf(connect()->usingGitLFS()), false) << "no attributes file at all";

    // A submodule whose own attributes name the filter does not count.
    GitFixture library = GitFixture::init(temp.filePath(QStringLiteral("library")));
    library.commit(QStringLiteral("lib"), {{QStringLiteral(".gitattributes"), "*.a filter=lfs\n"}});
    // Git refuses by default to clone a submodule over the file protocol; the setting permits it
    // for this one command. The library's attributes then lie at lib/.gitattributes inside the
    // work tree, where a search that ignored submodule borders would find them.
    mine.git(args({"-c", "protocol.file.allow=always", "submodule", "--quiet", "add", "--"})
             << library.path() << QStringLiteral("lib"));
    mine.commit(QStringLiteral("submodule"));
    EXPECT_EQ(firstValueOf(connect()->usingGitLFS()), false);

    QFile attributes(mine.filePath(QStringLiteral(".git/info/attributes")));
    ASSERT_TRUE(attributes.open(QIODevice::WriteOnly));
    attributes.write("*.psd filter=lfs\n");
    // Closing writes the buffered line to disk before the connection reads the file.
    attributes.close();
    const auto connection = connect();
    const auto urls = valuesOf(connection->gitAttributesURLs());
    ASSERT_FALSE(urls.empty());
    // The repository's private attributes file is expected ahead of any file from the work tree.
    EXPECT_EQ(urls.front().toLocalFile(), QFileInfo(attributes).absoluteFilePath());
    EXPECT_EQ(firstValueOf(connection->usingGitLFS()), true);
}

// ---- Last-synced date

TEST_F(FetchPushTest, TheLastSyncedDateIsFETCH_HEADsModificationDate)
{
    const QString fetchHead = mine.filePath(QStringLiteral(".git/FETCH_HEAD"));
    // The result is ignored because the file may not exist: the fixture has only pushed from
    // "mine".
    QFile::remove(fetchHead);
    // Two optionals are nested here. The outer one tells whether a value was sent, the inner one
    // whether that value holds a date, so "never fetched" is an answer and not a failure.
    const auto never = firstValueOf(connect()->lastSyncedDate());
    ASSERT_TRUE(never.has_value());
    EXPECT_FALSE(never->has_value()) << "a repository never fetched has no date";

    // One second of slack covers file systems that store coarser times than the clock gives: an
    // update at 10.9 s may be recorded as 10 s, which is still later than 9.9 s.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    valuesOf(connect()->updateLastSyncedDate());
    ASSERT_TRUE(QFileInfo::exists(fetchHead));
    EXPECT_EQ(QFileInfo(fetchHead).size(), 0) << "an empty FETCH_HEAD is created";

    // An older FETCH_HEAD gets the time of the update and keeps its contents.
    mine.git(args({"fetch", "--quiet", "origin"}));
    // A real fetch fills the file, so the comparison at the end can tell a changed date from a
    // file that was emptied and written anew.
    const QByteArray contents = mine.readFile(QStringLiteral(".git/FETCH_HEAD"));
    ASSERT_FALSE(contents.isEmpty());
    struct utimbuf old {};
    // A fixed time far in the past gives an exact value to read back and cannot be confused with
    // the time of the update.
    old.actime = old.modtime = 1000000000;
    ASSERT_EQ(::utime(QFile::encodeName(fetchHead).constData(), &old), 0);
    const auto oldDate = firstValueOf(connect()->lastSyncedDate());
    ASSERT_TRUE(oldDate && oldDate->has_value());
    EXPECT_EQ((*oldDate)->toSecsSinceEpoch(), 1000000000);

    valuesOf(connect()->updateLastSyncedDate());
    const auto touched = firstValueOf(connect()->lastSyncedDate());
    ASSERT_TRUE(touched && touched->has_value());
    EXPECT_GE(**touched, before) << "the date of the update, not " << (*touched)->toString(Qt::ISODate).toStdString();
    EXPECT_EQ(mine.readFile(QStringLiteral(".git/FETCH_HEAD")), contents);
}
