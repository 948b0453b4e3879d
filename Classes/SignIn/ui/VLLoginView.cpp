/*
 * Runs a sign-in panel from construction to the signed-in state. create makes the panel and calls
 * awakeFromNib, which builds the form, obtains the variant's view model and subscribes to its
 * signals. From then on account and connection changes are stored in members and lead to
 * updateContent, which picks the page for setContentView, while errors go through handleError and
 * showMessage to the information area. The two subclasses supply the server choice, the view model
 * and extra widgets through virtual methods. Subscriptions live in lifetime, and handlers that
 * outlast a call reach the panel through a QPointer.
 */
#include "VLLoginView.h"

#include "APIClientError.h"
#include "Accounts/VLUsersController.h"
#include "Bindings/Bindings.h"
#include "Bindings/CommandBinding.h"
#include "Extensions/VLSignalExtensions.h"
#include "Localized.h"
#include "Log.h"
#include "Reactive/Combine.h"
#include "SavedState/VLPersistentStateManager.h"
#include "SignIn/VLCertificateTrustSheet.h"
#include "SignIn/VLLoggedInUserView.h"
#include "SignIn/VLTwoFactorSheetPresenter.h"
#include "Style/VLColorCatalog.h"
#include "URLError.h"
#include "Views/VLTentraActivityIndicatorView.h"

#include <QDesktopServices>
#include <QFormLayout>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Applies to panels with a default text to go back to; without one an error stays until the next
// message.
constexpr double errorTextDuration = 10.0;

QList<QLineEdit *> formFieldsInOrder(QWidget *form)
{
    // The fields in the order the form's key loop visits them.
    QList<QLineEdit *> fields;
    // The focus chain is a ring through the whole window. The walk starts at the form and ends at
    // the first widget outside it, or back at the form. Disabled fields are left out, so an
    // Enterprise form whose login fields are closed yields the address field alone.
    QWidget *start = form;
    QWidget *next = start->nextInFocusChain();
    while (next && next != start && form->isAncestorOf(next)) {
        if (auto *field = qobject_cast<QLineEdit *>(next); field && field->isEnabled() && !fields.contains(field))
            fields << field;
        next = next->nextInFocusChain();
    }
    return fields;
}

}  // namespace

VLLoginView::Environment VLLoginView::standardEnvironment()
{
    Environment environment;
    environment.models = VLLoginViewModel::standardEnvironment();
    environment.loggedIn = VLLoggedInUserViewModel::standardEnvironment();
    environment.scheduler = rx::Scheduler::mainThread();
    // Both sheets are reached through functions in the environment, so another environment can
    // answer in their place without opening a window.
    environment.showTwoFactorSheet = [](const APIUserPtr &user, const QString &password, quint64 medium,
                                        QWidget *window) {
        VLTwoFactorSheetPresenter::shared().showSheet(user, password, medium, window);
    };
    environment.showTrustSheet = [](const ServerTrust &trust, const QString &message, QWidget *window,
                                    std::function<void(bool)> done) {
        VLCertificateTrustSheet::beginSheet(trust, message, window, std::move(done));
    };
    return environment;
}

VLLoginView::VLLoginView(Environment environment, QWidget *parent) : QWidget(parent), world(std::move(environment))
{
    // The panel calls these three later without testing them.
    VL_ASSERT(world.scheduler && world.showTwoFactorSheet && world.showTrustSheet);
}

VLLoginView::~VLLoginView()
{
    // Both go first, so neither a signal nor the delayed return to the default text reaches a
    // panel that is being taken apart.
    lifetime.dispose();
    pendingReturn.dispose();
}

QString VLLoginView::certificateTrustMessage()
{
    return vl::localized("Could not securely connect to the server, because its certificate is not trusted. Attackers "
                         "might be trying to steal your information.\n\nTo connect unsafely, which may put your data "
                         "at risk, you can “Always trust” the certificate and try again.");
}

// Walks from the outermost error down its chain of underlying errors and returns the first
// secure-connection error that carries a usable ServerTrust, or a null Error if there is none. A
// sign-in error that wraps a URL error therefore yields the inner one, whose trust the sheet
// needs.
Error VLLoginView::certificateTrustErrorInError(const Error &error)
{
    for (Error candidate = error; !candidate.isNull(); candidate = candidate.underlyingError()) {
        if (candidate.domain() == URLErrorDomain && isSecureConnectionURLErrorCode(candidate.code())
            && candidate.userInfoValue(URLErrorFailingPeerTrustKey).canConvert<ServerTrust>()
            && !candidate.userInfoValue(URLErrorFailingPeerTrustKey).value<ServerTrust>().isNull())
            return candidate;
    }
    return {};
}

QString VLLoginView::HTMLForError(const Error &error)
{
    // An error without a description still gets a visible text.
    QString description = error.userInfoValue(ErrorLocalizedDescriptionKey).toString();
    if (description.isEmpty())
        description = vl::localized("Unknown error");
    // Our own "too old" text carries its link; every other description may hold a server's words.
    const bool ownMarkup = error.domain() == VLLoginViewModelErrorDomain
        && error.code() == VLLoginViewModelErrorUnsupportedEnterpriseServer;
    // Both values go in with one arg call, which does not look for markers in the inserted text: a
    // description containing "%1" is shown with it.
    return QStringLiteral("<span class='error' style='color: %1'>%2</span>")
        .arg(vl_signInErrorTextColor().toQColor().name(), ownMarkup ? description : description.toHtmlEscaped());
}

double VLLoginView::infoOpacity() const
{
    // Before awakeFromNib there is no effect yet, and the area counts as fully opaque.
    return infoOpacityEffect ? infoOpacityEffect->opacity() : 1.0;
}

// Must run once, after the constructor: it calls virtual methods, and in C++ a call from the base
// constructor would not reach the subclass. The order inside matters too. The model comes first,
// then the form with the variant's fields, then the container, then the subscriptions that use
// them all, and awakeVariant after that.
void VLLoginView::awakeFromNib()
{
    // 1. The initial server: the preferred one among the signed-in users' servers, the public one
    // first.
    QList<APIServer> servers{APIServer::dotComServer()};
    if (const auto signedIn = world.models.stateManager->usersByServerSignal().take(1).first())
        servers << signedIn->keys();
    // The list starts with the public server, so the public panel finds its server even with
    // nobody signed in. The Enterprise panel gets none unless a user is signed in to some other
    // server.
    model = makeLoginViewModelWithServer(preferredServerFromSequence(servers));
    VL_ASSERT(model != nullptr);

    // The form.
    form = new QWidget;
    form->setObjectName(QStringLiteral("logInView"));
    titleLabel = new QLabel(formTitle(), form);
    QFont titleFont = titleLabel->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    titleLabel->setFont(titleFont);
    loginField = new QLineEdit(form);
    loginField->setAccessibleName(vl::localized("Login"));
    loginField->setPlaceholderText(vl::localized("Username or email"));
    secretField = new QLineEdit(form);
    secretField->setEchoMode(QLineEdit::Password);
    secretField->setAccessibleName(vl::localized("Password"));
    signIn = new QPushButton(vl::localized("Sign In"), form);
    signIn->setAccessibleName(vl::localized("Sign In"));
    signIn->setDefault(true);
    spinner = new VLTentraActivityIndicatorView(1, form);
    progressLabel = new QLabel(vl::localized("Signing in…"), form);
    info = new QLabel(form);
    info->setTextFormat(Qt::RichText);
    info->setWordWrap(true);
    info->setOpenExternalLinks(true);
    // Room for two lines is kept even while the text is empty or short, so such a message does not
    // move the form.
    info->setMinimumHeight(info->fontMetrics().height() * 2);
    info->setAccessibleName(vl::localized("Information"));
    infoOpacityEffect = new QGraphicsOpacityEffect(info);
    infoOpacityEffect->setOpacity(1.0);
    info->setGraphicsEffect(infoOpacityEffect);

    auto *fields = new QFormLayout;
    fields->setLabelAlignment(Qt::AlignRight);
    // Called before the login rows are added, so a variant's rows stand above them; the Enterprise
    // address is the first row.
    addFormFields(fields);
    fields->addRow(vl::localized("Login:"), loginField);
    fields->addRow(vl::localized("Password:"), secretField);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(spinner);
    buttons->addWidget(progressLabel);
    buttons->addStretch(1);
    // Likewise before Sign In, which puts a variant's buttons to its left.
    addFormButtons(buttons);
    buttons->addWidget(signIn);
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->addWidget(titleLabel);
    formLayout->addLayout(fields);
    formLayout->addLayout(buttons);
    formLayout->addWidget(info);

    container = new QStackedWidget(this);
    container->setObjectName(QStringLiteral("containerView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container);

    // 2., 3. The button runs the command; the fields and the view model follow each other.
    lifetime.add(rx::bindCommand(model->logInCommand(), signIn.data(), {.until = model->deallocated()}));
    lifetime.add(rx::bindTwoWay(model->username(), loginField.data(), &QLineEdit::setText, &QLineEdit::textChanged,
                                &QLineEdit::text));
    lifetime.add(rx::bindTwoWay(model->password(), secretField.data(), &QLineEdit::setText, &QLineEdit::textChanged,
                                &QLineEdit::text));

    // A default button only answers Return inside a dialog, and the preferences window is none:
    // the fields press it themselves.
    const QPointer<QPushButton> button = signIn;
    const auto pressSignIn = [button] {
        if (button && button->isEnabled() && button->isVisible())
            button->click();
    };
    // The variant's fields are children of the form by now, so Return in the server address
    // presses the button as well.
    for (QLineEdit *field : form->findChildren<QLineEdit *>())
        connect(field, &QLineEdit::returnPressed, this, pressSignIn);

    // 4., 5. Errors: two-factor requests open the sheet; the rest go to the information area.
    const QPointer<VLLoginView> guarded = this;
    lifetime.add(model->logInCommand().errors().subscribeNext([guarded](const Error &error) {
        if (guarded)
            guarded->handleError(error);
    }));
    lifetime.add(twoFactorMediums().subscribeNext([guarded](const quint64 &medium) {
        // Without a server there is no account to ask a code for. Otherwise the user is built from
        // the name and the server as they stand in the view model now, along with the password
        // typed.
        if (!guarded || !guarded->model->loginServer().get())
            return;
        const auto user =
            APIUser::userWithRawLogin(guarded->model->username().get(), *guarded->model->loginServer().get());
        guarded->world.showTwoFactorSheet(user, guarded->model->password().get(), medium, guarded->window());
        // Takes away the error of an earlier attempt, since this one has moved on to its second
        // step.
        guarded->showMessage(std::nullopt);
    }));

    // 6., 7. Busy: the spinner and the progress text.
    const rx::Signal<bool> busy =
        rx::combineLatest(processingProperty.values(), loggingIn())
            .map([](const std::tuple<bool, bool> &flags) { return std::get<0>(flags) || std::get<1>(flags); })
            .distinctUntilChanged();
    // Busy is true while either flag is. A server check followed at once by a sign-in, (true,
    // false) then (true, true) then (false, true), gives a single true, so the spinner does not
    // restart in between.
    lifetime.add(busy.subscribeNext([guarded](const bool &isBusy) {
        if (!guarded)
            return;
        guarded->progressLabel->setVisible(isBusy);
        guarded->spinner->setVisible(isBusy);
        if (isBusy) {
            guarded->spinner->startAnimating();
            // The text disappears at once, without a fade.
            if (guarded->fade)
                guarded->fade->stop();
            // Only the opacity changes: the label keeps its text and its height until setInfoHTML
            // raises the opacity again.
            guarded->infoOpacityEffect->setOpacity(0);
        } else {
            guarded->spinner->stopAnimating();
        }
    }));

    // 9.–11. The signed-in user's view is remade when the panel's server changes; the content
    // follows the signed-in server, the connected one and the offline flag.
    const auto loggedInEnvironment = world.loggedIn;
    lifetime.add(model->usersByServer().subscribeNext([guarded, loggedInEnvironment](const VLUsersByServer &users) {
        if (!guarded)
            return;
        const std::optional<APIServer> server = guarded->preferredServerFromSequence(users.keys());
        // The first value passes whatever it holds, because there is no earlier state to compare
        // with. Later values that leave the preferred server the same keep the existing view.
        if (!guarded->hasSignedInState || server != guarded->signedInServer) {
            // A view that is not on screen can go now. One that is on screen stays until
            // setContentView has put another page in its place and removes it there.
            if (guarded->loggedIn && guarded->shownContent != guarded->loggedIn)
                guarded->loggedIn->deleteLater();
            guarded->loggedIn = VLLoggedInUserView::viewForServer(server, users, loggedInEnvironment);
            // A newly signed-in server clears the information area.
            if (guarded->hasSignedInState && server)
                guarded->showMessage(std::nullopt);
        }
        // Set after the comparison above, which needs the old values, and before updateContent,
        // which reads the new ones.
        guarded->hasSignedInState = true;
        guarded->signedInServer = server;
        guarded->updateContent();
    }));
    // This handler and the two after it store their value and let updateContent choose again from
    // all the stored members, so the page comes out the same whichever of them reports last.
    lifetime.add(connectedServers().subscribeNext([guarded](const std::optional<APIServer> &server) {
        if (!guarded)
            return;
        guarded->connectedServer = server;
        guarded->updateContent();
    }));
    lifetime.add(hasOfflineErrors().subscribeNext([guarded](const bool &offline) {
        if (!guarded)
            return;
        guarded->offlineError = offline;
        guarded->updateContent();
    }));
    lifetime.add(hasFailedSignIns().subscribeNext([guarded](const bool &failed) {
        if (!guarded)
            return;
        guarded->signInFailed = failed;
        guarded->updateContent();
    }));

    // While the subscriptions above deliver their first values, an Enterprise panel without an
    // address has no description page yet, and updateContent returns without showing anything.
    // Once awakeVariant has made that page, the second call shows it.
    awakeVariant();
    updateContent();

    // 12. The information area starts with the default text.
    shownHTML.clear();
    // setInfoHTML skips a text equal to shownHTML; clearing that first makes sure a default text
    // is written to the label.
    setInfoHTML(defaultHTMLForInfoView(), 1.0, false);
}

void VLLoginView::updateContent()
{
    // Nothing can be shown before awakeFromNib has made both.
    if (!container || !form)
        return;
    // A stored account whose automatic sign-in failed only because its server could not be reached
    // still shows as signed in; one whose sign-in failed for another reason asks for it again, in
    // the form (never a variant's description of what an account would bring).
    QWidget *content = !signedInServer    ? signedOutContentView()
        : connectedServer || offlineError ? loggedIn.data()
        : signInFailed                    ? form.data()
                                          : signedOutContentView();
    // Content is null when the page it asks for does not exist, such as a signed-in view for a
    // server without a user; the current page then stays. Returning for the same page also keeps
    // the cursor where it is, since setContentView would place it anew.
    if (!content || content == shownContent)
        return;
    // The first page appears without animation, later ones ask for it.
    setContentView(content, hasShownContent);
}

void VLLoginView::handleError(const Error &error)
{
    // twoFactorMediums reports this one, and its subscriber opens the code sheet; without the
    // return it would also be shown as a failure.
    if (error.domain() == VLLoginViewModelErrorDomain
        && error.code() == VLLoginViewModelErrorTwoFactorAuthenticationRequired)
        return;
    // The text goes up before the sheet, so it is still there to read if the sheet is cancelled.
    showMessage(error);
    const Error trustError = certificateTrustErrorInError(error);
    if (trustError.isNull())
        return;
    const ServerTrust trust = trustError.userInfoValue(URLErrorFailingPeerTrustKey).value<ServerTrust>();
    const QPointer<VLLoginView> guarded = this;
    // The answer comes after this method has returned, and the panel may be gone by then. What
    // follows a yes is up to the variant's certificateTrusted.
    world.showTrustSheet(trust, certificateTrustMessage(), window(), [guarded](bool trusted) {
        if (guarded && trusted)
            guarded->certificateTrusted();
    });
}

// The exact complement of the filter in twoFactorMediums: an error of the command appears in one
// of the two signals and not in both.
rx::Signal<Error> VLLoginView::loginErrors() const
{
    return model->logInCommand().errors().filter([](const Error &error) {
        return !(error.domain() == VLLoginViewModelErrorDomain
                 && error.code() == VLLoginViewModelErrorTwoFactorAuthenticationRequired);
    });
}

rx::Signal<quint64> VLLoginView::twoFactorMediums() const
{
    return model->logInCommand()
        .errors()
        .filter([](const Error &error) {
            return error.domain() == VLLoginViewModelErrorDomain
                && error.code() == VLLoginViewModelErrorTwoFactorAuthenticationRequired;
        })
        .map([](const Error &error) {
            // A missing medium converts to 0.
            return quint64(error.userInfoValue(VLLoginViewModelErrorOneTimePasswordMediumKey).toULongLong());
        });
}

rx::Signal<bool> VLLoginView::loggingIn() const
{
    return model->logInCommand().executing();
}

// Follows the stored accounts, while connectedServers follows the servers that have a client. An
// account whose server has no client yet appears here and not there, and updateContent tells the
// states apart by that difference.
rx::Signal<std::optional<APIServer>> VLLoginView::loggedInServers() const
{
    const QPointer<const VLLoginView> guarded = this;
    return model->usersByServer()
        .map([guarded](const VLUsersByServer &users) {
            return guarded ? guarded->preferredServerFromSequence(users.keys()) : std::nullopt;
        })
        .distinctUntilChanged();
}

rx::Signal<std::optional<APIServer>> VLLoginView::connectedServers() const
{
    const QPointer<const VLLoginView> guarded = this;
    return model->clientsByServer()
        .map([guarded](const VLClientsByServer &clients) {
            return guarded ? guarded->preferredServerFromSequence(clients.keys()) : std::nullopt;
        })
        .distinctUntilChanged();
}

rx::Signal<Error> VLLoginView::automaticSignInErrors() const
{
    const QPointer<const VLLoginView> guarded = this;
    // Brought to the main thread because the values end in handlers that change widgets.
    return vl_ensureDeliveryOnMainThread(world.models.usersController->lastAutomaticLoginErrorByServerValues())
        .map([guarded](const VLLoginErrorsByServer &errors) {
            // The same choice of server as for users and clients, so a panel does not react to the
            // other panel's errors. With no error for its servers it gets a null Error, which
            // clears both flags derived below.
            const auto server = guarded ? guarded->preferredServerFromSequence(errors.keys()) : std::nullopt;
            return server ? errors.value(*server) : Error();
        });
}

namespace {

bool isOfflineError(const Error &error)
{
    // Looks at the error itself and not at its underlying errors.
    return error.domain() == APIClientErrorDomain && error.code() == APIClientErrorConnectionFailed;
}

}  // namespace

rx::Signal<bool> VLLoginView::hasFailedSignIns() const
{
    // Leaves out the offline case, so this and hasOfflineErrors are not both true for one error. A
    // refused password gives true here and false there, a lost connection the reverse, and no
    // error gives false for this one.
    return automaticSignInErrors()
        .map([](const Error &error) { return !error.isNull() && !isOfflineError(error); })
        .distinctUntilChanged();
}

rx::Signal<bool> VLLoginView::hasOfflineErrors() const
{
    return automaticSignInErrors().map(&isOfflineError).distinctUntilChanged();
}

void VLLoginView::setContentView(QWidget *contentView, bool animated)
{
    VL_ASSERT(contentView != nullptr);
    // A page joins the container the first time it is shown, and the container becomes its parent.
    if (container->indexOf(contentView) < 0)
        container->addWidget(contentView);
    container->setCurrentWidget(contentView);
    // Signed-in views of earlier accounts go. The form and a variant's own pages (the Enterprise
    // description) live as long as the panel: which of them stands for "signed out" changes with
    // the typed address, and Cancel or Add Account may show any of them later.
    for (int index = container->count() - 1; index >= 0; --index) {
        // Counting down keeps the indexes still to be visited valid when a page is removed.
        auto *page = qobject_cast<VLLoggedInUserView *>(container->widget(index));
        // The current loggedIn is spared even when it is not the page shown: updateContent may
        // bring it up once its server connects.
        if (page && page != contentView && page != loggedIn) {
            container->removeWidget(page);
            // removeWidget does not delete the page. The deletion is deferred because this call
            // may have begun in a click on that page's own Sign Out button.
            page->deleteLater();
        }
    }
    // The panel is as tall as the page it shows, not as its tallest page.
    for (int index = 0; index < container->count(); ++index) {
        QWidget *page = container->widget(index);
        // The stacked layout takes the largest size hint of its pages but counts an ignored one as
        // 0. With pages 120 and 200 high and the first one shown, the panel asks for 120 and not
        // 200.
        const QSizePolicy::Policy policy = page == contentView ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        page->setSizePolicy(policy, policy);
    }
    shownContent = contentView;
    hasShownContent = true;
    contentAnimated = animated;
    // Runs after the page has become current, because setUpFirstResponder does nothing unless the
    // form is the page shown.
    setUpFirstResponder();
    didShowContentView(contentView);
}

void VLLoginView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Once the window is on screen: the panels of a pane are shown with it, one after the other.
    const QPointer<VLLoginView> guarded = this;
    QMetaObject::invokeMethod(
        this,
        [guarded] {
            if (!guarded || !guarded->isVisible())
                return;
            // The panel above, shown first, keeps the cursor it took.
            for (QWidget *holder = guarded->window()->focusWidget(); holder; holder = holder->parentWidget()) {
                if (auto *panel = qobject_cast<VLLoginView *>(holder)) {
                    // Climbs from the focused widget to the panel around it, if there is one.
                    // Another panel showing its form keeps the cursor; one showing a different
                    // page has no field to lose it from, and this panel goes on.
                    if (panel != guarded && panel->containerView()->currentWidget() == panel->logInView())
                        return;
                    break;
                }
            }
            guarded->setUpFirstResponder();
        },
        Qt::QueuedConnection);
}

// Puts the cursor into the first empty enabled field of the form, or into the first field when all
// are filled. With the login filled in and the password empty, it lands in the password. Nothing
// happens while the window is hidden or another page is shown, so callers need not check.
void VLLoginView::setUpFirstResponder()
{
    if (!window() || !window()->isVisible() || !container || container->currentWidget() != form)
        return;
    const QList<QLineEdit *> fields = formFieldsInOrder(form);
    if (fields.isEmpty())
        return;
    for (QLineEdit *field : fields) {
        if (field->text().isEmpty()) {
            field->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    fields.first()->setFocus(Qt::OtherFocusReason);
}

void VLLoginView::showMessage(const std::optional<Error> &error)
{
    // Drops the return scheduled by an earlier error. With one error at 0 and another at 6, the
    // second is due to leave at 16; the first one's return would otherwise wipe it at 10.
    pendingReturn.set(rx::Disposable());
    const QString defaultHTML = defaultHTMLForInfoView();
    if (!error) {
        setInfoHTML(defaultHTML, 1.0, true);
        return;
    }
    setInfoHTML(HTMLForError(*error), 1.0, true);
    // With no default text there is nothing to return to.
    if (defaultHTML.isEmpty())
        return;
    const QPointer<VLLoginView> guarded = this;
    pendingReturn.set(world.scheduler->after(errorTextDuration, [guarded, defaultHTML] {
        if (guarded)
            guarded->setInfoHTML(defaultHTML, 1.0, true);
    }));
}

void VLLoginView::setInfoHTML(const QString &html, double opacity, bool animated)
{
    // A fade stopped before its end does not emit finished, so the text it was about to bring in
    // is dropped and the latest call wins.
    if (fade)
        fade->stop();
    if (!animated || world.fadeDuration <= 0) {
        if (html != shownHTML) {
            shownHTML = html;
            info->setText(html);
        }
        // Set even when the text is the same, because the busy state may have left the opacity at
        // 0.
        infoOpacityEffect->setOpacity(opacity);
        return;
    }
    // Fade the current text out, then the new one in.
    auto *out = new QPropertyAnimation(infoOpacityEffect, "opacity", this);
    out->setDuration(world.fadeDuration);
    // No start value is given, so the animation begins at the current opacity: an interrupted fade
    // goes on from where it stood. The whole change takes two durations, for instance 150 ms out
    // and 150 ms in with a fadeDuration of 150.
    out->setEndValue(0.0);
    fade = out;
    const QPointer<VLLoginView> guarded = this;
    connect(out, &QPropertyAnimation::finished, this, [guarded, html, opacity, out] {
        // A later call has put its own fade in place; this one must not touch the text any more.
        if (!guarded || guarded->fade != out)
            return;
        // shownHTML changes together with the label, at the moment nothing is visible, and not
        // when the fade is requested.
        if (html != guarded->shownHTML) {
            guarded->shownHTML = html;
            guarded->info->setText(html);
        }
        auto *in = new QPropertyAnimation(guarded->infoOpacityEffect, "opacity", guarded);
        in->setDuration(guarded->world.fadeDuration);
        in->setEndValue(opacity);
        guarded->fade = in;
        in->start(QAbstractAnimation::DeleteWhenStopped);
    });
    out->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---- The public service

VLDotComLoginView *VLDotComLoginView::create(Environment environment, QWidget *parent)
{
    auto *view = new VLDotComLoginView(std::move(environment), parent);
    view->setObjectName(QStringLiteral("dotComLoginView"));
    view->awakeFromNib();
    return view;
}

std::shared_ptr<VLLoginViewModel>
VLDotComLoginView::makeLoginViewModelWithServer(const std::optional<APIServer> &server)
{
    return VLDotComLoginViewModel::create(server, world.models);
}

std::optional<APIServer> VLDotComLoginView::preferredServerFromSequence(const QList<APIServer> &servers) const
{
    // Enterprise servers in the list are ignored, so an account there leaves this panel signed
    // out.
    if (servers.contains(APIServer::dotComServer()))
        return APIServer::dotComServer();
    return std::nullopt;
}

QString VLDotComLoginView::defaultHTMLForInfoView() const
{
    const QUrl home = APIServer::dotComWebURL();
    // The link's text names the host taken from the same URL it opens. The texts are escaped on
    // their own, as the label reads the whole string as rich text.
    return QStringLiteral("<span>%1<a href=\"%2\">%3</a></span>")
        .arg(vl::localized("Don't have a Vantrel login? ").toHtmlEscaped(), home.toString().toHtmlEscaped(),
             (vl::localized("Sign Up at ") + home.host()).toHtmlEscaped());
}

QString VLDotComLoginView::formTitle() const
{
    return vl::localized("Vantrel");
}

// ---- An Enterprise server

VLEnterpriseLoginView *VLEnterpriseLoginView::create(Environment environment, QWidget *parent)
{
    auto *view = new VLEnterpriseLoginView(std::move(environment), parent);
    view->setObjectName(QStringLiteral("enterpriseLoginView"));
    view->awakeFromNib();
    return view;
}

std::shared_ptr<VLLoginViewModel>
VLEnterpriseLoginView::makeLoginViewModelWithServer(const std::optional<APIServer> &server)
{
    return VLEnterpriseLoginViewModel::create(server, world.models);
}

std::optional<APIServer> VLEnterpriseLoginView::preferredServerFromSequence(const QList<APIServer> &servers) const
{
    // With several Enterprise servers the first in the list counts: for the public server, A and B
    // the result is A. The panel shows one account at a time.
    for (const APIServer &server : servers) {
        if (server != APIServer::dotComServer())
            return server;
    }
    return std::nullopt;
}

QString VLEnterpriseLoginView::formTitle() const
{
    return vl::localized("Vantrel Enterprise");
}

void VLEnterpriseLoginView::addFormFields(QFormLayout *layout)
{
    // Made without a parent; the form takes it over when awakeFromNib adds these rows to its
    // layout. It is tied to the view model later, in awakeVariant.
    addressField = new QLineEdit;
    addressField->setAccessibleName(vl::localized("Server Address"));
    addressField->setPlaceholderText(QStringLiteral("https://vantrel.example.com"));
    layout->addRow(vl::localized("Server Address:"), addressField);
}

void VLEnterpriseLoginView::addFormButtons(QHBoxLayout *layout)
{
    cancel = new QPushButton(vl::localized("Cancel"));
    cancel->setAccessibleName(vl::localized("Cancel"));
    layout->addWidget(cancel);
}

QWidget *VLEnterpriseLoginView::signedOutContentView()
{
    // With an address at hand (typed, or of the account signed out this run) the form stays.
    return enterpriseViewModel()->enterpriseURLString().get().isNull() ? description.data() : form.data();
}

// Makes the description page and ties the Enterprise parts of the form to the view model. It
// relies on awakeFromNib having made the title, the container, the fields, the Cancel button and
// the progress label.
void VLEnterpriseLoginView::awakeVariant()
{
    const auto enterprise = enterpriseViewModel();

    description = new QWidget;
    description->setObjectName(QStringLiteral("enterpriseDescriptionView"));
    auto *title = new QLabel(formTitle(), description);
    title->setFont(titleLabel->font());
    explanation = new QLabel(description);
    explanation->setTextFormat(Qt::RichText);
    explanation->setWordWrap(true);
    explanation->setOpenExternalLinks(true);
    explanation->setText(QStringLiteral("<span>%1<br><a href=\"https://enterprise.vantrel.com\">%2</a></span>")
                             .arg(vl::localized("If you have a Vantrel Enterprise account, add your login here to "
                                                "have access to your repositories.")
                                      .toHtmlEscaped(),
                                  vl::localized("Find out more about Vantrel Enterprise").toHtmlEscaped()));
    add = new QPushButton(vl::localized("Add Account"), description);
    add->setAccessibleName(vl::localized("Add Account"));
    auto *descriptionLayout = new QVBoxLayout(description);
    descriptionLayout->setContentsMargins(0, 0, 0, 0);
    descriptionLayout->addWidget(title);
    descriptionLayout->addWidget(explanation);
    descriptionLayout->addWidget(add, 0, Qt::AlignRight);
    descriptionLayout->addStretch(1);
    // Put into the container at once, so the page has an owner even if it is never shown.
    container->addWidget(description);
    connect(add, &QPushButton::clicked, this, &VLEnterpriseLoginView::addEnterpriseAccount);
    connect(cancel, &QPushButton::clicked, this, &VLEnterpriseLoginView::cancelAdding);

    // Feeds the server check into the busy signal built in awakeFromNib, which shows the spinner
    // for it as for a sign-in.
    lifetime.add(processingProperty.bind(enterprise->determiningAuthenticationType().values()));
    lifetime.add(rx::bindTwoWay(enterprise->enterpriseURLString(), addressField.data(), &QLineEdit::setText,
                                &QLineEdit::textChanged, &QLineEdit::text));
    const rx::Signal<bool> fieldsEnabled =
        rx::combineLatest(enterprise->usesPasswordAuthentication().values(),
                          enterprise->determiningAuthenticationType().values())
            .map([](const std::tuple<bool, bool> &state) { return std::get<0>(state) && !std::get<1>(state); });
    // The login fields are open only when the server takes passwords and no check is running:
    // (true, false) opens them, while (true, true) and (false, false) keep them closed.
    lifetime.add(rx::bind(fieldsEnabled, loginField.data(), &QWidget::setEnabled));
    lifetime.add(rx::bind(fieldsEnabled, secretField.data(), &QWidget::setEnabled));
    // A form shown while its address is checked (after a sign-out, or after trusting a certificate)
    // has only the address to focus; once the login fields open, the cursor goes where the person
    // types next, so keys typed then never replace the address.
    const QPointer<VLEnterpriseLoginView> panel = this;
    lifetime.add(rx::bind(fieldsEnabled, this, [panel](const bool &enabled) {
        if (!panel || !enabled || !panel->placeCursorWhenChecked)
            return;
        // Used up once, so a later check, started by editing the address, does not pull the cursor
        // out of the address field. The two bindings above are made first because
        // setUpFirstResponder passes over disabled fields.
        panel->placeCursorWhenChecked = false;
        panel->setUpFirstResponder();
    }));
    // Cancel is closed during a check and during a sign-in, so the form cannot be left halfway
    // through either.
    lifetime.add(rx::bind(
        rx::combineLatest(enterprise->determiningAuthenticationType().values(), loggingIn())
            .map([](const std::tuple<bool, bool> &state) { return !std::get<0>(state) && !std::get<1>(state); }),
        cancel.data(), &QWidget::setEnabled));
    // The label is hidden unless the panel is busy, so the text for "not signing in" is seen
    // during a server check alone.
    lifetime.add(rx::bind(loggingIn().map([](const bool &signingIn) {
        return signingIn ? vl::localized("Signing in…") : vl::localized("Validating server…");
    }),
                          progressLabel.data(), &QLabel::setText));
    // A check the server refused, or whose certificate was refused, is shown like a failed sign-in.
    // The certificate-trust sheet waits for Sign In: a sheet that opened while the person typed
    // would take the keys meant for the form.
    const QPointer<VLEnterpriseLoginView> guarded = this;
    // skip(1) drops the value the property already holds, which is not the result of a new check.
    // A later null error means nothing is wrong any more and brings the default text back.
    lifetime.add(enterprise->serverCheckError().values().skip(1).subscribeNext([guarded](const Error &error) {
        if (!guarded)
            return;
        guarded->showMessage(error.isNull() ? std::nullopt : std::optional<Error>(error));
    }));
}

void VLEnterpriseLoginView::addEnterpriseAccount()
{
    // Sets the page directly, since no account or connection has changed for updateContent to act
    // on.
    setContentView(form, true);
}

void VLEnterpriseLoginView::cancelAdding()
{
    // Only the page changes: what was typed stays in the fields and is there again after the next
    // Add Account.
    setContentView(description, true);
}

void VLEnterpriseLoginView::certificateTrusted()
{
    // Trusted now: the server is asked again whether it takes passwords.
    placeCursorWhenChecked = true;
    // Called after the flag is set, so that the end of this check finds it and places the cursor.
    enterpriseViewModel()->checkServerAgain();
}

void VLEnterpriseLoginView::didShowContentView(QWidget *contentView)
{
    // The check of an address already in the form may not have begun yet (it waits for typing to
    // pause), and it closes the login fields while it runs: the cursor waits for them to open. A
    // form without an address leaves the cursor there, where the person types it.
    const bool hasAddress = addressField && !addressField->text().isEmpty();
    if (contentView == form && (enterpriseViewModel()->isDeterminingAuthenticationType() || hasAddress))
        placeCursorWhenChecked = true;
}
