/*
 * Tests one row of the commit list: its changed files, relative date, synced flag and author
 * details. Rows are made from commits of a real repository, or from made-up commits where the
 * values alone matter. File lists are read on demand and dates are renewed while a row is active,
 * so the tests drive a scheduler by hand and wait for results to arrive. Draining the repository's
 * operations before a check lets them show that something did not happen.
 */
#include "CommitRowTestSupport.h"

#include "Accounts/VLAvatarURL.h"
#include "APIUser.h"

#include "QtPrinters.h"
#include "StandardErrorCapture.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

class VLCommitViewModelTest : public CommitRowTest {
protected:
    VLCommitViewModelPtr rowFor(const QString &sha, const std::shared_ptr<VLVantrelUserCache> &cache = nullptr)
    {
        const VLComparisonGraphCommitPtr commit = graphCommitOf(repo(), sha);
        // A non-fatal check, since a fatal assertion can't be used in a function that returns a
        // value.
        EXPECT_NE(commit, nullptr);
        return VLCommitViewModel::create(commit, repo(), rx::Signal<bool>::just(false), cache, dates);
    }
    // Makes a row for a commit that the repository does not hold, so it suits tests of dates and
    // authors but not of file lists.
    VLCommitViewModelPtr rowWithDate(const QDateTime &commitDate, const VLGitSignatureValue &author = {})
    {
        const auto commit =
            VLComparisonGraphCommit::make(QStringLiteral("1234567890123456789012345678901234567890"), {}, commitDate,
                                          QStringLiteral("Summary"), {}, author, author);
        return VLCommitViewModel::create(commit, repo(), rx::Signal<bool>::just(false), nullptr, dates);
    }
};

TEST_F(VLCommitViewModelTest, TheFileListIsTheDiffAgainstTheFirstParent)
{
    const QString root = fixture.commit("root", {{"a.txt", "a\n"}, {"b.txt", "b\n"}, {"dir/c.txt", "c\n"}});
    // Called on the spot: the commit has to be made at this point in the history, between the root
    // and the next change, and its SHA kept for the table.
    const QString deletion = [&] {
        fixture.git({"rm", "-q", "b.txt"});
        fixture.git({"commit", "-q", "-m", "delete b"});
        return fixture.head();
    }();
    const QString leaf = fixture.commit("one file", {{"a.txt", "a2\n"}});
    fixture.git({"commit", "-q", "--allow-empty", "-m", "empty"});
    const QString empty = fixture.head();
    fixture.git({"checkout", "-q", "-b", "feature"});
    fixture.commit("feature", {{"f.txt", "f\n"}});
    fixture.git({"checkout", "-q", "main"});
    // Main moves after the branch left it. A diff of the merge against its second parent would
    // therefore list a.txt, whereas the first parent already has that change.
    fixture.commit("main moves on", {{"a.txt", "a3\n"}});
    fixture.git({"merge", "-q", "--no-ff", "-m", "merge feature", "feature"});
    const QString merge = fixture.head();

    struct Case {
        QString name;
        QString sha;
        QStringList files;
    };
    const Case cases[] = {
        {"root commit: every file added", root, {"a.txt", "b.txt", "dir/c.txt"}},
        {"deleted file: under its old path", deletion, {"b.txt"}},
        {"one changed file", leaf, {"a.txt"}},
        {"empty commit", empty, {}},
        {"merge: against the first parent only", merge, {"f.txt"}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name.toStdString());
        const VLCommitViewModelPtr row = rowFor(test.sha);
        EXPECT_EQ(fileNamesOf(row), test.files);
        // The count is delivered through a property that may change after the list has arrived, so
        // it is waited for.
        EXPECT_TRUE(waitUntil([&] { return row->countOfDiffs().get() == unsigned(test.files.size()); }));
        // A commit with a single file counts as a leaf, although its one child still exists; two
        // files are needed before the row can be expanded.
        EXPECT_EQ(row->isLeaf(), test.files.size() < 2);
        EXPECT_EQ(row->children().size(), test.files.size());
        for (const VLChangedFileViewModelPtr &file : row->fileViewModels().get()) {
            EXPECT_FALSE(file->renamedFileName());
            EXPECT_TRUE(file->isLeaf());
        }
    }
}

TEST_F(VLCommitViewModelTest, TheFileListIsReadOnlyWhenAskedAndOnceForEveryAsker)
{
    const QString sha = fixture.commit("two files", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    const VLCommitViewModelPtr row = rowFor(sha);

    // Had the row started reading at creation, its operation would have ended before an exclusive
    // one that came later, and its count would be on the main thread by now.
    drainOperations(repo());
    // Creation alone has not caused a read; otherwise two files would be counted here.
    EXPECT_EQ(row->countOfDiffs().get(), 0u);

    std::vector<VLCommitViewModel::FileViewModels> received(2);
    bool ended[2] = {false, false};
    // Both subscribe before the test waits for either, so the second asker does not depend on
    // having seen the first one end.
    for (int i = 0; i < 2; ++i)
        row->fileViewModelsSignal().subscribe(
            [&, i](const VLCommitViewModel::FileViewModels &rows) { received[i] = rows; }, {},
            [&, i] { ended[i] = true; });
    ASSERT_TRUE(waitUntil([&] { return ended[0] && ended[1]; }));
    ASSERT_EQ(received[0].size(), 2);
    EXPECT_EQ(received[0], received[1]) << "both askers get the very same rows";
    EXPECT_EQ(row->fileViewModels().get(), received[0]);
    EXPECT_EQ(row->countOfDiffs().get(), 2u);
}

TEST_F(VLCommitViewModelTest, AFileListThatCannotBeReadIsLoggedAndStaysEmpty)
{
    fixture.commit("one", {{"a.txt", "a\n"}});
    // A well-formed SHA that names no commit in this repository, so reading its files has to fail.
    const auto missing =
        VLComparisonGraphCommit::make(QStringLiteral("0123456789012345678901234567890123456789"), {}, now);
    const auto row = VLCommitViewModel::create(missing, repo(), rx::Signal<bool>::just(false), nullptr, dates);
    StandardErrorCapture log;
    EXPECT_EQ(fileNamesOf(row), QStringList());
    log.restore();
    // The expected text stops at "0x" because the object's address that follows differs between
    // runs.
    EXPECT_TRUE(log.text().contains(QStringLiteral("Error loading file view models for commit <VLCommitViewModel: 0x")))
        << log.text().toStdString();
    // A failed read leaves the row with no files, and it behaves like that of an empty commit.
    EXPECT_TRUE(row->isLeaf());
}

TEST(VLCommitViewModelDateTest, RelativeDatesCountWholeCalendarUnits)
{
    const QDateTime commit(QDate(2021, 1, 31), QTime(10, 0), Qt::UTC);
    struct Case {
        QDateTime now;
        const char *text;
    };
    // Units are rounded down: 90 minutes give 1 hour, and one second short of 47 hours gives 1
    // day. From January 2021 to the end of December 2023 eleven months are left over beyond the 2
    // years. A commit dated after the present reads "Just now".
    const Case cases[] = {
        {commit.addSecs(30), "Just now"},
        {commit.addSecs(60), "1 minute ago"},
        {commit.addSecs(59 * 60 + 59), "59 minutes ago"},
        {commit.addSecs(90 * 60), "1 hour ago"},
        {commit.addSecs(47 * 3600 - 1), "1 day ago"},
        {commit.addDays(2), "2 days ago"},
        // From January 31st one month is February 28th.
        {QDateTime(QDate(2021, 2, 28), QTime(10, 0), Qt::UTC), "1 month ago"},
        {QDateTime(QDate(2023, 12, 31), QTime(9, 0), Qt::UTC), "2 years ago"},
        {commit.addYears(1), "1 year ago"},
        {commit.addSecs(-3600), "Just now"},
        // The same instant written in another zone.
        {commit.addSecs(3 * 3600).toTimeZone(QTimeZone(-8 * 3600)), "3 hours ago"},
    };
    for (const Case &test : cases)
        EXPECT_EQ(VLCommitViewModel::relativeDateString(commit, test.now), QString::fromUtf8(test.text))
            << test.now.toString(Qt::ISODate).toStdString();
}

TEST_F(VLCommitViewModelTest, TheRelativeDateIsKeptCurrentOnlyWhileTheRowIsActive)
{
    // The commit is 30 seconds old at the start. The steps below add 60, 50 and 70 seconds, which
    // makes it 90, 140 and 210 seconds old.
    const VLCommitViewModelPtr row = rowWithDate(now.addSecs(-30), {QStringLiteral("Mona"), QString(), now, 0});
    const auto text = [&] { return row->commitDateComparisonString().get(); };

    dates->run(10);
    EXPECT_FALSE(text()) << "nothing is computed before the row is active";
    EXPECT_FALSE(row->attribution().get());

    row->setActive(true);
    // Runs what is due at the present moment without moving the time, so the text is still that of
    // a commit 30 seconds old.
    dates->advanceBy(0);
    ASSERT_TRUE(waitUntil([&] { return text().has_value(); }));
    EXPECT_EQ(*text(), QStringLiteral("Just now"));
    ASSERT_TRUE(waitUntil([&] { return row->attribution().get().has_value(); }));
    EXPECT_EQ(*row->attribution().get(), QStringLiteral("Just now by Mona"));

    // The row stays active and its own timer renews the text: 90 seconds are one whole minute.
    advance(60);
    ASSERT_TRUE(waitUntil([&] { return text() == QStringLiteral("1 minute ago"); }));

    // Back within a minute of the last date: the text stays.
    row->setActive(false);
    // The commit is now 140 seconds old, so a fresh text would say 2 minutes. The last one was
    // made just 50 seconds ago and is kept.
    advance(50);
    row->setActive(true);
    dates->advanceBy(0);
    // Lets outstanding work finish first, so that the unchanged text is not merely an update still
    // on its way.
    drainOperations(repo());
    EXPECT_EQ(text(), QStringLiteral("1 minute ago"));

    // A minute after the last date: recomputed at once.
    row->setActive(false);
    advance(70);
    EXPECT_EQ(dates->pendingCount(), 0u) << "an inactive row keeps no timer";
    row->setActive(true);
    dates->advanceBy(0);
    // At 210 seconds the text jumps from 1 minute to 3, since nothing was computed while the row
    // was inactive.
    ASSERT_TRUE(waitUntil([&] { return text() == QStringLiteral("3 minutes ago"); }));
}

TEST_F(VLCommitViewModelTest, TheSyncedFlagFollowsTheLocalSignal)
{
    fixture.commit("one", {{"a.txt", "a\n"}});
    const auto commit = graphCommitOf(repo(), fixture.head());
    rx::Subject<bool> isLocal;
    const auto row = VLCommitViewModel::create(commit, repo(), isLocal.signal(), nullptr, dates);
    // Before the signal has sent anything the row counts as synced; after that the flag is the
    // opposite of the last value.
    EXPECT_TRUE(row->isSynced());
    isLocal.sendNext(true);
    EXPECT_TRUE(waitUntil([&] { return !row->isSynced(); }));
    isLocal.sendNext(false);
    EXPECT_TRUE(waitUntil([&] { return row->isSynced(); }));
}

TEST_F(VLCommitViewModelTest, TheAuthorIsLookedUpInTheUserCache)
{
    fixture.commit("Add a", {{"a.txt", "a\n"}});
    repo()->setVantrelRepository(hostedCounterpart());
    auto known = std::make_shared<APIUser>();
    known->setObjectID(QStringLiteral("1"));
    known->setLogin(QStringLiteral("octocat"));
    // The same address as the fixture's commit author, by which the cache can find this user.
    known->setEmail(QStringLiteral("author@example.com"));
    known->setAvatarURL(QUrl(QStringLiteral("https://avatars.vantrel.test/octocat.png")));
    known->setServer(hostedCounterpart()->server());
    const auto cache = VLVantrelUserCache::createMemoryStoreAndSeedWithUsers({known});
    ASSERT_NE(cache, nullptr);

    const VLCommitViewModelPtr row = rowFor(fixture.head(), cache);
    // Read before the test waits for anything, so the values are still those taken from the
    // commit: the git name and the avatar derived from the e-mail address.
    EXPECT_EQ(row->authorDisplayName().get(), QStringLiteral("Test Author")) << "the git name until the login is known";
    EXPECT_EQ(row->avatarURL().get(), VLAvatarURL::forEmail(QStringLiteral("author@example.com")));
    // Once the login is known it replaces the git name, and the user's own picture replaces the
    // one derived from the address.
    ASSERT_TRUE(waitUntil([&] { return row->authorUsername().get().has_value(); }));
    EXPECT_EQ(*row->authorUsername().get(), QStringLiteral("octocat"));
    EXPECT_TRUE(waitUntil([&] { return row->authorDisplayName().get() == QStringLiteral("octocat"); }));
    EXPECT_TRUE(waitUntil([&] { return row->avatarURL().get() == known->avatarURL(); }));

    EXPECT_EQ(row->commitSummary(), QStringLiteral("Add a"));
    EXPECT_EQ(row->shortSHA(), row->commit()->shortSHA());
    // The other row has no user cache, so equality does not depend on what was found out about the
    // author.
    EXPECT_TRUE(row->isEqual(*rowFor(fixture.head())));
    EXPECT_EQ(row->hashValue(), row->commit()->hashValue());
}

TEST_F(VLCommitViewModelTest, AnAuthorWithoutAnAddressIsNotLookedUp)
{
    const auto cache = VLVantrelUserCache::createMemoryStoreAndSeedWithUsers({});
    const auto commit =
        VLComparisonGraphCommit::make(QStringLiteral("1234567890123456789012345678901234567890"), {}, now,
                                      QStringLiteral("x"), {}, {QStringLiteral("Nobody"), QString(), now, 0});
    const auto row = VLCommitViewModel::create(commit, repo(), rx::Signal<bool>::just(false), cache, dates);
    // A lookup started at creation would have had its chance by now, which gives the empty list of
    // requests below its meaning.
    drainOperations(repo());
    EXPECT_TRUE(cache->inflightRequests().isEmpty());
    // The git name remains, while the login has no value and the avatar address is empty because
    // there is no e-mail address to derive it from.
    EXPECT_EQ(row->authorDisplayName().get(), QStringLiteral("Nobody"));
    EXPECT_FALSE(row->authorUsername().get());
    EXPECT_TRUE(row->avatarURL().get().isEmpty());
}

}  // namespace
