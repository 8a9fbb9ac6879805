/*
 * Checks check_dxt_dimension and is_power_of_two against one table of sides. The table shows DXT
 * needs a side that is a multiple of four and at least 16, while power of two admits 1, 2 and 4
 * but not 0. Cases run up to the top of the uint32_t range so that large sides are covered too.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "dds_export/export_dds.h"

namespace {

// One side with both expected answers.
struct SideCase {
    uint32_t side;
    bool dxt_allowed;
    bool power_of_two;
};

class DimensionRules : public ::testing::TestWithParam<SideCase> {};

TEST_P(DimensionRules, DxtNeedsMultipleOfFourAndAtLeastSixteen)
{
    EXPECT_EQ(check_dxt_dimension(GetParam().side), GetParam().dxt_allowed) << "side " << GetParam().side;
}

TEST_P(DimensionRules, MipmapsNeedPowerOfTwo)
{
    EXPECT_EQ(is_power_of_two(GetParam().side), GetParam().power_of_two) << "side " << GetParam().side;
}

// 12 is a multiple of four but below 16, while 18 and 30 are large enough but not multiples;
// 0x80000000 is the largest power of two in 32 bits, and 0xFFFFFFFC is the largest multiple of
// four.
INSTANTIATE_TEST_SUITE_P(Sides, DimensionRules,
                         ::testing::Values(SideCase{0, false, false}, SideCase{1, false, true},
                                           SideCase{2, false, true}, SideCase{3, false, false},
                                           SideCase{4, false, true}, SideCase{8, false, true},
                                           SideCase{10, false, false}, SideCase{12, false, false},
                                           SideCase{15, false, false}, SideCase{16, true, true},
                                           SideCase{18, false, false}, SideCase{20, true, false},
                                           SideCase{30, false, false}, SideCase{100, true, false},
                                           SideCase{256, true, true}, SideCase{32768, true, true},
                                           SideCase{0x80000000u, true, true}, SideCase{0x80000001u, false, false},
                                           SideCase{0xFFFFFFFCu, true, false}, SideCase{0xFFFFFFFFu, false, false}));

} // namespace
