#pragma once

#include <QtGlobal>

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
