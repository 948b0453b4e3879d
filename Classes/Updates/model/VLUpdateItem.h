#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstdint>

// The kind of one release-note line; the numbers are those the feed's notes stand for.
enum VLUpdateItemType : std::int64_t {
    VLUpdateItemTypeFixed = 0,
    VLUpdateItemTypeImproved = 1,
    VLUpdateItemTypeAdded = 2,
    VLUpdateItemTypeRemoved = 3,
};

// One line of a release's notes: what kind of change it was and its text. Immutable.
class VLUpdateItem {
public:
    VLUpdateItem(std::int64_t type, QString description) : itemType(type), text(std::move(description)) {}

    // Any number may arrive; only 0 to 3 have a word and a badge colour.
    std::int64_t type() const { return itemType; }
    QString description() const { return text; }

    friend bool operator==(const VLUpdateItem &a, const VLUpdateItem &b)
    {
        return a.itemType == b.itemType && a.text == b.text;
    }
    friend bool operator!=(const VLUpdateItem &a, const VLUpdateItem &b) { return !(a == b); }

private:
    std::int64_t itemType;
    QString text;
};

inline size_t qHash(const VLUpdateItem &item, size_t seed = 0)
{
    return qHash(item.description(), seed);
}
