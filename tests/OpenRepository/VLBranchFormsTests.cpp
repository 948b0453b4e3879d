// The branch forms (create, rename, merge sheet, copy from a fork) over the open repository's
// branch state, and the rename and update actions of the open repository, on real repositories
// with a bare remote.
#include "Branches/VLBranchRenamingViewModel.h"
#include "Branches/VLBranchViewModel.h"
#include "Branches/VLBranchesListViewModel.h"
#include "Branches/VLCopyBranchFromForkViewModel.h"
#include "Branches/VLCreateBranchViewModel.h"
#include "Branches/VLMergeSheetViewModel.h"
#include "OpenRepository/VLExistingRepositoryViewModel.h"

#include "APIServer.h"
#include "GitFixture.h"
#include "OpenRepositoryTestSupport.h"
#include "QRVErrorExtensions.h"
#include "SignalRecorder.h"
#include "Waiting.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Lets the tests write git arguments as plain literals; arguments worked out at run time need a
// QStringList of their own.
QStringList git(std::initializer_list<const char *> arguments)
{
    QStringList list;
    for (const char *argument : arguments)
        list << QString::fromUtf8(argument);
    return list;
}

class BranchFormsTest : public OpenRepositoryTest {
protected:
    void SetUp() override
    {
        OpenRepositoryTest::SetUp();
        makeRepositories();
        // The engine's git commits here (merges) under this identity.
        work.git(git({"config", "user.name", "Vantrel Tests"}));
        work.git(git({"config", "user.email", "tests@vantrel.invalid"}));
    }

    // Opens the work repository and waits until its branch list and current branch are read.
    void open()
    {
        // Changes made to the clone before this call are there when the view model is created. A
        // second call replaces the fixture's view model with another one over the same repository
        // object.
        makeViewModel();
        ASSERT_TRUE(waitUntil([this] { return !viewModel->branches().get().empty(); }));
    }

    // Subscribes to the signal and waits until it has ended, then returns a copy of what was
    // recorded. An error also ends a signal and does not fail the test here, so callers check the
    // errors themselves. Running out of time is a test failure, but the values that came so far
    // are still returned.
    template <class T>
    SignalRecorder<T> run(const rx::Signal<T> &signal, double timeout = 30)
    {
        auto recorder = std::make_shared<SignalRecorder<T>>();
        recorder->subscribeTo(signal);
        EXPECT_TRUE(waitUntil([recorder] { return recorder->ended(); }, timeout));
        return *recorder;
    }

    // Needs open() first, since the form takes its branches and current branch from the view
    // model. It returns once the form is enabled, so a test can type at once.
    VLCreateBranchViewModelPtr createModel()
    {
        auto model = VLCreateBranchViewModel::create(repository, viewModel->branches().values(),
                                                     viewModel->currentBranchSignal());
        model->setActive(true);
        EXPECT_TRUE(waitUntil([model] { return model->isEnabled(); }));
        return model;
    }

    // Types the name and waits until the model has worked it out.
    static void type(const VLCreateBranchViewModelPtr &model, const QString &name)
    {
        model->proposedBranchName().set(name);
        // Comparing with the engine's own sanitizer avoids repeating its rules here. When the name
        // sanitizes to what the model already holds, this passes at once, and the pause below is
        // what gives the model its time.
        EXPECT_TRUE(waitUntil([model, name] {
            return model->sanitizedBranchName().get() == VLRepository::sanitizedBranchNameForName(name);
        }));
        // The message follows the sanitized name on the same turn.
        waitUntil([] { return false; }, 0.05);
    }
};

// ---- The branch chooser's sections

// The names a chooser shows, section by section ("Default: main").
QStringList chooserSections(const VLBranchSections &sections)
{
    // Sections are listed in this fixed order, whatever order the container keeps its keys in.
    const std::pair<QString, const char *> titles[] = {{VLBranchesViewModelDefaultBranch, "Default"},
                                                       {VLBranchesViewModelRecentBranches, "Recent"},
                                                       {VLBranchesViewModelOtherBranches, "Other"}};
    QStringList shown;
    for (const auto &[key, title] : titles) {
        // A missing section is left out, while one that is present but empty would show as its
        // title with no names. The two can be told apart in a failed comparison.
        if (!sections.contains(key))
            continue;
        QStringList names;
        for (const VLBranchListItemPtr &row : sections.value(key)) {
            // A row that is not a branch shows as "?", so an unexpected kind of row fails the
            // comparison instead of dereferencing null.
            const auto branch = std::dynamic_pointer_cast<VLBranchViewModel>(row);
            names << (branch ? branch->name() : QStringLiteral("?"));
        }
        shown << QStringLiteral("%1: %2").arg(QString::fromUtf8(title), names.join(QStringLiteral(", ")));
    }
    return shown;
}

TEST_F(BranchFormsTest, TheChooserOfACloneShowsItsSectionsWithoutTheRemoteHEAD)
{
    // The remote has main and feature/new-parser; feature/new-parser was checked out before main.
    work.git(git({"checkout", "-q", "-b", "feature/new-parser"}));
    work.commit(QStringLiteral("Parser"), {{QStringLiteral("parser.c"), "int parse(void);\n"}});
    work.git(git({"push", "-q", "-u", "origin", "feature/new-parser"}));
    work.git(git({"checkout", "-q", "main"}));
    open();
    const VLBranchesListViewModelPtr chooser = VLBranchesListViewModel::create(
        repository, viewModel->branches().values(), viewModel->currentBranchSignal(), usageTracker);
    chooser->setActive(true);

    const QStringList expected{QStringLiteral("Default: main"),
                               QStringLiteral("Recent: feature/new-parser, origin/feature/new-parser"),
                               QStringLiteral("Other: origin/main")};
    // Waits for the whole expected list, because the sections may be filled in over several turns;
    // on failure the last state is printed.
    EXPECT_TRUE(waitUntil([&] { return chooserSections(chooser->viewModelsBySection().get()) == expected; }))
        << "shown: " << chooserSections(chooser->viewModelsBySection().get()).join(QStringLiteral(" | ")).toStdString();
    chooser->setActive(false);
}

// ---- Create

struct NameCase {
    const char *typed;
    int code;  // the message's code: -1 none, 0 the warning, 271, 272
    // Compared only when the code is not negative.
    const char *description;
    // Whether the create command can run. A disabled command does not imply a message: the empty
    // name has none.
    bool enabled;
};

// clang-format off
const NameCase nameCases[] = {
    {"my feature", 0, "Will be created as my-feature", true},
    {"fresh", -1, "", true},
    {"MAIN", 271, "A branch named MAIN exists.", false},
    {"Feature", 271, "A branch named Feature exists.", false},
    {"feature/x", 272, "A branch named feature exists.", false},
    {"", -1, "", false},
    {"   ", -1, "", false},  // blanks alone name no branch
};
// clang-format on

TEST_F(BranchFormsTest, CreateFormTellsWhatHappensToTheName)
{
    // This one branch causes both refusals of the table below: "Feature" differs from it in case
    // alone, and "feature/x" would need feature to be a directory of refs while it is already a
    // ref.
    work.git(git({"branch", "feature"}));
    open();
    const auto model = createModel();
    for (const NameCase &entry : nameCases) {
        SCOPED_TRACE(entry.typed);
        type(model, QString::fromUtf8(entry.typed));
        const Error error = model->branchNameError().get();
        // For a negative code there must be no error object at all, not merely one without text.
        if (entry.code < 0) {
            EXPECT_TRUE(error.isNull()) << qrv_description(error).toStdString();
        } else {
            EXPECT_EQ(error.code(), entry.code);
            EXPECT_EQ(error.userInfo().value(ErrorLocalizedDescriptionKey).toString(),
                      QString::fromUtf8(entry.description));
            // A warning has level -1 and leaves the command enabled; a refusal has level 1 and
            // disables it.
            EXPECT_EQ(qrv_problemLevel(error), entry.code == 0 ? -1 : 1);
        }
        EXPECT_EQ(model->createBranchCommand().isEnabled(), entry.enabled);
    }
}

TEST_F(BranchFormsTest, CreatingMakesTheSanitizedBranchAndChecksItOutWithTheChanges)
{
    // An uncommitted change to a tracked file, made before the form opens; whether it follows to
    // the new branch is what the test reads back at the end.
    work.writeFile(QStringLiteral("README"), "changed\n");
    open();
    const auto model = createModel();
    EXPECT_EQ(model->currentBranchName().get(), QStringLiteral("main"));
    type(model, QStringLiteral("my feature"));
    const auto created = run(model->createBranchCommand().execute());
    ASSERT_TRUE(created.errors.empty()) << qrv_description(created.errors.front()).toStdString();
    // The command reports the name the branch really got, not the one that was typed.
    EXPECT_EQ(created.values, std::vector<QString>{QStringLiteral("my-feature")});
    EXPECT_EQ(work.currentBranch(), QStringLiteral("my-feature"));
    // Started from the checked-out branch: the changes came along.
    EXPECT_EQ(work.readFile(QStringLiteral("README")), QByteArray("changed\n"));
    // One creation per popover.
    EXPECT_TRUE(waitUntil([model] { return !model->isEnabled(); }));
    EXPECT_FALSE(model->createBranchCommand().isEnabled());
}

TEST_F(BranchFormsTest, CreatingFromAnotherBranchLeavesTheChangesBehind)
{
    // base points at the same commit as main. README can therefore read "hello" at the end only
    // because the change was put away, not because the branches differ.
    work.git(git({"branch", "base"}));
    work.writeFile(QStringLiteral("README"), "changed\n");
    open();
    const auto model = createModel();
    ASSERT_TRUE(model->branchTitles().get().contains(QStringLiteral("base")));
    // Without this choice the form starts from the checked-out branch, as in the test before, and
    // the change would come along.
    model->selectedBranchName().set(QStringLiteral("base"));
    type(model, QStringLiteral("from-base"));
    const auto created = run(model->createBranchCommand().execute());
    ASSERT_TRUE(created.errors.empty()) << qrv_description(created.errors.front()).toStdString();
    EXPECT_EQ(work.currentBranch(), QStringLiteral("from-base"));
    // The changes stay stashed for main, the branch they were made on.
    EXPECT_EQ(work.readFile(QStringLiteral("README")), QByteArray("hello\n"));
}

TEST_F(BranchFormsTest, OnADetachedHEADTheNewBranchStartsAtHEADWithTheChanges)
{
    work.git(git({"checkout", "-q", "--detach"}));
    work.writeFile(QStringLiteral("README"), "changed\n");
    open();
    const auto model = createModel();
    ASSERT_FALSE(model->branchTitles().get().isEmpty());
    // With no branch checked out, HEAD takes the first place in the from-list and serves as the
    // current branch's name.
    EXPECT_EQ(model->branchTitles().get().front(), QStringLiteral("HEAD"));
    EXPECT_EQ(model->currentBranchName().get(), QStringLiteral("HEAD"));
    type(model, QStringLiteral("rescued"));
    // Read before the creation, to show that the new branch sits on the very commit that was
    // detached.
    const QString head = work.head();
    const auto created = run(model->createBranchCommand().execute());
    ASSERT_TRUE(created.errors.empty()) << qrv_description(created.errors.front()).toStdString();
    EXPECT_EQ(work.currentBranch(), QStringLiteral("rescued"));
    EXPECT_EQ(work.head(), head);
    EXPECT_EQ(work.readFile(QStringLiteral("README")), QByteArray("changed\n"));
}

// A clone has origin/HEAD: the from-list offers the branches the chooser lists, and "HEAD" only for
// a detached HEAD, once.
TEST_F(BranchFormsTest, TheFromListOffersTheChoosersBranchesAndHEADOnlyWhenDetached)
{
    // The clone must really have origin/HEAD; without it the lists below would lack a second HEAD
    // for no good reason and the test would prove nothing.
    ASSERT_TRUE(work.git(git({"rev-parse", "--verify", "-q", "refs/remotes/origin/HEAD"}), true).ok());
    work.git(git({"branch", "topic"}));
    const struct {
        const char *name;
        bool detached;
        QStringList titles;
    } cases[] = {
        {"on main", false, {QStringLiteral("main"), QStringLiteral("topic")}},
        {"detached", true, {QStringLiteral("HEAD"), QStringLiteral("main"), QStringLiteral("topic")}},
    };
    // The order matters: the second case detaches HEAD in the same clone, and nothing checks main
    // out again. Each round opens a fresh view model and form.
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        if (entry.detached)
            work.git(git({"checkout", "-q", "--detach"}));
        open();
        const auto model = createModel();
        EXPECT_EQ(model->branchTitles().get(), entry.titles)
            << "offered: " << model->branchTitles().get().join(QStringLiteral(", ")).toStdString();
        // The first title is also the name of the current branch in both cases: main, then HEAD.
        EXPECT_EQ(model->currentBranchName().get(), entry.titles.front());
    }
}

TEST_F(BranchFormsTest, InARepositoryWithoutCommitsTheUnbornBranchIsRenamed)
{
    const GitFixture empty = GitFixture::init(temp.filePath(QStringLiteral("empty")));
    work = empty;
    repository = VLRepository::create(QUrl::fromLocalFile(empty.path()));
    // Created directly rather than through open(), which waits for a list of branches that is not
    // empty; a repository without commits has no branch to list.
    viewModel = VLExistingRepositoryViewModel::create(repository, usageTracker, stateManager, environment());
    ASSERT_TRUE(waitUntil([this] { return viewModel->isEmpty(); }));
    // The form gets a single empty list of branches, and the current branch from the view model as
    // usual.
    auto model = VLCreateBranchViewModel::create(repository, rx::Signal<std::vector<VLGitBranch>>::just({}),
                                                 viewModel->currentBranchSignal());
    ASSERT_TRUE(waitUntil([model] { return model->isEnabled(); }));
    type(model, QStringLiteral("trunk"));
    const auto created = run(model->createBranchCommand().execute());
    ASSERT_TRUE(created.errors.empty()) << qrv_description(created.errors.front()).toStdString();
    EXPECT_EQ(created.values, std::vector<QString>{QStringLiteral("trunk")});
    // symbolic-ref reads the name HEAD points to and needs no commit, so it works for an unborn
    // branch.
    EXPECT_EQ(empty.git(git({"symbolic-ref", "--short", "HEAD"})).text(), QStringLiteral("trunk"));
}

TEST_F(BranchFormsTest, AFailedCreationLeavesTheFormUsable)
{
    open();
    const auto model = createModel();
    type(model, QStringLiteral("late"));
    // Made behind the form's back: the engine refuses the name the form still thought free.
    work.git(git({"branch", "late"}));
    const auto created = run(model->createBranchCommand().execute());
    // The refusal arrives as an error of the command, and the checked-out branch does not change.
    ASSERT_EQ(created.errors.size(), 1u);
    EXPECT_EQ(work.currentBranch(), QStringLiteral("main"));
    EXPECT_TRUE(waitUntil([model] { return model->isEnabled(); }));
    // Unlike a successful creation, which ends the form's use, a failed one lets another name be
    // typed and accepted.
    type(model, QStringLiteral("later"));
    EXPECT_TRUE(waitUntil([model] { return model->createBranchCommand().isEnabled(); }));
}

// ---- Rename

TEST_F(BranchFormsTest, RenameFormWarnsAndRefusesTakenNames)
{
    work.git(git({"checkout", "-q", "-b", "topic"}));
    open();
    const auto model =
        VLBranchRenamingViewModel::create(repository, viewModel->branches().values(), viewModel->currentBranchSignal());
    // The title names the branch to rename, so waiting for it makes sure the form knows its
    // current branch before the first name is typed.
    ASSERT_TRUE(waitUntil([model] { return model->renameButtonTitle().get() == QStringLiteral("Rename topic"); }));
    struct Case {
        const char *typed;
        const char *description;  // "" for none
        bool canRename;
    };
    // clang-format off
    const Case cases[] = {
        {"topic", "A branch named topic exists.", false},
        {"Main", "A branch named Main exists.", false},
        {"main/sub", "A branch named main exists.", false},
        {"new name", "Will be renamed as new-name", true},
        {"-lead", "Will be renamed as _lead", true},
        {"subject", "", true},
        {"", "", false},
        {"  ", "", false},  // blanks alone name no branch
    };
    // clang-format on
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.typed);
        const QString typed = QString::fromUtf8(entry.typed);
        // The table covers the branch's own name, which counts as taken, another branch's name in
        // a different case, a name below an existing branch, names that are changed, one that is
        // free, and blanks.
        model->proposedName().set(typed);
        ASSERT_TRUE(
            waitUntil([&] { return model->sanitizedName().get() == VLRepository::sanitizedBranchNameForName(typed); }));
        // The condition is never true, so this is a plain pause of 50 ms that lets the message
        // catch up with the sanitized name.
        waitUntil([] { return false; }, 0.05);
        // With no error the user info has no description and the text is empty, which is how "" in
        // the table comes to mean no message.
        EXPECT_EQ(model->branchNameError().get().userInfo().value(ErrorLocalizedDescriptionKey).toString(),
                  QString::fromUtf8(entry.description));
        EXPECT_EQ(model->canRename().get(), entry.canRename);
    }
}

TEST_F(BranchFormsTest, RenamingKeepsTheChangesAndStaysOnTheBranch)
{
    work.git(git({"checkout", "-q", "-b", "topic"}));
    work.writeFile(QStringLiteral("README"), "dirty\n");
    // One change to a tracked file and one untracked file: a rename must leave both alone.
    work.writeFile(QStringLiteral("new.txt"), "untracked\n");
    open();
    ASSERT_TRUE(waitUntil([this] { return viewModel->currentBranchName().get() == QStringLiteral("topic"); }));
    const auto renamed = run(viewModel->renameBranch(viewModel->currentBranch().get(), QStringLiteral("subject")));
    ASSERT_TRUE(renamed.errors.empty()) << qrv_description(renamed.errors.front()).toStdString();
    EXPECT_EQ(work.currentBranch(), QStringLiteral("subject"));
    EXPECT_EQ(work.readFile(QStringLiteral("README")), QByteArray("dirty\n"));
    EXPECT_EQ(work.readFile(QStringLiteral("new.txt")), QByteArray("untracked\n"));
    // rev-parse --verify fails for a ref that does not exist, so this tells that the old name is
    // gone and the branch was not copied.
    EXPECT_FALSE(work.git(git({"rev-parse", "--verify", "-q", "refs/heads/topic"}), true).ok());
}

TEST_F(BranchFormsTest, RenamingTakesTheBranchOfWhenTheSheetOpened)
{
    work.git(git({"checkout", "-q", "-b", "topic"}));
    open();
    ASSERT_TRUE(waitUntil([this] { return viewModel->currentBranchName().get() == QStringLiteral("topic"); }));
    // A copy of the branch as it was when chosen; the checkout below does not alter it.
    const std::optional<VLGitBranch> chosen = viewModel->currentBranch().get();
    // Another branch is checked out while the sheet is up.
    work.git(git({"checkout", "-q", "main"}));
    const auto renamed = run(viewModel->renameBranch(chosen, QStringLiteral("subject")));
    ASSERT_TRUE(renamed.errors.empty()) << qrv_description(renamed.errors.front()).toStdString();
    // main is still checked out and still exists, so the rename went to topic and not to whichever
    // branch was current when it ran.
    EXPECT_EQ(work.currentBranch(), QStringLiteral("main"));
    EXPECT_TRUE(work.git(git({"rev-parse", "--verify", "-q", "refs/heads/subject"}), true).ok());
    EXPECT_TRUE(work.git(git({"rev-parse", "--verify", "-q", "refs/heads/main"}), true).ok());
}

TEST_F(BranchFormsTest, RenameAndUpdateAreRefusedWithoutABranch)
{
    work.git(git({"checkout", "-q", "--detach"}));
    open();
    ASSERT_TRUE(waitUntil([this] { return viewModel->detachedHEAD().get(); }));
    // Kept for two uses: to detach at the same commit again further down, and to show that the
    // refused update did not move HEAD.
    const QString head = work.head();

    // On a detached HEAD there is no branch to hand over, and the request ends in an error. The
    // update and the deletion below are refused the same way, each with a title of its own.
    const auto renamed = run(viewModel->renameBranch(viewModel->currentBranch().get(), QStringLiteral("x")));
    ASSERT_EQ(renamed.errors.size(), 1u);
    EXPECT_EQ(renamed.errors[0].userInfo().value(ErrorLocalizedDescriptionKey).toString(),
              QStringLiteral("Cannot Rename Branch"));

    // The default branch gains a commit that an update would bring in.
    work.git(git({"checkout", "-q", "main"}));
    work.commit(QStringLiteral("Ahead"), {{QStringLiteral("b.txt"), "b\n"}});
    work.git({QStringLiteral("checkout"), QStringLiteral("-q"), head});
    ASSERT_TRUE(waitUntil([this] { return viewModel->detachedHEAD().get(); }));
    // The command is enabled even without a branch; the refusal comes when it is run.
    ASSERT_TRUE(waitUntil([this] { return viewModel->mergeFromDefaultBranchCommand().isEnabled(); }));
    const auto updated = run(viewModel->mergeFromDefaultBranchCommand().execute());
    ASSERT_EQ(updated.errors.size(), 1u);
    EXPECT_EQ(updated.errors[0].userInfo().value(ErrorLocalizedDescriptionKey).toString(),
              QStringLiteral("Cannot Merge"));
    // main is one commit ahead here, so an update that went through would have changed HEAD.
    EXPECT_EQ(work.head(), head);

    const auto deleted = run(viewModel->deleteCurrentBranch().execute());
    ASSERT_EQ(deleted.errors.size(), 1u);
    EXPECT_EQ(deleted.errors[0].userInfo().value(ErrorLocalizedDescriptionKey).toString(),
              QStringLiteral("Cannot Delete Branch"));
}

TEST_F(BranchFormsTest, RenamingRefusesANameGitRefusesBeforeGitRuns)
{
    work.git(git({"checkout", "-q", "-b", "topic"}));
    open();
    ASSERT_TRUE(waitUntil([this] { return viewModel->currentBranchName().get() == QStringLiteral("topic"); }));
    // "--force" would read as an option on a command line, ".." may not occur in a ref name, and
    // the empty string is no name. Each must give exactly one error and leave topic checked out.
    for (const char *name : {"--force", "a..b", ""}) {
        SCOPED_TRACE(name);
        const auto renamed = run(viewModel->renameBranch(viewModel->currentBranch().get(), QString::fromUtf8(name)));
        EXPECT_EQ(renamed.errors.size(), 1u);
        EXPECT_EQ(work.currentBranch(), QStringLiteral("topic"));
    }
}

// ---- Merge sheet

TEST_F(BranchFormsTest, MergeSheetCountsTheCommitsToMerge)
{
    // topic starts at the tip of main, so the sheet first has nothing to merge and says that no
    // commits differ.
    work.git(git({"checkout", "-q", "-b", "topic"}));
    open();
    const auto model = VLMergeSheetViewModel::create(repository, viewModel->currentBranchSignal());
    ASSERT_TRUE(waitUntil([model] { return model->mergeButtonTitle().get() == QStringLiteral("Merge into topic"); }));
    // main is the source before anything has been chosen.
    EXPECT_EQ(model->sourceBranch().get()->shortName(), QStringLiteral("main"));
    EXPECT_TRUE(waitUntil([model] { return model->detailText().get() == QStringLiteral("no commits differ"); }));

    struct Case {
        int commitsOnMain;
        const char *detail;
    };
    // topic never merges main in, so the commits add up over the rounds: 1 after the first, then 1
    // + 2 = 3. The two rows also cover the singular and the plural wording.
    const Case cases[] = {{1, "1 commit will be merged into topic"}, {2, "3 commits will be merged into topic"}};
    for (const Case &entry : cases) {
        work.git(git({"checkout", "-q", "main"}));
        for (int index = 0; index < entry.commitsOnMain; ++index)
            work.commit(QStringLiteral("On main"), {{QStringLiteral("m%1.txt").arg(index), "m\n"}});
        work.git(git({"checkout", "-q", "topic"}));
        // The count is taken again when the branch is chosen.
        model->sourceBranch().set(VLBranch::create(QStringLiteral("main")));
        EXPECT_TRUE(waitUntil([&] { return model->detailText().get() == QString::fromUtf8(entry.detail); }))
            << model->detailText().get().toStdString();
    }
}

TEST_F(BranchFormsTest, ARemoteBranchIsCountedComparedAndMergedAsItIsOnTheRemote)
{
    work.git(git({"checkout", "-q", "-b", "topic"}));
    // A second clone plays the other contributor: it pushes to the shared remote, so the remote's
    // main moves without the local main of the work clone moving with it.
    const GitFixture other = GitFixture::clone(remote.path(), temp.filePath(QStringLiteral("other")));
    other.git(git({"config", "user.name", "Someone Else"}));
    other.git(git({"config", "user.email", "else@vantrel.invalid"}));
    open();
    const auto model = VLMergeSheetViewModel::create(repository, viewModel->currentBranchSignal());
    ASSERT_TRUE(waitUntil([model] { return model->mergeButtonTitle().get() == QStringLiteral("Merge into topic"); }));
    becameActive.sendNext(rx::Unit{});

    // The remote's main moves on; the local main stays behind it, following it or nothing.
    struct Case {
        const char *name;
        QStringList localMainSetUp;
    };
    const Case cases[] = {
        {"the local main follows origin/main", {QStringLiteral("--set-upstream-to=origin/main")}},
        {"the local main follows nothing", {QStringLiteral("--unset-upstream")}},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A file of its own for each round, so that its presence after the merge proves that this
        // round's commit arrived.
        const QString file = QStringLiteral("upstream%1.txt").arg(++round);
        const QString tip = other.commit(QStringLiteral("Upstream work"), {{file, "u\n"}});
        other.git(git({"push", "-q", "origin", "main"}));
        // Fetching moves origin/main alone; the local main stays where it was, which makes the two
        // branches differ.
        work.git(git({"fetch", "-q", "origin"}));
        // Runs as "branch --set-upstream-to=origin/main main" in the first round and "branch
        // --unset-upstream main" in the second.
        work.git(QStringList{QStringLiteral("branch")} << c.localMainSetUp << QStringLiteral("main"));
        const VLBranchPtr picked = VLBranch::create(QStringLiteral("main"), QStringLiteral("origin"));

        // The count is 1 in both rounds, because the first round ends by merging its commit into
        // topic. Counting against the stale local main would not find the commit.
        model->sourceBranch().set(picked);
        EXPECT_TRUE(waitUntil([model] {
            return model->detailText().get() == QStringLiteral("1 commit will be merged into topic");
        })) << model->detailText().get().toStdString();

        run(viewModel->selectCompareBranchCommand().execute(picked));
        EXPECT_TRUE(waitUntil([&] {
            const VLComparisonGraphPtr graph = viewModel->comparisonGraph().get();
            // The full ref name tells the remote branch from refs/heads/main, and the tip must be
            // the commit just pushed.
            return graph && graph->compareBranch()
                && graph->compareBranch()->name() == QLatin1String("refs/remotes/origin/main")
                && graph->compareBranch()->tipSHA() == tip;
        }));

        ASSERT_TRUE(waitUntil([this] { return viewModel->mergeCommand().isEnabled(); }));
        // Merges the branch that was picked, which must bring in the remote's commit whether the
        // local main follows origin/main or nothing.
        const auto merged = run(viewModel->mergeCommand().execute(picked));
        ASSERT_TRUE(merged.errors.empty()) << qrv_description(merged.errors.front()).toStdString();
        EXPECT_TRUE(QFile::exists(work.filePath(file))) << "the remote's commit was merged";
        EXPECT_EQ(work.currentBranch(), QStringLiteral("topic"));
    }
}

TEST_F(BranchFormsTest, MergeSheetOnADetachedHEADCountsAgainstHEAD)
{
    work.commit(QStringLiteral("Second"), {{QStringLiteral("b.txt"), "b\n"}});
    // HEAD is detached one commit behind main, which gives the count of 1 expected below.
    work.git(git({"checkout", "-q", "--detach", "HEAD~1"}));
    open();
    const auto model = VLMergeSheetViewModel::create(repository, viewModel->currentBranchSignal());
    ASSERT_TRUE(waitUntil([this] { return viewModel->detachedHEAD().get(); }));
    // Without a current branch the button names no target, while the detail text falls back to
    // HEAD.
    EXPECT_EQ(model->mergeButtonTitle().get(), QStringLiteral("Merge"));
    EXPECT_TRUE(waitUntil([model] {
        return model->detailText().get() == QStringLiteral("1 commit will be merged into HEAD");
    })) << model->detailText().get().toStdString();
}

TEST_F(BranchFormsTest, MergingConflictingBranchesStopsWithConflicts)
{
    work.git(git({"checkout", "-q", "-b", "topic"}));
    // Both branches replace the single line of README that they started from, so git cannot merge
    // them by itself.
    work.commit(QStringLiteral("Topic"), {{QStringLiteral("README"), "topic\n"}});
    work.git(git({"checkout", "-q", "main"}));
    work.commit(QStringLiteral("Main"), {{QStringLiteral("README"), "main\n"}});
    work.git(git({"checkout", "-q", "topic"}));
    open();
    ASSERT_TRUE(waitUntil([this] { return viewModel->mergeCommand().isEnabled(); }));
    const auto merged = run(viewModel->mergeCommand().execute(VLBranch::create(QStringLiteral("main"))));
    ASSERT_TRUE(merged.errors.empty()) << qrv_description(merged.errors.front()).toStdString();
    // Conflicts are not reported as an error: the command yields true, and MERGE_HEAD shows that
    // git's merge is still in progress.
    EXPECT_EQ(merged.values, std::vector<bool>{true});
    EXPECT_TRUE(QFile::exists(work.filePath(QStringLiteral(".git/MERGE_HEAD"))));
}

// ---- Copy a branch from a fork

class CopyBranchFromForkTest : public BranchFormsTest {
protected:
    void SetUp() override
    {
        BranchFormsTest::SetUp();
        // The fork parent's remote is named after its owner, "upstream-owner".
        parent = GitFixture::init(temp.filePath(QStringLiteral("parent.git")), true);
        // Pushing main:feature creates a branch feature in the bare parent from the local main.
        work.git({QStringLiteral("push"), QStringLiteral("-q"), parent.path(), QStringLiteral("main:feature")});
        work.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("upstream-owner"), parent.path()});
        // Fetched before the next step, which needs the remote branch to exist in order to track
        // it.
        work.git(git({"fetch", "-q", "upstream-owner"}));
        // The local branch carries the remote's name as a prefix and tracks feature there. It
        // stays checked out, and it is the branch the copying tests rename.
        work.git(git({"checkout", "-q", "-b", "upstream-owner/feature", "--track", "upstream-owner/feature"}));
        auto parentRepository = std::make_shared<APIRepository>();
        parentRepository->setServer(APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://vantrel.test"))));
        parentRepository->setObjectID(QStringLiteral("9"));
        parentRepository->setOwnerLogin(QStringLiteral("upstream-owner"));
        parentRepository->setName(QStringLiteral("repo"));
        parentRepository->setDefaultBranch(QStringLiteral("main"));
        // The parent is set and the branches are made before open(), so they are in place when the
        // view model and then the form are created.
        repository->setParentVantrelRepository(parentRepository);
        open();
        model = VLCopyBranchFromForkViewModel::create(
            repository, VLBranch::create(QStringLiteral("feature"), QStringLiteral("upstream-owner")),
            viewModel->branches().values());
    }

    // The base class waits for the repository's use count to fall, so the form's pointer has to go
    // first.
    void TearDown() override
    {
        // The form holds the repository: kept, it made the wait for the repository's last work run
        // out, and the fixture went away while that work still ran.
        model.reset();
        BranchFormsTest::TearDown();
    }

    // For my-feature this asks for branch.my-feature.merge. When the branch has no upstream, git
    // config prints nothing and the text is empty.
    QString upstreamOf(const QString &branch)
    {
        return work
            .git({QStringLiteral("config"), QStringLiteral("--get"), QStringLiteral("branch.%1.merge").arg(branch)},
                 true)
            .text();
    }

    // Takes the first value of a fresh subscription; it is dereferenced unchecked, so the signal
    // must deliver one.
    Error latestValidation() { return *model->validationErrorSignal().first(); }

    GitFixture parent{QString()};
    VLCopyBranchFromForkViewModelPtr model;
};

TEST_F(CopyBranchFromForkTest, TheFormTellsAboutTheName)
{
    struct Case {
        const char *typed;
        int code;  // 0: no message
        bool canCopy;
    };
    // Made from main before the form is used, so that "TAKEN" collides with it when case is
    // ignored.
    work.git(git({"branch", "taken", "main"}));
    // A branch made outside is read when the application becomes active again.
    becameActive.sendNext(rx::Unit{});
    // The duplicate check needs the form to have seen the branch, so no name is typed before the
    // view model lists it.
    ASSERT_TRUE(waitUntil([this] {
        const auto branches = viewModel->branches().get();
        return std::any_of(branches.begin(), branches.end(),
                           [](const VLGitBranch &b) { return b.shortName() == QStringLiteral("taken"); });
    }));
    // clang-format off
    const Case cases[] = {
        {"feature", 0, true},
        {"my feature", VLCopyBranchFromForkViewModel::Errors::Sanitized, true},
        {"TAKEN", VLCopyBranchFromForkViewModel::Errors::Duplicate, false},
        {"", 0, false},
        {"  ", 0, false},  // blanks alone name no branch
    };
    // clang-format on
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.typed);
        model->destinationNameSubject().sendNext(QString::fromUtf8(entry.typed));
        ASSERT_TRUE(waitUntil([&] {
            const Error error = latestValidation();
            // A code of 0 in the table asks for no error at all rather than for an error numbered
            // 0.
            return entry.code == 0 ? error.isNull() : error.code() == entry.code;
        }));
        // The command may follow the message a little later, so its state is waited for instead of
        // read once.
        EXPECT_TRUE(waitUntil([&] { return model->copyCommand().isEnabled() == entry.canCopy; }));
    }
}

TEST_F(CopyBranchFromForkTest, CopyingRenamesTheBranchAndDropsItsUpstream)
{
    model->destinationNameSubject().sendNext(QStringLiteral("my feature"));
    // The typed name is accepted with a warning, so the command can run although the name will be
    // changed.
    ASSERT_TRUE(waitUntil([this] { return model->copyCommand().isEnabled(); }));
    const auto copied = run(model->copyCommand().execute());
    ASSERT_TRUE(copied.errors.empty()) << qrv_description(copied.errors.front()).toStdString();
    EXPECT_EQ(work.currentBranch(), QStringLiteral("my-feature"));
    // The copy must not go on following the parent's feature branch, so its merge setting has to
    // be gone after the rename.
    EXPECT_TRUE(upstreamOf(QStringLiteral("my-feature")).isEmpty());
}

TEST_F(CopyBranchFromForkTest, AFailedRenameKeepsTheUpstream)
{
    // Sanitized names are not checked against the branches: this one is taken by the time it runs.
    work.git(git({"branch", "my-feature", "main"}));
    // Sanitizes to my-feature, the name just taken, so the form lets the command run and the
    // rename itself fails.
    model->destinationNameSubject().sendNext(QStringLiteral("my feature"));
    ASSERT_TRUE(waitUntil([this] { return model->copyCommand().isEnabled(); }));
    const auto copied = run(model->copyCommand().execute());
    ASSERT_EQ(copied.errors.size(), 1u);
    EXPECT_EQ(work.currentBranch(), QStringLiteral("upstream-owner/feature"));
    // The branch keeps both its old name and its link to feature in the parent, so a failed copy
    // leaves the checkout as it was.
    EXPECT_EQ(upstreamOf(QStringLiteral("upstream-owner/feature")), QStringLiteral("refs/heads/feature"));
}

}  // namespace
