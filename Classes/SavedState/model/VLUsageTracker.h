#pragma once

#include "GitEngine/VLExclusiveGitConnection.h"
#include "Reactive/Reactive.h"
#include "SavedState/VLUsageCounts.h"
#include "UserDefaults.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

class VLPersistentStateManager;

// The preferences keys of the tracker's own state.
extern const QString VLUsageTrackerLastSubmissionCalendarDate;  // "VLUsageTrackerLastSubmissionCalendarDate"
extern const QString VLUsageTrackerMostRecentWeekSubmission;    // "VLUsageTrackerMostRecentWeekSubmission"
extern const QString VLUsageTrackerMostRecentMonthSubmission;   // "VLUsageTrackerMostRecentMonthSubmission"
extern const QString VLUsageTrackerNumberOfStartupsWeek;        // "VLUsageTrackerNumberOfStartupsWeek"
extern const QString VLUsageTrackerNumberOfStartupsMonth;       // "VLUsageTrackerNumberOfStartupsMonth"
extern const QString VLUsageTrackerNotifiedTracking;            // "VLUsageTrackerNotifiedTracking"
// The preferences key of the statistics service's address (its "/api/usage/" folder).
extern const QString VLUsageStatisticsURLKey;  // "VLUsageStatisticsURL"

// Counts how often the user does a set of actions, keeps the counts in the preferences across runs,
// and once per calendar day sends them, with a summary of the saved state and a profile of the
// machine, as one JSON report to the statistics service; it also tells the service once when the
// user opts in or out. Nothing is counted or sent while tracking is off.
//
// Tracking follows the preference the application binds to it. While it is on: the first time in
// the run a start-up is counted; every clone that ends is counted; a report check runs at once and
// then every 8 hours on the tracker's scheduler, sending a report when none was accepted today (every
// check with LOG_ANALYTICS set). A change of tracking sends the opt-in or opt-out ping, one after
// another, until one has been accepted (VLUsageTrackerNotifiedTracking).
//
// An accepted report lowers the counts by what it carried, so counts raised while it was on its way
// are kept for the next one. A failed report or ping changes nothing and is tried again later.
class VLUsageTracker : public std::enable_shared_from_this<VLUsageTracker> {
    struct Private {};

public:
    using CloneProgress = VLExclusiveGitConnection::CloneProgress;
    static constexpr double checkInterval = 28800;

    struct Environment {
        std::shared_ptr<UserDefaults> userDefaults;
        // The saved state the report summarises (the shared store when none is given).
        std::shared_ptr<VLPersistentStateManager> stateManager;
        // The statistics service's folder; the report and the pings go to "mac" below it.
        QUrl statisticsURL;
        // Where the report checks run.
        rx::SchedulerPtr scheduler;
        // LOG_ANALYTICS: log every report and ping, and send a report at every check.
        bool shouldLogAnalytics = false;
    };
    static Environment standardEnvironment();

    // cloneExecutionSignals sends, for each clone as it starts, a signal that ends when the clone
    // ends (the clone runner's cloneRepositorySignals).
    static std::shared_ptr<VLUsageTracker> create(const rx::Signal<rx::Signal<CloneProgress>> &cloneExecutionSignals,
                                                  const QDateTime &startUpDate,
                                                  Environment environment = standardEnvironment());
    VLUsageTracker(Private, const QDateTime &startUpDate, Environment environment);
    ~VLUsageTracker();
    VLUsageTracker(const VLUsageTracker &) = delete;
    VLUsageTracker &operator=(const VLUsageTracker &) = delete;

    bool tracking() const { return trackingProperty.get(); }
    void setTracking(bool tracking) { trackingProperty.set(tracking); }
    const rx::Property<bool> &trackingValues() const { return trackingProperty; }

    // Runs the block with the counts at once, on the calling thread, under the tracker's lock, while
    // tracking is on; does nothing while it is off.
    void modifyCounts(const std::function<void(VLUsageCounts &counts)> &modificationBlock);
    // Reading the counts needs no lock.
    const VLUsageCounts &usageCounts() const { return counts; }

    QDateTime startUpDate() const { return launchDate; }
    bool shouldLogAnalytics() const { return environment.shouldLogAnalytics; }

    // ---- Persisted state (each reads and writes its preferences key)
    QString lastSubmissionCalendarDateString() const;
    void setLastSubmissionCalendarDateString(const QString &dateString);
    QDateTime mostRecentWeekSubmission() const;
    void setMostRecentWeekSubmission(const QDateTime &date);
    QDateTime mostRecentMonthSubmission() const;
    void setMostRecentMonthSubmission(const QDateTime &date);
    quint64 numberOfStartupsWeek() const;
    void setNumberOfStartupsWeek(quint64 count);
    quint64 numberOfStartupsMonth() const;
    void setNumberOfStartupsMonth(quint64 count);

    // ---- Reports

    // One report attempt: completes at once when none is due (and LOG_ANALYTICS is off); else
    // gathers and sends the report and completes when the service accepted it.
    rx::Signal<rx::Unit> submitIfNeeded();
    // The opt-in (true) or opt-out (false) ping; disposing cancels it.
    rx::Signal<rx::Unit> notifyAboutTracking(bool tracking) const;
    // The whole report, and its part drawn from the saved state.
    rx::Signal<QVariantMap> allDataIncludingWeek(bool week, bool month);
    rx::Signal<QVariantMap> usageDataIncludingWeek(bool week, bool month);
    // The machine's profile: what this platform can tell of "osVersion", "cpu64bit", "model",
    // "ncpu", "lang", "appName", "appVersion", "cpuFreqMHz" and "ramMB".
    static QVariantMap systemProfileData();
    // The same from the texts of /proc/cpuinfo, /proc/meminfo and the DMI product name (each may be
    // empty).
    static QVariantMap systemProfileData(const QByteArray &cpuInfo, const QByteArray &memoryInfo,
                                         const QByteArray &productName);

    bool needsSubmission() const;
    bool isNewWeek() const;
    bool isNewMonth() const;
    enum class CalendarUnit { WeekOfYear, Month };
    // Whether the date lies in the current ISO 8601 week (or month) of the current year; false for
    // an invalid date.
    static bool isDateEqualToNow(const QDateTime &date, CalendarUnit unit);
    // Today as "year-month-day" without leading zeros.
    static QString currentCalendarDateString();
    // Resets the counts, and the weekly and monthly start-ups when the report was a new week's or
    // month's.
    void clearAccumulatedDataIncludingWeek(bool week, bool month);

private:
    struct Report;
    void setUp(const rx::Signal<rx::Signal<CloneProgress>> &cloneExecutionSignals);
    rx::Signal<Report> gatherReport(bool week, bool month);
    rx::Signal<rx::Unit> send(const QByteArray &method, const QUrl &URL, const QByteArray &body) const;
    std::shared_ptr<VLPersistentStateManager> state() const;
    QUrl serviceURL(const QString &query = {}) const;
    // Lowers the counts by what an accepted report carried.
    void reportWasAccepted(const Report &report);

    const QDateTime launchDate;
    const Environment environment;
    mutable std::recursive_mutex mutex;
    VLUsageCounts counts;
    rx::Property<bool> trackingProperty{false};
    rx::CompoundDisposable lifetime;
};

using VLUsageTrackerPtr = std::shared_ptr<VLUsageTracker>;
