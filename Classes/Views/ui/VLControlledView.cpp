#include "VLControlledView.h"

#include "VLViewController.h"

#include <QEvent>

VLControlledView::VLControlledView(QWidget *parent) : QWidget(parent)
{}

VLViewController *VLControlledView::viewController() const
{
    return controller;
}

void VLControlledView::setViewController(VLViewController *viewController)
{
    controller = viewController;
}

QString VLControlledView::responderDescription() const
{
    return QString::fromLatin1(metaObject()->className());
}

void VLControlledView::viewDidMoveToWindow()
{
    if (controller)
        controller->viewDidMoveToWindow();
}

QWidget *VLControlledView::currentWindow() const
{
    // A view without parent is a window only once it is shown as one.
    QWidget *top = window();
    return (top == this && !isVisible()) ? nullptr : top;
}

bool VLControlledView::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // Qt announces no window change to the descendants of a re-parented widget, but they are shown
    // (again) in the new window: both events are the moments to look.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
        QWidget *now = currentWindow();
        if (now != knownWindow) {
            knownWindow = now;
            viewDidMoveToWindow();
        }
    }
    return handled;
}
