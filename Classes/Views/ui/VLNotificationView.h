#pragma once

#include "Reactive/Reactive.h"

#include <QPointer>
#include <QWidget>

#include <deque>
#include <functional>

class QGraphicsOpacityEffect;
class QLabel;
class QParallelAnimationGroup;
class VLTentraActivityIndicatorView;

// The heads-up notification a screen shows while a long action runs: a rounded, translucent dark
// panel centred over the host view, with a line of text, a white spinner above it, or both. It fades
// in while sliding up by a quarter of its height, and out while sliding down, in 0.27 s.
//
// It floats above the host view's content as a child covering exactly the host's area, so the
// host's own layout is untouched; it lets clicks through. Show and hide requests are applied one
// after another in the order made; a show while shown and a hide while hidden are ignored.
// Controllers use it through VLViewController's notification operations. Main thread only.
class VLNotificationView : public QWidget {
    Q_OBJECT
public:
    explicit VLNotificationView(QWidget *parent = nullptr);
    ~VLNotificationView() override;

    QString label() const { return labelText.get(); }
    // An empty text hides the text line.
    void setLabel(const QString &label) { labelText.set(label); }
    bool showsActivityIndicator() const { return spinnerShown.get(); }
    void setShowsActivityIndicator(bool shows) { spinnerShown.set(shows); }

    // The shown state as applied (with its animation); starts false.
    bool visible() const { return shownState.latestValue().value_or(false); }
    // The shown state: false first, then each change, replayed to new subscribers.
    rx::Signal<bool> visibleSignal() const { return shownState.signal(); }
    // The requested state: true from a show request to the next hide request.
    bool modelVisibility() const { return requestedVisibility; }

    QWidget *hostView() const { return host; }
    QWidget *HUDView() const { return panel; }
    QLabel *labelField() const { return textField; }
    VLTentraActivityIndicatorView *activityIndicator() const { return spinner; }

    void showInView(QWidget *view, bool animated);
    void hideAnimated(bool animated);

    // Where the panel sits when shown and when hidden, in this view's coordinates.
    QRect HUDFrame() const;
    QRect offsetHUDFrame() const;
    QSize textSize() const;
    QSize activityIndicatorSize() const;
    int verticalSpacing() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Request {
        bool visible;
        bool animated;
        std::function<void()> completion;
    };
    void enqueue(Request request);
    void applyNextRequest();
    void layoutPanel();
    void followHost();

    rx::Property<QString> labelText;
    rx::Property<bool> spinnerShown{false};
    rx::ReplaySubject<bool> shownState{1};
    bool requestedVisibility = false;
    QPointer<QWidget> host;
    QWidget *panel;
    QGraphicsOpacityEffect *panelOpacity;
    QLabel *textField;
    VLTentraActivityIndicatorView *spinner;
    std::deque<Request> requests;
    QPointer<QParallelAnimationGroup> running;
};
