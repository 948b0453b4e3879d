/*
 * Lets the user name a new branch, pick where it starts and create it. The name and the chosen
 * title flow into the view model; name errors, branch titles and the enabled state flow back into
 * the widgets. makeView has to run before viewDidLoad, which binds the widgets it made. Return in
 * the name field or on the pop-up ends in a click on the button, so keyboard and mouse start the
 * command the same way.
 */
#include "VLCreateBranchPopoverViewController.h"

#include "Bindings.h"
#include "CommandBinding.h"
#include "Localized.h"
#include "QRVErrorExtensions.h"
#include "Views/VLErrorPresentation.h"
#include "Views/VLErrorView.h"
#include "Views/VLTentraActivityIndicatorView.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

VLCreateBranchPopUpButton::VLCreateBranchPopUpButton(QWidget *parent) : QComboBox(parent)
{}

// Return without modifiers becomes the insertNewline signal, and accepting the event keeps it from
// travelling on to the parent widgets. Other keys, and Return with Shift for example, keep their
// usual combo box behaviour.
void VLCreateBranchPopUpButton::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        Q_EMIT insertNewline();
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

VLCreateBranchPopoverViewController::VLCreateBranchPopoverViewController(const VLCreateBranchViewModelPtr &viewModel,
                                                                         QObject *parent,
                                                                         const rx::SchedulerPtr &scheduler)
    : VLViewController(
        [&viewModel] {
            // Checked before the base constructor takes the pointer, since the base is initialized
            // ahead of the constructor body.
            VL_ASSERT(viewModel != nullptr);
            return std::static_pointer_cast<rx::ViewModel>(viewModel);
        }(),
        parent),
      spinnerScheduler(scheduler)
{
    VL_ASSERT(scheduler != nullptr);
}

VLCreateBranchPopoverViewController::~VLCreateBranchPopoverViewController()
{
    // Ends the execution and branch list subscriptions before the members they touch are
    // destroyed.
    lifetime.dispose();
}

QLabel *VLCreateBranchPopoverViewController::titleLabel()
{
    loadView();
    return title;
}

QLineEdit *VLCreateBranchPopoverViewController::branchNameField()
{
    loadView();
    return nameField;
}

VLCreateBranchPopUpButton *VLCreateBranchPopoverViewController::branchesButton()
{
    loadView();
    return branchesPopUp;
}

QPushButton *VLCreateBranchPopoverViewController::createBranchButton()
{
    loadView();
    return createButton;
}

VLTentraActivityIndicatorView *VLCreateBranchPopoverViewController::spinnerView()
{
    loadView();
    return spinner;
}

VLErrorView *VLCreateBranchPopoverViewController::nameErrorView()
{
    loadView();
    return errorView;
}

QWidget *VLCreateBranchPopoverViewController::makeView()
{
    auto *container = new QWidget;
    container->setAccessibleName(vl::localized("Create a Branch"));
    // Only the width is fixed; the height stays free so that the container can resize when the
    // name error comes or goes.
    container->setFixedWidth(width);

    title = new QLabel(vl::localized("Create a Branch"), container);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);

    auto *nameLabel = new QLabel(vl::localized("Name"), container);
    nameField = new QLineEdit(container);
    nameField->setAccessibleName(vl::localized("Branch name"));
    nameField->setPlaceholderText(vl::localized("new-branch"));
    nameLabel->setBuddy(nameField);
    errorView = new VLErrorView(container);
    errorView->hide();

    auto *fromLabel = new QLabel(vl::localized("From"), container);
    branchesPopUp = new VLCreateBranchPopUpButton(container);
    branchesPopUp->setAccessibleName(vl::localized("Branch to start from"));
    fromLabel->setBuddy(branchesPopUp);

    createButton = new QPushButton(vl::localized("Create Branch"), container);
    createButton->setAccessibleName(vl::localized("Create Branch"));
    // Inside a dialog an auto-default button can answer Return by itself; here that key is already
    // handled by insertNewline.
    createButton->setAutoDefault(false);
    // The spinner shares the scheduler that times its delay, so one scheduler passed to the
    // constructor governs both.
    spinner = new VLTentraActivityIndicatorView(1, container, spinnerScheduler);
    spinner->hide();

    auto *form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->addRow(nameLabel, nameField);
    // The empty label keeps the error view in the field column, directly under the name.
    form->addRow(QString(), errorView.data());
    form->addRow(fromLabel, branchesPopUp);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(spinner);
    buttons->addWidget(createButton);

    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addLayout(form);
    layout->addLayout(buttons);
    return container;
}

void VLCreateBranchPopoverViewController::viewDidLoad()
{
    const VLCreateBranchViewModelPtr model = createBranchViewModel();
    const QPointer<VLCreateBranchPopoverViewController> guarded = this;

    // The binding ends with the model, not with this controller, so the handler checks that there
    // is still a view to present the error on.
    rx::bindCommand(model->createBranchCommand(), createButton.data(),
                    {.executingIndicator = nullptr,
                     .presentError =
                         [guarded](const Error &error) {
                             if (guarded && guarded->hasViewLoaded())
                                 vl_presentError(guarded->view(), error);
                         },
                     .until = model->deallocated()});
    rx::bindFromWidget(nameField.data(), &QLineEdit::textEdited, &QLineEdit::text, model->proposedBranchName());
    connect(nameField, &QLineEdit::returnPressed, this, &VLCreateBranchPopoverViewController::insertNewline);
    connect(branchesPopUp, &VLCreateBranchPopUpButton::insertNewline, this,
            &VLCreateBranchPopoverViewController::insertNewline);
    // activated fires for choices made by the user, not for changes made in code, which is why
    // refillBranches calls selectBranch itself.
    connect(branchesPopUp, &QComboBox::activated, this, &VLCreateBranchPopoverViewController::selectBranch);

    // A null error hides the view. The container is resized either way, so it grows for a message
    // and shrinks back when the message goes.
    rx::bind(model->branchNameError().values(), errorView.data(), [](VLErrorView *view, const Error &error) {
        view->setError(error);
        view->setVisible(!error.isNull());
        if (QWidget *content = view->parentWidget())
            content->adjustSize();
    });
    rx::bind(model->enabled().values(), branchesPopUp.data(), &QWidget::setEnabled);

    // A creation still running after a moment swaps the button for the spinner; its end (a
    // failure keeps the popover open) brings the button back.
    const rx::SchedulerPtr scheduler = spinnerScheduler;
    lifetime.add(model->createBranchCommand().executionSignals().subscribeNext(
        [guarded, scheduler](const rx::Signal<QString> &execution) {
            const rx::SerialDisposable pending;
            // Each execution gets its own delay. One that ends after 0.1 s cancels it and the
            // button never leaves; one that fails after 1 s has shown the spinner from 0.3 s until
            // then.
            pending.set(scheduler->after(spinnerDelay, [guarded] {
                if (!guarded || !guarded->hasViewLoaded())
                    return;
                guarded->createButton->hide();
                guarded->spinner->show();
                guarded->spinner->startAnimating();
            }));
            execution.subscribe([pending](const QString &) { pending.dispose(); },
                                [guarded, pending](const Error &) {
                                    // The delay is cancelled before the guard is checked, so it is
                                    // dropped even when the controller is gone. The steps below
                                    // also run when the failure came before the spinner was shown;
                                    // the button is then simply still there.
                                    pending.dispose();
                                    if (!guarded || !guarded->hasViewLoaded())
                                        return;
                                    guarded->spinner->stopAnimating();
                                    guarded->spinner->hide();
                                    guarded->createButton->show();
                                },
                                [pending] { pending.dispose(); });
        }));

    // While the model is disabled the old list stays; the change back to enabled refills it with
    // the titles and current branch of that moment.
    lifetime.add(rx::combineLatest(model->branchTitles().values(), model->currentBranchName().values(),
                                   model->enabled().values())
                     .subscribeNext([guarded](const std::tuple<QStringList, QString, bool> &state) {
                         if (guarded && std::get<2>(state))
                             guarded->refillBranches();
                     }));
}

// Rebuilds the list from the model and selects the current branch again, so a choice the user made
// earlier is replaced. With the titles main and dev and the current branch dev, index 1 is
// selected and dev goes to the model.
void VLCreateBranchPopoverViewController::refillBranches()
{
    const VLCreateBranchViewModelPtr model = createBranchViewModel();
    // While this is set selectBranch returns at once, so the model never receives a selection from
    // a half-filled list.
    refilling = true;
    branchesPopUp->clear();
    branchesPopUp->addItems(model->branchTitles().get());
    const QString current = model->currentBranchName().get();
    // A null name leaves the selection that filling the list produced. A name not among the titles
    // gives index -1, which clears the selection.
    if (!current.isNull())
        branchesPopUp->setCurrentIndex(branchesPopUp->findText(current, Qt::MatchExactly));
    refilling = false;
    selectBranch();
}

void VLCreateBranchPopoverViewController::selectBranch()
{
    // This method is public and may be called before the view is loaded, when there is no pop-up
    // to read.
    if (refilling || !branchesPopUp)
        return;
    const int index = branchesPopUp->currentIndex();
    // No selection is passed on as a null string, so the model does not keep a branch that has
    // left the list.
    createBranchViewModel()->selectedBranchName().set(index < 0 ? QString() : branchesPopUp->itemText(index));
}

void VLCreateBranchPopoverViewController::insertNewline()
{
    // A hidden button means the spinner has taken its place, so Return cannot start a second
    // creation. isHidden asks about the button itself, not about whether its window is on screen.
    if (!createButton || !createButton->isEnabled() || createButton->isHidden())
        return;
    // Focus is moved away from the field or pop-up before the command starts.
    createButton->setFocus(Qt::OtherFocusReason);
    createButton->click();
}
