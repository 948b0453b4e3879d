#pragma once

#include <QHash>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

class VLEmojificationNexus;
using VLEmojificationNexusPtr = std::shared_ptr<const VLEmojificationNexus>;

// The size an emoji image is drawn at, in points.
inline const QSizeF VLEmojificationNexusEmojiSize{16, 16};

// The emoji catalogue: the known abbreviations (":name:" without the colons) and the emoji each
// stands for, whose pictures are drawn from the colour emoji font (VLEmojiPictures). The program's
// catalogue is made once from the resource "emoji.json", a JSON object from each abbreviation to its
// emoji, generated at build time from Debian's emoji name table. An abbreviation whose value is no
// text has no picture. Read-only once made, so it is safe to use from any thread.
class VLEmojificationNexus {
public:
    // The program's catalogue, loaded at the first request; null for the whole run when the
    // resource is missing or broken (the reason is logged once).
    static VLEmojificationNexusPtr sharedInstance();
    // A catalogue loaded from "<folder>/emoji.json"; null (with the reason logged) when the file
    // cannot be read or is no JSON object.
    static VLEmojificationNexusPtr catalogueInFolder(const QString &folder);

    // A catalogue of the abbreviations and their emoji (an empty text: no picture).
    explicit VLEmojificationNexus(const QHash<QString, QString> &emojiByAbbreviation);

    const QSet<QString> &allAbbreviations() const { return abbreviations; }
    // The emoji the abbreviation stands for; empty when it has no picture or is unknown.
    QString emojiForAbbreviation(const QString &abbreviation) const { return emoji.value(abbreviation); }
    // The address of the abbreviation's picture ("emoji:<abbreviation>"); nothing when it has none.
    std::optional<QUrl> localURLForEmojiWithAbbreviation(const QString &abbreviation) const;
    // The abbreviation a picture address names; nothing for another address.
    static std::optional<QString> abbreviationForURL(const QUrl &url);
    // The picture of the abbreviation, drawn to fill a square of the given pixels; null when the
    // abbreviation has none.
    QImage imageForAbbreviation(const QString &abbreviation, int pixels) const;
    // The same for a picture address ("emoji:<abbreviation>") of the program's catalogue.
    static QImage imageForURL(const QUrl &url, int pixels);

    // ":(a|b|…):" over the abbreviations (each escaped, in sorted order), compiled at the first
    // request; null for a catalogue without abbreviations, whose pattern ":():" would take "::"
    // for an emoji.
    std::shared_ptr<const QRegularExpression> emojiRegex() const;
    // The escaped abbreviations joined with "|".
    QString escapedAbbreviations() const;

private:
    const QHash<QString, QString> emoji;
    const QSet<QString> abbreviations;
    mutable std::once_flag regexOnce;
    mutable std::shared_ptr<const QRegularExpression> regex;
};
