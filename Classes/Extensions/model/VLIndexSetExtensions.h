#pragma once

#include <set>

// Arithmetic of sorted sets of row indexes, as the highlighting list views keep them. Each answers a
// new set and leaves its arguments unchanged.

// The receiver's indexes without the given ones.
template <class Index>
std::set<Index> vl_relativeComplementWithIndexes(const std::set<Index> &receiver, const std::set<Index> &indexes)
{
    std::set<Index> result = receiver;
    for (const Index &index : indexes)
        result.erase(index);
    return result;
}

// The receiver's indexes and the given ones.
template <class Index>
std::set<Index> vl_unionWithIndexes(const std::set<Index> &receiver, const std::set<Index> &indexes)
{
    std::set<Index> result = receiver;
    result.insert(indexes.begin(), indexes.end());
    return result;
}

// The given indexes that the receiver holds too.
template <class Index>
std::set<Index> vl_intersectionWithIndexes(const std::set<Index> &receiver, const std::set<Index> &indexes)
{
    std::set<Index> result;
    for (const Index &index : indexes) {
        if (receiver.count(index) > 0)
            result.insert(index);
    }
    return result;
}
