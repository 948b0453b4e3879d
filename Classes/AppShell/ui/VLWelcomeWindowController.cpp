/*
 * Leads from a greeting through the set-up steps in one window of fixed size. next() and back()
 * choose the method for the neighbouring stage, which sets up the buttons and keys and hands a
 * controller made by Steps to showViewController; that slides it in and deletes the old one
 * afterwards. Skipping, finishing and the window's close button meet in setupComplete(), whose own
 * close comes back through eventFilter. The completing flag must be set before that close, or the
 * filter would hold it back like a first request.
 */
#include "VLWelcomeWindowController.h"

#include "AppShell/VLFindRepositoriesViewController.h"
#include "AppShell/VLGitSetupViewController.h"
#include "Localized.h"
#include "SavedState/VLUserDefaults.h"
#include "SignIn/VLAccountsPreferencesViewController.h"
#include "Style/VLColorCatalog.h"
#include "Style/VLShadow.h"
#include "Views/VLLabel.h"
#include "Views/VLStyledView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

using Direction = VLSlidingContainerView::Direction;

namespace {

constexpr int windowWidth = 720;
constexpr int windowHeight = 540;

}  // namespace

// Each call of these functions makes a new controller, as showViewController needs, because it
// deletes a step once the next one has replaced it. The scan is started here, before the step is
// on screen.
VLWelcomeWindowController::Steps VLWelcomeWindowController::standardSteps()
{
    Steps steps;
    steps.connectAccount = [] { return new VLAccountsPreferencesViewController; };
    steps.setUpGit = [] { return VLGitSetupViewController::viewController(); };
    steps.findRepositories = [](const QUrl &folder) {
        auto *controller = VLFindYourReposViewController::viewController();
        controller->scanURLForRepositories(folder);
        return controller;
    };
    return steps;
}

VLWelcomeWindowController::VLWelcomeWindowController(std::shared_ptr<VLUserDefaults> preferences, Steps steps,
                                                     QObject *parent)
    : VLWindowController(parent), preferences(std::move(preferences)), steps(std::move(steps))
{
    // The parameters of the same names have been moved from by now, so the checks must go through
    // this->.
    VL_ASSERT(this->preferences != nullptr);
    VL_ASSERT(this->steps.connectAccount && this->steps.setUpGit && this->steps.findRepositories);
}

VLWelcomeWindowController::~VLWelcomeWindowController()
{
    // Only the current step is left to delete here; replaced ones delete themselves after their
    // slide. The pointer is null while the greeting is shown, which delete accepts.
    delete step;
}

QWidget *VLWelcomeWindowController::makeWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("VLWelcomeWindow"));
    window->setWindowTitle(vl::localized("Welcome to Vantrel"));
    // The widgets must outlive the close, since windowWillClose still tells the step about it on
    // the next turn of the event loop.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setFixedSize(windowWidth, windowHeight);

    background = new VLStyledView(window);
    auto *outer = new QVBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(background);

    breadcrumb = new VLStyledView(background);
    breadcrumb->setFixedHeight(44);
    connectLabel = new VLLabel(vl::localized("Connect to Vantrel"), breadcrumb);
    gitLabel = new VLLabel(vl::localized("Set Up Git"), breadcrumb);
    findLabel = new VLLabel(vl::localized("Find Repositories"), breadcrumb);
    auto *crumbs = new QHBoxLayout(breadcrumb);
    crumbs->setContentsMargins(24, 0, 24, 0);
    crumbs->setSpacing(14);
    crumbs->addStretch(1);
    const auto separator = [this] {
        auto *arrow = new VLLabel(QStringLiteral("›"), breadcrumb);
        arrow->setTextColor(vl_welcomeStepTextColor());
        return arrow;
    };
    crumbs->addWidget(connectLabel);
    crumbs->addWidget(separator());
    crumbs->addWidget(gitLabel);
    crumbs->addWidget(separator());
    crumbs->addWidget(findLabel);
    crumbs->addStretch(1);

    container = new VLSlidingContainerView(background);
    container->setObjectName(QStringLiteral("containerView"));

    // Made without a parent: showView puts it into the container when windowDidLoad runs.
    greeting = new QWidget;
    greeting->setObjectName(QStringLiteral("welcomeView"));
    heading = new VLLabel(vl::localized("Welcome to Vantrel"), greeting);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 2.0);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    heading->setTextAlignment(Qt::AlignCenter);
    subtext = new VLLabel(greeting);
    subtext->setWordWrap(true);
    subtext->setText(vl::localized("Vantrel keeps your repositories in sync with Vantrel and Vantrel Enterprise. "
                                   "Three short steps set it up: connect your account, tell git who you are, "
                                   "and pick the repositories to work on."));
    QFont subtextFont = subtext->font();
    subtextFont.setPointSizeF(subtextFont.pointSizeF() * 1.15);
    subtext->setFont(subtextFont);
    subtext->setTextAlignment(Qt::AlignCenter);
    auto *greetingLayout = new QVBoxLayout(greeting);
    greetingLayout->setContentsMargins(72, 40, 72, 40);
    // Spare height is split 2 to 3, which sets the text a little above the middle: of 100 spare
    // pixels, 40 go above and 60 below.
    greetingLayout->addStretch(2);
    greetingLayout->addWidget(heading);
    greetingLayout->addSpacing(16);
    greetingLayout->addWidget(subtext);
    greetingLayout->addStretch(3);

    left = new QPushButton(vl::localized("Skip Setup"), background);
    left->setObjectName(QStringLiteral("leftButton"));
    left->setAutoDefault(false);
    right = new QPushButton(vl::localized("Continue"), background);
    right->setObjectName(QStringLiteral("rightButton"));
    right->setAutoDefault(false);
    right->setDefault(true);
    for (QPushButton *button : {left.data(), right.data()})
        button->setMinimumWidth(110);
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 12, 20, 18);
    buttons->addWidget(left);
    buttons->addStretch(1);
    buttons->addWidget(right);

    auto *column = new QVBoxLayout(background);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(breadcrumb);
    column->addWidget(container, 1);
    column->addLayout(buttons);

    // Qt tells the main Return key from the keypad's Enter, so each needs its own shortcut. Escape
    // starts disabled because the left button skips the whole set-up on the greeting; the first
    // step enables it.
    rightKey = new QShortcut(QKeySequence(Qt::Key_Return), window);
    rightEnterKey = new QShortcut(QKeySequence(Qt::Key_Enter), window);
    leftKey = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    leftKey->setEnabled(false);
    for (QShortcut *key : {rightKey.data(), rightEnterKey.data()})
        connect(key, &QShortcut::activated, right, &QPushButton::animateClick);
    connect(leftKey, &QShortcut::activated, left, &QPushButton::animateClick);
    connect(right, &QPushButton::clicked, this, &VLWelcomeWindowController::next);
    connect(left, &QPushButton::clicked, this, &VLWelcomeWindowController::back);
    QWidget::setTabOrder(left, right);
    return window;
}

// Gives the widgets from makeWindow their colours and keeps the two label colours that
// showViewController later switches between. The greeting goes straight to the container, so step
// stays null, and stage() takes that for the greeting.
void VLWelcomeWindowController::windowDidLoad()
{
    window()->installEventFilter(this);
    background->setGradient(
        {{0.0, vl_welcomeBackgroundGradientStartColor()}, {1.0, vl_welcomeBackgroundGradientEndColor()}});
    breadcrumb->setBackgroundColor(vl_welcomeBreadcrumbBackgroundColor());
    breadcrumb->setBottomEdgeColor(vl_welcomeBreadcrumbBottomEdgeColor());
    const VLShadow shadow = vl_shadowWithBlurRadius(0, QPointF(0, -1), vl_welcomeTextShadowColor());
    selectedLabelColor = vl_welcomeSelectedStepTextColor();
    defaultLabelColor = vl_welcomeStepTextColor();
    for (VLLabel *label : {connectLabel.data(), gitLabel.data(), findLabel.data()}) {
        label->setTextColor(defaultLabelColor);
        label->setTextShadow(shadow);
    }
    heading->setTextColor(vl_welcomeHeadingTextColor());
    heading->setTextShadow(shadow);
    subtext->setTextColor(vl_welcomeSubtextColor());
    subtext->setTextShadow(shadow);
    container->showView(greeting, Direction::None);
    right->setFocus();
}

void VLWelcomeWindowController::setAnimationDuration(int milliseconds)
{
    // The container exists only once the window has been made.
    loadWindow();
    container->setAnimationDuration(milliseconds);
}

// The stage is not stored but read from the class of the current step, so setting step is enough
// to change it. The account step is the fallback: a controller that matches neither class above it
// counts as ConnectAccount.
VLWelcomeWindowController::Stage VLWelcomeWindowController::stage() const
{
    if (qobject_cast<VLFindRepositoriesViewController *>(step))
        return Stage::FindRepositories;
    if (qobject_cast<VLGitSetupViewController *>(step))
        return Stage::SetUpGit;
    if (step)
        return Stage::ConnectAccount;
    return Stage::Greeting;
}

void VLWelcomeWindowController::next()
{
    // An animated click is delivered with a short delay and may arrive after the set-up was
    // completed.
    if (completing)
        return;
    switch (stage()) {
    case Stage::Greeting:
        connectVantrelWithAnimationDirection(Direction::Forward);
        break;
    case Stage::ConnectAccount:
        setupGitWithAnimationDirection(Direction::Forward);
        break;
    case Stage::SetUpGit:
        findReposWithAnimationDirection(Direction::Forward);
        break;
    case Stage::FindRepositories:
        setupComplete();
        break;
    }
}

// Nothing leads back to the greeting: on it and on the account step the left button skips, which
// completes the set-up. From the later steps the previous one is made anew and slides in from the
// left.
void VLWelcomeWindowController::back()
{
    if (completing)
        return;
    switch (stage()) {
    case Stage::Greeting:
    case Stage::ConnectAccount:
        setupComplete();
        break;
    case Stage::SetUpGit:
        connectVantrelWithAnimationDirection(Direction::Backward);
        break;
    case Stage::FindRepositories:
        setupGitWithAnimationDirection(Direction::Backward);
        break;
    }
}

void VLWelcomeWindowController::setupComplete()
{
    if (completing)
        return;
    // Set before close(), which sends its event to eventFilter at once; the filter lets the window
    // go only when this is true.
    completing = true;
    preferences->setHasCompletedSetup(true);
    window()->close();
}

void VLWelcomeWindowController::connectVantrelWithAnimationDirection(Direction direction)
{
    loadWindow();
    left->setText(vl::localized("Skip Setup"));
    // Escape stays enabled from here on. It presses the left button, so it skips on this step and
    // goes back on the later ones.
    leftKey->setEnabled(true);
    // Return belongs to the sign-in fields on this step.
    rightKey->setEnabled(false);
    rightEnterKey->setEnabled(false);
    right->setDefault(false);
    showViewController(steps.connectAccount(), direction);
}

// Reached from both sides, so it undoes what either neighbour changed: the account step switched
// the Return and Enter keys off, and the last step renamed the right button to "Done".
void VLWelcomeWindowController::setupGitWithAnimationDirection(Direction direction)
{
    loadWindow();
    left->setVisible(true);
    left->setText(vl::localized("Back"));
    right->setText(vl::localized("Continue"));
    rightKey->setEnabled(true);
    rightEnterKey->setEnabled(true);
    right->setDefault(true);
    showViewController(steps.setUpGit(), direction);
}

void VLWelcomeWindowController::findReposWithAnimationDirection(Direction direction)
{
    loadWindow();
    // The left button is not touched, as next() comes here from the git step, which has already
    // named it "Back".
    right->setText(vl::localized("Done"));
    showViewController(steps.findRepositories(QUrl::fromLocalFile(QDir::homePath())), direction);
}

VLLabel *VLWelcomeWindowController::labelForStep(VLViewController *viewController) const
{
    if (qobject_cast<VLAccountsPreferencesViewController *>(viewController))
        return connectLabel;
    if (qobject_cast<VLGitSetupViewController *>(viewController))
        return gitLabel;
    if (qobject_cast<VLFindYourReposViewController *>(viewController))
        return findLabel;
    // A step of another class has no label; showViewController then leaves all of them in the
    // default colour.
    return nullptr;
}

// Takes over the controller, which must not be the one already on show: the completion deletes the
// old step and would delete it too. The old step hears that it will disappear before the new one
// hears that it will appear; the did calls follow after the slide, in the opposite order.
void VLWelcomeWindowController::showViewController(VLViewController *viewController, Direction direction)
{
    VL_ASSERT(viewController != nullptr);
    loadWindow();
    const QPointer<VLViewController> old = step;
    if (old)
        old->viewWillDisappear(true);
    viewController->viewWillAppear(true);
    // Set before the slide starts, so a click during the slide already moves on from the new step.
    // The container then finishes the running slide first, and with it the deletion of the step
    // before.
    step = viewController;

    if (selected)
        selected->setTextColor(defaultLabelColor);
    selected = labelForStep(viewController);
    if (selected)
        selected->setTextColor(selectedLabelColor);

    // The completion may run long after this call returns, so it holds guarded pointers and checks
    // each before use.
    const QPointer<VLViewController> shown = viewController;
    const QPointer<VLWelcomeWindowController> guarded = this;
    container->showView(viewController->view(), direction, [guarded, shown, old] {
        if (shown)
            shown->viewDidAppear(true);
        // Null on the first step, since the greeting is no controller; the container only hides
        // it.
        if (old) {
            old->viewDidDisappear(true);
            // The old step and its view go once nothing of the slide is left.
            if (old->hasViewLoaded())
                old->view()->deleteLater();
            old->deleteLater();
        }
        if (!guarded || !shown || !shown->hasViewLoaded())
            return;
        // The first control of the new step takes the keyboard.
        QWidget *first = shown->view();
        // The focus chain is a ring through the whole window, so the walk keeps to descendants of
        // the step's view and ends when it is back at the start. The policy is tested as a bit:
        // StrongFocus contains TabFocus and passes, ClickFocus does not. If nothing fits, the
        // focus stays where it was.
        for (QWidget *next = first->nextInFocusChain(); next && next != first; next = next->nextInFocusChain()) {
            if (first->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(first)) {
                next->setFocus(Qt::TabFocusReason);
                break;
            }
        }
    });
}

void VLWelcomeWindowController::setApplicationIsQuitting(bool quitting)
{
    applicationQuits = quitting;
}

// The close button takes two rounds. The first close event finds completing false, is refused and
// schedules setupComplete(); that sets the flag and closes again, and the second event passes and
// calls windowWillClose() once. Skipping or finishing starts directly with the second round.
bool VLWelcomeWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (isWindowLoaded() && watched == window() && event->type() == QEvent::Close) {
        if (applicationQuits && !completing) {
            // The program quits: the window goes with it, and the set-up waits for the next start.
            closed = true;
            return VLWindowController::eventFilter(watched, event);
        }
        if (!completing) {
            // The close button completes the set-up, which closes the window itself.
            event->ignore();
            QTimer::singleShot(0, this, [this] { setupComplete(); });
            return true;
        }
        if (!closed) {
            closed = true;
            windowWillClose();
        }
    }
    return VLWindowController::eventFilter(watched, event);
}

// The step hears that it will disappear while the close is still being handled, and that it did on
// the next turn, just before windowDidClose. The timer is bound to this controller and is dropped
// if the controller is deleted first; the step is guarded separately.
void VLWelcomeWindowController::windowWillClose()
{
    const QPointer<VLViewController> shown = step;
    if (shown)
        shown->viewWillDisappear(false);
    QTimer::singleShot(0, this, [this, shown] {
        if (shown)
            shown->viewDidDisappear(false);
        Q_EMIT windowDidClose();
    });
}
