#pragma once

#include "GitFixture.h"
#include "RepositoryList/VLRepositoryListItemViewModel.h"
#include "SavedState/VLPersistentStateManager.h"
#include "SavedState/VLUsageTracker.h"
#include "Tracking/VLCloningRepositoriesManager.h"
#include "SignalRecorder.h"
#include "TempDir.h"
#include "Tracking/VLRepositoryTracker.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

// A state store, its repository tracker, clone runner and usage tracker in a temporary folder of the test's own, real
// repositories made there by git, and open actions that record what they were asked instead of
// starting programs.
class RepositoryListTest : public ::testing::Test {
protected:
    void SetUp() override;

    // A new repository at the relative path (remote "origin" at the URL when one is given).
    QString makeRepository(const QString &relativePath, const QString &remoteURL = QString());
    // Tracks the folder through the repository tracker; returns the store's entry once the store
    // has it.
    VLRepositoryPtr track(const QString &path);
    // Signs in a user of the server with the hosted repositories of the names ("owner/name" for
    // another owner's), stored once the store has it.
    void signIn(const QString &login, const QStringList &names, const APIServer &server = APIServer::dotComServer());
    // A hosted repository of the server.
    static APIRepositoryPtr hosted(const QString &owner, const QString &name,
                                   const APIServer &server = APIServer::dotComServer());

    // Runs the signal to its end on the main thread's loop.
    template <class T>
    SignalRecorder<T> run(const rx::Signal<T> &signal)
    {
        auto recorder = std::make_shared<SignalRecorder<T>>();
        recorder->subscribeTo(signal);
        EXPECT_TRUE(waitUntil([recorder] { return recorder->ended(); }));
        return *recorder;
    }

    VLRepositoryListItemViewModel::Environment recordingEnvironment(bool editorInstalled = true);

    TempDir temp;
    VLPersistentStateManagerPtr stateManager;
    VLRepositoryTrackerPtr repositoryTracker;
    VLCloningRepositoriesManagerPtr cloning;
    std::shared_ptr<VLUsageTracker> usageTracker;
    std::shared_ptr<QStringList> opened = std::make_shared<QStringList>();
};
