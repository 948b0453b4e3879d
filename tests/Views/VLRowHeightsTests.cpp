/*
 * Checks the structure that turns row heights into vertical offsets and back, first on four small
 * rows with known answers, then against a plain sum over a thousand random ones.
 */
#include "Views/VLRowHeights.h"

#include <gtest/gtest.h>

#include <random>

TEST(VLRowHeights, OffsetsAreRunningSums)
{
    VLRowHeights heights;
    // The zero-height row 2 shares offset 50 with row 3.
    heights.reset({20, 30, 0, 10});
    EXPECT_EQ(heights.offsetOfRow(0), 0);
    EXPECT_EQ(heights.offsetOfRow(1), 20);
    EXPECT_EQ(heights.offsetOfRow(3), 50);
    EXPECT_EQ(heights.totalHeight(), 60);
}

TEST(VLRowHeights, RowAtOffset)
{
    VLRowHeights heights;
    heights.reset({20, 30, 0, 10});
    // A boundary belongs to the row that starts there, so 50 skips the empty row 2 and gives 3.
    // Offsets below zero give row 0; from the total of 60 on, the result is the row count, 4.
    const std::vector<std::pair<double, size_t>> cases = {
        {-5, 0}, {0, 0}, {19.5, 0}, {20, 1}, {49, 1}, {50, 3}, {59.9, 3}, {60, 4}, {1000, 4},
    };
    for (const auto &[offset, row] : cases)
        EXPECT_EQ(heights.rowAtOffset(offset), row) << "offset " << offset;
    // The second number is one past the last row: 10 to 50 touches rows 0 and 1, giving (0, 2).
    EXPECT_EQ(heights.rowsInRange(10, 50), std::make_pair(size_t(0), size_t(2)));
    EXPECT_EQ(heights.rowsInRange(20, 51), std::make_pair(size_t(1), size_t(4)));
    EXPECT_EQ(heights.rowsInRange(60, 80), std::make_pair(size_t(4), size_t(4)));

    VLRowHeights none;
    EXPECT_EQ(none.rowAtOffset(10), 0u);
    EXPECT_EQ(none.totalHeight(), 0);
}

TEST(VLRowHeights, ChangedHeightsMatchAPlainSum)
{
    // Whole-number heights keep the sums exact in double, so exact comparison is valid.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> height(0, 60);
    std::vector<double> plain(1000);
    for (double &value : plain)
        value = height(random);
    VLRowHeights heights;
    heights.reset(plain);
    std::uniform_int_distribution<size_t> row(0, plain.size() - 1);
    for (int change = 0; change < 500; ++change) {
        const size_t changed = row(random);
        plain[changed] = height(random);
        heights.setHeight(changed, plain[changed]);
        const size_t probe = row(random);
        double sum = 0;
        for (size_t i = 0; i < probe; ++i)
            sum += plain[i];
        ASSERT_EQ(heights.offsetOfRow(probe), sum) << "row " << probe << " after " << change << " changes";
        // A row of height zero contains no offset, so it cannot be looked up.
        if (plain[probe] > 0) {
            ASSERT_EQ(heights.rowAtOffset(sum), probe);
            ASSERT_EQ(heights.rowAtOffset(sum + plain[probe] - 0.5), probe);
        }
    }
    EXPECT_FALSE(heights.setHeight(3, plain[3]));
    EXPECT_TRUE(heights.setHeight(3, -4)) << "negative counts as 0";
    EXPECT_EQ(heights.heightOfRow(3), 0);
}
