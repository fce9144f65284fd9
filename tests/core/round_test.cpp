#include "core/round.h"

#include <gtest/gtest.h>

namespace doz {
namespace {

TEST(RoundTo, HalvesGoUpAlsoForNegatives) {
    struct Case {
        double value;
        int digits;
        double expected;
    };
    const Case cases[] = {
        {2.125, 2, 2.13},
        {-2.125, 2, -2.12},
        {0.005, 2, 0.01},
        {-0.005, 2, 0.0},
        {2.5, 0, 3.0},
        {-2.5, 0, -2.0},
        {1234.5678, 3, 1234.568},
        {12.34, 2, 12.34},
        {0.0, 2, 0.0},
        // The rule works on the double as it is: 1.005 lies just below 1.005.
        {1.005, 2, 1.0},
    };
    for (const Case& c : cases) EXPECT_EQ(RoundTo(c.value, c.digits), c.expected) << c.value << ", " << c.digits;
}

}  // namespace
}  // namespace doz
