/*
 * Lays out the publish sheet's content on construction and connects it to a model later. build
 * creates the widgets and wires Cancel; setViewModel stores the model, and setupUISignals then
 * ties the fields, the Push button and the options area to it. Executing either command leads to
 * closeSheet, and cancel also calls it directly, so closeSheet has to bear a second call.
 */
#include "VLPushRepositoryView.h"

#include "Bindings.h"
#include "Branches/VLPushRepositoryOptionsView.h"
#include "CommandBinding.h"
#include "Localized.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

VLPushRepositoryView::VLPushRepositoryView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VLPushRepositoryView"));
    build();
}

VLPushRepositoryView::~VLPushRepositoryView()
{
    // The QPointer guards turn null only in the base destructor, so the subscriptions must end
    // here, before a late value can reach a view whose members are going.
    lifetime.dispose();
}

void VLPushRepositoryView::build()
{
    auto *title = new QLabel(vl::localized("Push to Vantrel"), this);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);

    nameField = new QLineEdit(this);
    nameField->setAccessibleName(vl::localized("Name"));
    nameField->setPlaceholderText(vl::localized("Repository name"));
    descriptionField = new QLineEdit(this);
    descriptionField->setAccessibleName(vl::localized("Description"));
    descriptionField->setPlaceholderText(vl::localized("Optional"));
    auto *fields = new QFormLayout;
    fields->setLabelAlignment(Qt::AlignRight);
    fields->setHorizontalSpacing(6);
    auto *nameLabel = new QLabel(vl::localized("Name:"), this);
    nameLabel->setMinimumWidth(90);
    nameLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fields->addRow(nameLabel, nameField);
    fields->addRow(vl::localized("Description:"), descriptionField);

    optionsContainer = new QWidget(this);
    optionsContainer->setObjectName(QStringLiteral("optionsViewContainer"));
    auto *containerLayout = new QVBoxLayout(optionsContainer);
    containerLayout->setContentsMargins(0, 6, 0, 0);

    cancelControl = new QPushButton(vl::localized("Cancel"), this);
    // A focused autoDefault button would take Return; with it off, Return stays with Push.
    cancelControl->setAutoDefault(false);
    pushControl = new QPushButton(vl::localized("Push Repository"), this);
    pushControl->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelControl);
    buttons->addWidget(pushControl);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 14);
    layout->setSpacing(8);
    layout->addWidget(title);
    layout->addLayout(fields);
    layout->addWidget(optionsContainer);
    layout->addStretch(1);
    layout->addLayout(buttons);

    connect(cancelControl, &QPushButton::clicked, this, [this] { cancel(); });
}

void VLPushRepositoryView::setViewModel(const VLPushRepositoryViewModelPtr &viewModel)
{
    VL_ASSERT(viewModel != nullptr);
    // A second model would bind the same fields twice, so the view keeps its first model for life.
    VL_ASSERT(model == nullptr);
    model = viewModel;
    setupUISignals();
}

void VLPushRepositoryView::setupUISignals()
{
    options = new VLPushRepositoryOptionsView(optionsContainer);
    options->setViewModel(model->optionsViewModel());
    optionsContainer->layout()->addWidget(options);

    // The starting state is applied without animation and before the subscription, so a first
    // value that merely repeats it is dropped: hidden true and shown false make optionsHidden ==
    // !shown.
    optionsHidden = !model->pushToVantrel().get();
    optionsContainer->setVisible(!optionsHidden);
    if (optionsHidden)
        optionsContainer->setMaximumHeight(0);
    const QPointer<VLPushRepositoryView> guarded(this);
    lifetime.add(model->pushToVantrel().changes().distinctUntilChanged().subscribeNext([guarded](bool shown) {
        if (!guarded || guarded->optionsHidden == !shown)
            return;
        guarded->optionsHidden = !shown;
        vl_animatePushRepositoryOptionsArea(guarded->optionsContainer, shown, [guarded] {
            if (guarded && guarded->window())
                guarded->window()->adjustSize();
        });
    }));

    rx::bindTwoWay(model->name(), nameField, &QLineEdit::setText, &QLineEdit::textChanged, &QLineEdit::text);
    rx::bindTwoWay(model->repoDescription(), descriptionField, &QLineEdit::setText, &QLineEdit::textChanged,
                   &QLineEdit::text);
    rx::bindCommand(model->pushCommand(), pushControl, {.until = model->deallocated()});

    // Push and Cancel each end the sheet, once.
    lifetime.add(model->pushCommand()
                     .executionSignals()
                     .map([](const rx::Signal<VLPushRepositoryViewModelPtr> &) { return rx::Unit{}; })
                     .merge(model->cancelCommand().executionSignals().map(
                         [](const rx::Signal<rx::Unit> &) { return rx::Unit{}; }))
                     .take(1)
                     .subscribeNext([guarded](const rx::Unit &) {
                         // The two commands carry different types, so both streams are mapped to
                         // Unit before they merge. The inner signals are dropped, so the sheet
                         // closes without waiting for the push's result.
                         if (guarded)
                             guarded->closeSheet();
                     }));
}

void VLPushRepositoryView::cancel()
{
    // Closing comes first: the cancel command's execution signal calls closeSheet again, which
    // then finds the sheet hidden and does nothing. Before setViewModel there is no command to run
    // and Cancel just closes.
    closeSheet();
    if (model)
        model->cancelCommand().execute();
}

void VLPushRepositoryView::closeSheet()
{
    // The dialog's result is Accepted after Cancel as well as after Push, so it cannot tell the
    // two apart.
    if (auto *sheet = qobject_cast<QDialog *>(window()); sheet && sheet->isVisible())
        sheet->done(QDialog::Accepted);  // Escape's rejection has run the cancel command already
}
