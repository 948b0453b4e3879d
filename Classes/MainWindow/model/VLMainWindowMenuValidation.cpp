/*
 * Decides how one menu item should look, from the name of its action and one snapshot of the
 * window's state. The name is compared with one branch after another and the first match returns,
 * so a new action needs a branch of its own. Handled answers start from enabledIf, and a branch
 * adds a title, check mark or replacement action where its item needs one. Nothing is kept between
 * calls, so an answer is as fresh as the snapshot passed in.
 */
#include "VLMainWindowMenuValidation.h"

#include <QCoreApplication>

namespace {

// The context is part of the lookup key: with another context or source text, Qt finds no
// translation and returns the text as written here.
QString tr(const char *text)
{
    return QCoreApplication::translate("VLMainWindowController", text);
}

// Title, check mark and action stay unset, which tells the caller that the answer doesn't change
// them.
VLMenuItemValidation enabledIf(bool enabled)
{
    VLMenuItemValidation result;
    result.handled = true;
    result.enabled = enabled;
    return result;
}

}  // namespace

VLMenuItemValidation VLValidateMainWindowMenuItem(const QString &action, const VLMainWindowMenuState &state)
{
    namespace A = VLMainWindowAction;
    if (action == A::toggleSidebar) {
        VLMenuItemValidation result = enabledIf(true);
        result.title = state.sidebarCollapsed ? tr("Show Repository List") : tr("Hide Repository List");
        return result;
    }
    if (action == A::showNewRepository || action == A::cloneRepositoryFromVantrel || action == A::addLocalRepository
        || action == A::focusFilterRepositoriesField || action == A::switchToChangesView
        || action == A::switchToHistoryView || action == A::focusCommitMessageField
        || action == A::showRepositorySettings)
        return enabledIf(true);
    if (action == A::showCreateBranchesPopover)
        return enabledIf(state.createBranchButtonEnabled);
    if (action == A::showBranchesPopover) {
        VLMenuItemValidation result = enabledIf(state.branchesButtonEnabled);
        result.title = state.branchesPopoverShown ? tr("Hide Branches") : tr("Show Branches");
        return result;
    }
    if (action == A::jumpToVantrel)
        return enabledIf(state.selectedRepositoryHasHostedCounterpart);
    if (action == A::pullFromRemote)
        return enabledIf(state.openRepositoryShown && state.pullEnabled);
    if (action == A::pushChanges)
        return enabledIf(state.openRepositoryShown && state.pushEnabled);
    if (action == A::synchronizeOrPublish) {
        VLMenuItemValidation result = enabledIf(state.openRepositoryShown && state.syncEnabled);
        // The fallback keeps a disabled item from losing its title when no repository is open and
        // syncTitle is empty.
        result.title = state.openRepositoryShown && !state.syncTitle.isEmpty() ? state.syncTitle : tr("Sync");
        return result;
    }
    if (action == A::openInTerminal)
        return enabledIf(state.openInTerminalEnabled);
    if (action == A::openInFinder)
        return enabledIf(state.openInFinderEnabled);
    if (action == A::openInOrbix)
        return enabledIf(state.openInOrbixEnabled);
    if (action == A::togglePullRequestView || action == A::viewPullRequest) {
        // Both names lead here because the answer can swap the item's action: an item that now
        // sends viewPullRequest must still be able to turn back into togglePullRequestView. An
        // existing pull request wins over the ability to create one.
        const bool hasPullRequest = state.openRepositoryShown && state.hasPullRequestForCurrentBranch;
        VLMenuItemValidation result =
            enabledIf(hasPullRequest || (state.openRepositoryShown && state.canCreatePullRequests));
        result.title = hasPullRequest ? tr("View Pull Request") : tr("Create Pull Request…");
        result.action = hasPullRequest ? A::viewPullRequest : A::togglePullRequestView;
        return result;
    }
    if (action == A::toggleCommitAndSync) {
        VLMenuItemValidation result = enabledIf(true);
        result.checked = state.commitAndSync;
        return result;
    }
    if (action == A::publishBranch) {
        VLMenuItemValidation result = enabledIf(state.openRepositoryShown);
        // With no repository open the title falls back to "Publish" on a disabled item.
        result.title =
            state.openRepositoryShown && state.currentBranchHasTrackingBranch ? tr("Unpublish…") : tr("Publish");
        return result;
    }
    if (action == A::mergeFromDefaultBranch) {
        VLMenuItemValidation result = enabledIf(state.openRepositoryShown && state.mergeFromDefaultBranchEnabled);
        // With nothing selected there is no branch to name; the item keeps a plain title.
        result.title = state.defaultBranchName.isEmpty() ? tr("Update from Default Branch")
                                                         : tr("Update from %1").arg(state.defaultBranchName);
        return result;
    }
    if (action == A::mergeIntoCurrentBranch)
        return enabledIf(state.openRepositoryShown && state.mergeEnabled);
    if (action == A::deleteCurrentBranch)
        return enabledIf(state.openRepositoryShown && state.deleteCurrentBranchEnabled);
    if (action == A::renameCurrentBranch)
        return enabledIf(state.openRepositoryShown && !state.onDefaultBranch);
    // Here enabled is false as well, so a caller must look at handled before it uses enabled.
    return {};
}
