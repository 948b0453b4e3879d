/*
 * Builds the changed-file table, fills it from the changes model and carries the selected row back
 * to that model. Creating the view makes the bare table; once it is loaded, the row model and the
 * delegate are attached and two links are set up: a new file order clears the selected file and
 * reloads the rows, and a table selection change sets the selected file. Keys reach the controller
 * through an event filter on the table. Lookups made before loading answer no file or row -1.
 */
#include "VLChangedFileListViewController.h"

#include "Bindings.h"
#include "Style/VLColorCatalog.h"
#include "Views/VLControlledView.h"
#include "VLChangedFileItemDelegate.h"
#include "VLChangedFileTableModel.h"
#include "VLChangedFileTableView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
#include <QVBoxLayout>

// The base class is initialised first and gets the pointer as it stands; moving it into the member
// afterwards is therefore harmless to the base.
VLChangedFileListViewController::VLChangedFileListViewController(std::shared_ptr<VLChangesViewModel> viewModel,
                                                                 QObject *parent)
    : VLViewController(viewModel, parent), changes(std::move(viewModel))
{
    setActionHandler(
        QStringLiteral("toggleAll"), [this](QObject *) { toggleAll(); }, [](QAction *) { return true; });
}

VLChangedFileListViewController::~VLChangedFileListViewController()
{
    // The table is null if the view was never loaded.
    if (table)
        table->setModel(nullptr);
}

QTableView *VLChangedFileListViewController::tableView()
{
    // The table pointer is assigned in makeView, so the view has to be loaded before it is
    // returned.
    loadView();
    return table;
}

QWidget *VLChangedFileListViewController::makeView()
{
    auto *view = new VLControlledView;
    view->setViewController(this);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    table = new VLChangedFileTableView;
    table->setAccessibleName(QStringLiteral("Changed files"));
    table->setFrameShape(QFrame::NoFrame);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    layout->addWidget(table);
    return view;
}

void VLChangedFileListViewController::viewDidLoad()
{
    QPalette palette = table->palette();
    palette.setColor(QPalette::Base, Qt::white);
    table->setPalette(palette);
    table->setStyleSheet(QStringLiteral("QTableView { gridline-color: %1; }").arg(QColor(vl_gridColor()).name()));

    model = new VLChangedFileTableModel(changes, table);
    delegate = new VLChangedFileItemDelegate(model, table);
    // The model must be set before the lines below: the header has no columns to size without it,
    // and setting a model gives the table a new selection model, so a connection made earlier
    // would listen to the old one.
    table->setModel(model);
    table->setItemDelegate(delegate);
    QHeaderView *columns = table->horizontalHeader();
    columns->setSectionResizeMode(VLChangedFileTableModel::CheckBoxColumn, QHeaderView::Fixed);
    columns->resizeSection(VLChangedFileTableModel::CheckBoxColumn, 30);
    // The name column takes what the fixed columns leave: in a viewport 300 wide that is 300 - 30
    // - 46 = 224.
    columns->setSectionResizeMode(VLChangedFileTableModel::NameColumn, QHeaderView::Stretch);
    columns->setSectionResizeMode(VLChangedFileTableModel::DiffstatColumn, QHeaderView::Fixed);
    columns->resizeSection(VLChangedFileTableModel::DiffstatColumn, 46);
    table->installEventFilter(this);

    // A new order of files clears the selected file; the table keeps what it can of its selection.
    rx::bind(changes->sortedChangedFileKeys().values().skip(1), this,
             [](VLChangedFileListViewController *controller, const QStringList &) {
                 // Clearing comes before reloading, because a reload that changes the table's
                 // selection sets the selected file through the connection below. In the opposite
                 // order that file would be wiped again.
                 controller->changes->selectedFileViewModel().set(nullptr);
                 controller->model->reload();
             });
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { changes->selectedFileViewModel().set(changedFileForIndex(selectedRow())); });
}

bool VLChangedFileListViewController::isValidChangedFileIndex(int row) const
{
    return model && model->isValidChangedFileIndex(row);
}

VLWorkingDirectoryFileViewModelPtr VLChangedFileListViewController::changedFileForIndex(int row) const
{
    return model ? model->changedFileForIndex(row) : nullptr;
}

int VLChangedFileListViewController::selectedRow() const
{
    if (!table || !table->selectionModel())
        return -1;
    // The table selects whole rows, one at a time, so the first entry is the selected row.
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void VLChangedFileListViewController::toggleAll()
{
    changes->setAllChangedFilesSelected(changes->selectionState().get() != VLSelectionStateAll);
}

bool VLChangedFileListViewController::handleKey(int key)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    if (const VLWorkingDirectoryFileViewModelPtr file = changedFileForIndex(selectedRow()))
        changes->toggleSelectionCommand().execute(file);
    // The key counts as taken even when no file is selected, so Return does not reach the table's
    // own handling.
    return true;
}

bool VLChangedFileListViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The answer decides the event's fate: true stops it here, false lets keys such as the arrows
    // go on to the table.
    if (watched == table && event->type() == QEvent::KeyPress)
        return handleKey(static_cast<QKeyEvent *>(event)->key());
    return VLViewController::eventFilter(watched, event);
}
