#pragma once

#include "Changes/VLAutocompleteDataSource.h"
#include "Commits/VLEmojificationNexus.h"
#include "Reactive/Scheduler.h"

// Completes ":abbreviation:" with the catalogue's abbreviations that begin with the typed word
// (compared in decomposed form, letter case counting; a colon alone offers nothing), in the order a
// file browser uses, each with its picture. The pictures are drawn on the given scheduler (a
// background one by default), never on the main thread, and kept once drawn. Without a catalogue
// it offers nothing.
class VLEmojiAutocompleteDataSource : public VLAutocompleteDataSource {
public:
    // The size of the pictures handed to the list, in pixels (sharp at twice the row's 20 points).
    static constexpr int picturePixels = 40;

    explicit VLEmojiAutocompleteDataSource(VLEmojificationNexusPtr catalogue = VLEmojificationNexus::sharedInstance(),
                                           rx::SchedulerPtr drawingScheduler = nullptr);

    static QString pattern() { return QStringLiteral("(\\A|\\n| )(:)([a-z0-9\\+\\-][a-z0-9_]*)?"); }
    QString regexPattern() const override { return pattern(); }
    QString cellViewClass() const override { return QStringLiteral("VLAutocompleteEmojiCellView"); }
    rx::Signal<VLAutocompleteItem> completionsForString(const QString &query) const override;

    // The catalogue's abbreviations that the query offers, in order.
    static QStringList abbreviationsForQuery(const VLEmojificationNexusPtr &catalogue, const QString &query);

private:
    const VLEmojificationNexusPtr catalogue;
    const rx::SchedulerPtr scheduler;
};
