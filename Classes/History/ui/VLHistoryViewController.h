#pragma once

#include "History/VLHistoryViewModel.h"
#include "Views/VLViewController.h"

#include <memory>

class VLCommitListViewController;
class VLContainerView;

// The history tab's controller: hosts the commit list's controller in a container view, and hands
// the appearance calls and the keyboard focus on to it, so that the list's model is active exactly
// while the tab is shown. Main thread only.
class VLHistoryViewController : public VLViewController {
    Q_OBJECT
public:
    explicit VLHistoryViewController(const VLHistoryViewModelPtr &viewModel, QObject *parent = nullptr);
    ~VLHistoryViewController() override;

    VLHistoryViewModelPtr historyViewModel() const { return viewModelAs<VLHistoryViewModel>(); }
    const std::shared_ptr<VLCommitListViewController> &commitListViewController() const { return commitList; }
    VLContainerView *containerView();

    // Puts the keyboard focus into the commit list.
    void focusCommitList();

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;

private:
    std::shared_ptr<VLCommitListViewController> commitList;
    VLContainerView *container = nullptr;
};
