#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QParallelAnimationGroup;

// A view that shows one content view at a time, filling it, and replaces it by sliding: the new
// view comes in from the right and pushes the old one out to the left (forward), or the other way
// round (backward); "none" puts the new view in place at once. The old view is hidden when the
// slide ends, its owner decides what becomes of it. A duration of zero slides at once (tests).
class VLSlidingContainerView : public QWidget {
    Q_OBJECT
public:
    enum class Direction { None = 0, Backward = 1, Forward = 2 };

    explicit VLSlidingContainerView(QWidget *parent = nullptr);

    QWidget *contentView() const { return content; }
    // The completion runs when the new view is in place.
    void showView(QWidget *view, Direction direction, std::function<void()> completion = {});

    int animationDuration() const { return duration; }
    void setAnimationDuration(int milliseconds) { duration = milliseconds; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<QWidget> content;
    QPointer<QParallelAnimationGroup> slide;
    int duration = 250;
};
