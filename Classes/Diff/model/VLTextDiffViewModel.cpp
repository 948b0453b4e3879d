#include "VLTextDiffViewModel.h"

#include "GitEngine/VLGitError.h"
#include "QRVErrorExtensions.h"
#include "Log.h"

#include <algorithm>

namespace {

VLDiffDeltaValue deltaOfPatch(const git_patch *patch)
{
    VL_ASSERT_MSG(patch != nullptr, QStringLiteral("Invalid parameter not satisfying: diffPatch != nil"));
    return VLDiffDeltaValue::fromGitDelta(*git_patch_get_delta(patch));
}

// git_patch_print's line callback that keeps the file header and stops the printer at the first
// piece of anything else.
int collectFileHeader(const git_diff_delta *, const git_diff_hunk *, const git_diff_line *line, void *payload)
{
    if (line->origin != GIT_DIFF_LINE_FILE_HDR)
        return 1;
    static_cast<QByteArray *>(payload)->append(line->content, qsizetype(line->content_len));
    return 0;
}

qsizetype lineNumberFromPatch(int number) { return number < 0 ? VLNotFound : qsizetype(number); }

}  // namespace

VLTextDiffViewModel::VLTextDiffViewModel(git_patch *diffPatch)
    : VLDiffViewModel(deltaOfPatch(diffPatch)), storage(std::make_shared<VLTextDiffStorage>())
{
    diffstat = VLGraphicalDiffstatViewModel::fromDiffPatch(diffPatch, 5);
    size_t context = 0, additions = 0, deletions = 0;
    git_patch_line_stats(&context, &additions, &deletions, diffPatch);
    changeCount = additions + deletions;
    git_patch_print(diffPatch, collectFileHeader, &header);
    build(diffPatch);
}

void VLTextDiffViewModel::build(git_patch *patch)
{
    // Room for everything at once: libgit2's printed size bounds the bytes and the text's units.
    const size_t hunkCount = git_patch_num_hunks(patch);
    size_t lineCount = hunkCount;
    for (size_t hunk = 0; hunk < hunkCount; ++hunk)
        lineCount += size_t(std::max(0, git_patch_num_lines_in_hunk(patch, hunk)));
    const auto printedSize = qsizetype(git_patch_size(patch, 1, 1, 0));
    storage->lines.reserve(lineCount);
    storage->bytes.reserve(printedSize);
    storage->text.reserve(printedSize + qsizetype(lineCount) + 2);

    QString &text = storage->text;
    std::vector<VLTextDiffLineViewModel> &lines = storage->lines;
    qsizetype index = 0;
    // A line's suffix depends on the end-of-file marker that may follow it, so it is written when
    // the next line starts (or the diff ends).
    bool suffixPending = false;
    auto closePreviousLine = [&] {
        if (suffixPending)
            text += lines.back().suffix();
        suffixPending = false;
    };
    // The runs of changed lines, as positions in `lines`.
    std::vector<std::pair<size_t, size_t>> runs;
    bool inRun = false;
    auto flushRun = [&] { inRun = false; };
    auto appendLine = [&](VLTextDiffLineViewModelType type, QByteArrayView raw, qsizetype oldNumber, qsizetype newNumber) {
        closePreviousLine();
        storage->appendLine(type, raw, oldNumber, newNumber, index++, text.size());
        suffixPending = true;
    };

    for (size_t hunkIndex = 0; hunkIndex < hunkCount; ++hunkIndex) {
        const git_diff_hunk *hunk = nullptr;
        size_t hunkLineCount = 0;
        if (const int code = git_patch_get_hunk(&hunk, &hunkLineCount, patch, hunkIndex); code < 0) {
            VL_LOG(QStringLiteral("Error reading hunk %1: %2").arg(hunkIndex).arg(qrv_description(vl_gitError(code))));
            continue;
        }
        appendLine(VLTextDiffLineViewModelType::HunkHeader, QByteArrayView(hunk->header, qsizetype(hunk->header_len)), VLNotFound,
                   VLNotFound);
        for (size_t lineIndex = 0; lineIndex < hunkLineCount; ++lineIndex) {
            const git_diff_line *line = nullptr;
            if (const int code = git_patch_get_line_in_hunk(&line, patch, hunkIndex, lineIndex); code < 0) {
                VL_LOG(QStringLiteral("Error enumerating lines of hunk %1: %2")
                           .arg(QString::fromUtf8(hunk->header, qsizetype(hunk->header_len)).trimmed(),
                                qrv_description(vl_gitError(code))));
                break;
            }
            const QByteArrayView raw(line->content, qsizetype(line->content_len));
            switch (line->origin) {
            case GIT_DIFF_LINE_ADD_EOFNL:
            case GIT_DIFF_LINE_DEL_EOFNL:
            case GIT_DIFF_LINE_CONTEXT_EOFNL:
                lines.back().setMissingNewLineAtEOF(true);
                break;
            case GIT_DIFF_LINE_ADDITION:
            case GIT_DIFF_LINE_DELETION: {
                const bool addition = line->origin == GIT_DIFF_LINE_ADDITION;
                appendLine(addition ? VLTextDiffLineViewModelType::Addition : VLTextDiffLineViewModelType::Deletion, raw,
                           addition ? VLNotFound : lineNumberFromPatch(line->old_lineno),
                           addition ? lineNumberFromPatch(line->new_lineno) : VLNotFound);
                if (inRun)
                    runs.back().second = lines.size() - 1;
                else
                    runs.emplace_back(lines.size() - 1, lines.size() - 1);
                inRun = true;
                break;
            }
            case GIT_DIFF_LINE_CONTEXT:
                flushRun();
                appendLine(VLTextDiffLineViewModelType::Context, raw, lineNumberFromPatch(line->old_lineno),
                           lineNumberFromPatch(line->new_lineno));
                break;
            default:
                break;
            }
        }
        flushRun();
    }
    closePreviousLine();

    allLines.reserve(lines.size());
    for (size_t position = 0; position < lines.size(); ++position) {
        allLines.push_back(VLTextDiffStorage::pointerToLine(storage, position));
        if (allLines.back()->isSelectable())
            selectable.insert(allLines.back());
    }
    allChanges.reserve(runs.size());
    for (const auto &[first, last] : runs)
        allChanges.push_back(std::make_shared<VLTextDiffChangeViewModel>(
            std::vector<VLTextDiffLineViewModelPtr>(allLines.begin() + qsizetype(first), allLines.begin() + qsizetype(last) + 1)));
}

double VLTextDiffViewModel::underestimatedHeight() const { return double(allLines.size()) * diffLineHeight; }

std::span<const VLTextDiffLineViewModelPtr> VLTextDiffViewModel::linesIntersectingCharacterRange(VLRange range) const
{
    // Lines lie one after the other in the diff text, so both their starts and their ends ascend.
    const auto first = std::partition_point(allLines.begin(), allLines.end(), [range](const VLTextDiffLineViewModelPtr &line) {
        return line->substringRange().max() < range.location;
    });
    const auto end = std::partition_point(first, allLines.end(), [range](const VLTextDiffLineViewModelPtr &line) {
        return line->substringRangeLocation() <= range.max();
    });
    return std::span<const VLTextDiffLineViewModelPtr>(first, end);
}

std::vector<VLTextDiffLineViewModelPtr> VLTextDiffViewModel::linesIntersectingRect(const QRectF &rect,
                                                                                     const VLTextDiffLayoutManager &layoutManager) const
{
    // A line entirely above the rectangle; lines the layout manager does not hold yet (null
    // rectangles) come last, below everything.
    auto above = [&](const VLTextDiffLineViewModelPtr &line) {
        const QRectF lineRect = line->layoutRectInTextView(layoutManager);
        return !lineRect.isNull() && lineRect.bottom() <= rect.top();
    };
    auto position = std::partition_point(allLines.begin(), allLines.end(), above);
    while (position != allLines.end() && !(*position)->layoutRectInTextView(layoutManager).intersects(rect)) {
        const QRectF lineRect = (*position)->layoutRectInTextView(layoutManager);
        if (lineRect.isNull() || lineRect.top() >= rect.bottom())
            return {};
        ++position;
    }
    std::vector<VLTextDiffLineViewModelPtr> found;
    for (; position != allLines.end(); ++position) {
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
    return text
        && std::equal(allLines.begin(), allLines.end(), text->allLines.begin(), text->allLines.end(), VLTextDiffLineEqual());
}

QString VLTextDiffViewModel::description() const
{
    return QStringLiteral("<VLTextDiffViewModel: 0x%1>{ oldFile: %2, newFile: %3, totalChangeCount: %4 }")
        .arg(quintptr(this), 0, 16)
        .arg(diffDelta().oldFile.path, diffDelta().newFile.path)
        .arg(changeCount);
}
