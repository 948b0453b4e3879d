/*
 * Completes emoji abbreviations from a catalogue. completionsForString only describes the work; on
 * subscription it runs on the scheduler, where abbreviationsForQuery finds and sorts the matches
 * and each one with a picture becomes an item.
 */
#include "VLEmojiAutocompleteDataSource.h"

#include <QCollator>
#include <QImage>
#include <QLocale>

#include <algorithm>

namespace {

const QCollator &standardCollator()
{
    // Building a collator is costly and one object must not be used by several threads at once, so
    // each thread keeps its own. Numeric mode puts "clock2" before "clock10". The C locale is
    // replaced because it would order by plain character codes.
    thread_local const QCollator collator = [] {
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator made{locale};
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator;
}

}  // namespace

VLEmojiAutocompleteDataSource::VLEmojiAutocompleteDataSource(VLEmojificationNexusPtr catalogue,
                                                             rx::SchedulerPtr drawingScheduler)
    : catalogue(std::move(catalogue)),
      scheduler(drawingScheduler
                    ? std::move(drawingScheduler)
                    : rx::Scheduler::create(vl::DispatchPriority::Default, QStringLiteral("emoji.pictures")))
{}

QStringList VLEmojiAutocompleteDataSource::abbreviationsForQuery(const VLEmojificationNexusPtr &catalogue,
                                                                 const QString &query)
{
    QStringList found;
    // Every abbreviation starts with the empty text, so an empty query would otherwise list the
    // whole catalogue.
    if (!catalogue || query.isEmpty())
        return found;
    // Both sides are decomposed, so an accented letter matches whether it is stored as one
    // character or two, and "e" also finds "é". Case counts here, although the sorting ignores it.
    const QString prefix = query.normalized(QString::NormalizationForm_D);
    for (const QString &abbreviation : catalogue->allAbbreviations()) {
        if (abbreviation.normalized(QString::NormalizationForm_D).startsWith(prefix, Qt::CaseSensitive))
            found << abbreviation;
    }
    std::sort(found.begin(), found.end(),
              [](const QString &a, const QString &b) { return standardCollator().compare(a, b) < 0; });
    return found;
}

rx::Signal<VLAutocompleteItem> VLEmojiAutocompleteDataSource::completionsForString(const QString &query) const
{
    // The signal may outlive this object, so the callback captures the shared catalogue instead of
    // this. With a null catalogue the loop has no entries and the pointer is not used.
    const VLEmojificationNexusPtr source = catalogue;
    return rx::Signal<VLAutocompleteItem>::defer([source, query] {
               std::vector<VLAutocompleteItem> items;
               for (const QString &abbreviation : abbreviationsForQuery(source, query)) {
                   // An abbreviation without a picture cannot be shown as a row.
                   const QImage image = source->imageForAbbreviation(abbreviation, picturePixels);
                   if (!image.isNull())
                       items.emplace_back(QVariant::fromValue(image),
                                          QStringLiteral(":") + abbreviation + QStringLiteral(":"));
               }
               return rx::Signal<VLAutocompleteItem>::fromValues(std::move(items));
           })
        .subscribeOn(scheduler);
}
