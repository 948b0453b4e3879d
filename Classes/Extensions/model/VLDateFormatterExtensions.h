#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// The date texts of the screens: how long ago a commit was, and the compact dates of the branch list.
// All of them count against VLClock's current time and may be called from any thread.

// "forever ago" for an invalid date; "less than a minute ago"; "N minute(s) ago" up to 59; "N
// hour(s) ago" up to 23; "N day(s) ago" from 1 to maxDays days; otherwise (more days, or a date more
// than a minute ahead) the date alone in the locale's short form.
QString vl_relativeStringFromDate(const QDateTime &date, quint64 maxDays);

// By vl_daysAgo: today (and tomorrow) the time; up to 274 days back the month and day; further
// back, and from the day after tomorrow on, the month, day and year. The date must be valid.
QString vl_compactStringFromDate(const QDateTime &date);

// The date in one compact form each, in the locale current when the form was first used: the time
// in the locale's own short form ("3:04 PM" in American English, "15:04" in German or British
// English), "Jun 5" and "Jun 5 2022" with the locale's month names. The date must be valid.
QString vl_relativeCompactTimeStringFromDate(const QDateTime &date);
QString vl_relativeCompactMonthAndDayStringFromDate(const QDateTime &date);
QString vl_relativeCompactYearStringFromDate(const QDateTime &date);
