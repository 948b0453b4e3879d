/*
 * Shows the notice for a repository that cannot be found and connects its buttons to the view
 * model's commands. makeView builds the labels and buttons that viewDidLoad then fills and binds.
 * Locating takes several steps: the command delivers a start folder, a panel opens there, and the
 * chosen folder goes through locateFolder to the tracking command. Errors from cloning and
 * tracking reach the presenter, if one is set.
 */
#include "VLMissingRepositoryViewController.h"

#include "Bindings/Bindings.h"
#include "Bindings/CommandBinding.h"
#include "Style/VLColorCatalog.h"
#include "Style/VLFontExtensions.h"
#include "Views/VLOpaqueView.h"
#include "Style/VLImage.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

VLMissingRepositoryViewController::VLMissingRepositoryViewController(const VLMissingRepositoryViewModelPtr &viewModel,
                                                                     QObject *parent)
    : VLViewController(viewModel, parent), model(viewModel)
{}

QWidget *VLMissingRepositoryViewController::makeView()
{
    auto *view = new VLOpaqueView;
    view->setObjectName(QStringLiteral("VLMissingRepositoryView"));
    view->setBackgroundColor(Qt::white);
    auto *layout = new QVBoxLayout(view);
    layout->addStretch(1);
    auto *icon = new QLabel(view);
    icon->setPixmap(vl_imageNamed(QStringLiteral("VLMissingRepositoryViewController-icon")).qIcon().pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    layout->addSpacing(21);
    // The folder's name and path are shown as written.
    title = new QLabel(view);
    // Under QLabel's default automatic format, a folder name that contains HTML tags would be
    // rendered as rich text.
    title->setTextFormat(Qt::PlainText);
    title->setFont(vl_missingRepositoryTitleFont());
    title->setStyleSheet(QStringLiteral("color: %1").arg(QColor(vl_missingRepositoryTitleColor()).name()));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    path = new QLabel(view);
    path->setTextFormat(Qt::PlainText);
    path->setFont(vl_missingRepositoryPathFont());
    path->setStyleSheet(QStringLiteral("color: %1").arg(QColor(vl_missingRepositoryPathColor()).name()));
    path->setAlignment(Qt::AlignCenter);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addSpacing(6);
    layout->addWidget(path);
    layout->addSpacing(24);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(11);
    buttons->addStretch(1);
    find = new QPushButton(VLMissingRepositoryViewModel::findRepositoryText(), view);
    clone = new QPushButton(VLMissingRepositoryViewModel::cloneRepositoryText(), view);
    remove = new QPushButton(VLMissingRepositoryViewModel::removeRepositoryText(), view);
    for (QPushButton *button : {find.data(), clone.data(), remove.data()}) {
        button->setFont(vl_missingRepositoryButtonFont());
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // The stretch is 1 above the content and 2 below, so it sits a third of the way down: 300
    // spare pixels become 100 above and 200 below.
    layout->addStretch(2);
    return view;
}

void VLMissingRepositoryViewController::viewDidLoad()
{
    // Title and path are read once at load, unlike the bound values below, so a later change in
    // the model does not reach these labels.
    title->setText(model->titleString());
    path->setText(model->pathString());
    path->setVisible(!model->pathString().isEmpty());
    const auto present = presentError;
    rx::bindCommand(model->locateRepositoryCommand(), find.data(), {.until = model->deallocated()});
    // This button runs the command that selects the clone URL, while its visibility and the
    // reported errors come from cloneRepositoryCommand. Keep the two apart when changing either.
    rx::bindCommand(model->selectCloneRepositoryURLCommand(), clone.data(), {.until = model->deallocated()});
    rx::bindCommand(model->removeRepositoryCommand(), remove.data(), {.until = model->deallocated()});
    // Clone Again is offered only while it can run.
    rx::bind(model->cloneRepositoryCommand().enabled(), clone.data(),
             [](QPushButton *button, const bool &enabled) { button->setVisible(enabled); });
    // The presenter is looked up when an error arrives, so one set after the view has loaded is
    // used as well.
    rx::bind(model->cloneRepositoryCommand().errors(), clone.data(), [this](QPushButton *, const Error &error) {
        if (presentError)
            presentError(error);
    });
    // Each value the command delivers is the folder to start in and opens a new panel. Nothing
    // waits here: open() returns at once, and the folder arrives through fileSelected if the user
    // accepts.
    rx::bind(model->locateRepositoryCommand().executionSignals().flatten(), find.data(),
             [this](QPushButton *, const QUrl &start) {
                 auto *panel = new QFileDialog(view()->window(),
                                               QCoreApplication::translate("Localizable", "Find a local repository"),
                                               start.toLocalFile());
                 panel->setFileMode(QFileDialog::Directory);
                 panel->setOption(QFileDialog::ShowDirsOnly);
                 panel->setLabelText(QFileDialog::Accept, QCoreApplication::translate("Localizable", "Add"));
                 panel->setAttribute(Qt::WA_DeleteOnClose);
                 QObject::connect(panel, &QFileDialog::fileSelected, find,
                                  [this](const QString &folder) { locateFolder(folder); });
                 panel->open();
             });
    Q_UNUSED(present);
}

void VLMissingRepositoryViewController::locateFolder(const QString &folderPath)
{
    // The presenter is copied into the callback, so reporting does not depend on this controller
    // still being alive. Errors in the command's own domain are not presented; those from the
    // tracking work are.
    model->trackRepositoryCommand()
        .execute(QUrl::fromLocalFile(folderPath))
        .subscribeError([present = presentError](const Error &error) {
            if (present && error.domain() != rx::CommandErrorDomain)
                present(error);
        });
}
