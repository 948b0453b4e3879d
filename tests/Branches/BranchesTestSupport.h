#pragma once

#include "Branches/VLBranchesListViewModel.h"
#include "Branches/VLBranchViewModel.h"

#include "CountingUsageTracker.h"
#include "GitEngineTestSupport.h"
#include "SavedState/VLUsageTracker.h"
#include "Waiting.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

// The names a section shows, row by row.
QStringList namesOf(const QList<VLBranchListItemPtr> &rows);
// The single placeholder row's kind ("loading", "no branches", "no matches"), or "" when the
// sections hold branch rows.
QString placeholderKindOf(const VLBranchSections &sections);

// A working repository "work" with a bare remote "origin" (branch main pushed), a hosted
// counterpart whose default branch is "main", and the branch list model over it. The branch list
// and the checked-out branch reach the model through properties the test sets from the real
// repository (readBranches), as the open repository's model would.
class BranchListTest : public ::testing::Test {
protected:
    BranchListTest();
    ~BranchListTest() override;

    // Makes local branches at HEAD.
    void makeBranches(const QStringList &names);
    // The repository's branches as the open repository lists them: the checked-out one first, then
    // the others by reference name (local before remote).
    std::vector<VLGitBranch> readBranches();
    std::optional<VLGitBranch> branchNamed(const QString &referenceName);
    // Sends the repository's branch list and checked-out branch to the model.
    void publishBranches();
    // A model over the properties; active when asked.
    VLBranchesListViewModelPtr makeModel(bool active = true);
    // Waits until the model shows branch rows (not a placeholder) for the default branch name.
    bool waitForBranchRows(const VLBranchesListViewModelPtr &model);
    // Waits until the model has published rows for which the check holds.
    bool waitForSections(const VLBranchesListViewModelPtr &model,
                         const std::function<bool(const VLBranchSections &)> &check);

    TempDir temp;
    GitFixture work = GitFixture::init(temp.filePath(QStringLiteral("work")));
    GitFixture remote = GitFixture::init(temp.filePath(QStringLiteral("remote.git")), true);
    VLRepositoryPtr repository;
    std::shared_ptr<VLUsageTracker> usageTracker = countingUsageTracker();
    rx::Property<std::optional<VLGitBranch>> currentBranch;
    rx::ReplaySubject<std::vector<VLGitBranch>> branchLists{1};
    // How many subscriptions of the model to the branch list are live now.
    std::shared_ptr<std::atomic<int>> branchListSubscriptions = std::make_shared<std::atomic<int>>(0);
};
