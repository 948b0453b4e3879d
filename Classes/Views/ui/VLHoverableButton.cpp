/*
 * Forwards enter, move and leave events to a VLHoverTracking after QPushButton has handled them.
 */
#include "VLHoverableButton.h"

#include <QEnterEvent>

VLHoverableButton::VLHoverableButton(QWidget *parent) : VLHoverableButton(QString(), parent)
{}

VLHoverableButton::VLHoverableButton(const QString &title, QWidget *parent) : QPushButton(title, parent)
{
    // Without mouse tracking, Qt sends move events only while a mouse button is held down.
    setMouseTracking(true);
}

void VLHoverableButton::enterEvent(QEnterEvent *event)
{
    QPushButton::enterEvent(event);
    tracking.mouseEntered();
}

void VLHoverableButton::mouseMoveEvent(QMouseEvent *event)
{
    QPushButton::mouseMoveEvent(event);
    tracking.mouseMoved();
}

void VLHoverableButton::leaveEvent(QEvent *event)
{
    QPushButton::leaveEvent(event);
    tracking.mouseExited();
}
