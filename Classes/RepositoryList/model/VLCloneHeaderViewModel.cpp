/*
 * Keeps the list of an account's repositories that are not tracked yet, sorted by name and
 * narrowed by a filter text. Rows are built from the account, then combined with the filter and
 * the tracked URLs; a change to one of these starts a new filtering pass on a scheduler, whose
 * result reaches itemsProperty on the main thread. setEntity feeds a newer account into the same
 * chain, which create() connects once after construction.
 */
#include "VLCloneHeaderViewModel.h"

#include "APIUser.h"
#include "Extensions/VLSignalExtensions.h"

#include <algorithm>

std::shared_ptr<VLCloneHeaderViewModel> VLCloneHeaderViewModel::create(const std::shared_ptr<const APIEntity> &entity,
                                                                       const rx::Signal<QSet<QUrl>> &trackedWebURLs)
{
    VL_ASSERT(entity != nullptr);
    auto header = std::make_shared<VLCloneHeaderViewModel>(Private(), entity);
    header->setUp(trackedWebURLs);
    return header;
}

VLCloneHeaderViewModel::VLCloneHeaderViewModel(Private, const std::shared_ptr<const APIEntity> &entity)
    : entityProperty(entity)
{}

VLCloneHeaderViewModel::~VLCloneHeaderViewModel()
{
    lifetime.dispose();
}

void VLCloneHeaderViewModel::setEntity(const std::shared_ptr<const APIEntity> &entity)
{
    // Null is ignored, so the code that dereferences the entity keeps the last account. The
    // comparison is by pointer: a new object for the same account is accepted.
    if (entity && entity != entityProperty.get())
        entityProperty.set(entity);
}

QString VLCloneHeaderViewModel::displayContext() const
{
    const APIServer server = entityProperty.get()->server();
    return server.isEnterprise() ? server.baseWebURL().host() : QString();
}

bool VLCloneHeaderViewModel::isUser() const
{
    return std::dynamic_pointer_cast<const APIUser>(entityProperty.get()) != nullptr;
}

bool VLCloneHeaderViewModel::sortsBefore(const VLCloneHeaderViewModel &a, const VLCloneHeaderViewModel &b)
{
    // Users come before all other accounts whatever their names: user "zoe" precedes the non-users
    // "Acme" and "beta", which then sort by name.
    if (a.isUser() != b.isUser())
        return a.isUser();
    return a.displayName().compare(b.displayName(), Qt::CaseInsensitive) < 0;
}

QList<VLCloneItemViewModelPtr> VLCloneHeaderViewModel::filteredItems(const QList<VLCloneItemViewModelPtr> &items,
                                                                     const QString &filter,
                                                                     const QSet<QUrl> &trackedWebURLs)
{
    QList<VLCloneItemViewModelPtr> kept;
    for (const VLCloneItemViewModelPtr &item : items) {
        // An empty filter keeps every name; "git" keeps "LibGit2" and drops "docs". The order of
        // the input is preserved, so no second sort is needed.
        if (!filter.isEmpty() && !item->displayName().contains(filter, Qt::CaseInsensitive))
            continue;
        // The match is plain QUrl equality, so the set must hold the URLs in the form htmlURL()
        // returns.
        if (trackedWebURLs.contains(item->repository()->htmlURL()))
            continue;
        kept.append(item);
    }
    return kept;
}

void VLCloneHeaderViewModel::setUp(const rx::Signal<QSet<QUrl>> &trackedWebURLs)
{
    // Rows are made once per repository list of the account.
    const auto sortedRows =
        entityProperty.values()
            .distinctUntilChanged(
                [](const std::shared_ptr<const APIEntity> &a, const std::shared_ptr<const APIEntity> &b) {
                    // A new account object with an equal repository list leaves the existing rows
                    // in place, and they go on holding the entity they were made with.
                    return a->repositories() == b->repositories();
                })
            .map([](const std::shared_ptr<const APIEntity> &entity) {
                QList<VLCloneItemViewModelPtr> made;
                for (const APIRepositoryPtr &repository : entity->repositories())
                    made.append(std::make_shared<VLCloneItemViewModel>(repository, entity));
                // Names differing only in case, such as "Docs" and "docs", compare equal here and
                // stay in the account's order.
                std::stable_sort(made.begin(), made.end(),
                                 [](const VLCloneItemViewModelPtr &a, const VLCloneItemViewModelPtr &b) {
                                     return a->displayName().compare(b->displayName(), Qt::CaseInsensitive) < 0;
                                 });
                return made;
            });
    const auto scheduler =
        rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("VLCloneHeaderViewModel filter"));
    // combineLatest sends nothing until all three inputs have sent, so no list appears before the
    // first set of tracked URLs arrives.
    const auto filtered =
        rx::combineLatest(sortedRows, filterProperty.values(), trackedWebURLs)
            .switchMap([scheduler](const std::tuple<QList<VLCloneItemViewModelPtr>, QString, QSet<QUrl>> &inputs) {
                // Each pass works on its own copy of the inputs. When "g" is followed quickly by
                // "gi", switchMap discards the result for "g".
                return rx::Signal<std::optional<QList<VLCloneItemViewModelPtr>>>::defer([inputs] {
                           const auto &[items, filter, tracked] = inputs;
                           return rx::Signal<std::optional<QList<VLCloneItemViewModelPtr>>>::just(
                               filteredItems(items, filter, tracked));
                       })
                    .subscribeOn(scheduler);
            });
    lifetime.add(itemsProperty.bind(vl_ensureDeliveryOnMainThread(filtered)));
}
