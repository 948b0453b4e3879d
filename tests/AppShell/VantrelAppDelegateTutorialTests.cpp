/*
 * Launches a VantrelAppDelegate over in-memory preferences and a temporary support folder, sets
 * the tutorial up, and checks the folder on disk, the tracked repositories and the selection in
 * the window. The fixture fills an Environment first, and a test may still change it until
 * launch() builds the delegate from it. After that, addTutorial() runs one set-up and waits for
 * its end, so the checks that follow see a settled result. Two fixture fields stand in for the
 * person who is asked about a reset: one counts the questions, the other holds the answer.
 */
#include "AppShell/VantrelAppDelegate.h"

#include "AppShell/VLTutorialRepository.h"
#include "GitEngine/VLFileLocation.h"
#include "GitEngine/VLRepository.h"
#include "MainWindow/VLMainWindowController.h"
#include "MainWindowTestContent.h"
#include "OpenRepositoryTestSupport.h"
#include "SavedState/VLPersistentStateManager.h"
#include "SavedState/VLUserDefaults.h"
#include "SignalValues.h"
#include "StandardErrorCapture.h"
#include "TempDir.h"
#include "VLInMemoryUserDefaults.h"
#include "Waiting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The delegate of a launched program (set-up done, the tutorial not added at start) over stores of
// the test's own, setting the tutorial up from the archive the build makes.
class TutorialSetUpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stores = OpenRepositoryTestStores::makeInFolder(support());
        environment.stateManager = stores.stateManager;
        environment.repositoryTracker = stores.repositoryTracker;
        environment.userDefaults = store;
        environment.preferences = preferences;
        environment.scheduler = rx::Scheduler::mainThread();
        environment.startsBackgroundServices = false;
        environment.applicationSupportPath = support();
        environment.tutorialArchivePath = QStringLiteral(VANTREL_TUTORIAL_ARCHIVE);
        // The answer is read when the question comes, so a test can change it after launch().
        environment.confirmTutorialReset = [this] {
            ++confirmations;
            return rx::Signal<bool>::just(replaceWhenAsked);
        };
        const auto stateManager = stores.stateManager;
        const auto repositoryTracker = stores.repositoryTracker;
        environment.makeWindowModel = [stateManager, repositoryTracker](VantrelAppDelegate *delegate) {
            return VLMainWindowModel::create(delegate->cloningRepositoriesManager(), delegate->usageTracker(),
                                             repositoryTracker, placeholderWindowContent(stateManager));
        };
        preferences->hasCompletedSetupProperty().set(true);
        preferences->hasLaunchedDesktopProperty().set(true);
    }

    // Ends the delegate while the whole fixture still exists, including the two fields declared
    // after it that the confirmation callback uses.
    void TearDown() override { delegate.reset(); }

    void launch()
    {
        delegate = std::make_unique<VantrelAppDelegate>(environment);
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(waitUntil([this] { return delegate->hasFinishedLaunching(); }));
    }

    // Waits for the set-up to end, not to succeed: the missing archive test comes through here
    // too, so callers check the outcome themselves.
    void addTutorial()
    {
        delegate->addTutorialRepository();
        ASSERT_TRUE(waitUntil([this] { return !delegate->isAddingTutorialRepository(); }));
    }

    // Collects every entry marked as the tutorial instead of stopping at the first, so a duplicate
    // shows in the size. A signal that ends without a value counts as an empty list.
    QList<VLRepositoryPtr> tutorials() const
    {
        QList<VLRepositoryPtr> found;
        for (const VLRepositoryPtr &repository :
             stores.stateManager->localRepositoriesSignal().first().value_or(VLLocalRepositories()))
            if (repository->isTutorial())
                found << repository;
        return found;
    }

    QString support() const { return temp.filePath(QStringLiteral("support")); }
    QString tutorialFolder() const { return VLTutorialRepository::tutorialFolderPath(support()); }
    QString readme() const { return QDir(tutorialFolder()).filePath(QStringLiteral("README")); }
    VLRepositoryPtr selected() const { return delegate->mainWindowControllers().value(0)->selectedRepository(); }

    // Declared first and so destroyed last, after the stores and the delegate that work inside it.
    TempDir temp;
    OpenRepositoryTestStores stores;
    // Has to stand before preferences, whose initializer wraps this same store.
    std::shared_ptr<UserDefaults> store = std::make_shared<VLInMemoryUserDefaults>();
    std::shared_ptr<VLUserDefaults> preferences = std::make_shared<VLUserDefaults>(store);
    VantrelAppDelegate::Environment environment;
    std::unique_ptr<VantrelAppDelegate> delegate;
    int confirmations = 0;
    bool replaceWhenAsked = true;
};

}  // namespace

TEST_F(TutorialSetUpTest, TracksTheTutorialOnceAndPointsTheSameEntryAtEachFreshCopy)
{
    launch();
    addTutorial();
    const QList<VLRepositoryPtr> first = tutorials();
    ASSERT_EQ(first.size(), 1) << "one entry, marked as the tutorial";
    EXPECT_EQ(first[0]->fileLocation()->fileReferenceURL(), QUrl::fromLocalFile(tutorialFolder()));
    EXPECT_TRUE(waitUntil([&] { return selected() == first[0]; })) << "selected in the front window";

    // The user deleted the folder: it comes back, and the same entry follows it.
    ASSERT_TRUE(QDir(tutorialFolder()).removeRecursively());
    addTutorial();
    // Equal to the list taken before the deletion, so neither a second entry nor a new one in its
    // place would pass.
    EXPECT_EQ(tutorials(), first);
    EXPECT_TRUE(QFileInfo(readme()).isFile());
    EXPECT_EQ(first[0]->fileLocation()->fileReferenceURL().toLocalFile(), tutorialFolder());
    // Never reset in this test, so the zero covers both set-ups.
    EXPECT_EQ(confirmations, 0) << "nothing of the user's was in the way";
}

TEST_F(TutorialSetUpTest, AsksBeforeReplacingTheUsersWork)
{
    launch();
    addTutorial();
    // Read before the loop overwrites it, as the contents a fresh copy must bring back.
    const QByteArray original = readFile(readme());
    struct Case {
        const char *name;
        bool replace;
        QByteArray expected;
    };
    const Case cases[] = {{"declined: the work stays", false, "mine\n"}, {"accepted: a fresh copy", true, original}};
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        {
            // The inner block closes the file, so the edit is on disk before the set-up looks at
            // the folder.
            QFile file(readme());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("mine\n");
        }
        // The declined case leaves this at 1; without the reset the accepted case would count 2.
        confirmations = 0;
        replaceWhenAsked = each.replace;
        addTutorial();
        EXPECT_EQ(confirmations, 1);
        EXPECT_EQ(readFile(readme()), each.expected);
        EXPECT_EQ(tutorials().size(), 1);
        EXPECT_TRUE(waitUntil([&] { return selected() == tutorials().value(0); }));
    }
}

TEST_F(TutorialSetUpTest, AMissingArchiveIsLoggedAndTracksNothing)
{
    // Must come before launch(), which hands the environment to the delegate.
    environment.tutorialArchivePath = temp.filePath(QStringLiteral("nowhere.zip"));
    launch();
    // Started after launch(), so the captured text holds no start-up messages.
    StandardErrorCapture log;
    addTutorial();
    log.restore();
    EXPECT_TRUE(log.text().contains(QStringLiteral("Error adding tutorial repository"))) << log.text().toStdString();
    EXPECT_TRUE(tutorials().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tutorialFolder()));
}
