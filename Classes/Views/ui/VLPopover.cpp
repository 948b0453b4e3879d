#include "VLPopover.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

// The popover's window: the body with its arrow, the content inside it. A class of its own for Qt's
// type information, so that the accessibility factory tells it from a plain widget.
class VLPopoverWindow : public QWidget {
    Q_OBJECT
public:
    explicit VLPopoverWindow(VLPopover *owner) : owner(owner) { setAttribute(Qt::WA_TranslucentBackground); }

    void updateShape() { setMask(QRegion(bodyPath().toFillPolygon().toPolygon())); }

    // The room the arrow takes at the edge of the window that faces the anchor.
    QMargins arrowMargins() const
    {
        const int height = int(std::ceil(owner->arrowSize().height()));
        switch (owner->popoverEdge()) {
        case Qt::TopEdge:
            return {0, 0, 0, height};
        case Qt::BottomEdge:
            return {0, height, 0, 0};
        case Qt::LeftEdge:
            return {0, 0, height, 0};
        case Qt::RightEdge:
            return {height, 0, 0, 0};
        }
        return {};
    }

    QPainterPath bodyPath() const
    {
        const QRectF body = QRectF(rect()).marginsRemoved(arrowMargins());
        QPainterPath path;
        path.addRoundedRect(body, owner->cornerRadius(), owner->cornerRadius());
        const QSizeF arrow = owner->arrowSize();
        if (arrow.isEmpty())
            return path;
        QPolygonF triangle;
        const double half = arrow.width() / 2;
        // The arrow points at the anchor's middle, which is off the body's middle when the body
        // slid to stay on screen; it never leaves the straight part of the body's edge.
        const QPointF aim = owner->arrowTip();
        const double inset = owner->cornerRadius() + half;
        const QPointF centre(
            std::clamp(aim.x(), body.left() + inset, std::max(body.left() + inset, body.right() - inset)),
            std::clamp(aim.y(), body.top() + inset, std::max(body.top() + inset, body.bottom() - inset)));
        switch (owner->popoverEdge()) {
        case Qt::BottomEdge:  // below the anchor: the arrow points up
            triangle << QPointF(centre.x() - half, body.top()) << QPointF(centre.x(), 0)
                     << QPointF(centre.x() + half, body.top());
            break;
        case Qt::TopEdge:
            triangle << QPointF(centre.x() - half, body.bottom()) << QPointF(centre.x(), height())
                     << QPointF(centre.x() + half, body.bottom());
            break;
        case Qt::RightEdge:
            triangle << QPointF(body.left(), centre.y() - half) << QPointF(0, centre.y())
                     << QPointF(body.left(), centre.y() + half);
            break;
        case Qt::LeftEdge:
            triangle << QPointF(body.right(), centre.y() - half) << QPointF(width(), centre.y())
                     << QPointF(body.right(), centre.y() + half);
            break;
        }
        QPainterPath arrowPath;
        arrowPath.addPolygon(triangle);
        arrowPath.closeSubpath();
        return path.united(arrowPath);
    }

protected:
    // Without a compositor a translucent window shows black where nothing is painted; the mask
    // keeps the window to its body and arrow.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        updateShape();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Without a compositor the mask alone shapes the window: the body is painted as exactly the
        // pixels it lets through, so that no edge pixel shows half painted (a speck of whatever lies
        // under the window at each rounded corner).
        const QRegion shape = mask();
        if (shape.isEmpty()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(bodyPath(), owner->fillColor());
            return;
        }
        for (const QRect &part : shape)
            painter.fillRect(part, owner->fillColor());
    }

    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        if (!event->spontaneous() && owner && !owner->concealed)
            owner->windowClosed();
    }

public:
    // Set to null when the popover goes first, so a late hide reaches nobody.
    VLPopover *owner;
};

namespace {

// A popover's window reads as a dialog (a tool tip, which an application-defined popover's window
// is to the window system, is never visited by screen readers), named by its content.
class VLPopoverWindowAccessible : public QAccessibleWidget {
public:
    explicit VLPopoverWindowAccessible(QWidget *window) : QAccessibleWidget(window, QAccessible::Dialog) {}

    QString text(QAccessible::Text kind) const override
    {
        QString text = QAccessibleWidget::text(kind);
        if (kind != QAccessible::Name || !text.isEmpty())
            return text;
        auto *window = static_cast<VLPopoverWindow *>(widget());
        const QWidget *content = window->owner ? window->owner->contentWidget() : nullptr;
        return content ? content->accessibleName() : QString();
    }
};

}  // namespace

QAccessibleInterface *VLPopover::accessibleInterface(QObject *object)
{
    // Asked about every object a screen reader meets, the web engine's among them, whose classes
    // carry no C++ type information: Qt's own cast, never dynamic_cast.
    auto *window = qobject_cast<VLPopoverWindow *>(object);
    return window ? new VLPopoverWindowAccessible(window) : nullptr;
}

VLPopover::VLPopover(QObject *parent) : QObject(parent)
{}

VLPopover::~VLPopover()
{
    // The window's destruction still sends events (its widgets hide); none may reach this half-gone
    // popover's filter, which would ask the half-destroyed window whether it is visible.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
    VLPopoverWindow *window = std::exchange(popoverWindow, nullptr);
    if (window)
        window->owner = nullptr;
    delete window;
    delete content.data();
}

void VLPopover::setContentWidget(QWidget *widget)
{
    if (content == widget)
        return;
    delete content.data();
    content = widget;
    if (!widget)
        return;
    if (popoverWindow)
        widget->setParent(popoverWindow);
    // A content that changes its size (another tab, a message that appears) takes the popover
    // along, still pointing at its anchor.
    widget->installEventFilter(this);
}

QWidget *VLPopover::window() const
{
    return popoverWindow;
}

bool VLPopover::isShown() const
{
    return popoverWindow && popoverWindow->isVisible();
}

void VLPopover::showRelativeToRect(const QRect &rect, QWidget *view, Qt::Edge preferredEdge)
{
    if (!content || !view)
        return;
    Qt::WindowFlags flags = Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint;
    flags |= popoverBehavior == Behavior::Transient  ? Qt::Popup
        : popoverBehavior == Behavior::Semitransient ? Qt::Tool
                                                     : Qt::ToolTip;
    if (!popoverWindow)
        popoverWindow = new VLPopoverWindow(this);
    if (popoverWindow->windowFlags() != flags)
        popoverWindow->setWindowFlags(flags);
    if (content->parentWidget() != popoverWindow)
        content->setParent(popoverWindow);

    anchorRect = rect;
    anchorEdge = preferredEdge;
    hostWindow = view->window();
    concealed = false;
    if (popoverBehavior == Behavior::ApplicationDefined && keptWithWindow && !followsFocus) {
        followsFocus = true;
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { followFocus(); });
    }
    anchorView = view;
    updateFrame();
    content->show();
    if (popoverBehavior == Behavior::Semitransient) {
        // Above the window it points into, and closed by clicks there (seen before any widget).
        popoverWindow->winId();
        if (QWindow *handle = popoverWindow->windowHandle())
            handle->setTransientParent(hostWindow->windowHandle());
        QCoreApplication::instance()->installEventFilter(this);
    }
    if (followsFocus && !isHostFocused()) {
        // Another of the program's windows is in front: it shows when its own comes back.
        concealed = true;
        if (popoverWindow->isVisible())
            popoverWindow->hide();
        Q_EMIT didShow();
        return;
    }
    popoverWindow->show();
    popoverWindow->update();
    if (popoverBehavior == Behavior::Semitransient)
        activate();
    Q_EMIT didShow();
}

void VLPopover::updateFrame()
{
    QWidget *view = anchorView;
    if (!view || !content || !popoverWindow)
        return;
    const QRect anchor(view->mapToGlobal(anchorRect.topLeft()), anchorRect.size());
    const QSize body = content->size();
    auto place = [&](Qt::Edge at) {
        edge = at;
        const QMargins margins = popoverWindow->arrowMargins();
        const QSize size = body.grownBy(margins);
        QPoint origin;
        switch (at) {
        case Qt::BottomEdge:
            origin = QPoint(anchor.center().x() - size.width() / 2, anchor.bottom() + 1);
            break;
        case Qt::TopEdge:
            origin = QPoint(anchor.center().x() - size.width() / 2, anchor.top() - size.height());
            break;
        case Qt::RightEdge:
            origin = QPoint(anchor.right() + 1, anchor.center().y() - size.height() / 2);
            break;
        case Qt::LeftEdge:
            origin = QPoint(anchor.left() - size.width(), anchor.center().y() - size.height() / 2);
            break;
        }
        return QRect(origin, size);
    };
    const Qt::Edge preferredEdge = anchorEdge;
    QRect frame = place(preferredEdge);
    const QScreen *screen = view->screen();
    if (screen && !screen->availableGeometry().contains(frame)) {
        const Qt::Edge opposite = preferredEdge == Qt::TopEdge ? Qt::BottomEdge
            : preferredEdge == Qt::BottomEdge                  ? Qt::TopEdge
            : preferredEdge == Qt::LeftEdge                    ? Qt::RightEdge
                                                               : Qt::LeftEdge;
        const QRect flipped = place(opposite);
        if (screen->availableGeometry().contains(flipped))
            frame = flipped;
        else
            frame = place(preferredEdge);
    }
    // Slide along the anchor's edge into the anchor's window where the body fits there (a popover
    // of a button at the window's side would otherwise hang over the desktop), then onto the
    // screen; the arrow still points at the anchor.
    const auto slideInto = [&frame, this](const QRect &room) {
        if (edge == Qt::TopEdge || edge == Qt::BottomEdge)
            frame.moveLeft(std::max(room.left(), std::min(frame.left(), room.right() + 1 - frame.width())));
        else
            frame.moveTop(std::max(room.top(), std::min(frame.top(), room.bottom() + 1 - frame.height())));
    };
    const QRect window = view->window()->frameGeometry();
    const bool horizontal = edge == Qt::TopEdge || edge == Qt::BottomEdge;
    if (horizontal ? frame.width() <= window.width() : frame.height() <= window.height())
        slideInto(window);
    if (screen)
        slideInto(screen->availableGeometry());
    tip = QPointF(anchor.center() - frame.topLeft());
    content->move(QPoint(popoverWindow->arrowMargins().left(), popoverWindow->arrowMargins().top()));
    popoverWindow->setGeometry(frame);
    popoverWindow->updateShape();  // the arrow may have moved to another edge at the same size
}

bool VLPopover::isHostFocused() const
{
    QWindow *focus = QGuiApplication::focusWindow();
    if (!focus || !hostWindow)
        return true;
    // An alert asks the person something: a popover floating over every window would cover its
    // text, even an alert of the popover's own window.
    const QWidgetList windows = QApplication::topLevelWidgets();
    if (std::any_of(windows.cbegin(), windows.cend(), [focus](QWidget *window) {
            return window->windowHandle() == focus && qobject_cast<QMessageBox *>(window);
        }))
        return false;
    QWindow *owner = focus;
    while (owner && owner != hostWindow->windowHandle())
        owner = owner->transientParent();
    return owner != nullptr;
}

void VLPopover::followFocus()
{
    if (!popoverWindow || !hostWindow || !hostWindow->windowHandle())
        return;
    // A tool tip's window floats over every window: kept with its window, the popover goes away
    // while another of the program's windows has the focus, and comes back with its own (or a
    // window of it: a dialog, another popover). The focus in another program leaves it as it is.
    QWindow *focus = QGuiApplication::focusWindow();
    if (!focus)
        return;
    const bool hostInFront = isHostFocused();
    if (!hostInFront && popoverWindow->isVisible()) {
        concealed = true;
        popoverWindow->hide();
    } else if (hostInFront && concealed) {
        concealed = false;
        updateFrame();
        popoverWindow->show();
    }
}

void VLPopover::close()
{
    if (concealed) {
        concealed = false;
        windowClosed();
        return;
    }
    if (popoverWindow && popoverWindow->isVisible())
        popoverWindow->hide();
}

void VLPopover::activate()
{
    if (!isShown())
        return;
    popoverWindow->raise();
    popoverWindow->activateWindow();
}

bool VLPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == content && event->type() == QEvent::Resize) {
        if (isShown())
            updateFrame();
        return QObject::eventFilter(watched, event);
    }
    if (popoverBehavior != Behavior::Semitransient || !isShown() || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto *widget = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (hostWindow && widget->window() == hostWindow && widget != anchorView
            && !(anchorView && anchorView->isAncestorOf(widget)))
            close();
        break;
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && widget->window() == popoverWindow) {
            close();
            return true;
        }
        break;
    case QEvent::Hide:
        if (widget == hostWindow)
            close();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void VLPopover::windowClosed()
{
    QCoreApplication::instance()->removeEventFilter(this);
    Q_EMIT didClose();
}

#include "VLPopover.moc"
