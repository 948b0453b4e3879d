/*
 * Tests the tutorial popover at two levels. Three plain tests call its static helpers, which turn
 * target names and sizes into anchor points, look up trigger names and confine file paths to the
 * repository folder. The fixture tests build a real popover over a temporary repository and a
 * shown window, push events through subjects and repository setters, then poll with waitUntil,
 * because the page, the event loop and the window system answer later. Where something must happen
 * just once, a test first waits for it and then runs the event loop again, so that a surplus
 * delivery would show in the count.
 */
#include "OpenRepository/VLTutorialPopover.h"

#include "CountingUsageTracker.h"
#include "GitFixture.h"
#include "OpenRepository/VLTutorialViewController.h"
#include "OpenRepository/VLTutorialWebPage.h"
#include "SavedState/VLUsageCounts.h"
#include "TempDir.h"
#include "Views/VLAccessibleApplication.h"
#include "Views/VLPopover.h"
#include "Waiting.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>

#include <gtest/gtest.h>

namespace {

// A file that can't be opened reads as empty, so a caller that polls for certain contents simply
// sees "not yet" instead of an error.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A tutorial repository in a temporary folder, a window with a graph strip and a summary field, and
// the five events as subjects the test sends on.
class TutorialPopoverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The page test later overwrites this README, so its success also shows that a file
        // already in the repository can be replaced.
        fixture.commit(QStringLiteral("Start"), {{QStringLiteral("README"), "practice\n"}});
        repository = VLRepository::create(QUrl::fromLocalFile(fixture.path()));
        repository->setTutorial(true);
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        graph = new QWidget;
        // The odd width makes rounding visible: half of 801 is 400.5, so the anchor set by
        // start(), floored to 400, can be told from the tutorialStart target at 400.5.
        graph->setFixedSize(801, 96);
        summary = new QLineEdit;
        // Half of 301 is 150.5, while the commitTitle anchor is expected at 151, so a position of
        // 151 shows that this field's width was used and not the graph's.
        summary->setFixedWidth(301);
        // Adding the widgets to the layout hands them to the window as its children. The raw
        // pointers stay valid only as long as the window does.
        layout->addWidget(graph);
        layout->addWidget(summary);
        window->show();
    }

    // Four events come from the test's own subjects. PRCreated is taken from the repository's own
    // events instead, so setOpenPullRequests drives it; the two signals that never fire only fill
    // the other arguments.
    std::unique_ptr<VLTutorialPopover> makePopover()
    {
        VLTutorialPopover::Events events;
        events.branchButtonClicked = branchButton.signal();
        events.branchCreated = branchCreated.signal();
        events.commitCreated = commitCreated.signal();
        events.PRButtonClicked = PRButton.signal();
        events.PRCreated = VLTutorialPopover::eventsOfRepository(repository, rx::Signal<rx::Unit>::never(),
                                                                 rx::Signal<rx::Unit>::never())
                               .PRCreated;
        return std::make_unique<VLTutorialPopover>(repository, events, tracker, graph, summary);
    }

    // Member order matters: the fixture's initializer asks temp for a path, so temp must be
    // declared first. It is then also destroyed after the fixture.
    TempDir temp;
    GitFixture fixture = GitFixture::init(temp.filePath(QStringLiteral("tutorial")));
    VLRepositoryPtr repository;
    std::shared_ptr<VLUsageTracker> tracker = countingUsageTracker();
    std::unique_ptr<QWidget> window;
    QWidget *graph = nullptr;
    QLineEdit *summary = nullptr;
    rx::Subject<rx::Unit> branchButton, branchCreated, commitCreated, PRButton;
};

}  // namespace

TEST(TutorialPopoverAnchors, FollowTheTargetTable)
{
    struct Case {
        const char *target;
        QSizeF size;
        QPointF anchor;
    };
    // The last row shows that the width is floored before it is halved: 800.6 becomes 800 and then
    // 400, where halving alone would give 400.3. The 801 rows show that nothing is floored
    // afterwards. An anchor y of 97 lies one past the height of 96.
    const Case cases[] = {
        {"tutorialStart", {801, 96}, {400.5, 0}}, {"tutorialEnd", {801, 96}, {400.5, 0}},
        {"createBranch", {801, 96}, {15, 97}},    {"graphCurrentBranch", {801, 96}, {751, 15}},
        {"commitTitle", {301, 22}, {151, 0}},     {"pullRequestButton", {801, 96}, {738, 97}},
        {"tutorialStart", {800.6, 96}, {400, 0}},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.target);
        const auto target = VLTutorialPopover::targetNamed(QString::fromLatin1(each.target));
        ASSERT_TRUE(target.has_value());
        EXPECT_EQ(VLTutorialPopover::anchorForTarget(*target, each.size), each.anchor);
    }
    EXPECT_EQ(VLTutorialPopover::startAnchor({801, 96}), QPointF(400, 0)) << "start halves before it floors";
    // Anchors count y upwards from the bottom edge, while widget rectangles count downwards from
    // the top. The row is height - 1 - y, here 96 - 1 - 0 = 95.
    EXPECT_EQ(VLTutorialPopover::anchorRectInView({400, 0}, {801, 96}), QRect(400, 95, 1, 1))
        << "y = 0 is the bottom edge, so the popover stands below the view";
    // The same sum gives 96 - 1 - 97 = -2, a point just above the view.
    EXPECT_EQ(VLTutorialPopover::anchorRectInView({15, 97}, {801, 96}), QRect(15, -2, 1, 1));
}

TEST(TutorialPopoverNames, AreWholeAndCaseSensitive)
{
    for (const char *name : {"BranchButtonClicked", "BranchCreated", "CommitCreated", "PRButtonClicked", "PRCreated"})
        EXPECT_TRUE(VLTutorialPopover::triggerNamed(QString::fromLatin1(name)).has_value()) << name;
    // The trailing space shows that names aren't trimmed. tutorialStart is a valid target but no
    // trigger, and PRCreated below is the reverse, so the two tables must stay separate.
    for (const char *name : {"branchcreated", "BranchCreated ", "", "tutorialStart"})
        EXPECT_FALSE(VLTutorialPopover::triggerNamed(QString::fromLatin1(name)).has_value()) << name;
    for (const char *name : {"TutorialStart", "commit title", "", "PRCreated"})
        EXPECT_FALSE(VLTutorialPopover::targetNamed(QString::fromLatin1(name)).has_value()) << name;
}

TEST(TutorialPopoverPaths, StayInsideTheRepository)
{
    TempDir temp;
    const QString folder = temp.filePath(QStringLiteral("tutorial"));
    const QString outside = temp.filePath(QStringLiteral("outside"));
    QDir().mkpath(QDir(folder).filePath(QStringLiteral("docs")));
    QDir().mkpath(QDir(folder).filePath(QStringLiteral(".git")));
    QDir().mkpath(outside);
    ASSERT_TRUE(QFile::link(outside, QDir(folder).filePath(QStringLiteral("linked"))));
    // The link's destination is never created. A check that only asks whether the file exists
    // would take link.txt for a new file, and writing to it would then create a file outside the
    // folder.
    ASSERT_TRUE(QFile::link(QDir(outside).filePath(QStringLiteral("target")),
                            QDir(folder).filePath(QStringLiteral("link.txt"))));
    // The temporary folder may itself be reached through a link, so the expected paths are built
    // on the resolved folder, as the results are.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    struct Case {
        const char *path;
        const char *expected;  // relative to the folder; null: refused
    };
    // Files and folders that don't exist yet are accepted, as README and new/folder/file.txt show.
    // Refusal doesn't depend on where a path ends up: ./README and docs//x would stay inside but
    // are refused for their form. The .git folder is refused in any case mix shown here, and docs
    // because it is a directory.
    const Case cases[] = {
        {"README", "README"},
        {"docs/notes.txt", "docs/notes.txt"},
        {"new/folder/file.txt", "new/folder/file.txt"},
        {"../x", nullptr},
        {"docs/../../x", nullptr},
        {"/etc/passwd", nullptr},
        {"~/x", nullptr},
        {"", nullptr},
        {"./README", nullptr},
        {"docs//x", nullptr},
        {".git/hooks/pre-commit", nullptr},
        {".GIT/config", nullptr},
        {"linked/x", nullptr},
        {"link.txt", nullptr},
        {"docs", nullptr},
        {"README\\..\\..\\x", nullptr},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(each.path);
        const auto path = VLTutorialPopover::confinedFilePath(folder, QString::fromUtf8(each.path));
        // A wrongly refused path becomes an empty string here, so the row fails as a mismatch and
        // the remaining rows still run.
        if (each.expected)
            EXPECT_EQ(path.value_or(QString()), QDir(canonical).filePath(QString::fromUtf8(each.expected)));
        else
            EXPECT_FALSE(path.has_value()) << path.value_or(QString()).toStdString();
    }
}

TEST_F(TutorialPopoverTest, TriggersCallEachCallbackOnceAtTheFirstEventAfterRegistering)
{
    auto popover = makePopover();
    branchCreated.sendNext(rx::Unit{});  // before the registration: not delivered
    int first = 0, second = 0, commits = 0;
    popover->registerForTrigger(QStringLiteral("BranchCreated"), [&] { ++first; });
    popover->registerForTrigger(QStringLiteral("BranchCreated"), [&] { ++second; });
    popover->registerForTrigger(QStringLiteral("CommitCreated"), [&] { ++commits; });
    // An unknown trigger name is passed over. Its callback shares the commits counter, so the
    // final zero covers both this registration and the one for CommitCreated.
    popover->registerForTrigger(QStringLiteral("NoSuchTrigger"), [&] { ++commits; });
    for (int i = 0; i < 3; ++i)
        branchCreated.sendNext(rx::Unit{});
    ASSERT_TRUE(waitUntil([&] { return first == 1 && second == 1; }));
    // Another turn of the event loop lets a late second delivery arrive before the counts are
    // checked again.
    QCoreApplication::processEvents();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(commits, 0);
}

TEST_F(TutorialPopoverTest, ARunIsCountedOnceAtTheNextAssignmentOfOpenPullRequests)
{
    // Gives the repository a current set before the popover subscribes, so the test can tell that
    // existing value from a later assignment.
    repository->setOpenPullRequests({});
    const auto before = tracker->usageCounts().count(VLUsageCounts::TutorialRun);
    auto popover = makePopover();
    EXPECT_EQ(tracker->usageCounts().count(VLUsageCounts::TutorialRun), before) << "the current set does not count";
    // Both assignments repeat the same empty set. What counts is the assignment, not a change in
    // the set, and only the first one adds a run.
    repository->setOpenPullRequests({});
    repository->setOpenPullRequests({});
    EXPECT_TRUE(waitUntil([&] { return tracker->usageCounts().count(VLUsageCounts::TutorialRun) == before + 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(tracker->usageCounts().count(VLUsageCounts::TutorialRun), before + 1);
}

TEST_F(TutorialPopoverTest, ThePageStartsWaitsForATriggerAndWritesOnlyInsideTheRepository)
{
    auto popover = makePopover();
    popover->start();
    ASSERT_NE(popover->currentPopover(), nullptr);
    EXPECT_EQ(popover->currentPosition(), QPointF(400, 0));
    QWebEnginePage *page = popover->viewController()->page();
    // Asks the page for its step number. The answer comes asynchronously: -1 means none has
    // arrived, and 0 that the page hasn't defined tutorialStep yet. The result is held by a shared
    // pointer because the callback may still run after the wait has given up and this function has
    // returned.
    const auto step = [page] {
        auto shown = std::make_shared<int>(-1);
        page->runJavaScript(QStringLiteral("typeof tutorialStep === 'function' ? tutorialStep() : 0"),
                            [shown](const QVariant &value) { *shown = value.toInt(); });
        waitUntil([shown] { return *shown >= 0; });
        return *shown;
    };
    ASSERT_TRUE(waitUntil([&] { return step() == 1; })) << "finishInit led to startTutorial and the first step";
    EXPECT_TRUE(popover->currentPopover()->isShown());
    EXPECT_GT(popover->currentHeight(), 40) << "the page reported its height";
    EXPECT_EQ(popover->currentPosition(), QPointF(400.5, 0)) << "tutorialStart";

    page->runJavaScript(QStringLiteral("document.getElementById('next').click()"));
    ASSERT_TRUE(waitUntil([&] { return step() == 2; }));
    EXPECT_EQ(popover->currentPosition(), QPointF(15, 97)) << "createBranch";
    branchButton.sendNext(rx::Unit{});
    ASSERT_TRUE(waitUntil([&] { return step() == 3; })) << "the trigger called the page's callback";

    const QString readme = QDir(fixture.path()).filePath(QStringLiteral("README"));
    const QString escaped = temp.filePath(QStringLiteral("x"));
    // From the repository folder, ../x and the absolute path name the same file, so one existence
    // check covers both. The permitted write comes last, so by the time its text appears the two
    // refused calls have had their turn.
    page->runJavaScript(QStringLiteral("Delegate.makeLocalChanges('../x', 'escaped');"
                                       "Delegate.makeLocalChanges('%1', 'absolute');"
                                       "Delegate.makeLocalChanges('README', 'written by the page\\n');")
                            .arg(escaped));
    ASSERT_TRUE(waitUntil([&] { return readFile(readme) == "written by the page\n"; }));
    EXPECT_FALSE(QFileInfo::exists(escaped)) << "neither ../x nor the absolute path was written";

    popover->dismiss();
    EXPECT_EQ(popover->currentPopover(), nullptr);
    EXPECT_EQ(popover->viewController(), nullptr);
    popover->open();
    // The target moves the popover from the graph to the summary field, so both the anchor and the
    // positioning view must change.
    popover->updatePopupTarget(QStringLiteral("commitTitle"));
    EXPECT_EQ(popover->currentPosition(), QPointF(151, 0)) << "after dismiss the anchor is only stored";
    EXPECT_EQ(popover->positioningView(), summary);
}

// The tutorial stays up while the user works: as a tool tip it floated over every window, the
// program's other windows in front of its own included.
TEST_F(TutorialPopoverTest, ThePopoverGoesWhileAnotherWindowIsActiveAndComesBackWithItsOwn)
{
    // As the window system does when the user brings a window to the front.
    const auto activate = [](QWidget *window) {
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    };
    QWidget *host = graph->window();
    ASSERT_TRUE(activate(host));
    auto popover = makePopover();
    popover->start();
    QWidget *shown = popover->currentPopover()->window();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(waitUntil([shown] { return shown->isVisible(); }));
    // Watches for didClose across the whole test, since hiding and closing look the same on screen
    // but only closing may emit it.
    QSignalSpy closed(popover->currentPopover(), &VLPopover::didClose);

    QWidget other;
    other.show();
    ASSERT_TRUE(activate(&other));
    EXPECT_TRUE(waitUntil([shown] { return !shown->isVisible(); }));
    ASSERT_TRUE(activate(host));
    EXPECT_TRUE(waitUntil([shown] { return shown->isVisible(); }));
    EXPECT_EQ(closed.count(), 0) << "hidden with its window, not closed";

    // An alert of its own window: the popover, which floats over every window, would cover its text.
    auto *alert = new QMessageBox(QMessageBox::Question, QStringLiteral("Vantrel"), QStringLiteral("Add it?"),
                                  QMessageBox::Ok | QMessageBox::Cancel, host);
    // The alert deletes itself once closed, so it must not be touched after reject().
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
    ASSERT_TRUE(activate(alert));
    EXPECT_TRUE(waitUntil([shown] { return !shown->isVisible(); })) << "hidden while its window's alert asks";
    alert->reject();
    ASSERT_TRUE(activate(host));
    EXPECT_TRUE(waitUntil([shown] { return shown->isVisible(); }));
    EXPECT_EQ(closed.count(), 0);

    ASSERT_TRUE(activate(&other));
    ASSERT_TRUE(waitUntil([shown] { return !shown->isVisible(); }));
    popover->dismiss();
    // The count is read straight after dismiss(), with no wait, so the signal must be emitted
    // during that call.
    EXPECT_EQ(closed.count(), 1) << "dismissed while hidden, it closes";
}

TEST_F(TutorialPopoverTest, AScreenReaderReachesThePopoverAsADialog)
{
    vl_installAccessibleApplication();  // as the program does before its first window
    QAccessible::setActive(true);       // as when a screen reader listens
    auto popover = makePopover();
    popover->start();
    QWidget *shown = popover->currentPopover()->window();
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(waitUntil([shown] { return shown->isVisible(); }));

    QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
    QAccessibleInterface *element = nullptr;
    // Looks for the popover among the application's accessible children by its widget, since the
    // order of the windows isn't fixed. A child may be null and is then skipped.
    for (int index = 0; index < application->childCount(); ++index) {
        if (QAccessibleInterface *window = application->child(index); window && window->object() == shown)
            element = window;
    }
    ASSERT_NE(element, nullptr) << "the popover is not among the application's windows";
    EXPECT_EQ(element->role(), QAccessible::Dialog) << "a tool tip is never visited";
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Tutorial"));
    popover->dismiss();
    // This switch holds for the whole process, so it is turned off again for the tests that
    // follow.
    QAccessible::setActive(false);
}
