/*
 * Tests the view model behind the commit detail view: its texts, the addresses it opens, its date
 * tooltip and its revert. Each detail is made from a commit row of a real repository, with an
 * opener that records addresses instead of starting a browser. Availability of the commands
 * follows signals and background work, so the tests wait for it before they execute anything. The
 * revert tests build a small branched history first and then judge the result by the commits and
 * files git reports.
 */
#include "CommitRowTestSupport.h"

#include "APIUser.h"
#include "Commits/VLCommitDetailViewModel.h"
#include "Commits/VLTextFilter.h"
#include "GitEngine/VLExclusiveGitConnection.h"

#include "QtPrinters.h"
#include "StandardErrorCapture.h"

#include <QFile>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

class VLCommitDetailViewModelTest : public CommitRowTest {
protected:
    VLPasteboardCommand copySHA{[](QClipboard *const &) { return rx::Signal<QString>::empty(); }};
    // Addresses handed to the opener, in order, including those it then refuses.
    QList<QUrl> opened;
    // What the opener returns; false plays a browser that could not open the page.
    bool browserAnswers = true;

    // By default the commit counts as already on the remote and no user cache is given, so the
    // author's login stays unknown.
    VLCommitDetailViewModelPtr detailFor(const QString &sha,
                                         const rx::Signal<bool> &isLocal = rx::Signal<bool>::just(false),
                                         const std::shared_ptr<VLVantrelUserCache> &cache = nullptr)
    {
        const auto row = VLCommitViewModel::create(graphCommitOf(repo(), sha), repo(), isLocal, cache, dates);
        return VLCommitDetailViewModel::create(row, repo(), copySHA, [this](const QUrl &url) {
            opened << url;
            return browserAnswers;
        });
    }

    static bool enabled(const rx::Command<rx::Unit, rx::Unit> &command) { return command.isEnabled(); }

    // Executes the command and waits until it completes or fails. A null error means that it
    // completed, because the failure handler alone fills it in.
    Error errorOfExecuting(const rx::Command<rx::Unit, rx::Unit> &command)
    {
        Error failure;
        bool ended = false;
        command.execute(rx::Unit{})
            .subscribe(
                {},
                [&](const Error &error) {
                    failure = error;
                    ended = true;
                },
                [&] { ended = true; });
        EXPECT_TRUE(waitUntil([&] { return ended; }));
        return failure;
    }
};

TEST_F(VLCommitDetailViewModelTest, WithoutAHostedRepositoryNothingCanBeOpenedAndNothingIsLinked)
{
    const QString sha = fixture.commit("Fix #12 for @me\n\nSee #13.", {{"a.txt", "a\n"}});
    const auto detail = detailFor(sha);
    EXPECT_FALSE(detail->commitURL());
    EXPECT_FALSE(enabled(detail->viewOnServer()));
    EXPECT_FALSE(enabled(detail->viewAuthorOnServer()));
    EXPECT_EQ(detail->commitSummaryAttributedString().string(), QStringLiteral("Fix #12 for @me"));
    // One run over the whole text shows that neither "#12" nor "@me" was given attributes of its
    // own.
    EXPECT_EQ(detail->commitSummaryAttributedString().runs().size(), 1);
    EXPECT_EQ(detail->commitMessageAttributedString().string(), QStringLiteral("See #13."));
    EXPECT_EQ(detail->fullSHA(), sha);
    EXPECT_EQ(detail->cellViewIdentifier(), QStringLiteral("VLCommitDetailViewModel"));
    EXPECT_EQ(detail->cellViewIdentifier(), detail->className());
}

TEST_F(VLCommitDetailViewModelTest, AnUnpushedCommitCanBeOpenedOnceItIsOnTheRemote)
{
    const QString sha = fixture.commit("Fix #12", {{"a.txt", "a\n"}});
    repo()->setVantrelRepository(hostedCounterpart());
    // Passes values on without keeping them, so they are sent after the row and its detail have
    // been made.
    rx::Subject<bool> isLocal;
    const auto detail = detailFor(sha, isLocal.signal());
    isLocal.sendNext(true);
    ASSERT_TRUE(waitUntil([&] { return !enabled(detail->viewOnServer()); }));

    // Index 4 is the "#" in "Fix #12", and the attribute holds the number without that sign. The
    // reference is marked although the commit is still local.
    EXPECT_EQ(detail->commitSummaryAttributedString().attribute(VLTextFilterIssueReferenceAttributeName, 4).toString(),
              QStringLiteral("12"));
    isLocal.sendNext(false);
    ASSERT_TRUE(waitUntil([&] { return enabled(detail->viewOnServer()); }));
    // No user cache was passed, so no login can be found for the author even though the commit
    // itself now has a page.
    EXPECT_FALSE(enabled(detail->viewAuthorOnServer())) << "the author's login is not known";

    EXPECT_TRUE(errorOfExecuting(detail->viewOnServer()).isNull());
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://vantrel.test/octo/repo/commit/") + sha)});
}

TEST_F(VLCommitDetailViewModelTest, TheCommitsAddressIsMadeWhenItIsOpened)
{
    const QString sha = fixture.commit("one", {{"a.txt", "a\n"}});
    repo()->setVantrelRepository(hostedCounterpart());
    const auto detail = detailFor(sha);
    ASSERT_TRUE(waitUntil([&] { return enabled(detail->viewOnServer()); }));

    // The hosted repository moves after the row was made: the page opened is the new one.
    auto moved = hostedCounterpart();
    moved->setHTMLURL(QUrl(QStringLiteral("https://vantrel.test/octo/renamed")));
    // Sets another repository object after the detail was made; an address stored at creation
    // would still say "octo/repo".
    repo()->setVantrelRepository(moved);
    EXPECT_TRUE(errorOfExecuting(detail->viewOnServer()).isNull());
    EXPECT_EQ(opened.value(0), QUrl(QStringLiteral("https://vantrel.test/octo/renamed/commit/") + sha));

    // Gone: the command turns off, and opening what is not there fails instead of doing nothing.
    repo()->setVantrelRepository(nullptr);
    EXPECT_TRUE(waitUntil([&] { return !enabled(detail->viewOnServer()); }));
    Error failure;
    // There is no commit address any more. Asking for it to be opened must end in an error rather
    // than complete silently.
    detail->openURL(detail->commitURL()).toVector(nullptr, &failure);
    EXPECT_EQ(failure.domain(), VLCommitDetailViewModelErrorDomain);
    EXPECT_EQ(failure.code(), 1);
    // Still the one address from before, so the failed attempt did not reach the opener.
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(VLCommitDetailViewModelTest, OnlyWebPagesAreOpenedAndARefusalIsReported)
{
    const QString sha = fixture.commit("one", {{"a.txt", "a\n"}});
    const auto detail = detailFor(sha);
    Error failure;
    // The opener would still answer true at this point, so the error comes from the view model
    // turning down the scheme before it asks.
    detail->openURL(QUrl(QStringLiteral("file:///etc/passwd"))).toVector(nullptr, &failure);
    EXPECT_EQ(failure.code(), VLCommitDetailViewModelErrorCouldNotOpenURL);
    EXPECT_TRUE(opened.isEmpty());

    browserAnswers = false;
    const QUrl page(QStringLiteral("https://vantrel.test/octo"));
    // A web address does reach the opener, which now answers false; the error has to name the page
    // that could not be opened.
    detail->openURL(page).toVector(nullptr, &failure);
    EXPECT_EQ(failure.domain(), VLCommitDetailViewModelErrorDomain);
    EXPECT_EQ(failure.code(), VLCommitDetailViewModelErrorCouldNotOpenURL);
    EXPECT_EQ(failure.localizedDescription(), QStringLiteral("Could not open URL in web browser"));
    EXPECT_EQ(failure.localizedRecoverySuggestion(),
              QStringLiteral("https://vantrel.test/octo may not be a valid URL."));
    EXPECT_EQ(failure.userInfoValue(ErrorURLKey).toUrl(), page);
    EXPECT_EQ(opened, QList<QUrl>{page});
}

TEST_F(VLCommitDetailViewModelTest, TheAuthorsPageFollowsTheirLogin)
{
    const QString sha = fixture.commit("one", {{"a.txt", "a\n"}});
    repo()->setVantrelRepository(hostedCounterpart());
    auto author = std::make_shared<APIUser>();
    author->setObjectID(QStringLiteral("1"));
    author->setLogin(QStringLiteral("octocat"));
    // This address ties the user to the commit: the fixture's commits are made under it, and the
    // cache is asked by the author's address.
    author->setEmail(QStringLiteral("author@example.com"));
    author->setServer(hostedCounterpart()->server());
    const auto detail =
        detailFor(sha, rx::Signal<bool>::just(false), VLVantrelUserCache::createMemoryStoreAndSeedWithUsers({author}));

    // The login arrives from the cache later, so the address has no value until then, and the
    // command is enabled in its wake.
    ASSERT_TRUE(waitUntil([&] { return detail->authorURL().get().has_value(); }));
    EXPECT_EQ(*detail->authorURL().get(), QUrl(QStringLiteral("https://vantrel.test/octocat")));
    ASSERT_TRUE(waitUntil([&] { return enabled(detail->viewAuthorOnServer()); }));
    EXPECT_TRUE(errorOfExecuting(detail->viewAuthorOnServer()).isNull());
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://vantrel.test/octocat"))});
}

TEST_F(VLCommitDetailViewModelTest, TheDateTooltipIsInTheAuthorsOwnZone)
{
    // The option sets the author's date and not the committer's, so a tooltip built from the
    // commit date would show another time.
    fixture.git({"commit", "-q", "--allow-empty", "-m", "west", "--date=2014-05-06T09:08:09-08:00"});
    const auto detail = detailFor(fixture.head());
    const QDateTime expected(QDate(2014, 5, 6), QTime(9, 8, 9), QTimeZone(-8 * 3600));
    EXPECT_EQ(detail->commitDateTooltip(), QLocale().toString(expected, QLocale::LongFormat));
    // Checks the clock time apart from the locale's long format; in UTC the same instant would
    // read 17:08:09.
    EXPECT_TRUE(detail->commitDateTooltip().contains(QStringLiteral("9:08:09")))
        << detail->commitDateTooltip().toStdString();
}

// Works on a history in which "feature" and "elsewhere" both start at the base commit. Main
// changes a.txt from 1 to 2 and then merges "feature", which added f.txt. HEAD is that merge, with
// the main change as its first parent, while the commit on "elsewhere" cannot be reached from it.
class VLCommitDetailRevertTest : public VLCommitDetailViewModelTest {
protected:
    QString base, feature, mainChange, merge, unmerged;

    void SetUp() override
    {
        // The revert commits through the program's own git, which reads the identity from here.
        fixture.git({"config", "user.name", "Reverting Person"});
        fixture.git({"config", "user.email", "reverter@example.com"});
        base = fixture.commit("base", {{"a.txt", "1\n"}});
        fixture.git({"checkout", "-q", "-b", "feature"});
        feature = fixture.commit("feature", {{"f.txt", "f\n"}});
        // Names the base commit because "feature" is checked out at this point; without it the new
        // branch would contain the feature commit.
        fixture.git({"checkout", "-q", "-b", "elsewhere", base});
        unmerged = fixture.commit("elsewhere", {{"e.txt", "e\n"}});
        fixture.git({"checkout", "-q", "main"});
        mainChange = fixture.commit("main", {{"a.txt", "2\n"}});
        fixture.git({"merge", "-q", "--no-ff", "-m", "merge feature", "feature"});
        merge = fixture.head();
    }

    // Asks for the property first, which lets the check start, and drains the repository's
    // operations before reading it. This matters when false is expected: a plain wait for false
    // could be satisfied by a value from before the check had run.
    bool canRevert(const VLCommitDetailViewModelPtr &detail)
    {
        const auto &property = detail->canRevert();
        drainOperations(repo());
        return property.get();
    }
};

TEST_F(VLCommitDetailRevertTest, RevertingAMergeTakesBackWhatItBroughtFromTheOtherParent)
{
    const auto detail = detailFor(merge);
    EXPECT_TRUE(waitUntil([&] { return detail->canRevert().get(); }));
    valuesOf(detail->revertCommit());
    // The new commit has the merge as its single parent, so the revert was added on top and
    // history was not rewritten.
    EXPECT_EQ(fixture.git({"log", "-1", "--format=%P"}).text(), merge);
    // Measured against the first parent, the merge brought in f.txt alone. That file disappears,
    // while a.txt keeps the 2 that main had given it.
    EXPECT_FALSE(QFile::exists(fixture.filePath("f.txt")));
    EXPECT_EQ(fixture.readFile("a.txt"), QByteArray("2\n"));
}

TEST_F(VLCommitDetailRevertTest, RevertingAnOrdinaryCommitTakesBackItsChange)
{
    // This commit lies one step behind HEAD, so its change is undone on top of the merge: a.txt
    // goes from 2 back to 1 and f.txt from the other branch stays.
    const auto detail = detailFor(mainChange);
    EXPECT_TRUE(waitUntil([&] { return detail->canRevert().get(); }));
    valuesOf(detail->revertCommit());
    EXPECT_EQ(fixture.git({"log", "-1", "--format=%P"}).text(), merge);
    EXPECT_EQ(fixture.readFile("a.txt"), QByteArray("1\n"));
    EXPECT_TRUE(QFile::exists(fixture.filePath("f.txt")));
}

TEST_F(VLCommitDetailRevertTest, ACommitOutsideTheHistoryOfHEADIsNotReverted)
{
    const auto detail = detailFor(unmerged);
    EXPECT_FALSE(canRevert(detail));
    // The refusal is expected to write to standard error; the capture is ended before the checks
    // so that their own output is not swallowed.
    StandardErrorCapture log;
    const Error error = errorOf(detail->revertCommit());
    log.restore();
    EXPECT_EQ(error.domain(), VLCommitDetailViewModelErrorDomain);
    EXPECT_EQ(error.code(), VLCommitDetailViewModelErrorNotInCurrentBranch);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Cannot Revert Commit"));
    EXPECT_TRUE(log.text().contains(QStringLiteral("attempting to revert commit"))) << log.text().toStdString();
    // A refused revert must leave no trace, neither a new commit nor changed files.
    EXPECT_EQ(fixture.head(), merge);
    EXPECT_EQ(fixture.git({"status", "--porcelain"}).text(), QString());

    // Checking the other branch out makes it revertible; the answer follows HEAD.
    fixture.git({"checkout", "-q", "elsewhere"});
    // The checkout above ran outside the program's own connection, so an exclusive operation
    // announces that HEAD has moved; that prompts the answer to be worked out again.
    valuesOf(repo()->createExclusiveOperation([](const VLExclusiveGitConnectionPtr &connection) {
        connection->sendUpdate(VLGitConnectionUpdate::HEAD);
        return rx::Signal<rx::Unit>::empty();
    }));
    EXPECT_TRUE(waitUntil([&] { return detail->canRevert().get(); }));
}

}  // namespace
