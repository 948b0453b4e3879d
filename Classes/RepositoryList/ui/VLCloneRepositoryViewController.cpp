/*
 * Shows the repositories that can be cloned, narrows them by a typed filter and asks where the
 * chosen one should go. makeView() builds the widgets and viewDidLoad() connects them, so it has
 * to come second. The outline's selection and the view model's selected item are kept equal in
 * both directions, with updatingSelection marking the changes that come from the model. The clone
 * button runs the prompt command, whose execution opens the destination panel; the folder chosen
 * there is remembered and passed to the clone command.
 */
#include "VLCloneRepositoryViewController.h"

#include "Bindings/Bindings.h"
#include "Bindings/CommandBinding.h"
#include "Localized.h"
#include "Style/VLColorCatalog.h"
#include "Style/VLImage.h"
#include "RepositoryList/VLCloneDestinationPanel.h"
#include "RepositoryList/VLCloneHeaderCellView.h"
#include "RepositoryList/VLCloneOutlineModel.h"
#include "RepositoryList/VLHomeFolderPaths.h"
#include "SavedState/VLUserDefaults.h"

#include <QDesktopServices>
#include <QPainter>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Section rows as grey titles (their header cell view adds the Enterprise host and the show/hide
// button); repository rows with their icon tinted grey.
class CloneRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Sections and the no-matches row are painted entirely here, without the base class. The
        // painter is shared with the rows painted next, so its font and pen are saved and put
        // back.
        if (index.data(VLCloneOutlineModel::SectionRole).toBool()) {
            painter->save();
            painter->fillRect(option.rect, QColor(vl_groupRowBackgroundColor()));
            QFont font = option.font;
            font.setBold(true);
            painter->setFont(font);
            painter->setPen(QColor(vl_groupRowTextColor()));
            const QRect text = option.rect.adjusted(8, 0, -8, 0);
            painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }
        if (index.data(VLCloneOutlineModel::NoMatchesRole).toBool()) {
            painter->save();
            painter->setPen(QColor(vl_groupRowTextColor()));
            painter->drawText(option.rect, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }
        QStyleOptionViewItem adjusted = option;
        const QString iconName = index.data(VLCloneOutlineModel::IconNameRole).toString();
        // The clone tab's icons are the sidebar's, tinted grey once per kind.
        const QString sidebarName = QString(iconName).replace(QStringLiteral("<VLCloneItemViewModel>"),
                                                              QStringLiteral("<VLRepositoryListItemViewModel>"));
        // Shared by all delegates and kept for the life of the process, so repainting a row does
        // not tint its icon again. The key is the clone tab's own icon name, not the sidebar's.
        static QHash<QString, VLImage> tinted;
        if (!tinted.contains(iconName))
            tinted.insert(iconName, vl_imageByTintingWithColor(vl_imageNamed(sidebarName), QColor(128, 128, 128)));
        // The base class replaces the icon only when the model answers Qt::DecorationRole.
        // VLCloneOutlineModel does not, so the icon set here is the one drawn.
        adjusted.features |= QStyleOptionViewItem::HasDecoration;
        adjusted.icon = tinted.value(iconName).qIcon();
        adjusted.decorationSize = QSize(16, 16);
        QStyledItemDelegate::paint(painter, adjusted, index);
    }
    // Only the width comes from the base class. Heights are fixed: 50 for the no-matches row, 24
    // for a section and 26 for a repository.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int height = index.data(VLCloneOutlineModel::NoMatchesRole).toBool()
            ? 50
            : (index.data(VLCloneOutlineModel::SectionRole).toBool() ? 24 : 26);
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), height);
    }
};

}  // namespace

// Without an accounts signal the tab behaves as if there were no account, and so shows the message
// with the log-in link.
VLCloneRepositoryViewController::VLCloneRepositoryViewController(const VLCloneRepositoryViewModelPtr &viewModel,
                                                                 QWidget *savePanelWindow,
                                                                 const rx::Signal<bool> &hasAccounts, QObject *parent)
    : VLViewController(viewModel, parent), model(viewModel), savePanelWindow(savePanelWindow),
      accountsSignal(hasAccounts.isNull() ? rx::Signal<bool>::just(false) : hasAccounts)
{}

// Completes the panel signal unless cloneToURL() has already done so; panelsEnded keeps it from
// completing twice.
VLCloneRepositoryViewController::~VLCloneRepositoryViewController()
{
    if (!panelsEnded)
        panels.sendCompleted();
}

QWidget *VLCloneRepositoryViewController::makeView()
{
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(12, 12, 12, 12);
    filter = new QLineEdit(view);
    filter->setPlaceholderText(vl::localized("Filter Repositories"));
    filter->setAccessibleName(vl::localized("Filter Repositories"));
    layout->addWidget(filter);
    outline = new QTreeView(view);
    outline->setAccessibleName(vl::localized("Repositories"));
    outline->setHeaderHidden(true);
    outline->setRootIsDecorated(false);
    // Stops the user from opening and closing sections in the tree itself. expand() and collapse()
    // still work from code, which is how the header buttons do it.
    outline->setItemsExpandable(false);
    outline->setIndentation(0);
    // The outline takes no focus, so typing stays in the filter field; eventFilter() turns the
    // arrow keys pressed there into selection moves.
    outline->setFocusPolicy(Qt::NoFocus);
    // Owned by the outline. It may already hold sections before viewDidLoad() connects to its
    // signals.
    rows = new VLCloneOutlineModel(model, outline);
    outline->setModel(rows);
    outline->setItemDelegate(new CloneRowDelegate(outline));
    layout->addWidget(outline, 1);
    emptyMessage = new QLabel(view);
    emptyMessage->setWordWrap(true);
    emptyMessage->setAlignment(Qt::AlignCenter);
    emptyMessage->setTextFormat(Qt::RichText);
    emptyMessage->setVisible(false);
    layout->addWidget(emptyMessage, 1);
    clone = new QPushButton(vl::localized("Clone Repository"), view);
    clone->setDefault(true);
    layout->addWidget(clone, 0, Qt::AlignRight);
    return view;
}

void VLCloneRepositoryViewController::viewDidLoad()
{
    filter->installEventFilter(this);
    rx::bindCommand(model->promptForDirectoryCommand(), clone.data(), {.until = model->deallocated()});
    rx::bind(model->cloneActionTitle().values(), clone.data(), &QPushButton::setText);

    rx::bind(model->promptForDirectoryCommand().executionSignals(), clone.data(),
             [this](QPushButton *, const rx::Signal<rx::Unit> &) { promptForDirectory(); });

    // The filter reaches the model once the text has rested for a tenth of a second.
    auto *debounce = new QTimer(filter);
    debounce->setSingleShot(true);
    debounce->setInterval(100);
    QObject::connect(debounce, &QTimer::timeout, filter, [this] { model->setFilterString(filter->text()); });
    QObject::connect(filter, &QLineEdit::textChanged, filter, [this, debounce] {
        // start() begins the wait again on every change: edits at 0, 60 and 120 ms reach the model
        // once, at about 220 ms.
        debounce->start();
        // Runs at once, without waiting for the timer, so sections the user had collapsed do not
        // hide what the new filter finds.
        expandAllSections();
    });

    // Sections: a header cell view for each, expanded when it appears. Rows that come and go later
    // leave the section's expansion as it is.
    QObject::connect(outline, &QTreeView::expanded, outline,
                     [this](const QModelIndex &index) { sectionDidExpandOrCollapse(index, true); });
    QObject::connect(outline, &QTreeView::collapsed, outline,
                     [this](const QModelIndex &index) { sectionDidExpandOrCollapse(index, false); });
    // The header cell is made before its section is expanded. It starts out as collapsed, and the
    // expanded signal then finds it and switches its button to "Hide".
    QObject::connect(rows, &VLCloneOutlineModel::sectionsInserted, outline, [this] {
        for (const QModelIndex &section : rows->insertedSections()) {
            makeHeaderCellView(section);
            outline->expand(section);
        }
    });
    // The selected row may be among those that went, so the outline's selection is read again
    // after each change of rows.
    QObject::connect(rows, &QAbstractItemModel::rowsRemoved, outline, [this] { updateSelectedItemUsingSelectedRow(); });
    QObject::connect(rows, &QAbstractItemModel::rowsInserted, outline,
                     [this] { updateSelectedItemUsingSelectedRow(); });
    // Sections that arrived before the connections above were announced with nobody listening, so
    // they get their header cells and are expanded here.
    for (int section = 0; section < rows->rowCount(); ++section)
        makeHeaderCellView(rows->index(section, 0));
    expandAllSections();

    rx::bind(model->selectedItem().values(), outline.data(),
             [this](QTreeView *view, const VLCloneItemViewModelPtr &item) {
                 // Keeps the selectionChanged handler below quiet. Without it, a selected item
                 // that has no row would clear the outline, and that would write null back into
                 // the model.
                 updatingSelection = true;
                 const QModelIndex index = rows->indexForItem(item);
                 if (index.isValid()) {
                     view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
                     view->scrollTo(index);
                 } else {
                     view->selectionModel()->clearSelection();
                 }
                 updatingSelection = false;
             });
    // Belongs to the selection model that setModel() created in makeView(); giving the outline
    // another model would leave this connection behind.
    QObject::connect(outline->selectionModel(), &QItemSelectionModel::selectionChanged, outline, [this] {
        if (!updatingSelection)
            updateSelectedItemUsingSelectedRow();
    });
    QObject::connect(outline, &QTreeView::doubleClicked, outline, [this](const QModelIndex &index) {
        // A double click on a section row finds no item and does nothing. Going through the button
        // means that a double click has no effect while the button is disabled.
        if (rows->itemAtIndex(index))
            clone->click();
    });

    // Empty: no account, or accounts without a repository to clone.
    const auto empty = rx::combineLatest(model->headerViewModels().values(), accountsSignal)
                           .map([](const std::tuple<std::optional<VLCloneSections>, bool> &state) {
                               const auto &[sections, accounts] = state;
                               // Sections that are not known yet do not count as empty, so the
                               // outline stays while they load. A filter without matches does not
                               // either: hiding the filter field would leave the user no way to
                               // change it.
                               return !accounts || (sections && sections->sections.isEmpty() && !sections->noMatches);
                           })
                           .distinctUntilChanged();
    rx::bind(empty, outline.data(), [this](QTreeView *, const bool &isEmpty) {
        outline->setVisible(!isEmpty);
        filter->setVisible(!isEmpty);
        clone->setVisible(!isEmpty);
        emptyMessage->setVisible(isEmpty);
    });
    rx::bind(accountsSignal, emptyMessage.data(), [](QLabel *label, const bool &accounts) {
        const QString style = QStringLiteral("<p style=\"line-height:130%\">%1</p>");
        if (accounts) {
            // The two-argument arg() fills both places in one pass, so a per cent sign in an
            // inserted address or text is not taken for a place marker.
            label->setText(style.arg(
                vl::localized("Hey! It looks like you don't have any repositories. Why not %1 or %2.")
                    .arg(QStringLiteral("<a href=\"VLCloneRepositoryViewControllerCreateRepository\">%1</a>")
                             .arg(vl::localized("create one")),
                         QStringLiteral("<a href=\"%1\">%2</a>")
                             .arg(APIServer::dotComWebURL().resolved(QUrl(QStringLiteral("/explore"))).toString(),
                                  vl::localized("explore Vantrel")))));
        } else {
            label->setText(style.arg(vl::localized("Hey! Looks like you're not logged in to Vantrel or Vantrel "
                                                   "Enterprise. You can %1 now to clone repositories.")
                                         .arg(QStringLiteral("<a href=\"VLCloneRepositoryViewControllerLogIn\">%1</a>")
                                                  .arg(vl::localized("log in")))));
        }
    });
    // The first two links are plain names that select a callback, which may be unset. Of the rest,
    // only https links are handed to the desktop.
    QObject::connect(emptyMessage, &QLabel::linkActivated, emptyMessage, [this](const QString &link) {
        if (link == QStringLiteral("VLCloneRepositoryViewControllerCreateRepository")) {
            if (createRepository)
                createRepository();
        } else if (link == QStringLiteral("VLCloneRepositoryViewControllerLogIn")) {
            if (logIn)
                logIn();
        } else if (QUrl(link).scheme() == QStringLiteral("https")) {
            QDesktopServices::openUrl(QUrl(link));
        }
    });
}

void VLCloneRepositoryViewController::viewDidAppear(bool animated)
{
    VLViewController::viewDidAppear(animated);
    filter->setFocus(Qt::OtherFocusReason);
}

// The no-matches row has no section and gets no cell. The button starts from the row's actual
// expansion, so this works for rows in either state.
void VLCloneRepositoryViewController::makeHeaderCellView(const QModelIndex &section)
{
    const VLCloneHeaderViewModelPtr header = rows->sectionAtIndex(section);
    if (!header)
        return;
    auto *cell = new VLCloneHeaderCellView(header);
    cell->showHideButton()->setState(outline->isExpanded(section) ? 0 : 1);
    VLCloneShowHideButton *button = cell->showHideButton();
    // The cell is the connection's context, so the connection ends with it. toggleHeader() finds
    // the row through the button's parent, which must therefore be the cell itself.
    QObject::connect(button, &QAbstractButton::clicked, cell, [this, button] { toggleHeader(button); });
    // The outline takes ownership of the cell and deletes one set earlier for the same row.
    outline->setIndexWidget(section, cell);
}

void VLCloneRepositoryViewController::expandAllSections()
{
    for (int section = 0; section < rows->rowCount(); ++section)
        outline->expand(rows->index(section, 0));
}

void VLCloneRepositoryViewController::toggleHeader(VLCloneShowHideButton *sender)
{
    // The row whose header cell holds the button.
    QWidget *cell = sender ? sender->parentWidget() : nullptr;
    // The row is searched for at the time of the click, since one remembered from the cell's
    // creation could be wrong after sections came or went. If no row holds the cell, nothing
    // happens.
    QModelIndex section;
    for (int row = 0; cell && row < rows->rowCount() && !section.isValid(); ++row) {
        if (outline->indexWidget(rows->index(row, 0)) == cell)
            section = rows->index(row, 0);
    }
    if (!section.isValid())
        return;
    // The button is not touched here: the expanded and collapsed signals lead to
    // sectionDidExpandOrCollapse(), which sets its state.
    if (outline->isExpanded(section))
        outline->collapse(section);
    else
        outline->expand(section);
    outline->scrollTo(section);
}

void VLCloneRepositoryViewController::sectionDidExpandOrCollapse(const QModelIndex &section, bool expanded)
{
    // A notification can outlive its row; only a header cell that is still there takes the state.
    if (!section.isValid() || section.model() != rows)
        return;
    // The cast also yields null for a row without a widget, such as the no-matches row.
    if (auto *cell = qobject_cast<VLCloneHeaderCellView *>(outline->indexWidget(section)))
        cell->showHideButton()->setState(expanded ? 0 : 1);
}

// Carries the outline's selection to the model; no selection becomes null. Writing only a
// different item keeps the two directions from answering each other endlessly.
void VLCloneRepositoryViewController::updateSelectedItemUsingSelectedRow()
{
    const QModelIndexList selected = outline->selectionModel()->selectedIndexes();
    const VLCloneItemViewModelPtr item = selected.isEmpty() ? nullptr : rows->itemAtIndex(selected.first());
    if (item != model->selectedItem().get())
        model->setSelectedItem(item);
}

bool VLCloneRepositoryViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == filter && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            moveSelection(key == Qt::Key_Up ? -1 : 1);
            // The key is used up here, so the text field does not handle it as well. Other keys go
            // on as usual.
            return true;
        }
    }
    return VLViewController::eventFilter(watched, event);
}

void VLCloneRepositoryViewController::moveSelection(int step)
{
    // The repository rows in display order; section rows are skipped.
    QList<QModelIndex> order;
    for (int section = 0; section < rows->rowCount(); ++section) {
        const QModelIndex parent = rows->index(section, 0);
        for (int row = 0; row < rows->rowCount(parent); ++row)
            order.append(rows->index(row, 0, parent));
    }
    // Steps through one list across section borders: with sections of 2 and 3 rows, Down from
    // position 1 goes to 2, the first row of the second section. Moves stop at both ends without
    // wrapping.
    const QModelIndexList selected = outline->selectionModel()->selectedIndexes();
    const qsizetype at = selected.isEmpty() ? -1 : order.indexOf(selected.first());
    qsizetype next = at + step;
    // With nothing selected, Down starts at the first row, while Up gives -1 and is dropped by the
    // range check.
    if (at < 0)
        next = step > 0 ? 0 : -1;
    if (next < 0 || next >= order.size())
        return;
    // updatingSelection is not set here, so this change reaches the model like one made with the
    // mouse.
    outline->selectionModel()->select(order[next], QItemSelectionModel::ClearAndSelect);
    outline->scrollTo(order[next]);
}

void VLCloneRepositoryViewController::promptForDirectory()
{
    const VLCloneItemViewModelPtr item = model->selectedItem().get();
    QString start = vl_pathExpandingTilde(VLUserDefaults::sharedDefaults()->defaultLocalPath());
    // The remembered folder may be unset or have been removed since; the home folder then takes
    // its place.
    if (!QFileInfo(start).isDir())
        start = QDir::homePath();
    // The window given at construction may be gone, in which case the view's own window becomes
    // the parent. Without a selected item the panel gets an empty name.
    auto *panel = new VLCloneDestinationPanel(savePanelWindow ? savePanelWindow.data() : view()->window(),
                                              item ? item->saveName() : QString(), start);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // After cloneToURL() has completed the signal, later panels still open but are no longer
    // announced.
    if (!panelsEnded)
        panels.sendNext(panel);
    // The panel's answer still clones after the popover (and this controller) went away.
    const VLCloneRepositoryViewModelPtr keep = model;
    QPointer<VLCloneRepositoryViewController> self(this);
    // The handler holds the view model strongly, so the clone command can still run, and this
    // controller weakly, so self turns null once it is destroyed.
    QObject::connect(panel, &QFileDialog::fileSelected, panel, [keep, self](const QString &path) {
        if (self) {
            self->cloneToURL(QUrl::fromLocalFile(path));
            return;
        }
        // Repeats what cloneToURL() does, apart from ending the panel signal, which the destructor
        // has already seen to. A change to one belongs in the other.
        VLUserDefaults::sharedDefaults()->setDefaultLocalPath(QFileInfo(path).path());
        keep->cloneRepositoryCommand().execute(QUrl::fromLocalFile(path));
    });
    // Returns at once; the answer comes later through fileSelected, and closing the panel deletes
    // it.
    panel->open();
}

void VLCloneRepositoryViewController::cloneToURL(const QUrl &destination)
{
    // Remembers the folder around the destination, not the destination itself: /work/src/tool
    // stores /work/src, where the next panel starts.
    VLUserDefaults::sharedDefaults()->setDefaultLocalPath(QFileInfo(destination.toLocalFile()).path());
    if (!panelsEnded) {
        // Set before the signal completes, so whatever runs in response, the destructor included,
        // does not complete it again.
        panelsEnded = true;
        panels.sendCompleted();
    }
    model->cloneRepositoryCommand().execute(destination);
}
