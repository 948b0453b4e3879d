/*
 * Subscribes to the model's preview image, keeps its size and derives the content size from that
 * and the view's width. An arrived or failed preview and a changed width both lead to
 * updateContentSize, whose result intrinsicHeightSignal passes on to the row. The image is drawn
 * by a child widget, while paintEvent draws the checkerboard and the frame beneath it.
 */
#include "VLImageDiffView.h"

#include "Bindings.h"
#include "Log.h"
#include "QRVErrorExtensions.h"
#include "Views/VLNonInterpolatingImageView.h"

#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>

#include <cmath>

namespace {

constexpr double verticalInset = 15;

// The checkerboard tile behind previews: 8-point squares of white and light grey.
const QPixmap &checkerTile()
{
    // Made on the first call rather than at program start, because a QPixmap needs the GUI
    // application to exist.
    static const QPixmap tile = [] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::white);
        QPainter painter(&pixmap);
        const QColor grey(230, 230, 230);
        painter.fillRect(0, 0, 8, 8, grey);
        painter.fillRect(8, 8, 8, 8, grey);
        return pixmap;
    }();
    return tile;
}

}  // namespace

VLImageDiffView::VLImageDiffView(const VLBinaryDiffViewModelPtr &diffModel, QWidget *parent)
    : VLDiffView(parent), diff(diffModel)
{
    VL_ASSERT(diff != nullptr);
    setAccessibleName(QStringLiteral("Preview of %1").arg(diff->diffedFilePath()));
    imageWidget = new VLNonInterpolatingImageView(this);
    imageWidget->setAttribute(Qt::WA_TransparentForMouseEvents);

    QPointer<VLImageDiffView> self(this);
    // Copied for the error handler, which names the file in the log even when the view is gone.
    const VLDiffDeltaValue delta = diff->diffDelta();
    preview = diff->previewImage()
                  .deliverOn(rx::Scheduler::mainThread())
                  .subscribe(
                      [self](const QImage &image) {
                          if (!self)
                              return;
                          self->previewSize = QSizeF(image.size());
                          self->imageWidget->setImage(image);
                          self->updateContentSize();
                          self->update();
                      },
                      [self, delta](const Error &error) {
                          VL_LOG(QStringLiteral("Unable to load preview image for diff delta %1. Error: %2.")
                                     .arg(delta.newFile.path, qrv_description(error)));
                          if (!self)
                              return;
                          // An empty size differs from none: updateContentSize goes on with it and
                          // arrives at the bare insets.
                          self->previewSize = QSizeF();
                          self->updateContentSize();
                      });
}

VLImageDiffView::~VLImageDiffView()
{
    preview.dispose();
}

double VLImageDiffView::heightForImageSize(const QSizeF &imageSize, double width)
{
    if (imageSize.isEmpty())
        return 2 * verticalInset;
    double height = imageSize.height();
    // An image of 400 by 300 at width 200 becomes 150 high and the view 180; at width 500 it stays
    // 300 and the view needs 330.
    if (imageSize.width() > width)
        height = std::ceil(imageSize.height() * width / imageSize.width());
    return height + 2 * verticalInset;
}

rx::Signal<double> VLImageDiffView::heightWithDiff(const VLBinaryDiffViewModelPtr &diff, double width)
{
    // The failure is replaced before take(1), so a failed preview also yields one height and then
    // completes.
    return diff->previewImage()
        .map([width](const QImage &image) { return heightForImageSize(QSizeF(image.size()), width); })
        .catchTo(rx::Signal<double>::just(2 * verticalInset))
        .take(1);
}

QColor VLImageDiffView::frameColorForStatus(git_delta_t status)
{
    switch (status) {
    case GIT_DELTA_ADDED:
    case GIT_DELTA_UNTRACKED:  // a new file of the work tree is an added file to the user
        return QColor(99, 195, 99);
    case GIT_DELTA_DELETED:
        return QColor(255, 119, 119);
    default:
        return QColor::fromRgbF(0.8f, 0.8f, 0.8f);
    }
}

rx::Signal<double> VLImageDiffView::intrinsicHeightSignal() const
{
    // The content size also changes with the width alone, for instance when a small image's view
    // grows wider; such a change sends no new height.
    return contentSize.values().map([](const QSizeF &size) { return size.height(); }).distinctUntilChanged();
}

QSize VLImageDiffView::sizeHint() const
{
    return contentSize.get().toSize();
}

void VLImageDiffView::updateContentSize()
{
    // Until the preview is known or has failed, the initial content size stays whatever the width
    // is.
    if (!previewSize)
        return;
    const QSizeF next(width(), heightForImageSize(*previewSize, width()));
    if (next != contentSize.get())
        contentSize.set(next);
}

void VLImageDiffView::resizeEvent(QResizeEvent *event)
{
    VLDiffView::resizeEvent(event);
    const QRectF bounds = rect();
    if (!bounds.isEmpty()) {
        // In a view lower than 30 points the full inset would give the image a negative height; at
        // 20 points the inset becomes 10 and the height 0.
        const double inset = std::min(verticalInset, bounds.height() / 2);
        imageWidget->setGeometry(bounds.adjusted(0, inset, 0, -inset).toRect());
    }
    // The needed height depends on the width only, so a resize that merely applies the reported
    // height starts no new measurement.
    if (event->size().width() != event->oldSize().width())
        updateContentSize();
}

void VLImageDiffView::paintEvent(QPaintEvent *)
{
    if (imageWidget->image().isNull())
        return;
    QPainter painter(this);
    const QSizeF own = imageWidget->image().size();
    const QRectF bounds = rect();
    // Rounding puts the board on whole pixels: an image 101 wide in a view 200 wide would start at
    // 49.5 and starts at 50.
    const QRectF checker(std::ceil(bounds.center().x() - own.width() / 2),
                         std::floor(bounds.center().y() - own.height() / 2), own.width(), own.height());
    painter.fillRect(checker, QBrush(checkerTile()));
    painter.setPen(QPen(frameColorForStatus(diff->diffDelta().status), 1));
    painter.setBrush(Qt::NoBrush);
    // Moved out by half a pixel, the one-pixel pen covers the pixels just around the board and
    // none of the board itself.
    painter.drawRect(checker.adjusted(-0.5, -0.5, 0.5, 0.5));
}
