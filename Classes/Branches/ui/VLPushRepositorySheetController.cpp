/*
 * Runs the push dialog and turns its outcome into a signal. presentOnWindow creates the subject
 * and opens the dialog, an executed push command sends the model through it, and the dialog's
 * finished handler completes it. The optional results is set while the sheet is up, and presenting
 * again requires it to be empty.
 */
#include "VLPushRepositorySheetController.h"

#include "Branches/VLPushRepositoryView.h"
#include "Localized.h"
#include "Views/VLViewExtensions.h"

#include <QDialog>
#include <QLineEdit>
#include <QVBoxLayout>

VLPushRepositorySheetController::VLPushRepositorySheetController(const VLPushRepositoryViewModelPtr &viewModel,
                                                                 QObject *parent)
    : QObject(parent), model(viewModel)
{
    VL_ASSERT(viewModel != nullptr);
    dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("VLPushRepositorySheetController"));
    dialog->setWindowTitle(vl::localized("Push to Vantrel"));
    dialog->setMinimumWidth(440);
    content = new VLPushRepositoryView(dialog);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);

    // Taken before the view closes the sheet on the same execution.
    lifetime.add(model->pushCommand().executionSignals().flatten().subscribeNext(
        [this](const VLPushRepositoryViewModelPtr &confirmed) {
            if (results && confirmed)
                results->sendNext(confirmed);
        }));
    content->setViewModel(model);

    // Escape and the window's close button cancel.
    connect(dialog, &QDialog::rejected, this, [this] {
        // A rejection that arrives while the cancel command is already running does not start it
        // again.
        if (!model->cancelCommand().isExecuting())
            model->cancelCommand().execute();
    });
    connect(dialog, &QDialog::finished, this, [this] {
        if (!results)
            return;
        // Completion is sent last and through a local copy, so a subscriber may present the sheet
        // again or release the controller.
        const rx::Subject<VLPushRepositoryViewModelPtr> ended = *results;
        results.reset();
        model->setActive(false);
        ended.sendCompleted();
    });
}

VLPushRepositorySheetController::~VLPushRepositorySheetController()
{
    lifetime.dispose();
    // If the controller goes while the sheet is up, the caller still gets an end.
    if (results)
        results->sendCompleted();
    delete dialog;
}

rx::Signal<VLPushRepositoryViewModelPtr> VLPushRepositorySheetController::presentOnWindow(QWidget *window)
{
    VL_ASSERT(window != nullptr);
    VL_ASSERT(!results);
    results.emplace();
    model->setActive(true);
    vl_makeSheetOfWindow(dialog, window);
    // open() returns at once, so the caller receives the signal before the user can act.
    dialog->open();
    content->nameTextField()->setFocus(Qt::OtherFocusReason);
    content->nameTextField()->selectAll();
    return results->signal();
}

rx::Signal<VLPushRepositoryViewModelPtr>
VLPushRepositorySheetController::presentSheet(QWidget *view, const VLPushRepositoryViewModelPtr &viewModel)
{
    VL_ASSERT(view != nullptr);
    auto *controller = new VLPushRepositorySheetController(viewModel);
    const QPointer<VLPushRepositorySheetController> guarded(controller);
    return controller->presentOnWindow(view->window()).doFinished([guarded] {
        // Deferred, because completion can come from the controller's own finished handler, which
        // is still running.
        if (guarded)
            guarded->deleteLater();
    });
}
