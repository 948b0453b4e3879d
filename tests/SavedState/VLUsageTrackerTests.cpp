/*
 * Checks what the usage tracker counts, when it sends opt-in pings and daily reports, and how its
 * counts are kept in the preferences. Three kinds of time are involved: VLClock fixes the calendar
 * date, the test scheduler fires the report checks when a test advances it, and real time passes
 * only while a test waits for HTTP. A test therefore sets the day first, then launches a tracker,
 * then advances the scheduler and waits for the server's log or the tracker's state to change. The
 * last tests cover key names, the binding of counts to a store, and the machine profile, without a
 * server.
 */
#include "Extensions/VLClock.h"
#include "QRVErrorExtensions.h"
#include "QtPrinters.h"
#include "SavedState/VLPersistentStateManager.h"
#include "SavedState/VLUsageTracker.h"
#include "TempDir.h"
#include "TestHttpServer.h"
#include "VLInMemoryUserDefaults.h"
#include "Waiting.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <future>

// The usage tracker against a real local HTTP server standing in for the statistics service, with
// its own preferences and state store. The report checks run on the virtual clock, and the calendar
// is fixed through VLClock, so "today" and "this week" are exact.

namespace {

using CloneProgress = VLUsageTracker::CloneProgress;

// Built from local time, so the local calendar day is the requested one in whatever time zone the
// tests run.
double secondsAt(int day, int hour = 10)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, 0), Qt::LocalTime).toMSecsSinceEpoch() / 1000.0;
}

}  // namespace

// The request handler runs on the server's threads while the test body runs on its own, which is
// why the switches and flags they share are atomic.
class VLUsageTrackerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setDay(16);  // a Wednesday of ISO week 51
        server.route(QStringLiteral("POST"), QStringLiteral("/api/usage/mac"),
                     [this](const httplib::Request &request, httplib::Response &response) {
                         // Pings carry their message in the query, such as "optin=1", while a
                         // report has only a JSON body, so empty parameters mark a report.
                         const bool isReport = request.params.empty();
                         // The flag goes up before the handler blocks, so a test that sees it
                         // knows the report has left the tracker and its contents are settled.
                         if (isReport && holdReports.load()) {
                             reportArrived = true;
                             release.wait();
                         }
                         // Decided once per request, so concurrent requests cannot both take the failure.
                         response.status = !isReport && failPings.fetch_sub(1) > 0 ? 500 : 200;
                         response.set_content("{}", "application/json");
                         if (!isReport)
                             ++pingsAnswered;
                     });

        VLPersistentStateManager::Environment stateEnvironment;
        const QString support = temp.filePath(QStringLiteral("support"));
        QDir().mkpath(support);
        // The path is captured by value, so the function stays valid after SetUp has returned.
        stateEnvironment.applicationSupportURL = [support] { return QUrl::fromLocalFile(support); };
        stateEnvironment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
        stateManager = VLPersistentStateManager::create(stateEnvironment);
        // If this fails, GoogleTest skips the test body but still runs TearDown, which therefore
        // has to cope with a tracker that was never made.
        ASSERT_TRUE(stateManager->readInSavedState().waitUntilCompleted());

        environment.userDefaults = defaults;
        environment.stateManager = stateManager;
        // Only the base address: the tracker adds the last segment, which gives the
        // "/api/usage/mac" routed above.
        environment.statisticsURL = QUrl(server.baseUrl() + QStringLiteral("/api/usage/"));
        // With this scheduler a planned check waits until the test advances the clock, however
        // long the test really takes.
        environment.scheduler = clock;
    }

    void TearDown() override
    {
        // A test that failed half-way may have left a handler blocked. Members are destroyed in
        // reverse order, so "release" would go before "server" while that handler still waits on
        // it.
        releaseReports();
        tracker.reset();
        VLClock::setSource({});
    }

    // The source returns a fixed value, so time stands still between two calls. Advancing the
    // scheduler does not move the date; a test for a new day has to do both.
    void setDay(int day, int hour = 10)
    {
        const double now = secondsAt(day, hour);
        VLClock::setSource([now] { return now; });
    }

    // In an assignment the new tracker is made before the old one is dropped. Tests that launch
    // twice reset the tracker first, so that two never share the same preferences.
    std::shared_ptr<VLUsageTracker> launch(bool preference)
    {
        auto made = VLUsageTracker::create(clones.signal(), VLClock::now(), environment);
        made->setTracking(preference);  // as the application binds the preference at launch
        return made;
    }

    // True picks the reports, which have no query; false picks the pings.
    std::vector<TestHttpServer::LoggedRequest> requests(bool reports) const
    {
        std::vector<TestHttpServer::LoggedRequest> found;
        for (const auto &request : server.requests())
            if (request.query.isEmpty() == reports)
                found.push_back(request);
        return found;
    }
    QStringList pings() const
    {
        QStringList queries;
        for (const auto &request : requests(false))
            queries << request.query;
        return queries;
    }
    // Throws when there is no report with that index, so callers first wait until it has arrived.
    QJsonObject report(size_t index) const { return QJsonDocument::fromJson(requests(true).at(index).body).object(); }

    // Runs the due check and waits until its report was accepted.
    void checkAndWaitForReport(size_t reportsBefore, double advance = 0)
    {
        // Advancing by zero still runs the work that is already due, such as the check planned at
        // launch.
        clock->advanceBy(advance);
        // Two waits are needed. The first sees the request in the server's log, but the tracker
        // may not have handled the answer yet; the second waits for the recorded date. The date
        // alone would not do either, since it may already be today's from an earlier report.
        ASSERT_TRUE(waitUntil([&] { return requests(true).size() > reportsBefore; }, 30)) << "no report was sent";
        ASSERT_TRUE(waitUntil(
            [&] { return tracker->lastSubmissionCalendarDateString() == VLUsageTracker::currentCalendarDateString(); },
            30));
    }

    void releaseReports()
    {
        // The exchange lets only the first call through. A test releases the reports itself and
        // TearDown calls this again, and setting a promise twice throws.
        if (holdReports.exchange(false))
            releasePromise.set_value();
    }

    TempDir temp;
    TestHttpServer server;
    std::shared_ptr<UserDefaults> defaults = std::make_shared<VLInMemoryUserDefaults>();
    VLPersistentStateManagerPtr stateManager;
    std::shared_ptr<rx::TestScheduler> clock = std::make_shared<rx::TestScheduler>();
    rx::Subject<rx::Signal<CloneProgress>> clones;
    VLUsageTracker::Environment environment;
    std::shared_ptr<VLUsageTracker> tracker;
    // How many pings to answer with 500. Every ping subtracts one, even when no failure is left:
    // starting from 1, the first ping sees 1 and fails, the second sees 0 and succeeds, and the
    // value goes on below zero.
    std::atomic<int> failPings{0};
    // Raised inside the handler, before the answer has been sent, so it says what was decided and
    // not that the tracker has received it.
    std::atomic<int> pingsAnswered{0};
    std::atomic<bool> holdReports{false};
    std::atomic<bool> reportArrived{false};
    std::promise<void> releasePromise;
    // Shared, so that more than one held request can wait on it. The promise can be kept only
    // once, so a test can hold reports back only once.
    std::shared_future<void> release = releasePromise.get_future().share();
};

TEST_F(VLUsageTrackerTest, TrackingOffCountsNothingAndSendsNothing)
{
    tracker = launch(false);
    bool called = false;
    tracker->modifyCounts([&](VLUsageCounts &) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_EQ(clock->pendingCount(), 0u) << "no report check is planned";
    // This would fire any check planned by mistake. A stray request would then stand in the
    // server's log ahead of the opt-in expected below.
    clock->advanceBy(3 * VLUsageTracker::checkInterval);

    // Turning it on sends the opt-in first: nothing went out before.
    tracker->setTracking(true);
    ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }, 30));
    EXPECT_EQ(pings(), QStringList{QStringLiteral("optin=1")});
    // The ping goes out without the scheduler, but the report waits for it, and the clock has not
    // moved since tracking was turned on.
    EXPECT_TRUE(requests(true).empty());
    checkAndWaitForReport(0);
    EXPECT_EQ(report(0).value(QStringLiteral("numberOfStartups")).toInt(), 1)
        << "the start-up counts once tracking is on";
}

TEST_F(VLUsageTrackerTest, OptsInOnceAcrossLaunchesAndOutOnAChange)
{
    tracker = launch(true);
    // Waits for the stored flag and not just for the request, because the second launch reads this
    // flag to decide whether to ping.
    ASSERT_TRUE(waitUntil([&] { return defaults->boolForKey(VLUsageTrackerNotifiedTracking); }, 30));
    EXPECT_EQ(pings(), QStringList{QStringLiteral("optin=1")});
    tracker.reset();

    tracker = launch(true);
    // A wrong second ping would start at launch, so waiting for a whole report gives it time to
    // show up in the log.
    checkAndWaitForReport(0);
    EXPECT_EQ(pings(), QStringList{QStringLiteral("optin=1")}) << "a later launch pings nothing";
    tracker->setTracking(false);
    ASSERT_TRUE(waitUntil([&] { return pings().size() == 2; }, 30));
    EXPECT_EQ(pings().last(), QStringLiteral("optout=1"));
}

TEST_F(VLUsageTrackerTest, AFailedPingIsSentAgainAtTheNextLaunch)
{
    failPings = 1;
    tracker = launch(true);
    ASSERT_TRUE(waitUntil([&] { return pingsAnswered.load() == 1; }, 30));
    tracker.reset();
    // The flag records an accepted ping, not an attempted one, which is what makes the next launch
    // try again.
    EXPECT_FALSE(defaults->boolForKey(VLUsageTrackerNotifiedTracking));

    tracker = launch(true);
    ASSERT_TRUE(waitUntil([&] { return defaults->boolForKey(VLUsageTrackerNotifiedTracking); }, 30));
    EXPECT_EQ(pings(), (QStringList{QStringLiteral("optin=1"), QStringLiteral("optin=1")}));
}

TEST_F(VLUsageTrackerTest, TwoChecksInADaySendOneReport)
{
    // Marks the opt-in as already told, so that no ping mixes with the reports this test is about.
    defaults->setBool(true, VLUsageTrackerNotifiedTracking);
    tracker = launch(true);
    checkAndWaitForReport(0);
    clock->advanceBy(VLUsageTracker::checkInterval);  // the same day
    setDay(17);
    checkAndWaitForReport(1, VLUsageTracker::checkInterval);
    // A report from the second check on the first day would make this three.
    EXPECT_EQ(requests(true).size(), 2u);
}

TEST_F(VLUsageTrackerTest, ANewISOWeeksReportCarriesTheWeeksStartupsAndResetsThem)
{
    defaults->setBool(true, VLUsageTrackerNotifiedTracking);
    setDay(14);  // Monday of week 51
    // Launched with tracking off, so the past dates and the count can be set before the start-up
    // is counted and before a check is planned.
    tracker = launch(false);
    // Only one day before the report, but across the Monday boundary. A rule of seven days passed,
    // or weeks starting on Sunday, would not see a new week here.
    tracker->setMostRecentWeekSubmission(
        QDateTime(QDate(2026, 12, 13), QTime(9, 0), Qt::LocalTime));  // Sunday of week 50
    tracker->setMostRecentMonthSubmission(QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::LocalTime));
    tracker->setNumberOfStartupsWeek(2);
    tracker->setTracking(true);
    checkAndWaitForReport(0);
    // The two start-ups set above and this launch, counted when tracking was turned on.
    EXPECT_EQ(report(0).value(QStringLiteral("numberOfStartupsWeek")).toInt(), 3);
    EXPECT_FALSE(report(0).contains(QStringLiteral("numberOfStartupsMonth"))) << "not a new month";
    EXPECT_EQ(tracker->numberOfStartupsWeek(), 0u);
    EXPECT_EQ(tracker->mostRecentWeekSubmission(), VLClock::now());

    setDay(15);  // later in the same week
    checkAndWaitForReport(1, VLUsageTracker::checkInterval);
    EXPECT_FALSE(report(1).contains(QStringLiteral("numberOfStartupsWeek")));
}

TEST_F(VLUsageTrackerTest, CountsRaisedWhileAReportIsOnItsWayAreKept)
{
    defaults->setBool(true, VLUsageTrackerNotifiedTracking);
    tracker = launch(true);
    tracker->modifyCounts([](VLUsageCounts &counts) {
        counts.addToCount(VLUsageCounts::Sync, 2);
        counts.addToCount(VLUsageCounts::Commit);
        counts.addCommittedFileWithExtension(QStringLiteral("cpp"), 3);
    });
    // Set before the clock moves, or the report could be answered before the test has raised the
    // further counts.
    holdReports = true;
    clock->advanceBy(0);
    ASSERT_TRUE(waitUntil([&] { return reportArrived.load(); }, 30));
    // The totals become three syncs, four "cpp" files and one "h" file. Taking away the two syncs,
    // the commit and the three "cpp" files already sent leaves one sync, no commit, one "cpp" and
    // one "h".
    tracker->modifyCounts([](VLUsageCounts &counts) {
        counts.addToCount(VLUsageCounts::Sync);
        counts.addCommittedFileWithExtension(QStringLiteral("cpp"));
        counts.addCommittedFileWithExtension(QStringLiteral("h"));
    });
    releaseReports();
    // These preferences are new, so the date stays empty until the first report is accepted.
    ASSERT_TRUE(waitUntil([&] { return !tracker->lastSubmissionCalendarDateString().isEmpty(); }, 30));

    const QJsonObject sent = report(0);
    EXPECT_EQ(sent.value(QStringLiteral("numberOfSyncs")).toInt(), 2);
    EXPECT_EQ(sent.value(QStringLiteral("committedFileCountByExtension")).toObject(),
              (QJsonObject{{QStringLiteral("cpp"), 3}}));
    // In the preferences: what came meanwhile, and zero for the rest.
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("VLUsageTrackerSyncCountKey")), 1);
    EXPECT_EQ(defaults->integerForKey(QStringLiteral("VLUsageTrackerCommitCountKey")), 0);
    // A zero read as an integer could also stand for an absent key; the object shows that a zero
    // was really stored.
    EXPECT_TRUE(defaults->objectForKey(QStringLiteral("VLUsageTrackerCommitCountKey")).isValid());
    EXPECT_EQ(defaults->dictionaryForKey(QStringLiteral("VLUsageTrackerCommittedFileCountByExtensionKey")),
              (QVariantMap{{QStringLiteral("cpp"), 1}, {QStringLiteral("h"), 1}}));
}

TEST_F(VLUsageTrackerTest, AnAcceptedReportEmptiesTheCounts)
{
    defaults->setBool(true, VLUsageTrackerNotifiedTracking);
    tracker = launch(true);
    tracker->modifyCounts([](VLUsageCounts &counts) {
        counts.addToCount(VLUsageCounts::BranchSwitch);
        counts.addCommittedFileWithExtension(QStringLiteral("md"));
    });
    checkAndWaitForReport(0);
    const QJsonObject sent = report(0);
    EXPECT_EQ(sent.value(QStringLiteral("numberOfBranchSwitches")).toInt(), 1);
    EXPECT_EQ(sent.value(QStringLiteral("numberOfRepositories")).toInt(), 0);
    EXPECT_EQ(sent.value(QStringLiteral("isVantrelUser")).toInt(), 0);
    EXPECT_TRUE(sent.contains(QStringLiteral("appVersion")));
    // A property that is still zero must be in the report too, under its report name.
    for (const QString &key : VLUsageCounts::propertyKeys())
        EXPECT_TRUE(sent.contains(VLUsageCounts::usageDataKeyForPropertyKey(key))) << key.toStdString();
    // The cast relies on the counters being numbered from zero without gaps.
    for (int counter = 0; counter < VLUsageCounts::counterCount; ++counter)
        EXPECT_EQ(tracker->usageCounts().count(VLUsageCounts::Counter(counter)), 0u);
    EXPECT_TRUE(defaults->dictionaryForKey(QStringLiteral("VLUsageTrackerCommittedFileCountByExtensionKey")).isEmpty());
}

TEST_F(VLUsageTrackerTest, AClonesEndCountsWhileTrackingIsOn)
{
    defaults->setBool(true, VLUsageTrackerNotifiedTracking);
    tracker = launch(true);
    // Each value of the outer signal is itself the progress signal of one clone. A failure and a
    // success both end a clone, so the two make 2. The scheduler is not advanced here, so no
    // report empties the count.
    clones.sendNext(rx::Signal<CloneProgress>::error(Error(ErrorPOSIXDomain, EIO)));
    clones.sendNext(rx::Signal<CloneProgress>::just(CloneProgress(1.0, QStringLiteral("done"))));
    EXPECT_EQ(tracker->usageCounts().count(VLUsageCounts::Clone), 2u);

    tracker->setTracking(false);
    // A clone kept open by the test, so that its end falls exactly into the time when tracking is
    // off.
    rx::Subject<CloneProgress> running;
    clones.sendNext(running.signal());
    running.sendCompleted();
    tracker->setTracking(true);
    EXPECT_EQ(tracker->usageCounts().count(VLUsageCounts::Clone), 2u) << "a clone that ended while tracking was off";
}

// The report name drops "Count", puts "numberOf" in front and adds "s"; the preference key keeps
// "Count" between the prefix and "Key". Both raise the first letter. The last case does not end in
// "Count" and keeps its own name in the report.
TEST(VLUsageCountsTest, KeysFollowThePropertyNames)
{
    const struct {
        const char *property;
        const char *report;
        const char *preference;
    } cases[] = {
        {"branchSwitchCount", "numberOfBranchSwitches", "VLUsageTrackerBranchSwitchCountKey"},
        {"openedURLCount", "numberOfOpenedURLs", "VLUsageTrackerOpenedURLCountKey"},
        {"LFSCommitCount", "numberOfLFSCommits", "VLUsageTrackerLFSCommitCountKey"},
        {"openInOrbixCount", "numberOfOpenInOrbixs", "VLUsageTrackerOpenInOrbixCountKey"},
        {"committedFileCountByExtension", "committedFileCountByExtension",
         "VLUsageTrackerCommittedFileCountByExtensionKey"},
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(VLUsageCounts::usageDataKeyForPropertyKey(QString::fromLatin1(entry.property)),
                  QString::fromLatin1(entry.report));
        EXPECT_EQ(VLUsageCounts::userDefaultsKeyForPropertyKey(QString::fromLatin1(entry.property)),
                  QString::fromLatin1(entry.preference));
    }
    EXPECT_EQ(VLUsageCounts::propertyKeys().size(), 20);
    // Pins the order of the list as well as its size, so a property inserted before this one fails
    // here.
    EXPECT_EQ(VLUsageCounts::propertyKeys().at(7), QStringLiteral("committedFileCountByExtension"));
}

TEST(VLUsageCountsTest, BoundCountsFollowTheirKeysBothWays)
{
    const auto store = std::make_shared<VLInMemoryUserDefaults>();
    store->setInteger(4, QStringLiteral("VLUsageTrackerSyncCountKey"));
    VLUsageCounts counts;
    // Set before the binding and with no key in the store, to show that binding replaces a count
    // only where a stored value exists.
    counts.setCount(VLUsageCounts::Commit, 7);
    counts.bindToDefaults(store);
    EXPECT_EQ(counts.count(VLUsageCounts::Sync), 4u) << "the stored value";
    EXPECT_EQ(counts.count(VLUsageCounts::Commit), 7u) << "the value while the key is absent";
    EXPECT_FALSE(store->objectForKey(QStringLiteral("VLUsageTrackerCommitCountKey")).isValid()) << "not written back";
    counts.addToCount(VLUsageCounts::Sync);
    EXPECT_EQ(store->integerForKey(QStringLiteral("VLUsageTrackerSyncCountKey")), 5);
    store->setInteger(9, QStringLiteral("VLUsageTrackerSyncCountKey"));
    EXPECT_EQ(counts.count(VLUsageCounts::Sync), 9u);
}

TEST(VLUsageTrackerProfileTest, ReadsTheMachineFromItsOwnSources)
{
    // The arguments are the processor text, the memory text and the model name. Two "processor"
    // entries give two processors, 2399.6 MHz must not be cut down to 2399, and 16314744 kB / 1024
    // is 15932.4, reported as 15932.
    const QVariantMap profile = VLUsageTracker::systemProfileData(
        "processor\t: 0\ncpu MHz\t\t: 2399.6\n\nprocessor\t: 1\ncpu MHz\t\t: 2400.0\n",
        "MemTotal:       16314744 kB\nMemFree: 1 kB\n", "ThinkPad X1\n");
    EXPECT_EQ(profile.value(QStringLiteral("ncpu")).toInt(), 2);
    EXPECT_EQ(profile.value(QStringLiteral("cpuFreqMHz")).toInt(), 2400);
    EXPECT_EQ(profile.value(QStringLiteral("ramMB")).toInt(), 15932);
    EXPECT_EQ(profile.value(QStringLiteral("model")).toString(), QStringLiteral("ThinkPad X1"));
    EXPECT_TRUE(profile.value(QStringLiteral("cpu64bit")).toBool());

    // Sources without content leave their keys out, so an unknown value is not reported as a zero
    // or an empty name.
    const QVariantMap sparse = VLUsageTracker::systemProfileData({}, {}, {});
    EXPECT_FALSE(sparse.contains(QStringLiteral("model")));
    EXPECT_FALSE(sparse.contains(QStringLiteral("ramMB")));
    EXPECT_FALSE(sparse.contains(QStringLiteral("cpuFreqMHz")));
}
