#pragma once

#include "VLSegmentedControl.h"

// A segmented control on a button bezel whose segments show their label at the left and their
// image at the right, 5 pixels in from each side of the segment; the label is drawn in the
// control's own font and text colour, vertically centred. Main thread only.
class VLPopUpSegmentedControl : public VLSegmentedControl {
    Q_OBJECT
public:
    using VLSegmentedControl::VLSegmentedControl;

    // Where the segment's label and image are drawn inside its frame; empty when it has none.
    QRectF labelRect(int segment, const QRectF &frame) const;
    QRectF imageRect(int segment, const QRectF &frame) const;

protected:
    void drawSegment(QPainter &painter, int segment, const QRectF &frame) override;
    void drawBezel(QPainter &painter) override;
    double contentWidth(int segment) const override;
};
