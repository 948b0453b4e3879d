#pragma once

#include "VLHoverTracking.h"

#include <QPushButton>

// A push button that says whether the pointer rests over it, in any window state: `hovering` is
// false until the pointer enters, true while it is inside and false again when it leaves.
// Main thread only.
class VLHoverableButton : public QPushButton {
    Q_OBJECT
public:
    explicit VLHoverableButton(QWidget *parent = nullptr);
    explicit VLHoverableButton(const QString &title, QWidget *parent = nullptr);

    bool isHovering() const { return tracking.hovering().get(); }
    // The flag now and after every change.
    const rx::Property<bool> &hovering() const { return tracking.hovering(); }

protected:
    void enterEvent(QEnterEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    VLHoverTracking tracking;
};
