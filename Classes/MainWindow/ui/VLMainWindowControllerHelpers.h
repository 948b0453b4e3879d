#pragma once

#include "MainWindow/VLMainWindowModel.h"
#include "OpenRepository/VLExistingRepositoryViewModel.h"

#include <QObject>

#include <memory>

// What the files of VLMainWindowController share and nobody else needs.
namespace vl_main_window {

inline std::shared_ptr<VLExistingRepositoryViewModel> openRepositoryViewModel(const VLMainWindowModelPtr &model)
{
    return std::dynamic_pointer_cast<VLExistingRepositoryViewModel>(model->currentViewModel().get());
}

// Destroys the object on a later turn of the event loop: the callers run inside the object's own
// signals and button handlers. The object rides on a holder deleted later, not on a queued call: a
// queued call still waiting when the application object goes is destroyed while Qt holds the lock
// of the posted events, and a widget destroyed then waits for that lock forever (the program hung
// at its end after a popover closed just before).
template <class T>
void releaseLater(std::shared_ptr<T> object)
{
    if (!object)
        return;
    struct Holder : QObject {
        std::shared_ptr<T> held;
    };
    auto *holder = new Holder;
    holder->held = std::move(object);
    holder->deleteLater();
}

}  // namespace vl_main_window
