#pragma once

#include "Error.h"
#include "GitEngine/VLRepository.h"
#include "RepositoryList/VLMainWindowRepositoryList.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class VLAddLocalRepositoryViewModel;
class VLCloneRepositoryViewModel;
class VLCloningRepositoriesManager;
class VLCreateRepositoryViewModel;
class VLRepositoryTracker;
class VLRepositoryViewModel;
class VLUsageTracker;
using VLRepositoryViewModelPtr = std::shared_ptr<VLRepositoryViewModel>;

extern const QString VLMainWindowModelErrorDomain;  // "VLMainWindowModelErrorDomain"
enum VLMainWindowModelErrorCode {
    VLMainWindowModelErrorFileExists = 1,
    VLMainWindowModelErrorHomeFolder = 2,
    VLMainWindowModelErrorDropbox = 3,
    VLMainWindowModelErrorGoogleDrive = 4,
    VLMainWindowModelErrorEntireDisk = 5,
    VLMainWindowModelErrorReadOnly = 6,
    VLMainWindowModelErrorRepositoryExists = 7,
    // A link names a pull request by anything but digits, or a branch by a name git refuses.
    VLMainWindowModelErrorInvalidLink = 8,
    VLMainWindowModelErrorNotARepository = 206,
};

// What a link from a web page or the URL scheme asks of an open repository: a pull request to
// check out, else a branch to check out, then a file to reveal. Each is optional (null when absent).
struct VLRepositoryLink {
    QString pullRequest;
    QString branch;
    QString filePath;
};

// Null when the link may be followed; else the error that refuses it: a pull request is named by
// digits only, a branch by a valid reference name that does not start with "-".
Error VLRepositoryLinkValidationError(const VLRepositoryLink &link);

// The folder check before a repository is created in a folder: 0 when it may hold a new
// repository, else the code of VLMainWindowModelErrorDomain that refuses it. Reads the disk and
// asks repositoryExists (for codes 7) on the calling thread: never call it on the main thread.
int VLRepositoryCreationFolderCheck(const QString &folderPath,
                                    const std::function<bool(const QString &)> &repositoryExists);

class VLMainWindowModel;
using VLMainWindowModelPtr = std::shared_ptr<VLMainWindowModel>;

// The view model of one main window: it owns the window's sidebar list, fills the content area
// with a fresh view model for the selected repository (its clone progress while it is being
// cloned, else the missing-folder notice while its folder is missing, else the open repository),
// titles the changes tab with the open repository's count of uncommitted changes, and brings
// folders into the list: tracking an existing repository, creating one after the folder check,
// and opening a repository for a link. Folders are looked into, tracked and made repositories of
// through the repository tracker; tracking probes a folder once and offers to create a repository
// when it holds none.
//
// The folder check reads the disk and git on background threads: nothing here blocks the main
// thread. Errors that wait for the user's choice are sent on recoverableErrors.
//
// Main thread.
class VLMainWindowModel : public rx::ViewModel, public std::enable_shared_from_this<VLMainWindowModel> {
    struct Private {};

public:
    using TrackRepositoryCommand = VLTrackRepositoryCommand;
    using RemoveRepositoryCommand = VLRemoveRepositoryCommand;
    using ShowRepositoryFromWebCommand = rx::Command<std::pair<VLRepositoryPtr, VLRepositoryLink>, rx::Unit>;

    // The kind of the content view model shown.
    enum class ContentKind { None, OpenRepository, MissingRepository, CloneProgress };

    // How the model makes the parts that other screens own.
    struct Content {
        std::function<std::shared_ptr<VLMainWindowRepositoryList>(const std::shared_ptr<VLCloningRepositoriesManager> &,
                                                                  const std::shared_ptr<VLUsageTracker> &)>
            makeRepositoryList;
        std::function<VLRepositoryViewModelPtr(const VLRepositoryPtr &)> makeOpenRepositoryViewModel;
        std::function<VLRepositoryViewModelPtr(const VLRepositoryPtr &, const RemoveRepositoryCommand &remove,
                                               const TrackRepositoryCommand &track)>
            makeMissingRepositoryViewModel;
        std::function<VLRepositoryViewModelPtr(const VLRepositoryPtr &)> makeCloneProgressViewModel;
        // The number of uncommitted changes of an open repository's view model, then at each change.
        std::function<rx::Signal<int>(const VLRepositoryViewModelPtr &)> uncommittedChangeCount;
        // Checks out what the link names in the open repository's view model and reveals its file.
        std::function<rx::Signal<rx::Unit>(const VLRepositoryViewModelPtr &, const VLRepositoryLink &)> followLink;
    };

    // The program's followLink: in an open repository's view model, checks out the pull request,
    // else the branch, and then reveals the file; nothing for any other view model.
    static rx::Signal<rx::Unit> followLinkInOpenRepository(const VLRepositoryViewModelPtr &viewModel,
                                                           const VLRepositoryLink &link);

    static VLMainWindowModelPtr create(const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
                                       const std::shared_ptr<VLUsageTracker> &usageTracker,
                                       const std::shared_ptr<VLRepositoryTracker> &repositoryTracker, Content content);
    VLMainWindowModel(Private, const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
                      const std::shared_ptr<VLUsageTracker> &usageTracker,
                      const std::shared_ptr<VLRepositoryTracker> &repositoryTracker, Content content);
    ~VLMainWindowModel() override;

    const std::shared_ptr<VLMainWindowRepositoryList> &repositoryListViewModel() const { return repositoryList; }
    const std::shared_ptr<VLUsageTracker> &usageTracker() const { return tracker; }
    const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager() const { return cloningManager; }

    // Null while no repository is selected.
    const rx::ReadOnlyProperty<VLRepositoryViewModelPtr> &currentViewModel() const { return currentViewModelProperty; }
    ContentKind currentContentKind() const { return contentState.get().kind; }
    // "No Uncommitted Changes", "1 Uncommitted Change", "%@ Uncommitted Changes".
    const rx::ReadOnlyProperty<QString> &uncommittedChangesTitle() const { return titleProperty; }
    static QString uncommittedChangesTitleForCount(int count);

    const TrackRepositoryCommand &trackRepositoryCommand() const { return *trackCommand; }
    const TrackRepositoryCommand &createLocalRepositoryCommand() const { return *createCommand; }
    const ShowRepositoryFromWebCommand &showRepositoryFromWebCommand() const { return *showFromWebCommand; }
    rx::Signal<Error> recoverableErrors() const { return recoverableErrorsSubject.signal(); }

    // Completes without values when a repository may be created in the folder; else fails with an
    // error of VLMainWindowModelErrorDomain. For the confirmable codes (2 to 5) with a recovery
    // signal, the error is sent on recoverableErrors and the result follows the user's choice:
    // "Create Anyway" continues with the recovery signal, "Cancel" fails with the error. The checks
    // run anew for each subscription, off the main thread.
    rx::Signal<QVariant> validateRepositoryCreationForDirectoryAtURL(
        const QUrl &directoryURL, const std::optional<rx::Signal<QVariant>> &recoverySignal = std::nullopt);
    // The block the create-repository view model checks a folder with (it keeps this model alive).
    std::function<rx::Signal<QVariant>(const QUrl &)> repositoryValidationBlock();

    // New models of the add-repository popover's tabs, one set per popover. The add-local tab
    // creates a repository only through createLocalRepositoryCommand (after the folder check).
    std::shared_ptr<VLAddLocalRepositoryViewModel> addLocalRepositoryViewModel();
    std::shared_ptr<VLCreateRepositoryViewModel> createRepositoryViewModel();
    std::shared_ptr<VLCloneRepositoryViewModel> cloneRepositoryViewModel();

private:
    void setUpCurrentViewModel();
    void setUpCommands();
    struct ContentState;
    ContentState makeContent(const VLRepositoryPtr &repository, bool missing, bool cloning);
    Error notARepositoryError(const QUrl &directoryURL, const Error &underlying);
    Error creationError(const QUrl &directoryURL, int code,
                        const std::optional<rx::Signal<QVariant>> &recoverySignal) const;
    void sendRecoverableError(const Error &error);

    const std::shared_ptr<VLCloningRepositoriesManager> cloningManager;
    const std::shared_ptr<VLUsageTracker> tracker;
    const std::shared_ptr<VLRepositoryTracker> repositoryTracker;
    const Content content;
    rx::Subject<Error> recoverableErrorsSubject;
    std::shared_ptr<VLMainWindowRepositoryList> repositoryList;
    rx::Property<VLRepositoryViewModelPtr> currentViewModelProperty;
    // The content view model with its kind and repository, set together with currentViewModel.
    struct ContentState {
        VLRepositoryViewModelPtr viewModel;
        ContentKind kind = ContentKind::None;
        VLRepositoryPtr repository;
    };
    rx::Property<ContentState> contentState;
    rx::Property<QString> titleProperty;
    std::optional<TrackRepositoryCommand> trackCommand;
    std::optional<TrackRepositoryCommand> createCommand;
    std::optional<ShowRepositoryFromWebCommand> showFromWebCommand;
    rx::CompoundDisposable lifetime;
};
