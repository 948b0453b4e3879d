/*
 * Turns lines of the diff document into display lines: appendLine() decodes the bytes into the
 * shared text of the storage block, and the line keeps only its offset and length there. A line
 * therefore reads its content, numbers and raw bytes through the block, which its shared pointer
 * keeps alive. Pointers may be taken only once the block has all its lines. Rectangles are
 * measured on demand and then cached, while word-level ranges are set from outside for pairs of a
 * deletion and an addition.
 */
#include "VLTextDiffLineViewModel.h"

#include "Extensions/VLStringExtensions.h"
#include "Log.h"

#include <QHashFunctions>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Appends the bytes as the program reads text of unknown encoding: valid UTF-8 (the usual case)
// is decoded straight into the text, anything else goes through stringFromData's fallbacks.
void appendDecoded(QString &text, QByteArrayView bytes)
{
    if (!bytes.isValidUtf8()) {
        text += stringFromData(bytes.toByteArray());
        return;
    }
    const qsizetype start = text.size();
    text.resize(start + bytes.size());  // UTF-16 never takes more units than UTF-8 takes bytes
    // Without ConvertInitialBom the decoder would drop a byte order mark at the start of the
    // bytes; with it the mark stays in the content as a character.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QChar *end = decoder.appendToBuffer(text.data() + start, bytes);
    // Cuts off the room that was not needed: with start 10 and the 6 bytes of "naïve", 5 units are
    // written and the text ends at 15.
    text.resize(end - text.constData());
}

qsizetype lineNumberFromPatch(int number)
{
    // libgit2 gives -1 for the side on which a line does not exist.
    return number < 0 ? VLNotFound : qsizetype(number);
}

// The display line of a document of one line.
VLTextDiffLineViewModelPtr lineOfItsOwn(VLDiffDocument::Builder &builder, qsizetype index, qsizetype start)
{
    // Nothing else holds this block; the returned pointer alone keeps it alive.
    auto storage = std::make_shared<VLTextDiffStorage>(builder.finish());
    storage->appendLine(0, index, start);
    return VLTextDiffStorage::pointerToLine(storage, 0);
}

}  // namespace

// ---- Storage

VLTextDiffLineViewModel &VLTextDiffStorage::appendLine(qsizetype lineInDocument, qsizetype index, qsizetype location)
{
    // The offset counts in this block's text and the location in the whole diff text. They differ
    // for a line of its own, which has offset 0 but may start anywhere in the diff.
    const qsizetype textOffset = text.size();
    appendDecoded(text, document->contentBytes(lineInDocument));
    // The line stores the block's plain address, so the block must stay where it is as long as its
    // lines are used. The returned reference holds only until the next append, which may move the
    // lines.
    lines.push_back(VLTextDiffLineViewModel(this, lineInDocument, textOffset, text.size() - textOffset, index, location,
                                            document->lines()[size_t(lineInDocument)].missingNewlineAtEnd));
    return lines.back();
}

VLTextDiffLineViewModelPtr VLTextDiffStorage::pointerToLine(const std::shared_ptr<VLTextDiffStorage> &storage,
                                                            size_t position)
{
    // The pointer shares the block's ownership but points at the line inside it. Growing the
    // vector afterwards could move the lines and leave such pointers dangling.
    return VLTextDiffLineViewModelPtr(storage, &storage->lines[position]);
}

// ---- Making lines

VLTextDiffLineViewModel::VLTextDiffLineViewModel(const VLTextDiffStorage *storage, qsizetype lineInDocument,
                                                 qsizetype textOffset, qsizetype contentLength, qsizetype index,
                                                 qsizetype location, bool missingNewLine)
    : storage(storage), lineInDocument(lineInDocument), textOffset(textOffset), contentLength(contentLength),
      index(index), location(location), missingNewLine(missingNewLine)
{}

VLTextDiffLineViewModelPtr VLTextDiffLineViewModel::makeHunkHeader(QByteArrayView header, qsizetype index,
                                                                   qsizetype start)
{
    VLDiffDocument::Builder builder;
    builder.appendHunkHeader(header);
    return lineOfItsOwn(builder, index, start);
}

VLTextDiffLineViewModelPtr VLTextDiffLineViewModel::makeLine(const git_diff_line &line, qsizetype index,
                                                             qsizetype start)
{
    qsizetype oldNumber = lineNumberFromPatch(line.old_lineno);
    qsizetype newNumber = lineNumberFromPatch(line.new_lineno);
    VLDiffLineKind kind;
    switch (line.origin) {
    case GIT_DIFF_LINE_CONTEXT:
        kind = VLDiffLineKind::Context;
        break;
    case GIT_DIFF_LINE_ADDITION:
        kind = VLDiffLineKind::Addition;
        oldNumber = VLNotFound;
        break;
    case GIT_DIFF_LINE_DELETION:
        kind = VLDiffLineKind::Deletion;
        newNumber = VLNotFound;
        break;
    default:
        // Origins such as the end-of-file markers have no display line, so callers must expect a
        // null pointer.
        return nullptr;
    }
    QByteArrayView raw(line.content, qsizetype(line.content_len));
    // The line is still made, with empty content, so that its kind and numbers are not lost.
    if (!line.content && line.content_len > 0) {
        VL_LOG(QStringLiteral("Could not read the text of patch line %1 (old %2, new %3)")
                   .arg(QChar(line.origin))
                   .arg(line.old_lineno)
                   .arg(line.new_lineno));
        raw = QByteArrayView();
    }
    VLDiffDocument::Builder builder;
    builder.appendLine(kind, raw, oldNumber, newNumber);
    return lineOfItsOwn(builder, index, start);
}

// ---- Fields and derived values

QStringView VLTextDiffLineViewModel::contentView() const
{
    return QStringView(storage->text).mid(textOffset, contentLength);
}

QByteArrayView VLTextDiffLineViewModel::rawContent() const
{
    return storage->document->rawBytes(lineInDocument);
}

QString VLTextDiffLineViewModel::suffix() const
{
    // suffixLength() gives the length of these strings as fixed numbers (3 and 1), so both must be
    // changed together; every later line's place depends on it.
    return missingNewLine ? QStringLiteral(" \uF09C\n") : QStringLiteral("\n");
}

QString VLTextDiffLineViewModel::displayString() const
{
    return contentView().toString() + suffix();
}

VLRange VLTextDiffLineViewModel::noNewLineMarkerRange() const
{
    // The final "\n" is left out: content of 5 units with the mark gives the location 5 and the
    // length 3 - 1 = 2.
    return missingNewLine ? VLRange{contentLength, suffixLength() - 1} : VLRange{VLNotFound, 0};
}

QString VLTextDiffLineViewModel::columnStringForLineNumber(qsizetype lineNumber)
{
    return lineNumber == VLNotFound ? QString() : QString::number(lineNumber);
}

QString VLTextDiffLineViewModel::oldColumnString() const
{
    return isHunkHeader() ? QStringLiteral("...") : columnStringForLineNumber(oldLineNumber());
}

QString VLTextDiffLineViewModel::newColumnString() const
{
    return isHunkHeader() ? QStringLiteral("...") : columnStringForLineNumber(newLineNumber());
}

int VLTextDiffLineViewModel::lineNumberDigits() const
{
    // Absent numbers are turned into 0 first, so VLNotFound is never counted as a number; old 99
    // and new 100 give 3 digits.
    qsizetype largest = std::max(sanitizeLineNumber(oldLineNumber()), sanitizeLineNumber(newLineNumber()));
    int digits = 0;
    for (; largest > 0; largest /= 10)
        ++digits;
    return digits;
}

// ---- Layout

QRectF VLTextDiffLineViewModel::layoutRectInTextView(const VLTextDiffLayoutManager &layoutManager)
{
    updateLayoutWithLayoutManager(layoutManager);
    return rect;
}

void VLTextDiffLineViewModel::updateLayoutWithLayoutManager(const VLTextDiffLayoutManager &layoutManager)
{
    if (!needsLayout)
        return;
    const VLRange range = substringRange();
    // The view may not hold the line's text yet. The mark is kept, so the next call tries again,
    // and until then the cached rectangle is returned as it is.
    if (layoutManager.textLength() < range.max())
        return;
    needsLayout = false;
    rect = layoutManager.usedRectForCharacterRange(range);
}

void VLTextDiffLineViewModel::resetLayout()
{
    rect = QRectF();
    needsLayout = true;
}

// ---- Word-level changed ranges

void VLTextDiffLineViewModel::setChangedRangesForDeletions(const std::vector<VLTextDiffLineViewModelPtr> &deletions,
                                                           const std::vector<VLTextDiffLineViewModelPtr> &insertions)
{
    const size_t pairs = std::min(deletions.size(), insertions.size());
    for (size_t pair = 0; pair < pairs; ++pair)
        setChangedRangesForDeletion(*deletions[pair], *insertions[pair]);
}

void VLTextDiffLineViewModel::setChangedRangesForDeletion(VLTextDiffLineViewModel &deletion,
                                                          VLTextDiffLineViewModel &insertion)
{
    const VLRange a = deletion.contentRange();
    const VLRange b = insertion.contentRange();
    // Both lines keep the range they had, which bounds the time spent on very long lines.
    if (a.length > maximumWordDiffLength || b.length > maximumWordDiffLength)
        return;
    // The content stands at the start of the display string, so its units are the same.
    const QStringView textA = deletion.contentView();
    const QStringView textB = insertion.contentView();
    // For "foo(a, b)" and "foo(x, b)" the prefix is 4 and the suffix 4, so both lines get the
    // location 4 and the length 9 - 4 - 4 = 1.
    qsizetype prefix = commonLengthInRange(a, textA, b, textB, false);
    // Equal high surrogates followed by different low ones: the character differs as a whole.
    if (prefix > 0 && textA.at(a.location + prefix - 1).isHighSurrogate())
        --prefix;
    // The suffix is sought only behind the prefix, so the two cannot overlap. For "aa" and "aaa"
    // the prefix is 2, nothing is left of the first, and the ranges are (2, 0) and (2, 1);
    // searching the whole contents would give a negative length.
    const VLRange restA{a.location + prefix, a.length - prefix};
    const VLRange restB{b.location + prefix, b.length - prefix};
    qsizetype suffix = commonLengthInRange(restA, textA, restB, textB, true);
    // A suffix that begins with a low surrogate would cut a character in two, so that unit is
    // given back to the changed part.
    if (suffix > 0 && textA.at(a.max() - suffix).isLowSurrogate())
        --suffix;
    deletion.setChangedRange({a.location + prefix, a.length - prefix - suffix});
    insertion.setChangedRange({b.location + prefix, b.length - prefix - suffix});
}

qsizetype VLTextDiffLineViewModel::commonLengthInRange(VLRange rangeA, QStringView stringA, VLRange rangeB,
                                                       QStringView stringB, bool reverse)
{
    // The loops below index the plain character arrays without a check of their own, so the ranges
    // must lie within the strings.
    VL_ASSERT(rangeA.max() <= stringA.size());
    VL_ASSERT(rangeB.max() <= stringB.size());
    const qsizetype count = std::min(rangeA.length, rangeB.length);
    const QChar *a = stringA.data();
    const QChar *b = stringB.data();
    qsizetype common = 0;
    if (reverse) {
        while (common < count && a[rangeA.max() - 1 - common] == b[rangeB.max() - 1 - common])
            ++common;
    } else {
        while (common < count && a[rangeA.location + common] == b[rangeB.location + common])
            ++common;
    }
    return common;
}

// ---- Identity

bool VLTextDiffLineViewModel::operator==(const VLTextDiffLineViewModel &other) const
{
    // The logical index and the place in the diff text take no part, so a line still matches when
    // only its position in the diff has moved.
    const VLDiffDocumentLine &line = documentLine();
    const VLDiffDocumentLine &otherLine = other.documentLine();
    return line.oldNumber == otherLine.oldNumber && line.newNumber == otherLine.newNumber
        && missingNewLine == other.missingNewLine && contentView() == other.contentView();
}

size_t VLTextDiffLineViewModel::hash() const
{
    // Built from the same values that operator== compares, so equal lines hash equally. A line in
    // a set must not have its end-of-file mark changed, or it would no longer be found. The shift
    // keeps equal old and new numbers from cancelling out: 7 and 7 give 7 ^ 14 = 9 instead of 0.
    const VLDiffDocumentLine &line = documentLine();
    return qHash(contentView()) ^ (missingNewLine ? size_t(0x9e3779b97f4a7c15) : 0) ^ size_t(line.oldNumber)
        ^ (size_t(line.newNumber) << 1);
}

QString VLTextDiffLineViewModel::description() const
{
    return QStringLiteral("<VLTextDiffLineViewModel: 0x%1> %2").arg(quintptr(this), 0, 16).arg(displayString());
}
