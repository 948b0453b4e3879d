#pragma once

#include "Diff/VLTextDiffLineViewModel.h"

#include <QColor>

#include <map>

// The look of one row of a text diff's line-number gutter: its fill, the colour of its column
// separator and right border, and the colour and alignment of its numbers. One style per line
// type, and three for picked and hovered rows made from the system's selection colour. Values;
// the shared styles are made once per process, on first use. Main thread only.
struct VLTextDiffLineStyle {
    QColor backgroundColor;
    QColor separatorColor;
    QColor textColor;
    Qt::Alignment gutterTextAlignment = Qt::AlignRight;

    static const std::map<VLTextDiffLineViewModelType, VLTextDiffLineStyle> &stylesByLineType();
    static const VLTextDiffLineStyle &selectedLineStyle();
    static const VLTextDiffLineStyle &unselectedHoveredLineStyle();
    static const VLTextDiffLineStyle &selectedHoveredLineStyle();

    bool operator==(const VLTextDiffLineStyle &) const = default;
};
