/*
 * Gathers rectangles into batches for the fill function, merging only with the last one collected;
 * what remains after the final add() stays unfilled until flush().
 */
#include "VLRectangleBatch.h"

VLRectangleBatch::VLRectangleBatch(Fill fill, size_t capacity) : fill(std::move(fill)), capacity(capacity)
{
    rects.reserve(capacity);
}

void VLRectangleBatch::add(const QRectF &rect)
{
    if (!rects.empty() && rects.back().intersects(rect)) {
        rects.back() = rects.back().united(rect);
        return;
    }
    if (rects.size() >= capacity)
        flush();
    rects.push_back(rect);
}

void VLRectangleBatch::flush()
{
    if (rects.empty())
        return;
    fill(rects);
    rects.clear();
}
