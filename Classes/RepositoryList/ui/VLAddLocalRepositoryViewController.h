#pragma once

#include "RepositoryList/VLAddLocalRepositoryViewModel.h"
#include "Views/VLViewController.h"

#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// The add-local tab: a path field, Browse… and one button that reads "Add Repository" for a
// folder that holds a repository and "Create & Add Repository" otherwise.
class VLAddLocalRepositoryViewController : public VLViewController {
    Q_OBJECT

public:
    explicit VLAddLocalRepositoryViewController(const VLAddLocalRepositoryViewModelPtr &viewModel,
                                                QObject *parent = nullptr);

    QLineEdit *pathField() const { return path; }
    QPushButton *addButton() const { return add; }
    void viewDidAppear(bool animated) override;
    // Puts the chosen folder into the field and the model.
    void chooseFolder(const QString &folderPath);

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;

private:
    void browseForRepository();

    const VLAddLocalRepositoryViewModelPtr model;
    QPointer<QLineEdit> path;
    QPointer<QPushButton> add;
    QPointer<QPushButton> browse;
};
