#pragma once

#include "VLHoverTracking.h"

#include <QWidget>

// A plain view that says whether the pointer rests over it: `hovering` is false until the pointer
// enters, true while it is inside and false again when it leaves. Like a tracking area active in
// the key window only, it counts the pointer only while its window is the active window, and
// leaving the active state counts as leaving the view. Main thread only.
class VLHoverableView : public QWidget {
    Q_OBJECT
public:
    explicit VLHoverableView(QWidget *parent = nullptr);

    bool isHovering() const { return tracking.hovering().get(); }
    // The flag now and after every change.
    const rx::Property<bool> &hovering() const { return tracking.hovering(); }

protected:
    void enterEvent(QEnterEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    VLHoverTracking tracking;
};
