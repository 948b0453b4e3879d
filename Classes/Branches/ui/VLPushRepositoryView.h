#pragma once

#include "Branches/VLPushRepositoryViewModel.h"
#include "Reactive/Reactive.h"

#include <QWidget>

class QLineEdit;
class QPushButton;
class VLPushRepositoryOptionsView;

// The publish sheet's content: the hosted repository's name and description, the owner options
// (expanded while some server offers an owner, collapsed and hidden otherwise, animated) and Cancel
// and Push. Push runs the model's push command and Cancel its cancel command; either closes the
// sheet (the dialog the view is in) once. Main thread only.
class VLPushRepositoryView : public QWidget {
    Q_OBJECT
public:
    explicit VLPushRepositoryView(QWidget *parent = nullptr);
    ~VLPushRepositoryView() override;

    // Set once; builds the bindings.
    void setViewModel(const VLPushRepositoryViewModelPtr &viewModel);
    const VLPushRepositoryViewModelPtr &viewModel() const { return model; }

    // Closes the sheet, then runs the cancel command.
    void cancel();
    // Ends the dialog the view is in.
    void closeSheet();

    bool hideVantrelOptions() const { return optionsHidden; }
    QLineEdit *nameTextField() const { return nameField; }
    QLineEdit *descriptionTextField() const { return descriptionField; }
    QPushButton *cancelButton() const { return cancelControl; }
    QPushButton *pushRepositoryButton() const { return pushControl; }
    QWidget *optionsViewContainer() const { return optionsContainer; }
    VLPushRepositoryOptionsView *optionsView() const { return options; }

private:
    void build();
    void setupUISignals();

    VLPushRepositoryViewModelPtr model;
    bool optionsHidden = true;
    QLineEdit *nameField = nullptr;
    QLineEdit *descriptionField = nullptr;
    QPushButton *cancelControl = nullptr;
    QPushButton *pushControl = nullptr;
    QWidget *optionsContainer = nullptr;
    VLPushRepositoryOptionsView *options = nullptr;
    rx::CompoundDisposable lifetime;
};
