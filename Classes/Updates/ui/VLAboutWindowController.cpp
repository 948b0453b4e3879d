/*
 * Builds the About window and keeps its labels and spinner in step with the view model.
 * makeWindow() creates the widgets and windowDidLoad() binds them to the model's properties. The
 * accessors and showWindow() therefore go through window() first, and a showing ends by telling
 * the model about it.
 */
#include "VLAboutWindowController.h"

#include "Bindings.h"
#include "Localized.h"
#include "Style/VLFontExtensions.h"
#include "Views/VLLabel.h"
#include "Views/VLTentraActivityIndicatorView.h"
#include "Views/VLViewExtensions.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

void vl_centerWindow(QWidget *window)
{
    // Falls back to the primary screen. With no screen at all the window stays where it is.
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame geometry covers title bar and borders, and move() places the frame's corner, so
    // the two fit together. A 440 by 200 frame in a 1440 by 900 area at the origin moves to 500,
    // 350.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

VLAboutWindowController::VLAboutWindowController(std::shared_ptr<VLAboutViewModel> viewModel, QObject *parent)
    : VLWindowController(parent), model(std::move(viewModel))
{
    VL_ASSERT(model != nullptr);
}

VLAboutWindowController::~VLAboutWindowController() = default;

VLLabel *VLAboutWindowController::versionLabel()
{
    // The label pointer is null until makeWindow() has run, which window() brings about.
    window();
    return version;
}

VLLabel *VLAboutWindowController::updateStatusLabel()
{
    window();
    return status;
}

VLTentraActivityIndicatorView *VLAboutWindowController::spinnerView()
{
    window();
    return spinner;
}

QWidget *VLAboutWindowController::makeWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("VLAboutWindow"));
    window->setWindowTitle(vl::localized("About Vantrel"));
    window->setFixedSize(440, 200);
    vl_closeWindowFromKeyboard(window);

    auto *name = new VLLabel(QStringLiteral("Vantrel"), window);
    QFont nameFont = vl_placeholderPrimaryLabelFont();
    nameFont.setBold(true);
    name->setLabelFont(nameFont);
    name->setTextAlignment(Qt::AlignCenter);
    version = new VLLabel(window);
    version->setObjectName(QStringLiteral("versionLabel"));
    version->setTextAlignment(Qt::AlignCenter);
    version->setAccessibleName(vl::localized("Version"));
    status = new VLLabel(window);
    status->setObjectName(QStringLiteral("updateStatusLabel"));
    status->setTextAlignment(Qt::AlignCenter);
    status->setWordWrap(true);
    status->setAccessibleName(vl::localized("Update status"));
    // The scheduler is handed over here, so setSpinnerScheduler() has to be called before the
    // window is first built.
    spinner = new VLTentraActivityIndicatorView(1, window, spinnerScheduler);
    spinner->setObjectName(QStringLiteral("spinnerView"));

    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    // The label takes the row's width so that a status wraps only when it must.
    statusRow->addWidget(spinner, 0, Qt::AlignVCenter);
    statusRow->addWidget(status, 1, Qt::AlignVCenter);

    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(24, 24, 24, 24);
    // This stretch and the equal one at the end share the spare height, which keeps the texts
    // vertically centred in the fixed-size window.
    layout->addStretch(1);
    layout->addWidget(name);
    layout->addSpacing(4);
    layout->addWidget(version);
    layout->addSpacing(16);
    layout->addLayout(statusRow);
    layout->addStretch(1);
    return window;
}

void VLAboutWindowController::windowDidLoad()
{
    spinner->startAnimating();
    rx::bind(model->versionText(), version, &VLLabel::setText);
    rx::bind(model->statusText(), status, &VLLabel::setText);
    // Hiding also stops the animation, so that an unseen spinner does not keep ticking on its
    // scheduler.
    rx::bind(model->spinnerHidden(), spinner, [](VLTentraActivityIndicatorView *view, bool hidden) {
        view->setHidden(hidden);
        if (hidden)
            view->stopAnimating();
        else
            view->startAnimating();
    });
}

void VLAboutWindowController::showWindow()
{
    // Building the window first means the labels are bound before windowWasShown() starts anything
    // that changes their texts.
    QWidget *shown = window();
    vl_centerWindow(shown);
    shown->show();
    shown->raise();
    shown->activateWindow();
    // Runs on every call, also when the window is already open, so calling again raises it and
    // notifies the model once more.
    model->windowWasShown();
}
