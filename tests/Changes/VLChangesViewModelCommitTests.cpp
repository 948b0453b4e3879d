/*
 * Runs the commit command of the changes model against real repositories and checks both outcomes:
 * what git then holds, and what is left as it was when a commit is refused or fails. A test
 * prepares the work tree and index, creates the model, waits until the expected files are listed,
 * then chooses files or lines and sets a message before it executes the command. Results are read
 * back through git itself, so the model's own view is not taken as proof. The failure tests
 * compare the full index listing from before and after, since a commit changes the index before
 * git can still refuse it.
 */
#include "ChangesModelTestSupport.h"

#include "GitEngine/VLRepositoryErrors.h"

#include "Diff/VLTextDiffViewModel.h"

#include <QFile>

#include <atomic>
#include <future>

namespace {

class ChangesCommitTest : public ChangesModelTest {
protected:
    void setMessage(const QString &summary, const QString &description = QString())
    {
        model->commitMessageViewModel()->commitSummary().set(summary);
        // The default argument is a null string; the field gets an empty string that is not null
        // instead.
        model->commitMessageViewModel()->commitDescription().set(description.isNull() ? QString(QLatin1String(""))
                                                                                      : description);
    }
    // Reads the blob as raw bytes from HEAD, so line breaks count in a comparison and later
    // changes in the work tree or index do not.
    QByteArray committed(const QString &path) const
    {
        return fixture.git({QStringLiteral("cat-file"), QStringLiteral("blob"), QStringLiteral("HEAD:") + path}).output;
    }
    // The index as git lists it: mode, blob and path of every entry.
    QString indexEntries() const { return git({QStringLiteral("ls-files"), QStringLiteral("--stage")}); }
    // Whether the diff is a text diff with an added or deleted line of that content.
    static bool hasLine(const VLDiffViewModelPtr &diff, const QString &content)
    {
        // The cast gives null for a missing diff as well as for one that is not text, and the
        // answer is then false.
        const auto text = std::dynamic_pointer_cast<VLTextDiffViewModel>(diff);
        return text
            && std::any_of(
                   text->lines().cbegin(), text->lines().cend(), [&content](const VLTextDiffLineViewModelPtr &line) {
                       // Context lines are left out: a line with that content which did not change
                       // is no line that could be picked.
                       return line->type() != VLTextDiffLineViewModelType::Context && line->content() == content;
                   });
    }
    void addPreCommitHook(const QByteArray &script)
    {
        const QString path = fixture.filePath(QStringLiteral(".git/hooks/pre-commit"));
        fixture.writeFile(QStringLiteral(".git/hooks/pre-commit"), script);
        // Git runs a hook only when it is executable, so without this step the commit would simply
        // go through.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    }
};

}  // namespace

TEST_F(ChangesCommitTest, NothingIncludedComesBeforeAMissingMessage)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("a.txt"), "a\n"}});
    fixture.writeFile(QStringLiteral("a.txt"), "a2\n");
    makeModel();
    ASSERT_TRUE(waitForKeys({key(QStringLiteral("a.txt"))}));

    // Now both reasons for a refusal hold, no file and no message, and the error has to name the
    // first.
    model->setAllChangedFilesSelected(false);
    Error error = run(model->commitCommand().execute());
    EXPECT_EQ(error.domain(), VLChangesViewModelErrorDomain);
    EXPECT_EQ(error.code(), VLChangesViewModelErrorNoChangesSelected);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("No Changes Selected"));

    // With the files back in, the missing message is the only obstacle left.
    model->setAllChangedFilesSelected(true);
    error = run(model->commitCommand().execute());
    EXPECT_EQ(error.code(), VLChangesViewModelErrorNoCommitMessage);
    EXPECT_EQ(error.localizedRecoverySuggestion(),
              QStringLiteral("Enter a summary or description of your changes before committing."));
    EXPECT_EQ(tracker->usageCounts().count(VLUsageCounts::Commit), 0u) << "a refused commit is not counted";
}

TEST_F(ChangesCommitTest, WholeFilesAndPickedLinesGoIntoOneCommit)
{
    fixture.commit(QStringLiteral("base"),
                   {{QStringLiteral("whole.txt"), "w\n"}, {QStringLiteral("part.c"), "1\n2\n3\n4\n5\n6\n7\n8\n9\n"}});
    fixture.writeFile(QStringLiteral("whole.txt"), "w2\n");
    fixture.writeFile(QStringLiteral("part.c"), "1\nfirst\n2\n3\n4\n5\n6\n7\n8\nsecond\n9\n");
    fixture.writeFile(QStringLiteral("Makefile"), "all:\n");
    makeModel();
    const QString whole = key(QStringLiteral("whole.txt")), part = key(QStringLiteral("part.c")),
                  makefile = key(QStringLiteral("Makefile"));
    ASSERT_TRUE(waitForKeys({makefile, part, whole}));
    // Only this file is touched; the other two keep their state from when they were listed, which
    // is included as a whole.
    pickLines(part, {QStringLiteral("second")});
    setMessage(QStringLiteral("Commit some"), QStringLiteral("With a body"));

    EXPECT_TRUE(run(model->commitCommand().execute()).isNull());
    EXPECT_EQ(committed(QStringLiteral("whole.txt")), QByteArray("w2\n"));
    EXPECT_EQ(committed(QStringLiteral("part.c")), QByteArray("1\n2\n3\n4\n5\n6\n7\n8\nsecond\n9\n"))
        << "only the picked line";
    EXPECT_EQ(committed(QStringLiteral("Makefile")), QByteArray("all:\n"));
    EXPECT_EQ(git({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%B")}),
              QStringLiteral("Commit some\n\nWith a body"));
    EXPECT_EQ(fixture.readFile(QStringLiteral("part.c")), QByteArray("1\nfirst\n2\n3\n4\n5\n6\n7\n8\nsecond\n9\n"))
        << "the work tree is kept";
    EXPECT_EQ(model->commitMessageViewModel()->commitSummary().get(), QString(QLatin1String("")));
    EXPECT_EQ(syncs, 0);

    // The partly committed file stays listed, excluded, with no picked lines.
    refresh();
    ASSERT_TRUE(waitForKeys({part}));
    // The picked line is now part of HEAD, so the selection has nothing left to hold. The state is
    // waited for because it can change after the list does.
    EXPECT_TRUE(waitUntil([&] { return stateOf(part) == VLSelectionStateNone; }));

    // One commit adds to both counts when at least one of its files was only partly included.
    EXPECT_EQ(tracker->usageCounts().count(VLUsageCounts::Commit), 1u);
    EXPECT_EQ(tracker->usageCounts().count(VLUsageCounts::PartialCommit), 1u);
    // Each of the three files counts once, whether it went in whole or by lines.
    const auto extensions = tracker->usageCounts().committedFileCountByExtension();
    EXPECT_EQ(extensions.value(QStringLiteral("txt")), 1u);
    EXPECT_EQ(extensions.value(QStringLiteral("c")), 1u);
    EXPECT_EQ(extensions.value(QString()), 1u) << "a file without an extension counts under the empty one";
}

TEST_F(ChangesCommitTest, AStagedButExcludedFileLeavesTheIndexAndKeepsItsChange)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("a.txt"), "a\n"}, {QStringLiteral("b.txt"), "b\n"}});
    fixture.writeFile(QStringLiteral("a.txt"), "a2\n");
    fixture.writeFile(QStringLiteral("b.txt"), "b2\n");
    // Staged before the model exists. A plain git commit would take this change along, so
    // excluding the file must also take it out of the index.
    fixture.git({QStringLiteral("add"), QStringLiteral("b.txt")});
    makeModel();
    const QString a = key(QStringLiteral("a.txt")), b = key(QStringLiteral("b.txt"));
    ASSERT_TRUE(waitForKeys({a, b}));
    model->setSelected(false, file(b));
    setMessage(QStringLiteral("Only a"));

    EXPECT_TRUE(run(model->commitCommand().execute()).isNull());
    EXPECT_EQ(committed(QStringLiteral("a.txt")), QByteArray("a2\n"));
    EXPECT_EQ(committed(QStringLiteral("b.txt")), QByteArray("b\n"));
    // The index again agrees with HEAD, while the check below shows that the edit survives in the
    // work tree.
    EXPECT_EQ(staged(), QString()) << "b.txt was taken out of the index";
    EXPECT_EQ(fixture.readFile(QStringLiteral("b.txt")), QByteArray("b2\n"));
}

TEST_F(ChangesCommitTest, APartlyIncludedStagedRenameResetsBothPaths)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("old.txt"), "1\n2\n3\n4\n5\n6\n7\n8\n"}});
    // The move stages both halves of the rename, the deletion of old.txt and the new new.txt; the
    // two lines added next are in the work tree only.
    fixture.git({QStringLiteral("mv"), QStringLiteral("old.txt"), QStringLiteral("new.txt")});
    fixture.writeFile(QStringLiteral("new.txt"), "1\n2\n3\n4\n5\n6\n7\n8\nnine\nten\n");
    makeModel();
    // Work tree against HEAD: old.txt deleted, new.txt untracked with the new lines.
    const QString oldKey = key(QStringLiteral("old.txt"), QStringLiteral("new.txt"));
    ASSERT_TRUE(waitForKeys({oldKey}));
    const auto item = file(oldKey)->statusItem();
    ASSERT_TRUE(item.isStaged());
    // Excluded before c.txt exists, so the exclusion has to outlast the refresh, and c.txt then
    // appears as the only included file.
    model->setSelected(false, file(oldKey));
    fixture.writeFile(QStringLiteral("c.txt"), "c\n");
    refresh();
    ASSERT_TRUE(waitForKeys({key(QStringLiteral("c.txt")), oldKey}));
    setMessage(QStringLiteral("Only c"));

    EXPECT_TRUE(run(model->commitCommand().execute()).isNull());
    EXPECT_EQ(git({QStringLiteral("show"), QStringLiteral("--name-status"), QStringLiteral("--format=")}),
              QStringLiteral("A\tc.txt"));
    // If only new.txt were reset, the index would still lack old.txt and the commit would delete
    // that file.
    EXPECT_EQ(staged(), QString()) << "both the old and the new path left the index";
    EXPECT_EQ(committed(QStringLiteral("old.txt")), QByteArray("1\n2\n3\n4\n5\n6\n7\n8\n"));
}

TEST_F(ChangesCommitTest, PickedLinesCommitWithoutAnyCommitYet)
{
    // Without a commit there is no HEAD to compare with, so both lines of the file count as added.
    fixture.writeFile(QStringLiteral("first.txt"), "keep\ndrop\n");
    fixture.writeFile(QStringLiteral("staged.txt"), "s\n");
    fixture.git({QStringLiteral("add"), QStringLiteral("staged.txt")});
    makeModel();
    const QString first = key(QStringLiteral("first.txt")), stagedFile = key(QStringLiteral("staged.txt"));
    ASSERT_TRUE(waitForKeys({first, stagedFile}));
    pickLines(first, {QStringLiteral("keep")});
    // This file is already staged, so it has to leave an index for which no HEAD version exists.
    model->setSelected(false, file(stagedFile));
    setMessage(QStringLiteral("Root"));

    EXPECT_TRUE(run(model->commitCommand().execute()).isNull());
    EXPECT_EQ(committed(QStringLiteral("first.txt")), QByteArray("keep\n"));
    EXPECT_EQ(git({QStringLiteral("ls-tree"), QStringLiteral("--name-only"), QStringLiteral("HEAD")}),
              QStringLiteral("first.txt"))
        << "the excluded new file left the index through the empty tree";
}

TEST_F(ChangesCommitTest, FilesOfASparseCheckoutThatArePresentCommitWholeOrByPickedLines)
{
    fixture.commit(QStringLiteral("base"),
                   {{QStringLiteral("in/a.txt"), "a\n"},
                    {QStringLiteral("out/b.txt"), "1\n2\n3\n"},
                    {QStringLiteral("top.txt"), "top\n"}});
    // Only the folder "in" and the files at the top stay in the sparse checkout, so out/b.txt
    // disappears from the work tree until it is written again below.
    fixture.git({QStringLiteral("sparse-checkout"), QStringLiteral("set"), QStringLiteral("in")});
    // Marked skip-worktree, yet present and changed: git shows both as modified. (The file outside
    // the sparse checkout comes back after the index was last written, which clears the marks of
    // present files.)
    fixture.git({QStringLiteral("update-index"), QStringLiteral("--skip-worktree"), QStringLiteral("top.txt")});
    fixture.writeFile(QStringLiteral("top.txt"), "top changed\n");
    fixture.writeFile(QStringLiteral("out/b.txt"), "1\nnew\n2\n3\nlast\n");
    // Without this option git status may write the refreshed index, which would clear the
    // skip-worktree marks the test depends on.
    ASSERT_EQ(git({QStringLiteral("--no-optional-locks"), QStringLiteral("status"), QStringLiteral("--porcelain")}),
              QStringLiteral(" M out/b.txt\n M top.txt"));
    makeModel();
    const QString b = key(QStringLiteral("out/b.txt")), top = key(QStringLiteral("top.txt"));
    ASSERT_TRUE(waitForKeys({b, top}));
    // The file gains "new" and "last"; only the second is picked, so the patch must fit a file
    // whose index entry is outside the sparse checkout.
    pickLines(b, {QStringLiteral("last")});
    setMessage(QStringLiteral("Outside the sparse checkout"));

    EXPECT_TRUE(run(model->commitCommand().execute()).isNull());
    EXPECT_EQ(committed(QStringLiteral("out/b.txt")), QByteArray("1\n2\n3\nlast\n"));
    EXPECT_EQ(committed(QStringLiteral("top.txt")), QByteArray("top changed\n"));
    EXPECT_EQ(git({QStringLiteral("--no-optional-locks"), QStringLiteral("status"), QStringLiteral("--porcelain")}),
              QStringLiteral(" M out/b.txt"))
        << "the line left out is still a change";
}

TEST_F(ChangesCommitTest, PickedLinesThatAFileNoLongerHasStopTheCommit)
{
    fixture.commit(QStringLiteral("base"),
                   {{QStringLiteral("a.txt"), "1\n2\n3\n"}, {QStringLiteral("b.txt"), "x\ny\n"}});
    fixture.writeFile(QStringLiteral("a.txt"), "1\nother\n2\n3\nlast\n");
    fixture.writeFile(QStringLiteral("b.txt"), "x\nkept\ny\nleft out\n");
    makeModel();
    const QString a = key(QStringLiteral("a.txt")), b = key(QStringLiteral("b.txt"));
    ASSERT_TRUE(waitForKeys({a, b}));
    pickLines(b, {QStringLiteral("kept")});
    setMessage(QStringLiteral("Picked lines"), QStringLiteral("Of two files"));
    const QString head = fixture.head();

    struct Case {
        const char *what;
        QByteArray saved;  // what an editor writes while Commit is pressed
    };
    // The second content gets an explicit length because it contains a zero byte, at which a plain
    // C string would end; that byte makes git treat the file as binary.
    const Case cases[] = {
        {"the picked line is gone", "1\nother\n2\n3\n"},
        {"the file is no longer text", QByteArray("1\n\0\n2\n3\n", 9)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts from the full file again, as the round before has left its own changed
        // content behind.
        fixture.writeFile(QStringLiteral("a.txt"), "1\nother\n2\n3\nlast\n");
        refresh();
        // The whole file until the main thread has the diff with the line, then the line alone.
        model->setSelected(true, file(a));
        // Waits for the line itself and not just for a diff, because the diff of the previous
        // round may still be the current one.
        ASSERT_TRUE(waitUntil([&] {
            const auto lines = file(a)->selectedLines().get();
            return lines && std::any_of(lines->cbegin(), lines->cend(), [](const auto &line) {
                       return line->content() == QStringLiteral("last");
                   });
        }));
        pickLines(a, {QStringLiteral("last")});
        // Taken after the picks and before the simulated save, so any staging by the refused
        // commit shows as a difference.
        const QString indexBefore = indexEntries();

        // The file's new diff arrives while the main thread stands still, as when an editor saves
        // the file just as Commit is pressed: the check of the picks against the new diff, which
        // runs on the main thread, comes after the commit has taken them.
        std::atomic<bool> arrived{false};
        // The flag is atomic because the diff can be delivered on another thread than the one that
        // reads it. A null diff does not count as arrived, but one that is not text does, as
        // hasLine is false for it; the second case needs that.
        rx::ScopedDisposable watch(file(a)->latestDiff().subscribeNext(
            [&arrived](const VLDiffViewModelPtr &diff) { arrived = diff && !hasLine(diff, QStringLiteral("last")); }));
        // The main thread blocks in get() while another thread saves the file and waits. Waiting
        // on the main thread instead could run the check of the picks too early, and the commit
        // would no longer meet outdated ones.
        const bool saved = std::async(std::launch::async, [&] {
                               fixture.writeFile(QStringLiteral("a.txt"), c.saved);
                               announceWorkingDirectoryUpdate(repository);
                               return waitUntil([&arrived] { return arrived.load(); });
                           }).get();
        ASSERT_TRUE(saved) << "the new diff did not arrive";
        // Proves that the setup worked: the new diff exists, but the picks still stand as they
        // were before it.
        ASSERT_EQ(stateOf(a), VLSelectionStateSome);

        const Error error = run(model->commitCommand().execute());
        EXPECT_EQ(error.domain(), VLChangesViewModelErrorDomain) << qrv_description(error).toStdString();
        EXPECT_EQ(error.code(), VLChangesViewModelErrorPickedLinesChanged);
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Picked Lines Changed"));
        EXPECT_EQ(error.localizedRecoverySuggestion(),
                  QStringLiteral("The picked lines of a.txt changed; pick them again."));
        EXPECT_EQ(fixture.head(), head) << "nothing was committed";
        EXPECT_EQ(indexEntries(), indexBefore) << "nothing was staged";
        EXPECT_EQ(model->commitMessageViewModel()->commitSummary().get(), QStringLiteral("Picked lines"))
            << "the message is kept";
        EXPECT_EQ(model->commitMessageViewModel()->commitDescription().get(), QStringLiteral("Of two files"));
        // The refusal concerns a.txt alone, so the one line picked in b.txt must remain picked.
        EXPECT_EQ(stateOf(b), VLSelectionStateSome) << "the other file's picks are kept";
        ASSERT_TRUE(file(b)->selectedLines().get().has_value());
        EXPECT_EQ(file(b)->selectedLines().get()->size(), 1u);
    }
}

TEST_F(ChangesCommitTest, AFailedCommitPutsTheIndexBack)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("a.txt"), "a\n"}, {QStringLiteral("b.txt"), "b\n"}});
    fixture.writeFile(QStringLiteral("a.txt"), "a2\n");
    fixture.writeFile(QStringLiteral("b.txt"), "b2\n");
    fixture.git({QStringLiteral("add"), QStringLiteral("b.txt")});
    // Git calls this hook when the index is already prepared for the commit, and its exit code 1
    // makes git give up. The failure thus comes at a point where b.txt has been taken out and
    // a.txt put in.
    addPreCommitHook("#!/bin/sh\necho refused >&2\nexit 1\n");
    makeModel();
    const QString a = key(QStringLiteral("a.txt")), b = key(QStringLiteral("b.txt"));
    ASSERT_TRUE(waitForKeys({a, b}));
    model->setSelected(false, file(b));
    setMessage(QStringLiteral("Refused"));
    const QString before = indexEntries();

    const Error error = run(model->commitCommand().execute());
    EXPECT_FALSE(error.isNull()) << "the hook refused the commit";
    // Compares mode, blob and path of each entry, so both steps must be undone: a.txt back to its
    // old blob and b.txt back to the staged one.
    EXPECT_EQ(indexEntries(), before) << "what the user had staged is staged again";
    EXPECT_EQ(staged(), QStringLiteral("M\tb.txt"));
    EXPECT_EQ(model->commitMessageViewModel()->commitSummary().get(), QStringLiteral("Refused"))
        << "the message is kept";
}

TEST_F(ChangesCommitTest, APatchThatNoLongerFitsFailsAndPutsTheIndexBack)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("a.txt"), "1\n2\n3\n"}, {QStringLiteral("b.txt"), "b\n"}});
    fixture.writeFile(QStringLiteral("a.txt"), "1\nnew\n2\n3\nlast\n");
    fixture.writeFile(QStringLiteral("b.txt"), "b2\n");
    fixture.git({QStringLiteral("add"), QStringLiteral("b.txt")});
    makeModel();
    const QString a = key(QStringLiteral("a.txt")), b = key(QStringLiteral("b.txt"));
    ASSERT_TRUE(waitForKeys({a, b}));
    // The patch will be built from the diff against the version "1, 2, 3", where "last" follows
    // the third line.
    pickLines(a, {QStringLiteral("last")});
    // Outside the program, a.txt's version in HEAD changes after its diff was read.
    fixture.git({QStringLiteral("add"), QStringLiteral("a.txt")});
    // The path limits this commit to a.txt, so b.txt stays staged and the index still has
    // something to lose.
    fixture.git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("outside"),
                 QStringLiteral("--"), QStringLiteral("a.txt")});
    // HEAD now has five lines in a.txt and the index gets a sixth. The model is not refreshed on
    // purpose, so it goes on with the diff of the three-line version.
    fixture.writeFile(QStringLiteral("a.txt"), "1\nnew\n2\n3\nlast\nmore\n");
    fixture.git({QStringLiteral("add"), QStringLiteral("a.txt")});
    setMessage(QStringLiteral("Stale"));
    const QString before = indexEntries();

    const Error error = run(model->commitCommand().execute());
    EXPECT_EQ(error.domain(), VLRepositoryErrorDomain) << qrv_description(error).toStdString();
    // The error must come from the repository and not from the check of the picks: "last" is still
    // in the file, only the patch has lost its base.
    EXPECT_EQ(error.code(), VLRepositoryErrorPatchDoesNotApply);
    // Resetting a.txt to HEAD would have lost the staged line "more", so an equal listing means
    // the user's staged version is back.
    EXPECT_EQ(indexEntries(), before) << "the reset of a.txt was undone";
}

TEST_F(ChangesCommitTest, CommitAndSyncReadsThePreferenceWhenTheCommitIsDone)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("a.txt"), "a\n"}});
    fixture.writeFile(QStringLiteral("a.txt"), "a2\n");
    makeModel();
    ASSERT_TRUE(waitForKeys({key(QStringLiteral("a.txt"))}));
    setMessage(QStringLiteral("Then sync"));
    // The command is started before the preference is switched on, so a commit that read it at the
    // start would not sync and syncs would stay 0.
    auto execution = model->commitCommand().execute();
    preferences->setCommitAndSync(true);  // switched on while the commit runs
    EXPECT_TRUE(run(execution).isNull());
    EXPECT_EQ(syncs, 1);
}

TEST_F(ChangesCommitTest, AConflictedMergeCommitsOnlyOnceTheMarkersAreGone)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("a.txt"), "one\n"}});
    fixture.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("other")});
    fixture.commit(QStringLiteral("theirs"), {{QStringLiteral("a.txt"), "theirs\n"}});
    fixture.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
    const QString ours = fixture.commit(QStringLiteral("ours"), {{QStringLiteral("a.txt"), "ours\n"}});
    // Both branches replaced the same line, so the merge has to stop with a conflict; if it
    // succeeded, the rest would test nothing.
    ASSERT_FALSE(fixture.git({QStringLiteral("merge"), QStringLiteral("-q"), QStringLiteral("other")}, true).ok());
    makeModel();
    const QString a = key(QStringLiteral("a.txt"));
    ASSERT_TRUE(waitForKeys({a}));
    // The message git prepared fills the fields, without its commented list of conflicts.
    announceHEADUpdate(repository);
    // Git's prepared message is read after the announcement and not at once, so the summary is
    // waited for.
    ASSERT_TRUE(waitUntil([&] { return !model->commitMessageViewModel()->commitSummary().get().isEmpty(); }));
    EXPECT_EQ(model->commitMessageViewModel()->commitSummary().get(), QStringLiteral("Merge branch 'other'"));
    EXPECT_EQ(model->commitMessageViewModel()->commitDescription().get(), QString(QLatin1String("")));

    // Git's markers are still in the file: nothing is committed, and the refusal names the file.
    const Error refused = run(model->commitCommand().execute());
    EXPECT_EQ(refused.domain(), VLChangesViewModelErrorDomain);
    EXPECT_EQ(refused.code(), VLChangesViewModelErrorUnresolvedConflicts);
    EXPECT_EQ(refused.localizedDescription(), QStringLiteral("Unresolved Conflicts"));
    // The list of files comes last, each path on a line of its own, so with one conflicted file
    // the text ends in a line break and its path.
    EXPECT_TRUE(refused.localizedRecoverySuggestion().endsWith(QStringLiteral("\na.txt")))
        << refused.localizedRecoverySuggestion().toStdString();
    EXPECT_EQ(git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}), ours);
    // This listing shows only unmerged entries; an empty one would mean that the refused commit
    // had already staged the file and so marked it as resolved.
    EXPECT_FALSE(git({QStringLiteral("ls-files"), QStringLiteral("-u")}).isEmpty()) << "still in conflict";
    EXPECT_EQ(model->commitMessageViewModel()->commitSummary().get(), QStringLiteral("Merge branch 'other'"));

    // Resolved by hand: the merge commits as it would have, with the prepared summary alone.
    fixture.writeFile(QStringLiteral("a.txt"), "ours and theirs\n");
    // No git add is run after the edit: the commit itself has to stage the file and thereby end
    // the conflict.
    refresh();
    EXPECT_TRUE(run(model->commitCommand().execute()).isNull());
    // The format prints the parent hashes with a space between them, so two parts mean two
    // parents.
    EXPECT_EQ(git({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%P")}).split(u' ').size(), 2)
        << "a merge commit";
    EXPECT_EQ(git({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%B")}),
              QStringLiteral("Merge branch 'other'"));
    EXPECT_EQ(committed(QStringLiteral("a.txt")), QByteArray("ours and theirs\n"));
}
