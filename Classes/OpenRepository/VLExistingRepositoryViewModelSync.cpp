// The sync, push and pull commands, the sync state and the steps that follow every sync.
#include "VLExistingRepositoryViewModel.h"

#include <QCoreApplication>

namespace {

// Looks the text up in the “Localizable” context; Qt returns the source text itself when there is
// no translation.
QString localized(const char *text)
{
    return QCoreApplication::translate("Localizable", text);
}

}  // namespace

// The caller's title names what failed, while the advice is the same each time.
Error VLExistingRepositoryViewModel::detachedHEADErrorWithTitle(const QString &title)
{
    return Error(VLExistingRepositoryViewModelErrorDomain, VLExistingRepositoryViewModelErrorDetachedHEAD,
                 {{ErrorLocalizedDescriptionKey, title},
                  {ErrorLocalizedRecoverySuggestionKey,
                   localized("You currently aren't on any branch. Switch to a branch to sync.")}});
}

void VLExistingRepositoryViewModel::setUpCommands()
{
    // Needs an object already owned by a shared_ptr: called from the constructor, weak_from_this()
    // would be empty and openFile would end without doing anything. The commands are members, so a
    // strong capture of the object would form a cycle that keeps it alive.
    const std::weak_ptr<VLExistingRepositoryViewModel> weakSelf = weak_from_this();
    const VLRepositoryPtr repository = shownRepository;

    commands.promptToPublish.emplace([](const rx::Unit &) {
        return rx::Signal<std::shared_ptr<VLPushRepositoryViewModel>>::empty();
    });
    commands.checkOutLatestBranch.emplace([](const QString &) { return rx::Signal<rx::Unit>::empty(); });
    commands.checkOutLatestPullRequest.emplace([](const QString &) { return rx::Signal<rx::Unit>::empty(); });
    commands.openFile.emplace([weakSelf](const QString &filePath) {
        const auto self = weakSelf.lock();
        if (!self)
            return rx::Signal<rx::Unit>::empty();
        const std::weak_ptr<VLExistingRepositoryViewModel> weak = self;
        // The path is validated before anything is revealed, and an error in validation skips the
        // revealing. The object is held weakly again because it may go before the validation
        // delivers its URL.
        return self->validatedURLForRelativePath(filePath).flattenMap([weak](const QUrl &url) {
            const auto strong = weak.lock();
            return strong ? strong->revealFileAtURL(url) : rx::Signal<rx::Unit>::empty();
        });
    });
    // Push, pull and sync forward to the repository's own commands. They capture the repository
    // itself, so they do not depend on this view model being alive.
    commands.push.emplace([repository](const rx::Unit &) { return repository->pushCommand().execute(); });
    commands.pull.emplace([repository](const rx::Unit &) { return repository->pullCommand().execute(); });
    commands.sync.emplace([repository](const rx::Unit &) { return repository->syncCommand().execute(); });
    commands.deleteCurrentBranch.emplace([](const rx::Unit &) { return rx::Signal<rx::Unit>::empty(); });
    commands.merge.emplace(repository->mergeCommand());
    commands.mergeFromDefaultBranch.emplace([](const rx::Unit &) { return rx::Signal<bool>::empty(); });
    commands.publish.emplace([](const std::shared_ptr<VLPushRepositoryViewModel> &) { return rx::Signal<double>::empty(); });
    // Hands the chosen branch straight back as the command's value, so observers of the command
    // learn the selection.
    commands.selectCompareBranch.emplace([](const VLBranchPtr &branch) { return rx::Signal<VLBranchPtr>::just(branch); });
}

void VLExistingRepositoryViewModel::bindSyncState()
{
    syncActionValues = rx::Signal<int>::just(0);
    syncStatusProperty.set(localized("Syncing"));
}

void VLExistingRepositoryViewModel::startStepsAfterSync()
{
}
