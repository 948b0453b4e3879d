#include "VLPartialPatch.h"

#include "Log.h"

#include <QCoreApplication>

const QString VLWorkingDirectoryFileViewModelErrorDomain = QStringLiteral("VLWorkingDirectoryFileViewModelErrorDomain");

namespace {

const QByteArray noNewLineMarker = QByteArrayLiteral("\\ No newline at end of file\n");

Error missingHunkHeaderError(const VLTextDiffLineViewModelPtr &line)
{
    VL_LOG(QStringLiteral("Couldn't find hunk header for line: %1").arg(line ? line->content() : QStringLiteral("(null)")));
    return Error(VLWorkingDirectoryFileViewModelErrorDomain, 0,
                 {{ErrorLocalizedDescriptionKey,
                   QCoreApplication::translate("Localizable", "No hunk header could be found for a selected line.")}});
}

// The numbers and the trailing text of a hunk header "@@ -os[,oc] +ns[,nc] @@tail".
struct HunkHeaderParts {
    qint64 oldStart = 0;
    QByteArray tail;
};

qint64 numberAfter(QByteArrayView header, char sign)
{
    const qsizetype at = header.indexOf(sign);
    if (at < 0)
        return 0;
    qint64 value = 0;
    for (qsizetype position = at + 1; position < header.size() && header[position] >= '0' && header[position] <= '9'; ++position)
        value = value * 10 + (header[position] - '0');
    return value;
}

HunkHeaderParts partsOfHunkHeader(QByteArrayView header)
{
    HunkHeaderParts parts;
    // The start lines stand between the two "@@"; what follows the second is the function context.
    qsizetype close = header.size();
    if (header.startsWith("@@")) {
        const qsizetype second = header.indexOf("@@", 2);
        if (second >= 0)
            close = second;
    }
    parts.oldStart = numberAfter(header.first(close), '-');
    if (close + 2 <= header.size()) {
        QByteArrayView tail = header.sliced(close + 2);
        while (!tail.isEmpty() && (tail.back() == '\n' || tail.back() == '\r'))
            tail.chop(1);
        parts.tail = tail.toByteArray();
    }
    return parts;
}

// The line end that a line lacking one gets when lines follow it: that of the hunk's first line
// that has one.
QByteArray lineEndOfHunk(const std::vector<VLTextDiffLineViewModelPtr> &lines, size_t begin, size_t end)
{
    for (size_t position = begin; position < end; ++position) {
        const QByteArrayView raw = lines[position]->rawContent();
        if (raw.endsWith('\n'))
            return raw.endsWith("\r\n") ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    }
    return QByteArrayLiteral("\n");
}

void appendLine(QByteArray &text, char prefix, QByteArrayView raw)
{
    text.append(prefix);
    text.append(raw);
    if (!raw.endsWith('\n')) {
        text.append('\n');
        text.append(noNewLineMarker);
    }
}

bool isDeletedFileHeader(QByteArrayView header)
{
    return header.contains("\ndeleted file mode ") || header.contains("\n+++ /dev/null\n");
}

// The header of a deleted file turned into that of a modified one: some of its lines stay.
QByteArray headerOfPartlyDeletedFile(QByteArrayView header)
{
    QByteArray mode;
    QByteArray oldName;
    QList<QByteArray> lines = header.toByteArray().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("deleted file mode "))
            mode = line.mid(18).trimmed();
        else if (line.startsWith("--- "))
            oldName = line.mid(4);
    }
    QByteArray newName;
    if (oldName.startsWith("\"a/"))
        newName = "\"b/" + oldName.mid(3);
    else if (oldName.startsWith("a/"))
        newName = "b/" + oldName.mid(2);
    else
        newName = oldName;

    QByteArray rewritten;
    rewritten.reserve(header.size() + 16);
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QByteArray &line = lines[index];
        if (index == lines.size() - 1 && line.isEmpty())
            break;  // the text after the last "\n"
        if (line.startsWith("deleted file mode "))
            continue;
        if (line.startsWith("index ") && !mode.isEmpty() && line.indexOf(' ', 6) < 0)
            rewritten += line + ' ' + mode;
        else if (line == "+++ /dev/null")
            rewritten += "+++ " + newName;
        else
            rewritten += line;
        rewritten += '\n';
    }
    return rewritten;
}

}  // namespace

QByteArray VLPartialPatchText(const VLTextDiffViewModel &diff, const VLTextDiffLineSet &picked, Error *error)
{
    if (error)
        *error = Error();
    if (picked.empty())
        return QByteArray("");

    const std::vector<VLTextDiffLineViewModelPtr> &lines = diff.lines();
    const size_t count = lines.size();
    size_t firstHeader = count;
    for (size_t position = 0; position < count; ++position) {
        if (lines[position]->isHunkHeader()) {
            firstHeader = position;
            break;
        }
    }

    // Each pick found among the diff's own lines by value; a line's logical index is its place.
    std::vector<char> isPicked(count, 0);
    const VLTextDiffLineSet &selectable = diff.selectableLines();
    std::optional<VLTextDiffLineSet> allLines;
    for (const VLTextDiffLineViewModelPtr &pick : picked) {
        // Most picks are the diff's own lines: those need no lookup by value.
        if (pick && pick->logicalIndex() >= 0 && size_t(pick->logicalIndex()) < count && lines[size_t(pick->logicalIndex())] == pick) {
            if (pick->isSelectable() && size_t(pick->logicalIndex()) > firstHeader)
                isPicked[size_t(pick->logicalIndex())] = 1;
            continue;
        }
        const auto found = selectable.find(pick);
        if (found == selectable.end()) {
            // A context line or a hunk header of this diff changes nothing; anything else is no
            // line of this diff.
            if (!allLines)
                allLines.emplace(lines.begin(), lines.end());
            const auto line = allLines->find(pick);
            if (line != allLines->end() && size_t((*line)->logicalIndex()) >= firstHeader)
                continue;
            if (error)
                *error = missingHunkHeaderError(pick);
            return QByteArray();
        }
        const size_t index = size_t((*found)->logicalIndex());
        if (index >= count || index < firstHeader) {
            if (error)
                *error = missingHunkHeaderError(pick);
            return QByteArray();
        }
        isPicked[index] = 1;
    }

    const QByteArray &fileHeader = diff.fileHeader();
    QByteArray text;
    text.reserve(fileHeader.size() + diff.diffText().size() + 64);

    bool everyDeletionPicked = true;
    qint64 delta = 0;  // new lines minus old lines of the hunks written so far
    size_t hunkStart = firstHeader;
    while (hunkStart < count) {
        size_t hunkEnd = hunkStart + 1;
        while (hunkEnd < count && !lines[hunkEnd]->isHunkHeader())
            ++hunkEnd;

        // The counts first, so that the body goes straight after the header: the old side is the
        // whole old side of the hunk; the new side loses the unpicked additions and the picked
        // deletions.
        size_t lastPickedAddition = 0;
        bool anyPicked = false;
        qint64 oldCount = 0;
        qint64 newCount = 0;
        for (size_t position = hunkStart + 1; position < hunkEnd; ++position) {
            const VLTextDiffLineViewModelType type = lines[position]->type();
            if (isPicked[position])
                anyPicked = true;
            switch (type) {
            case VLTextDiffLineViewModelType::Context:
                ++oldCount;
                ++newCount;
                break;
            case VLTextDiffLineViewModelType::Deletion:
                ++oldCount;
                if (!isPicked[position]) {
                    ++newCount;
                    everyDeletionPicked = false;
                }
                break;
            case VLTextDiffLineViewModelType::Addition:
                if (isPicked[position]) {
                    ++newCount;
                    lastPickedAddition = position;
                }
                break;
            case VLTextDiffLineViewModelType::HunkHeader:
                break;
            }
        }
        if (!anyPicked) {
            hunkStart = hunkEnd;
            continue;
        }

        const HunkHeaderParts parts = partsOfHunkHeader(lines[hunkStart]->rawContent());
        qint64 newStart = parts.oldStart + delta;
        if (oldCount == 0)
            newStart += 1;  // an insertion after old line oldStart
        else if (newCount == 0)
            newStart -= 1;  // git names the line before a removal that leaves nothing
        text += "@@ -" + QByteArray::number(parts.oldStart) + ',' + QByteArray::number(oldCount) + " +"
            + QByteArray::number(qMax<qint64>(newStart, 0)) + ',' + QByteArray::number(newCount) + " @@" + parts.tail + '\n';

        for (size_t position = hunkStart + 1; position < hunkEnd; ++position) {
            const VLTextDiffLineViewModel &line = *lines[position];
            const QByteArrayView raw = line.rawContent();
            switch (line.type()) {
            case VLTextDiffLineViewModelType::Context:
                appendLine(text, ' ', raw);
                break;
            case VLTextDiffLineViewModelType::Deletion:
                if (isPicked[position]) {
                    appendLine(text, '-', raw);
                } else if (!raw.endsWith('\n') && lastPickedAddition > position) {
                    // The old file's last line, kept, with picked lines after it: it needs a line
                    // end in the new file, or git would join it to the next line.
                    appendLine(text, '-', raw);
                    text.append('+');
                    text.append(raw);
                    text.append(raw.endsWith('\r') ? QByteArrayLiteral("\n") : lineEndOfHunk(lines, hunkStart + 1, hunkEnd));
                } else {
                    appendLine(text, ' ', raw);
                }
                break;
            case VLTextDiffLineViewModelType::Addition:
                if (isPicked[position])
                    appendLine(text, '+', raw);
                break;
            case VLTextDiffLineViewModelType::HunkHeader:
                break;
            }
        }
        delta += newCount - oldCount;
        hunkStart = hunkEnd;
    }

    if (text.isEmpty())
        return QByteArray("");  // only context lines or headers were picked
    // A deleted file keeps its header only when all its lines go; else it is a changed file.
    if (isDeletedFileHeader(fileHeader) && !everyDeletionPicked)
        return headerOfPartlyDeletedFile(fileHeader) + text;
    return fileHeader + text;
}

VLTextDiffLineViewModelPtr VLPartialPatchHunkHeaderForLine(const VLTextDiffLineViewModelPtr &line, const VLTextDiffViewModel &diff)
{
    if (!line)
        return nullptr;
    const std::vector<VLTextDiffLineViewModelPtr> &lines = diff.lines();
    qsizetype index = -1;
    const auto found = diff.selectableLines().find(line);
    if (found != diff.selectableLines().end()) {
        index = (*found)->logicalIndex();
    } else {
        const VLTextDiffLineEqual equal;
        for (size_t position = 0; position < lines.size(); ++position) {
            if (equal(lines[position], line)) {
                index = qsizetype(position);
                break;
            }
        }
    }
    for (; index >= 0; --index) {
        if (lines[size_t(index)]->isHunkHeader())
            return lines[size_t(index)];
    }
    return nullptr;
}

std::vector<VLTextDiffLineViewModelPtr> VLPartialPatchLinesForHunkHeader(const VLTextDiffLineViewModelPtr &hunkHeader,
                                                                         const VLTextDiffViewModel &diff)
{
    VL_ASSERT(hunkHeader && hunkHeader->type() == VLTextDiffLineViewModelType::HunkHeader);
    const std::vector<VLTextDiffLineViewModelPtr> &lines = diff.lines();
    std::vector<VLTextDiffLineViewModelPtr> hunk;
    size_t position = 0;
    const size_t byIndex = size_t(hunkHeader->logicalIndex());
    if (byIndex < lines.size() && lines[byIndex] == hunkHeader) {
        position = byIndex;
    } else {
        const VLTextDiffLineEqual equal;
        while (position < lines.size() && !equal(lines[position], hunkHeader))
            ++position;
    }
    for (++position; position < lines.size() && !lines[position]->isHunkHeader(); ++position)
        hunk.push_back(lines[position]);
    return hunk;
}
