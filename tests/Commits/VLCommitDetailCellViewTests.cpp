/*
 * Drives the commit detail cell as a widget over commits of a real repository. One test follows
 * the links and menu items while a commit goes from local to pushed and then loses its hosted
 * repository. The other takes a revert from the question to the finished commit and checks when
 * its notice appears. Signals answer later, so the tests wait for most changes, while notice
 * timing runs on a hand-driven clock.
 */
#include "CommitRowTestSupport.h"

#include "Commits/VLCommitDetailCellView.h"
#include "Views/VLControlledView.h"
#include "Views/VLIntrinsicallySizedTextView.h"
#include "Views/VLNotificationView.h"
#include "Views/VLViewController.h"

#include "QtPrinters.h"

#include <QMenu>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Whether the text view holds a link anywhere.
bool hasLink(const QTextEdit *view)
{
    return view->toHtml().contains(QStringLiteral("<a href"));
}

// The cell and the view controller that shows its notices must be given the same clock, or
// advancing it would not move both.
class VLCommitDetailCellViewTest : public CommitRowTest {
protected:
    // Ends at once and leaves the clipboard alone; the view model needs some command to be made
    // with.
    VLPasteboardCommand copySHA{[](QClipboard *const &) { return rx::Signal<QString>::empty(); }};
    std::shared_ptr<rx::TestScheduler> clock = std::make_shared<rx::TestScheduler>();

    // The row gets no user cache, and the opener claims success without opening anything.
    VLCommitDetailViewModelPtr detailFor(const QString &sha, const rx::Signal<bool> &isLocal)
    {
        const auto row = VLCommitViewModel::create(graphCommitOf(repo(), sha), repo(), isLocal, nullptr, dates);
        return VLCommitDetailViewModel::create(row, repo(), copySHA, [](const QUrl &) { return true; });
    }
};

TEST_F(VLCommitDetailCellViewTest, TheSHAAndDateAreLinksOnlyWhileTheCommitCanBeViewedOnTheServer)
{
    const QString sha = fixture.commit("Fix #12 :tada:\n\nThanks @mona.", {{"a.txt", "a\n"}});
    repo()->setVantrelRepository(hostedCounterpart());
    // Keeps its last value, so a view model that subscribes after the first send still learns that
    // the commit is local.
    rx::ReplaySubject<bool> local(1);
    local.sendNext(true);
    const auto detail = detailFor(sha, local.signal());
    VLCommitDetailCellView cell(nullptr, clock);
    cell.setObjectValue(detail);
    advance(1);

    EXPECT_TRUE(cell.commitSummaryView()->toPlainText().startsWith(QStringLiteral("Fix #12")))
        << cell.commitSummaryView()->toPlainText().toStdString();
    EXPECT_TRUE(cell.commitSummaryView()->toPlainText().contains(QStringLiteral("Thanks @mona.")));
    EXPECT_TRUE(waitUntil([&] { return !cell.relativeTimeField()->toPlainText().isEmpty(); }));
    EXPECT_EQ(cell.SHAField()->toPlainText(), sha.left(7));
    EXPECT_EQ(cell.SHAField()->toolTip(), sha);
    EXPECT_FALSE(hasLink(cell.SHAField())) << "not on the remote yet";
    EXPECT_FALSE(hasLink(cell.relativeTimeField()));
    cell.validateMenuItems();
    // The tests find items by position: copying the SHA is first, viewing on the server second and
    // reverting last. The list holds pointers, so the same entries show their new state after the
    // next validation.
    const QList<QAction *> items = cell.actionMenu()->actions();
    EXPECT_FALSE(items[1]->isEnabled()) << "View on the server";
    EXPECT_TRUE(items[0]->isEnabled()) << "Copy SHA";

    local.sendNext(false);
    EXPECT_TRUE(waitUntil([&] { return hasLink(cell.SHAField()) && hasLink(cell.relativeTimeField()); }));
    EXPECT_TRUE(
        cell.SHAField()->toHtml().contains(QStringLiteral("https://vantrel.test/octo/repo/commit/%1").arg(sha)));
    cell.validateMenuItems();
    EXPECT_TRUE(items[1]->isEnabled());

    // The commit still counts as pushed here; without a hosted repository there is no page to link
    // to, so the link has to go.
    repo()->setVantrelRepository(nullptr);
    EXPECT_TRUE(waitUntil([&] { return !hasLink(cell.SHAField()); }));
}

TEST_F(VLCommitDetailCellViewTest, RevertIsConfirmedAndShowsItsNoticeOnlyAfterHalfASecond)
{
    // The confirmed revert makes a real commit, and git needs an identity for that.
    fixture.git({"config", "user.name", "Mona Lindqvist"});
    fixture.git({"config", "user.email", "mona@example.com"});
    fixture.commit("First", {{"a.txt", "a\n"}});
    const QString sha = fixture.commit("Second", {{"a.txt", "b\n"}});
    const auto detail = detailFor(sha, rx::Signal<bool>::just(false));

    VLViewController host;
    host.setNotificationScheduler(clock);
    // Adding the cell to the layout makes the host's view its parent, so it must live on the heap
    // and is not deleted here.
    auto *cell = new VLCommitDetailCellView(nullptr, clock);
    host.view()->setLayout(new QVBoxLayout);
    host.view()->layout()->addWidget(cell);
    host.view()->resize(500, 200);
    host.view()->show();
    cell->setObjectValue(detail);
    // Whether the commit can be reverted is found out asynchronously; validating the menu earlier
    // could still see the item disabled.
    ASSERT_TRUE(waitUntil([&] { return detail->canRevert().get(); }));
    cell->validateMenuItems();
    EXPECT_TRUE(cell->actionMenu()->actions().last()->isEnabled());

    int asked = 0;
    std::function<void()> proceed;
    // Stores the continuation instead of running it, which lets the test look at HEAD between the
    // question and the answer.
    cell->setRevertConfirmation([&](QWidget *, const VLCommitDetailViewModelPtr &, std::function<void()> go) {
        ++asked;
        proceed = std::move(go);
    });
    cell->revertCommit();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(fixture.head(), sha) << "nothing happens before the user confirms";

    // A revert that has not ended half a second after it started shows "Reverting…".
    rx::Subject<QByteArray> slow;
    cell->wrapNotificationsAroundSignal(slow.signal(), QStringLiteral("Reverting…")).subscribe();
    // At 0.4 seconds the limit of 0.5 is not reached; the next step brings the total to 0.6 and
    // passes it.
    clock->advanceBy(0.4);
    EXPECT_FALSE(host.notificationView()->modelVisibility());
    clock->advanceBy(0.2);
    EXPECT_TRUE(host.notificationView()->modelVisibility());
    EXPECT_EQ(host.notificationView()->label(), QStringLiteral("Reverting…"));
    slow.sendCompleted();
    EXPECT_TRUE(waitUntil([&] { return !host.notificationView()->modelVisibility(); }));

    // The confirmed revert makes its commit.
    proceed();
    EXPECT_TRUE(waitUntil([&] { return fixture.head() != sha; }));
    EXPECT_TRUE(fixture.git({"log", "-1", "--format=%s"}).text().startsWith(QStringLiteral("Revert \"Second\"")));
}

}  // namespace
