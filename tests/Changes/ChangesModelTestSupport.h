#pragma once

#include "Changes/VLChangesViewModel.h"
#include "SavedState/VLUsageTracker.h"
#include "SavedState/VLUserDefaults.h"

#include "CountingUsageTracker.h"
#include "GitEngineTestSupport.h"
#include "TempDir.h"
#include "VLInMemoryUserDefaults.h"
#include "Waiting.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <vector>

// A commit of the local-commits arrays as the models see it: an opaque pointer they only pass on.
VLComparisonGraphCommitPtr opaqueCommit(int number);

// Runs an exclusive operation that announces a HEAD move (or a working-directory update), as git
// work of the program would, and waits until the repository has announced it.
void announceHEADUpdate(const VLRepositoryPtr &repository);
void announceWorkingDirectoryUpdate(const VLRepositoryPtr &repository);

// Runs the main thread's queued work until none is left.
void drainMainThread();

// A changes model of a fresh repository ("repo" in a temporary folder, first branch "main"),
// with the signals of the open repository as subjects the test drives.
class ChangesModelTest : public ::testing::Test {
protected:
    TempDir temp;
    GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("repo")));
    VLRepositoryPtr repository;
    rx::ReplaySubject<VLComparisonGraphCommits> localCommits{1};
    rx::ReplaySubject<std::optional<VLGitBranch>> currentBranch{1};
    rx::ReplaySubject<QString> branchName{1};
    rx::Subject<rx::Unit> becameActive;
    rx::ReplaySubject<APIUserPtr> user{1};
    rx::ReplaySubject<std::shared_ptr<VLIssuesCache>> issuesCaches{1};
    std::shared_ptr<VLUsageTracker> tracker = countingUsageTracker();
    std::shared_ptr<UserDefaults> store = std::make_shared<VLInMemoryUserDefaults>();
    std::shared_ptr<VLUserDefaults> preferences = std::make_shared<VLUserDefaults>(store);
    int syncs = 0;
    std::vector<QUrl> revealed;
    std::vector<QUrl> opened;
    VLChangesViewModelPtr model;

    void SetUp() override;
    void TearDown() override;

    // Makes the model; the reader replaces the repository's status read when given.
    void makeModel(VLChangesViewModel::StatusReader reader = {});

    // Waits until the listed keys are exactly these (in display order).
    ::testing::AssertionResult waitForKeys(const QStringList &keys);
    // Announces a working-directory update and waits until a status list read after it is shown.
    void refresh();
    VLWorkingDirectoryFileViewModelPtr file(const QString &key) const { return model->changedFilesByKey().value(key); }
    static QString key(const QString &path, const QString &renamed = QString())
    {
        return path + QStringLiteral(" \u2192 ") + renamed;
    }
    qint64 selectionState() const { return model->selectionState().get(); }
    VLSelectionState stateOf(const QString &key) const;

    // The text diff of a listed file, loaded.
    VLTextDiffViewModelPtr textDiff(const QString &key);
    // Picks these added or deleted lines of the file's diff (by content, without line end).
    void pickLines(const QString &key, const QStringList &contents);

    // Runs a command's execution to its end on the main thread; the error when it failed.
    template <class Out>
    Error run(const rx::Signal<Out> &execution)
    {
        bool ended = false;
        Error error;
        auto subscription = execution.subscribe(
            {},
            [&](const Error &e) {
                error = e;
                ended = true;
            },
            [&] { ended = true; });
        EXPECT_TRUE(waitUntil([&] { return ended; }, 30)) << "the execution did not end";
        subscription.dispose();
        drainMainThread();
        return error;
    }

    QString git(const QStringList &arguments) const { return fixture.git(arguments).text(); }
    QString staged() const
    {
        return git({QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--name-status")});
    }
};
