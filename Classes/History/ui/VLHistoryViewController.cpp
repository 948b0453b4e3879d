/*
 * Builds the history tab's view and passes its appearance calls on to the commit list. The list's
 * controller is made in the constructor, but the widgets wait until the view loads: makeView()
 * creates the container, and viewDidLoad() then puts the list's controller into it. The appearance
 * overrides run the base class first and then forward to the controller the container holds.
 */
#include "VLHistoryViewController.h"

#include "History/VLCommitListViewController.h"
#include "Views/VLContainerView.h"
#include "Views/VLControlledView.h"

#include <QVBoxLayout>

VLHistoryViewController::VLHistoryViewController(const VLHistoryViewModelPtr &viewModel, QObject *parent)
    : VLViewController(viewModel, parent),
      commitList(std::make_shared<VLCommitListViewController>(viewModel->commitListViewModel()))
{
    setObjectName(QStringLiteral("History"));
    commitList->setParentViewController(this);
}

VLHistoryViewController::~VLHistoryViewController() = default;

VLContainerView *VLHistoryViewController::containerView()
{
    // The container is null until makeView() has run, so the view is loaded before the pointer is
    // returned.
    loadView();
    return container;
}

QWidget *VLHistoryViewController::makeView()
{
    auto *root = new VLControlledView;
    root->setViewController(this);
    root->setObjectName(QStringLiteral("VLHistoryView"));
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    container = new VLContainerView;
    container->setObjectName(QStringLiteral("containerView"));
    // Adding it to the layout makes the container a child of the root, which then deletes it; the
    // member is only a plain pointer to it.
    layout->addWidget(container);
    return root;
}

void VLHistoryViewController::viewDidLoad()
{
    container->setViewController(commitList);
}

void VLHistoryViewController::focusCommitList()
{
    commitList->becomeFirstResponder();
}

void VLHistoryViewController::viewWillAppear(bool animated)
{
    VLViewController::viewWillAppear(animated);
    // Before the view is loaded, or with nothing in the container, only the base class's part
    // runs.
    if (container && container->viewController())
        container->viewController()->viewWillAppear(animated);
}

void VLHistoryViewController::viewDidAppear(bool animated)
{
    VLViewController::viewDidAppear(animated);
    if (container && container->viewController())
        container->viewController()->viewDidAppear(animated);
}

void VLHistoryViewController::viewWillDisappear(bool animated)
{
    VLViewController::viewWillDisappear(animated);
    if (container && container->viewController())
        container->viewController()->viewWillDisappear(animated);
}

void VLHistoryViewController::viewDidDisappear(bool animated)
{
    VLViewController::viewDidDisappear(animated);
    if (container && container->viewController())
        container->viewController()->viewDidDisappear(animated);
}
