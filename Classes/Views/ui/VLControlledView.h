#pragma once

#include "VLResponder.h"

#include <QPointer>
#include <QWidget>

class VLViewController;

// A view that puts its view controller into the responder chain right after itself (view,
// controller, then the view's ancestors), and tells the controller when it enters another window.
// The base of the styled, background and list views.
class VLControlledView : public QWidget, public VLResponder {
    Q_OBJECT
public:
    explicit VLControlledView(QWidget *parent = nullptr);

    // The controller does not belong to the view; it clears itself here when it goes.
    VLViewController *viewController() const;
    void setViewController(VLViewController *viewController);

    QString responderDescription() const override;

protected:
    // Called when the view's window changes; tells the controller.
    virtual void viewDidMoveToWindow();
    bool event(QEvent *event) override;

private:
    QWidget *currentWindow() const;

    QPointer<VLViewController> controller;
    QPointer<QWidget> knownWindow;
};
