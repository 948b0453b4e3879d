/*
 * Plays a looping spinner by showing a series of images in a centred label. The constructor loads
 * the frames for the style and starts at once; a scheduler's ticks are counted into indices, and
 * each index sets the label's picture and emits frameShown. Starting and stopping share one
 * subject, whose value ends the running series.
 */
#include "VLTentraActivityIndicatorView.h"

#include "Bindings.h"
#include "Log.h"

#include <QLabel>

VLTentraActivityIndicatorView::VLTentraActivityIndicatorView(qint64 style, QWidget *parent,
                                                             const rx::SchedulerPtr &scheduler)
    : QWidget(parent), indicatorStyle(style), scheduler(scheduler), frameView(new QLabel(this))
{
    VL_ASSERT(scheduler != nullptr);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    frameView->setAlignment(Qt::AlignCenter);
    frameView->setScaledContents(false);
    // The frames must be loaded before the calls below, which read them for the animation and for
    // the label's size.
    frames = frameImagesWithBaseName(animationImageBaseName());
    setAccessibleName(QStringLiteral("Activity indicator"));
    startAnimating();
    placeImageView();
}

QString VLTentraActivityIndicatorView::animationImageBaseName() const
{
    switch (indicatorStyle) {
    case 0:
        return QStringLiteral("tentrapod-spinner-white");
    case 1:
        return QStringLiteral("tentrapod-spinner-black");
    default:
        VL_ASSERT_MSG(false, QStringLiteral("Style (%1) isn't a recognized value.").arg(indicatorStyle));
    }
    return {};
}

QList<VLImage> VLTentraActivityIndicatorView::frameImagesWithBaseName(const QString &baseName)
{
    QList<VLImage> images;
    // Image names are numbered from 1, while the list is indexed from 0. The list has eight
    // entries even if an image is null.
    for (int number = 1; number <= 8; ++number)
        images.append(vl_imageNamed(QStringLiteral("%1-%2").arg(baseName).arg(number)));
    return images;
}

QSize VLTentraActivityIndicatorView::sizeHint() const
{
    return frames.isEmpty() ? QSize() : frames.first().size();
}

void VLTentraActivityIndicatorView::startAnimating()
{
    startAnimatingWithFrameImages(frames);
}

void VLTentraActivityIndicatorView::stopAnimating()
{
    stopAnimatingSubject.sendNext(rx::Unit{});
}

void VLTentraActivityIndicatorView::startAnimatingWithFrameImages(const QList<VLImage> &frameImages)
{
    // An empty list would make the index calculation below divide by zero.
    VL_ASSERT(!frameImages.isEmpty());
    // Must come before the new binding: sent after it, the stop would end the new series as well.
    stopAnimating();
    // One tick at once, then one every 0.1 s; the count starts at 1, so the second frame shows first.
    const rx::SchedulerPtr ticking = scheduler;
    // Each subscription gets its own two timers, returned together so that ending it cancels both.
    auto ticks = rx::Signal<rx::Unit>::create([ticking](const rx::SubscriberPtr<rx::Unit> &subscriber) {
        rx::CompoundDisposable timers;
        timers.add(ticking->schedule([subscriber] { subscriber->sendNext(rx::Unit{}); }));
        timers.add(ticking->afterRepeating(0.1, 0.1, [subscriber] { subscriber->sendNext(rx::Unit{}); }));
        return timers;
    });
    // The indices run 1, 2 and so on to 7, then 0, and repeat.
    auto indices = ticks.scan(0, [](int count, const rx::Unit &) { return count + 1; })
                       .map([](const int &count) { return count % 8; })
                       .takeUntil(stopAnimatingSubject.signal());
    rx::bind(indices, this, [this, frameImages](const int &index) {
        // The second modulo fits the eight-step index to shorter lists: three frames show as 1, 2,
        // 0, 1, 2, 0, 1, 0. The signal carries the index before this step.
        frameView->setPixmap(frameImages.at(index % frameImages.size()).pixmap(devicePixelRatioF()));
        Q_EMIT frameShown(index);
    });
}

void VLTentraActivityIndicatorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeImageView();
}

void VLTentraActivityIndicatorView::placeImageView()
{
    // The frame keeps its natural size, centred in whatever room the view has.
    const QSize size = sizeHint();
    // In a view smaller than the frame the offset turns negative, so the frame stays centred and
    // is cut at the edges: width 10 with a 16-wide frame gives -3.
    frameView->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}
