#pragma once

#include <QDateTime>

#include <functional>

// Where the extensions read the current time: the system clock, or a fixed source that a test sets
// so that relative dates and elapsed times come out exactly.
class VLClock {
public:
    VLClock() = delete;

    // Seconds since 1970-01-01T00:00:00Z, with sub-millisecond precision.
    static double secondsSinceEpoch();
    static QDateTime now();

    // Replaces the source of the time for the whole process; an empty function restores the system
    // clock.
    static void setSource(std::function<double()> secondsSinceEpoch);
};
