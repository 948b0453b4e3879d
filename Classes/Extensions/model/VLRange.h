#pragma once

#include <QtGlobal>

#include <algorithm>
#include <limits>

// A run of positions in a string or a list: where it starts and how many positions it covers.
struct VLRange {
    qsizetype location = 0;
    qsizetype length = 0;

    // The position just after the run.
    qsizetype max() const { return location + length; }
    bool operator==(const VLRange &) const = default;
};

// The location of a range that stands for nothing, and the value of any absent index or number.
inline constexpr qsizetype VLNotFound = std::numeric_limits<qsizetype>::max();

// The smallest range that covers both. A range at VLNotFound stands for none and gives the other
// (two of them give the first); an empty range elsewhere counts as its position, so it can widen
// the other one.
inline VLRange vl_unionOfRanges(VLRange a, VLRange b)
{
    if (a.location == VLNotFound)
        return b;
    if (b.location == VLNotFound)
        return a;
    const qsizetype start = std::min(a.location, b.location);
    return {start, std::max(a.max(), b.max()) - start};
}
