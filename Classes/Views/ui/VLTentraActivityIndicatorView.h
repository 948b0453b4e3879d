#pragma once

#include "Style/VLImage.h"

#include "Reactive/Reactive.h"

#include <QList>
#include <QWidget>

class QLabel;

// The program's own activity spinner: eight picture frames shown in turn, one every 0.1 s, centred
// at their natural size. Style 0 has white frames ("tentrapod-spinner-white-1" to "-8"), style 1
// black ones. It animates from creation on; stopping leaves the last frame shown. The ticks come
// from the given scheduler (the main thread's; tests pass virtual time). Main thread only.
class VLTentraActivityIndicatorView : public QWidget {
    Q_OBJECT
public:
    explicit VLTentraActivityIndicatorView(qint64 style, QWidget *parent = nullptr,
                                           const rx::SchedulerPtr &scheduler = rx::Scheduler::mainThread());

    qint64 style() const { return indicatorStyle; }
    const QList<VLImage> &images() const { return frames; }
    QLabel *imageView() const { return frameView; }

    // "tentrapod-spinner-white" for style 0, "tentrapod-spinner-black" for style 1; any other
    // style is a programming error.
    QString animationImageBaseName() const;
    static QList<VLImage> frameImagesWithBaseName(const QString &baseName);

    // The size of the first frame.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    void startAnimating();
    void stopAnimating();
    // Shows the frames in turn from the second one (index count mod 8), replacing a running
    // animation.
    void startAnimatingWithFrameImages(const QList<VLImage> &frameImages);

Q_SIGNALS:
    // The index of each frame shown.
    void frameShown(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeImageView();

    const qint64 indicatorStyle;
    rx::SchedulerPtr scheduler;
    rx::Subject<rx::Unit> stopAnimatingSubject;
    QLabel *frameView;
    QList<VLImage> frames;
};
