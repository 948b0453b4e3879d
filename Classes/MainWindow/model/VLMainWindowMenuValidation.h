#pragma once

#include <QString>

#include <optional>

// What the main window's menu items show, decided from one snapshot of the window's state at the
// moment a menu opens: enabled or not, and for some items a title, a check mark or another action.
// A pure function, so every row can be checked without a window.

// The state of one main window as the menus see it. Questions put to an open repository answer
// no, nothing or zero while none is shown.
struct VLMainWindowMenuState {
    bool sidebarCollapsed = false;
    bool openRepositoryShown = false;
    bool createBranchButtonEnabled = false;
    bool branchesButtonEnabled = false;
    bool branchesPopoverShown = false;
    bool selectedRepositoryHasHostedCounterpart = false;
    bool pullEnabled = false;
    bool pushEnabled = false;
    bool syncEnabled = false;
    // "Sync" or "Publish"; empty while no open repository is shown.
    QString syncTitle;
    bool openInTerminalEnabled = false;
    bool openInFinderEnabled = false;
    bool openInOrbixEnabled = false;
    bool hasPullRequestForCurrentBranch = false;
    bool canCreatePullRequests = false;
    bool commitAndSync = false;
    bool currentBranchHasTrackingBranch = false;
    bool mergeFromDefaultBranchEnabled = false;
    // The selected repository's default branch; empty while none is selected.
    QString defaultBranchName;
    bool mergeEnabled = false;
    bool deleteCurrentBranchEnabled = false;
    bool onDefaultBranch = false;
};

struct VLMenuItemValidation {
    // Whether the window handles the action at all; other items keep their own validation.
    bool handled = false;
    bool enabled = false;
    std::optional<QString> title;
    std::optional<bool> checked;
    // The action the item sends from now on, when it changes.
    std::optional<QString> action;
};

// The action names of the window's menu items and toolbar controls.
namespace VLMainWindowAction {
inline const QString toggleSidebar = QStringLiteral("toggleSidebar");
inline const QString showNewRepository = QStringLiteral("showNewRepository");
inline const QString cloneRepositoryFromVantrel = QStringLiteral("cloneRepositoryFromVantrel");
inline const QString addLocalRepository = QStringLiteral("addLocalRepository");
inline const QString showNewRepositoryFromToolbar = QStringLiteral("showNewRepositoryFromToolbar");
inline const QString showCreateBranchesPopover = QStringLiteral("showCreateBranchesPopover");
inline const QString showBranchesPopover = QStringLiteral("showBranchesPopover");
inline const QString focusFilterRepositoriesField = QStringLiteral("focusFilterRepositoriesField");
inline const QString switchToChangesView = QStringLiteral("switchToChangesView");
inline const QString switchToHistoryView = QStringLiteral("switchToHistoryView");
inline const QString switchTabs = QStringLiteral("switchTabs");
inline const QString focusCommitMessageField = QStringLiteral("focusCommitMessageField");
inline const QString showRepositorySettings = QStringLiteral("showRepositorySettings");
inline const QString jumpToVantrel = QStringLiteral("jumpToVantrel");
inline const QString pullFromRemote = QStringLiteral("pullFromRemote");
inline const QString pushChanges = QStringLiteral("pushChanges");
inline const QString synchronizeOrPublish = QStringLiteral("synchronizeOrPublish");
inline const QString openInTerminal = QStringLiteral("openInTerminal");
inline const QString openInFinder = QStringLiteral("openInFinder");
inline const QString openInOrbix = QStringLiteral("openInOrbix");
inline const QString togglePullRequestView = QStringLiteral("togglePullRequestView");
inline const QString viewPullRequest = QStringLiteral("viewPullRequest");
inline const QString toggleCommitAndSync = QStringLiteral("toggleCommitAndSync");
inline const QString publishBranch = QStringLiteral("publishBranch");
inline const QString mergeFromDefaultBranch = QStringLiteral("mergeFromDefaultBranch");
inline const QString mergeIntoCurrentBranch = QStringLiteral("mergeIntoCurrentBranch");
inline const QString deleteCurrentBranch = QStringLiteral("deleteCurrentBranch");
inline const QString renameCurrentBranch = QStringLiteral("renameCurrentBranch");
inline const QString showUpdatePopover = QStringLiteral("showUpdatePopover");
inline const QString directoriesWereDroppedIntoApp = QStringLiteral("directoriesWereDroppedIntoApp");
}  // namespace VLMainWindowAction

VLMenuItemValidation VLValidateMainWindowMenuItem(const QString &action, const VLMainWindowMenuState &state);
