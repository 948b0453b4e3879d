#include "VLTwoFactorSheetPresenter.h"

#include "Accounts/VLTwoFactorAuthenticationViewModel.h"
#include "QRVTwoFactorAuthenticationCodeSheetController.h"

VLTwoFactorSheetPresenter &VLTwoFactorSheetPresenter::shared()
{
    static VLTwoFactorSheetPresenter *presenter = new VLTwoFactorSheetPresenter;
    return *presenter;
}

void VLTwoFactorSheetPresenter::showSheet(const APIUserPtr &user, const QString &password, quint64 medium,
                                          QWidget *window)
{
    VL_ASSERT(user != nullptr);
    VL_ASSERT(!password.isNull());
    VL_ASSERT(window != nullptr);
    if (current) {
        const auto shown = std::dynamic_pointer_cast<VLTwoFactorAuthenticationViewModel>(current->viewModel());
        // The user's code goes into the sheet on screen; a second one over it would leave the
        // first behind, still waiting for a code.
        if (shown && shown->user()->isEqual(*user))
            return;
        if (shown) {
            const QPointer<QWidget> host = window;
            const QPointer<QRVTwoFactorAuthenticationCodeSheetController> shownSheet = current;
            // The wait holds the password: it ends, and is let go, when that sheet has closed.
            const rx::SerialDisposable wait;
            waits.add(wait);
            wait.set(current->dismissed().take(1).subscribeNext(
                [this, user, password, medium, host, shownSheet, wait](const rx::Unit &) {
                    waits.remove(wait);
                    // That sheet has closed, whichever of its observers hears of it first.
                    if (current == shownSheet)
                        current = nullptr;
                    if (host)
                        showSheet(user, password, medium, host);
                }));
            return;
        }
    }
    auto *sheet = new QRVTwoFactorAuthenticationCodeSheetController(
        VLTwoFactorAuthenticationViewModel::create(user, password, medium), this);
    current = sheet;
    const QPointer<QRVTwoFactorAuthenticationCodeSheetController> presented = sheet;
    // Each sheet's subscription ends with the sheet.
    const rx::SerialDisposable presentation;
    waits.add(presentation);
    presentation.set(sheet->presentOnWindow(window).subscribe({}, {}, [this, presented, presentation] {
        waits.remove(presentation);
        if (current == presented)
            current = nullptr;
        if (presented)
            presented->deleteLater();
    }));
}
