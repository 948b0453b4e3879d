#pragma once

#include "AppShell/VLSlidingContainerView.h"
#include "Views/VLLabel.h"
#include "Views/VLStyledView.h"
#include "Views/VLViewController.h"
#include "Views/VLWindowController.h"

#include <QColor>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

#include <functional>
#include <memory>

class VLUserDefaults;

// The window of a first start. It greets, then leads through three steps: connecting an account
// (the Accounts pane), the git identity and command-line tools, and the repositories found in the
// home folder. "Continue" and "Back" move between the steps, each made anew when shown; skipping,
// finishing or closing the window completes the set-up once (the preferences remember it) and
// closes the window, and on the next turn of the event loop windowDidClose tells the application.
// When the program quits, the window closes with it: the set-up is not completed (the next start
// greets again) and nobody is told. Main thread only.
class VLWelcomeWindowController : public VLWindowController {
    Q_OBJECT
public:
    // How the steps are made; the standard ones unless given (tests give their own).
    struct Steps {
        std::function<VLViewController *()> connectAccount;
        std::function<VLViewController *()> setUpGit;
        // A find-your-repositories step, told to scan the folder.
        std::function<VLViewController *(const QUrl &folder)> findRepositories;
    };
    static Steps standardSteps();

    explicit VLWelcomeWindowController(std::shared_ptr<VLUserDefaults> preferences, Steps steps = standardSteps(),
                                       QObject *parent = nullptr);
    ~VLWelcomeWindowController() override;

    // The step on show; null while the greeting is shown.
    VLViewController *stepViewController() const { return step; }
    QPushButton *rightButton() const { return right; }
    QPushButton *leftButton() const { return left; }
    QShortcut *rightKeyEquivalent() const { return rightKey; }
    QShortcut *leftKeyEquivalent() const { return leftKey; }
    VLLabel *connectVantrelLabel() const { return connectLabel; }
    VLLabel *setupGitLabel() const { return gitLabel; }
    VLLabel *findReposLabel() const { return findLabel; }
    VLLabel *selectedLabel() const { return selected; }
    VLSlidingContainerView *containerView() const { return container; }
    QWidget *welcomeView() const { return greeting; }

    void next();
    void back();
    // Records the completed set-up and closes the window; only the first call does anything.
    void setupComplete();
    // While the program quits, closing the window neither completes the set-up nor sends
    // windowDidClose.
    void setApplicationIsQuitting(bool quitting);

    void connectVantrelWithAnimationDirection(VLSlidingContainerView::Direction direction);
    void setupGitWithAnimationDirection(VLSlidingContainerView::Direction direction);
    void findReposWithAnimationDirection(VLSlidingContainerView::Direction direction);
    void showViewController(VLViewController *viewController, VLSlidingContainerView::Direction direction);

    // The slide's length (0: at once).
    void setAnimationDuration(int milliseconds);

Q_SIGNALS:
    void windowDidClose();

protected:
    QWidget *makeWindow() override;
    void windowDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Stage { Greeting, ConnectAccount, SetUpGit, FindRepositories };
    Stage stage() const;
    VLLabel *labelForStep(VLViewController *viewController) const;
    void windowWillClose();

    const std::shared_ptr<VLUserDefaults> preferences;
    const Steps steps;
    QPointer<VLViewController> step;
    QPointer<VLSlidingContainerView> container;
    QPointer<QWidget> greeting;
    QPointer<QPushButton> right;
    QPointer<QPushButton> left;
    QPointer<QShortcut> rightKey;
    QPointer<QShortcut> leftKey;
    QPointer<QShortcut> rightEnterKey;
    QPointer<VLLabel> connectLabel;
    QPointer<VLLabel> gitLabel;
    QPointer<VLLabel> findLabel;
    QPointer<VLLabel> selected;
    QPointer<VLLabel> heading;
    QPointer<VLLabel> subtext;
    QPointer<VLStyledView> breadcrumb;
    QPointer<VLStyledView> background;
    QColor selectedLabelColor;
    QColor defaultLabelColor;
    bool completing = false;
    bool closed = false;
    bool applicationQuits = false;
};
