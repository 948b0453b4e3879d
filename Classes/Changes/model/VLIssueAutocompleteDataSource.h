#pragma once

#include "APIRepository.h"
#include "Accounts/VLCachedIssue.h"
#include "Accounts/VLIssuesCache.h"
#include "Changes/VLAutocompleteDataSource.h"
#include "Reactive/Scheduler.h"

#include <QMetaType>

#include <memory>
#include <mutex>
#include <optional>

using VLCachedIssuePtr = std::shared_ptr<const VLCachedIssue>;
Q_DECLARE_METATYPE(VLCachedIssuePtr)

// Completes "#number" with the cached open issues of the hosted repository whose number begins
// with the typed word or whose title contains it, in the cache's order. It follows the open
// repository's issues cache (the latest one; none until the first arrives) and asks it for a
// refresh with every request, at most once per minute: a request passes at once when none passed
// in the last 60 seconds, later ones are merged into one that passes when the minute is over. A
// failed refresh is only logged. Make it with create().
class VLIssueAutocompleteDataSource : public VLAutocompleteDataSource,
                                      public std::enable_shared_from_this<VLIssueAutocompleteDataSource> {
    struct Private {};

public:
    static constexpr double refreshInterval = 60;

    // refreshScheduler: where the refresh requests are throttled (a serial background scheduler by
    // default).
    static std::shared_ptr<VLIssueAutocompleteDataSource>
    create(const rx::Signal<std::shared_ptr<VLIssuesCache>> &issuesCacheSignal, APIRepositoryPtr repository,
           rx::SchedulerPtr refreshScheduler = nullptr);
    VLIssueAutocompleteDataSource(Private, APIRepositoryPtr repository, rx::SchedulerPtr refreshScheduler);
    ~VLIssueAutocompleteDataSource() override;

    static QString pattern() { return QStringLiteral("(\\A|\\n| )(#)(\\w*)"); }
    QString regexPattern() const override { return pattern(); }
    QString cellViewClass() const override { return QStringLiteral("VLAutocompleteIssueCellView"); }
    rx::Signal<VLAutocompleteItem> completionsForString(const QString &query) const override;

    std::shared_ptr<VLIssuesCache> issuesCache() const;
    const APIRepositoryPtr &repository() const { return hostedRepository; }
    // Requests one refresh of the repository's cached issues (throttled as above).
    void refreshCache() const;

private:
    void passRefresh() const;

    const APIRepositoryPtr hostedRepository;
    const rx::SchedulerPtr scheduler;
    mutable std::mutex mutex;
    std::shared_ptr<VLIssuesCache> cache;
    // The throttle's state, touched only on the refresh scheduler.
    mutable std::optional<double> lastPassed;
    mutable bool pending = false;
    rx::ScopedDisposable cacheSubscription;
};
