#pragma once

#include "Changes/VLMostRecentCommitViewModel.h"
#include "Views/VLViewController.h"

#include <QDateTime>
#include <QTimer>

class QLabel;
class QPushButton;

// Below the commit composer: the newest commit of the current branch that is not on the remote yet,
// as "Committed" with how long ago and the commit's summary, beside the button that undoes it. The
// age is written again every 30 seconds from the moment the view loads. Without a commit the labels
// keep their last texts (the composer hides the view). Main thread only.
class VLMostRecentCommitViewController : public VLViewController {
    Q_OBJECT
public:
    explicit VLMostRecentCommitViewController(std::shared_ptr<VLMostRecentCommitViewModel> viewModel,
                                              QObject *parent = nullptr);
    ~VLMostRecentCommitViewController() override;

    static constexpr double dateUpdateInterval = 30;
    QLabel *committedLabel() const { return committed; }
    QLabel *commitMessageLabel() const { return message; }
    QPushButton *undoButton() const { return undo; }
    // Writes the labels for the commit as seen at the date (nothing without a commit).
    void receiveNewCommit(const VLComparisonGraphCommitPtr &commit, const QDateTime &now);

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;

private:
    const std::shared_ptr<VLMostRecentCommitViewModel> model;
    QLabel *committed = nullptr;
    QLabel *message = nullptr;
    QPushButton *undo = nullptr;
    QTimer ticks;
};
