/*
 * Runs the window state saver on a hand-driven clock and checks which lists of window states reach
 * its store callback, and when. The fixture plays the application: subjects fire the triggers, a
 * name list gives the window order and a property per window holds its state. A test opens
 * windows, calls start() and then advances the scheduler, so the quiet second passes without real
 * waiting.
 */
#include "AppShell/VLWindowStateSaver.h"

#include <gtest/gtest.h>

#include <map>

namespace {

QVariantMap state(const QString &repository)
{
    return {{QStringLiteral("VLMainWindowRestorableRepositoryKey"), repository},
            {QStringLiteral("VLMainWindowRestorableIsFullScreenKey"), 0}};
}

// Windows front to back, each with a replaying state; the saver writes into `written`.
class WindowStateSaverTest : public ::testing::Test {
protected:
    void start()
    {
        VLWindowStateSaver::Environment environment;
        environment.windowActivity = activity.signal();
        environment.willTerminate = terminate.signal();
        environment.rememberOpenWindows = remember.values();
        environment.scheduler = scheduler;
        // Reads frontToBack afresh on each call, so a window opened or closed after start() shows
        // up the next time the saver asks. With `all` false the loop stops after the front window;
        // with no windows the result is empty either way.
        environment.windowStates = [this](bool all) {
            std::vector<rx::Signal<QVariantMap>> states;
            for (const QString &name : frontToBack) {
                states.push_back(windows.at(name).values());
                if (!all)
                    break;
            }
            return states;
        };
        environment.store = [this](const QVariantList &states) { written.push_back(states); };
        saving = VLWindowStateSaver::start(environment);
    }
    // The callbacks capture `this`, so saving ends while the fixture's members still exist.
    void TearDown() override { saving.dispose(); }

    void openWindow(const QString &name)
    {
        // Piecewise construction builds the property inside its map node, with no temporary to
        // copy or move. Names must be unique: emplace would keep the old property for a repeat,
        // yet prepend would list it twice.
        windows.emplace(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple(state(name)));
        frontToBack.prepend(name);
    }

    std::shared_ptr<rx::TestScheduler> scheduler = std::make_shared<rx::TestScheduler>();
    rx::Subject<rx::Unit> activity;
    rx::Subject<rx::Unit> terminate;
    rx::Property<bool> remember{true};
    std::map<QString, rx::Property<QVariantMap>> windows;
    QStringList frontToBack;
    std::vector<QVariantList> written;
    rx::Disposable saving;
};

}  // namespace

TEST_F(WindowStateSaverTest, ABurstOfActivitySavesOnceASecondAfterItsLastEvent)
{
    openWindow(QStringLiteral("A"));
    start();
    scheduler->advanceBy(1.0);
    ASSERT_EQ(written.size(), 1u) << "the start saves once after a quiet second";

    openWindow(QStringLiteral("B"));
    for (int i = 0; i < 5; ++i) {
        activity.sendNext(rx::Unit{});
        scheduler->advanceBy(0.5);
    }
    EXPECT_EQ(written.size(), 1u) << "nothing is written while the burst goes on";
    // The last event came 0.5 s ago, so this reaches 0.9 s of quiet and the next step completes
    // the second.
    scheduler->advanceBy(0.4);
    EXPECT_EQ(written.size(), 1u);
    scheduler->advanceBy(0.1);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written.back(), QVariantList({state(QStringLiteral("B")), state(QStringLiteral("A"))}))
        << "front window first";
}

TEST_F(WindowStateSaverTest, AStateChangeBetweenTriggersIsSavedAndAnEqualListIsNotWrittenAgain)
{
    openWindow(QStringLiteral("A"));
    start();
    scheduler->advanceBy(1.0);
    activity.sendNext(rx::Unit{});
    scheduler->advanceBy(1.0);
    EXPECT_EQ(written.size(), 1u) << "the same list again is not written";

    // The clock stays put here: a changed state is written without another quiet second.
    windows.at(QStringLiteral("A")).set(state(QStringLiteral("A moved")));
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written.back(), QVariantList({state(QStringLiteral("A moved"))}));
}

TEST_F(WindowStateSaverTest, OnlyTheFrontWindowWhenWindowsAreNotRemembered)
{
    openWindow(QStringLiteral("C"));
    openWindow(QStringLiteral("B"));
    // Each open prepends, so the last one opened, A, is in front.
    openWindow(QStringLiteral("A"));
    remember.set(false);
    start();
    scheduler->advanceBy(1.0);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.back(), QVariantList({state(QStringLiteral("A"))}));
}

TEST_F(WindowStateSaverTest, AnEmptyListIsNeverWrittenSoTheLastWindowsComeBack)
{
    openWindow(QStringLiteral("A"));
    start();
    scheduler->advanceBy(1.0);
    ASSERT_EQ(written.size(), 1u);

    // The last window closes.
    frontToBack.clear();
    activity.sendNext(rx::Unit{});
    // Outlasts the quiet second, so both the delayed save and the one on terminate meet the empty
    // list.
    scheduler->advanceBy(2.0);
    terminate.sendNext(rx::Unit{});
    EXPECT_EQ(written.size(), 1u);
    EXPECT_EQ(written.back(), QVariantList({state(QStringLiteral("A"))}));
}

TEST_F(WindowStateSaverTest, QuittingSavesAtOnce)
{
    openWindow(QStringLiteral("A"));
    start();
    // Opened after start() with no activity sent, so finding B in the result shows the windows are
    // read again on terminate.
    openWindow(QStringLiteral("B"));
    terminate.sendNext(rx::Unit{});
    ASSERT_EQ(written.size(), 1u) << "no waiting for the quiet second";
    EXPECT_EQ(written.back(), QVariantList({state(QStringLiteral("B")), state(QStringLiteral("A"))}));
}
