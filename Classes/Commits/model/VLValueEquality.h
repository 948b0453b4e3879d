#pragma once

#include <memory>

// Equality of two immutable values held by pointers that may be null: two absent values are equal,
// an absent and a present one are not, and two present ones are equal when the values are.
template <class T>
bool vl_valuesEqual(const std::shared_ptr<const T> &a, const std::shared_ptr<const T> &b)
{
    if (!a || !b)
        return !a && !b;
    return a == b || *a == *b;
}
