#pragma once

#include "Reactive/Property.h"
#include "Diff/VLBinaryDiffViewModel.h"
#include "VLDiffView.h"

#include <QImage>
#include <QSizeF>

class VLNonInterpolatingImageView;

// Shows the preview of a binary diff (the file's image, a thumbnail or its type's icon) on a
// checkerboard of the image's own size, framed green for an added file, red for a deleted one and
// light grey otherwise, with 15 points above and below. The image is scaled down to the view's
// width, never up, and drawn without smoothing. Its height follows its width: the image's height at
// that width plus 30, or 30 while there is no preview. Main thread only.
class VLImageDiffView : public VLDiffView {
    Q_OBJECT
public:
    explicit VLImageDiffView(const VLBinaryDiffViewModelPtr &diff, QWidget *parent = nullptr);
    ~VLImageDiffView() override;

    const VLBinaryDiffViewModelPtr &viewModel() const { return diff; }
    VLNonInterpolatingImageView *imageView() const { return imageWidget; }
    // (30, 30) until the view has a width; then (width, height for that width).
    QSizeF intrinsicContentSize() const { return contentSize.get(); }
    rx::Signal<double> intrinsicHeightSignal() const override;

    // The height the view needs at the width for an image of the size: its height, scaled down to
    // the width when wider, plus 30.
    static double heightForImageSize(const QSizeF &imageSize, double width);
    // The same for the diff's preview, once it is known; 30 when the preview fails.
    static rx::Signal<double> heightWithDiff(const VLBinaryDiffViewModelPtr &diff, double width);
    // The frame colour for the delta's status.
    static QColor frameColorForStatus(git_delta_t status);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateContentSize();

    const VLBinaryDiffViewModelPtr diff;
    VLNonInterpolatingImageView *imageWidget;
    std::optional<QSizeF> previewSize;  // none until known; empty when the preview failed
    rx::Property<QSizeF> contentSize{QSizeF(30, 30)};
    rx::Disposable preview;
};
