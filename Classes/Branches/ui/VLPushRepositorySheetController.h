#pragma once

#include "Branches/VLPushRepositoryView.h"
#include "Branches/VLPushRepositoryViewModel.h"
#include "Reactive/Reactive.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

// The publish sheet: a window-modal dialog around a VLPushRepositoryView. It publishes nothing:
// presentOnWindow hands the confirmed model to the caller, who publishes. Main thread only.
class VLPushRepositorySheetController : public QObject {
    Q_OBJECT
public:
    // The model must not be null.
    explicit VLPushRepositorySheetController(const VLPushRepositoryViewModelPtr &viewModel, QObject *parent = nullptr);
    ~VLPushRepositorySheetController() override;

    const VLPushRepositoryViewModelPtr &viewModel() const { return model; }
    VLPushRepositoryView *view() const { return content; }
    QDialog *window() const { return dialog; }

    // Shows the sheet on the window, the model active meanwhile. Sends the model once when Push is
    // clicked; completes when the sheet has ended (Push, Cancel, Escape or closing the window).
    rx::Signal<VLPushRepositoryViewModelPtr> presentOnWindow(QWidget *window);

    // The program's publish sheet for the open repository: a controller living as long as its sheet.
    static rx::Signal<VLPushRepositoryViewModelPtr> presentSheet(QWidget *view,
                                                                 const VLPushRepositoryViewModelPtr &viewModel);

private:
    const VLPushRepositoryViewModelPtr model;
    QPointer<QDialog> dialog;
    QPointer<VLPushRepositoryView> content;
    std::optional<rx::Subject<VLPushRepositoryViewModelPtr>> results;
    rx::CompoundDisposable lifetime;
};
