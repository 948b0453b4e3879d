/*
 * Runs the dialog in which a branch is picked for a merge and reports the outcome through a
 * signal. build creates and binds the widgets once; presentOnWindow opens a session by setting
 * host and results, and end closes it by clearing both. Merge, Cancel and Escape all lead to end,
 * where the first one counts and later ones find no session. The dialog is hidden between sessions
 * rather than rebuilt.
 */
#include "VLMergeSheetController.h"

#include "Views/VLViewExtensions.h"
#include "VLBranchesPopoverViewController.h"

#include "Bindings.h"
#include "CommandBinding.h"
#include "Localized.h"
#include "Views/VLPopover.h"
#include "Views/VLTentraActivityIndicatorView.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

VLMergeSheetController::VLMergeSheetController(const VLMergeSheetViewModelPtr &viewModel,
                                               const VLBranchesListViewModelPtr &branchesPopoverViewModel,
                                               QObject *parent)
    : QObject(parent), model(viewModel), branchesList(branchesPopoverViewModel)
{
    VL_ASSERT(viewModel != nullptr);
    VL_ASSERT(branchesPopoverViewModel != nullptr);
    build();
}

VLMergeSheetController::~VLMergeSheetController()
{
    // Closing the chooser and completing the signal leave no subscriber waiting; no branch is
    // sent, so the caller sees a cancelled merge.
    if (chooser)
        chooser->close();
    if (results)
        results->sendCompleted();
    // The QPointer is null if the dialog has already been destroyed, and deleting null does
    // nothing.
    delete dialog;
}

void VLMergeSheetController::build()
{
    dialog = new QDialog;
    dialog->setWindowTitle(vl::localized("Merge into Current Branch"));
    dialog->setMinimumWidth(380);

    auto *title = new QLabel(vl::localized("Merge a branch into the current branch"), dialog);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto *pickerLabel = new QLabel(vl::localized("Branch to merge"), dialog);
    picker = new QPushButton(dialog);
    picker->setAccessibleName(vl::localized("Branch to merge"));
    // With auto-default on, Return would press this button while it has focus instead of Merge,
    // the default. The same holds for Cancel.
    picker->setAutoDefault(false);
    pickerLabel->setBuddy(picker);
    detailField = new QLabel(dialog);
    detailField->setTextFormat(Qt::PlainText);
    detailField->hide();
    detailSpinner = new VLTentraActivityIndicatorView(1, dialog);

    cancelControl = new QPushButton(vl::localized("Cancel"), dialog);
    cancelControl->setAutoDefault(false);
    mergeControl = new QPushButton(vl::localized("Merge"), dialog);
    mergeControl->setDefault(true);

    auto *pickerRow = new QHBoxLayout;
    pickerRow->addWidget(pickerLabel);
    pickerRow->addWidget(picker, 1);
    auto *detailRow = new QHBoxLayout;
    detailRow->addWidget(detailSpinner);
    detailRow->addWidget(detailField, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelControl);
    buttons->addWidget(mergeControl);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addLayout(pickerRow);
    layout->addLayout(detailRow);
    layout->addLayout(buttons);

    QObject::connect(picker, &QPushButton::clicked, this, [this] { chooseSourceBranch(); });
    QObject::connect(mergeControl, &QPushButton::clicked, this, [this] { merge(); });
    QObject::connect(cancelControl, &QPushButton::clicked, this, [this] { cancelOperation(); });
    // Covers Escape and closing the window, which reject the dialog without a click on Cancel.
    QObject::connect(dialog, &QDialog::rejected, this, [this] { cancelOperation(); });

    rx::bind(model->mergeButtonTitle().values(), mergeControl.data(), &QPushButton::setText);
    // The picker names the branch only; its remote is not shown.
    rx::bind(model->sourceBranch().values(), picker.data(), [](QPushButton *button, const VLBranchPtr &branch) {
        button->setText(QStringLiteral("%1  ▾").arg(branch ? branch->shortName() : QString()));
    });
    QPointer<VLTentraActivityIndicatorView> spinner = detailSpinner;
    rx::bind(model->detailText().values(), detailField.data(), [spinner](QLabel *field, const QString &text) {
        // Null means the text is not known yet: the label is hidden with its old text and the
        // spinner takes its place. An empty but non-null text counts as known.
        if (!text.isNull())
            field->setText(text);
        field->setVisible(!text.isNull());
        if (spinner)
            spinner->setVisible(text.isNull());
    });
}

rx::Signal<VLBranchPtr> VLMergeSheetController::presentOnWindow(QWidget *window)
{
    VL_ASSERT(window != nullptr);
    // The session is set up before the model is activated and the dialog opened, so anything that
    // ends the sheet finds a host and a subject.
    host = window;
    results.emplace();
    model->setActive(true);
    vl_makeSheetOfWindow(dialog, window);
    // open returns without waiting for the user, so the caller gets the signal and can subscribe
    // before a button is pressed.
    dialog->open();
    return results->signal();
}

void VLMergeSheetController::chooseSourceBranch()
{
    if (chooser) {
        chooser->close();
        return;
    }
    chooser = std::make_shared<VLBranchesPopoverViewController>(branchesList);
    const QPointer<VLMergeSheetController> guarded = this;
    // Tells this chooser from a later one without keeping it alive; a late completion must not
    // clear its successor.
    const std::weak_ptr<VLBranchesPopoverViewController> shown = chooser;
    chooser->chooseBranchRelativeToRect(picker->rect(), picker, Qt::BottomEdge, false)
        .subscribe(
            [guarded](const VLBranchPtr &branch) {
                // A null branch is ignored and the earlier choice stays.
                if (guarded && branch)
                    guarded->model->sourceBranch().set(branch);
            },
            {},
            [guarded, shown] {
                if (!guarded || !guarded->chooser || guarded->chooser != shown.lock())
                    return;
                // The chooser goes after the handler that closed it has returned.
                auto closed = std::move(guarded->chooser);
                // The queued call has an empty body; its only task is to hold the pointer until
                // the event loop runs it.
                QMetaObject::invokeMethod(
                    guarded.data(), [closed] {}, Qt::QueuedConnection);
            });
}

void VLMergeSheetController::merge()
{
    end(true);
}

void VLMergeSheetController::cancelOperation()
{
    end(false);
}

void VLMergeSheetController::end(bool merged)
{
    if (!host || !results)
        return;
    if (chooser)
        chooser->close();
    // The session is cleared before anything is sent, so a subscriber that calls merge or
    // cancelOperation from its handler returns at the check above.
    host = nullptr;
    const rx::Subject<VLBranchPtr> ended = *results;
    results.reset();
    if (dialog)
        dialog->hide();
    // The branch is read and sent while the model is still active; completion comes last, after
    // the model is switched off.
    if (merged)
        ended.sendNext(model->sourceBranch().get());
    model->setActive(false);
    ended.sendCompleted();
}
