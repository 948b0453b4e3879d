// The bundled graph page, running offscreen in a real web view, against a recording delegate.

#include "GraphPageTestSupport.h"
#include "GraphTestSupport.h"

#include "StandardErrorCapture.h"
#include "Waiting.h"

#include <QJsonArray>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Each element becomes one argument of the page's function, in order. An empty array is passed
// where no buttons are wanted, and a JSON null where there is no commit.
QJsonArray args(std::initializer_list<QJsonValue> values)
{
    return QJsonArray(values);
}

// Goes through the channel's own conversion, so the page is tested with the lane format that the
// channel class produces and not with a handwritten copy of it.
QJsonObject laneJSON(const VLComparisonGraphBranchPtr &lane)
{
    return VLComparisonGraphChannel::laneValue(*lane);
}

// Index 0 is the current lane and 1 the compare lane. While the page reports no such lane the
// result is -1, which no real count equals, so a wait for a number cannot end early on a lane that
// is not drawn yet.
int laneCount(GraphPageHost &host, int lane)
{
    const QVariantList counts = host.stats().value(QStringLiteral("laneCommitCounts")).toList();
    return lane < counts.size() ? counts[lane].toInt() : -1;
}

class GraphPageTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes GoogleTest skip the test body, so the tests can call page
    // functions without checking again that the page has started.
    void SetUp() override { ASSERT_TRUE(host.loadAndWaitForInit()) << "the page never called finishInit"; }

    // The order of the lanes fixes their index in laneCount. Callers wait for the page's state to
    // change afterwards instead of expecting the drawing to be finished on return.
    void drawComparison(const VLComparisonGraphBranchPtr &current, const VLComparisonGraphBranchPtr &compare,
                        const std::vector<VLComparisonGraphButton> &buttons = {})
    {
        host.page->graphChannel()->callPage(
            QStringLiteral("ComparisonGraph"), QStringLiteral("drawComparison"),
            args({laneJSON(current), laneJSON(compare), VLComparisonGraphChannel::buttonValues(buttons)}));
    }

    // GoogleTest builds a fresh fixture for each test, so neither recorded calls nor the page's
    // selection carry over from one test to the next.
    GraphPageHost host;
};

}  // namespace

TEST_F(GraphPageTest, DrawsBothLanesAndTheButtonsItIsGiven)
{
    // m1 is the parent below f1 and also below the other lane's m2. It is named as a parent but
    // not counted: f3, f2 and f1 give 3. The synced f2 is what makes the last button Sync and not
    // Publish.
    const auto current = lane(QStringLiteral("refs/heads/feature"))
                             .displayName(QStringLiteral("feature"))
                             .commits(QStringLiteral("f3..f1"), QStringLiteral("m1"))
                             .synced(QStringLiteral("f2"))
                             .build();
    const auto compare = lane(QStringLiteral("refs/heads/main"))
                             .displayName(QStringLiteral("main"))
                             .commits(QStringLiteral("m4..m2"), QStringLiteral("m1"))
                             .build();
    // Built from the same two lanes that are drawn, so the buttons fit the picture.
    const auto shown = graph(current, compare);
    drawComparison(current, compare, VLComparisonGraphButton::buttonsForGraph(*shown));

    ASSERT_TRUE(waitUntil([&] { return laneCount(host, 1) == 3; }));
    EXPECT_EQ(laneCount(host, 0), 3);
    // Joining the texts into one string checks their number, order and wording in a single
    // comparison.
    EXPECT_EQ(host.evaluate(QStringLiteral(
                                "Array.from(document.querySelectorAll('.label')).map(e => e.textContent).join(',')"))
                  .toString(),
              QStringLiteral("feature,main"));
    // Main has m4 to m2, which feature lacks, so Update is offered and names main as the source.
    EXPECT_EQ(host
                  .evaluate(QStringLiteral(
                      "Array.from(document.querySelectorAll('.graph-button .text')).map(e => e.textContent).join(',')"))
                  .toString(),
              QStringLiteral("Update from main,View Branch,Sync"));
}

TEST_F(GraphPageTest, AClickOnACommitOrTheUncommittedChangesSelectsItNatively)
{
    const QString main = QStringLiteral("refs/heads/main");
    const auto current = lane(main).commits(QStringLiteral("c3..c1")).synced(QStringLiteral("c2")).build();
    // drawBranch draws a single lane; its second argument is the list of buttons, empty here.
    host.page->graphChannel()->callPage(QStringLiteral("ComparisonGraph"), QStringLiteral("drawBranch"),
                                        args({laneJSON(current), QJsonArray()}));
    ASSERT_TRUE(waitUntil([&] { return laneCount(host, 0) == 3; }));

    // The points are measured while the table is built, so this has to come after the wait for the
    // drawn lane. The order of the rows matters too: the Shift click on c1 gives the range c2 to
    // c1 because the row before it selected c2.
    struct Case {
        const char *name;
        std::optional<QPoint> point;
        Qt::KeyboardModifiers modifiers;
        QString expected;
    } cases[] = {
        {"commit", host.commitCentre(main, sha(QStringLiteral("c2"))), Qt::NoModifier,
         QStringLiteral("selectCommit %1 %2").arg(main, sha(QStringLiteral("c2")))},
        {"range", host.commitCentre(main, sha(QStringLiteral("c1"))), Qt::ShiftModifier,
         QStringLiteral("selectRange %1 %2 %3").arg(main, sha(QStringLiteral("c2")), sha(QStringLiteral("c1")))},
        {"uncommitted changes", host.centerOf(QStringLiteral(".uncommitted")), Qt::NoModifier,
         QStringLiteral("selectCommit %1 (none)").arg(main)},
        {"lane", host.centerOf(QStringLiteral(".label")), Qt::NoModifier, QStringLiteral("selectBranch ") + main},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        // Must precede the dereference below; an element that was not found ends the test with the
        // row's name in the trace.
        ASSERT_TRUE(each.point.has_value());
        // Without this, a matching call left from an earlier row could satisfy the wait.
        host.delegate.calls.clear();
        // The web view passes input to an inner widget, its focus proxy, so the click has to be
        // sent there and not to the view itself.
        QTest::mouseClick(host.view.focusProxy(), Qt::LeftButton, each.modifiers, *each.point);
        EXPECT_TRUE(waitUntil([&] { return host.delegate.calls.contains(each.expected); }))
            << host.delegate.calls.join(QStringLiteral("; ")).toStdString();
    }
}

TEST_F(GraphPageTest, HoveringACommitReportsThePointBelowItsDot)
{
    const QString main = QStringLiteral("refs/heads/main");
    const auto current = lane(main).commits(QStringLiteral("c3..c1")).build();
    host.page->graphChannel()->callPage(QStringLiteral("ComparisonGraph"), QStringLiteral("drawBranch"),
                                        args({laneJSON(current), QJsonArray()}));
    ASSERT_TRUE(waitUntil([&] { return laneCount(host, 0) == 3; }));
    const std::optional<QPoint> centre = host.commitCentre(main, sha(QStringLiteral("c3")));
    ASSERT_TRUE(centre.has_value());

    QTest::mouseMove(host.view.focusProxy(), *centre);
    // The reported point lies 5 pixels under the centre: for a dot at (100, 50) the call ends in
    // "100 55". The branch and hash go in through one arg call, so a percent sign in the first
    // could not be taken for a placeholder of the second.
    const QString expected =
        QStringLiteral("hover %1 %2 %3 %4").arg(main, sha(QStringLiteral("c3"))).arg(centre->x()).arg(centre->y() + 5);
    EXPECT_TRUE(waitUntil([&] { return host.delegate.calls.contains(expected); }))
        << host.delegate.calls.join(QStringLiteral("; ")).toStdString();
    // Sent after the hover has been seen, so there is a hover to clear. 40 pixels further down is
    // off the dot.
    QTest::mouseMove(host.view.focusProxy(), *centre + QPoint(0, 40));
    EXPECT_TRUE(waitUntil([&] { return host.delegate.count(QStringLiteral("clearHover")) == 1; }));
}

TEST_F(GraphPageTest, NativeSelectionMarksTheCommit)
{
    const auto current = lane(QStringLiteral("refs/heads/main")).commits(QStringLiteral("c3..c1")).build();
    host.page->graphChannel()->callPage(QStringLiteral("ComparisonGraph"), QStringLiteral("drawBranch"),
                                        args({laneJSON(current), QJsonArray()}));
    // Follows the drawing call without a wait, so the test relies on the page handling calls in
    // the order they were sent.
    host.page->graphChannel()->callPage(QStringLiteral("Interaction"), QStringLiteral("selectCommit"),
                                        args({QStringLiteral("refs/heads/main"), sha(QStringLiteral("c2"))}));
    EXPECT_TRUE(waitUntil([&] {
        return host.stats().value(QStringLiteral("selected")).toStringList() == QStringList{sha(QStringLiteral("c2"))};
    }));

    // A null commit means the uncommitted changes. The lane was drawn as refs/heads/main, yet the
    // selection is accepted under the name HEAD.
    host.page->graphChannel()->callPage(QStringLiteral("Interaction"), QStringLiteral("selectCommit"),
                                        args({QStringLiteral("HEAD"), QJsonValue::Null}));
    EXPECT_TRUE(waitUntil([&] { return host.stats().value(QStringLiteral("uncommittedSelected")).toBool(); }));
    EXPECT_TRUE(host.evaluate(QStringLiteral("document.querySelector('.uncommitted.selected') !== null")).toBool());
    // Selecting the uncommitted changes replaces the earlier selection: c2 must be gone, not kept
    // beside them.
    EXPECT_TRUE(host.stats().value(QStringLiteral("selected")).toStringList().isEmpty());
}

TEST_F(GraphPageTest, PagesEarlierCommitsUntilTheLaneHasNoMore)
{
    // Three commits do not fill the strip: the page asks for the ones before the oldest, takes a page
    // of 40, asks again and stops when it is told there is nothing more.
    const VLComparisonGraphCommits older = chain(QStringLiteral("c40..c1"));
    // Queued before drawing, because the page sends its request on its own once the lane is there.
    // One page is queued, so the second request finds no further commits.
    host.delegate.answers.push_back(older);
    // The oldest loaded commit, c41, has c40 as its parent, and c40 is the first commit of the
    // queued page, so the two join without a gap.
    const auto current =
        lane(QStringLiteral("refs/heads/main")).commits(QStringLiteral("c43..c41"), QStringLiteral("c40")).build();
    host.page->graphChannel()->callPage(QStringLiteral("ComparisonGraph"), QStringLiteral("drawBranch"),
                                        args({laneJSON(current), QJsonArray()}));

    // 3 drawn at first plus 40 from the page.
    ASSERT_TRUE(waitUntil([&] { return laneCount(host, 0) == 43; }));
    // The request names the oldest commit the lane holds, here c41. Using value instead of an
    // index turns a missing call into a failed comparison and not an out-of-range access.
    EXPECT_EQ(host.delegate.calls.value(1),
              QStringLiteral("commitsBefore refs/heads/main ") + sha(QStringLiteral("c41")));
    // After the page was added the oldest commit is c1, so the second request has to start there.
    ASSERT_TRUE(waitUntil([&] { return host.delegate.count(QStringLiteral("commitsBefore")) == 2; }));
    EXPECT_EQ(host.delegate.calls.last(), QStringLiteral("commitsBefore refs/heads/main ") + sha(QStringLiteral("c1")));
    // Waits until the second request has ended. Checked sooner, the count of 2 below would say
    // nothing about whether the page asks again after the answer.
    ASSERT_TRUE(
        waitUntil([&] { return !host.stats().value(QStringLiteral("requesting")).toList().value(0).toBool(); }));
    // Appending painted only the new commits: 3 first, then 40.
    EXPECT_EQ(host.stats().value(QStringLiteral("commitsPainted")).toInt(), 43);
    EXPECT_EQ(host.delegate.count(QStringLiteral("commitsBefore")), 2) << "a lane with nothing more is not asked again";
}

TEST_F(GraphPageTest, ALaneWithoutLoadedCommitsAsksForAllAndARequestDroppedUnansweredStillEnds)
{
    // Set before drawing, since the lane sends its request without being told to. The delegate
    // then lets the request go without an answer.
    host.delegate.dropRequests = true;
    // A tip without loaded commits leaves the page no oldest commit to name, hence the "(none)"
    // expected in the request.
    const auto current = lane(QStringLiteral("refs/heads/main")).tip(QStringLiteral("c9")).build();
    host.page->graphChannel()->callPage(QStringLiteral("ComparisonGraph"), QStringLiteral("drawBranch"),
                                        args({laneJSON(current), QJsonArray()}));

    ASSERT_TRUE(waitUntil([&] { return host.delegate.count(QStringLiteral("commitsBefore")) == 1; }));
    EXPECT_EQ(host.delegate.calls.last(), QStringLiteral("commitsBefore refs/heads/main (none)"));
    // The lane must leave its requesting state even though no commits came back; otherwise it
    // would stay waiting.
    EXPECT_TRUE(waitUntil([&] { return !host.stats().value(QStringLiteral("requesting")).toList().value(0).toBool(); }))
        << "the page still waits for an answer";
}

TEST_F(GraphPageTest, ButtonsReportTheirActionAndRectangle)
{
    // A lone published lane gives two buttons, Compare with a dropdown and Sync without. That
    // covers both kinds of report: showPopover for the first and performAction for the second.
    const auto current =
        lane(QStringLiteral("refs/heads/main")).commits(QStringLiteral("c2..c1")).synced(QStringLiteral("c2")).build();
    const auto shown = graph(current);
    host.page->graphChannel()->callPage(
        QStringLiteral("ComparisonGraph"), QStringLiteral("drawBranch"),
        args({laneJSON(current),
              VLComparisonGraphChannel::buttonValues(VLComparisonGraphButton::buttonsForGraph(*shown))}));
    // centerOf has no value until the button is on the page, so this wait has to come before the
    // clicks use its result.
    ASSERT_TRUE(waitUntil([&] { return host.centerOf(QStringLiteral("[data-action='2']")).has_value(); }));

    host.delegate.calls.clear();
    QTest::mouseClick(host.view.focusProxy(), Qt::LeftButton, Qt::NoModifier,
                      *host.centerOf(QStringLiteral("[data-action='3']")));
    // The space after the number keeps a longer number that starts with 3 from matching.
    ASSERT_TRUE(waitUntil([&] { return host.delegate.count(QStringLiteral("showPopover 3 ")) == 1; }));
    QTest::mouseClick(host.view.focusProxy(), Qt::LeftButton, Qt::NoModifier,
                      *host.centerOf(QStringLiteral("[data-action='2']")));
    ASSERT_TRUE(waitUntil([&] { return host.delegate.count(QStringLiteral("performAction 2 ")) == 1; }));
    // The call splits into its name, the action and the rectangle's x, y, width and height, which
    // makes six parts; indexes 4 and 5 are the size.
    const QStringList parts = host.delegate.calls.last().split(u' ');
    ASSERT_EQ(parts.size(), 6);
    // The limits are loose because the exact size depends on the fonts in use. They still catch an
    // empty rectangle.
    EXPECT_GT(parts[4].toDouble(), 20.0) << "the button's width";
    EXPECT_GT(parts[5].toDouble(), 10.0) << "the button's height";
}

TEST_F(GraphPageTest, StaysOnTheBundledPageAndOpensLinksOutside)
{
    QList<QUrl> opened;
    // Records the address instead of starting a browser; returning true reports it as opened.
    host.page->setExternalURLOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    // Has to exist before the alert runs, as the alert's text is looked for in what was written to
    // standard error in the meantime.
    StandardErrorCapture errors;
    host.evaluate(QStringLiteral("alert('hello')"));
    host.evaluate(QStringLiteral("var a = document.createElement('a'); a.href = 'https://example.com/help'; "
                                 "document.body.appendChild(a); a.click(); true"));
    // Tries to move the page to another local file by script. Unlike the link, this must neither
    // change the page's address nor reach the opener.
    host.evaluate(QStringLiteral("location.href = 'file:///etc/passwd'; true"));
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    // Comparing the whole list also shows that the file address was not handed to the opener.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/help"))});
    EXPECT_EQ(host.page->url(), VLComparisonGraphWebPage::graphPageURL());
    EXPECT_TRUE(waitUntil([&] { return errors.text().contains(QStringLiteral("comparison graph alert: hello")); }));
}

// In the window's strip (96 pixels high) the page fits without a scroll bar of its own, its lanes sit
// in the room under the buttons rather than at its top, and the wheel walks back through history.
TEST(GraphPageInTheStrip, FitsTheStripAndTheWheelReachesEarlierCommits)
{
    // Does not use the fixture, whose host has the default size; the checks below depend on this
    // height.
    GraphPageHost host(900, 96);
    ASSERT_TRUE(host.loadAndWaitForInit());
    // 80 commits make the lane wider than the 900 pixels of the view, so there is something to
    // scroll.
    const auto current = lane(QStringLiteral("refs/heads/feature"))
                             .displayName(QStringLiteral("feature"))
                             .commits(QStringLiteral("f80..f1"), QStringLiteral("m1"))
                             .build();
    const auto compare = lane(QStringLiteral("refs/heads/main"))
                             .displayName(QStringLiteral("main"))
                             .commits(QStringLiteral("m3..m2"), QStringLiteral("m1"))
                             .build();
    host.page->graphChannel()->callPage(QStringLiteral("ComparisonGraph"), QStringLiteral("drawComparison"),
                                        QJsonArray({laneJSON(current), laneJSON(compare), QJsonArray()}));
    ASSERT_TRUE(waitUntil([&] { return laneCount(host, 0) == 80; }));

    // The outer height minus the inner height is the room a horizontal scroll bar would take; 0
    // means it takes none.
    EXPECT_EQ(host.evaluate(QStringLiteral("var box = document.getElementById('scroller'); "
                                           "box.offsetHeight - box.clientHeight"))
                  .toInt(),
              0)
        << "a horizontal scroll bar takes room in the strip";
    // All four numbers come from one script call, so they describe the same layout: the toolbar's
    // bottom, the content's top and bottom, and the height of the view.
    const QStringList room =
        host.evaluate(QStringLiteral("var t = document.getElementById('toolbar').getBoundingClientRect(); "
                                     "var c = document.getElementById('content').getBoundingClientRect(); "
                                     "[t.bottom, c.top, c.bottom, document.documentElement.clientHeight].join(',')"))
            .toString()
            .split(u',');
    ASSERT_EQ(room.size(), 4);
    // With a toolbar ending at 30, content from 50 to 76 and a view of 96, both gaps are 20 and
    // the lanes are centred. The check below accepts a difference of up to 2 pixels.
    const double above = room[1].toDouble() - room[0].toDouble();
    const double below = room[3].toDouble() - room[2].toDouble();
    EXPECT_GE(below, 0.0) << "the lanes run past the strip's bottom";
    EXPECT_LE(std::abs(above - below), 2.0)
        << "the lanes are not in the middle of the room: " << room.join(u',').toStdString();
    // Each lane's label stays level with the lane's commits.
    const std::optional<QPoint> newest =
        host.commitCentre(QStringLiteral("refs/heads/feature"), sha(QStringLiteral("f80")));
    const std::optional<QPoint> label = host.centerOf(QStringLiteral(".label-current"));
    ASSERT_TRUE(newest && label);
    // One pixel of difference is accepted because both points are whole pixels.
    EXPECT_LE(std::abs(newest->y() - label->y()), 1) << "commits at " << newest->y() << ", label at " << label->y();

    const double before = host.evaluate(QStringLiteral("document.getElementById('scroller').scrollLeft")).toDouble();
    // Script-made wheel events do not trigger the browser's own scrolling, so a change of position
    // comes from the page's handler. dispatchEvent runs handlers before it returns, which is why
    // the new position can be read without waiting.
    host.evaluate(QStringLiteral("document.getElementById('scroller').dispatchEvent("
                                 "new WheelEvent('wheel', {deltaY: 120, cancelable: true, bubbles: true})); true"));
    const double after = host.evaluate(QStringLiteral("document.getElementById('scroller').scrollLeft")).toDouble();
    // Earlier commits lie to the left, so the offset has to fall: starting from 2000, a wheel step
    // of 120 must end below 1900.
    EXPECT_LT(after, before - 100) << "the wheel down did not move towards earlier commits (left)";
}
