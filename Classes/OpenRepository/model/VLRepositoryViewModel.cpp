/*
 * Supplies the neutral state that holds until a subclass replaces it: the Sync title, a disabled
 * sync command and a single empty sync date.
 */
#include "VLRepositoryViewModel.h"

#include <QCoreApplication>

VLRepositoryViewModel::VLRepositoryViewModel()
    : baseSyncCommand(rx::Signal<bool>::just(false), [](const rx::Unit &) { return rx::Signal<double>::empty(); })
{
    syncTitleProperty.set(QCoreApplication::translate("Localizable", "Sync"));
}

VLRepositoryViewModel::~VLRepositoryViewModel() = default;

rx::Signal<std::optional<QDateTime>> VLRepositoryViewModel::lastSyncedDate() const
{
    return rx::Signal<std::optional<QDateTime>>::just(std::nullopt);
}
