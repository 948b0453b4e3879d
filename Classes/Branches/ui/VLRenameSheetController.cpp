/*
 * Runs a rename dialog from its presentation to one ending. The constructor builds the dialog and
 * binds it to the model; presentOnWindow opens it and hands out a signal from a subject made for
 * that presentation. Rename, Cancel and Escape all lead to end, which reports the outcome on that
 * subject. host and results are both set while the sheet is shown, and end clears them.
 */
#include "VLRenameSheetController.h"

#include "GitEngine/VLRepository.h"

#include "Views/VLViewExtensions.h"
#include "Bindings.h"
#include "CommandBinding.h"
#include "Localized.h"
#include "Views/VLErrorView.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

VLRenameSheetController::VLRenameSheetController(const VLBranchRenamingViewModelPtr &viewModel, QObject *parent)
    : QObject(parent), model(viewModel)
{
    VL_ASSERT(viewModel != nullptr);
    build();
}

VLRenameSheetController::~VLRenameSheetController()
{
    // A sheet still open when the controller goes completes its signal, so the subscriber is not
    // left waiting.
    if (results)
        results->sendCompleted();
    // The dialog is created without a parent, so it is deleted here. If something else destroyed
    // it first, the QPointer is null and the delete does nothing.
    delete dialog;
}

void VLRenameSheetController::build()
{
    dialog = new QDialog;
    dialog->setWindowTitle(vl::localized("Rename Branch"));
    dialog->setMinimumWidth(380);

    auto *title = new QLabel(vl::localized("Rename Branch"), dialog);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto *nameLabel = new QLabel(vl::localized("New name"), dialog);
    nameField = new QLineEdit(dialog);
    nameField->setAccessibleName(vl::localized("New branch name"));
    nameLabel->setBuddy(nameField);
    errorView = new VLErrorView(dialog);
    errorView->hide();

    cancelControl = new QPushButton(vl::localized("Cancel"), dialog);
    cancelControl->setAutoDefault(false);
    renameControl = new QPushButton(vl::localized("Rename"), dialog);
    renameControl->setDefault(true);

    auto *field = new QHBoxLayout;
    field->addWidget(nameLabel);
    field->addWidget(nameField, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelControl);
    buttons->addWidget(renameControl);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addLayout(field);
    layout->addWidget(errorView);
    layout->addLayout(buttons);

    QObject::connect(renameControl, &QPushButton::clicked, this, [this] { rename(); });
    QObject::connect(cancelControl, &QPushButton::clicked, this, [this] { cancelOperation(); });
    // Escape rejects the dialog.
    QObject::connect(dialog, &QDialog::rejected, this, [this] { cancelOperation(); });

    rx::bind(model->branchNameError().values(), errorView.data(), [](VLErrorView *view, const Error &error) {
        view->setError(error);
        // The error row takes space only while there is an error, so the sheet is resized whenever
        // the error changes.
        view->setVisible(!error.isNull());
        if (QWidget *sheet = view->window())
            sheet->adjustSize();
    });
    rx::bind(model->canRename().values(), renameControl.data(), &QWidget::setEnabled);
    rx::bind(model->renameButtonTitle().values(), renameControl.data(), &QPushButton::setText);
    // textEdited reports the user's typing but not setText, so text that code puts in the field
    // does not reach proposedName through this binding.
    rx::bindFromWidget(nameField.data(), &QLineEdit::textEdited, &QLineEdit::text, model->proposedName());
}

rx::Signal<VLBranchPtr> VLRenameSheetController::presentOnWindow(QWidget *window)
{
    VL_ASSERT(window != nullptr);
    host = window;
    results.emplace();
    model->setActive(true);
    vl_makeSheetOfWindow(dialog, window);
    // open() returns at once, unlike exec(), so the caller gets the signal and can subscribe
    // before a click ends the sheet.
    dialog->open();
    nameField->setFocus(Qt::OtherFocusReason);
    return results->signal();
}

void VLRenameSheetController::rename()
{
    if (!host)
        return;
    // The name's checks run off the main thread: a click or Return right after typing would
    // otherwise rename to the text of a few keystrokes ago. It waits for those of the text shown.
    if (model->sanitizedName().get() != VLRepository::sanitizedBranchNameForName(nameField->text())) {
        // Looks again in 20 ms, for as long as the model's name differs from the field's: the
        // field may read "fixes" while the model still holds the result for "fix". If the sheet is
        // cancelled meanwhile, host is null and the retry stops; if the controller is destroyed,
        // the timer's context object goes with it.
        QTimer::singleShot(20, this, [this] { rename(); });
        return;
    }
    // Return in the field reaches the default button even while it is disabled.
    if (!model->canRename().get())
        return;
    end(true);
}

void VLRenameSheetController::cancelOperation()
{
    end(false);
}

void VLRenameSheetController::end(bool renamed)
{
    if (!host || !results)
        return;
    // The shown state is cleared before anything is sent, so a subscriber that calls rename or
    // cancelOperation from its handler gets no second ending. The copy keeps the subject usable
    // after the reset.
    host = nullptr;
    const rx::Subject<VLBranchPtr> ended = *results;
    results.reset();
    // hide() does not emit rejected, so closing the dialog here does not run cancelOperation.
    if (dialog)
        dialog->hide();
    if (renamed)
        ended.sendNext(VLBranch::create(model->sanitizedName().get()));
    model->setActive(false);
    ended.sendCompleted();
}
