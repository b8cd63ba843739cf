// The gathering file as the viewer reads it: header names, the number chain per sample line,
// the column setup from the settings, the reference's period check and the ten-series limit.
#include "gathering/gatheringfile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <string>

#include "platform/inifile.h"
#include "tests/support/testhelpers.h"

// Readable names in failure reports.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quorvel::gathering {
namespace {

// Takes the time positions of the points, which for sample lines are the line index times the
// period.
QVector<double> Keys(const SeriesPoints& points) {
    QVector<double> keys;
    for (const QCPGraphData& point : points) keys.append(point.key);
    return keys;
}

QVector<double> Values(const SeriesPoints& points) {
    QVector<double> values;
    for (const QCPGraphData& point : points) values.append(point.value);
    return values;
}

// Column setups with their default values, under which ReadSamples gives the numbers as they stand
// in the text.
std::vector<Tconfigmesure> Plain(int count) {
    return std::vector<Tconfigmesure>(static_cast<std::size_t>(count));
}

TEST(GatheringHeader, TakesEachTextThatEndsAtATab) {
    const struct {
        std::string header;
        QStringList names;
    } cases[] = {
        {"A.X\tB.Y\tC.Z\t", {"A.X", "B.Y", "C.Z"}},
        {"A.X\tB.Y\tC.Z", {"A.X", "B.Y"}},  // the last name has no tab after it
        {"A.X\tB.Y\t\r", {"A.X", "B.Y"}},
        {"A.X", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // The header is the second line; the first holds the sampling period.
        const std::string text = "0.001\n" + c.header + "\n1\t2\t3\t\n";
        const GatheringText parts = SplitGatheringText(text);
        EXPECT_EQ(ColumnNames(parts.headerLine), c.names) << c.header;
        // Counting and reading the names must agree, as the count decides how many columns are
        // reported.
        EXPECT_EQ(ColumnCount(parts.headerLine), c.names.size()) << c.header;
    }
}

// A header of a million names: they are counted, and only those charted are made texts.
TEST(GatheringHeader, AHeaderOfAMillionNamesIsCountedNotRead) {
    std::string header;
    for (int i = 0; i < 1000000; ++i) header += "G" + std::to_string(i) + "\t";
    EXPECT_EQ(ColumnCount(header), 1000000);
    // The second argument limits how many names are made, so the cost of the texts does not grow
    // with the header.
    EXPECT_EQ(ColumnNames(header, 3), QStringList({"G0", "G1", "G2"}));
    QTemporaryDir dir;
    // No such file is created, so the columns get their default setup.
    const platform::IniFile settings(dir.filePath("XPS.INI"));
    ColumnTable table;
    const ChartUpdate update = ReadGathering("0.1\n" + header + "\n1\t2\t\n", settings, table);
    EXPECT_EQ(update.message,
              "Gathering.dat names 1000000 columns: 10 charted, the chart holds 10 series");
    // Entries count from 1 while the names count from G0, hence entry 10 holds G9.
    EXPECT_EQ(table.Entry(10).name, "G9");
}

// Each column tries to read a number at the current place, and then one character is dropped,
// whatever it is. A tab is not skipped as leading blank space, so an empty field leaves its column
// without a value and the next one still reads 7. With "x" in the field, dropping "x" leaves the
// tab in front of column 3, which then gets nothing either. "x1" shifts the numbers by one column,
// and "1e" is consumed as a failed number rather than read as 1.
TEST(GatheringSamples, ReadsOneNumberPerColumnAndNoMadeUpValues) {
    struct Expected {
        std::vector<double> column1, column2, column3;
    };
    const struct {
        const char* line;
        Expected y;
    } cases[] = {
        {"1.5\t1.4\t0.1\t", {{1.5}, {1.4}, {0.1}}},
        {"1.5\t1.4\t0.1", {{1.5}, {1.4}, {0.1}}},  // the last number needs no separator
        {"1.5 1.4 0.1 ", {{1.5}, {1.4}, {0.1}}},   // any one character separates
        {"-2E-3\t+4\t.5\t9\t", {{-0.002}, {4}, {0.5}}},
        // The line ends early: the columns after it get nothing, not the last number again.
        {"1.5\t1.4", {{1.5}, {1.4}, {}}},
        {"1.5\t", {{1.5}, {}, {}}},
        {"", {{}, {}, {}}},
        // Not a number: no point; the chain drops one character per column read.
        {"1.5\tx\t7\t", {{1.5}, {}, {}}},
        {"1.5\t\t7\t", {{1.5}, {}, {7}}},
        {"x1\t2\t3\t", {{}, {1}, {2}}},
        {"1e\t2\t3\t", {{}, {2}, {3}}},
    };
    for (const auto& c : cases) {
        const std::vector<SeriesPoints> points = ReadSamples(c.line, 0.5, Plain(3));
        ASSERT_EQ(points.size(), 3u);
        // Pointers to the three named lists let the loop below address them by column index.
        const std::vector<double>* expected[] = {&c.y.column1, &c.y.column2, &c.y.column3};
        for (std::size_t j = 0; j < 3; ++j) {
            const QVector<double> values = Values(points[j]);
            EXPECT_EQ(std::vector<double>(values.begin(), values.end()), *expected[j])
                << c.line << " column " << j + 1;
        }
    }
}

TEST(GatheringSamples, PlacesTheKthLineAtKPeriodsWithTheColumnsScale) {
    // A value is charted as number * multiplier + offset, so in the second column 0.002 becomes
    // 0.002 * 1000 + 0.5 = 2.5. The first column keeps the defaults and shows that the scale
    // belongs to one column.
    std::vector<Tconfigmesure> columns = Plain(2);
    columns[1].multiplier = 1000;
    columns[1].offset = 0.5;
    // A blank line takes its time slot and charts nothing; CR LF ends are lines too.
    const std::vector<SeriesPoints> points =
        ReadSamples("1\t0.002\t\r\n\n3\t0.004\t\n4\t0.001\t", 0.25, columns);
    // The blank second line uses up the slot at 0.25, so the third line lands at 2 * 0.25 = 0.5.
    EXPECT_EQ(Keys(points[0]), QVector<double>({0, 0.5, 0.75}));
    EXPECT_EQ(Values(points[0]), QVector<double>({1, 3, 4}));
    EXPECT_EQ(Keys(points[1]), QVector<double>({0, 0.5, 0.75}));
    ASSERT_EQ(points[1].size(), 3);
    EXPECT_DOUBLE_EQ(points[1][0].value, 2.5);
    EXPECT_DOUBLE_EQ(points[1][1].value, 4.5);
    EXPECT_DOUBLE_EQ(points[1][2].value, 1.5);
}

// A text of several MB is read in pieces on several threads: each line keeps its time slot and
// its points come in the lines' order, also where lines give a column no value; a negative
// period starts at 0, not -0.
TEST(GatheringSamples, ALongTextReadInPiecesGivesEveryLineItsPlace) {
    constexpr int kLines = 300000;  // about 4 MB
    std::string text;
    QVector<double> keys, values, sparseKeys, sparseValues;
    for (int k = 0; k < kLines; ++k) {
        const bool sparse = k % 3 != 0;
        text += std::to_string(k) + "\t" + (sparse ? std::to_string(2 * k) : "x") + "\t\n";
        keys.append(k * -0.5 + 0.0);
        values.append(k);
        if (sparse) {
            sparseKeys.append(k * -0.5);
            sparseValues.append(2 * k);
        }
    }
    const std::vector<SeriesPoints> points = ReadSamples(text, -0.5, Plain(2));
    EXPECT_EQ(Keys(points[0]), keys);
    EXPECT_EQ(Values(points[0]), values);
    EXPECT_EQ(Keys(points[1]), sparseKeys);
    EXPECT_EQ(Values(points[1]), sparseValues);
    // Needs signbit, because -0.0 == 0.0 holds and the comparison of the keys above would pass
    // either way.
    EXPECT_FALSE(std::signbit(points[0].first().key));
}

// A file of several MB is read in pieces on several threads: its bytes, in order.
TEST(GatheringFileRead, AWholeFileIsItsBytesOrWhyNot) {
    QTemporaryDir dir;
    // The odd 7 bytes keep the size from dividing into equal pieces of a round length, so a lost
    // tail would show.
    QByteArray bytes(5 * 1024 * 1024 + 7, Qt::Uninitialized);
    // The pattern repeats after 251 bytes, a prime, so it does not line up with pieces whose
    // length is a power of two. Pieces put together in the wrong order would then differ from the
    // original.
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
    const QString path = dir.filePath("Gathering.dat");
    ASSERT_TRUE(test::WriteFileBytes(path, bytes));
    QString error;
    const std::optional<QByteArray> read = ReadWholeFile(path, &error);
    ASSERT_TRUE(read.has_value()) << error.toStdString();
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of data.
    EXPECT_TRUE(*read == bytes);
    ASSERT_TRUE(test::WriteFileBytes(path, ""));
    // An empty file is a successful read of no bytes, distinct from the nullopt of a file that
    // cannot be read.
    EXPECT_EQ(ReadWholeFile(path, &error), QByteArray());
    EXPECT_FALSE(ReadWholeFile(dir.filePath("missing"), &error).has_value());
    EXPECT_TRUE(error.startsWith("Cannot read " + dir.filePath("missing") + ": "))
        << error.toStdString();
}

TEST(GatheringSeries, TitlesReplaceEveryDotAndMarkReferences) {
    EXPECT_EQ(SeriesTitle("GROUP1.POS.CurrentPosition", false), "GROUP1_POS_CurrentPosition");
    EXPECT_EQ(SeriesTitle("GROUP1.POS.CurrentPosition", true), "GROUP1_POS_CurrentPosition_ref");
}

// Gives each test its own folder, settings and column table. A test that does not call SetSettings
// runs without a settings file, so its columns take the defaults. Tests that read a gathering and
// then a reference pass the same table_ to both, since the second read builds on the first.
class GatheringRead : public testing::Test {
protected:
    void SetSettings(const QByteArray& text) {
        ASSERT_TRUE(test::WriteFileBytes(settings_.path(), text));
    }

    // Must be declared before settings_, whose initialiser asks it for the path; members are
    // initialised in the order of declaration.
    QTemporaryDir dir_;
    platform::IniFile settings_{dir_.filePath("XPS.INI")};
    ColumnTable table_;
};

// The first column has no section, the second sets its scale and the third only its visibility, so
// a missing section and a missing key both fall back to the defaults.
TEST_F(GatheringRead, TakesEachColumnsSetupFromItsSectionOrTheDefaults) {
    SetSettings(
        "[G.P.SetpointPosition]\nMULTI=1000\nOFFSET=0.5\n[G.P.FollowingError]\nVISIBLE=0\n");
    // Set to another column beforehand to show that reading a gathering puts the selection back to
    // 1.
    table_.currentColumn = 3;
    const ChartUpdate update = ReadGathering(
        "0.01\t3\nG.P.CurrentPosition\tG.P.SetpointPosition\tG.P.FollowingError\t\n"
        "1\t0.002\t3\t\n2\t0.004\t6\t\n",
        settings_, table_);
    ASSERT_TRUE(update.usable);
    EXPECT_TRUE(update.message.isEmpty());
    EXPECT_EQ(table_.columnCount, 3);
    EXPECT_EQ(table_.currentColumn, 1);
    const Tconfigmesure& missing = table_.Entry(1);
    EXPECT_EQ(missing.name, "G.P.CurrentPosition");
    EXPECT_EQ(missing.multiplier, 1);
    EXPECT_EQ(missing.offset, 0);
    EXPECT_TRUE(missing.visible);
    ASSERT_EQ(update.series.size(), 3u);
    const SeriesContent& scaled = update.series[1];
    // The series number counts from 1 like the table's entries, while the update's list counts
    // from 0.
    EXPECT_EQ(scaled.series, 2);
    EXPECT_EQ(scaled.title, "G_P_SetpointPosition");
    EXPECT_TRUE(scaled.visible);
    EXPECT_FALSE(scaled.dotted);
    EXPECT_EQ(Keys(scaled.points), QVector<double>({0, 0.01}));
    EXPECT_DOUBLE_EQ(scaled.points[0].value, 2.5);
    // A hidden column still yields a series, which carries the flag instead of being left out.
    EXPECT_FALSE(update.series[2].visible);
}

// Too many columns is no failure: the update stays usable, and its message tells how many were
// named and how many are charted.
TEST_F(GatheringRead, LeavesOutTheColumnsBeyondTheTenth) {
    std::string header;
    std::string line;
    for (int i = 1; i <= 12; ++i) {
        header += "C" + std::to_string(i) + "\t";
        line += std::to_string(i) + "\t";
    }
    const ChartUpdate update =
        ReadGathering("0.1\n" + header + "\n" + line + "\n", settings_, table_);
    ASSERT_TRUE(update.usable);
    EXPECT_EQ(update.message,
              "Gathering.dat names 12 columns: 10 charted, the chart holds 10 series");
    EXPECT_EQ(table_.columnCount, 10);
    ASSERT_EQ(update.series.size(), 10u);
    EXPECT_EQ(update.series[9].title, "C10");
    EXPECT_EQ(Values(update.series[9].points), QVector<double>({10}));
}

// A header with blanks instead of tabs, a missing header and an empty text all count as naming no
// column. In the last case the header is fine and the period line alone makes the read fail.
TEST_F(GatheringRead, ChartsNothingWithoutColumnsOrPeriod) {
    // A count left from an earlier read must not survive a failed one, or the table would describe
    // columns that are not charted.
    table_.columnCount = 4;
    const struct {
        std::string text;
        QString message;
    } cases[] = {
        {"0.1\nC1 C2\n1\t2\t\n", "Gathering.dat names no column: nothing charted"},
        {"0.1\n", "Gathering.dat names no column: nothing charted"},
        {"", "Gathering.dat names no column: nothing charted"},
        {"period\nC1\tC2\t\n1\t2\t\n",
         "Gathering.dat: line 1 holds no sampling period, nothing charted"},
    };
    for (const auto& c : cases) {
        const ChartUpdate update = ReadGathering(c.text, settings_, table_);
        EXPECT_FALSE(update.usable) << c.text;
        EXPECT_EQ(update.message, c.message) << c.text;
        EXPECT_TRUE(update.series.empty());
        EXPECT_EQ(table_.columnCount, 0);
    }
}

// The gathering fills entries 1 to 3 and the reference goes to 4 to 6, so the gathering must be
// read first. The reference leaves columnCount and currentColumn as they are.
TEST_F(GatheringRead, ReferenceTakesTheEntriesAfterTheCurrentColumns) {
    SetSettings("[B]\nMULTI=2\n");
    ASSERT_TRUE(ReadGathering("0.01\nA\tB\tC\t\n1\t2\t3\t\n", settings_, table_).usable);
    table_.currentColumn = 2;
    const ChartUpdate update =
        ReadReference("0.02\nA\tB\tC\t\n1\t2\t3\t\n4\t5\t6\t\n", settings_, table_);
    ASSERT_TRUE(update.usable);
    EXPECT_EQ(table_.columnCount, 3);
    EXPECT_EQ(table_.currentColumn, 2);
    ASSERT_EQ(update.series.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const SeriesContent& series = update.series[static_cast<std::size_t>(i)];
        EXPECT_EQ(series.series, 4 + i);
        EXPECT_TRUE(series.dotted);
        EXPECT_EQ(table_.Entry(4 + i).name, table_.Entry(1 + i).name);
    }
    EXPECT_EQ(update.series[1].title, "B_ref");
    EXPECT_EQ(Keys(update.series[1].points), QVector<double>({0, 0.02}));
    // The table keeps the plain name "B", so the reference takes its scale from the [B] section: 2
    // * 2 = 4 and 5 * 2 = 10. The "_ref" ending appears in the title alone.
    EXPECT_EQ(Values(update.series[1].points), QVector<double>({4, 10}));
}

// The limit itself is accepted: 0.00009 s is 90 microseconds, and "9E-5" is the same number in
// another form. An empty line and "x0.1" hold no number at the start, and a negative period lies
// below the limit.
TEST_F(GatheringRead, ReferenceNeedsAPeriodOfAtLeastNinetyMicroseconds) {
    const struct {
        const char* periodLine;
        bool usable;
    } cases[] = {
        {"0.00005", false}, {"0.00009", true}, {"9E-5\t12", true},
        {"", false},        {"x0.1", false},   {"-0.1", false},
    };
    for (const auto& c : cases) {
        // A fresh table for each case, so that the reference starts from zero gathering columns.
        ColumnTable table;
        const ChartUpdate update =
            ReadReference(std::string(c.periodLine) + "\nA\t\n1\t\n", settings_, table);
        EXPECT_EQ(update.usable, c.usable) << c.periodLine;
        if (!c.usable) {
            EXPECT_EQ(update.message, "Gathering.ref file not usable");
            EXPECT_TRUE(update.series.empty());
        }
    }
}

// Eight gathering columns leave entries 9 and 10, so R1 and R2 are charted and R3 is left out. The
// ten series are shared by both files rather than granted to each.
TEST_F(GatheringRead, ReferenceFillsTheTableUpToTheTenthEntry) {
    // This text has no sample lines; names and a period are enough for it to be usable.
    ASSERT_TRUE(ReadGathering("0.1\nA\tB\tC\tD\tE\tF\tG\tH\t\n", settings_, table_).usable);
    const ChartUpdate update = ReadReference("0.1\nR1\tR2\tR3\t\n1\t2\t3\t\n", settings_, table_);
    EXPECT_EQ(update.message,
              "Gathering.ref names 3 columns: 2 charted, the chart holds 10 series");
    ASSERT_EQ(update.series.size(), 2u);
    EXPECT_EQ(update.series[1].series, 10);
    EXPECT_EQ(update.series[1].title, "R2_ref");
}

TEST_F(GatheringRead, ColumnSetupWritesBackToItsSection) {
    // Both numbers are exact in binary and differ from the defaults, so the plain comparisons
    // below hold and a value that was not stored would be noticed.
    Tconfigmesure column{"GROUP1.POS.CurrentPosition", 2.5, -0.125, false};
    ASSERT_TRUE(WriteColumnSetup(settings_, column));
    EXPECT_EQ(settings_.ReadString(column.name, "MULTI", ""), "2.5");
    EXPECT_EQ(settings_.ReadString(column.name, "OFFSET", ""), "-0.125");
    EXPECT_EQ(settings_.ReadString(column.name, "VISIBLE", ""), "0");
    // Only the name is set, as it selects the section; the other fields have to come from the
    // file.
    Tconfigmesure read{column.name};
    ReadColumnSetup(settings_, read);
    EXPECT_EQ(read.multiplier, 2.5);
    EXPECT_EQ(read.offset, -0.125);
    EXPECT_FALSE(read.visible);
}

}  // namespace
}  // namespace quorvel::gathering
