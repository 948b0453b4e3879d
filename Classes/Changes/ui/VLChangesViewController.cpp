/*
 * Builds the changes pane, a header with a select-all box and a count above a split of file list
 * and action area, and turns its menu items and clicks into commands on the changes model.
 * makeView() creates the widgets; viewDidLoad() then fills the containers and binds the model's
 * signals to them, so accessors that need either call loadView() first. The context menu and a
 * double click first store the clicked row in the file list, and the single-file actions read
 * their file back from there. Asynchronous work is kept in subscriptions, and its failures reach
 * the user through presentError().
 */
#include "VLChangesViewController.h"

#include "Bindings.h"
#include "Style/VLColorCatalog.h"
#include "Extensions/VLNumberFormatterExtensions.h"
#include "Diff/VLDiffListItem.h"
#include "GitEngine/VLExclusiveGitConnection.h"
#include "GitEngine/VLRawOutputExtensions.h"
#include "Localized.h"
#include "Log.h"
#include "QRVErrorExtensions.h"
#include "Views/VLBackgroundView.h"
#include "Views/VLContainerView.h"
#include "Views/VLControlledView.h"
#include "Views/VLErrorPresentation.h"
#include "Views/VLPlainText.h"
#include "VLChangedFileListViewController.h"
#include "VLAutocompleteTextField.h"
#include "VLChangedFileTableModel.h"
#include "VLCommitMessageViewController.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Marks the errors made in this controller, apart from those passed on unchanged from commands and
// operations.
const QString VLChangesViewControllerErrorDomain = QStringLiteral("VLChangesViewControllerErrorDomain");
const QChar ellipsis(0x2026);

}  // namespace

// The base class takes its copy of the pointer before the member moves it away, so the body must
// use changes and not the parameter.
VLChangesViewController::VLChangesViewController(std::shared_ptr<VLChangesViewModel> viewModel, QObject *parent)
    : VLViewController(viewModel, parent), changes(std::move(viewModel))
{
    setActionHandler(
        QStringLiteral("discardAllSelectedChanges"), [this](QObject *) { discardAllSelectedChanges(); },
        [this](QAction *item) {
            // The title announces whether choosing the item will ask first: it ends in an ellipsis
            // unless the warning is suppressed. The check can be called without an item, and then
            // only gives its answer.
            if (item)
                item->setText(titleWithEllipsis(item->text(), !changes->suppressDiscardChangesWarning().get()));
            // The command alone is not enough: with no file selected there would be nothing to
            // discard.
            return !changes->selectedStatusItems().empty() && changes->discardChangesCommand().isEnabled();
        });
    setActionHandler(
        QStringLiteral("restoreChanges"), [this](QObject *) { restoreChanges(); },
        [this](QAction *) { return changes->restoreChangesCommand().isEnabled(); });
    setActionHandler(
        QStringLiteral("toggleAll"), [this](QObject *) { toggleAll(); }, [](QAction *) { return true; });
}

VLChangesViewController::~VLChangesViewController()
{
    // Ends the pending ignore query and running subscriptions here; their callbacks also test a
    // QPointer to this controller, for calls already on their way.
    ignoreCheck.dispose();
    subscriptions.dispose();
}

// ---- Texts

QString VLChangesViewController::changedFilesText(qsizetype count)
{
    const QString number = vl_sharedDecimalFormatter().toString(count);
    // Only exactly one takes the singular, so none reads "0 Changes". The number is formatted
    // beforehand and goes in as text.
    return (count == 1 ? vl::localized("%1 Change") : vl::localized("%1 Changes")).arg(number);
}

QString VLChangesViewController::ignorableExtensionOfFileName(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // No dot gives -1, a leading dot gives 0 and a trailing dot leaves nothing behind it; none of
    // these has an extension. So "Makefile", ".profile" and "notes." give an empty string, while
    // "a.tar.gz" gives "gz", the part after the last dot.
    if (dot <= 0 || dot == fileName.size() - 1)
        return QString();
    return fileName.mid(dot + 1);
}

QString VLChangesViewController::ignorePatternForExtension(const QString &extension)
{
    // The engine's escaping of a path, without its anchor: the pattern matches in every folder.
    const QString escaped = VLExclusiveGitConnection::ignorePatternForPath(extension);
    // The first character is the anchor, dropped by mid(1), so "log" becomes "*.log". A null
    // result means that the engine has no pattern for this text; it is passed on as null for
    // ignoreExtension() to report.
    return escaped.isNull() ? QString() : QStringLiteral("*.") + escaped.mid(1);
}

QString VLChangesViewController::titleWithEllipsis(const QString &title, bool showsEllipsis)
{
    QString trimmed = title;
    // Strips whatever ellipses are there before adding one, so the title can be updated at each
    // opening of the menu without them piling up.
    while (trimmed.endsWith(ellipsis))
        trimmed.chop(1);
    return showsEllipsis ? trimmed + ellipsis : trimmed;
}

rx::Signal<QList<VLListItemPtr>>
VLChangesViewController::selectedListItemsSignal(const std::shared_ptr<VLChangesViewModel> &changes)
{
    // Wraps the model's items for the diff list in their given order, with new wrappers each time
    // the selection sends a value. A conflicted file already is a list item and goes in as it
    // stands.
    return changes->selectedItemsSignal().map([](const std::vector<VLChangesDiffItem> &items) {
        QList<VLListItemPtr> listItems;
        for (const VLChangesDiffItem &item : items) {
            if (const auto *header = std::get_if<VLDiffHeaderViewModelPtr>(&item))
                listItems << std::make_shared<VLDiffHeaderListItem>(*header);
            else if (const auto *diff = std::get_if<VLDiffViewModelPtr>(&item))
                listItems << std::make_shared<VLDiffListItem>(*diff);
            else if (const auto *conflict = std::get_if<VLConflictedFileViewModelPtr>(&item))
                listItems << VLListItemPtr(*conflict);
        }
        return listItems;
    });
}

// ---- View

QWidget *VLChangesViewController::makeView()
{
    // Only the widgets are made here; the two containers stay empty until viewDidLoad(). Those
    // created without a parent get one when they are added to a layout or the splitter, which then
    // owns them.
    auto *view = new VLControlledView;
    view->setViewController(this);
    view->setAccessibleName(QStringLiteral("Changes"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    header = new VLBackgroundView;
    header->setFixedHeight(30);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(8, 0, 10, 1);
    selectAll = new QCheckBox;
    selectAll->setAccessibleName(QStringLiteral("Select all changes"));
    countLabel = new QLabel;
    countLabel->setTextFormat(Qt::PlainText);
    countLabel->setAccessibleName(QStringLiteral("Number of changes"));
    QFont bold = countLabel->font();
    bold.setBold(true);
    countLabel->setFont(bold);
    headerLayout->addWidget(selectAll);
    headerLayout->addSpacing(6);
    headerLayout->addWidget(countLabel, 1);

    splitter = new QSplitter(Qt::Vertical);
    splitter->setChildrenCollapsible(false);
    fileListContainer = new VLContainerView;
    actionContainer = new VLContainerView;
    actionContainer->setMinimumHeight(190);
    splitter->addWidget(fileListContainer);
    splitter->addWidget(actionContainer);
    // When the pane grows, the extra height goes to the file list and the action area keeps its
    // own.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    layout->addWidget(header);
    layout->addWidget(splitter, 1);

    menu = new QMenu(view);
    addContextItem(QStringLiteral("Open in External Editor"), QStringLiteral("openInExternalEditor"),
                   [this] { openInExternalEditor(); });
    addContextItem(QStringLiteral("Reveal in File Manager"), QStringLiteral("revealInFinder"),
                   [this] { revealInFinder(); });
    menu->addSeparator();
    addContextItem(QStringLiteral("Ignore File"), QStringLiteral("ignoreFile"), [this] { ignoreFile(); });
    // The ellipsis here is a starting value; menuNeedsUpdate() sets it by the warning's setting
    // before each opening.
    addContextItem(QString(QStringLiteral("Discard Changes")) + ellipsis, QStringLiteral("discardChanges"),
                   [this] { discardChanges(); });
    return view;
}

QAction *VLChangesViewController::addContextItem(const QString &title, const QString &action,
                                                 const std::function<void()> &handler)
{
    QAction *item = menu->addAction(title);
    // The object name is the item's fixed identity: menuNeedsUpdate() and contextMenuAction() go
    // by it, because titles are translated or change. A new item goes to the end of the menu.
    item->setObjectName(action);
    connect(item, &QAction::triggered, this, [handler] { handler(); });
    return item;
}

QAction *VLChangesViewController::contextMenuAction(const QString &action) const
{
    // Null both before the view is made and for a name that no item has; the ignore-extension item
    // exists only while the clicked file has an extension.
    if (!menu)
        return nullptr;
    for (QAction *item : menu->actions()) {
        if (item->objectName() == action)
            return item;
    }
    return nullptr;
}

void VLChangesViewController::viewDidLoad()
{
    header->setBackgroundColor(vl_groupRowBackgroundColor());
    header->setBorderColor(vl_borderColor());
    header->setBorderWidths(QMarginsF(0, 0, 0, 1));

    // The list is created with the view and not in the constructor, which is why the actions test
    // fileList for null before they ask for the clicked file.
    fileList = std::make_shared<VLChangedFileListViewController>(changes);
    fileList->setParentViewController(this);
    fileListContainer->setViewController(fileList);
    QTableView *table = fileList->tableView();
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, [this, table](const QPoint &point) {
        // The point is in viewport coordinates, which indexAt() expects and from which the menu's
        // position is mapped. Below the last row the index is invalid and its row is -1, so the
        // menu opens with no file and its items disabled.
        menuNeedsUpdate(table->indexAt(point).row());
        menu->popup(table->viewport()->mapToGlobal(point));
    });
    connect(table, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // The editor action reads the clicked row, so it has to be set first; otherwise the file
        // of an earlier click would open.
        fileList->setClickedRow(index.row());
        openInExternalEditor();
    });

    // The action area: the copy-branch form while the model offers one, else the composer.
    rx::bind(changes->currentActionViewModel().values(), this, &VLChangesViewController::showActionModel);

    QPointer<VLChangesViewController> self(this);
    rx::bind(changes->commitCommand().errors(), this, [](VLChangesViewController *controller, const Error &error) {
        // Errors of the changes model's own domain are shown but not logged; others are both
        // logged and shown.
        if (error.domain() != VLChangesViewModelErrorDomain)
            VL_LOG(QStringLiteral("Error commiting selected changes: %1").arg(qrv_description(error)));
        controller->presentError(error);
    });
    // When a commit ends, successfully or not, the keyboard goes back to the file table.
    rx::bind(changes->commitCommand().executing().distinctUntilChanged().skip(1).filter(
                 [](bool executing) { return !executing; }),
             table, [](QTableView *target, bool) { target->setFocus(Qt::OtherFocusReason); });

    // A missing snapshot counts as no files. Texts are compared and not snapshots, so a new
    // snapshot with the same number of files leaves the label alone.
    rx::bind(changes->snapshot()
                 .values()
                 .map([](const VLChangesSnapshotPtr &snapshot) {
                     return changedFilesText(snapshot ? snapshot->filesByKey().size() : 0);
                 })
                 .distinctUntilChanged(),
             countLabel, &QLabel::setText);
    rx::bind(changes->selectionState().values().distinctUntilChanged(), selectAll, [](QCheckBox *box, qint64 state) {
        // Three states are allowed only while the selection is mixed. Otherwise a click on an
        // empty box would step to the mixed state, which the user cannot ask for, instead of to
        // checked.
        box->setTristate(state == VLSelectionStateSome);
        box->setCheckState(state == VLSelectionStateAll        ? Qt::Checked
                               : state == VLSelectionStateSome ? Qt::PartiallyChecked
                                                               : Qt::Unchecked);
    });
    // Uses clicked, which setCheckState() does not send, so an update from the model does not come
    // back as a command. Qt has already advanced the box by then: from mixed or unchecked it is
    // now checked and selects all files, from checked it is unchecked and clears them.
    connect(selectAll, &QCheckBox::clicked, this,
            [this] { toggleSelection(selectAll->checkState() != Qt::Unchecked); });

    rx::bind(changes->undoCommitCommand().errors(), this, [](VLChangesViewController *controller, const Error &error) {
        VL_LOG(QStringLiteral("Could not undo commit due to: %1").arg(qrv_description(error)));
        // The alert gets a fixed description, and the original error's text travels beside it
        // under its own key, left out when empty.
        QVariantMap info{{ErrorLocalizedDescriptionKey, vl::localized("Could Not Undo Commit")}};
        if (!error.localizedDescription().isEmpty())
            info.insert(VLRawOutputErrorKey, error.localizedDescription());
        controller->presentError(Error(VLChangesViewControllerErrorDomain, -1, info));
    });
    rx::bind(changes->undoCommitCommand().executing().distinctUntilChanged(), this,
             [](VLChangesViewController *controller, bool executing) {
                 // Shows the notification for as long as the undo runs; it is hidden on failure
                 // too, since executing ends either way.
                 if (executing)
                     controller->showNotificationWithText(QString(), true, true);
                 else
                     controller->hideNotification(true);
             });
}

void VLChangesViewController::showActionModel(const std::shared_ptr<rx::ViewModel> &actionModel)
{
    std::shared_ptr<VLViewController> next;
    // Only a model other than the commit message's own goes to the factory. With no model, no
    // factory or no controller from it, the composer is shown, so the area always has a
    // controller.
    if (actionModel && actionModel != changes->commitMessageViewModel() && actionControllerFactory)
        next = actionControllerFactory(actionModel);
    if (!next)
        next = commitMessageViewController();
    // The composer is one kept object, so being asked for it again changes nothing and leaves its
    // view and focus in place.
    if (next == actionController)
        return;
    actionController = next;
    actionController->setParentViewController(this);
    actionContainer->setViewController(actionController);
}

const std::shared_ptr<VLChangedFileListViewController> &VLChangesViewController::fileListViewController()
{
    loadView();
    return fileList;
}

const std::shared_ptr<VLCommitMessageViewController> &VLChangesViewController::commitMessageViewController()
{
    // Made on first use and kept, so the same composer returns after another form has taken the
    // action area. It does not load this controller's view, as showActionModel() calls it while
    // that view is still being set up.
    if (!composer) {
        composer = std::make_shared<VLCommitMessageViewController>(changes, nullptr, userCache);
        composer->setParentViewController(this);
    }
    return composer;
}

QLineEdit *VLChangesViewController::commitSummaryField()
{
    return commitMessageViewController()->commitSummaryField();
}

void VLChangesViewController::focusCommitMessageField()
{
    commitSummaryField()->setFocus(Qt::OtherFocusReason);
}

bool VLChangesViewController::becomeFirstResponder()
{
    loadView();
    // Before either exists both pointers are null and compare equal, hence the second test. A form
    // other than the composer takes the focus on its view as a whole, and only when visible; false
    // tells the caller that nothing took it.
    if (actionController == composer && composer)
        return composer->becomeFirstResponder();
    if (actionController && actionController->view()->isVisible()) {
        actionController->view()->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

QLabel *VLChangesViewController::changedFilesLabel()
{
    loadView();
    return countLabel;
}

QCheckBox *VLChangesViewController::selectAllCheckbox()
{
    loadView();
    return selectAll;
}

QSplitter *VLChangesViewController::splitView()
{
    loadView();
    return splitter;
}

VLContainerView *VLChangesViewController::actionContainerView()
{
    loadView();
    return actionContainer;
}

QMenu *VLChangesViewController::contextMenu()
{
    loadView();
    return menu;
}

// ---- Appearance

void VLChangesViewController::viewWillAppear(bool animated)
{
    VLViewController::viewWillAppear(animated);
    // Passes the event on to both children after the base class has handled it. The cast gives the
    // two pointers one type for the list, and either may be null before the view is loaded.
    for (const auto &child : {std::static_pointer_cast<VLViewController>(fileList), actionController})
        if (child)
            child->viewWillAppear(animated);
}

void VLChangesViewController::viewDidAppear(bool animated)
{
    VLViewController::viewDidAppear(animated);
    for (const auto &child : {std::static_pointer_cast<VLViewController>(fileList), actionController})
        if (child)
            child->viewDidAppear(animated);
}

void VLChangesViewController::viewWillDisappear(bool animated)
{
    VLViewController::viewWillDisappear(animated);
    // The children hear of it after this controller, in the same order as when appearing.
    for (const auto &child : {std::static_pointer_cast<VLViewController>(fileList), actionController})
        if (child)
            child->viewWillDisappear(animated);
}

void VLChangesViewController::viewDidDisappear(bool animated)
{
    VLViewController::viewDidDisappear(animated);
    for (const auto &child : {std::static_pointer_cast<VLViewController>(fileList), actionController})
        if (child)
            child->viewDidDisappear(animated);
}

// ---- Context menu

void VLChangesViewController::menuNeedsUpdate(int clickedRow)
{
    loadView();
    // Set before anything else: the file below, the item handlers and the late ignore answer all
    // go by this row.
    fileList->setClickedRow(clickedRow);
    // actions() returns a copy of the list, so removing items from the menu does not disturb the
    // loop.
    for (QAction *item : menu->actions()) {
        // Removes the extension item of the previous opening, whose title names another file's
        // extension. Items without data read as 0 here, so the tag must not be 0.
        if (item->data().toInt() == ignoreExtensionItemTag) {
            menu->removeAction(item);
            item->deleteLater();
        }
    }
    const VLWorkingDirectoryFileViewModelPtr file = fileList->clickedViewModel();
    if (file) {
        // Only the last path component is searched, so the dot in "v1.2/Makefile" does not count,
        // while "logs/run.log" gives "log".
        const QString extension = ignorableExtensionOfFileName(QFileInfo(file->statusItem().localPath()).fileName());
        if (!extension.isEmpty()) {
            QAction *item = addContextItem(vl::localized("Ignore all .%1 files").arg(extension),
                                           QStringLiteral("ignoreExtension"), [this] { ignoreExtension(); });
            // The mark by which the next opening finds and removes this item.
            item->setData(ignoreExtensionItemTag);
        }
    }
    const bool deleted = file && file->statusItem().workingDirectoryStatus() == VLGitFileStatus::Deleted;
    // Runs after the extension item has been added, so that this item is enabled here as well.
    for (QAction *item : menu->actions()) {
        if (item->isSeparator())
            continue;
        const QString action = item->objectName();
        // Holds for items without a case of their own below, such as the extension item.
        bool enabled = file != nullptr;
        if (action == QLatin1String("openInExternalEditor") || action == QLatin1String("revealInFinder"))
            enabled = file && !deleted;
        else if (action == QLatin1String("discardChanges")) {
            enabled = file && changes->discardChangesCommand().isEnabled();
            item->setText(titleWithEllipsis(item->text(), !changes->suppressDiscardChangesWarning().get()));
        } else if (action == QLatin1String("ignoreFile"))
            enabled = false;  // until the repository has answered, below
        item->setEnabled(enabled);
    }

    // Whether the file may be ignored takes a repository query; the item waits for it, the main
    // thread does not.
    ignoreCheck.dispose();
    ignoreCheck = rx::Disposable();
    if (!file)
        return;
    // The answer can arrive after the menu or the controller is gone, so both are held by pointers
    // that turn null.
    QPointer<QAction> ignoreItem = contextMenuAction(QStringLiteral("ignoreFile"));
    QPointer<VLChangesViewController> self(this);
    std::weak_ptr<VLWorkingDirectoryFileViewModel> asked = file;
    ignoreCheck = changes->canIgnoreFile(file->statusItem())
                      .take(1)
                      .deliverOn(rx::Scheduler::mainThread())
                      .subscribeNext([self, ignoreItem, asked](bool canIgnore) {
                          if (!self || !ignoreItem)
                              return;
                          const auto strong = asked.lock();
                          // The answer counts only if the file asked about is still the clicked
                          // one; a late answer for one row must not enable the item for another.
                          if (strong && strong == self->fileList->clickedViewModel())
                              ignoreItem->setEnabled(canIgnore);
                      });
}

// ---- Actions

void VLChangesViewController::toggleSelection(bool checked)
{
    changes->setAllChangedFilesSelected(checked);
}

void VLChangesViewController::toggleAll()
{
    // Anything short of a full selection, mixed or none, becomes all; only All becomes none.
    changes->setAllChangedFilesSelected(changes->selectionState().get() != VLSelectionStateAll);
}

void VLChangesViewController::openInExternalEditor()
{
    const VLWorkingDirectoryFileViewModelPtr file = fileList ? fileList->clickedViewModel() : nullptr;
    // The menu already disables the item for a deleted file, but a double click comes here without
    // the menu.
    if (!file || file->statusItem().workingDirectoryStatus() == VLGitFileStatus::Deleted)
        return;
    changes->openExternalEditorCommand().execute(file->statusItem().fileURL());
}

void VLChangesViewController::revealInFinder()
{
    const VLWorkingDirectoryFileViewModelPtr file = fileList ? fileList->clickedViewModel() : nullptr;
    if (!file || file->statusItem().workingDirectoryStatus() == VLGitFileStatus::Deleted)
        return;
    changes->revealInFinderCommand().execute(file->statusItem().fileURL());
}

// Runs one change of the ignore rules as an exclusive operation of the repository and reports a
// failure on the main thread. Success needs no answer here. Holding the subscription in
// subscriptions ties it to the controller's life.
void VLChangesViewController::runIgnore(
    const std::function<rx::Signal<rx::Unit>(const VLExclusiveGitConnectionPtr &)> &work)
{
    QPointer<VLChangesViewController> self(this);
    subscriptions.add(changes->repository()
                          ->createExclusiveOperation(
                              [work](const VLExclusiveGitConnectionPtr &connection) { return work(connection); })
                          .deliverOn(rx::Scheduler::mainThread())
                          .subscribeError([self](const Error &error) {
                              if (self)
                                  self->presentError(error);
                          }));
}

void VLChangesViewController::ignoreFile()
{
    const VLWorkingDirectoryFileViewModelPtr file = fileList ? fileList->clickedViewModel() : nullptr;
    if (!file)
        return;
    // Copied out now, because the work runs later, when another row may have been clicked.
    const VLGitStatusItem item = file->statusItem();
    runIgnore([item](const VLExclusiveGitConnectionPtr &connection) { return connection->ignoreFile(item); });
}

void VLChangesViewController::ignoreExtension()
{
    const VLWorkingDirectoryFileViewModelPtr file = fileList ? fileList->clickedViewModel() : nullptr;
    if (!file)
        return;
    const QString extension = ignorableExtensionOfFileName(QFileInfo(file->statusItem().localPath()).fileName());
    // The menu offers this action only for a file with an extension, so an empty one here means
    // that it was called some other way.
    VL_ASSERT_MSG(!extension.isEmpty(), QStringLiteral("Attempting to ignore an empty file extension"));
    const QString pattern = ignorePatternForExtension(extension);
    // No pattern can be written for this extension; the user is told and the repository is not
    // touched.
    if (pattern.isNull()) {
        presentError(
            Error(VLChangesViewControllerErrorDomain, -1,
                  {{ErrorLocalizedDescriptionKey, vl::localized("Files with this extension cannot be ignored")}}));
        return;
    }
    runIgnore([pattern](const VLExclusiveGitConnectionPtr &connection) { return connection->ignorePattern(pattern); });
}

void VLChangesViewController::discardChanges()
{
    const VLWorkingDirectoryFileViewModelPtr file = fileList ? fileList->clickedViewModel() : nullptr;
    if (!file)
        return;
    // Works on the clicked file alone, whether or not its box is checked.
    const VLGitStatusItem item = file->statusItem();
    discardChangesToFiles({item},
                          vl::localized("Are you sure you want to discard all changes to \"%1\"?")
                              .arg(QFileInfo(item.localPath()).fileName()));
}

void VLChangesViewController::discardAllSelectedChanges()
{
    // Takes the status items selected at this moment; the confirmation speaks of them together and
    // names none.
    discardChangesToFiles(changes->selectedStatusItems(),
                          vl::localized("Are you sure you want to discard all changes to the selected files?"));
}

void VLChangesViewController::restoreChanges()
{
    QPointer<VLChangesViewController> self(this);
    // Only a failure is handled here; the restored files show up through the model's own signals.
    subscriptions.add(changes->restoreChangesCommand()
                          .execute(rx::Unit())
                          .deliverOn(rx::Scheduler::mainThread())
                          .subscribeError([self](const Error &error) {
                              if (self)
                                  self->presentError(error);
                          }));
}

void VLChangesViewController::discardChangesToFiles(const std::vector<VLGitStatusItem> &files,
                                                    const QString &confirmationAlertMessage)
{
    QPointer<VLChangesViewController> self(this);
    // Holds the files by value, since it may run long after this method has returned, once the
    // user has answered. Both paths below, with and without the alert, end in it.
    auto discard = [self, files] {
        if (!self)
            return;
        self->subscriptions.add(self->changes->discardChangesCommand()
                                    .execute(files)
                                    .deliverOn(rx::Scheduler::mainThread())
                                    .subscribeError([self](const Error &error) {
                                        if (self)
                                            self->presentError(error);
                                    }));
    };
    // With the warning suppressed nothing is asked, and the submodule query, which serves only the
    // alert's text, is skipped.
    if (changes->suppressDiscardChangesWarning().get())
        return discard();

    // The alert waits for this answer, because the promise that changes can be restored does not
    // hold for submodules. If the query fails the error is shown and nothing is discarded.
    subscriptions.add(
        changes->containsSubmodule(files)
            .deliverOn(rx::Scheduler::mainThread())
            .subscribe(
                [self, confirmationAlertMessage, discard](bool submodule) {
                    if (!self)
                        return;
                    // Opened without blocking: open() returns at once, the answer comes through
                    // finished, and the box deletes itself after closing.
                    auto *box = new QMessageBox(self->view()->window());
                    box->setAttribute(Qt::WA_DeleteOnClose);
                    box->setWindowModality(Qt::WindowModal);
                    box->setIcon(QMessageBox::Critical);
                    box->setText(vl::localized("Confirm Discard Changes"));
                    box->setInformativeText(
                        confirmationAlertMessage
                        + (submodule ? vl::localized("\n\nNote that discarding changes to submodules cannot be undone.")
                                     : vl::localized("\n\nChanges can be restored using the Restore Discarded Changes "
                                                     "menu item, or by retrieving "
                                                     "them from the trash.")));
                    // The message names the files.
                    vl_showPlainText(box);
                    auto *suppress = new QCheckBox(vl::localized("Do not ask again"));
                    box->setCheckBox(suppress);
                    QPushButton *discardButton =
                        box->addButton(vl::localized("Discard Changes"), QMessageBox::DestructiveRole);
                    discardButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Backspace));
                    QPushButton *cancel = box->addButton(QMessageBox::Cancel);
                    // Return and Escape both lead to Cancel, so discarding takes a deliberate
                    // click or the button's own shortcut.
                    box->setDefaultButton(cancel);
                    box->setEscapeButton(cancel);
                    // Deletion on close is deferred, so the box, its check box and its buttons can
                    // still be read here. The controller as context ends the connection if it goes
                    // first.
                    QObject::connect(box, &QMessageBox::finished, self, [self, box, suppress, discardButton, discard] {
                        if (!self)
                            return;
                        // The choice not to be asked again holds whichever button ended the alert.
                        self->changes->suppressDiscardChangesWarning().set(suppress->isChecked());
                        // Cancel, Escape and closing the window all fall through without
                        // discarding.
                        if (box->clickedButton() == discardButton)
                            discard();
                    });
                    self->alert = box;
                    box->open();
                },
                [self](const Error &error) {
                    if (self)
                        self->presentError(error);
                }));
}

void VLChangesViewController::presentError(const Error &error)
{
    vl_presentError(view(), error);
}
