#pragma once

#include <QRectF>

#include <functional>
#include <vector>

// Collects rectangles of one colour for filling in few calls: a rectangle that overlaps the last one
// collected is merged into it (their union), any other is appended; a full batch is handed to the
// fill function only when the next rectangle would not merge, and flush() hands over the rest. The
// diff view's line bands and the gutter's rows are filled through it. Plain value; no widgets.
class VLRectangleBatch {
public:
    using Fill = std::function<void(const std::vector<QRectF> &rects)>;

    explicit VLRectangleBatch(Fill fill, size_t capacity = defaultCapacity);
    VLRectangleBatch(const VLRectangleBatch &) = delete;
    VLRectangleBatch &operator=(const VLRectangleBatch &) = delete;

    void add(const QRectF &rect);
    // Fills what is collected (nothing when empty).
    void flush();

    static constexpr size_t defaultCapacity = 16;

private:
    Fill fill;
    size_t capacity;
    std::vector<QRectF> rects;
};
