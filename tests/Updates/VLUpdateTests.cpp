/*
 * Checks how the update feed becomes release records: the notes are split into typed lines, dates
 * are read in one fixed form, and missing fields take defaults while damaged data is refused as a
 * whole. Most tests run a table of named cases through one function, so a failure names its case.
 * The small helpers turn items into text, which lets a whole list be compared at once. The last
 * test checks which links count as web pages.
 */
#include "Updates/VLUpdate.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// An unknown type is given as its number, so a wrong value can be read in the failure message.
QString typeName(std::int64_t type)
{
    switch (type) {
    case VLUpdateItemTypeFixed:
        return QStringLiteral("Fixed");
    case VLUpdateItemTypeImproved:
        return QStringLiteral("Improved");
    case VLUpdateItemTypeAdded:
        return QStringLiteral("Added");
    case VLUpdateItemTypeRemoved:
        return QStringLiteral("Removed");
    default:
        return QString::number(type);
    }
}

// Joins the items in their order, one "Type|description" per line. An empty list gives an empty
// string, which is how the cases without notes are compared.
QString describe(const QList<VLUpdateItem> &items)
{
    QStringList lines;
    for (const VLUpdateItem &item : items)
        lines.append(typeName(item.type()) + u'|' + item.description());
    return lines.join(u'\n');
}

// Returns null when the data is refused. The reason is written only for callers that pass a string
// for it.
VLUpdatePtr recordFrom(const char *json, QString *problem = nullptr)
{
    return VLUpdate::fromFeedData(QByteArray(json), problem);
}

}  // namespace

// ---- Release-note lines

TEST(VLUpdateNotes, SplitAtBulletsWithTagsOfExactCase)
{
    // A tag counts only in lower case and with a blank after its bracket. "[Fixed] x" loses its
    // bracket but becomes an improvement, whereas "[fixed]x" keeps the whole piece as its text.
    // With two closing brackets, "[fixed] a] b", only the text before the first is left, "[fixed".
    // A piece of blanks still makes an item, but a piece with nothing in it, as between two
    // bullets in a row, does not.
    struct Case {
        const char *name;
        QString notes;
        QString lines;  // "Type|description" per line
    };
    // clang-format off
    const Case cases[] = {
        {"three tagged and untagged lines",
         QStringLiteral("• [fixed] A crash\n• [added] Dark mode\n• Faster diffs"),
         QStringLiteral("Fixed|A crash\nAdded|Dark mode\nImproved|Faster diffs")},
        {"removed", QStringLiteral("•[removed] The old pane"), QStringLiteral("Removed|The old pane")},
        {"text before the first bullet is an improvement",
         QStringLiteral("Hello there •[fixed] x"), QStringLiteral("Improved|Hello there\nFixed|x")},
        {"a tag in other case is no tag", QStringLiteral("•[Fixed] x"), QStringLiteral("Improved|x")},
        {"an unknown tag is an improvement", QStringLiteral("•[changed] y"), QStringLiteral("Improved|y")},
        {"no blank after the bracket: the whole piece",
         QStringLiteral("•[fixed]x"), QStringLiteral("Improved|[fixed]x")},
        {"two closing brackets: the text before the first",
         QStringLiteral("•[fixed] a] b"), QStringLiteral("Improved|[fixed")},
        {"a piece of blanks is an empty improvement", QStringLiteral("•   •[added] z"),
         QStringLiteral("Improved|\nAdded|z")},
        {"empty pieces are skipped", QStringLiteral("••[added] z•"), QStringLiteral("Added|z")},
        {"line ends are trimmed", QStringLiteral("•\r\n [fixed] crash \n"), QStringLiteral("Fixed|crash")},
        {"no notes", QString(), QString()},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(describe(VLUpdate::updateItemsFromNotes(c.notes)), c.lines) << c.name;
}

TEST(VLUpdateNotes, ItemsAreEqualByTypeAndTextAndHashByText)
{
    const VLUpdateItem a(VLUpdateItemTypeFixed, QStringLiteral("x"));
    EXPECT_EQ(a, VLUpdateItem(VLUpdateItemTypeFixed, QStringLiteral("x")));
    EXPECT_NE(a, VLUpdateItem(VLUpdateItemTypeAdded, QStringLiteral("x")));
    EXPECT_NE(a, VLUpdateItem(VLUpdateItemTypeFixed, QStringLiteral("y")));
    // Items that differ only in type are unequal and yet share a hash. That is allowed, since only
    // equal items must hash alike, and it pins the hash to the text alone.
    EXPECT_EQ(qHash(a), qHash(VLUpdateItem(VLUpdateItemTypeAdded, QStringLiteral("x"))));
}

// ---- Release dates

TEST(VLUpdateDates, OnlyTheFixedPosixFormIsRead)
{
    struct Case {
        const char *name;
        QJsonValue value;
        QDateTime expected;  // invalid: no date
    };
    // The three valid cases are the same instant: 18:04:05 less two hours, and 10:34:05 plus five
    // and a half hours, both give 16:04:05 UTC.
    const QDateTime june30 = QDateTime(QDate(2015, 6, 30), QTime(16, 4, 5), QTimeZone::utc());
    // clang-format off
    const Case cases[] = {
        {"UTC offset", QStringLiteral("2015-06-30 16:04:05 +0000"), june30},
        {"offset east", QStringLiteral("2015-06-30 18:04:05 +0200"), june30},
        {"offset west with minutes", QStringLiteral("2015-06-30 10:34:05 -0530"), june30},
        {"ISO 8601 form", QStringLiteral("2015-06-30T16:04:05Z"), QDateTime()},
        {"no offset", QStringLiteral("2015-06-30 16:04:05"), QDateTime()},
        {"offset with a colon", QStringLiteral("2015-06-30 16:04:05 +00:00"), QDateTime()},
        {"no such day", QStringLiteral("2015-02-30 16:04:05 +0000"), QDateTime()},
        {"no such hour", QStringLiteral("2015-06-30 25:04:05 +0000"), QDateTime()},
        {"digits of another script", QStringLiteral("٢٠١٥-06-30 16:04:05 +0000"), QDateTime()},
        {"trailing text", QStringLiteral("2015-06-30 16:04:05 +0000 GMT"), QDateTime()},
        {"a number", QJsonValue(1435680245), QDateTime()},
        {"an object", QJsonValue(QJsonObject{{QStringLiteral("d"), 1}}), QDateTime()},
    };
    // clang-format on
    for (const Case &c : cases) {
        const QDateTime read = VLUpdate::releaseDateFromJSONValue(c.value);
        // An invalid date is the answer for each refused form, including JSON values that are not
        // text. Validity is compared first because the seconds of an invalid date mean nothing.
        EXPECT_EQ(read.isValid(), c.expected.isValid()) << c.name;
        if (c.expected.isValid()) {
            // Compares the instants and not the date objects, so the offset a date was written
            // with plays no part.
            EXPECT_EQ(read.toSecsSinceEpoch(), c.expected.toSecsSinceEpoch()) << c.name;
        }
    }
}

// ---- Records

TEST(VLUpdateRecords, FieldsAreReadWithTheirDefaults)
{
    const VLUpdatePtr full = recordFrom(R"({"version": "2.1", "name": "Shiny", "pub_date": "2015-06-30 16:04:05 +0000",
        "notes": "•[fixed] A crash", "lulz": "https://example.com/lulz", "url": "https://example.com/release",
        "intermediary": [{"version": "2.0"}]})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->version(), QStringLiteral("2.1"));
    EXPECT_EQ(full->releaseName(), QStringLiteral("Shiny"));
    EXPECT_EQ(full->releaseDate(), QDateTime(QDate(2015, 6, 30), QTime(16, 4, 5), QTimeZone::utc()));
    EXPECT_EQ(describe(full->updateItems()), QStringLiteral("Fixed|A crash"));
    EXPECT_EQ(full->lulzURL(), QUrl(QStringLiteral("https://example.com/lulz")));
    EXPECT_EQ(full->releasePageURL(), QUrl(QStringLiteral("https://example.com/release")));
    // Asserted so that the element read on the next line exists.
    ASSERT_EQ(full->intermediaryUpdates().size(), 1);
    EXPECT_EQ(full->intermediaryUpdates()[0]->version(), QStringLiteral("2.0"));

    struct Case {
        const char *name;
        const char *json;
    };
    // Missing and null fields alike take the defaults.
    const Case bare[] = {{"missing", R"({"version": "2.1"})"},
                         {"null", R"({"version": "2.1", "name": null, "pub_date": null, "lulz": null,
                                      "url": null, "notes": null, "intermediary": null})"}};
    for (const Case &c : bare) {
        // Taken before the record is read, because a missing date is replaced by the current time
        // and has to fall between this moment and the check below.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const VLUpdatePtr update = recordFrom(c.json);
        ASSERT_TRUE(update) << c.name;
        EXPECT_EQ(update->releaseName(), QStringLiteral("New Shiny")) << c.name;
        // One second of slack on either side lets the time be rounded to whole seconds.
        EXPECT_GE(update->releaseDate(), before.addSecs(-1)) << c.name << ": the time of reading";
        EXPECT_LE(update->releaseDate(), QDateTime::currentDateTimeUtc().addSecs(1)) << c.name;
        EXPECT_EQ(update->lulzURL(), VLUpdate::productPageURL()) << c.name;
        EXPECT_EQ(update->releasePageURL(), VLUpdate::productPageURL()) << c.name;
        EXPECT_TRUE(update->intermediaryUpdates().isEmpty()) << c.name;
        EXPECT_TRUE(update->updateItems().isEmpty()) << c.name;
    }

    // A date that is present but malformed differs from a missing one: the record is still
    // accepted, but its date stays invalid instead of becoming the current time.
    const VLUpdatePtr isoDate = recordFrom(R"({"version": "2.1", "pub_date": "2015-06-30T16:04:05Z"})");
    ASSERT_TRUE(isoDate);
    EXPECT_FALSE(isoDate->releaseDate().isValid()) << "a date of another form gives no date";
}

TEST(VLUpdateRecords, NewestReleaseComesFirstThenTheIntermediaryOnesInReverse)
{
    // The feed lists the intermediary releases 1, 2, and the result is 3, 2, 1: the record itself
    // first, then its list from the end.
    const VLUpdatePtr r3 = recordFrom(R"({"version": "3", "intermediary": [{"version": "1"}, {"version": "2"}]})");
    ASSERT_TRUE(r3);
    QStringList versions;
    for (const VLUpdatePtr &release : VLUpdate::releasesNewestFirst(r3))
        versions.append(release->version());
    EXPECT_EQ(versions, (QStringList{"3", "2", "1"}));
    // Null is accepted and gives no releases, so a caller can pass on a failed read directly.
    EXPECT_TRUE(VLUpdate::releasesNewestFirst(nullptr).isEmpty());
}

// An answer that is not a record is refused whole, with a reason for the log, and never read in part.
TEST(VLUpdateRecords, DamagedAnswersAreRefused)
{
    // Each pass wraps the record so far as the intermediary release of a new one. Ten passes
    // around the first record give eleven levels, each valid by itself, so the depth alone is the
    // reason to refuse it.
    QByteArray deep = R"({"version": "1"})";
    for (int i = 0; i < 10; ++i)
        deep = R"({"version": "1", "intermediary": [)" + deep + "]}";
    // The cases run from data that is not JSON, through JSON of the wrong kind, to single fields
    // of the wrong type. Damage in an intermediary release refuses the outer record too.
    struct Case {
        const char *name;
        QByteArray data;
    };
    // clang-format off
    const Case cases[] = {
        {"empty", ""},
        {"HTML", "<html><body>Not found</body></html>"},
        {"cut off", R"({"version": "2.1", "notes": "•[fix)"},
        {"an array", R"([{"version": "2.1"}])"},
        {"a string", R"("2.1")"},
        {"version is a number", R"({"version": 2.1})"},
        {"name is an array", R"({"version": "2.1", "name": ["x"]})"},
        {"notes are an object", R"({"version": "2.1", "notes": {"fixed": "x"}})"},
        {"link is a number", R"({"version": "2.1", "lulz": 7})"},
        {"release page is true", R"({"version": "2.1", "url": true})"},
        {"intermediary is an object", R"({"version": "2.1", "intermediary": {"version": "2"}})"},
        {"an intermediary release is text", R"({"version": "2.1", "intermediary": ["2.0"]})"},
        {"an intermediary release is damaged", R"({"version": "2.1", "intermediary": [{"version": 2}]})"},
        {"releases nested too deep", deep},
    };
    // clang-format on
    for (const Case &c : cases) {
        // Starts empty for each case, so a reason left by an earlier one cannot satisfy the check.
        QString problem;
        EXPECT_FALSE(VLUpdate::fromFeedData(c.data, &problem)) << c.name;
        EXPECT_FALSE(problem.isEmpty()) << c.name;
    }
}

TEST(VLUpdateLinks, OnlyWebPagesWithAHostAreOpened)
{
    struct Case {
        const char *link;
        bool web;
    };
    const Case cases[] = {
        {"https://vantrel.com/releases/2.1", true},
        {"http://example.com", true},
        {"HTTPS://example.com/x", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"vantrel-mac://openRepo/tmp", false},
        {"https:///no-host", false},
        {"", false},
        {"/releases/2.1", false},
        {"smb://server/share", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vl_isWebLink(QUrl(QString::fromUtf8(c.link))), c.web) << c.link;
}
