/*
 * Checks how dates turn into relative and compact texts, and the whole-span counts of minutes,
 * hours and days. The fixture swaps VLClock's source for a fixed instant, so each expectation is
 * computed against a known "now", and removes it after each test. Expected texts are partly
 * literal and partly built from the locale or from the helpers themselves. Cases that end the
 * process, or need a fresh one, run as death tests.
 */
#include "Extensions/VLClock.h"
#include "Extensions/VLDateExtensions.h"
#include "Extensions/VLDateFormatterExtensions.h"

#include "QtPrinters.h"

#include <QLocale>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

// Uses local time so that days and midnights fall where the machine's time zone puts them, as the
// expected values assume.
QDateTime local(int year, int month, int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

// Fixes VLClock's current time for one test.
class DateTextsTest : public ::testing::Test {
protected:
    // Division by 1000.0 keeps the milliseconds as a fraction. The source captures the number by
    // value, so it stays usable after this call returns.
    void setNow(const QDateTime &now)
    {
        const double seconds = double(now.toMSecsSinceEpoch()) / 1000.0;
        VLClock::setSource([seconds] { return seconds; });
    }
    // The source is set through a static function and so outlives the fixture; left in place, it
    // would hand this test's time to later ones.
    void TearDown() override { VLClock::setSource(nullptr); }

    static QString shortDate(const QDateTime &date) { return QLocale().toString(date.date(), QLocale::ShortFormat); }
};

}  // namespace

TEST_F(DateTextsTest, RelativeTextsChangeUnitAtTheirBoundaries)
{
    // Noon leaves room on both sides of the day: two hours ahead is still 15 June, so
    // shortDate(now) is the right text for that case.
    const QDateTime now = local(2022, 6, 15, 12);
    setNow(now);
    struct Case {
        const char *name;
        QDateTime date;
        quint64 maxDays;
        QString expected;
    };
    // The cases sit on both sides of each change of unit. 59 * 60 + 59 = 3599 seconds is still 59
    // minutes, and 3600 is 1 hour; 23 * 3600 + 3599 = 86399 seconds is still 23 hours, and 86400
    // is 1 day. maxDays is inclusive: 7 days back with a limit of 7 stays relative, 8 becomes a
    // short date. A date a minute or more ahead also gets the short date.
    const Case cases[] = {
        {"no date", QDateTime(), 7, QStringLiteral("forever ago")},
        {"30 seconds ago", now.addSecs(-30), 7, QStringLiteral("less than a minute ago")},
        {"59.9 seconds ago", now.addMSecs(-59900), 7, QStringLiteral("less than a minute ago")},
        {"1 minute ago", now.addSecs(-60), 7, QStringLiteral("1 minute ago")},
        {"59 minutes ago", now.addSecs(-59 * 60 - 59), 7, QStringLiteral("59 minutes ago")},
        {"60 minutes ago", now.addSecs(-3600), 7, QStringLiteral("1 hour ago")},
        {"23 hours ago", now.addSecs(-23 * 3600 - 3599), 7, QStringLiteral("23 hours ago")},
        {"24 hours ago", now.addSecs(-24 * 3600), 7, QStringLiteral("1 day ago")},
        {"3 days back", now.addDays(-3), 7, QStringLiteral("3 days ago")},
        {"7 days back", now.addDays(-7), 7, QStringLiteral("7 days ago")},
        {"8 days back", now.addDays(-8), 7, shortDate(now.addDays(-8))},
        {"no days allowed", now.addDays(-3), 0, shortDate(now.addDays(-3))},
        {"30 seconds ahead", now.addSecs(30), 7, QStringLiteral("less than a minute ago")},
        {"2 minutes ahead", now.addSecs(120), 7, shortDate(now)},
        {"2 hours ahead", now.addSecs(7200), 7, shortDate(now)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vl_relativeStringFromDate(c.date, c.maxDays), c.expected);
    }
}

TEST_F(DateTextsTest, CountsWholeSpansAndWrapsFutureDates)
{
    // At 01:00, 23:00 yesterday is only 2 hours back, yet it counts as 1 day: the days run from
    // midnight on 14 June, 25 hours before now.
    setNow(local(2022, 6, 15, 1));
    const QDateTime lateYesterday = local(2022, 6, 14, 23);
    EXPECT_EQ(vl_midnightDate(lateYesterday), local(2022, 6, 14, 0));
    EXPECT_EQ(vl_daysAgo(lateYesterday), 1u) << "days count from the start of the date's day";
    EXPECT_EQ(vl_hoursAgo(lateYesterday), 2u);
    EXPECT_EQ(vl_minutesAgo(lateYesterday), 120u);
    // Half a minute ahead is -0.5 and is cut to 0. Two minutes ahead is -2, which as an unsigned
    // 64-bit number is 2^64 - 2, far above the 2^62 used as the bound.
    EXPECT_EQ(vl_minutesAgo(local(2022, 6, 15, 1).addSecs(30)), 0u) << "less than a span ahead counts 0";
    EXPECT_GT(vl_minutesAgo(local(2022, 6, 15, 1).addSecs(120)), quint64(1) << 62) << "further ahead wraps around";
}

TEST_F(DateTextsTest, CompactTextsChooseTheirFormByDaysAgo)
{
    const QDateTime now = local(2022, 6, 15, 12);
    setNow(now);
    const QDateTime earlierToday = local(2022, 6, 15, 8, 5);
    const QDateTime tomorrow = local(2022, 6, 16, 15, 30);
    struct Case {
        const char *name;
        QDateTime date;
        QString expected;
    };
    // The expected texts come from the three form helpers, so this table tests only which form is
    // chosen. The time form covers 0 days, month and day cover 1 to 274, and the year form starts
    // at 275. Tomorrow's midnight is 12 hours ahead and is cut to 0 days, hence the time form; the
    // midnight after that is 36 hours ahead, wraps to a huge count and lands in the year form.
    const Case cases[] = {
        {"earlier today", earlierToday, vl_relativeCompactTimeStringFromDate(earlierToday)},
        {"yesterday", now.addDays(-1), vl_relativeCompactMonthAndDayStringFromDate(now.addDays(-1))},
        {"274 days back", now.addDays(-274), vl_relativeCompactMonthAndDayStringFromDate(now.addDays(-274))},
        {"275 days back", now.addDays(-275), vl_relativeCompactYearStringFromDate(now.addDays(-275))},
        {"tomorrow", tomorrow, vl_relativeCompactTimeStringFromDate(tomorrow)},
        {"the day after tomorrow", local(2022, 6, 17, 0, 30),
         vl_relativeCompactYearStringFromDate(local(2022, 6, 17, 0, 30))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vl_compactStringFromDate(c.date), c.expected);
    }
    // Now the forms themselves are checked, by fragments, because padding, month names and
    // day-period marks vary by locale. 275 days before 15 June 2022 is 13 September 2021, hence
    // the year 2021.
    EXPECT_TRUE(vl_relativeCompactTimeStringFromDate(earlierToday).contains(QStringLiteral("8:05")));
    const QString monthAndDay = vl_relativeCompactMonthAndDayStringFromDate(now.addDays(-1));
    EXPECT_TRUE(monthAndDay.endsWith(QStringLiteral(" 14"))) << monthAndDay.toStdString();
    EXPECT_FALSE(monthAndDay.contains(QStringLiteral("2022")));
    EXPECT_TRUE(vl_relativeCompactYearStringFromDate(now.addDays(-275)).endsWith(QStringLiteral(" 2021")));
}

TEST(DateTextsDeathTest, CompactTextsNeedADate)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Unlike vl_relativeStringFromDate, which answers "forever ago", the compact form treats an
    // invalid date as a broken precondition and ends the process.
    EXPECT_DEATH(vl_compactStringFromDate(QDateTime()), "Invalid parameter not satisfying: date\\.isValid\\(\\)");
}

// The time form is fixed by the locale current when it is first used, so each locale is tried in a
// program of its own: hours and minutes with AM/PM only where the locale keeps a 12-hour clock.
TEST(DateTextsDeathTest, CompactTimesFollowTheLocalesClock)
{
    // The threadsafe style starts the test program anew for each child, so a time form already
    // fixed in this process is not inherited, as it would be after a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QDateTime afternoon = local(2022, 6, 15, 15, 4, 30);
    // The brackets printed around the text let the patterns catch stray characters at either end,
    // and the 30 seconds must not appear. The ".+" before PM accepts whatever kind of space the
    // locale puts there.
    const std::pair<const char *, const char *> cases[] = {
        {"de_DE", "^\\[15:04\\]$"}, {"en_GB", "^\\[15:04\\]$"},    {"fr_FR", "^\\[15:04\\]$"},
        {"ja_JP", "^\\[15:04\\]$"}, {"en_US", "^\\[3:04.+PM\\]$"},
    };
    for (const auto &[name, expected] : cases) {
        // The default locale has to be set before the first formatting call in the child.
        // std::_Exit skips destructors and need not flush streams, so the output is flushed first.
        EXPECT_EXIT(
            {
                QLocale::setDefault(QLocale(QString::fromLatin1(name)));
                std::fprintf(stderr, "[%s]", qPrintable(vl_relativeCompactTimeStringFromDate(afternoon)));
                std::fflush(stderr);
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), expected)
            << name;
    }
}
