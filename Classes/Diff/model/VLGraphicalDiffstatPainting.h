#pragma once

#include "Commits/VLGraphicalDiffstatViewModel.h"

#include <QColor>
#include <QPointF>
#include <QSizeF>

class QPainter;

// How a diffstat is drawn: the one painting function that the diffstat view, the changed-file
// cells and the diff header cells share, so that every diffstat looks the same.

// The four box colours; vl_graphicalDiffstatColors gives the style catalog's set for a row's
// background style.
struct VLGraphicalDiffstatColors {
    QColor addition;
    QColor deletion;
    QColor blank;
    QColor conflict;
};

// The edge of a box, and the distance from one box to the next (a 4-point box and a 1-point gap).
inline constexpr qreal VLGraphicalDiffstatViewColumnSize = 4.0;
inline constexpr qreal VLGraphicalDiffstatViewColumnPitch = 5.0;

// The size the boxes need: (columnCount x 4 + columnCount, 4) points; (0, 4) without a model.
QSizeF vl_graphicalDiffstatIntrinsicSize(const VLGraphicalDiffstatViewModel *model);

// The colour of box `column` (from 0): the conflict colour for a conflict, else the addition
// colour for the first addColumnCount boxes, the deletion colour for the next deleteColumnCount and
// the blank colour for the rest.
QColor vl_graphicalDiffstatColumnColor(const VLGraphicalDiffstatViewModel &model, quint64 column,
                                       const VLGraphicalDiffstatColors &colors);

// Draws the boxes with the first one's top-left corner at the origin: box i fills
// (origin.x + 5 i, origin.y, 4, 4). Draws nothing without a model.
void vl_drawGraphicalDiffstat(QPainter &painter, const QPointF &origin, const VLGraphicalDiffstatViewModel *model,
                              const VLGraphicalDiffstatColors &colors);
