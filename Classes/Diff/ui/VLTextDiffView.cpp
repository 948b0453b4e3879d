#include "VLTextDiffView.h"

#include "Log.h"
#include "Bindings.h"
#include "VLTextDiffGutterView.h"
#include "VLTextDiffViewTextView.h"

#include <QResizeEvent>

#include <cmath>

VLTextDiffView::VLTextDiffView(const VLTextDiffViewModelPtr &diffModel, const VLTextDiffLinePickerPtr &fileModel,
                               QWidget *parent)
    : VLDiffView(parent), diff(diffModel), file(fileModel)
{
    VL_ASSERT(diff != nullptr);
    setAccessibleName(QStringLiteral("Diff of %1").arg(diff->diffedFilePath()));
    text = new VLTextDiffViewTextView(this);
    gutter = new VLTextDiffGutterView(text);
    gutter->setSelectable(allowLineSelection());
    // The diff first: picks the picker holds already are set on its lines.
    gutter->setDiff(diff);

    if (file) {
        // Picks go to the file model, which checks them and hands back what it keeps.
        rx::bind(file->selectedLinesSignal(), gutter,
                 [](VLTextDiffGutterView *target, const std::optional<VLTextDiffLineSet> &lines) {
                     target->setSelectedLines(lines.value_or(VLTextDiffLineSet()));
                 });
        std::weak_ptr<VLTextDiffLinePicker> weakFile = file;
        bindings.add(gutter->selectionChanged().subscribeNext([weakFile](const VLTextDiffLineSet &lines) {
            if (auto strong = weakFile.lock())
                strong->selectLines(lines);
        }));
    }
    // The gutter's width sets the text's padding, and so the strip the text leaves it.
    rx::bind(gutter->intrinsicWidth().values(), this, [](VLTextDiffView *view, double width) {
        view->gutter->resize(int(std::ceil(width)), view->gutter->height());
        view->text->setLineFragmentPadding(std::ceil(width * 0.5 + 4));
        view->layoutTextView();
    });
    connect(text, &VLTextDiffViewTextView::textHeightChanged, this, [this] { layoutTextView(); });

    text->setDiff(diff);
    layoutTextView();
}

VLTextDiffView::~VLTextDiffView()
{
    bindings.dispose();
}

rx::Signal<double> VLTextDiffView::intrinsicHeightsFromTextViewHeights(double underestimatedHeight,
                                                                       const rx::Signal<double> &heights)
{
    const double halfLine = VLTextDiffViewModel::diffLineHeight * 0.5;
    return heights.distinctUntilChanged()
        .map([halfLine](double height) { return height - halfLine; })
        .filter([underestimatedHeight](double height) { return height > underestimatedHeight; })
        .startWith(underestimatedHeight);
}

rx::Signal<double> VLTextDiffView::intrinsicHeightSignal() const
{
    return intrinsicHeightsFromTextViewHeights(diff->underestimatedHeight(), textViewHeight.values());
}

QSize VLTextDiffView::sizeHint() const
{
    return QSize(400, int(std::ceil(text->textHeight())));
}

void VLTextDiffView::resizeEvent(QResizeEvent *event)
{
    VLDiffView::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) {
        // Every line is measured again at the new width (layoutTextView forgets the lines' places);
        // only the gutter's visible part is redrawn.
        layoutTextView();
        gutter->update(gutter->visibleRegion());
    }
}

void VLTextDiffView::layoutTextView()
{
    // The text view takes this view's width; its height follows its text, never this view's height.
    text->resize(width(), text->height());
    const int height = int(std::ceil(text->textHeight()));
    if (text->height() != height)
        text->resize(width(), height);
    if (gutter->height() != height)
        gutter->resize(gutter->width(), height);
    for (const VLTextDiffLineViewModelPtr &line : diff->lines())
        if (!line->needsUpdateLayout())
            line->resetLayout();
    textViewHeight.set(text->textHeight());
}
