#pragma once

#include "Updates/VLUpdate.h"
#include "Views/VLViewController.h"

#include <QList>

#include <functional>
#include <memory>

class QPushButton;
class VLContainerView;
class VLLabel;
class VLUpdateListViewController;

// The content of the update popover: a header that names the newest release with a button that
// opens its release page, over the release notes of the newest release and of the releases
// between the running version and it (VLUpdateListViewController), newest first. The program is
// never replaced from here: the update comes from the system's package manager or the release page.
// Main thread only.
class VLUpdatePopoverViewController : public VLViewController {
    Q_OBJECT
public:
    // Newest release first.
    explicit VLUpdatePopoverViewController(QList<VLUpdatePtr> updates, QObject *parent = nullptr);
    ~VLUpdatePopoverViewController() override;

    VLUpdateListViewController *updateListViewController() const { return listController.get(); }
    VLContainerView *containerView();
    QPushButton *releasePageButton();
    VLLabel *titleLabel();

    // What the button does: opens the newest release's page; a failure is logged.
    void setReleasePageOpener(std::function<rx::Signal<rx::Unit>()> opener) { openReleasePage = std::move(opener); }
    // The button's action.
    void relaunch();

    static constexpr int preferredWidth = 420;
    static constexpr int preferredHeight = 400;

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;

private:
    const QList<VLUpdatePtr> releases;
    std::shared_ptr<VLUpdateListViewController> listController;
    VLContainerView *container = nullptr;
    QPushButton *button = nullptr;
    VLLabel *title = nullptr;
    std::function<rx::Signal<rx::Unit>()> openReleasePage;
};
