// The setup dialog's number texts.
#include <gtest/gtest.h>

#include "gathering/setupviewer.h"

namespace quorvel::gathering {
namespace {

TEST(SetupNumberText, ThreeDecimalsSixSignificantDigitsExponentBeyond) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1, "1.000"},
        {0, "0.000"},
        {1.23456, "1.235"},
        {-2.5, "-2.500"},
        {0.0004, "0.000"},
        {-0.0004, "0.000"},
        {123456.7, "123457.000"},
        {1234.5678, "1234.570"},
        {999999, "999999.000"},
        {1234567, "1.23457E6"},
        {-1e9, "-1E9"},
    };
    for (const auto& c : cases) EXPECT_EQ(SetupNumberText(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace quorvel::gathering
