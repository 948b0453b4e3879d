/*
 * Sums up one run of changed lines for the gutter and the text view. The constructor splits the
 * lines by type in their given order and works out the logical range and both places in the diff
 * text once, so later calls only read them. The rectangle is united anew at each call, since lines
 * may get measured between calls.
 */
#include "VLTextDiffChangeViewModel.h"

#include "Log.h"

VLTextDiffChangeViewModel::VLTextDiffChangeViewModel(std::vector<VLTextDiffLineViewModelPtr> lines)
    : allLines(std::move(lines))
{
    VL_ASSERT(!allLines.empty());
    for (const VLTextDiffLineViewModelPtr &line : allLines) {
        if (line->type() == VLTextDiffLineViewModelType::Deletion)
            deletionLines.push_back(line);
        else if (line->type() == VLTextDiffLineViewModelType::Addition)
            additionLines.push_back(line);
    }
    deletion = substringRangeOfLines(deletionLines);
    addition = substringRangeOfLines(additionLines);
    const qsizetype first = allLines.front()->logicalIndex();
    logical = {first, allLines.back()->logicalIndex() - first + 1};
    if (deletionLines.size() == additionLines.size())
        VLTextDiffLineViewModel::setChangedRangesForDeletions(deletionLines, additionLines);
}

VLRange VLTextDiffChangeViewModel::substringRange() const
{
    if (deletionLines.empty())
        return addition;
    if (additionLines.empty())
        return deletion;
    return vl_unionOfRanges(deletion, addition);
}

QRectF VLTextDiffChangeViewModel::layoutRectInTextView(const VLTextDiffLayoutManager &layoutManager)
{
    QRectF united;
    for (const VLTextDiffLineViewModelPtr &line : allLines)
        united = united.united(line->layoutRectInTextView(layoutManager));
    return united;
}

VLRange VLTextDiffChangeViewModel::substringRangeOfLines(const std::vector<VLTextDiffLineViewModelPtr> &lines)
{
    return unionedRangeOfLines(lines, [](const VLTextDiffLineViewModel &line) { return line.substringRange(); });
}

VLRange VLTextDiffChangeViewModel::unionedRangeOfLines(
    const std::vector<VLTextDiffLineViewModelPtr> &lines,
    const std::function<VLRange(const VLTextDiffLineViewModel &)> &rangeOfLine)
{
    // Stands for "nothing yet" while uniting, and is the result when there are no lines.
    VLRange united{VLNotFound, 0};
    for (const VLTextDiffLineViewModelPtr &line : lines)
        united = vl_unionOfRanges(united, rangeOfLine(*line));
    return united;
}
