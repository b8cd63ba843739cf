/*
 * Checks how FTP directory listings in the Unix "ls -l" style become entries. Raw data goes
 * through SplitListing into lines, DropTotalLine takes a leading summary line off that list, and
 * ParseListing or ParseListingLine turns the lines into FtpListEntry values. The parsers take the
 * current time as an argument, so the year they work out for lines without one does not depend on
 * the day the tests run. A line that cannot be read still gives an entry, with its text kept and
 * its parsed flag false.
 */
#include "ftp/ftplisting.h"

#include <gtest/gtest.h>

namespace quorvel::ftp {
namespace {

// Lines in the "hh:mm" form carry no year, so the expected years below hang on this date. Jun 15
// still belongs to 2024, while Jun 16 falls back to 2023; moving kNow shifts those cases.
const QDateTime kNow(QDate(2024, 6, 15), QTime(12, 0));

// One listing line and the fields expected from it. An empty text means the field must come out
// empty, as linkTarget does for entries that are not links.
struct ListingCase {
    const char* line;
    const char* name;
    const char* linkTarget;
    qint64 size;
    EntryKind kind;
    QDateTime modified;
    const char* owner;
    const char* group;
    const char* permissions;  // owner, group and others joined
};

class ListingLineTest : public testing::TestWithParam<ListingCase> {};

TEST_P(ListingLineTest, ReadsEveryField) {
    const ListingCase& c = GetParam();
    const FtpListEntry entry = ParseListingLine(c.line, kNow);
    // Stops here for a line that was not read, since comparing the remaining fields would only add
    // noise to the report.
    ASSERT_TRUE(entry.parsed) << c.line;
    EXPECT_EQ(entry.line, c.line);
    EXPECT_EQ(entry.name, c.name);
    EXPECT_EQ(entry.linkTarget, c.linkTarget);
    EXPECT_EQ(entry.size, c.size);
    EXPECT_EQ(entry.kind, c.kind);
    EXPECT_EQ(entry.modified, c.modified);
    EXPECT_EQ(entry.owner, c.owner);
    EXPECT_EQ(entry.group, c.group);
    // The type letter in front and a "+" behind the mode belong to none of the three parts:
    // "-rwsr-xr-t+" must give "rwsr-xr-t".
    EXPECT_EQ(entry.ownerPermissions + entry.groupPermissions + entry.otherPermissions,
              c.permissions);
}

// One blank ends the date, and what follows is the name, blanks included: "11:00  leading blank"
// gives " leading blank". The group may be missing, so "1 u 12 Aug" reads 12 as the size and
// leaves the group empty. Month names match in lower case too, and 5000000000 needs more than 32
// bits. A line with a year instead of a time gets midnight.
INSTANTIATE_TEST_SUITE_P(
    Lines, ListingLineTest,
    testing::Values(
        ListingCase{"-rw-r--r--    1 owner    group        1234 Jan 01 12:00 system.ini",
                    "system.ini", "", 1234, EntryKind::File,
                    QDateTime(QDate(2024, 1, 1), QTime(12, 0)), "owner", "group", "rw-r--r--"},
        ListingCase{"-rw-r--r-- 1 u g 10 Mar  3 09:05 name with  inner blanks  ",
                    "name with  inner blanks  ", "", 10, EntryKind::File,
                    QDateTime(QDate(2024, 3, 3), QTime(9, 5)), "u", "g", "rw-r--r--"},
        ListingCase{"-rw-r--r-- 1 u g 5 Jun 15 11:00  leading blank", " leading blank", "", 5,
                    EntryKind::File, QDateTime(QDate(2024, 6, 15), QTime(11, 0)), "u", "g",
                    "rw-r--r--"},
        // A date after today in the "hh:mm" form is from last year.
        ListingCase{"drwxr-xr-x 2 Administrator Administrator 4096 Dec 24 23:59 Scripts", "Scripts",
                    "", 4096, EntryKind::Directory, QDateTime(QDate(2023, 12, 24), QTime(23, 59)),
                    "Administrator", "Administrator", "rwxr-xr-x"},
        ListingCase{"drwxr-xr-x 2 u g 4096 Jun 16 00:00 tomorrow", "tomorrow", "", 4096,
                    EntryKind::Directory, QDateTime(QDate(2023, 6, 16), QTime(0, 0)), "u", "g",
                    "rwxr-xr-x"},
        ListingCase{"-rw------- 1 u g 7 Feb 29  2020 leap.dat", "leap.dat", "", 7, EntryKind::File,
                    QDateTime(QDate(2020, 2, 29), QTime(0, 0)), "u", "g", "rw-------"},
        ListingCase{"lrwxrwxrwx 1 u g 7 Mar 03  2021 link name -> ../target dir", "link name",
                    "../target dir", 7, EntryKind::Link, QDateTime(QDate(2021, 3, 3), QTime(0, 0)),
                    "u", "g", "rwxrwxrwx"},
        ListingCase{"-rw-r--r-- 1 u 12 Aug 08 2019 nogroup.txt", "nogroup.txt", "", 12,
                    EntryKind::File, QDateTime(QDate(2019, 8, 8), QTime(0, 0)), "u", "",
                    "rw-r--r--"},
        ListingCase{"-rwsr-xr-t+ 1 u g 5000000000 oct 10 10:10 big.bin", "big.bin", "",
                    5000000000LL, EntryKind::File, QDateTime(QDate(2023, 10, 10), QTime(10, 10)),
                    "u", "g", "rwsr-xr-t"},
        // A name holding " -> " is only split for links.
        ListingCase{"-rw-r--r-- 1 u g 1 Jan 01 2020 a -> b", "a -> b", "", 1, EntryKind::File,
                    QDateTime(QDate(2020, 1, 1), QTime(0, 0)), "u", "g", "rw-r--r--"}));

// A caller can still show or log an unreadable line, because its text survives; the empty name
// keeps half-read fields from passing for a file.
TEST(ListingLine, KeepsLinesItCannotReadAsUnparsed) {
    // Each line breaks one rule, such as a size that is no number, a missing name after the time,
    // or a date the calendar lacks. "Feb 30 2020" has a valid month and a day below 32, so
    // checking the ranges one by one would not catch it. The last mode has 8 characters in place
    // of 10.
    for (const char* line :
         {"total 24", "", "garbage", "-rw-r--r-- 1 u g x Jan 01 12:00 size not a number",
          "-rw-r--r-- 1 u g 1 Foo 01 12:00 no such month", "-rw-r--r-- 1 u g 1 Jan 01 12:00",
          "-rw-r--r-- 1 u g 1 Jan 32 12:00 day out of range",
          "-rw-r--r-- 1 u g 1 Jan 01 25:00 hour out of range",
          "-rw-r--r-- 1 u g 1 Feb 30 2020 no such date", "?rw-r--r-- 1 u g 1 Jan 01 12:00 odd type",
          "-rw-r--r 1 u g 1 Jan 01 12:00 short mode"}) {
        const FtpListEntry entry = ParseListingLine(line, kNow);
        EXPECT_FALSE(entry.parsed) << line;
        EXPECT_EQ(entry.line, line);
        EXPECT_TRUE(entry.name.isEmpty()) << line;
    }
}

// Entry i belongs to line i, so an unreadable line in the middle must neither be skipped nor
// disturb the one after it.
TEST(Listing, GivesOneEntryPerLineInOrder) {
    const QStringList lines = {"-rw-r--r-- 1 u g 1 Jan 01 12:00 first", "not a listing line",
                               "drwxr-xr-x 2 u g 4096 Jan 01 12:00 third"};
    const QList<FtpListEntry> entries = ParseListing(lines, kNow);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].name, "first");
    EXPECT_FALSE(entries[1].parsed);
    EXPECT_EQ(entries[1].line, "not a listing line");
    EXPECT_EQ(entries[2].name, "third");
}

// DropTotalLine edits the list in place. It also takes a summary with blanks in front, copes with
// an empty list, and leaves a "total 3" that follows a file.
TEST(Listing, DropsTheBlockCountLineOnlyInFirstPlace) {
    const QString file = "-rw-r--r-- 1 u g 1 Jan 01 12:00 a";
    const QString totals = "-rw-r--r-- 1 u g 1 Jan 01 12:00 totals.csv";
    const struct {
        QStringList lines;
        QStringList kept;
    } cases[] = {
        {{"total 24", file}, {file}},
        {{"  total 0"}, {}},
        {{file, file}, {file, file}},
        {{}, {}},
        {{file, "total 3"}, {file, "total 3"}},
        // A first file whose name holds "total" is an entry, not the summary.
        {{totals, file}, {totals, file}},
    };
    for (const auto& c : cases) {
        // Works on a copy, because the call changes the list and the failure message needs the
        // lines as they were.
        QStringList lines = c.lines;
        DropTotalLine(&lines, kNow);
        EXPECT_EQ(lines, c.kept) << c.lines.join('|').toStdString();
    }
}

// CR LF and bare LF both end a line, and the last line may lack its end. A final line end adds no
// empty line, but a blank line in between is kept, so "a", "", "b" has three. Empty data gives no
// lines rather than one empty line.
TEST(Listing, SplitsDataIntoLines) {
    EXPECT_EQ(SplitListing("a\r\nb\r\n"), QStringList({"a", "b"}));
    EXPECT_EQ(SplitListing("a\nb"), QStringList({"a", "b"}));
    EXPECT_EQ(SplitListing("a\r\n\r\nb\r\n"), QStringList({"a", "", "b"}));
    EXPECT_EQ(SplitListing(""), QStringList());
    EXPECT_EQ(SplitListing("caf\xc3\xa9\r\n"), QStringList({QString::fromUtf8("caf\xc3\xa9")}));
}

}  // namespace
}  // namespace quorvel::ftp
