/*
 * Swaps the content view, either at once or by animating the positions of the old and new view
 * side by side. Both ways end in the same finish step, which hides the old view and then runs the
 * completion, so a caller gets its completion before showView returns when nothing slides.
 */
#include "VLSlidingContainerView.h"

#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

VLSlidingContainerView::VLSlidingContainerView(QWidget *parent) : QWidget(parent)
{}

void VLSlidingContainerView::showView(QWidget *view, Direction direction, std::function<void()> completion)
{
    // Jumping to the end emits finished, which a stop() halfway would not, so the interrupted
    // slide still hides its old view and runs its completion before content changes.
    if (slide) {
        // A slide still running ends where it was going.
        slide->setCurrentTime(slide->totalDuration());
        slide->stop();
    }
    QPointer<QWidget> old = content;
    content = view;
    if (view) {
        view->setParent(this);
        view->setGeometry(rect());
        view->show();
        view->raise();
    }
    const auto finish = [old, view, completion = std::move(completion)] {
        if (old && old != view)
            old->hide();
        if (completion)
            completion();
    };
    if (direction == Direction::None || duration <= 0 || !old || !view || old == view || !isVisible()) {
        finish();
        return;
    }
    const int width = this->width();
    const int sign = direction == Direction::Forward ? 1 : -1;
    auto *group = new QParallelAnimationGroup(this);
    auto *incoming = new QPropertyAnimation(view, "pos", group);
    incoming->setDuration(duration);
    // With a width of 720, forward moves the new view from x 720 to 0 and the old one from 0 to
    // -720; backward mirrors both.
    incoming->setStartValue(QPoint(sign * width, 0));
    incoming->setEndValue(QPoint(0, 0));
    incoming->setEasingCurve(QEasingCurve::InOutQuad);
    auto *outgoing = new QPropertyAnimation(old.data(), "pos", group);
    outgoing->setDuration(duration);
    outgoing->setStartValue(QPoint(0, 0));
    outgoing->setEndValue(QPoint(-sign * width, 0));
    outgoing->setEasingCurve(QEasingCurve::InOutQuad);
    view->move(sign * width, 0);
    connect(group, &QAbstractAnimation::finished, this, finish);
    slide = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void VLSlidingContainerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // During a slide the animation owns the position, and setGeometry() would pull the view out of
    // it.
    if (content && !slide)
        content->setGeometry(rect());
}
