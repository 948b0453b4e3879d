/*
 * Keeps one toolbar action per pane and swaps the selected pane's view into the window's only
 * layout. addPane loads the window, registers the pane and selects the first one added; a toolbar
 * click then goes through selectPaneAtIndex, which puts the will and did calls around the swap and
 * ends in fitSelectedPane. A pane's position in paneControllers is also its action's position in
 * the group, so both must grow together.
 */
#include "VLPreferencesWindowController.h"

#include "Localized.h"
#include "Views/VLPreferencesPane.h"
#include "Views/VLViewController.h"
#include "Views/VLViewExtensions.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>

VLPreferencesWindowController::VLPreferencesWindowController(QObject *parent) : VLWindowController(parent)
{}

VLPreferencesWindowController::~VLPreferencesWindowController()
{
    // The panes' views belong to the window, which goes with the base.
    qDeleteAll(paneControllers);
}

QWidget *VLPreferencesWindowController::makeWindow()
{
    auto *window = new QMainWindow(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("VLPreferencesWindow"));
    window->setWindowTitle(vl::localized("Preferences"));
    // The bar, paneArea and items members point into this window, so a close must not destroy it.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    bar = window->addToolBar(vl::localized("Preferences"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(32, 32));
    // The main window's context menu and this action could both hide the toolbar, which is the
    // only way for the user to change panes, so both are switched off.
    bar->toggleViewAction()->setEnabled(false);
    window->setContextMenuPolicy(Qt::NoContextMenu);
    items = new QActionGroup(window);
    items->setExclusive(true);
    // Only the shown pane is in the layout, so the window takes its size alone (a stacked widget
    // would also count the hidden panes' heights for the width).
    paneArea = new QWidget(window);
    auto *layout = new QVBoxLayout(paneArea);
    layout->setContentsMargins(0, 0, 0, 0);
    window->setCentralWidget(paneArea);
    // As in the desktop's other preference windows.
    vl_closeWindowFromKeyboard(window);
    return window;
}

void VLPreferencesWindowController::addPane(VLViewController *pane)
{
    auto *description = dynamic_cast<VLPreferencesPane *>(pane);
    VL_ASSERT(description != nullptr);
    loadWindow();
    const int index = int(paneControllers.size());
    paneControllers << pane;
    QAction *item = bar->addAction(description->toolbarItemImage(), description->toolbarItemLabel());
    item->setObjectName(description->identifier());
    item->setCheckable(true);
    items->addAction(item);
    // The captured index stays right because panes are only appended: the third pane gets 2 and
    // keeps it. The signal is triggered, not toggled, so setChecked() in selectPaneAtIndex does
    // not call back here.
    connect(item, &QAction::triggered, this, [this, index] { selectPaneAtIndex(index); });
    pane->view()->setParent(paneArea);
    pane->view()->hide();
    if (selected < 0)
        selectPaneAtIndex(index);
}

void VLPreferencesWindowController::selectPaneAtIndex(int index)
{
    VL_ASSERT(index >= 0 && index < paneControllers.size());
    if (index == selected)
        return;
    VLViewController *previous = selected >= 0 ? paneControllers.at(selected) : nullptr;
    VLViewController *next = paneControllers.at(index);
    if (previous)
        previous->viewWillDisappear(false);
    next->viewWillAppear(false);
    if (previous) {
        // Leaving the layout does not hide a view: it stays a child of paneArea and would remain
        // on screen without hide().
        paneArea->layout()->removeWidget(previous->view());
        previous->view()->hide();
    }
    paneArea->layout()->addWidget(next->view());
    next->view()->show();
    selected = index;
    // The group is exclusive, so this also unchecks the previous pane's action.
    items->actions().at(index)->setChecked(true);
    window()->setWindowTitle(dynamic_cast<VLPreferencesPane *>(next)->toolbarItemLabel());
    if (previous)
        previous->viewDidDisappear(false);
    next->viewDidAppear(false);
    fitSelectedPane();
}

void VLPreferencesWindowController::fitSelectedPane()
{
    // The window's layout would otherwise size it by what it remembers of the pane before until
    // the layout requests of the exchange have been handled.
    paneArea->updateGeometry();
    if (QLayout *layout = window()->layout()) {
        // Drops the cached size hints and lays out at once, so that adjustSize() reads the new
        // pane's hint.
        layout->invalidate();
        layout->activate();
    }
    window()->adjustSize();
}

void VLPreferencesWindowController::showWindow()
{
    QWidget *shown = window();
    shown->adjustSize();
    if (QScreen *screen = shown->screen() ? shown->screen() : QGuiApplication::primaryScreen()) {
        // Centres the frame, not just the content. With 1920x1080 available and a frame of
        // 600x400, the top left lands at (660, 340).
        QRect frame = shown->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        shown->move(frame.topLeft());
    }
    shown->show();
    shown->raise();
    shown->activateWindow();
}
