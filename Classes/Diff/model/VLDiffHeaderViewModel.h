#pragma once

#include "Commits/VLGraphicalDiffstatViewModel.h"
#include "Reactive/Property.h"
#include "Reactive/Reactive.h"

#include <QString>

#include <memory>

// The list item that heads the diff rows of one file (in the changes pane's diff list and in the
// history list's diff of a commit): a group row naming the file and showing its diffstat.
//
// Made on the main thread. The diffstat signal may send on any thread; `diffstat` changes only on
// the main thread, where the header cell follows it.
class VLDiffHeaderViewModel {
public:
    // Starts without a diffstat, then takes each value the signal sends until the signal ends or the
    // item goes away.
    VLDiffHeaderViewModel(QString filePath, const rx::Signal<VLGraphicalDiffstatViewModelPtr> &diffstatSignal);
    ~VLDiffHeaderViewModel();
    VLDiffHeaderViewModel(const VLDiffHeaderViewModel &) = delete;
    VLDiffHeaderViewModel &operator=(const VLDiffHeaderViewModel &) = delete;

    const QString &filePath() const { return path; }
    // The file's latest diffstat; none until the first one arrives (and for a binary file).
    const rx::Property<VLGraphicalDiffstatViewModelPtr> &diffstat() const { return latestDiffstat; }
    // The row height a list assumes before the row is measured.
    static constexpr double underestimatedHeight() { return 33.0; }
    static constexpr bool isGroupItem() { return true; }

    // Headers of the same path are equal, whatever their diffstats.
    bool isEqual(const VLDiffHeaderViewModel &other) const { return path == other.path; }

private:
    const QString path;
    rx::Property<VLGraphicalDiffstatViewModelPtr> latestDiffstat;
    rx::Disposable binding;
};

using VLDiffHeaderViewModelPtr = std::shared_ptr<VLDiffHeaderViewModel>;
