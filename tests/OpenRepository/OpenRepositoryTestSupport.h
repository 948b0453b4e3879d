#pragma once

#include "SavedState/VLPersistentStateManager.h"
#include "SavedState/VLUsageTracker.h"
#include "VLInMemoryUserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QUrl>

// A state store in a folder of the test's own, read in, and a usage tracker over it.
struct OpenRepositoryTestStores {
    VLPersistentStateManagerPtr stateManager;
    std::shared_ptr<VLUsageTracker> usageTracker;

    static OpenRepositoryTestStores makeInFolder(const QString &support)
    {
        QDir().mkpath(support);
        VLPersistentStateManager::Environment environment;
        environment.applicationSupportURL = [support] { return QUrl::fromLocalFile(support); };
        environment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
        environment.clientsByServer = [] { return VLClientsByServer(); };
        OpenRepositoryTestStores stores;
        stores.stateManager = VLPersistentStateManager::create(environment);
        stores.stateManager->readInSavedState().waitUntilCompleted();
        VLUsageTracker::Environment trackerEnvironment;
        trackerEnvironment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
        trackerEnvironment.stateManager = stores.stateManager;
        trackerEnvironment.scheduler = rx::Scheduler::create();
        stores.usageTracker = VLUsageTracker::create(rx::Signal<rx::Signal<VLUsageTracker::CloneProgress>>::never(),
                                                     QDateTime::currentDateTime(), trackerEnvironment);
        return stores;
    }
};
