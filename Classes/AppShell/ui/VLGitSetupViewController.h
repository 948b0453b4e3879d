#pragma once

#include "AppShell/VLCommandLineToolsController.h"
#include "AppShell/VLGitSetupViewModel.h"
#include "Views/VLViewController.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

// The git identity form (name and e-mail address, written to the global configuration as they
// are edited) with the command-line tools' install button below it. Step two of the welcome flow
// and the body of the Advanced preferences pane. Every error but a cancelled authorization goes to
// the window's error presentation; a finished installation says so in a sheet.
class VLGitSetupViewController : public VLViewController {
    Q_OBJECT
public:
    // A new view model of the standard environment and a view controller for it.
    static VLGitSetupViewController *viewController();
    explicit VLGitSetupViewController(
        std::shared_ptr<VLGitSetupViewModel> viewModel,
        VLCommandLineToolsControllerPtr toolsController = VLCommandLineToolsController::create(),
        QObject *parent = nullptr);

    std::shared_ptr<VLGitSetupViewModel> setupViewModel() const { return viewModelAs<VLGitSetupViewModel>(); }
    const VLCommandLineToolsControllerPtr &commandLineToolsController() const { return tools; }
    const rx::Command<rx::Unit, rx::Unit> &checkAndInstallToolsCommand() const { return *installCommand; }

    QLineEdit *nameField() const { return name; }
    QLineEdit *emailField() const { return email; }
    QPushButton *installToolsButton() const { return installButton; }
    QLabel *commandLineExplanationLabel() const { return explanation; }
    // The sheet of the last finished installation, while it is open.
    QMessageBox *installationCompleteSheet() const { return completeSheet; }

    void viewDidLoad() override;

protected:
    QWidget *makeView() override;

private:
    void presentError(const Error &error);

    const VLCommandLineToolsControllerPtr tools;
    std::unique_ptr<rx::Command<rx::Unit, rx::Unit>> installCommand;
    QPointer<QLineEdit> name;
    QPointer<QLineEdit> email;
    QPointer<QPushButton> installButton;
    QPointer<QLabel> explanation;
    QPointer<QMessageBox> completeSheet;
    rx::CompoundDisposable lifetime;
};
