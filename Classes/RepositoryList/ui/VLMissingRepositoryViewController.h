#pragma once

#include "RepositoryList/VLMissingRepositoryViewModel.h"
#include "Views/VLViewController.h"

#include <QPointer>
#include <QLabel>
#include <QPushButton>

// The notice in place of a repository whose folder is missing: an icon, "Can't find …", where it
// was last seen, and Locate…, Clone Again (shown only when the remote and the last-seen place are
// known) and Remove.
class VLMissingRepositoryViewController : public VLViewController {
    Q_OBJECT

public:
    explicit VLMissingRepositoryViewController(const VLMissingRepositoryViewModelPtr &viewModel,
                                               QObject *parent = nullptr);

    void setErrorPresenter(std::function<void(const Error &)> presenter) { presentError = std::move(presenter); }
    QLabel *titleLabel() const { return title; }
    QLabel *pathLabel() const { return path; }
    QPushButton *findRepositoryButton() const { return find; }
    QPushButton *cloneRepositoryButton() const { return clone; }
    QPushButton *removeRepositoryButton() const { return remove; }
    // Tracks the folder the user chose in the Locate panel.
    void locateFolder(const QString &folderPath);

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;

private:
    const VLMissingRepositoryViewModelPtr model;
    std::function<void(const Error &)> presentError;
    QPointer<QLabel> title;
    QPointer<QLabel> path;
    QPointer<QPushButton> find;
    QPointer<QPushButton> clone;
    QPointer<QPushButton> remove;
};
