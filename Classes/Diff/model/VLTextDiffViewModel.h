#pragma once

#include "VLDiffDocument.h"
#include "VLDiffViewModel.h"
#include "VLTextDiffChangeViewModel.h"
#include "VLTextDiffLayoutManager.h"
#include "VLTextDiffLineViewModel.h"

#include <git2/patch.h>

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <span>
#include <vector>

// The diff of a text file as it is shown: every line of its diff document (hunk headers and patch
// lines) as a display line, the changes (runs of changed lines) with their word-level changed
// ranges, and a five-box diffstat. All lines together form one text, the diff text, which the text
// diff view shows; every line knows its place in it (lines()[i] has logical index i, shows document
// line i and starts where lines()[i - 1] ends).
//
// Built once, wholly, on top of a diff document, on the scheduler of the connection that made the
// patch; it keeps no libgit2 object, so it may then be read on the main thread. What git gave (the
// file header, each line's kind, numbers and raw bytes) stays in the document, which staging reads.
// Nothing changes after the build but the lines' layout caches and changed ranges, which the views
// use on the main thread.
class VLTextDiffViewModel final : public VLDiffViewModel {
public:
    // Builds the model on the document, which must not be null.
    explicit VLTextDiffViewModel(VLDiffDocumentPtr document);
    // Builds the document of the patch, which must not be null, and the model on it.
    explicit VLTextDiffViewModel(git_patch *diffPatch);

    // What the model shows; immutable, so it may be handed to any thread.
    const VLDiffDocumentPtr &document() const { return shownDocument; }
    // The document's file header: git's header lines as libgit2 prints them ("diff --git …", mode
    // lines, "index …", "--- …", "+++ …"), each ended by "\n", as raw bytes.
    const QByteArray &fileHeader() const { return shownDocument->fileHeader(); }
    const std::vector<VLTextDiffLineViewModelPtr> &lines() const { return allLines; }
    const std::vector<VLTextDiffChangeViewModelPtr> &changes() const { return allChanges; }
    // The additions and deletions.
    const VLTextDiffLineSet &selectableLines() const { return selectable; }
    // The concatenation of the lines' display strings.
    const QString &diffText() const { return storage->text; }

    quint64 totalChangeCount() const override { return changeCount; }
    VLGraphicalDiffstatViewModelPtr graphicalDiffstatViewModel() const override { return diffstat; }
    // The number of lines times the diff line height: the row height a list assumes before the
    // row is measured.
    double underestimatedHeight() const;
    // The diff text's line height in points: the style catalog's vl_diffLineHeight, which lives
    // with the widgets.
    static constexpr double diffLineHeight = 19.0;

    // The lines whose place in the diff text touches the range, in order (a line that starts right
    // at the range's end is included). Found by binary search.
    std::span<const VLTextDiffLineViewModelPtr> linesIntersectingCharacterRange(VLRange range) const;
    // The lines from the first whose rectangle overlaps the rectangle up to the last that starts
    // above its bottom edge, in order. Lines lie top to bottom, so the first is found by binary
    // search; only lines that the layout manager holds are measured.
    std::vector<VLTextDiffLineViewModelPtr> linesIntersectingRect(const QRectF &rect,
                                                                  const VLTextDiffLayoutManager &layoutManager) const;

    // The same lines (by value), for another load of the same diff.
    bool isEqual(const VLDiffViewModel &other) const override;
    QString description() const;

private:
    void build();

    VLDiffDocumentPtr shownDocument;
    std::shared_ptr<VLTextDiffStorage> storage;
    std::vector<VLTextDiffLineViewModelPtr> allLines;
    std::vector<VLTextDiffChangeViewModelPtr> allChanges;
    VLTextDiffLineSet selectable;
    VLGraphicalDiffstatViewModelPtr diffstat;
    quint64 changeCount = 0;
};

using VLTextDiffViewModelPtr = std::shared_ptr<VLTextDiffViewModel>;
