#pragma once

#include "QRVTwoFactorAuthenticationViewModel.h"
#include "QRVWindowController.h"

#include "Reactive/Reactive.h"

#include <QPointer>

#include <array>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The sheet in which the user types a six-digit two-factor code: one field per digit (the focus
// moves on after each digit; a pasted code is taken whole), OK, Cancel, and, when the service sent
// the code, "Resend Code". Everything it shows and runs goes through the view model; errors of
// either command appear under the digits and never close the sheet.
//
// presentOnWindow opens the sheet window-modally at once and answers a signal that completes when
// the sheet has closed: Cancel closes it at once, a successful authentication 0.2 s after its
// result (on the given scheduler), while something subscribes. Main thread only.
class QRVTwoFactorAuthenticationCodeSheetController : public QRVWindowController {
    Q_OBJECT
public:
    explicit QRVTwoFactorAuthenticationCodeSheetController(
        std::shared_ptr<QRVTwoFactorAuthenticationViewModel> viewModel, QObject *parent = nullptr,
        const rx::SchedulerPtr &scheduler = rx::Scheduler::mainThread());
    ~QRVTwoFactorAuthenticationCodeSheetController() override;

    // Always this class's name, also for subclasses.
    QString nibName() const override;

    const std::shared_ptr<QRVTwoFactorAuthenticationViewModel> &viewModel() const { return model; }
    // A unit value every time the sheet has closed; never completes.
    rx::Signal<rx::Unit> dismissed() const { return dismissedSubject.signal(); }

    // The host window is required; presenting a sheet that is shown is a programming error.
    rx::Signal<rx::Unit> presentOnWindow(QWidget *hostWindow);

    QLineEdit *numberField(int index) const { return digitFields.at(size_t(index)); }  // 0 to 5
    QPushButton *OKButton() const { return okButton; }
    QPushButton *cancelButton() const { return cancel; }
    QLabel *helpHTMLView() const { return helpView; }
    QProgressBar *spinner() const { return activity; }
    QLabel *errorLabel() const { return errorField; }
    QPushButton *resendButton() const { return resend; }
    QLabel *hostField() const { return host; }
    QLabel *deliveryMediumField() const { return deliveryMedium; }
    double errorLabelOpacity() const;
    double OKButtonOpacity() const;

    // The help article behind "Get some help.", from the preferences (key QRVTwoFactorHelpURL).
    static QString helpURL();

protected:
    QWidget *makeWindow() override;
    void windowDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bindViewModel();
    void dismissSheet();
    void animateOpacity(QWidget *widget, double opacity);
    // Key handling of the digit fields: true when the key was handled.
    bool deleteBackward(QLineEdit *field);
    void deleteToBeginningOfLine(QLineEdit *field);

    std::shared_ptr<QRVTwoFactorAuthenticationViewModel> model;
    rx::SchedulerPtr scheduler;
    rx::Subject<rx::Unit> dismissedSubject;
    rx::Command<rx::Unit, rx::Unit> cancelCommand;
    bool focusFirstFieldWhenEnabled = false;

    std::array<QLineEdit *, 6> digitFields{};
    QPushButton *okButton = nullptr;
    QPushButton *cancel = nullptr;
    QLabel *helpView = nullptr;
    QProgressBar *activity = nullptr;
    QLabel *errorField = nullptr;
    QPushButton *resend = nullptr;
    QLabel *host = nullptr;
    QLabel *deliveryMedium = nullptr;
};
