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
constexpr int slotHeight = 48;
}

VLCommitMessageViewController::VLCommitMessageViewController(std::shared_ptr<VLChangesViewModel> viewModel,
                                                             QObject *parent)
    : VLViewController(viewModel, parent), changes(std::move(viewModel))
{
    setActionHandler(
        QStringLiteral("defaultAction"), [this](QObject *) { defaultAction(); }, [](QAction *) { return true; });
}

VLCommitMessageViewController::~VLCommitMessageViewController()
{
    if (slotAnimation)
        slotAnimation->stop();
}

QLineEdit *VLCommitMessageViewController::commitSummaryField()
{
    loadView();
    return summary;
}

VLTextView *VLCommitMessageViewController::commitDescriptionField()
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
    summary = new QLineEdit;
    summary->setPlaceholderText(QStringLiteral("Summary"));
    summary->setAccessibleName(QStringLiteral("Commit summary"));
    summaryRow->addWidget(avatar);
    summaryRow->addWidget(summary, 1);

    description = new VLTextView;
    description->setAcceptRichText(false);
    description->setTabChangesFocus(true);
    description->setPlaceholderString(QStringLiteral("Description"));
    description->setAccessibleName(QStringLiteral("Commit description"));
    description->setMinimumHeight(70);
    description->setFont(summary->font());

    button = new QPushButton(commitButtonTitle(QString()));
    button->setAccessibleName(QStringLiteral("Commit"));
    button->setDefault(false);
    button->setAutoDefault(false);

    recentCommitContentView = new QWidget;
    recentCommitContentView->setMaximumHeight(0);
    auto *slotLayout = new QVBoxLayout(recentCommitContentView);
    slotLayout->setContentsMargins(-10, 0, -10, 0);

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

    recentCommit = std::make_unique<VLMostRecentCommitViewController>(changes->mostRecentCommitViewModel());
    rx::bind(changes->mostRecentCommitViewModel()->mostRecentCommit().values(), this,
             &VLCommitMessageViewController::receiveMostRecentCommit);

    // The avatar of the signed-in user, or the default one.
    rx::bind(message->avatarURL().values(), avatar, [this](VLRoundedImageView *view, const QUrl &url) {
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
    bindTextViewPreferences(description, descriptionHighlighter, message->commitDescriptionPreferences());
    description->viewport()->installEventFilter(this);
}

rx::Disposable
VLCommitMessageViewController::bindTextViewPreferences(QWidget *field, VLSpellCheckHighlighter *highlighter,
                                                       const VLCommitTextPreferencesViewModel &preferences)
{
    VL_ASSERT(field != nullptr && highlighter != nullptr);
    // The preferences belong to the changes model; holding it keeps them while the field lives.
    const std::shared_ptr<VLChangesViewModel> model = changes;
    const rx::Property<bool> *spelling = &preferences.spellCheckingEnabled();
    QPointer<VLSpellCheckHighlighter> guarded = highlighter;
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
            if (old && old == guardedField)
                store();
        }));
    connections.append(connect(qApp, &QGuiApplication::focusWindowChanged, highlighter, [store] { store(); }));
    connections.append(connect(qApp, &QCoreApplication::aboutToQuit, highlighter, [store] { store(); }));
    binding.add(rx::Disposable::create([connections] {
        for (const QMetaObject::Connection &connection : connections)
            QObject::disconnect(connection);
    }));
    return binding;
}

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
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // On to the next field along the key loop; nothing is inserted.
            description->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    if (event->type() == QEvent::ContextMenu && (watched == summary || watched == description->viewport())) {
        QMenu *menu = makeContextMenu(watched == summary ? static_cast<QWidget *>(summary) : description);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    return VLViewController::eventFilter(watched, event);
}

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
    if (changes && changes->commitCommand().isEnabled())
        changes->commitCommand().execute(rx::Unit());
}

bool VLCommitMessageViewController::isRecentCommitSlotShown() const
{
    return recentCommit && recentCommit->hasViewLoaded()
        && recentCommit->view()->parentWidget() == recentCommitContentView;
}

void VLCommitMessageViewController::setSlotHeight(int height)
{
    if (slotAnimation)
        slotAnimation->stop();
    const int from = recentCommitContentView->maximumHeight();
    if (!animatesSlot || from == height) {
        recentCommitContentView->setMaximumHeight(height);
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(from);
    animation->setEndValue(height);
    animation->setDuration(200);
    QPointer<QWidget> slot = recentCommitContentView;
    connect(animation, &QVariantAnimation::valueChanged, this, [slot](const QVariant &value) {
        if (slot)
            slot->setMaximumHeight(value.toInt());
    });
    slotAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void VLCommitMessageViewController::receiveMostRecentCommit(const VLComparisonGraphCommitPtr &commit)
{
    if (!recentCommit)
        return;
    const bool shown = isRecentCommitSlotShown();
    if (commit && !shown) {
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
