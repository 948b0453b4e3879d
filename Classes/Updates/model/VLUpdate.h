#pragma once

#include "VLUpdateItem.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

class VLUpdate;
using VLUpdatePtr = std::shared_ptr<const VLUpdate>;

// One release as the release feed describes it: its version, name and date, its release-note
// lines, a link shown with it, the page where it can be had, and the releases between the running
// version and it. Records are immutable once read and may be passed between threads.
//
// The feed's JSON object: "version" (text), "name" (text), "pub_date" (text, "yyyy-MM-dd HH:mm:ss Z"),
// "notes" (text, lines separated by "•"), "lulz" (link text), "url" (the release page's address) and
// "intermediary" (an array of such objects). A missing or null name, date, link or intermediary list
// takes its default; a date that is not text in that form gives no date. A value of the wrong kind
// anywhere else (a number for the version, an object for the notes, an intermediary that is not an
// array of objects) refuses the whole answer: fromJSON gives none and says why.
class VLUpdate {
public:
    struct Fields {
        QString version;
        QString releaseName;
        // Invalid when the feed's date could not be read.
        QDateTime releaseDate;
        QList<VLUpdateItem> updateItems;
        QUrl lulzURL;
        QUrl releasePageURL;
        QList<VLUpdatePtr> intermediaryUpdates;
    };

    explicit VLUpdate(Fields fields) : values(std::move(fields)) {}

    // Reads one record; none, with the reason in *problem, when the answer does not fit.
    static VLUpdatePtr fromJSON(const QJsonObject &object, QString *problem = nullptr);
    // Reads a whole feed answer (UTF-8 JSON text); none, with the reason, when it is not a record.
    static VLUpdatePtr fromFeedData(const QByteArray &data, QString *problem = nullptr);

    // The value readers, each as the feed's field is read.
    // "yyyy-MM-dd HH:mm:ss Z" with ASCII digits and a numeric offset ("+0000"); anything else,
    // and any value that is not text, gives an invalid date.
    static QDateTime releaseDateFromJSONValue(const QJsonValue &value);
    // The notes split at "•" into lines: "[fixed] …", "[added] …" and "[removed] …" name their
    // kind (exact case), every other line is an improvement.
    static QList<VLUpdateItem> updateItemsFromNotes(const QString &notes);

    // The defaults of a record's missing fields.
    static QString defaultReleaseName();  // "New Shiny"
    static QUrl productPageURL();         // the product's web page

    QString version() const { return values.version; }
    QString releaseName() const { return values.releaseName; }
    QDateTime releaseDate() const { return values.releaseDate; }
    QList<VLUpdateItem> updateItems() const { return values.updateItems; }
    QUrl lulzURL() const { return values.lulzURL; }
    // The page where the release can be had: the feed's "url", else the product's web page.
    QUrl releasePageURL() const { return values.releasePageURL; }
    QList<VLUpdatePtr> intermediaryUpdates() const { return values.intermediaryUpdates; }

    // The release and the releases between the running version and it, newest first: the record,
    // then its intermediary releases in reverse order.
    static QList<VLUpdatePtr> releasesNewestFirst(const VLUpdatePtr &update);

private:
    Fields values;
};

// Whether the program may hand the link to the desktop to open: only web pages (http and https)
// with a host. Links that come from outside (the release feed) are opened only when this holds.
bool vl_isWebLink(const QUrl &url);
