/*
 * Builds the commit composer: a summary line, a description, the commit button and, under them, a
 * slot that slides open for the most recent commit. makeView creates the widgets, and viewDidLoad
 * ties them to the changes model: texts go both ways, the button runs the commit command, and an
 * arriving commit goes to receiveMostRecentCommit, which works with setSlotHeight to fill or close
 * the slot. Both fields get the same completion sources, and each has its spelling switch kept in
 * step with a stored preference. The event filter handles Return in the summary and the context
 * menus of both fields.
 */
#include "VLCommitMessageViewController.h"

#include "Accounts/VLAvatarViewModel.h"
#include "Bindings.h"
#include "Style/VLColorCatalog.h"
#include "Style/VLImage.h"
#include "CommandBinding.h"
#include "Views/VLBackgroundView.h"
#include "Views/VLPlainText.h"
#include "Views/VLRoundedImageView.h"
#include "Views/VLSpellCheckHighlighter.h"
#include "Views/VLTextView.h"
#include "Changes/VLAutocompleteTextViewUsernameDataSource.h"
#include "Changes/VLEmojiAutocompleteDataSource.h"
#include "Changes/VLIssueAutocompleteDataSource.h"
#include "VLAutocompleteFieldEditor.h"
#include "VLAutocompleteTextField.h"
#include "VLAutocompleteTextView.h"
#include "VLMostRecentCommitViewController.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QVariantAnimation>
#include <QWindow>
#include <QVBoxLayout>

namespace {
// Height in pixels of the open slot; a closed one has a maximum height of 0.
constexpr int slotHeight = 48;
}

// The base class is initialised before the members, so it gets its copy of viewModel before the
// pointer is moved into changes. In userCache(std::move(userCache)) the inner name is the
// parameter, which hides the member.
VLCommitMessageViewController::VLCommitMessageViewController(std::shared_ptr<VLChangesViewModel> viewModel,
                                                             QObject *parent, VLVantrelUserCachePtr userCache)
    : VLViewController(viewModel, parent), changes(std::move(viewModel)), userCache(std::move(userCache))
{
    // The second function always answers true; whether a commit can be made is checked in
    // defaultAction, when the action runs.
    setActionHandler(
        QStringLiteral("defaultAction"), [this](QObject *) { defaultAction(); }, [](QAction *) { return true; });
}

VLCommitMessageViewController::~VLCommitMessageViewController()
{
    if (slotAnimation)
        slotAnimation->stop();
}

VLAutocompleteTextField *VLCommitMessageViewController::commitSummaryField()
{
    loadView();
    return summary;
}

VLAutocompleteTextView *VLCommitMessageViewController::commitDescriptionField()
{
    loadView();
    return description;
}

QPushButton *VLCommitMessageViewController::commitButton()
{
    loadView();
    return button;
}

QString VLCommitMessageViewController::commitButtonTitle(const QString &title)
{
    // Only a null title gives the plain word; one that is empty but not null takes the other
    // branch. A push button reads "&" as the mark of a shortcut letter, and a branch name may
    // contain one.
    return title.isNull() ? QCoreApplication::translate("Localizable", "Commit",
                                                        "Title for the commit button when no branch is specified")
                          : vl_titleWithoutMnemonic(title);
}

QWidget *VLCommitMessageViewController::makeView()
{
    auto *view = new VLBackgroundView;
    view->setViewController(this);
    view->setBackgroundColor(vl_commitViewBackgroundColor());
    view->setBorderColor(vl_borderColor());
    view->setBorderWidths(QMarginsF(0, 1, 0, 0));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(10, 10, 10, 0);
    layout->setSpacing(8);

    auto *summaryRow = new QHBoxLayout;
    avatar = new VLRoundedImageView;
    avatar->setFixedSize(26, 26);
    avatar->setCornerRadius(4);
    avatar->setAccessibleName(QStringLiteral("Committer"));
    summary = new VLAutocompleteTextField;
    summary->autocompleteCell()->setPlaceholderString(QStringLiteral("Summary"));
    summary->setAccessibleName(QStringLiteral("Commit summary"));
    summaryRow->addWidget(avatar);
    summaryRow->addWidget(summary, 1);

    description = new VLAutocompleteTextView;
    // Pasted formatting is dropped on entry, which matches the binding in viewDidLoad: it carries
    // plain text only.
    description->setAcceptRichText(false);
    // Tab moves on to the commit button, as the tab order below sets out, instead of inserting a
    // tab character.
    description->setTabChangesFocus(true);
    description->setPlaceholderString(QStringLiteral("Description"));
    description->setAccessibleName(QStringLiteral("Commit description"));
    description->setMinimumHeight(70);
    description->setFont(summary->font());

    button = new QPushButton(commitButtonTitle(QString()));
    button->setAccessibleName(QStringLiteral("Commit"));
    // Inside a dialog, Qt can press a default or auto-default button on Return; with both off,
    // Return in a field does not commit that way.
    button->setDefault(false);
    button->setAutoDefault(false);

    recentCommitContentView = new QWidget;
    // The slot starts closed by its height and is not hidden, so setSlotHeight can animate it from
    // 0.
    recentCommitContentView->setMaximumHeight(0);
    auto *slotLayout = new QVBoxLayout(recentCommitContentView);
    slotLayout->setContentsMargins(0, 0, 0, 0);

    layout->addLayout(summaryRow);
    layout->addWidget(description, 1);
    layout->addWidget(button);
    layout->addWidget(recentCommitContentView);
    layout->addSpacing(10);
    QWidget::setTabOrder(summary, description);
    QWidget::setTabOrder(description, button);

    summaryHighlighter = VLSpellCheckHighlighter::attachToLineEdit(summary);
    descriptionHighlighter = new VLSpellCheckHighlighter(description->document());
    return view;
}

void VLCommitMessageViewController::viewDidLoad()
{
    VL_ASSERT(changes != nullptr);
    const std::shared_ptr<VLCommitMessageViewModel> &message = changes->commitMessageViewModel();

    // Made before the binding below, since receiveMostRecentCommit returns at once while
    // recentCommit is null and would drop a commit delivered during binding.
    recentCommit = std::make_unique<VLMostRecentCommitViewController>(changes->mostRecentCommitViewModel());
    rx::bind(changes->mostRecentCommitViewModel()->mostRecentCommit().values(), this,
             &VLCommitMessageViewController::receiveMostRecentCommit);

    // The avatar of the signed-in user, or the default one.
    rx::bind(message->avatarURL().values(), avatar, [this](VLRoundedImageView *view, const QUrl &url) {
        // Each URL gets a model of its own, which avatarModel keeps alive after this function
        // returns. Assigning the next model lets go of the one before, and the image binding ends
        // once that model is deallocated, so a late picture for an old URL does not replace the
        // new one.
        auto model = std::make_shared<VLAvatarViewModel>(url);
        avatarModel = model;
        rx::bind(model->image().values().takeUntil(model->deallocated()), view,
                 [](VLRoundedImageView *target, const QImage &image) {
                     target->setImage(VLImage(QIcon(QPixmap::fromImage(image)), target->size()));
                 });
    });

    rx::bindCommand(changes->commitCommand(), button, {.until = changes->deallocated()},
                    std::function<rx::Unit()>([] { return rx::Unit(); }));
    rx::bind(changes->commitButtonTitleSignal(), button, [](QPushButton *target, const QString &title) {
        target->setText(commitButtonTitle(title));
        // The title names the branch, whose name is the repository's.
        target->setToolTip(vl_plainToolTip(title));
    });

    rx::bindTwoWay(message->commitSummary(), summary, &QLineEdit::setText, &QLineEdit::textChanged, &QLineEdit::text);
    rx::bindTwoWay(message->commitDescription(), description, &QTextEdit::setPlainText, &QTextEdit::textChanged,
                   &QTextEdit::toPlainText);
    // A summary longer than the ideal length is shown in the tool tip's warning.
    rx::bind(message->commitSummaryExceedsIdealLength().values(), summary, [](QLineEdit *field, bool exceeds) {
        field->setToolTip(
            exceeds ? QStringLiteral("Great commit summaries are 50 characters or less. Place extra information in the "
                                     "description.")
                    : QString());
    });
    summary->installEventFilter(this);

    // Nothing is underlined until the dictionary has been read in the background.
    rx::bind(SpellChecker::sharedChecker(), summaryHighlighter, &VLSpellCheckHighlighter::setSpellChecker);
    rx::bind(SpellChecker::sharedChecker(), descriptionHighlighter, &VLSpellCheckHighlighter::setSpellChecker);
    bindTextViewPreferences(summary, summaryHighlighter, message->commitSummaryPreferences());
    // Each edit of the summary binds its preferences afresh (ending the binding of the edit before).
    const QPointer<VLCommitMessageViewController> weakSelf = this;
    const std::shared_ptr<VLChangesViewModel> model = changes;
    summary->autocompleteCell()->setBindFieldEditorPreferences([weakSelf, model](QWidget *fieldEditor) {
        // The function is kept by the cell and may be called after the controller has gone, hence
        // the guarded pointer. For an editor other than the summary it returns an empty binding.
        if (!weakSelf || fieldEditor != weakSelf->summary)
            return rx::Disposable();
        return weakSelf->bindTextViewPreferences(fieldEditor, weakSelf->summaryHighlighter,
                                                 model->commitMessageViewModel()->commitSummaryPreferences());
    });
    bindTextViewPreferences(description, descriptionHighlighter, message->commitDescriptionPreferences());
    // A text edit receives its context-menu events on its viewport, so the filter is installed
    // there and not on the description itself.
    description->viewport()->installEventFilter(this);

    setUpCompletion();
}

// Must run once for a composer: it appends to dataSources without clearing it, so a second call
// would offer the sources twice.
void VLCommitMessageViewController::setUpCompletion()
{
    // Null when there is no repository or it has no hosted counterpart. The username source is
    // then made with a null repository and the issue source is left out.
    const APIRepositoryPtr hosted = changes->repository() ? changes->repository()->vantrelRepository() : nullptr;
    // Without a user cache (none given, or the shared one could not be loaded), @user completes nothing.
    if (userCache)
        dataSources.push_back(std::make_shared<VLAutocompleteTextViewUsernameDataSource>(userCache, hosted));
    dataSources.push_back(std::make_shared<VLEmojiAutocompleteDataSource>());
    // Made once: a counterpart matched later does not add issues to this composer.
    if (hosted) {
        VL_ASSERT(!changes->issuesCacheSignal().isNull());
        dataSources.push_back(VLIssueAutocompleteDataSource::create(changes->issuesCacheSignal(), hosted));
    }
    for (const VLAutocompleteDataSourcePtr &dataSource : dataSources)
        description->addAutocompleteDataSource(dataSource);
    summary->autocompleteCell()->setAutocompleteDataSources(dataSources);
}

// Joins a highlighter's spelling switch to its preference. A change of the preference reaches the
// highlighter through the binding; the way back is taken only at certain moments, when the focus
// leaves the field, the focus window changes or the application quits. Disposing of the result
// ends both directions.
rx::Disposable
VLCommitMessageViewController::bindTextViewPreferences(QWidget *field, VLSpellCheckHighlighter *highlighter,
                                                       const VLCommitTextPreferencesViewModel &preferences)
{
    VL_ASSERT(field != nullptr && highlighter != nullptr);
    // The preferences belong to the changes model; holding it keeps them while the field lives.
    const std::shared_ptr<VLChangesViewModel> model = changes;
    const rx::Property<bool> *spelling = &preferences.spellCheckingEnabled();
    QPointer<VLSpellCheckHighlighter> guarded = highlighter;
    // Writes only a difference: if the highlighter is off while the preference still says true,
    // the first call stores false and the following ones find nothing to do.
    auto store = [model, spelling, guarded] {
        if (guarded && spelling->get() != guarded->isSpellCheckingEnabled())
            spelling->set(guarded->isSpellCheckingEnabled());
    };
    rx::CompoundDisposable binding;
    binding.add(rx::bind(*spelling, highlighter, &VLSpellCheckHighlighter::setSpellCheckingEnabled));
    QList<QMetaObject::Connection> connections;
    QPointer<QWidget> guardedField = field;
    connections.append(
        connect(qApp, &QApplication::focusChanged, highlighter, [guardedField, store](QWidget *old, QWidget *) {
            // old is null when no widget had the focus before, and guardedField is null once the
            // field is destroyed; without the first test those two nulls would count as a match.
            if (old && old == guardedField)
                store();
        }));
    // Unlike the connection above, this one and the next do not ask which widget had the focus.
    // The comparison in store keeps them from writing an unchanged value.
    connections.append(connect(qApp, &QGuiApplication::focusWindowChanged, highlighter, [store] { store(); }));
    connections.append(connect(qApp, &QCoreApplication::aboutToQuit, highlighter, [store] { store(); }));
    // The connections have the highlighter as their context and would last as long as it does, so
    // they are cut explicitly when the binding is disposed of earlier.
    binding.add(rx::Disposable::create([connections] {
        for (const QMetaObject::Connection &connection : connections)
            QObject::disconnect(connection);
    }));
    return binding;
}

// The caller owns the returned menu, which is made afresh on each call. A widget that is neither
// of the two fields gives null.
QMenu *VLCommitMessageViewController::makeContextMenu(QWidget *field)
{
    QMenu *menu = nullptr;
    VLSpellCheckHighlighter *highlighter = nullptr;
    if (field == summary) {
        menu = summary->createStandardContextMenu();
        highlighter = summaryHighlighter;
    } else if (field == description) {
        menu = description->createStandardContextMenu();
        highlighter = descriptionHighlighter;
    }
    if (menu)
        highlighter->addSpellingActions(menu);
    return menu;
}

bool VLCommitMessageViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == summary && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // While a completion list is open, Return chooses from it.
        const bool completing = summary->fieldEditor() && summary->fieldEditor()->isPopoverShown();
        // Other keys, and Return while the completion list is open, fall through to the end and
        // reach the field in the usual way.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !completing) {
            // On to the next field along the key loop; nothing is inserted.
            description->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    if (event->type() == QEvent::ContextMenu && (watched == summary || watched == description->viewport())) {
        // For the description the watched object is its viewport, so it is translated back to the
        // field that makeContextMenu compares with.
        QMenu *menu = makeContextMenu(watched == summary ? static_cast<QWidget *>(summary) : description);
        // popup returns while the menu is still open, so the menu cannot be deleted here and has
        // to delete itself on closing.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    return VLViewController::eventFilter(watched, event);
}

// Returns false, leaving the focus alone, while the summary is not visible, which includes the
// case of a hidden ancestor.
bool VLCommitMessageViewController::becomeFirstResponder()
{
    QWidget *field = commitSummaryField();
    if (!field->window() || !field->isVisible())
        return false;
    field->setFocus(Qt::OtherFocusReason);
    return true;
}

void VLCommitMessageViewController::defaultAction()
{
    // The command's enabled state is tested here because the action can arrive without going
    // through the button, which may be disabled.
    if (changes && changes->commitCommand().isEnabled())
        changes->commitCommand().execute(rx::Unit());
}

// Read from the widget tree and not from a flag. While the slot is closing, the commit view is
// still its child, so this stays true until the view has been taken out.
bool VLCommitMessageViewController::isRecentCommitSlotShown() const
{
    return recentCommit && recentCommit->hasViewLoaded()
        && recentCommit->view()->parentWidget() == recentCommitContentView;
}

void VLCommitMessageViewController::setSlotHeight(int height)
{
    // An animation stopped before its end does not emit finished. When a commit arrives while the
    // slot is closing, the removal waiting for that signal therefore does not run, and the commit
    // view stays in place.
    if (slotAnimation)
        slotAnimation->stop();
    // Read after the stop, so a new animation goes on from the height reached so far: a slot
    // caught closing at 30 grows from 30 to 48 without a jump.
    const int from = recentCommitContentView->maximumHeight();
    if (!animatesSlot || from == height) {
        recentCommitContentView->setMaximumHeight(height);
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(from);
    animation->setEndValue(height);
    animation->setDuration(200);
    // Guarded because a step of the animation could otherwise reach a slot widget that has already
    // been destroyed.
    QPointer<QWidget> slot = recentCommitContentView;
    connect(animation, &QVariantAnimation::valueChanged, this, [slot](const QVariant &value) {
        if (slot)
            slot->setMaximumHeight(value.toInt());
    });
    slotAnimation = animation;
    // The animation deletes itself once stopped. As it lasts 200 ms it does not end within start,
    // so a caller can still connect to its finished signal afterwards.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Compares what arrived with what the slot holds. A commit for an empty slot brings the view in,
// and one that comes during an animation sends the slot to its open height. A commit for a slot
// that is open and at rest changes nothing here, since the hosted controller has its own model. A
// null commit starts the closing, or does nothing if the slot is empty.
void VLCommitMessageViewController::receiveMostRecentCommit(const VLComparisonGraphCommitPtr &commit)
{
    if (!recentCommit)
        return;
    const bool shown = isRecentCommitSlotShown();
    if (commit && !shown) {
        // The appear calls enclose the insertion of the view, not the animation: viewDidAppear
        // comes while the slot may still be sliding open.
        recentCommit->viewWillAppear(true);
        QWidget *commitView = recentCommit->view();
        recentCommitContentView->layout()->addWidget(commitView);
        commitView->show();
        setSlotHeight(slotHeight);
        recentCommit->viewDidAppear(true);
    } else if (commit && slotAnimation) {
        // A commit that comes while the slot closes opens it again.
        setSlotHeight(slotHeight);
    } else if (!commit && shown) {
        recentCommit->viewWillDisappear(true);
        // The view is taken out after the closing animation, so that it stays visible while the
        // slot shrinks. As this can run later, it checks again that the controller and its view
        // exist. Clearing the parent makes isRecentCommitSlotShown false, so the next commit
        // inserts the view again.
        auto finish = [this] {
            if (!recentCommit || !recentCommit->hasViewLoaded())
                return;
            recentCommit->view()->setParent(nullptr);
            recentCommit->viewDidDisappear(true);
        };
        setSlotHeight(0);
        if (slotAnimation)
            connect(slotAnimation, &QVariantAnimation::finished, this, finish);
        else
            finish();
    }
}
