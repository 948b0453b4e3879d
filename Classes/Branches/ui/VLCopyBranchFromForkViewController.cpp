/*
 * Builds the copy-branch form and ties it to its view model. Typed names go out through the
 * model's destination name subject; validation results come back together with the sanitized name
 * and drive the message and its icon. makeView creates the widgets and viewDidLoad wires them, so
 * each widget accessor calls loadView before it returns a pointer. Handlers that can outlive the
 * controller reach it through a QPointer and do nothing once it or its view is gone.
 */
#include "VLCopyBranchFromForkViewController.h"

#include "Bindings.h"
#include "CommandBinding.h"
#include "Localized.h"
#include "Style/VLColorCatalog.h"
#include "Style/VLImage.h"
#include "Views/VLErrorPresentation.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

VLCopyBranchFromForkViewController::VLCopyBranchFromForkViewController(
    const VLCopyBranchFromForkViewModelPtr &viewModel, QObject *parent)
    : VLViewController(
        [&viewModel] {
            // The check sits inside the base-class argument so that it runs before the base
            // constructor receives the pointer; in the constructor body it would come too late.
            VL_ASSERT(viewModel != nullptr);
            return std::static_pointer_cast<rx::ViewModel>(viewModel);
        }(),
        parent)
{}

VLCopyBranchFromForkViewController::~VLCopyBranchFromForkViewController()
{
    // Stops the validation subscription first, while the members its handler uses still exist.
    lifetime.dispose();
}

QLineEdit *VLCopyBranchFromForkViewController::nameField()
{
    loadView();
    return field;
}

QPushButton *VLCopyBranchFromForkViewController::copyButton()
{
    loadView();
    return button;
}

QLabel *VLCopyBranchFromForkViewController::errorLabel()
{
    loadView();
    return message;
}

QLabel *VLCopyBranchFromForkViewController::iconView()
{
    loadView();
    return icon;
}

QWidget *VLCopyBranchFromForkViewController::makeView()
{
    auto *container = new QWidget;
    container->setAccessibleName(vl::localized("Copy branch"));
    // The source is read once, so the explanation keeps the name the branch had when the view was
    // built.
    const VLBranchPtr source = copyViewModel()->sourceBranch();
    auto *explanation = new QLabel(container);
    // Git allows characters such as < and & in branch names; with automatic format detection a
    // name could be taken for markup.
    explanation->setTextFormat(Qt::PlainText);
    explanation->setWordWrap(true);
    explanation->setText(vl::localized("This branch tracks “%1” of the repository you forked. To commit on it, copy it "
                                       "to a branch of your own.")
                             .arg(source->nameWithRemote()));
    auto *nameLabel = new QLabel(vl::localized("New branch name"), container);
    field = new QLineEdit(container);
    field->setAccessibleName(vl::localized("New branch name"));
    nameLabel->setBuddy(field);
    icon = new QLabel(container);
    icon->setFixedSize(16, 16);
    message = new QLabel(container);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    button = new QPushButton(vl::localized("Copy Branch"), container);

    auto *messageRow = new QHBoxLayout;
    messageRow->setSpacing(6);
    messageRow->addWidget(icon, 0, Qt::AlignTop);
    messageRow->addWidget(message, 1);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(button);
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    layout->addWidget(explanation);
    layout->addWidget(nameLabel);
    layout->addWidget(field);
    layout->addLayout(messageRow);
    // Spare height goes between the message and the button, so the button stays at the bottom
    // edge.
    layout->addStretch(1);
    layout->addLayout(buttonRow);
    return container;
}

void VLCopyBranchFromForkViewController::viewDidLoad()
{
    const VLCopyBranchFromForkViewModelPtr model = copyViewModel();
    const QPointer<VLCopyBranchFromForkViewController> guarded = this;
    // The binding lasts as long as the model, which may be longer than this controller, hence the
    // guard in the error handler.
    rx::bindCommand(model->copyCommand(), button.data(),
                    {.executingIndicator = nullptr,
                     .presentError =
                         [guarded](const Error &error) {
                             if (guarded && guarded->hasViewLoaded())
                                 vl_presentError(guarded->view(), error);
                         },
                     .until = model->deallocated()});

    // A subject that has sent nothing yet leaves the field empty.
    field->setText(model->destinationNameSubject().latestValue().value_or(QString()));
    const rx::ReplaySubject<QString> names = model->destinationNameSubject();
    // textEdited reports the user's edits only, so setText above sends nothing back to the
    // subject. The text goes out as typed; the sanitized form comes back from the model.
    connect(field, &QLineEdit::textEdited, this, [names](const QString &text) { names.sendNext(text); });

    QPalette colours = message->palette();
    colours.setColor(QPalette::WindowText, vl_errorTextColor().toQColor());
    message->setPalette(colours);
    message->setVisible(false);
    icon->setVisible(false);

    const auto sanitized = model->sanitizedDestinationNameSignal();
    lifetime.add(model->validationErrorSignal().withLatestFrom(sanitized).subscribeNext(
        [guarded](const std::tuple<Error, QString> &state) {
            if (!guarded || !guarded->hasViewLoaded())
                return;
            const auto &[error, name] = state;
            // Nothing to say: the message and icon fade away, keeping what they said.
            guarded->message->setVisible(!error.isNull());
            guarded->icon->setVisible(!error.isNull());
            if (error.isNull())
                return;
            // If the sanitized name is my-fix, a Duplicate error reads "A branch named my-fix
            // already exists" with the stop icon. Any other error reads "Will be copied as my-fix"
            // with the alert icon.
            const bool duplicate = error.code() == VLCopyBranchFromForkViewModel::Errors::Duplicate;
            guarded->message->setText(duplicate ? vl::localized("A branch named %1 already exists").arg(name)
                                                : vl::localized("Will be copied as %1").arg(name));
            // The size is in logical pixels; passing the label's device pixel ratio keeps the icon
            // sharp on dense screens.
            guarded->icon->setPixmap(vl_imageNamed(duplicate ? QStringLiteral("<VLErrorView> stop-icon")
                                                             : QStringLiteral("<VLErrorView> alert-icon"))
                                         .pixmap(QSize(16, 16), guarded->icon->devicePixelRatioF()));
        }));
}
