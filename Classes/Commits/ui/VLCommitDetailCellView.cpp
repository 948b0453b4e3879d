/*
 * Shows one commit in a table cell: its message, author, short SHA, date and a menu of actions.
 * The constructor builds the widgets once and then follows the cell's object value; bindModel
 * swaps the subscriptions and contents whenever that value changes, so a cell can be reused for
 * another commit. Menu items and clicks ask detailViewModel() for the current model when they run
 * instead of remembering one. Callbacks that may arrive after the cell is gone hold it through a
 * QPointer. A revert first passes through confirmRevert, then wrapNotificationsAroundSignal
 * reports its progress and errors.
 */
#include "VLCommitDetailCellView.h"

#include "Accounts/VLAvatarViewModel.h"
#include "Commits/VLAttributedTextHTML.h"
#include "Commits/VLEmojificationNexus.h"
#include "Style/VLColorCatalog.h"
#include "Style/VLFontExtensions.h"
#include "Style/VLImage.h"
#include "Views/VLControlledView.h"
#include "Views/VLErrorPresentation.h"
#include "Views/VLIntrinsicallySizedTextView.h"
#include "Views/VLPlainText.h"
#include "Views/VLRoundedImageView.h"
#include "Views/VLTintedPopUpButton.h"
#include "Views/VLViewController.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// The message view: a browser without frame or scroll bars as high as its text at its width.
class SummaryBrowser : public QTextBrowser {
public:
    SummaryBrowser()
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        setAttribute(Qt::WA_TranslucentBackground);
        document()->setDocumentMargin(0);
        // Keeps the browser from loading a clicked link as its own document. anchorClicked is
        // still emitted, and the cell passes the address to openLink.
        setOpenLinks(false);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // New text or a new width changes the document's height, and updateGeometry() makes the
        // layout ask for it again. Without this the view would keep its old height and, having no
        // scroll bars, cut the text off.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                [this] { updateGeometry(); });
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Measures a copy, because setting the width on the live document would lay it out again
        // and emit documentSizeChanged while the layout is still asking.
        std::unique_ptr<QTextDocument> copy(document()->clone());
        copy->setTextWidth(width);
        // Rounded up, so that a height of 41.2 becomes 42 and the last line is not clipped.
        return int(std::ceil(copy->size().height()));
    }
    // A view that has no width yet is measured at 300, since wrapping the text at width 0 would
    // give a meaningless height.
    QSize sizeHint() const override { return QSize(300, heightForWidth(width() > 0 ? width() : 300)); }
    QSize minimumSizeHint() const override { return QSize(50, heightForWidth(width() > 0 ? width() : 300)); }

protected:
    // Emoji pictures are drawn from the colour font (and kept), never read from files.
    QVariant loadResource(int type, const QUrl &name) override
    {
        if (type == QTextDocument::ImageResource && VLEmojificationNexus::abbreviationForURL(name)) {
            const qreal ratio = devicePixelRatioF();
            // Drawn in device pixels and then marked with the ratio: on a screen with ratio 2 an
            // emoji 16 high is drawn with 32 pixels. Setting the ratio tells Qt that the extra
            // pixels are density and not size.
            QImage image =
                VLEmojificationNexus::imageForURL(name, int(std::ceil(VLEmojificationNexusEmojiSize.height() * ratio)));
            image.setDevicePixelRatio(ratio);
            return image;
        }
        return QTextBrowser::loadResource(type, name);
    }
};

QString cssOf(const VLTextAttributes &attributes)
{
    QString css;
    if (attributes.font) {
        // QFont reports a pixel size of -1 when the size was set in points. The point value is
        // then written in its place, so a font of 13 points gives "font-size:13px".
        css += QStringLiteral("font-family:'%1';font-size:%2px;font-weight:%3;")
                   .arg(attributes.font->family())
                   .arg(attributes.font->pixelSize() > 0 ? attributes.font->pixelSize()
                                                         : int(attributes.font->pointSizeF()))
                   .arg(attributes.font->weight());
    }
    if (attributes.foregroundColor)
        css += QStringLiteral("color:%1;").arg(attributes.foregroundColor->name(QColor::HexArgb));
    return css;
}

QString metadataLink(const QString &title, const std::optional<QUrl> &url)
{
    if (title.isEmpty())
        return QString();
    const QFont font = vl_commitMetadataFont();
    const QString style = QStringLiteral("font-size:%1px;color:%2")
                              .arg(font.pixelSize() > 0 ? font.pixelSize() : int(font.pointSizeF()))
                              .arg(vl_textColor().toQColor().name(QColor::HexArgb));
    // The unlinked form uses the same style as the link, so the text does not change its look when
    // its address appears or goes away.
    if (!url)
        return QStringLiteral("<span style=\"%1\">%2</span>").arg(style, title.toHtmlEscaped());
    return QStringLiteral("<a href=\"%1\" style=\"%2;text-decoration:none\">%3</a>")
        .arg(url->toString(QUrl::FullyEncoded).toHtmlEscaped(), style, title.toHtmlEscaped());
}

QLabel *iconLabel(const QString &name, const QString &accessibleName)
{
    auto *label = new QLabel;
    // The pixmap is requested for the label's device pixel ratio, so the icon stays sharp at its
    // fixed 14 by 14 size.
    label->setPixmap(vl_imageNamed(name).pixmap(QSize(14, 14), label->devicePixelRatioF()));
    label->setFixedSize(14, 14);
    label->setAccessibleName(accessibleName);
    // The hand promises a click, but QLabel has no clicked signal. The cell handles the presses in
    // eventFilter, where it compares the watched object with these labels.
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

}  // namespace

VLCommitDetailCellView::VLCommitDetailCellView(QWidget *parent, const rx::SchedulerPtr &scheduler)
    : VLTableCellView(parent), notificationScheduler(scheduler), confirmRevert(defaultRevertConfirmation()),
      openLink([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
    setObjectName(QStringLiteral("VLCommitDetailCellView"));
    setAccessibleName(tr("Commit details"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(20, 11, 20, 8);
    root->setSpacing(10);

    summaryView = new SummaryBrowser;
    summaryView->setObjectName(QStringLiteral("commitSummaryView"));
    summaryView->setAccessibleName(tr("Commit message"));
    root->addWidget(summaryView);

    auto *metadata = new QHBoxLayout;
    metadata->setSpacing(6);
    avatarView = new VLRoundedImageView;
    avatarView->setFixedSize(20, 20);
    avatarView->setCornerRadius(3);
    avatarView->setBorderColor(vl_commitDetailAvatarBorderColor().toQColor());
    avatarView->setAccessibleName(tr("Author"));
    avatarView->setCursor(Qt::PointingHandCursor);
    authorText = new VLIntrinsicallySizedTextView;
    authorText->setUsesSingleLineMode(true);
    authorText->setAccessibleName(tr("Author name"));
    shaIcon = iconLabel(QStringLiteral("<VLCommitDetailCellView> sha-icon"), tr("Commit"));
    shaText = new VLIntrinsicallySizedTextView;
    shaText->setUsesSingleLineMode(true);
    shaText->setAccessibleName(tr("SHA"));
    timeIcon = iconLabel(QStringLiteral("<VLCommitDetailCellView> clock-icon"), tr("Date"));
    timeText = new VLIntrinsicallySizedTextView;
    timeText->setUsesSingleLineMode(true);
    timeText->setAccessibleName(tr("Date"));
    action = new VLTintedPopUpButton;
    action->setObjectName(QStringLiteral("actionButton"));
    action->setAccessibleName(tr("Actions"));
    action->setTintColor(vl_commitDetailActionIconColor().toQColor());

    menu = new QMenu(this);
    copySHAItem = menu->addAction(
        QIcon(vl_imageNamed(QStringLiteral("<VLCommitDetailCellView> action-icon")).pixmap(QSize(16, 16))),
        tr("Copy SHA"), this, [this] { copySHA(); });
    viewOnServerItem = menu->addAction(tr("View on Vantrel"), this, [this] { viewOnServer(); });
    viewAuthorItem = menu->addAction(tr("View Author on Vantrel"), this, [this] { viewAuthorOnServer(); });
    menu->addSeparator();
    revertItem = menu->addAction(tr("Revert This Commit…"), this, [this] { revertCommit(); });
    // What is allowed can change while the cell stays bound to the same model, so the items are
    // checked again whenever the menu opens.
    connect(menu, &QMenu::aboutToShow, this, [this] { validateMenuItems(); });
    action->setPopUpMenu(menu);

    metadata->addWidget(avatarView);
    metadata->addWidget(authorText);
    metadata->addSpacing(8);
    metadata->addWidget(shaIcon);
    metadata->addWidget(shaText);
    metadata->addSpacing(8);
    metadata->addWidget(timeIcon);
    metadata->addWidget(timeText);
    metadata->addStretch(1);
    metadata->addWidget(action);
    // Centres the parts on the line, as their heights differ: the avatar is 20 high and the icons
    // 14.
    for (QWidget *part :
         {static_cast<QWidget *>(avatarView), static_cast<QWidget *>(authorText), static_cast<QWidget *>(shaIcon),
          static_cast<QWidget *>(shaText), static_cast<QWidget *>(timeIcon), static_cast<QWidget *>(timeText),
          static_cast<QWidget *>(action)})
        metadata->setAlignment(part, Qt::AlignVCenter);
    root->addLayout(metadata);

    for (QWidget *clickable :
         {static_cast<QWidget *>(avatarView), static_cast<QWidget *>(shaIcon), static_cast<QWidget *>(timeIcon)})
        clickable->installEventFilter(this);
    // A text view is a scroll area and receives its mouse events on the viewport, so a filter on
    // the view itself would miss the clicks.
    for (VLIntrinsicallySizedTextView *field : {authorText, shaText, timeText})
        field->viewport()->installEventFilter(this);
    connect(summaryView, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        if (openLink)
            openLink(url);
    });

    // Subscribed last, because a current value delivered at once runs bindModel, which needs the
    // widgets and menu items created above.
    const QPointer<VLCommitDetailCellView> guarded(this);
    lifetime.add(objectValue().values().subscribeNext([guarded](const VLListItemPtr &item) {
        // An item of another type casts to null, and bindModel then empties the texts.
        if (guarded)
            guarded->bindModel(std::dynamic_pointer_cast<VLCommitDetailViewModel>(item));
    }));
}

VLCommitDetailCellView::~VLCommitDetailCellView()
{
    // Ends the subscriptions while the child widgets still exist, since those are deleted later by
    // the base class. Disposing the model's bindings also sets its row inactive.
    modelBindings.dispose();
    lifetime.dispose();
}

VLCommitDetailViewModelPtr VLCommitDetailCellView::detailViewModel() const
{
    return std::dynamic_pointer_cast<VLCommitDetailViewModel>(objectValue().get());
}

void VLCommitDetailCellView::bindModel(const VLCommitDetailViewModelPtr &model)
{
    // The bindings are handed over empty and filled below, so modelBindings has to share them and
    // not keep a separate copy. Replacing the former model's set first keeps its late values from
    // overwriting the new contents.
    rx::CompoundDisposable bindings;
    modelBindings.set(bindings);
    // Releases the previous avatar model, whose image subscription lasts until that model is
    // destroyed.
    avatarModel.reset();
    if (!model) {
        summaryView->clear();
        authorText->clear();
        shaText->clear();
        timeText->clear();
        return;
    }
    const QPointer<VLCommitDetailCellView> guarded(this);
    const VLCommitViewModelPtr row = model->commitViewModel();

    // The message: the styled summary, then (when there are details) a paragraph break and them.
    VLAttributedTextHTML style;
    style.linkColor = vl_commitDetailLinkColor().toQColor();
    style.mentionColor = vl_textColor().toQColor();
    const QString summary = style.html(model->commitSummaryAttributedString());
    const QString details = style.html(model->commitMessageAttributedString());
    QString html =
        QStringLiteral("<div style=\"%1\">%2</div>").arg(cssOf(vl_commitDetailSummaryTextAttributes()), summary);
    // Tested on the trimmed plain text, so details made of nothing but blank lines add no empty
    // block with its margin.
    if (!model->commitMessageAttributedString().string().trimmed().isEmpty())
        html += QStringLiteral("<div style=\"%1;margin-top:8px\">%2</div>")
                    .arg(cssOf(vl_commitDetailMessageTextAttributes()), details);
    summaryView->setHtml(html);

    // The avatar.
    bindings.add(row->avatarURL().values().subscribeNext([guarded](const QUrl &url) {
        if (!guarded)
            return;
        // A new model is made for each address. The image subscription is not part of the
        // bindings: it ends with the avatar model, which the cell's avatarModel keeps alive.
        // Assigning the next one lets the old one go, so a slow picture for an earlier address
        // cannot replace the current one.
        auto avatar = std::make_shared<VLAvatarViewModel>(url);
        guarded->avatarModel = avatar;
        const QPointer<VLRoundedImageView> view = guarded->avatarView;
        // The block captures the view and not the avatar model; a strong capture would keep the
        // model from being destroyed and the subscription from ending.
        avatar->image().values().takeUntil(avatar->deallocated()).subscribeNext([view](const QImage &image) {
            if (view)
                view->setImage(VLImage(QIcon(QPixmap::fromImage(image)), view->size()));
        });
    }));

    // The author: a link while the author's page is known.
    bindings.add(rx::combineLatest(row->authorDisplayName().values(), model->authorURL().values())
                     .subscribeNext([guarded](const std::tuple<QString, std::optional<QUrl>> &value) {
                         if (guarded)
                             guarded->authorText->setHtml(metadataLink(std::get<0>(value), std::get<1>(value)));
                     }));

    // The SHA and the date: links to the commit's page only while it can be viewed there.
    const std::weak_ptr<VLCommitDetailViewModel> weak = model;
    // Follows the command's enabled state, so the links appear and vanish with it. The weak
    // pointer keeps this signal from holding on to the model it comes from.
    const rx::Signal<std::optional<QUrl>> commitLink =
        model->viewOnServer().enabled().map([weak](bool enabled) -> std::optional<QUrl> {
            const auto strong = weak.lock();
            return enabled && strong ? strong->commitURL() : std::nullopt;
        });
    const QString shortSHA = row->shortSHA();
    shaText->setToolTip(model->fullSHA());
    timeText->setToolTip(model->commitDateTooltip());
    // The SHA and the date share one subscription because both depend on the same link. Delivery
    // on the main thread is required, as the block changes widgets.
    bindings.add(
        rx::combineLatest(commitLink, row->commitDateComparisonString().values())
            .deliverOn(rx::Scheduler::mainThread())
            .subscribeNext([guarded, shortSHA](const std::tuple<std::optional<QUrl>, std::optional<QString>> &value) {
                if (!guarded)
                    return;
                const auto &[link, date] = value;
                guarded->shaText->setHtml(metadataLink(shortSHA, link));
                // A missing date becomes an empty title, for which metadataLink returns an empty
                // string.
                guarded->timeText->setHtml(metadataLink(date.value_or(QString()), link));
            }));
    // The relative date is only kept current while its row is active.
    row->setActive(true);
    // The counterpart of the call above. As part of the bindings it runs when the cell gets
    // another model or is destroyed, and capturing the row keeps it alive until then.
    bindings.add(rx::Disposable::create([row] { row->setActive(false); }));
    validateMenuItems();
}

VLCommitDetailCellView::RevertConfirmation VLCommitDetailCellView::defaultRevertConfirmation()
{
    return [](QWidget *cell, const VLCommitDetailViewModelPtr &model, std::function<void()> proceed) {
        // The box belongs to the window and not to the cell, so it can outlast a cell that is
        // removed while the question is open. It deletes itself when closed.
        auto *box = new QMessageBox(cell->window());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->setIcon(QMessageBox::Warning);
        box->setText(tr("Are you sure you want to revert this commit?"));
        box->setInformativeText(
            tr("A new commit will be made that undoes the changes of “%1”.").arg(model->commit()->messageSummary()));
        vl_showPlainText(box);
        QPushButton *revert = box->addButton(tr("Revert"), QMessageBox::AcceptRole);
        QPushButton *cancel = box->addButton(QMessageBox::Cancel);
        // Return and Escape both cancel, so a revert takes a deliberate choice of the other
        // button.
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        QObject::connect(box, &QMessageBox::buttonClicked, box, [box, revert, proceed](QAbstractButton *button) {
            // Cancelling calls nothing back; a caller must not count on hearing about it.
            if (button == revert)
                proceed();
            (void)box;
        });
        // open() returns at once, and the answer arrives later through buttonClicked. Code after a
        // call of confirmRevert therefore runs before the user has decided.
        box->open();
    };
}

void VLCommitDetailCellView::validateMenuItems()
{
    // Without a model the four items are disabled. With one, copying is possible, while the others
    // depend on its commands and on canRevert().
    const VLCommitDetailViewModelPtr model = detailViewModel();
    copySHAItem->setEnabled(model != nullptr);
    viewOnServerItem->setEnabled(model && model->viewOnServer().isEnabled());
    viewAuthorItem->setEnabled(model && model->viewAuthorOnServer().isEnabled());
    revertItem->setEnabled(model && model->canRevert().get());
}

void VLCommitDetailCellView::copySHA()
{
    // The empty error handler drops a failure silently, as viewAuthorOnServer does too;
    // viewOnServer shows its errors to the user.
    if (const auto model = detailViewModel())
        model->writeSHAToPasteboardCommand().execute(QGuiApplication::clipboard()).subscribe({}, [](const Error &) {});
}

void VLCommitDetailCellView::viewOnServer()
{
    const auto model = detailViewModel();
    if (!model)
        return;
    const QPointer<VLCommitDetailCellView> guarded(this);
    // Brought to the main thread because the error handler opens user interface, and by then the
    // cell may be gone.
    model->viewOnServer().execute().deliverOn(rx::Scheduler::mainThread()).subscribe({}, [guarded](const Error &error) {
        if (guarded)
            vl_presentError(guarded, error);
    });
}

void VLCommitDetailCellView::viewAuthorOnServer()
{
    if (const auto model = detailViewModel())
        model->viewAuthorOnServer().execute().subscribe({}, [](const Error &) {});
}

void VLCommitDetailCellView::revertCommit()
{
    const auto model = detailViewModel();
    // Checked again although the menu disables the item, because the state may have changed
    // between opening the menu and choosing it.
    if (!model || !model->canRevert().get())
        return;
    const QPointer<VLCommitDetailCellView> guarded(this);
    // The model is captured along with the cell, so the commit reverted is the one the user was
    // asked about, even if the cell has been bound to another meanwhile. If the cell is gone by
    // then, nothing is reverted.
    confirmRevert(this, model, [guarded, model] {
        if (guarded)
            guarded->wrapNotificationsAroundSignal(model->revertCommit(), tr("Reverting…"));
    });
}

VLViewController *VLCommitDetailCellView::enclosingViewController() const
{
    // Starts at the parent and takes the nearest controlled view that has a controller; one
    // without a controller is passed over. The result is null while the cell is in no such view,
    // and the callers below allow for that.
    for (QWidget *widget = parentWidget(); widget; widget = widget->parentWidget()) {
        if (auto *controlled = qobject_cast<VLControlledView *>(widget); controlled && controlled->viewController())
            return controlled->viewController();
    }
    return nullptr;
}

rx::Signal<rx::Unit> VLCommitDetailCellView::wrapNotificationsAroundSignal(const rx::Signal<QByteArray> &signal,
                                                                           const QString &message)
{
    const QPointer<VLViewController> controller = enclosingViewController();
    const QPointer<VLCommitDetailCellView> guarded(this);
    // Shared by the completion handler and the delayed block, whichever runs first. It is a plain
    // bool set on the main thread, so notificationScheduler must run its blocks there as well.
    const auto finished = std::make_shared<bool>(false);
    // Only the end of the signal matters here. The values are dropped, and the map merely changes
    // the element type to Unit.
    const rx::Signal<rx::Unit> run = signal.ignoreValues()
                                         .map([](const QByteArray &) { return rx::Unit(); })
                                         .deliverOn(rx::Scheduler::mainThread())
                                         .doFinished([controller, finished] {
                                             *finished = true;
                                             // Placed before catchError, so the notification is
                                             // hidden before an error is shown.
                                             if (controller)
                                                 controller->hideNotification(true);
                                         })
                                         .catchError([guarded](const Error &error) {
                                             if (guarded)
                                                 vl_presentError(guarded, error);
                                             // The error has been shown by now, so the returned
                                             // signal completes instead of failing and its
                                             // subscribers need no error handling.
                                             return rx::Signal<rx::Unit>::empty();
                                         })
                                         .replayLast();
    // Quick actions show nothing; a longer one shows the message until it ends.
    notificationScheduler->after(0.5, [controller, finished, message] {
        // A revert that takes 0.3 seconds has set the flag when this runs at 0.5, so no message
        // flashes up. One of 2 seconds shows it for about 1.5.
        if (!*finished && controller)
            controller->showAnimatedActivityNotificationWithText(message);
    });
    // revertCommit ignores this result, so the work relies on replayLast to start it without a
    // further subscriber.
    return run;
}

bool VLCommitDetailCellView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        const auto model = detailViewModel();
        if (watched == avatarView) {
            // The press is consumed here, as it is for the icons below, so it does not reach the
            // label or the table row.
            viewAuthorOnServer();
            return true;
        }
        if (watched == shaIcon || watched == timeIcon) {
            // The icon press is swallowed even when the page cannot be opened. The test matches
            // the one that enables the menu item.
            if (model && model->viewOnServer().isEnabled())
                viewOnServer();
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        for (VLIntrinsicallySizedTextView *field : {authorText, shaText, timeText}) {
            if (watched != field->viewport())
                continue;
            // The event's position is relative to the watched viewport, which is what anchorAt()
            // expects. Text written without a link gives an empty anchor, so clicking it opens
            // nothing.
            const QString anchor = field->anchorAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            if (!anchor.isEmpty() && openLink)
                openLink(QUrl(anchor));
        }
    }
    // Releases over the text fields also end up here and are not consumed, so the text views still
    // finish their own mouse handling, such as a selection.
    return VLTableCellView::eventFilter(watched, event);
}
