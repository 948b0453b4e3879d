#pragma once

#include "Accounts/VLVantrelUserCache.h"
#include "Changes/VLAutocompleteDataSource.h"
#include "Changes/VLAutocompleteTextField.h"
#include "Changes/VLAutocompleteTextView.h"
#include "Changes/VLChangesViewModel.h"
#include "Views/VLViewController.h"

#include <QPointer>

class QLineEdit;
class QMenu;
class QPushButton;
class QVariantAnimation;
class VLMostRecentCommitViewController;
class VLRoundedImageView;
class VLCommitTextPreferencesViewModel;
class VLSpellCheckHighlighter;

// The commit composer at the bottom of the changes pane: the committer's avatar, the one-line
// summary, the description and the commit button, whose title names the branch (and the sync when
// commit-and-sync is on). The texts live in the changes model's commit message model; the button
// runs its commit command. Return in the summary moves on to the description and inserts nothing;
// Tab and Shift-Tab in the description move the focus instead of inserting a tab; Return there
// starts a new line. Below the fields a slot slides open with the most recent unsynced commit and its
// undo button while there is one, and closes when there is none. It serves "defaultAction" (commit)
// for the window's menu, enabled whatever the command's state. Both fields underline misspelt words
// while their spelling preference is on; each field's context menu turns checking on and off, and
// the field's choice is stored when it stops being edited, when the focus leaves the window and
// when the program quits. Both fields complete @users (of the given user cache), :emoji: and, when
// the repository has a hosted counterpart at load, #issues; while a completion list is open, Return
// and Tab choose from it. Main thread only.
class VLCommitMessageViewController : public VLViewController {
    Q_OBJECT
public:
    // userCache: where @user completion finds users; none: @user completes nothing.
    explicit VLCommitMessageViewController(std::shared_ptr<VLChangesViewModel> viewModel, QObject *parent = nullptr,
                                           VLVantrelUserCachePtr userCache = nullptr);
    ~VLCommitMessageViewController() override;

    const std::shared_ptr<VLChangesViewModel> &changesViewModel() const { return changes; }
    VLAutocompleteTextField *commitSummaryField();
    VLAutocompleteTextView *commitDescriptionField();
    // The completion providers of both fields, in the order they were registered.
    const std::vector<VLAutocompleteDataSourcePtr> &autocompleteDataSources() const { return dataSources; }
    QPushButton *commitButton();
    VLMostRecentCommitViewController *mostRecentCommitViewController() const { return recentCommit.get(); }
    // Whether the most-recent-commit view is in its slot.
    bool isRecentCommitSlotShown() const;
    // The slot's height is animated; tests and pictures may turn that off.
    void setAnimatesSlot(bool animates) { animatesSlot = animates; }

    // Moves the keyboard focus to the summary; false without a window.
    bool becomeFirstResponder();
    // Commits, as the window's default action does (nothing while a commit runs).
    void defaultAction();
    // Shows or hides the most-recent-commit slot for the commit (none hides it).
    void receiveMostRecentCommit(const VLComparisonGraphCommitPtr &commit);

    // The commit button's title for a title of the changes model ("Commit" for none).
    static QString commitButtonTitle(const QString &title);

    VLSpellCheckHighlighter *summarySpelling() const { return summaryHighlighter; }
    VLSpellCheckHighlighter *descriptionSpelling() const { return descriptionHighlighter; }
    // The field's context menu: the field's own items and the spelling switch. The caller owns it.
    QMenu *makeContextMenu(QWidget *field);
    // Starts the field's spell checking with the stored preference (of the changes model's commit
    // message) and follows the preference's changes; stores the field's choice when the focus
    // leaves the field, when the focus moves to another window or none, and when the program
    // quits. Ends when disposed or when the highlighter goes away.
    rx::Disposable bindTextViewPreferences(QWidget *field, VLSpellCheckHighlighter *highlighter,
                                           const VLCommitTextPreferencesViewModel &preferences);

protected:
    QWidget *makeView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setSlotHeight(int height);

    const std::shared_ptr<VLChangesViewModel> changes;
    std::unique_ptr<VLMostRecentCommitViewController> recentCommit;
    void setUpCompletion();

    VLVantrelUserCachePtr userCache;
    std::vector<VLAutocompleteDataSourcePtr> dataSources;
    VLAutocompleteTextField *summary = nullptr;
    VLAutocompleteTextView *description = nullptr;
    QPushButton *button = nullptr;
    VLRoundedImageView *avatar = nullptr;
    QWidget *recentCommitContentView = nullptr;
    QPointer<QVariantAnimation> slotAnimation;
    VLSpellCheckHighlighter *summaryHighlighter = nullptr;
    VLSpellCheckHighlighter *descriptionHighlighter = nullptr;
    std::shared_ptr<rx::ViewModel> avatarModel;
    bool animatesSlot = true;
};
