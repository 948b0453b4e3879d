/*
 * Runs branch renaming, upstream changes and Git LFS tracking against a real repository in a
 * temporary folder, then reads the outcome back through the git command line, the attributes file
 * and the connection itself. A test passes a block to the fixture's exclusive(), which runs it on
 * an exclusive connection and hands back a signal that a helper such as firstValueOf, valuesOf or
 * errorOf consumes. Stash records are written and read by branch name through that same route.
 * Where announcements matter, an UpdateLog has to follow the connection before the operation under
 * test is requested, so that it sees what the operation sends.
 */
#include "GitEngine/VLExclusiveGitConnection.h"

#include "GitEngine/VLGitErrorDomain.h"
#include "GitEngine/VLRepositoryErrors.h"
#include "GitLFSTestSupport.h"
#include "LocalWritesTestSupport.h"

#include <QFile>

namespace {

// Members are initialised in declaration order, and fixture takes its path from temp, so temp has
// to stay first. It is also destroyed last, after the objects that use its folder.
class BranchSettingsTest : public ::testing::Test {
protected:
    TempDir temp;
    GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("repo")));
    VLRepositoryPtr repository;

    // The commit comes before the branch because git cannot create a branch while HEAD has no
    // commit. Afterwards main is checked out and feature points at the same commit.
    void SetUp() override
    {
        fixture.commit(QStringLiteral("first"), {{QStringLiteral("file.txt"), "one\n"}});
        fixture.git({QStringLiteral("branch"), QStringLiteral("feature")});
        repository = repositoryFor(fixture);
    }

    template <class Block>
    auto exclusive(Block block)
    {
        return exclusively(repository, std::move(block));
    }
    // A missing branch is reported with EXPECT rather than ASSERT, since a fatal assertion cannot
    // be used in a function that returns a value. The test then goes on with a default
    // VLGitBranch.
    VLGitBranch localBranch(const QString &name)
    {
        const auto branch =
            firstValueOf(exclusive([name](const VLExclusiveGitConnectionPtr &c) { return c->branchWithName(name); }));
        EXPECT_TRUE(branch) << name.toStdString();
        return branch.value_or(VLGitBranch());
    }
    // The branch comes first here but second in storeStashSHA. Both are strings, so swapping them
    // would still compile and would file the record under the SHA.
    void record(const QString &branch, const QString &SHA)
    {
        valuesOf(
            exclusive([branch, SHA](const VLExclusiveGitConnectionPtr &c) { return c->storeStashSHA(SHA, branch); }));
    }
    // An absent record comes back as an empty string, which is what the tests compare with when
    // they expect none.
    QString recorded(const QString &branch)
    {
        return firstValueOf(exclusive([branch](const VLExclusiveGitConnectionPtr &c) {
                   return c->stashSHAForBranchNamed(branch);
               }))
            .value_or(QString());
    }
    // git lists branches sorted by name, so the expected lists must be alphabetical: main comes
    // before topic/renamed, but after feature.
    QStringList branchNames() const
    {
        return fixture.git({QStringLiteral("branch"), QStringLiteral("--format=%(refname:short)")}).text().split(u'\n');
    }
};

}  // namespace

// ---- Renaming

TEST_F(BranchSettingsTest, RenamingCarriesTheAutomaticStashRecordAndTheUpstream)
{
    // A remote of "." means this repository itself, so feature follows the local branch main and
    // no second repository is needed. That is why the upstream is later printed as main, without a
    // remote name.
    fixture.git({QStringLiteral("config"), QStringLiteral("branch.feature.remote"), QStringLiteral(".")});
    fixture.git({QStringLiteral("config"), QStringLiteral("branch.feature.merge"), QStringLiteral("refs/heads/main")});
    // Neither SHA belongs to a real stash, as only the record keeping is tested. The values differ
    // so that a record moved to the wrong branch would show up.
    record(QStringLiteral("feature"), QStringLiteral("1111111111111111111111111111111111111111"));
    record(QStringLiteral("main"), QStringLiteral("2222222222222222222222222222222222222222"));

    const auto log = std::make_shared<UpdateLog>();
    const VLGitBranch feature = localBranch(QStringLiteral("feature"));
    // The log is shared and captured by value, so it stays alive for as long as the block does.
    const auto renamed = firstValueOf(exclusive([feature, log](const VLExclusiveGitConnectionPtr &connection) {
        log->follow(connection);
        return connection->renameBranch(feature, QStringLiteral("topic/renamed"));
    }));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->referenceName(), QStringLiteral("refs/heads/topic/renamed"));
    EXPECT_EQ(log->sent(), QStringList{QStringLiteral("branches")});
    EXPECT_EQ(branchNames(), (QStringList{QStringLiteral("main"), QStringLiteral("topic/renamed")}));
    EXPECT_EQ(recorded(QStringLiteral("topic/renamed")), QStringLiteral("1111111111111111111111111111111111111111"));
    EXPECT_EQ(recorded(QStringLiteral("feature")), QString()) << "the old name keeps no record";
    EXPECT_EQ(recorded(QStringLiteral("main")), QStringLiteral("2222222222222222222222222222222222222222"));
    // git resolves the upstream here, which shows that the branch's configuration moved to the new
    // name and not just the reference.
    EXPECT_EQ(fixture
                  .git({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"),
                        QStringLiteral("topic/renamed@{upstream}")})
                  .text(),
              QStringLiteral("main"))
        << "the upstream goes with the branch";
}

// HEAD refers to a branch by name, so renaming the checked-out branch has to update HEAD too, or
// it would point at a branch that no longer exists. No record was stored for main, so none may
// appear under trunk.
TEST_F(BranchSettingsTest, RenamingTheCheckedOutBranchMovesHEADAlongAndWritesNoRecord)
{
    const VLGitBranch main = localBranch(QStringLiteral("main"));
    valuesOf(exclusive(
        [main](const VLExclusiveGitConnectionPtr &c) { return c->renameBranch(main, QStringLiteral("trunk")); }));
    EXPECT_EQ(fixture.currentBranch(), QStringLiteral("trunk"));
    EXPECT_EQ(recorded(QStringLiteral("trunk")), QString());
}

TEST_F(BranchSettingsTest, RenamingRefusesATakenOrInvalidNameAndLeavesEveryRecordAlone)
{
    record(QStringLiteral("feature"), QStringLiteral("1111111111111111111111111111111111111111"));
    record(QStringLiteral("main"), QStringLiteral("2222222222222222222222222222222222222222"));
    const VLGitBranch feature = localBranch(QStringLiteral("feature"));
    // libgit2's refusals, as the repository's operations translate them.
    const struct {
        const char *name;
        QString domain;
        int code;
    } cases[] = {{"main", VLRepositoryErrorDomain, VLRepositoryErrorBranchAlreadyExists},
                 {"-dash", VLGitErrorDomain, GIT_EINVALIDSPEC},
                 {"two words", VLGitErrorDomain, GIT_EINVALIDSPEC},
                 {"", VLGitErrorDomain, GIT_EINVALIDSPEC}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        // A fresh log for each case keeps an update sent in one case from being counted in the
        // next.
        const auto log = std::make_shared<UpdateLog>();
        const Error error = errorOf(exclusive([feature, name, log](const VLExclusiveGitConnectionPtr &connection) {
            log->follow(connection);
            return connection->renameBranch(feature, name);
        }));
        EXPECT_EQ(error.domain(), c.domain) << qrv_description(error).toStdString();
        EXPECT_EQ(error.code(), c.code) << qrv_description(error).toStdString();
        EXPECT_EQ(log->text(), "") << "a refused rename sends no branchesUpdated";
        // Both records are checked because a rename that moved the record before the name was
        // accepted would lose feature's record and, in the first case, overwrite main's with
        // 1111….
        EXPECT_EQ(branchNames(), (QStringList{QStringLiteral("feature"), QStringLiteral("main")}));
        EXPECT_EQ(recorded(QStringLiteral("feature")), QStringLiteral("1111111111111111111111111111111111111111"));
        EXPECT_EQ(recorded(QStringLiteral("main")), QStringLiteral("2222222222222222222222222222222222222222"))
            << "main's own record was replaced";
    }
}

// ---- Upstreams

TEST_F(BranchSettingsTest, SetsAndRemovesABranchsUpstream)
{
    const GitFixture origin = GitFixture::init(temp.filePath(QStringLiteral("origin.git")), true);
    fixture.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), origin.path()});
    // Pushing also creates refs/remotes/origin/main locally, so no fetch is needed before the
    // remote branch is looked up below.
    fixture.git({QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("origin"), QStringLiteral("main")});
    const VLGitBranch feature = localBranch(QStringLiteral("feature"));
    const auto remoteMain = firstValueOf(exclusive([](const VLExclusiveGitConnectionPtr &c) {
        return c->branches().filter(
            [](const VLGitBranch &b) { return b.referenceName() == QStringLiteral("refs/remotes/origin/main"); });
    }));
    ASSERT_TRUE(remoteMain);

    const auto log = std::make_shared<UpdateLog>();
    valuesOf(exclusive([feature, remoteMain, log](const VLExclusiveGitConnectionPtr &connection) {
        log->follow(connection);
        return connection->setTrackingBranchForBranch(feature, *remoteMain);
    }));
    EXPECT_EQ(log->sent(), QStringList{QStringLiteral("branches")});
    EXPECT_EQ(
        fixture.git({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("feature@{upstream}")})
            .text(),
        QStringLiteral("origin/main"));

    // Passing no branch removes the upstream. git then fails to resolve feature@{upstream}, and
    // that failure is the expected result.
    valuesOf(exclusive([feature](const VLExclusiveGitConnectionPtr &c) {
        return c->setTrackingBranchForBranch(feature, std::nullopt);
    }));
    EXPECT_FALSE(
        fixture
            .git({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("feature@{upstream}")},
                 true)
            .ok())
        << "no upstream is left";

    // The branch is read before git deletes it, so the operation gets a value whose reference is
    // gone. The deletion works because main is the branch checked out.
    VLGitBranch gone = localBranch(QStringLiteral("feature"));
    fixture.git({QStringLiteral("branch"), QStringLiteral("-D"), QStringLiteral("feature")});
    const Error error = errorOf(exclusive([gone, remoteMain](const VLExclusiveGitConnectionPtr &c) {
        return c->setTrackingBranchForBranch(gone, *remoteMain);
    }));
    EXPECT_EQ(error.code(), GIT_ENOTFOUND);
}

// ---- Git LFS tracking

TEST_F(BranchSettingsTest, TrackedPatternsRoundTripThroughTheAttributesFile)
{
    GitLFSStore::installGitLFS(fixture);
    // Whitespace separates a pattern from its attributes in .gitattributes, so the pattern with a
    // space must be escaped on writing and unescaped on listing. The one with a dash must not be
    // parsed as a command-line option.
    const QStringList patterns{QStringLiteral("*.psd"), QStringLiteral("art work/*.png"),
                               QStringLiteral("-leading-dash.bin")};
    for (const QString &pattern : patterns) {
        SCOPED_TRACE(pattern.toStdString());
        const auto log = std::make_shared<UpdateLog>();
        valuesOf(exclusive([pattern, log](const VLExclusiveGitConnectionPtr &connection) {
            log->follow(connection);
            return connection->trackGitLFSPathspec(pattern);
        }));
        EXPECT_EQ(log->sent(), QStringList{QStringLiteral("workingDirectory")});
    }
    const QByteArray attributes = fixture.readFile(QStringLiteral(".gitattributes"));
    EXPECT_TRUE(attributes.contains("-leading-dash.bin filter=lfs"))
        << "a pattern starting with a dash is a pattern, not an option";
    // The list is sorted because its order is not part of what is tested; expected is sorted the
    // same way.
    auto listed = [this] {
        const std::vector<QString> values =
            valuesOf(exclusive([](const VLExclusiveGitConnectionPtr &c) { return c->gitLFSPathspecs(); }));
        QStringList list(values.begin(), values.end());
        list.sort();
        return list;
    };
    QStringList expected = patterns;
    expected.sort();
    EXPECT_EQ(listed(), expected);

    // The two awkward patterns are removed, so untracking must find them in their written form.
    // Only *.psd stays, and the whole file is compared to show that no leftover line remains.
    for (const QString &pattern : {QStringLiteral("art work/*.png"), QStringLiteral("-leading-dash.bin")}) {
        valuesOf(
            exclusive([pattern](const VLExclusiveGitConnectionPtr &c) { return c->untrackGitLFSPathspec(pattern); }));
        expected.removeAll(pattern);
    }
    EXPECT_EQ(listed(), expected);
    EXPECT_EQ(fixture.readFile(QStringLiteral(".gitattributes")),
              QByteArray("*.psd filter=lfs diff=lfs merge=lfs -text\n"));
}

TEST_F(BranchSettingsTest, TrackingAnnouncesTheWorkingDirectoryEvenWhenGitLFSFailsUntrackingDoesNot)
{
    // A folder that is no repository: git-lfs fails for both.
    QFile::remove(fixture.filePath(QStringLiteral(".git/HEAD")));
    for (const bool tracking : {true, false}) {
        SCOPED_TRACE(tracking ? "track" : "untrack");
        const auto log = std::make_shared<UpdateLog>();
        // Both calls are expected to fail, so errorOf consumes the result and the log alone is
        // checked: one workingDirectory update for tracking, an empty list for untracking.
        errorOf(exclusive([tracking, log](const VLExclusiveGitConnectionPtr &connection) {
            log->follow(connection);
            return tracking ? connection->trackGitLFSPathspec(QStringLiteral("*.psd"))
                            : connection->untrackGitLFSPathspec(QStringLiteral("*.psd"));
        }));
        EXPECT_EQ(log->sent(), tracking ? QStringList{QStringLiteral("workingDirectory")} : QStringList());
    }
}
