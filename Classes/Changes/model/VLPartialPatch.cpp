#include "VLPartialPatch.h"

#include "Log.h"

#include <QCoreApplication>

#include <optional>

const QString VLWorkingDirectoryFileViewModelErrorDomain = QStringLiteral("VLWorkingDirectoryFileViewModelErrorDomain");

namespace {

const QByteArray noNewLineMarker = QByteArrayLiteral("\\ No newline at end of file\n");

Error missingHunkHeaderError(const QString &line)
{
    VL_LOG(QStringLiteral("Couldn't find hunk header for line: %1").arg(line));
    return Error(VLWorkingDirectoryFileViewModelErrorDomain, 0,
                 {{ErrorLocalizedDescriptionKey,
                   QCoreApplication::translate("Localizable", "No hunk header could be found for a selected line.")}});
}

Error missingHunkHeaderError(const VLTextDiffLineViewModelPtr &line)
{
    return missingHunkHeaderError(line ? line->content() : QStringLiteral("(null)"));
}

// The function context after a hunk header's second "@@", without the header's line end.
QByteArray tailOfHunkHeader(QByteArrayView header)
{
    qsizetype close = header.size();
    if (header.startsWith("@@")) {
        const qsizetype second = header.indexOf("@@", 2);
        if (second >= 0)
            close = second;
    }
    if (close + 2 > header.size())
        return QByteArray();
    QByteArrayView tail = header.sliced(close + 2);
    while (!tail.isEmpty() && (tail.back() == '\n' || tail.back() == '\r'))
        tail.chop(1);
    return tail.toByteArray();
}

// The line end that a line lacking one gets when lines follow it: that of the hunk's first line
// that has one.
QByteArray lineEndOfHunk(const VLDiffDocument &document, VLRange body)
{
    for (qsizetype position = body.location; position < body.max(); ++position) {
        const QByteArrayView raw = document.rawBytes(position);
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

QByteArray VLPartialPatchText(const VLDiffDocument &document, std::span<const qsizetype> pickedLines, Error *error)
{
    if (error)
        *error = Error();
    if (pickedLines.empty())
        return QByteArray("");

    const std::vector<VLDiffDocumentLine> &lines = document.lines();
    const size_t count = lines.size();
    std::vector<char> isPicked(count, 0);
    for (const qsizetype pick : pickedLines) {
        if (pick < 0 || size_t(pick) >= count || lines[size_t(pick)].hunk == VLNotFound) {
            if (error)
                *error = missingHunkHeaderError(QStringLiteral("#%1 of %2").arg(pick).arg(count));
            return QByteArray();
        }
        // A context line or a hunk header changes nothing.
        if (lines[size_t(pick)].isChange())
            isPicked[size_t(pick)] = 1;
    }

    const QByteArray &fileHeader = document.fileHeader();
    QByteArray text;
    text.reserve(fileHeader.size() + document.bytes().size() + qsizetype(count) + 64);

    bool everyDeletionPicked = true;
    qint64 delta = 0;  // new lines minus old lines of the hunks written so far
    for (const VLDiffDocumentHunk &hunk : document.hunks()) {
        const VLRange body = hunk.bodyLines();

        // The counts first, so that the body goes straight after the header: the old side is the
        // whole old side of the hunk; the new side loses the unpicked additions and the picked
        // deletions.
        qsizetype lastPickedAddition = 0;
        bool anyPicked = false;
        qint64 oldCount = 0;
        qint64 newCount = 0;
        for (qsizetype position = body.location; position < body.max(); ++position) {
            const bool picked = isPicked[size_t(position)];
            anyPicked = anyPicked || picked;
            switch (lines[size_t(position)].kind) {
            case VLDiffLineKind::Context:
                ++oldCount;
                ++newCount;
                break;
            case VLDiffLineKind::Deletion:
                ++oldCount;
                if (!picked) {
                    ++newCount;
                    everyDeletionPicked = false;
                }
                break;
            case VLDiffLineKind::Addition:
                if (picked) {
                    ++newCount;
                    lastPickedAddition = position;
                }
                break;
            case VLDiffLineKind::HunkHeader:
                break;
            }
        }
        if (!anyPicked)
            continue;

        const qint64 oldStart = hunk.oldStart;
        qint64 newStart = oldStart + delta;
        if (oldCount == 0)
            newStart += 1;  // an insertion after old line oldStart
        else if (newCount == 0)
            newStart -= 1;  // git names the line before a removal that leaves nothing
        text += "@@ -" + QByteArray::number(oldStart) + ',' + QByteArray::number(oldCount) + " +"
            + QByteArray::number(qMax<qint64>(newStart, 0)) + ',' + QByteArray::number(newCount) + " @@"
            + tailOfHunkHeader(document.rawBytes(hunk.headerLine)) + '\n';

        for (qsizetype position = body.location; position < body.max(); ++position) {
            const QByteArrayView raw = document.rawBytes(position);
            const bool picked = isPicked[size_t(position)];
            switch (lines[size_t(position)].kind) {
            case VLDiffLineKind::Context:
                appendLine(text, ' ', raw);
                break;
            case VLDiffLineKind::Deletion:
                if (picked) {
                    appendLine(text, '-', raw);
                } else if (!raw.endsWith('\n') && lastPickedAddition > position) {
                    // The old file's last line, kept, with picked lines after it: it needs a line
                    // end in the new file, or git would join it to the next line.
                    appendLine(text, '-', raw);
                    text.append('+');
                    text.append(raw);
                    text.append(raw.endsWith('\r') ? QByteArrayLiteral("\n") : lineEndOfHunk(document, body));
                } else {
                    appendLine(text, ' ', raw);
                }
                break;
            case VLDiffLineKind::Addition:
                if (picked)
                    appendLine(text, '+', raw);
                break;
            case VLDiffLineKind::HunkHeader:
                break;
            }
        }
        delta += newCount - oldCount;
    }

    if (text.isEmpty())
        return QByteArray("");  // only context lines or headers were picked
    // A deleted file keeps its header only when all its lines go; else it is a changed file.
    if (isDeletedFileHeader(fileHeader) && !everyDeletionPicked)
        return headerOfPartlyDeletedFile(fileHeader) + text;
    return fileHeader + text;
}

QByteArray VLPartialPatchText(const VLTextDiffViewModel &diff, const VLTextDiffLineSet &picked, Error *error)
{
    if (error)
        *error = Error();
    if (picked.empty())
        return QByteArray("");

    // Each pick found among the diff's own lines by value; line i of the model shows document line i.
    const std::vector<VLTextDiffLineViewModelPtr> &lines = diff.lines();
    const size_t count = lines.size();
    std::vector<qsizetype> pickedLines;
    pickedLines.reserve(picked.size());
    const VLTextDiffLineSet &selectable = diff.selectableLines();
    std::optional<VLTextDiffLineSet> allLines;
    for (const VLTextDiffLineViewModelPtr &pick : picked) {
        // Most picks are the diff's own lines: those need no lookup by value.
        if (pick && pick->logicalIndex() >= 0 && size_t(pick->logicalIndex()) < count
            && lines[size_t(pick->logicalIndex())] == pick) {
            if (pick->isSelectable() && pick->documentLine().hunk != VLNotFound)
                pickedLines.push_back(pick->documentLineIndex());
            continue;
        }
        const auto found = selectable.find(pick);
        if (found != selectable.end()) {
            pickedLines.push_back((*found)->documentLineIndex());
            continue;
        }
        // A context line or a hunk header of this diff changes nothing; anything else is no line of
        // this diff.
        if (!allLines)
            allLines.emplace(lines.begin(), lines.end());
        const auto line = allLines->find(pick);
        if (line != allLines->end() && (*line)->documentLine().hunk != VLNotFound)
            continue;
        if (error)
            *error = missingHunkHeaderError(pick);
        return QByteArray();
    }
    return VLPartialPatchText(*diff.document(), pickedLines, error);
}

qsizetype VLPartialPatchHunkHeaderForLine(const VLDiffDocument &document, qsizetype line)
{
    if (line < 0 || size_t(line) >= document.lines().size())
        return VLNotFound;
    const qsizetype hunk = document.lines()[size_t(line)].hunk;
    return hunk == VLNotFound ? VLNotFound : document.hunks()[size_t(hunk)].headerLine;
}

VLRange VLPartialPatchLinesForHunkHeader(const VLDiffDocument &document, qsizetype hunkHeader)
{
    VL_ASSERT(hunkHeader >= 0 && size_t(hunkHeader) < document.lines().size()
              && document.lines()[size_t(hunkHeader)].kind == VLDiffLineKind::HunkHeader);
    return document.hunks()[size_t(document.lines()[size_t(hunkHeader)].hunk)].bodyLines();
}

VLTextDiffLineViewModelPtr VLPartialPatchHunkHeaderForLine(const VLTextDiffLineViewModelPtr &line,
                                                           const VLTextDiffViewModel &diff)
{
    if (!line)
        return nullptr;
    const std::vector<VLTextDiffLineViewModelPtr> &lines = diff.lines();
    qsizetype index = VLNotFound;
    const auto found = diff.selectableLines().find(line);
    if (found != diff.selectableLines().end()) {
        index = (*found)->documentLineIndex();
    } else {
        const VLTextDiffLineEqual equal;
        for (size_t position = 0; position < lines.size(); ++position) {
            if (equal(lines[position], line)) {
                index = lines[position]->documentLineIndex();
                break;
            }
        }
    }
    const qsizetype header = VLPartialPatchHunkHeaderForLine(*diff.document(), index);
    return header == VLNotFound ? nullptr : lines[size_t(header)];
}

std::vector<VLTextDiffLineViewModelPtr> VLPartialPatchLinesForHunkHeader(const VLTextDiffLineViewModelPtr &hunkHeader,
                                                                         const VLTextDiffViewModel &diff)
{
    VL_ASSERT(hunkHeader && hunkHeader->type() == VLTextDiffLineViewModelType::HunkHeader);
    const std::vector<VLTextDiffLineViewModelPtr> &lines = diff.lines();
    qsizetype position = VLNotFound;
    const size_t byIndex = size_t(hunkHeader->logicalIndex());
    if (byIndex < lines.size() && lines[byIndex] == hunkHeader) {
        position = hunkHeader->documentLineIndex();
    } else {
        const VLTextDiffLineEqual equal;
        for (size_t candidate = 0; candidate < lines.size(); ++candidate) {
            if (equal(lines[candidate], hunkHeader)) {
                position = lines[candidate]->documentLineIndex();
                break;
            }
        }
    }
    if (position == VLNotFound)
        return {};
    const VLRange body = VLPartialPatchLinesForHunkHeader(*diff.document(), position);
    return std::vector<VLTextDiffLineViewModelPtr>(lines.begin() + body.location, lines.begin() + body.max());
}
