#pragma once

#include "Commits/VLCommitDetailViewModel.h"
#include "Views/VLTableCellView.h"

#include <QPointer>

#include <functional>

class QLabel;
class QMenu;
class QTextBrowser;
class VLIntrinsicallySizedTextView;
class VLRoundedImageView;
class VLTintedPopUpButton;
class VLAvatarViewModel;
class VLViewController;

// The header row of a selected commit in the history's detail list: the message with its links,
// mentions and emoji, the author's avatar and name, the short SHA and the relative date (links to
// the author's and the commit's pages), and an action menu (Copy SHA, view the commit on the hosting
// service, revert). Everything follows the cell's object value, a VLCommitDetailViewModel, so a
// reused cell shows whatever model it gets.
//
// - The SHA and the date are links, and the SHA and clock icons open the commit's page, only while
//   the commit can be viewed on the server.
// - Revert is offered only for a commit in the history of HEAD, and asks for confirmation first;
//   "Reverting…" shows when it takes longer than half a second, and its error is presented.
//
// Main thread only.
class VLCommitDetailCellView : public VLTableCellView {
    Q_OBJECT
public:
    // Asks whether to revert the commit; calls proceed when the user confirms.
    using RevertConfirmation =
        std::function<void(QWidget *cell, const VLCommitDetailViewModelPtr &model, std::function<void()> proceed)>;
    // Opens an address the user clicked in the texts.
    using LinkOpener = std::function<void(const QUrl &)>;

    // The scheduler is where the notification's half second is waited (tests pass a virtual clock).
    explicit VLCommitDetailCellView(QWidget *parent = nullptr,
                                    const rx::SchedulerPtr &scheduler = rx::Scheduler::mainThread());
    ~VLCommitDetailCellView() override;

    VLCommitDetailViewModelPtr detailViewModel() const;

    QTextBrowser *commitSummaryView() const { return summaryView; }
    VLRoundedImageView *avatarImageView() const { return avatarView; }
    VLIntrinsicallySizedTextView *authorField() const { return authorText; }
    QLabel *SHAIconView() const { return shaIcon; }
    VLIntrinsicallySizedTextView *SHAField() const { return shaText; }
    QLabel *relativeTimeIconView() const { return timeIcon; }
    VLIntrinsicallySizedTextView *relativeTimeField() const { return timeText; }
    VLTintedPopUpButton *actionButton() const { return action; }
    QMenu *actionMenu() const { return menu; }

    void setRevertConfirmation(RevertConfirmation confirmation) { confirmRevert = std::move(confirmation); }
    static RevertConfirmation defaultRevertConfirmation();
    void setLinkOpener(LinkOpener opener) { openLink = std::move(opener); }

    // The menu's actions.
    void copySHA();
    void viewOnServer();
    void viewAuthorOnServer();
    void revertCommit();
    // Enables the menu's items for the model's present state.
    void validateMenuItems();

    // Runs the signal, shows the message as an activity notification when it is still running half
    // a second later, hides it at the end and presents an error. Started at once.
    rx::Signal<rx::Unit> wrapNotificationsAroundSignal(const rx::Signal<QByteArray> &signal, const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bindModel(const VLCommitDetailViewModelPtr &model);
    VLViewController *enclosingViewController() const;

    rx::SchedulerPtr notificationScheduler;
    QTextBrowser *summaryView = nullptr;
    VLRoundedImageView *avatarView = nullptr;
    VLIntrinsicallySizedTextView *authorText = nullptr;
    QLabel *shaIcon = nullptr;
    VLIntrinsicallySizedTextView *shaText = nullptr;
    QLabel *timeIcon = nullptr;
    VLIntrinsicallySizedTextView *timeText = nullptr;
    VLTintedPopUpButton *action = nullptr;
    QMenu *menu = nullptr;
    QAction *copySHAItem = nullptr;
    QAction *viewOnServerItem = nullptr;
    QAction *viewAuthorItem = nullptr;
    QAction *revertItem = nullptr;
    RevertConfirmation confirmRevert;
    LinkOpener openLink;
    std::shared_ptr<VLAvatarViewModel> avatarModel;
    rx::SerialDisposable modelBindings;
    rx::CompoundDisposable lifetime;
};
