#include "VLPreferencesWindowController.h"

#include "Localized.h"
#include "Views/VLPreferencesPane.h"
#include "Views/VLViewController.h"

#include <QAction>
#include <QActionGroup>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QStackedWidget>
#include <QToolBar>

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
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    bar = window->addToolBar(vl::localized("Preferences"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(QSize(32, 32));
    bar->toggleViewAction()->setEnabled(false);
    window->setContextMenuPolicy(Qt::NoContextMenu);
    items = new QActionGroup(window);
    items->setExclusive(true);
    stack = new QStackedWidget(window);
    window->setCentralWidget(stack);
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
    connect(item, &QAction::triggered, this, [this, index] { selectPaneAtIndex(index); });
    stack->addWidget(pane->view());
    if (selected < 0)
        selectPaneAtIndex(index);
    else
        fitSelectedPane();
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
    stack->setCurrentWidget(next->view());
    selected = index;
    items->actions().at(index)->setChecked(true);
    window()->setWindowTitle(dynamic_cast<VLPreferencesPane *>(next)->toolbarItemLabel());
    if (previous)
        previous->viewDidDisappear(false);
    next->viewDidAppear(false);
    fitSelectedPane();
}

void VLPreferencesWindowController::fitSelectedPane()
{
    // The panes not shown count for no height, so the window is as tall as the shown one.
    for (int page = 0; page < stack->count(); ++page) {
        QWidget *widget = stack->widget(page);
        widget->setSizePolicy(widget->sizePolicy().horizontalPolicy(),
                              page == selected ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
    // The window's layout would otherwise size it by what it remembers of the panes until the
    // layout requests those changes post have been handled.
    stack->updateGeometry();
    if (QLayout *layout = window()->layout()) {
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
        QRect frame = shown->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        shown->move(frame.topLeft());
    }
    shown->show();
    shown->raise();
    shown->activateWindow();
}
