// The CSV writer: cells, rows, and the two ways of quoting text.
#include "platform/csvwriter.h"

#include <gtest/gtest.h>

namespace quorvel::platform {
namespace {

// One input text and the exact bytes its single cell must give under each quoting mode.
struct QuotingCase {
    const char* text;
    const char* whenNeeded;
    const char* always;
};

TEST(CsvWriter, TextIsQuotedWhenNeededOrAlwaysItsQuotesDoubled) {
    const QuotingCase cases[] = {
        {"plain", "plain", "\"plain\""},
        {"", "", "\"\""},
        {"a,b", "\"a,b\"", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\"", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\"", "\"cr\rhere\""},
        {"phase margin \xC2\xB0", "phase margin \xC2\xB0", "\"phase margin \xC2\xB0\""},
    };
    for (const QuotingCase& c : cases) {
        for (const auto& [quoting, expected] :
             {std::pair{CsvWriter::Quoting::kWhenNeeded, c.whenNeeded},
              std::pair{CsvWriter::Quoting::kAlways, c.always}}) {
            // A new writer for each case, and no EndRow, so Bytes() holds one cell with no comma
            // or line end around it.
            CsvWriter out(quoting);
            out.Text(QString::fromUtf8(c.text));
            EXPECT_EQ(out.Bytes(), QByteArray(expected)) << c.text;
        }
    }
}

TEST(CsvWriter, CellsAreSeparatedAndRowsEndedByCrLf) {
    CsvWriter out(CsvWriter::Quoting::kWhenNeeded);
    out.Text("t");
    out.Plain("1.5");
    // An empty cell still counts: it leaves the comma after 1.5 with nothing behind it.
    out.Plain({});
    out.EndRow();
    // Ending a row that has no cells gives a bare line end.
    out.EndRow();
    // The comma before 2 shows that the writer counts cells and does not look for earlier text in
    // the row.
    out.Plain({});
    out.Plain("2");
    out.EndRow();
    EXPECT_EQ(out.Bytes(), QByteArray("t,1.5,\r\n\r\n,2\r\n"));
}

}  // namespace
}  // namespace quorvel::platform
