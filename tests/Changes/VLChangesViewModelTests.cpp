/*
 * Checks that the list of changed files, the choices made in it, the selected file's items and the
 * form below it follow the repository and the signals fed in by the test. Files are usually
 * written before the model is made, so its first status read finds them, and waitForKeys marks the
 * point from which file(key) can be used. Signals are recorded in local vectors, so order and
 * repeats can be checked as well as the last value. Two tests replace the status read with their
 * own function to control failure and timing, and one fills in the model's inputs by hand to
 * supply a factory for the copy form.
 */
#include "ChangesModelTestSupport.h"
#include "Commits/VLComparisonGraphCommit.h"

#include <QFile>

#include <functional>
#include <mutex>

// ---- Status list and keys

TEST_F(ChangesModelTest, ListsFilesByKeyInCaseInsensitiveOrder)
{
    // The three files cover three kinds of change: b.txt is modified, A.txt is untracked and
    // old.txt is renamed.
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("b.txt"), "b\n"}, {QStringLiteral("old.txt"), "old\n"}});
    fixture.writeFile(QStringLiteral("b.txt"), "b2\n");
    fixture.writeFile(QStringLiteral("A.txt"), "new\n");
    // git mv records both halves of the move in the index, so status can report one renamed file
    // with two paths instead of a deletion and an addition.
    fixture.git({QStringLiteral("mv"), QStringLiteral("old.txt"), QStringLiteral("new.txt")});
    makeModel();

    ASSERT_TRUE(waitForKeys({key(QStringLiteral("A.txt")), key(QStringLiteral("b.txt")),
                             key(QStringLiteral("old.txt"), QStringLiteral("new.txt"))}));
    // A key is the old path, the arrow and the new path. Without a rename the last part is empty,
    // but the arrow and its spaces remain, so a bare path is not a valid key.
    EXPECT_EQ(key(QStringLiteral("b.txt")), QStringLiteral("b.txt \u2192 "))
        << "a modified file's key ends in the arrow";
    EXPECT_EQ(model->changedFilesByKey().size(), 3);
    EXPECT_EQ(selectionState(), VLSelectionStateAll) << "new files are included whole";
    // The model's own function must build the same key from a status item as the test helper
    // builds from two paths.
    EXPECT_EQ(VLChangesViewModel::keyWithStatusItem(
                  file(key(QStringLiteral("old.txt"), QStringLiteral("new.txt")))->statusItem()),
              QStringLiteral("old.txt \u2192 new.txt"));
}

TEST_F(ChangesModelTest, AFileAddedThenDeletedIsHiddenButCountsAsAChange)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("kept.txt"), "k\n"}});
    fixture.writeFile(QStringLiteral("gone.txt"), "g\n");
    // The file is now in the index but neither in HEAD nor, after the removal below, on disk. Git
    // still reports it, though there is no content left to show.
    fixture.git({QStringLiteral("add"), QStringLiteral("gone.txt")});
    QFile::remove(fixture.filePath(QStringLiteral("gone.txt")));
    makeModel();
    std::vector<bool> hasChanges;
    // Subscribed before the first read is waited for, so the starting value false is recorded as
    // well.
    auto subscription = model->hasChangedFiles().subscribeNext([&](const bool &value) { hasChanges.push_back(value); });

    // The key list is empty before and after the read, so it cannot tell when the read is done; a
    // snapshot number above 0 can.
    ASSERT_TRUE(waitUntil([&] { return model->snapshot().get()->number() > 0; }));
    EXPECT_TRUE(model->sortedChangedFileKeys().get().isEmpty());
    // The change to true comes with an empty key list: hasChangedFiles() also counts the hidden
    // file.
    EXPECT_EQ(hasChanges, (std::vector<bool>{false, true}));
    subscription.dispose();
}

TEST_F(ChangesModelTest, ChoicesSurviveRefreshesAndAReturningFileStartsIncluded)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("a.txt"), "a\n"}, {QStringLiteral("b.txt"), "b\n"}});
    fixture.writeFile(QStringLiteral("a.txt"), "a2\n");
    fixture.writeFile(QStringLiteral("b.txt"), "b2\n");
    makeModel();
    const QString a = key(QStringLiteral("a.txt"));
    const QString b = key(QStringLiteral("b.txt"));
    ASSERT_TRUE(waitForKeys({a, b}));
    // Kept to compare by identity later: the same object after a refresh, a different one after
    // the file has left the list and come back.
    const auto modelOfA = file(a);

    model->setSelected(false, file(a));
    EXPECT_EQ(stateOf(a), VLSelectionStateNone);
    // "a3" differs from the committed "a" and from the earlier "a2", so the file stays in the list
    // with new content.
    fixture.writeFile(QStringLiteral("a.txt"), "a3\n");
    refresh();
    EXPECT_EQ(file(a), modelOfA) << "the file keeps its model";
    EXPECT_EQ(stateOf(a), VLSelectionStateNone) << "an excluded file that changed again stays excluded";

    // a.txt leaves the list and comes back: a new file, included whole.
    fixture.writeFile(QStringLiteral("a.txt"), "a\n");
    // The content equals the commit again, so git no longer reports a.txt and the refresh drops it
    // along with its choice.
    refresh();
    ASSERT_TRUE(waitForKeys({b}));
    // The state is worked out from the files now listed. Only b.txt is left and it is included, so
    // the result is All and not Some.
    EXPECT_EQ(selectionState(), VLSelectionStateAll) << "the only excluded file left";
    fixture.writeFile(QStringLiteral("a.txt"), "a4\n");
    refresh();
    ASSERT_TRUE(waitForKeys({a, b}));
    // The old model and its exclusion must not be picked up again just because the key is the
    // same.
    EXPECT_NE(file(a), modelOfA);
    EXPECT_EQ(stateOf(a), VLSelectionStateAll);
}

TEST_F(ChangesModelTest, AFailedStatusReadKeepsTheListAndTheChoices)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("a.txt"), "a\n"}});
    fixture.writeFile(QStringLiteral("a.txt"), "a2\n");
    // Shared and atomic, because the status function keeps its own copy and may run on another
    // thread than the test.
    auto failing = std::make_shared<std::atomic<bool>>(false);
    const VLRepositoryPtr repo = repository;
    makeModel([failing, repo] {
        // The flag is looked at on every read, so the test can switch between failing and real
        // reads without making a new model.
        if (failing->load())
            return rx::Signal<std::vector<VLGitStatusItem>>::error(Error(QStringLiteral("Test"), 1, {}));
        return repo->createConcurrentOperation(
            [](const VLGitConnectionPtr &connection) { return connection->currentStatus(); });
    });
    const QString a = key(QStringLiteral("a.txt"));
    ASSERT_TRUE(waitForKeys({a}));
    model->setSelected(false, file(a));
    const auto before = model->snapshot().get();

    failing->store(true);
    announceWorkingDirectoryUpdate(repository);
    // Gives the announced read its chance to run while the flag is still set; clearing it earlier
    // could turn the failure into a normal read.
    drainMainThread();
    failing->store(false);
    refresh();
    EXPECT_EQ(model->sortedChangedFileKeys().get(), QStringList{a});
    // Had the failed read emptied the list, the good read after it would have brought a.txt back
    // with a new model, included whole. The same model and the kept exclusion rule that out.
    EXPECT_EQ(file(a), before->fileWithKey(a)) << "the file kept its model";
    EXPECT_EQ(stateOf(a), VLSelectionStateNone) << "the file kept its choice";
}

TEST_F(ChangesModelTest, OnlyTheNewestStatusReadDelivers)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("a.txt"), "a\n"}});
    fixture.writeFile(QStringLiteral("a.txt"), "a2\n");
    fixture.writeFile(QStringLiteral("b.txt"), "b\n");
    // Each read answers when the test says so, with the list it is given.
    struct Reads {
        // Guards pending, which the status function fills while the test asks for its size.
        std::mutex mutex;
        // In order of the reads: index 0 is the model's first read, 1 and 2 are those started by
        // the announcements.
        std::vector<rx::ReplaySubject<std::vector<VLGitStatusItem>>> pending;
    };
    auto reads = std::make_shared<Reads>();
    makeModel([reads] {
        // A replay subject keeps what it was sent, so an answer is not lost if the model
        // subscribes after the test has sent it.
        rx::ReplaySubject<std::vector<VLGitStatusItem>> answer;
        std::lock_guard lock(reads->mutex);
        reads->pending.push_back(answer);
        return answer.signal();
    });
    const auto readCount = [reads] {
        std::lock_guard lock(reads->mutex);
        return reads->pending.size();
    };
    // Making the model starts a read by itself. Waiting for it before announcing an update keeps
    // the two reads apart and their indexes fixed.
    ASSERT_TRUE(waitUntil([&] { return readCount() == 1; }));
    announceWorkingDirectoryUpdate(repository);
    // The first read is still unanswered here, so two reads are now open at once.
    ASSERT_TRUE(waitUntil([&] { return readCount() == 2; }));

    // The model's reads are all under the test's control, so the real items come from a separate
    // connection. They list a.txt and b.txt, which makes the full list easy to tell from onlyA.
    const auto status =
        firstValueOf(VLGitConnection::create(repository)->currentStatus()).value_or(std::vector<VLGitStatusItem>());
    ASSERT_EQ(status.size(), 2u);
    std::vector<VLGitStatusItem> onlyA;
    for (const auto &item : status)
        if (item.localPath() == QStringLiteral("a.txt"))
            onlyA.push_back(item);
    // The second read answers first; the first, late, must not replace it.
    reads->pending[1].sendNext(onlyA);
    reads->pending[1].sendCompleted();
    // The newer list must be on display before the older one is sent, or the test would not show
    // that a late answer is ignored.
    ASSERT_TRUE(waitForKeys({key(QStringLiteral("a.txt"))}));
    reads->pending[0].sendNext(status);
    reads->pending[0].sendCompleted();
    // One more list after it: had the late answer passed, it would have been shown before this.
    const auto shown = model->snapshot().get();
    announceWorkingDirectoryUpdate(repository);
    ASSERT_TRUE(waitUntil([&] { return readCount() == 3; }));
    reads->pending[2].sendNext(onlyA);
    reads->pending[2].sendCompleted();
    ASSERT_TRUE(waitUntil([&] { return model->snapshot().get() != shown; }));
    // With shown numbered n, the third read must give n + 1. Had the late list been accepted it
    // would have taken n + 1 and the third n + 2.
    EXPECT_EQ(model->snapshot().get()->number(), shown->number() + 1) << "the late list never became a snapshot";
    EXPECT_EQ(model->sortedChangedFileKeys().get(), QStringList{key(QStringLiteral("a.txt"))});
}

// ---- Choices

TEST_F(ChangesModelTest, TheSelectAllStateFollowsTheChoices)
{
    fixture.commit(
        QStringLiteral("base"),
        {{QStringLiteral("a.txt"), "1\n2\n3\n"}, {QStringLiteral("b.txt"), "b\n"}, {QStringLiteral("c.txt"), "c\n"}});
    // Adds two separate lines, x and y, so that a.txt can be included in part by picking only one
    // of them.
    fixture.writeFile(QStringLiteral("a.txt"), "1\nx\n2\n3\ny\n");
    fixture.writeFile(QStringLiteral("b.txt"), "b2\n");
    fixture.writeFile(QStringLiteral("c.txt"), "c2\n");
    makeModel();
    const QString a = key(QStringLiteral("a.txt")), b = key(QStringLiteral("b.txt")), c = key(QStringLiteral("c.txt"));
    ASSERT_TRUE(waitForKeys({a, b, c}));
    std::vector<qint64> states;
    // The subscription delivers the current state at once, which is why the expected list starts
    // with All.
    auto subscription =
        model->selectionState().values().subscribeNext([&](const qint64 &state) { states.push_back(state); });

    EXPECT_EQ(selectionState(), VLSelectionStateAll);
    // Picks x and leaves y out. One partly included file is enough for Some, even with b.txt and
    // c.txt whole.
    pickLines(a, {QStringLiteral("x")});
    EXPECT_EQ(selectionState(), VLSelectionStateSome) << "one file partly included";
    model->setSelected(true, file(a));
    EXPECT_EQ(selectionState(), VLSelectionStateAll);
    model->toggleSelectionCommand().execute(file(b));
    EXPECT_EQ(selectionState(), VLSelectionStateSome) << "one file excluded";
    model->setAllChangedFilesSelected(false);
    EXPECT_EQ(selectionState(), VLSelectionStateNone);
    // An excluded file has no entry at all in the map, rather than an entry with an empty choice.
    EXPECT_TRUE(model->selectionsByKey().isEmpty());
    EXPECT_TRUE(model->selectedStatusItems().empty());
    model->toggleSelectionCommand().execute(file(c));
    EXPECT_EQ(stateOf(c), VLSelectionStateAll) << "toggling an excluded file includes it whole";
    model->setAllChangedFilesSelected(true);
    EXPECT_EQ(model->selectionsByKey().keys().size(), 3);
    EXPECT_EQ(model->selectedStatusItems().size(), 3u);
    // The steps in order: start All, only x Some, a.txt whole All, b.txt off Some, everything off
    // None, c.txt on Some, everything on All.
    EXPECT_EQ(states,
              (std::vector<qint64>{VLSelectionStateAll, VLSelectionStateSome, VLSelectionStateAll, VLSelectionStateSome,
                                   VLSelectionStateNone, VLSelectionStateSome, VLSelectionStateAll}))
        << "each state is sent once, when it changes";

    // Toggling a partly included file excludes it.
    pickLines(a, {QStringLiteral("y")});
    // Toggling includes a file only if nothing of it was included; a partly included one is
    // treated like a whole one and goes to None.
    model->toggleSelectionCommand().execute(file(a));
    EXPECT_EQ(stateOf(a), VLSelectionStateNone);
    subscription.dispose();
}

TEST_F(ChangesModelTest, TheFileSignalFollowsItsChoice)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("a.txt"), "a\n"}});
    fixture.writeFile(QStringLiteral("a.txt"), "a2\n");
    makeModel();
    const QString a = key(QStringLiteral("a.txt"));
    ASSERT_TRUE(waitForKeys({a}));
    std::vector<VLSelectionState> seen;
    // The current choice arrives on subscribing, so All is recorded before the first change.
    auto subscription = file(a)->selectionSignal().subscribeNext(
        [&](const VLSelectionPtr &selection) { seen.push_back(selection->state()); });
    model->setSelected(false, file(a));
    // Repeats the choice on purpose: the expected values hold a single None, so an unchanged
    // choice is not sent again.
    model->setSelected(false, file(a));
    model->setSelected(true, file(a));
    EXPECT_EQ(seen, (std::vector<VLSelectionState>{VLSelectionStateAll, VLSelectionStateNone, VLSelectionStateAll}));
    subscription.dispose();
}

// ---- Action area, title, selected items

TEST_F(ChangesModelTest, TheCommitButtonTitleFollowsBranchAndPreference)
{
    makeModel();
    QString title;
    auto subscription = model->commitButtonTitleSignal().subscribeNext([&](const QString &value) { title = value; });
    ASSERT_TRUE(waitUntil([&] { return !title.isEmpty(); }));
    EXPECT_EQ(title, QStringLiteral("Commit to main"));
    // The same subscription gets the new title, so a change of preference needs neither a new
    // model nor a change of branch.
    preferences->setCommitAndSync(true);
    ASSERT_TRUE(waitUntil([&] { return title == QStringLiteral("Commit and Sync main"); }));
    branchName.sendNext(QString());
    // isNull() is stricter than isEmpty(): the title must be absent, not merely an empty text.
    ASSERT_TRUE(waitUntil([&] { return title.isNull(); })) << "a detached HEAD has no branch to name";
    subscription.dispose();
    // With no copy form called for, the action area holds the commit form, and the form on show is
    // the active one.
    EXPECT_EQ(model->currentActionViewModel().get(), model->commitMessageViewModel());
    EXPECT_TRUE(model->commitMessageViewModel()->isActive());
}

TEST_F(ChangesModelTest, TheSelectedFileShowsItsHeaderAndDiff)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("a.txt"), "a\n"}});
    fixture.writeFile(QStringLiteral("a.txt"), "a2\n");
    makeModel();
    const QString a = key(QStringLiteral("a.txt"));
    ASSERT_TRUE(waitForKeys({a}));
    std::vector<std::vector<VLChangesDiffItem>> received;
    auto subscription = model->selectedItemsSignal().subscribeNext(
        [&](const std::vector<VLChangesDiffItem> &items) { received.push_back(items); });
    // With no file selected the signal still sends an empty list, so the first list with content
    // is the second one received.
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    EXPECT_TRUE(received.back().empty());
    model->selectedFileViewModel().set(file(a));
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    ASSERT_EQ(received.back().size(), 2u);
    // Asserted before std::get, which throws if the variant holds another type. The header comes
    // first and the diff second.
    ASSERT_TRUE(std::holds_alternative<VLDiffHeaderViewModelPtr>(received.back()[0]));
    EXPECT_EQ(std::get<VLDiffHeaderViewModelPtr>(received.back()[0])->filePath(), QStringLiteral("a.txt"));
    EXPECT_TRUE(std::holds_alternative<VLDiffViewModelPtr>(received.back()[1]));
    // Clearing the selection sends an empty list again, so the old diff does not stay on view.
    model->selectedFileViewModel().set(nullptr);
    ASSERT_TRUE(waitUntil([&] { return received.size() == 3; }));
    EXPECT_TRUE(received.back().empty());
    subscription.dispose();
}

TEST_F(ChangesModelTest, IgnoreAndSubmoduleChecks)
{
    fixture.commit(QStringLiteral("base"),
                   {{QStringLiteral("a.txt"), "a\n"}, {QStringLiteral("sub/.gitignore"), "*.o\n"}});
    fixture.writeFile(QStringLiteral("a.txt"), "a2\n");
    fixture.writeFile(QStringLiteral("sub/.gitignore"), "*.a\n");
    makeModel();
    ASSERT_TRUE(waitForKeys({key(QStringLiteral("a.txt")), key(QStringLiteral("sub/.gitignore"))}));
    EXPECT_EQ(firstValueOf(model->canIgnoreFile(file(key(QStringLiteral("a.txt")))->statusItem())),
              std::optional<bool>(true));
    // Refused although it lies in a subfolder, so the check cannot be a comparison with the path
    // of the top-level .gitignore alone.
    EXPECT_EQ(firstValueOf(model->canIgnoreFile(file(key(QStringLiteral("sub/.gitignore")))->statusItem())),
              std::optional<bool>(false));
    // New files start included, so the selected items are both listed files, and neither is a
    // submodule.
    EXPECT_EQ(firstValueOf(model->containsSubmodule(model->selectedStatusItems())), std::optional<bool>(false));
}

TEST_F(ChangesModelTest, RevealAndOpenAreCounted)
{
    makeModel();
    // The test writes no such file: what counts is that the URL reaches the handlers unchanged and
    // that each command raises its own counter.
    const QUrl url = QUrl::fromLocalFile(fixture.filePath(QStringLiteral("a.txt")));
    run(model->revealInFinderCommand().execute(url));
    run(model->openExternalEditorCommand().execute(url));
    EXPECT_EQ(revealed, std::vector<QUrl>{url});
    EXPECT_EQ(opened, std::vector<QUrl>{url});
    EXPECT_EQ(tracker->usageCounts().count(VLUsageCounts::OpenOnDisk), 1u);
    EXPECT_EQ(tracker->usageCounts().count(VLUsageCounts::OpenInExternalEditor), 1u);
}

TEST_F(ChangesModelTest, ABranchTrackingTheForkParentShowsTheCopyForm)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("a.txt"), "a\n"}});
    // A second local repository serves as the remote, so the push needs no network.
    GitFixture::init(temp.filePath(QStringLiteral("parent.git")), true);
    fixture.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("octo"),
                 temp.filePath(QStringLiteral("parent.git"))});
    // -u makes the local main track octo's main, and that tracking is what the branch read further
    // down carries.
    fixture.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("octo"),
                 QStringLiteral("main")});
    auto parent = std::make_shared<APIRepository>();
    // The parent's owner has the same name as the remote that main tracks.
    parent->setOwnerLogin(QStringLiteral("octo"));
    repository->setParentVantrelRepository(parent);

    std::vector<VLBranchPtr> sources;
    auto form = std::make_shared<rx::ViewModel>();
    // Filled in by hand because this test needs its own copyBranchFromForkFactory, which notes the
    // source branch and returns a form the test can recognize.
    VLChangesViewModel::Inputs inputs;
    inputs.repository = repository;
    inputs.localCommitsSignal = localCommits.signal().map(&vl_shareCommits);
    inputs.currentBranchSignal = currentBranch.signal();
    inputs.currentBranchNameSignal = branchName.signal();
    inputs.usageTracker = tracker;
    // Completes without sending a value, so a sync would do nothing here.
    inputs.syncCommand = [] { return rx::Signal<rx::Unit>::empty(); };
    inputs.userSignal = user.signal();
    inputs.copyBranchFromForkFactory = [&](const VLRepositoryPtr &, const VLBranchPtr &source,
                                           const rx::Signal<std::vector<VLGitBranch>> &) {
        sources.push_back(source);
        return form;
    };
    VLChangesViewModel::Environment environment;
    environment.preferences = preferences;
    environment.store = store;
    model = VLChangesViewModel::create(inputs, environment);
    // The model and its forms have an active state; the checks below on which form is active start
    // from an active model.
    model->setActive(true);

    // Read from git and not made up, so that it knows its upstream. The outer optional tells
    // whether the signal sent a value, the inner one whether there is a current branch.
    const auto branch = firstValueOf(VLGitConnection::create(repository)->currentBranch());
    ASSERT_TRUE(branch.has_value() && branch->has_value());
    currentBranch.sendNext(*branch);
    ASSERT_TRUE(waitUntil([&] { return model->currentActionViewModel().get() == form; }));
    // One change of branch asks for one form, not several.
    ASSERT_EQ(sources.size(), 1u);
    // The source is the tracked branch on octo: the local main would not have octo as its remote.
    EXPECT_EQ(sources.front()->shortName(), QStringLiteral("main"));
    EXPECT_EQ(sources.front()->remoteName(), QStringLiteral("octo"));
    // The two forms trade places: showing one deactivates the other.
    EXPECT_FALSE(model->commitMessageViewModel()->isActive());
    EXPECT_TRUE(form->isActive());

    // Without a current branch there is nothing to copy, so the commit form returns and becomes
    // active again.
    currentBranch.sendNext(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return model->currentActionViewModel().get() == model->commitMessageViewModel(); }));
    EXPECT_TRUE(model->commitMessageViewModel()->isActive());
}

TEST_F(ChangesModelTest, AConflictedFileShowsTheConflictItemInsteadOfItsDiff)
{
    // Both branches will replace this one line with different text, so the merge cannot settle it
    // by itself.
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("a.txt"), "base\n"}});
    fixture.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("topic")});
    fixture.commit(QStringLiteral("topic"), {{QStringLiteral("a.txt"), "topic\n"}});
    fixture.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
    fixture.commit(QStringLiteral("main"), {{QStringLiteral("a.txt"), "main\n"}});
    // Git ends a conflicting merge with a failure status, which is the wanted result here, and
    // leaves the file marked as unmerged.
    fixture.git({QStringLiteral("merge"), QStringLiteral("-q"), QStringLiteral("topic")}, true);
    makeModel();
    const QString a = key(QStringLiteral("a.txt"));
    ASSERT_TRUE(waitForKeys({a}));
    // Checked first, because the kind of the second item depends on this status.
    ASSERT_EQ(file(a)->userFacingStatus(), VLGitFileStatus::Conflicted);

    std::vector<VLChangesDiffItem> items;
    auto subscription = model->selectedItemsSignal().subscribeNext(
        [&](const std::vector<VLChangesDiffItem> &received) { items = received; });
    model->selectedFileViewModel().set(file(a));
    // The list is empty until the file's items arrive, so a size of 2 cannot come from the state
    // before the selection.
    ASSERT_TRUE(waitUntil([&] { return items.size() == 2; }));
    ASSERT_TRUE(std::holds_alternative<VLConflictedFileViewModelPtr>(items[1]));
    const auto conflict = std::get<VLConflictedFileViewModelPtr>(items[1]);
    EXPECT_EQ(conflict->fileURL(), QUrl::fromLocalFile(fixture.filePath(QStringLiteral("a.txt"))));
    // The conflict item has its own reveal command, and it must end up in the same handler as the
    // model's.
    run(conflict->revealInFinderCommand().execute(conflict->fileURL()));
    EXPECT_EQ(revealed, std::vector<QUrl>{conflict->fileURL()});
    subscription.dispose();
}
