#pragma once

#include "Extensions/VLRange.h"
#include "VLDiffDocument.h"
#include "VLTextDiffRange.h"

#include <git2/diff.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QRectF>
#include <QString>
#include <QStringView>

#include <memory>
#include <unordered_set>
#include <vector>

struct VLTextDiffStorage;
class VLTextDiffLineViewModel;
using VLTextDiffLineViewModelPtr = std::shared_ptr<VLTextDiffLineViewModel>;

enum class VLTextDiffLineViewModelType : quint64 {
    Context = quint64(VLDiffLineKind::Context),
    Addition = quint64(VLDiffLineKind::Addition),
    Deletion = quint64(VLDiffLineKind::Deletion),
    HunkHeader = quint64(VLDiffLineKind::HunkHeader),
};

// One displayed line of a text diff: how a line of the diff document (a hunk header or a context,
// added or deleted line of the patch) is shown, with its place in the diff text (the concatenation
// of every line's displayString, which the text diff view shows as one text).
//
// The line refers to its document line by index: its kind, its old and new line numbers and its
// raw bytes (exactly what git has for the line, line end included) are the document's. What the
// line adds is for display: its text (content, UTF-16, the unit of every position and range here),
// the document's bytes decoded by the program's text-from-bytes rule (UTF-8, else ISO Latin 1, else
// Mac OS Roman), never empty for bytes that are not UTF-8; the end-of-file mark; the word-level
// changed range and the layout cache. The line's end is "\n" alone: a "\r" before it stays part of
// the content.
//
// Lines are equal when their display strings and line numbers are (so a line picked in one load of
// a file's diff is found again in the next); a line pointer serves as a set member through
// VLTextDiffLineHash and VLTextDiffLineEqual. The lines of one diff model share one storage block
// (which holds their document), which every line pointer keeps alive. Made on a background thread,
// then read on the main thread only: the layout cache and the changed range are not locked.
class VLTextDiffLineViewModel final : public VLTextDiffRange {
public:
    // A hunk header of its own: the header text as libgit2 gives it (its line end is left out of the
    // content), at the logical index, starting at the position in the diff text.
    static VLTextDiffLineViewModelPtr makeHunkHeader(QByteArrayView header, qsizetype index, qsizetype start);
    // A line of its own made from a patch line: ' ' gives a context line, '+' an addition (no old
    // number), '-' a deletion (no new number); any other origin gives none. Each has a document of
    // that one line.
    static VLTextDiffLineViewModelPtr makeLine(const git_diff_line &line, qsizetype index, qsizetype start);

    // ---- Stored fields

    // The line is the last of its file, and that file has no newline at its end. Starts as the
    // document line says.
    bool missingNewLineAtEOF() const { return missingNewLine; }
    void setMissingNewLineAtEOF(bool missing) { missingNewLine = missing; }
    bool needsUpdateLayout() const { return needsLayout; }
    void setNeedsUpdateLayout(bool needs) { needsLayout = needs; }
    // VLNotFound when the line has none.
    qsizetype oldLineNumber() const { return documentLine().oldNumber; }
    qsizetype newLineNumber() const { return documentLine().newNumber; }
    VLTextDiffLineViewModelType type() const { return VLTextDiffLineViewModelType(documentLine().kind); }
    // The document that holds the line, the line's index in it, and the line there.
    const VLDiffDocument &document() const;
    qsizetype documentLineIndex() const { return lineInDocument; }
    const VLDiffDocumentLine &documentLine() const;
    // The position among all lines and hunk headers of the diff.
    qsizetype logicalIndex() const { return index; }
    // The text without its line end (the header text for a hunk header).
    QStringView contentView() const;
    QString content() const { return contentView().toString(); }
    // The document's bytes of the line, its line end included when it has one (a hunk header:
    // libgit2's header bytes).
    QByteArrayView rawContent() const;
    // Where the line's first character stands in the diff text.
    qsizetype substringRangeLocation() const { return location; }
    // The word-level changed part, relative to the line's start; location VLNotFound when none.
    VLRange changedRange() const { return changed; }
    void setChangedRange(VLRange range) { changed = range; }
    // The cached rectangle in the text view; null when not measured.
    QRectF layoutRect() const { return rect; }
    void setLayoutRect(const QRectF &layoutRect) { rect = layoutRect; }

    // ---- Derived values

    // "\n"; with missingNewLineAtEOF a space, U+F09C (the icon font's no-newline glyph) and "\n".
    QString suffix() const;
    qsizetype suffixLength() const { return missingNewLine ? 3 : 1; }
    QString displayString() const;
    VLRange contentRange() const { return {0, contentLength}; }
    // The line's place in the diff text.
    VLRange substringRange() const { return {location, contentLength + suffixLength()}; }
    // The space and the glyph, relative to the line's start; (VLNotFound, 0) without the mark.
    VLRange noNewLineMarkerRange() const;
    bool isHunkHeader() const { return documentLine().kind == VLDiffLineKind::HunkHeader; }
    bool isSelectable() const { return documentLine().isChange(); }
    VLRange logicalRange() const override { return {index, 1}; }
    // "..." for a hunk header, else the number; a null string for an absent number.
    QString oldColumnString() const;
    QString newColumnString() const;
    // Decimal digits of the larger line number (an absent one counts as 0); 0 when both are absent.
    int lineNumberDigits() const;
    static QString columnStringForLineNumber(qsizetype lineNumber);
    static qsizetype sanitizeLineNumber(qsizetype lineNumber) { return lineNumber == VLNotFound ? 0 : lineNumber; }

    // ---- Layout (main thread)

    QRectF layoutRectInTextView(const VLTextDiffLayoutManager &layoutManager) override;
    // Measures the line once the layout manager holds its whole range; until then it stays marked.
    void updateLayoutWithLayoutManager(const VLTextDiffLayoutManager &layoutManager);
    void resetLayout();

    // ---- Word-level changed ranges

    // Pairs the deletions with the additions in order, as far as both go.
    static void setChangedRangesForDeletions(const std::vector<VLTextDiffLineViewModelPtr> &deletions,
                                             const std::vector<VLTextDiffLineViewModelPtr> &insertions);
    // Marks what lies between the common prefix and the common suffix of the two contents; lines
    // longer than 4096 units are left unmarked. Neither end splits a surrogate pair.
    static void setChangedRangesForDeletion(VLTextDiffLineViewModel &deletion, VLTextDiffLineViewModel &insertion);
    // The number of equal UTF-16 units from the start (or, reversed, from the end) of the two ranges.
    static qsizetype commonLengthInRange(VLRange rangeA, QStringView stringA, VLRange rangeB, QStringView stringB,
                                         bool reverse);

    // ---- Identity

    bool operator==(const VLTextDiffLineViewModel &other) const;
    size_t hash() const;
    QString description() const;

    // The lines longer than this (in UTF-16 units) get no word-level changed range.
    static constexpr qsizetype maximumWordDiffLength = 4096;

private:
    friend class VLTextDiffViewModel;
    friend struct VLTextDiffStorage;

    VLTextDiffLineViewModel(const VLTextDiffStorage *storage, qsizetype lineInDocument, qsizetype textOffset,
                            qsizetype contentLength, qsizetype index, qsizetype location, bool missingNewLine);

    const VLTextDiffStorage *storage;
    qsizetype lineInDocument;
    qsizetype textOffset;
    qsizetype contentLength;
    qsizetype index;
    qsizetype location;
    VLRange changed{VLNotFound, 0};
    QRectF rect;
    bool missingNewLine = false;
    bool needsLayout = true;
};

// Where the lines of one diff keep their texts: the document they show, the contents of all lines
// in one string, and the lines themselves. Line pointers point into `lines` and keep the whole block
// alive; the block does not change once its lines are handed out.
struct VLTextDiffStorage {
    explicit VLTextDiffStorage(VLDiffDocumentPtr document) : document(std::move(document)) {}

    const VLDiffDocumentPtr document;
    QString text;
    std::vector<VLTextDiffLineViewModel> lines;

    // Appends the display line of the document's line (the content is its bytes without one final
    // "\n", decoded).
    VLTextDiffLineViewModel &appendLine(qsizetype lineInDocument, qsizetype index, qsizetype location);
    // A pointer to one of the lines that shares ownership of the block.
    static VLTextDiffLineViewModelPtr pointerToLine(const std::shared_ptr<VLTextDiffStorage> &storage, size_t position);
};

inline const VLDiffDocument &VLTextDiffLineViewModel::document() const
{
    return *storage->document;
}
inline const VLDiffDocumentLine &VLTextDiffLineViewModel::documentLine() const
{
    return storage->document->lines()[size_t(lineInDocument)];
}

// Hashing and equality of line pointers by the lines' values, for sets of picked lines.
struct VLTextDiffLineHash {
    size_t operator()(const VLTextDiffLineViewModelPtr &line) const { return line ? line->hash() : 0; }
};
struct VLTextDiffLineEqual {
    bool operator()(const VLTextDiffLineViewModelPtr &a, const VLTextDiffLineViewModelPtr &b) const
    {
        return a == b || (a && b && *a == *b);
    }
};
using VLTextDiffLineSet = std::unordered_set<VLTextDiffLineViewModelPtr, VLTextDiffLineHash, VLTextDiffLineEqual>;
