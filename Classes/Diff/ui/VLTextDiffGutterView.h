#pragma once

#include "Reactive/Property.h"
#include "Reactive/Reactive.h"
#include "Diff/VLGutterSelectionModel.h"
#include "VLTextDiffLineStyle.h"

#include <QFont>
#include <QPointF>
#include <QTimer>
#include <QWidget>

class VLTextDiffViewTextView;

// The line-number gutter at the left edge of a text diff: the old and the new number of every line
// and, in a diff of the working directory, the place where single lines or whole changes are picked
// for a partial commit. It is a child of the diff's text view at its origin and as high as it, so the
// text view's line rectangles serve it directly. What is picked and how gestures change it is
// decided by its VLGutterSelectionModel; this widget turns mouse events into the model's calls and
// paints the rows the model reports. A gutter that is not selectable only draws numbers and leaves
// every mouse event to the text view. Main thread only.
class VLTextDiffGutterView : public QWidget {
    Q_OBJECT
public:
    explicit VLTextDiffGutterView(VLTextDiffViewTextView *textView);
    ~VLTextDiffGutterView() override;

    const VLTextDiffViewModelPtr &diff() const { return model.diff(); }
    void setDiff(const VLTextDiffViewModelPtr &diff);
    bool isSelectable() const { return model.isSelectable(); }
    void setSelectable(bool selectable);
    VLGutterSelectionModel &selectionModel() { return model; }

    // The picked lines after every user action; completes when the gutter goes away.
    rx::Signal<VLTextDiffLineSet> selectionChanged() const { return changes.signal(); }
    VLTextDiffLineSet selectedLines() const { return model.selectedLines(); }
    // Replaces the picks without sending anything.
    void setSelectedLines(const VLTextDiffLineSet &lines) { model.setSelectedLines(lines); }

    double columnWidth() const { return column; }
    // The width the gutter needs, now and after every change.
    const rx::Property<double> &intrinsicWidth() const { return intrinsicWidthProperty; }
    // The width of one character of the numbers' font.
    static double characterWidth();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void updateIntrinsicWidth();
    void drawLines(QPainter &painter, const std::vector<size_t> &lines, const QRectF &dirty,
                   const VLTextDiffLineStyle &style, bool drawGap) const;
    void autoscroll(const QPointF &point);
    void dragTick();

    VLTextDiffViewTextView *const textView;
    VLGutterSelectionModel model;
    rx::Subject<VLTextDiffLineSet> changes;
    rx::Property<double> intrinsicWidthProperty{0};
    double column = 0;
    QFont numberFont;
    QTimer dragTimer;
    QPointF lastDragPoint;
    bool tracking = false;
};
