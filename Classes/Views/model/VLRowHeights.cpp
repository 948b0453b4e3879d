/*
 * Stores row heights together with partial sums, where tree[i] covers as many rows as the lowest
 * set bit of i, ending at row i - 1. build() fills the tree after a reset, and setHeight() adds a
 * difference to the entries that cover the row. Heights enter through clamped(), because the
 * descent in rowAtOffset() needs them non-negative.
 */
#include "VLRowHeights.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

namespace {

double clamped(double height)
{
    // NaN fails the comparison and so becomes 0 as well.
    return height > 0 ? height : 0;
}

}  // namespace

void VLRowHeights::reset(std::vector<double> newHeights)
{
    heights = std::move(newHeights);
    for (double &height : heights)
        height = clamped(height);
    build();
}

void VLRowHeights::reset(size_t count, const std::function<double(size_t row)> &heightOfRow)
{
    heights.resize(count);
    for (size_t row = 0; row < count; ++row)
        heights[row] = clamped(heightOfRow(row));
    build();
}

void VLRowHeights::build()
{
    const size_t count = heights.size();
    tree.assign(count + 1, 0.0);
    for (size_t i = 1; i <= count; ++i) {
        tree[i] += heights[i - 1];
        // i & (~i + 1) is the lowest set bit of i: 6 gives 2, so tree[6] is added to tree[8].
        // tree[6] is complete by then, as its parts have smaller indices.
        const size_t parent = i + (i & (~i + 1));
        if (parent <= count)
            tree[parent] += tree[i];
    }
    highestStep = count == 0 ? 0 : std::bit_floor(count);
}

bool VLRowHeights::setHeight(size_t row, double height)
{
    height = clamped(height);
    const double delta = height - heights[row];
    if (delta == 0)
        return false;
    heights[row] = height;
    for (size_t i = row + 1; i < tree.size(); i += i & (~i + 1))
        tree[i] += delta;
    return true;
}

double VLRowHeights::offsetOfRow(size_t row) const
{
    double sum = 0;
    // Row 6 adds tree[6] (rows 4 and 5) and tree[4] (rows 0 to 3).
    for (size_t i = std::min(row, heights.size()); i > 0; i -= i & (~i + 1))
        sum += tree[i];
    return sum;
}

size_t VLRowHeights::rowAtOffset(double offset) const
{
    if (offset < 0)
        return 0;
    // Descends the tree to the largest number of leading rows whose heights add up to no more
    // than the offset; the next row is the one that holds it.
    size_t position = 0;
    double remaining = offset;
    // With heights 20, 30, 10 and offset 50, step 2 takes tree[2] = 50 and leaves 0; step 1 finds
    // tree[3] = 10 too large, so the answer is row 2.
    for (size_t step = highestStep; step > 0; step >>= 1) {
        const size_t next = position + step;
        if (next < tree.size() && tree[next] <= remaining) {
            position = next;
            remaining -= tree[next];
        }
    }
    return position;
}

std::pair<size_t, size_t> VLRowHeights::rowsInRange(double top, double bottom) const
{
    if (bottom <= top || heights.empty())
        return {0, 0};
    const size_t first = rowAtOffset(top);
    size_t end = first;
    // The bottom edge is exclusive, hence nextafter(): with rows of 20, the range 0 to 40 gives
    // {0, 2}.
    if (first < heights.size()) {
        // The last row that starts above the bottom edge.
        end = std::max(first + 1, rowAtOffset(std::nextafter(bottom, top)) + 1);
        // A bottom edge past the last row makes rowAtOffset() answer count(), and the added 1
        // would overshoot.
        end = std::min(end, heights.size());
    }
    return {first, end};
}
