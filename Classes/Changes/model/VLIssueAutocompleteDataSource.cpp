/*
 * Serves issue completions from the latest cache that the signal delivered, without waiting for
 * the refresh that the same request asks for. The subscription made in create() writes the cache
 * and the other methods read it through issuesCache(), both under the mutex. The throttle's state
 * has no lock; it stays consistent because refreshCache() touches it only in blocks run on the
 * scheduler, which therefore has to be serial.
 */
#include "VLIssueAutocompleteDataSource.h"

#include "Log.h"

std::shared_ptr<VLIssueAutocompleteDataSource>
VLIssueAutocompleteDataSource::create(const rx::Signal<std::shared_ptr<VLIssuesCache>> &issuesCacheSignal,
                                      APIRepositoryPtr repository, rx::SchedulerPtr refreshScheduler)
{
    VL_ASSERT(!issuesCacheSignal.isNull());
    if (!refreshScheduler)
        refreshScheduler = rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("issues.refresh"));
    auto dataSource =
        std::make_shared<VLIssueAutocompleteDataSource>(Private{}, std::move(repository), std::move(refreshScheduler));
    // The object owns this subscription, so a strong pointer in the handler could keep the object
    // alive through itself.
    const std::weak_ptr<VLIssueAutocompleteDataSource> weak = dataSource;
    // A failed cache signal counts as no further caches.
    dataSource->cacheSubscription.reset(issuesCacheSignal.subscribe(
        [weak](const std::shared_ptr<VLIssuesCache> &cache) {
            if (const auto strong = weak.lock()) {
                std::lock_guard lock(strong->mutex);
                strong->cache = cache;
            }
        },
        [](const Error &) {}));
    return dataSource;
}

VLIssueAutocompleteDataSource::VLIssueAutocompleteDataSource(Private, APIRepositoryPtr repository,
                                                             rx::SchedulerPtr refreshScheduler)
    : hostedRepository(std::move(repository)), scheduler(std::move(refreshScheduler))
{}

VLIssueAutocompleteDataSource::~VLIssueAutocompleteDataSource() = default;

std::shared_ptr<VLIssuesCache> VLIssueAutocompleteDataSource::issuesCache() const
{
    std::lock_guard lock(mutex);
    return cache;
}

void VLIssueAutocompleteDataSource::refreshCache() const
{
    const std::weak_ptr<const VLIssueAutocompleteDataSource> weak = weak_from_this();
    scheduler->schedule([weak] {
        const auto self = weak.lock();
        if (!self || self->pending)
            return;
        const double now = self->scheduler->now();
        if (!self->lastPassed || now - *self->lastPassed >= refreshInterval) {
            // Set before the refresh starts, so the interval counts from the start of a refresh
            // and not from its end.
            self->lastPassed = now;
            self->passRefresh();
            return;
        }
        // Merged with every request until the minute is over; then one passes.
        self->pending = true;
        // With a pass at 100 and a request at 130, the wait is 100 + 60 - 130 = 30 seconds;
        // requests that run before then stop at the pending check.
        self->scheduler->after(*self->lastPassed + refreshInterval - now, [weak] {
            const auto later = weak.lock();
            if (!later)
                return;
            later->pending = false;
            // The clock is read anew because the block may run later than planned, and the next
            // interval must count from the real pass.
            later->lastPassed = later->scheduler->now();
            later->passRefresh();
        });
    });
}

void VLIssueAutocompleteDataSource::passRefresh() const
{
    // Works on its own pointer, so the signal may replace the cache meanwhile and no lock is held
    // during the refresh.
    const std::shared_ptr<VLIssuesCache> current = issuesCache();
    if (!current || !hostedRepository)
        return;
    current->refreshCacheWithRepository(*hostedRepository).subscribeError([](const Error &error) {
        vl::logPlain(QStringLiteral("Error refreshing issues cache: ") + error.localizedDescription());
    });
}

rx::Signal<VLAutocompleteItem> VLIssueAutocompleteDataSource::completionsForString(const QString &query) const
{
    const std::shared_ptr<const VLIssueAutocompleteDataSource> self = shared_from_this();
    // Deferred, so each subscription asks for a refresh and picks the cache current at that
    // moment, not the one from when the signal was made.
    return rx::Signal<VLAutocompleteItem>::defer([self, query] {
        self->refreshCache();
        const std::shared_ptr<VLIssuesCache> current = self->issuesCache();
        if (!current || !self->hostedRepository)
            return rx::Signal<VLAutocompleteItem>::empty();
        return current->findIssuesInRepository(*self->hostedRepository, query)
            .flattenMap([](const std::vector<VLCachedIssue> &issues) {
                std::vector<VLAutocompleteItem> items;
                items.reserve(issues.size());
                // Each item gets its own copy of the issue, independent of the result vector;
                // number 12 completes as "#12".
                for (const VLCachedIssue &issue : issues)
                    items.emplace_back(QVariant::fromValue(std::make_shared<const VLCachedIssue>(issue)),
                                       QStringLiteral("#") + issue.number());
                return rx::Signal<VLAutocompleteItem>::fromValues(std::move(items));
            });
    });
}
