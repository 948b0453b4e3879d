/*
 * Drives a real main window through the actions of a user and checks what the window, its model
 * and its repository list do in answer. The fixture builds stores, model and controller in that
 * order over a temporary folder, and each test gets a fresh set. Folders enter by a drop, a
 * command or the folder chooser, pass through the model's track command and show up in the shared
 * selection object that the tests read back. Errors meet in one error sheet, which holds up the
 * tracking until a button is clicked. Much of this finishes later on the event loop, so the tests
 * wait for a condition before they check results.
 */
#include "MainWindow/VLMainWindowController.h"

#include "MainWindow/VLErrorSheetController.h"
#include "GitEngine/VLFileLocation.h"
#include "GitEngine/VLRawOutputExtensions.h"
#include "GitFixture.h"
#include "MainWindowTestContent.h"
#include "MainWindow/VLAddRepoDragDestinationView.h"
#include "MainWindow/VLMainWindowRepositorySelection.h"
#include "OpenRepository/VLRepositoryViewModel.h"
#include "OpenRepositoryTestSupport.h"
#include "QRVErrorExtensions.h"
#include "Tracking/VLCloningRepositoriesManager.h"
#include "SignalRecorder.h"
#include "StandardErrorCapture.h"
#include "Views/VLActionRouter.h"
#include "TempDir.h"
#include "Waiting.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBrowser>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A main window over a real state store in the test's folder; the content of a selected
// repository is the plain placeholder.
class MainWindowControllerTest : public ::testing::Test {
protected:
    // Builds from the stores outward, as the model needs the trackers and the controller needs the
    // model. The selection reaches the fixture through the callback given to the content factory,
    // so it is null until that callback has run. A fatal failure here keeps the test body from
    // running, but TearDown still runs.
    void SetUp() override
    {
        stores = OpenRepositoryTestStores::makeInFolder(temp.filePath(QStringLiteral("support")));
        const auto stateManager = stores.stateManager;
        const auto content = placeholderWindowContent(stateManager, [this](const auto &made) { selection = made; });
        model = VLMainWindowModel::create(VLCloningRepositoriesManager::create(stores.repositoryTracker),
                                          stores.usageTracker, stores.repositoryTracker, content);
        controller = std::make_unique<VLMainWindowController>(model);
        controller->window()->resize(1100, 700);
        controller->window()->show();
        // The tests click, measure and compare geometry, which needs a window that is really on
        // the screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    }

    // The controller goes before the model it was built on. The stores and the folder under them
    // are members, so they outlive both.
    void TearDown() override
    {
        controller.reset();
        model.reset();
    }

    // Makes a repository with one commit, so that it has a history and not just an empty git
    // folder. The path comes back as the temporary folder gives it; the tests pass it through
    // QDir::cleanPath before they compare it with pathOf.
    QString repositoryFolder(const QString &name)
    {
        GitFixture::init(temp.filePath(name)).commit(QStringLiteral("first"), {{QStringLiteral("README"), "hello\n"}});
        return temp.filePath(name);
    }

    // The cleaned form makes paths comparable as strings, whatever separators they were built
    // with. A null repository gives an empty string, so it can't be mistaken for a folder.
    static QString pathOf(const VLRepositoryPtr &repository)
    {
        return repository ? QDir::cleanPath(repository->fileLocation()->lastSeenFilePathURL().toLocalFile())
                          : QString();
    }

    // Keeps the order of the selection's list, which the tests compare as well as the contents. It
    // needs the selection that SetUp's callback delivers.
    QStringList trackedPaths() const
    {
        QStringList paths;
        for (const VLRepositoryPtr &repository : selection->repositories().get())
            paths.append(pathOf(repository));
        return paths;
    }

    // Drops the paths on the window as the desktop would.
    void drop(const QStringList &paths)
    {
        // The events go straight to the drop view, not through the window system. An ASSERT in
        // this helper ends the helper but not the test that called it.
        auto *dropView = controller->window()->findChild<VLAddRepoDragDestinationView *>();
        ASSERT_NE(dropView, nullptr);
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data.setUrls(urls);
        // A drop is preceded by a drag that enters, and the view decides there whether it takes
        // the paths. sendEvent returns after the event is handled, so the answer can be read at
        // once, and the mime data on the stack outlives both events.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dropView, &enter);
        ASSERT_TRUE(enter.isAccepted()) << "folders from outside are accepted";
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dropView, &dropped);
        ASSERT_TRUE(dropped.isAccepted());
    }

    // Divider 0 borders the sidebar and divider 1 the pull request panel. Sizes and collapsed
    // states are final once neither moves, and toggles are ignored until then.
    bool waitForDividers()
    {
        return waitUntil([this] { return !controller->isAnimatingDivider(0) && !controller->isAnimatingDivider(1); });
    }

    // Declared first and so destroyed last: the folder stays on disk while the members below it
    // still exist.
    TempDir temp;
    OpenRepositoryTestStores stores;
    // Filled by the callback in SetUp; trackedPaths reads it without a null check.
    std::shared_ptr<VLMainWindowRepositorySelection> selection;
    VLMainWindowModelPtr model;
    std::unique_ptr<VLMainWindowController> controller;
};

}  // namespace

TEST_F(MainWindowControllerTest, DroppedFoldersAreTrackedInOrderAndAFailingOneShowsItsErrorWithoutStoppingTheRest)
{
    const QString first = repositoryFolder(QStringLiteral("first"));
    const QString plainFolder = temp.filePath(QStringLiteral("not-a-repository"));
    QDir().mkpath(plainFolder);
    const QString third = repositoryFolder(QStringLiteral("third"));

    QStringList selected;
    // The selection can also be empty, so null values are skipped and the list holds just the
    // repositories that were selected, in order. The callback writes to a local variable, so the
    // subscription is disposed before the test ends.
    const rx::Disposable following =
        selection->selectedRepositoryValues().subscribeNext([&selected](const VLRepositoryPtr &repository) {
            if (repository)
                selected.append(pathOf(repository));
        });

    drop({first, plainFolder, third});

    // The second folder holds no repository: its error waits in the sheet for the user's choice.
    VLErrorSheetController *sheet = controller->errorSheetController();
    ASSERT_TRUE(waitUntil([sheet] { return sheet->isVisible(); }));
    const Qt::WindowFlags flags = sheet->sheet()->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint) && !flags.testFlag(Qt::WindowMaximizeButtonHint)
                && !flags.testFlag(Qt::WindowMinimizeButtonHint))
        << "a sheet has no minimise or maximise button";
    EXPECT_EQ(sheet->sheet()->minimumSize(), sheet->sheet()->maximumSize()) << "nor can it be resized";
    // The third folder is a valid repository, yet it isn't tracked while the sheet is open: the
    // folders are handled one after another, and the second is still waiting for an answer.
    EXPECT_EQ(trackedPaths(), QStringList({QDir::cleanPath(first)}));
    EXPECT_EQ(sheet->rightButton()->text(), QStringLiteral("Create and Add"));
    ASSERT_TRUE(sheet->leftButton()->isVisible());
    // The left button turns down the offer to create a repository. The plain folder therefore
    // stays out of the list, and the work goes on with the third.
    QTest::mouseClick(sheet->leftButton(), Qt::LeftButton);

    // Tracking and selecting are two steps, so the wait covers both lists. Waiting for the tracked
    // paths alone could read the selections one too early.
    ASSERT_TRUE(waitUntil([&] { return trackedPaths().size() == 2 && selected.size() == 2; }));
    EXPECT_EQ(trackedPaths(), QStringList({QDir::cleanPath(first), QDir::cleanPath(third)}));
    EXPECT_EQ(selected, QStringList({QDir::cleanPath(first), QDir::cleanPath(third)}))
        << "each tracked folder is selected in turn";
    EXPECT_FALSE(sheet->isVisible());
    following.dispose();
}

TEST_F(MainWindowControllerTest, AFolderDroppedWhileTheTrackCommandIsBusyIsTrackedOnceItIsFree)
{
    const QString plainFolder = temp.filePath(QStringLiteral("not-a-repository"));
    QDir().mkpath(plainFolder);
    const QString dropped = repositoryFolder(QStringLiteral("dropped"));

    // An execution started elsewhere, as the missing-folder view starts one, waits in the sheet for
    // the user's choice.
    const rx::Signal<VLRepositoryPtr> elsewhere =
        model->trackRepositoryCommand().execute(QUrl::fromLocalFile(plainFolder));
    VLErrorSheetController *sheet = controller->errorSheetController();
    ASSERT_TRUE(waitUntil([sheet] { return sheet->isVisible(); }));
    // The test means something only if the command is busy at the moment of the drop.
    ASSERT_TRUE(model->trackRepositoryCommand().isExecuting());

    drop({dropped});
    // One pass of the event loop gives a folder tracked too early the chance to show up, so an
    // empty list says more than it would straight after the drop.
    QCoreApplication::processEvents();
    EXPECT_TRUE(trackedPaths().isEmpty()) << "the folder waits for the command";
    // Ends the execution that was started elsewhere, which frees the command for the folder that
    // waits.
    QTest::mouseClick(sheet->leftButton(), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([&] { return trackedPaths() == QStringList({QDir::cleanPath(dropped)}); }))
        << trackedPaths().join(u' ').toStdString();
    ASSERT_TRUE(waitUntil([this] { return controller->selectedRepository() != nullptr; }));
    EXPECT_EQ(pathOf(controller->selectedRepository()), QDir::cleanPath(dropped));
}

TEST_F(MainWindowControllerTest, DragsOfAnythingButFoldersAreRefusedAsAWhole)
{
    const QString folder = temp.filePath(QStringLiteral("folder"));
    const QString other = temp.filePath(QStringLiteral("other"));
    const QString bundle = temp.filePath(QStringLiteral("Tool.app"));
    const QString file = temp.filePath(QStringLiteral("file.txt"));
    // The bundle is a real folder on disk, so its refusal has to come from its name and not from a
    // failed folder check.
    for (const QString &path : {folder, other, bundle})
        QDir().mkpath(path);
    // Creates an empty file; the temporary QFile closes it at the end of the statement. The file
    // has to exist, or its case would merely repeat the one of the folder that is gone.
    QFile(file).open(QIODevice::WriteOnly);

    // Each mixed case holds the same good folder as the accepted one, so a single bad path is what
    // turns the answer: {folder, other} is taken, {folder, file} is not. An empty list is refused
    // too, although it holds no bad path.
    const struct {
        const char *name;
        QStringList paths;
        bool accepted;
    } cases[] = {
        {"two folders", {folder, other}, true},
        {"a folder and a file", {folder, file}, false},
        {"an application bundle", {folder, bundle}, false},
        {"a folder that is gone", {temp.filePath(QStringLiteral("gone"))}, false},
        {"nothing", {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VLAddRepoDragDestinationView::acceptsPaths(c.paths), c.accepted);
    }
}

TEST_F(MainWindowControllerTest, TheSidebarOpensAtItsSavedWidthAndNeverNarrowerThan150)
{
    // A stored 100 is below the minimum and opens at 150; a stored 320 is kept. The second round
    // restores over the open sidebar that the first one left, so restoring has to collapse it
    // again.
    for (const auto &[stored, expected] : {std::pair{100.0, 150}, std::pair{320.0, 320}}) {
        SCOPED_TRACE(stored);
        controller->restoreState(
            {{VLMainWindowRestorableSourceListWidthKey, stored}, {VLMainWindowRestorableSourceListCollapsedKey, true}});
        // Checked without a wait: a restored collapse takes effect at once, unlike a toggle, which
        // animates.
        ASSERT_TRUE(controller->isSidebarCollapsed());
        EXPECT_EQ(controller->restorableState().value(VLMainWindowRestorableSourceListCollapsedKey), QVariant(true));

        controller->toggleSidebar();
        EXPECT_TRUE(controller->isAnimatingDivider(0));
        controller->toggleSidebar();  // ignored while the divider moves
        ASSERT_TRUE(waitForDividers());
        // Had the second toggle counted, the sidebar would have closed again and its width would
        // not be the expected one.
        EXPECT_EQ(controller->splitView()->sizes().value(0), expected);
        // The state reports the width in use and not the stored one, so 100 comes back as 150.
        EXPECT_EQ(controller->restorableState().value(VLMainWindowRestorableSourceListWidthKey).toDouble(), expected);
        EXPECT_EQ(controller->restorableState().value(VLMainWindowRestorableSourceListCollapsedKey), QVariant(false));
    }
}

TEST_F(MainWindowControllerTest, ThePullRequestPanelOpensAtItsSavedWidthAndNeverNarrowerThan250)
{
    int toggles = 0;
    // Counts the toggles that took effect. An ignored call must not send a value, which is why the
    // totals below are smaller than the number of calls.
    const rx::Disposable counting =
        controller->PRButtonClicked().subscribeNext([&toggles](const rx::Unit &) { ++toggles; });
    EXPECT_TRUE(controller->isPullRequestPanelCollapsed()) << "the panel starts closed";

    // Calls the toggle twice on purpose: if the second call took effect, the panel would end up
    // closed and this would return false.
    const auto openPanel = [this] {
        controller->togglePullRequestView();
        controller->togglePullRequestView();  // ignored while the divider moves
        return waitForDividers() && !controller->isPullRequestPanelCollapsed();
    };
    const auto closePanel = [this] {
        controller->togglePullRequestView();
        return waitForDividers() && controller->isPullRequestPanelCollapsed();
    };
    // The splitter holds the sidebar at index 0 and this panel at index 2.
    const auto panelWidth = [this] { return controller->splitView()->sizes().value(2); };
    // Divider positions count from the left edge, while the panel lies at the right. In a split
    // view 1100 wide, a panel of 320 puts the divider at 780.
    const auto dragPanelTo = [this](int width) {
        controller->setPositionOfDivider(1, controller->splitView()->width() - width);
    };

    ASSERT_TRUE(openPanel());
    EXPECT_EQ(panelWidth(), 250) << "nothing stored";
    EXPECT_EQ(toggles, 1);
    // A drag below the minimum stops at it, so 250 is saved and not 200. The next drag, to 320, is
    // above the minimum and is saved as it is.
    dragPanelTo(200);
    EXPECT_EQ(controller->restorableState().value(VLMainWindowRestorablePullRequestWidthKey).toDouble(), 250);
    dragPanelTo(320);
    EXPECT_EQ(controller->restorableState().value(VLMainWindowRestorablePullRequestWidthKey).toDouble(), 320);
    ASSERT_TRUE(closePanel());
    ASSERT_TRUE(openPanel());
    // The width survives closing: the panel opens at the dragged 320, not at the 250 it had when
    // nothing was stored.
    EXPECT_EQ(panelWidth(), 320);
    // Open, close and open again make three, though the toggle was called five times.
    EXPECT_EQ(toggles, 3);
    counting.dispose();
}

TEST_F(MainWindowControllerTest, ASecondErrorWhileTheSheetIsShownIsLoggedAndBothCallersHearWhenItCloses)
{
    const Error first(QStringLiteral("Domain"), 1, {{ErrorLocalizedDescriptionKey, QStringLiteral("First Problem")}});
    const Error second(QStringLiteral("Domain"), 2, {{ErrorLocalizedDescriptionKey, QStringLiteral("Second Problem")}});
    VLErrorSheetController *sheet = controller->errorSheetController();

    // The capture has to be in place before the second error is presented, since its line is
    // written at that moment. It is ended before the checks, and the text stays readable
    // afterwards.
    StandardErrorCapture log;
    SignalRecorder<int> firstResult;
    SignalRecorder<int> secondResult;
    firstResult.subscribeTo(sheet->presentWithError(first));
    secondResult.subscribeTo(sheet->presentWithError(second));
    log.restore();

    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->titleTextField()->text(), QStringLiteral("First Problem"));
    EXPECT_EQ(sheet->rightButton()->text(), QStringLiteral("Close"));
    // An error that carries no recovery choice leaves a single button, the right one.
    EXPECT_FALSE(sheet->leftButton()->isVisible());
    EXPECT_TRUE(sheet->sheet()->windowModality() == Qt::WindowModal);
    EXPECT_TRUE(log.text().contains(QStringLiteral("not showing: Second Problem"))) << log.text().toStdString();

    QTest::mouseClick(sheet->rightButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    // The second caller had no sheet of its own, but its signal must still end, or whatever waits
    // on it would hang. The first also gets a value, 0 for the Close button.
    EXPECT_TRUE(firstResult.ended());
    EXPECT_TRUE(secondResult.ended());
    EXPECT_EQ(firstResult.values, std::vector<int>({0}));

    // The next error gets a sheet of its own.
    sheet->presentWithError(second).subscribe();
    EXPECT_EQ(sheet->titleTextField()->text(), QStringLiteral("Second Problem"));
    // Leaves no sheet open when the fixture takes the window down.
    sheet->close();
}

TEST_F(MainWindowControllerTest, TheErrorSheetIsAsLargeAsItsMessageAndModalOnItsWindow)
{
    VLErrorSheetController *sheet = controller->errorSheetController();
    const QString suggestion =
        QStringLiteral("The remote \u201corigin\u201d refused the push. Pull the latest changes, "
                       "then push again. Your local commits are kept.");
    // The flag tells which view must hold the message: git's raw output goes to the plain text
    // view in a sheet of fixed height, other messages to the description view, whose height sets
    // the sheet's.
    const struct {
        const char *what;
        Error error;
        bool rawOutput;
    } cases[] = {
        {"a message",
         Error(QStringLiteral("Domain"), 1,
               {{ErrorLocalizedDescriptionKey, QStringLiteral("Push Rejected")},
                {ErrorLocalizedRecoverySuggestionKey, suggestion}}),
         false},
        {"git's output",
         Error(QStringLiteral("Domain"), 2,
               {{ErrorLocalizedDescriptionKey, QStringLiteral("Push Failed")},
                {VLRawOutputErrorKey, QStringLiteral("To example.com:me/work.git\n ! [rejected] main -> main\n")}}),
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sheet->presentWithError(c.error).subscribe();
        ASSERT_TRUE(sheet->isVisible());
        QDialog *dialog = sheet->sheet();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        EXPECT_EQ(dialog->parentWidget(), controller->window());
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "not resizable";
        EXPECT_EQ(dialog->width(), 480);
        QWidget *message = c.rawOutput ? static_cast<QWidget *>(sheet->plainTextTextView())
                                       : static_cast<QWidget *>(sheet->descriptionTextView());
        ASSERT_TRUE(message->isVisible());
        if (c.rawOutput) {
            EXPECT_EQ(dialog->height(), 250);
        } else {
            // The sheet follows its message: a message 60 high makes a sheet of 200. The limit of
            // 260 below therefore allows a message of less than 120.
            EXPECT_EQ(dialog->height(), message->height() + 140);
            EXPECT_LT(dialog->height(), 260) << "a two-line message makes a small sheet";
        }
        // The sheet's 140 points around the message hold the title, the margins and the buttons:
        // what is left between the message and the buttons is a gap, not an empty half sheet.
        const int messageBottom = message->mapTo(dialog, QPoint(0, message->height())).y();
        const int buttonsTop = sheet->rightButton()->mapTo(dialog, QPoint(0, 0)).y();
        EXPECT_LE(buttonsTop - messageBottom, 60)
            << "message ends at " << messageBottom << ", buttons start at " << buttonsTop;
        // A sheet still open would make the next case's error go to the log instead of being
        // shown.
        sheet->close();
    }
}

TEST_F(MainWindowControllerTest, AnErrorOfAnyLengthKeepsTheWholeSheetOnTheScreenAndItsMessageScrolls)
{
    VLErrorSheetController *sheet = controller->errorSheetController();
    // What a link of 120 KB makes: its text quoted in the message, and in a title too.
    const QString link = QStringLiteral("vantrel-mac://openRepo/") + QString(120 * 1024, QLatin1Char('a'));
    const QString lines = QStringLiteral("line\n").repeated(5000);
    // Covers the ways a text can grow: in width, in lines, in the title and in raw output. The
    // short message is the counter-check, where no scrolling may appear.
    const struct {
        const char *what;
        Error error;
        bool scrolls;
    } cases[] = {
        {"a message without a break",
         Error(QStringLiteral("Domain"), 1,
               {{ErrorLocalizedDescriptionKey, QStringLiteral("This link can't be opened")},
                {ErrorLocalizedRecoverySuggestionKey, QStringLiteral("“%1” is not a folder.").arg(link)}}),
         true},
        {"a message of many lines",
         Error(
             QStringLiteral("Domain"), 2,
             {{ErrorLocalizedDescriptionKey, QStringLiteral("Failed")}, {ErrorLocalizedRecoverySuggestionKey, lines}}),
         true},
        {"a title of any length",
         Error(QStringLiteral("Domain"), 3,
               {{ErrorLocalizedDescriptionKey, link + lines}, {ErrorLocalizedRecoverySuggestionKey, lines}}),
         true},
        {"git's output of many lines",
         Error(QStringLiteral("Domain"), 4,
               {{ErrorLocalizedDescriptionKey, QStringLiteral("Push Failed")}, {VLRawOutputErrorKey, lines}}),
         true},
        {"a short message",
         Error(QStringLiteral("Domain"), 5, {{ErrorLocalizedDescriptionKey, QStringLiteral("Short")}}), false},
    };
    // The available area leaves out panels and docks, so a sheet inside it is not covered by them.
    const QRect screen = controller->window()->screen()->availableGeometry();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sheet->presentWithError(c.error).subscribe();
        QDialog *dialog = sheet->sheet();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        // The frame includes the title bar, which must stay on the screen as well. Only top and
        // bottom are compared, as the height is what a long text would drive up.
        const QRect frame = dialog->frameGeometry();
        EXPECT_TRUE(frame.top() >= screen.top() && frame.bottom() <= screen.bottom())
            << "sheet from " << frame.top() << " to " << frame.bottom() << " on a screen from " << screen.top()
            << " to " << screen.bottom();
        // The buttons lie inside the sheet, below the message.
        const QRect button(sheet->rightButton()->mapTo(dialog, QPoint(0, 0)), sheet->rightButton()->size());
        EXPECT_TRUE(dialog->rect().contains(button)) << "button at " << button.y() << " in " << dialog->height();
        EXPECT_TRUE(sheet->rightButton()->isVisible());
        // Which view is visible depends on the error, so the checks below go through their common
        // base class.
        QAbstractScrollArea *message = sheet->plainTextTextView()->isVisible()
            ? static_cast<QAbstractScrollArea *>(sheet->plainTextTextView())
            : static_cast<QAbstractScrollArea *>(sheet->descriptionTextView());
        const int messageBottom = message->mapTo(dialog, QPoint(0, message->height())).y();
        EXPECT_LE(messageBottom, button.top());
        // A scroll bar maximum of 0 means that everything fits. The comparison works both ways:
        // long texts must scroll and the short one must not.
        EXPECT_EQ(message->verticalScrollBar()->maximum() > 0, c.scrolls) << "the long message scrolls in its view";
        EXPECT_LE(sheet->titleTextField()->text().size(), 201) << "a long title is cut";
        sheet->close();
    }
}

TEST_F(MainWindowControllerTest, ARestoredStateComesBackInTheWindowsOwnState)
{
    const QString folder = repositoryFolder(QStringLiteral("restored"));
    // Waits for the tracking to finish, so the path restored below names a repository that the
    // tracker already holds.
    stores.repositoryTracker->trackPotentialRepositoryAtURL(QUrl::fromLocalFile(folder)).waitUntilCompleted();

    // The frame is written as {{x, y}, {width, height}}. The full screen key is left out here, and
    // the state read back still has it, as 0.
    controller->restoreState({{VLMainWindowRestorableWindowFrameKey, QStringLiteral("{{40, 60}, {1000, 640}}")},
                              {VLMainWindowRestorableSourceListWidthKey, 230.0},
                              {VLMainWindowRestorableRepositoryKey, folder}});
    // Restoring selects the repository some time after the call returns. The title and the state
    // are read after that, since both depend on the selection.
    ASSERT_TRUE(waitUntil([this] { return controller->selectedRepository() != nullptr; }));
    EXPECT_EQ(pathOf(controller->selectedRepository()), QDir::cleanPath(folder));
    const VLMainWindowRestorableState state = controller->restorableState();
    EXPECT_EQ(state.value(VLMainWindowRestorableRepositoryKey).toString(), QDir::cleanPath(folder));
    EXPECT_EQ(state.value(VLMainWindowRestorableSourceListWidthKey).toDouble(), 230);
    EXPECT_EQ(state.value(VLMainWindowRestorableWindowFrameKey).toString(), QStringLiteral("{{40, 60}, {1000, 640}}"));
    EXPECT_EQ(state.value(VLMainWindowRestorableIsFullScreenKey), QVariant(0));
    EXPECT_EQ(controller->splitView()->sizes().value(0), 230);
    EXPECT_EQ(controller->window()->windowTitle(), QStringLiteral("restored"));
}

TEST_F(MainWindowControllerTest, AWindowSavedOnAScreenThatIsGoneComesBackOnAnAvailableOne)
{
    // The position lies far outside usual screens, while the size fits on one, so a correct
    // restore has to move the window without shrinking it.
    controller->restoreState({{VLMainWindowRestorableWindowFrameKey, QStringLiteral("{{20000, 15000}, {780, 500}}")},
                              {VLMainWindowRestorableIsFullScreenKey, 0}});
    // The whole window must lie in the free area of one screen; a window that merely overlaps a
    // screen doesn't count.
    const auto onAScreen = [this] {
        for (const QScreen *screen : QGuiApplication::screens()) {
            if (screen->availableGeometry().contains(controller->window()->geometry()))
                return true;
        }
        return false;
    };
    // The window system answers the move in its own time.
    EXPECT_TRUE(waitUntil(onAScreen));
    const QRect frame = controller->window()->geometry();
    EXPECT_EQ(frame.size(), QSize(780, 500)) << "the window fits on the screen and keeps its size";
    // The new position isn't known in advance, so the expected text is made from the window's
    // geometry as it is now, with the whole numbers widened to doubles for the formatter.
    EXPECT_EQ(
        controller->restorableState().value(VLMainWindowRestorableWindowFrameKey).toString(),
        VLStringFromWindowFrame({double(frame.x()), double(frame.y()), double(frame.width()), double(frame.height())}))
        << "the state tells where the window is now";
}

TEST_F(MainWindowControllerTest, MenuItemsAreValidatedFromTheWindowsState)
{
    QMenu *repositoryMenu = controller->menuNamed(QStringLiteral("Repository"));
    ASSERT_NE(repositoryMenu, nullptr);
    QAction *sync = nullptr;
    QAction *pullRequest = nullptr;
    // The items are found by their action and not by their text, because the texts are among the
    // things checked below.
    for (QAction *item : repositoryMenu->actions()) {
        if (VLActionRouter::actionOfItem(item) == VLMainWindowAction::synchronizeOrPublish)
            sync = item;
        if (VLActionRouter::actionOfItem(item) == VLMainWindowAction::togglePullRequestView)
            pullRequest = item;
    }
    ASSERT_TRUE(sync && pullRequest);
    controller->window()->activateWindow();
    // Validation comes before each text check, so the text read is the one that fits the window's
    // present state. Without a repository the item is disabled but still has a title.
    EXPECT_FALSE(VLActionRouter::validateItem(sync, controller->window())) << "no open repository";
    EXPECT_EQ(sync->text(), QStringLiteral("Sync"));
    EXPECT_FALSE(VLActionRouter::validateItem(pullRequest, controller->window()));
    EXPECT_EQ(pullRequest->text(), QStringLiteral("Create Pull Request…"));

    QMenu *viewMenu = controller->menuNamed(QStringLiteral("View"));
    QAction *sidebar = viewMenu->actions().value(0);
    // Showing or hiding the sidebar needs no repository, so this item is enabled where the two
    // above are not. The sidebar is open in a new window, hence "Hide".
    EXPECT_TRUE(VLActionRouter::validateItem(sidebar, controller->window()));
    EXPECT_EQ(sidebar->text(), QStringLiteral("Hide Repository List"));
}

TEST_F(MainWindowControllerTest, OneClickOnAddTakesAPathTypedIntoTheFolderChooser)
{
    const QString folder = repositoryFolder(QStringLiteral("typed-repository"));
    // A neighbour with the same start gives the completer more than one candidate while the name
    // is being typed.
    repositoryFolder(QStringLiteral("typed-other"));
    // The chooser opens where the user last added from; the list it completes from is that folder's.
    controller->setLastAddLocalRepositoryDirectory(temp.path());
    // Holds the subscription to the end of the test, so the choosing isn't dropped while the
    // dialog is open.
    rx::ScopedDisposable choosing(controller->addLocalRepositoryCommand().execute(rx::Unit{}).subscribe());
    QFileDialog *chooser = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        chooser = controller->window()->findChild<QFileDialog *>();
        return chooser && chooser->isVisible();
    }));
    // This is the object name of the line edit in Qt's own file dialog; a native dialog would have
    // no such child widget.
    auto *field = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    QPushButton *add = nullptr;
    for (QPushButton *button : chooser->findChildren<QPushButton *>())
        if (button->text() == QStringLiteral("Add"))
            add = button;
    ASSERT_NE(add, nullptr);

    // Typing offers the folders that start so; the list of them is open when the user clicks Add.
    // The chooser reads the folders in the background: the list opens once it knows them.
    field->setFocus();
    ASSERT_NE(field->completer(), nullptr);
    QTest::keyClicks(field, QStringLiteral("typed-repository"));
    // Asks again on each round: a completion requested before the folders are read finds nothing
    // to show, and the list would stay closed.
    ASSERT_TRUE(waitUntil([&] {
        if (!field->completer()->popup()->isVisible())
            field->completer()->complete();
        return field->completer()->popup()->isVisible();
    })) << "the chooser offered no completion";

    // One click on Add, as the X server delivers it while the list holds the pointer: the press
    // goes to the list's window, the release to the chooser's.
    QWidget *list = field->completer()->popup();
    // Taken in global coordinates while the button surely exists. Press and release go to
    // different windows, and each maps this same point into its own coordinates.
    const QPoint aim = add->mapToGlobal(add->rect().center());
    // Becomes null by itself when the button is destroyed, which the plain pointer would not show.
    const QPointer<QPushButton> addButton = add;
    // Sent to the native window and not to a widget, so Qt's own handling of open popups takes
    // part, as it does with a real click.
    QTest::mousePress(list->window()->windowHandle(), Qt::LeftButton, {}, list->window()->mapFromGlobal(aim));
    // The chooser may be gone by the release (it closes once it adds): the release then has no window.
    if (addButton)
        QTest::mouseRelease(add->window()->windowHandle(), Qt::LeftButton, {}, add->window()->mapFromGlobal(aim));
    // The tracking runs on after the dialog closes, so the result is awaited.
    EXPECT_TRUE(waitUntil([&] { return trackedPaths().contains(QDir::cleanPath(folder)); }))
        << "the first click on Add did not add the typed folder";
}
