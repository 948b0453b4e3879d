/*
 * Runs the sidebar: a search field that filters the list, and the list itself with its selection
 * and context menu. A row the user selects goes to the view model, and the model's selected entry
 * comes back to the list, with updatingSelection stopping the second from setting off the first.
 * Keys typed in the search field move a separate highlight, which Return turns into a selection.
 * makeView must run first, because viewDidLoad connects to the rows model and the selection model
 * created there.
 */
#include "VLRepositoryListViewController.h"

#include "Bindings/Bindings.h"
#include "Localized.h"
#include "RepositoryList/VLRepositoryListCellDelegate.h"
#include "RepositoryList/VLRepositoryListOutlineModel.h"
#include "Views/VLSearchField.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

VLRepositoryListViewController::VLRepositoryListViewController(const VLRepositoryListViewModelPtr &viewModel,
                                                               QObject *parent)
    : VLViewController(viewModel, parent), model(viewModel),
      openWebPage([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{}

VLRepositoryListViewController::~VLRepositoryListViewController()
{
    // Completing the subject tells its subscribers that no more keyboard events will come.
    keyboardSubject.sendCompleted();
}

QWidget *VLRepositoryListViewController::makeView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("VLRepositoryListView"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *searchArea = new QWidget(view);
    auto *searchLayout = new QVBoxLayout(searchArea);
    searchLayout->setContentsMargins(8, 8, 8, 6);
    search = new VLSearchField(searchArea);
    search->setPlaceholderText(vl::localized("Filter Repositories"));
    search->setAccessibleName(vl::localized("Filter Repositories"));
    searchLayout->addWidget(search);
    layout->addWidget(searchArea);

    outline = new QListView(view);
    outline->setAccessibleName(vl::localized("Repositories"));
    outline->setFrameShape(QFrame::NoFrame);
    // The list can be reached with Tab, but a click on a row leaves the focus where it was, for
    // instance in the search field.
    outline->setFocusPolicy(Qt::TabFocus);
    outline->setSelectionMode(QAbstractItemView::SingleSelection);
    // Headers and entries have different heights, so the view must measure each row.
    outline->setUniformItemSizes(false);
    outline->setContextMenuPolicy(Qt::CustomContextMenu);
    rowsModel = new VLRepositoryListOutlineModel(model, outline);
    // setModel also creates the selection model that viewDidLoad connects to. Setting another
    // model later would leave that connection on the old one.
    outline->setModel(rowsModel);
    outline->setItemDelegate(new VLRepositoryListCellDelegate(outline));
    layout->addWidget(outline, 1);
    return view;
}

void VLRepositoryListViewController::viewDidLoad()
{
    // The filter sees key presses before the field does, so the arrows can move the highlight
    // while the field keeps the focus.
    search->installEventFilter(this);
    const std::weak_ptr<VLRepositoryListViewModel> weak = model;

    // The filter follows the field as the user types; a new selection empties both.
    QObject::connect(search, &QLineEdit::textChanged, outline, [weak](const QString &text) {
        if (const auto strong = weak.lock())
            strong->setFilterString(text.isNull() ? QString() : text);
    });
    // Losing the focus also ends editing, so no highlight stays behind when the user leaves the
    // field.
    QObject::connect(search, &QLineEdit::editingFinished, outline, [this] { setHighlightedRow(-1); });

    // A reload (every regrouping) selects the selected entry's row again.
    QObject::connect(rowsModel, &QAbstractItemModel::modelReset, outline, [this] { selectRowOfSelectedItem(); });
    rx::bind(model->selectedRepositoryListItem().changes(), outline.data(),
             [this](QListView *, const VLRepositoryListItemViewModelPtr &) {
                 setHighlightedRow(-1);
                 selectRowOfSelectedItem();
                 if (!search->text().isEmpty())
                     search->clear();
                 // Clearing the field reaches the filter through textChanged only if it held text;
                 // this call empties the filter in the other case too.
                 if (const auto strong = model)
                     strong->setFilterString(QString());
             });
    // After the rows of a new filter are in place (one turn later): highlight the first match.
    rx::bind(model->filterString().changes(), outline.data(), [this](QListView *, const QString &filter) {
        // The filter text is captured as it was at the change, while the groups are read when the
        // timer fires. An empty filter or an empty list removes the highlight.
        QTimer::singleShot(0, outline, [this, filter] {
            const bool hasGroups = model->groupedItems().get() && !model->groupedItems().get()->isEmpty();
            setHighlightedRow(!filter.isEmpty() && hasGroups ? nextRowFromRow(0) : -1);
        });
    });

    QObject::connect(outline->selectionModel(), &QItemSelectionModel::selectionChanged, outline, [this] {
        // Selections made by selectRowOfSelectedItem already come from the model and must not be
        // sent back to it.
        if (updatingSelection)
            return;
        const QModelIndexList selected = outline->selectionModel()->selectedRows();
        if (selected.isEmpty())
            return;
        const auto item = rowsModel->itemAtRow(selected.first().row());
        if (!item)
            return;
        // When a reset handler is set, a tutorial entry is not passed to the model. The handler
        // runs instead, unless that entry is already the selected one.
        if (resetTutorial && item->repository() && item->repository()->isTutorial()) {
            if (item != model->selectedRepositoryListItem().get())
                resetTutorial();
            return;
        }
        model->selectRepositoryListItem(item);
    });
    QObject::connect(outline, &QWidget::customContextMenuRequested, outline, [this](const QPoint &point) {
        // A click below the last row gives an invalid index and so row -1, for which there is no
        // menu.
        const QModelIndex index = outline->indexAt(point);
        if (QMenu *menu = contextMenuForRow(index.isValid() ? index.row() : -1)) {
            // popup() returns at once, so the menu has to delete itself when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(outline->viewport()->mapToGlobal(point));
        }
    });
    // The binding above reports only later changes, so an entry selected before the view loaded is
    // shown here.
    selectRowOfSelectedItem();
}

void VLRepositoryListViewController::selectRowOfSelectedItem()
{
    const int row = rowsModel->rowForItem(model->selectedRepositoryListItem().get());
    // The selected entry may be filtered out; the list's selection is then left alone.
    if (row < 0)
        return;
    updatingSelection = true;
    outline->selectionModel()->select(rowsModel->index(row), QItemSelectionModel::ClearAndSelect);
    // NoUpdate moves the current index, from which the list's own arrow keys start, without
    // touching the selection just made.
    outline->selectionModel()->setCurrentIndex(rowsModel->index(row), QItemSelectionModel::NoUpdate);
    updatingSelection = false;
}

int VLRepositoryListViewController::highlightedRow() const
{
    // Before the view is made there is no rows model, and the answer is no row.
    return rowsModel ? rowsModel->highlightedRow() : -1;
}

void VLRepositoryListViewController::setHighlightedRow(int row)
{
    rowsModel->setHighlightedRow(row);
    if (row >= 0)
        outline->scrollTo(rowsModel->index(row));
}

// Skips headers. With headers at 0 and 3 and entries at 1, 2 and 4, the row after 2 is 4, the row
// after -1 is 1, and after 4 there is none, so the result is -1.
int VLRepositoryListViewController::nextRowFromRow(int row) const
{
    for (int next = row + 1; next < rowsModel->rowCount(); ++next) {
        if (rowsModel->itemAtRow(next))
            return next;
    }
    // Row 0 itself counts when asked for the first selectable row.
    return row == 0 && rowsModel->itemAtRow(0) ? 0 : -1;
}

int VLRepositoryListViewController::previousRowFromRow(int row) const
{
    // The start is limited to the row count, so passing the count itself begins at the last row.
    // With the rows of the example above, 5 gives 4, 4 gives 2 and 1 gives -1.
    for (int previous = qMin(row, rowsModel->rowCount()) - 1; previous >= 0; --previous) {
        if (rowsModel->itemAtRow(previous))
            return previous;
    }
    return -1;
}

void VLRepositoryListViewController::focusFilterRepositoriesField()
{
    // With this focus reason a line edit keeps its cursor and does not select its text, as it
    // would when reached by Tab.
    search->setFocus(Qt::OtherFocusReason);
    outline->scrollToTop();
}

bool VLRepositoryListViewController::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true swallows the key; false lets the field handle it, which is how ordinary
    // characters get typed.
    if (watched == search && event->type() == QEvent::KeyPress)
        return handleSearchKey(static_cast<QKeyEvent *>(event)->key());
    return VLViewController::eventFilter(watched, event);
}

bool VLRepositoryListViewController::handleSearchKey(int key)
{
    const int highlighted = highlightedRow();
    switch (key) {
    case Qt::Key_Down: {
        int next = nextRowFromRow(highlighted);
        // Down wraps around: past the last entry the search starts again at the top. With no
        // entries at all the result stays -1 and nothing is highlighted.
        if (next < 0)
            next = rowsModel->itemAtRow(0) ? 0 : nextRowFromRow(0);
        setHighlightedRow(next);
        return true;
    }
    case Qt::Key_Up: {
        int previous = previousRowFromRow(highlighted);
        // Up wraps to the last entry, which is also where it goes when nothing is highlighted yet.
        if (previous < 0)
            previous = previousRowFromRow(rowsModel->rowCount());
        setHighlightedRow(previous);
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // The entry is held before the highlight is cleared and the subscribers run, so nothing
        // they do can change which repository gets selected.
        const VLRepositoryListItemViewModelPtr item = rowsModel->itemAtRow(highlighted);
        setHighlightedRow(-1);
        keyboardSubject.sendNext(rx::Unit());
        // Without a highlighted entry the field gets the key itself, though the subscribers have
        // already been told.
        if (!item)
            return false;
        model->selectRepository(item->repository());
        return true;
    }
    case Qt::Key_Escape:
        // Escape works in two steps: the first press empties the filter, and the next one drops
        // the highlight and notifies the subscribers.
        if (!search->text().isEmpty()) {
            search->clear();
            return true;
        }
        setHighlightedRow(-1);
        keyboardSubject.sendNext(rx::Unit());
        return true;
    default:
        return false;
    }
}

// Returns null for a header or for no row. The menu is a child of the list, and the caller shows
// it and arranges its deletion.
QMenu *VLRepositoryListViewController::contextMenuForRow(int row)
{
    const VLRepositoryListItemViewModelPtr item = rowsModel->itemAtRow(row);
    if (!item)
        return nullptr;
    auto *menu = new QMenu(outline);
    const auto present = presentError;
    // Adds one entry that runs a command. It starts disabled and takes a single enabled value, so
    // a change while the menu is open is not followed. The QPointer covers a value that arrives
    // after the action is gone.
    auto addOpen = [menu, present](const QString &title, const rx::Command<rx::Unit, QString> &command) {
        QAction *action = menu->addAction(title);
        action->setEnabled(false);
        // The command's current enabled state, as the menu opens.
        command.enabled().take(1).subscribeNext([action = QPointer<QAction>(action)](const bool &enabled) {
            if (action)
                action->setEnabled(enabled);
        });
        QObject::connect(action, &QAction::triggered, menu, [command, present] {
            // Errors in the command's own domain are not presented; others go to the presenter if
            // there is one.
            command.execute().subscribeError([present](const Error &error) {
                if (present && !(error.domain() == rx::CommandErrorDomain))
                    present(error);
            });
        });
    };
    QAction *remove = menu->addAction(vl::localized("Remove"));
    const std::weak_ptr<VLRepositoryListViewModel> weak = model;
    // The repository itself is captured, not the row, so the action still means the same one if
    // the list regroups while the menu is open.
    const VLRepositoryPtr repository = item->repository();
    QObject::connect(remove, &QAction::triggered, menu, [weak, repository] {
        if (const auto strong = weak.lock())
            strong->removeRepository(repository).subscribeError([](const Error &) {});
    });
    QAction *web = menu->addAction(vl::localized("View on Vantrel"));
    const APIRepositoryPtr hosted = repository->vantrelRepository();
    web->setEnabled(hosted != nullptr);
    const auto opener = openWebPage;
    QObject::connect(web, &QAction::triggered, menu, [hosted, opener] {
        // Only http and https addresses are passed on; with any other scheme, such as file, the
        // click does nothing.
        if (hosted && opener
            && (hosted->htmlURL().scheme() == QStringLiteral("https")
                || hosted->htmlURL().scheme() == QStringLiteral("http")))
            opener(hosted->htmlURL());
    });
    menu->addSeparator();
    addOpen(vl::localized("Open in Terminal"), item->openInTerminalCommand());
    addOpen(vl::localized("Show in File Manager"), item->openInFinderCommand());
    addOpen(vl::localized("Open in Orbix"), item->openInOrbixCommand());
    return menu;
}
