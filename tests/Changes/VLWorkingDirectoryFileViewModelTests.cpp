/*
 * Drives the model of one changed file: it classifies and names the file from a status item, loads
 * the diff, and turns picked lines into the file's selection and a patch. SelectionStore stands in
 * for the owner of the selection. The model sends a change through the store's command, which sets
 * the property, and the model hears the new value through the signal it was built with. Some tests
 * read status and diffs from a real repository, others inject a loader with prepared diffs.
 * Selections and selected lines arrive by way of the main thread, so tests call settle before
 * reading them.
 */
#include "Changes/VLWorkingDirectoryFileViewModel.h"

#include "ChangesTestSupport.h"
#include "DiffTestSupport.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <QFile>

#include <map>

namespace {

// A status item with the given statuses in the index and the work tree (none: no delta on that
// side), made from libgit2 deltas as the status read makes them.
VLGitStatusItem itemWith(const VLRepositoryPtr &repository, std::optional<git_delta_t> index,
                         std::optional<git_delta_t> workTree, const char *path, const char *oldPath = nullptr)
{
    // Zeroed first, since only the paths and the status are filled in below.
    git_diff_delta headToIndex{};
    git_diff_delta indexToWorkDir{};
    for (git_diff_delta *delta : {&headToIndex, &indexToWorkDir}) {
        delta->old_file.path = oldPath ? oldPath : path;
        delta->new_file.path = path;
    }
    if (index)
        headToIndex.status = *index;
    if (workTree)
        indexToWorkDir.status = *workTree;
    // A missing status becomes a null delta, which is not the same as GIT_DELTA_UNMODIFIED, where
    // a delta is passed that reports no change. The result is dereferenced unchecked, so callers
    // must give at least one status that makes an item.
    return *VLGitStatusItem::withDeltas(repository, index ? &headToIndex : nullptr,
                                        workTree ? &indexToWorkDir : nullptr);
}

// A conflict in which only our side has the file: the ancestor and their side are left out. Stage
// 2 is git's index stage for "ours".
VLGitStatusItem conflictedItem(const VLRepositoryPtr &repository, const char *path)
{
    VLGitConflict::Entry ours;
    ours.path = path;
    ours.stage = 2;
    return *VLGitStatusItem::withConflict(VLGitConflict(std::nullopt, ours, std::nullopt), repository);
}

// The changes model's side of one file: the file's selection, which the selection command sets.
struct SelectionStore {
    // Starts as all, so a test that expects none sees a real change and not the initial value.
    rx::Property<VLSelectionPtr> selection{VLSelection::all()};
    std::vector<VLSelectionPtr> sent;
    // The command captures this, so a store must stay where it was created and not be copied or
    // moved. It sets the property before it returns, and its signal completes without a value.
    VLFileSelectionCommand command{[this](const VLFileSelectionChange &change) {
        sent.push_back(change.second);
        selection.set(change.second);
        return rx::Signal<rx::Unit>::empty();
    }};
    VLSelectionState state() const { return selection.get()->state(); }
};

class FileModelTest : public ChangesRepositoryTest {
protected:
    SelectionStore store;

    // Without a loader the model loads real diffs from the repository. Every model made here
    // shares the fixture's one store, so two models in a test would also share one selection.
    VLWorkingDirectoryFileViewModelPtr fileModel(const VLGitStatusItem &item, VLFileDiffLoader loader = {})
    {
        return std::make_shared<VLWorkingDirectoryFileViewModel>(item, store.selection.values(), store.command, nullptr,
                                                                 std::move(loader));
    }
    // The file's current status item from a status read.
    VLGitStatusItem statusItemOf(const QString &path) const
    {
        const auto items =
            firstValueOf(VLGitConnection::create(repository)->currentStatus()).value_or(std::vector<VLGitStatusItem>());
        for (const VLGitStatusItem &item : items) {
            if (item.localPath() == path)
                return item;
        }
        ADD_FAILURE() << "no status item for " << path.toStdString();
        return items.front();
    }
    // The model of "file.txt", changed from "a b c" to "a B c D".
    VLWorkingDirectoryFileViewModelPtr changedFileModel()
    {
        // The diff of this change has three selectable lines, -b, +B and +D, with a and c as
        // context. The counts in the tests build on that.
        fixture.commit(QStringLiteral("base"), {{QStringLiteral("file.txt"), "a\nb\nc\n"}});
        fixture.writeFile(QStringLiteral("file.txt"), "a\nB\nc\nD\n");
        return fileModel(statusItemOf(QStringLiteral("file.txt")));
    }
    // Waits until the model's latest diff satisfies the condition; returns it.
    static VLDiffViewModelPtr waitForDiff(const VLWorkingDirectoryFileViewModelPtr &model,
                                          const std::function<bool(const VLDiffViewModelPtr &)> &condition)
    {
        // The callback holds shared copies of the slot and the lock, so both stay valid for a
        // delivery that is still running when this function returns.
        auto latest = std::make_shared<VLDiffViewModelPtr>();
        auto mutex = std::make_shared<std::mutex>();
        rx::ScopedDisposable subscription(
            model->latestDiff().subscribeNext([latest, mutex](const VLDiffViewModelPtr &diff) {
                std::lock_guard lock(*mutex);
                *latest = diff;
            }));
        VLDiffViewModelPtr found;
        // The latest diff is tested again on every round, so an earlier one that fails the
        // condition is passed over. If none arrives in time, the test fails and null is returned,
        // which callers must check.
        EXPECT_TRUE(waitUntil([&] {
            std::lock_guard lock(*mutex);
            if (*latest && condition(*latest))
                found = *latest;
            return found != nullptr;
        })) << "the expected diff did not arrive";
        return found;
    }
    // The text searched for must not occur in the diff the model already has, or the old diff
    // would satisfy the wait. The tests therefore add a new letter with each change of the file.
    static VLTextDiffViewModelPtr waitForTextDiff(const VLWorkingDirectoryFileViewModelPtr &model,
                                                  const char *containing)
    {
        const VLDiffViewModelPtr diff = waitForDiff(model, [containing](const VLDiffViewModelPtr &candidate) {
            // A diff that is not a text diff never satisfies the condition, so for a binary file
            // this would wait until the time runs out.
            const auto text = std::dynamic_pointer_cast<VLTextDiffViewModel>(candidate);
            return text && text->diffText().contains(QString::fromUtf8(containing));
        });
        return std::dynamic_pointer_cast<VLTextDiffViewModel>(diff);
    }
    // Waits until the main thread has run what is queued for it (the selection command, the
    // selected lines).
    static void settle()
    {
        // The flag is queued behind the work that is already waiting, so once it is set that work
        // has run. Work queued afterwards is not covered, so call this after the action whose
        // result is needed.
        bool done = false;
        rx::Scheduler::mainThread()->schedule([&done] { done = true; });
        EXPECT_TRUE(waitUntil([&done] { return done; }));
    }
    static VLTextDiffLineSet linesWithContent(const VLTextDiffViewModel &diff,
                                              std::initializer_list<const char *> contents)
    {
        VLTextDiffLineSet lines;
        // Goes over all lines, not just the selectable ones, and ignores the mark. That lets a
        // test pick context lines and headers on purpose. Letter case counts: "b" is the deleted
        // line and "B" the added one.
        for (const VLTextDiffLineViewModelPtr &line : diff.lines()) {
            for (const char *content : contents) {
                if (line->content() == QString::fromUtf8(content))
                    lines.insert(line);
            }
        }
        return lines;
    }
};

// The status shown sums up two steps, HEAD to index and index to work tree, into the one change a
// user would see between HEAD and the work tree.
TEST_F(FileModelTest, UserFacingStatusAndNames)
{
    struct Case {
        const char *name;
        std::optional<git_delta_t> index;
        std::optional<git_delta_t> workTree;
        VLGitFileStatus expected;
    };
    using S = VLGitFileStatus;
    // Added and then deleted comes out as unchanged, because the file is in neither HEAD nor the
    // work tree. Deleted in the index but untracked in the work tree is a change, because it is in
    // both. Otherwise a deletion in the work tree outweighs the index status, and an added file
    // stays new however often it is edited.
    const Case cases[] = {
        {"both unchanged", GIT_DELTA_UNMODIFIED, GIT_DELTA_UNMODIFIED, S::Unchanged},
        {"added, then deleted in the work tree", GIT_DELTA_ADDED, GIT_DELTA_DELETED, S::Unchanged},
        {"changed, then deleted in the work tree", GIT_DELTA_MODIFIED, GIT_DELTA_DELETED, S::Deleted},
        {"deleted in the work tree", std::nullopt, GIT_DELTA_DELETED, S::Deleted},
        {"added", GIT_DELTA_ADDED, std::nullopt, S::New},
        {"added and changed again", GIT_DELTA_ADDED, GIT_DELTA_MODIFIED, S::New},
        {"renamed in the index", GIT_DELTA_RENAMED, std::nullopt, S::Renamed},
        {"deleted in the index, new in the work tree", GIT_DELTA_DELETED, GIT_DELTA_UNTRACKED, S::Changed},
        {"deleted in the index", GIT_DELTA_DELETED, std::nullopt, S::Deleted},
        {"untracked", std::nullopt, GIT_DELTA_UNTRACKED, S::New},
        {"changed", GIT_DELTA_MODIFIED, GIT_DELTA_MODIFIED, S::Changed},
        {"type changed", std::nullopt, GIT_DELTA_TYPECHANGE, S::Changed},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(VLWorkingDirectoryFileViewModel::userFacingStatusForStatusItem(
                      itemWith(repository, test.index, test.workTree, "f")),
                  test.expected);
    }
    EXPECT_EQ(VLWorkingDirectoryFileViewModel::userFacingStatusForStatusItem(conflictedItem(repository, "c")),
              S::Conflicted);

    // A rename shows the old path with the new one beside it; a renamed file deleted in the work
    // tree shows as deleted under its old path.
    const VLGitStatusItem renamed = itemWith(repository, GIT_DELTA_RENAMED, std::nullopt, "new.txt", "old.txt");
    EXPECT_EQ(VLWorkingDirectoryFileViewModel::displayFileNameForStatusItem(renamed), QStringLiteral("old.txt"));
    EXPECT_EQ(VLWorkingDirectoryFileViewModel::renamedFileNameForStatusItem(renamed), QStringLiteral("new.txt"));
    const VLGitStatusItem renamedThenDeleted =
        itemWith(repository, GIT_DELTA_RENAMED, GIT_DELTA_DELETED, "new.txt", "old.txt");
    EXPECT_EQ(VLWorkingDirectoryFileViewModel::userFacingStatusForStatusItem(renamedThenDeleted), S::Deleted);
    EXPECT_EQ(VLWorkingDirectoryFileViewModel::displayFileNameForStatusItem(renamedThenDeleted),
              QStringLiteral("old.txt"));
    EXPECT_EQ(VLWorkingDirectoryFileViewModel::renamedFileNameForStatusItem(renamedThenDeleted), std::nullopt);
    const VLGitStatusItem changed = itemWith(repository, GIT_DELTA_MODIFIED, std::nullopt, "file.txt");
    EXPECT_EQ(VLWorkingDirectoryFileViewModel::displayFileNameForStatusItem(changed), QStringLiteral("file.txt"));
    EXPECT_EQ(VLWorkingDirectoryFileViewModel::renamedFileNameForStatusItem(changed), std::nullopt);

    // The row is made once, from the item of that moment.
    const auto model =
        fileModel(renamed, [](const VLGitStatusItem &) { return rx::Signal<VLDiffViewModelPtr>::empty(); });
    const VLChangedFileViewModelPtr row = model->changedFileViewModel();
    // The full name joins the old and the new path with an arrow, old one first.
    EXPECT_EQ(row->fullDisplayName(), QStringLiteral("old.txt \u2192 new.txt"));
    // The new item is for "file.txt", so a row rebuilt from it would show that name. The checks
    // below require the same row object with its first name.
    model->setStatusItem(changed);
    EXPECT_EQ(model->changedFileViewModel(), row);
    EXPECT_EQ(model->changedFileViewModel()->fileName(), QStringLiteral("old.txt"));
}

// Both models get the same ordinary text diff from the loader, so the conflict mark can only come
// from the status item.
TEST_F(FileModelTest, ConflictedFilesShowTheConflictDiffstat)
{
    const auto loader = [](const VLGitStatusItem &) {
        return rx::Signal<VLDiffViewModelPtr>::just(textModelOfTexts("a\n", "b\n"));
    };
    const auto conflicted = fileModel(conflictedItem(repository, "c.txt"), loader);
    const auto diffstats = valuesOf(conflicted->changedFileViewModel()->diffstatSignal());
    // Exactly one value: no diffstat of the loaded diff may follow the conflict one.
    ASSERT_EQ(diffstats.size(), 1u);
    EXPECT_TRUE(diffstats.front()->isConflict());

    const auto changed = fileModel(itemWith(repository, GIT_DELTA_MODIFIED, std::nullopt, "f.txt"), loader);
    const auto first = changed->changedFileViewModel()->diffstatSignal().take(1).first();
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE((*first)->isConflict());
}

TEST_F(FileModelTest, PickedLinesBecomeTheFilesSelection)
{
    const auto model = changedFileModel();
    const VLTextDiffViewModelPtr diff = waitForTextDiff(model, "B");
    ASSERT_NE(diff, nullptr);
    // The model enters itself as the file of each diff it loads, which lets a diff lead back to
    // its model.
    EXPECT_EQ(diff->file(), model);

    struct Case {
        const char *name;
        std::optional<VLTextDiffLineSet> lines;
        VLSelectionState expected;
        size_t selectedLineCount;
    };
    // The last case has to stay last: the patch check after the loop uses the lines it leaves
    // picked. Zero selectable lines count as none, all three as all, and b with D, two of three,
    // as some.
    const Case cases[] = {
        {"nothing", std::nullopt, VLSelectionStateNone, 0},
        {"an empty set", VLTextDiffLineSet(), VLSelectionStateNone, 0},
        {"only context lines and headers", linesWithContent(*diff, {"a", "c", "@@ -1,3 +1,4 @@"}), VLSelectionStateNone,
         0},
        {"every selectable line", diff->selectableLines(), VLSelectionStateAll, 3},
        {"some lines", linesWithContent(*diff, {"b", "D"}), VLSelectionStateSome, 2},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Starts from a state other than the expected one, so a selectLines that sends nothing
        // can't pass.
        store.selection.set(test.expected == VLSelectionStateNone ? VLSelection::all() : VLSelection::none());
        model->selectLines(test.lines);
        settle();
        EXPECT_EQ(store.state(), test.expected);
        // For a text diff there is always a set here, even an empty one. A missing value is kept
        // for diffs without pickable lines, as the binary test shows.
        ASSERT_TRUE(model->selectedLines().get().has_value());
        EXPECT_EQ(model->selectedLines().get()->size(), test.selectedLineCount);
    }

    // The patch of the picked lines: "b" goes, "D" comes, "B" stays out.
    const auto patch = model->patchString().take(1).first();
    ASSERT_TRUE(patch.has_value());
    // The model's patch must equal the one built directly from the same lines, which ties the two
    // paths together.
    EXPECT_EQ(*patch, VLPartialPatchText(*diff, linesWithContent(*diff, {"b", "D"})));
    EXPECT_EQ(checkPatch(*patch), QString()) << patch->toStdString();
}

// Alternates line picks and whole-file choices with changes on disk. Whichever choice came last
// must hold when a new diff arrives, and older picks must not come back.
TEST_F(FileModelTest, TheCheckBoxWinsOverEarlierPicksWhenTheFileChanges)
{
    const auto model = changedFileModel();
    const VLTextDiffViewModelPtr diff = waitForTextDiff(model, "B");
    ASSERT_NE(diff, nullptr);
    model->selectLines(linesWithContent(*diff, {"D"}));
    settle();
    ASSERT_EQ(store.state(), VLSelectionStateSome);

    // A change on disk keeps the picked line that is still there.
    fixture.writeFile(QStringLiteral("file.txt"), "a\nB\nc\nD\nE\n");
    model->setStatusItem(statusItemOf(QStringLiteral("file.txt")));
    const VLTextDiffViewModelPtr second = waitForTextDiff(model, "E");
    ASSERT_NE(second, nullptr);
    settle();
    ASSERT_EQ(store.state(), VLSelectionStateSome);
    ASSERT_TRUE(store.selection.get()->selectedItems().has_value());
    // The second diff has four selectable lines, -b, +B, +D and +E. Just D may be picked: E is new
    // and must not be swept in.
    EXPECT_TRUE(vl_lineSetsEqual(*store.selection.get()->selectedItems(), linesWithContent(*second, {"D"})));

    // Then the whole file through its check box, then another change on disk: still the whole file.
    store.selection.set(VLSelection::all());
    fixture.writeFile(QStringLiteral("file.txt"), "a\nB\nc\nD\nE\nF\n");
    model->setStatusItem(statusItemOf(QStringLiteral("file.txt")));
    ASSERT_NE(waitForTextDiff(model, "F"), nullptr);
    settle();
    EXPECT_EQ(store.selection.get(), VLSelection::all());
    // All five selectable lines, -b, +B, +D, +E and +F, so the line added last is covered by the
    // whole-file choice.
    EXPECT_EQ(model->selectedLines().get()->size(), 5u);

    // After a commit the file's picks are cleared; a later check-box choice survives new diffs.
    model->selectLines(std::nullopt);
    settle();
    EXPECT_EQ(store.selection.get(), VLSelection::none());
    store.selection.set(VLSelection::all());
    fixture.writeFile(QStringLiteral("file.txt"), "a\nB\nc\nD\nE\nF\nG\n");
    model->setStatusItem(statusItemOf(QStringLiteral("file.txt")));
    ASSERT_NE(waitForTextDiff(model, "G"), nullptr);
    settle();
    // If the cleared picks were applied again to the diff with G, the state here would be none or
    // some.
    EXPECT_EQ(store.selection.get(), VLSelection::all());
}

// Changes the status item while the first load is still pending, then lets that load finish last.
// The second item's diff must stay the latest.
TEST_F(FileModelTest, ALateLoadNeverReplacesTheNewerOne)
{
    // The first item's diff is held back until the second item's diff has arrived.
    rx::Subject<VLDiffViewModelPtr> heldBack;
    const VLTextDiffViewModelPtr older = textModelOfTexts("a\n", "older\n");
    const VLTextDiffViewModelPtr newer = textModelOfTexts("a\n", "newer\n");
    // Captures by reference, which holds because heldBack and newer are declared before the model
    // and so outlive it.
    const auto loader = [&](const VLGitStatusItem &item) {
        if (item.localPath() == QStringLiteral("first"))
            return heldBack.signal().take(1);
        return rx::Signal<VLDiffViewModelPtr>::just(newer);
    };
    const auto model = fileModel(itemWith(repository, std::nullopt, GIT_DELTA_MODIFIED, "first"), loader);
    std::vector<VLDiffViewModelPtr> seen;
    rx::ScopedDisposable subscription(
        model->latestDiff().subscribeNext([&seen](const VLDiffViewModelPtr &diff) { seen.push_back(diff); }));
    // The order matters: the subscription is already in place, so it would see both diffs, and the
    // second load delivers before the first one is released.
    model->setStatusItem(itemWith(repository, std::nullopt, GIT_DELTA_MODIFIED, "second"));
    heldBack.sendNext(older);
    // Read without waiting, because the second loader's signal delivers its value as soon as it is
    // subscribed to.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front(), newer);
    EXPECT_EQ(newer->file(), model);
}

// A binary diff has no lines, so picking can only end in none, and no patch is made even when the
// whole file is selected.
TEST_F(FileModelTest, BinaryDiffsSelectNothingAndMakeNoPatch)
{
    // The lengths are given because the data begins with a zero byte, which would otherwise end
    // the string at once. Such a byte also makes git treat the file as binary.
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("image.bin"), QByteArray("\x00\x01\x02", 3)}});
    fixture.writeFile(QStringLiteral("image.bin"), QByteArray("\x00\x03\x04\x05", 4));
    const auto model = fileModel(statusItemOf(QStringLiteral("image.bin")));
    const VLDiffViewModelPtr diff = waitForDiff(model, [](const VLDiffViewModelPtr &) { return true; });
    ASSERT_NE(diff, nullptr);
    ASSERT_EQ(std::dynamic_pointer_cast<VLTextDiffViewModel>(diff), nullptr);
    store.selection.set(VLSelection::all());
    // The lines come from an unrelated text diff, because this one has none to offer. They must be
    // dropped, not stored as a some-selection.
    model->selectLines(textModelOfTexts("a\n", "b\n")->selectableLines());
    settle();
    EXPECT_EQ(store.selection.get(), VLSelection::none());
    // No value at all, unlike the empty set that a text diff gives when nothing is picked.
    EXPECT_FALSE(model->selectedLines().get().has_value());
    store.selection.set(VLSelection::all());
    std::vector<QByteArray> patches;
    rx::ScopedDisposable subscription(
        model->patchString().subscribeNext([&patches](const QByteArray &patch) { patches.push_back(patch); }));
    // Gives a patch that is wrongly on its way time to arrive. Without this the empty list would
    // prove little.
    settle();
    EXPECT_TRUE(patches.empty());
}

TEST_F(FileModelTest, ATypeChangeCanOnlyBeCommittedWhole)
{
    // A file that became a symbolic link diffs as the old file deleted and the link added; lines
    // of either cannot be staged on their own.
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("link"), "a\nb\n"}});
    // The file has to go first, since a link can't be created under a name that exists.
    QFile::remove(fixture.filePath(QStringLiteral("link")));
    ASSERT_TRUE(QFile::link(QStringLiteral("target"), fixture.filePath(QStringLiteral("link"))));
    const auto model = fileModel(statusItemOf(QStringLiteral("link")));
    // git stores a link's target path as its content, so "target" shows up as a line of the diff.
    // The link need not lead to a real file.
    const VLTextDiffViewModelPtr diff = waitForTextDiff(model, "target");
    ASSERT_NE(diff, nullptr);
    model->selectLines(diff->selectableLines());
    settle();
    // The store starts as all and every selectable line was passed in, which for an ordinary file
    // would give all. None is therefore a result of the type change.
    EXPECT_EQ(store.selection.get(), VLSelection::none());
    EXPECT_FALSE(model->selectedLines().get().has_value());
}

}  // namespace
