#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QAbstractEventDispatcher;

// Measures how long each pass of an event loop works, from waking up to going to sleep again, and
// tells its handler of every pass that took longer than the threshold; the time spent asleep never
// counts. Every long pass is logged. The program watches the main thread's loop with the default threshold, so a main thread
// that waits on git, the network or the disk shows up as a long pass.
//
// A pass ends at the event dispatcher's "aboutToBlock" notification. It starts at the dispatcher's
// "awake" notification or at the first event the loop's thread delivers after it went to sleep,
// whichever comes first: the dispatchers announce waking up only after (glib) or partly after
// (the plain Unix one) the work that woke them. A start while a pass is already timed changes
// nothing. Everything runs on the dispatcher's thread; the handler is called there at the end of
// the long pass. The watchdog connects first, so its timing comes before other observers of those
// notifications. One watchdog per thread is watching at a time.
class VLRunLoopWatchdog {
public:
    static constexpr double defaultThreshold = 0.2;

    // Seconds on a monotonic clock; tests pass a virtual one.
    using Clock = std::function<double()>;

    // The dispatcher must be given and the threshold positive.
    explicit VLRunLoopWatchdog(QAbstractEventDispatcher *runLoop, double stallingThreshold = defaultThreshold,
                               Clock clock = {});
    ~VLRunLoopWatchdog();
    VLRunLoopWatchdog(const VLRunLoopWatchdog &) = delete;
    VLRunLoopWatchdog &operator=(const VLRunLoopWatchdog &) = delete;

    // Starts and stops observing the loop's passes.
    void startWatching();
    void stopWatching();
    bool isWatching() const { return awakeConnection || blockConnection; }

    QAbstractEventDispatcher *runLoop() const { return dispatcher; }
    double threshold() const { return stallThreshold; }
    // When the pass being timed started; 0 while none is timed.
    double startTime() const { return passStart.value_or(0); }

    // Called with the duration of each long pass, after the pass is logged; may be empty.
    void setDidStallWithDuration(std::function<void(double)> handler) { didStall = std::move(handler); }

    // The two ends of a pass, as the dispatcher's notifications call them.
    void passDidBegin();
    void passWillEnd();
    void iterationStalledWithDuration(double duration);

private:
    QPointer<QAbstractEventDispatcher> dispatcher;
    const double stallThreshold;
    const Clock clock;
    std::optional<double> passStart;
    std::function<void(double)> didStall;
    // The watchdog watching the current thread, which the event-delivery hook tells of each event.
    static thread_local VLRunLoopWatchdog *watchingThisThread;
    static bool eventWillBeDelivered(void **);
    QMetaObject::Connection awakeConnection;
    QMetaObject::Connection blockConnection;
};
