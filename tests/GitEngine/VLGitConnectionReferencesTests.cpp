/*
 * Exercises the reference side of VLGitConnection on real repositories: HEAD, branches with their
 * upstreams, stash entries, and creating, moving and deleting branches, followed by the branch
 * record and the helpers that keep metadata per repository. Tests build a state with git commands,
 * ask a connection, and check changes through git again, so an error in the connection cannot hide
 * itself. UpdateCounter objects created ahead of a change show whether it was announced, which
 * differs between the operations and between success and failure.
 */
#include "GitEngine/VLGitConnection.h"

#include "GitEngine/VLBranch.h"
#include "GitEngine/VLGitError.h"
#include "GitEngine/VLGitExtensions.h"
#include "GitEngine/VLRepositoryErrors.h"
#include "GitEngineTestSupport.h"
#include "UpdateLog.h"
#include "TempDir.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>

namespace {

class ReferencesTest : public ::testing::Test {
protected:
    TempDir temp;
    GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("repo")));
    VLRepositoryPtr repository = repositoryFor(fixture);
    // Many checks open a new connection after git has changed the repository from outside, so
    // their answers do not depend on what an earlier connection has read.
    VLGitConnectionPtr connect() const { return VLGitConnection::create(repository); }

    // Converts from UTF-8, which branch names such as "feature/ü-x" need.
    QStringList git(std::initializer_list<const char *> arguments) const
    {
        QStringList list;
        for (const char *argument : arguments)
            list << QString::fromUtf8(argument);
        return list;
    }
    // For commands that have to succeed. Where failure is a possible answer, as in refExists, the
    // fixture is called directly with its tolerant argument.
    QString run(std::initializer_list<const char *> arguments) const { return fixture.git(git(arguments)).text(); }
    bool refExists(const char *name) const
    {
        return fixture.git(git({"rev-parse", "--verify", "--quiet", name}), true).ok();
    }
};

// Sorted, so comparisons do not depend on the order in which branches are listed.
QStringList names(const std::vector<VLGitBranch> &branches)
{
    QStringList list;
    for (const VLGitBranch &branch : branches)
        list << branch.referenceName();
    list.sort();
    return list;
}

}  // namespace

// ---- HEAD and the current branch

TEST_F(ReferencesTest, NamesTheCurrentBranchInEveryStateOfHEAD)
{
    // No commit yet: HEAD names "main", which does not exist.
    EXPECT_EQ(errorOf(connect()->currentBranch()).code(), GIT_EUNBORNBRANCH);
    // HEAD already holds a symbolic reference to refs/heads/main, so the name can be told although
    // looking up the branch fails.
    EXPECT_EQ(firstValueOf(connect()->currentBranchName()), QStringLiteral("main"));
    EXPECT_EQ(firstValueOf(connect()->isHEADDetached()), false);

    const QString first = fixture.commit(QStringLiteral("first"));
    auto current = firstValueOf(connect()->currentBranch());
    // The first check is for a value having been sent, the second for a branch inside it. The two
    // are kept apart because a detached HEAD sends a value without a branch.
    ASSERT_TRUE(current && current->has_value());
    EXPECT_EQ((*current)->referenceName(), QStringLiteral("refs/heads/main"));
    EXPECT_EQ((*current)->targetOID()->SHA(), first);
    EXPECT_EQ(firstValueOf(connect()->currentBranchName()), QStringLiteral("main"));

    run({"checkout", "--quiet", "-b", "feature/ü-x"});
    EXPECT_EQ(firstValueOf(connect()->currentBranchName()), QStringLiteral("feature/ü-x"));

    run({"checkout", "--quiet", "--detach"});
    current = firstValueOf(connect()->currentBranch());
    ASSERT_TRUE(current.has_value());
    // A detached HEAD is a normal answer, while an unborn branch, tested above, is an error with
    // its own code.
    EXPECT_FALSE(current->has_value()) << "a detached HEAD has no current branch";
    EXPECT_EQ(firstValueOf(connect()->currentBranchName()), QStringLiteral("HEAD"));
    EXPECT_EQ(firstValueOf(connect()->isHEADDetached()), true);

    // HEAD on a remote-tracking branch, existing or not, is named with its remote.
    run({"update-ref", "refs/remotes/origin/x", first.toUtf8().constData()});
    run({"symbolic-ref", "HEAD", "refs/remotes/origin/x"});
    EXPECT_EQ(firstValueOf(connect()->currentBranchName()), QStringLiteral("origin/x"));
    // Nothing exists under this name, so the short form has to come from the text of HEAD and not
    // from a lookup of the branch.
    run({"symbolic-ref", "HEAD", "refs/remotes/origin/gone"});
    EXPECT_EQ(firstValueOf(connect()->currentBranchName()), QStringLiteral("origin/gone"));
}

TEST_F(ReferencesTest, ReadsTheMessageAStoppedMergePrepared)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("f.txt"), "base\n"}});
    const auto none = firstValueOf(connect()->preparedCommitMessage());
    ASSERT_TRUE(none.has_value()) << "no prepared message is no failure";
    // A null string stands for "nothing prepared", so callers need not treat an ordinary
    // repository as a failure.
    EXPECT_TRUE(none->isNull());

    run({"checkout", "--quiet", "-b", "theirs"});
    // Both branches rewrite the same line of f.txt, from "base" to "theirs" and from "base" to
    // "ours". Git cannot combine the two, so it stops and leaves its proposed message in the
    // repository.
    fixture.commit(QStringLiteral("theirs"), {{QStringLiteral("f.txt"), "theirs\n"}});
    run({"checkout", "--quiet", "main"});
    fixture.commit(QStringLiteral("ours"), {{QStringLiteral("f.txt"), "ours\n"}});
    EXPECT_FALSE(fixture.git(git({"merge", "--quiet", "theirs"}), true).ok())
        << "the merge should stop on its conflict";
    const auto message = firstValueOf(connect()->preparedCommitMessage());
    ASSERT_TRUE(message.has_value());
    // Only the beginning is compared, since git may append remarks about the conflict.
    EXPECT_TRUE(message->startsWith(QStringLiteral("Merge branch 'theirs'"))) << message->toStdString();
}

// ---- Reading branches

TEST_F(ReferencesTest, ListsLocalAndRemoteTrackingBranchesWithTheirUpstreams)
{
    const QString first = fixture.commit(QStringLiteral("first"));
    const QByteArray sha = first.toUtf8();
    run({"remote", "add", "origin", "/srv/origin"});
    run({"remote", "add", "team/fork", "/srv/fork"});
    // Writing the references directly stands in for a fetch; the /srv folders are never contacted.
    for (const char *ref : {"refs/remotes/origin/main", "refs/remotes/origin/feature", "refs/remotes/team/fork/topic"})
        run({"update-ref", ref, sha.constData()});
    run({"branch", "feature"});
    run({"branch", "--set-upstream-to=origin/feature", "feature"});
    run({"branch", "topic"});
    run({"branch", "--set-upstream-to=team/fork/topic", "topic"});
    run({"branch", "lonely"});
    // The upstream is configured by hand because "git branch --set-upstream-to" refuses a branch
    // that does not exist.
    run({"config", "branch.lonely.remote", "origin"});
    run({"config", "branch.lonely.merge", "refs/heads/never-fetched"});
    const auto connection = connect();

    const auto all = valuesOf(connection->branches());
    EXPECT_EQ(names(all),
              (QStringList{QStringLiteral("refs/heads/feature"), QStringLiteral("refs/heads/lonely"),
                           QStringLiteral("refs/heads/main"), QStringLiteral("refs/heads/topic"),
                           QStringLiteral("refs/remotes/origin/feature"), QStringLiteral("refs/remotes/origin/main"),
                           QStringLiteral("refs/remotes/team/fork/topic")}));
    const auto topic = std::find_if(all.begin(), all.end(), [](const VLGitBranch &branch) {
        return branch.referenceName() == QStringLiteral("refs/remotes/team/fork/topic");
    });
    ASSERT_NE(topic, all.end());
    // Splitting refs/remotes/team/fork/topic at the first slash would give the remote "team" and
    // the branch "fork/topic". The configured remotes decide where the name ends.
    EXPECT_EQ(topic->remoteName(), QStringLiteral("team/fork")) << "the remote's name may hold a slash";
    EXPECT_EQ(topic->shortName(), QStringLiteral("topic"));
    EXPECT_EQ(topic->targetOID()->SHA(), first);

    // Dereferences the search result unchecked, so it may be asked only for references that the
    // list above is known to contain.
    auto byName = [&all](const char *reference) {
        return *std::find_if(all.begin(), all.end(), [reference](const VLGitBranch &branch) {
            return branch.referenceName() == QString::fromLatin1(reference);
        });
    };
    struct Case {
        const char *branch;
        QString upstream;  // empty: none
    };
    const Case cases[] = {
        {"refs/heads/feature", QStringLiteral("refs/remotes/origin/feature")},
        {"refs/heads/topic", QStringLiteral("refs/remotes/team/fork/topic")},
        {"refs/heads/main", QString()},
        // Configured, but never fetched: no upstream yet.
        {"refs/heads/lonely", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.branch);
        const auto upstream = firstValueOf(connection->trackingBranchForBranch(byName(c.branch)));
        ASSERT_TRUE(upstream.has_value());
        // A missing upstream is turned into an empty string, so one comparison covers both kinds
        // of case.
        EXPECT_EQ(upstream->has_value() ? (*upstream)->referenceName() : QString(), c.upstream);
    }
    // Asking without a branch is allowed and gives an empty answer, whereas asking for a
    // remote-tracking branch, next, is an error.
    const auto none = firstValueOf(connection->trackingBranchForBranch(std::nullopt));
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(errorOf(connection->trackingBranchForBranch(byName("refs/remotes/origin/main"))).code(), GIT_EINVALID)
        << "a remote-tracking branch has no upstream to ask for";

    const auto commit = firstValueOf(connection->targetCommitForBranch(byName("refs/remotes/origin/feature")));
    ASSERT_TRUE(commit && *commit);
    EXPECT_EQ(VLGitOID(*git_commit_id(commit->get())).SHA(), first);
}

TEST_F(ReferencesTest, DisposingTheListStopsIt)
{
    fixture.commit(QStringLiteral("first"));
    // With "main" this makes 21 branches, far more than the two taken below, so the listing has to
    // end early without an error.
    for (int index = 0; index < 20; ++index)
        run({"branch", QStringLiteral("b%1").arg(index).toUtf8().constData()});
    const auto two = valuesOf(connect()->branches().take(2));
    EXPECT_EQ(two.size(), 2u);
}

TEST_F(ReferencesTest, ResolvesRevisionsAndStashEntries)
{
    const QString first = fixture.commit(QStringLiteral("first"), {{QStringLiteral("f.txt"), "1\n"}});
    const QString second = fixture.commit(QStringLiteral("second"), {{QStringLiteral("f.txt"), "2\n"}});
    const auto connection = connect();
    // HEAD~1 is the parent of the newest commit and so gives the first one, while the branch name
    // gives the second.
    EXPECT_EQ(firstValueOf(connection->SHAFromRef(QStringLiteral("HEAD~1"))), first);
    EXPECT_EQ(firstValueOf(connection->SHAFromRef(QStringLiteral("main"))), second);
    EXPECT_EQ(errorOf(connection->SHAFromRef(QStringLiteral("no-such-thing"))).code(), GIT_ENOTFOUND);

    fixture.writeFile(QStringLiteral("f.txt"), "older stash\n");
    run({"stash", "push", "--quiet"});
    // Has to be read before the next stash is pushed: the older entry is stash@{0} now and becomes
    // stash@{1} afterwards, while its SHA stays the same.
    const QString older = run({"rev-parse", "stash@{0}"});
    fixture.writeFile(QStringLiteral("f.txt"), "newer stash\n");
    run({"stash", "push", "--quiet"});
    const QString newer = run({"rev-parse", "stash@{0}"});

    EXPECT_EQ(firstValueOf(connection->stashFromSHA(newer)), QStringLiteral("stash@{0}"));
    EXPECT_EQ(firstValueOf(connection->stashFromSHA(older + u'\n')), QStringLiteral("stash@{1}"))
        << "a line end still matches";
    // The SHA belongs to an existing commit that is no stash entry, so being a valid object is not
    // enough for a match.
    const Error missing = errorOf(connection->stashFromSHA(second + u'\n'));
    EXPECT_EQ(missing.domain(), VLRepositoryErrorDomain);
    EXPECT_EQ(missing.code(), 258);
    EXPECT_EQ(missing.localizedDescription(), QStringLiteral("No stash found for SHA %1\n").arg(second))
        << "the message names the SHA as the caller gave it";
}

// ---- Creating and changing branches

TEST_F(ReferencesTest, CreatesBranchesAndAnnouncesThem)
{
    const QString first = fixture.commit(QStringLiteral("first"));
    const QString second = fixture.commit(QStringLiteral("second"));
    run({"remote", "add", "origin", "/srv/origin"});
    // No local branch has this name, so the lookup further down must fall back to the
    // remote-tracking one.
    run({"update-ref", "refs/remotes/origin/only-there", first.toUtf8().constData()});
    const auto connection = connect();
    UpdateCounter branchesUpdated(connection, VLGitConnectionUpdate::Branches);

    auto created = valuesOf(connection->createBranchNamed(QStringLiteral("at-first"), *VLGitOID::fromSHA(first)));
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created.front().referenceName(), QStringLiteral("refs/heads/at-first"));
    EXPECT_EQ(run({"rev-parse", "at-first"}), first);
    EXPECT_EQ(branchesUpdated.value(), 1);

    // From a name that only the default remote has: a local branch at its commit.
    created =
        valuesOf(connection->createBranchNamedFromBranchNamed(QStringLiteral("copy"), QStringLiteral("only-there")));
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created.front().branchType(), VLGitBranch::Type::Local);
    EXPECT_EQ(run({"rev-parse", "copy"}), first);
    // The start name exists neither locally nor on the default remote. This failure adds nothing
    // to the counter.
    EXPECT_EQ(
        errorOf(connection->createBranchNamedFromBranchNamed(QStringLiteral("x"), QStringLiteral("nowhere"))).code(),
        280);

    created = valuesOf(connection->createBranchFromCurrentHEADWithName(QStringLiteral("from-head")));
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created.front().targetOID()->SHA(), second);
    // Three successes give three announcements: "at-first", "copy" and "from-head". The failed
    // attempt from "nowhere" lies between the last two and is not counted.
    EXPECT_EQ(branchesUpdated.value(), 3);

    // An existing name is libgit2's to refuse; nothing is announced for a failure.
    const Error exists = errorOf(connection->createBranchNamed(QStringLiteral("copy"), *VLGitOID::fromSHA(second)));
    // "copy" points to the first commit and is requested at the second. An implementation that
    // overwrote it would move it, which the next check would notice.
    EXPECT_EQ(exists.code(), GIT_EEXISTS) << qrv_description(exists).toStdString();
    EXPECT_EQ(run({"rev-parse", "copy"}), first) << "an existing branch was moved";
    EXPECT_EQ(branchesUpdated.value(), 3);
}

TEST_F(ReferencesTest, RefusesInvalidBranchNamesBeforeAnythingHappens)
{
    fixture.commit(QStringLiteral("first"));
    const auto connection = connect();
    UpdateCounter branchesUpdated(connection, VLGitConnectionUpdate::Branches);
    // Most of these break git's rules for reference names. "HEAD" and the name with a leading
    // hyphen are refused as branch names in particular, because commands would take them for the
    // current position or for an option.
    const QString invalid[] = {
        QStringLiteral("has space"),   QStringLiteral("-looks-like-an-option"),
        QStringLiteral("HEAD"),        QStringLiteral("a..b"),
        QStringLiteral("ends.lock"),   QStringLiteral("colon:name"),
        QStringLiteral("star*"),       QStringLiteral("trailing/"),
        QStringLiteral("back\\slash"),
    };
    // Every name goes through creating, renaming and deleting. The repository has a commit, so
    // creating would have a valid starting point and only the name stands in the way.
    for (const QString &name : invalid) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(VLGitBranch::isValidName(name));
        const Error error = errorOf(connection->createBranchFromCurrentHEADWithName(name));
        EXPECT_EQ(error.domain(), VLGitErrorDomain);
        EXPECT_EQ(error.code(), GIT_EINVALIDSPEC);
        EXPECT_EQ(errorOf(connection->renameUnbornBranch(name)).code(), GIT_EINVALIDSPEC);
        // No remote is configured here, yet the error is about the name, which places the name
        // check ahead of any contact with the remote.
        EXPECT_EQ(
            errorOf(connection->deleteBranch(VLBranch::create(name), VLGitRemote(QStringLiteral("origin"), QString())))
                .code(),
            GIT_EINVALIDSPEC);
    }
    EXPECT_EQ(branchesUpdated.value(), 0);
    // Asks git for all local branches: neither a new one nor a renamed "main" may have come out of
    // the refused calls.
    EXPECT_EQ(run({"for-each-ref", "--format=%(refname)", "refs/heads/"}), QStringLiteral("refs/heads/main"));
    for (const char *valid : {"feature/x", "ü-umlaut", "v1.2", "fix#12"})
        EXPECT_TRUE(VLGitBranch::isValidName(QString::fromUtf8(valid))) << valid;
}

TEST_F(ReferencesTest, MovesABranchToAnotherReferencesCommit)
{
    const QString first = fixture.commit(QStringLiteral("first"));
    const QString second = fixture.commit(QStringLiteral("second"));
    run({"branch", "behind", first.toUtf8().constData()});
    run({"tag", "-a", "-m", "annotated", "v2"});
    const auto connection = connect();
    const auto behind = *firstValueOf(connection->branchWithName(QStringLiteral("behind")));
    // HEAD is a symbolic reference to refs/heads/main. Copying its target as it stands would not
    // give a commit, so it has to be resolved first: "behind" goes from the first commit to the
    // second.
    const auto head = *firstValueOf(connection->lookUpRefWithName(QStringLiteral("HEAD")));
    UpdateCounter branchesUpdated(connection, VLGitConnectionUpdate::Branches);

    EXPECT_TRUE(valuesOf(connection->updateBranch(behind, head, QStringLiteral("fast-forward: test"))).empty());
    EXPECT_EQ(run({"rev-parse", "behind"}), second)
        << "a symbolic reference moves the branch to the commit it resolves to";
    // The text passed to updateBranch becomes the reflog entry, so it is what a user later sees as
    // the reason for the move.
    EXPECT_EQ(run({"reflog", "-1", "--format=%gs", "behind"}), QStringLiteral("fast-forward: test"));
    // Unlike creating and deleting, moving a branch sends no Branches update of its own.
    EXPECT_EQ(branchesUpdated.value(), 0);
}

// A real remote: a bare repository the fixture was cloned from.
TEST_F(ReferencesTest, DeletesABranchOnTheRemoteAndPrunesItsTrackingBranch)
{
    const GitFixture remote = GitFixture::init(temp.filePath(QStringLiteral("remote.git")), true);
    fixture.commit(QStringLiteral("first"));
    run({"remote", "add", "origin", remote.path().toUtf8().constData()});
    // Pushes the same commit under three names. Both doomed branches thus exist on the remote
    // without local counterparts.
    run({"push", "--quiet", "origin", "main", "main:doomed", "main:also-doomed"});
    run({"fetch", "--quiet", "origin"});
    // Another client deleted also-doomed on the remote: the prune after the deletion drops it too.
    remote.git({QStringLiteral("branch"), QStringLiteral("-D"), QStringLiteral("also-doomed")});
    // The stale reference must be here at this point; otherwise its absence after the deletion
    // would prove nothing about pruning.
    ASSERT_TRUE(refExists("refs/remotes/origin/also-doomed"));

    const auto connection = connect();
    UpdateCounter branchesUpdated(connection, VLGitConnectionUpdate::Branches);
    // "doomed" has no local branch, so the lookup finds the remote-tracking one, and that is what
    // deleteBranch receives.
    const auto doomed = *firstValueOf(connection->branchWithName(QStringLiteral("doomed")));
    const VLGitRemote origin(QStringLiteral("origin"), remote.path());
    EXPECT_TRUE(valuesOf(connection->deleteBranch(doomed, origin)).empty());
    // The remote repository is asked directly, since a missing tracking branch in the fixture
    // would not prove that the branch is gone there.
    EXPECT_FALSE(remote
                     .git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                           QStringLiteral("refs/heads/doomed")},
                          true)
                     .ok());
    EXPECT_FALSE(refExists("refs/remotes/origin/doomed"));
    EXPECT_FALSE(refExists("refs/remotes/origin/also-doomed"));
    EXPECT_EQ(branchesUpdated.value(), 1);

    // A push that fails (the branch is gone already): no prune, no announcement.
    remote.git({QStringLiteral("branch"), QStringLiteral("ghost")});
    // "ghost" is fetched between its creation and its deletion on the remote, which leaves a stale
    // tracking branch. Any prune would remove it, so its survival shows that the failed push ended
    // the operation.
    run({"fetch", "--quiet", "origin"});
    remote.git({QStringLiteral("branch"), QStringLiteral("-D"), QStringLiteral("ghost")});
    // The remote has never had this branch, and git reports an error when told to delete one that
    // does not exist.
    const Error error = errorOf(connection->deleteBranch(VLBranch::create(QStringLiteral("gone-already")), origin));
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain) << qrv_description(error).toStdString();
    EXPECT_TRUE(refExists("refs/remotes/origin/ghost")) << "the remote was pruned after a failed push";
    EXPECT_EQ(branchesUpdated.value(), 1);
}

TEST_F(ReferencesTest, NamesTheUnbornBranch)
{
    // The fixture has no commit, so HEAD names a branch that does not exist yet. Renaming it only
    // means pointing HEAD elsewhere; there is no reference to move.
    const auto connection = connect();
    UpdateCounter HEADUpdated(connection, VLGitConnectionUpdate::HEAD);
    UpdateCounter branchesUpdated(connection, VLGitConnectionUpdate::Branches);
    EXPECT_TRUE(valuesOf(connection->renameUnbornBranch(QStringLiteral("trunk"))).empty());
    EXPECT_EQ(run({"symbolic-ref", "HEAD"}), QStringLiteral("refs/heads/trunk"));
    EXPECT_EQ(firstValueOf(connect()->currentBranchName()), QStringLiteral("trunk"));
    // One rename sends both updates, because the name shown for HEAD and the current branch change
    // together.
    EXPECT_EQ(HEADUpdated.value(), 1);
    EXPECT_EQ(branchesUpdated.value(), 1);
}

// ---- The branch record and the extensions

TEST(VLBranchRecord, NamesWithAndWithoutRemote)
{
    const auto local = VLBranch::create(QStringLiteral("main"));
    const auto remote = VLBranch::create(QStringLiteral("main"), QStringLiteral("origin"));
    const auto emptyRemote = VLBranch::create(QStringLiteral("main"), QString::fromLatin1(""));
    EXPECT_EQ(local->nameWithRemote(), QStringLiteral("main"));
    EXPECT_TRUE(local->remoteName().isNull());
    EXPECT_EQ(remote->nameWithRemote(), QStringLiteral("origin/main"));
    EXPECT_EQ(remote->shortName(), QStringLiteral("main"));
    EXPECT_EQ(emptyRemote->nameWithRemote(), QStringLiteral("main")) << "an empty remote name is none";

    EXPECT_TRUE(local->isEqual(*emptyRemote));
    EXPECT_FALSE(local->isEqual(*remote));
    EXPECT_TRUE(remote->isEqual(*VLBranch::create(QStringLiteral("main"), QStringLiteral("origin"))));
    // Records that are equal have to give the same hash, or they could not be found again in
    // hashed containers.
    EXPECT_EQ(remote->hashValue(), VLBranch::create(QStringLiteral("main"), QStringLiteral("origin"))->hashValue());

    const QVariantMap archive = remote->archive();
    EXPECT_EQ(archive.value(QStringLiteral("shortName")), QStringLiteral("main"));
    EXPECT_EQ(archive.value(QStringLiteral("remoteName")), QStringLiteral("origin"));
    Error error;
    // Failure shows as a null result with the reason in error. The round trip through the map has
    // to give a record equal to the one archived.
    const auto restored = Model::unarchive<VLBranch>(archive, &error);
    ASSERT_NE(restored, nullptr) << qrv_description(error).toStdString();
    EXPECT_TRUE(restored->isEqual(*remote));
    // A missing key and a key with an invalid value both pass, as either way no remote name is
    // stored.
    EXPECT_FALSE(local->archive().contains(QStringLiteral("remoteName"))
                 && local->archive().value(QStringLiteral("remoteName")).isValid());
}

TEST(VLGitBranchNames, NormalizesEachDisallowedCharacterToOneHyphen)
{
    EXPECT_EQ(VLGitBranch::disallowedCharacterSet().size(), 8);
    // Each character is replaced on its own: two spaces give two hyphens, and a leading space or a
    // trailing colon gives a hyphen too, as nothing is merged or trimmed. The result can therefore
    // start with a hyphen, which isValidName refuses.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("fix the  bug"), QStringLiteral("fix-the--bug")},
        {QStringLiteral("a~b^c:d\\e?f[g*h"), QStringLiteral("a-b-c-d-e-f-g-h")},
        {QStringLiteral(" lead and trail:"), QStringLiteral("-lead-and-trail-")},
        {QStringLiteral("feature/ok-name_1"), QStringLiteral("feature/ok-name_1")},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(VLGitBranch::normalizedBranchNameWithName(name), expected) << name.toStdString();
}

TEST_F(ReferencesTest, FindsTheFirstParentAndKeepsMetadataPerRepository)
{
    const QString root = fixture.commit(QStringLiteral("root"));
    run({"checkout", "--quiet", "-b", "side"});
    const QString side = fixture.commit(QStringLiteral("side"), {{QStringLiteral("side.txt"), "s\n"}});
    run({"checkout", "--quiet", "main"});
    // A commit on each side since the root gives the merge two parents of its own: this one first,
    // as the tip of the branch merged into, and "side" second.
    const QString mainTip = fixture.commit(QStringLiteral("main"), {{QStringLiteral("main.txt"), "m\n"}});
    run({"merge", "--quiet", "--no-ff", "-m", "merge", "side"});
    const auto connection = connect();

    const auto merge = *firstValueOf(connection->HEADCommit());
    const VLGitCommitHandle parent = vl_preferredParent(merge);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(VLGitOID(*git_commit_id(parent.get())).SHA(), mainTip) << "the first parent of a merge";
    // The root commit is reached by putting a branch on it and asking for that branch's target. It
    // has no parent, so the helper has to give null.
    const auto rootCommit = *firstValueOf(connection->targetCommitForBranch(
        *firstValueOf(connection->createBranchNamed(QStringLiteral("at-root"), *VLGitOID::fromSHA(root)))));
    EXPECT_EQ(vl_preferredParent(rootCommit), nullptr);
    Q_UNUSED(side);

    const auto handle = *firstValueOf(connection->repositoryHandle());
    const QString key = vl_repositoryKey(handle.get());
    // The key is the working folder as a file URL. The slash at the end belongs to it, because
    // libgit2 reports working folders with one; without it the entry would not be found in the
    // defaults.
    EXPECT_EQ(key, QUrl::fromLocalFile(fixture.path() + u'/').toString());
    // A working folder without entries gives an empty dictionary. The bare repository below gives
    // none at all, so the two cases can be told apart.
    EXPECT_EQ(vl_metadataDictionary(handle.get()), QVariantMap());
    vl_storeObjectForKey(handle.get(), 42, QStringLiteral("answer"));
    vl_storeObjectForKey(handle.get(), QStringLiteral("x"), QStringLiteral("other"));
    EXPECT_EQ(vl_storedObjectForKey(handle.get(), QStringLiteral("answer")), QVariant(42));
    vl_removeStoredObjectForKey(handle.get(), QStringLiteral("other"));
    // Reads the defaults directly, which shows that the helpers keep one dictionary for each
    // repository under its key and that removing "other" leaves "answer" in place.
    EXPECT_EQ(UserDefaults::standardUserDefaults()->dictionaryForKey(key),
              (QVariantMap{{QStringLiteral("answer"), 42}}));
    // The standard defaults are shared beyond this test, so the entry is taken out again.
    UserDefaults::standardUserDefaults()->removeObjectForKey(key);

    // A bare repository has no working folder and so no dictionary; nothing is written for it.
    const GitFixture bare = GitFixture::init(temp.filePath(QStringLiteral("bare.git")), true);
    git_repository *bareRepository = nullptr;
    ASSERT_EQ(git_repository_open(&bareRepository, QFile::encodeName(bare.path()).constData()), 0);
    // Takes over the handle that libgit2 opened, so it is released when the test ends, including
    // after a failed expectation.
    VLGitOwned<git_repository> ownedBare(bareRepository);
    EXPECT_TRUE(vl_repositoryKey(bareRepository).isNull());
    EXPECT_FALSE(vl_metadataDictionary(bareRepository).has_value());
    // Storing without a key is silently ignored, and reading it back gives an invalid QVariant
    // instead of an error.
    vl_storeObjectForKey(bareRepository, 1, QStringLiteral("x"));
    EXPECT_FALSE(vl_storedObjectForKey(bareRepository, QStringLiteral("x")).isValid());
}
