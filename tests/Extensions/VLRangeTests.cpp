#include "Extensions/VLRange.h"

#include <gtest/gtest.h>

namespace {

// The union serves the gutter's drag and shift-click ranges (an empty range at 0 stands for "no
// line under the pointer" and widens the range to the top) and the changes' text ranges (a run
// starts at none and takes each line's range in turn).
TEST(VLRange, UnionCoversBothAndSkipsNone)
{
    constexpr VLRange none{VLNotFound, 0};
    struct Case {
        const char *name;
        VLRange a, b, united;
    };
    const Case cases[] = {
        {"apart", {2, 3}, {10, 2}, {2, 10}},
        {"apart, other order", {10, 2}, {2, 3}, {2, 10}},
        {"overlapping", {2, 5}, {4, 6}, {2, 8}},
        {"one inside the other", {2, 10}, {4, 1}, {2, 10}},
        {"touching", {2, 3}, {5, 2}, {2, 5}},
        {"none and a range", none, {4, 2}, {4, 2}},
        {"a range and none", {4, 2}, none, {4, 2}},
        {"none and none", none, none, none},
        {"none with a length counts as none", {VLNotFound, 5}, {4, 2}, {4, 2}},
        {"an empty range at 0 widens to the top", {7, 1}, {0, 0}, {0, 8}},
        {"an empty range past the end widens to it", {2, 1}, {9, 0}, {2, 7}},
        {"an empty range inside changes nothing", {2, 5}, {4, 0}, {2, 5}},
        {"none and an empty range", none, {3, 0}, {3, 0}},
        {"two empty ranges", {3, 0}, {6, 0}, {3, 3}},
    };
    for (const Case &c : cases) {
        const VLRange united = vl_unionOfRanges(c.a, c.b);
        EXPECT_EQ(united.location, c.united.location) << c.name;
        EXPECT_EQ(united.length, c.united.length) << c.name;
    }
}

}  // namespace
