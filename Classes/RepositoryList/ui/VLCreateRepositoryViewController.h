#pragma once

#include "RepositoryList/VLCreateRepositoryViewModel.h"
#include "Views/VLViewController.h"

#include <QPointer>
#include "Views/VLErrorView.h"
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// The create tab: the name, the destination path (the folder part grey, the name in the text
// colour), the problems of each under its field, and the Create button with a spinner while the
// repository is being made.
class VLCreateRepositoryViewController : public VLViewController {
    Q_OBJECT

public:
    explicit VLCreateRepositoryViewController(const VLCreateRepositoryViewModelPtr &viewModel,
                                              QObject *parent = nullptr);

    QLineEdit *nameTextField() const { return nameField; }
    QLineEdit *pathTextField() const { return pathField; }
    QPushButton *createRepositoryButton() const { return createButton; }
    VLErrorView *nameErrorView() const { return nameError; }
    VLErrorView *pathErrorView() const { return pathError; }
    VLErrorView *errorView() const { return generalError; }
    void viewDidAppear(bool animated) override;
    void chooseDirectory(const QString &folderPath);

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;

private:
    void configureErrorView(VLErrorView *view, const rx::ReadOnlyProperty<Error> &errors);

    const VLCreateRepositoryViewModelPtr model;
    QPointer<QLineEdit> nameField;
    QPointer<QLineEdit> pathField;
    QPointer<QPushButton> chooseButton;
    QPointer<QPushButton> createButton;
    QPointer<QLabel> spinner;
    QPointer<VLErrorView> nameError;
    QPointer<VLErrorView> pathError;
    QPointer<VLErrorView> generalError;
};
