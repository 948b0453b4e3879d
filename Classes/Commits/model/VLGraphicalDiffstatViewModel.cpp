/*
 * Works out how many boxes of a row stand for added and for deleted lines, and the sentence that
 * goes with them. The public constructor scales the two counts, fromDiffPatch feeds it from
 * libgit2's line statistics, and conflict() sets the fields itself.
 */
#include "VLGraphicalDiffstatViewModel.h"

#include "Localized.h"
#include "Log.h"

#include <cmath>

VLGraphicalDiffstatViewModel::VLGraphicalDiffstatViewModel(quint64 additions, quint64 deletions, quint64 columnCount)
    : columns(columnCount), summary(naturalLanguageStringFromAdditions(additions, deletions))
{
    const quint64 changes = additions + deletions;
    // For 30 additions and 10 deletions in 5 boxes the scale is 0.125, and 3.75 and 1.25 are
    // rounded down to 3 and 1, which leaves one box blank. The comparison also avoids a division
    // by zero when nothing changed.
    const double scale = changes > columnCount ? double(columnCount) / double(changes) : 1.0;
    addColumns = quint64(std::floor(double(additions) * scale));
    deleteColumns = quint64(std::floor(double(deletions) * scale));
}

VLGraphicalDiffstatViewModelPtr VLGraphicalDiffstatViewModel::fromDiffPatch(const git_patch *patch, quint64 columnCount)
{
    VL_ASSERT(patch != nullptr);
    size_t context = 0, additions = 0, deletions = 0;
    git_patch_line_stats(&context, &additions, &deletions, patch);
    return std::make_shared<const VLGraphicalDiffstatViewModel>(additions, deletions, columnCount);
}

VLGraphicalDiffstatViewModelPtr VLGraphicalDiffstatViewModel::conflict(quint64 columnCount)
{
    // make_shared cannot reach the private default constructor. Both column counts stay 0.
    auto model = std::shared_ptr<VLGraphicalDiffstatViewModel>(new VLGraphicalDiffstatViewModel());
    model->conflicted = true;
    model->columns = columnCount;
    model->summary = vl::localized("Conflicted");
    return model;
}

QString VLGraphicalDiffstatViewModel::naturalLanguageStringFromAdditions(quint64 additions, quint64 deletions)
{
    QString text;
    if (additions > 0)
        text += QStringLiteral("%1 %2").arg(additions).arg(vl::localized(additions == 1 ? "addition" : "additions"));
    // The spaces belong to the looked-up text, so a translation has to bring its own.
    if (additions > 0 && deletions > 0)
        text += vl::localized(" and ");
    if (deletions > 0)
        text += QStringLiteral("%1 %2").arg(deletions).arg(vl::localized(deletions == 1 ? "deletion" : "deletions"));
    return text;
}
