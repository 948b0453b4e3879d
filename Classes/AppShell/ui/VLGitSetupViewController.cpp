/*
 * Edits the Git name and e-mail address and starts the installation of the command line tools. The
 * constructor wraps the tools controller's command in its own, which adds the closing message.
 * makeView builds the widgets, then viewDidLoad binds them and asks the model to read the
 * configuration, whose values reach the fields through those bindings. Write and installation
 * errors go to presentError, read errors only to the log.
 */
#include "VLGitSetupViewController.h"

#include "Bindings/Bindings.h"
#include "Bindings/CommandBinding.h"
#include "Localized.h"
#include "Log.h"
#include "Views/VLErrorPresentation.h"
#include "Views/VLPlainText.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// An empty field is a key the configuration does not have.
QString fieldValue(const QLineEdit *field)
{
    // Turns an empty text into a null QString, which isNull() can tell from a string that is
    // merely empty.
    return field->text().isEmpty() ? QString() : field->text();
}

// Reads through fieldValue and not QLineEdit::text, so a cleared field reaches the property as a
// null string.
void bindField(const rx::Property<QString> &property, QLineEdit *field)
{
    // Written when editing ends, not at every key.
    rx::bindTwoWay(property, field, &QLineEdit::setText, &QLineEdit::editingFinished, &fieldValue);
}

}  // namespace

VLGitSetupViewController *VLGitSetupViewController::viewController()
{
    return new VLGitSetupViewController(VLGitSetupViewModel::create());
}

VLGitSetupViewController::VLGitSetupViewController(std::shared_ptr<VLGitSetupViewModel> viewModel,
                                                   VLCommandLineToolsControllerPtr toolsController, QObject *parent)
    : VLViewController(viewModel, parent), tools(std::move(toolsController))
{
    VL_ASSERT(tools != nullptr);
    // Subscribed here, before viewDidLoad runs the command, so a failure of the first read is
    // logged too. The view model was copied to the base class and not moved, because it is still
    // needed at this point.
    lifetime.add(viewModel->reloadConfiguration().errors().subscribeNext([](const Error &error) {
        VL_LOG(QStringLiteral("Error reading gitconfig info: %1").arg(error.localizedDescription()));
    }));

    const rx::Command<rx::Unit, rx::Unit> toolsCommand = tools->installCommandLineToolsCommand();
    const QPointer<VLGitSetupViewController> guarded = this;
    // The wrapper takes over the enabled state of the tools command, so the button follows it. The
    // lambda keeps a copy of that command but only a guarded pointer to this controller, which may
    // be gone when a long installation ends.
    installCommand = std::make_unique<rx::Command<rx::Unit, rx::Unit>>(
        toolsCommand.enabled(), [toolsCommand, guarded](const rx::Unit &) {
            // The message hangs on completion, so a failed or cancelled installation does not show
            // it.
            return toolsCommand.execute().doCompleted([guarded] {
                // Without a view there is no window for the sheet; the installation still counts
                // as completed.
                if (!guarded || !guarded->hasViewLoaded())
                    return;
                auto *sheet = new QMessageBox(
                    QMessageBox::Information, vl::localized("Installation Complete"),
                    QStringLiteral("%1").arg(vl::localized("All command line tools have been installed successfully!")),
                    QMessageBox::Ok, guarded->view()->window());
                // The sheet deletes itself when closed, and completeSheet, a QPointer, turns null
                // with it.
                sheet->setAttribute(Qt::WA_DeleteOnClose);
                sheet->setWindowModality(Qt::WindowModal);
                vl_showPlainText(sheet);
                guarded->completeSheet = sheet;
                // open() returns at once, unlike exec(), so the command's completion is not held
                // up until the user answers.
                sheet->open();
            });
        });
    lifetime.add(installCommand->errors().subscribeNext([guarded](const Error &error) {
        // Cancelling was the user's own choice and needs no message. Domain and code are both
        // compared, because a code has its meaning only within its domain.
        if (error.domain() == VLCommandLineToolsControllerErrorDomain
            && error.code() == VLCommandLineToolsControllerErrorInstallationCancelled)
            return;
        if (guarded)
            guarded->presentError(error);
    }));
}

void VLGitSetupViewController::presentError(const Error &error)
{
    vl_presentError(view(), error);
}

QWidget *VLGitSetupViewController::makeView()
{
    auto *view = VLViewController::makeView();
    view->setObjectName(QStringLiteral("VLGitSetupView"));

    auto *identityTitle = new QLabel(vl::localized("Git Identity"), view);
    QFont titleFont = identityTitle->font();
    titleFont.setBold(true);
    identityTitle->setFont(titleFont);
    auto *identityText = new QLabel(
        vl::localized("Your name and e-mail address are recorded as the author of the commits you make."), view);
    identityText->setWordWrap(true);

    name = new QLineEdit(view);
    name->setObjectName(QStringLiteral("nameField"));
    name->setPlaceholderText(vl::localized("Your Name"));
    name->setAccessibleName(vl::localized("Name"));
    email = new QLineEdit(view);
    email->setObjectName(QStringLiteral("emailField"));
    email->setPlaceholderText(vl::localized("you@example.com"));
    email->setAccessibleName(vl::localized("Email"));
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Lets both fields widen with the window on every platform; the default policy depends on the
    // style.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(vl::localized("Name:"), name);
    form->addRow(vl::localized("Email:"), email);

    auto *toolsTitle = new QLabel(vl::localized("Command Line Tools"), view);
    toolsTitle->setFont(titleFont);
    explanation = new QLabel(view);
    explanation->setObjectName(QStringLiteral("commandLineExplanationLabel"));
    explanation->setWordWrap(true);
    installButton = new QPushButton(vl::localized("Install Command Line Tools"), view);
    installButton->setObjectName(QStringLiteral("installToolsButton"));
    // Keeps Return in one of the fields from starting an installation when the view sits in a
    // dialog.
    installButton->setAutoDefault(false);

    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(8);
    layout->addWidget(identityTitle);
    layout->addWidget(identityText);
    layout->addLayout(form);
    layout->addSpacing(16);
    layout->addWidget(toolsTitle);
    layout->addWidget(explanation);
    layout->addWidget(installButton, 0, Qt::AlignLeft);
    layout->addStretch(1);
    // Tab goes from name to e-mail address to the install button, the order in which they stand on
    // screen.
    QWidget::setTabOrder(name, email);
    QWidget::setTabOrder(email, installButton);
    return view;
}

void VLGitSetupViewController::viewDidLoad()
{
    const auto model = setupViewModel();
    // Our own text in the label's font, like the identity's explanation above it.
    explanation->setTextFormat(Qt::RichText);
    explanation->setText(
        vl::localized("Install the <b>vantrel</b> utility to open folders in Vantrel and <b>git-lfs</b> for managing "
                      "large files with Git. They will be installed into <b>/usr/local/bin</b>."));

    bindField(model->name(), name);
    bindField(model->email(), email);
    // The binding ends with the view model, even if the button lives longer.
    rx::bindCommand(*installCommand, installButton.data(), {.until = model->deallocated()});

    const QPointer<VLGitSetupViewController> guarded = this;
    lifetime.add(model->configurationWriteErrors().subscribeNext([guarded](const Error &error) {
        if (guarded)
            guarded->presentError(error);
    }));
    // Comes last, so that the fields are bound and write errors are observed before the first
    // values arrive.
    model->reloadConfiguration().execute();
}
