#pragma once

#include "GitEngine/VLRepository.h"
#include "Reactive/Reactive.h"

#include <QUrl>

// The commands by which the repository list and its notices act on the tracked repositories. The
// main window's model makes them; the list's models only run them.
using VLTrackRepositoryCommand = rx::Command<QUrl, VLRepositoryPtr>;
using VLRemoveRepositoryCommand = rx::Command<VLRepositoryPtr, rx::Unit>;

// What the window's sidebar list offers the window model.
class VLMainWindowRepositoryList {
public:
    virtual ~VLMainWindowRepositoryList() = default;
    // The selected repository now, then at each change; null while nothing is selected.
    virtual rx::Signal<VLRepositoryPtr> selectedRepositoryValues() const = 0;
    virtual void selectRepository(const VLRepositoryPtr &repository) = 0;
    virtual rx::Signal<rx::Unit> removeRepository(const VLRepositoryPtr &repository) = 0;
};
