#pragma once

#include "Extensions/VLRange.h"
#include "VLDiffDeltaValue.h"

#include <git2/patch.h>

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <vector>

class VLDiffDocument;
using VLDiffDocumentPtr = std::shared_ptr<const VLDiffDocument>;

// What a line of a text diff is. The values are those of VLTextDiffLineViewModelType.
enum class VLDiffLineKind : quint8 {
    Context = 0,
    Addition = 1,
    Deletion = 2,
    HunkHeader = 3,
};

// One line of a diff document: a hunk header or a context, added or deleted line.
struct VLDiffDocumentLine {
    VLDiffLineKind kind = VLDiffLineKind::Context;
    // git wrote "\ No newline at end of file" after the line: it is the last line of its side's
    // file and its raw bytes have no line end.
    bool missingNewlineAtEnd = false;
    // VLNotFound when the line has none: an addition has no old number, a deletion no new one, a
    // hunk header neither.
    qsizetype oldNumber = VLNotFound;
    qsizetype newNumber = VLNotFound;
    // The hunk the line belongs to (a hunk header: its own); VLNotFound for a line outside any hunk.
    qsizetype hunk = VLNotFound;
    // Where its raw bytes stand in the document's bytes().
    qsizetype bytesOffset = 0;
    qsizetype bytesLength = 0;

    bool isChange() const { return kind == VLDiffLineKind::Addition || kind == VLDiffLineKind::Deletion; }
};

// One hunk of a diff document: its header line, the lines after it, and the numbers of its header.
struct VLDiffDocumentHunk {
    // The header's index among the document's lines, and the index just after the hunk's last line.
    qsizetype headerLine = 0;
    qsizetype endLine = 0;
    // "@@ -oldStart,oldCount +newStart,newCount @@" as git gave them.
    qsizetype oldStart = 0;
    qsizetype oldCount = 0;
    qsizetype newStart = 0;
    qsizetype newCount = 0;

    // The lines after the header, as indexes among the document's lines.
    VLRange bodyLines() const { return {headerLine + 1, endLine - headerLine - 1}; }
};

// The text diff of one file as git gave it, as plain values: the delta, git's file header, and
// every hunk header and patch line in patch order with its kind, its old and new line numbers and
// its raw bytes. It is what staging reads (the partial-patch builder writes these bytes back, so
// CRLF, Latin-1 and any other bytes reach git as they are); the text diff view model is built on
// top of it for display.
//
// Built once from a libgit2 patch on the scheduler of the connection that made the patch; it keeps
// no libgit2 object. Immutable once built and handed out only as a pointer to const, so any thread
// may read it.
class VLDiffDocument {
public:
    // The document of the patch, which must not be null. A hunk or line libgit2 cannot read is
    // logged and left out (a hunk whole, a line with the rest of its hunk).
    static VLDiffDocumentPtr fromPatch(git_patch *patch);

    const VLDiffDeltaValue &delta() const { return diffDelta; }
    // git's header lines of the file as libgit2 prints them ("diff --git …", mode lines,
    // "index …", "--- …", "+++ …"), each ended by "\n", as raw bytes.
    const QByteArray &fileHeader() const { return header; }
    // Every hunk header and patch line, in patch order.
    const std::vector<VLDiffDocumentLine> &lines() const { return allLines; }
    const std::vector<VLDiffDocumentHunk> &hunks() const { return allHunks; }
    // The raw bytes of all lines, one after the other.
    const QByteArray &bytes() const { return allBytes; }
    // The line's bytes as git gave them, its line end included when it has one (a hunk header:
    // libgit2's header bytes, "\n" included). The line must be one of the document's.
    QByteArrayView rawBytes(qsizetype line) const;
    // The raw bytes without one final "\n": a "\r" before it stays.
    QByteArrayView contentBytes(qsizetype line) const;
    // libgit2's count of the patch's added and deleted lines.
    quint64 additionCount() const { return additions; }
    quint64 deletionCount() const { return deletions; }

    // Makes a document line by line, for the documents that do not come from a patch (one line of
    // its own for a line view model, tests).
    class Builder {
    public:
        explicit Builder(VLDiffDeltaValue delta = {}, QByteArray fileHeader = {});
        void reserve(size_t lineCount, qsizetype byteCount);
        // Starts a hunk with its header bytes and numbers.
        void appendHunkHeader(QByteArrayView header, qsizetype oldStart, qsizetype oldCount, qsizetype newStart,
                              qsizetype newCount);
        // The same with the numbers read from the header ("@@ -1,2 +3 @@": a count left out is 1;
        // numbers that cannot be read are 0).
        void appendHunkHeader(QByteArrayView header);
        // Appends a line to the current hunk (none before the first header).
        void appendLine(VLDiffLineKind kind, QByteArrayView raw, qsizetype oldNumber, qsizetype newNumber);
        // git's "\ No newline at end of file" after the last line; nothing without a line.
        void markMissingNewlineAtEnd();
        void setChangeCounts(quint64 additions, quint64 deletions);
        VLDiffDocumentPtr finish();

    private:
        std::shared_ptr<VLDiffDocument> document;
    };

private:
    VLDiffDocument() = default;

    VLDiffDeltaValue diffDelta;
    QByteArray header;
    QByteArray allBytes;
    std::vector<VLDiffDocumentLine> allLines;
    std::vector<VLDiffDocumentHunk> allHunks;
    quint64 additions = 0;
    quint64 deletions = 0;
};
