#include "VLMainWindowController.h"

#include "MainWindow/VLErrorSheetController.h"
#include "Style/VLColorCatalog.h"
#include "Extensions/VLSignalExtensions.h"
#include "GitEngine/VLFileLocation.h"
#include "Log.h"
#include "MainWindow/VLAddRepoDragDestinationView.h"
#include "MainWindow/VLMainWindowRepositorySelection.h"
#include "MainWindow/VLRepositoryPlaceholderViewController.h"
#include "OpenRepository/VLExistingRepositoryViewController.h"
#include "OpenRepository/VLExistingRepositoryViewModel.h"
#include "OpenRepository/VLRepositoryViewModel.h"
#include "RepositoryList/VLAddRepositoryViewController.h"
#include "RepositoryList/VLCloneProgressViewController.h"
#include "RepositoryList/VLMissingRepositoryViewController.h"
#include "RepositoryList/VLRepositoryListViewController.h"
#include "RepositoryList/VLRepositorySettingsSheetController.h"
#include "SavedState/VLUserDefaults.h"
#include "UserDefaults.h"
#include "Views/VLContainerView.h"
#include "Views/VLErrorPresentation.h"
#include "Views/VLPlaceholderView.h"
#include "Views/VLPopover.h"
#include "Views/VLSegmentedControl.h"
#include "Views/VLViewController.h"

#include <QCloseEvent>
#include <QDir>
#include <QEasingCurve>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QSplitter>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

const QString lastImportDirectoryKey = QStringLiteral("lastImportDirectoryURL");
// The program's list of recently selected repositories, newest first.
const QString recentRepositoriesKey = QStringLiteral("VLRecentDocumentPaths");
constexpr int recentRepositoriesLimit = 10;
constexpr int sidebarDivider = 0;
constexpr int defaultSidebarWidth = 220;
constexpr int pullRequestDivider = 1;
constexpr int expandAnimationMilliseconds = 350;

}  // namespace

VLMainWindowController::VLMainWindowController(const VLMainWindowModelPtr &windowModel, QObject *parent)
    : VLWindowController(parent), model(windowModel),
      directoriesSubject(QStringLiteral("%1 -directoriesToTrack").arg(QStringLiteral("VLMainWindowController"))),
      contentFactory(&VLMainWindowController::viewControllerWithViewModel)
{
    VL_ASSERT(windowModel != nullptr);
    // The errors the views of a main window present go to that window's error sheet.
    vl_setErrorPresenter([](QWidget *view, const Error &error) {
        auto *windowController =
            view ? qobject_cast<VLMainWindowController *>(VLWindowController::forWindow(view->window())) : nullptr;
        if (windowController)
            windowController->presentError(error);
        else
            vl_presentErrorInMessageBox(view, error);
    });
}

VLMainWindowController::~VLMainWindowController()
{
    for (const auto &animation : dividerAnimations) {
        if (animation)
            animation->stop();
    }
    if (splitter)
        splitter->disconnect(this);
    closeAddRepositoryPopover();
    directoriesSubject.sendCompleted();
    createBranchSubject.sendCompleted();
    pullRequestButtonSubject.sendCompleted();
    // The content and the sidebar stop their work (their view models become inactive).
    if (contentController && contentController->hasViewLoaded()) {
        contentController->viewWillDisappear(false);
        contentController->viewDidDisappear(false);
    }
    if (listController && listController->hasViewLoaded()) {
        listController->viewWillDisappear(false);
        listController->viewDidDisappear(false);
    }
    contentBindings.dispose();
    lifetime.dispose();
    if (addLocalCommand)
        addLocalCommand->cancel();
}

QMainWindow *VLMainWindowController::mainWindow()
{
    return static_cast<QMainWindow *>(window());
}

// ---- Building the window

QWidget *VLMainWindowController::makeWindow()
{
    auto *window = new QMainWindow(nullptr);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(QStringLiteral("Vantrel"));
    window->setMinimumSize(760, 420);
    window->resize(1100, 720);
    window->installEventFilter(this);

    auto *dropView = new VLAddRepoDragDestinationView(window);
    dropView->setAccessibleName(tr("Main window"));
    splitter = new QSplitter(Qt::Horizontal, dropView);
    splitter->setObjectName(QStringLiteral("splitView"));
    splitter->setChildrenCollapsible(true);
    splitter->setHandleWidth(1);
    splitter->setOpaqueResize(true);
    // The hidden dividers still show as a hairline between the panes.
    splitter->setStyleSheet(
        QStringLiteral("QSplitter::handle { background-color: %1; }").arg(vl_borderColor().toQColor().name()));

    sidebarPane = new QWidget;
    sidebarPane->setObjectName(QStringLiteral("leftSidebarView"));
    sidebarPane->setMinimumWidth(int(VLMainWindowMinimumSidebarWidth));
    sidebarPane->setAccessibleName(tr("Repository list"));
    sidebarPane->setAutoFillBackground(true);
    QPalette sidebarPalette = sidebarPane->palette();
    sidebarPalette.setColor(QPalette::Window, vantrelListBackgroundColor().toQColor());
    sidebarPane->setPalette(sidebarPalette);
    auto *sidebarStack = new QStackedLayout(sidebarPane);
    sidebarContainer = new VLContainerView;
    sidebarPlaceholder = new VLPlaceholderView(true);
    sidebarPlaceholder->setPrimaryText(tr("Repositories"));
    sidebarStack->addWidget(sidebarPlaceholder);
    sidebarStack->addWidget(sidebarContainer);
    sidebarStack->setCurrentWidget(sidebarPlaceholder);

    contentPane = new QWidget;
    contentPane->setObjectName(QStringLiteral("contentView"));
    contentPane->setMinimumWidth(300);
    contentPane->setAccessibleName(tr("Repository content"));
    auto *contentStack = new QStackedLayout(contentPane);
    contentContainer = new VLContainerView;
    emptyListPlaceholder = new VLPlaceholderView(true);
    emptyListPlaceholder->setObjectName(QStringLiteral("placeholderView"));
    emptyListPlaceholder->setPrimaryText(tr("No Repositories"));
    emptyListPlaceholder->setSecondaryText(tr("Drag a folder here or use the + button to add a repository."));
    contentStack->addWidget(emptyListPlaceholder);
    contentStack->addWidget(contentContainer);

    pullRequestPane = new QWidget;
    pullRequestPane->setObjectName(QStringLiteral("pullRequestContentView"));
    pullRequestPane->setMinimumWidth(int(VLMainWindowMinimumPullRequestWidth));
    pullRequestPane->setAccessibleName(tr("Pull request"));
    new QVBoxLayout(pullRequestPane);
    pullRequestPane->layout()->setContentsMargins(0, 0, 0, 0);

    splitter->addWidget(sidebarPane);
    splitter->addWidget(contentPane);
    splitter->addWidget(pullRequestPane);
    splitter->setCollapsible(0, true);
    splitter->setCollapsible(1, false);
    splitter->setCollapsible(2, true);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 0);
    splitter->setSizes({220, 880, 0});
    splitter->installEventFilter(this);

    auto *dropLayout = new QVBoxLayout(dropView);
    dropLayout->setContentsMargins(0, 0, 0, 0);
    dropLayout->addWidget(splitter);
    window->setCentralWidget(dropView);

    buildToolbar(window);
    buildMenus(window);
    return window;
}

void VLMainWindowController::windowDidLoad()
{
    VLWindowController::windowDidLoad();
    setUpActions();
    if (const auto list = repositoryListViewModel()) {
        auto listController = std::make_shared<VLRepositoryListViewController>(list);
        const QPointer<VLMainWindowController> guarded = this;
        listController->setErrorPresenter([guarded](const Error &error) {
            if (guarded)
                guarded->presentError(error);
        });
        if (tutorialAdder)
            listController->setTutorialRepositoryResetter(tutorialAdder);
        setRepositoriesListViewController(listController);
    }
    setUpTrackingQueue();
    setUpBindings();
    setUpUpdateButton();
    // The panes get their first sizes at the window's size: the sidebar at its usual width, the
    // panel closed.
    window()->layout()->activate();
    if (QLayout *dropLayout = splitter->parentWidget()->layout())
        dropLayout->activate();
    setPositionOfDivider(pullRequestDivider, splitter->width());
    setPositionOfDivider(sidebarDivider, defaultSidebarWidth);
    splitViewDidResizeSubviews();
    connect(splitter, &QSplitter::splitterMoved, this, [this] { splitViewDidResizeSubviews(); });
}

namespace {

// Tracks the folder as soon as the command takes it: while an execution started elsewhere (the
// missing-folder view's, one waiting for the user in the error sheet) runs, the folder waits for
// it instead of being refused. A failure ends quietly here; its error reaches the sheet through
// the command's errors.
rx::Signal<VLRepositoryPtr> trackWhenFree(const VLMainWindowModel::TrackRepositoryCommand &track, const QUrl &url)
{
    return track.enabled()
        .filter([track](const bool &) { return track.isEnabled(); })
        .take(1)
        .flattenMap([track, url](const bool &) { return track.execute(url); })
        .catchError([track, url](const Error &error) {
            if (error.domain() == rx::CommandErrorDomain && error.code() == rx::CommandErrorNotEnabled)
                return trackWhenFree(track, url);
            return rx::Signal<VLRepositoryPtr>::empty();
        });
}

}  // namespace

void VLMainWindowController::setUpTrackingQueue()
{
    // One folder at a time, in the order they came; a failure ends only its own execution and the
    // queue goes on.
    const VLMainWindowModel::TrackRepositoryCommand track = model->trackRepositoryCommand();
    lifetime.add(directoriesSubject.signal()
                     .concatMap([track](const QUrl &url) { return trackWhenFree(track, url); })
                     .subscribeNext([](const VLRepositoryPtr &) {}));

    // Whatever an execution tracked is selected in the sidebar.
    const QPointer<VLMainWindowController> guarded = this;
    lifetime.add(track.executionSignals()
                     .flattenMap([](const rx::Signal<VLRepositoryPtr> &execution) {
                         return execution.catchError(
                             [](const Error &) { return rx::Signal<VLRepositoryPtr>::empty(); });
                     })
                     .subscribeNext([guarded](const VLRepositoryPtr &repository) {
                         if (guarded && repository)
                             guarded->selectRepositoryWhenListed(repository);
                     }));

    // Every error of the window ends in its sheet.
    lifetime.add(
        vl_ensureDeliveryOnMainThread(
            model->recoverableErrors().merge(track.errors()).merge(model->showRepositoryFromWebCommand().errors()))
            .subscribeNext([guarded](const Error &error) {
                if (guarded)
                    guarded->presentError(error);
            }));
}

void VLMainWindowController::setUpBindings()
{
    const QPointer<VLMainWindowController> guarded = this;
    // Content: a fresh view controller for every current view model.
    lifetime.add(model->currentViewModel().values().subscribeNext([guarded](const VLRepositoryViewModelPtr &viewModel) {
        if (!guarded)
            return;
        const std::shared_ptr<VLViewController> content = viewModel ? guarded->contentFactory(viewModel) : nullptr;
        if (auto *missing = dynamic_cast<VLMissingRepositoryViewController *>(content.get())) {
            missing->setErrorPresenter([guarded](const Error &error) {
                if (guarded)
                    guarded->presentError(error);
            });
        }
        guarded->setCurrentViewController(content);
        guarded->contentBindings.set(rx::Disposable());
        if (const auto open = std::dynamic_pointer_cast<VLExistingRepositoryViewModel>(viewModel)) {
            rx::CompoundDisposable bindings;
            const auto refresh = [guarded](const auto &) {
                if (guarded)
                    guarded->updateToolbar();
            };
            bindings.add(open->currentBranchName().values().subscribeNext(refresh));
            bindings.add(open->pullRequestForCurrentBranch().values().subscribeNext(refresh));
            bindings.add(open->canCreatePullRequests().values().subscribeNext(refresh));
            // The tabs follow what the graph selects: the uncommitted changes, or history.
            if (VLExistingRepositoryViewController *repositoryController = guarded->currentRepoViewController()) {
                bindings.add(
                    repositoryController->comparisonGraphViewModel()
                        ->selection()
                        .values()
                        .filter([](const VLComparisonGraphSelectionPtr &selection) { return selection != nullptr; })
                        .subscribeNext([guarded](const VLComparisonGraphSelectionPtr &selection) {
                            if (guarded && guarded->tabs)
                                guarded->tabs->setSelectedSegment(
                                    selection->type() == VLComparisonGraphSelectionType::UncommittedChanges ? 0 : 1);
                        }));
            }
            guarded->contentBindings.set(bindings);
        }
        guarded->updateToolbar();
        guarded->updateTitle();
        // Another repository closes the panel.
        if (guarded->pullRequestViewShown)
            guarded->togglePullRequestView(nullptr);
    }));
    lifetime.add(model->uncommittedChangesTitle().values().subscribeNext([guarded](const QString &title) {
        if (guarded && guarded->tabs)
            guarded->tabs->setLabel(title, 0);
    }));

    // The selection's folder: the restorable state and the last opened repository.
    if (const auto list = model->repositoryListViewModel()) {
        lifetime.add(list->selectedRepositoryValues().subscribeNext([guarded](const VLRepositoryPtr &) {
            if (!guarded)
                return;
            guarded->publishRestorableState();
            guarded->updateTitle();
            guarded->noteRecentRepository();
            if (guarded->isWindowLoaded() && guarded->window()->isActiveWindow())
                guarded->storeLastOpenedRepository();
        }));
    }
    if (const auto selection = repositorySelection()) {
        lifetime.add(
            selection->repositories().values().subscribeNext([guarded](const VLLocalRepositories &repositories) {
                if (!guarded)
                    return;
                guarded->sidebarPlaceholder->setSecondaryText(
                    repositories.isEmpty() ? QString() : tr("%n tracked", nullptr, int(repositories.size())));
                guarded->updateContentPlaceholder();
            }));
    }
    if (const auto list = repositoryListViewModel()) {
        lifetime.add(list->groupedItems().values().subscribeNext([guarded](const auto &) {
            if (guarded)
                guarded->updateContentPlaceholder();
        }));
    }
    updateContentPlaceholder();
    updateToolbar();
}

std::shared_ptr<VLMainWindowRepositorySelection> VLMainWindowController::repositorySelection() const
{
    return std::dynamic_pointer_cast<VLMainWindowRepositorySelection>(model->repositoryListViewModel());
}

std::shared_ptr<VLRepositoryListViewModel> VLMainWindowController::repositoryListViewModel() const
{
    return std::dynamic_pointer_cast<VLRepositoryListViewModel>(model->repositoryListViewModel());
}

void VLMainWindowController::updateContentPlaceholder()
{
    if (!contentPane)
        return;
    bool listIsEmpty = false;
    if (const auto selection = repositorySelection())
        listIsEmpty = selection->repositories().get().isEmpty();
    else if (const auto list = repositoryListViewModel())
        listIsEmpty = list->groupedItems().get().has_value() && list->viewModels().isEmpty();
    auto *stack = static_cast<QStackedLayout *>(contentPane->layout());
    stack->setCurrentWidget(listIsEmpty && !contentController ? static_cast<QWidget *>(emptyListPlaceholder)
                                                              : contentContainer);
}

void VLMainWindowController::updateTitle()
{
    if (!isWindowLoaded())
        return;
    const VLRepositoryPtr repository = contentController ? selectedRepository() : nullptr;
    window()->setWindowTitle(repository ? repository->displayName() : QStringLiteral("Vantrel"));
}

bool VLMainWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == splitter && event->type() == QEvent::Resize) {
        splitViewDidResizeSubviews();
    } else if (isWindowLoaded() && watched == window()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            if (!restoring) {
                const QRect frame = window()->geometry();
                savedFrame = VLStringFromWindowFrame(
                    {double(frame.x()), double(frame.y()), double(frame.width()), double(frame.height())});
                publishRestorableState();
            }
            break;
        case QEvent::WindowStateChange:
            publishRestorableState();
            break;
        case QEvent::ActivationChange:
            updateUpdateButtonOpacity();
            break;
        case QEvent::WindowActivate:
            // Becoming the key window records its selection as the last opened repository.
            storeLastOpenedRepository();
            break;
        case QEvent::Close:
            if (event->isAccepted()) {
                if (QWidget *focus = window()->focusWidget())
                    focus->clearFocus();
                Q_EMIT windowWillClose();
            }
            break;
        default:
            break;
        }
    }
    return VLWindowController::eventFilter(watched, event);
}

// ---- Sidebar and content

void VLMainWindowController::setRepositoriesListViewController(const std::shared_ptr<VLViewController> &controller)
{
    listController = controller;
    window();
    sidebarContainer->setViewController(controller);
    auto *stack = static_cast<QStackedLayout *>(sidebarPane->layout());
    stack->setCurrentWidget(controller ? static_cast<QWidget *>(sidebarContainer) : sidebarPlaceholder);
}

void VLMainWindowController::setTutorialRepositoryAdder(std::function<void()> adder)
{
    tutorialAdder = std::move(adder);
    if (auto *list = dynamic_cast<VLRepositoryListViewController *>(listController.get()))
        list->setTutorialRepositoryResetter(tutorialAdder);
}

VLViewController *VLMainWindowController::repositoriesListViewController() const
{
    return listController.get();
}

void VLMainWindowController::setContentViewControllerFactory(ContentViewControllerFactory factory)
{
    VL_ASSERT(factory != nullptr);
    contentFactory = std::move(factory);
}

std::shared_ptr<VLViewController>
VLMainWindowController::viewControllerWithViewModel(const VLRepositoryViewModelPtr &viewModel)
{
    VL_ASSERT(viewModel != nullptr);
    if (const auto cloning = std::dynamic_pointer_cast<VLCloneProgressViewModel>(viewModel))
        return std::make_shared<VLCloneProgressViewController>(cloning);
    if (const auto missing = std::dynamic_pointer_cast<VLMissingRepositoryViewModel>(viewModel))
        return std::make_shared<VLMissingRepositoryViewController>(missing);
    if (const auto open = std::dynamic_pointer_cast<VLExistingRepositoryViewModel>(viewModel)) {
        return std::make_shared<VLExistingRepositoryViewController>(open);
    }
    // A view model of no kind the window knows (tests' plain ones) gets an empty placeholder.
    return std::make_shared<VLRepositoryPlaceholderViewController>(viewModel, nullptr);
}

VLViewController *VLMainWindowController::currentViewController() const
{
    return contentController.get();
}

VLExistingRepositoryViewController *VLMainWindowController::currentRepoViewController() const
{
    return qobject_cast<VLExistingRepositoryViewController *>(contentController.get());
}

void VLMainWindowController::setCurrentViewController(const std::shared_ptr<VLViewController> &controller)
{
    // The tutorial that runs over the tutorial repository waits for two of this window's buttons.
    if (auto *open = qobject_cast<VLExistingRepositoryViewController *>(controller.get()))
        open->setTutorialButtonSignals(createBranchClicked(), PRButtonClicked());
    window();
    if (QWidget *focus = window()->focusWidget())
        focus->clearFocus();
    contentController = controller;
    contentContainer->setViewController(controller);
    updateContentPlaceholder();
    if (controller)
        controller->view()->setFocus(Qt::OtherFocusReason);
}

VLRepositoryPtr VLMainWindowController::selectedRepository() const
{
    if (const auto selection = repositorySelection())
        return selection->selectedRepository();
    if (const auto item = selectedRepositoryListItem())
        return item->repository();
    VLRepositoryPtr selected;
    if (const auto list = model->repositoryListViewModel())
        list->selectedRepositoryValues().take(1).subscribeNext(
            [&selected](const VLRepositoryPtr &repository) { selected = repository; });
    return selected;
}

std::shared_ptr<VLRepositoryListItemViewModel> VLMainWindowController::selectedRepositoryListItem() const
{
    const auto list = repositoryListViewModel();
    return list ? list->selectedRepositoryListItem().get() : nullptr;
}

void VLMainWindowController::selectRepository(const VLRepositoryPtr &repository)
{
    VL_ASSERT(repository != nullptr);
    if (const auto list = model->repositoryListViewModel())
        list->selectRepository(repository);
}

void VLMainWindowController::selectRepositoryWhenListed(const VLRepositoryPtr &repository)
{
    const auto list = repositoryListViewModel();
    if (!list) {
        selectRepository(repository);
        return;
    }
    // The store announces its new list a moment after tracking or cloning ended; selecting before
    // then would pick another entry. The entry is looked for among all entries, so a filter typed
    // into the sidebar does not hide it (choosing it clears the filter).
    const std::weak_ptr<VLRepositoryListViewModel> weakList = list;
    const auto entryOf = [weakList, repository]() -> VLRepositoryListItemViewModelPtr {
        const auto strong = weakList.lock();
        if (!strong)
            return nullptr;
        for (const VLRepositoryListItemViewModelPtr &item : strong->viewModels()) {
            if (item->repository()->isEqual(*repository))
                return item;
        }
        return nullptr;
    };
    lifetime.add(list->groupedItems()
                     .values()
                     .map([entryOf](const auto &) { return entryOf(); })
                     .filter([](const VLRepositoryListItemViewModelPtr &item) { return item != nullptr; })
                     .take(1)
                     .subscribeNext([weakList](const VLRepositoryListItemViewModelPtr &item) {
                         if (const auto strong = weakList.lock())
                             strong->selectRepositoryListItem(item);
                     }));
}

rx::Signal<rx::Unit> VLMainWindowController::showRepositoryFromWeb(const VLRepositoryPtr &repository,
                                                                   const VLRepositoryLink &link)
{
    VL_ASSERT(repository != nullptr);
    const VLMainWindowModelPtr windowModel = model;
    const auto run = rx::Signal<rx::Unit>::defer([windowModel, repository, link] {
        return windowModel->showRepositoryFromWebCommand().execute({repository, link}).catchError([](const Error &) {
            return rx::Signal<rx::Unit>::empty();
        });
    });
    const auto list = repositoryListViewModel();
    if (!list)
        return run;
    const std::weak_ptr<VLRepositoryListViewModel> weakList = list;
    return list->groupedItems()
        .values()
        .filter([weakList, repository](const auto &) {
            const auto strong = weakList.lock();
            if (!strong)
                return false;
            for (const VLRepositoryListItemViewModelPtr &item : strong->viewModels()) {
                if (item->repository()->isEqual(*repository))
                    return true;
            }
            return false;
        })
        .take(1)
        .flattenMap([run](const auto &) { return run; });
}

QString VLMainWindowController::selectedRepositoryPath() const
{
    // Where the folder was last seen: the location's watch and the window model's check at each
    // selection keep it current, and reading it touches no disk on the main thread.
    const VLRepositoryPtr selected = selectedRepository();
    const VLFileLocationPtr location = selected ? selected->fileLocation() : nullptr;
    const QUrl url = location && !location->isMissing() ? location->lastSeenFilePathURL() : QUrl();
    return url.isEmpty() ? QString() : QDir::cleanPath(url.toLocalFile());
}

void VLMainWindowController::storeLastOpenedRepository()
{
    VLUserDefaults::sharedDefaults()->lastOpenedRepositoryProperty().set(selectedRepositoryPath());
}

void VLMainWindowController::noteRecentRepository()
{
    const QString path = selectedRepositoryPath();
    if (path.isEmpty())
        return;
    const std::shared_ptr<UserDefaults> defaults = UserDefaults::standardUserDefaults();
    QStringList recent = defaults->stringArrayForKey(recentRepositoriesKey);
    recent.removeAll(path);
    recent.prepend(path);
    defaults->setObject(recent.mid(0, recentRepositoriesLimit), recentRepositoriesKey);
}

// ---- Errors

VLErrorSheetController *VLMainWindowController::errorSheetController()
{
    if (!errorSheet)
        errorSheet = new VLErrorSheetController(this, this);
    return errorSheet;
}

bool VLMainWindowController::presentError(const Error &error)
{
    errorSheetController()->presentWithError(error).subscribe();
    return true;
}

// ---- Bringing folders in

void VLMainWindowController::directoriesWereDroppedIntoApp(const QStringList &paths)
{
    for (const QString &path : paths)
        directoriesSubject.sendNext(QUrl::fromLocalFile(QDir::cleanPath(path) + QLatin1Char('/')));
}

QString VLMainWindowController::lastAddLocalRepositoryDirectory() const
{
    const QVariant value = UserDefaults::standardUserDefaults()->objectForKey(lastImportDirectoryKey);
    if (value.canConvert<QUrl>() && value.toUrl().isLocalFile())
        return value.toUrl().toLocalFile();
    return value.toString();
}

void VLMainWindowController::setLastAddLocalRepositoryDirectory(const QString &path)
{
    UserDefaults::standardUserDefaults()->setObject(path.isEmpty() ? QVariant() : QVariant(path),
                                                    lastImportDirectoryKey);
}

// ---- Restorable state

void VLMainWindowController::publishRestorableState()
{
    if (!isWindowLoaded())
        return;
    VLMainWindowRestorableState state;
    if (savedPullRequestWidth)
        state.insert(VLMainWindowRestorablePullRequestWidthKey, *savedPullRequestWidth);
    if (savedSidebarWidth)
        state.insert(VLMainWindowRestorableSourceListWidthKey, *savedSidebarWidth);
    if (savedSidebarCollapsed)
        state.insert(VLMainWindowRestorableSourceListCollapsedKey, *savedSidebarCollapsed);
    if (const VLRepositoryPtr selected = selectedRepository()) {
        if (const VLFileLocationPtr location = selected->fileLocation())
            state.insert(VLMainWindowRestorableRepositoryKey, location->lastSeenFilePathURL().toLocalFile());
    }
    if (savedFrame)
        state.insert(VLMainWindowRestorableWindowFrameKey, *savedFrame);
    state.insert(VLMainWindowRestorableIsFullScreenKey, window()->isFullScreen() ? 1 : 0);
    if (state != restorable.get())
        restorable.set(state);
}

void VLMainWindowController::restoreState(const VLMainWindowRestorableState &state)
{
    if (state.isEmpty())
        return;
    window();
    if (state.value(VLMainWindowRestorableIsFullScreenKey).toBool())
        window()->showFullScreen();
    const VLWindowFrame saved = VLWindowFrameFromString(state.value(VLMainWindowRestorableWindowFrameKey).toString());
    if (!saved.isEmpty()) {
        // The screen the window was saved on may be gone.
        QList<VLWindowFrame> screens;
        for (const QScreen *screen : QGuiApplication::screens()) {
            const QRect area = screen->availableGeometry();
            screens.append({double(area.x()), double(area.y()), double(area.width()), double(area.height())});
        }
        const VLWindowFrame frame = VLWindowFrameKeptOnScreens(saved, screens);
        restoring = true;
        // Without any screen a stored frame stays as it was: it must still make whole pixels.
        const auto pixels = [](double value) {
            return int(std::clamp(value, -double(QWIDGETSIZE_MAX), double(QWIDGETSIZE_MAX)));
        };
        window()->setGeometry(pixels(frame.x), pixels(frame.y), pixels(frame.width), pixels(frame.height));
        restoring = false;
        savedFrame = VLStringFromWindowFrame(frame);
        setPositionOfDivider(sidebarDivider, VLMainWindowMinimumSidebarWidth);
    }
    if (state.contains(VLMainWindowRestorableSourceListWidthKey)) {
        const double width = VLMainWindowSidebarWidthToOpen(state);
        setPositionOfDivider(sidebarDivider, width);
        // The width stays for the next time the sidebar opens, also when it is restored collapsed.
        savedSidebarWidth = width;
    }
    if (state.value(VLMainWindowRestorableSourceListCollapsedKey).toBool())
        setPositionOfDivider(sidebarDivider, 0);
    if (const auto selection = repositorySelection())
        selection->setSelectedPathToRestore(state.value(VLMainWindowRestorableRepositoryKey).toString());
    else if (const auto list = repositoryListViewModel())
        list->setSelectedPathToRestore(state.value(VLMainWindowRestorableRepositoryKey).toString());
    publishRestorableState();
}

// ---- Split view

QSplitter *VLMainWindowController::splitView()
{
    window();
    return splitter;
}

QWidget *VLMainWindowController::leftSidebarView()
{
    window();
    return sidebarPane;
}

QWidget *VLMainWindowController::contentView()
{
    window();
    return contentPane;
}

QWidget *VLMainWindowController::pullRequestContentView()
{
    window();
    return pullRequestPane;
}

bool VLMainWindowController::isSidebarCollapsed()
{
    return splitView()->sizes().value(0) == 0;
}

bool VLMainWindowController::isPullRequestPanelCollapsed()
{
    return splitView()->sizes().value(2) == 0;
}

bool VLMainWindowController::isAnimatingDivider(int divider) const
{
    return divider >= 0 && divider < 2 && dividerAnimations[size_t(divider)];
}

void VLMainWindowController::setPositionOfDivider(int divider, double position, bool animated,
                                                  std::function<void()> completion)
{
    VL_ASSERT(divider == sidebarDivider || divider == pullRequestDivider);
    splitView();
    // Whole pixels, halves away from zero.
    const int target = int(std::round(position));
    const auto place = [this, divider](int at) {
        QList<int> sizes = splitter->sizes();
        const int total = sizes.value(0) + sizes.value(1) + sizes.value(2);
        if (divider == sidebarDivider) {
            const int sidebar = std::clamp(at, 0, total - sizes.value(2));
            sizes = {sidebar, total - sidebar - sizes.value(2), sizes.value(2)};
        } else {
            // Positions count from the splitter's left edge, handles included.
            const int panel = std::clamp(splitter->width() - at, 0, total - sizes.value(0));
            sizes = {sizes.value(0), total - sizes.value(0) - panel, panel};
        }
        splitter->setSizes(sizes);
    };
    if (auto &running = dividerAnimations[size_t(divider)]) {
        running->stop();
        delete running;
        (divider == sidebarDivider ? sidebarPane : pullRequestPane)
            ->setMinimumWidth(
                int(divider == sidebarDivider ? VLMainWindowMinimumSidebarWidth : VLMainWindowMinimumPullRequestWidth));
    }
    if (!animated) {
        place(target);
        splitViewDidResizeSubviews();
        if (completion)
            completion();
        return;
    }
    const QList<int> sizes = splitter->sizes();
    const int start = divider == sidebarDivider ? sizes.value(0) : splitter->width() - sizes.value(2);
    // While the divider moves the pane may be narrower than its minimum; it gets it back at the end.
    QWidget *pane = divider == sidebarDivider ? sidebarPane.data() : pullRequestPane.data();
    pane->setMinimumWidth(0);
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(start);
    animation->setEndValue(target);
    animation->setDuration(expandAnimationMilliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [place](const QVariant &value) { place(value.toInt()); });
    connect(animation, &QVariantAnimation::finished, this, [this, divider, animation, place, target, completion, pane] {
        place(target);
        pane->setMinimumWidth(
            int(divider == sidebarDivider ? VLMainWindowMinimumSidebarWidth : VLMainWindowMinimumPullRequestWidth));
        if (dividerAnimations[size_t(divider)] == animation)
            dividerAnimations[size_t(divider)] = nullptr;
        animation->deleteLater();
        splitViewDidResizeSubviews();
        if (completion)
            completion();
    });
    dividerAnimations[size_t(divider)] = animation;
    animation->start();
}

void VLMainWindowController::splitViewDidResizeSubviews()
{
    if (!splitter)
        return;
    const QList<int> sizes = splitter->sizes();
    const bool sidebarCollapsed = sizes.value(0) == 0;
    const bool panelCollapsed = sizes.value(2) == 0;
    pullRequestPane->setVisible(!panelCollapsed || isAnimatingDivider(pullRequestDivider));
    if (!panelCollapsed && !isAnimatingDivider(pullRequestDivider))
        savedPullRequestWidth = VLMainWindowPullRequestWidthToSave(sizes.value(2));
    savedSidebarCollapsed = sidebarCollapsed;
    if (!sidebarCollapsed && !isAnimatingDivider(sidebarDivider))
        savedSidebarWidth = VLMainWindowSidebarWidthToSave(sizes.value(0));
    if (addButton)
        addButton->setVisible(!sidebarCollapsed && sizes.value(0) >= addButton->sizeHint().width());
    publishRestorableState();

    if (isAnimatingDivider(pullRequestDivider))
        return;
    // The panel dragged shut or open by hand gets or loses its composer.
    if (panelCollapsed && pullRequestViewShown)
        removePullRequestView();
    else if (!panelCollapsed && !pullRequestViewShown && contentController)
        addPullRequestView();
}
