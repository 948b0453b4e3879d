#include "VLDateExtensions.h"

#include "Extensions/VLClock.h"

#include <cmath>

namespace {

// Spans of the given length from the date to now; a future date gives a negative count, which is
// kept as its two's-complement bit pattern.
quint64 spansAgo(const QDateTime &date, double spanSeconds)
{
    const double interval = double(date.toMSecsSinceEpoch()) / 1000.0 - VLClock::secondsSinceEpoch();
    const auto whole = static_cast<qint64>(std::trunc(interval / -spanSeconds));
    return static_cast<quint64>(whole);
}

}  // namespace

QDateTime vl_midnightDate(const QDateTime &date)
{
    return QDateTime(date.toLocalTime().date(), QTime(0, 0), Qt::LocalTime);
}

quint64 vl_daysAgo(const QDateTime &date)
{
    return spansAgo(vl_midnightDate(date), 86400.0);
}
quint64 vl_hoursAgo(const QDateTime &date)
{
    return spansAgo(date, 3600.0);
}
quint64 vl_minutesAgo(const QDateTime &date)
{
    return spansAgo(date, 60.0);
}
