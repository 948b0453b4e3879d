#pragma once

#include "VLBranchListItem.h"

#include "APIRepository.h"
#include "GitEngine/VLGitBranch.h"
#include "Reactive/Reactive.h"

#include <QCollatorSortKey>
#include <QDateTime>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

class VLBranchViewModel;
using VLBranchViewModelPtr = std::shared_ptr<VLBranchViewModel>;

// One branch row of the branch chooser: the name shown, the compact date of the branch's newest
// commit and whether it is the checked-out branch.
//
// The name is the branch's short name, except for a remote branch of the fork parent's remote,
// which is shown as "owner/short name" once the fork parent is known. The date and the checked-out
// flag are followed only while the row is active (its cell is in a table); when it goes inactive
// they keep their last values. Rows are made on a background thread; their properties are set on
// the main thread.
class VLBranchViewModel : public VLBranchListItem, public std::enable_shared_from_this<VLBranchViewModel> {
    struct Private {};

public:
    // Every signal must be given. The tracking branch and the fork parent decide the name; a local
    // branch is always shown by its short name, so for one neither signal is subscribed.
    static VLBranchViewModelPtr create(const VLGitBranch &model, const rx::Signal<QDateTime> &targetCommitDateSignal,
                                       const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal,
                                       const rx::Signal<std::optional<VLGitBranch>> &trackingBranchSignal,
                                       const rx::Signal<APIRepositoryPtr> &forkParentSignal);
    VLBranchViewModel(Private, const VLGitBranch &model, const rx::Signal<QDateTime> &targetCommitDateSignal,
                      const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal);
    ~VLBranchViewModel() override;

    const VLGitBranch &model() const { return branch; }
    QString name() const { return nameProperty.get(); }
    const rx::ReadOnlyProperty<QString> &nameValues() const { return nameProperty; }
    // Null until the date was first read.
    const rx::ReadOnlyProperty<QString> &dateString() const { return dateStringProperty; }
    const rx::ReadOnlyProperty<bool> &currentBranch() const { return currentBranchProperty; }
    bool isCurrentBranch() const { return currentBranchProperty.get(); }
    const rx::Signal<QDateTime> &targetCommitDateSignal() const { return targetCommitDates; }
    const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal() const { return currentBranches; }

    // Equal when the branches are.
    bool isEqualToBranchViewModel(const VLBranchViewModel &other) const { return branch == other.branch; }
    bool isEqual(const VLBranchListItem &other) const override;

    // What the filter compares: the name case-folded without accents, and the name's place in the
    // locale's order (numbers by value). Worked out once per name; any thread.
    struct SearchKey {
        QString name;
        QString folded;
        QCollatorSortKey sortKey;
    };
    std::shared_ptr<const SearchKey> searchKey() const;

    // The text as the filter compares it: decomposed, combining marks dropped, case-folded.
    static QString foldedForMatching(const QString &text);
    // The name a row shows for the branch, given its tracking branch and the fork parent.
    static QString nameForBranch(const VLGitBranch &branch, const std::optional<VLGitBranch> &trackingBranch,
                                 const APIRepositoryPtr &forkParent);

private:
    void bindName(const rx::Signal<std::optional<VLGitBranch>> &trackingBranchSignal, const rx::Signal<APIRepositoryPtr> &forkParentSignal);
    // Follows the date and the checked-out branch while active.
    void activeDidChange(bool active);

    const VLGitBranch branch;
    const rx::Signal<QDateTime> targetCommitDates;
    const rx::Signal<std::optional<VLGitBranch>> currentBranches;
    rx::Property<QString> nameProperty;
    rx::Property<QString> dateStringProperty;
    rx::Property<bool> currentBranchProperty{false};
    rx::SerialDisposable dateStringDisposable;
    rx::SerialDisposable currentBranchDisposable;
    rx::CompoundDisposable lifetime;
    mutable std::mutex searchKeyMutex;
    mutable std::shared_ptr<const SearchKey> cachedSearchKey;
};
