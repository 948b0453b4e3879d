#pragma once

#include "GitFixture.h"
#include "OpenRepository/VLExistingRepositoryViewModel.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>

class VLPersistentStateManager;
class VLUsageTracker;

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
