#pragma once

#include "VLBranchListItem.h"
#include "VLBranchViewModel.h"

#include "GitEngine/VLGitBranch.h"
#include "GitEngine/VLGitLFSProgress.h"
#include "GitEngine/VLRepository.h"
#include "Reactive/Reactive.h"
#include "ViewModel.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class VLUsageTracker;

// The section keys of the branch list (each equal to its name).
extern const QString VLBranchesViewModelDefaultBranch;
extern const QString VLBranchesViewModelRecentBranches;
extern const QString VLBranchesViewModelOtherBranches;
// The section of the single placeholder row, present only when no branch row is.
extern const QString VLBranchesViewModelNonBranches;
// The error domain of a checkout that could not even start (no branch in the row).
extern const QString VLBranchesListViewModelErrorDomain;  // "VLBranchesListViewModel"

// What the chooser shows: the row to select (-1 for none; a flat row index, see
// branchesAndSectionsWithDictionary) and the sections.
struct VLBranchesFilteredRows {
    qint64 filteredRow = -1;
    VLBranchSections sections;
    bool operator==(const VLBranchesFilteredRows &other) const
    {
        return filteredRow == other.filteredRow && vl_branchSectionsEqual(sections, other.sections);
    }
};

class VLBranchesListViewModel;
using VLBranchesListViewModelPtr = std::shared_ptr<VLBranchesListViewModel>;

// The one model behind every branch chooser of an open repository. It groups the repository's
// branches into three sections (the default branch, recently checked-out branches, all others),
// filters and ranks them as the user types, names the row the chooser should select, shows a single
// placeholder row while loading or when nothing is listed, and checks a chosen branch out.
//
// The branch list arrives ordered (the checked-out branch first, then by name) and every section
// keeps that order. While the model is inactive (no chooser shows it) it takes in no branch list,
// does not follow the checked-out branch and looks up no dates; what it published stays. Rows are
// built, the default branch found and the filter applied on a background scheduler (the rows'
// collator keys, needed only once the user types, on a second one); every published
// property is set on the main thread: viewModelsBySection first, then filteredRow, which is set for
// every new result even when its value is the same (a chooser reloads when it is set).
//
// Flat rows: the sections laid out default, recent, other, each present section as a header row
// followed by its rows; the first branch of the first section has index 1.
//
// Main thread only. Make it with create(); its pipelines hold it weakly and end when it goes.
class VLBranchesListViewModel : public rx::ViewModel, public std::enable_shared_from_this<VLBranchesListViewModel> {
    struct Private {};

public:
    // The repository and both signals must be given; the usage tracker may be null.
    static VLBranchesListViewModelPtr create(const VLRepositoryPtr &repository,
                                             const rx::Signal<std::vector<VLGitBranch>> &branchesSignal,
                                             const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal,
                                             const std::shared_ptr<VLUsageTracker> &usageTracker);
    VLBranchesListViewModel(Private, const VLRepositoryPtr &repository,
                            const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal,
                            const std::shared_ptr<VLUsageTracker> &usageTracker);
    ~VLBranchesListViewModel() override;

    // What the chooser shows now.
    const rx::ReadOnlyProperty<VLBranchSections> &viewModelsBySection() const { return viewModelsBySectionProperty; }
    const rx::ReadOnlyProperty<qint64> &filteredRow() const { return filteredRowProperty; }
    // The text typed into the filter field; empty for no filter.
    const rx::Property<QString> &filterText() const { return filterTextProperty; }
    void setFilterText(const QString &text) const { filterTextProperty.set(text); }
    // YES at first; NO leaves the checked-out branch out of every section.
    const rx::Property<bool> &includeCurrentBranch() const { return includeCurrentBranchProperty; }
    void setIncludeCurrentBranch(bool include) const { includeCurrentBranchProperty.set(include); }

    // The checked-out branch as given at creation.
    const rx::Signal<std::optional<VLGitBranch>> &currentBranchSignal() const { return currentBranches; }
    // Every result before it reaches the main thread.
    const rx::Signal<VLBranchesFilteredRows> &filteredRowAndViewModelsSignal() const
    {
        return filteredRowAndViewModels;
    }
    // The repository's recently checked-out branch names, newest first; empty until read.
    const rx::ReadOnlyProperty<QStringList> &recentBranchNames() const { return recentBranchNamesProperty; }
    // All sections before filtering; none until the first branch list has been sorted in.
    const rx::ReadOnlyProperty<std::optional<VLBranchSections>> &allBranchViewModelsBySection() const
    {
        return allSectionsProperty;
    }
    const VLRepositoryPtr &repository() const { return shownRepository; }
    const std::shared_ptr<VLUsageTracker> &usageTracker() const { return tracker; }

    // Checks the row's branch out in an exclusive operation (uncommitted changes are stashed for the
    // branch left), delivered on the main thread. The usage tracker counts the switch once the
    // checkout succeeded. A failure keeps its domain and code and reads "Unable to checkout branch"
    // with git's reason as the suggestion; a row without a branch fails at once with
    // VLBranchesListViewModelErrorDomain -1.
    rx::Signal<VLGitLFSProgress> checkoutBranchViewModel(const VLBranchListItemPtr &row) const;

    // The flat row list of the sections: per present section (default, recent, other) a null header
    // row followed by its rows.
    static std::vector<VLBranchListItemPtr> branchesAndSectionsWithDictionary(const VLBranchSections &sections);
    // The section keys of branch rows in the order they are shown.
    static const QStringList &branchSectionKeys();

private:
    void setUp(const rx::Signal<std::vector<VLGitBranch>> &branchesSignal);
    // The signal's values while the model is active: subscribed at each activation, dropped at each
    // deactivation.
    template <class T>
    rx::Signal<T> forwardWhileActive(const rx::Signal<T> &signal) const;

    const VLRepositoryPtr shownRepository;
    const std::shared_ptr<VLUsageTracker> tracker;
    const rx::Signal<std::optional<VLGitBranch>> currentBranches;
    const rx::SchedulerPtr background;
    const rx::SchedulerPtr sortKeyScheduler;
    rx::Property<VLBranchSections> viewModelsBySectionProperty;
    rx::Property<qint64> filteredRowProperty{-1};
    rx::Property<QString> filterTextProperty;
    rx::Property<bool> includeCurrentBranchProperty{true};
    rx::Property<QStringList> recentBranchNamesProperty;
    rx::Property<std::optional<VLBranchSections>> allSectionsProperty;
    rx::Signal<VLBranchesFilteredRows> filteredRowAndViewModels;
    rx::CompoundDisposable lifetime;
};
