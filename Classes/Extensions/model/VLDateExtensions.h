#pragma once

#include <QDateTime>
#include <QtGlobal>

// How long ago a date was, counted against VLClock's current time.
//
// Each count is the whole number of spans (days, hours, minutes) between the date and now, cut
// toward zero. A date in the future counts 0 while it is less than one span ahead; further ahead it
// wraps around to a value far above any real count, which the date texts rely on to tell it apart.

// The start of the date's day in the local time zone.
QDateTime vl_midnightDate(const QDateTime &date);
// Whole days from the start of the date's day to now.
quint64 vl_daysAgo(const QDateTime &date);
quint64 vl_hoursAgo(const QDateTime &date);
quint64 vl_minutesAgo(const QDateTime &date);
