/*
 * Hosts the git set-up view controller inside a preferences pane and passes the pane's appearance
 * events on to it. Building the view only makes an empty container; the child is created and
 * placed there once the view has loaded. Each later appearance makes the child read its
 * configuration again.
 */
#include "VLAdvancedPreferencesViewController.h"

#include "AppShell/VLGitSetupViewController.h"
#include "Localized.h"
#include "QRVImageAdditions.h"
#include "SavedState/VLUserDefaults.h"

#include <QVBoxLayout>

// A missing maker or missing defaults are replaced here by the standard ones, so later code can
// use both members without checking them.
VLAdvancedPreferencesViewController::VLAdvancedPreferencesViewController(
    std::function<VLGitSetupViewController *()> makeSetupViewController, std::shared_ptr<VLUserDefaults> userDefaults,
    QObject *parent)
    : VLViewController(parent), makeSetup(makeSetupViewController ? std::move(makeSetupViewController)
                                                                  : &VLGitSetupViewController::viewController),
      preferences(userDefaults ? std::move(userDefaults) : VLUserDefaults::sharedDefaults())
{}

// The pane deletes the child itself. The guarded pointer is null when the view never loaded or the
// child is already gone, and deleting null does nothing.
VLAdvancedPreferencesViewController::~VLAdvancedPreferencesViewController()
{
    delete setup;
}

QString VLAdvancedPreferencesViewController::toolbarItemLabel() const
{
    return vl::localized("Advanced");
}

QIcon VLAdvancedPreferencesViewController::toolbarItemImage() const
{
    return qrv_preferencesAdvancedIcon();
}

QWidget *VLAdvancedPreferencesViewController::makeView()
{
    auto *view = VLViewController::makeView();
    view->setObjectName(QStringLiteral("AdvancedPreferences"));
    container = new QWidget(view);
    container->setObjectName(QStringLiteral("gitSetupContainerView"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container);
    return view;
}

// Needs the container from makeView, and sets the child's parent controller before asking for its
// view.
void VLAdvancedPreferencesViewController::viewDidLoad()
{
    setup = makeSetup();
    VL_ASSERT(setup != nullptr);
    setup->setParentViewController(this);
    auto *fill = new QVBoxLayout(container);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(setup->view());
    container->setMinimumWidth(520);
    // Applies the layout now instead of waiting for the event loop.
    fill->activate();
}

void VLAdvancedPreferencesViewController::viewWillAppear(bool animated)
{
    // The child exists only after viewDidLoad, so the view is loaded before the child is used
    // below.
    loadView();
    VLViewController::viewWillAppear(animated);
    setup->viewWillAppear(animated);
    // Read afresh each time; refused while the read of the view's loading still runs.
    setup->setupViewModel()->reloadConfiguration().execute();
}

void VLAdvancedPreferencesViewController::viewDidAppear(bool animated)
{
    VLViewController::viewDidAppear(animated);
    // Unlike viewWillAppear, this does not load the view, so the child may still be null here.
    if (setup)
        setup->viewDidAppear(animated);
}

void VLAdvancedPreferencesViewController::viewWillDisappear(bool animated)
{
    VLViewController::viewWillDisappear(animated);
    if (setup)
        setup->viewWillDisappear(animated);
}

void VLAdvancedPreferencesViewController::viewDidDisappear(bool animated)
{
    VLViewController::viewDidDisappear(animated);
    if (setup)
        setup->viewDidDisappear(animated);
}
