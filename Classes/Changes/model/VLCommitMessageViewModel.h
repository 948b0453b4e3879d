#pragma once

#include "Changes/VLCommitTextPreferencesViewModel.h"
#include "APIRepository.h"
#include "APIUser.h"
#include "GitEngine/VLRepository.h"
#include "Reactive/Property.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

// A commit of the current branch's lane, as the history's graph makes them; the changes pane only
// passes them on to its views.
class VLComparisonGraphCommit;
using VLComparisonGraphCommitPtr = std::shared_ptr<const VLComparisonGraphCommit>;
using VLComparisonGraphCommits = std::vector<VLComparisonGraphCommitPtr>;
using VLSharedComparisonGraphCommits = std::shared_ptr<const VLComparisonGraphCommits>;

// The text of the commit being composed in the changes pane: a one-line summary and a free-form
// description, and what the composer shows around them (whether the summary is longer than the
// ideal 50 characters, the signed-in user's avatar, the spelling and grammar switches of both
// fields, the current branch, the hosted repository and the newest unsynced commit).
//
// The committed message is the summary, a blank line and the description wrapped at 72 columns.
// While both fields are empty, a message git prepared for the next commit (after a merge or a
// revert stopped for the user) fills them whenever HEAD moves; text the user typed is never
// replaced. Main thread only.
class VLCommitMessageViewModel : public rx::ViewModel {
public:
    // The ideal length of a summary, and the width the description is wrapped to (UTF-16 units).
    static constexpr qsizetype idealSummaryLength = 50;
    static constexpr qsizetype descriptionWrapWidth = 72;

    // inactiveThrottleScheduler: where HEAD moves are held while the model is inactive (the main
    // thread unless given).
    VLCommitMessageViewModel(const VLRepositoryPtr &repository, const rx::Signal<QString> &currentBranchNameSignal,
                             const rx::Signal<APIUserPtr> &userSignal,
                             const rx::Signal<VLSharedComparisonGraphCommits> &localCommitsSignal,
                             const rx::SchedulerPtr &inactiveThrottleScheduler = rx::Scheduler::mainThread());
    ~VLCommitMessageViewModel() override;

    const VLRepositoryPtr &repository() const { return owner; }

    // The summary and the description as typed; both start empty.
    const rx::Property<QString> &commitSummary() const { return summary; }
    const rx::Property<QString> &commitDescription() const { return description; }
    // Whether the summary is longer than 50 UTF-16 units; repeated values are not sent.
    const rx::ReadOnlyProperty<bool> &commitSummaryExceedsIdealLength() const { return *exceedsIdealLength; }
    const rx::Property<QString> &currentBranchName() const { return branchName; }
    // The hosted counterpart of the repository; none for a purely local repository.
    const rx::Property<APIRepositoryPtr> &vantrelRepository() const { return hostedRepository; }
    // The signed-in user's avatar address (empty without a user or an avatar); the composer makes
    // its avatar view model from it.
    const rx::Property<QUrl> &avatarURL() const { return avatar; }
    // The first of the latest local commits; none when there is none.
    const rx::Property<VLComparisonGraphCommitPtr> &mostRecentUnsyncedCommit() const { return mostRecentCommit; }
    const VLCommitTextPreferencesViewModel &commitSummaryPreferences() const { return *summaryPreferences; }
    const VLCommitTextPreferencesViewModel &commitDescriptionPreferences() const { return *descriptionPreferences; }

    // The message to commit, made from the fields as they are now.
    QString formattedCommitMessage() const;
    // Fills the fields with the texts (a null text as the empty one), only while both are empty.
    void nicelySetCommitSummary(const QString &summary, const QString &description);

    // The message made of a summary and a description: the summary as it is; "\n\n" when both are
    // there; the description's lines (ended by LF, CR, CRLF, U+0085, U+2028 or U+2029; a line end
    // at the very end adds no line), each wrapped at 72 units, joined by "\n".
    static QString formattedCommitMessage(const QString &summary, const QString &description);
    // One line cut into pieces of at most 72 units, each ending after the last whitespace among
    // its units when there is one; the whitespace stays at the end of its piece.
    static QStringList wrappedLine(const QString &line);
    // The summary and the description of a message git prepared: the first line, and the other
    // lines joined by "\n" and trimmed (none for a message of one line).
    static std::pair<QString, QString> summaryAndDescriptionOfPreparedMessage(const QString &message);
    // The text without git's comment lines (those starting with "#", as git writes them into a
    // message it prepares), trimmed.
    static QString withoutCommentLines(const QString &text);

private:
    const VLRepositoryPtr owner;
    rx::Property<QString> summary{QString(QLatin1String(""))};
    rx::Property<QString> description{QString(QLatin1String(""))};
    std::unique_ptr<rx::ReadOnlyProperty<bool>> exceedsIdealLength;
    rx::Property<QString> branchName;
    rx::Property<APIRepositoryPtr> hostedRepository;
    rx::Property<QUrl> avatar;
    rx::Property<VLComparisonGraphCommitPtr> mostRecentCommit;
    const std::unique_ptr<VLCommitTextPreferencesViewModel> summaryPreferences;
    const std::unique_ptr<VLCommitTextPreferencesViewModel> descriptionPreferences;
    rx::CompoundDisposable subscriptions;
};

using VLCommitMessageViewModelPtr = std::shared_ptr<VLCommitMessageViewModel>;
