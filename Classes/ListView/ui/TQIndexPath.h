#pragma once

#include <QList>

#include <cstddef>

// A path of indexes into nested lists; the sectioned lists use two: (section, index), where the
// index of a section's header is TQListViewHeaderIndex. Plain value.
class TQIndexPath {
public:
    TQIndexPath() = default;
    explicit TQIndexPath(QList<size_t> indexes) : indexes(std::move(indexes)) {}

    static TQIndexPath indexPathForIndex(size_t index, size_t section) { return TQIndexPath({section, index}); }
    static TQIndexPath indexPathForSection(size_t section) { return TQIndexPath({section}); }

    size_t length() const { return size_t(indexes.size()); }
    size_t indexAtPosition(size_t position) const { return indexes.value(qsizetype(position)); }
    size_t section() const { return indexAtPosition(0); }
    size_t index() const { return indexAtPosition(1); }

    bool operator==(const TQIndexPath &other) const = default;

private:
    QList<size_t> indexes;
};
