// Per-repository settings in the preferences and the automatic-stash SHAs kept there.

#include "VLGitConnection.h"

#include "UserDefaults.h"
#include "VLFileLocation.h"
#include "VLRepository.h"

// Keeps one dictionary per repository in the user defaults and, nested in it under this key, a map
// from branch name to stash SHA. Storing and removing a SHA pass a change function to
// updateUserDefaults, while looking one up maps the result of userDefaults. Both build the
// repository's key on the connection's serial scheduler, touch the preferences on a scheduler
// shared by all connections, and deliver back on the serial one.
const QString VLRepositoryStashedShasKey = QStringLiteral("VLRepositoryStashedShasKey");

rx::SchedulerPtr VLRepositoryUserDefaultsScheduler()
{
    // Never destroyed: work may still be queued on it while the process exits.
    static const rx::SchedulerPtr *const scheduler = new rx::SchedulerPtr(
        rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("VLRepositoryUserDefaultsScheduler")));
    return *scheduler;
}

// The key is made anew for each subscription from the current name and path, so settings saved
// under an earlier name are not found after a rename. Without a location the path is empty and
// "tools" gives "tools_".
rx::Signal<QString> VLGitConnection::userDefaultsKey()
{
    auto self = shared_from_this();
    return rx::Signal<QString>::defer([self] {
               const VLFileLocationPtr location = self->owner->fileLocation();
               const QString path = location ? location->fileReferencePath() : QString();
               // Both values go into one arg call, so a "%2" inside the name is not replaced by
               // the path.
               return rx::Signal<QString>::just(QStringLiteral("%1_%2").arg(self->owner->localName(), path));
           })
        .subscribeOn(serialScheduler);
}

rx::Signal<QVariantMap> VLGitConnection::userDefaults()
{
    const rx::SchedulerPtr settingsScheduler = VLRepositoryUserDefaultsScheduler();
    return userDefaultsKey()
        .flattenMap([settingsScheduler](const QString &key) {
            // Deferred so that the read itself runs on the settings scheduler, not where the key
            // arrives.
            return rx::Signal<QVariantMap>::defer([key] {
                       return rx::Signal<QVariantMap>::just(
                           UserDefaults::standardUserDefaults()->dictionaryForKey(key));
                   })
                .subscribeOn(settingsScheduler);
        })
        .deliverOn(serialScheduler);
}

// The change function runs on the settings scheduler and returns the whole new dictionary: an
// entry it leaves out is lost. Success is a completion without a value, so follow-up work must
// wait for completion.
rx::Signal<rx::Unit> VLGitConnection::updateUserDefaults(std::function<QVariantMap(const QVariantMap &)> change)
{
    VL_ASSERT(change != nullptr);
    const rx::SchedulerPtr settingsScheduler = VLRepositoryUserDefaultsScheduler();
    return userDefaultsKey()
        .flattenMap([settingsScheduler, change](const QString &key) {
            return rx::Signal<rx::Unit>::defer([key, change] {
                       const auto store = UserDefaults::standardUserDefaults();
                       // Written even when unchanged, so a repository without settings then has an
                       // empty dictionary.
                       store->setObject(change(store->dictionaryForKey(key)), key);
                       return rx::Signal<rx::Unit>::empty();
                   })
                .subscribeOn(settingsScheduler);
        })
        .deliverOn(serialScheduler);
}

rx::Signal<rx::Unit> VLGitConnection::storeStashSHA(const QString &SHA, const QString &branchName)
{
    VL_ASSERT(!SHA.isNull());
    VL_ASSERT(!branchName.isNull());
    auto update = updateUserDefaults([SHA, branchName](const QVariantMap &settings) {
        // With nothing stored yet this is an empty map, so the first SHA needs no special case. A
        // second SHA for the same branch replaces the first.
        QVariantMap stashes = settings.value(VLRepositoryStashedShasKey).toMap();
        stashes.insert(branchName, SHA);
        QVariantMap updated = settings;
        updated.insert(VLRepositoryStashedShasKey, stashes);
        return updated;
    });
    return vl_benchmarkWithSelector(update, "storeStashSHA", shared_from_this());
}

rx::Signal<QString> VLGitConnection::stashSHAForBranchNamed(const QString &branchName)
{
    VL_ASSERT(!branchName.isNull());
    auto SHA = userDefaults().map([branchName](const QVariantMap &settings) {
        const QVariant value = settings.value(VLRepositoryStashedShasKey).toMap().value(branchName);
        // A missing entry or one of another type gives a null string; toString alone would turn a
        // stored number 5 into "5".
        return value.typeId() == QMetaType::QString ? value.toString() : QString();
    });
    return vl_benchmarkWithSelector(SHA, "stashSHAForBranchNamed", shared_from_this());
}

rx::Signal<rx::Unit> VLGitConnection::removeStoredStashSHAForBranchNamed(const QString &branchName)
{
    VL_ASSERT(!branchName.isNull());
    auto update = updateUserDefaults([branchName](const QVariantMap &settings) {
        // Without this check, removing from a repository that never stored a SHA would add an
        // empty map.
        if (!settings.contains(VLRepositoryStashedShasKey))
            return settings;
        QVariantMap stashes = settings.value(VLRepositoryStashedShasKey).toMap();
        stashes.remove(branchName);
        QVariantMap updated = settings;
        updated.insert(VLRepositoryStashedShasKey, stashes);
        return updated;
    });
    return vl_benchmarkWithSelector(update, "removeStoredStashSHAForBranchNamed", shared_from_this());
}
