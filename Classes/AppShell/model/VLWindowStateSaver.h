#pragma once

#include "Reactive/Reactive.h"

#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <vector>

// Keeps the saved list of main-window states in step with the open windows. A burst of window
// activity (a window becoming key, being minimized or closing) saves once, a second after its last
// event; quitting saves at once. At each save the windows to remember are chosen anew (every main
// window front to back, or only the front one when the user does not want the windows back), and
// from then on every change of their states is saved too, until the next trigger. A list equal to
// the one saved last is not written again, and an empty list is never written, so closing the last
// window keeps the windows of the last save for the next start.
class VLWindowStateSaver {
public:
    struct Environment {
        // One value per window activity of any window.
        rx::Signal<rx::Unit> windowActivity;
        // One value when the application is about to quit.
        rx::Signal<rx::Unit> willTerminate;
        // The preference "remember open windows", now and at each change.
        rx::Signal<bool> rememberOpenWindows;
        // The state signals of the windows to save, front window first: every main window when
        // the argument is true, else only the front one (or none). Each replays its latest state.
        std::function<std::vector<rx::Signal<QVariantMap>>(bool rememberAll)> windowStates;
        // Writes the list.
        std::function<void(const QVariantList &states)> store;
        // Where the one-second quiet period is timed (the main thread; tests use virtual time).
        rx::SchedulerPtr scheduler;
    };

    static constexpr double debounceInterval = 1.0;

    // Starts saving; disposing stops it.
    static rx::Disposable start(const Environment &environment);
};
