#pragma once

#include "Accounts/VLVantrelUserCache.h"
#include "Commits/VLAttributedText.h"
#include "Commits/VLChangedFileViewModel.h"
#include "Commits/VLComparisonGraphCommit.h"
#include "GitEngine/VLRepository.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"
#include "Views/VLTreeNodeViewModel.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

class VLCommitViewModel;
using VLCommitViewModelPtr = std::shared_ptr<VLCommitViewModel>;

// One commit row of the history list: the commit's summary (plain, and with emoji images), its
// short SHA, the author's name and service login, the avatar address, a relative date ("3 hours
// ago") that is kept current while the row is active, the attribution line made of date and name,
// whether the commit is on the remote yet, and the files the commit changed (the row's children when
// it is expanded).
//
// - The author's service user is looked up once, in the user cache, when the row is made.
// - The file list is read when it is first asked for (fileViewModels, fileViewModelsSignal,
//   children or isLeaf), in one concurrent repository operation, and shared by every later asker; a
//   row that is never expanded or asked costs no git work.
// - The relative date is computed on its own low-priority scheduler: at once when the row becomes
//   active (unless the last date is less than a minute old) and every 60 s while it stays active.
//
// May be made on any thread; every property changes on the main thread.
class VLCommitViewModel : public rx::ViewModel,
                          public VLTreeNodeViewModel,
                          public std::enable_shared_from_this<VLCommitViewModel> {
    struct Private {};

public:
    using FileViewModels = QList<VLChangedFileViewModelPtr>;

    // isLocalSignal sends YES while the commit is not on the remote. Without a user cache no author
    // is looked up. The date scheduler is where the relative date is computed (tests pass a virtual
    // clock).
    static VLCommitViewModelPtr create(const VLComparisonGraphCommitPtr &commit, const VLRepositoryPtr &repository,
                                       const rx::Signal<bool> &isLocalSignal,
                                       const std::shared_ptr<VLVantrelUserCache> &userCache,
                                       const rx::SchedulerPtr &dateScheduler = defaultDateScheduler());
    VLCommitViewModel(Private, const VLComparisonGraphCommitPtr &commit, const VLRepositoryPtr &repository,
                      const rx::SchedulerPtr &dateScheduler);
    ~VLCommitViewModel() override;

    const VLComparisonGraphCommitPtr &commit() const { return shownCommit; }
    const VLRepositoryPtr &repository() const { return owningRepository; }
    // The commit's message summary, and the same with emoji images (never links).
    const QString &commitSummary() const { return summary; }
    const VLAttributedText &attributedCommitSummary() const { return attributedSummary; }
    QString shortSHA() const { return shownCommit->shortSHA(); }

    // "<relative date> by <author>"; absent until the relative date is first known.
    const rx::ReadOnlyProperty<std::optional<QString>> &attribution() const { return attributionProperty; }
    // The author's service login once known, else the git author's name.
    const rx::ReadOnlyProperty<QString> &authorDisplayName() const { return displayNameProperty; }
    // The author's service login; absent until found, and for an author without an account.
    const rx::Property<std::optional<QString>> &authorUsername() const { return usernameProperty; }
    const rx::ReadOnlyProperty<std::optional<QString>> &commitDateComparisonString() const { return dateTextProperty; }
    // The service user's avatar, else the avatar of the author's e-mail address (empty without one).
    const rx::Property<QUrl> &avatarURL() const { return avatarProperty; }
    // Whether the row is expanded; kept by the list. Starts NO.
    const rx::Property<bool> &disclosed() const { return disclosedProperty; }
    bool isDisclosed() const { return disclosedProperty.get(); }
    // Whether the commit is on the remote; YES until the local signal says otherwise.
    const rx::ReadOnlyProperty<bool> &synced() const { return syncedProperty; }
    bool isSynced() const { return syncedProperty.get(); }
    // The number of file deltas of the commit's diff; 0 until known.
    const rx::Property<unsigned int> &countOfDiffs() const { return diffCountProperty; }

    // The changed-file rows: empty until loaded, and when loading failed. Asking starts the loading.
    const rx::Property<FileViewModels> &fileViewModels() const;
    // One array of rows, then completion (or the loading's error), replayed to every subscriber.
    rx::Signal<FileViewModels> fileViewModelsSignal() const;

    // The file rows (starting the loading).
    QList<VLTreeNodeViewModelPtr> children() const override;
    // Fewer than two file rows: a commit of one file shows that file in its own row.
    bool isLeaf() const override;

    // Rows of the same commit are equal.
    bool isEqual(const VLCommitViewModel &other) const;
    size_t hashValue() const { return shownCommit->hashValue(); }
    // "<VLCommitViewModel: 0x…> <sha> <summary>".
    QString description() const;

    // "Just now", "1 minute ago", "5 hours ago", "2 years ago": the difference from the commit
    // date to now in whole units of the Gregorian calendar in UTC, the largest unit that is not
    // zero; a commit date in the future is "Just now".
    static QString relativeDateString(const QDateTime &commitDate, const QDateTime &now);
    // The shared low-priority background scheduler of the relative dates.
    static rx::SchedulerPtr defaultDateScheduler();

private:
    void bindAuthor(const std::shared_ptr<VLVantrelUserCache> &userCache);
    void bindRelativeDate();
    void makeFileViewModelsSignal();
    void startLoadingFiles() const;

    const VLComparisonGraphCommitPtr shownCommit;
    const VLRepositoryPtr owningRepository;
    const rx::SchedulerPtr dateScheduler;
    const QString summary;
    const VLAttributedText attributedSummary;

    rx::Property<std::optional<QString>> attributionProperty;
    rx::Property<QString> displayNameProperty;
    rx::Property<std::optional<QString>> usernameProperty;
    rx::Property<std::optional<QString>> dateTextProperty;
    rx::Property<QUrl> avatarProperty;
    rx::Property<bool> disclosedProperty{false};
    rx::Property<bool> syncedProperty{true};
    rx::Property<unsigned int> diffCountProperty{0};
    rx::Property<FileViewModels> filesProperty;

    rx::Signal<FileViewModels> filesSignal;
    mutable std::once_flag filesRequested;
    rx::CompoundDisposable bindings;
};
