/*
 * Checks the plain functions that decide how the main window's menu items look and where its panes
 * and frame open. A table feeds a state and an action into VLValidateMainWindowMenuItem and
 * compares the whole answer, including the parts that should stay unset. The later tests do the
 * same for pane widths, which have a lower limit, and for saved frames, which are moved or shrunk
 * to fit the screens given. No window is built: the state is handed over as plain values.
 */
#include "MainWindow/VLMainWindowMenuValidation.h"
#include "MainWindow/VLMainWindowRestorableState.h"

#include <gtest/gtest.h>

namespace A = VLMainWindowAction;

namespace {

// Gives the state of an open repository with its commands enabled. The title is "Publish", not the
// "Sync" expected without a repository, so a row can tell that the title comes from the state.
// Flags left out here keep their defaults; a test that needs one copies the result and sets it.
VLMainWindowMenuState openRepository()
{
    VLMainWindowMenuState state;
    state.openRepositoryShown = true;
    state.createBranchButtonEnabled = true;
    state.branchesButtonEnabled = true;
    state.pullEnabled = true;
    state.pushEnabled = true;
    state.syncEnabled = true;
    state.syncTitle = QStringLiteral("Publish");
    state.mergeFromDefaultBranchEnabled = true;
    state.mergeEnabled = true;
    state.deleteCurrentBranchEnabled = true;
    state.defaultBranchName = QStringLiteral("main");
    return state;
}

// One call and its full expected answer. An empty optional is itself an expectation: a row with {}
// for the title fails if the function starts to supply one.
struct Row {
    const char *name;
    QString action;
    VLMainWindowMenuState state;
    bool enabled;
    std::optional<QString> title;
    std::optional<QString> sentAction;
    std::optional<bool> checked;
};

}  // namespace

// With a pull request, the toggle item turns into "View Pull Request" and its action into
// viewPullRequest. A later call can then come in with that action, so without a pull request it
// has to lead back to togglePullRequestView. Two rows cover the two directions.
TEST(VLMainWindowMenuValidation, ItemsFollowTheWindowsState)
{
    const VLMainWindowMenuState none;  // missing or cloning repository, or an empty list
    VLMainWindowMenuState withPullRequest = openRepository();
    withPullRequest.hasPullRequestForCurrentBranch = true;
    VLMainWindowMenuState canCreate = openRepository();
    canCreate.canCreatePullRequests = true;
    VLMainWindowMenuState published = openRepository();
    published.currentBranchHasTrackingBranch = true;
    VLMainWindowMenuState onDefault = openRepository();
    onDefault.onDefaultBranch = true;
    VLMainWindowMenuState collapsed;
    collapsed.sidebarCollapsed = true;
    VLMainWindowMenuState commitAndSync;
    commitAndSync.commitAndSync = true;
    VLMainWindowMenuState branchesShown = openRepository();
    branchesShown.branchesPopoverShown = true;

    // Disabled items still get a title: "Update from Default Branch" without a repository, "Update
    // from main" once defaultBranchName is main.
    const Row rows[] = {
        {"pull without repository", A::pullFromRemote, none, false, {}, {}, {}},
        {"push without repository", A::pushChanges, none, false, {}, {}, {}},
        {"sync without repository", A::synchronizeOrPublish, none, false, QStringLiteral("Sync"), {}, {}},
        {"merge without repository", A::mergeIntoCurrentBranch, none, false, {}, {}, {}},
        {"update from without repository",
         A::mergeFromDefaultBranch,
         none,
         false,
         QStringLiteral("Update from Default Branch"),
         {},
         {}},
        {"delete without repository", A::deleteCurrentBranch, none, false, {}, {}, {}},
        {"rename without repository", A::renameCurrentBranch, none, false, {}, {}, {}},
        {"publish without repository", A::publishBranch, none, false, QStringLiteral("Publish"), {}, {}},
        {"pull request without repository",
         A::togglePullRequestView,
         none,
         false,
         QStringLiteral("Create Pull Request…"),
         A::togglePullRequestView,
         {}},
        {"pull", A::pullFromRemote, openRepository(), true, {}, {}, {}},
        {"sync titled by the repository",
         A::synchronizeOrPublish,
         openRepository(),
         true,
         QStringLiteral("Publish"),
         {},
         {}},
        {"update from names the default branch",
         A::mergeFromDefaultBranch,
         openRepository(),
         true,
         QStringLiteral("Update from main"),
         {},
         {}},
        {"unpublish a published branch", A::publishBranch, published, true, QStringLiteral("Unpublish…"), {}, {}},
        {"rename off the default branch", A::renameCurrentBranch, openRepository(), true, {}, {}, {}},
        {"no rename on the default branch", A::renameCurrentBranch, onDefault, false, {}, {}, {}},
        {"existing pull request is viewed",
         A::togglePullRequestView,
         withPullRequest,
         true,
         QStringLiteral("View Pull Request"),
         A::viewPullRequest,
         {}},
        {"and turns back when it is gone",
         A::viewPullRequest,
         openRepository(),
         false,
         QStringLiteral("Create Pull Request…"),
         A::togglePullRequestView,
         {}},
        {"create while allowed",
         A::togglePullRequestView,
         canCreate,
         true,
         QStringLiteral("Create Pull Request…"),
         A::togglePullRequestView,
         {}},
        {"sidebar shown", A::toggleSidebar, none, true, QStringLiteral("Hide Repository List"), {}, {}},
        {"sidebar collapsed", A::toggleSidebar, collapsed, true, QStringLiteral("Show Repository List"), {}, {}},
        {"branches closed", A::showBranchesPopover, openRepository(), true, QStringLiteral("Show Branches"), {}, {}},
        {"branches shown", A::showBranchesPopover, branchesShown, true, QStringLiteral("Hide Branches"), {}, {}},
        {"branches without repository", A::showBranchesPopover, none, false, QStringLiteral("Show Branches"), {}, {}},
        {"commit and sync off", A::toggleCommitAndSync, none, true, {}, {}, false},
        {"commit and sync on", A::toggleCommitAndSync, commitAndSync, true, {}, {}, true},
        {"settings always", A::showRepositorySettings, none, true, {}, {}, {}},
        {"add local always", A::addLocalRepository, none, true, {}, {}, {}},
        {"no hosted counterpart", A::jumpToVantrel, openRepository(), false, {}, {}, {}},
    };
    for (const Row &row : rows) {
        // Without the name, a failure in the loop would point at the same source line for every
        // row.
        SCOPED_TRACE(row.name);
        const VLMenuItemValidation validation = VLValidateMainWindowMenuItem(row.action, row.state);
        EXPECT_TRUE(validation.handled);
        EXPECT_EQ(validation.enabled, row.enabled);
        EXPECT_EQ(validation.title, row.title);
        EXPECT_EQ(validation.action, row.sentAction);
        EXPECT_EQ(validation.checked, row.checked);
    }
    // An unknown action is reported as not handled, which differs from an item that is disabled:
    // rows with enabled false still expect handled to be true.
    EXPECT_FALSE(VLValidateMainWindowMenuItem(QStringLiteral("copy"), openRepository()).handled);
}

// The floors are 150 for the sidebar and 250 for the pull request panel, on opening and on saving.
// A stored 100 opens at 150, a stored 320 stays 320, and a missing or non-numeric value gives the
// floor.
TEST(VLMainWindowRestorableState, PanesOpenAndSaveAtLeastTheirMinimumWidths)
{
    const struct {
        const char *name;
        QVariantMap state;
        double sidebar;
        double panel;
    } cases[] = {
        {"none stored", {}, 150, 250},
        {"narrow",
         {{VLMainWindowRestorableSourceListWidthKey, 100.0}, {VLMainWindowRestorablePullRequestWidthKey, 200.0}},
         150,
         250},
        {"wide",
         {{VLMainWindowRestorableSourceListWidthKey, 320.0}, {VLMainWindowRestorablePullRequestWidthKey, 400.0}},
         320,
         400},
        {"not a number", {{VLMainWindowRestorableSourceListWidthKey, QStringLiteral("wide")}}, 150, 250},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VLMainWindowSidebarWidthToOpen(c.state), c.sidebar);
        EXPECT_EQ(VLMainWindowPullRequestWidthToOpen(c.state), c.panel);
    }
    EXPECT_EQ(VLMainWindowSidebarWidthToSave(100), 150);
    EXPECT_EQ(VLMainWindowSidebarWidthToSave(320), 320);
    EXPECT_EQ(VLMainWindowPullRequestWidthToSave(200), 250);
}

// A frame that has to move goes to the nearest screen by the smallest shift that fits. At x 2000
// with width 900 it lands at 1440 - 900 = 540 on the laptop; at x 4000 it lands at 1440 + 1920 -
// 900 = 2460 on the right screen. An axis that already fits is kept.
TEST(VLMainWindowRestorableState, ARestoredFrameIsKeptWhereAScreenShowsIt)
{
    const VLWindowFrame laptop{0, 0, 1440, 900};
    const VLWindowFrame rightScreen{1440, 0, 1920, 1080};
    const struct {
        const char *name;
        VLWindowFrame saved;
        QList<VLWindowFrame> screens;
        VLWindowFrame restored;
    } cases[] = {
        {"on the screen", {100, 80, 900, 600}, {laptop}, {100, 80, 900, 600}},
        {"partly off, its top edge still reachable", {1200, 500, 900, 600}, {laptop}, {1200, 500, 900, 600}},
        {"on a second screen", {2000, 100, 900, 600}, {laptop, rightScreen}, {2000, 100, 900, 600}},
        {"on a screen that is gone", {2000, 100, 900, 600}, {laptop}, {540, 100, 900, 600}},
        {"far beyond every screen", {20000, 15000, 900, 600}, {laptop}, {540, 300, 900, 600}},
        {"far before every screen", {-20000, -15000, 900, 600}, {laptop}, {0, 0, 900, 600}},
        {"only a sliver of it shown", {1400, 100, 900, 600}, {laptop}, {540, 100, 900, 600}},
        {"its top edge above the screen", {100, -590, 900, 600}, {laptop}, {100, 0, 900, 600}},
        {"larger than the screen it goes to", {5000, 0, 3000, 2000}, {laptop}, {0, 0, 1440, 900}},
        {"nearest of two screens", {4000, 200, 900, 600}, {laptop, rightScreen}, {2460, 200, 900, 600}},
        {"no screens known", {20000, 15000, 900, 600}, {}, {20000, 15000, 900, 600}},
    };
    // With 240 units of width still on the laptop (1440 - 1200) a frame stays; with 40 (1440 -
    // 1400) it moves. A frame bigger than the screen is cut down to 1440 by 900, and an empty
    // screen list leaves it unchanged.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VLWindowFrameKeptOnScreens(c.saved, c.screens), c.restored);
    }
}

TEST(VLMainWindowRestorableState, WindowFramesReadBackAsWritten)
{
    const VLWindowFrame frame{12, -40, 1100.5, 720};
    EXPECT_EQ(VLStringFromWindowFrame(frame), QStringLiteral("{{12, -40}, {1100.5, 720}}"));
    EXPECT_EQ(VLWindowFrameFromString(VLStringFromWindowFrame(frame)), frame);
    // A missing number, a letter in place of one or missing braces makes the whole frame empty,
    // instead of one with the readable parts filled in.
    for (const char *broken : {"", "{{1, 2}, {3}}", "{{a, 2}, {3, 4}}", "12 40 1100 720"}) {
        SCOPED_TRACE(broken);
        EXPECT_TRUE(VLWindowFrameFromString(QString::fromLatin1(broken)).isEmpty());
    }
}
