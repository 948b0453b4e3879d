/*
 * Turns a libgit2 patch into a document that owns all its text: one byte buffer, a list of lines
 * that refer to it by offset and length, and a list of hunks that refer to the lines by index. Its
 * builder is filled strictly in patch order, because an appended line joins the latest hunk and a
 * missing-newline mark goes to the latest line. The patch is walked once, hunk by hunk, and
 * finish() then hands the document over. Readers get views into the buffer, not copies.
 */
#include "VLDiffDocument.h"

#include "GitEngine/VLGitError.h"
#include "QRVErrorExtensions.h"
#include "Log.h"

#include <algorithm>
#include <utility>

namespace {

// git_patch_print's line callback that keeps the file header and stops the printer at the first
// piece of anything else.
int collectFileHeader(const git_diff_delta *, const git_diff_hunk *, const git_diff_line *line, void *payload)
{
    // A nonzero result makes git_patch_print stop, so the hunks are not printed just to get the
    // header. The caller ignores the code this gives, as stopping early is the normal outcome.
    if (line->origin != GIT_DIFF_LINE_FILE_HDR)
        return 1;
    static_cast<QByteArray *>(payload)->append(line->content, qsizetype(line->content_len));
    return 0;
}

// libgit2 gives -1 for the side on which a line does not exist.
qsizetype lineNumberFromPatch(int number)
{
    return number < 0 ? VLNotFound : qsizetype(number);
}

// The number after `sign` in the header's "-a,b" or "+c,d" part, and the count after its comma (1
// when there is none, as git leaves out a count of one).
void readStartAndCount(QByteArrayView numbers, char sign, qsizetype &start, qsizetype &count)
{
    start = 0;
    count = 0;
    qsizetype position = numbers.indexOf(sign);
    // Without the sign both numbers stay 0.
    if (position < 0)
        return;
    auto readNumber = [&](qsizetype &value) {
        value = 0;
        // The first step skips the sign or comma on which position stands; the loop ends on the
        // first character that is no digit. For "-12,5" the start is 12, position then stands on
        // the comma, and the count is 5; for "-3 " the count stays 1.
        for (++position; position < numbers.size() && numbers[position] >= '0' && numbers[position] <= '9'; ++position)
            value = value * 10 + (numbers[position] - '0');
    };
    readNumber(start);
    count = 1;
    if (position < numbers.size() && numbers[position] == ',')
        readNumber(count);
}

}  // namespace

// ---- Reading

QByteArrayView VLDiffDocument::rawBytes(qsizetype line) const
{
    // The index is not checked, so it must be one of the document's lines. The view is valid only
    // as long as the document's buffer.
    const VLDiffDocumentLine &entry = allLines[size_t(line)];
    return QByteArrayView(allBytes.constData() + entry.bytesOffset, entry.bytesLength);
}

QByteArrayView VLDiffDocument::contentBytes(qsizetype line) const
{
    const QByteArrayView raw = rawBytes(line);
    // Only the line feed goes: "a\r\n" gives "a\r", and a last line without a newline comes back
    // whole.
    return raw.endsWith('\n') ? raw.chopped(1) : raw;
}

// ---- Building

VLDiffDocument::Builder::Builder(VLDiffDeltaValue delta, QByteArray fileHeader) : document(new VLDiffDocument())
{
    document->diffDelta = std::move(delta);
    document->header = std::move(fileHeader);
}

void VLDiffDocument::Builder::reserve(size_t lineCount, qsizetype byteCount)
{
    document->allLines.reserve(lineCount);
    document->allBytes.reserve(byteCount);
}

void VLDiffDocument::Builder::appendHunkHeader(QByteArrayView header, qsizetype oldStart, qsizetype oldCount,
                                               qsizetype newStart, qsizetype newCount)
{
    const qsizetype index = qsizetype(document->allLines.size());
    // The header is itself the hunk's first line. The range starts empty at its index, and
    // appendLine, which needs the hunk to be in the list already, moves the end past it.
    document->allHunks.push_back({index, index, oldStart, oldCount, newStart, newCount});
    appendLine(VLDiffLineKind::HunkHeader, header, VLNotFound, VLNotFound);
}

void VLDiffDocument::Builder::appendHunkHeader(QByteArrayView header)
{
    // The numbers stand between the two "@@"; what follows the second is the function context.
    qsizetype close = header.size();
    if (header.startsWith("@@")) {
        if (const qsizetype second = header.indexOf("@@", 2); second >= 0)
            close = second;
    }
    // In "@@ -12,5 +14 @@ a - b" only the part before the second "@@" is searched, so signs in the
    // function context are never taken for numbers. This gives 12 and 5 for the old side, 14 and 1
    // for the new.
    const QByteArrayView numbers = header.first(close);
    qsizetype oldStart, oldCount, newStart, newCount;
    readStartAndCount(numbers, '-', oldStart, oldCount);
    readStartAndCount(numbers, '+', newStart, newCount);
    appendHunkHeader(header, oldStart, oldCount, newStart, newCount);
}

void VLDiffDocument::Builder::appendLine(VLDiffLineKind kind, QByteArrayView raw, qsizetype oldNumber,
                                         qsizetype newNumber)
{
    VLDiffDocumentLine line;
    line.kind = kind;
    line.oldNumber = oldNumber;
    line.newNumber = newNumber;
    // Taken before the bytes are appended, so it is where this line begins. An offset stays right
    // when the buffer grows and moves; a pointer would not.
    line.bytesOffset = document->allBytes.size();
    line.bytesLength = raw.size();
    document->allBytes.append(raw.data(), raw.size());
    if (!document->allHunks.empty()) {
        line.hunk = qsizetype(document->allHunks.size()) - 1;
        // The end is exclusive. The line is not in the list yet, hence the 1: a header at index 4
        // makes the end 5, and the next line makes it 6.
        document->allHunks.back().endLine = qsizetype(document->allLines.size()) + 1;
    }
    if (kind == VLDiffLineKind::Addition)
        ++document->additions;
    else if (kind == VLDiffLineKind::Deletion)
        ++document->deletions;
    document->allLines.push_back(line);
}

// Applies to the line appended last, so it must be called before the next one; with no lines it
// does nothing.
void VLDiffDocument::Builder::markMissingNewlineAtEnd()
{
    if (!document->allLines.empty())
        document->allLines.back().missingNewlineAtEnd = true;
}

// Replaces the counts that appendLine has kept so far, so it belongs after the last line.
void VLDiffDocument::Builder::setChangeCounts(quint64 additions, quint64 deletions)
{
    document->additions = additions;
    document->deletions = deletions;
}

VLDiffDocumentPtr VLDiffDocument::Builder::finish()
{
    // The builder is left without a document, so nothing may be called on it afterwards that uses
    // one.
    return std::exchange(document, nullptr);
}

VLDiffDocumentPtr VLDiffDocument::fromPatch(git_patch *patch)
{
    VL_ASSERT(patch != nullptr);
    QByteArray fileHeader;
    git_patch_print(patch, collectFileHeader, &fileHeader);
    Builder builder(VLDiffDeltaValue::fromGitDelta(*git_patch_get_delta(patch)), std::move(fileHeader));
    size_t context = 0, additions = 0, deletions = 0;
    git_patch_line_stats(&context, &additions, &deletions, patch);

    // Room for everything at once: libgit2's printed size bounds the bytes.
    const size_t hunkCount = git_patch_num_hunks(patch);
    // Starts at the hunk count because each hunk header takes a line of its own. A negative line
    // count is an error code and adds 0; cast to size_t it would become a huge reservation.
    size_t lineCount = hunkCount;
    for (size_t hunk = 0; hunk < hunkCount; ++hunk)
        lineCount += size_t(std::max(0, git_patch_num_lines_in_hunk(patch, hunk)));
    // Context and hunk headers are counted, file headers are not, since those bytes are kept apart
    // from the lines.
    builder.reserve(lineCount, qsizetype(git_patch_size(patch, 1, 1, 0)));

    for (size_t hunkIndex = 0; hunkIndex < hunkCount; ++hunkIndex) {
        const git_diff_hunk *hunk = nullptr;
        size_t hunkLineCount = 0;
        if (const int code = git_patch_get_hunk(&hunk, &hunkLineCount, patch, hunkIndex); code < 0) {
            VL_LOG(QStringLiteral("Error reading hunk %1: %2").arg(hunkIndex).arg(qrv_description(vl_gitError(code))));
            // Skipped before its header is appended, so no line can land in the wrong hunk.
            continue;
        }
        builder.appendHunkHeader(QByteArrayView(hunk->header, qsizetype(hunk->header_len)), hunk->old_start,
                                 hunk->old_lines, hunk->new_start, hunk->new_lines);
        for (size_t lineIndex = 0; lineIndex < hunkLineCount; ++lineIndex) {
            const git_diff_line *line = nullptr;
            if (const int code = git_patch_get_line_in_hunk(&line, patch, hunkIndex, lineIndex); code < 0) {
                VL_LOG(QStringLiteral("Error enumerating lines of hunk %1: %2")
                           .arg(QString::fromUtf8(hunk->header, qsizetype(hunk->header_len)).trimmed(),
                                qrv_description(vl_gitError(code))));
                // The lines read so far stay, and the next hunk is still read.
                break;
            }
            const QByteArrayView raw(line->content, qsizetype(line->content_len));
            switch (line->origin) {
            case GIT_DIFF_LINE_ADD_EOFNL:
            case GIT_DIFF_LINE_DEL_EOFNL:
            case GIT_DIFF_LINE_CONTEXT_EOFNL:
                // The marker's own text is not stored; it only flags the line before it.
                builder.markMissingNewlineAtEnd();
                break;
            case GIT_DIFF_LINE_ADDITION:
                builder.appendLine(VLDiffLineKind::Addition, raw, VLNotFound, lineNumberFromPatch(line->new_lineno));
                break;
            case GIT_DIFF_LINE_DELETION:
                builder.appendLine(VLDiffLineKind::Deletion, raw, lineNumberFromPatch(line->old_lineno), VLNotFound);
                break;
            case GIT_DIFF_LINE_CONTEXT:
                builder.appendLine(VLDiffLineKind::Context, raw, lineNumberFromPatch(line->old_lineno),
                                   lineNumberFromPatch(line->new_lineno));
                break;
            default:
                break;
            }
        }
    }
    // The totals come from the whole patch, so they hold even when a hunk or line could not be
    // read above.
    builder.setChangeCounts(additions, deletions);
    return builder.finish();
}
