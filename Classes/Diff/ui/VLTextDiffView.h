#pragma once

#include "Reactive/Property.h"
#include "VLDiffView.h"
#include "Diff/VLTextDiffLinePicker.h"
#include "Diff/VLTextDiffViewModel.h"

#include <memory>

class VLTextDiffGutterView;
class VLTextDiffViewTextView;

// Shows one text diff: its text view (bands, markers, word-level highlights, the end-of-file mark)
// with the line-number gutter at its left edge. Given a line picker (the changes pane's changed
// file), its lines can be picked in the gutter: every pick goes to the picker's selectLines, and the
// picker's selected lines come back to the gutter (which sends nothing for them). Without a file model (a
// diff in the history) the gutter only shows numbers. The text stays selectable and copyable
// either way.
//
// The text view takes the view's width; its height follows its text. The view's height signal
// starts with the model's estimate and then follows the text's height (less half a line), only
// ever growing past the estimate. Main thread only.
class VLTextDiffView : public VLDiffView {
    Q_OBJECT
public:
    VLTextDiffView(const VLTextDiffViewModelPtr &diff, const VLTextDiffLinePickerPtr &file, QWidget *parent = nullptr);
    ~VLTextDiffView() override;

    bool allowLineSelection() const { return file != nullptr; }
    const VLTextDiffViewModelPtr &viewModel() const { return diff; }
    const VLTextDiffLinePickerPtr &fileViewModel() const { return file; }
    VLTextDiffViewTextView *textView() const { return text; }
    VLTextDiffGutterView *gutterView() const { return gutter; }

    rx::Signal<double> intrinsicHeightSignal() const override;
    // The estimate first, then each height of the text view less half a line that is larger than
    // the estimate.
    static rx::Signal<double> intrinsicHeightsFromTextViewHeights(double underestimatedHeight,
                                                                  const rx::Signal<double> &heights);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutTextView();

    const VLTextDiffViewModelPtr diff;
    const VLTextDiffLinePickerPtr file;
    VLTextDiffViewTextView *text;
    VLTextDiffGutterView *gutter;
    rx::Property<double> textViewHeight{0};
    rx::CompoundDisposable bindings;
};
