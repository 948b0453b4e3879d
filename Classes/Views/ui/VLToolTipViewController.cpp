/*
 * Builds the text view of a tool tip and wraps it in a configured popover. The factory makes the
 * controller a child of the popover, so both go together, and asks it for its view, which is built
 * at that first request. The container inside watches for the window it lands in and turns that
 * window's drop shadow off.
 */
#include "VLToolTipViewController.h"

#include "VLPopover.h"

#include "Style/VLColorCatalog.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>

namespace {

// The tool tip's container: each time it enters a window, that window is told to cast no shadow.
class ToolTipContainer : public QWidget {
public:
    using QWidget::QWidget;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
            QWidget *top = window();
            // Without a parent the container is its own window and is left alone. Changing a
            // window flag sets the window up anew and hides it, so the flag is tested first to do
            // this no more than once per window.
            if (top != this && !top->windowFlags().testFlag(Qt::NoDropShadowWindowHint))
                top->setWindowFlag(Qt::NoDropShadowWindowHint, true);
        }
        return QWidget::event(event);
    }
};

}  // namespace

VLToolTipViewController::VLToolTipViewController(const QString &localizedTitle, QObject *parent)
    : QObject(parent), title(localizedTitle)
{}

VLToolTipViewController::~VLToolTipViewController() = default;

VLPopover *VLToolTipViewController::popoverForToolTipWithLocalizedTitle(const QString &title, QObject *parent)
{
    auto *popover = new VLPopover(parent);
    auto *controller = new VLToolTipViewController(title, popover);
    popover->setContentViewController(controller);
    popover->setContentWidget(controller->view());
    popover->setBehavior(VLPopover::Behavior::ApplicationDefined);
    popover->setArrowSize(QSizeF(8.0, 5.0));
    popover->setFillColor(vl_popoverToolTipBackgroundColor());
    return popover;
}

QWidget *VLToolTipViewController::view()
{
    // The container is held by a QPointer, so if its owner has deleted it the next call builds a
    // new one.
    if (!container)
        loadView();
    return container;
}

void VLToolTipViewController::loadView()
{
    auto *view = new ToolTipContainer;
    field = new QLabel(title, view);
    // Characters that look like markup in the title are shown as they are.
    field->setTextFormat(Qt::PlainText);
    QPalette colours = field->palette();
    colours.setColor(QPalette::WindowText, vl_popoverToolTipTextColor());
    field->setPalette(colours);
    field->adjustSize();
    const QSize fitted = field->size();
    // The text sits higher than a plain 9-pixel inset by the font's descent.
    field->move(9, 9 - QFontMetrics(field->font()).descent());
    // The inset is 9 on both sides, hence 18: a label 60 by 16 gives a container 78 by 34, and
    // with a descent of 4 the label sits at (9, 5).
    view->resize(fitted.width() + 18, fitted.height() + 18);
    view->setAccessibleName(title);
    container = view;
}
