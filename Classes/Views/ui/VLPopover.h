#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSizeF>

class QAccessibleInterface;
class QWidget;
class VLPopoverWindow;

// A small frameless window with a body and an arrow that points at a rectangle of a view: the
// toolkit's popover. The caller gives it a content widget (and, when it wants, the controller that
// made it), shows it relative to a rectangle at a preferred edge of that rectangle and closes it.
// Its body and arrow are filled with the fill colour; it casts no window shadow. With the
// application-defined behaviour only the program closes it; a transient popover also closes when
// the user clicks outside it (a Qt popup); a semi-transient one takes keyboard focus like a window
// and closes on Escape or on a click elsewhere in the window it points into, but stays while the
// user works in other windows (a folder chooser it opened). Main thread only.
class VLPopover : public QObject {
    Q_OBJECT
public:
    enum class Behavior { ApplicationDefined = 0, Transient = 1, Semitransient = 2 };

    explicit VLPopover(QObject *parent = nullptr);
    ~VLPopover() override;

    // The widget shown in the body; the popover owns it from now on.
    QWidget *contentWidget() const { return content.data(); }
    void setContentWidget(QWidget *widget);
    // The controller of the content; not owned (parent it to the popover to tie their lives).
    QObject *contentViewController() const { return controller.data(); }
    void setContentViewController(QObject *contentViewController) { controller = contentViewController; }

    Behavior behavior() const { return popoverBehavior; }
    void setBehavior(Behavior behavior) { popoverBehavior = behavior; }
    // The arrow's base width and its height.
    QSizeF arrowSize() const { return arrow; }
    void setArrowSize(const QSizeF &size) { arrow = size; }
    QColor fillColor() const { return fill; }
    void setFillColor(const QColor &color) { fill = color; }
    double cornerRadius() const { return radius; }
    void setCornerRadius(double cornerRadius) { radius = cornerRadius; }
    // An application-defined popover that stays up while the user works (the tutorial's) is kept
    // with the window it points into: it is hidden while another of the program's windows has the
    // focus and comes back with its own, where a short-lived one (a tool tip) floats over every
    // window. Hidden so, it is not closed (no didClose).
    bool staysWithItsWindow() const { return keptWithWindow; }
    void setStaysWithItsWindow(bool stays) { keptWithWindow = stays; }

    // Shows the popover next to the rectangle (in the view's coordinates) at the preferred edge,
    // the arrow pointing at the middle of that edge; on the opposite edge when it would leave the
    // screen there. A body that would still hang off the screen's side slides along the edge back
    // onto it, its arrow still at the rectangle's middle.
    void showRelativeToRect(const QRect &rect, QWidget *view, Qt::Edge preferredEdge);
    void close();
    // Brings a shown popover's window to the front and gives it the keyboard focus.
    void activate();
    bool isShown() const;
    // The edge of the anchor rectangle at which the popover was last shown.
    Qt::Edge popoverEdge() const { return edge; }
    // Where the arrow points, in the popover window's coordinates (the anchor's middle).
    QPointF arrowTip() const { return tip; }
    // The popover's window; made at the first show.
    QWidget *window() const;

    // What a screen reader finds for a popover's window: a dialog named by its content (its own
    // accessible name, else the content's); null for any other object.
    static QAccessibleInterface *accessibleInterface(QObject *object);

Q_SIGNALS:
    void didShow();
    void didClose();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class VLPopoverWindow;
    void windowClosed();
    // Hides or shows a popover kept with its window as the focus leaves or comes back to it.
    void followFocus();
    // Whether the focus is in the window the popover points into or a window of it (or nowhere
    // in the program).
    bool isHostFocused() const;
    // Sizes and places the window for the content at the anchor.
    void updateFrame();

    QPointer<QWidget> content;
    QPointer<QObject> controller;
    // The window the popover points into (a semi-transient popover closes on clicks there, except
    // on the view it points at, whose own action decides).
    QPointer<QWidget> hostWindow;
    QPointer<QWidget> anchorView;
    QRect anchorRect;
    Qt::Edge anchorEdge = Qt::BottomEdge;
    VLPopoverWindow *popoverWindow = nullptr;
    Behavior popoverBehavior = Behavior::ApplicationDefined;
    QSizeF arrow{16, 8};
    QColor fill = Qt::white;
    double radius = 4;
    bool keptWithWindow = false;
    // Whether a popover kept with its window follows the focus, and is hidden because another of
    // the program's windows has it.
    bool followsFocus = false;
    bool concealed = false;
    Qt::Edge edge = Qt::BottomEdge;
    QPointF tip{-1, -1};
};
