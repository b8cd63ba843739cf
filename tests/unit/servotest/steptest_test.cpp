// The pieces of the step test that need no controller: the gathering file as the test reads it,
// the texts sent, the view table and the axis label patterns.
#include "servotest/steptest.h"

#include <gtest/gtest.h>

#include "servotest/testcharts.h"

namespace quorvel::servotest {
namespace {

TEST(StepTestTexts, ConfigurationGroupAndRounding) {
    EXPECT_EQ(GatheringTypes("GROUP1.POS"),
              "GROUP1.POS.SetpointPosition GROUP1.POS.CurrentPosition GROUP1.POS.FollowingError");
    EXPECT_EQ(GroupOf("GROUP3.AXE"), "GROUP3");
    EXPECT_EQ(GroupOf("GROUP3"), "GROUP3");
    // The quotient of two decimal fractions may land just under 24, where truncation would give
    // 23. Rounding first keeps the 24 steps, and the added one counts the starting point, giving
    // 25.
    EXPECT_EQ(NearestEven(1.2 / 0.05) + 1, 25);
    EXPECT_EQ(NearestEven(0.05 * 10000), 500);
    // Ties go to the even neighbour, so 2.5 falls to 2 while 3.5 rises to 4; rounding halves up
    // would give 3 here.
    EXPECT_EQ(NearestEven(2.5), 2);
    EXPECT_EQ(NearestEven(3.5), 4);
    EXPECT_EQ(NearestEven(0.4 / 0.0001) + 1, 4001);
    EXPECT_EQ(NearestEven(0.3999 / 0.0001) + 1, 4000);
}

TEST(GatheringFileRead, TabSeparatedSamplesFromLineThree) {
    // The first field of line one is the period and line two is skipped as headings. The trailing
    // tabs and the fourth field, 9, must not disturb the three values of a sample.
    const GatheringRead read = ReadGatheringFile(
        "0.05\t3\nA\tB\tC\t\n1.5\t1.4\t0.1\t\n2.5\t2.3\t0.2\t9\n3.5\t3.1\t0.4\t\n");
    // Ends the test when no period was read, since the next line dereferences it.
    ASSERT_TRUE(read.period);
    EXPECT_DOUBLE_EQ(*read.period, 0.05);
    const TestSeries& s = read.series;
    ASSERT_EQ(s.theoretical.size(), 3u);
    EXPECT_EQ(s.theoretical.y[0], 1.5);
    EXPECT_EQ(s.measured.y[0], 1.4);
    EXPECT_EQ(s.error.y[0], 0.1);
    EXPECT_DOUBLE_EQ(s.theoretical.x[2], 0.1);
    ASSERT_EQ(s.measuredSpeed.size(), 2u);
    // A speed is the difference of two neighbouring samples over the period, so three samples give
    // two speeds. Each is placed at the later sample's time: the first, (2.3 - 1.4) / 0.05 = 18,
    // stands at 0.05 and not at 0.
    EXPECT_DOUBLE_EQ(s.measuredSpeed.x[0], 0.05);
    EXPECT_DOUBLE_EQ(s.measuredSpeed.y[0], (2.3 - 1.4) / 0.05);
    EXPECT_DOUBLE_EQ(s.errorSpeed.y[1], (0.4 - 0.2) / 0.05);
    EXPECT_DOUBLE_EQ(s.theoreticalSpeed.y[1], (3.5 - 2.5) / 0.05);
}

TEST(GatheringFileRead, TwoLinesGiveNoPointsAndABadLineOnlyItsOwn) {
    const GatheringRead empty = ReadGatheringFile("0.05\t0\nA\tB\tC\t\n");
    EXPECT_TRUE(empty.period);
    EXPECT_EQ(empty.series.theoretical.size(), 0u);
    // The unreadable line is dropped but still takes its time slot, so the samples stand at 0 and
    // 0.2. The last line has no newline and is read all the same.
    const GatheringRead odd = ReadGatheringFile("0.1\nh\n1\t2\t3\nbad\n4\t5\t6");
    ASSERT_EQ(odd.series.theoretical.size(), 2u);
    EXPECT_DOUBLE_EQ(odd.series.theoretical.x[1], 0.2);  // x counts the line, good or not
    EXPECT_EQ(odd.series.error.y[1], 6);
    // A first field that is not a number leaves the period empty.
    EXPECT_FALSE(ReadGatheringFile("period\nh\n1\t2\t3\n").period);
}

// The view buttons' table: Th, Me, Er, Ff, Sp → the nine series, the spectrum chart, Chart1's
// height. Series order: Théoriques, mesurés, Erreur, the three speeds, the three spectra.
struct ViewCase {
    // Becomes the test's name suffix, so it must be unique and hold only characters GoogleTest
    // accepts there.
    const char* name;
    ViewToggles toggles;
    std::array<bool, kSeriesCount> shown;
    bool spectrum;
    int height;
};

class ViewTable : public testing::TestWithParam<ViewCase> {};

TEST_P(ViewTable, SeriesShownSpectrumAndHeight) {
    const ViewCase& c = GetParam();
    const ChartView view = ViewFor(c.toggles);
    EXPECT_EQ(view.shown, c.shown);
    EXPECT_EQ(view.spectrumShown, c.spectrum);
    EXPECT_EQ(view.chart1Height, c.height);
}

constexpr bool T = true;
constexpr bool F = false;

// The speed toggle swaps position curves for speed curves, and the spectra follow the chosen
// quantities only while the spectrum is on. Chart1 is 185 high beside a spectrum and 342 without
// one. With no quantity chosen, the spectrum chart still shows, without series.
INSTANTIATE_TEST_SUITE_P(
    Toggles, ViewTable,
    testing::Values(
        ViewCase{"initial", {F, T, F, T, F}, {F, T, F, F, F, F, F, T, F}, T, 185},
        ViewCase{"speed", {F, T, F, T, T}, {F, F, F, F, T, F, F, T, F}, T, 185},
        ViewCase{"fftUp", {F, T, F, F, F}, {F, T, F, F, F, F, F, F, F}, F, 342},
        ViewCase{"theorical", {T, T, F, T, F}, {T, T, F, F, F, F, T, T, F}, T, 185},
        ViewCase{"theoricalSpeed", {T, F, F, T, T}, {F, F, F, T, F, F, T, F, F}, T, 185},
        ViewCase{"errorOnly", {F, F, T, F, F}, {F, F, T, F, F, F, F, F, F}, F, 342},
        ViewCase{"all", {T, T, T, T, T}, {F, F, F, T, T, T, T, T, T}, T, 185},
        ViewCase{"noQuantity", {F, F, F, T, T}, {F, F, F, F, F, F, F, F, F}, T, 185},
        ViewCase{"noQuantityNoView", {F, F, F, F, F}, {F, F, F, F, F, F, F, F, F}, F, 342}),
    [](const testing::TestParamInfo<ViewCase>& info) { return info.param.name; });

// The second argument is the largest number of decimals. Rounding comes before the sign is
// decided: -0.00000001 at 7 decimals is "0", not "-0".
TEST(PatternLabel, GroupsThousandsAndDropsTrailingZeros) {
    EXPECT_EQ(PatternLabel(0, 7), "0");
    EXPECT_EQ(PatternLabel(1234567.5, 7), "1,234,567.5");
    EXPECT_EQ(PatternLabel(-0.00012345678, 7), "-0.0001235");
    EXPECT_EQ(PatternLabel(-0.00000001, 7), "0");
    EXPECT_EQ(PatternLabel(999.1234567, 6), "999.123457");
    EXPECT_EQ(PatternLabel(-1000, 6), "-1,000");
}

// Below the pattern's last decimal a decade would read "0".
TEST(LogTickLabel, EachDecadeReadsAsItsValue) {
    const struct {
        double value;
        const char* label;
    } cases[] = {{1e-6, "0.000001"}, {1e-7, "1e-7"},  {1e-12, "1e-12"}, {2.5e-9, "2.5e-9"},
                 {1, "1"},           {1000, "1,000"}, {0, "0"},         {-1e-8, "-1e-8"}};
    for (const auto& c : cases) EXPECT_EQ(LogTickLabel(c.value, 6), c.label) << c.value;
}

}  // namespace
}  // namespace quorvel::servotest
