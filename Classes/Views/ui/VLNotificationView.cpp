/*
 * Works through a queue of show and hide requests one at a time, each giving the panel a target
 * frame and opacity. showInView attaches the overlay to its host before queuing, while
 * hideAnimated detaches it in the request's completion. requestedVisibility changes with the call,
 * shownState only when the request is applied. Changes of text, spinner or host size go through
 * layoutPanel.
 */
#include "VLNotificationView.h"

#include "VLTentraActivityIndicatorView.h"

#include "Bindings.h"
#include "Style/VLColor.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

#include <cmath>

namespace {

constexpr int animationMilliseconds = 270;

// The dark rounded panel.
class HUDPanel final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(VLColor::white(0.0, 0.7)));
        painter.drawRoundedRect(QRectF(rect()), 4.0, 4.0);
    }
};

}  // namespace

// Members are initialised in their declared order, so the panel exists before the effect, label
// and spinner that take it as parent.
VLNotificationView::VLNotificationView(QWidget *parent)
    : QWidget(parent), panel(new HUDPanel(this)), panelOpacity(new QGraphicsOpacityEffect(panel)),
      textField(new QLabel(panel)), spinner(new VLTentraActivityIndicatorView(0, panel))
{
    shownState.sendNext(false);
    setGeometry(0, 0, 100, 100);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAccessibleName(QStringLiteral("Notification"));
    QWidget::hide();

    // The first fade has no start value of its own and begins from this zero.
    panelOpacity->setOpacity(0.0);
    panel->setGraphicsEffect(panelOpacity);

    QFont font;
    font.setFamilies({QStringLiteral("Helvetica"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(13);
    font.setBold(true);
    textField->setFont(font);
    textField->setTextFormat(Qt::PlainText);
    textField->setAlignment(Qt::AlignCenter);
    textField->setWordWrap(false);
    textField->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette palette = textField->palette();
    palette.setColor(QPalette::WindowText, VLColor::white(0.9));
    textField->setPalette(palette);

    // A new text or spinner state resizes the shown panel around its content.
    rx::bind(labelText, textField, [this](const QString &text) {
        textField->setText(text);
        textField->setVisible(!text.isEmpty());
        layoutPanel();
    });
    rx::bind(spinnerShown, spinner, [this](const bool &shows) {
        spinner->setVisible(shows);
        layoutPanel();
    });
}

VLNotificationView::~VLNotificationView()
{
    if (host)
        host->removeEventFilter(this);
    shownState.sendCompleted();
}

QSize VLNotificationView::textSize() const
{
    // Empty text takes no room at all, so the panel gets neither a text line nor a gap for it.
    if (labelText.get().isEmpty())
        return QSize(0, 0);
    const QSize hint = textField->sizeHint();
    return {int(std::ceil(hint.width())), int(std::ceil(hint.height()))};
}

QSize VLNotificationView::activityIndicatorSize() const
{
    return spinnerShown.get() ? spinner->sizeHint() : QSize(0, 0);
}

int VLNotificationView::verticalSpacing() const
{
    return (!textSize().isEmpty() && !activityIndicatorSize().isEmpty()) ? 6 : 0;
}

QRect VLNotificationView::HUDFrame() const
{
    // Text of 80 by 16 with a 32 by 32 spinner gives a panel 80 + 12 = 92 wide and 16 + 6 + 32 +
    // 20 = 74 high, which a 400 by 300 view places at (154, 113).
    const QSize text = textSize(), indicator = activityIndicatorSize();
    const QSize size(std::max(text.width(), indicator.width()) + 12,
                     text.height() + verticalSpacing() + indicator.height() + 20);
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

QRect VLNotificationView::offsetHUDFrame() const
{
    // Integer division: a panel 74 high is offset by 18, from y 113 to 131.
    const QRect frame = HUDFrame();
    return frame.translated(0, frame.height() / 4);
}

void VLNotificationView::layoutPanel()
{
    // The content, centred in the panel: the spinner on top, then the gap, then the text.
    const QSize text = textSize(), indicator = activityIndicatorSize();
    const QRect frame = HUDFrame();
    const int contentWidth = std::max(text.width(), indicator.width());
    const int contentHeight = text.height() + verticalSpacing() + indicator.height();
    // The padding in HUDFrame leaves 6 at each side and 10 above and below. With a spinner 32
    // high, the spinner starts at y 10 and the text at 10 + 32 + 6 = 48.
    const QPoint origin((frame.width() - contentWidth) / 2, (frame.height() - contentHeight) / 2);
    spinner->setGeometry(QRect(origin, QSize(contentWidth, indicator.height())));
    textField->setGeometry(
        QRect(origin + QPoint(0, indicator.height() + verticalSpacing()), QSize(contentWidth, text.height())));
    // A running animation owns the panel's geometry, so only the contents are placed meanwhile.
    if (!running)
        panel->setGeometry(visible() ? frame : offsetHUDFrame());
}

void VLNotificationView::showInView(QWidget *view, bool animated)
{
    // This holds for another view too: the overlay stays with its present host until it is hidden.
    if (requestedVisibility)
        return;
    VL_ASSERT(view != nullptr);
    // A hide that is still queued or running has not yet let go of its host, so the old one must
    // stop being watched here.
    if (host && host != view)
        host->removeEventFilter(this);
    host = view;
    spinner->startAnimating();
    setParent(view);
    view->installEventFilter(this);
    followHost();
    // Changing the parent hides a widget, so the show has to come after setParent.
    QWidget::show();
    raise();
    requestedVisibility = true;
    enqueue({true, animated, {}});
}

void VLNotificationView::hideAnimated(bool animated)
{
    if (!requestedVisibility)
        return;
    // Cleared before queuing, because an unanimated hide can run its completion inside enqueue,
    // and that completion does nothing while the flag is true.
    requestedVisibility = false;
    QPointer<VLNotificationView> self(this);
    enqueue({false, animated, [self] {
                 // A show requested after this hide keeps the overlay where it is.
                 if (!self || self->requestedVisibility)
                     return;
                 self->spinner->stopAnimating();
                 self->QWidget::hide();
                 if (self->host)
                     self->host->removeEventFilter(self);
                 self->host = nullptr;
                 // From here on the overlay has no parent, so the former host no longer deletes
                 // it.
                 self->setParent(nullptr);
             }});
}

void VLNotificationView::enqueue(Request request)
{
    requests.push_back(std::move(request));
    applyNextRequest();
}

void VLNotificationView::applyNextRequest()
{
    // A request arriving during an animation stays in the queue until that animation's finish
    // handler calls this method again.
    if (running || requests.empty())
        return;
    Request request = std::move(requests.front());
    requests.pop_front();
    if (visible() != request.visible)
        shownState.sendNext(request.visible);
    layoutPanel();
    const QRect target = request.visible ? HUDFrame() : offsetHUDFrame();
    const double opacity = request.visible ? 1.0 : 0.0;
    // The completion comes before the next request, so a hide has detached the overlay, or found
    // itself overtaken, before a following show is applied.
    auto finish = [this, completion = std::move(request.completion)] {
        if (completion)
            completion();
        applyNextRequest();
    };
    // Applied within the call: with nothing running or queued, hideAnimated(false) has detached
    // the overlay by the time it returns.
    if (!request.animated) {
        panel->setGeometry(target);
        panelOpacity->setOpacity(opacity);
        finish();
        return;
    }
    // The group owns both animations, so deleting it frees them too. Neither has a start value;
    // each begins from its property's current one.
    auto *group = new QParallelAnimationGroup(this);
    auto *fade = new QPropertyAnimation(panelOpacity, "opacity", group);
    fade->setDuration(animationMilliseconds);
    fade->setEndValue(opacity);
    auto *slide = new QPropertyAnimation(panel, "geometry", group);
    slide->setDuration(animationMilliseconds);
    slide->setEndValue(target);
    for (auto *animation : {fade, slide})
        animation->setEasingCurve(QEasingCurve::InOutQuad);
    running = group;
    connect(group, &QAbstractAnimation::finished, this, [this, group, finish] {
        // Cleared before finish, or applyNextRequest would return at its guard and leave the queue
        // stuck. The group is deleted later because it is still emitting this signal.
        running = nullptr;
        group->deleteLater();
        finish();
    });
    group->start();
}

void VLNotificationView::followHost()
{
    if (host)
        setGeometry(host->rect());
    layoutPanel();
}

bool VLNotificationView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == host && event->type() == QEvent::Resize)
        followHost();
    // A new child of the host is stacked on top of its siblings, so the overlay raises itself
    // again to stay above it.
    if (watched == host && event->type() == QEvent::ChildAdded && isVisibleTo(host))
        raise();
    return QWidget::eventFilter(watched, event);
}
