/*
 * Drives the sidebar, the add popover, the settings sheet and the clone panel with simulated keys
 * and clicks, then checks what their widgets and view models report. Each test builds its view
 * models on the stores of the base fixture, shows the view in a real window and goes through the
 * appear calls before it touches anything. Results that arrive through the main loop are awaited
 * with waitUntil, while direct effects are checked at once. Several tests are sequences in which a
 * step starts from the state the previous one left, so their tables depend on order.
 */
#include "RepositoryList/VLAddLocalRepositoryViewController.h"
#include "RepositoryList/VLAddRepositoryViewController.h"
#include "RepositoryList/VLCloneDestinationPanel.h"
#include "RepositoryList/VLCloneHeaderCellView.h"
#include "RepositoryList/VLCloneOutlineModel.h"
#include "RepositoryList/VLCloneRepositoryViewController.h"
#include "RepositoryList/VLCreateRepositoryViewController.h"
#include "RepositoryList/VLRepositoryListOutlineModel.h"
#include "RepositoryList/VLRepositoryListViewController.h"
#include "RepositoryList/VLRepositorySettingsSheetController.h"
#include "RepositoryListTestSupport.h"
#include "Style/VLColorCatalog.h"
#include "SavedState/VLUserDefaults.h"
#include "Views/VLSearchField.h"
#include "Views/VLSegmentedControl.h"
#include "TempDir.h"
#include "VLInMemoryUserDefaults.h"

#include <QListView>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

namespace {

// Adds a sidebar on request: the model and controller stay null until makeSidebar() runs, and the
// popover, sheet and clone tests build their own objects instead. Members are destroyed in reverse
// order, so the controller goes before its model and before the window its view was put into.
class RepositoryListViewTest : public RepositoryListTest {
protected:
    // The list "alpha", "beta", "gamma" (one group) in a shown sidebar.
    void makeSidebar()
    {
        for (const char *name : {"alpha", "beta", "gamma"})
            track(makeRepository(QLatin1String(name)));
        model = VLRepositoryListViewModel::create(cloning, usageTracker, stateManager, recordingEnvironment());
        // The entries reach the model through the main loop. Waiting here means the controller
        // starts with all three rows; a failure leaves makeSidebar() alone, not the calling test.
        ASSERT_TRUE(waitUntil([&] { return model->viewModels().size() == 3; }));
        controller = std::make_unique<VLRepositoryListViewController>(model);
        window.resize(240, 400);
        controller->view()->setParent(&window);
        controller->view()->resize(240, 400);
        window.show();
        controller->viewWillAppear(false);
        controller->viewDidAppear(false);
        controller->searchField()->setFocus();
    }

    QString highlightedName() const
    {
        // No item comes back when nothing is highlighted. The null string returned then compares
        // equal to the "" used in the tests' tables.
        const auto item = controller->outlineModel()->itemAtRow(controller->highlightedRow());
        return item ? item->repository()->localName() : QString();
    }

    QWidget window;
    VLRepositoryListViewModelPtr model;
    std::unique_ptr<VLRepositoryListViewController> controller;
};

}  // namespace

TEST_F(RepositoryListViewTest, KeyboardInTheSearchField)
{
    makeSidebar();
    ASSERT_EQ(controller->outlineModel()->rowCount(), 4);  // the group header and three entries
    // The steps form one sequence. After Return has selected "beta" the highlight is gone, so the
    // next Down begins at "alpha" again instead of moving on to "gamma". The arrow keys move the
    // highlight and leave the selection alone.
    const struct {
        Qt::Key key;
        const char *highlighted;  // after the key; "" for none
        const char *selected;
    } steps[] = {
        {Qt::Key_Up, "gamma", "alpha"},                                   // no highlight: Up goes to the last entry
        {Qt::Key_Down, "alpha", "alpha"},                                 // Down at the last entry wraps to the first
        {Qt::Key_Down, "beta", "alpha"},  {Qt::Key_Return, "", "beta"},   // Return selects the highlighted entry
        {Qt::Key_Down, "alpha", "beta"},  {Qt::Key_Up, "gamma", "beta"},  // Up at the first entry goes to the last
        {Qt::Key_Escape, "", "beta"},  // Escape in an empty field drops the highlight
    };
    SignalRecorder<rx::Unit> keyboard;
    // Subscribed before the first key so that no value is missed, and declared after the recorder
    // so that the subscription ends before the recorder is destroyed.
    rx::ScopedDisposable following(keyboard.subscribeTo(controller->repositorySelectedByKeyboardSignal()));
    for (const auto &step : steps) {
        QTest::keyClick(controller->searchField(), step.key);
        EXPECT_EQ(highlightedName(), QLatin1String(step.highlighted)) << QTest::toString(step.key);
        EXPECT_EQ(model->selectedRepositoryListItem().get()->repository()->localName(), QLatin1String(step.selected));
    }
    // The seven keys send two values in all, although the selection itself changes once, from
    // "alpha" to "beta".
    EXPECT_EQ(keyboard.values.size(), 2u);
}

TEST_F(RepositoryListViewTest, TypingFiltersAndHighlightsTheFirstMatch)
{
    makeSidebar();
    // Capitals against a lower-case name: "MM" has to find "gamma", the one name with a double m,
    // whatever the case.
    QTest::keyClicks(controller->searchField(), QStringLiteral("MM"));
    EXPECT_EQ(model->filterString().get(), QStringLiteral("MM"));
    // The filter string is there as soon as the keys are typed, but the filtered rows and their
    // highlight follow through the main loop.
    ASSERT_TRUE(waitUntil([&] { return highlightedName() == QStringLiteral("gamma"); }));
    // The group header stays above its single remaining entry.
    EXPECT_EQ(controller->outlineModel()->rowCount(), 2);

    // Escape clears the text first; the list comes back and the highlight goes.
    QTest::keyClick(controller->searchField(), Qt::Key_Escape);
    EXPECT_TRUE(controller->searchField()->text().isEmpty());
    // Both conditions are awaited together: the header with three entries, and -1 for no
    // highlighted row.
    ASSERT_TRUE(
        waitUntil([&] { return controller->outlineModel()->rowCount() == 4 && controller->highlightedRow() == -1; }));
}

TEST_F(RepositoryListViewTest, ClickingARowSelectsItAndGroupsHaveNoMenu)
{
    makeSidebar();
    QListView *outline = controller->outlineView();
    // Row 0 is the group header, so the entries are rows 1 to 3 and "gamma" is the last.
    const QRect third = outline->visualRect(controller->outlineModel()->index(3));
    // visualRect() answers in the viewport's coordinates, so the click must go to the viewport and
    // not to the list view itself.
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, third.center());
    EXPECT_EQ(model->selectedRepositoryListItem().get()->repository()->localName(), QStringLiteral("gamma"));
    // A group header has no menu; the null pointer is how the caller learns that.
    EXPECT_EQ(controller->contextMenuForRow(0), nullptr);
    QMenu *menu = controller->contextMenuForRow(1);
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    // Separators are actions too and would add entries to the titles, so they are passed over.
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            titles << action->text();
    }
    EXPECT_EQ(
        titles,
        (QStringList{QStringLiteral("Remove"), QStringLiteral("View on Vantrel"), QStringLiteral("Open in Terminal"),
                     QStringLiteral("Show in File Manager"), QStringLiteral("Open in Orbix")}));
    // The repository was made without a remote and nobody is signed in, so there is no web page to
    // view. The index is into the full action list, separators included.
    EXPECT_FALSE(menu->actions()[1]->isEnabled()) << "no hosted counterpart";
    // The menu belongs to the caller of contextMenuForRow(), so the test has to delete it.
    delete menu;
}

TEST_F(RepositoryListViewTest, PopoverTabs)
{
    auto defaults = std::make_shared<VLUserDefaults>(std::make_shared<VLInMemoryUserDefaults>());
    // The create tab builds its destination from this folder, which is why "My-Repo" is expected
    // directly inside the temporary folder further down.
    defaults->setDefaultLocalPath(temp.path());
    // The callback returns a signal that completes without sending a value.
    const auto create = VLCreateRepositoryViewModel::create([](const QUrl &) { return rx::Signal<QVariant>::empty(); },
                                                            repositoryTracker, defaults);
    const auto clone = VLCloneRepositoryViewModel::create(cloning, stateManager);
    const auto addLocal = VLAddLocalRepositoryViewModel::create(repositoryTracker, {});
    // Hides the fixture's window of the same name. It is declared before the popover, so the
    // popover is destroyed first, while the window still exists.
    QWidget window;
    VLAddRepositoryViewController popover(&window, create, clone, addLocal);
    popover.view()->setParent(&window);
    window.show();
    popover.viewWillAppear(false);
    popover.viewDidAppear(false);
    // The popover opens on the create tab, the middle segment; the first step below counts from
    // there.
    EXPECT_EQ(popover.currentViewController(), static_cast<VLViewController *>(popover.createViewController()));

    // Starting at 1, next goes to 2 and next again wraps to 0; previous then wraps back to 2. The
    // last step asks for the create tab while it is already shown, which must leave it in place.
    const struct {
        std::function<void()> action;
        int segment;
    } steps[] = {
        {[&] { popover.showNextTab(); }, 2},        {[&] { popover.showNextTab(); }, 0},
        {[&] { popover.showPreviousTab(); }, 2},    {[&] { popover.switchToAddView(); }, 0},
        {[&] { popover.showPreviousTab(); }, 2},    {[&] { popover.switchToCreateView(); }, 1},
        {[&] { popover.switchToCreateView(); }, 1},
    };
    for (const auto &step : steps) {
        step.action();
        EXPECT_EQ(popover.segmentedControl()->selectedSegment(), step.segment);
        // Segments 0, 1 and 2 are add, create and clone. The casts give the branches of the
        // conditional one common pointer type, as the three controllers are of different classes.
        VLViewController *expected = step.segment == 0
            ? static_cast<VLViewController *>(popover.addLocalViewController())
            : step.segment == 1 ? static_cast<VLViewController *>(popover.createViewController())
                                : static_cast<VLViewController *>(popover.cloneViewController());
        EXPECT_EQ(popover.currentViewController(), expected);
        EXPECT_TRUE(expected->view()->isVisible());
    }

    // The add tab's button names what it will do.
    popover.switchToAddView();
    SignalRecorder<rx::Unit> actions;
    rx::ScopedDisposable followingActions(actions.subscribeTo(popover.userActionSignal()));
    SignalRecorder<VLRepositoryPtr> added;
    rx::ScopedDisposable followingAdded(added.subscribeTo(popover.addedRepositorySignal()));
    QLineEdit *path = popover.addLocalViewController()->pathField();
    QPushButton *button = popover.addLocalViewController()->addButton();
    path->setText(makeRepository(QStringLiteral("existing")));
    // The folder is examined in the background, so the title and the enabled state are awaited
    // together. A click on a button that is still disabled would do nothing.
    ASSERT_TRUE(waitUntil([&] { return button->isEnabled() && button->text() == QStringLiteral("Add Repository"); }));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return added.values.size() == 1; }));
    // One click counts as one user action, however long the adding itself takes.
    EXPECT_EQ(actions.values.size(), 1u);
    // The stores' own folder from SetUp, where no test runs git init, serves as a folder that is
    // not yet a repository.
    path->setText(temp.filePath(QStringLiteral("support")));
    // "&&" shows one "&"; a single "&" would be taken for a shortcut mark and show an underlined space.
    EXPECT_TRUE(waitUntil([&] {
        return button->isEnabled() && button->text() == QStringLiteral("Create && Add Repository");
    })) << button->text().toStdString();
    // QKeySequence::mnemonic() is empty when the text holds no single "&", which shows that the
    // button took no shortcut from its title.
    EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty());

    // The create tab shows the sanitized destination and the warning.
    popover.switchToCreateView();
    QTest::keyClicks(popover.createViewController()->nameTextField(), QStringLiteral("My Repo"));
    // The space typed in the name has become a hyphen in the path, while the name field keeps what
    // was typed.
    EXPECT_EQ(popover.createViewController()->pathTextField()->text(), temp.filePath(QStringLiteral("My-Repo")));
    EXPECT_TRUE(waitUntil([&] { return popover.createViewController()->createRepositoryButton()->isEnabled(); }));
    popover.viewWillDisappear(false);
    popover.viewDidDisappear(false);
}

TEST_F(RepositoryListViewTest, TheButtonOfTheAddAndCreateTabsSitsUnderTheirFields)
{
    auto defaults = std::make_shared<VLUserDefaults>(std::make_shared<VLInMemoryUserDefaults>());
    defaults->setDefaultLocalPath(temp.path());
    const auto create = VLCreateRepositoryViewModel::create([](const QUrl &) { return rx::Signal<QVariant>::empty(); },
                                                            repositoryTracker, defaults);
    const auto clone = VLCloneRepositoryViewModel::create(cloning, stateManager);
    const auto addLocal = VLAddLocalRepositoryViewModel::create(repositoryTracker, {});
    QWidget window;
    VLAddRepositoryViewController popover(&window, create, clone, addLocal);
    popover.view()->setParent(&window);
    // The window takes the popover's own size, so the layout is measured without extra room being
    // shared out between the fields.
    window.resize(popover.view()->size());
    window.show();
    popover.viewWillAppear(false);
    popover.viewDidAppear(false);

    // The gap between the lowest field and the button, in the window's coordinates.
    const auto gap = [&](QWidget *field, QWidget *button) {
        // Bottom edge of the field to top edge of the button. A field at y 100 with height 22 ends
        // at 122; with a button at y 140 the gap is 18.
        return button->mapTo(&window, QPoint(0, 0)).y() - field->mapTo(&window, QPoint(0, field->height())).y();
    };
    popover.switchToAddView();
    // Switching tabs can leave layout work queued; the positions are right once those events have
    // been handled.
    QApplication::processEvents();
    EXPECT_LE(gap(popover.addLocalViewController()->pathField(), popover.addLocalViewController()->addButton()), 24);
    popover.switchToCreateView();
    QApplication::processEvents();
    EXPECT_LE(
        gap(popover.createViewController()->pathTextField(), popover.createViewController()->createRepositoryButton()),
        48)
        << "the path's error lines may sit between them, no more";
    popover.viewWillDisappear(false);
    popover.viewDidDisappear(false);
}

namespace {

// The grey level (0 black, 255 white) of the darkest pixel between the two x positions.
int darkestGreyBetween(const QImage &image, int from, int to)
{
    // Stays 255, as if blank, when the range is empty. The range includes its start and excludes
    // its end, and it is cut to the image because qGray() needs a valid pixel.
    int darkest = 255;
    for (int x = std::max(from, 0); x < std::min(to, image.width()); ++x) {
        for (int y = 0; y < image.height(); ++y)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    }
    return darkest;
}

}  // namespace

TEST_F(RepositoryListViewTest, TheCreateTabsPathDrawsTheNameInTheTextColourAndTheFolderInGrey)
{
    auto defaults = std::make_shared<VLUserDefaults>(std::make_shared<VLInMemoryUserDefaults>());
    defaults->setDefaultLocalPath(temp.path());
    const auto create = VLCreateRepositoryViewModel::create([](const QUrl &) { return rx::Signal<QVariant>::empty(); },
                                                            repositoryTracker, defaults);
    VLCreateRepositoryViewController tab(create);
    QWidget window;
    window.resize(520, 300);
    tab.view()->setParent(&window);
    tab.view()->resize(520, 300);
    window.show();
    // The field is later grabbed as a picture, so the window has to be on screen and laid out
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    tab.viewWillAppear(false);
    tab.viewDidAppear(false);
    QLineEdit *path = tab.pathTextField();
    const int grey = qGray(QColor(vl_createRepositoryPlaceholderTextColor()).rgb());
    const int text = qGray(QColor(vl_textColor()).rgb());
    // A lower grey level is darker. The checks below leave margins of 40 because smoothed letters
    // blend with the background and may not reach their full colour; with less than 60 between the
    // colours those margins would prove nothing.
    ASSERT_LT(text + 60, grey) << "the two colours differ enough to be told apart";

    // The last case leaves no name to emphasise, so its whole path should be drawn alike.
    const struct {
        const char *name;
        QString typed;
        bool nameStandsOut;
    } cases[] = {
        {"a name", QStringLiteral("Toolbox"), true},
        {"a name that changes when sanitized", QStringLiteral("My Repo"), true},
        {"a name with nothing left after trimming slashes", QStringLiteral("/"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        create->setName(c.typed);
        const VLCreateRepositoryLocalPath shown = create->localPath().get();
        ASSERT_EQ(path->text(), shown.text);
        // A name length of 7 in the 14 characters of "/tmp/t/Toolbox" leaves "/tmp/t/" as the
        // folder. A length of 0 is raised to 1, so that the last character is still compared with
        // the rest and the second range is not empty. std::max needs the explicit type because its
        // arguments differ.
        const QString folderPart = shown.text.left(shown.text.size() - std::max<qsizetype>(shown.nameLength, 1));
        // Where the text and its folder part end, in the field's pixels (the cursor stands at the end).
        ASSERT_EQ(path->cursorPosition(), shown.text.size());
        // The cursor's position already includes the field's margins and any scrolling, so the
        // folder's end is found by going back from it by the width of the remaining text. With the
        // end at 200 and a name 50 wide, the folder ends at 150.
        const int textEnd = path->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
        const int folderEnd = textEnd - QFontMetrics(path->font()).horizontalAdvance(shown.text.mid(folderPart.size()));
        const QImage picture = path->grab().toImage();
        // Both ranges stop short of the boundary pixel, because a letter's edge there could belong
        // to either part.
        const int folderInk = darkestGreyBetween(picture, 0, folderEnd - 1);
        const int nameInk = darkestGreyBetween(picture, folderEnd + 1, textEnd + 1);
        EXPECT_GT(folderInk, text + 40) << "the folder is grey";
        // With a folder at 120, a name at 30 passes, since 70 is below 120. Without a name the
        // last character may be at most 10 levels darker than the folder.
        if (c.nameStandsOut)
            EXPECT_LT(nameInk + 40, folderInk) << "the name is darker than the folder";
        else
            EXPECT_GE(nameInk + 10, folderInk) << "nothing stands out";
    }
    tab.viewWillDisappear(false);
    tab.viewDidDisappear(false);
}

TEST_F(RepositoryListViewTest, SettingsSheetSavesOnlyOnSave)
{
    const QString path = makeRepository(QStringLiteral("work"));
    // Opens the repository just made, to look at it through git independently of the sheet.
    const GitFixture work(path);
    const auto repository = VLRepository::create(QUrl::fromLocalFile(path));
    QWidget window;
    window.show();
    // Both cases work on the same repository, so the one that must write nothing comes first;
    // after a save there would be a remote and an attributes file to find.
    const struct {
        bool save;
        bool written;
    } cases[] = {{false, false}, {true, true}};
    for (const auto &c : cases) {
        // A fresh model for each case, so text left over from the dismissed sheet cannot reach the
        // saved one. The never() signal neither sends nor ends.
        const auto model = VLRepositorySettingsViewModel::create(repository, rx::Signal<rx::Unit>::never());
        VLRepositorySettingsSheetController sheet(model);
        SignalRecorder<rx::Unit> ended;
        rx::ScopedDisposable following(ended.subscribeTo(sheet.presentOnWindow(&window)));
        // The remote string is null until the settings have been read, so the field is edited
        // after that.
        ASSERT_TRUE(waitUntil([&] { return !model->primaryRemoteURLString().get().isNull(); }));
        sheet.remoteTextField()->setText(QStringLiteral("https://git.example.test/me/work.git"));
        // Adds a pattern to the Git LFS list; "*.jpg" is what the saved attributes file is
        // searched for.
        sheet.addPattern();
        if (c.save)
            sheet.save();
        else
            QTest::keyClick(sheet.sheet(), Qt::Key_Escape);
        // The presentation signal ends however the sheet is closed, by saving or by Escape.
        ASSERT_TRUE(waitUntil([&] { return ended.ended(); }));
        if (c.written) {
            EXPECT_TRUE(waitUntil([&] {
                return work.git({QStringLiteral("remote")}, true).text().trimmed() == QStringLiteral("origin");
            }));
            EXPECT_TRUE(waitUntil([&] { return work.readFile(QStringLiteral(".gitattributes")).contains("*.jpg"); }));
        } else {
            EXPECT_TRUE(work.git({QStringLiteral("remote")}, true).text().trimmed().isEmpty());
            EXPECT_FALSE(QFile::exists(work.filePath(QStringLiteral(".gitattributes"))));
        }
    }
}

TEST_F(RepositoryListViewTest, SettingsSheetIsTheProgramsOwnSheetSizedToItsTab)
{
    const QString path = makeRepository(QStringLiteral("work"));
    const auto repository = VLRepository::create(QUrl::fromLocalFile(path));
    QWidget window;
    window.resize(800, 600);
    window.show();
    const auto model = VLRepositorySettingsViewModel::create(repository, rx::Signal<rx::Unit>::never());
    VLRepositorySettingsSheetController sheet(model);
    // Held to the end of the test and declared after the sheet, so the subscription is dropped
    // before the sheet is destroyed.
    rx::ScopedDisposable shown(sheet.presentOnWindow(&window).subscribe());
    QDialog *dialog = sheet.sheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));

    const Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint) || flags.testFlag(Qt::WindowMinimizeButtonHint))
        << "a sheet has no minimise or maximise button";
    // Equal minimum and maximum sizes fix a dialog's size for the user, yet the program can still
    // change both when the tab changes.
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << "nor can it be resized";
    EXPECT_EQ(dialog->findChild<QTabWidget *>(), nullptr) << "the tabs are the program's segmented control";
    auto *segments = dialog->findChild<VLSegmentedControl *>();
    ASSERT_NE(segments, nullptr);
    ASSERT_EQ(segments->segmentCount(), 3);
    EXPECT_EQ(segments->label(0), QStringLiteral("Remote"));
    EXPECT_EQ(segments->label(1), QStringLiteral("Ignored Files"));
    EXPECT_EQ(segments->label(2), QStringLiteral("Git LFS"));
    EXPECT_EQ(segments->selectedSegment(), 0);
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    ASSERT_NE(buttons, nullptr);

    // The room between the bottom of the shown tab's last control and the buttons.
    const auto gapAboveButtons = [&](QWidget *last) {
        return buttons->mapTo(dialog, QPoint(0, 0)).y() - last->mapTo(dialog, QPoint(0, last->height())).y();
    };
    const auto clickSegment = [&](int segment) {
        // The segments are parts of one widget, so the click is aimed at the middle of the
        // segment's rectangle. Handling the events afterwards lets the dialog take its new size
        // before it is measured.
        QTest::mouseClick(segments, Qt::LeftButton, {}, segments->segmentRect(segment).center().toPoint());
        QCoreApplication::processEvents();
    };

    QLineEdit *remote = sheet.remoteTextField();
    EXPECT_TRUE(remote->isVisible());
    EXPECT_LE(gapAboveButtons(remote), 40) << "the remote tab is as tall as its caption and field";
    // Kept as the base for the next tabs: the ignore tab must be more than 100 pixels taller, and
    // coming back must restore exactly this height.
    const int remoteHeight = dialog->height();

    clickSegment(1);
    QPlainTextEdit *ignored = sheet.ignoredFilesTextView();
    EXPECT_TRUE(ignored->isVisible());
    EXPECT_FALSE(remote->isVisible());
    EXPECT_EQ(dialog->focusWidget(), ignored) << "the tab's field takes the keyboard";
    EXPECT_GT(dialog->height(), remoteHeight + 100) << "the ignore file gets room to edit";
    EXPECT_LE(gapAboveButtons(ignored), 40);

    clickSegment(0);
    EXPECT_TRUE(remote->isVisible());
    EXPECT_EQ(dialog->height(), remoteHeight);
    sheet.cancel();
}

TEST_F(RepositoryListViewTest, CloneSectionHeadersCollapseAndExpand)
{
    // Two accounts on two servers give two sections, the first with two rows and the second with
    // one.
    signIn(QStringLiteral("me"), {QStringLiteral("alpha"), QStringLiteral("beta")});
    signIn(QStringLiteral("work"), {QStringLiteral("gamma")},
           APIServer::serverWithBaseURL(QUrl(QStringLiteral("https://git.example.corp"))));
    const auto model = VLCloneRepositoryViewModel::create(cloning, stateManager);
    QWidget window;
    // The last argument sends a single true and completes.
    VLCloneRepositoryViewController controller(model, &window, rx::Signal<bool>::just(true));
    controller.view()->setParent(&window);
    window.resize(420, 340);
    controller.view()->resize(420, 340);
    window.show();
    controller.viewWillAppear(false);
    controller.viewDidAppear(false);
    QTreeView *outline = controller.outlineView();
    VLCloneOutlineModel *rows = controller.outlineModel();
    // Asked for anew at each use, because a stored QModelIndex is not valid once the model has
    // changed its rows.
    const auto section = [&](int row) { return rows->index(row, 0); };
    ASSERT_TRUE(waitUntil(
        [&] { return rows->rowCount() == 2 && rows->rowCount(section(0)) == 2 && rows->rowCount(section(1)) == 1; }));

    const auto cell = [&](int row) {
        // Null when the row has no widget or one of another class, hence the two assertions before
        // the cells are used.
        return qobject_cast<VLCloneHeaderCellView *>(outline->indexWidget(section(row)));
    };
    ASSERT_NE(cell(0), nullptr);
    ASSERT_NE(cell(1), nullptr);
    // The header of the second section shows the host of its server's address, without the scheme.
    EXPECT_EQ(cell(1)->contextLabel()->text().toStdString(), "git.example.corp");
    // Whether the section's rows take room in the list, and what its button shows.
    const auto rowsShown = [&](int row) { return outline->visualRect(rows->index(0, 0, section(row))).height() > 0; };
    // Checks the rows and the button together: state 0 with "Hide" while the rows are shown, state
    // 1 with "Show" while they are collapsed. The step's name tells a failure's place in the
    // sequence.
    const auto expectSections = [&](bool firstShown, bool secondShown, const char *step) {
        for (const auto &[row, shown] : {std::pair{0, firstShown}, std::pair{1, secondShown}}) {
            EXPECT_EQ(rowsShown(row), shown) << step << " section " << row;
            VLCloneShowHideButton *button = cell(row)->showHideButton();
            EXPECT_EQ(button->state(), shown ? 0 : 1) << step << " section " << row;
            EXPECT_EQ(button->text().toStdString(), shown ? "Hide" : "Show") << step << " section " << row;
            EXPECT_EQ(button->accessibleName().toStdString(), button->text().toStdString())
                << step << " section " << row;
        }
    };
    expectSections(true, true, "new sections");

    // From both shown: the first section closes, opens again, then the second closes, then the
    // first. Both are collapsed at the end, which the refresh below relies on.
    const struct {
        int clicked;
        bool firstShown;
        bool secondShown;
    } clicks[] = {{0, false, true}, {0, true, true}, {1, true, false}, {0, false, false}};
    for (const auto &click : clicks) {
        QTest::mouseClick(cell(click.clicked)->showHideButton(), Qt::LeftButton);
        expectSections(click.firstShown, click.secondShown, "click");
    }
    EXPECT_TRUE(controller.filterField()->hasFocus()) << "the filter field keeps the keyboard";

    // A new repository list remakes the first section's rows; the section stays collapsed.
    signIn(QStringLiteral("me"), {QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("delta")});
    // Signing in again under the same login replaces the list: three rows, not the old two plus
    // three new ones.
    ASSERT_TRUE(waitUntil([&] { return rows->rowCount(section(0)) == 3; }));
    expectSections(false, false, "refresh");

    // Any edit of the filter expands every section.
    QTest::keyClicks(controller.filterField(), QStringLiteral("a"));
    // Checked right after the key, and once more when the filter has settled. The letter "a"
    // occurs in all four names, so the row counts stay 3 and 1 and only the collapsing is under
    // test.
    expectSections(true, true, "filter edit");
    ASSERT_TRUE(waitUntil([&] { return rows->rowCount(section(0)) == 3 && rows->rowCount(section(1)) == 1; }));
    expectSections(true, true, "filtered");
}

TEST(CloneDestinationPanel, SuggestsNoHiddenFolderShowsTheAddressAndRefusesAFileInTheWay)
{
    TempDir temp;
    QFile taken(temp.filePath(QStringLiteral("taken")));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    const QString address = QStringLiteral("https://evil.test/owner/.ssh.git");
    // The suggested name begins with a dot; the panel offers "repository" in its place.
    VLCloneDestinationPanel panel(nullptr, QStringLiteral(".ssh"), temp.path(), address);
    QStringList chosen;
    // QFileDialog sends fileSelected when a choice is accepted, so an empty list means that
    // nothing was accepted.
    QObject::connect(&panel, &QFileDialog::fileSelected, &panel, [&chosen](const QString &path) { chosen << path; });
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EXPECT_EQ(QFileInfo(panel.selectedFiles().value(0)).fileName(), QStringLiteral("repository"));
    ASSERT_NE(panel.addressLabel(), nullptr);
    EXPECT_TRUE(panel.addressLabel()->isVisible()) << "the address being cloned is shown";
    EXPECT_EQ(panel.addressLabel()->text(), address);

    // Typed as a person does: the name field has the keyboard (selectFile leaves a focused field as
    // it is).
    auto *nameField = panel.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameField, nullptr);
    const auto type = [nameField](const QString &name) {
        nameField->clear();
        QTest::keyClicks(nameField, name);
    };
    // A file where the clone would go: the panel says so and stays, asking nothing about replacing.
    type(QStringLiteral("taken"));
    // accept() is what the dialog's button leads to. With a file in the way it must return with
    // the panel still open and nothing chosen.
    panel.accept();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_TRUE(panel.refusalLabel()->isVisible());
    EXPECT_EQ(panel.refusalLabel()->text(),
              QStringLiteral("“taken” already exists. Choose an empty folder or a new name to clone into."));
    EXPECT_TRUE(QFileInfo(taken.fileName()).isFile()) << "the file is left as it is";

    type(QStringLiteral("fresh"));
    panel.accept();
    // The full path, sent once: the refused attempt has left nothing behind in the list. The
    // folder need not exist yet.
    EXPECT_EQ(chosen, QStringList{temp.filePath(QStringLiteral("fresh"))});
    EXPECT_FALSE(panel.isVisible());

    // An address of any length is cut in the middle to the panel's width.
    const QString longAddress = QStringLiteral("https://evil.test/") + QString(5000, QLatin1Char('a'));
    VLCloneDestinationPanel longPanel(nullptr, QStringLiteral("x"), temp.path(), longAddress);
    // The address is 5018 characters long. It is already shortened when the panel is built, as
    // this one is never shown.
    EXPECT_LT(longPanel.addressLabel()->text().size(), 200);
    EXPECT_LE(longPanel.sizeHint().width(), 1000);
}
