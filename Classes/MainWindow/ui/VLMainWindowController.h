#pragma once

#include "MainWindow/VLMainWindowMenuValidation.h"
#include "MainWindow/VLMainWindowModel.h"
#include "MainWindow/VLMainWindowRestorableState.h"
#include "Reactive/Reactive.h"
#include "Updates/VLUpdate.h"
#include "Views/VLPopover.h"
#include "Views/VLWindowController.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QMainWindow;
class QMenu;
class QMessageBox;
class QSplitter;
class QToolBar;
class QToolButton;
class QVariantAnimation;
class VLContainerView;
class VLErrorSheetController;
class VLExistingRepositoryViewController;
class VLAddRepositoryViewController;
class VLBranchesPopoverViewController;
class VLCreateBranchPopoverViewController;
class VLCreatePullRequestViewController;
class VLMergeSheetController;
class VLRenameSheetController;
class VLMainWindowRepositorySelection;
class VLPlaceholderView;
class VLRepositoryListItemViewModel;
class VLRepositoryListViewModel;
class VLRepositorySettingsSheetController;
class VLHoverableButton;
class VLSegmentedControl;
class VLViewController;

// The controller of one main window. The window shows, left to right, the sidebar with the list of
// tracked repositories, the content area with the view of the selected repository, and the
// pull-request panel that opens on demand, under a toolbar. The three panes sit in one splitter:
// the sidebar is never narrower than 150 and the panel never narrower than 250 while open; both
// can be collapsed, the content pane cannot.
//
// The controller follows its window model: it replaces the content view controller whenever the
// current view model changes, tracks folders handed to it one after another (dropped on the
// window, chosen in the add-local panel, or opened from outside), presents every error of the
// window in one error sheet, validates the window's menu items from a snapshot of its state,
// publishes the window's restorable state (layout and selection) and applies a saved one.
//
// When the window model's list is the sidebar's list model, the window puts the repository list in
// its sidebar when it loads (else a placeholder holds its place until setRepositoriesListViewController
// puts a list in). The content area shows the missing-folder notice, the clone progress or the
// open repository's screen (VLExistingRepositoryViewController), whose graph selection the tabs
// follow; setContentViewControllerFactory replaces that choice. The add-repository popover hangs under the
// toolbar's add button and the repository settings open as a sheet.
//
// Main thread only.
class VLMainWindowController : public VLWindowController {
    Q_OBJECT
public:
    using ContentViewControllerFactory =
        std::function<std::shared_ptr<VLViewController>(const VLRepositoryViewModelPtr &)>;

    // The model must not be null.
    explicit VLMainWindowController(const VLMainWindowModelPtr &windowModel, QObject *parent = nullptr);
    ~VLMainWindowController() override;

    const VLMainWindowModelPtr &windowModel() const { return model; }
    QMainWindow *mainWindow();

    // ---- Sidebar and content

    // Puts the sidebar's list into its pane (null puts the placeholder back).
    void setRepositoriesListViewController(const std::shared_ptr<VLViewController> &controller);
    VLViewController *repositoriesListViewController() const;
    // The sidebar's list model; null when the window model's list is another kind.
    std::shared_ptr<VLRepositoryListViewModel> repositoryListViewModel() const;
    // How a current view model becomes the content view controller; viewControllerWithViewModel by default.
    void setContentViewControllerFactory(ContentViewControllerFactory factory);
    // The clone progress for a cloning repository's model, the missing-folder notice for a missing
    // one's, the open repository's screen for an open one's.
    static std::shared_ptr<VLViewController> viewControllerWithViewModel(const VLRepositoryViewModelPtr &viewModel);
    VLViewController *currentViewController() const;
    // The content controller when it is an open repository's screen, else null.
    VLExistingRepositoryViewController *currentRepoViewController() const;
    // Replaces the content view controller (null empties the content area).
    void setCurrentViewController(const std::shared_ptr<VLViewController> &controller);
    // The repository selected in the sidebar, or null.
    VLRepositoryPtr selectedRepository() const;
    // The sidebar's selected entry; null without one or without the sidebar's list model.
    std::shared_ptr<VLRepositoryListItemViewModel> selectedRepositoryListItem() const;
    void selectRepository(const VLRepositoryPtr &repository);
    // Selects the repository once the sidebar's list holds it (the store adds a newly tracked one
    // a moment later).
    void selectRepositoryWhenListed(const VLRepositoryPtr &repository);
    // Once the sidebar's list holds the repository, runs the window model's
    // showRepositoryFromWebCommand for it and the link; its errors go to the window's sheet, so the
    // signal only ends.
    rx::Signal<rx::Unit> showRepositoryFromWeb(const VLRepositoryPtr &repository, const VLRepositoryLink &link);

    // ---- Errors

    VLErrorSheetController *errorSheetController();
    // Shows the error in the window's error sheet; always answers true.
    bool presentError(const Error &error);

    // ---- Bringing folders in

    // Every URL sent here is tracked, one after another, in the order sent.
    const rx::Subject<QUrl> &directoriesToTrack() const { return directoriesSubject; }
    // Queues each folder path for tracking, in order.
    void directoriesWereDroppedIntoApp(const QStringList &paths);
    // Tracks the folders chosen in a folder chooser on the window (no values; completes when the
    // chooser has closed).
    const rx::Command<rx::Unit, rx::Unit> &addLocalRepositoryCommand() const { return *addLocalCommand; }
    // The folder the chooser opens in, kept in the preference "lastImportDirectoryURL".
    QString lastAddLocalRepositoryDirectory() const;
    void setLastAddLocalRepositoryDirectory(const QString &path);

    // ---- The update button

    // The newest release found newer than the running version (null while there is none), now and
    // at each change: while there is one, the toolbar's update button shows, and it opens a popover
    // with the release notes of that release and of the releases between.
    void setAvailableUpdateSignal(rx::Signal<VLUpdatePtr> updates);
    // What the popover's button does (opens the release page).
    void setReleasePageOpener(std::function<rx::Signal<rx::Unit>()> opener) { releasePageOpener = std::move(opener); }
    // Sets the tutorial repository up afresh (the application's), for a click on its entry in the
    // repository list.
    void setTutorialRepositoryAdder(std::function<void()> adder);
    // Opens the update popover under the update button, or closes it when it is shown.
    void showUpdatePopover();
    VLHoverableButton *showUpdatePopoverButton() const { return updateButton; }
    QWidget *updateView() const { return updateViewWidget; }
    // The popover made for the newest release found; null while there is none.
    VLPopover *updateInstalledPopover() const { return updatePopover; }

    // ---- Restorable state

    // The window's latest restorable state; empty before the window has loaded.
    VLMainWindowRestorableState restorableState() const { return restorable.get(); }
    // The state now and at each change (empty maps before the window has loaded).
    rx::Signal<VLMainWindowRestorableState> restorableStateValues() const { return restorable.values(); }
    void restoreState(const VLMainWindowRestorableState &state);

    // ---- Split view

    QSplitter *splitView();
    QWidget *leftSidebarView();
    QWidget *contentView();
    QWidget *pullRequestContentView();
    bool isSidebarCollapsed();
    bool isPullRequestPanelCollapsed();
    bool isAnimatingDivider(int divider) const;
    // Puts divider 0 (the sidebar's right edge) or 1 (the panel's left edge) at the position,
    // rounded to a whole pixel; with animation it moves there in 0.35 s, easing in and out, and
    // calls the completion at the end.
    void setPositionOfDivider(int divider, double position, bool animated = false,
                              std::function<void()> completion = {});

    // ---- Actions (menu items, toolbar controls)

    void toggleSidebar();
    void togglePullRequestView(QObject *sender = nullptr);
    void addPullRequestView();
    void removePullRequestView();
    bool isPullRequestPanelOpen() const { return pullRequestViewShown; }
    // Sent when the pull-request panel is toggled.
    rx::Signal<rx::Unit> PRButtonClicked() const { return pullRequestButtonSubject.signal(); }
    // Sent each time the create-branch popover opens.
    rx::Signal<rx::Unit> createBranchClicked() const { return createBranchSubject.signal(); }

    // ---- Branch actions of the open repository

    // Opens the create-branch popover under its button, or closes it when it is shown.
    void toggleCreateBranchPopover();
    // Publishes the current branch, or, when it is published, unpublishes it after confirmation.
    void publishBranch();
    // Deletes the current branch after confirmation.
    void deleteCurrentBranch();
    // Asks which branch to merge in the merge sheet and merges it into the current branch.
    void mergeIntoCurrentBranch();
    // Merges the default branch into the current one.
    void mergeFromDefaultBranch();
    // Asks for a new name in the rename sheet and renames the branch checked out when it opened.
    void renameCurrentBranch();
    // Asks in a window-modal alert; each subscription asks once. Sends one value and completes when
    // the action's button is clicked; completes without a value on Cancel, which Return and Escape
    // choose. Never fails. None of the texts may be null.
    rx::Signal<rx::Unit> requestConfirmation(const QString &message, const QString &info, const QString &action);
    // The confirmation alert while it is shown, else null.
    QMessageBox *confirmationAlert() const;
    // The create-branch popover and its content while shown, else null.
    VLPopover *createBranchPopover() const { return createPopover.data(); }
    VLCreateBranchPopoverViewController *createBranchViewController() const { return createController.get(); }
    // The merge and rename sheets from their start until their flow has ended, else null.
    VLMergeSheetController *mergeSheetController() const { return mergeSheet.get(); }
    VLRenameSheetController *renameSheetController() const { return renameSheet.get(); }
    void closePopovers();
    // Shows the add-repository popover under the add button, or brings it forward when shown.
    void showAddRepositoryPopover();
    // Whether an account is signed in, now and at each change (the clone tab's empty message).
    void setHasAccountsSignal(rx::Signal<bool> hasAccounts) { accountsSignal = std::move(hasAccounts); }
    // The popover and its content while it is shown, else null.
    VLPopover *addRepositoryPopover() const { return addPopover; }
    VLAddRepositoryViewController *addRepositoryViewController() const { return addController.get(); }
    // Opens the settings sheet of the open repository (nothing while none is shown or a sheet is up).
    void showRepositorySettings();
    // The settings sheet while it is shown, else null.
    VLRepositorySettingsSheetController *repositorySettingsController() const { return settingsController.get(); }
    void focusFilterRepositoriesField();
    // The state the menus are validated from.
    VLMainWindowMenuState menuState();
    // The window's menus and toolbar controls, for tests.
    QMenu *menuNamed(const QString &title) const;
    QToolButton *toggleSidebarButton() const { return sidebarButton; }
    QToolButton *toggleBranchesButton() const { return branchesButton; }
    QToolButton *toggleCreateBranchButton() const { return createBranchButton; }
    QToolButton *addRepositoryButton() const { return addButton; }
    QToolButton *createPullRequestButton() const { return createPullRequestToolButton; }
    QToolButton *openPullRequestButton() const { return openPullRequestToolButton; }
    VLSegmentedControl *tabControl() const { return tabs; }
    VLPlaceholderView *placeholderView() const { return emptyListPlaceholder; }

Q_SIGNALS:
    // The window is about to close.
    void windowWillClose();

protected:
    QWidget *makeWindow() override;
    void windowDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildToolbar(QMainWindow *window);
    void buildMenus(QMainWindow *window);
    void setUpActions();
    void setUpTrackingQueue();
    void setUpBindings();
    void splitViewDidResizeSubviews();
    rx::Signal<rx::Unit> chooseLocalRepositories();
    void publishRestorableState();
    void updateTitle();
    void noteRecentRepository();
    void storeLastOpenedRepository();
    // The selected repository's folder where it was last seen; empty without one or when it is missing.
    QString selectedRepositoryPath() const;
    void updateToolbar();
    void updateContentPlaceholder();
    void addAction(const QString &action, std::function<void(QObject *)> handler);
    void buildHelpSearch(QMenu *help);
    std::shared_ptr<VLMainWindowRepositorySelection> repositorySelection() const;
    void closeAddRepositoryPopover();
    // Opens the branch chooser of the open repository under the branches button, or closes it.
    void toggleBranchesPopover();
    void openSelectedRepositoryWith(const QString &action);
    void closeCreateBranchPopover();
    // Runs a branch action's work with the content's notification up from its start (with the
    // text) to its end; a failure goes to the error sheet.
    void runBranchAction(const rx::Signal<rx::Unit> &work);
    void showBranchNotification(const QString &text);
    void setUpUpdateButton();
    void updateUpdateButtonOpacity();

    const VLMainWindowModelPtr model;
    rx::Subject<QUrl> directoriesSubject;
    rx::Subject<rx::Unit> createBranchSubject;
    rx::Subject<rx::Unit> pullRequestButtonSubject;
    std::optional<rx::Command<rx::Unit, rx::Unit>> addLocalCommand;
    rx::Property<VLMainWindowRestorableState> restorable;
    ContentViewControllerFactory contentFactory;
    std::shared_ptr<VLViewController> listController;
    std::shared_ptr<VLViewController> contentController;
    VLErrorSheetController *errorSheet = nullptr;
    QPointer<VLPopover> addPopover;
    // The open repository's chooser while it is shown from the toolbar.
    std::weak_ptr<VLBranchesPopoverViewController> shownBranchesChooser;
    std::shared_ptr<VLAddRepositoryViewController> addController;
    std::shared_ptr<VLRepositorySettingsSheetController> settingsController;
    QPointer<VLPopover> createPopover;
    std::shared_ptr<VLCreateBranchPopoverViewController> createController;
    std::shared_ptr<VLMergeSheetController> mergeSheet;
    std::shared_ptr<VLRenameSheetController> renameSheet;
    QPointer<QMessageBox> confirmation;
    rx::Signal<bool> accountsSignal = rx::Signal<bool>::just(false);
    bool pullRequestViewShown = false;

    QPointer<QSplitter> splitter;
    QPointer<QWidget> sidebarPane;
    QPointer<QWidget> contentPane;
    QPointer<QWidget> pullRequestPane;
    VLContainerView *sidebarContainer = nullptr;
    VLPlaceholderView *sidebarPlaceholder = nullptr;
    VLContainerView *contentContainer = nullptr;
    VLPlaceholderView *emptyListPlaceholder = nullptr;
    QWidget *pullRequestComposer = nullptr;
    std::shared_ptr<VLCreatePullRequestViewController> composerController;
    QToolButton *sidebarButton = nullptr;
    QToolButton *addButton = nullptr;
    QToolButton *branchesButton = nullptr;
    QToolButton *createBranchButton = nullptr;
    QToolButton *createPullRequestToolButton = nullptr;
    QToolButton *openPullRequestToolButton = nullptr;
    VLSegmentedControl *tabs = nullptr;
    QList<QMenu *> menus;
    QWidget *updateViewWidget = nullptr;
    VLHoverableButton *updateButton = nullptr;
    QPointer<VLPopover> updatePopover;
    rx::Signal<VLUpdatePtr> availableUpdates = rx::Signal<VLUpdatePtr>::just(nullptr);
    std::function<rx::Signal<rx::Unit>()> releasePageOpener;
    std::function<void()> tutorialAdder;

    std::array<QPointer<QVariantAnimation>, 2> dividerAnimations;
    // The entries of the restorable state, each absent until known.
    std::optional<double> savedPullRequestWidth;
    std::optional<double> savedSidebarWidth;
    std::optional<bool> savedSidebarCollapsed;
    std::optional<QString> savedFrame;
    bool restoring = false;

    rx::CompoundDisposable lifetime;
    rx::SerialDisposable contentBindings;
};
