#pragma once

#include "Extensions/VLRange.h"
#include "VLTextDiffLayoutManager.h"

#include <QRectF>

// A run of display lines of a text diff that the line-number gutter can hover over and act on: one
// line, or one change (a run of changed lines).
class VLTextDiffRange {
public:
    virtual ~VLTextDiffRange() = default;

    // The positions of the run's lines among all lines of the diff.
    virtual VLRange logicalRange() const = 0;
    // Where the run lies in the text view; a null rectangle when it cannot be measured yet.
    virtual QRectF layoutRectInTextView(const VLTextDiffLayoutManager &layoutManager) = 0;
};
