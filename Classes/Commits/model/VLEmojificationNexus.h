#pragma once

#include <QRegularExpression>
#include <QSet>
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

// The emoji catalogue: the known abbreviations (":name:" without the colons) and their images.
// The program's catalogue is made once from the resource "emoji.json" (its top-level keys are the
// abbreviations) with the images "emoji/<abbreviation>.png" beside it. Read-only once made, so it is
// safe to use from any thread.
class VLEmojificationNexus {
public:
    // The program's catalogue, loaded at the first request; null for the whole run when the
    // resource is missing or broken (the reason is logged once).
    static VLEmojificationNexusPtr sharedInstance();
    // A catalogue loaded from "<folder>/emoji.json" with its images in "<folder>/emoji"; null (with
    // the reason logged) when the file cannot be read or is no JSON object.
    static VLEmojificationNexusPtr catalogueInFolder(const QString &folder);

    // A catalogue of the abbreviations whose images are "<imageFolder>/<abbreviation>.png".
    VLEmojificationNexus(const QSet<QString> &abbreviations, const QString &imageFolder);

    const QSet<QString> &allAbbreviations() const { return abbreviations; }
    // The file URL of the abbreviation's image; nothing when there is no such file.
    std::optional<QUrl> localURLForEmojiWithAbbreviation(const QString &abbreviation) const;

    // ":(a|b|…):" over the abbreviations (each escaped, in sorted order), compiled at the first
    // request; null for a catalogue without abbreviations, whose pattern ":():" would take "::"
    // for an emoji.
    std::shared_ptr<const QRegularExpression> emojiRegex() const;
    // The escaped abbreviations joined with "|".
    QString escapedAbbreviations() const;

private:
    const QSet<QString> abbreviations;
    const QString imageFolder;
    mutable std::once_flag regexOnce;
    mutable std::shared_ptr<const QRegularExpression> regex;
};
