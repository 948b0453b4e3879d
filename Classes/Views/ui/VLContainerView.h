#pragma once

#include <QWidget>

#include <memory>

class VLViewController;

// A view that shows exactly one view controller's view, filling it edge to edge, and drives that
// controller's appear and disappear calls when the controller is exchanged. Owners embed once
// their own view has loaded and forward their own four calls to the embedded controller; the
// container does not follow its window's visibility, and destroying it sends no disappear calls.
class VLContainerView : public QWidget {
    Q_OBJECT
public:
    explicit VLContainerView(QWidget *parent = nullptr);
    ~VLContainerView() override;

    const std::shared_ptr<VLViewController> &viewController() const { return controller; }
    // Takes out the embedded controller (will-disappear, removal, did-disappear), also when it is
    // the one set again, then embeds the new one (will-appear, insertion, did-appear).
    void setViewController(std::shared_ptr<VLViewController> viewController);

private:
    std::shared_ptr<VLViewController> controller;
};
