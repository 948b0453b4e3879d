#pragma once

#include <git2/patch.h>

#include <QString>

#include <memory>

// The diffstat of one changed file: a fixed number of boxes, the first ones for added lines, the
// next for deleted lines, the rest blank (or all in the conflict colour for a conflicted file),
// and a sentence such as "3 additions and 1 deletion" for the tooltip. Shown beside changed
// files, in diff headers and in the history list; drawn by vl_drawGraphicalDiffstat.
//
// Immutable once made, so it may be made on any thread and read on any other.
class VLGraphicalDiffstatViewModel {
public:
    // The boxes of a change of that many added and deleted lines: changes larger than the boxes
    // are scaled down to fit, smaller ones are not enlarged, so a share of less than one box gets
    // none.
    VLGraphicalDiffstatViewModel(quint64 additions, quint64 deletions, quint64 columnCount);
    // The same from the patch's line statistics.
    static std::shared_ptr<const VLGraphicalDiffstatViewModel> fromDiffPatch(const git_patch *patch,
                                                                             quint64 columnCount);
    // A conflicted file: "Conflicted", every box in the conflict colour.
    static std::shared_ptr<const VLGraphicalDiffstatViewModel> conflict(quint64 columnCount);

    bool isConflict() const { return conflicted; }
    quint64 columnCount() const { return columns; }
    quint64 addColumnCount() const { return addColumns; }
    quint64 deleteColumnCount() const { return deleteColumns; }
    const QString &naturalLanguageSummary() const { return summary; }

    // "1 addition", "2 deletions", "3 additions and 1 deletion"; empty for no change.
    static QString naturalLanguageStringFromAdditions(quint64 additions, quint64 deletions);

    bool operator==(const VLGraphicalDiffstatViewModel &) const = default;

private:
    VLGraphicalDiffstatViewModel() = default;

    bool conflicted = false;
    quint64 columns = 0;
    quint64 addColumns = 0;
    quint64 deleteColumns = 0;
    QString summary;
};

using VLGraphicalDiffstatViewModelPtr = std::shared_ptr<const VLGraphicalDiffstatViewModel>;
