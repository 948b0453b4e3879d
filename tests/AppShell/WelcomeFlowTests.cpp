// The welcome window's steps, buttons, breadcrumb and closing, and the preference panes, offscreen.

#include "AppShell/VLAdvancedPreferencesViewController.h"
#include "AppShell/VLFindRepositoriesViewController.h"
#include "AppShell/VLGeneralPreferencesViewController.h"
#include "AppShell/VLGitSetupViewController.h"
#include "AppShell/VLPreferencesWindowController.h"
#include "AppShell/VLWelcomeWindowController.h"
#include "OpenRepositoryTestSupport.h"
#include "SavedState/VLUserDefaults.h"
#include "Style/VLColorCatalog.h"
#include "TempDir.h"
#include "VLInMemoryUserDefaults.h"
#include "Views/VLLabel.h"
#include "Views/VLPreferencesPane.h"
#include "Waiting.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QSignalSpy>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A pane whose view asks for a fixed size.
class SizedPane : public VLViewController, public VLPreferencesPane {
public:
    SizedPane(const QString &name, int height) : name(name), paneHeight(height) {}
    QString identifier() const override { return name; }
    QString toolbarItemLabel() const override { return name; }
    QIcon toolbarItemImage() const override { return {}; }

protected:
    // The fixed spacer under zero margins makes the layout ask for exactly 300 by paneHeight. A
    // pane built with 400 therefore has a view that wants to be 400 high, and the window test can
    // compare heights for equality.
    QWidget *makeView() override
    {
        QWidget *view = VLViewController::makeView();
        auto *layout = new QVBoxLayout(view);
        // Default margins would be added to the spacer's height, and a pane built with 100 would
        // then ask for more than 100.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addItem(new QSpacerItem(300, paneHeight, QSizePolicy::Fixed, QSizePolicy::Fixed));
        return view;
    }

private:
    const QString name;
    const int paneHeight;
};

// A git identity that stays in memory.
VLGitSetupViewModel::Environment memoryIdentity(const std::shared_ptr<QStringList> &writes)
{
    VLGitSetupViewModel::Environment environment;
    // Only the name key has a value. Other keys read as a null string, so the email field starts
    // out empty, and the preference pane test relies on that.
    environment.readGlobalConfig = [](const QString &key) {
        return rx::Signal<QString>::just(key == VLGitSetupViewModel::nameKey ? QStringLiteral("Ada") : QString());
    };
    // The setter takes the value first and the key second, but the log entry is written as
    // key=value. The signal completes without sending anything, and a write does not change what
    // later reads answer. The captured shared pointer keeps the list alive for as long as the
    // environment is.
    environment.writeGlobalConfig = [writes](const QString &value, const QString &key) {
        writes->append(key + u'=' + value);
        return rx::Signal<rx::Unit>::empty();
    };
    return environment;
}

// Each test gets a welcome window that is already showing its greeting, with factories that count
// the steps they make. Preferences and git identity live in memory and the state store in a
// temporary folder, so a test can finish or skip the setup without touching the user's own
// settings.
class WelcomeFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        stores = OpenRepositoryTestStores::makeInFolder(temp.filePath(QStringLiteral("support")));
        // The factories capture the fixture and are all filled in before the window is built from
        // them. Each call returns a new controller, so the counters in made tell how often a step
        // was built, not just shown.
        steps.connectAccount = [this] {
            ++made["connect"];
            return new VLViewController;
        };
        steps.setUpGit = [this] {
            ++made["git"];
            return new VLGitSetupViewController(VLGitSetupViewModel::create(memoryIdentity(writes)));
        };
        // The folder the window asks for is only recorded. The scan itself goes to a path in the
        // temporary folder, so the real home folder is not searched and the result is the same on
        // each machine.
        steps.findRepositories = [this](const QUrl &folder) {
            ++made["find"];
            scannedFolders << folder.toLocalFile();
            VLFindRepositoriesViewModel::Environment environment;
            environment.tracker = stores.repositoryTracker;
            environment.makeScanner = &VLRepositoryScanner::scanner;
            auto *controller = new VLFindYourReposViewController(VLFindRepositoriesViewModel::create(environment));
            controller->scanURLForRepositories(QUrl::fromLocalFile(temp.filePath(QStringLiteral("none"))));
            return controller;
        };
        welcome = std::make_unique<VLWelcomeWindowController>(preferences, steps);
        // With no animation the tests can look at the new step directly after a click or a call of
        // next(), without waiting for a transition.
        welcome->setAnimationDuration(0);
        welcome->window()->show();
    }

    // The breadcrumb labels drawn black.
    QStringList blackLabels() const
    {
        // Text is collected in breadcrumb order: account, git, repositories. The comparison uses
        // the palette's WindowText colour, so it holds only while the labels are coloured through
        // their palette.
        QStringList black;
        const QColor selected = vl_welcomeSelectedStepTextColor();
        for (VLLabel *label : {welcome->connectVantrelLabel(), welcome->setupGitLabel(), welcome->findReposLabel()}) {
            if (label->palette().color(QPalette::WindowText) == selected)
                black << label->text();
        }
        return black;
    }

    // Members are destroyed in reverse order, so the window, declared last, goes first, while the
    // factories, stores and folder it may still use exist. The temporary folder goes last. Keep
    // this order when adding members.
    TempDir temp;
    OpenRepositoryTestStores stores;
    std::shared_ptr<VLUserDefaults> preferences =
        std::make_shared<VLUserDefaults>(std::make_shared<VLInMemoryUserDefaults>());
    std::shared_ptr<QStringList> writes = std::make_shared<QStringList>();
    // A missing key counts as zero, because operator[] creates it with that value on first use.
    std::map<std::string, int> made;
    QStringList scannedFolders;
    VLWelcomeWindowController::Steps steps;
    std::unique_ptr<VLWelcomeWindowController> welcome;
};

}  // namespace

// The rows form one continuous walk: greeting, account, git, repositories, back to git, back to
// the account, then forward again to the end. Going back is checked as strictly as going forward,
// and the setup must stay incomplete until Done is clicked.
TEST_F(WelcomeFlowTest, ContinueAndBackWalkTheStepsWithTheirButtons)
{
    EXPECT_EQ(welcome->stepViewController(), nullptr) << "the greeting first";
    EXPECT_TRUE(blackLabels().isEmpty());
    // One click and everything the window should show after it. The two flags tell whether the
    // shortcuts of the left and right buttons are enabled, and black lists the breadcrumb labels
    // expected in the selected colour.
    struct Move {
        const char *name;
        bool forward;
        const char *step;  // the kind of step shown afterwards
        QString left;
        QString right;
        bool escape;
        bool returnKey;
        QStringList black;
    };
    const QString connect = QStringLiteral("Connect to Vantrel"), git = QStringLiteral("Set Up Git"),
                  find = QStringLiteral("Find Repositories");
    // The account step differs from the other two: its right shortcut is disabled, its left button
    // reads Skip Setup instead of Back, and no breadcrumb label is black. Each row starts from
    // where the row before it ended, so rows cannot be reordered or removed on their own.
    const Move moves[] = {
        {"continue to the account",
         true,
         "connect",
         QStringLiteral("Skip Setup"),
         QStringLiteral("Continue"),
         true,
         false,
         {}},
        {"continue to git", true, "git", QStringLiteral("Back"), QStringLiteral("Continue"), true, true, {git}},
        {"continue to the repositories",
         true,
         "find",
         QStringLiteral("Back"),
         QStringLiteral("Done"),
         true,
         true,
         {find}},
        {"back to git", false, "git", QStringLiteral("Back"), QStringLiteral("Continue"), true, true, {git}},
        {"back to the account",
         false,
         "connect",
         QStringLiteral("Skip Setup"),
         QStringLiteral("Continue"),
         true,
         false,
         {}},
        {"git again", true, "git", QStringLiteral("Back"), QStringLiteral("Continue"), true, true, {git}},
        {"the repositories again", true, "find", QStringLiteral("Back"), QStringLiteral("Done"), true, true, {find}},
    };
    for (const Move &move : moves) {
        SCOPED_TRACE(move.name);
        QTest::mouseClick(move.forward ? welcome->rightButton() : welcome->leftButton(), Qt::LeftButton);
        VLViewController *step = welcome->stepViewController();
        // A null step has to stop the test here, because both casts below would yield null and the
        // step would be taken for the account step.
        ASSERT_NE(step, nullptr);
        // Only two kinds are recognised by their class. Everything else counts as the account
        // step, for which the fixture makes a plain VLViewController.
        const std::string kind = qobject_cast<VLFindRepositoriesViewController *>(step) ? "find"
            : qobject_cast<VLGitSetupViewController *>(step)                            ? "git"
                                                                                        : "connect";
        EXPECT_EQ(kind, move.step);
        EXPECT_EQ(welcome->leftButton()->text(), move.left);
        EXPECT_TRUE(welcome->leftButton()->isVisible());
        EXPECT_EQ(welcome->rightButton()->text(), move.right);
        EXPECT_EQ(welcome->leftKeyEquivalent()->isEnabled(), move.escape);
        EXPECT_EQ(welcome->rightKeyEquivalent()->isEnabled(), move.returnKey);
        EXPECT_EQ(blackLabels(), move.black);
        EXPECT_FALSE(preferences->hasCompletedSetup());
    }
    // The repositories step is reached by rows three and seven, which makes two. The git step is
    // reached by rows two, four and six, which makes three, so going back builds a new controller
    // as well.
    EXPECT_EQ(made["find"], 2) << "each visit of the last step is a new scan";
    // The window must ask for the home folder on both visits, even though the fixture scans
    // elsewhere.
    EXPECT_EQ(scannedFolders, QStringList({QDir::homePath(), QDir::homePath()}));
    EXPECT_EQ(made["git"], 3);
    EXPECT_TRUE(writes->isEmpty()) << "showing the git step wrote nothing";

    // The spy is attached before the click so that an emission made during the click would be
    // counted too. The window is hidden and the preference set at once, while the signal needs a
    // turn of the event loop.
    QSignalSpy closed(welcome.get(), &VLWelcomeWindowController::windowDidClose);
    QTest::mouseClick(welcome->rightButton(), Qt::LeftButton);  // Done
    EXPECT_TRUE(preferences->hasCompletedSetup());
    EXPECT_FALSE(welcome->window()->isVisible());
    EXPECT_EQ(closed.count(), 0) << "told on the next turn";
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }));
}

// Leaving early, by the left button or by closing the window, also completes the setup. Each case
// must change the preference to true once and emit windowDidClose once, even when the window is
// closed twice in a row.
TEST_F(WelcomeFlowTest, SkippingAndClosingCompleteTheSetUpOnce)
{
    struct Case {
        const char *name;
        int continues;
        bool closeButton;  // else the left button
    };
    // The number tells how many times next() is called from the greeting: 0 stays there, 1 is the
    // account step, 2 the git step and 3 the repositories step. The left button skips only on the
    // first two of these, so the later steps are tried with a close.
    const Case cases[] = {
        {"skip on the greeting", 0, false}, {"skip on the account step", 1, false}, {"close on the greeting", 0, true},
        {"close on the git step", 2, true}, {"close on the last step", 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one preferences object, and the case before left the flag true. Without
        // this reset, completing again would be no change and the counter below would stay at 0.
        preferences->setHasCompletedSetup(false);
        welcome = std::make_unique<VLWelcomeWindowController>(preferences, steps);
        welcome->setAnimationDuration(0);
        welcome->window()->show();
        for (int index = 0; index < c.continues; ++index)
            welcome->next();
        int completions = 0;
        // Subscribing after the reset and the walk means that only changes caused by leaving are
        // seen. Changes to false add nothing.
        const rx::Disposable counting = preferences->hasCompletedSetupProperty().changes().subscribeNext(
            [&completions](const bool &done) { completions += done ? 1 : 0; });
        QSignalSpy closed(welcome.get(), &VLWelcomeWindowController::windowDidClose);
        if (c.closeButton) {
            welcome->window()->close();
            // No events are processed between the two calls, so the second arrives while the
            // signal for the first is still pending.
            welcome->window()->close();  // a second click before the first was handled
        } else {
            QTest::mouseClick(welcome->leftButton(), Qt::LeftButton);
        }
        ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }));
        EXPECT_TRUE(preferences->hasCompletedSetup());
        EXPECT_EQ(completions, 1);
        EXPECT_FALSE(welcome->window()->isVisible());
        // One more turn of the event loop lets a second queued emission arrive, which the count of
        // 1 would then expose.
        QTest::qWait(0);
        EXPECT_EQ(closed.count(), 1) << "the application is told once";
        // The callback holds a reference to this pass's counter, and the next pass changes the
        // same property, so the subscription must end before the counter goes out of scope.
        counting.dispose();
    }
}

// An empty scan must end in a sentence that names the scanned folder, shown in place of the list.
TEST_F(WelcomeFlowTest, TheLastStepSaysInWordsThatItFoundNothing)
{
    // Three calls lead from the greeting past the account and git steps to the repositories step.
    for (int index = 0; index < 3; ++index)
        welcome->next();
    auto *find = qobject_cast<VLFindRepositoriesViewController *>(welcome->stepViewController());
    ASSERT_NE(find, nullptr);
    // This is the path the fixture's factory hands to the scanner, not the home folder the window
    // asked for, so the sentence must name this one.
    const QString folder = temp.filePath(QStringLiteral("none"));
    ASSERT_TRUE(waitUntil([&] {
        return find->isShowingEmptyListText()
            && find->emptyListLabel()->text() == QStringLiteral("No new repositories were found in %1.").arg(folder);
    })) << find->emptyListLabel()->text().toStdString();
    EXPECT_TRUE(find->emptyListLabel()->isVisible()) << "the words stand where the empty list would";
    EXPECT_FALSE(find->listView()->isVisible());
}

// A close during quitting differs from a close by the user: it neither sets the preference nor
// emits windowDidClose.
TEST_F(WelcomeFlowTest, WhenTheProgramQuitsTheWindowClosesWithoutCompletingTheSetUp)
{
    welcome->next();
    QSignalSpy closed(welcome.get(), &VLWelcomeWindowController::windowDidClose);
    // The flag has to be set before the close, because the same call without it completes the
    // setup, as the test of skipping and closing shows.
    welcome->setApplicationIsQuitting(true);
    EXPECT_TRUE(welcome->window()->close()) << "the quit may close it";
    // The signal is normally emitted a turn later, so a count of 0 means something only after the
    // event loop has run.
    QTest::qWait(0);
    EXPECT_FALSE(welcome->window()->isVisible());
    EXPECT_FALSE(preferences->hasCompletedSetup()) << "the next start greets again";
    EXPECT_EQ(closed.count(), 0) << "nothing opens instead";
}

// The general pane is checked for following the preferences in both directions, and the advanced
// pane for reading the git identity again each time it appears and for writing only what was
// edited.
TEST(PreferencePanes, EachPaneNamesItselfAndTheAdvancedPaneReadsTheIdentityAfresh)
{
    auto preferences = std::make_shared<VLUserDefaults>(std::make_shared<VLInMemoryUserDefaults>());
    VLGeneralPreferencesViewController general(preferences);
    // The pane's own identifier must win over one set from outside.
    general.setIdentifier(QStringLiteral("Other"));
    EXPECT_EQ(general.identifier(), QStringLiteral("GeneralPreferences"));
    EXPECT_EQ(general.toolbarItemLabel(), QStringLiteral("General"));
    EXPECT_FALSE(general.toolbarItemImage().isNull());
    general.view();
    // First a click in the pane has to reach the preferences, then a change of the preferences has
    // to reach the pane.
    general.rememberWindowsCheckBox()->setChecked(false);
    EXPECT_FALSE(preferences->rememberOpenRepositoryWindowsUponQuit());
    preferences->setCommitAndSync(true);
    EXPECT_TRUE(general.commitAndSyncCheckBox()->isChecked());

    auto writes = std::make_shared<QStringList>();
    // The name sits behind a shared pointer so that the test can change it after the environment
    // has been copied into the pane's factory.
    auto name = std::make_shared<QString>(QStringLiteral("Ada"));
    VLGitSetupViewModel::Environment identity = memoryIdentity(writes);
    // Only the reader is replaced. Writes still go to the list through the function that
    // memoryIdentity() installed.
    identity.readGlobalConfig = [name](const QString &key) {
        return rx::Signal<QString>::just(key == VLGitSetupViewModel::nameKey ? *name : QString());
    };
    VLAdvancedPreferencesViewController advanced(
        [identity] { return new VLGitSetupViewController(VLGitSetupViewModel::create(identity)); }, preferences);
    EXPECT_EQ(advanced.identifier(), QStringLiteral("AdvancedPreferences"));
    EXPECT_EQ(advanced.toolbarItemLabel(), QStringLiteral("Advanced"));
    EXPECT_FALSE(advanced.toolbarItemImage().isNull());
    QWidget *view = advanced.view();
    view->resize(640, 420);
    view->show();
    // The pane is not hosted by a preferences window here, so the test makes the appearance calls
    // itself, in the order a host would.
    advanced.viewWillAppear(false);
    advanced.viewDidAppear(false);
    // This pointer is used across the disappearing and reappearing below, so the test also depends
    // on the pane keeping its setup controller instead of building a new one.
    QLineEdit *field = advanced.setupViewController()->nameField();
    ASSERT_TRUE(waitUntil([field] { return field->text() == QStringLiteral("Ada"); }));
    EXPECT_EQ(advanced.setupViewController()->view()->geometry(), advanced.gitSetupContainerView()->rect())
        << "the git set-up view fills the pane";

    *name = QStringLiteral("Grace");  // changed outside the program
    // The second appearance stops at viewWillAppear, so the field must be refilled without waiting
    // for viewDidAppear. The check after it makes sure that filling the field is not mistaken for
    // an edit and written back.
    advanced.viewWillDisappear(false);
    advanced.viewDidDisappear(false);
    advanced.viewWillAppear(false);
    ASSERT_TRUE(waitUntil([field] { return field->text() == QStringLiteral("Grace"); }));
    EXPECT_TRUE(writes->isEmpty());

    field->setText(QStringLiteral("Grace Hopper"));
    // Setting the text from code does not emit editingFinished, so the test emits it as leaving
    // the field would.
    Q_EMIT field->editingFinished();
    EXPECT_EQ(*writes, QStringList({QStringLiteral("user.name=Grace Hopper")}));
    advanced.setupViewController()->emailField()->setFocus();
    Q_EMIT advanced.setupViewController()->emailField()->editingFinished();  // left empty
    EXPECT_EQ(writes->size(), 1) << "an untouched empty field writes nothing";
}

// The window has to follow the height of the selected pane, both when it grows and when it
// shrinks.
TEST(PreferencesWindow, TheWindowIsAsTallAsTheShownPane)
{
    VLPreferencesWindowController preferences;
    preferences.addPane(new SizedPane(QStringLiteral("Short"), 100));
    preferences.addPane(new SizedPane(QStringLiteral("Tall"), 400));
    preferences.showWindow();
    // The return to index 0 matters most: going from 400 down to 100 is where empty space could
    // remain below the pane.
    const int shown[] = {0, 1, 0};
    for (const int index : shown) {
        SCOPED_TRACE(index);
        preferences.selectPaneAtIndex(index);
        QWidget *view = preferences.panes().at(index)->view();
        const int wanted = index == 0 ? 100 : 400;
        // The new size may take some turns of the event loop to settle, so the height is awaited
        // and not read at once.
        EXPECT_TRUE(waitUntil([view, wanted] { return view->height() == wanted; }))
            << "the pane is " << view->height() << " high, no empty space below it";
    }
}

// Escape hides the window without ending its life, so the same controller can show it again.
TEST(PreferencesWindow, EscapeClosesTheWindow)
{
    VLPreferencesWindowController preferences;
    preferences.addPane(new SizedPane(QStringLiteral("Short"), 100));
    preferences.showWindow();
    // The key is sent only once the window is reported active, so that the result does not depend
    // on how fast activation happens.
    QApplication::setActiveWindow(preferences.window());
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == preferences.window(); }));
    QTest::keyClick(preferences.window(), Qt::Key_Escape);
    EXPECT_FALSE(preferences.window()->isVisible());
    preferences.showWindow();
    EXPECT_TRUE(preferences.window()->isVisible()) << "closing only hid it";
    preferences.window()->close();
}
