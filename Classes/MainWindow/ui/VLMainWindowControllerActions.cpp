// The main window's toolbar, menus and the actions they send.

#include "VLMainWindowController.h"
#include "VLMainWindowControllerHelpers.h"

#include "Branches/VLBranchSearchField.h"
#include "Branches/VLBranchesListViewModel.h"
#include "Branches/VLBranchesPopoverViewController.h"
#include "Style/VLColorCatalog.h"
#include "Style/VLImage.h"
#include "Extensions/VLSignalExtensions.h"
#include "Log.h"
#include "MainWindow/VLAddRepoDragDestinationView.h"
#include "Accounts/VLUsersController.h"
#include "Accounts/VLVantrelUserCache.h"
#include "OpenRepository/VLCreatePullRequestViewController.h"
#include "OpenRepository/VLExistingRepositoryViewController.h"
#include "OpenRepository/VLExistingRepositoryViewModel.h"
#include "OpenRepository/VLRepositoryViewModel.h"
#include "RepositoryList/VLAddRepositoryViewController.h"
#include "RepositoryList/VLRepositoryListViewController.h"
#include "RepositoryList/VLRepositorySettingsSheetController.h"
#include "SavedState/VLUserDefaults.h"
#include "Updates/VLUpdatePopoverViewController.h"
#include "Views/VLHoverableButton.h"
#include "Views/VLActionRouter.h"
#include "Views/VLPlaceholderView.h"
#include "Views/VLPopover.h"
#include "Views/VLSegmentedControl.h"
#include "Views/VLViewController.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QSplitter>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace A = VLMainWindowAction;

namespace {

using vl_main_window::openRepositoryViewModel;
using vl_main_window::releaseLater;

// Makes a flat, text-only button. The accessible name doubles as the tooltip, so a button created
// with empty text still tells screen readers and a hovering pointer what it is for. The parent
// owns the button.
QToolButton *toolButton(const QString &text, const QString &accessibleName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

// The program's toolbar image `name`, drawn in the button text's colour (and its disabled colour), so
// it follows light and dark palettes.
QIcon toolbarIcon(const QString &name, const QPalette &palette)
{
    // Images are looked up under a prefixed key: the name "add" becomes "<VLMainWindowController>
    // add".
    const VLImage image = vl_imageNamed(QStringLiteral("<VLMainWindowController> %1").arg(name));
    QIcon icon;
    // Both modes get their own tint, because Qt would otherwise derive the disabled picture from
    // the normal one. With two pixel ratios that makes four pixmaps in the icon, and Qt picks the
    // one that suits the button's state and screen.
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
        const QPalette::ColorGroup group = mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
        const VLImage tinted = vl_imageByTintingWithColor(image, palette.color(group, QPalette::ButtonText));
        for (const qreal ratio : {1.0, 2.0})
            icon.addPixmap(tinted.pixmap(ratio), mode);
    }
    return icon;
}

// Builds on toolButton with an empty text and then switches the style to icon only. The tint comes
// from the new button's own palette, so the picture matches the colour the button would give to
// text.
QToolButton *imageToolButton(const QString &imageName, const QString &accessibleName, QWidget *parent)
{
    QToolButton *button = toolButton(QString(), accessibleName, parent);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIcon(toolbarIcon(imageName, button->palette()));
    button->setIconSize(QSize(18, 16));
    return button;
}

// The branch button: the branch image, the current branch's name, and a downward cue that says a
// list opens under it.
class BranchesToolButton : public QToolButton {
public:
    explicit BranchesToolButton(QWidget *parent) : QToolButton(parent)
    {
        // The cue is kept untinted. paintEvent tints it at each paint, so it follows the button's
        // enabled state and current palette without any reloading.
        cue = vl_imageNamed(QStringLiteral("menu indicator"));
    }

    // Widens the normal hint by the room paintEvent takes from the label for the cue. With a cue 8
    // wide, cueWidth is 12, so a label hint of 90 becomes 102 and the branch name keeps its full
    // 90.
    QSize sizeHint() const override
    {
        const QSize label = QToolButton::sizeHint();
        return QSize(label.width() + cueWidth(), label.height());
    }
    // The minimum equals the wish, so the toolbar's layout does not squeeze the branch name or the
    // cue when space gets tight.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Replaces the stock painting in layers: the panel first, because it would cover what lies
    // under it, then the label, the cue and last the focus frame.
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionToolButton option;
        initStyleOption(&option);
        // Without the pointer over it, a press or a checked state the button shows no panel, which
        // keeps it flat like its auto-raised neighbours.
        if (option.state & (QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On))
            painter.drawPrimitive(QStyle::PE_PanelButtonTool, option);
        // The narrowed rectangle belongs to a copy, so the panel still spans the cue as well. For
        // a button 100 wide and a cue 8 wide, the label gets x 0 to 87, the cue starts at 88, and
        // 4 pixels stay free at the right edge.
        QStyleOptionToolButton label = option;
        label.rect = rect().adjusted(0, 0, -cueWidth(), 0);
        painter.drawControl(QStyle::CE_ToolButtonLabel, label);
        const QColor colour =
            palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
        // The pixmap is made for the screen's pixel ratio but drawn into a rectangle of the cue's
        // logical size, so it stays sharp on dense screens without growing.
        const QPixmap mark = vl_imageByTintingWithColor(cue, colour).pixmap(devicePixelRatioF());
        const QSize markSize = cue.size();
        const QPoint origin(width() - cueWidth(), (height() - markSize.height()) / 2);
        painter.drawPixmap(QRect(origin, markSize), mark);
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }

private:
    // The cue's width plus a 4 pixel margin. sizeHint reserves this room and paintEvent spends it,
    // so both must go on using this one value or the label and the cue would overlap.
    int cueWidth() const { return cue.size().width() + 4; }
    VLImage cue;
};

// A menu item that sends its action along the window's responder chain.
QAction *routedItem(QMenu *menu, const QString &title, const QString &action, const QKeySequence &shortcut = {})
{
    // The menu owns the item. No receiver is connected here: the router gets the action's name,
    // and handlers are registered by name, as setUpActions does below.
    QAction *item = menu->addAction(title);
    VLActionRouter::routeAction(item, action);
    if (!shortcut.isEmpty())
        item->setShortcut(shortcut);
    return item;
}

// The folder chooser completes a typed path in a list under its field. Qt's completer swallows the
// click that closes that list, so the first click on Add after typing a path did nothing. This
// closes the list and hands the click (press and release) on to the control it was aimed at.
class CompletionClickForwarder : public QObject {
public:
    using QObject::QObject;

protected:
    // Watches the completer's list. Returning true consumes the press, so the completer's own
    // handling never sees it; returning false lets the list work as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType())
            return false;
        auto *list = static_cast<QWidget *>(watched);
        const auto *press = static_cast<QMouseEvent *>(event);
        const QPoint global = press->globalPosition().toPoint();
        // An open popup also receives presses made outside it, so the position is compared in
        // global terms. A press inside the list is a choice of a completion and is left to the
        // completer.
        if (list->rect().contains(list->mapFromGlobal(global)))
            return false;
        // The list has to be gone before the search for a target: while it is open as a popup it
        // takes the mouse input meant for the widgets behind it.
        list->hide();
        QWidget *target = QApplication::widgetAt(global);
        // With no widget of this program under the pointer, the press has done its work by closing
        // the list and is swallowed.
        if (!target || target->window() == list)
            return true;
        // The whole click now: the release that follows the closing press may not reach the target.
        const QPointF local(target->mapFromGlobal(global));
        // The position is recomputed in the target's coordinates, since the original event is
        // relative to the list. The held buttons differ between the two events: for a plain left
        // click the press reports left as held and the release reports none.
        QMouseEvent aimedPress(QEvent::MouseButtonPress, local, QPointF(global), press->button(), press->buttons(),
                               press->modifiers());
        QCoreApplication::sendEvent(target, &aimedPress);
        QMouseEvent aimedRelease(QEvent::MouseButtonRelease, local, QPointF(global), press->button(),
                                 press->buttons() & ~press->button(), press->modifiers());
        QCoreApplication::sendEvent(target, &aimedRelease);
        return true;
    }
};

}  // namespace

// Builds the toolbar as one content widget with a layout of its own, then connects the buttons.
// Clicks call no method directly: they send the same named actions as the menus, so a button and
// its menu item end in the same handler from setUpActions. Visibility and enabled state that
// depend on the open repository are left to updateToolbar.
void VLMainWindowController::buildToolbar(QMainWindow *window)
{
    auto *toolbar = window->addToolBar(tr("Toolbar"));
    // QMainWindow identifies toolbars by object name when it saves and restores its state, so this
    // name has to stay stable.
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    // A main window normally offers its toolbars in a context menu where they can be switched off.
    // Disabling the toggle action and preventing the context menu keep the user from hiding this
    // one.
    toolbar->toggleViewAction()->setEnabled(false);
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);

    auto *content = new QWidget(toolbar);
    content->setObjectName(QStringLiteral("toolbarContentView"));
    auto *layout = new QHBoxLayout(content);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(6);

    sidebarButton = imageToolButton(QStringLiteral("sidebar"), tr("Show or hide the repository list"), content);
    addButton = imageToolButton(QStringLiteral("add"), tr("Add a repository"), content);
    branchesButton = new BranchesToolButton(content);
    branchesButton->setAccessibleName(tr("Branches"));
    branchesButton->setToolTip(tr("Branches"));
    branchesButton->setAutoRaise(true);
    branchesButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    branchesButton->setIcon(toolbarIcon(QStringLiteral("branch"), branchesButton->palette()));
    // A starting text until updateToolbar puts in the current branch; updateToolbar falls back to
    // the same word when there is none.
    branchesButton->setText(tr("master"));
    createBranchButton = toolButton(tr("New Branch"), tr("Create a branch"), content);
    tabs = new VLSegmentedControl(content);
    tabs->setObjectName(QStringLiteral("tabControl"));
    // The segment order is relied on elsewhere: 0 is changes and 1 is history, both in the
    // switchTabs handler and in the handlers that move the tabs without an open repository.
    tabs->setSegmentCount(2);
    tabs->setLabel(model->uncommittedChangesTitle().get(), 0);
    tabs->setLabel(tr("History"), 1);
    tabs->setSelectedSegment(0);
    tabs->setAccessibleName(tr("Changes or history"));
    createPullRequestToolButton = toolButton(tr("Create Pull Request"), tr("Create a pull request"), content);
    // Created without text: updateToolbar fills in the pull request's number when it shows the
    // button.
    openPullRequestToolButton = toolButton(QString(), tr("Open the pull request"), content);

    layout->addWidget(sidebarButton);
    layout->addWidget(addButton);
    layout->addSpacing(12);
    layout->addWidget(branchesButton);
    layout->addWidget(createBranchButton);
    // This stretch and the one after the tabs share the spare width equally, which places the tabs
    // midway between the left and right groups of buttons.
    layout->addStretch(1);
    layout->addWidget(tabs);
    layout->addStretch(1);
    layout->addWidget(createPullRequestToolButton);
    layout->addWidget(openPullRequestToolButton);
    // The update button sits at the toolbar's end; it shows while a newer release is known.
    updateViewWidget = new QWidget(content);
    updateViewWidget->setObjectName(QStringLiteral("updateView"));
    auto *updateLayout = new QHBoxLayout(updateViewWidget);
    updateLayout->setContentsMargins(6, 0, 0, 0);
    updateButton = new VLHoverableButton(tr("Update Available"), updateViewWidget);
    updateButton->setObjectName(QStringLiteral("showUpdatePopoverButton"));
    updateButton->setAccessibleName(tr("Show the release notes of the available update"));
    // Clicking the button leaves the keyboard focus where it was, for example in a message being
    // typed.
    updateButton->setFocusPolicy(Qt::NoFocus);
    // The button owns the effect. updateUpdateButtonOpacity finds it again through
    // graphicsEffect() to fade the button, so replacing it with another kind of effect would end
    // the fading.
    updateButton->setGraphicsEffect(new QGraphicsOpacityEffect(updateButton));
    // Hidden until the subscription in setUpUpdateButton delivers an update. The widget around it
    // stays in the layout and later serves as the popover's anchor.
    updateButton->hide();
    updateLayout->addWidget(updateButton);
    layout->addWidget(updateViewWidget);
    toolbar->addWidget(content);
    // Lets the content fill the toolbar's whole width. At its preferred width the stretches would
    // have nothing to share out and the tabs would not be centred.
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    // Makes one slot for an action name. Since the connections name this controller as receiver,
    // sender() inside the slot is the widget that was clicked, and it travels along as the
    // action's sender.
    const auto send = [this](const QString &action) {
        return [this, action] { VLActionRouter::sendAction(action, sender(), this->window()); };
    };
    connect(sidebarButton, &QToolButton::clicked, this, send(A::toggleSidebar));
    connect(addButton, &QToolButton::clicked, this, send(A::showNewRepositoryFromToolbar));
    connect(branchesButton, &QToolButton::clicked, this, send(A::showBranchesPopover));
    connect(createBranchButton, &QToolButton::clicked, this, send(A::showCreateBranchesPopover));
    connect(createPullRequestToolButton, &QToolButton::clicked, this, send(A::togglePullRequestView));
    connect(openPullRequestToolButton, &QToolButton::clicked, this, send(A::viewPullRequest));
    connect(tabs, &VLSegmentedControl::segmentSelected, this, send(A::switchTabs));
    connect(updateButton, &QPushButton::clicked, this, send(A::showUpdatePopover));
}

// Builds the menu bar. An item carries only a title, an action name and perhaps a shortcut;
// whether it is enabled, checked or retitled is decided later by the validators that addAction
// registers.
void VLMainWindowController::buildMenus(QMainWindow *window)
{
    QMenuBar *bar = window->menuBar();
    const auto addMenu = [this, bar](const QString &title) {
        QMenu *menu = bar->addMenu(title);
        // Registers the menu for validation when it is shown, so its items reflect the state at
        // that moment. The list of menus is what menuNamed searches.
        VLActionRouter::validateMenuWhenShown(menu);
        menus.append(menu);
        return menu;
    };

    QMenu *file = addMenu(tr("&File"));
    routedItem(file, tr("New Window"), QStringLiteral("newMainWindow"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    file->addSeparator();
    routedItem(file, tr("New Repository…"), A::showNewRepository);
    routedItem(file, tr("Clone Repository…"), A::cloneRepositoryFromVantrel);
    routedItem(file, tr("Add Local Repository…"), A::addLocalRepository, QKeySequence(Qt::CTRL | Qt::Key_O));
    file->addSeparator();
    // The application's own window, served at the end of the responder chain.
    routedItem(file, tr("Preferences…"), QStringLiteral("showPreferences"), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    file->addSeparator();
    // This action is answered by the window controller itself, through the handler at the end of
    // setUpActions.
    routedItem(file, tr("Close Window"), QStringLiteral("performClose"), QKeySequence(Qt::CTRL | Qt::Key_W));
    routedItem(file, tr("Quit Vantrel"), QStringLiteral("terminate"), QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu *view = addMenu(tr("&View"));
    // This is a starting title. Validation may replace it, and it is given the sidebar's collapsed
    // state to decide.
    routedItem(view, tr("Hide Repository List"), A::toggleSidebar, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    routedItem(view, tr("Filter Repositories"), A::focusFilterRepositoriesField,
               QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F));
    view->addSeparator();
    routedItem(view, tr("Changes"), A::switchToChangesView, QKeySequence(Qt::CTRL | Qt::Key_1));
    routedItem(view, tr("History"), A::switchToHistoryView, QKeySequence(Qt::CTRL | Qt::Key_2));
    routedItem(view, tr("Show Branches"), A::showBranchesPopover, QKeySequence(Qt::CTRL | Qt::Key_B));

    QMenu *repository = addMenu(tr("&Repository"));
    routedItem(repository, tr("Push"), A::pushChanges, QKeySequence(Qt::CTRL | Qt::Key_P));
    routedItem(repository, tr("Pull"), A::pullFromRemote, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    routedItem(repository, tr("Sync"), A::synchronizeOrPublish, QKeySequence(Qt::CTRL | Qt::Key_S));
    repository->addSeparator();
    // The changes pane's commands: each reaches the pane (or the open repository's screen) while it
    // is shown.
    routedItem(repository, tr("Commit"), QStringLiteral("defaultAction"), QKeySequence(Qt::CTRL | Qt::Key_Return));
    routedItem(repository, tr("Select All Changes"), QStringLiteral("toggleAll"));
    routedItem(repository, tr("Discard All Selected Changes…"), QStringLiteral("discardAllSelectedChanges"),
               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace));
    routedItem(repository, tr("Restore Discarded Changes"), QStringLiteral("restoreChanges"));
    routedItem(repository, tr("Undo Most Recent Commit"), QStringLiteral("undoMostRecentCommit"));
    routedItem(repository, tr("Go to Commit Message"), A::focusCommitMessageField, QKeySequence(Qt::CTRL | Qt::Key_M));
    repository->addSeparator();
    routedItem(repository, tr("Create Pull Request…"), A::togglePullRequestView,
               QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P));
    QAction *commitAndSync = routedItem(repository, tr("Commit and Sync"), A::toggleCommitAndSync);
    // Checkable from the start so the item is laid out with a check mark. The mark is brought in
    // line with the stored default on validation, and triggering the item flips that default.
    commitAndSync->setCheckable(true);
    repository->addSeparator();
    routedItem(repository, tr("Open in Terminal"), A::openInTerminal);
    routedItem(repository, tr("Open in File Manager"), A::openInFinder);
    routedItem(repository, tr("Open in Orbix"), A::openInOrbix);
    routedItem(repository, tr("View on Vantrel"), A::jumpToVantrel);
    repository->addSeparator();
    routedItem(repository, tr("Repository Settings…"), A::showRepositorySettings);

    QMenu *branch = addMenu(tr("&Branch"));
    routedItem(branch, tr("New Branch…"), A::showCreateBranchesPopover, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
    routedItem(branch, tr("Publish"), A::publishBranch);
    routedItem(branch, tr("Update from Default Branch"), A::mergeFromDefaultBranch);
    routedItem(branch, tr("Merge into Current Branch…"), A::mergeIntoCurrentBranch);
    routedItem(branch, tr("Rename…"), A::renameCurrentBranch);
    routedItem(branch, tr("Delete…"), A::deleteCurrentBranch);

    // Served by the application.
    QMenu *help = addMenu(tr("&Help"));
    // Has to come before the other help items: menus append in call order, and the search field
    // belongs at the top.
    buildHelpSearch(help);
    routedItem(help, tr("Vantrel Help"), QStringLiteral("showHelp"), QKeySequence(Qt::Key_F1));
    routedItem(help, tr("Tutorial"), QStringLiteral("addTutorialRepository"));
    routedItem(help, tr("Contact Support"), QStringLiteral("showSupport"));
    help->addSeparator();
    routedItem(help, tr("About Vantrel"), QStringLiteral("openAboutPanel"));
    routedItem(help, tr("Open Source Licenses"), QStringLiteral("showLicenses"));
    routedItem(help, tr("End-User License Agreement"), QStringLiteral("showEULA"));
}

void VLMainWindowController::buildHelpSearch(QMenu *help)
{
    // The search field at the top of the Help menu: what is typed is offered as a search of the
    // help site, run by Return or by choosing the offer.
    auto *fieldAction = new QWidgetAction(help);
    auto *holder = new QWidget(help);
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(8, 4, 8, 4);
    auto *field = new QLineEdit(holder);
    field->setObjectName(QStringLiteral("helpSearchField"));
    field->setPlaceholderText(tr("Search"));
    field->setAccessibleName(tr("Search Vantrel Help"));
    field->setClearButtonEnabled(true);
    field->setMinimumWidth(200);
    layout->addWidget(field);
    // The action takes ownership of the holder and so of the field inside it. The field therefore
    // goes when the menu's action goes, which is why the slots below hold it through a guarded
    // pointer.
    fieldAction->setDefaultWidget(holder);
    help->addAction(fieldAction);
    // The offer starts empty and invisible; typing gives it a text and shows it, and clearing the
    // field hides it again.
    QAction *offer = help->addAction(QString());
    offer->setObjectName(QStringLiteral("helpSearchOffer"));
    offer->setVisible(false);
    help->addSeparator();

    const QPointer<QLineEdit> guardedField = field;
    // Shared by Return and by the offer. Blank text does nothing, so Return in an empty field
    // leaves the menu open. The field is passed as the sender, which gives the action's handler
    // access to what was typed.
    const auto search = [this, guardedField, help] {
        if (!guardedField || guardedField->text().trimmed().isEmpty())
            return;
        VLActionRouter::sendAction(QStringLiteral("searchHelp"), guardedField, window());
        // Return in an embedded field is not a menu choice, so the menu would stay open without
        // this.
        help->close();
    };
    // Surrounding blanks are dropped both from the title and from the test for showing it: typing
    // "  merge " offers a search for “merge”, while three spaces offer nothing.
    connect(field, &QLineEdit::textChanged, offer, [offer](const QString &text) {
        offer->setText(tr("Search for “%1” in Vantrel Help").arg(text.trimmed()));
        offer->setVisible(!text.trimmed().isEmpty());
    });
    connect(field, &QLineEdit::returnPressed, this, search);
    connect(offer, &QAction::triggered, this, search);
    // Puts the cursor in the field whenever the menu opens, so typing starts a search at once
    // without a click first.
    connect(help, &QMenu::aboutToShow, field, [guardedField] {
        if (guardedField)
            guardedField->setFocus();
    });
}

// Compares titles without their mnemonic marks, so "File" finds the menu titled "&File". The
// stored titles are translated, so the caller has to pass the translated word. Returns null when
// no menu matches.
QMenu *VLMainWindowController::menuNamed(const QString &title) const
{
    for (QMenu *menu : menus) {
        QString plain = menu->title();
        plain.remove(QLatin1Char('&'));
        if (plain == title)
            return menu;
    }
    return nullptr;
}

// Registers a handler together with a validator for the same action name. The validator takes a
// fresh menuState, asks VLValidateMainWindowMenuItem what it means for this action, applies the
// answer to the menu item and returns whether the action is enabled.
void VLMainWindowController::addAction(const QString &action, std::function<void(QObject *)> handler)
{
    setActionHandler(action, std::move(handler), [this, action](QAction *item) {
        const VLMenuItemValidation validation = VLValidateMainWindowMenuItem(action, menuState());
        // An action without a rule of its own counts as enabled, and its item is left as it is.
        if (!validation.handled)
            return true;
        // The validator can be asked without a menu item. Then the enabled state is still answered
        // and there is nothing to retitle.
        if (item) {
            if (validation.title)
                item->setText(*validation.title);
            if (validation.checked) {
                item->setCheckable(true);
                item->setChecked(*validation.checked);
            }
            // An item can be pointed at another action depending on the state. From then on it
            // sends that action instead of the one it was built with; the comparison avoids
            // routing it anew to the action it already has.
            if (validation.action && *validation.action != action)
                VLActionRouter::routeAction(item, *validation.action);
        }
        return validation.enabled;
    });
}

// Ties the action names sent by the toolbar and menus to the code that carries them out. The
// handlers look up the open repository and the popovers when they run, not here, so they follow
// later changes of selection.
void VLMainWindowController::setUpActions()
{
    addAction(A::toggleSidebar, [this](QObject *) { toggleSidebar(); });
    addAction(A::addLocalRepository,
              [this](QObject *) { addLocalRepositoryCommand().execute(rx::Unit{}).subscribe(); });
    // showAddRepositoryPopover either opens the popover or brings the open one forward, and in
    // both cases addController is set when it returns. The page switch therefore also works on a
    // popover that is already showing another page.
    addAction(A::showNewRepository, [this](QObject *) {
        showAddRepositoryPopover();
        if (addController)
            addController->switchToCreateView();
    });
    addAction(A::cloneRepositoryFromVantrel, [this](QObject *) {
        showAddRepositoryPopover();
        if (addController)
            addController->switchToCloneView();
    });
    // The toolbar button works as a toggle: a second click closes the popover, while the menu item
    // merely brings it forward. When closed, it sends the ordinary action so that opening has one
    // path.
    addAction(A::showNewRepositoryFromToolbar, [this](QObject *) {
        if (addPopover)
            closePopovers();
        else
            VLActionRouter::sendAction(A::showNewRepository, this, window());
    });
    addAction(A::focusFilterRepositoriesField, [this](QObject *) { focusFilterRepositoriesField(); });
    addAction(A::showRepositorySettings, [this](QObject *) { showRepositorySettings(); });
    addAction(A::openInTerminal, [this](QObject *) { openSelectedRepositoryWith(A::openInTerminal); });
    addAction(A::openInFinder, [this](QObject *) { openSelectedRepositoryWith(A::openInFinder); });
    addAction(A::openInOrbix, [this](QObject *) { openSelectedRepositoryWith(A::openInOrbix); });
    // With an open repository the tabs follow its graph selection; without one they only move.
    addAction(A::switchToChangesView, [this](QObject *) {
        closePopovers();
        if (VLExistingRepositoryViewController *repository = currentRepoViewController())
            repository->switchToChangesTab();
        else
            tabs->setSelectedSegment(0);
    });
    addAction(A::switchToHistoryView, [this](QObject *) {
        closePopovers();
        if (VLExistingRepositoryViewController *repository = currentRepoViewController())
            repository->switchToCommitsTab();
        else
            tabs->setSelectedSegment(1);
    });
    addAction(A::focusCommitMessageField, [this](QObject *) {
        closePopovers();
        if (VLExistingRepositoryViewController *repository = currentRepoViewController())
            repository->focusCommitMessageField();
    });
    // The tab has already moved when this runs, so its position is read and translated into the
    // matching view action: segment 1 gives history, anything else changes.
    addAction(A::switchTabs, [this](QObject *) {
        VLActionRouter::sendAction(tabs->selectedSegment() == 1 ? A::switchToHistoryView : A::switchToChangesView,
                                   nullptr, window());
    });
    addAction(A::showBranchesPopover, [this](QObject *) { toggleBranchesPopover(); });
    addAction(A::showCreateBranchesPopover, [this](QObject *) { toggleCreateBranchPopover(); });
    addAction(A::publishBranch, [this](QObject *) { publishBranch(); });
    addAction(A::deleteCurrentBranch, [this](QObject *) { deleteCurrentBranch(); });
    addAction(A::mergeIntoCurrentBranch, [this](QObject *) { mergeIntoCurrentBranch(); });
    addAction(A::mergeFromDefaultBranch, [this](QObject *) { mergeFromDefaultBranch(); });
    addAction(A::renameCurrentBranch, [this](QObject *) { renameCurrentBranch(); });
    addAction(A::showUpdatePopover, [this](QObject *) { showUpdatePopover(); });
    // A repository may have no hosted counterpart, and there may be no selection; in both cases
    // nothing is opened.
    addAction(A::jumpToVantrel, [this](QObject *) {
        const VLRepositoryPtr repository = selectedRepository();
        if (repository && repository->vantrelRepository())
            QDesktopServices::openUrl(repository->vantrelRepository()->htmlURL());
    });
    // The view model is asked for at the moment of the action, so the command goes to whichever
    // repository is open then. With none open the action does nothing. Push and sync follow the
    // same pattern.
    addAction(A::pullFromRemote, [this](QObject *) {
        if (const auto open = openRepositoryViewModel(model))
            open->pullCommand().execute(rx::Unit{}).subscribe();
    });
    addAction(A::pushChanges, [this](QObject *) {
        if (const auto open = openRepositoryViewModel(model))
            open->pushCommand().execute(rx::Unit{}).subscribe();
    });
    addAction(A::synchronizeOrPublish, [this](QObject *) {
        if (const auto open = openRepositoryViewModel(model))
            open->syncCommand().execute(rx::Unit{}).subscribe();
    });
    addAction(A::togglePullRequestView, [this](QObject *sender) { togglePullRequestView(sender); });
    addAction(A::viewPullRequest, [this](QObject *) {
        const VLRepositoryViewModelPtr current = model->currentViewModel().get();
        if (current && current->pullRequestForCurrentBranch().get())
            QDesktopServices::openUrl(current->pullRequestForCurrentBranch().get()->htmlURL());
    });
    // Flips a setting in the shared defaults rather than in this window, so it needs no
    // controller. menuState reads it back for the check mark.
    addAction(A::toggleCommitAndSync, [](QObject *) {
        const auto &commitAndSync = VLUserDefaults::sharedDefaults()->commitAndSyncProperty();
        commitAndSync.set(!commitAndSync.get());
    });
    // Registered without a menu validator, unlike the actions above. The dropped paths are not
    // part of the action: they are read from the sender, and a sender of another type is ignored.
    setActionHandler(A::directoriesWereDroppedIntoApp, [this](QObject *sender) {
        if (auto *dropView = qobject_cast<VLAddRepoDragDestinationView *>(sender))
            directoriesWereDroppedIntoApp(dropView->droppedPaths());
    });
    setActionHandler(QStringLiteral("performClose"), [this](QObject *) { window()->close(); });

    // Each execution of the command asks for a new signal, and with it a new folder chooser.
    addLocalCommand.emplace([this](const rx::Unit &) { return chooseLocalRepositories(); });
}

// Returns a signal that opens the folder chooser when it is subscribed to. It sends no values: the
// chosen folders go to directoriesWereDroppedIntoApp, the same path as folders dropped on the
// window, and the signal just completes once the chooser is finished, accepted or not.
rx::Signal<rx::Unit> VLMainWindowController::chooseLocalRepositories()
{
    const QPointer<VLMainWindowController> guarded = this;
    return rx::Signal<rx::Unit>::create([guarded](const rx::SubscriberPtr<rx::Unit> &subscriber) {
        // The controller can be gone by the time of subscription. Completing at once keeps the
        // waiting command from hanging.
        if (!guarded) {
            subscriber->sendCompleted();
            return rx::Disposable();
        }
        QString start = guarded->lastAddLocalRepositoryDirectory();
        if (start.isEmpty())
            start = QDir::homePath();
        auto *dialog = new QFileDialog(guarded->window(), tr("Add a local repository"), start);
        // The dialog deletes itself after closing, so later code may only reach it through a
        // guarded pointer, as the disposal below does.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        // Qt's own dialog is required: the loops below look for its list views and line edits,
        // which a native chooser does not have.
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        dialog->setLabelText(QFileDialog::Accept, tr("Add"));
        dialog->setWindowModality(Qt::WindowModal);
        // Several folders at once: the list view of the chooser allows extended selection.
        for (QAbstractItemView *list : dialog->findChildren<QAbstractItemView *>())
            list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        for (QLineEdit *field : dialog->findChildren<QLineEdit *>()) {
            if (QCompleter *completer = field->completer()) {
                // The forwarder hands the click on itself; a platform that replays it too would
                // press twice.
                completer->popup()->setAttribute(Qt::WA_NoMouseReplay);
                // Asking for popup() creates the list and lets the completer install its own event
                // filter first. Qt runs the filter installed last before the others, so the
                // forwarder sees a press ahead of the completer. The dialog owns the forwarder.
                completer->popup()->installEventFilter(new CompletionClickForwarder(dialog));
            }
        }
        QObject::connect(dialog, &QFileDialog::finished, dialog, [guarded, dialog, subscriber](int result) {
            if (result == QDialog::Accepted && guarded) {
                const QStringList chosen = dialog->selectedFiles();
                if (!chosen.isEmpty()) {
                    // Remembers the folder that contains the last choice, so the next chooser
                    // opens beside it. cleanPath drops a trailing slash first:
                    // "/home/me/code/app/" becomes "/home/me/code/app" and gives "/home/me/code",
                    // whereas with the slash the result would be the chosen folder itself.
                    guarded->setLastAddLocalRepositoryDirectory(
                        QFileInfo(QDir::cleanPath(chosen.last())).absolutePath());
                    guarded->directoriesWereDroppedIntoApp(chosen);
                }
            }
            // Sent after a cancel too, and also when the controller has gone, so the command
            // running the chooser always gets its end.
            subscriber->sendCompleted();
        });
        // Returns at once instead of blocking in a nested event loop; the result arrives through
        // the finished handler.
        dialog->open();
        // Cancelling the subscription closes a chooser that is still open. After a normal end the
        // pointer is null or the dialog is already finished.
        return rx::Disposable::create([dialog = QPointer<QFileDialog>(dialog)] {
            if (dialog)
                dialog->reject();
        });
    });
}

// Collects what the menu rules need into one plain snapshot. It is taken anew for every validation
// and never stored. Parts that have no selected entry or open repository behind them keep the
// defaults of VLMainWindowMenuState.
VLMainWindowMenuState VLMainWindowController::menuState()
{
    VLMainWindowMenuState state;
    state.sidebarCollapsed = isSidebarCollapsed();
    state.commitAndSync = VLUserDefaults::sharedDefaults()->commitAndSyncProperty().get();
    const VLRepositoryPtr repository = selectedRepository();
    state.selectedRepositoryHasHostedCounterpart = repository && repository->vantrelRepository();
    state.defaultBranchName = repository ? repository->defaultBranchName() : QString();
    // The open commands belong to the entry selected in the repository list, not to the open
    // repository, so they are read separately from the commands below.
    if (const auto item = selectedRepositoryListItem()) {
        state.openInTerminalEnabled = item->openInTerminalCommand().isEnabled();
        state.openInFinderEnabled = item->openInFinderCommand().isEnabled();
        state.openInOrbixEnabled = item->openInOrbixCommand().isEnabled();
    }
    // The toolbar buttons are the source here, so the matching menu items follow whatever
    // updateToolbar last set. Before the toolbar is built both count as disabled.
    state.createBranchButtonEnabled = createBranchButton && createBranchButton->isEnabled();
    state.branchesButtonEnabled = branchesButton && branchesButton->isEnabled();
    // The chooser is held weakly and may be gone. It also outlives its popover, so its existence
    // alone does not mean that it is on screen.
    if (const auto chooser = shownBranchesChooser.lock())
        state.branchesPopoverShown = chooser->popover() && chooser->popover()->isShown();
    if (const auto open = openRepositoryViewModel(model)) {
        state.openRepositoryShown = true;
        state.pullEnabled = open->pullCommand().isEnabled();
        state.pushEnabled = open->pushCommand().isEnabled();
        state.syncEnabled = open->syncCommand().isEnabled();
        state.syncTitle = open->syncTitle().get();
        state.hasPullRequestForCurrentBranch = open->pullRequestForCurrentBranch().get() != nullptr;
        state.canCreatePullRequests = open->canCreatePullRequests().get();
        state.currentBranchHasTrackingBranch = open->trackingBranch().get().has_value();
        state.mergeFromDefaultBranchEnabled = open->mergeFromDefaultBranchCommand().isEnabled();
        state.mergeEnabled = open->mergeCommand().isEnabled();
        state.deleteCurrentBranchEnabled = open->deleteCurrentBranch().isEnabled();
        state.onDefaultBranch = open->onDefaultBranch().get();
    }
    return state;
}

// Brings the toolbar in line with the model. It reads everything afresh and keeps nothing between
// calls, so it can be called at any time and repeatedly.
void VLMainWindowController::updateToolbar()
{
    // The toolbar has not been built yet; the other buttons are created along with this one.
    if (!branchesButton)
        return;
    const auto open = openRepositoryViewModel(model);
    branchesButton->setEnabled(open != nullptr);
    createBranchButton->setEnabled(open != nullptr);
    // Changes and History are views of an open repository: with none there is nothing to switch.
    tabs->setEnabled(open != nullptr);
    branchesButton->setText(open && !open->currentBranchName().get().isEmpty() ? open->currentBranchName().get()
                                                                               : tr("master"));
    const VLRepositoryViewModelPtr current = model->currentViewModel().get();
    const APIPullRequestPtr pullRequest = current ? current->pullRequestForCurrentBranch().get() : nullptr;
    const bool canCreate = current && current->canCreatePullRequests().get();
    // At most one of the two buttons shows. An existing pull request wins, say number 42, shown as
    // "#42"; without one the create button appears if creating is possible, and otherwise both
    // stay hidden.
    createPullRequestToolButton->setVisible(canCreate && !pullRequest);
    openPullRequestToolButton->setVisible(pullRequest != nullptr);
    if (pullRequest)
        openPullRequestToolButton->setText(QStringLiteral("#%1").arg(pullRequest->number()));
}

// Clears the way for the next popover or command. The update popover is not among those closed
// here; showUpdatePopover handles it itself.
void VLMainWindowController::closePopovers()
{
    closeAddRepositoryPopover();
    closeCreateBranchPopover();
    if (const auto chooser = shownBranchesChooser.lock())
        chooser->close();
    // Forgets the chooser so that a later lookup does not mistake it for one on screen. Code that
    // needs to know whether it was shown has to ask before calling this method.
    shownBranchesChooser.reset();
}

// The signal may be set before the window exists. Then it is only stored, because
// setUpUpdateButton subscribes to things that need the button.
void VLMainWindowController::setAvailableUpdateSignal(rx::Signal<VLUpdatePtr> updates)
{
    availableUpdates = std::move(updates);
    if (isWindowLoaded())
        setUpUpdateButton();
}

// Subscribes the button to two sources: the available update, which builds the popover and shows
// the button, and the pointer's hovering, which changes its opacity. Both subscriptions belong to
// the controller's lifetime.
void VLMainWindowController::setUpUpdateButton()
{
    const QPointer<VLMainWindowController> guarded = this;
    // Skipping repeats matters: each delivered value closes and replaces the popover, so a
    // repeated announcement of the same update would shut the notes while they are being read.
    // Delivery moves to the main thread because widgets are created here.
    lifetime.add(availableUpdates.distinctUntilChanged()
                     .deliverOn(rx::Scheduler::mainThread())
                     .takeUntil(this)
                     .subscribeNext([guarded](const VLUpdatePtr &update) {
                         if (!guarded)
                             return;
                         // The old popover shows the notes of the earlier update, so it is
                         // discarded even when it is open. Deletion is put off because the popover
                         // may still be handling events.
                         if (guarded->updatePopover) {
                             guarded->updatePopover->close();
                             guarded->updatePopover->deleteLater();
                         }
                         guarded->updatePopover = nullptr;
                         // A null update means that there is nothing newer: no popover is built,
                         // the button is hidden, and showUpdatePopover finds nothing to open.
                         if (update) {
                             auto *popover = new VLPopover(guarded);
                             popover->setBehavior(VLPopover::Behavior::Transient);
                             auto *content =
                                 new VLUpdatePopoverViewController(VLUpdate::releasesNewestFirst(update), popover);
                             // The content is created with the popover as its parent, so the two
                             // are deleted together and no separate member is needed for it.
                             content->setReleasePageOpener(guarded->releasePageOpener);
                             content->view()->resize(VLUpdatePopoverViewController::preferredWidth,
                                                     VLUpdatePopoverViewController::preferredHeight);
                             popover->setContentWidget(content->view());
                             popover->setContentViewController(content);
                             guarded->updatePopover = popover;
                         }
                         guarded->updateButton->setVisible(update != nullptr);
                     }));
    lifetime.add(updateButton->hovering().values().takeUntil(this).subscribeNext([guarded](const bool &) {
        if (guarded)
            guarded->updateUpdateButtonOpacity();
    }));
}

// Full opacity while the window is active or the pointer is on the button, 0.3 otherwise. An
// inactive window thus shows a faded button that becomes clear again when pointed at.
void VLMainWindowController::updateUpdateButtonOpacity()
{
    if (!updateButton || !isWindowLoaded())
        return;
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(updateButton->graphicsEffect()))
        effect->setOpacity(window()->isActiveWindow() || updateButton->isHovering() ? 1.0 : 0.3);
}

// Acts as a toggle: a call while the popover is showing closes it and stops there.
void VLMainWindowController::showUpdatePopover()
{
    if (updatePopover && updatePopover->isShown()) {
        updatePopover->close();
        return;
    }
    closePopovers();
    if (!updatePopover || !updateViewWidget)
        return;
    // Under the button, the arrow at its middle.
    const QRect anchor(updateButton->geometry().center().x(), updateButton->geometry().bottom(), 1, 1);
    // The anchor is a single point in the coordinates of updateViewWidget, the button's parent,
    // because geometry() is relative to the parent. For a button at x 6 and y 0, 120 wide and 24
    // high, it is x 65, y 23.
    updatePopover->showRelativeToRect(anchor, updateViewWidget, Qt::BottomEdge);
}

void VLMainWindowController::toggleBranchesPopover()
{
    const auto shown = shownBranchesChooser.lock();
    // Has to be read before closePopovers, which closes the chooser and forgets it. Asked
    // afterwards, the answer would be no, and a second click would reopen the popover instead of
    // leaving it closed.
    const bool wasShown = shown && shown->popover() && shown->popover()->isShown();
    closePopovers();
    VLExistingRepositoryViewController *repository = currentRepoViewController();
    if (wasShown || !repository || !branchesButton)
        return;
    // The screen's own chooser: its choices check out through the screen, which shows failures
    // and keeps the chooser usable.
    const std::shared_ptr<VLBranchesPopoverViewController> chooser = repository->branchesPopoverViewController();
    // Kept as a weak reference, so this controller does not prolong the chooser's life.
    shownBranchesChooser = chooser;
    const std::weak_ptr<VLBranchesPopoverViewController> weakChooser = chooser;
    // Showing the popover is the effect of subscribing, and completion marks its end. The handler
    // holds the chooser weakly, so the subscription does not keep alive the object that its signal
    // came from.
    lifetime.add(
        chooser
            ->chooseBranchRelativeToRect(branchesButton->rect().translated(0, -1), branchesButton, Qt::BottomEdge, true)
            .subscribeCompleted([weakChooser] {
                // A closed chooser starts empty the next time.
                if (const auto closed = weakChooser.lock()) {
                    // The model's filter and the text field are cleared separately. The field is
                    // touched only if the view has been loaded, since before that there is no
                    // typed text to clear.
                    closed->listViewModel()->setFilterText(QString());
                    if (closed->hasViewLoaded())
                        closed->filterField()->clear();
                }
            }));
}

// ---- Adding repositories

void VLMainWindowController::showAddRepositoryPopover()
{
    // There is one such popover at a time. A second request brings it forward and keeps whatever
    // was entered in it.
    if (addPopover) {
        addPopover->activate();
        return;
    }
    closePopovers();
    // Opens the sidebar so the added repository can be seen in the list. This must stay ahead of
    // creating the popover, because toggleSidebar closes popovers and would close the new one.
    if (isSidebarCollapsed())
        toggleSidebar();

    auto content = std::make_shared<VLAddRepositoryViewController>(
        window(), model->createRepositoryViewModel(), model->cloneRepositoryViewModel(),
        model->addLocalRepositoryViewModel(), accountsSignal);
    const QPointer<VLMainWindowController> guarded = this;
    // What the popover added is selected once the sidebar lists it, and the failures that end after
    // it closed are shown: both outlive the popover.
    lifetime.add(content->addedRepositorySignal().subscribeNext([guarded](const VLRepositoryPtr &repository) {
        if (guarded && repository)
            guarded->selectRepositoryWhenListed(repository);
    }));
    // Errors may come from work on other threads, while presenting them touches the window, so
    // they are moved to the main thread.
    lifetime.add(vl_ensureDeliveryOnMainThread(content->errorSignal()).subscribeNext([guarded](const Error &error) {
        if (guarded)
            guarded->presentError(error);
    }));

    auto *popover = new VLPopover(this);
    popover->setBehavior(VLPopover::Behavior::Semitransient);
    popover->setArrowSize(QSizeF(16, 7));
    popover->setFillColor(vl_groupRowBackgroundColor().toQColor());
    popover->setContentViewController(content.get());
    popover->setContentWidget(content->view());
    // The popover is given only a plain pointer to the content; addController holds the shared
    // ownership that keeps it alive. Both members are set before showing, so that a close arriving
    // early finds what it has to clean up.
    addPopover = popover;
    addController = content;
    // The popover closes at the user's first action in it (the work goes on) or when it is closed.
    const auto closed = std::make_shared<rx::Subject<rx::Unit>>();
    // Turns the popover's closing into a signal that can be merged with the user's first action in
    // the content. Whichever comes first closes the popover, and take(1) ignores the other.
    connect(popover, &VLPopover::didClose, this, [closed] { closed->sendNext(rx::Unit{}); });
    lifetime.add(
        content->userActionSignal().merge(closed->signal()).take(1).subscribeNext([guarded, popover](const rx::Unit &) {
            // The event may come late, when this popover has already been replaced. Comparing the
            // pointers, without using the popover, keeps it from closing a newer one.
            if (guarded && guarded->addPopover == popover)
                guarded->closeAddRepositoryPopover();
        }));
    // The content is not told about appearing by a parent, so both calls are made by hand around
    // the showing. closeAddRepositoryPopover makes the matching disappearing calls.
    content->viewWillAppear(false);
    popover->showRelativeToRect(addButton->rect().translated(0, 1), addButton, Qt::BottomEdge);
    content->viewDidAppear(false);
}

void VLMainWindowController::closeAddRepositoryPopover()
{
    // The members are moved into locals and cleared before anything is closed. If a step below
    // leads back into this method, it finds no popover and returns instead of tearing down twice.
    VLPopover *popover = addPopover;
    const std::shared_ptr<VLAddRepositoryViewController> content = std::move(addController);
    addPopover = nullptr;
    addController.reset();
    if (!popover)
        return;
    // Without this, closing the popover would emit didClose back to the controller and restart the
    // handling that is already under way.
    popover->disconnect(this);
    // The content appeared when the popover was shown; it disappears with it, also when the
    // popover closed itself.
    if (content)
        content->viewWillDisappear(false);
    popover->close();
    if (content)
        content->viewDidDisappear(false);
    // The controller and its view go together, after the handler that closed them has returned.
    if (content && content->hasViewLoaded())
        content->view()->setParent(nullptr);
    // This method can be running inside the popover's own didClose signal, so the popover must
    // survive until that call has returned. The content's view was detached just before and is
    // therefore not deleted as the popover's child.
    popover->deleteLater();
    releaseLater(content);
}

// ---- Repository settings

void VLMainWindowController::showRepositorySettings()
{
    // One settings sheet at a time; the member is set while the sheet exists and emptied when its
    // signal completes.
    if (settingsController)
        return;
    // The settings belong to an open repository; with none shown there is nothing to set.
    const auto open = openRepositoryViewModel(model);
    if (!open || !open->repository())
        return;
    settingsController = std::make_shared<VLRepositorySettingsSheetController>(
        VLRepositorySettingsViewModel::create(open->repository(), open->becameActive()));
    const QPointer<VLMainWindowController> guarded = this;
    // A weak reference lets the completion handler recognise its sheet without keeping the
    // controller alive through its own subscription.
    const std::weak_ptr<VLRepositorySettingsSheetController> shown = settingsController;
    lifetime.add(settingsController
                     ->presentOnWindow(window(),
                                       [guarded](const Error &error) {
                                           if (guarded)
                                               guarded->presentError(error);
                                       })
                     .subscribeCompleted([guarded, shown] {
                         // Lets go of the controller only if it is still the one this subscription
                         // presented. The release is delayed because the completion may be coming
                         // from inside that same controller.
                         if (guarded && guarded->settingsController && guarded->settingsController == shown.lock())
                             releaseLater(std::move(guarded->settingsController));
                     }));
}

// ---- The selected entry's open commands

void VLMainWindowController::openSelectedRepositoryWith(const QString &action)
{
    const auto item = selectedRepositoryListItem();
    if (!item)
        return;
    // Picks the command by action name. Anything other than terminal or file manager falls through
    // to the last one, so a new caller with a fourth action needs a branch of its own here.
    const rx::Command<rx::Unit, QString> &command = action == A::openInTerminal ? item->openInTerminalCommand()
        : action == A::openInFinder                                             ? item->openInFinderCommand()
                                                                                : item->openInOrbixCommand();
    const QPointer<VLMainWindowController> guarded = this;
    // The success value is not used; only a failure is shown to the user, provided the window
    // controller still exists then.
    command.execute(rx::Unit{}).subscribeError([guarded](const Error &error) {
        if (guarded)
            guarded->presentError(error);
    });
}

void VLMainWindowController::focusFilterRepositoriesField()
{
    closePopovers();
    const QPointer<VLMainWindowController> guarded = this;
    // Written once for two moments: it runs at once when the list is visible, or as the completion
    // of the opening animation. The controller may vanish during the animation, hence the guard.
    const auto focus = [guarded] {
        if (!guarded)
            return;
        if (auto *list = dynamic_cast<VLRepositoryListViewController *>(guarded->repositoriesListViewController()))
            list->focusFilterRepositoriesField();
    };
    if (!isSidebarCollapsed()) {
        focus();
        return;
    }
    // While the divider is moving, the request is dropped rather than queued.
    if (isAnimatingDivider(0))
        return;
    // The focus step is passed as the completion, so the field is focused when the list has
    // reached its width and not while it is still collapsed.
    setPositionOfDivider(0, VLMainWindowSidebarWidthToOpen(restorableState()), true, focus);
}

// ---- Sidebar

void VLMainWindowController::toggleSidebar()
{
    closePopovers();
    // Divider 0 bounds the sidebar and divider 1 the pull-request panel. A toggle during the
    // animation is ignored, because the collapsed state it would act on is still changing.
    if (isAnimatingDivider(0))
        return;
    const bool opening = isSidebarCollapsed();
    // The width comes from the saved window state. Opening moves the divider to it and closing
    // moves it to 0.
    const double width = VLMainWindowSidebarWidthToOpen(restorableState());
    setPositionOfDivider(0, opening ? width : 0, true);
}

// ---- Pull-request panel

void VLMainWindowController::addPullRequestView()
{
    // Needs both an open repository and its screen, because the composer uses the screen's branch
    // list. If either is missing, pullRequestViewShown stays false and the next toggle tries
    // again.
    const auto open = openRepositoryViewModel(model);
    auto *screen = dynamic_cast<VLExistingRepositoryViewController *>(contentController.get());
    if (!open || !screen)
        return;
    open->creatingPullRequest().set(true);
    // The open repository's environment can bring its own users controller; the shared one is the
    // fallback.
    const auto users = open->environment().usersController ? open->environment().usersController
                                                           : VLUsersController::sharedUsersController();
    composerController = std::make_shared<VLCreatePullRequestViewController>(
        VLCreatePullRequestViewModel::create({.repositoryViewModel = open,
                                              .usersController = users,
                                              .userCache = VLVantrelUserCache::sharedUserCache(),
                                              .usageTracker = open->usageTracker(),
                                              .issuesCache = open->issuesCache().get()}),
        screen->branchesPopoverViewModel());
    QWidget *composer = composerController->view();
    composer->setObjectName(QStringLiteral("pullRequest"));
    pullRequestComposer = composer;
    pullRequestPane->layout()->addWidget(composer);
    // As with the add popover, the appearing calls are made by hand; removePullRequestView makes
    // the counterparts.
    composerController->viewWillAppear(false);
    composerController->viewDidAppear(false);
    const QPointer<VLMainWindowController> guarded = this;
    // A close request goes through togglePullRequestView, so it gets the same animation and
    // clean-up as the toolbar button. It is ignored while the divider moves, since the panel is
    // then already opening or closing.
    composerController->closeSignal().subscribeNext([guarded](VLCreatePullRequestViewController *) {
        if (guarded && guarded->pullRequestViewShown && !guarded->isAnimatingDivider(1))
            guarded->togglePullRequestView(nullptr);
    });
    pullRequestViewShown = true;
}

// Undoes addPullRequestView. It runs as the completion of the closing animation, so the composer
// stays visible while the panel slides away.
void VLMainWindowController::removePullRequestView()
{
    if (const auto open = openRepositoryViewModel(model))
        open->creatingPullRequest().set(false);
    if (composerController) {
        composerController->viewWillDisappear(false);
        composerController->viewDidDisappear(false);
    }
    if (pullRequestComposer) {
        pullRequestComposer->hide();
        // Takes the composer out of the pane, leaving it empty for the one the next opening
        // creates.
        pullRequestComposer->setParent(nullptr);
        pullRequestComposer = nullptr;
    }
    // The composer may be the one asking to close: it goes once its call has returned.
    if (composerController)
        QTimer::singleShot(0, [retired = std::move(composerController)] {});
    // When there was a controller, the timer's lambda now owns it and destroys it on the next pass
    // of the event loop, so the member is already empty here.
    composerController.reset();
    pullRequestViewShown = false;
}

// Opens or closes the panel by moving divider 1. Opening builds the composer first and slides it
// in; closing slides it out and removes it afterwards. The sender is not used, which is why the
// composer's close request can pass null.
void VLMainWindowController::togglePullRequestView(QObject *)
{
    closePopovers();
    if (isAnimatingDivider(1))
        return;
    // Sent for openings and closings alike, but not for a call turned away because the divider is
    // still moving.
    pullRequestButtonSubject.sendNext(rx::Unit{});
    const bool opening = isPullRequestPanelCollapsed();
    if (!pullRequestViewShown)
        addPullRequestView();
    const double width = VLMainWindowPullRequestWidthToOpen(restorableState());
    // Divider positions count from the left, while the saved width belongs to the panel on the
    // right. With 1200 in total and a panel of 400, opening moves the divider to 800 and closing
    // moves it to 1200.
    const int total = splitView()->width();
    // Moves the keyboard focus out of the composer before the panel closes, so that it does not
    // stay in a widget about to be hidden and removed.
    if (!opening && contentController)
        contentController->view()->setFocus(Qt::OtherFocusReason);
    // The pane must be visible before the animation starts, or the divider would uncover nothing.
    if (opening)
        pullRequestPane->show();
    const QPointer<VLMainWindowController> guarded = this;
    // The composer is focused or removed only after the animation. It is checked again at that
    // point because no composer is built when addPullRequestView finds no open repository.
    setPositionOfDivider(1, opening ? total - width : total, true, [guarded, opening] {
        if (!guarded)
            return;
        if (!opening)
            guarded->removePullRequestView();
        else if (guarded->pullRequestComposer)
            guarded->pullRequestComposer->setFocus(Qt::OtherFocusReason);
    });
}
