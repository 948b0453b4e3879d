#pragma once

#include "GitEngine/VLRepository.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <QUrl>

#include <functional>
#include <memory>

class VLRepositoryTracker;

// The add-local tab of the add-repository popover: a folder the user typed or chose, whether it
// holds a repository (the folder itself: a folder inside a repository is not one), and one command
// that tracks it, or creates a repository there first when it holds none.
//
// Whether the folder holds a repository is the repository tracker's probe. The command probes the
// folder once when it runs and chooses by the answer: the probed repository is tracked as it was
// found, and a folder without one goes to the window's creation, which checks the folder first and
// asks before it makes a repository of a home folder or a whole disk. Both checks of a typed path
// run off the main thread and only the answer for the newest path counts. Main thread.
class VLAddLocalRepositoryViewModel : public rx::ViewModel,
                                      public std::enable_shared_from_this<VLAddLocalRepositoryViewModel> {
    struct Private {};

public:
    // Creates a repository in the folder after the window's folder check and tracks it; sends it.
    using CreateRepositoryBlock = std::function<rx::Signal<VLRepositoryPtr>(const QUrl &directoryURL)>;

    // Without a creation block, a folder that holds no repository fails the command with the
    // tracker's "not a repository" error.
    static std::shared_ptr<VLAddLocalRepositoryViewModel>
    create(const std::shared_ptr<VLRepositoryTracker> &repositoryTracker, CreateRepositoryBlock createRepository);
    VLAddLocalRepositoryViewModel(Private, const std::shared_ptr<VLRepositoryTracker> &repositoryTracker,
                                  CreateRepositoryBlock createRepository);
    ~VLAddLocalRepositoryViewModel() override;

    const rx::Property<QUrl> &fileURL() const { return fileURLProperty; }
    void setFileURL(const QUrl &url) { fileURLProperty.set(url); }
    // Whether the folder holds a git repository; false until a check answered.
    const rx::ReadOnlyProperty<bool> &gitRepository() const { return gitRepositoryProperty; }
    bool isGitRepository() const { return gitRepositoryProperty.get(); }
    // Enabled while the path names an existing folder. Sends the tracked or created repository.
    const rx::Command<rx::Unit, VLRepositoryPtr> &addRepositoryCommand() const { return *addCommand; }

private:
    void setUp();

    const std::shared_ptr<VLRepositoryTracker> repositoryTracker;
    const CreateRepositoryBlock createRepository;
    rx::Property<QUrl> fileURLProperty;
    rx::Property<bool> gitRepositoryProperty{false};
    rx::Property<bool> folderExistsProperty{false};
    std::optional<rx::Command<rx::Unit, VLRepositoryPtr>> addCommand;
    rx::CompoundDisposable lifetime;
};
using VLAddLocalRepositoryViewModelPtr = std::shared_ptr<VLAddLocalRepositoryViewModel>;
