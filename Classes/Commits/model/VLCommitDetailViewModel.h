#pragma once

#include "Commits/VLAttributedText.h"
#include "Commits/VLCommitViewModel.h"
#include "GitEngine/VLRepository.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"
#include "Views/VLListItemViewModel.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QClipboard;

extern const QString VLCommitDetailViewModelErrorDomain;  // "VLCommitDetailViewModelErrorDomain"
enum VLCommitDetailViewModelErrorCode {
    // The address could not be opened in the web browser (or there is none).
    VLCommitDetailViewModelErrorCouldNotOpenURL = 1,
    // The commit is not in the history of HEAD, so there is nothing of it to take back.
    VLCommitDetailViewModelErrorNotInCurrentBranch = 2,
};

// A command that writes a text to the pasteboard it is executed with and sends that text.
using VLPasteboardCommand = rx::Command<QClipboard *, QString>;

class VLCommitDetailViewModel;
using VLCommitDetailViewModelPtr = std::shared_ptr<VLCommitDetailViewModel>;

// The header row of a selected commit in the history list: the commit's message with linked issue
// references, user mentions and emoji, its date in the author's own zone as a tool tip, the web pages
// of the commit and of its author, and the commands that open them, copy the SHA and revert the
// commit.
//
// - Opening a page needs a hosted repository and a commit that is on the remote; the author's page
//   also needs the author's service login. The commit's address is made when it is opened, from the
//   hosted repository of that moment, so an enabled command always has an address to open.
// - Reverting is offered (canRevert) only for a commit in the history of HEAD; the revert itself
//   checks that again inside its exclusive operation and refuses with error 2 otherwise.
//
// Main thread.
class VLCommitDetailViewModel : public rx::ViewModel,
                                public VLListItemViewModel,
                                public std::enable_shared_from_this<VLCommitDetailViewModel> {
    struct Private {};

public:
    // Opens an address in the web browser; false when it could not.
    using URLOpener = std::function<bool(const QUrl &)>;
    // The desktop's web browser.
    static URLOpener defaultURLOpener();

    static VLCommitDetailViewModelPtr create(const VLCommitViewModelPtr &commitViewModel,
                                             const VLRepositoryPtr &repository,
                                             const VLPasteboardCommand &writeSHAToPasteboardCommand,
                                             const URLOpener &openURLInBrowser = defaultURLOpener());
    VLCommitDetailViewModel(Private, const VLCommitViewModelPtr &commitViewModel, const VLRepositoryPtr &repository,
                            const VLPasteboardCommand &writeSHAToPasteboardCommand, const URLOpener &openURLInBrowser);

    const VLCommitViewModelPtr &commitViewModel() const { return rowModel; }
    const VLComparisonGraphCommitPtr &commit() const { return rowModel->commit(); }
    const VLRepositoryPtr &repository() const { return owningRepository; }
    const QString &fullSHA() const { return commit()->sha(); }
    // The message summary and details through the text filter (links only with a hosted repository).
    const VLAttributedText &commitSummaryAttributedString() const { return summaryText; }
    const VLAttributedText &commitMessageAttributedString() const { return messageText; }
    // The author date, long date and time, in the author's own zone.
    const QString &commitDateTooltip() const { return dateTooltip; }

    // "<hosted repository's page>/commit/<sha>", from the hosted repository as it is now; nothing
    // without one.
    std::optional<QUrl> commitURL() const;
    // "<server's web address>/<login>" once the author's login is known.
    const rx::ReadOnlyProperty<std::optional<QUrl>> &authorURL() const { return authorURLProperty; }

    const rx::Command<rx::Unit, rx::Unit> &viewOnServer() const { return viewCommand; }
    const rx::Command<rx::Unit, rx::Unit> &viewAuthorOnServer() const { return viewAuthorCommand; }
    const VLPasteboardCommand &writeSHAToPasteboardCommand() const { return writeSHACommand; }

    // Opens the address in the web browser when subscribed; fails with error 1 when there is no
    // address, it is no web address (http or https), or the browser could not be asked.
    rx::Signal<rx::Unit> openURL(const std::optional<QUrl> &URL) const;

    // Whether the commit is in the history of HEAD: NO until known; found when first asked for, in a
    // concurrent operation, and again after every change of HEAD.
    const rx::ReadOnlyProperty<bool> &canRevert() const;
    // Reverts the commit ("git revert", "-m 1" for a merge) when subscribed, in one exclusive
    // operation that first checks that the commit is in the history of HEAD (error 2 otherwise).
    // Sends git's output.
    rx::Signal<QByteArray> revertCommit() const;

    std::optional<QString> cellViewIdentifier() const override { return QStringLiteral("VLCommitDetailViewModel"); }

private:
    void bindCommands();

    const VLCommitViewModelPtr rowModel;
    const VLRepositoryPtr owningRepository;
    const VLPasteboardCommand writeSHACommand;
    const URLOpener openInBrowser;
    const VLAttributedText summaryText;
    const VLAttributedText messageText;
    const QString dateTooltip;

    rx::Property<std::optional<QUrl>> authorURLProperty;
    rx::Property<bool> canRevertProperty{false};
    mutable std::once_flag canRevertRequested;
    // Made after construction (they refer to the model weakly).
    rx::Command<rx::Unit, rx::Unit> viewCommand{[](const rx::Unit &) { return rx::Signal<rx::Unit>::empty(); }};
    rx::Command<rx::Unit, rx::Unit> viewAuthorCommand{[](const rx::Unit &) { return rx::Signal<rx::Unit>::empty(); }};
};
