#pragma once

#include <cstddef>
#include <functional>
#include <vector>

// The heights of a list's rows and their running sums, for lists too long to walk on every scroll.
// A Fenwick tree over the heights answers the top of a row, the row at an offset and the total in
// O(log n), and takes a changed height in O(log n), so a list finds the rows on screen and moves
// the rows below a changed one without visiting the others. Heights below 0 count as 0.
// Plain values; no widgets.
class VLRowHeights {
public:
    VLRowHeights() = default;

    // Replaces every row; O(n).
    void reset(std::vector<double> heights);
    void reset(size_t count, const std::function<double(size_t row)> &heightOfRow);

    size_t count() const { return heights.size(); }
    double heightOfRow(size_t row) const { return heights[row]; }
    // Sets one row's height; answers whether it changed.
    bool setHeight(size_t row, double height);

    // The sum of the heights of the rows before the row; row == count() gives the total.
    double offsetOfRow(size_t row) const;
    double totalHeight() const { return offsetOfRow(heights.size()); }
    // The row whose span [offset, offset + height) holds the offset: 0 for an offset below 0,
    // count() at or past the end. Rows of height 0 hold no offset.
    size_t rowAtOffset(double offset) const;
    // The rows whose spans meet [top, bottom): first and one past the last (equal when none).
    std::pair<size_t, size_t> rowsInRange(double top, double bottom) const;

private:
    void build();

    std::vector<double> heights;
    std::vector<double> tree;  // 1-based Fenwick tree over heights
    size_t highestStep = 0;    // the largest power of two not above count()
};
