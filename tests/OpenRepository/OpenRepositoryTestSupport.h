#pragma once

#include "GitFixture.h"
#include "OpenRepository/VLExistingRepositoryViewModel.h"
#include "SavedState/VLPersistentStateManager.h"
#include "SavedState/VLUsageTracker.h"
#include "TempDir.h"
#include "Tracking/VLRepositoryTracker.h"
#include "VLInMemoryUserDefaults.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QStringList>
#include <QUrl>

#include <memory>

class VLUsersController;

// A state store in a folder of the test's own, read in, its repository tracker (nobody signed in),
// and a usage tracker over it whose clock never moves and whose service cannot be reached, so it
// sends nothing.
struct OpenRepositoryTestStores {
    VLPersistentStateManagerPtr stateManager;
    VLRepositoryTrackerPtr repositoryTracker;
    std::shared_ptr<VLUsageTracker> usageTracker;

    static OpenRepositoryTestStores makeInFolder(const QString &support)
    {
        QDir().mkpath(support);
        VLPersistentStateManager::Environment environment;
        environment.applicationSupportURL = [support] { return QUrl::fromLocalFile(support); };
        environment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
        OpenRepositoryTestStores stores;
        stores.stateManager = VLPersistentStateManager::create(environment);
        stores.stateManager->readInSavedState().waitUntilCompleted();
        VLRepositoryTracker::Environment repositoryTrackerEnvironment;
        repositoryTrackerEnvironment.clientsByServer = [] { return VLClientsByServer(); };
        stores.repositoryTracker = VLRepositoryTracker::create(stores.stateManager, repositoryTrackerEnvironment);
        VLUsageTracker::Environment trackerEnvironment;
        trackerEnvironment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
        trackerEnvironment.stateManager = stores.stateManager;
        trackerEnvironment.statisticsURL = QUrl(QStringLiteral("http://127.0.0.1:9/api/usage/"));
        trackerEnvironment.scheduler = std::make_shared<rx::TestScheduler>();
        stores.usageTracker = VLUsageTracker::create(rx::Signal<rx::Signal<VLUsageTracker::CloneProgress>>::never(),
                                                     QDateTime::currentDateTime(), trackerEnvironment);
        return stores;
    }
};

// A working repository cloned from a bare remote in a temporary folder, and the open repository's
// view model made for it with a became-active signal the test sends and a file manager that
// records what it was asked to show.
class OpenRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The remote (bare, branch "main" with one commit) and its clone "work".
    void makeRepositories();
    // A view model of "work"; waits until the repository knows its default branch.
    VLExistingRepositoryViewModelPtr makeViewModel();
    VLExistingRepositoryViewModel::Environment environment();

    // Commits n commits on the checked-out branch of the work repository; returns their SHAs, oldest
    // first.
    QStringList commitMany(int count, const QString &prefix = QStringLiteral("commit"));

    // Waits until the view model's graph holds a current lane whose tip is the SHA.
    bool waitForCurrentTip(const QString &sha);

    // An accounts registry over the test's state store, signed in with the token on the server at
    // the address (credentials are not saved); null when the sign-in failed.
    std::shared_ptr<VLUsersController> signedInUsers(const QString &serverURL, const QString &login,
                                                     const QString &token);

    TempDir temp;
    GitFixture remote{QString()};
    GitFixture work{QString()};
    VLRepositoryPtr repository;
    std::shared_ptr<VLPersistentStateManager> stateManager;
    std::shared_ptr<VLUsageTracker> usageTracker;
    rx::Subject<rx::Unit> becameActive;
    std::shared_ptr<QStringList> revealedPaths = std::make_shared<QStringList>();
    VLExistingRepositoryViewModelPtr viewModel;
};
