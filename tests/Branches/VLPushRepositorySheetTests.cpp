// The publish sheet and its owner options on real models over a real state store, driven offscreen
// with QTest: the account pop-up's headers and selection, the team and billing areas, the private
// check box, and the owner kept across a refresh of the store.
#include "Branches/VLPushRepositoryOptionsView.h"
#include "Branches/VLPushRepositorySheetController.h"
#include "Branches/VLPushRepositoryView.h"
#include "Branches/VLPushRepositoryViewModel.h"

#include "APIOrganization.h"
#include "Accounts/VLAccountPopUpMenuItem.h"
#include "APIUser.h"
#include "GitEngine/VLRepository.h"
#include "GitFixture.h"
#include "PublishTestSupport.h"
#include "SavedState/VLPersistentStateManager.h"
#include "TempDir.h"
#include "VLInMemoryUserDefaults.h"
#include "Waiting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const APIServer dotCom = APIServer::dotComServer();
const APIServer enterprise = APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://ghe.example.com")));

// A separator in the box is an item with empty text, so it appears as "" in the result and takes
// up an index.
QStringList itemTexts(const QComboBox *box)
{
    QStringList texts;
    for (int index = 0; index < box->count(); ++index)
        texts << box->itemText(index);
    return texts;
}

// Visible to a person: shown and with room to show it.
bool areaShown(const QWidget *area)
{
    // A collapsed area can have no height and still count as visible in Qt, so both are checked.
    return area->isVisible() && area->height() > 0;
}

// Each test gets a temporary folder with a repository of one commit and a store of its own, so
// nothing carries over between tests. SetUp only makes the accounts; a test puts those it needs
// into the store with signIn() and setOrganizations(), then calls showSheet().
class PushRepositorySheetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GitFixture work = GitFixture::init(folder.filePath(QStringLiteral("my-project")));
        work.commit(QStringLiteral("First"), {{QStringLiteral("a.txt"), "a\n"}});
        const QString support = folder.filePath(QStringLiteral("support"));
        QDir().mkpath(support);
        VLPersistentStateManager::Environment environment;
        environment.applicationSupportURL = [support] { return QUrl::fromLocalFile(support); };
        environment.userDefaults = std::make_shared<VLInMemoryUserDefaults>();
        store = VLPersistentStateManager::create(environment);
        // The support folder has just been made and is empty, so the read has to succeed with no
        // saved state. It must finish before accounts are added.
        ASSERT_TRUE(store->readInSavedState().waitUntilCompleted());
        repository = VLRepository::create(QUrl::fromLocalFile(work.path()));

        mona = makeEntity<APIUser>(dotCom, QStringLiteral("1"), QStringLiteral("mona"), makePlan("pro", 50), 3);
        // This organization allows five private repositories and uses all five, which the tests
        // see later as "5/5" and as a private check box that is switched off.
        octoOrg = makeEntity<APIOrganization>(dotCom, QStringLiteral("20"), QStringLiteral("octo-org"),
                                              makePlan("team", 5), 5);
        octoOrg->setTeams({makeTeam(QStringLiteral("5"), QStringLiteral("Owners")),
                           makeTeam(QStringLiteral("6"), QStringLiteral("Docs"))});
        bea = makeEntity<APIUser>(enterprise, QStringLiteral("7"), QStringLiteral("bea"), makePlan("free", 0));
    }

    void TearDown() override
    {
        // The sheet is hidden and destroyed before the host window it is shown on. The controller
        // is null if a test failed before making one.
        if (controller) {
            controller->window()->hide();
            controller.reset();
        }
        host.reset();
    }

    void signIn(const APIUserPtr &user) { ASSERT_TRUE(store->addUser(user).first()); }

    void setOrganizations(const APIServer &server, const QList<APIOrganizationConstPtr> &organizations)
    {
        const auto state = store;
        // The change runs inside modifyState(), and the returned empty signal completes without a
        // value, so the wait is for completion and not for a result. The list given replaces the
        // server's earlier one: an organization left out of it is no longer offered.
        ASSERT_TRUE(state
                        ->modifyState<rx::Unit>([state, server, organizations] {
                            state->setOrganizationsNow(server, organizations);
                            return rx::Signal<rx::Unit>::empty();
                        })
                        .waitUntilCompleted());
    }

    // The sheet shown on a window of its own once the model offers owners on the servers.
    void showSheet(int servers)
    {
        sheet = VLPushRepositoryViewModel::create(repository, store);
        // The owners reach the model after it is created. Waiting for the number of servers means
        // that the sheet opens with its whole account menu to build.
        ASSERT_TRUE(waitUntil([&] { return sheet->optionsViewModel()->sortedServers().get().size() == servers; }));
        host = std::make_unique<QWidget>();
        host->resize(700, 500);
        host->show();
        controller = std::make_unique<VLPushRepositorySheetController>(sheet);
        // Every sheet starts with a new count and a new flag, so a second sheet in the same test
        // is judged apart from the first. The callbacks share ownership of both.
        confirmations = std::make_shared<int>(0);
        ended = std::make_shared<bool>(false);
        const auto count = confirmations;
        const auto done = ended;
        controller->presentOnWindow(host.get())
            .subscribe([count](const VLPushRepositoryViewModelPtr &) { ++*count; }, [](const Error &) {},
                       [done] { *done = true; });
        options = controller->view()->optionsView();
        // From here on an owner is chosen, so tests can read the selected entity without a null
        // check.
        ASSERT_TRUE(waitUntil([&] { return options->selectedAccountIndex() >= 0; }));
    }

    // Chooses the pop-up's entry as a click in its menu does.
    void chooseAccount(int index)
    {
        // The index must be that of a real entry. The -1 that indexOfLogin() gives for an unknown
        // login is not handled here.
        options->accountMenu()->actions().at(index)->trigger();
        ASSERT_TRUE(waitUntil([&] {
            // This compares pointers: the model must hold the very object stored in the menu
            // entry, not just an account with the same login.
            return options->viewModel()->selectedEntity().get()
                == options->accountMenu()->actions().at(index)->data().value<VLEntityConstPtr>();
        }));
    }

    int indexOfLogin(const QString &login) const
    {
        const QList<QAction *> items = options->accountMenu()->actions();
        // Server headers are disabled entries, so they are skipped and cannot be mistaken for an
        // owner with the same text.
        for (int index = 0; index < items.size(); ++index)
            if (items[index]->isEnabled() && items[index]->text() == login)
                return index;
        return -1;
    }

    // Members are destroyed in reverse order, so the folder, declared first, is removed only after
    // the store and the repository that use paths inside it.
    TempDir folder;
    VLPersistentStateManagerPtr store;
    VLRepositoryPtr repository;
    APIUserPtr mona;
    APIOrganizationPtr octoOrg;
    APIUserPtr bea;
    VLPushRepositoryViewModelPtr sheet;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<VLPushRepositorySheetController> controller;
    // The controller's view owns this widget. The pointer is valid only while that controller
    // lives, and showSheet() sets it anew.
    VLPushRepositoryOptionsView *options = nullptr;
    std::shared_ptr<int> confirmations;
    std::shared_ptr<bool> ended;
};

TEST_F(PushRepositorySheetTest, OneServerHasNoHeadersAndItsUserIsChosen)
{
    signIn(mona);
    showSheet(1);
    QStringList titles;
    for (QAction *item : options->accountMenu()->actions())
        titles << item->text();
    EXPECT_EQ(titles, QStringList({"mona"}));
    // With one server there is no header, so the first owner stands at index 0 instead of 1.
    EXPECT_EQ(options->selectedAccountIndex(), 0);
    EXPECT_EQ(options->accountPopUpButton()->text(), QStringLiteral("mona"));
    EXPECT_TRUE(options->viewModel()->selectedEntity().get()->isEqual(*mona));
    // The name field starts with the name of the repository's folder, so the push button can be
    // enabled before anything is typed.
    EXPECT_EQ(controller->view()->nameTextField()->text(), QStringLiteral("my-project"));
    EXPECT_TRUE(areaShown(controller->view()->optionsViewContainer()));
    EXPECT_TRUE(waitUntil([&] { return controller->view()->pushRepositoryButton()->isEnabled(); }));
    EXPECT_FALSE(options->teamContainerView()->isVisible());
}

TEST_F(PushRepositorySheetTest, TwoServersAreHeadedAndTeamsAndBillingFollowTheOwner)
{
    // The Enterprise user signs in first on purpose: the menu must order the servers by its own
    // rule and not by the time of signing in.
    signIn(bea);
    signIn(mona);
    setOrganizations(dotCom, {octoOrg});
    showSheet(2);
    const QList<QAction *> items = options->accountMenu()->actions();
    QStringList titles;
    QList<bool> enabled;
    for (QAction *item : items) {
        titles << item->text();
        enabled << item->isEnabled();
    }
    // The public service first, named; the Enterprise server by its host.
    EXPECT_EQ(titles, QStringList({"Vantrel.com", "mona", "octo-org", "ghe.example.com", "bea"}));
    EXPECT_EQ(enabled, QList<bool>({false, true, true, false, true}));
    // Index 0 is the disabled header, so the first owner that can be chosen is at 1.
    EXPECT_EQ(options->selectedAccountIndex(), 1);
    EXPECT_TRUE(waitUntil([&] { return areaShown(options->billingContainerView()); }));
    EXPECT_EQ(options->availableRepositoriesLabel()->text(), QStringLiteral("Unlimited private repositories"));

    // An organization with teams: the team area opens on its first team, after "None" and the line.
    chooseAccount(indexOfLogin(QStringLiteral("octo-org")));
    ASSERT_TRUE(waitUntil([&] { return areaShown(options->teamContainerView()); }));
    EXPECT_EQ(itemTexts(options->teamPopUpButton()), QStringList({"None", "", "Owners", "Docs"}));
    // "None" is at 0, the separator at 1, Owners at 2 and Docs at 3. The area therefore opens with
    // a team chosen, not with "None".
    EXPECT_EQ(options->teamPopUpButton()->currentIndex(), 2);
    // Its plan is full: no private repository, and the note says why.
    EXPECT_FALSE(options->keepPrivateButton()->isChecked());
    // The check box is cleared as well as disabled, so a private choice made for the earlier owner
    // does not stay behind where it cannot be changed.
    EXPECT_FALSE(options->keepPrivateButton()->isEnabled());
    EXPECT_TRUE(options->keepPrivateDescriptionLabel()->isVisible());
    EXPECT_EQ(options->keepPrivateDescriptionLabel()->text(),
              QStringLiteral("The plan has no private repositories left."));
    EXPECT_EQ(options->availableRepositoriesLabel()->text(),
              QStringLiteral("Currently using 5/5 private repositories"));

    // "None" gives the repository to no team.
    options->teamPopUpButton()->setCurrentIndex(0);
    // Setting the index in code does not send the signal that a user's choice in a combo box does,
    // so selectTeam() is called to pass the choice to the model.
    options->selectTeam();
    EXPECT_EQ(options->viewModel()->selectedTeam().get(), nullptr);
    options->teamPopUpButton()->setCurrentIndex(3);
    options->selectTeam();
    ASSERT_NE(options->viewModel()->selectedTeam().get(), nullptr);
    EXPECT_EQ(options->viewModel()->selectedTeam().get()->name(), QStringLiteral("Docs"));

    // The Enterprise user: no teams, no billing.
    chooseAccount(indexOfLogin(QStringLiteral("bea")));
    EXPECT_TRUE(waitUntil([&] { return !options->teamContainerView()->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return !options->billingContainerView()->isVisible(); }));
    // The fixed entries stay in the box when the owner has no teams; it is the area around them
    // that is hidden.
    EXPECT_EQ(itemTexts(options->teamPopUpButton()), QStringList({"None", ""}));
    // Back on the public service the billing area opens again.
    chooseAccount(indexOfLogin(QStringLiteral("mona")));
    EXPECT_TRUE(waitUntil([&] { return areaShown(options->billingContainerView()); }));
    // The full plan belonged to the organization alone, so the check box can be used again once
    // the owner changes.
    EXPECT_TRUE(options->keepPrivateButton()->isEnabled());
    EXPECT_TRUE(options->keepPrivateDescriptionLabel()->isHidden());
}

TEST_F(PushRepositorySheetTest, ARefreshOfTheAccountsKeepsTheChosenOwner)
{
    signIn(mona);
    setOrganizations(dotCom, {octoOrg});
    showSheet(1);
    chooseAccount(indexOfLogin(QStringLiteral("octo-org")));
    ASSERT_TRUE(waitUntil([&] { return areaShown(options->teamContainerView()); }));
    // The second team is chosen because Owners is the default. If the refresh merely chose the
    // default again, Docs would be lost and the checks below would fail.
    options->teamPopUpButton()->setCurrentIndex(3);
    options->selectTeam();
    ASSERT_EQ(options->viewModel()->selectedTeam().get()->name(), QStringLiteral("Docs"));

    // The refresh brings fresh copies of the organizations, their teams, and one more.
    const auto refreshed = std::static_pointer_cast<APIOrganization>(octoOrg->copy());
    // The teams are new objects with the same identifiers and names as before, so the chosen one
    // cannot be found again by comparing pointers.
    refreshed->setTeams({makeTeam(QStringLiteral("5"), QStringLiteral("Owners")),
                         makeTeam(QStringLiteral("6"), QStringLiteral("Docs"))});
    const auto another =
        makeEntity<APIOrganization>(dotCom, QStringLiteral("21"), QStringLiteral("another"), makePlan("free", 0));
    setOrganizations(dotCom, {refreshed, another});
    // With a single server there are no headers, so the three entries are the user and two
    // organizations.
    ASSERT_TRUE(waitUntil([&] { return options->accountMenu()->actions().size() == 3; }));
    EXPECT_EQ(options->accountPopUpButton()->text(), QStringLiteral("octo-org"));
    ASSERT_NE(options->viewModel()->selectedEntity().get(), nullptr);
    EXPECT_EQ(options->viewModel()->selectedEntity().get()->login(), QStringLiteral("octo-org"));
    // The team chosen stays chosen, on the screen and in the model.
    ASSERT_TRUE(waitUntil([&] { return options->viewModel()->selectedEntity().get() != octoOrg; }));
    // The wait above ends once the model has exchanged the old organization for its fresh copy.
    // Checked earlier, the team could pass simply because nothing had been replaced yet.
    EXPECT_EQ(options->teamPopUpButton()->currentText(), QStringLiteral("Docs"));
    ASSERT_NE(options->viewModel()->selectedTeam().get(), nullptr);
    EXPECT_EQ(options->viewModel()->selectedTeam().get()->name(), QStringLiteral("Docs"));

    // An owner that the refresh no longer offers gives way to the first one.
    setOrganizations(dotCom, {another});
    // The organization chosen is gone, which leaves mona and another. The choice falls back to
    // mona, the first entry, and not to the organization that remains.
    ASSERT_TRUE(waitUntil([&] { return options->accountMenu()->actions().size() == 2; }));
    EXPECT_EQ(options->viewModel()->selectedEntity().get()->login(), QStringLiteral("mona"));
}

TEST_F(PushRepositorySheetTest, PushSendsTheModelOnceAndCancelSendsNothing)
{
    signIn(mona);
    showSheet(1);
    QLineEdit *name = controller->view()->nameTextField();
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Backspace);
    EXPECT_EQ(sheet->name().get(), QString());
    // An empty name switches the push button off, and typing a new one switches it on again.
    EXPECT_TRUE(waitUntil([&] { return !controller->view()->pushRepositoryButton()->isEnabled(); }));
    QTest::keyClicks(name, QStringLiteral("tools"));
    EXPECT_EQ(sheet->name().get(), QStringLiteral("tools"));
    ASSERT_TRUE(waitUntil([&] { return controller->view()->pushRepositoryButton()->isEnabled(); }));
    QTest::mouseClick(controller->view()->pushRepositoryButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return *ended; }));
    // The signal must send exactly one value before it completes; the count would show a second
    // one.
    EXPECT_EQ(*confirmations, 1);
    EXPECT_FALSE(controller->window()->isVisible());

    // A second sheet, cancelled with Escape.
    controller.reset();
    // The first controller is destroyed before this call, because showSheet() replaces the host
    // window that its sheet was shown on.
    showSheet(1);
    QTest::keyClick(controller->view()->nameTextField(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return *ended; }));
    // This is the new sheet's own count, so the push confirmed earlier is not part of it.
    EXPECT_EQ(*confirmations, 0);
    EXPECT_FALSE(controller->window()->isVisible());
}

TEST_F(PushRepositorySheetTest, WithoutOwnersTheOptionsStayCollapsedAndPushIsOff)
{
    // The sheet is set up by hand because showSheet() waits for a selected owner, and here there
    // is none yet.
    sheet = VLPushRepositoryViewModel::create(repository, store);
    host = std::make_unique<QWidget>();
    host->show();
    controller = std::make_unique<VLPushRepositorySheetController>(sheet);
    controller->presentOnWindow(host.get()).subscribe();
    // The condition is never true, so this lets events run for 0.3 seconds. An area that opened
    // late by mistake would be seen by the checks below.
    waitUntil([] { return false; }, 0.3);
    EXPECT_FALSE(controller->view()->optionsViewContainer()->isVisible());
    EXPECT_FALSE(controller->view()->pushRepositoryButton()->isEnabled());
    // Signing in offers an owner: the options open.
    signIn(mona);
    // The sheet is already open when the account arrives, so it must follow the store while shown
    // and not only read it at the start.
    EXPECT_TRUE(waitUntil([&] { return areaShown(controller->view()->optionsViewContainer()); }));
    EXPECT_TRUE(waitUntil([&] { return controller->view()->pushRepositoryButton()->isEnabled(); }));
}

}  // namespace
