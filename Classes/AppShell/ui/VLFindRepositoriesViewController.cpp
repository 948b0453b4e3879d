/*
 * Lists the repositories a folder scan finds, one row with a check box each, and hands every tick
 * to the view model. The model's row list reaches showRows, which makes an item for each new row
 * and sets the controller as its delegate. A click goes from the item through the delegate calls
 * to setRowIncluded, and the row model's included value comes back to set the box. viewDidLoad
 * relies on the widgets made in makeView, because its subscriptions write to them. The scan is
 * stopped when the view leaves and again in the destructor.
 */
#include "VLFindRepositoriesViewController.h"

#include "Extensions/VLSignalExtensions.h"
#include "GitEngine/VLFileLocation.h"
#include "ListView/TQObjectListView.h"
#include "Localized.h"
#include "Style/VLColorCatalog.h"
#include "Style/VLShadow.h"
#include "Views/VLErrorPresentation.h"
#include "Views/VLLabel.h"
#include "Views/VLStyledView.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int rightMargin = 10;
constexpr int leftInset = 44;

// Shortens a path for display only. With the home folder /home/me, "/home/me/src" becomes "~/src",
// while "/home/menu" stays whole because the comparison includes the slash after the home folder.
// An empty path comes back empty.
QString abbreviatedPath(const QString &path)
{
    const QString home = QDir::homePath();
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

}  // namespace

// ---- The row

VLDiscoveredRepoViewItem::VLDiscoveredRepoViewItem(VLDiscoveredRepoViewModelPtr row, QWidget *parent)
    : TQObjectListViewItem(parent), rowModel(std::move(row))
{
    // The row model is dereferenced below and in repository() without another check.
    VL_ASSERT(rowModel != nullptr);
    setObjectName(QStringLiteral("VLDiscoveredRepoViewItem"));
    // The child widgets do not exist yet. Qt holds back the resize event of a hidden widget until
    // it is shown, so update() does not run here with null pointers.
    resize(400, rowHeight);
    setIgnoresListViewPadding(true);

    background = new VLStyledView(this);
    background->setGradient({{0.0, vl_discoveredRepoGradientStartColor()}, {1.0, vl_discoveredRepoGradientEndColor()}});
    background->setBottomEdgeColor(vl_discoveredRepoBottomEdgeColor());
    background->setBottomHighlightColor(vl_discoveredRepoBottomHighlightColor());
    // Background, name and path let mouse events through to the row, which leaves the check box as
    // the one child that takes clicks itself.
    background->setAttribute(Qt::WA_TransparentForMouseEvents);

    checkBox = new QCheckBox(this);
    checkBox->setCheckState(Qt::Unchecked);
    checkBox->setFocusPolicy(Qt::StrongFocus);
    name = new QLabel(this);
    // Plain text, so a name with angle brackets in it is shown as written and not read as markup.
    name->setTextFormat(Qt::PlainText);
    QFont nameFont = name->font();
    nameFont.setBold(true);
    name->setFont(nameFont);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    path = new VLLabel(this);
    path->setTextColor(vl_welcomeStepTextColor());
    path->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The check box's own clicks; a click elsewhere on the row comes through the list.
    connect(checkBox, &QCheckBox::clicked, this, [this] { toggleCheckbox(); });
    // Follows the row model when it changes elsewhere. Setting the state from code does not emit
    // clicked, so this cannot come back through toggleCheckbox and start a loop.
    rowModel->included().values().takeUntil(this).subscribeNext([box = QPointer<QCheckBox>(checkBox)](const bool &on) {
        if (box && (box->checkState() == Qt::Checked) != on)
            box->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    });

    const VLRepositoryPtr repository = rowModel->repository();
    const QPointer<VLDiscoveredRepoViewItem> guarded = this;
    // Name and folder are combined so that one delivery sets both labels, with the name at index 0
    // and the folder at 1. A repository without a location gives an empty path. Delivery is on the
    // main thread because Qt widgets may be touched only there.
    vl_ensureDeliveryOnMainThread(
        rx::combineLatest(std::vector<rx::Signal<QString>>{
            repository->localNameValues(), repository->fileLocationValues().map([](const VLFileLocationPtr &location) {
                return location ? location->fileReferenceURL().toLocalFile() : QString();
            })}))
        .takeUntil(this)
        .subscribeNext([guarded](const std::vector<QString> &values) {
            if (!guarded)
                return;
            guarded->name->setText(values.at(0));
            guarded->path->setText(abbreviatedPath(values.at(1)));
            // This is the row's own update(), which lays the labels out again for the new texts; a
            // plain repaint would leave them at their old sizes.
            guarded->update();
        });
    // The box carries no text, so a screen reader needs the repository's name from here.
    checkBox->setAccessibleName(vl::localized("Track %1").arg(repository->localName()));
}

// Reads the box after it has changed: Qt has already flipped it when clicked arrives, and
// listViewMouseUpOnView flips it before calling. The box itself is not altered here.
void VLDiscoveredRepoViewItem::toggleCheckbox()
{
    if (!itemDelegate)
        return;
    if (checkBox->checkState() == Qt::Checked)
        itemDelegate->discoveredRepoItemStartTrackingRepo(this, repository());
    else
        itemDelegate->discoveredRepoItemStopTrackingRepo(this, repository());
}

// Hides QWidget::update() and does layout instead. It runs after each change of text and each
// resize, since the path's width depends on both.
void VLDiscoveredRepoViewItem::update()
{
    background->setGeometry(rect());
    const QSize box = checkBox->sizeHint();
    checkBox->setGeometry(16, (height() - box.height()) / 2, box.width(), box.height());
    const QSize nameSize = name->sizeHint();
    name->setGeometry(leftInset, 8, nameSize.width(), nameSize.height());
    const QSize pathSize = path->sizeHint();
    // In a row 400 wide the path has 400 - 44 - 10 = 346 pixels. A path of 300 keeps its width;
    // one of 360 would leave -4 pixels at the right, less than the margin, and is cut to 346. Rows
    // narrower than 54 give a negative width, which is raised to 0 below.
    int pathWidth = pathSize.width();
    if (width() - (leftInset + pathWidth) < rightMargin)
        pathWidth = width() - leftInset - rightMargin;
    path->setGeometry(leftInset, 8 + nameSize.height() + 2, std::max(0, pathWidth), pathSize.height());
    background->QWidget::update();
}

void VLDiscoveredRepoViewItem::resizeEvent(QResizeEvent *event)
{
    TQObjectListViewItem::resizeEvent(event);
    update();
}

// ---- The list

VLFindRepositoriesViewController *VLFindRepositoriesViewController::viewController()
{
    // The controller is made without a parent, so the caller takes ownership.
    return new VLFindRepositoriesViewController(VLFindRepositoriesViewModel::create());
}

VLFindRepositoriesViewController::VLFindRepositoriesViewController(VLFindRepositoriesViewModelPtr viewModel,
                                                                   QObject *parent)
    : VLViewController(viewModel, parent)
{}

// The list is told to forget this controller before it goes, as it was given a plain pointer to
// it. The list is null when the view was never made or is already destroyed. Disposing of lifetime
// ends the subscriptions made in viewDidLoad.
VLFindRepositoriesViewController::~VLFindRepositoriesViewController()
{
    if (list)
        list->setDelegate(nullptr);
    if (const auto model = findViewModel())
        model->stopScanning();
    lifetime.dispose();
}

QString VLFindRepositoriesViewController::title() const
{
    return vl::localized("Find Repositories");
}

void VLFindRepositoriesViewController::scanURLForRepositories(const QUrl &folderURL)
{
    findViewModel()->scanURLForRepositories(folderURL);
}

QWidget *VLFindRepositoriesViewController::makeView()
{
    auto *view = VLViewController::makeView();
    view->setObjectName(QStringLiteral("VLFindRepositoriesView"));
    // title() is virtual, so a subclass gets its own heading without building the view anew.
    heading = new QLabel(title(), view);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);
    auto *text = new QLabel(
        vl::localized("Tick the repositories you want to see in Vantrel. You can add others later from the File menu."),
        view);
    text->setWordWrap(true);

    scrollArea = new QScrollArea(view);
    scrollArea->setFrameShape(QFrame::StyledPanel);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list takes the width of the visible area. With the horizontal scroll bar off, long paths
    // are therefore shortened by the rows and not scrolled to.
    scrollArea->setWidgetResizable(true);
    list = new TQObjectListView;
    list->setObjectName(QStringLiteral("discoveredRepositories"));
    list->setBackgroundColor(Qt::white);
    list->setDelegate(this);
    // The scroll area takes ownership of the list, which was made without a parent.
    scrollArea->setWidget(list);

    // Until a row is there the white box says in words what the scan is doing or found.
    emptyView = new QFrame(view);
    emptyView->setObjectName(QStringLiteral("emptyListView"));
    emptyView->setFrameShape(QFrame::StyledPanel);
    emptyView->setAutoFillBackground(true);
    QPalette white = emptyView->palette();
    white.setColor(QPalette::Window, Qt::white);
    emptyView->setPalette(white);
    emptyLabel = new QLabel(emptyView);
    emptyLabel->setObjectName(QStringLiteral("emptyListLabel"));
    emptyLabel->setTextFormat(Qt::PlainText);
    emptyLabel->setWordWrap(true);
    emptyLabel->setAlignment(Qt::AlignCenter);
    QPalette grey = emptyLabel->palette();
    grey.setColor(QPalette::WindowText, vl_welcomeStepTextColor().toQColor());
    emptyLabel->setPalette(grey);
    auto *emptyLayout = new QVBoxLayout(emptyView);
    emptyLayout->setContentsMargins(24, 24, 24, 24);
    emptyLayout->addWidget(emptyLabel);
    listStack = new QStackedWidget(view);
    // The first page added is the current one, so the list shows until a text arrives for the
    // other page.
    listStack->addWidget(scrollArea);
    listStack->addWidget(emptyView);

    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(8);
    layout->addWidget(heading);
    layout->addWidget(text);
    layout->addWidget(listStack, 1);
    return view;
}

void VLFindRepositoriesViewController::viewDidLoad()
{
    const auto model = findViewModel();
    const QPointer<VLFindRepositoriesViewController> guarded = this;
    lifetime.add(model->rows().values().subscribeNext([guarded](const QList<VLDiscoveredRepoViewModelPtr> &rows) {
        if (guarded)
            guarded->showRows(rows);
    }));
    // The text alone picks the page, not the number of rows: an empty text brings up the list, any
    // other text the white box.
    lifetime.add(model->emptyListText().values().subscribeNext([guarded](const QString &text) {
        if (!guarded)
            return;
        guarded->emptyLabel->setText(text);
        guarded->listStack->setCurrentWidget(text.isEmpty() ? static_cast<QWidget *>(guarded->scrollArea)
                                                            : guarded->emptyView.data());
    }));
    lifetime.add(model->trackingErrors().subscribeNext([guarded](const Error &error) {
        // Without a loaded view there is no window to show the error in, and it is dropped.
        if (guarded && guarded->hasViewLoaded())
            vl_presentError(guarded->view(), error);
    }));
}

// Takes the whole list each time but adds only its tail: with 3 rows shown and 5 arriving, indexes
// 3 and 4 become items. This holds as long as the model appends and keeps the order of earlier
// rows. A list that is no longer than what is shown changes nothing.
void VLFindRepositoriesViewController::showRows(const QList<VLDiscoveredRepoViewModelPtr> &rows)
{
    if (rows.size() <= shownRows)
        return;
    for (qsizetype index = shownRows; index < rows.size(); ++index) {
        auto *item = new VLDiscoveredRepoViewItem(rows.at(index));
        // The row model's address serves as the item's object. The item holds a shared pointer to
        // the same model, so the address stays valid as long as the item does.
        item->setObject(QVariant::fromValue(quintptr(rows.at(index).get())));
        item->setDelegate(this);
        // The current section count is the index after the last section, so each item becomes the
        // header of a new section at the end.
        list->addListViewItemForHeaderForSection(item, list->numberOfSections());
    }
    shownRows = int(rows.size());
    list->reloadDataAnimated(isVisible());
}

// Gives the rows in section order, which is the order they were added in. Before the view is made
// the result is empty.
QList<VLDiscoveredRepoViewItem *> VLFindRepositoriesViewController::items() const
{
    QList<VLDiscoveredRepoViewItem *> found;
    if (!list)
        return found;
    for (size_t section = 0; section < list->numberOfSections(); ++section) {
        if (auto *item = qobject_cast<VLDiscoveredRepoViewItem *>(list->headerForSection(section)))
            found << item;
    }
    return found;
}

void VLFindRepositoriesViewController::viewWillDisappear(bool animated)
{
    VLViewController::viewWillDisappear(animated);
    findViewModel()->stopScanning();
}

void VLFindRepositoriesViewController::viewDidDisappear(bool animated)
{
    VLViewController::viewDidDisappear(animated);
    // Stops the scan again in case it was started after viewWillDisappear. stopScanning is thus
    // called more than once for the same scan.
    findViewModel()->stopScanning();
}

// Makes the whole row act as the check box. setCheckState does not emit clicked, so toggleCheckbox
// has to be called by hand, and only after the flip, because it reads the new state.
void VLFindRepositoriesViewController::listViewMouseUpOnView(TQListView *, TQListViewItem *view, QMouseEvent *)
{
    auto *item = qobject_cast<VLDiscoveredRepoViewItem *>(view);
    if (!item)
        return;
    QCheckBox *box = item->includedCheckBox();
    box->setCheckState(box->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    item->toggleCheckbox();
}

void VLFindRepositoriesViewController::discoveredRepoItemStartTrackingRepo(VLDiscoveredRepoViewItem *item,
                                                                           const VLRepositoryPtr &)
{
    // The model is told about the row, not the repository, so the second argument is not needed.
    findViewModel()->setRowIncluded(item->row(), true);
}

void VLFindRepositoriesViewController::discoveredRepoItemStopTrackingRepo(VLDiscoveredRepoViewItem *item,
                                                                          const VLRepositoryPtr &)
{
    findViewModel()->setRowIncluded(item->row(), false);
}

VLFindYourReposViewController *VLFindYourReposViewController::viewController()
{
    // Each call makes a view model of its own, so this step shares no scan or rows with another
    // controller.
    return new VLFindYourReposViewController(VLFindRepositoriesViewModel::create());
}

QString VLFindYourReposViewController::title() const
{
    return vl::localized("Find local repositories");
}
