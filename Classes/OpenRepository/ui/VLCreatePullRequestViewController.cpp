/*
 * Shows a composer for a pull request and swaps it for a result page once creation succeeds.
 * makeView builds three areas in one column, and viewDidLoad then ties their widgets to the view
 * model, in both directions for title and description, with subscriptions kept in lifetime until
 * the destructor disposes it. The button and the default action both lead to the model's create
 * command, whose outcome comes back through the model's pullRequest or errors. Closing is just an
 * event on closeSubject, so taking the view away is left to whoever listens.
 */
#include "VLCreatePullRequestViewController.h"

#include "Bindings.h"
#include "CommandBinding.h"
#include "Branches/VLBranchesPopoverViewController.h"
#include "Branches/VLPullRequestBranchButtons.h"
#include "Changes/VLAutocompleteTextView.h"
#include "Localized.h"
#include "Log.h"
#include "OpenRepository/VLExistingRepositoryViewModel.h"
#include "QRVErrorExtensions.h"
#include "Style/VLColorCatalog.h"
#include "Views/VLErrorPresentation.h"
#include "Views/VLPopover.h"
#include "Views/VLTentraActivityIndicatorView.h"

#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int sideMargin = 14;

QLabel *smallLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Plain text mode, because status texts arrive at run time and must not be read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(11);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(vl_pullRequestMergeabilityLabelColor()));
    label->setPalette(palette);
    return label;
}

// The page of a pull request opens only when the server gave a web address.
bool isWebAddress(const QUrl &url)
{
    // A file or mail address fails on the scheme, and a web scheme without a host fails too. The
    // check is made when the link is built and again when it is clicked.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

}  // namespace

VLCreatePullRequestViewController::VLCreatePullRequestViewController(
    const VLCreatePullRequestViewModelPtr &viewModel, const VLBranchesListViewModelPtr &branchesPopoverViewModel,
    QObject *parent)
    : VLViewController(viewModel, parent), branchesModel(branchesPopoverViewModel)
{
    VL_ASSERT(viewModel != nullptr);
    VL_ASSERT(branchesPopoverViewModel != nullptr);
    setObjectName(QStringLiteral("VLCreatePullRequestViewController"));
    setActionHandler(
        QStringLiteral("defaultAction"), [this](QObject *) { defaultAction(); }, [](QAction *) { return true; });
}

VLCreatePullRequestViewController::~VLCreatePullRequestViewController()
{
    // Subscriptions end before the chooser closes, so a branch it might send while closing no
    // longer reaches the model.
    lifetime.dispose();
    if (chooser)
        chooser->close();
    closeSubject.sendCompleted();
}

// Returns the destination's width first, then the source's. Spare room is halved: 300 available
// with source 100 and destination 120 leaves 80, giving 160 and 140. When the two do not fit, a
// side wanting over 66 percent is held to that share: 200 available with source 60 and destination
// 150 gives 132 and 68. If neither wants that much, each gets half. The destination is tested
// first, so it gets the larger share when both want too much.
std::pair<double, double> VLCreatePullRequestViewController::branchButtonWidths(double available, double source,
                                                                                double destination)
{
    const double spare = available - (source + destination);
    if (spare >= 0)
        return {destination + spare / 2, source + spare / 2};
    if (destination > 0.66 * available)
        return {0.66 * available, 0.34 * available};
    if (source > 0.66 * available)
        return {0.34 * available, 0.66 * available};
    return {0.5 * available, 0.5 * available};
}

// Builds the widget tree without connecting it to the model. viewDidLoad dereferences these
// widgets, so it has to come after this.
QWidget *VLCreatePullRequestViewController::makeView()
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("pullRequestComposer"));
    // Without auto-fill, a plain widget placed inside another does not paint the palette colours
    // set below, which differ for active and inactive windows.
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Active, QPalette::Window, QColor(vl_pullRequestViewBackgroundColor()));
    palette.setColor(QPalette::Inactive, QPalette::Window, QColor(vl_pullRequestViewInactiveBackgroundColor()));
    root->setPalette(palette);

    createArea = new QWidget(root);
    icon = new VLPullRequestIconView(createArea);
    icon->setFixedSize(56, 56);
    headerLabel = smallLabel(createArea);
    headerLabel->setText(vl::localized("Create a pull request to propose and collaborate on changes."));

    branchRow = new QWidget(createArea);
    branchRow->setFixedHeight(24);
    destinationControl = new VLPullRequestDestinationButtonCell(branchRow);
    sourceControl = new VLPullRequestSourceButtonCell(branchRow);
    // The two buttons sit in no layout, so the row's resize events have to trigger
    // layOutBranchButtons.
    branchRow->installEventFilter(this);

    auto *statusRow = new QHBoxLayout;
    analyzingSpinner = new VLTentraActivityIndicatorView(1, createArea);
    statusLabel = smallLabel(createArea);
    statusRow->addStretch(1);
    statusRow->addWidget(analyzingSpinner);
    statusRow->addWidget(statusLabel);
    statusRow->addStretch(1);

    titleEdit = new QLineEdit(createArea);
    titleEdit->setPlaceholderText(vl::localized("Title"));
    titleEdit->setAccessibleName(vl::localized("Title"));
    titleEdit->installEventFilter(this);
    descriptionEdit = new VLAutocompleteTextView(createArea);
    descriptionEdit->setPlaceholderString(vl::localized("Description"));
    descriptionEdit->setAccessibleName(vl::localized("Description"));
    descriptionEdit->setTabChangesFocus(true);
    QFont descriptionFont = descriptionEdit->font();
    descriptionFont.setPixelSize(12);
    descriptionEdit->setFont(descriptionFont);
    descriptionEdit->setMinimumHeight(120);

    willSync = smallLabel(createArea);
    willSync->setText(
        vl::localized("Your branch has commits that are not on the server yet: creating syncs it first."));
    createControl = new QPushButton(vl::localized("Send Pull Request"), createArea);
    createControl->setDefault(true);
    creatingSpinner = new VLTentraActivityIndicatorView(1, createArea);
    creatingText = smallLabel(createArea);
    auto *creatingRow = new QHBoxLayout;
    creatingRow->addStretch(1);
    creatingRow->addWidget(creatingSpinner);
    creatingRow->addWidget(creatingText);
    creatingRow->addWidget(createControl);
    creatingRow->addStretch(1);

    auto *createLayout = new QVBoxLayout(createArea);
    createLayout->setContentsMargins(sideMargin, 16, sideMargin, 14);
    createLayout->setSpacing(8);
    createLayout->addWidget(icon, 0, Qt::AlignHCenter);
    createLayout->addWidget(headerLabel);
    createLayout->addWidget(branchRow);
    createLayout->addLayout(statusRow);
    createLayout->addWidget(titleEdit);
    createLayout->addWidget(descriptionEdit, 1);
    createLayout->addWidget(willSync);
    createLayout->addLayout(creatingRow);

    createdArea = new QWidget(root);
    // Translations must keep $HAPPINESS: showCreatedPullRequest looks for it and puts a random
    // phrase in its place.
    createdLabel = new QLabel(vl::localized("$HAPPINESS Your pull request is open."), createdArea);
    createdLabel->setTextFormat(Qt::PlainText);
    createdLabel->setAlignment(Qt::AlignCenter);
    createdLabel->setWordWrap(true);
    linkLabel = new QLabel(createdArea);
    linkLabel->setTextFormat(Qt::RichText);
    linkLabel->setAlignment(Qt::AlignCenter);
    linkLabel->setWordWrap(true);
    // Clicks arrive at linkActivated, where the address is checked again, instead of being opened
    // by the label itself.
    linkLabel->setOpenExternalLinks(false);
    linkLabel->setCursor(Qt::PointingHandCursor);
    connect(linkLabel, &QLabel::linkActivated, this, [](const QString &link) {
        const QUrl url(link);
        if (isWebAddress(url))
            QDesktopServices::openUrl(url);
    });
    auto *closeCreated = new QPushButton(vl::localized("Close"), createdArea);
    connect(closeCreated, &QPushButton::clicked, this, [this] { close(); });
    auto *createdLayout = new QVBoxLayout(createdArea);
    createdLayout->setContentsMargins(sideMargin, 40, sideMargin, 14);
    createdLayout->addWidget(createdLabel);
    createdLayout->addWidget(linkLabel);
    createdLayout->addStretch(1);
    createdLayout->addWidget(closeCreated, 0, Qt::AlignHCenter);
    // Hidden widgets take no space in a Qt layout, so the three areas share one column, and hiding
    // one while showing another swaps the page.
    createdArea->hide();

    tutorialArea = new QWidget(root);
    auto *tutorialText =
        new QLabel(vl::localized("Nice! In a real repository this opens a pull request on the server."), tutorialArea);
    tutorialText->setWordWrap(true);
    tutorialText->setAlignment(Qt::AlignCenter);
    auto *tutorialLayout = new QVBoxLayout(tutorialArea);
    tutorialLayout->setContentsMargins(sideMargin, 40, sideMargin, 14);
    tutorialLayout->addWidget(tutorialText);
    tutorialLayout->addStretch(1);
    tutorialArea->hide();

    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(createArea);
    layout->addWidget(createdArea);
    layout->addWidget(tutorialArea);
    return root;
}

// Needs the widgets of makeView. Callbacks take the controller through a QPointer because signals
// may still fire after it is destroyed, when the pointer reads null.
void VLCreatePullRequestViewController::viewDidLoad()
{
    const VLCreatePullRequestViewModelPtr model = viewModel();
    const rx::Signal<rx::Unit> ended = model->deallocated();
    const QPointer<VLCreatePullRequestViewController> guarded(this);
    const auto &create = model->createPullRequestCommand();

    rx::bindCommand(create, createControl, {.until = ended});
    // Typing goes to the model here and returns through the title and body bindings at the end of
    // this method. Their comparison stops the loop: a typed abc comes back as abc and the field is
    // left alone.
    rx::bindFromWidget(titleEdit, &QLineEdit::textChanged, &QLineEdit::text, model->title());
    rx::bindFromWidget(descriptionEdit, &QTextEdit::textChanged, &QTextEdit::toPlainText, model->body());
    lifetime.add(create.executing().subscribeNext([guarded](bool executing) {
        if (!guarded)
            return;
        // Read-only rather than disabled keeps the text selectable while the request runs. When
        // executing turns false after a failure, the text can be edited again.
        guarded->titleEdit->setReadOnly(executing);
        guarded->descriptionEdit->setReadOnly(executing);
        guarded->createControl->setVisible(!executing);
        guarded->creatingSpinner->setVisible(executing);
        guarded->creatingText->setVisible(executing);
    }));

    rx::bind(model->sourceBranchName().values(), sourceControl,
             [](VLPullRequestSourceButtonCell *button, const QString &name) {
                 button->setText(name);
                 button->updateGeometry();
             });
    rx::bind(model->destinationBranch().values(), destinationControl,
             [](VLPullRequestDestinationButtonCell *button, const VLBranchPtr &branch) {
                 button->setText(branch ? branch->nameWithRemote() : QString());
                 button->updateGeometry();
             });
    // The size hints depend on the names just set, so new names need a new layout. This
    // subscription comes after the two bindings so that, with subscribers called in order, the
    // buttons already hold the new text.
    lifetime.add(rx::combineLatest(model->sourceBranchName().values(), model->destinationBranch().values())
                     .subscribeNext([guarded](const auto &) {
                         if (guarded)
                             guarded->layOutBranchButtons();
                     }));
    connect(destinationControl, &QPushButton::clicked, this, [this] { chooseDestinationBranch(); });

    rx::bind(model->statusText().values().distinctUntilChanged(), statusLabel, &QLabel::setText);
    lifetime.add(rx::combineLatest(model->mergeState().values(), model->hasUniqueCommits().values())
                     .subscribeNext([guarded](const std::tuple<qint64, bool> &state) {
                         if (!guarded)
                             return;
                         // A colour other than the indeterminate one needs commits unique to the
                         // branch: a conflicted state without them stays indeterminate, as do
                         // states other than mergeable and conflicted.
                         const auto &[mergeState, unique] = state;
                         QColor color = vl_pullRequestMergeabilityIndeterminateBackgroundColor();
                         if (unique && mergeState == VLPullRequestMergeStateMergeable)
                             color = vl_pullRequestMergeableBackgroundColor();
                         else if (unique && mergeState == VLPullRequestMergeStateConflicted)
                             color = vl_pullRequestNotMergeableBackgroundColor();
                         guarded->icon->setAnimatableBackgroundColor(color);
                     }));
    // Only the last state of one turn of the event loop reaches the icon and the spinner.
    lifetime.add(model->mergeState()
                     .values()
                     .map([](qint64 state) { return state != VLPullRequestMergeStateDetermining; })
                     .throttle(0, rx::Scheduler::mainThread())
                     .distinctUntilChanged()
                     .subscribeNext([guarded](bool finished) {
                         if (!guarded)
                             return;
                         // Icon and spinner alternate: finishing brings the icon's alpha to 1 and
                         // hides the spinner, while determining sets the alpha to 0 and shows the
                         // spinner.
                         if (finished)
                             guarded->icon->setAnimatableIconAlpha(1.0);
                         else
                             guarded->icon->setIconAlpha(0.0);
                         guarded->analyzingSpinner->setVisible(!finished);
                     }));

    rx::bind(model->creatingStatusText().values(), creatingText, &QLabel::setText);
    lifetime.add(model->errors().subscribeNext([guarded](const Error &error) {
        VL_LOG(QStringLiteral("Error creating pull request: %1").arg(qrv_description(error)));
        if (guarded)
            vl_presentError(guarded->view(), error);
    }));
    // Null means there is no pull request yet and leaves the composer up.
    lifetime.add(model->pullRequest().values().subscribeNext([guarded](const APIPullRequestPtr &pullRequest) {
        if (guarded && pullRequest)
            guarded->showCreatedPullRequest(pullRequest);
    }));
    const VLRepositoryPtr repository = model->repositoryViewModel()->repository();
    // In a tutorial repository the start of an execution is enough to show the result page; no
    // pull request from the server is waited for.
    lifetime.add(create.executionSignals().subscribeNext([guarded, repository](const auto &) {
        if (guarded && repository->isTutorial())
            guarded->showTutorialCreatedPullRequest();
    }));

    for (const auto &source : model->autocompletionSources())
        descriptionEdit->addAutocompleteDataSource(source);

    lifetime.add(rx::combineLatest(model->hasLocalCommits().values(), create.executing())
                     .subscribeNext([guarded](const std::tuple<bool, bool> &state) {
                         // The note belongs to the time before creating: (true, false) shows it,
                         // and (true, true) hides it while the command runs.
                         if (guarded)
                             guarded->willSync->setVisible(std::get<0>(state) && !std::get<1>(state));
                     }));
    // The model's title and body decide (a proposal never replaces typed text there); the fields
    // show them, untouched when they already hold the text.
    rx::bind(model->title().values(), titleEdit, [](QLineEdit *field, const QString &title) {
        if (field->text() != title)
            field->setText(title);
    });
    // setPlainText would also clear the undo history and reset the cursor, so equal text is left
    // alone.
    rx::bind(model->body().values(), descriptionEdit, [](VLAutocompleteTextView *field, const QString &body) {
        if (field->toPlainText() != body)
            field->setPlainText(body);
    });
}

// The resize is observed and passed on. The handled Escape is swallowed by returning true, so the
// field does not act on it as well.
bool VLCreatePullRequestViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == branchRow && event->type() == QEvent::Resize) {
        layOutBranchButtons();
    } else if (watched == titleEdit && event->type() == QEvent::KeyPress) {
        // Escape in an empty title closes the composer; with text the field keeps it.
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && titleEdit->text().isEmpty()) {
            close();
            return true;
        }
    }
    return VLViewController::eventFilter(watched, event);
}

void VLCreatePullRequestViewController::layOutBranchButtons()
{
    if (!branchRow)
        return;
    const double available = branchRow->width();
    // The pair comes back as destination, then source, the reverse of the argument order.
    const auto [destinationWidth, sourceWidth] =
        branchButtonWidths(available, sourceControl->sizeHint().width(), destinationControl->sizeHint().width());
    const int height = branchRow->height();
    destinationControl->setGeometry(0, 0, int(destinationWidth), height);
    // The source button starts 5 pixels early and is 5 wider, so it overlaps its neighbour yet
    // keeps its right edge. Widths 160 and 140 in a row of 300 give 0 to 160 and 155 to 300.
    sourceControl->setGeometry(int(destinationWidth) - 5, 0, int(sourceWidth) + 5, height);
}

// The action may fire while the command is disabled, and then nothing happens. The result is not
// read here: it arrives through the subscriptions of viewDidLoad.
void VLCreatePullRequestViewController::defaultAction()
{
    const auto &create = viewModel()->createPullRequestCommand();
    if (create.isEnabled())
        create.execute();
}

void VLCreatePullRequestViewController::showCreatedPullRequest(const APIPullRequestPtr &pullRequest)
{
    VL_ASSERT(pullRequest != nullptr);
    // The model can set the same pull request repeatedly; the flag keeps the first phrase and a
    // single close subscription.
    if (showsCreated)
        return;
    static const char *const phrases[] = {"Awesome work.",  "Nice!", "Good work!", "Well done! ⭐️",
                                          "🎉 Celebrate! 🎉", "🎶💖",    "🌟⚡️"};
    QString text = createdLabel->text();
    const int placeholder = text.indexOf(QStringLiteral("$HAPPINESS"));
    if (placeholder < 0)
        return;
    showsCreated = true;
    // The bound is the array's size: 7 phrases give indexes 0 to 6, and another phrase needs no
    // change here.
    const QString phrase = vl::localized(phrases[QRandomGenerator::global()->bounded(int(std::size(phrases)))]);
    createdLabel->setText(text.replace(placeholder, int(QStringLiteral("$HAPPINESS").size()), phrase));

    const QUrl page = pullRequest->htmlURL();
    QString shown = page.toString();
    shown.remove(QStringLiteral("%1://").arg(page.scheme()));
    // A page the server gave as anything but a web address is shown, never linked.
    if (isWebAddress(page)) {
        // The label parses rich text, so address and visible text are escaped. One arg call with
        // three values fills the markers in a single pass; chained calls could take a %2F in the
        // encoded address for marker 2 and put the colour there.
        linkLabel->setText(QStringLiteral("<a href=\"%1\" style=\"text-decoration:none; color:%2\">%3</a>")
                               .arg(page.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                    QColor(vl_pullRequestLinkColor()).name(), shown.toHtmlEscaped()));
    } else {
        // The label stays in rich text mode, so unlinked text must be escaped too.
        linkLabel->setText(shown.toHtmlEscaped());
    }
    createArea->hide();
    createdArea->show();

    // The composer closes once the current branch's pull request becomes another one (or none). The
    // same pull request is set again at every activation and branch or remote update, often as a
    // fresh copy: that keeps the view.
    const QPointer<VLCreatePullRequestViewController> guarded(this);
    lifetime.add(viewModel()
                     ->pullRequest()
                     .changes()
                     .filter([pullRequest](const APIPullRequestPtr &now) {
                         // The null test comes first, so isEqual is not called without an object.
                         // A fresh copy has another pointer but compares equal, so it does not
                         // close the view.
                         return !now || (now != pullRequest && !now->isEqual(*pullRequest));
                     })
                     .take(1)
                     .subscribeNext([guarded](const APIPullRequestPtr &) {
                         if (guarded)
                             guarded->close();
                     }));
}

void VLCreatePullRequestViewController::showTutorialCreatedPullRequest()
{
    createArea->hide();
    tutorialArea->show();
}

// Only announces the request to close; the controller neither hides nor deletes its view here.
void VLCreatePullRequestViewController::close()
{
    closeSubject.sendNext(this);
}

// Focuses the title, or returns false when it cannot: before the view exists, or when the title is
// hidden along with the composer, as on the result pages.
bool VLCreatePullRequestViewController::becomeFirstResponder()
{
    if (!titleEdit || !titleEdit->isVisible())
        return false;
    titleEdit->setFocus(Qt::OtherFocusReason);
    return true;
}

// chooser is both the owner and the open flag: while it is set another click is ignored, and the
// finish callback clears it so the button works again.
void VLCreatePullRequestViewController::chooseDestinationBranch()
{
    if (chooser)
        return;
    chooser = std::make_shared<VLBranchesPopoverViewController>(branchesModel);
    const QPointer<VLCreatePullRequestViewController> guarded(this);
    // Held weakly so that an open chooser's subscription does not keep the model alive.
    const std::weak_ptr<VLCreatePullRequestViewModel> weakModel = viewModel();
    lifetime.add(
        chooser->chooseBranchRelativeToRect(destinationControl->rect(), destinationControl, Qt::BottomEdge, false)
            .doFinished([guarded] {
                if (!guarded)
                    return;
                // The chooser finishes from inside its popover's close (a choice or Escape), whose
                // widgets the chooser owns: it is released once that close has returned.
                std::shared_ptr<VLBranchesPopoverViewController> closed = std::move(guarded->chooser);
                guarded->chooser.reset();
                // The empty body is enough: the timer keeps the captured copy until a later turn
                // of the event loop, and destroying the lambda then releases the chooser.
                QTimer::singleShot(0, [closed] {});
            })
            .subscribeNext([weakModel](const VLBranchPtr &branch) {
                const auto model = weakModel.lock();
                if (!model)
                    return;
                // A failed switch is logged and not presented to the user.
                model->selectDestinationBranchCommand().execute(branch).subscribeError([](const Error &error) {
                    VL_LOG(QStringLiteral("Error switching PR destination branch: %1").arg(qrv_description(error)));
                });
            }));
}
