#pragma once

#include "Reactive/Reactive.h"

#include <QWidget>

#include <memory>

class VLDiffViewModel;
class VLTextDiffLinePicker;
using VLDiffViewModelPtr = std::shared_ptr<VLDiffViewModel>;

// The common base of the views that draw one diff model: the text diff, the image preview of a
// binary diff and the view of a Git LFS object that is not here. A diff cell holds exactly one,
// made for its model by diffViewWithDiff, and sizes its row from the view's height signal.
// Coordinates grow downwards from the top, as every Qt widget's do. Main thread only.
class VLDiffView : public QWidget {
    Q_OBJECT
public:
    // A new view of the class subclassForDiff gives. The line picker (the changes pane's changed
    // file, whose lines can be picked) is optional.
    static VLDiffView *diffViewWithDiff(const VLDiffViewModelPtr &diff,
                                        const std::shared_ptr<VLTextDiffLinePicker> &file);
    // The view class for the model: binary diff, text diff, Git LFS diff, tested in that order; any
    // other model stops at an assertion ("Unknown diff type: …").
    static const QMetaObject *subclassForDiff(const VLDiffViewModelPtr &diff);

    // The height in points the view needs at its current width, now and after every change.
    virtual rx::Signal<double> intrinsicHeightSignal() const = 0;

protected:
    explicit VLDiffView(QWidget *parent = nullptr);
};
