/*
 * Builds the whole text diff once from a document: one storage block with every line and the full
 * diff text, a shared pointer to each line, the set of selectable lines, and one change for each
 * run of changed lines. The lookups by character range and by rectangle then use binary search,
 * relying on the lines being kept in text order. The rectangle lookup also measures the lines it
 * visits, so it belongs on the main thread.
 */
#include "VLTextDiffViewModel.h"

#include "Log.h"

#include <algorithm>

namespace {

// The base class is initialized from the document before the constructor's body runs, so the check
// has to happen inside the initializer.
const VLDiffDocumentPtr &checkedDocument(const VLDiffDocumentPtr &document)
{
    VL_ASSERT(document != nullptr);
    return document;
}

}  // namespace

VLTextDiffViewModel::VLTextDiffViewModel(VLDiffDocumentPtr document)
    : VLDiffViewModel(checkedDocument(document)->delta()), shownDocument(std::move(document)),
      storage(std::make_shared<VLTextDiffStorage>(shownDocument))
{
    diffstat = std::make_shared<const VLGraphicalDiffstatViewModel>(shownDocument->additionCount(),
                                                                    shownDocument->deletionCount(), 5);
    changeCount = shownDocument->additionCount() + shownDocument->deletionCount();
    build();
}

VLTextDiffViewModel::VLTextDiffViewModel(git_patch *diffPatch)
    : VLTextDiffViewModel(VLDiffDocument::fromPatch(diffPatch))
{}

void VLTextDiffViewModel::build()
{
    const VLDiffDocument &document = *shownDocument;
    const std::vector<VLDiffDocumentLine> &documentLines = document.lines();
    const size_t lineCount = documentLines.size();
    // Room for everything at once: UTF-16 never takes more units than UTF-8 takes bytes; each line
    // adds its line end, and at most two end-of-file marks add two units each.
    storage->lines.reserve(lineCount);
    storage->text.reserve(document.bytes().size() + qsizetype(lineCount) + 4);

    QString &text = storage->text;
    std::vector<VLTextDiffLineViewModel> &lines = storage->lines;
    // The runs of changed lines, as positions in `lines`.
    std::vector<std::pair<size_t, size_t>> runs;
    bool inRun = false;
    for (size_t position = 0; position < lineCount; ++position) {
        // The location is the text's size before the line is added. Content "ab" at 0 plus its
        // "\n" puts the next line at 3.
        const VLTextDiffLineViewModel &line =
            storage->appendLine(qsizetype(position), qsizetype(position), text.size());
        text += line.suffix();
        // Any line that is not a change ends the run: context, deletion, addition, context,
        // deletion gives the runs (1, 2) and (4, 4).
        if (!documentLines[position].isChange()) {
            inRun = false;
        } else if (inRun) {
            runs.back().second = position;
        } else {
            runs.emplace_back(position, position);
            inRun = true;
        }
    }

    allLines.reserve(lines.size());
    // Pointers are taken in a second pass, when the vector no longer grows and the lines stay in
    // place.
    for (size_t position = 0; position < lines.size(); ++position) {
        allLines.push_back(VLTextDiffStorage::pointerToLine(storage, position));
        if (allLines.back()->isSelectable())
            selectable.insert(allLines.back());
    }
    allChanges.reserve(runs.size());
    // The last position is inclusive, hence the + 1; a run of one line has first equal to last, so
    // no change is ever empty.
    for (const auto &[first, last] : runs)
        allChanges.push_back(std::make_shared<VLTextDiffChangeViewModel>(std::vector<VLTextDiffLineViewModelPtr>(
            allLines.begin() + qsizetype(first), allLines.begin() + qsizetype(last) + 1)));
}

double VLTextDiffViewModel::underestimatedHeight() const
{
    return double(allLines.size()) * diffLineHeight;
}

std::span<const VLTextDiffLineViewModelPtr> VLTextDiffViewModel::linesIntersectingCharacterRange(VLRange range) const
{
    // Lines lie one after the other in the diff text, so both their starts and their ends ascend.
    const auto first =
        std::partition_point(allLines.begin(), allLines.end(), [range](const VLTextDiffLineViewModelPtr &line) {
            return line->substringRange().max() < range.location;
        });
    const auto end = std::partition_point(first, allLines.end(), [range](const VLTextDiffLineViewModelPtr &line) {
        return line->substringRangeLocation() <= range.max();
    });
    // The span points into allLines and is valid only as long as this model.
    return std::span<const VLTextDiffLineViewModelPtr>(first, end);
}

std::vector<VLTextDiffLineViewModelPtr>
VLTextDiffViewModel::linesIntersectingRect(const QRectF &rect, const VLTextDiffLayoutManager &layoutManager) const
{
    // A line entirely above the rectangle; lines the layout manager does not hold yet (null
    // rectangles) come last, below everything.
    auto above = [&](const VLTextDiffLineViewModelPtr &line) {
        const QRectF lineRect = line->layoutRectInTextView(layoutManager);
        return !lineRect.isNull() && lineRect.bottom() <= rect.top();
    };
    auto position = std::partition_point(allLines.begin(), allLines.end(), above);
    // Passes over lines level with the rectangle that do not meet it, for example because they end
    // to its left, and gives up at the first line that is below it or not measured.
    while (position != allLines.end() && !(*position)->layoutRectInTextView(layoutManager).intersects(rect)) {
        const QRectF lineRect = (*position)->layoutRectInTextView(layoutManager);
        if (lineRect.isNull() || lineRect.top() >= rect.bottom())
            return {};
        ++position;
    }
    std::vector<VLTextDiffLineViewModelPtr> found;
    for (; position != allLines.end(); ++position) {
        // From the first hit on, only the vertical position decides, so shorter lines between
        // longer ones are included too.
        const QRectF lineRect = (*position)->layoutRectInTextView(layoutManager);
        if (lineRect.isNull() || lineRect.top() >= rect.bottom())
            break;
        found.push_back(*position);
    }
    return found;
}

bool VLTextDiffViewModel::isEqual(const VLDiffViewModel &other) const
{
    if (this == &other)
        return true;
    const auto *text = dynamic_cast<const VLTextDiffViewModel *>(&other);
    // Compares the lines by value and in order, not by pointer; the files' paths play no part.
    return text
        && std::equal(allLines.begin(), allLines.end(), text->allLines.begin(), text->allLines.end(),
                      VLTextDiffLineEqual());
}

QString VLTextDiffViewModel::description() const
{
    return QStringLiteral("<VLTextDiffViewModel: 0x%1>{ oldFile: %2, newFile: %3, totalChangeCount: %4 }")
        .arg(quintptr(this), 0, 16)
        .arg(diffDelta().oldFile.path, diffDelta().newFile.path)
        .arg(changeCount);
}
