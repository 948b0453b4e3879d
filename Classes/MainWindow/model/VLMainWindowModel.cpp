/*
 * Keeps the content of a main window in step with the repository selected in its list, and
 * provides the commands that track, create and show repositories. A selection is joined with the
 * repository's missing and being-cloned states, and makeContent turns the result into a view model
 * that lands in contentState and then in currentViewModelProperty, which drives the title. Errors
 * with recovery options go out through recoverableErrorsSubject, and the option the user picks
 * supplies the rest of the command's result. The commands must exist before the content is set up,
 * because the content waits for tracking to end.
 */
#include "VLMainWindowModel.h"

#include "Extensions/VLNumberFormatterExtensions.h"
#include "Extensions/VLSignalExtensions.h"
#include "GitEngine/VLGitBranch.h"
#include "Localized.h"
#include "OpenRepository/VLExistingRepositoryViewModel.h"
#include "OpenRepository/VLRepositoryViewModel.h"
#include "QRVErrorExtensions.h"
#include "QRVErrorRecoveryAdditions.h"
#include "QRVErrorRecoveryAttempter.h"
#include "RepositoryList/VLAddLocalRepositoryViewModel.h"
#include "RepositoryList/VLCloneRepositoryViewModel.h"
#include "RepositoryList/VLCreateRepositoryViewModel.h"
#include "SavedState/VLUserDefaults.h"
#include "Tracking/VLCloningRepositoriesManager.h"
#include "Tracking/VLRepositoryTracker.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

const QString VLMainWindowModelErrorDomain = QStringLiteral("VLMainWindowModelErrorDomain");

namespace {

// VLMainWindowModelErrorInvalidLink has no text here and would give an empty string;
// VLRepositoryLinkValidationError writes its own description for that code.
QString descriptionForCode(int code)
{
    switch (code) {
    case VLMainWindowModelErrorFileExists:
        return vl::localized("A file already exists here");
    case VLMainWindowModelErrorHomeFolder:
        return vl::localized("Using your home folder as a Git repository is not recommended");
    case VLMainWindowModelErrorDropbox:
        return vl::localized("Dropbox can corrupt repositories");
    case VLMainWindowModelErrorGoogleDrive:
        return vl::localized("Google Drive can corrupt repositories");
    case VLMainWindowModelErrorEntireDisk:
        return vl::localized("Using an entire disk as a Git repository is not recommended");
    case VLMainWindowModelErrorReadOnly:
        return vl::localized("This folder is read-only");
    case VLMainWindowModelErrorRepositoryExists:
        return vl::localized("A repository already exists here");
    case VLMainWindowModelErrorNotARepository:
        return vl::localized("This folder is not a repository");
    default:
        return QString();
    }
}

// Relies on the numeric order of the error codes: a code placed between these two becomes one the
// user may override with "Create Anyway", and moving one of the two changes the whole set.
bool isConfirmable(int code)
{
    return code >= VLMainWindowModelErrorHomeFolder && code <= VLMainWindowModelErrorEntireDisk;
}

// Whether the path has at least two components ("/a" has one): the root is never examined.
bool hasTwoComponents(const QString &path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size() >= 2;
}

// "/a/b" gives "/a", and "/a" gives "/". Each step shortens the path until hasTwoComponents turns
// it down, which is what ends the loops that climb with it.
QString parentPath(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// QStorageInfo finds the volume that holds the path, so a folder deeper in the volume reports a
// root that differs from itself. The comparison is textual: the path must already be absolute and
// cleaned, without a trailing slash.
bool isVolumeRoot(const QString &path)
{
    const QStorageInfo storage(path);
    return storage.isValid() && QDir::cleanPath(storage.rootPath()) == path;
}

// The checks of synchronized folders, on the resolved folder.
int synchronizedFolderCheck(const QString &path)
{
    // Climbs from the folder itself through its ancestors. For "/Users/me/Dropbox/work" it looks
    // in "work", "Dropbox" and "me" and stops at "/Users", which has one component. This loop runs
    // first, so a folder that matches both services is reported as Dropbox.
    for (QString folder = path; hasTwoComponents(folder); folder = parentPath(folder)) {
        if (QFileInfo::exists(folder + QStringLiteral("/.dropbox.cache")))
            return VLMainWindowModelErrorDropbox;
    }
    // A whole component has to match, ignoring case: "/Users/me/google drive/x" is caught,
    // "/Users/me/Google Drive Backup/x" is not.
    for (const QString &component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component.compare(QStringLiteral("Google Drive"), Qt::CaseInsensitive) == 0)
            return VLMainWindowModelErrorGoogleDrive;
    }
    return 0;
}

// Whether git could open a repository in the folder itself: it has a ".git" entry (a folder, or the
// file of a worktree or submodule) or the parts of a bare repository. Only such folders are handed
// to git, so typing a path past plain folders runs no git and logs no "could not find repository".
bool mayHoldRepository(const QString &path)
{
    const QDir folder(path);
    if (QFileInfo::exists(folder.filePath(QStringLiteral(".git"))))
        return true;
    // All three parts are required, so a plain folder that happens to contain a file named HEAD
    // doesn't start git.
    return QFileInfo(folder.filePath(QStringLiteral("HEAD"))).isFile()
        && QFileInfo(folder.filePath(QStringLiteral("objects"))).isDir()
        && QFileInfo(folder.filePath(QStringLiteral("refs"))).isDir();
}

}  // namespace

// Returns a null Error when the link may be followed. A pull request takes precedence: when the
// link carries one, its branch isn't examined. followLinkInOpenRepository picks in the same order,
// and the two must stay alike, or a branch could be checked out without having passed this check.
Error VLRepositoryLinkValidationError(const VLRepositoryLink &link)
{
    auto refused = [](const QString &suggestion) {
        return qrv_errorWithDomain(VLMainWindowModelErrorDomain, VLMainWindowModelErrorInvalidLink,
                                   {{ErrorLocalizedDescriptionKey, vl::localized("This link can't be opened")},
                                    {ErrorLocalizedRecoverySuggestionKey, suggestion}});
    };
    if (!link.pullRequest.isNull()) {
        // A null string means that the link names no pull request, while an empty one that isn't
        // null is refused. The comparison admits ASCII digits alone, where QChar::isDigit would
        // also take digits of other scripts: "42" passes, "42a", "-1" and "" don't.
        const bool digitsOnly = !link.pullRequest.isEmpty()
            && std::all_of(link.pullRequest.begin(), link.pullRequest.end(),
                           [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
        if (!digitsOnly)
            return refused(vl::localized("“%1” is not a pull request number.").arg(link.pullRequest));
    } else if (!link.branch.isNull()) {
        // The leading dash is tested separately because a git command line can take such a name
        // for an option.
        if (link.branch.startsWith(QLatin1Char('-')) || !VLGitBranch::isValidName(link.branch))
            return refused(vl::localized("“%1” is not a valid branch name.").arg(link.branch));
    }
    return Error();
}

// Returns 0 when nothing speaks against creating a repository, else the code of the first
// objection. The order matters: codes that can't be overridden are tested before those the user
// may confirm, so a home folder that already holds a repository gives RepositoryExists and no
// "Create Anyway".
int VLRepositoryCreationFolderCheck(const QString &folderPath,
                                    const std::function<bool(const QString &)> &repositoryExists)
{
    const QFileInfo given(folderPath);
    const QString canonical = given.canonicalFilePath();
    // canonicalFilePath follows symbolic links but returns an empty string for a path that doesn't
    // exist. A folder still to be created therefore uses its absolute path with "." and ".."
    // removed, and the later text comparisons work on either form.
    const QString resolved = canonical.isEmpty() ? QDir::cleanPath(given.absoluteFilePath()) : canonical;

    if (given.exists()) {
        const QFileInfo folder(resolved);
        // Tested before the kind of entry, so a read-only plain file is reported as read-only and
        // not as an existing file.
        if (!folder.isWritable())
            return VLMainWindowModelErrorReadOnly;
        if (!folder.isDir())
            return VLMainWindowModelErrorFileExists;
        if (repositoryExists && repositoryExists(folderPath))
            return VLMainWindowModelErrorRepositoryExists;
        // Comes before the home folder test, so a home folder that is itself the root of a volume
        // is reported as an entire disk.
        if (isVolumeRoot(resolved))
            return VLMainWindowModelErrorEntireDisk;
        if (resolved == QDir::cleanPath(QDir::homePath()))
            return VLMainWindowModelErrorHomeFolder;
    } else {
        // For a folder that doesn't exist yet, the nearest existing ancestor decides whether it
        // can be created. With "/Users/me/a/b/c" and nothing below "/Users/me", the loop skips "b"
        // and "a", tests "me" for writing and stops. For "/new" the parent is the root, so no
        // ancestor is tested.
        for (QString folder = parentPath(resolved); hasTwoComponents(folder); folder = parentPath(folder)) {
            const QFileInfo info(folder);
            if (!info.exists())
                continue;
            if (!info.isWritable())
                return VLMainWindowModelErrorReadOnly;
            break;
        }
    }
    // Runs for existing and new folders alike, since a folder still to be created can lie inside a
    // synchronized one.
    return synchronizedFolderCheck(resolved);
}

// Checks out what the link names, then opens its file. A view model that isn't an open repository
// completes without doing anything, and so does a link with neither pull request, branch nor file.
rx::Signal<rx::Unit> VLMainWindowModel::followLinkInOpenRepository(const VLRepositoryViewModelPtr &viewModel,
                                                                   const VLRepositoryLink &link)
{
    const auto open = std::dynamic_pointer_cast<VLExistingRepositoryViewModel>(viewModel);
    if (!open)
        return rx::Signal<rx::Unit>::empty();
    rx::Signal<rx::Unit> checkout = rx::Signal<rx::Unit>::empty();
    if (!link.pullRequest.isNull())
        checkout = open->checkOutLatestPullRequestCommand().execute(link.pullRequest);
    else if (!link.branch.isNull())
        checkout = open->checkOutLatestBranchCommand().execute(link.branch);
    // The file command is started inside the lambda, so it runs after the checkout and sees the
    // files of the branch just checked out. The lambda owns the view model, which keeps it alive
    // until then even if the window moves on to another repository.
    return checkout.then([open, link] {
        return link.filePath.isNull() ? rx::Signal<rx::Unit>::empty() : open->openFileCommand().execute(link.filePath);
    });
}

// Set-up happens here and not in the constructor because weak_from_this yields nothing until a
// shared_ptr owns the model. The order is fixed too: setUpCurrentViewModel dereferences both
// repositoryList and trackCommand, so the list and the commands have to exist before it runs.
VLMainWindowModelPtr
VLMainWindowModel::create(const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
                          const std::shared_ptr<VLUsageTracker> &usageTracker,
                          const std::shared_ptr<VLRepositoryTracker> &repositoryTracker, Content content)
{
    VL_ASSERT(cloningRepositoriesManager != nullptr);
    VL_ASSERT(usageTracker != nullptr);
    VL_ASSERT(repositoryTracker != nullptr);
    auto model = std::make_shared<VLMainWindowModel>(Private(), cloningRepositoriesManager, usageTracker,
                                                     repositoryTracker, std::move(content));
    model->repositoryList = model->content.makeRepositoryList(cloningRepositoriesManager, usageTracker);
    // A new view model replaces the count signal of the one before, so a late count from the old
    // repository can't reach the title. Content other than an open repository counts as 0 and
    // reads "No Uncommitted Changes". The lambda holds the model weakly because the model owns
    // this binding.
    model->titleProperty.bind(
        model->currentViewModelProperty.values()
            .switchMap([weak = std::weak_ptr<VLMainWindowModel>(model)](const VLRepositoryViewModelPtr &) {
                const auto self = weak.lock();
                if (!self || self->contentState.get().kind != ContentKind::OpenRepository)
                    return rx::Signal<int>::just(0);
                return self->content.uncommittedChangeCount(self->contentState.get().viewModel);
            })
            .map(&VLMainWindowModel::uncommittedChangesTitleForCount)
            .distinctUntilChanged()
            .takeUntil(model->deallocated()));
    model->setUpCommands();
    model->setUpCurrentViewModel();
    return model;
}

VLMainWindowModel::VLMainWindowModel(Private,
                                     const std::shared_ptr<VLCloningRepositoriesManager> &cloningRepositoriesManager,
                                     const std::shared_ptr<VLUsageTracker> &usageTracker,
                                     const std::shared_ptr<VLRepositoryTracker> &repositoryTracker, Content content)
    : cloningManager(cloningRepositoriesManager), tracker(usageTracker), repositoryTracker(repositoryTracker),
      content(std::move(content)), titleProperty(uncommittedChangesTitleForCount(0))
{}

// The content subscription is ended first, so no new content is set while the model goes away;
// completing the subject then tells its subscribers that no more errors will come.
VLMainWindowModel::~VLMainWindowModel()
{
    lifetime.dispose();
    recoverableErrorsSubject.sendCompleted();
}

// Three separate texts let translators word each case: 0 gives "No Uncommitted Changes", 1 gives
// "1 Uncommitted Change" and 5 gives "5 Uncommitted Changes".
QString VLMainWindowModel::uncommittedChangesTitleForCount(int count)
{
    if (count == 0)
        return vl::localized("No Uncommitted Changes");
    const QString number = vl_sharedDecimalFormatter().toString(count);
    return count == 1 ? vl::localized("%1 Uncommitted Change").arg(number)
                      : vl::localized("%1 Uncommitted Changes").arg(number);
}

// The subscription is kept in lifetime, which the model owns. Its closures must therefore hold the
// model weakly: a strong pointer there would form a cycle, and the destructor that disposes
// lifetime would not run.
void VLMainWindowModel::setUpCurrentViewModel()
{
    const std::weak_ptr<VLMainWindowModel> weak = weak_from_this();
    const auto cloning = cloningManager;
    // Tracking many folders at once selects each one as it is tracked, while the next is being
    // tracked: the content follows the selection only while no folder is being tracked, so just
    // the selection that stands when tracking ends gets a view model, not every one in between.
    // The command reports its state a moment after it changes; the content also waits while the
    // command already runs its next folder.
    const TrackRepositoryCommand track = *trackCommand;
    // When tracking ends, the change of the executing flag makes combineLatest send the latest
    // selection once more, and that is how a selection held back by the filter gets through. If
    // the selection is still the same repository, distinctUntilChanged below drops the repeat, so
    // the current view survives.
    const rx::Signal<VLRepositoryPtr> selection =
        rx::combineLatest(repositoryList->selectedRepositoryValues(), track.executing())
            .filter([track](const std::tuple<VLRepositoryPtr, bool> &selected) {
                return !std::get<1>(selected) && !track.isExecuting();
            })
            .map([](const std::tuple<VLRepositoryPtr, bool> &selected) { return std::get<0>(selected); });

    // Each selected repository: its missing flag and whether it is being cloned, each passed only
    // when it changes; the pairs reach the main thread, where every one makes a fresh view model.
    // A new folder location (the tutorial's fresh copy put in place of the old folder) counts as a
    // change too: the view of the old folder would keep its branches, commits and watchers.
    // No selection empties the content and stops watching the repository selected before.
    const auto contents =
        selection
            .distinctUntilChanged(
                [](const VLRepositoryPtr &a, const VLRepositoryPtr &b) { return a == b || (a && b && a->isEqual(*b)); })
            .switchMap([cloning, weak](const VLRepositoryPtr &repository) {
                if (!repository)
                    return rx::Signal<ContentState>::just(ContentState());
                if (const auto location = repository->fileLocation())
                    location->updateFileReferenceURL();
                using LocationState = std::pair<const VLFileLocation *, bool>;
                // Pairs the missing flag with the location it belongs to. Moving from location A,
                // present, to location B, also present, changes the pair from (A, false) to (B,
                // false), so it passes distinctUntilChanged although the flag is the same.
                // Comparing after the flag is extracted would lose that change. The pointer serves
                // as an identity and isn't dereferenced.
                const auto missing = repository->fileLocationValues()
                                         .switchMap([](const VLFileLocationPtr &location) {
                                             // A repository without a location counts as missing,
                                             // so it gets the content that offers to locate or
                                             // remove it.
                                             if (!location)
                                                 return rx::Signal<LocationState>::just(LocationState(nullptr, true));
                                             const VLFileLocation *identity = location.get();
                                             return location->missingValues().map([identity](bool isMissing) {
                                                 return LocationState(identity, isMissing);
                                             });
                                         })
                                         .distinctUntilChanged()
                                         .map([](const LocationState &state) { return state.second; });
                // The list changes whenever any clone starts or ends. Reducing it to one flag for
                // this repository, and dropping repeats, keeps another repository's clone from
                // rebuilding this view.
                const auto beingCloned =
                    cloning->repositoriesBeingClonedValues()
                        .map([repository](const QList<VLRepositoryPtr> &repositories) {
                            return std::any_of(repositories.begin(), repositories.end(),
                                               [&](const VLRepositoryPtr &r) { return r->isEqual(*repository); });
                        })
                        .distinctUntilChanged();
                // combineLatest waits for a first value from both sides, so no content is made
                // from half of the state.
                return vl_ensureDeliveryOnMainThread(rx::combineLatest(missing, beingCloned))
                    .map([weak, repository](const std::tuple<bool, bool> &flags) {
                        const auto self = weak.lock();
                        return self ? self->makeContent(repository, std::get<0>(flags), std::get<1>(flags))
                                    : ContentState();
                    });
            });

    lifetime.add(vl_ensureDeliveryOnMainThread(contents).subscribeNext([weak](const ContentState &state) {
        if (const auto self = weak.lock()) {
            // contentState has to be set first: setting currentViewModelProperty makes the title
            // binding read contentState. In the other order, the title would take its count from
            // the previous repository's content.
            self->contentState.set(state);
            self->currentViewModelProperty.set(state.viewModel);
        }
    }));
}

// Cloning is tested before missing, because a repository that is still being cloned may not have
// its folder yet and should show progress instead of being reported as missing.
VLMainWindowModel::ContentState VLMainWindowModel::makeContent(const VLRepositoryPtr &repository, bool missing,
                                                               bool cloning)
{
    ContentState state;
    state.repository = repository;
    if (cloning) {
        state.kind = ContentKind::CloneProgress;
        state.viewModel = content.makeCloneProgressViewModel(repository);
        return state;
    }
    if (missing) {
        const std::weak_ptr<VLMainWindowModel> weak = weak_from_this();
        const RemoveRepositoryCommand remove([weak](const VLRepositoryPtr &toRemove) {
            const auto self = weak.lock();
            return self ? self->repositoryList->removeRepository(toRemove) : rx::Signal<rx::Unit>::empty();
        });
        const TrackRepositoryCommand ownTrack = *trackCommand;
        // Wraps the model's own track command and shares its enabled state. If the chosen folder
        // yields the same repository object, that one is passed on. Otherwise the missing entry is
        // removed first and the newly tracked repository is sent after it; should the removal
        // fail, the error goes out in place of the repository. ignoreValues and mapReplace just
        // turn the removal's signal into the repository type and add no value.
        const TrackRepositoryCommand track(
            ownTrack.enabled(), [ownTrack, remove, repository](const QUrl &directoryURL) {
                return ownTrack.execute(directoryURL).flattenMap([remove, repository](const VLRepositoryPtr &tracked) {
                    if (tracked == repository)
                        return rx::Signal<VLRepositoryPtr>::just(tracked);
                    return remove.execute(repository)
                        .ignoreValues()
                        .mapReplace(VLRepositoryPtr())
                        .concat(rx::Signal<VLRepositoryPtr>::just(tracked));
                });
            });
        state.kind = ContentKind::MissingRepository;
        state.viewModel = content.makeMissingRepositoryViewModel(repository, remove, track);
        return state;
    }
    state.kind = ContentKind::OpenRepository;
    state.viewModel = content.makeOpenRepositoryViewModel(repository);
    return state;
}

// The scheduled task carries the subject and not the model, so a pending error neither keeps the
// model alive nor touches it after it is destroyed.
void VLMainWindowModel::sendRecoverableError(const Error &error)
{
    const rx::Subject<Error> subject = recoverableErrorsSubject;
    rx::Scheduler::mainThread()->schedule([subject, error] { subject.sendNext(error); });
}

// Turns the plain error into a question. "Create and Add" runs the create command on the same
// folder, and its result stands in for the failed tracking. That command checks the folder again,
// so choosing it for the home folder brings up a second question about that location.
Error VLMainWindowModel::notARepositoryError(const QUrl &directoryURL, const Error &underlying)
{
    const std::weak_ptr<VLMainWindowModel> weak = weak_from_this();
    auto createAndAdd =
        std::make_shared<QRVErrorRecoveryOption>(vl::localized("Create and Add"), [weak, directoryURL](const Error &) {
            const auto self = weak.lock();
            if (!self)
                return rx::Signal<QVariant>::empty();
            return qrv_variantSignal(self->createLocalRepositoryCommand().execute(directoryURL));
        });
    const auto attempter = std::make_shared<QRVErrorRecoveryAttempter>(
        QList<QRVErrorRecoveryOptionPtr>{createAndAdd, QRVErrorRecoveryOption::cancelRecoveryOption()});
    return qrv_errorWithDomain(
        VLMainWindowModelErrorDomain, VLMainWindowModelErrorNotARepository, attempter,
        {{ErrorLocalizedDescriptionKey, descriptionForCode(VLMainWindowModelErrorNotARepository)},
         {ErrorLocalizedRecoverySuggestionKey,
          vl::localized("%1\n\nWould you like to create a new git repository here?").arg(directoryURL.toLocalFile())},
         {ErrorUnderlyingErrorKey, QVariant::fromValue(underlying)},
         {ErrorURLKey, directoryURL}});
}

// A code that can't be confirmed gives an error without recovery options. A confirmable one
// carries "Create Anyway" and Cancel; given a recovery signal, it also asks the question, and
// "Create Anyway" continues with that signal. Without one the option completes with no value.
Error VLMainWindowModel::creationError(const QUrl &directoryURL, int code,
                                       const std::optional<rx::Signal<QVariant>> &recoverySignal) const
{
    QVariantMap userInfo{{ErrorURLKey, directoryURL}, {ErrorLocalizedDescriptionKey, descriptionForCode(code)}};
    if (!isConfirmable(code))
        return qrv_errorWithDomain(VLMainWindowModelErrorDomain, code, userInfo);
    if (recoverySignal)
        userInfo.insert(ErrorLocalizedRecoverySuggestionKey,
                        vl::localized("Are you sure you want to create a repository here?"));
    userInfo.insert(QRVProblemLevelErrorKey, 1);
    const rx::Signal<QVariant> continuation = recoverySignal.value_or(rx::Signal<QVariant>::empty());
    auto createAnyway = std::make_shared<QRVErrorRecoveryOption>(
        vl::localized("Create Anyway"), [continuation](const Error &) { return continuation; });
    const auto attempter = std::make_shared<QRVErrorRecoveryAttempter>(
        QList<QRVErrorRecoveryOptionPtr>{createAnyway, QRVErrorRecoveryOption::cancelRecoveryOption()});
    return qrv_errorWithDomain(VLMainWindowModelErrorDomain, code, attempter, userInfo);
}

// Completes without a value when the folder passes. Otherwise it fails with the error, or, when a
// recovery signal was given and the code is confirmable, presents the error and sends the values
// of the option chosen. For the caller, a value therefore means that the user confirmed.
rx::Signal<QVariant> VLMainWindowModel::validateRepositoryCreationForDirectoryAtURL(
    const QUrl &directoryURL, const std::optional<rx::Signal<QVariant>> &recoverySignal)
{
    VL_ASSERT(!directoryURL.isEmpty());
    const std::weak_ptr<VLMainWindowModel> weak = weak_from_this();
    // The disk and git are read on a background scheduler; the repository check waits there for
    // its concurrent operation, never on the main thread.
    const auto check =
        rx::Signal<int>::defer([directoryURL] {
            const int code = VLRepositoryCreationFolderCheck(directoryURL.toLocalFile(), [](const QString &path) {
                if (!mayHoldRepository(path))
                    return false;
                const VLRepositoryPtr repository = VLRepository::create(QUrl::fromLocalFile(path));
                if (!repository)
                    return false;
                // Loading the configuration proves that git can open the folder. first() blocks
                // this background thread until the operation answers; a failure yields no value,
                // and the folder then doesn't count as a repository.
                const auto configuration = repository
                                               ->createConcurrentOperation([](const VLGitConnectionPtr &connection) {
                                                   return connection->loadConfiguration();
                                               })
                                               .first();
                return configuration.has_value() && *configuration != nullptr;
            });
            return rx::Signal<int>::just(code);
        })
            .subscribeOn(
                rx::Scheduler::create(vl::DispatchPriority::High, QStringLiteral("VLMainWindowModel validation")));
    return vl_ensureDeliveryOnMainThread(check).flattenMap([weak, directoryURL, recoverySignal](const int &code) {
        const auto self = weak.lock();
        if (code == 0 || !self)
            return rx::Signal<QVariant>::empty();
        const Error error = self->creationError(directoryURL, code, recoverySignal);
        // A read-only folder fails here directly. The home folder does so too when no recovery
        // signal was given, as from the create tab, and is otherwise presented below as a
        // question.
        if (!isConfirmable(code) || !recoverySignal)
            return rx::Signal<QVariant>::error(error);
        return qrv_forwardResultsFromErrorRecoveryAttempt(rx::Signal<QVariant>::error(error),
                                                          [weak](const Error &presented) {
                                                              if (const auto strong = weak.lock())
                                                                  strong->recoverableErrorsSubject.sendNext(presented);
                                                          });
    });
}

// The returned function owns the model, unlike the closures that hold it weakly, so the model
// lives at least as long as its holder keeps the function. Storing it inside the model would form
// a cycle.
std::function<rx::Signal<QVariant>(const QUrl &)> VLMainWindowModel::repositoryValidationBlock()
{
    const auto self = shared_from_this();
    return [self](const QUrl &directoryURL) {
        // The create tab shows the refusal under its path field; for a repository that is already
        // there it says where to go instead.
        return self->validateRepositoryCreationForDirectoryAtURL(directoryURL).catchError([](const Error &error) {
            if (error.domain() != VLMainWindowModelErrorDomain
                || error.code() != VLMainWindowModelErrorRepositoryExists)
                return rx::Signal<QVariant>::error(error);
            // Changes a copy of the user info, so the description and the folder's URL stay in the
            // new error. This code can't be confirmed, so there are no recovery options to carry
            // over.
            QVariantMap userInfo = error.userInfo();
            userInfo.insert(ErrorLocalizedRecoverySuggestionKey,
                            vl::localized("To add this repository to the list, use the Add tab."));
            return rx::Signal<QVariant>::error(Error(error.domain(), error.code(), userInfo));
        });
    };
}

// Creation goes through the create command, so a folder created from the add tab gets the same
// checks and questions as elsewhere.
std::shared_ptr<VLAddLocalRepositoryViewModel> VLMainWindowModel::addLocalRepositoryViewModel()
{
    const std::weak_ptr<VLMainWindowModel> weak = weak_from_this();
    return VLAddLocalRepositoryViewModel::create(repositoryTracker, [weak](const QUrl &directoryURL) {
        const auto self = weak.lock();
        return self ? self->createLocalRepositoryCommand().execute(directoryURL) : rx::Signal<VLRepositoryPtr>::empty();
    });
}

std::shared_ptr<VLCreateRepositoryViewModel> VLMainWindowModel::createRepositoryViewModel()
{
    return VLCreateRepositoryViewModel::create(repositoryValidationBlock(), repositoryTracker,
                                               VLUserDefaults::sharedDefaults());
}

std::shared_ptr<VLCloneRepositoryViewModel> VLMainWindowModel::cloneRepositoryViewModel()
{
    return VLCloneRepositoryViewModel::create(cloningManager, repositoryTracker->stateManager());
}

void VLMainWindowModel::setUpCommands()
{
    const std::weak_ptr<VLMainWindowModel> weak = weak_from_this();
    // An error with a recovery attempter has already been presented with its options, so if it
    // still arrives here the user turned them down, and the command ends without a result. Other
    // errors pass on to whoever runs the command.
    auto quietOnCancel = [](const Error &error) {
        return qrv_recoveryAttempter(error) ? rx::Signal<VLRepositoryPtr>::empty()
                                            : rx::Signal<VLRepositoryPtr>::error(error);
    };

    trackCommand.emplace([weak, quietOnCancel](const QUrl &directoryURL) {
        const auto self = weak.lock();
        if (!self)
            return rx::Signal<VLRepositoryPtr>::empty();
        const auto repositoryTracker = self->repositoryTracker;
        // One look into the folder decides: its repository is tracked, and a folder without one
        // gets the offer to create it.
        const auto tracking =
            repositoryTracker->probeFolderAtURL(directoryURL)
                .flattenMap([weak, repositoryTracker, directoryURL](const VLFolderProbe &probe) {
                    if (probe.holdsRepository())
                        return repositoryTracker->trackProbedRepository(probe);
                    const Error notARepository = VLRepositoryTracker::notARepositoryError(directoryURL);
                    const auto strong = weak.lock();
                    return rx::Signal<VLRepositoryPtr>::error(
                        strong ? strong->notARepositoryError(directoryURL, notARepository) : notARepository);
                });
        // catchError must stay outside the forwarding: placed inside, it would swallow the error
        // with its recovery options before the user could see it.
        return vl_ensureDeliveryOnMainThread(
            qrv_forwardResultsFromErrorRecoveryAttempt(tracking, [weak](const Error &error) {
                if (const auto strong = weak.lock())
                    strong->recoverableErrorsSubject.sendNext(error);
            }).catchError(quietOnCancel));
    });

    createCommand.emplace([weak, quietOnCancel](const QUrl &directoryURL) {
        const auto self = weak.lock();
        if (!self)
            return rx::Signal<VLRepositoryPtr>::empty();
        const auto repositoryTracker = self->repositoryTracker;
        // defer keeps the folder untouched until the go-ahead arrives, because the repository is
        // created on subscription and not when this signal is built.
        const auto creation = rx::Signal<VLRepositoryPtr>::defer(
            [repositoryTracker, directoryURL] { return repositoryTracker->createLocalRepositoryAtURL(directoryURL); });
        // A confirmed choice and a clean check both send the go-ahead; the first one creates.
        const auto goAhead = rx::Signal<QVariant>::just(QVariant(true));
        // With a clean check the validation sends nothing and the concatenated go-ahead starts the
        // creation. With "Create Anyway" the validation itself sends the go-ahead, and take(1)
        // stops the second one, so creation runs once. A refusal or Cancel is an error, which
        // skips the concatenated go-ahead.
        return vl_ensureDeliveryOnMainThread(self->validateRepositoryCreationForDirectoryAtURL(directoryURL, goAhead)
                                                 .concat(goAhead)
                                                 .take(1)
                                                 .flattenMap([creation](const QVariant &) { return creation; })
                                                 .catchError(quietOnCancel));
    });

    showFromWebCommand.emplace([weak](const std::pair<VLRepositoryPtr, VLRepositoryLink> &request) {
        const auto self = weak.lock();
        if (!self)
            return rx::Signal<rx::Unit>::empty();
        const VLRepositoryPtr repository = request.first;
        const VLRepositoryLink link = request.second;
        // Checked before the selection changes, so a refused link leaves the window as it was.
        if (const Error refused = VLRepositoryLinkValidationError(link); !refused.isNull())
            return rx::Signal<rx::Unit>::error(refused);
        self->repositoryList->selectRepository(repository);
        // Waits for the content of the requested repository, passing over other repositories and
        // the clone progress, so a link to a repository being cloned is followed once the clone is
        // done. take(1) keeps the link from being followed again when the repository is selected
        // later.
        const auto follow =
            self->contentState.values()
                .filter([repository](const ContentState &state) {
                    return state.repository && state.repository->isEqual(*repository)
                        && (state.kind == ContentKind::MissingRepository || state.kind == ContentKind::OpenRepository);
                })
                .take(1)
                .flattenMap([weak, link](const ContentState &state) {
                    const auto strong = weak.lock();
                    // A missing repository has no folder to follow the link in; the command
                    // completes and leaves the missing view showing.
                    if (!strong || state.kind == ContentKind::MissingRepository)
                        return rx::Signal<rx::Unit>::empty();
                    return strong->content.followLink(state.viewModel, link);
                });
        return vl_ensureDeliveryOnMainThread(follow);
    });
}
