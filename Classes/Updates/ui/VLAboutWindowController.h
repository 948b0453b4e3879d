#pragma once

#include "Updates/VLAboutViewModel.h"
#include "Views/VLWindowController.h"

#include <memory>

class VLLabel;
class VLTentraActivityIndicatorView;

// The About window: the program's name and version, and what the update check that each showing
// starts has found (VLAboutViewModel). Closing it only hides it. Main thread only.
class VLAboutWindowController : public VLWindowController {
    Q_OBJECT
public:
    explicit VLAboutWindowController(std::shared_ptr<VLAboutViewModel> viewModel, QObject *parent = nullptr);
    ~VLAboutWindowController() override;

    const std::shared_ptr<VLAboutViewModel> &viewModel() const { return model; }
    VLLabel *versionLabel();
    VLLabel *updateStatusLabel();
    VLTentraActivityIndicatorView *spinnerView();

    // Centres the window, shows it and starts a check.
    void showWindow();
    // Where the spinner ticks (the main thread; tests use virtual time).
    void setSpinnerScheduler(const rx::SchedulerPtr &scheduler) { spinnerScheduler = scheduler; }

protected:
    QWidget *makeWindow() override;
    void windowDidLoad() override;

private:
    const std::shared_ptr<VLAboutViewModel> model;
    VLLabel *version = nullptr;
    VLLabel *status = nullptr;
    VLTentraActivityIndicatorView *spinner = nullptr;
    rx::SchedulerPtr spinnerScheduler = rx::Scheduler::mainThread();
};

// Puts the window in the middle of its screen's available area.
void vl_centerWindow(QWidget *window);
