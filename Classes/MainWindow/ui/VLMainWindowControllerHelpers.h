#pragma once

#include "MainWindow/VLMainWindowModel.h"
#include "OpenRepository/VLExistingRepositoryViewModel.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <memory>

// What the files of VLMainWindowController share and nobody else needs.
namespace vl_main_window {

inline std::shared_ptr<VLExistingRepositoryViewModel> openRepositoryViewModel(const VLMainWindowModelPtr &model)
{
    return std::dynamic_pointer_cast<VLExistingRepositoryViewModel>(model->currentViewModel().get());
}

// Destroys the object on a later turn of the event loop: the callers run inside the object's own
// signals and button handlers.
template <class T>
void releaseLater(std::shared_ptr<T> object)
{
    if (object)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [object] {}, Qt::QueuedConnection);
}

}  // namespace vl_main_window
