#include <gtest/gtest.h>

#include "clustering/genotype_model.h"

TEST(InitVctr, ThreeLevelIntegerFormGivesBlocksOfRows)
{
    Vctr3DInt v;
    InitVctr3D(v, 2, 3, 4, 7);
    ASSERT_EQ(v.size(), 2u);
    for (const auto &block : v) {
        ASSERT_EQ(block.size(), 3u);
        for (const auto &row : block)
            EXPECT_EQ(row, Vctr1DInt(4, 7));
    }
}
