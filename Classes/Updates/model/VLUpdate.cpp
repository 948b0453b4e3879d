/*
 * Reads a release feed's JSON into immutable VLUpdate records and decides which links may be
 * opened. fromFeedData parses the bytes and passes the object to fromJSON, which calls readRecord;
 * that reads the fields and calls itself for each intermediary release. A misfit at any depth
 * drops the whole result, and the reason travels up through the problem string. An unreadable date
 * is milder: the record stays, with an invalid date.
 */
#include "VLUpdate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

const QString versionKey = QStringLiteral("version");
const QString nameKey = QStringLiteral("name");
const QString dateKey = QStringLiteral("pub_date");
const QString notesKey = QStringLiteral("notes");
const QString lulzKey = QStringLiteral("lulz");
const QString pageKey = QStringLiteral("url");
const QString intermediaryKey = QStringLiteral("intermediary");

// Records nest through "intermediary"; a feed has no reason to go deeper than this, and an answer
// that does is refused rather than followed.
constexpr int maximumNesting = 4;

bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

// Reads an optional text field; false when it is there and is not text.
bool readText(const QJsonObject &object, const QString &key, QString *text, QString *problem)
{
    const QJsonValue value = object.value(key);
    // Leaves *text as it was, so a default set by the caller survives a missing or null field.
    if (isAbsent(value))
        return true;
    if (!value.isString()) {
        *problem = QStringLiteral("\"%1\" is not text").arg(key);
        return false;
    }
    *text = value.toString();
    return true;
}

// Here problem must point to a string; fromJSON passes a local one, so its own callers may pass
// null.
VLUpdatePtr readRecord(const QJsonObject &object, int depth, QString *problem)
{
    // The top record has depth 0, so four levels of intermediary releases are read and a fifth is
    // refused.
    if (depth > maximumNesting) {
        *problem = QStringLiteral("intermediary releases nest too deep");
        return nullptr;
    }
    VLUpdate::Fields fields;
    QString notes, lulz, page;
    // Set before the fields are read, since readText does not touch it when the name is missing.
    fields.releaseName = VLUpdate::defaultReleaseName();
    // Reading stops at the first field that does not fit, so the reason names that one.
    if (!readText(object, versionKey, &fields.version, problem)
        || !readText(object, nameKey, &fields.releaseName, problem) || !readText(object, notesKey, &notes, problem)
        || !readText(object, lulzKey, &lulz, problem) || !readText(object, pageKey, &page, problem))
        return nullptr;

    const QJsonValue date = object.value(dateKey);
    // A missing date counts as the moment of reading, whereas one that is present but malformed
    // becomes an invalid date.
    fields.releaseDate = isAbsent(date) ? QDateTime::currentDateTimeUtc() : VLUpdate::releaseDateFromJSONValue(date);
    fields.updateItems = VLUpdate::updateItemsFromNotes(notes);
    // An empty "lulz" text is kept as an empty link and only a missing or null one takes the
    // product page; for "url" below, empty text takes it as well.
    fields.lulzURL = lulz.isEmpty() && isAbsent(object.value(lulzKey)) ? VLUpdate::productPageURL() : QUrl(lulz);
    fields.releasePageURL = page.isEmpty() ? VLUpdate::productPageURL() : QUrl(page);

    const QJsonValue intermediary = object.value(intermediaryKey);
    if (!isAbsent(intermediary)) {
        if (!intermediary.isArray()) {
            *problem = QStringLiteral("\"intermediary\" is not an array");
            return nullptr;
        }
        for (const QJsonValue &element : intermediary.toArray()) {
            if (!element.isObject()) {
                *problem = QStringLiteral("an intermediary release is not an object");
                return nullptr;
            }
            VLUpdatePtr release = readRecord(element.toObject(), depth + 1, problem);
            // The nested call has already set the reason, so it is passed on unchanged.
            if (!release)
                return nullptr;
            fields.intermediaryUpdates.append(release);
        }
    }
    return std::make_shared<const VLUpdate>(std::move(fields));
}

}  // namespace

QString VLUpdate::defaultReleaseName()
{
    return QStringLiteral("New Shiny");
}

QUrl VLUpdate::productPageURL()
{
    return QUrl(QStringLiteral("https://vantrel.com/"));
}

VLUpdatePtr VLUpdate::fromJSON(const QJsonObject &object, QString *problem)
{
    QString reason;
    VLUpdatePtr update = readRecord(object, 0, &reason);
    // Also written on success, where it empties whatever text the caller's string held.
    if (problem)
        *problem = reason;
    return update;
}

VLUpdatePtr VLUpdate::fromFeedData(const QByteArray &data, QString *problem)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (problem)
            *problem = QStringLiteral("not JSON (%1 at %2)").arg(parseError.errorString()).arg(parseError.offset);
        return nullptr;
    }
    if (!document.isObject()) {
        if (problem)
            *problem = QStringLiteral("not a JSON object");
        return nullptr;
    }
    return fromJSON(document.object(), problem);
}

QDateTime VLUpdate::releaseDateFromJSONValue(const QJsonValue &value)
{
    if (!value.isString())
        return {};
    // The fixed POSIX form: ASCII digits only, one blank between the parts, a four-digit offset.
    static const QRegularExpression form(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2}) ([0-9]{2}):([0-9]{2}):([0-9]{2}) ([+-])([0-9]{2})([0-9]{2})$"));
    const QRegularExpressionMatch match = form.match(value.toString());
    if (!match.hasMatch())
        return {};
    const auto number = [&match](int group) { return match.capturedView(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6));
    const int offsetHours = number(8);
    const int offsetMinutes = number(9);
    // The pattern checks digits only, so a month 13 or an hour 25 gets this far and is refused
    // here.
    if (!date.isValid() || !time.isValid() || offsetHours > 23 || offsetMinutes > 59)
        return {};
    const int sign = match.capturedView(7) == QLatin1String("-") ? -1 : 1;
    // The offset says how far local time is ahead of UTC: "2024-03-10 01:30:00 +0200" has 7200
    // seconds and becomes 23:30 on 9 March.
    const int offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    return QDateTime(date, time, QTimeZone(offsetSeconds)).toUTC();
}

QList<VLUpdateItem> VLUpdate::updateItemsFromNotes(const QString &notes)
{
    QList<VLUpdateItem> items;
    const QStringList pieces = notes.split(QChar(0x2022));
    for (const QString &piece : pieces) {
        // Notes that begin with the bullet split into an empty first piece, which is no line.
        if (piece.isEmpty())
            continue;
        const QString trimmed = piece.trimmed();
        const QStringList parts = trimmed.split(QStringLiteral("] "));
        // Without a "] " in it, the line stays whole and counts as an improvement.
        if (parts.size() != 2) {
            items.append(VLUpdateItem(VLUpdateItemTypeImproved, parts.first()));
            continue;
        }
        // "[fixed] Crash on exit" splits into "[fixed" and "Crash on exit"; mid(1) drops the
        // bracket and leaves "fixed".
        const QString tag = parts[0].mid(1);
        // Stays in force for an unknown tag, which is itself dropped: "[new] Icons" becomes the
        // improvement "Icons".
        std::int64_t type = VLUpdateItemTypeImproved;
        if (tag == QLatin1String("fixed"))
            type = VLUpdateItemTypeFixed;
        else if (tag == QLatin1String("added"))
            type = VLUpdateItemTypeAdded;
        else if (tag == QLatin1String("removed"))
            type = VLUpdateItemTypeRemoved;
        items.append(VLUpdateItem(type, parts[1]));
    }
    return items;
}

QList<VLUpdatePtr> VLUpdate::releasesNewestFirst(const VLUpdatePtr &update)
{
    if (!update)
        return {};
    QList<VLUpdatePtr> releases{update};
    const QList<VLUpdatePtr> intermediary = update->intermediaryUpdates();
    // The order rests on the feed listing intermediary releases oldest first; nothing here
    // compares dates or versions. Only the record's direct intermediaries are added, not those
    // nested in them.
    for (auto release = intermediary.crbegin(); release != intermediary.crend(); ++release)
        releases.append(*release);
    return releases;
}

bool vl_isWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
        && !url.host().isEmpty();
}
