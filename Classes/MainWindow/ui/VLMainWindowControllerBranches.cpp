// The branch actions of the open repository: the create-branch popover, publishing, deleting,
// merging and renaming the current branch, and the confirmations they ask for.

#include "VLMainWindowController.h"
#include "VLMainWindowControllerHelpers.h"

#include "Branches/VLBranchRenamingViewModel.h"
#include "Branches/VLCreateBranchPopoverViewController.h"
#include "Branches/VLCreateBranchViewModel.h"
#include "Branches/VLMergeSheetController.h"
#include "Branches/VLMergeSheetViewModel.h"
#include "Branches/VLRenameSheetController.h"
#include "Extensions/VLSignalExtensions.h"
#include "GitEngine/VLRepositoryErrors.h"
#include "Localized.h"
#include "OpenRepository/VLExistingRepositoryViewController.h"
#include "OpenRepository/VLExistingRepositoryViewModel.h"
#include "Style/VLColorCatalog.h"
#include "Views/VLPlainText.h"
#include "Views/VLPopover.h"
#include "Views/VLViewController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

using vl_main_window::openRepositoryViewModel;
using vl_main_window::releaseLater;

// ---- Confirmation

QMessageBox *VLMainWindowController::confirmationAlert() const
{
    // Null when no question is open: the finished handler in requestConfirmation() clears the
    // member.
    return confirmation.data();
}

// Sends one unit and completes when the action button is clicked. Every other way out of the alert
// completes without a value, so work chained with flattenMap() starts on a confirmed answer and a
// refusal is not an error. The alert is built on subscription, not when this is called.
rx::Signal<rx::Unit> VLMainWindowController::requestConfirmation(const QString &message, const QString &info,
                                                                 const QString &action)
{
    // isNull() is not isEmpty(): an empty text such as QString("") passes, a default-constructed
    // QString does not.
    VL_ASSERT(!message.isNull());
    VL_ASSERT(!info.isNull());
    VL_ASSERT(!action.isNull());
    const QPointer<VLMainWindowController> guarded = this;
    return rx::Signal<rx::Unit>::create(
        [guarded, message, info, action](const rx::SubscriberPtr<rx::Unit> &subscriber) {
            // The controller may be gone between the call and the subscription. Completing here
            // reads like a cancelled question to the caller.
            if (!guarded) {
                subscriber->sendCompleted();
                return rx::Disposable();
            }
            auto *box = new QMessageBox(guarded->window());
            // The box deletes itself once closed, so no code here deletes it, and whatever
            // outlives the answer has to hold it through a QPointer.
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setIcon(QMessageBox::Warning);
            // The question is the alert's text; a title repeating it was cut off in a title bar as
            // narrow as the alert.
            box->setWindowTitle(QGuiApplication::applicationDisplayName());
            box->setText(message);
            box->setInformativeText(info);
            // Branch names come from the repository: shown as written.
            vl_showPlainText(box);
            QPushButton *confirm = box->addButton(action, QMessageBox::AcceptRole);
            QPushButton *cancel = box->addButton(vl::localized("Cancel"), QMessageBox::RejectRole);
            // Nothing destructive happens by a key: Return and Escape both cancel.
            confirm->setAutoDefault(false);
            // An auto-default button becomes the dialog's default as soon as it gets the focus.
            // Clearing only the default flag would let Tab and then Return trigger the action.
            confirm->setDefault(false);
            box->setDefaultButton(cancel);
            box->setEscapeButton(cancel);
            box->setWindowModality(Qt::WindowModal);
            // A later question replaces this one in the member, which is why the handler below
            // compares before it clears: an older box that finishes must not wipe the newer one.
            guarded->confirmation = box;
            const QPointer<QPushButton> confirmButton = confirm;
            QObject::connect(box, &QMessageBox::finished, box, [guarded, box, confirmButton, subscriber](int) {
                if (guarded && guarded->confirmation == box)
                    guarded->confirmation = nullptr;
                // With custom buttons the integer that finished() carries is no dependable answer,
                // so the clicked button itself is compared. Escape and the close box count as
                // Cancel here.
                if (confirmButton && box->clickedButton() == confirmButton)
                    subscriber->sendNext(rx::Unit{});
                subscriber->sendCompleted();
            });
            // open() returns at once, unlike exec(), and runs no nested event loop. The answer
            // arrives later through finished(), when the repository or this controller may have
            // changed or gone; callers must check again in their flattenMap().
            box->open();
            cancel->setFocus(Qt::OtherFocusReason);
            // Disposing the subscription takes an open question off the screen. After a normal
            // answer the box is already hidden when finished() is emitted, so the visibility check
            // prevents a second reject().
            return rx::Disposable::create([box = QPointer<QMessageBox>(box)] {
                if (box && box->isVisible())
                    box->reject();
            });
        });
}

// ---- Notifications and errors

void VLMainWindowController::showBranchNotification(const QString &text)
{
    // Without a content view controller the text is dropped.
    if (VLViewController *content = currentViewController())
        content->showNotificationWithText(text, true, true);
}

// The common end of the branch actions. Values are ignored; completion hides the notification, and
// an error hides it and is then presented. Callers show their progress text themselves, either
// just before this call or inside the work once the user has agreed. A cancelled question also
// ends here, as a plain completion.
void VLMainWindowController::runBranchAction(const rx::Signal<rx::Unit> &work)
{
    const QPointer<VLMainWindowController> guarded = this;
    // The overlay belongs to the content that showed it, even when another repository is selected
    // before the work ends.
    const std::weak_ptr<VLViewController> content = contentController;
    // The weak pointer lets the content be destroyed while the work runs; there is then nothing
    // left to hide.
    const auto hide = [content] {
        if (const auto shown = content.lock())
            shown->hideNotification(true);
    };
    lifetime.add(vl_ensureDeliveryOnMainThread(work).subscribe(
        {},
        [guarded, hide](const Error &error) {
            // Hiding needs only the content, so it happens even when the controller is gone.
            // Presenting the error needs the controller.
            hide();
            if (guarded)
                guarded->presentError(error);
        },
        hide));
}

// ---- Create branch

void VLMainWindowController::toggleCreateBranchPopover()
{
    // Read before closePopovers(), because afterwards the member may no longer tell that the
    // popover was open. A click while it is shown must only close it, not close it and open a new
    // one.
    const bool wasShown = createPopover != nullptr;
    closePopovers();
    const auto open = openRepositoryViewModel(model);
    if (wasShown || !open || !createBranchButton)
        return;

    auto content = std::make_shared<VLCreateBranchPopoverViewController>(
        VLCreateBranchViewModel::create(open->repository(), open->branches().values(), open->currentBranchSignal()));
    auto *popover = new VLPopover(this);
    popover->setBehavior(VLPopover::Behavior::Semitransient);
    popover->setArrowSize(QSizeF(16, 7));
    popover->setFillColor(vl_groupRowBackgroundColor().toQColor());
    // The popover gets a bare pointer. The shared ownership lies in createController, which
    // therefore has to last until the popover is closed.
    popover->setContentViewController(content.get());
    popover->setContentWidget(content->view());
    createPopover = popover;
    createController = content;

    const QPointer<VLMainWindowController> guarded = this;
    // Each created branch closes the popover; a failure leaves it open to try again.
    lifetime.add(content->createBranchViewModel()->createBranchCommand().executionSignals().subscribeNext(
        [guarded, popover](const rx::Signal<QString> &execution) {
            // The popover pointer is captured only to be compared with the member, never
            // dereferenced, so a run that ends after its popover was closed does not act through
            // it.
            execution.take(1).subscribeNext([guarded, popover](const QString &) {
                if (guarded && guarded->createPopover == popover)
                    guarded->closeCreateBranchPopover();
            });
        }));
    // A popover that closes by itself, not through closeCreateBranchPopover(), gets the same
    // cleanup this way.
    connect(popover, &VLPopover::didClose, this, [guarded, popover] {
        if (guarded && guarded->createPopover == popover)
            guarded->closeCreateBranchPopover();
    });
    // The view model is activated first, and the appearance calls enclose the showing: will-appear
    // before, did-appear after. The focus goes to the name field only once the popover is on
    // screen. closeCreateBranchPopover() undoes these steps in mirrored order.
    content->createBranchViewModel()->setActive(true);
    content->viewWillAppear(false);
    popover->showRelativeToRect(createBranchButton->rect(), createBranchButton, Qt::BottomEdge);
    content->viewDidAppear(false);
    content->branchNameField()->setFocus(Qt::OtherFocusReason);
    createBranchSubject.sendNext(rx::Unit{});
}

// Both members are taken over and cleared before anything is closed. A nested call during the
// closing then finds no popover and returns, so the teardown runs once.
void VLMainWindowController::closeCreateBranchPopover()
{
    VLPopover *popover = createPopover;
    const std::shared_ptr<VLCreateBranchPopoverViewController> content = std::move(createController);
    createPopover = nullptr;
    createController.reset();
    if (!popover)
        return;
    // Cuts the didClose connection made on opening, so that close() does not lead back into this
    // method.
    popover->disconnect(this);
    if (content)
        content->viewWillDisappear(false);
    popover->close();
    if (content) {
        content->viewDidDisappear(false);
        content->createBranchViewModel()->setActive(false);
        // A Qt parent deletes its child widgets. The view is taken out first so that the popover's
        // deletion does not destroy it while the content controller still exists.
        if (content->hasViewLoaded())
            content->view()->setParent(nullptr);
    }
    popover->deleteLater();
    // This can run inside the content's own create command, as its first value closes the popover.
    // The last reference must not go before that call has returned.
    releaseLater(content);
}

// ---- Publish, delete, update

void VLMainWindowController::publishBranch()
{
    // One action for both directions: a branch with a tracking branch is unpublished after a
    // question, one without is published at once.
    const auto open = openRepositoryViewModel(model);
    if (!open)
        return;
    const QPointer<VLMainWindowController> guarded = this;
    // Held weakly so that an open question does not keep a closed repository's view model alive.
    // If it is gone when the answer comes, the work ends empty.
    const std::weak_ptr<VLExistingRepositoryViewModel> weakOpen = open;
    // For a local branch “fix” that tracks one named “fix-2”, the question says “fix” and the
    // explanation below it “fix-2”.
    if (const std::optional<VLGitBranch> tracking = open->trackingBranch().get()) {
        const QString name = open->currentBranchName().get();
        // What goes is the tracked branch, which may be named otherwise than the local one: say which.
        runBranchAction(requestConfirmation(
                            vl::localized("Unpublish branch “%1”?").arg(name),
                            vl::localized("This will remove “%1” from the remote repository.").arg(tracking->name()),
                            vl::localized("Unpublish"))
                            .flattenMap([guarded, weakOpen](const rx::Unit &) {
                                const auto shown = weakOpen.lock();
                                if (!guarded || !shown)
                                    return rx::Signal<rx::Unit>::empty();
                                guarded->showBranchNotification(vl::localized("Unpublishing…"));
                                return shown->unpublishCurrentBranch();
                            }));
        return;
    }
    showBranchNotification(vl::localized("Publishing…"));
    // The publishing signal carries numbers. They are dropped and the type changed to a unit, so
    // only the end or an error reaches runBranchAction().
    runBranchAction(open->publishCurrentBranch().ignoreValues().asUnit());
}

void VLMainWindowController::deleteCurrentBranch()
{
    const auto open = openRepositoryViewModel(model);
    if (!open)
        return;
    QString info = vl::localized("This cannot be undone.");
    if (open->trackingBranch().get()) {
        info += QStringLiteral("\n\n")
            + vl::localized(
                    "This branch has been published, so deleting it will also remove it from the remote repository.");
    }
    const QPointer<VLMainWindowController> guarded = this;
    const std::weak_ptr<VLExistingRepositoryViewModel> weakOpen = open;
    // Copied when the question is asked; comparing with the live name after the answer reveals a
    // checkout in between.
    const QString name = open->currentBranchName().get();
    // The answer deletes the branch the question named, and only while deleting can run: another
    // branch may have been checked out, or other work started, while the question was open.
    const auto refusal = [name](const QString &reason) {
        // An error, not an empty signal, because runBranchAction() presents errors to the user
        // while an empty end would pass in silence. The reason's %1 is filled with the name from
        // the question.
        return rx::Signal<rx::Unit>::error(Error(VLRepositoryErrorDomain, VLRepositoryErrorInvalidBranch,
                                                 {{ErrorLocalizedDescriptionKey, vl::localized("Cannot Delete Branch")},
                                                  {ErrorLocalizedRecoverySuggestionKey, reason.arg(name)}}));
    };
    runBranchAction(requestConfirmation(vl::localized("Delete branch “%1”?").arg(name), info, vl::localized("Delete"))
                        .flattenMap([guarded, weakOpen, name, refusal](const rx::Unit &) {
                            const auto shown = weakOpen.lock();
                            if (!guarded || !shown)
                                return rx::Signal<rx::Unit>::empty();
                            // Asked about “fix” and answered after “main” was checked out, the
                            // names differ and “main” stays untouched.
                            if (shown->currentBranchName().get() != name)
                                return refusal(
                                    vl::localized("“%1” is no longer the current branch, so it was not deleted."));
                            if (!shown->deleteCurrentBranch().isEnabled())
                                return refusal(vl::localized("“%1” cannot be deleted while other work runs in the "
                                                             "repository. Try again when it has ended."));
                            // Shown only after both checks have passed, so a refusal never
                            // announces a deletion.
                            guarded->showBranchNotification(vl::localized("Deleting…"));
                            return shown->deleteCurrentBranch().execute();
                        }));
}

void VLMainWindowController::mergeFromDefaultBranch()
{
    const auto open = openRepositoryViewModel(model);
    if (!open)
        return;
    showBranchNotification(vl::localized("Merging…"));
    // The command's values are dropped; only an error or the end of the merge matters here.
    runBranchAction(open->mergeFromDefaultBranchCommand().execute().ignoreValues().asUnit());
}

// ---- Merge and rename sheets

void VLMainWindowController::mergeIntoCurrentBranch()
{
    closePopovers();
    VLExistingRepositoryViewController *repository = currentRepoViewController();
    const auto open = openRepositoryViewModel(model);
    // One merge sheet at a time: the member stays set from the presentation until the merge has
    // ended. The view controller is needed too, as it supplies the branches list model for the
    // sheet.
    if (mergeSheet || !repository || !open)
        return;
    mergeSheet = std::make_shared<VLMergeSheetController>(
        VLMergeSheetViewModel::create(open->repository(), open->currentBranchSignal()),
        repository->branchesPopoverViewModel());
    const QPointer<VLMainWindowController> guarded = this;
    const std::weak_ptr<VLExistingRepositoryViewModel> weakOpen = open;
    // Weak, so that the closure in the running signal does not itself keep the sheet alive.
    const std::weak_ptr<VLMergeSheetController> sheet = mergeSheet;
    const auto merge = mergeSheet->presentOnWindow(window()).flattenMap([guarded, weakOpen](const VLBranchPtr &branch) {
        const auto shown = weakOpen.lock();
        if (!guarded || !shown)
            return rx::Signal<rx::Unit>::empty();
        guarded->showBranchNotification(vl::localized("Merging…"));
        return shown->mergeCommand().execute(branch).ignoreValues().asUnit();
    });
    // The sheet is kept until the merge has ended, so that a second one does not start meanwhile.
    const auto release = [guarded, sheet] {
        // Only the sheet this call presented is released. Moving it out empties the member at
        // once, which permits the next sheet, while the object itself is destroyed on a later turn
        // of the event loop.
        if (guarded && guarded->mergeSheet && guarded->mergeSheet == sheet.lock())
            releaseLater(std::move(guarded->mergeSheet));
    };
    runBranchAction(merge.doFinished(release));
}

void VLMainWindowController::renameCurrentBranch()
{
    closePopovers();
    const auto open = openRepositoryViewModel(model);
    if (renameSheet || !open)
        return;
    // Mapped from the stream of values, so the sheet's list follows later changes. Order is kept
    // and everything not local is left out: local “main”, remote “main”, local “fix” become
    // “main”, “fix”.
    const auto localBranches = open->branches().values().map([](const std::vector<VLGitBranch> &branches) {
        std::vector<VLGitBranch> local;
        for (const VLGitBranch &branch : branches) {
            if (branch.branchType() == VLGitBranch::Type::Local)
                local.push_back(branch);
        }
        return local;
    });
    renameSheet = std::make_shared<VLRenameSheetController>(
        VLBranchRenamingViewModel::create(open->repository(), localBranches, open->currentBranchSignal()));
    // The branch renamed is the one checked out now, whatever is checked out when the sheet ends.
    const std::optional<VLGitBranch> branch = open->currentBranch().get();
    const QPointer<VLMainWindowController> guarded = this;
    const std::weak_ptr<VLExistingRepositoryViewModel> weakOpen = open;
    const std::weak_ptr<VLRenameSheetController> sheet = renameSheet;
    const auto rename =
        renameSheet->presentOnWindow(window()).flattenMap([guarded, weakOpen, branch](const VLBranchPtr &renamed) {
            const auto shown = weakOpen.lock();
            // A null result counts as no rename: the work ends empty, without a notification.
            if (!guarded || !shown || !renamed)
                return rx::Signal<rx::Unit>::empty();
            guarded->showBranchNotification(vl::localized("Renaming…"));
            // The branch from the sheet serves only as the carrier of the new short name; the one
            // to be renamed is the branch captured before the sheet opened.
            return shown->renameBranch(branch, renamed->shortName());
        });
    const auto release = [guarded, sheet] {
        // As with the merge sheet, the member is emptied at the end of the work, and until then a
        // second rename returns early.
        if (guarded && guarded->renameSheet && guarded->renameSheet == sheet.lock())
            releaseLater(std::move(guarded->renameSheet));
    };
    runBranchAction(rename.doFinished(release));
}
