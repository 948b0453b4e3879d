/*
 * Shows a fixed greeting whose button stores the completed set-up and closes the window. The
 * button and the window's own close control meet in the same close event, which eventFilter turns
 * into one windowDidClose. The button writes the preference before closing, so whoever receives
 * the signal can already read it.
 */
#include "VLWelcomePlaceholderWindowController.h"

#include "Style/VLFontExtensions.h"
#include "SavedState/VLUserDefaults.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

VLWelcomePlaceholderWindowController::VLWelcomePlaceholderWindowController(std::shared_ptr<VLUserDefaults> preferences,
                                                                           QObject *parent)
    : VLWindowController(parent), preferences(std::move(preferences))
{}

QWidget *VLWelcomePlaceholderWindowController::makeWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle(tr("Welcome to Vantrel"));
    window->setFixedSize(520, 320);
    window->setAccessibleName(tr("Welcome"));

    auto *title = new QLabel(tr("Welcome to Vantrel"), window);
    QFont titleFont = vl_placeholderPrimaryLabelFont();
    // A font is sized either in pixels or in points, and the unused one reads as -1, so the one in
    // use is scaled. Pixels are cut to whole numbers: 13 becomes 18.
    if (titleFont.pixelSize() > 0)
        titleFont.setPixelSize(int(titleFont.pixelSize() * 1.4));
    else
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    auto *text = new QLabel(tr("Add your repositories, see their changes, commit and sync with Vantrel."), window);
    text->setFont(vl_placeholderSecondaryLabelFont());
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    button = new QPushButton(tr("Get Started"), window);
    button->setDefault(true);
    button->setAccessibleName(tr("Get Started"));

    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(40, 40, 40, 32);
    layout->addStretch(1);
    layout->addWidget(title);
    layout->addSpacing(12);
    layout->addWidget(text);
    layout->addStretch(1);
    layout->addWidget(button, 0, Qt::AlignHCenter);

    connect(button, &QPushButton::clicked, this, [this] {
        preferences->hasCompletedSetupProperty().set(true);
        this->window()->close();
    });
    window->installEventFilter(this);
    return window;
}

bool VLWelcomePlaceholderWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // The filter is installed inside makeWindow, so events can arrive before the window counts as
    // loaded. The closed flag is never reset, so a second close sends no signal. The event is
    // passed on, not consumed, and the window still closes.
    if (isWindowLoaded() && watched == window() && event->type() == QEvent::Close && !closed) {
        closed = true;
        Q_EMIT windowDidClose();
    }
    return VLWindowController::eventFilter(watched, event);
}
