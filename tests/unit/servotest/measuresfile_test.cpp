// The measures file: its bytes, and reading back what was written and what is odd.
#include "servotest/measuresfile.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <array>
#include <limits>

// Pins the text form of a measures file and the way back from it: number fields first, then whole
// files through WriteMeasures and ReadMeasures, then hand-made bytes with faults in them. Fields
// and Series give the writing and reading tests the same header and rows, so figures expected in
// one test hold in the next. Header builds the ten header lines around a chosen count, and the
// odd-file cases append their rows to it. PrintTo makes failed QString comparisons readable; it
// stands outside the project's namespace because gtest finds it by argument-dependent lookup, in
// the namespace of QString.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quorvel::servotest {
namespace {

struct ExponentCase {
    double value;
    const char* field;
};

class ExponentFieldBytes : public testing::TestWithParam<ExponentCase> {};

TEST_P(ExponentFieldBytes, TwentyThreeCharacters) {
    const std::string field = ExponentField(GetParam().value);
    EXPECT_EQ(field, GetParam().field);
    // The width is constant: sign or blank 1, digit and point 2, decimals 14, E and its sign 2,
    // exponent 4, together 23.
    EXPECT_EQ(field.size(), 23u);
}

// The exponent is padded to four digits, so -1e-300 ends in E-0300 and keeps the width; a value
// that is not negative has a blank in the sign's place.
INSTANTIATE_TEST_SUITE_P(Values, ExponentFieldBytes,
                         testing::Values(ExponentCase{0.001, " 1.00000000000000E-0003"},
                                         ExponentCase{-2.5, "-2.50000000000000E+0000"},
                                         ExponentCase{0, " 0.00000000000000E+0000"},
                                         ExponentCase{123456.0, " 1.23456000000000E+0005"},
                                         ExponentCase{-1e-300, "-1.00000000000000E-0300"}));

TEST(FixedField, SixDecimalsNoLeadingBlanks) {
    EXPECT_EQ(FixedField(0), "0.000000");
    // The seventh decimal is rounded, not cut: 1.2345678 becomes 1.234568.
    EXPECT_EQ(FixedField(1.2345678), "1.234568");
    EXPECT_EQ(FixedField(-12.5), "-12.500000");
}

MeasuresFields Fields() {
    return {"GROUP1.POS", "0000.000000", "0.0500", "1.000000", "1.2", "1.00000"};
}

// Rows whose error is stored independently of the other columns: row 1 holds -2.5 although its
// setpoint and measured value differ by 0.001. An error recomputed from the two columns, instead
// of carried through, would fail the tests that look at row 1.
TestSeries Series(int count) {
    TestSeries series;
    for (int i = 0; i < count; ++i) {
        series.Add(i * 0.05, i * 0.04, i * 0.04 - 0.001, i == 1 ? -2.5 : 0.001, 0.05);
    }
    return series;
}

// Fixed notation holds any finite double: 1e57 and beyond are digits too, never NUL bytes.
TEST(FixedField, HugeValuesAreWrittenInFullAndReadBack) {
    // The double nearest to 1e60 lies just below it, so its exact digits are 60 places starting
    // with nines, not a 1 followed by zeros.
    EXPECT_EQ(FixedField(1e60),
              "999999999999999949387135297074018866963645011013410073083904.000000");
    // A minus sign, 309 digits before the point, then the point and six decimals: 317 characters.
    EXPECT_EQ(FixedField(-std::numeric_limits<double>::max()).size(), 1 + 309 + 7u);
    for (double value : {1e57, -1e60, 1e300, 1.7976931348623e308}) {
        TestSeries series;
        series.Add(value, value, value, value, 1);
        const MeasuresRead read = ReadMeasures(*WriteMeasures(Fields(), series, "date"));
        EXPECT_TRUE(read.message.isEmpty()) << value << ": " << read.message.toStdString();
        ASSERT_EQ(read.rows.size(), 1u) << value;
        EXPECT_EQ(read.rows[0].time, value);
        EXPECT_EQ(read.rows[0].theoretical, value);
        EXPECT_EQ(read.rows[0].measured, value);
        // The first three columns carry the full digits of these whole numbers and come back
        // equal. The error column keeps 15 significant digits, so it is compared as text after the
        // same formatting.
        EXPECT_EQ(ExponentField(read.rows[0].error), ExponentField(value));
    }
    // Rounding the largest double to 14 decimals would give 1.79769313486232E+0308, which is above
    // the range of a double and could not be read back. The last digit therefore stays at 1.
    EXPECT_EQ(ExponentField(-std::numeric_limits<double>::max()), "-1.79769313486231E+0308");
}

TEST(MeasuresFile, NoNonFiniteValueIsWritten) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int row, field;
        double value;
    };
    // Rows and fields count from 1, as in the refusal's text. The cases cover the four columns,
    // and row 25 shows that a fault in the very last row still refuses the whole file.
    for (const Case& c : {Case{1, 1, nan}, Case{3, 4, -inf}, Case{25, 2, inf}, Case{2, 3, nan}}) {
        TestSeries series;
        for (int i = 1; i <= 25; ++i) {
            std::array<double, 4> row = {i * 0.1, 1, 1, 0};
            // The fields count from 1 and the array from 0, hence the subtraction; the other 24
            // rows stay finite, so the refusal can come from this value alone.
            if (i == c.row) row[static_cast<std::size_t>(c.field - 1)] = c.value;
            series.Add(row[0], row[1], row[2], row[3], 0.1);
        }
        QString refusal;
        EXPECT_EQ(WriteMeasures(Fields(), series, "date", &refusal), std::nullopt);
        EXPECT_EQ(
            refusal,
            QStringLiteral("Measure %1: field %2 is not a finite number").arg(c.row).arg(c.field));
    }
}

TEST(MeasuresFile, TwentyFiveMeasuresWriteTenHeaderLinesAndTwentyFiveRows) {
    const QByteArray bytes = *WriteMeasures(Fields(), Series(25), "20/12/2026 16:05:00");
    const QList<QByteArray> lines = bytes.split('\n');
    // Splitting at the line feed leaves the carriage return at the end of each line, which is why
    // the expected lines below end in \r.
    ASSERT_EQ(lines.size(), 10 + 25 + 1);  // the last line end leaves an empty piece
    EXPECT_TRUE(lines.last().isEmpty());
    EXPECT_EQ(bytes.count("\r\n"), 35);
    EXPECT_EQ(lines[0], "AXIS NAME : GROUP1.POS\r");
    EXPECT_EQ(lines[1], "START POSITION : 0000.000000\r");
    EXPECT_EQ(lines[2], "PERIOD : 0.0500\r");
    EXPECT_EQ(lines[3], "SPEED : 1.000000\r");
    EXPECT_EQ(lines[4], "DURATION : 1.2\r");
    EXPECT_EQ(lines[5], "LENGTH : 1.00000\r");
    EXPECT_EQ(lines[6], "\r");
    EXPECT_EQ(lines[7], "20/12/2026 16:05:00\r");
    EXPECT_EQ(lines[8], "\r");
    EXPECT_EQ(lines[9], "NB MEASURES : 25\r");
    // Two blanks stand before a positive error: the separator and the blank in the sign's place.
    // The next row's -2.5 has its minus there and so a single blank.
    EXPECT_EQ(lines[10], "0.000000 0.000000 -0.001000  1.00000000000000E-0003\r");
    EXPECT_EQ(lines[11], "0.050000 0.040000 0.039000 -2.50000000000000E+0000\r");
}

TEST(MeasuresFile, TheDateLineIsTheSystemsShortDateAndLongTime) {
    const QDateTime when(QDate(2026, 12, 20), QTime(16, 5, 7));
    // The expected text is built from the same system locale, so the test holds whatever regional
    // settings the machine has.
    const QLocale locale = QLocale::system();
    EXPECT_EQ(SavedDateLine(when), locale.toString(when.date(), QLocale::ShortFormat) + " " +
                                       locale.toString(when.time(), QLocale::LongFormat));
}

TEST(MeasuresFile, WhatIsWrittenReadsBack) {
    const TestSeries series = Series(25);
    const MeasuresRead read = ReadMeasures(*WriteMeasures(Fields(), series, "date"));
    EXPECT_TRUE(read.message.isEmpty()) << read.message.toStdString();
    ASSERT_EQ(read.headerLines.size(), 10);
    EXPECT_EQ(read.headerLines[0], "AXIS NAME : GROUP1.POS");
    EXPECT_EQ(read.headerLines[7], "date");
    EXPECT_EQ(read.fields.axis, "GROUP1.POS");
    EXPECT_EQ(read.fields.start, "0000.000000");
    EXPECT_EQ(read.fields.period, "0.0500");
    EXPECT_EQ(read.fields.speed, "1.000000");
    EXPECT_EQ(read.fields.duration, "1.2");
    EXPECT_EQ(read.fields.length, "1.00000");
    EXPECT_EQ(read.measureCount, 25);
    ASSERT_EQ(read.rows.size(), 25u);
    // The six decimals of the file drop the rounding noise of 3 * 0.05, so the value read is
    // compared with 0.15 within a few units in the last place, not with the product bit for bit.
    EXPECT_DOUBLE_EQ(read.rows[3].time, 0.15);
    EXPECT_DOUBLE_EQ(read.rows[3].theoretical, 0.12);
    EXPECT_DOUBLE_EQ(read.rows[3].measured, 0.119);
    EXPECT_DOUBLE_EQ(read.rows[1].error, -2.5);
    EXPECT_DOUBLE_EQ(read.rows[3].error, 0.001);
}

TEST(MeasuresFile, KeysAreCutAfterTheColonAndOneCharacter) {
    // The cut is at the first colon and takes one more character, whatever it is: in A:B:C the B
    // goes and :C is left. Without a colon one character is still lost, and a key ending at its
    // colon gives an empty text.
    EXPECT_EQ(CutKey("PERIOD : 0.05"), "0.05");
    EXPECT_EQ(CutKey("A:B:C"), ":C");
    EXPECT_EQ(CutKey("no colon"), "o colon");
    EXPECT_EQ(CutKey("END :"), "");
}

QByteArray Header(const QByteArray& count) {
    return "AXIS NAME : A\r\nSTART POSITION : 0\r\nPERIOD : 0.1\r\nSPEED : 1\r\nDURATION : 1\r\n"
           "LENGTH : 1\r\n\r\ndate\r\n\r\nNB MEASURES : " +
           count + "\r\n";
}

// measureCount is what the header announces and rows is how many were read; they differ when the
// file is short, faulty or too long. badRow tells a row that could not be read from a file that
// merely ends early.
struct OddFileCase {
    const char* name;
    QByteArray bytes;
    int measureCount;
    std::size_t rows;
    bool badRow;
    const char* message;  // "" when read whole
};

class OddMeasuresFiles : public testing::TestWithParam<OddFileCase> {};

TEST_P(OddMeasuresFiles, KeepWhatWasReadAndSayWhy) {
    const OddFileCase& c = GetParam();
    const MeasuresRead read = ReadMeasures(c.bytes);
    EXPECT_EQ(read.measureCount, c.measureCount);
    EXPECT_EQ(read.rows.size(), c.rows);
    EXPECT_EQ(read.badRow, c.badRow);
    EXPECT_EQ(read.message, c.message);
}

// Reading stops at the first bad row: the nan case has a good third row, yet one row is kept. The
// count takes leading digits, so "3 rows" is 3 and "x12" is 0. Tabs, bare line feeds, blank lines
// and text after the fourth number are accepted. 1e400 overflows and is reported as not a number,
// unlike nan and inf. A count of 5001 is refused with no row kept.
INSTANTIATE_TEST_SUITE_P(
    Files, OddMeasuresFiles,
    testing::Values(OddFileCase{"none", Header("0"), 0, 0, false, ""},
                    OddFileCase{"notDigits", Header("x12"), 0, 0, false, ""},
                    OddFileCase{"nan", Header("3") + "0 1 2 3\r\n1 nan 2 3\r\n2 3 4 5\r\n", 3, 1,
                                true, "Measure 2: field 2 is not a finite number"},
                    OddFileCase{"inf", Header("2") + "0 1 2 inf\r\n", 2, 0, true,
                                "Measure 1: field 4 is not a finite number"},
                    OddFileCase{"minusInfinity", Header("2") + "0 1 2 3\r\n-infinity 2 3 4\r\n", 2,
                                1, true, "Measure 2: field 1 is not a finite number"},
                    OddFileCase{"tooLarge", Header("1") + "0 1e400 2 3\r\n", 1, 0, true,
                                "Measure 1: field 2 is not a number"},
                    OddFileCase{"digitsThenText",
                                Header("3 rows") + "0 1 2 3\n1\t2\t3\t4 extra\n\n 2 3 4 5", 3, 3,
                                false, ""},
                    OddFileCase{"fewerRows", Header("4") + "0 1 2 3\r\n1 2 3 4\r\n", 4, 2, false,
                                "The file ends after 2 of its 4 measures"},
                    OddFileCase{"notANumber", Header("3") + "0 1 2 3\r\n1 2 x 4\r\n", 3, 1, true,
                                "Measure 2: field 3 is not a number"},
                    OddFileCase{"tooMany", Header("5001") + "0 1 2 3\r\n", 5001, 0, false,
                                "5001 measures: at most 5000 can be loaded"},
                    OddFileCase{"shortHeader", "AXIS NAME : A\r\nSTART POSITION : 0\r\n", 0, 0,
                                false, "The file ends at line 2 of its 10 header lines"}),
    [](const testing::TestParamInfo<OddFileCase>& info) { return info.param.name; });

}  // namespace
}  // namespace quorvel::servotest
