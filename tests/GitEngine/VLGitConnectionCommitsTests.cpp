/*
 * Builds small histories with git and checks which commits a connection's walks send, in which
 * order, and with which error they end. The SHA strings of the commits made are turned into object
 * ids for the connection, and its signals are turned back into strings to be compared with the
 * expected list. The fixture and the connections share the repository on disk, so a test must
 * finish its git commands before the walk that should see them. Where the order of commits on
 * different branches matters, they get fixed times, as commits made within one second would tie.
 */
#include "GitEngine/VLGitConnection.h"

#include "GitEngine/VLGitError.h"
#include "GitEngine/VLGitExtensions.h"
#include "GitEngineTestSupport.h"
#include "TempDir.h"
#include "Waiting.h"

#include <atomic>

namespace {

// Offers two ways to make a commit: commit() goes through the fixture's current branch, while
// commitAt() writes straight to a named branch with a chosen time. The static helpers reduce a
// walk to plain values that can be compared.
class CommitWalkTest : public RepositoryConnectionTest {
protected:
    // The SHAs of the commits a walk sends (read on the connection's scheduler).
    static QStringList SHAs(const rx::Signal<VLGitCommitHandle> &commits)
    {
        QStringList result;
        // The id is turned into text inside the map, because git_commit_id returns a pointer into
        // the commit, good only while the handle lives.
        for (const QString &SHA : valuesOf(commits.map(
                 [](const VLGitCommitHandle &commit) { return VLGitOID(*git_commit_id(commit.get())).SHA(); })))
            result << SHA;
        return result;
    }
    static Error errorOfWalk(const rx::Signal<VLGitCommitHandle> &commits)
    {
        // Each commit is replaced by 0, as only the error that ends the signal matters.
        return errorOf(commits.map([](const VLGitCommitHandle &) { return 0; }));
    }

    QString commit(const QString &message) const
    {
        // Each message names a file of its own, so commits with different messages have something
        // to record: "c1" adds c1.txt containing c1.
        return fixture.commit(message, {{message + QStringLiteral(".txt"), message.toUtf8()}});
    }
    // A commit on the branch with the given committer time (seconds since 1970), so that a walk by
    // time has one order; the work tree is not touched.
    QString commitAt(const QString &branch, const QString &parent, const QString &message, qint64 time,
                     const QString &merged = {}) const
    {
        // The data lengths in a fast-import stream count bytes, hence the size of the UTF-8 text
        // and not of the QString. The message "m1" becomes "data 2", a line break and m1.
        QByteArray stream = "commit refs/heads/" + branch.toUtf8() + "\ncommitter Test <test@example.com> "
            + QByteArray::number(time) + " +0000\ndata " + QByteArray::number(message.toUtf8().size()) + "\n"
            + message.toUtf8() + "\n";
        // Without a "from" line the first commit of a new branch is a root. The stream format
        // wants "from" before "merge", and both before the file changes.
        if (!parent.isEmpty())
            stream += "from " + parent.toUtf8() + "\n";
        if (!merged.isEmpty())
            stream += "merge " + merged.toUtf8() + "\n";
        // Adds one file of two bytes, "x" and a line break. The other files come from the first
        // parent; those of a merged commit are not brought in.
        stream += "M 100644 inline " + message.toUtf8() + ".txt\ndata 2\nx\n\n";
        // --force lets the branch move even to a commit that does not descend from its present
        // tip.
        fixture.gitWithInput({QStringLiteral("fast-import"), QStringLiteral("--quiet"), QStringLiteral("--force")},
                             stream);
        // The new id is read back from the branch, which now points at the commit just imported.
        return fixture.git({QStringLiteral("rev-parse"), QStringLiteral("refs/heads/") + branch}).text();
    }
    void git(const QStringList &arguments) const { fixture.git(arguments); }
    // Takes the value without checking it, so the text must be a valid SHA.
    static VLGitOID oid(const QString &SHA) { return *VLGitOID::fromSHA(SHA); }

    // The local branch of the name, as the connection reads it.
    VLGitBranch branch(const QString &name) { return *firstValueOf(connect()->branchWithName(name)); }
};

}  // namespace

TEST_F(CommitWalkTest, CommitsAddedBetweenTwoPoints)
{
    const QString c1 = commit(QStringLiteral("c1"));
    const QString c2 = commit(QStringLiteral("c2"));
    const QString c3 = commit(QStringLiteral("c3"));
    // The side branch starts at c1, so s1 and c3 each have commits that the other lacks.
    git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("side"), c1});
    const QString s1 = commit(QStringLiteral("s1"));

    const auto connection = connect();
    const auto same = connection->commitsAddedFromOID(oid(c2), oid(c2), std::nullopt, false);
    // The one SHA fills both places marked %1, and the final 0 is the false passed for the
    // first-parent flag.
    EXPECT_EQ(same.name(), QStringLiteral("[-commitsAddedFromOID: %1 toOID: %1 firstParent: 0]").arg(c2));
    // Equal end points give an empty walk that completes. That differs from the case below where
    // the ignoring commit hides everything, which is an error.
    EXPECT_TRUE(SHAs(same).isEmpty()) << "equal commits add nothing";

    struct Case {
        const char *what;
        QString from, to;
        std::optional<QString> ignoring;
        QStringList added;
        // 0 means that the walk succeeds and its commits are compared; with any other value only
        // the error is checked, and the list stays empty.
        int error;
    };
    // The walk needs "from" to be contained in "to". From s1 to c3 it would add c2 and c3, yet it
    // fails because s1 itself is not in c3. With c3 as the ignoring commit the range c2, c3 is
    // valid but nothing of it is left, which has an error code of its own.
    const Case cases[] = {
        {"a descendant by two commits", c1, c3, std::nullopt, {c3, c2}, 0},
        {"the ignoring commit's history left out", c1, c3, c2, {c3}, 0},
        {"from has a commit to lacks, though to adds some",
         s1,
         c3,
         std::nullopt,
         {},
         VLRepositoryErrorCommitsNotDescendant},
        {"everything added is reachable from the ignoring commit", c1, c3, c3, {}, VLRepositoryErrorNoCommitsAdded},
        {"moving back adds nothing", c3, c1, std::nullopt, {}, VLRepositoryErrorCommitsNotDescendant},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto added = connect()->commitsAddedFromOID(
            oid(c.from), oid(c.to), c.ignoring ? std::optional(oid(*c.ignoring)) : std::nullopt, false);
        if (c.error == 0) {
            EXPECT_EQ(SHAs(added), c.added);
        } else {
            const Error error = errorOfWalk(added);
            // The domain is checked along with the code, since a code has a meaning only within
            // its domain.
            EXPECT_EQ(error.domain(), VLRepositoryErrorDomain);
            EXPECT_EQ(error.code(), c.error);
            EXPECT_TRUE(error.userInfo().isEmpty());
        }
    }
}

TEST_F(CommitWalkTest, AFirstParentWalkLeavesOutWhatCameInThroughLaterParents)
{
    // main: m1 - m2 - merge(m2, f2) - m3, the feature f1 - f2 forked from m1; committed in that
    // order of time, so that the walk's order is one.
    const QString m1 = commitAt(QStringLiteral("main"), QString(), QStringLiteral("m1"), 1700000001);
    const QString f1 = commitAt(QStringLiteral("feature"), m1, QStringLiteral("f1"), 1700000002);
    const QString f2 = commitAt(QStringLiteral("feature"), f1, QStringLiteral("f2"), 1700000003);
    const QString m2 = commitAt(QStringLiteral("main"), m1, QStringLiteral("m2"), 1700000004);
    // m2 is passed as the parent and f2 as the merged commit, which makes m2 the first parent.
    // Swapped, the first-parent line would run through the feature.
    const QString merge = commitAt(QStringLiteral("main"), m2, QStringLiteral("merge"), 1700000005, f2);
    const QString m3 = commitAt(QStringLiteral("main"), merge, QStringLiteral("m3"), 1700000006);

    // The merge's later parent and what it brought in are left out; the first parent's line goes
    // on below the fork, as "git log --first-parent" shows it: m1 too.
    EXPECT_EQ(SHAs(connect()->uniqueCommitsFromOID(oid(m3), std::nullopt, true)), (QStringList{m3, merge, m2, m1}));
    // Hiding m1 takes away just the end of that line.
    EXPECT_EQ(SHAs(connect()->uniqueCommitsFromOID(oid(m3), oid(m1), true)), (QStringList{m3, merge, m2}));
    // Hidden history is read through every parent: below the feature's tip, m1 is hidden as well.
    EXPECT_EQ(SHAs(connect()->uniqueCommitsFromOID(oid(m3), oid(f2), true)), (QStringList{m3, merge, m2}));
    // From m2 to m3 the first-parent line adds the merge and m3, not the merged branch.
    EXPECT_EQ(SHAs(connect()->commitsAddedFromOID(oid(m2), oid(m3), std::nullopt, true)), (QStringList{m3, merge}));
    const QStringList everything = SHAs(connect()->uniqueCommitsFromOID(oid(m3), std::nullopt, false));
    // Without the flag all six commits come, in falling order of time: m2 was made after f2 and so
    // precedes the whole feature.
    EXPECT_EQ(everything, (QStringList{m3, merge, m2, f2, f1, m1}));
}

TEST_F(CommitWalkTest, AShallowCloneEndsItsWalksAtItsShallowCommits)
{
    // main: c1 - c2 - merge(c2, s1) - c3; a clone of depth 2 has c3 and the merge, whose parents
    // it lacks.
    const QString c1 = commitAt(QStringLiteral("main"), QString(), QStringLiteral("c1"), 1700000001);
    const QString c2 = commitAt(QStringLiteral("main"), c1, QStringLiteral("c2"), 1700000002);
    const QString s1 = commitAt(QStringLiteral("side"), c1, QStringLiteral("s1"), 1700000003);
    // commitAt() left the work tree alone, so main has to be checked out before a merge that works
    // on it.
    git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("main")});
    // c2 and s1 have diverged from c1, so this makes a real commit with two parents.
    git({QStringLiteral("merge"), QStringLiteral("--quiet"), QStringLiteral("--no-ff"), QStringLiteral("-m"),
         QStringLiteral("merge"), QStringLiteral("side")});
    const QString merge = fixture.head();
    const QString c3 = commit(QStringLiteral("c3"));
    const QString clonePath = temp.filePath(QStringLiteral("shallow"));
    // The source is given as a URL because git ignores --depth when it clones from a plain local
    // path.
    git({QStringLiteral("clone"), QStringLiteral("--quiet"), QStringLiteral("--depth"), QStringLiteral("2"),
         QUrl::fromLocalFile(fixture.path()).toString(), clonePath});
    GitFixture shallow(clonePath);
    // This file lists the commits at which the history is cut off. Depth 2 counts c3 as the first
    // level, which leaves the merge as the second and last.
    ASSERT_EQ(shallow.readFile(QStringLiteral(".git/shallow")).trimmed(), merge.toUtf8());

    const auto connection = VLGitConnection::create(repositoryFor(shallow));
    // The merge still names its two parents in its own data, but the clone has neither, so the
    // walk must end there without an error.
    EXPECT_EQ(SHAs(connection->uniqueCommitsFromOID(oid(c3), std::nullopt, false)), (QStringList{c3, merge}));
    EXPECT_EQ(SHAs(connection->uniqueCommitsFromOID(oid(c3), std::nullopt, true)), (QStringList{c3, merge}));
    // Hiding a commit also follows its parents, so the hidden side has to stop at the boundary
    // too.
    EXPECT_EQ(SHAs(connection->uniqueCommitsFromOID(oid(c3), oid(merge), false)), (QStringList{c3}));
    EXPECT_EQ(SHAs(connection->commitsAddedFromOID(oid(merge), oid(c3), std::nullopt, true)), (QStringList{c3}));
    // The full history has five commits; the clone counts the two it can reach.
    EXPECT_EQ(firstValueOf(connection->numberOfCommitsInCurrentBranch()), std::optional<size_t>(2));
    EXPECT_TRUE(SHAs(connection->localCommitsOnCurrentBranch()).isEmpty()) << "everything is on origin/main";
    // Takes away both signs that the commits are on a remote, the tracking branch and the branch's
    // configured remote, so that everything in the clone becomes local.
    shallow.git({QStringLiteral("update-ref"), QStringLiteral("-d"), QStringLiteral("refs/remotes/origin/main")});
    shallow.git({QStringLiteral("config"), QStringLiteral("--unset"), QStringLiteral("branch.main.remote")});
    // A new connection is used, so that nothing read before the references changed can affect the
    // result.
    EXPECT_EQ(SHAs(VLGitConnection::create(repositoryFor(shallow))->localCommitsOnCurrentBranch()),
              (QStringList{c3, merge}));
    Q_UNUSED(c2);
    Q_UNUSED(s1);
}

TEST_F(CommitWalkTest, AShallowBoundaryIsARootAsGitShowsIt)
{
    // c1 - c2 - c3 - c4, each adding a file and changing a shared one.
    QStringList made;
    for (int number = 1; number <= 4; ++number) {
        const QString name = QStringLiteral("c%1").arg(number);
        // shared.txt differs in every commit. Against its real parent it would show as modified,
        // and against the empty tree as added, so the diff below reveals which of the two was
        // used.
        made << fixture.commit(
            name, {{name + QStringLiteral(".txt"), name.toUtf8()}, {QStringLiteral("shared.txt"), name.toUtf8()}});
    }
    const QString url = QUrl::fromLocalFile(fixture.path()).toString();
    // Two shallow repositories ending at c3: a clone of depth 2, which lacks c2, and a complete
    // clone made shallow by a fetch, which still holds c2.
    const GitFixture cloned(temp.filePath(QStringLiteral("cloned")));
    git({QStringLiteral("clone"), QStringLiteral("--quiet"), QStringLiteral("--depth"), QStringLiteral("2"), url,
         cloned.path()});
    const GitFixture fetched(temp.filePath(QStringLiteral("fetched")));
    git({QStringLiteral("clone"), QStringLiteral("--quiet"), url, fetched.path()});
    fetched.git({QStringLiteral("fetch"), QStringLiteral("--quiet"), QStringLiteral("--depth"), QStringLiteral("2"),
                 QStringLiteral("origin")});
    // made[0] is c1, so made[1] is c2. As it is still in the repository, a walk that ended only
    // where an object is missing would run on past c3 in this case.
    ASSERT_NE(fetched.git({QStringLiteral("cat-file"), QStringLiteral("-t"), made[1]}).text(), QString())
        << "c2 is still there";

    const struct {
        const char *what;
        const GitFixture &shallow;
    } cases[] = {{"a clone of depth 2", cloned}, {"a complete clone made shallow", fetched}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Both repositories must be cut at c3, which is made[2], or the comparisons below would
        // not test the boundary.
        ASSERT_EQ(c.shallow.readFile(QStringLiteral(".git/shallow")).trimmed(), made[2].toUtf8());
        const auto connection = VLGitConnection::create(repositoryFor(c.shallow));

        // Each commit of the walk with its parents as git gives them ("git rev-list --parents").
        const auto walked = valuesOf(connection->uniqueCommitsFromOID(oid(made[3]), std::nullopt, false)
                                         .map([](const VLGitCommitHandle &commit) {
                                             QString line = VLGitOID(*git_commit_id(commit.get())).SHA();
                                             // For c3 the count has to be 0, although the commit's
                                             // own data names c2 as its parent. Otherwise c2 would
                                             // be added to its line, and git prints c3 there
                                             // alone.
                                             for (unsigned int index = 0; index < vl_parentCount(commit.get()); ++index)
                                                 line +=
                                                     u' ' + VLGitOID(*git_commit_parent_id(commit.get(), index)).SHA();
                                             return line;
                                         }));
        const QString byGit =
            c.shallow.git({QStringLiteral("rev-list"), QStringLiteral("--parents"), QStringLiteral("HEAD")}).text();
        // git lists the newest commit first: a line with c4 and its parent c3, then one with c3
        // only.
        EXPECT_EQ(QStringList(walked.cbegin(), walked.cend()), byGit.split(u'\n')) << "c3 is a root";

        // The boundary's diff is against the empty tree: all its files are added, as git shows them.
        const auto changes = valuesOf(
            connection->commitFromSHA(made[2])
                .flattenMap([connection](const VLGitCommitHandle &commit) {
                    // At the boundary there is no preferred parent, so the left tree is null and
                    // the right one is compared with nothing.
                    const VLGitCommitHandle parent = vl_preferredParent(commit);
                    return connection->fetchDiffBetweenLeftTree(parent ? vl_treeOfCommit(parent) : nullptr,
                                                                vl_treeOfCommit(commit));
                })
                .flattenMap([connection](const VLGitDiffHandle &diff) { return connection->diffDeltasForDiff(diff); })
                .map([](const VLGitDiffDelta &delta) {
                    // Builds lines in the form of git's --name-status, such as A, a tab and
                    // c1.txt.
                    return QStringLiteral("%1\t%2").arg(QChar::fromLatin1(git_diff_status_char(delta.status())),
                                                        delta.newPath());
                }));
        // The empty format leaves out the commit's header, so that only the file lines remain.
        const QString shownByGit =
            c.shallow
                .git({QStringLiteral("show"), QStringLiteral("--name-status"), QStringLiteral("--format="), made[2]})
                .text();
        EXPECT_EQ(QStringList(changes.cbegin(), changes.cend()), shownByGit.split(u'\n'));
        // Against c2 there would be just two entries, c3.txt and shared.txt.
        EXPECT_EQ(changes.size(), 4u) << "c1.txt, c2.txt, c3.txt and shared.txt added";
    }
}

TEST_F(CommitWalkTest, LocalCommitsAreThoseNoRemoteHas)
{
    const QString c1 = commitAt(QStringLiteral("main"), QString(), QStringLiteral("c1"), 1700000001);
    const QString c2 = commitAt(QStringLiteral("main"), c1, QStringLiteral("c2"), 1700000002);
    // The remote's path does not exist and nothing contacts it. The remote-tracking branch is
    // written by hand instead, at c2.
    git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
         temp.filePath(QStringLiteral("nowhere"))});
    git({QStringLiteral("update-ref"), QStringLiteral("refs/remotes/origin/main"), c2});
    // An upstream needs both settings: the remote, and the branch on it, which git maps to
    // refs/remotes/origin/main.
    git({QStringLiteral("config"), QStringLiteral("branch.main.remote"), QStringLiteral("origin")});
    git({QStringLiteral("config"), QStringLiteral("branch.main.merge"), QStringLiteral("refs/heads/main")});
    // Starts at c1, below origin/main, and gets no upstream of its own.
    git({QStringLiteral("branch"), QStringLiteral("pushed"), c1});
    const QString c3 = commitAt(QStringLiteral("main"), c2, QStringLiteral("c3"), 1700000003);
    const QString c4 = commitAt(QStringLiteral("main"), c3, QStringLiteral("c4"), 1700000004);

    // branch() reads the branch through one connection and the walk runs on another. c3 and c4
    // were added after origin/main was set to c2.
    EXPECT_EQ(SHAs(connect()->localCommitsOnBranch(branch(QStringLiteral("main")))), (QStringList{c4, c3}))
        << "two ahead of its upstream";
    EXPECT_EQ(SHAs(connect()->localCommitsOnCurrentBranch()), (QStringList{c4, c3}));
    EXPECT_TRUE(SHAs(connect()->localCommitsOnBranch(branch(QStringLiteral("pushed")))).isEmpty())
        << "no upstream, and every commit is on a remote-tracking branch";

    // A detached HEAD: the commits no remote-tracking branch contains, newest first.
    const QString d1 = commitAt(QStringLiteral("detached"), c4, QStringLiteral("d1"), 1700000005);
    // --no-deref writes the SHA into HEAD itself; without it, the branch that HEAD stands for
    // would be moved instead.
    git({QStringLiteral("update-ref"), QStringLiteral("--no-deref"), QStringLiteral("HEAD"), d1});
    // The walk goes below d1 to c4 and c3, which no remote-tracking branch has either, and stops
    // at c2.
    EXPECT_EQ(SHAs(connect()->localCommitsOnCurrentBranch()), (QStringList{d1, c4, c3}));

    // Without any remote-tracking branch, every commit is local.
    git({QStringLiteral("update-ref"), QStringLiteral("-d"), QStringLiteral("refs/remotes/origin/main")});
    // The same branch gave nothing above; the one thing that has changed is that origin/main is
    // gone.
    EXPECT_EQ(SHAs(connect()->localCommitsOnBranch(branch(QStringLiteral("pushed")))), (QStringList{c1}));
}

TEST_F(CommitWalkTest, DisposingAWalkStopsIt)
{
    // Ten commits leave plenty to send after the first, so a walk that ignored the disposal would
    // be noticed.
    for (int index = 0; index < 10; ++index)
        commit(QStringLiteral("c%1").arg(index));
    const auto connection = connect();
    // The counters are shared and captured by value, because the callbacks run on the connection's
    // scheduler and must not depend on this function's local variables.
    auto received = std::make_shared<std::atomic<int>>(0);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // Starts empty, since the callback needs a disposable that exists only once the subscriber has
    // been made. It is filled in before the subscription starts; later, the first commit might
    // arrive and dispose of nothing.
    auto subscription = std::make_shared<rx::Disposable>();
    auto subscriber = rx::makeSubscriber<VLGitCommitHandle>(
        [received, subscription](const VLGitCommitHandle &) {
            ++*received;
            subscription->dispose();
        },
        [ended](const Error &) { *ended = true; }, [ended] { *ended = true; });
    *subscription = subscriber->disposable();
    connection->uniqueCommitsFromOID(oid(fixture.head()), std::nullopt, false).subscribe(subscriber);
    ASSERT_TRUE(waitUntil([received] { return received->load() > 0; }));
    // The walk goes on in steps on the connection's serial scheduler; whatever step was queued
    // when the first commit arrived has run after these two round trips.
    EXPECT_TRUE(firstValueOf(connection->repositoryHandle()).has_value());
    EXPECT_TRUE(firstValueOf(connection->repositoryHandle()).has_value());
    // One commit was delivered and disposed the subscription from within its own callback; none
    // may follow.
    EXPECT_EQ(received->load(), 1);
    EXPECT_FALSE(ended->load()) << "the disposed subscriber got a terminal event";
}

TEST_F(CommitWalkTest, AheadAndBehindOnAForkedHistory)
{
    const QString base = commit(QStringLiteral("base"));
    git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("other")});
    commit(QStringLiteral("o1"));
    const QString other = commit(QStringLiteral("o2"));
    git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("main")});
    commit(QStringLiteral("m1"));
    commit(QStringLiteral("m2"));
    const QString main = commit(QStringLiteral("m3"));

    using Counts = std::pair<size_t, size_t>;
    // The first number counts what only the first commit has, m1 to m3, and the second what only
    // the other has, o1 and o2. Swapping the arguments swaps the numbers.
    EXPECT_EQ(firstValueOf(connect()->calculateAheadAndBehindForOID(oid(main), oid(other))), Counts(3, 2));
    EXPECT_EQ(firstValueOf(connect()->calculateAheadAndBehindForOID(oid(other), oid(main))), Counts(2, 3));
    EXPECT_EQ(firstValueOf(connect()->calculateAheadAndBehindForOID(oid(main), oid(main))), Counts(0, 0));
    // base is an ancestor of main, so nothing is behind.
    EXPECT_EQ(firstValueOf(connect()->calculateAheadAndBehindForOID(oid(main), oid(base))), Counts(3, 0));
    // The fork's commits do not count: these are base, m1, m2 and m3.
    EXPECT_EQ(firstValueOf(connect()->numberOfCommitsInCurrentBranch()), 4u);

    // The merge base of the two, for comparison with the counts.
    const auto mergeBase = firstValueOf(
        connect()->mergeBaseBetweenFirstOID(oid(main), oid(other)).map([](const VLGitCommitHandle &commit) {
            return VLGitOID(*git_commit_id(commit.get())).SHA();
        }));
    EXPECT_EQ(mergeBase, base);
}

TEST_F(CommitWalkTest, CommitsBySHA)
{
    const QString c1 = commit(QStringLiteral("c1"));
    const QString c2 = commit(QStringLiteral("c2"));
    // The commits are expected in the order of the list passed in.
    EXPECT_EQ(SHAs(connect()->commitsFromSHAs({c2, c1})), (QStringList{c2, c1}));

    // An object that exists but is a file's contents, so looking it up as a commit has to fail by
    // its type.
    const QString blob = fixture.git({QStringLiteral("rev-parse"), QStringLiteral("HEAD:c1.txt")}).text();
    // A well-formed SHA for which the repository has no object.
    const QString missing(40, u'1');
    for (const QString &SHA : {blob, missing}) {
        const Error error = errorOfWalk(connect()->commitFromSHA(SHA));
        // Both failures must come from git's own error domain; the exact code is checked only for
        // the absent object.
        EXPECT_EQ(error.domain(), VLGitErrorDomain) << SHA.toStdString();
    }
    EXPECT_EQ(errorOfWalk(connect()->commitFromSHA(missing)).code(), GIT_ENOTFOUND);
    // The first failure ends the lookups.
    EXPECT_EQ(errorOfWalk(connect()->commitsFromSHAs({c1, missing, c2})).code(), GIT_ENOTFOUND);
}
