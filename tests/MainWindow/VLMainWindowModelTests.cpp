/*
 * Runs the main window's model against real repositories in a temp folder, with a fake sidebar in
 * front and counting factories behind. A selection set on the fake list travels through the model,
 * which asks a factory for an open or a missing view model; the tests read the counters and
 * currentViewModel to see what was made. Commands and validations answer through signals, so
 * recorders gather the results while the test waits on the main thread's loop. Errors that offer a
 * choice hold the operation until an option is picked by its index.
 */
#include "MainWindow/VLMainWindowModel.h"

#include "GitEngine/VLFileLocation.h"
#include "GitFixture.h"
#include "OpenRepositoryTestSupport.h"
#include "OpenRepository/VLRepositoryViewModel.h"
#include "QRVErrorExtensions.h"
#include "QRVErrorRecoveryAttempter.h"
#include "SavedState/VLPersistentStateManager.h"
#include "SavedState/VLUsageTracker.h"
#include "Tracking/VLCloningRepositoriesManager.h"
#include "Extensions/VLNumberFormatterExtensions.h"
#include "SignalRecorder.h"
#include "StandardErrorCapture.h"
#include "TempDir.h"
#include "VLInMemoryUserDefaults.h"
#include "Waiting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStorageInfo>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// The sidebar as the window model sees it: a selection the test sets.
class FakeRepositoryList : public VLMainWindowRepositoryList {
public:
    // Hands out the property that selectRepository sets, so a selection made by the test and one
    // made by the model reach subscribers the same way.
    rx::Signal<VLRepositoryPtr> selectedRepositoryValues() const override { return selection.values(); }
    void selectRepository(const VLRepositoryPtr &repository) override { selection.set(repository); }
    // Notes the request and ends without a value; the selection stays as it is.
    rx::Signal<rx::Unit> removeRepository(const VLRepositoryPtr &repository) override
    {
        removed.push_back(repository);
        return rx::Signal<rx::Unit>::empty();
    }
    rx::Property<VLRepositoryPtr> selection;
    std::vector<VLRepositoryPtr> removed;
};

// GoogleTest builds a new fixture for each test, so the counters start at zero and the stores and
// folder are not shared between tests.
class VLMainWindowModelTest : public ::testing::Test {
protected:
    // The cloning manager is given the tracker, so the stores have to come first. They live in the
    // temp folder, apart from the user's own saved state.
    void SetUp() override
    {
        const auto stores = OpenRepositoryTestStores::makeInFolder(temp.filePath(QStringLiteral("support")));
        stateManager = stores.stateManager;
        repositoryTracker = stores.repositoryTracker;
        usageTracker = stores.usageTracker;
        cloning = VLCloningRepositoriesManager::create(repositoryTracker);
    }

    // The callbacks capture this and fill the fixture's counters, so the model must not outlive
    // the fixture. The list is read through this when its callback runs, so a test that wants a
    // fresh sidebar has to replace list before it calls makeModel.
    VLMainWindowModelPtr makeModel()
    {
        VLMainWindowModel::Content content;
        content.makeRepositoryList = [this](const auto &, const auto &) { return list; };
        content.makeOpenRepositoryViewModel = [this](const VLRepositoryPtr &repository) {
            ++openMade;
            openedFor.push_back(repository);
            return std::make_shared<VLRepositoryViewModel>();
        };
        content.makeMissingRepositoryViewModel = [this](const VLRepositoryPtr &, const auto &, const auto &) {
            ++missingMade;
            return std::make_shared<VLRepositoryViewModel>();
        };
        content.makeCloneProgressViewModel = [](const VLRepositoryPtr &) {
            return std::make_shared<VLRepositoryViewModel>();
        };
        // Any view model gets the one shared count, so setting changeCount acts as a change in
        // whichever repository is open.
        content.uncommittedChangeCount = [this](const VLRepositoryViewModelPtr &) { return changeCount.values(); };
        // Records the link instead of following it and ends without a value, so the command that
        // asked for it can end too.
        content.followLink = [this](const VLRepositoryViewModelPtr &, const VLRepositoryLink &link) {
            followed.push_back(link);
            return rx::Signal<rx::Unit>::empty();
        };
        return VLMainWindowModel::create(cloning, usageTracker, repositoryTracker, content);
    }

    // Runs the signal to its end on the main thread's loop.
    template <class T>
    SignalRecorder<T> run(const rx::Signal<T> &signal)
    {
        // The wait's predicate holds its own reference to the recorder. A signal that does not end
        // within the wait fails the test, but the caller still gets a copy of what had arrived by
        // then. A signal meant to stay open cannot be passed here.
        auto recorder = std::make_shared<SignalRecorder<T>>();
        recorder->subscribeTo(signal);
        EXPECT_TRUE(waitUntil([recorder] { return recorder->ended(); }));
        return *recorder;
    }

    // Tracks a new folder that holds no repository; returns once the error waits for a choice.
    QString trackFolderWithoutRepository(const VLMainWindowModelPtr &model, SignalRecorder<Error> &presented,
                                         SignalRecorder<VLRepositoryPtr> &tracking)
    {
        // Subscribed before the command runs, so the error cannot pass unseen. The recorders
        // belong to the caller because the track is still pending on return.
        presented.subscribeTo(model->recoverableErrors());
        const QString folder = makeFolder(QStringLiteral("not-a-repository"));
        tracking.subscribeTo(model->trackRepositoryCommand().execute(QUrl::fromLocalFile(folder)));
        // The result is not checked here: a fatal assertion needs a void function, and this one
        // returns the folder. Callers assert that presented.values is not empty before they read
        // its first entry.
        waitUntil([&] { return !presented.values.empty(); });
        return folder;
    }

    QString makeFolder(const QString &relativePath)
    {
        const QString path = temp.filePath(relativePath);
        // mkpath also makes missing parents and succeeds on a folder that is already there, so
        // nested paths can be given in any order.
        QDir().mkpath(path);
        return path;
    }

    // Declared first and so destroyed last, after the stores that were placed inside it.
    TempDir temp;
    VLPersistentStateManagerPtr stateManager;
    VLRepositoryTrackerPtr repositoryTracker;
    VLCloningRepositoriesManagerPtr cloning;
    std::shared_ptr<VLUsageTracker> usageTracker;
    std::shared_ptr<FakeRepositoryList> list = std::make_shared<FakeRepositoryList>();
    rx::Property<int> changeCount{0};
    int openMade = 0;
    // The repositories open view models were made for, in order.
    std::vector<VLRepositoryPtr> openedFor;
    int missingMade = 0;
    std::vector<VLRepositoryLink> followed;
};

}  // namespace

// The check looks at the folders above a path as well as the path itself. Dropbox/projects/not-yet
// does not exist but is refused like Dropbox/projects, while plain/not-yet/deeper gives 0.
TEST_F(VLMainWindowModelTest, FolderChecksOnARealTree)
{
    const QString home = makeFolder(QStringLiteral("home"));
    // HOME belongs to the whole process, so the old value is kept and put back at the end. A temp
    // folder stands in for the home folder, which keeps the real one out of the test.
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.toUtf8());
    makeFolder(QStringLiteral("Dropbox/.dropbox.cache"));
    makeFolder(QStringLiteral("Dropbox/projects"));
    // Nothing but its name marks this folder, here in lower case. The "Google Drive" case must
    // give the same code, so the name is compared without regard to case.
    makeFolder(QStringLiteral("shared/google drive/work"));
    makeFolder(QStringLiteral("plain"));
    QFile file(temp.filePath(QStringLiteral("plain/file.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // QFile::link takes the target first, so link-to-home points at home. The check has to see
    // through the link to give the home folder's code.
    ASSERT_TRUE(QFile::link(temp.filePath(QStringLiteral("home")), temp.filePath(QStringLiteral("link-to-home"))));

    // The repository lookup is passed in, which lets the folder rules be tried without Git. The
    // plain folder that gives 0 with this lookup gives RepositoryExists with one that answers
    // true.
    const auto noRepository = [](const QString &) { return false; };
    const struct {
        const char *path;
        int code;
    } cases[] = {
        {"home", VLMainWindowModelErrorHomeFolder},
        {"link-to-home", VLMainWindowModelErrorHomeFolder},
        {"plain/file.txt", VLMainWindowModelErrorFileExists},
        {"plain", 0},
        {"plain/not-yet/deeper", 0},
        {"Dropbox/projects", VLMainWindowModelErrorDropbox},
        {"Dropbox/projects/not-yet", VLMainWindowModelErrorDropbox},
        {"shared/google drive/work", VLMainWindowModelErrorGoogleDrive},
        {"shared/Google Drive/not-yet", VLMainWindowModelErrorGoogleDrive},
    };
    for (const auto &testCase : cases) {
        const QString path = temp.filePath(QString::fromUtf8(testCase.path));
        EXPECT_EQ(VLRepositoryCreationFolderCheck(path, noRepository), testCase.code) << testCase.path;
    }
    EXPECT_EQ(
        VLRepositoryCreationFolderCheck(temp.filePath(QStringLiteral("plain")), [](const QString &) { return true; }),
        VLMainWindowModelErrorRepositoryExists);
    // The entire-disk code needs a path that is the root of its own mount. On Linux /dev/shm
    // usually is one; where it is absent or part of another mount, the step is skipped.
    if (QDir(QStringLiteral("/dev/shm")).exists()
        && QStorageInfo(QStringLiteral("/dev/shm")).rootPath() == QStringLiteral("/dev/shm")) {
        EXPECT_EQ(VLRepositoryCreationFolderCheck(QStringLiteral("/dev/shm"), noRepository),
                  VLMainWindowModelErrorEntireDisk);
    }
    qputenv("HOME", savedHome);
}

TEST_F(VLMainWindowModelTest, ValidationFindsARepositoryWithoutBlockingTheMainThread)
{
    const auto model = makeModel();
    GitFixture::init(temp.filePath(QStringLiteral("existing")));
    const auto validation = model->validateRepositoryCreationForDirectoryAtURL(
        QUrl::fromLocalFile(temp.filePath(QStringLiteral("existing"))));
    SignalRecorder<QVariant> recorder;
    recorder.subscribeTo(validation);
    // The checks run in the background: nothing has answered when subscribing returns.
    EXPECT_FALSE(recorder.ended());
    ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }));
    // Fatal on purpose: the next lines index into errors, which would be undefined on an empty
    // vector.
    ASSERT_EQ(recorder.errors.size(), 1u);
    EXPECT_EQ(recorder.errors[0].code(), VLMainWindowModelErrorRepositoryExists);
    EXPECT_EQ(recorder.errors[0].userInfo().value(ErrorLocalizedDescriptionKey).toString(),
              QStringLiteral("A repository already exists here"));

    // A folder that may be used is answered by completion without an error.
    const auto clean = run(
        model->validateRepositoryCreationForDirectoryAtURL(QUrl::fromLocalFile(makeFolder(QStringLiteral("fresh")))));
    EXPECT_TRUE(clean.errors.empty());
    EXPECT_EQ(clean.completions, 1);
}

TEST_F(VLMainWindowModelTest, ValidationAsksGitOnlyAboutFoldersThatCanHoldARepository)
{
    const auto model = makeModel();
    const GitFixture work = GitFixture::init(temp.filePath(QStringLiteral("work")));
    // The worktree added below checks out HEAD, which needs a commit to point at.
    work.commit(QStringLiteral("First"), {{QStringLiteral("a.txt"), "a\n"}});
    // A worktree's ".git" is a file; a bare repository has none.
    work.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"),
              temp.filePath(QStringLiteral("linked")), QStringLiteral("HEAD")});
    GitFixture::init(temp.filePath(QStringLiteral("bare.git")), true);
    makeFolder(QStringLiteral("Projects/plain"));

    // Started once the repositories are made, so it holds what the validations print. A lookup on
    // a plain folder could give the right code and still print an error, which the codes alone
    // would not show.
    StandardErrorCapture log;
    // work/subfolder-to-be gives 0 although its parent is a repository: a repository further up
    // does not count as one at the path itself.
    const struct {
        const char *folder;
        int code;  // 0: a repository may be created there
    } cases[] = {
        {"work", VLMainWindowModelErrorRepositoryExists},
        {"linked", VLMainWindowModelErrorRepositoryExists},
        {"bare.git", VLMainWindowModelErrorRepositoryExists},
        {"Projects", 0},
        {"Projects/plain", 0},
        {"work/subfolder-to-be", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        const auto result = run(model->validateRepositoryCreationForDirectoryAtURL(
            QUrl::fromLocalFile(temp.filePath(QString::fromUtf8(c.folder)))));
        if (c.code == 0) {
            EXPECT_TRUE(result.errors.empty());
            EXPECT_EQ(result.completions, 1);
        } else {
            ASSERT_EQ(result.errors.size(), 1u);
            EXPECT_EQ(result.errors[0].code(), c.code);
        }
    }
    log.restore();
    EXPECT_FALSE(log.text().contains(QLatin1String("could not find repository"), Qt::CaseInsensitive))
        << log.text().toStdString();
    EXPECT_FALSE(log.text().contains(QLatin1String("Error loading configuration"))) << log.text().toStdString();

    // The create tab's check says where a repository that is already there can be added.
    const auto refused = run(model->repositoryValidationBlock()(QUrl::fromLocalFile(work.path())));
    ASSERT_EQ(refused.errors.size(), 1u);
    EXPECT_EQ(refused.errors[0].localizedDescription(), QStringLiteral("A repository already exists here"));
    EXPECT_TRUE(refused.errors[0].localizedRecoverySuggestion().contains(QLatin1String("Add tab")))
        << refused.errors[0].localizedRecoverySuggestion().toStdString();
}

// A folder that can be confirmed does not fail the validation straight away. The error goes out
// through recoverableErrors, and the validation's own signal stays open until an option is chosen.
TEST_F(VLMainWindowModelTest, ConfirmableFolderWaitsForTheUsersChoice)
{
    const auto model = makeModel();
    const QString home = makeFolder(QStringLiteral("home"));
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", home.toUtf8());
    SignalRecorder<Error> presented;
    presented.subscribeTo(model->recoverableErrors());

    SignalRecorder<QVariant> recorder;
    // The second signal is the work to go on with after approval. Its 42 reaching the recorder
    // proves that it ran and that its value was passed on.
    recorder.subscribeTo(model->validateRepositoryCreationForDirectoryAtURL(QUrl::fromLocalFile(home),
                                                                            rx::Signal<QVariant>::just(QVariant(42))));
    ASSERT_TRUE(waitUntil([&] { return !presented.values.empty(); }));
    const Error error = presented.values[0];
    EXPECT_EQ(error.code(), VLMainWindowModelErrorHomeFolder);
    EXPECT_EQ(qrv_problemLevel(error), 1);
    // The option titles are read through the concrete type, so this cast has to succeed.
    const auto attempter = std::dynamic_pointer_cast<QRVErrorRecoveryAttempter>(qrv_recoveryAttempter(error));
    ASSERT_NE(attempter, nullptr);
    EXPECT_EQ(attempter->localizedRecoveryOptionTitles(),
              QStringList({QStringLiteral("Create Anyway"), QStringLiteral("Cancel")}));
    EXPECT_FALSE(recorder.ended());
    // The index follows the order of the titles: 0 is "Create Anyway", 1 would be "Cancel".
    attempter->attemptRecoveryFromError(error, 0);
    ASSERT_TRUE(waitUntil([&] { return recorder.ended(); }));
    EXPECT_EQ(recorder.values, std::vector<QVariant>({QVariant(42)}));
    qputenv("HOME", savedHome);
}

TEST_F(VLMainWindowModelTest, TrackingAFolderWithoutRepositoryOffersToCreateOne)
{
    const auto model = makeModel();
    SignalRecorder<Error> presented;
    SignalRecorder<VLRepositoryPtr> tracking;
    const QString folder = trackFolderWithoutRepository(model, presented, tracking);
    ASSERT_FALSE(presented.values.empty());
    const Error error = presented.values[0];
    EXPECT_EQ(error.code(), VLMainWindowModelErrorNotARepository);
    EXPECT_TRUE(error.userInfo().value(ErrorLocalizedRecoverySuggestionKey).toString().contains(folder));
    const auto attempter = std::dynamic_pointer_cast<QRVErrorRecoveryAttempter>(qrv_recoveryAttempter(error));
    ASSERT_NE(attempter, nullptr);
    EXPECT_EQ(attempter->localizedRecoveryOptionTitles().first(), QStringLiteral("Create and Add"));

    // "Create and Add": the folder is checked, a repository made there and tracked.
    attempter->attemptRecoveryFromError(error, 0);
    ASSERT_TRUE(waitUntil([&] { return tracking.ended(); }));
    // The repository comes out of the execution that had been waiting: the choice resumes that
    // track, so its caller gets the result without running the command again.
    ASSERT_EQ(tracking.values.size(), 1u);
    EXPECT_TRUE(QDir(folder + QStringLiteral("/.git")).exists());
    EXPECT_TRUE(tracking.errors.empty());
}

TEST_F(VLMainWindowModelTest, CancelEndsTheTrackQuietly)
{
    const auto model = makeModel();
    SignalRecorder<Error> presented;
    SignalRecorder<VLRepositoryPtr> tracking;
    const QString folder = trackFolderWithoutRepository(model, presented, tracking);
    ASSERT_FALSE(presented.values.empty());
    // Option 1 comes after "Create and Add" at 0. Cancelling is not reported as an error: the
    // signal ends with no value, and no .git folder appears.
    qrv_recoveryAttempter(presented.values[0])->attemptRecoveryFromError(presented.values[0], 1);
    ASSERT_TRUE(waitUntil([&] { return tracking.ended(); }));
    EXPECT_TRUE(tracking.errors.empty());
    EXPECT_TRUE(tracking.values.empty());
    EXPECT_FALSE(QDir(folder + QStringLiteral("/.git")).exists());
}

TEST_F(VLMainWindowModelTest, UncommittedChangesTitleCountsInTheUsersLocale)
{
    EXPECT_EQ(VLMainWindowModel::uncommittedChangesTitleForCount(0), QStringLiteral("No Uncommitted Changes"));
    EXPECT_EQ(VLMainWindowModel::uncommittedChangesTitleForCount(1), QStringLiteral("1 Uncommitted Change"));
    EXPECT_EQ(VLMainWindowModel::uncommittedChangesTitleForCount(2), QStringLiteral("2 Uncommitted Changes"));
    // Large counts follow the user's locale, so the expected text is built with the shared
    // formatter. A fixed "1,234" would hold in some locales and fail in others.
    EXPECT_EQ(VLMainWindowModel::uncommittedChangesTitleForCount(1234),
              QStringLiteral("%1 Uncommitted Changes").arg(vl_sharedDecimalFormatter().toString(1234)));
}

// openMade shows the path: 1 after selecting one, still 1 when one is selected again, 2 after two,
// and 3 on the return to one.
TEST_F(VLMainWindowModelTest, ContentFollowsTheSelection)
{
    const auto model = makeModel();
    EXPECT_EQ(model->currentViewModel().get(), nullptr);
    EXPECT_EQ(model->uncommittedChangesTitle().get(), QStringLiteral("No Uncommitted Changes"));

    GitFixture::init(temp.filePath(QStringLiteral("one")));
    GitFixture::init(temp.filePath(QStringLiteral("two")));
    const auto one = VLRepository::create(QUrl::fromLocalFile(temp.filePath(QStringLiteral("one"))));
    const auto two = VLRepository::create(QUrl::fromLocalFile(temp.filePath(QStringLiteral("two"))));

    list->selectRepository(one);
    // Content may arrive after selectRepository has returned, so the test waits for it before
    // reading its kind.
    ASSERT_TRUE(waitUntil([&] { return model->currentViewModel().get() != nullptr; }));
    EXPECT_EQ(model->currentContentKind(), VLMainWindowModel::ContentKind::OpenRepository);
    const auto first = model->currentViewModel().get();
    changeCount.set(3);
    EXPECT_EQ(model->uncommittedChangesTitle().get(), QStringLiteral("3 Uncommitted Changes"));

    // The same repository again changes nothing; away and back makes a new view model.
    list->selectRepository(one);
    // No change is expected, so there is no condition to wait for. Running the pending events
    // gives an unwanted change the chance to show.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->currentViewModel().get(), first);
    list->selectRepository(two);
    ASSERT_TRUE(waitUntil([&] { return openMade == 2; }));
    list->selectRepository(one);
    ASSERT_TRUE(waitUntil([&] { return openMade == 3; }));
    // The variable first still holds the old view model, so a new one cannot reuse its address and
    // comparing pointers is enough.
    EXPECT_NE(model->currentViewModel().get(), first);

    list->selectRepository(nullptr);
    ASSERT_TRUE(waitUntil([&] { return model->currentViewModel().get() == nullptr; }));
    EXPECT_EQ(model->currentContentKind(), VLMainWindowModel::ContentKind::None);
}

// Selections made during a track replace one another: one, two and three selected meanwhile make a
// view for three alone. With one selected meanwhile and two afterwards, both get a view. With
// nothing being tracked each selection counts, and an empty selection between two picks of one
// opens it twice.
TEST_F(VLMainWindowModelTest, SelectionsWhileFoldersAreTrackedGetContentOnlyOnceTrackingEnds)
{
    const QStringList names{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")};
    std::vector<VLRepositoryPtr> repositories;
    for (const QString &name : names) {
        GitFixture::init(temp.filePath(name));
        repositories.push_back(VLRepository::create(QUrl::fromLocalFile(temp.filePath(name))));
    }
    const VLRepositoryPtr one = repositories[0], two = repositories[1], three = repositories[2];
    // Turns pointers into names so that a mismatch prints readably. A repository outside the
    // three, such as the tracked folder's own, shows up as "?".
    const auto namesOf = [&](const std::vector<VLRepositoryPtr> &made) {
        std::vector<std::string> madeNames;
        for (const VLRepositoryPtr &repository : made) {
            const auto found = std::find(repositories.begin(), repositories.end(), repository);
            madeNames.push_back(found == repositories.end() ? "?" : names[found - repositories.begin()].toStdString());
        }
        return madeNames;
    };

    // The window tracks dropped folders one after another and selects each as it is tracked, while
    // the next one is being tracked.
    const struct {
        const char *name;
        bool tracking;
        std::vector<VLRepositoryPtr> selectedMeanwhile;
        std::vector<VLRepositoryPtr> selectedAfter;
        // The repositories open view models are made for, in order.
        std::vector<std::string> madeFor;
    } cases[] = {
        {"selections while a folder is tracked", true, {one, two, three}, {}, {"three"}},
        {"a selection once tracking has ended", true, {one}, {two}, {"one", "two"}},
        {"selections with nothing being tracked", false, {one, two}, {three}, {"one", "two", "three"}},
        {"no selection, then the same repository again", false, {one, nullptr, one}, {}, {"one", "one"}},
    };
    int caseNumber = 0;
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The list is replaced before makeModel runs, because the model is handed whatever list
        // holds at that time. Clearing openedFor keeps an earlier case's views out of the
        // comparison.
        list = std::make_shared<FakeRepositoryList>();
        openedFor.clear();
        const auto model = makeModel();
        SignalRecorder<bool> executing;
        executing.subscribeTo(model->trackRepositoryCommand().executing());
        SignalRecorder<VLRepositoryPtr> tracking;
        if (testCase.tracking) {
            // Tracking cases get folders of their own, tracked-1 and tracked-2. The cases share
            // one tracker, so a reused folder would already be known to it.
            const QString folder = temp.filePath(QStringLiteral("tracked-%1").arg(++caseNumber));
            GitFixture::init(folder);
            tracking.subscribeTo(model->trackRepositoryCommand().execute(QUrl::fromLocalFile(folder)));
        }
        // The test does not run the loop between starting the track and these calls, so the
        // selections are made before it waits for the track to end.
        for (const VLRepositoryPtr &repository : testCase.selectedMeanwhile)
            list->selectRepository(repository);
        if (testCase.tracking) {
            // The track's signal may end before executing turns false, so both are awaited before
            // the later selections. The empty check guards back(), which is undefined on an empty
            // vector.
            ASSERT_TRUE(
                waitUntil([&] { return tracking.ended() && !executing.values.empty() && !executing.values.back(); }));
            EXPECT_TRUE(tracking.errors.empty());
        }
        for (const VLRepositoryPtr &repository : testCase.selectedAfter)
            list->selectRepository(repository);
        // Once no selection has reached the content, so has everything selected before it.
        list->selectRepository(nullptr);
        // A null view model alone proves little, as a new model starts with one. The size shows
        // that the expected views were made, and the comparison below catches surplus or
        // misordered ones.
        ASSERT_TRUE(waitUntil(
            [&] { return model->currentViewModel().get() == nullptr && openedFor.size() >= testCase.madeFor.size(); }));
        EXPECT_EQ(namesOf(openedFor), testCase.madeFor);
    }
}

// The tutorial puts a fresh copy in place of its folder and gives its entry a new location: the
// open view of the old folder (its branch, commits, watchers) must not stay on screen.
TEST_F(VLMainWindowModelTest, ANewFolderLocationOfTheSelectedRepositoryMakesAFreshView)
{
    const auto model = makeModel();
    const QString folder = temp.filePath(QStringLiteral("practice"));
    GitFixture::init(folder);
    const auto repository = VLRepository::create(QUrl::fromLocalFile(folder));
    list->selectRepository(repository);
    ASSERT_TRUE(waitUntil([&] { return openMade == 1 && model->currentViewModel().get() != nullptr; }));
    const VLRepositoryViewModelPtr first = model->currentViewModel().get();

    ASSERT_TRUE(QDir(folder).removeRecursively());
    GitFixture::init(folder);
    // The path is the same as before and the repository stays selected; what changes is its
    // location object. A model that compared repositories or paths would miss this.
    repository->setFileLocation(VLFileLocation::create(QUrl::fromLocalFile(folder)));
    ASSERT_TRUE(waitUntil([&] { return openMade == 2; })) << "the view of the replaced folder stays";
    // The factory has to return before its result can become current, so openMade may reach 2
    // while the old view model is still in place. Hence the second wait.
    EXPECT_TRUE(waitUntil([&] { return model->currentViewModel().get() != first; }));
    EXPECT_EQ(model->currentContentKind(), VLMainWindowModel::ContentKind::OpenRepository);
    // The folder was briefly gone, but it was back before the location changed, so no missing view
    // may have been made.
    EXPECT_EQ(missingMade, 0);
}

TEST_F(VLMainWindowModelTest, MissingFolderShowsTheMissingView)
{
    const auto model = makeModel();
    GitFixture::init(temp.filePath(QStringLiteral("gone")));
    const auto repository = VLRepository::create(QUrl::fromLocalFile(temp.filePath(QStringLiteral("gone"))));
    // Removed after the repository object is made and before it is selected, so the model already
    // finds the folder gone when the selection arrives.
    ASSERT_TRUE(QDir(temp.filePath(QStringLiteral("gone"))).removeRecursively());
    list->selectRepository(repository);
    ASSERT_TRUE(waitUntil([&] { return missingMade == 1; }));
    EXPECT_EQ(model->currentContentKind(), VLMainWindowModel::ContentKind::MissingRepository);
    EXPECT_EQ(openMade, 0);

    // A link to a missing repository is followed no further than the selection.
    const auto result =
        run(model->showRepositoryFromWebCommand().execute({repository, VLRepositoryLink{QStringLiteral("7"), {}, {}}}));
    EXPECT_EQ(result.completions, 1);
    EXPECT_TRUE(followed.empty());
}

TEST_F(VLMainWindowModelTest, LinksAreCheckedBeforeAnythingIsSelected)
{
    // A link holds a pull request, a branch and a path such as README.md, in that order. The pull
    // request has to be digits. A branch is refused if it starts with a dash, which Git could read
    // as an option, or if it holds ".." or a space, which Git does not allow in branch names.
    const struct {
        VLRepositoryLink link;
        bool accepted;
    } cases[] = {
        {{QStringLiteral("42"), {}, {}}, true},
        {{QStringLiteral("4a"), {}, {}}, false},
        {{QStringLiteral("-1"), {}, {}}, false},
        {{QStringLiteral(""), {}, {}}, false},
        {{QStringLiteral("+7:refs/heads/main"), {}, {}}, false},
        {{{}, QStringLiteral("feature/login"), {}}, true},
        {{{}, QStringLiteral("--upload-pack=touch"), {}}, false},
        {{{}, QStringLiteral("-b"), {}}, false},
        {{{}, QStringLiteral("a..b"), {}}, false},
        {{{}, QStringLiteral("with space"), {}}, false},
        {{{}, {}, QStringLiteral("README.md")}, true},
        // With both, only the pull request counts.
        {{QStringLiteral("7"), QStringLiteral("-x"), {}}, true},
    };
    for (const auto &testCase : cases) {
        // A null error means the link is accepted, so one comparison covers both outcomes.
        const Error error = VLRepositoryLinkValidationError(testCase.link);
        EXPECT_EQ(error.isNull(), testCase.accepted)
            << testCase.link.pullRequest.toStdString() << " " << testCase.link.branch.toStdString();
        if (!error.isNull()) {
            EXPECT_EQ(error.code(), VLMainWindowModelErrorInvalidLink);
        }
    }

    const auto model = makeModel();
    GitFixture::init(temp.filePath(QStringLiteral("one")));
    const auto repository = VLRepository::create(QUrl::fromLocalFile(temp.filePath(QStringLiteral("one"))));
    const auto refused = run(
        model->showRepositoryFromWebCommand().execute({repository, VLRepositoryLink{{}, QStringLiteral("-rf"), {}}}));
    ASSERT_EQ(refused.errors.size(), 1u);
    // The refusal comes before the selection: the fake list still holds nothing, so a bad link
    // does not switch the window to its repository.
    EXPECT_EQ(list->selection.get(), nullptr);

    const auto accepted = run(model->showRepositoryFromWebCommand().execute(
        {repository, VLRepositoryLink{{}, QStringLiteral("main"), QStringLiteral("README.md")}}));
    EXPECT_EQ(accepted.completions, 1);
    // The accepted link reaches followLink once, with its branch unchanged.
    ASSERT_EQ(followed.size(), 1u);
    EXPECT_EQ(followed[0].branch, QStringLiteral("main"));
}
