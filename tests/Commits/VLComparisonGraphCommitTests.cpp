/*
 * Checks how a graph commit takes its fields from a libgit2 commit and how a date is written with
 * its offset. The fixture writes raw commit objects with git, opens the same repository through
 * libgit2 and looks the commits up there by SHA. The date test stands apart and needs no
 * repository.
 */
#include "Commits/VLComparisonGraphCommit.h"

#include "GitFixture.h"
#include "QtPrinters.h"
#include "TempDir.h"

#include <QTimeZone>

#include <gtest/gtest.h>

// Commits of the graph made from commits of a real repository, and the date form the page reads.

namespace {

// A repository whose commits are written object by object, so that their dates, zones and messages
// are exactly the test's.
class GraphCommitFixture : public ::testing::Test {
protected:
    // Must stay the first member: the fixture below is initialized with a path inside it, and
    // members are destroyed in reverse order, so the folder outlives the repository handle.
    TempDir temp;
    GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("repo")));
    VLGitRepositoryHandle repository;

    void SetUp() override
    {
        // libgit2 has to be initialized before any of its other functions is called.
        vl_initializeLibgit2();
        git_repository *opened = nullptr;
        ASSERT_EQ(git_repository_open(&opened, fixture.path().toUtf8().constData()), 0);
        repository = vl_gitShareRepository(opened);
    }

    // With no input, git writes a tree without entries and prints its SHA; every commit here uses
    // it, as the tests look at no files.
    QString emptyTree() { return fixture.gitWithInput({QStringLiteral("mktree")}, QByteArray()).text(); }

    // Writes a commit object; `author` and `committer` are "Name <e-mail> seconds zone".
    QString writeCommit(const QStringList &parents, const QString &author, const QString &committer,
                        const QString &message)
    {
        // Follows git's commit format: the tree, the parents in order, author, committer, a blank
        // line and the message. The message goes in unchanged, so a missing final newline stays
        // missing, where "git commit" would add one.
        QString object = QStringLiteral("tree %1\n").arg(emptyTree());
        for (const QString &parent : parents)
            object += QStringLiteral("parent %1\n").arg(parent);
        object += QStringLiteral("author %1\ncommitter %2\n\n%3").arg(author, committer, message);
        // Stores the object and returns its SHA. No branch points to the commit, so it can be
        // found by that SHA alone.
        return fixture
            .gitWithInput({QStringLiteral("hash-object"), QStringLiteral("-t"), QStringLiteral("commit"),
                           QStringLiteral("-w"), QStringLiteral("--stdin")},
                          object.toUtf8())
            .text();
    }

    // Looks the commit up through the handle opened in SetUp and wraps it together with the
    // repository it belongs to.
    VLComparisonGraphCommitPtr graphCommit(const QString &sha)
    {
        git_oid oid;
        EXPECT_EQ(git_oid_fromstr(&oid, sha.toLatin1().constData()), 0);
        git_commit *commit = nullptr;
        EXPECT_EQ(git_commit_lookup(&commit, repository.get(), &oid), 0);
        return VLComparisonGraphCommit::withCommit(vl_gitShare(commit, repository));
    }
};

const QString ann = QStringLiteral("Ann Author <ann@example.com>");
const QString bob = QStringLiteral("Bob Committer <bob@example.com>");

}  // namespace

TEST_F(GraphCommitFixture, fieldsComeFromTheCommit)
{
    // Author and committer differ in name, time and zone, so a field taken from the wrong one is
    // noticed. The zone -0800 becomes -480 minutes and leaves the instant itself untouched.
    const QString root = writeCommit({}, ann + " 1400000000 -0800", bob + " 1400000100 +0000",
                                     QStringLiteral("First line\n\nMore about it.\nAnd more.\n"));
    const VLComparisonGraphCommitPtr commit = graphCommit(root);

    EXPECT_EQ(commit->sha(), root);
    EXPECT_TRUE(commit->parentSHAs().isEmpty());
    EXPECT_EQ(commit->PR(), std::nullopt);
    EXPECT_EQ(commit->messageSummary(), "First line");
    // The blank line after the summary and the newline at the end are not part of the details.
    EXPECT_EQ(commit->messageDetails(), "More about it.\nAnd more.");
    EXPECT_TRUE(root.startsWith(commit->shortSHA()));
    // Seven digits is a lower bound, as an abbreviation may be longer to stay unique.
    EXPECT_GE(commit->shortSHA().size(), 7);

    EXPECT_EQ(commit->author().name, "Ann Author");
    EXPECT_EQ(commit->author().email, "ann@example.com");
    EXPECT_EQ(commit->author().when, QDateTime::fromSecsSinceEpoch(1400000000, Qt::UTC));
    EXPECT_EQ(commit->author().offsetMinutes, -480);
    EXPECT_EQ(commit->committer().name, "Bob Committer");
    EXPECT_EQ(commit->committer().offsetMinutes, 0);

    // The commit date is the committer's, written in this machine's zone.
    const QDateTime committed = QDateTime::fromSecsSinceEpoch(1400000100, Qt::UTC);
    EXPECT_EQ(commit->commitDate(), committed);
    // The offset is the one in force at the commit's own time; today's could differ by an hour
    // because of daylight saving time.
    EXPECT_EQ(commit->date(),
              VLComparisonGraphCommit::pageDateString(committed, QTimeZone::systemTimeZone().offsetFromUtc(committed)));
}

TEST_F(GraphCommitFixture, parentsInParentOrderAndMessagesWithoutDetails)
{
    const QString root =
        writeCommit({}, ann + " 1400000000 +0200", ann + " 1400000000 +0200", QStringLiteral("Root\n"));
    const QString left =
        writeCommit({root}, ann + " 1400000010 +0200", ann + " 1400000010 +0200", QStringLiteral("Left\n"));
    // Has no newline at the end, unlike its sibling, and must still give a complete summary.
    const QString right =
        writeCommit({root}, ann + " 1400000020 +0200", ann + " 1400000020 +0200", QStringLiteral("Right"));
    // The second parent is the older one, so no ordering by date could produce this order.
    const QString merge = writeCommit({right, left}, ann + " 1400000030 +0200", ann + " 1400000030 +0200",
                                      QStringLiteral("Merge left into right\n"));

    const VLComparisonGraphCommitPtr mergeCommit = graphCommit(merge);
    EXPECT_EQ(mergeCommit->parentSHAs(), QStringList({right, left}));
    EXPECT_EQ(graphCommit(left)->parentSHAs(), QStringList({root}));
    EXPECT_EQ(mergeCommit->messageSummary(), "Merge left into right");
    EXPECT_EQ(mergeCommit->messageDetails(), "");
    // Needs a check of its own because Qt treats a null string and an empty one as equal in the
    // comparison above.
    EXPECT_FALSE(mergeCommit->messageDetails().isNull());
    EXPECT_EQ(graphCommit(right)->messageSummary(), "Right");
}

TEST(VLComparisonGraphCommitDate, pageDateStringWritesItsOwnOffset)
{
    // 2014-05-06 15:08:09 UTC
    const QDateTime instant = QDateTime(QDate(2014, 5, 6), QTime(15, 8, 9), Qt::UTC);
    // The same instant is written for each offset. With 19800 seconds, 15:08:09 becomes 20:38:09
    // and "+05:30"; with -1800 the minus sign must survive an hour part of zero. Fourteen hours
    // ahead falls on the next day. An offset of 3645 seconds counts as 3600, giving 16:08:09
    // rather than 16:08:54.
    struct Case {
        int offsetSeconds;
        const char *expected;
    } cases[] = {
        {2 * 3600, "2014-05-06T17:08:09+02:00"},
        {-8 * 3600, "2014-05-06T07:08:09-08:00"},
        {0, "2014-05-06T15:08:09+00:00"},
        {5 * 3600 + 30 * 60, "2014-05-06T20:38:09+05:30"},
        {-30 * 60, "2014-05-06T14:38:09-00:30"},
        {14 * 3600, "2014-05-07T05:08:09+14:00"},
        {-12 * 3600, "2014-05-06T03:08:09-12:00"},
        // Seconds of an offset are dropped from the offset and from the time alike.
        {3600 + 45, "2014-05-06T16:08:09+01:00"},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(VLComparisonGraphCommit::pageDateString(instant, testCase.offsetSeconds),
                  QString::fromLatin1(testCase.expected))
            << "offset " << testCase.offsetSeconds;
    }
}
