#include "VLDateFormatterExtensions.h"

#include "Extensions/VLDateExtensions.h"
#include "Localized.h"

#include "Log.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

QString countAgo(quint64 count, const char *singular, const char *plural)
{
    return vl::localized("%1 %2 ago").arg(count).arg(vl::localized(count == 1 ? singular : plural));
}

// One compact form: the locale and the pattern are fixed when the form is first used, so a later
// change of locale does not change the texts of a running program. Formatting with a QLocale is
// safe from several threads at once.
class CompactFormatter {
public:
    explicit CompactFormatter(const QString &pattern) : pattern(pattern) {}
    explicit CompactFormatter(QString (*patternOfLocale)(const QLocale &)) : pattern(patternOfLocale(locale)) {}
    QString format(const QDateTime &date) const { return locale.toString(date.toLocalTime(), pattern); }

private:
    const QLocale locale;
    const QString pattern;
};

// Hours and minutes as the locale writes them: with AM/PM where the locale uses a 12-hour clock,
// 24-hour where it does not. Seconds and time zones, which some locales' short forms carry, are
// left out.
QString compactTimePattern(const QLocale &locale)
{
    QString pattern = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression secondsAndZones(QStringLiteral("[.:]?s+(\\.z+)?|\\s*t+"));
    pattern.remove(secondsAndZones);
    return pattern.trimmed();
}

void assertValid(const QDateTime &date)
{
    VL_ASSERT(date.isValid());
}

}  // namespace

QString vl_relativeStringFromDate(const QDateTime &date, quint64 maxDays)
{
    if (!date.isValid())
        return vl::localized("forever ago");
    const quint64 minutes = vl_minutesAgo(date);
    if (minutes == 0)
        return vl::localized("less than a minute ago");
    if (minutes < 60)
        return countAgo(minutes, "minute", "minutes");
    const quint64 hours = vl_hoursAgo(date);
    if (hours >= 1 && hours < 24)
        return countAgo(hours, "hour", "hours");
    const quint64 days = vl_daysAgo(date);
    if (days >= 1 && days <= maxDays)
        return countAgo(days, "day", "days");
    return QLocale().toString(date.toLocalTime().date(), QLocale::ShortFormat);
}

QString vl_compactStringFromDate(const QDateTime &date)
{
    assertValid(date);
    const quint64 days = vl_daysAgo(date);
    if (days == 0)
        return vl_relativeCompactTimeStringFromDate(date);
    if (days <= 274)
        return vl_relativeCompactMonthAndDayStringFromDate(date);
    return vl_relativeCompactYearStringFromDate(date);
}

QString vl_relativeCompactTimeStringFromDate(const QDateTime &date)
{
    assertValid(date);
    static const CompactFormatter formatter(compactTimePattern);
    return formatter.format(date);
}

QString vl_relativeCompactMonthAndDayStringFromDate(const QDateTime &date)
{
    assertValid(date);
    static const CompactFormatter formatter(QStringLiteral("MMM d"));
    return formatter.format(date);
}

QString vl_relativeCompactYearStringFromDate(const QDateTime &date)
{
    assertValid(date);
    static const CompactFormatter formatter(QStringLiteral("MMM d yyyy"));
    return formatter.format(date);
}
