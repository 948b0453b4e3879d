#pragma once

#include "VLBranchListItem.h"

#include "APIRepository.h"
#include "GitEngine/VLGitBranch.h"
#include "Reactive/Reactive.h"

#include <QCollatorSortKey>
#include <QDateTime>
#include <QString>

#include <functional>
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
//
// A list makes thousands of rows and shows a dozen, so a row starts out as little more than its
// branch: its observable properties, and its following of the active flag, are made on the main
// thread when someone first asks for one of them (a cell, a test), and they start from the current
// state (an active row follows at once). Nobody can tell the difference, as nobody sees a value
// without asking. The date signal is made only when the row first follows it.
class VLBranchViewModel : public VLBranchListItem, public std::enable_shared_from_this<VLBranchViewModel> {
    struct Private {};

public:
    // Where the rows of one list take their date, checked-out branch, tracking branch and fork
    // parent from: shared by every row of the list, so that making a row makes no signal.
    struct Sources {
        std::function<rx::Signal<QDateTime>(const VLGitBranch &)> targetCommitDate;
        rx::Signal<std::optional<VLGitBranch>> currentBranch;
        std::function<rx::Signal<std::optional<VLGitBranch>>(const VLGitBranch &)> trackingBranch;
        rx::Signal<APIRepositoryPtr> forkParent;
    };

    // Every signal must be given. The tracking branch and the fork parent decide the name; a local
    // branch is always shown by its short name, so for one neither signal is subscribed.
    static VLBranchViewModelPtr create(const VLGitBranch &model, const rx::Signal<QDateTime> &targetCommitDateSignal,
                                       const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal,
                                       const rx::Signal<std::optional<VLGitBranch>> &trackingBranchSignal,
                                       const rx::Signal<APIRepositoryPtr> &forkParentSignal);
    // The same with the signals of a list's shared sources (all must be set).
    static VLBranchViewModelPtr create(const VLGitBranch &model, const std::shared_ptr<const Sources> &sources);
    VLBranchViewModel(Private, const VLGitBranch &model, const std::shared_ptr<const Sources> &sources);
    ~VLBranchViewModel() override;

    const VLGitBranch &model() const { return branch; }
    // Any thread.
    QString name() const;
    // The observable properties: main thread.
    const rx::ReadOnlyProperty<QString> &nameValues() const;
    // Null until the date was first read.
    const rx::ReadOnlyProperty<QString> &dateString() const;
    const rx::ReadOnlyProperty<bool> &currentBranch() const;
    bool isCurrentBranch() const { return currentBranch().get(); }
    rx::Signal<QDateTime> targetCommitDateSignal() const { return sources->targetCommitDate(branch); }
    const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal() const { return sources->currentBranch; }

    // Equal when the branches are.
    bool isEqualToBranchViewModel(const VLBranchViewModel &other) const { return branch == other.branch; }
    bool isEqual(const VLBranchListItem &other) const override;

    // What the filter compares: the name case-folded without accents, and the name's place in the
    // locale's order (numbers by value). Worked out once per name; any thread.
    class SearchKey {
    public:
        explicit SearchKey(const QString &name);
        const QString name;
        const QString folded;
        // The dearest part (the collator's key), so made only when a ranking first needs it.
        const QCollatorSortKey &sortKey() const;

    private:
        mutable std::once_flag sortKeyOnce;
        mutable std::optional<QCollatorSortKey> madeSortKey;
    };
    std::shared_ptr<const SearchKey> searchKey() const;

    // The text as the filter compares it: decomposed, combining marks dropped, case-folded.
    static QString foldedForMatching(const QString &text);
    // Whether a branch list offers the branch: a remote's HEAD (every clone has one) is no branch
    // of its own, only a pointer to the remote's default branch, which is listed anyway.
    static bool isListedBranch(const VLGitBranch &branch);
    // The name a row shows for the branch, given its tracking branch and the fork parent.
    static QString nameForBranch(const VLGitBranch &branch, const std::optional<VLGitBranch> &trackingBranch,
                                 const APIRepositoryPtr &forkParent);

private:
    // The part of a row that only a shown row needs.
    struct Shown {
        explicit Shown(const QString &name) : name(name) {}
        rx::Property<QString> name;
        rx::Property<QString> dateString;
        rx::Property<bool> currentBranch{false};
        rx::SerialDisposable dateStringDisposable;
        rx::SerialDisposable currentBranchDisposable;
        rx::Disposable activation;
    };
    Shown &shown() const;
    void bindName();
    void setName(const QString &name);
    // Follows the date and the checked-out branch while active.
    void activeDidChange(Shown &state, bool active) const;

    const VLGitBranch branch;
    const std::shared_ptr<const Sources> sources;
    rx::Disposable nameBinding;
    mutable std::mutex stateMutex;  // guards the three below
    QString currentName;
    mutable std::unique_ptr<Shown> shownState;
    mutable std::shared_ptr<const SearchKey> cachedSearchKey;
};
