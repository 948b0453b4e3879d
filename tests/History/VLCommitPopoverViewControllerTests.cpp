/*
 * Replays short stories of pointer moves, clicks and waits against the commit popover controller
 * in a real window. Small helper functions build the steps, and the fixture's run() carries them
 * out in order, keeping the subscription and completion count of each shown commit in a map that
 * lasts from one call to the next. Time passes on a virtual clock, so the closing delay is checked
 * without real waiting. What is on screen is judged from the popover together with the active flag
 * of the two commit models. A test creates the controller before it calls run().
 */
#include "History/VLCommitPopoverViewController.h"

#include "GitFixture.h"
#include "TempDir.h"
#include "Views/VLPopover.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace {

// One step of a pointer-and-popover story. Points are in the graph view's coordinates.
struct Step {
    enum Kind {
        Show,            // shows commit `index` over `rect`
        Dispose,         // disposes of the showing of commit `index`
        MoveTo,          // moves the pointer
        Wait,            // advances the virtual clock
        ClickOutside,    // clicks the button beside the graph view
        ClickOnPopover,  // clicks inside the popover
        Deactivate,      // another window becomes the active one
        Expect,          // the popover shows commit `index` (-1: no popover)
    } kind;
    int index = 0;
    QRect rect;
    QPoint point;
    double seconds = 0;
};

// Fields that a kind does not use keep their defaults, and run() does not read them for that kind.
Step make(Step::Kind kind, int index = 0, const QRect &rect = QRect(), const QPoint &point = QPoint(),
          double seconds = 0)
{
    return Step{kind, index, rect, point, seconds};
}
// The default square covers x 100 to 109 and y 50 to 59, so the stories' moveTo(105, 55) lands
// inside it and moveTo(200, 150) outside.
Step show(int index, const QRect &rect = QRect(100, 50, 10, 10))
{
    return make(Step::Show, index, rect);
}
Step dispose(int index)
{
    return make(Step::Dispose, index);
}
Step moveTo(int x, int y)
{
    return make(Step::MoveTo, 0, QRect(), QPoint(x, y));
}
Step wait(double seconds)
{
    return make(Step::Wait, 0, QRect(), QPoint(), seconds);
}
Step clickOutside()
{
    return make(Step::ClickOutside);
}
Step clickOnPopover()
{
    return make(Step::ClickOnPopover);
}
Step deactivate()
{
    return make(Step::Deactivate);
}
Step expectShown(int index)
{
    return make(Step::Expect, index);
}
// Uses the -1 that shownIndex() returns when no popover is up.
Step expectClosed()
{
    return make(Step::Expect, -1);
}

struct Case {
    const char *name;
    std::vector<Step> steps;
};

}  // namespace

class CommitPopoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture = GitFixture::init(temp.filePath(QStringLiteral("work")));
        fixture.commit(QStringLiteral("First"), {{QStringLiteral("README"), "hello\n"}});
        repository = VLRepository::create(QUrl::fromLocalFile(fixture.path()));
        ASSERT_NE(repository, nullptr);
        for (int index = 0; index < 2; ++index) {
            // Pads the number on the left with "a" to 40 characters, giving "aa…a0" and "aa…a1":
            // distinct SHAs of full length for commits that are made up and not in the repository.
            const auto commit = VLComparisonGraphCommit::make(QStringLiteral("%1").arg(index, 40, 10, QLatin1Char('a')),
                                                              {}, QDateTime::currentDateTimeUtc(),
                                                              QStringLiteral("Summary of commit %1").arg(index));
            models.push_back(
                VLCommitViewModel::create(commit, repository, rx::Signal<bool>::just(false), nullptr, dates));
        }

        window = std::make_unique<QWidget>();
        window->setGeometry(100, 100, 400, 300);
        auto *layout = new QVBoxLayout(window.get());
        // The 300 by 200 view leaves room around the tracked squares for the pointer to leave
        // them, and the button below it gives a place to click that is in the same window but
        // outside the view.
        graphView = new QWidget(window.get());
        graphView->setFixedSize(300, 200);
        layout->addWidget(graphView);
        button = new QWidget(window.get());
        button->setFixedSize(100, 30);
        layout->addWidget(button);
        window->show();
        window->activateWindow();
        // The window must be active before a story starts, since leaving the square does not close
        // the popover of an inactive one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // Parks the pointer outside the squares used, so the first move into one is a real entry.
        QTest::mouseMove(graphView, QPoint(5, 5));
    }

    // The controller goes before the window, because it tracks graphView, which is deleted with
    // the window as its child.
    void TearDown() override
    {
        showings.clear();
        controller.reset();
        other.reset();
        window.reset();
        models.clear();
    }

    // Runs a story; returns the index of the commit whose popover is up (-1: none).
    int shownIndex() const
    {
        // A popover object that exists but is not shown counts as none.
        if (!controller->popover() || !controller->popover()->isShown())
            return -1;
        for (size_t index = 0; index < models.size(); ++index) {
            if (models[index]->isActive())
                return int(index);
        }
        // Matches neither expectShown() for a commit nor expectClosed(), so such a state fails
        // both.
        return -2;  // a popover without an active commit
    }

    void run(const std::vector<Step> &steps)
    {
        for (size_t number = 0; number < steps.size(); ++number) {
            const Step &step = steps[number];
            SCOPED_TRACE(testing::Message() << "step " << number);
            switch (step.kind) {
            case Step::Show: {
                // The callback holds its own share of the counter, so it stays valid when the map
                // entry is replaced by a later showing of the same commit, which starts again from
                // 0.
                auto record = std::make_shared<int>(0);
                showings[step.index].completions = record;
                showings[step.index].subscription =
                    controller->showCommit(models[size_t(step.index)], step.rect, graphView, Qt::BottomEdge)
                        .subscribe({}, {}, [record] { ++*record; });
                break;
            }
            case Step::Dispose:
                showings[step.index].subscription.dispose();
                break;
            case Step::MoveTo:
                QTest::mouseMove(graphView, step.point);
                break;
            case Step::Wait:
                // Work due on the virtual clock runs first, then the Qt events it may have posted,
                // so the next step sees the settled state.
                clock->advanceBy(step.seconds);
                QCoreApplication::processEvents();
                break;
            case Step::ClickOutside:
                QTest::mouseClick(button, Qt::LeftButton);
                break;
            case Step::ClickOnPopover:
                // Stops the story when no popover is up, before its cell view is used.
                ASSERT_NE(controller->popover(), nullptr);
                QTest::mouseClick(controller->cellView(), Qt::LeftButton);
                break;
            case Step::Deactivate:
                // Kept in the fixture rather than in a local, so the second window stays open, and
                // the first one inactive, during the steps that follow.
                other = std::make_unique<QWidget>();
                other->setGeometry(700, 500, 100, 100);
                other->show();
                other->activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(other.get()));
                break;
            case Step::Expect:
                EXPECT_EQ(shownIndex(), step.index);
                break;
            }
        }
    }

    struct Showing {
        rx::Disposable subscription;
        std::shared_ptr<int> completions;
    };

    // Declared before the fixture and the repository, so the folder is removed after both are
    // gone.
    TempDir temp;
    GitFixture fixture{QString()};
    VLRepositoryPtr repository;
    // Two separate schedulers: this one goes to the commit models and is not advanced here, while
    // clock drives the controller, so waiting in a story does not move the models' time.
    std::shared_ptr<rx::TestScheduler> dates = std::make_shared<rx::TestScheduler>();
    std::shared_ptr<rx::TestScheduler> clock = std::make_shared<rx::TestScheduler>();
    std::vector<VLCommitViewModelPtr> models;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<QWidget> other;
    // Plain pointers to children of the window, which owns them; they dangle once the window is
    // reset.
    QWidget *graphView = nullptr;
    QWidget *button = nullptr;
    std::unique_ptr<VLCommitPopoverViewController> controller;
    std::map<int, Showing> showings;
};

TEST_F(CommitPopoverTest, ShowsOneCommitAndClosesWhenThePointerLeavesOrTheUserClicksElsewhere)
{
    // The delay is half a second from the moment of leaving: waits of 0.4 and 0.1 reach it
    // exactly. Coming back after 0.3 does not restart or cancel it, so another 0.2 still closes
    // the popover. When a second commit is shown while the first one's delay is running, that
    // delay must not close the new popover, which the wait of 1 would reveal.
    const std::vector<Case> cases{
        {"closes half a second after the pointer leaves the square",
         {show(0), moveTo(105, 55), expectShown(0), moveTo(200, 150), wait(0.4), expectShown(0), wait(0.1),
          expectClosed()}},
        {"coming back within the half second does not keep it",
         {show(0), moveTo(105, 55), moveTo(200, 150), wait(0.3), moveTo(105, 55), wait(0.2), expectClosed()}},
        {"stays while the pointer rests in the square",
         {show(0), moveTo(105, 55), moveTo(106, 56), wait(2), expectShown(0)}},
        {"a click elsewhere closes it at once", {show(0), moveTo(105, 55), clickOutside(), expectClosed()}},
        {"a click on the popover leaves it", {show(0), moveTo(105, 55), clickOnPopover(), expectShown(0)}},
        {"a second commit replaces the first",
         {show(0), moveTo(105, 55), show(1, QRect(200, 50, 10, 10)), expectShown(1), moveTo(205, 55), wait(1),
          expectShown(1)}},
        {"the first square's leaving does not close the second popover",
         {show(0), moveTo(105, 55), moveTo(200, 150), show(1, QRect(200, 150, 10, 10)), moveTo(205, 155), wait(1),
          expectShown(1)}},
        {"disposing of the showing closes it", {show(0), moveTo(105, 55), dispose(0), expectClosed()}},
        {"leaving while the window is not active does not close it; a click does",
         {show(0), moveTo(105, 55), deactivate(), moveTo(200, 150), wait(1), expectShown(0), clickOutside(),
          expectClosed()}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new controller for each story, on the same clock. The clock is not set back between
        // stories, which is harmless because waits are relative.
        controller = std::make_unique<VLCommitPopoverViewController>(nullptr, clock);
        // The deactivation story hands activation to another window, so it is claimed back before
        // each story.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::mouseMove(graphView, QPoint(5, 5));
        run(testCase.steps);
        controller.reset();
        showings.clear();
        other.reset();
        // Some stories end with the popover still up, so dropping the controller and the showings
        // must also leave the models inactive.
        for (const VLCommitViewModelPtr &model : models)
            EXPECT_FALSE(model->isActive()) << "every closed popover's model is inactive";
    }
}

TEST_F(CommitPopoverTest, AClosedPopoverCleansUpAndCompletesItsShowing)
{
    controller = std::make_unique<VLCommitPopoverViewController>(nullptr, clock);
    run({show(0), moveTo(105, 55)});
    // An assertion rather than an expectation, because the lines below dereference the popover's
    // cell view.
    ASSERT_EQ(shownIndex(), 0);
    EXPECT_EQ(controller->trackingView(), graphView);
    EXPECT_EQ(controller->trackingRect(), QRect(100, 50, 10, 10));
    EXPECT_EQ(controller->cellView()->findChild<QLabel *>(QStringLiteral("summary"))->text(),
              QStringLiteral("Summary of commit 0"));
    EXPECT_EQ(controller->cellView()->findChild<QLabel *>(QStringLiteral("shortSHA"))->text(), models[0]->shortSHA());

    run({show(1)});
    // Replacing a popover must complete the earlier showing exactly once; a count of 2 would mean
    // that it was reported twice.
    EXPECT_EQ(*showings[0].completions, 1) << "the first showing completes when its popover closes";
    EXPECT_FALSE(models[0]->isActive());
    EXPECT_TRUE(models[1]->isActive());
    EXPECT_EQ(controller->cellView()->findChild<QLabel *>(QStringLiteral("summary"))->text(),
              QStringLiteral("Summary of commit 1"));

    run({clickOutside()});
    EXPECT_EQ(*showings[1].completions, 1);
    EXPECT_EQ(controller->popover(), nullptr);
    EXPECT_EQ(controller->trackingView(), nullptr) << "the square is no longer tracked";
    EXPECT_FALSE(models[1]->isActive());

    // An empty rectangle tracks the whole view.
    run({show(0, QRect())});
    EXPECT_EQ(controller->trackingRect(), graphView->rect());
    // In a view of 300 by 200 the pixel 299, 199 is the last one inside, so the popover survives a
    // full second there. The point 350, 250 lies beyond both edges and starts the half-second
    // delay.
    run({moveTo(299, 199), wait(1), expectShown(0), moveTo(350, 250), wait(0.5), expectClosed()});
}
