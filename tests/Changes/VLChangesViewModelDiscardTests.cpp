/*
 * Runs the discard, restore and undo commands against a real git repository and checks both the
 * files on disk and what git itself reports. A test commits a base, edits files, makes the model
 * and waits for the expected keys; only then can it turn keys into status items and pass them to
 * the discard command. The resulting backup shows in two places that the tests compare: the
 * model's offer to restore and the git reference that keeps the commit alive. The offer's end is
 * mostly awaited with waitUntil, since it follows notices the model handles in its own time.
 */
#include "ChangesModelTestSupport.h"

#include "LocalWritesTestSupport.h"

#include <QFile>

namespace {

class ChangesDiscardTest : public ChangesModelTest {
protected:
    // The discard copies files to the Trash: the test's own.
    ScopedHomeFolders home{temp};

    // Every key must be in the model's current list, because the file found for it is dereferenced
    // unchecked; call waitForKeys first. The items keep the order of the keys, which the backup's
    // message repeats.
    std::vector<VLGitStatusItem> items(const QStringList &keys) const
    {
        std::vector<VLGitStatusItem> found;
        for (const QString &fileKey : keys)
            found.push_back(file(fileKey)->statusItem());
        return found;
    }
    // The SHA the backup reference points to, or an empty text when there is no such reference:
    // rev-parse then fails, and -q keeps it from printing an error.
    QString backupReference() const
    {
        return fixture
            .git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                  VLDiscardedChangesReferenceName},
                 true)
            .text();
    }
    // Discards the files; the restore offer is set when this returns.
    void discard(const QStringList &keys)
    {
        // A null error means the command ended without failing. EXPECT lets the test go on, so
        // callers that need the backup assert offered() themselves.
        EXPECT_TRUE(run(model->discardChangesCommand().execute(items(keys))).isNull());
    }
    bool offered() const { return model->discardedChangesCommit().get().has_value(); }
};

}  // namespace

TEST_F(ChangesDiscardTest, TheBackupHoldsTheFilesAndIsKeptFromGarbageCollection)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("a.txt"), "a\n"}, {QStringLiteral("b.txt"), "b\n"}});
    fixture.writeFile(QStringLiteral("b.txt"), "b2\n");
    fixture.writeFile(QStringLiteral("a.txt"), "a2\n");
    makeModel();
    const QString a = key(QStringLiteral("a.txt")), b = key(QStringLiteral("b.txt"));
    ASSERT_TRUE(waitForKeys({a, b}));

    // Passed as b, a although the list is sorted a, b: the message below must name b.txt first, so
    // it follows the order of the items given.
    discard({b, a});
    ASSERT_TRUE(offered());
    const QString SHA = model->discardedChangesCommit().get()->SHA();
    EXPECT_EQ(git({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%B"), SHA}),
              QStringLiteral("Vantrel Desktop: saving changes before discarding\n\nAffected files:\n\tb.txt\n\ta.txt"));
    // The caret names the commit's first parent. The backup sits on top of HEAD while HEAD itself
    // has not moved.
    EXPECT_EQ(git({QStringLiteral("rev-parse"), SHA + QStringLiteral("^")}), fixture.head()) << "its parent is HEAD";
    EXPECT_EQ(fixture.git({QStringLiteral("cat-file"), QStringLiteral("blob"), SHA + QStringLiteral(":b.txt")}).output,
              QByteArray("b2\n"));
    EXPECT_EQ(fixture.readFile(QStringLiteral("a.txt")), QByteArray("a\n")) << "the change is discarded";
    // The offer and the reference must name the same commit, or the restore would rely on a commit
    // that nothing protects.
    EXPECT_EQ(backupReference(), SHA);
    EXPECT_EQ(git({QStringLiteral("branch"), QStringLiteral("--all"), QStringLiteral("--format=%(refname)")}),
              QStringLiteral("refs/heads/main"))
        << "the backup is no branch";

    // Reflog entries also keep commits alive. With them expired, a commit that survives the
    // collection below must be held by a reference.
    fixture.git(
        {QStringLiteral("reflog"), QStringLiteral("expire"), QStringLiteral("--expire=now"), QStringLiteral("--all")});
    // Without --prune=now git spares recent unreachable objects, and the new backup would survive
    // even without its reference.
    fixture.git({QStringLiteral("gc"), QStringLiteral("--prune=now"), QStringLiteral("-q")});
    EXPECT_TRUE(fixture.git({QStringLiteral("cat-file"), QStringLiteral("-e"), SHA}, true).ok())
        << "garbage collection kept the backup";
    // Two files were discarded, yet the count is 1: it goes up per discard, not per file.
    EXPECT_EQ(tracker->usageCounts().count(VLUsageCounts::DiscardChange), 1u);

    // Restoring brings the changes back and ends the offer, which drops the reference.
    EXPECT_TRUE(run(model->restoreChangesCommand().execute()).isNull());
    EXPECT_EQ(fixture.readFile(QStringLiteral("a.txt")), QByteArray("a2\n"));
    EXPECT_FALSE(offered());
    EXPECT_TRUE(waitUntil([&] { return !model->restoreChangesCommand().isEnabled(); })) << "a restore is offered once";
    // Polled, because the reference may still be there for a moment after the offer has ended.
    EXPECT_TRUE(waitUntil([&] { return backupReference().isEmpty(); }));
}

TEST_F(ChangesDiscardTest, TheOfferOutlivesTheDiscardsOwnRefreshAndEndsWithTheNextChange)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("a.txt"), "a\n"}, {QStringLiteral("b.txt"), "b\n"}});
    fixture.writeFile(QStringLiteral("a.txt"), "a2\n");
    fixture.writeFile(QStringLiteral("b.txt"), "b2\n");
    makeModel();
    const QString a = key(QStringLiteral("a.txt")), b = key(QStringLiteral("b.txt"));
    ASSERT_TRUE(waitForKeys({a, b}));

    discard({a});
    ASSERT_TRUE(waitForKeys({b})) << "the discard's own refresh";
    EXPECT_TRUE(offered());
    // Snapshots are compared by identity: a refresh that finds the same files still publishes a
    // new object, which is the only sign here that it has finished.
    auto shown = model->snapshot().get();
    becameActive.sendNext(rx::Unit{});  // a list equal to the last one
    ASSERT_TRUE(waitUntil([&] { return model->snapshot().get() != shown; }));
    EXPECT_TRUE(offered());
    // A working-directory update: the next change the program notices.
    announceWorkingDirectoryUpdate(repository);
    EXPECT_TRUE(waitUntil([&] { return !offered(); }));

    // A list that differs (the application became active after an edit outside) ends it too.
    discard({b});
    ASSERT_TRUE(waitForKeys({}));
    EXPECT_TRUE(offered());
    shown = model->snapshot().get();
    becameActive.sendNext(rx::Unit{});
    ASSERT_TRUE(waitUntil([&] { return model->snapshot().get() != shown; }));
    // This refresh without a difference comes first so that the end of the offer further down can
    // be put down to c.txt, not to the application becoming active.
    EXPECT_TRUE(offered()) << "the same list again";
    fixture.writeFile(QStringLiteral("c.txt"), "c\n");
    becameActive.sendNext(rx::Unit{});
    ASSERT_TRUE(waitForKeys({key(QStringLiteral("c.txt"))}));
    EXPECT_TRUE(waitUntil([&] { return !offered(); }));

    // A HEAD move and a branch switch end it as well.
    discard({key(QStringLiteral("c.txt"))});
    // c.txt was never committed, so discarding it removes the file and leaves nothing to list.
    ASSERT_TRUE(waitForKeys({}));
    ASSERT_TRUE(offered());
    // HEAD has not really moved; the notice alone is enough to end the offer.
    announceHEADUpdate(repository);
    EXPECT_TRUE(waitUntil([&] { return !offered(); }));
}

TEST_F(ChangesDiscardTest, ARestoreThatConflictsFailsAndTheOfferStays)
{
    fixture.commit(QStringLiteral("base"), {{QStringLiteral("a.txt"), "a\n"}});
    fixture.writeFile(QStringLiteral("a.txt"), "a2\n");
    makeModel();
    const QString a = key(QStringLiteral("a.txt"));
    ASSERT_TRUE(waitForKeys({a}));
    discard({a});
    ASSERT_TRUE(waitForKeys({}));
    ASSERT_TRUE(offered());
    // Edited outside since: the program has not noticed yet.
    fixture.writeFile(QStringLiteral("a.txt"), "edited\n");

    // The backup turns "a" into "a2", but the file now holds "edited", so there is no matching
    // line to change.
    const Error error = run(model->restoreChangesCommand().execute());
    // The outer error carries the text for the user; git's own reason is kept one level down, in
    // underlyingError().
    EXPECT_EQ(error.domain(), VLChangesViewModelErrorDomain);
    EXPECT_EQ(error.code(), 0);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Failed to Restore Changes"));
    EXPECT_EQ(error.underlyingError().code(), VLRepositoryErrorPatchDoesNotApply);
    EXPECT_TRUE(offered()) << "the restore can be tried again";
    // A failed restore must leave the outside edit untouched.
    EXPECT_EQ(fixture.readFile(QStringLiteral("a.txt")), QByteArray("edited\n"));
}

TEST_F(ChangesDiscardTest, UndoTakesBackTheLastCommitAndFillsEmptyFields)
{
    fixture.commit(QStringLiteral("Root commit\n\nRoot body"), {{QStringLiteral("a.txt"), "a\n"}});
    makeModel();
    EXPECT_FALSE(model->undoCommitCommand().isEnabled()) << "no local commits";
    // The command is enabled by the list sent here, not by the repository's log: the root commit
    // already existed while the command was still disabled.
    localCommits.sendNext({opaqueCommit(1)});
    ASSERT_TRUE(waitUntil([&] { return model->undoCommitCommand().isEnabled(); }));

    std::optional<VLUndoneCommitMessage> undone;
    auto execution = model->undoCommitCommand().execute();
    // run() hands back only the error, so the message is collected by a subscription of its own.
    execution.subscribeNext([&](const VLUndoneCommitMessage &message) { undone = message; });
    EXPECT_TRUE(run(execution).isNull());
    ASSERT_TRUE(undone.has_value());
    EXPECT_EQ(undone->first, QStringLiteral("Root commit"));
    // Trimmed so that a line break left at the end of the body does not matter.
    EXPECT_EQ(undone->second.trimmed(), QStringLiteral("Root body"));
    EXPECT_EQ(model->commitMessageViewModel()->commitSummary().get(), QStringLiteral("Root commit"));
    // A root commit has no parent to move the branch back to. Once it is undone HEAD names a
    // branch without commits, and rev-parse fails.
    EXPECT_FALSE(fixture
                     .git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                           QStringLiteral("HEAD")},
                          true)
                     .ok())
        << "the root commit's branch is gone";
    EXPECT_EQ(git({QStringLiteral("status"), QStringLiteral("--porcelain")}), QStringLiteral("?? a.txt"))
        << "its file stays, untracked";
}
