/*
 * Builds the popover's widgets on first demand and hands the releases to a list controller that
 * fills the area below the header. The accessors for the container, the button and the title call
 * loadView() first, because those pointers are null until makeView() has run. viewDidLoad() then
 * puts the list controller into the container. A click on the button runs relaunch(), which calls
 * the opener given to setReleasePageOpener().
 */
#include "VLUpdatePopoverViewController.h"

#include "Localized.h"
#include "Log.h"
#include "VLUpdateListViewController.h"
#include "VLUpdatePopoverHeaderView.h"
#include "Views/VLContainerView.h"
#include "Views/VLControlledView.h"
#include "Views/VLLabel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

// The list controller is built from the member, since the parameter has been moved from by then.
// This relies on releases being declared before listController in the class.
VLUpdatePopoverViewController::VLUpdatePopoverViewController(QList<VLUpdatePtr> updates, QObject *parent)
    : VLViewController(parent), releases(std::move(updates)),
      listController(std::make_shared<VLUpdateListViewController>(releases))
{}

VLUpdatePopoverViewController::~VLUpdatePopoverViewController() = default;

VLContainerView *VLUpdatePopoverViewController::containerView()
{
    loadView();
    return container;
}

QPushButton *VLUpdatePopoverViewController::releasePageButton()
{
    loadView();
    return button;
}

VLLabel *VLUpdatePopoverViewController::titleLabel()
{
    loadView();
    return title;
}

QWidget *VLUpdatePopoverViewController::makeView()
{
    auto *view = new VLControlledView;
    view->setViewController(this);
    view->resize(preferredWidth, preferredHeight);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new VLUpdatePopoverHeaderView;
    header->setObjectName(QStringLiteral("updatePopoverHeaderView"));
    header->setFixedHeight(48);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(14, 0, 12, 2);
    title = new VLLabel;
    title->setObjectName(QStringLiteral("titleLabel"));
    // A version is shown literally, even if it contains characters that look like markup.
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setLabelFont(titleFont);
    // value(0) gives a null pointer for an empty list, where first() would be undefined. The title
    // and the button's enabled state both follow from it.
    const VLUpdatePtr newest = releases.value(0);
    title->setText(newest ? vl::localized("Vantrel %1 is available").arg(newest->version())
                          : vl::localized("No update is available"));
    button = new QPushButton(vl::localized("Open Release Page"));
    button->setObjectName(QStringLiteral("releasePageButton"));
    button->setEnabled(newest != nullptr);
    headerLayout->addWidget(title, 1);
    headerLayout->addWidget(button);

    container = new VLContainerView;
    container->setObjectName(QStringLiteral("containerView"));
    layout->addWidget(header);
    layout->addWidget(container, 1);
    connect(button, &QPushButton::clicked, this, &VLUpdatePopoverViewController::relaunch);
    return view;
}

void VLUpdatePopoverViewController::viewDidLoad()
{
    container->setViewController(listController);
}

void VLUpdatePopoverViewController::relaunch()
{
    // Calling an empty std::function would throw, so a popover without an opener logs and returns.
    if (!openReleasePage) {
        VL_LOG(QStringLiteral("No way to open the release page here"));
        return;
    }
    openReleasePage().subscribe({}, [](const Error &error) {
        VL_LOG(QStringLiteral("Error opening the release page: %1").arg(error.localizedDescription()));
    });
}
