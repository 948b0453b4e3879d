#pragma once

#include "Accounts/VLVantrelUserCache.h"
#include "Changes/VLChangesViewModel.h"
#include "Views/VLListItemViewModel.h"
#include "Views/VLViewController.h"

#include <QMessageBox>
#include <QPointer>

#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class VLBackgroundView;
class VLChangedFileListViewController;
class VLCommitMessageViewController;
class VLContainerView;

// The changes pane of an open repository: a header with the number of changed files and a
// select-all box, the table of changed files with its context menu, and below it the action area:
// the commit composer, or the form that copies a branch from the fork parent while the changes model
// offers one. It turns menu commands, clicks and keys into calls on the changes model, confirms
// discards in a window-modal alert (Return cancels; the destructive button needs Ctrl+Backspace or a
// click; "do not ask again" is kept even when the alert is cancelled), ignores files and extensions,
// presents commit, undo, discard, restore and ignore errors, and covers itself with a busy overlay
// while the last commit is undone.
//
// Made by a caller with its changes model; its view goes anywhere. Nothing here waits on the
// repository on the main thread: whether a file may be ignored is asked when the context menu opens
// and enables the item when the answer comes. Main thread only.
class VLChangesViewController : public VLViewController {
    Q_OBJECT
public:
    // Makes the controller of the action area for an action model that is not the commit composer's
    // (the copy-branch-from-fork form); none keeps the composer.
    using ActionControllerFactory =
        std::function<std::shared_ptr<VLViewController>(const std::shared_ptr<rx::ViewModel> &actionModel)>;

    explicit VLChangesViewController(std::shared_ptr<VLChangesViewModel> viewModel, QObject *parent = nullptr);
    ~VLChangesViewController() override;

    const std::shared_ptr<VLChangesViewModel> &changesViewModel() const { return changes; }
    QStringList windowActions() const override { return {QStringLiteral("discardAllSelectedChanges")}; }
    void setActionControllerFactory(ActionControllerFactory factory) { actionControllerFactory = std::move(factory); }
    // Where the composer's @user completion finds users (set before the composer is made).
    void setUserCache(VLVantrelUserCachePtr cache) { userCache = std::move(cache); }

    // The selected file's diff rows as list items, for the changeset split view's detail list.
    static rx::Signal<QList<VLListItemPtr>> selectedListItemsSignal(const std::shared_ptr<VLChangesViewModel> &changes);

    const std::shared_ptr<VLChangedFileListViewController> &fileListViewController();
    const std::shared_ptr<VLCommitMessageViewController> &commitMessageViewController();
    QLineEdit *commitSummaryField();
    void focusCommitMessageField();
    // Hands the focus to the controller in the action area.
    bool becomeFirstResponder();

    QLabel *changedFilesLabel();
    QCheckBox *selectAllCheckbox();
    QSplitter *splitView();
    VLContainerView *actionContainerView();
    QMenu *contextMenu();
    // The context menu's item for an action name, or none.
    QAction *contextMenuAction(const QString &action) const;
    // Before the menu opens: the clicked row (-1 outside the rows), the ignore-extension item and
    // each item's state.
    void menuNeedsUpdate(int clickedRow);
    // The discard alert while it is open.
    QMessageBox *discardAlert() const { return alert; }

    // Actions.
    void toggleSelection(bool checked);
    void toggleAll();
    void openInExternalEditor();
    void revealInFinder();
    void ignoreFile();
    void ignoreExtension();
    void discardChanges();
    void discardAllSelectedChanges();
    void restoreChanges();
    void discardChangesToFiles(const std::vector<VLGitStatusItem> &files, const QString &confirmationAlertMessage);

    // "N Change" or "N Changes", the number written as the locale writes numbers.
    static QString changedFilesText(qsizetype count);
    // The extension the ignore-extension item names for a file name: the part after the last ".",
    // none for a name that starts with its only "." (".bashrc") or has no "." at all.
    static QString ignorableExtensionOfFileName(const QString &fileName);
    // The ignore-file pattern that matches every file with the extension; a null string for an
    // extension that no pattern can name.
    static QString ignorePatternForExtension(const QString &extension);
    // "…" appended to (or removed from) an item's title.
    static QString titleWithEllipsis(const QString &title, bool showsEllipsis);

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    static constexpr int ignoreExtensionItemTag = 99;

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;

private:
    void presentError(const Error &error);
    void showActionModel(const std::shared_ptr<rx::ViewModel> &actionModel);
    void runIgnore(const std::function<rx::Signal<rx::Unit>(const VLExclusiveGitConnectionPtr &)> &work);
    QAction *addContextItem(const QString &title, const QString &action, const std::function<void()> &handler);

    const std::shared_ptr<VLChangesViewModel> changes;
    std::shared_ptr<VLChangedFileListViewController> fileList;
    std::shared_ptr<VLCommitMessageViewController> composer;
    VLVantrelUserCachePtr userCache;
    std::shared_ptr<VLViewController> actionController;
    ActionControllerFactory actionControllerFactory;

    VLBackgroundView *header = nullptr;
    QLabel *countLabel = nullptr;
    QCheckBox *selectAll = nullptr;
    QSplitter *splitter = nullptr;
    VLContainerView *fileListContainer = nullptr;
    VLContainerView *actionContainer = nullptr;
    QMenu *menu = nullptr;
    QPointer<QMessageBox> alert;
    rx::Disposable ignoreCheck;
    rx::CompoundDisposable subscriptions;
};
