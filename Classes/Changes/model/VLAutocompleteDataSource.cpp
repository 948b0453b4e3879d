/*
 * Takes an item's text from its represented object when none is given, and hashes items and
 * tokens.
 */
#include "VLAutocompleteDataSource.h"

#include "Log.h"

#include <QHash>

VLAutocompleteItem::VLAutocompleteItem(QVariant representedObject, QString autocompleteString)
    : object(std::move(representedObject)), text(std::move(autocompleteString))
{
    VL_ASSERT_MSG(object.isValid(), QStringLiteral("object != nil"));
    // A null text falls back to the object; an empty but non-null one is kept.
    if (text.isNull())
        text = object.toString();
}

size_t qHash(const VLAutocompleteItem &item, size_t seed)
{
    // The object counts by its type alone, so items with equal text and type but different objects
    // collide and are told apart by operator==.
    return qHash(item.autocompleteString(), seed) ^ qHash(item.representedObject().typeId(), seed);
}

size_t qHash(const VLAutocompleteTextToken &token, size_t seed)
{
    return qHash(token.tag, seed) ^ size_t(token.length) ^ size_t(token.location);
}
