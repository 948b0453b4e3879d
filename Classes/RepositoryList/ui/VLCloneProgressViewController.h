#pragma once

#include "RepositoryList/VLCloneProgressViewModel.h"
#include "Views/VLViewController.h"

#include <QPointer>
#include <QLabel>
#include <QProgressBar>

// What the window shows while a repository is being cloned: "Cloning name" above a progress bar
// at most 600 wide, and the clone's current status line below it.
class VLCloneProgressViewController : public VLViewController {
    Q_OBJECT

public:
    explicit VLCloneProgressViewController(const VLCloneProgressViewModelPtr &viewModel, QObject *parent = nullptr);

    QProgressBar *progressView() const { return bar; }
    QLabel *titleLabel() const { return title; }
    QLabel *descriptionLabel() const { return description; }

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;

private:
    const VLCloneProgressViewModelPtr model;
    QPointer<QProgressBar> bar;
    QPointer<QLabel> title;
    QPointer<QLabel> description;
};
