#pragma once

#include "Log.h"

#include <QVariantList>

#include <functional>
#include <optional>

// Operations on lists that screens use: flattening nested lists and finding an element of a sorted
// list by binary search.

// The elements in order, each element that is itself a list replaced by its own flattened elements.
QVariantList vl_flattenedArray(const QVariantList &array);

// Binary search of a list sorted for the ordering, which answers for an element 0 when it is the
// one wanted, -1 when the wanted one lies after it and anything else when it lies before. Answers
// the element found, or nothing.
template <class List>
auto vl_objectUsingOrdering(const List &array, const std::function<int(const typename List::value_type &)> &ordering)
    -> std::optional<typename List::value_type>
{
    VL_ASSERT(ordering != nullptr);
    long long low = 0;
    long long high = static_cast<long long>(array.size()) - 1;
    while (high >= low) {
        const long long middle = low + (high - low) / 2;
        const auto &element = array[static_cast<decltype(array.size())>(middle)];
        const int result = ordering(element);
        if (result == 0)
            return element;
        if (result == -1)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return std::nullopt;
}
