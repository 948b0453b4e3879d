/*
 * Exchanges the embedded view through a layout without margins, wrapping each removal and
 * insertion in the controller's will and did calls.
 */
#include "VLContainerView.h"

#include "VLViewController.h"

#include <QVBoxLayout>

VLContainerView::VLContainerView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

VLContainerView::~VLContainerView()
{
    // The embedded view goes with this widget; the controller stays alive while others hold it.
    if (controller && controller->hasViewLoaded() && controller->view()->parentWidget() == this)
        controller->view()->setParent(nullptr);
}

void VLContainerView::setViewController(std::shared_ptr<VLViewController> viewController)
{
    // The local copy keeps the old controller alive until its last call.
    if (auto old = controller) {
        old->viewWillDisappear(false);
        // Asking first avoids calling view() on a controller that has none loaded yet.
        if (old->hasViewLoaded()) {
            layout()->removeWidget(old->view());
            old->view()->setParent(nullptr);
        }
        old->viewDidDisappear(false);
    }
    controller = std::move(viewController);
    if (!controller)
        return;
    controller->viewWillAppear(false);
    QWidget *embedded = controller->view();
    // Gives the view its full size before it is shown, ahead of the layout's own pass.
    embedded->setGeometry(rect());
    layout()->addWidget(embedded);
    embedded->show();
    controller->viewDidAppear(false);
}
