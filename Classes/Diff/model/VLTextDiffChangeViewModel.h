#pragma once

#include "VLTextDiffLineViewModel.h"
#include "VLTextDiffRange.h"

#include <functional>
#include <memory>
#include <vector>

// One change of a text diff: a run of consecutive added and deleted lines within one hunk, with no
// context line between them. The gutter picks a whole change at once; the text view highlights the
// word-level changed ranges that making the change sets on its lines.
class VLTextDiffChangeViewModel final : public VLTextDiffRange {
public:
    // The lines of the run in patch order (at least one). When the run has as many deletions as
    // additions, they are paired in order and each pair gets its word-level changed ranges;
    // otherwise no line of the run gets one.
    explicit VLTextDiffChangeViewModel(std::vector<VLTextDiffLineViewModelPtr> lines);

    const std::vector<VLTextDiffLineViewModelPtr> &deletions() const { return deletionLines; }
    const std::vector<VLTextDiffLineViewModelPtr> &additions() const { return additionLines; }
    const std::vector<VLTextDiffLineViewModelPtr> &lines() const { return allLines; }

    // (first line's logical index, number of lines).
    VLRange logicalRange() const override { return logical; }
    // The unions of the deletions' and of the additions' places in the diff text; (VLNotFound, 0)
    // for none.
    VLRange deletionRange() const { return deletion; }
    VLRange additionRange() const { return addition; }
    // The union of both, or the one there is.
    VLRange substringRange() const;
    // The union of the lines' rectangles.
    QRectF layoutRectInTextView(const VLTextDiffLayoutManager &layoutManager) override;

    static VLRange substringRangeOfLines(const std::vector<VLTextDiffLineViewModelPtr> &lines);
    // The union of the range of each line (smallest start to largest end); (VLNotFound, 0) for none.
    static VLRange unionedRangeOfLines(const std::vector<VLTextDiffLineViewModelPtr> &lines,
                                       const std::function<VLRange(const VLTextDiffLineViewModel &)> &rangeOfLine);

private:
    std::vector<VLTextDiffLineViewModelPtr> allLines;
    std::vector<VLTextDiffLineViewModelPtr> deletionLines;
    std::vector<VLTextDiffLineViewModelPtr> additionLines;
    VLRange logical;
    VLRange deletion;
    VLRange addition;
};

using VLTextDiffChangeViewModelPtr = std::shared_ptr<VLTextDiffChangeViewModel>;
