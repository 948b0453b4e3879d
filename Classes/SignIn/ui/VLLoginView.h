#pragma once

#include "Accounts/VLLoggedInUserViewModel.h"
#include "Accounts/VLLoginViewModel.h"
#include "Error.h"
#include "Reactive/Reactive.h"
#include "ServerTrust.h"
#include "SignIn/VLLoggedInUserView.h"
#include "Views/VLTentraActivityIndicatorView.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QGraphicsOpacityEffect;
class VLUsersController;

// One panel of the Accounts pane: the sign-in form bound to its view model, or the signed-in user
// (VLLoggedInUserView) once its server has one. While busy it shows a spinner and a progress text;
// sign-in failures appear as text in the information area, which fades between messages and, for
// an error, returns to the panel's default text after 10 seconds. A server that asks for a
// two-factor code opens the code sheet instead; a sign-in that a certificate verification refused
// opens the certificate-trust sheet, where the user may pin that one certificate for its host. The
// sheet opens only for a sign-in the person started, never while they type.
//
// The variants say which server the panel cares about and make its view model; make them with
// their create(). Main thread only.
class VLLoginView : public QWidget {
    Q_OBJECT
public:
    struct Environment {
        VLLoginViewModel::Environment models;
        VLLoggedInUserViewModel::Environment loggedIn;
        // Where the error text's return to the default text waits (the main thread; tests use
        // virtual time).
        rx::SchedulerPtr scheduler;
        // How long a fade of the information area takes, in milliseconds.
        int fadeDuration = 150;
        // Opens the two-factor code sheet (user, password, medium) on the window.
        std::function<void(const APIUserPtr &, const QString &, quint64, QWidget *)> showTwoFactorSheet;
        // Opens the certificate-trust sheet with the message on the window; the callback learns
        // whether the user chose to trust the certificate.
        std::function<void(const ServerTrust &, const QString &, QWidget *, std::function<void(bool)>)> showTrustSheet;
    };
    // The shared registry and state store, the program's two-factor and trust sheets.
    static Environment standardEnvironment();

    ~VLLoginView() override;

    const std::shared_ptr<VLLoginViewModel> &viewModel() const { return model; }
    QWidget *logInView() const { return form; }
    VLLoggedInUserView *loggedInView() const { return loggedIn; }
    QLabel *signingInLabel() const { return progressLabel; }
    QLineEdit *usernameField() const { return loginField; }
    QLineEdit *passwordField() const { return secretField; }
    QLabel *infoView() const { return info; }
    QStackedWidget *containerView() const { return container; }
    VLTentraActivityIndicatorView *loginSpinner() const { return spinner; }
    QPushButton *signInButton() const { return signIn; }
    // The information area's opacity (0 to 1).
    double infoOpacity() const;
    // Whether the last content change was animated.
    bool lastContentChangeAnimated() const { return contentAnimated; }

    const rx::Property<bool> &processing() const { return processingProperty; }
    rx::Signal<Error> loginErrors() const;
    rx::Signal<quint64> twoFactorMediums() const;
    rx::Signal<bool> loggingIn() const;
    rx::Signal<std::optional<APIServer>> loggedInServers() const;
    rx::Signal<std::optional<APIServer>> connectedServers() const;
    // The last automatic sign-in error of the panel's server (a null error when there is none).
    rx::Signal<Error> automaticSignInErrors() const;
    rx::Signal<bool> hasOfflineErrors() const;
    // Whether the automatic sign-in of the panel's stored account failed for another reason.
    rx::Signal<bool> hasFailedSignIns() const;

    void setContentView(QWidget *contentView, bool animated);
    void setUpFirstResponder();

    // The error a panel would show for the failure: the URL-loading error that carries a refused
    // certificate, searched through the underlying errors; the null error when there is none.
    static Error certificateTrustErrorInError(const Error &error);
    // The information area's text for an error: its description, escaped, in an error span (the
    // one description of ours that is markup kept as it is).
    static QString HTMLForError(const Error &error);
    static QString certificateTrustMessage();

protected:
    VLLoginView(Environment environment, QWidget *parent);
    // A panel that appears in its window gives its form's first empty field the cursor, unless
    // another panel's form (the one above, shown first) has it.
    void showEvent(QShowEvent *event) override;
    // Builds the widgets and the bindings; the variants' create() calls it once.
    void awakeFromNib();

    virtual std::shared_ptr<VLLoginViewModel> makeLoginViewModelWithServer(const std::optional<APIServer> &server) = 0;
    virtual std::optional<APIServer> preferredServerFromSequence(const QList<APIServer> &servers) const = 0;
    virtual QString defaultHTMLForInfoView() const { return {}; }
    // The form's title and the extra widgets of a variant.
    virtual QString formTitle() const = 0;
    virtual void addFormFields(QFormLayout *layout) { Q_UNUSED(layout) }
    virtual void addFormButtons(QHBoxLayout *layout) { Q_UNUSED(layout) }
    // The content to show when its server has no signed-in user (the form unless a variant says
    // otherwise).
    virtual QWidget *signedOutContentView() { return form; }
    virtual void awakeVariant() {}
    // Runs after a certificate for the failure's host has been trusted.
    virtual void certificateTrusted() {}
    // Runs after the content view has been shown and the cursor placed.
    virtual void didShowContentView(QWidget *contentView) { Q_UNUSED(contentView) }
    // Shows a sign-in's error in the information area, and offers the trust sheet when it is a
    // refused certificate.
    void handleError(const Error &error);

    void showMessage(const std::optional<Error> &error);
    void updateContent();
    void setInfoHTML(const QString &html, double opacity, bool fade);

    const Environment world;
    std::shared_ptr<VLLoginViewModel> model;
    rx::Property<bool> processingProperty{false};
    QPointer<QWidget> form;
    QPointer<QLabel> titleLabel;
    QPointer<QLabel> progressLabel;
    QPointer<QLineEdit> loginField;
    QPointer<QLineEdit> secretField;
    QPointer<QLabel> info;
    QPointer<QStackedWidget> container;
    QPointer<VLTentraActivityIndicatorView> spinner;
    QPointer<QPushButton> signIn;
    QPointer<VLLoggedInUserView> loggedIn;
    QGraphicsOpacityEffect *infoOpacityEffect = nullptr;
    QPointer<QPropertyAnimation> fade;
    QString shownHTML;
    rx::SerialDisposable pendingReturn;
    bool contentAnimated = false;
    bool hasSignedInState = false;
    std::optional<APIServer> signedInServer;
    std::optional<APIServer> connectedServer;
    bool offlineError = false;
    // The automatic sign-in of the panel's stored account failed for another reason than an
    // unreachable server: the form asks for the sign-in again.
    bool signInFailed = false;
    bool hasShownContent = false;
    QPointer<QWidget> shownContent;
    rx::CompoundDisposable lifetime;
};

// The public service's panel.
class VLDotComLoginView : public VLLoginView {
    Q_OBJECT
public:
    static VLDotComLoginView *create(Environment environment = standardEnvironment(), QWidget *parent = nullptr);
    std::shared_ptr<VLDotComLoginViewModel> dotComViewModel() const
    {
        return std::static_pointer_cast<VLDotComLoginViewModel>(model);
    }

protected:
    using VLLoginView::VLLoginView;
    std::shared_ptr<VLLoginViewModel> makeLoginViewModelWithServer(const std::optional<APIServer> &server) override;
    std::optional<APIServer> preferredServerFromSequence(const QList<APIServer> &servers) const override;
    QString defaultHTMLForInfoView() const override;
    QString formTitle() const override;
};

// An Enterprise server's panel: a short description with a button to add an account until there
// is one, then the form with the server's address, then the signed-in user.
class VLEnterpriseLoginView : public VLLoginView {
    Q_OBJECT
public:
    static VLEnterpriseLoginView *create(Environment environment = standardEnvironment(), QWidget *parent = nullptr);
    std::shared_ptr<VLEnterpriseLoginViewModel> enterpriseViewModel() const
    {
        return std::static_pointer_cast<VLEnterpriseLoginViewModel>(model);
    }

    QWidget *enterpriseDescriptionView() const { return description; }
    QLabel *explanationView() const { return explanation; }
    QPushButton *cancelButton() const { return cancel; }
    QPushButton *addAccountButton() const { return add; }
    QLineEdit *enterpriseURLField() const { return addressField; }

    void addEnterpriseAccount();
    void cancelAdding();

protected:
    using VLLoginView::VLLoginView;
    std::shared_ptr<VLLoginViewModel> makeLoginViewModelWithServer(const std::optional<APIServer> &server) override;
    std::optional<APIServer> preferredServerFromSequence(const QList<APIServer> &servers) const override;
    QString formTitle() const override;
    void addFormFields(QFormLayout *layout) override;
    void addFormButtons(QHBoxLayout *layout) override;
    QWidget *signedOutContentView() override;
    void awakeVariant() override;
    void certificateTrusted() override;
    void didShowContentView(QWidget *contentView) override;

private:
    QPointer<QWidget> description;
    QPointer<QLabel> explanation;
    QPointer<QPushButton> cancel;
    QPointer<QPushButton> add;
    QPointer<QLineEdit> addressField;
    // Set while a form shown during an address check waits to place the cursor.
    bool placeCursorWhenChecked = false;
};
