/*
 * Keeps three things in step: the account sections, the filter and the selected row. Store changes
 * reach updateSections, which reuses or makes the section of an account; new rows in a section and
 * filter edits reach updateVisibleSections, which picks the sections that have rows and then lets
 * selectFirstShownRow correct the selection. The selection in turn drives the title and enables
 * both commands. setUp wires this together and needs an object already owned by a shared pointer,
 * so create calls it after construction.
 */
#include "VLCloneRepositoryViewModel.h"

#include "Extensions/VLSignalExtensions.h"
#include "Localized.h"
#include "SavedState/VLPersistentStateManager.h"
#include "Tracking/VLCloningRepositoriesManager.h"

#include <algorithm>

std::shared_ptr<VLCloneRepositoryViewModel>
VLCloneRepositoryViewModel::create(const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
                                   const std::shared_ptr<VLPersistentStateManager> &stateManager)
{
    VL_ASSERT(stateManager != nullptr);
    auto model = std::make_shared<VLCloneRepositoryViewModel>(Private(), cloningRepositoriesManager, stateManager);
    model->setUp();
    return model;
}

VLCloneRepositoryViewModel::VLCloneRepositoryViewModel(
    Private, const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
    const std::shared_ptr<VLPersistentStateManager> &stateManager)
    : cloningManager(cloningRepositoriesManager), stateManager(stateManager),
      titleProperty(vl::localized("Clone Repository"))
{}

VLCloneRepositoryViewModel::~VLCloneRepositoryViewModel()
{
    // These are held apart from lifetime because updateSections replaces them on each run.
    for (rx::Disposable &subscription : sectionSubscriptions)
        subscription.dispose();
    lifetime.dispose();
}

void VLCloneRepositoryViewModel::setUp()
{
    const std::weak_ptr<VLCloneRepositoryViewModel> weak = weak_from_this();

    // A new section is handed this signal, so it has to exist before the account subscription
    // below can call updateSections. The empty start value lets rows be computed before the store
    // has answered, a store without hosted repositories then causes no second round, and
    // replayLast gives the newest set to sections made later.
    trackedWebURLs = stateManager->localRepositoriesSignal()
                         .map([](const VLLocalRepositories &repositories) {
                             QSet<QUrl> urls;
                             for (const VLRepositoryPtr &repository : repositories) {
                                 if (const APIRepositoryPtr hosted = repository->vantrelRepository())
                                     urls.insert(hosted->htmlURL());
                             }
                             return urls;
                         })
                         .startWith(QSet<QUrl>())
                         .distinctUntilChanged()
                         .takeUntil(deallocated())
                         .replayLast();

    // combineLatest sends nothing until both the users and the organizations are known, then a
    // full list on every change of either.
    const auto entities =
        rx::combineLatest(stateManager->usersByServerSignal(), stateManager->organizationsByServerSignal())
            .map([](const std::tuple<VLUsersByServer, VLOrganizationsByServer> &state) {
                QList<std::shared_ptr<const APIEntity>> all;
                for (const APIUserConstPtr &user : std::get<0>(state))
                    all.append(user);
                for (const QList<APIOrganizationConstPtr> &organizations : std::get<1>(state)) {
                    for (const APIOrganizationConstPtr &organization : organizations)
                        all.append(organization);
                }
                return all;
            });
    lifetime.add(vl_ensureDeliveryOnMainThread(entities).subscribeNext(
        [weak](const QList<std::shared_ptr<const APIEntity>> &list) {
            if (const auto self = weak.lock())
                self->updateSections(list);
        }));

    lifetime.add(filterProperty.changes().distinctUntilChanged().subscribeNext([weak](const QString &filter) {
        const auto self = weak.lock();
        if (!self)
            return;
        for (const VLCloneHeaderViewModelPtr &section : self->allSections)
            section->setFilterString(filter);
        // Clearing the filter drops the selection, also one the user made, so the title goes back
        // to "Clone Repository".
        if (filter.isEmpty())
            self->selectionProperty.set(nullptr);
        // The rows may still answer the old filter at this point; a section's new rows call
        // updateVisibleSections again through its subscription.
        if (!self->allSections.isEmpty())
            self->updateVisibleSections();
    }));

    lifetime.add(titleProperty.bind(selectionProperty.values().map([](const VLCloneItemViewModelPtr &item) {
        return item && !item->displayName().isEmpty() ? vl::localized("Clone %1").arg(item->displayName())
                                                      : vl::localized("Clone Repository");
    })));

    const auto hasSelection =
        selectionProperty.values().map([](const VLCloneItemViewModelPtr &item) { return item != nullptr; });
    promptCommand.emplace(hasSelection, [](const rx::Unit &) { return rx::Signal<rx::Unit>::just(rx::Unit()); });

    const auto cloning = cloningManager;
    cloneCommand.emplace(hasSelection, [weak, cloning](const QUrl &destination) {
        // The row is read when the command runs, not when it is set up. Without a row or a manager
        // the command completes without sending a repository.
        const auto self = weak.lock();
        const VLCloneItemViewModelPtr item = self ? self->selectionProperty.get() : nullptr;
        if (!item || !cloning)
            return rx::Signal<VLRepositoryPtr>::empty();
        // The address comes from the server: only an https address is handed to git (which gets it
        // after "--").
        const QUrl source = item->repository()->httpsURL();
        // An http or ssh address, or https without a host, ends here with an error and no clone is
        // started.
        if (source.scheme() != QStringLiteral("https") || source.host().isEmpty()) {
            return rx::Signal<VLRepositoryPtr>::error(
                Error(VLRepositoryErrorDomain, 0,
                      {{ErrorLocalizedDescriptionKey, vl::localized("Clone Failed")},
                       {ErrorLocalizedRecoverySuggestionKey,
                        vl::localized("The server gave no secure address for “%1”.").arg(item->displayName())}}));
        }
        // FullyEncoded keeps percent escapes, so a %20 in the path is not turned into a space.
        return vl_ensureDeliveryOnMainThread(
            cloning->cloneRepositoryAtURLString(source.toString(QUrl::FullyEncoded), destination));
    });
}

void VLCloneRepositoryViewModel::updateSections(const QList<std::shared_ptr<const APIEntity>> &entities)
{
    QList<VLCloneHeaderViewModelPtr> kept;
    for (const std::shared_ptr<const APIEntity> &entity : entities) {
        // A section of the same account is reused, with its filter, and only gets the new entity.
        const auto found =
            std::find_if(allSections.begin(), allSections.end(),
                         [&](const VLCloneHeaderViewModelPtr &section) { return section->entity()->isEqual(*entity); });
        if (found != allSections.end()) {
            (*found)->setEntity(entity);
            kept.append(*found);
        } else {
            const auto section = VLCloneHeaderViewModel::create(entity, trackedWebURLs);
            // The filter subscription reaches only sections that exist when the filter changes, so
            // a new one is given the current text here.
            section->setFilterString(filterProperty.get());
            kept.append(section);
        }
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const VLCloneHeaderViewModelPtr &a, const VLCloneHeaderViewModelPtr &b) {
                         return VLCloneHeaderViewModel::sortsBefore(*a, *b);
                     });
    allSections = kept;

    // Old subscriptions go before new ones are made: a kept section would otherwise report each
    // row change twice, and a dropped one would still report.
    for (rx::Disposable &subscription : sectionSubscriptions)
        subscription.dispose();
    sectionSubscriptions.clear();
    const std::weak_ptr<VLCloneRepositoryViewModel> weak = weak_from_this();
    for (const VLCloneHeaderViewModelPtr &section : allSections) {
        sectionSubscriptions.push_back(section->itemViewModels().changes().subscribeNext(
            [weak](const std::optional<QList<VLCloneItemViewModelPtr>> &rows) {
                if (!rows)
                    return;
                if (const auto self = weak.lock())
                    self->updateVisibleSections();
            }));
    }
    if (!allSections.isEmpty())
        updateVisibleSections();
}

void VLCloneRepositoryViewModel::updateVisibleSections()
{
    VLCloneSections shown;
    for (const VLCloneHeaderViewModelPtr &section : allSections) {
        const auto rows = section->itemViewModels().get();
        if (rows && !rows->isEmpty())
            shown.sections.append(section);
    }
    // An empty list counts as no match only while a filter is set; accounts with nothing to clone
    // show no placeholder.
    shown.noMatches = !filterProperty.get().isEmpty() && shown.sections.isEmpty();
    // Sections compare by pointer, so new rows inside the same sections do not announce the list
    // again. The selection is still checked afterwards, since its row may be gone.
    if (!sectionsProperty.get() || !(*sectionsProperty.get() == shown))
        sectionsProperty.set(shown);
    selectFirstShownRow();
}

QList<VLCloneItemViewModelPtr> VLCloneRepositoryViewModel::visibleItems() const
{
    QList<VLCloneItemViewModelPtr> items;
    if (const auto sections = sectionsProperty.get()) {
        for (const VLCloneHeaderViewModelPtr &section : sections->sections)
            items.append(section->itemViewModels().get().value_or(QList<VLCloneItemViewModelPtr>()));
    }
    return items;
}

void VLCloneRepositoryViewModel::selectFirstShownRow()
{
    // The row to clone is always one the user sees: while a filter is set, the first shown row
    // unless the selected one is still shown; without a filter, the selection is kept only while
    // its row is shown.
    const QList<VLCloneItemViewModelPtr> shown = visibleItems();
    const VLCloneItemViewModelPtr selected = selectionProperty.get();
    if (selected && shown.contains(selected))
        return;
    // With the filter "lib", shown rows A and B and a selected C, A becomes selected; without a
    // filter the result is null and C is dropped.
    const VLCloneItemViewModelPtr next = !filterProperty.get().isEmpty() && !shown.isEmpty() ? shown.first() : nullptr;
    if (next != selected)
        selectionProperty.set(next);
}
