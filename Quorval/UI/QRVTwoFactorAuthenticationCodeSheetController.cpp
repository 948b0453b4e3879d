/*
 * Runs a sheet that collects a sign-in code in six text fields and closes on cancelling or on a
 * successful sign-in. makeWindow builds the widgets; windowDidLoad then ties them to the view
 * model, so the joined digits flow into its code and its commands drive the buttons, the error
 * text and the fades. presentOnWindow opens the sheet and returns a signal that completes once
 * dismissSheet has hidden it. Focus movement between the digits follows the window's focus chain,
 * both when typing and when deleting.
 */
#include "QRVTwoFactorAuthenticationCodeSheetController.h"

#include "Localized.h"
#include "QRVImageAdditions.h"

#include "Bindings.h"
#include "CommandBinding.h"
#include "Log.h"
#include "UserDefaults.h"

#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

namespace {

const QString helpURLKey = QStringLiteral("QRVTwoFactorHelpURL");
const QString defaultHelpURL = QStringLiteral("https://help.vantrel.com/articles/about-two-factor-authentication/");
constexpr int opacityAnimationMilliseconds = 250;

// The sheet's dialog: Escape cancels through the Cancel button, so every way out closes alike.
class SheetDialog final : public QDialog {
public:
    using QDialog::QDialog;
    std::function<void()> cancel;

    // The base class is not called, so the dialog stays open here; it is hidden later by
    // dismissSheet, once the cancel command has run.
    void reject() override
    {
        if (cancel)
            cancel();
    }
};

bool isKeyView(const QWidget *candidate, const QWidget *window)
{
    // isVisibleTo also counts widgets of a window that is not on screen yet, which isVisible would
    // not. Disabled and hidden widgets are passed over.
    return (candidate->focusPolicy() & Qt::TabFocus) && candidate->isEnabled() && candidate->window() == window
        && candidate->isVisibleTo(window);
}

QWidget *neighbourKeyView(QWidget *view, bool forward)
{
    QWidget *window = view->window();
    // The focus chain is a ring, so the walk ends when it comes back to the view it started from.
    // Null means that no other widget can take the focus.
    for (QWidget *candidate = forward ? view->nextInFocusChain() : view->previousInFocusChain();
         candidate && candidate != view;
         candidate = forward ? candidate->nextInFocusChain() : candidate->previousInFocusChain()) {
        if (isKeyView(candidate, window))
            return candidate;
    }
    return nullptr;
}

// The text with the non-digits at both ends removed.
QStringView digitCore(const QString &text)
{
    // For " 7-" this gives "7", for "1a2" all three characters, and for "abc" nothing, as start
    // runs up to end and the second loop has no work left. isDigit accepts decimal digits of any
    // script, not just 0 to 9.
    qsizetype start = 0, end = text.size();
    while (start < end && !text.at(start).isDigit())
        ++start;
    while (end > start && !text.at(end - 1).isDigit())
        --end;
    // The view points into the caller's string and must not outlive it.
    return QStringView(text).mid(start, end - start);
}

QString mediumText(qint64 medium)
{
    switch (medium) {
    case 0:
        return vl::localized("The code has been sent and you should receive it shortly.");
    case 1:
        return vl::localized("Check your authentication app for your code.");
    default:
        return {};
    }
}

}  // namespace

// The cancel command has no work of its own: each run sends one value at once, which
// presentOnWindow takes as the request to close.
QRVTwoFactorAuthenticationCodeSheetController::QRVTwoFactorAuthenticationCodeSheetController(
    std::shared_ptr<QRVTwoFactorAuthenticationViewModel> viewModel, QObject *parent, const rx::SchedulerPtr &scheduler)
    : QRVWindowController(parent), model(std::move(viewModel)), scheduler(scheduler),
      cancelCommand([](const rx::Unit &) { return rx::Signal<rx::Unit>::just(rx::Unit{}); })
{
    VL_ASSERT(model != nullptr);
    VL_ASSERT(scheduler != nullptr);
}

QRVTwoFactorAuthenticationCodeSheetController::~QRVTwoFactorAuthenticationCodeSheetController() = default;

QString QRVTwoFactorAuthenticationCodeSheetController::nibName() const
{
    return QStringLiteral("QRVTwoFactorAuthenticationCodeSheetController");
}

QString QRVTwoFactorAuthenticationCodeSheetController::helpURL()
{
    // A non-empty user default replaces the built-in address.
    const QString configured = UserDefaults::standardUserDefaults()->stringForKey(helpURLKey);
    return configured.isEmpty() ? defaultHelpURL : configured;
}

double QRVTwoFactorAuthenticationCodeSheetController::errorLabelOpacity() const
{
    // Without a label or an effect the answer is 1, since a widget with no opacity effect is drawn
    // fully opaque.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(errorField ? errorField->graphicsEffect() : nullptr);
    return effect ? effect->opacity() : 1.0;
}

double QRVTwoFactorAuthenticationCodeSheetController::OKButtonOpacity() const
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(okButton ? okButton->graphicsEffect() : nullptr);
    return effect ? effect->opacity() : 1.0;
}

QWidget *QRVTwoFactorAuthenticationCodeSheetController::makeWindow()
{
    auto *dialog = new SheetDialog;
    dialog->setWindowTitle(vl::localized("Two-Factor Authentication"));
    // Going through the button means that Escape does nothing while Cancel is disabled, as it is
    // during a sign-in.
    dialog->cancel = [this] {
        if (cancel && cancel->isEnabled())
            cancel->click();
    };

    auto *icon = new QLabel;
    icon->setPixmap(qrv_libraryImageNamed(QStringLiteral("qrv_twoFactorAuthenticationIcon"))
                        .pixmap(QSize(48, 48), dialog->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    icon->setFixedWidth(56);

    auto *title = new QLabel(vl::localized("Two-Factor Authentication"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(15);
    titleFont.setBold(true);
    title->setFont(titleFont);

    // The server's host name and the server's words for an error are shown as written.
    host = new QLabel;
    host->setTextFormat(Qt::PlainText);
    host->setAccessibleName(vl::localized("Server"));
    QPalette secondary = host->palette();
    secondary.setColor(QPalette::WindowText, QColor(0x6a, 0x73, 0x7d));
    host->setPalette(secondary);

    deliveryMedium = new QLabel;
    deliveryMedium->setTextFormat(Qt::PlainText);
    deliveryMedium->setWordWrap(true);
    deliveryMedium->setAccessibleName(vl::localized("Where the code comes from"));

    auto *digits = new QHBoxLayout;
    digits->setSpacing(6);
    QFont digitFont = dialog->font();
    digitFont.setPixelSize(22);
    for (size_t i = 0; i < digitFields.size(); ++i) {
        auto *field = new QLineEdit;
        field->setFont(digitFont);
        field->setAlignment(Qt::AlignCenter);
        field->setFixedSize(38, 46);
        field->setInputMethodHints(Qt::ImhDigitsOnly);
        field->setAccessibleName(vl::localized("Digit %1").arg(i + 1));
        // The filter sees Backspace before the field does, which lets one key press both clear a
        // field and move the focus.
        field->installEventFilter(this);
        digitFields[i] = field;
        digits->addWidget(field);
        // The wider gap after the third field splits the code into two groups of three.
        if (i == 2)
            digits->addSpacing(10);
    }
    digits->addStretch(1);

    errorField = new QLabel;
    errorField->setTextFormat(Qt::PlainText);
    errorField->setWordWrap(true);
    errorField->setAccessibleName(vl::localized("Error"));
    QPalette errorPalette = errorField->palette();
    errorPalette.setColor(QPalette::WindowText, QColor(0xb0, 0x22, 0x1b));
    errorField->setPalette(errorPalette);
    // The label starts invisible through its effect rather than by being hidden; animateOpacity
    // works on this effect and does nothing for a widget that lacks one.
    auto *errorOpacity = new QGraphicsOpacityEffect(errorField);
    errorOpacity->setOpacity(0.0);
    errorField->setGraphicsEffect(errorOpacity);

    helpView = new QLabel;
    helpView->setTextFormat(Qt::RichText);
    helpView->setOpenExternalLinks(true);
    helpView->setTextInteractionFlags(Qt::TextBrowserInteraction);
    helpView->setAccessibleName(vl::localized("Help"));

    resend = new QPushButton(vl::localized("Resend Code"));
    // Push buttons in a dialog are auto-default unless told otherwise and would take over Return
    // when focused. Switching that off here and for Cancel leaves Return to OK.
    resend->setAutoDefault(false);
    activity = new QProgressBar;
    // An empty range makes the bar a busy indicator without a percentage.
    activity->setRange(0, 0);
    activity->setTextVisible(false);
    activity->setFixedSize(64, 10);
    activity->setAccessibleName(vl::localized("Signing in"));
    cancel = new QPushButton(vl::localized("Cancel"));
    cancel->setAutoDefault(false);
    okButton = new QPushButton(vl::localized("OK"));
    okButton->setDefault(true);
    okButton->setMinimumWidth(80);
    // A new opacity effect starts at 0.7, not 1; the executing binding in bindViewModel moves it
    // to 1 when no sign-in is running.
    okButton->setGraphicsEffect(new QGraphicsOpacityEffect(okButton));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(title);
    texts->addWidget(host);
    texts->addSpacing(4);
    texts->addWidget(deliveryMedium);
    texts->addSpacing(12);
    texts->addLayout(digits);
    texts->addSpacing(8);
    texts->addWidget(errorField);
    texts->addSpacing(4);
    texts->addWidget(helpView);

    auto *top = new QHBoxLayout;
    top->setSpacing(14);
    top->addWidget(icon);
    top->addLayout(texts, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(resend);
    buttons->addStretch(1);
    buttons->addWidget(activity);
    buttons->addSpacing(8);
    buttons->addWidget(cancel);
    buttons->addWidget(okButton);

    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(18);
    layout->addLayout(top);
    layout->addLayout(buttons);
    dialog->setMinimumWidth(480);

    // The key-view loop: the digits in order, then the buttons.
    QWidget *previous = digitFields[0];
    // This order also steers neighbourKeyView, so it decides where the focus goes after a digit:
    // from the third field to the fourth, from the sixth to OK if that is enabled. It has to be
    // set after the layouts have placed the widgets in the dialog, because setTabOrder needs both
    // in the same window.
    for (QWidget *next : {static_cast<QWidget *>(digitFields[1]), static_cast<QWidget *>(digitFields[2]),
                          static_cast<QWidget *>(digitFields[3]), static_cast<QWidget *>(digitFields[4]),
                          static_cast<QWidget *>(digitFields[5]), static_cast<QWidget *>(okButton),
                          static_cast<QWidget *>(cancel), static_cast<QWidget *>(resend)}) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    }
    return dialog;
}

void QRVTwoFactorAuthenticationCodeSheetController::windowDidLoad()
{
    // Binding comes last because it reads and writes the widgets that makeWindow created.
    QRVWindowController::windowDidLoad();
    bindViewModel();
}

void QRVTwoFactorAuthenticationCodeSheetController::bindViewModel()
{
    QWidget *sheet = window();
    const auto authenticate = model->authenticateCommand();
    const auto resendCode = model->resendCodeCommand();

    // The label shows rich text, so the texts and the address are escaped. All three go into one
    // arg call, which replaces the markers in a single pass; with chained calls a "%20" in the
    // address could be taken for a marker.
    helpView->setText(QStringLiteral("%1<a href=\"%2\">%3</a>")
                          .arg(vl::localized("Not sure what to do? ").toHtmlEscaped(), helpURL().toHtmlEscaped(),
                               vl::localized("Get some help.").toHtmlEscaped()));

    rx::bind(model->medium(), deliveryMedium,
             [this](const qint64 &medium) { deliveryMedium->setText(mediumText(medium)); });
    rx::bind(model->medium(), resend, [this](const qint64 &medium) { resend->setHidden(medium != 0); });
    rx::bind(model->serverHost(), host, &QLabel::setText);

    // The code is the six fields joined, from their texts now on.
    std::vector<rx::Signal<QString>> texts;
    for (QLineEdit *field : digitFields)
        texts.push_back(rx::widgetValues(field, &QLineEdit::textChanged, &QLineEdit::text));
    auto joined = rx::combineLatest(std::move(texts)).map([](const std::vector<QString> &parts) {
        // Fields "1", "2", "3" and three empty ones give "123". The fields have no length limit,
        // so "123456" pasted into the first one gives the whole code by itself. Empty fields leave
        // no gap: "1", "", "3" gives "13".
        QString code;
        for (const QString &part : parts)
            code += part;
        return code;
    });
    const rx::Property<QString> *code = &model->authenticationCode();
    rx::bind(joined, sheet, [code](const QString &value) { code->set(value); });

    // A digit typed moves the focus on; a letter or a pasted code leaves it.
    for (QLineEdit *field : digitFields) {
        connect(field, &QLineEdit::textChanged, field, [field](const QString &text) {
            // A size of 1 means a single digit, perhaps with other characters around it. Clearing
            // a field gives 0, so deleteBackward does not set off a jump forward.
            if (digitCore(text).size() == 1) {
                if (QWidget *next = neighbourKeyView(field, true))
                    next->setFocus(Qt::TabFocusReason);
            }
        });
    }

    rx::CommandBindingOptions okOptions;
    okOptions.executingIndicator = activity;
    rx::bindCommand(authenticate, okButton, okOptions);
    rx::bindCommand(cancelCommand, cancel);
    rx::bindCommand(resendCode, resend);

    // During a sign-in the code is locked and Cancel is disabled, which blocks Escape too. The
    // fields must be enabled again before the focus is set below, since a disabled widget does not
    // take it.
    rx::bind(authenticate.executing(), sheet, [this](const bool &executing) {
        for (QLineEdit *field : digitFields)
            field->setEnabled(!executing);
        cancel->setEnabled(!executing);
        animateOpacity(okButton, executing ? 0.0 : 1.0);
        if (!executing && focusFirstFieldWhenEnabled) {
            focusFirstFieldWhenEnabled = false;
            digitFields[0]->setFocus(Qt::OtherFocusReason);
        }
    });
    rx::bind(resendCode.executing(), resend, [this](const bool &executing) {
        resend->setText(executing ? vl::localized("Sent!") : vl::localized("Resend Code"));
    });

    // The latest error of either command, in its own words or the command's fallback; a new run
    // of either fades the old one out.
    auto reasonOr = [](const char *fallback) {
        return [fallback](const Error &error) {
            const QString reason = error.localizedFailureReason();
            return reason.isEmpty() ? vl::localized(fallback) : reason;
        };
    };
    auto errors = authenticate.errors()
                      .map(reasonOr("Unable to authenticate. Try again later."))
                      .merge(resendCode.errors().map(reasonOr("Unable to resend. Try again later.")));
    rx::bind(errors, errorField, [this](const QString &reason) {
        // The text is set before the fade in, so the old message does not reappear.
        errorField->setText(reason);
        animateOpacity(errorField, 1.0);
    });
    auto runs = authenticate.executionSignals().asUnit().merge(resendCode.executionSignals().asUnit());
    // This fades the label but leaves its text, which stays until the next error replaces it.
    rx::bind(runs, errorField, [this](const rx::Unit &) { animateOpacity(errorField, 0.0); });
    // The error can arrive before or after the executing flag falls. If the fields are still
    // disabled, the wish for focus is noted and the executing binding above fulfils it. Errors
    // from resending do not move the focus.
    rx::bind(authenticate.errors(), digitFields[0], [this](const Error &) {
        if (digitFields[0]->isEnabled())
            digitFields[0]->setFocus(Qt::OtherFocusReason);
        else
            focusFirstFieldWhenEnabled = true;
    });
}

void QRVTwoFactorAuthenticationCodeSheetController::animateOpacity(QWidget *widget, double opacity)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (!effect)
        return;
    // A new target replaces a fade under way: an answer that came before the fade out drew its
    // first frame finds the opacity still at 1, and the fade out must not go on to hide the button.
    for (auto *running : effect->findChildren<QPropertyAnimation *>(Qt::FindDirectChildrenOnly))
        running->stop();
    if (effect->opacity() == opacity)
        return;
    // No start value is set, so the animation begins at the current opacity: a fade out stopped at
    // 0.4 turns round and runs from 0.4 to 1. The effect owns the animation, which is deleted when
    // it ends or is stopped.
    auto *animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(opacityAnimationMilliseconds);
    animation->setEndValue(opacity);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Opens the sheet at the call, not on subscription, and must not be called while it is visible.
// Closing, however, is driven by the subscription: without a subscriber neither Cancel nor a
// sign-in hides the sheet, and disposing the subscription leaves it open.
rx::Signal<rx::Unit> QRVTwoFactorAuthenticationCodeSheetController::presentOnWindow(QWidget *hostWindow)
{
    VL_ASSERT(hostWindow != nullptr);
    // makeWindow creates a QDialog subclass, which is what makes this cast valid.
    auto *sheet = static_cast<QDialog *>(window());
    VL_ASSERT_MSG(!sheet->isVisible(), QStringLiteral("Sheet is already presented"));
    // The Dialog flag keeps the sheet a window of its own; without it the new parent would embed
    // it as a plain child. Changing the parent also hides a widget, so this has to come before
    // open().
    sheet->setParent(hostWindow, sheet->windowFlags() | Qt::Dialog);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();

    auto cancelled = cancelCommand.executionSignals().flatten();
    // A value closes the sheet, not the end of a run: a sign-in that fails or sends nothing leaves
    // it open for another try. The value is moved to the main thread and held back 0.2 seconds on
    // the given scheduler.
    auto authenticated = model->authenticateCommand()
                             .executionSignals()
                             .switchToLatest()
                             .asUnit()
                             .deliverOn(rx::Scheduler::mainThread())
                             .delay(0.2, scheduler);
    // Whichever comes first wins, and take(1) keeps the other from dismissing the sheet a second
    // time.
    auto closing = cancelled.merge(authenticated).take(1);
    // The returned signal may outlive the controller; the guarded pointer then turns the closing
    // step into nothing.
    QPointer<QRVTwoFactorAuthenticationCodeSheetController> self(this);
    const rx::Signal<rx::Unit> dismissals = dismissed();
    return rx::Signal<rx::Unit>::create([self, closing, dismissals](const rx::SubscriberPtr<rx::Unit> &subscriber) {
        rx::CompoundDisposable subscriptions;
        // Dismissals are followed before the closing signal, so a sheet that closes at once is
        // still noticed. The dismissal value is dropped and only the completion passed on.
        subscriptions.add(dismissals.take(1).subscribe(
            {}, [subscriber](const Error &error) { subscriber->sendError(error); },
            [subscriber] { subscriber->sendCompleted(); }));
        subscriptions.add(closing.subscribeNext([self](const rx::Unit &) {
            if (self)
                self->dismissSheet();
        }));
        return subscriptions;
    });
}

void QRVTwoFactorAuthenticationCodeSheetController::dismissSheet()
{
    // hide() is used because close() on a dialog goes through reject(), which would press Cancel.
    // Hiding before announcing lets a listener present the sheet again straight away.
    window()->hide();
    dismissedSubject.sendNext(rx::Unit{});
}

bool QRVTwoFactorAuthenticationCodeSheetController::eventFilter(QObject *watched, QEvent *event)
{
    auto *field = qobject_cast<QLineEdit *>(watched);
    if (event->type() == QEvent::KeyPress && field
        && std::find(digitFields.begin(), digitFields.end(), field) != digitFields.end()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // This shortcut, Ctrl+Backspace on Windows for instance, carries a modifier and is tested
        // apart from plain Backspace. Backspace with other modifiers falls through to the field's
        // usual handling.
        if (key->matches(QKeySequence::DeleteStartOfWord)) {
            deleteToBeginningOfLine(field);
            return false;  // the field deletes as well
        }
        if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier)
            return deleteBackward(field);
    }
    return QRVWindowController::eventFilter(watched, event);
}

bool QRVTwoFactorAuthenticationCodeSheetController::deleteBackward(QLineEdit *field)
{
    // The whole field is emptied, wherever the cursor stands: Backspace in the fourth field clears
    // it and puts the focus on the third. Answering true keeps the key from reaching the field.
    field->clear();
    if (QWidget *previous = neighbourKeyView(field, false))
        previous->setFocus(Qt::BacktabFocusReason);
    return true;
}

void QRVTwoFactorAuthenticationCodeSheetController::deleteToBeginningOfLine(QLineEdit *field)
{
    // The focus chain is a ring with no first view, so the set of visited views is what ends the
    // walk. Text fields met on the way are emptied, while buttons and other views are just passed.
    QSet<QWidget *> visited;
    QWidget *view = field;
    while (!visited.contains(view)) {
        visited.insert(view);
        if (auto *textField = qobject_cast<QLineEdit *>(view))
            textField->clear();
        QWidget *previous = neighbourKeyView(view, false);
        if (!previous)
            break;
        view = previous;
    }
    // The focus goes to the view where the walk stopped, either one met before or the last that
    // had a neighbour to look for.
    view->setFocus(Qt::BacktabFocusReason);
}
