#pragma once

#include "Extensions/VLRange.h"

#include <QRectF>

// What a text view that shows a diff text offers the diff's lines and changes for measuring
// themselves: how much of the text it holds, and where the line fragments of a run of that text
// lie. The text diff view implements it; the lines cache what it answers.
class VLTextDiffLayoutManager {
public:
    virtual ~VLTextDiffLayoutManager() = default;

    // The number of UTF-16 units of the diff text that the view holds.
    virtual qsizetype textLength() const = 0;
    // The union of the used rectangles of the line fragments that hold the characters of the range,
    // in the view's flipped coordinates; a null rectangle when they have no glyphs.
    virtual QRectF usedRectForCharacterRange(VLRange range) const = 0;
};
