/*
 * Builds a changes model on a fixture repository and turns its asynchronous updates into steps a
 * test can wait for. SetUp seeds the input signals; makeModel then builds the model from them and
 * must run before the helpers that read it. Updates are announced through an exclusive operation
 * on the repository, and refresh waits for the snapshot that follows. Picking lines goes through a
 * file's loaded diff and ends when the model reports the new selection.
 */
#include "ChangesModelTestSupport.h"

#include "Commits/VLComparisonGraphCommit.h"
#include "Diff/VLTextDiffViewModel.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>

VLComparisonGraphCommitPtr opaqueCommit(int number)
{
    // The models never look inside a commit: any distinct pointer stands for one.
    auto token = std::make_shared<int>(number);
    // Shares ownership of the int but points to it under another type, so the result must never be
    // dereferenced. Two calls with the same number still give different commits.
    return VLComparisonGraphCommitPtr(token, reinterpret_cast<const VLComparisonGraphCommit *>(token.get()));
}

namespace {

void announce(const VLRepositoryPtr &repository, VLGitConnectionUpdate kind)
{
    // The callback shares ownership of the flag, and it is atomic so that the callback may run on
    // another thread than the wait.
    auto seen = std::make_shared<std::atomic<bool>>(false);
    // Subscribed before the operation starts; an update sent earlier could be missed.
    auto subscription =
        repository->updateSignal(kind).take(1).subscribeNext([seen](const VLRepositoryPtr &) { seen->store(true); });
    const bool done = repository
                          ->createExclusiveOperation([kind](const VLExclusiveGitConnectionPtr &connection) {
                              connection->sendUpdate(kind);
                              return rx::Signal<rx::Unit>::empty();
                          })
                          .waitUntilCompleted();
    EXPECT_TRUE(done);
    EXPECT_TRUE(waitUntil([seen] { return seen->load(); })) << "the repository did not announce the update";
    subscription.dispose();
}

}  // namespace

void announceHEADUpdate(const VLRepositoryPtr &repository)
{
    announce(repository, VLGitConnectionUpdate::HEAD);
}
void announceWorkingDirectoryUpdate(const VLRepositoryPtr &repository)
{
    announce(repository, VLGitConnectionUpdate::WorkingDirectory);
}

void drainMainThread()
{
    // Work handled in one round may queue more, which a later round picks up. The fixed count
    // keeps work that queues itself again from looping forever.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void ChangesModelTest::SetUp()
{
    fixture.git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Changes Tester")});
    fixture.git({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("changes@example.com")});
    repository = repositoryFor(fixture);
    // These subjects replay their last value, so a model made later starts with no local commits,
    // no current branch value, the name "main" and no user.
    localCommits.sendNext({});
    currentBranch.sendNext(std::nullopt);
    branchName.sendNext(QStringLiteral("main"));
    user.sendNext(nullptr);
}

void ChangesModelTest::TearDown()
{
    // The fixture lets go of the model first, so the queued work runs while the repository and the
    // subjects still exist.
    model.reset();
    drainMainThread();
}

void ChangesModelTest::makeModel(VLChangesViewModel::StatusReader reader)
{
    VLChangesViewModel::Inputs inputs;
    inputs.repository = repository;
    inputs.localCommitsSignal = localCommits.signal().map(&vl_shareCommits);
    inputs.currentBranchSignal = currentBranch.signal();
    inputs.currentBranchNameSignal = branchName.signal();
    // Neither sends a value nor completes, so the model gets no branch list in these tests.
    inputs.branchesSignal = rx::Signal<std::vector<VLGitBranch>>::never();
    inputs.usageTracker = tracker;
    inputs.syncCommand = [this] {
        ++syncs;
        return rx::Signal<rx::Unit>::empty();
    };
    inputs.userSignal = user.signal();
    inputs.issuesCacheSignal = issuesCaches.signal();
    inputs.becameActiveSignal = becameActive.signal();
    VLChangesViewModel::Environment environment;
    environment.preferences = preferences;
    environment.store = store;
    environment.revealFile = [this](const QUrl &url) { revealed.push_back(url); };
    environment.openFile = [this](const QUrl &url) { opened.push_back(url); };
    environment.readStatus = std::move(reader);
    model = VLChangesViewModel::create(inputs, environment);
    // Shown, so that nothing is held back.
    model->setActive(true);
}

::testing::AssertionResult ChangesModelTest::waitForKeys(const QStringList &keys)
{
    // The snapshot number must be above 0 as well, or an empty expected list would match before
    // the first status read.
    if (waitUntil([&] { return model->snapshot().get()->number() > 0 && model->sortedChangedFileKeys().get() == keys; },
                  20))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "listed " << model->sortedChangedFileKeys().get().join(u'|').toStdString()
                                         << ", expected " << keys.join(u'|').toStdString();
}

void ChangesModelTest::refresh()
{
    // Taken before the announcement and compared by pointer, so a new snapshot with the same
    // contents counts too.
    const VLChangesSnapshotPtr before = model->snapshot().get();
    announceWorkingDirectoryUpdate(repository);
    EXPECT_TRUE(waitUntil([&] { return model->snapshot().get() != before; }, 20))
        << "no status list came after the update";
}

VLSelectionState ChangesModelTest::stateOf(const QString &fileKey) const
{
    const auto selections = model->selectionsByKey();
    const auto found = selections.constFind(fileKey);
    // A file without an entry in the map counts as not selected.
    return found == selections.constEnd() ? VLSelectionStateNone : (*found)->state();
}

VLTextDiffViewModelPtr ChangesModelTest::textDiff(const QString &fileKey)
{
    const auto listed = file(fileKey);
    EXPECT_NE(listed, nullptr) << "no file " << fileKey.toStdString();
    if (!listed)
        return nullptr;
    // Takes the first diff delivered; a diff that is not text becomes null through the cast.
    auto diff = listed->latestDiff().take(1).first();
    return diff ? std::dynamic_pointer_cast<VLTextDiffViewModel>(*diff) : nullptr;
}

void ChangesModelTest::pickLines(const QString &fileKey, const QStringList &contents)
{
    const VLTextDiffViewModelPtr diff = textDiff(fileKey);
    ASSERT_NE(diff, nullptr) << "no text diff for " << fileKey.toStdString();
    VLTextDiffLineSet picked;
    for (const auto &line : diff->lines()) {
        if ((line->type() == VLTextDiffLineViewModelType::Addition
             || line->type() == VLTextDiffLineViewModelType::Deletion)
            && contents.contains(line->content()))
            picked.insert(line);
    }
    // Repeated text counts per line: if "x" was added twice and is asked for once, two lines are
    // picked against one content and this fails.
    ASSERT_EQ(qsizetype(picked.size()), contents.size()) << "not every line was found in the diff";
    const auto listed = file(fileKey);
    (void)listed->selectedLines();  // prepares the file's pipelines
    listed->selectLines(picked);
    // Waits for the partial state, so the pick has to leave the file partly selected.
    ASSERT_TRUE(waitUntil([&] { return stateOf(fileKey) == VLSelectionStateSome; }))
        << "the pick did not reach the changes model";
}
