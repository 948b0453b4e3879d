/*
 * Gathers usage figures and posts them to a statistics service at most once per calendar day while
 * tracking is on, unless analytics logging forces a report at every check. setUp wires everything
 * to the tracking property: start-up counting, opt-in and opt-out pings, clone counting and the
 * repeating report check. A check joins saved state, a snapshot of the counts and machine facts
 * into one JSON body; acceptance subtracts just that snapshot and records the day. The mutex keeps
 * count changes, snapshots and subtractions apart, and the figures persist in the preferences
 * store.
 */
#include "VLUsageTracker.h"

#include "APIServer.h"
#include "Bundle.h"
#include "Extensions/VLClock.h"
#include "HTTPSession.h"
#include "QRVErrorExtensions.h"
#include "SavedState/VLPersistentStateManager.h"
#include "SavedState/VLUserDefaults.h"
#include "URLError.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <thread>

// These strings name persisted values, so changing one makes the tracker forget what was saved
// under it.
const QString VLUsageTrackerLastSubmissionCalendarDate = QStringLiteral("VLUsageTrackerLastSubmissionCalendarDate");
const QString VLUsageTrackerMostRecentWeekSubmission = QStringLiteral("VLUsageTrackerMostRecentWeekSubmission");
const QString VLUsageTrackerMostRecentMonthSubmission = QStringLiteral("VLUsageTrackerMostRecentMonthSubmission");
const QString VLUsageTrackerNumberOfStartupsWeek = QStringLiteral("VLUsageTrackerNumberOfStartupsWeek");
const QString VLUsageTrackerNumberOfStartupsMonth = QStringLiteral("VLUsageTrackerNumberOfStartupsMonth");
const QString VLUsageTrackerNotifiedTracking = QStringLiteral("VLUsageTrackerNotifiedTracking");
const QString VLUsageStatisticsURLKey = QStringLiteral("VLUsageStatisticsURL");

// What one report carried, so that an accepted report takes away exactly that.
struct VLUsageTracker::Report {
    QVariantMap data;
    // Shared and constant, so copying a report into the send callbacks does not copy the counts,
    // and they cannot change on the way.
    std::shared_ptr<const VLUsageCounts> counts;
    bool week = false;
    bool month = false;
    quint64 startupsWeek = 0;
    quint64 startupsMonth = 0;
};

namespace {

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

VLUsageTracker::Environment VLUsageTracker::standardEnvironment()
{
    Environment environment;
    environment.userDefaults = UserDefaults::standardUserDefaults();
    QString address = environment.userDefaults->stringForKey(VLUsageStatisticsURLKey);
    // Throwaway preferences have no registered defaults.
    if (address.isEmpty())
        address = VLUserDefaults::defaultPreferences().value(VLUsageStatisticsURLKey).toString();
    environment.statisticsURL = QUrl(address);
    environment.scheduler = rx::Scheduler::create(vl::DispatchPriority::Background, QStringLiteral("VLUsageTracker"));
    environment.shouldLogAnalytics = qEnvironmentVariableIsSet("LOG_ANALYTICS");
    return environment;
}

std::shared_ptr<VLUsageTracker>
VLUsageTracker::create(const rx::Signal<rx::Signal<CloneProgress>> &cloneExecutionSignals, const QDateTime &startUpDate,
                       Environment environment)
{
    VL_ASSERT(!cloneExecutionSignals.isNull());
    VL_ASSERT(startUpDate.isValid());
    VL_ASSERT(environment.userDefaults != nullptr && environment.scheduler != nullptr);
    // setUp needs weak_from_this, which works only once a shared_ptr owns the object, so it cannot
    // run in the constructor.
    auto tracker = std::make_shared<VLUsageTracker>(Private(), startUpDate, std::move(environment));
    tracker->setUp(cloneExecutionSignals);
    return tracker;
}

VLUsageTracker::VLUsageTracker(Private, const QDateTime &startUpDate, Environment environment)
    : launchDate(startUpDate), environment(std::move(environment))
{
    // The explicit this-> reaches the member; the parameter of the same name has already been
    // moved from.
    counts.bindToDefaults(this->environment.userDefaults);
}

VLUsageTracker::~VLUsageTracker()
{
    lifetime.dispose();
}

std::shared_ptr<VLPersistentStateManager> VLUsageTracker::state() const
{
    // Looked up at each call, so the shared manager is touched only when a report is gathered and
    // no manager was supplied.
    return environment.stateManager ? environment.stateManager : VLPersistentStateManager::sharedStateManager();
}

void VLUsageTracker::setUp(const rx::Signal<rx::Signal<CloneProgress>> &cloneExecutionSignals)
{
    // The tracker owns these subscriptions through lifetime. Strong references in their callbacks
    // would form a cycle and keep it alive, so each callback locks the weak pointer and gives up
    // when the tracker is gone.
    const std::weak_ptr<VLUsageTracker> weakSelf = weak_from_this();
    const rx::Signal<bool> trackingSignal = trackingProperty.values().distinctUntilChanged();

    // One start-up per run, counted before the first report check.
    lifetime.add(trackingSignal.filter([](bool on) { return on; }).take(1).subscribeNext([weakSelf](bool) {
        const auto self = weakSelf.lock();
        if (!self)
            return;
        // The block runs under the tracker's mutex, so a snapshot sees all three start-up counts
        // raised or none. The setters used here take no lock themselves.
        self->modifyCounts([self](VLUsageCounts &usage) {
            usage.addToCount(VLUsageCounts::Startup);
            self->setNumberOfStartupsWeek(self->numberOfStartupsWeek() + 1);
            self->setNumberOfStartupsMonth(self->numberOfStartupsMonth() + 1);
        });
    }));

    // The launch's own assignment is pinged only while no ping has ever been accepted; after that
    // only changes are.
    const bool notified = environment.userDefaults->boolForKey(VLUsageTrackerNotifiedTracking);
    // Each value is paired with the one before it, starting from false. Values false, true, false
    // give (false, false), (false, true), (true, false): skipping one pings both changes, skipping
    // two pings only the last. concatMap sends the pings one after another, so an opt-out cannot
    // overtake an earlier opt-in.
    lifetime.add(
        trackingProperty.values()
            .combinePrevious(false, [](bool previous, bool current) { return std::make_pair(previous, current); })
            .skip(notified ? 2 : 1)
            .filter([](const std::pair<bool, bool> &change) { return change.first != change.second; })
            .concatMap([weakSelf](const std::pair<bool, bool> &change) {
                const auto self = weakSelf.lock();
                if (!self)
                    return rx::Signal<rx::Unit>::empty();
                const std::shared_ptr<UserDefaults> store = self->environment.userDefaults;
                // The flag is set before errors are caught. The other way round, a failed ping
                // turned into an empty signal would complete and be recorded as accepted. Catching
                // inside concatMap also keeps later changes pinging after a failure.
                return self->notifyAboutTracking(change.second)
                    .doCompleted([store] { store->setBool(true, VLUsageTrackerNotifiedTracking); })
                    .catchError([](const Error &error) {
                        VL_LOG(QStringLiteral("Error submitting opt-in/out request: %1").arg(qrv_description(error)));
                        return rx::Signal<rx::Unit>::empty();
                    });
            })
            .subscribe());

    // Each clone that ends, well or not, while tracking is on.
    lifetime.add(trackingSignal
                     .switchMap([weakSelf, cloneExecutionSignals](bool on) {
                         // Switching to an empty signal drops the clones being followed, so one
                         // that ends after tracking went off is not counted.
                         if (!on)
                             return rx::Signal<rx::Unit>::empty();
                         return cloneExecutionSignals.flattenMap([weakSelf](const rx::Signal<CloneProgress> &clone) {
                             // Progress values are dropped, and the map only changes the signal's
                             // type. Turning an error into completion before doCompleted is what
                             // makes a failed clone count as well.
                             return clone.ignoreValues()
                                 .map([](const CloneProgress &) { return rx::Unit{}; })
                                 .catchTo(rx::Signal<rx::Unit>::empty())
                                 .doCompleted([weakSelf] {
                                     if (const auto self = weakSelf.lock())
                                         self->modifyCounts(
                                             [](VLUsageCounts &usage) { usage.addToCount(VLUsageCounts::Clone); });
                                 });
                         });
                     })
                     .subscribe());

    // The report checks: one at once, then every 8 hours, while tracking stays on.
    const rx::SchedulerPtr scheduler = environment.scheduler;
    lifetime.add(trackingSignal
                     .switchMap([weakSelf, scheduler](bool on) {
                         if (!on)
                             return rx::Signal<rx::Unit>::empty();
                         const auto checks = rx::Signal<long>::create([scheduler](const rx::SubscriberPtr<long> &down) {
                             // The number only makes ticks distinct; the check itself ignores it.
                             // Disposing the subscription is what stops the repetition once
                             // tracking is off.
                             auto count = std::make_shared<std::atomic<long>>(0);
                             return scheduler->afterRepeating(0, checkInterval,
                                                              [down, count] { down->sendNext(count->fetch_add(1)); });
                         });
                         // A new tick replaces a check that is still running, so a report stuck
                         // for a whole interval does not hold up the next one.
                         return checks.switchMap([weakSelf](long) {
                             const auto self = weakSelf.lock();
                             if (!self)
                                 return rx::Signal<rx::Unit>::empty();
                             // Caught per check: an error that reached the outer signal would end
                             // the repeating checks until tracking is switched off and on again.
                             return self->submitIfNeeded().catchError([](const Error &error) {
                                 VL_LOG(QStringLiteral("Error submitting usage data: %1").arg(qrv_description(error)));
                                 return rx::Signal<rx::Unit>::empty();
                             });
                         });
                     })
                     .subscribe());
}

// The gate for counting: while tracking is off the block is not run at all. Otherwise it runs with
// the mutex held, so it must not call methods that take the mutex, such as
// clearAccumulatedDataIncludingWeek, and should be short.
void VLUsageTracker::modifyCounts(const std::function<void(VLUsageCounts &counts)> &modificationBlock)
{
    VL_ASSERT(modificationBlock != nullptr);
    if (!tracking())
        return;
    std::lock_guard lock(mutex);
    modificationBlock(counts);
}

// ---- Persisted state

QString VLUsageTracker::lastSubmissionCalendarDateString() const
{
    const QVariant value = environment.userDefaults->objectForKey(VLUsageTrackerLastSubmissionCalendarDate);
    // A value of another type is read as no date, which makes a report due.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

void VLUsageTracker::setLastSubmissionCalendarDateString(const QString &dateString)
{
    // A null string is handed over as an invalid QVariant, so it is not stored as an empty date.
    environment.userDefaults->setObject(dateString.isNull() ? QVariant() : QVariant(dateString),
                                        VLUsageTrackerLastSubmissionCalendarDate);
}

QDateTime VLUsageTracker::mostRecentWeekSubmission() const
{
    // Without a stored date this is an invalid QDateTime, which isNewWeek treats as a new week;
    // the month works alike.
    return environment.userDefaults->objectForKey(VLUsageTrackerMostRecentWeekSubmission).toDateTime();
}

void VLUsageTracker::setMostRecentWeekSubmission(const QDateTime &date)
{
    environment.userDefaults->setObject(date.isValid() ? QVariant(date) : QVariant(),
                                        VLUsageTrackerMostRecentWeekSubmission);
}

QDateTime VLUsageTracker::mostRecentMonthSubmission() const
{
    return environment.userDefaults->objectForKey(VLUsageTrackerMostRecentMonthSubmission).toDateTime();
}

void VLUsageTracker::setMostRecentMonthSubmission(const QDateTime &date)
{
    environment.userDefaults->setObject(date.isValid() ? QVariant(date) : QVariant(),
                                        VLUsageTrackerMostRecentMonthSubmission);
}

quint64 VLUsageTracker::numberOfStartupsWeek() const
{
    return environment.userDefaults->objectForKey(VLUsageTrackerNumberOfStartupsWeek).toULongLong();
}

void VLUsageTracker::setNumberOfStartupsWeek(quint64 count)
{
    environment.userDefaults->setInteger(qint64(count), VLUsageTrackerNumberOfStartupsWeek);
}

quint64 VLUsageTracker::numberOfStartupsMonth() const
{
    return environment.userDefaults->objectForKey(VLUsageTrackerNumberOfStartupsMonth).toULongLong();
}

void VLUsageTracker::setNumberOfStartupsMonth(quint64 count)
{
    environment.userDefaults->setInteger(qint64(count), VLUsageTrackerNumberOfStartupsMonth);
}

// ---- Dates

QString VLUsageTracker::currentCalendarDateString()
{
    // The local calendar day without padding: month 3 and day 7 end the string in "-3-7". That is
    // enough because the strings are compared for equality, not sorted.
    const QDate today = VLClock::now().toLocalTime().date();
    return QStringLiteral("%1-%2-%3").arg(today.year()).arg(today.month()).arg(today.day());
}

bool VLUsageTracker::isDateEqualToNow(const QDateTime &date, CalendarUnit unit)
{
    if (!date.isValid())
        return false;
    const QDate then = date.toLocalTime().date();
    const QDate now = VLClock::now().toLocalTime().date();
    if (unit == CalendarUnit::Month)
        return then.month() == now.month() && then.year() == now.year();
    // weekNumber gives ISO weeks, whose year can differ from the calendar year. Monday 30 December
    // and the following Wednesday, 1 January, both lie in week 1 of the new year, so the week's
    // own year is compared instead of the date's.
    int thenYear = 0;
    int nowYear = 0;
    return then.weekNumber(&thenYear) == now.weekNumber(&nowYear) && thenYear == nowYear;
}

bool VLUsageTracker::needsSubmission() const
{
    // Tests for a different day, not a later one, so setting the clock back to another day also
    // makes a report due.
    return lastSubmissionCalendarDateString() != currentCalendarDateString();
}
bool VLUsageTracker::isNewWeek() const
{
    return !isDateEqualToNow(mostRecentWeekSubmission(), CalendarUnit::WeekOfYear);
}
bool VLUsageTracker::isNewMonth() const
{
    return !isDateEqualToNow(mostRecentMonthSubmission(), CalendarUnit::Month);
}

void VLUsageTracker::clearAccumulatedDataIncludingWeek(bool week, bool month)
{
    std::lock_guard lock(mutex);
    // A fresh object holds zeros and no extensions. As the counts are bound, taking its values
    // also resets the stored keys. The submission dates are left alone, so clearing does not count
    // as reporting.
    counts.takeValuesFrom(VLUsageCounts());
    if (week)
        setNumberOfStartupsWeek(0);
    if (month)
        setNumberOfStartupsMonth(0);
}

// Runs only after the service took the report. Holding the mutex throughout keeps modifyCounts
// from adding between the reading and the writing of a count, which would lose the addition.
void VLUsageTracker::reportWasAccepted(const Report &report)
{
    std::lock_guard lock(mutex);
    // Only what the report carried: what was counted while it was on its way stays.
    counts.subtractValues(*report.counts);
    // The minimum keeps the unsigned subtraction from wrapping: 5 now and 3 carried leave 2, while
    // 0 now and 3 carried leave 0.
    if (report.week)
        setNumberOfStartupsWeek(numberOfStartupsWeek() - std::min(numberOfStartupsWeek(), report.startupsWeek));
    if (report.month)
        setNumberOfStartupsMonth(numberOfStartupsMonth() - std::min(numberOfStartupsMonth(), report.startupsMonth));
    // The day last, so that whoever sees it sees the counts of the accepted report taken away.
    if (report.week)
        setMostRecentWeekSubmission(VLClock::now());
    if (report.month)
        setMostRecentMonthSubmission(VLClock::now());
    setLastSubmissionCalendarDateString(currentCalendarDateString());
}

// ---- Reports

rx::Signal<QVariantMap> VLUsageTracker::usageDataIncludingWeek(bool week, bool month)
{
    const std::weak_ptr<VLUsageTracker> weakSelf = weak_from_this();
    const auto store = state();
    // combineLatest waits until all three signals have delivered something; take(1) then makes
    // this a single snapshot instead of a report for every later change.
    return rx::combineLatest(store->organizationsByServerSignal(), store->usersByServerSignal(),
                             store->localRepositoriesSignal())
        .take(1)
        .map([weakSelf, week,
              month](const std::tuple<VLOrganizationsByServer, VLUsersByServer, VLLocalRepositories> &saved) {
            const auto &[organizations, users, repositories] = saved;
            const auto self = weakSelf.lock();
            QVariantMap data;
            const APIServer dotCom = APIServer::dotComServer();
            // An entry for the server is not enough, its user must be set too. This goes out as
            // the number 1 or 0, whereas the enterprise entry below is a JSON boolean.
            data.insert(QStringLiteral("isVantrelUser"), users.contains(dotCom) && users.value(dotCom) ? 1 : 0);
            const QList<APIServer> servers = users.keys();
            data.insert(QStringLiteral("isEnterpriseUser"),
                        std::any_of(servers.begin(), servers.end(),
                                    [](const APIServer &server) { return server.isEnterprise(); }));
            data.insert(QStringLiteral("installedCommandLineTools"),
                        self && self->environment.userDefaults->boolForKey(VantrelAppDelegateHasInstalledGitKey));
            data.insert(QStringLiteral("numberOfRepositories"), qint64(repositories.size()));
            QSet<QString> owners;
            qint64 hosted = 0;
            qint64 forks = 0;
            for (const VLRepositoryPtr &repository : repositories) {
                if (const APIRepositoryPtr remote = repository->vantrelRepository()) {
                    ++hosted;
                    // The server address is part of the owner's identity, so the same login on two
                    // servers counts as two owners. The set makes several repositories of one
                    // owner count once.
                    owners.insert(remote->server().baseWebURL().toString() + u':' + remote->ownerLogin());
                }
                // Tested apart from the hosted check, so a repository with a known parent counts
                // as a fork whether or not it has a remote of its own.
                if (repository->parentVantrelRepository())
                    ++forks;
            }
            data.insert(QStringLiteral("numberOfRepositoryOwners"), qint64(owners.size()));
            data.insert(QStringLiteral("numberOfVantrelRepositories"), hosted);
            data.insert(QStringLiteral("numberOfVantrelForks"), forks);
            data.insert(QStringLiteral("numberOfOrgs"), qint64(organizations.value(dotCom).size()));
            const QDateTime launched = self ? self->launchDate : VLClock::now();
            // The absolute value keeps the figure positive if the clock was set back after launch.
            // Rounding is to the nearest second: 1499 ms gives 1 and 1500 ms gives 2.
            data.insert(QStringLiteral("secondsSinceLaunch"),
                        qint64(std::llround(std::fabs(launched.msecsTo(VLClock::now()) / 1000.0))));
            if (self && week)
                data.insert(QStringLiteral("numberOfStartupsWeek"), qint64(self->numberOfStartupsWeek()));
            if (self && month)
                data.insert(QStringLiteral("numberOfStartupsMonth"), qint64(self->numberOfStartupsMonth()));
            return data;
        });
}

rx::Signal<VLUsageTracker::Report> VLUsageTracker::gatherReport(bool week, bool month)
{
    const std::weak_ptr<VLUsageTracker> weakSelf = weak_from_this();
    // The saved state arrives asynchronously, so the counts are read only now, as late as possible
    // before the report is built.
    return usageDataIncludingWeek(week, month).flattenMap([weakSelf, week, month](const QVariantMap &statePart) {
        const auto self = weakSelf.lock();
        if (!self)
            return rx::Signal<Report>::empty();
        Report report;
        report.week = week;
        report.month = month;
        {
            // The counts and the start-ups the report carries, taken together.
            std::lock_guard lock(self->mutex);
            // The copy is unbound, so later counting does not reach it. It is made under the mutex
            // because it reads key by key.
            report.counts = std::make_shared<const VLUsageCounts>(self->counts);
            report.startupsWeek = self->numberOfStartupsWeek();
            report.startupsMonth = self->numberOfStartupsMonth();
        }
        report.data = statePart;
        // Replaces the figure usageDataIncludingWeek read without the lock, so the number sent is
        // the number subtracted on acceptance.
        if (week)
            report.data.insert(QStringLiteral("numberOfStartupsWeek"), qint64(report.startupsWeek));
        if (month)
            report.data.insert(QStringLiteral("numberOfStartupsMonth"), qint64(report.startupsMonth));
        // Inserting a map overwrites equal keys, so on a clash the counts win over the state part,
        // and the machine facts win over both.
        report.data.insert(report.counts->usageData());
        report.data.insert(systemProfileData());
        return rx::Signal<Report>::just(report);
    });
}

rx::Signal<QVariantMap> VLUsageTracker::allDataIncludingWeek(bool week, bool month)
{
    // Gathers what a report would hold without sending it or changing the counts.
    return gatherReport(week, month).map([](const Report &report) { return report.data; });
}

rx::Signal<rx::Unit> VLUsageTracker::submitIfNeeded()
{
    const std::weak_ptr<VLUsageTracker> weakSelf = weak_from_this();
    // Deferred, so whether a report is due is decided when the signal is subscribed to, not when
    // it is made.
    return rx::Signal<rx::Unit>::defer([weakSelf] {
        const auto self = weakSelf.lock();
        if (!self || (!self->needsSubmission() && !self->shouldLogAnalytics()))
            return rx::Signal<rx::Unit>::empty();
        // Week and month are fixed at this point and travel inside the report. If midnight passes
        // while it is being sent, acceptance still subtracts the start-ups that were included.
        return self->gatherReport(self->isNewWeek(), self->isNewMonth()).flattenMap([weakSelf](const Report &report) {
            const auto self = weakSelf.lock();
            if (!self)
                return rx::Signal<rx::Unit>::empty();
            const QByteArray body =
                QJsonDocument(QJsonObject::fromVariantMap(report.data)).toJson(QJsonDocument::Compact);
            if (self->shouldLogAnalytics())
                VL_LOG(QStringLiteral("Submitting usage data: %1").arg(QString::fromUtf8(body)));
            // Acceptance hangs on completion. A failed send leaves counts and dates untouched, so
            // a later check on the same day tries again with everything counted by then.
            return self->send("POST", self->serviceURL(), body).doCompleted([weakSelf, report] {
                if (const auto strong = weakSelf.lock())
                    strong->reportWasAccepted(report);
            });
        });
    });
}

// Takes the new state as an argument and does not look at the tracking property, since the opt-out
// ping has to go out after tracking was turned off.
rx::Signal<rx::Unit> VLUsageTracker::notifyAboutTracking(bool tracking) const
{
    const QUrl URL = serviceURL(tracking ? QStringLiteral("optin=1") : QStringLiteral("optout=1"));
    if (shouldLogAnalytics())
        VL_LOG(QStringLiteral("Pinging %1").arg(URL.toString()));
    return send("POST", URL, QByteArray());
}

QUrl VLUsageTracker::serviceURL(const QString &query) const
{
    QUrl base = environment.statisticsURL;
    // Resolving a relative address replaces whatever follows the last slash. A base path of
    // "/stats" would become "/mac"; with the slash added it becomes "/stats/mac".
    if (!base.path().endsWith(u'/'))
        base.setPath(base.path() + u'/');
    QUrl URL = base.resolved(QUrl(QStringLiteral("mac")));
    if (!query.isEmpty())
        URL.setQuery(query);
    return URL;
}

// The returned signal carries no values: it completes for a status from 200 to 299 and fails
// otherwise. Callers rely on that, doing their bookkeeping in doCompleted.
rx::Signal<rx::Unit> VLUsageTracker::send(const QByteArray &method, const QUrl &URL, const QByteArray &body) const
{
    APIRequest request(method, URL);
    request.setHeader("User-Agent", QStringLiteral("VantrelMac/%1").arg(vl::bundleVersion()).toUtf8());
    // The pings have an empty body and so go out without a content type.
    if (!body.isEmpty()) {
        request.setHeader("Content-Type", "application/json");
        request.setBody(body);
    }
    // take(1) ends the signal after the first response, so completion does not depend on the
    // session ending its own.
    return HTTPSession::shared().send(request).take(1).flattenMap([URL](const APIResponse &response) {
        // The answer's contents mean nothing here, only whether the service took the request.
        if (response.statusCode() >= 200 && response.statusCode() < 300)
            return rx::Signal<rx::Unit>::empty();
        return rx::Signal<rx::Unit>::error(
            qrv_errorWithDomain(URLErrorDomain, URLErrorBadServerResponse,
                                {{ErrorLocalizedDescriptionKey,
                                  QStringLiteral("The statistics service answered %1.").arg(response.statusCode())},
                                 {URLErrorFailingURLKey, URL.toString()}}));
    });
}

// ---- The machine

QVariantMap VLUsageTracker::systemProfileData()
{
    // These are Linux paths. A file that cannot be opened gives empty text, and the parsing
    // overload then leaves the fact out or uses its fallback.
    QFile productName(QStringLiteral("/sys/class/dmi/id/product_name"));
    const QByteArray product = productName.open(QIODevice::ReadOnly) ? productName.readAll() : QByteArray();
    return systemProfileData(fileText(QStringLiteral("/proc/cpuinfo")).toUtf8(),
                             fileText(QStringLiteral("/proc/meminfo")).toUtf8(), product);
}

// Works on file contents passed in, so the parsing does not depend on where they came from. Most
// facts are inserted only when found, which keeps an unknown one from being reported as zero or an
// empty string.
QVariantMap VLUsageTracker::systemProfileData(const QByteArray &cpuInfo, const QByteArray &memoryInfo,
                                              const QByteArray &productName)
{
    QVariantMap profile;
    const QString osVersion = QSysInfo::productVersion();
    // QSysInfo answers "unknown" when it cannot tell the version.
    if (!osVersion.isEmpty() && osVersion != QLatin1String("unknown"))
        profile.insert(QStringLiteral("osVersion"), osVersion);
    profile.insert(QStringLiteral("cpu64bit"), QSysInfo::WordSize == 64);
    const QString model = QString::fromUtf8(productName).trimmed();
    if (!model.isEmpty())
        profile.insert(QStringLiteral("model"), model);

    const QString cpu = QString::fromUtf8(cpuInfo);
    // The multiline option lets ^ match at every line start; without it only the first line of the
    // text could match.
    static const QRegularExpression processorLine(QStringLiteral("^processor\\s*:"),
                                                  QRegularExpression::MultilineOption);
    // One "processor" line stands for one logical processor. If there are none, the standard
    // library is asked, and its answer may also be 0, in which case the entry is left out.
    qint64 processors = 0;
    for (auto it = processorLine.globalMatch(cpu); it.hasNext(); it.next())
        ++processors;
    if (processors == 0)
        processors = qint64(std::thread::hardware_concurrency());
    if (processors > 0)
        profile.insert(QStringLiteral("ncpu"), processors);
    static const QRegularExpression frequencyLine(QStringLiteral("^cpu MHz\\s*:\\s*([0-9.]+)"),
                                                  QRegularExpression::MultilineOption);
    // Only the first processor's frequency is taken, rounded to whole MHz: "2399.998" gives 2400.
    const QRegularExpressionMatch frequency = frequencyLine.match(cpu);
    if (frequency.hasMatch())
        profile.insert(QStringLiteral("cpuFreqMHz"), qint64(std::llround(frequency.captured(1).toDouble())));
    static const QRegularExpression memoryLine(QStringLiteral("^MemTotal:\\s*([0-9]+)\\s*kB"),
                                               QRegularExpression::MultilineOption);
    const QRegularExpressionMatch memory = memoryLine.match(QString::fromUtf8(memoryInfo));
    // Whole-number division drops the remainder: 16384000 kB gives 16000, and 2047 kB gives 1.
    if (memory.hasMatch())
        profile.insert(QStringLiteral("ramMB"), memory.captured(1).toLongLong() / 1024);

    const QStringList languages = QLocale::system().uiLanguages();
    // Qt lists the interface languages in order of preference, so the first is the preferred one.
    if (!languages.isEmpty())
        profile.insert(QStringLiteral("lang"), languages.first());
    const QString name = QCoreApplication::applicationName();
    // An application name that has not been set falls back to a fixed one, so the report has a
    // name either way.
    profile.insert(QStringLiteral("appName"), name.isEmpty() ? QStringLiteral("Vantrel") : name);
    profile.insert(QStringLiteral("appVersion"), vl::bundleVersion());
    return profile;
}
