/*
 * Checks how the bytes of an FTP control connection become replies and how single replies are
 * interpreted. FtpReplyAssembler collects chunks through Feed, and the caller asks HasReply before
 * taking finished replies with TakeReply. A malformed or oversized line makes Feed return false
 * and leaves the reason in ErrorString. The remaining tests read a folder, a file size and an
 * announced byte count out of reply texts, without an assembler.
 */
#include "ftp/ftpreply.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <cctype>
#include <vector>

namespace quorvel::ftp {
namespace {

// The chunk borders are part of the case, since the same bytes must give the same replies however
// the network cuts them. The codes and lineCounts lists run in parallel, one element per complete
// reply.
struct AssemblyCase {
    const char* label;
    std::vector<QByteArray> chunks;  // as they arrive, one read each
    std::vector<int> codes;          // of the complete replies, in order
    std::vector<int> lineCounts;
};

class ReplyAssemblyTest : public testing::TestWithParam<AssemblyCase> {};

TEST_P(ReplyAssemblyTest, SplitsTheStreamIntoReplies) {
    const AssemblyCase& c = GetParam();
    FtpReplyAssembler assembler;
    std::vector<int> codes;
    std::vector<int> lineCounts;
    for (const QByteArray& chunk : c.chunks) {
        ASSERT_TRUE(assembler.Feed(chunk)) << assembler.ErrorString().toStdString();
        // One read can finish several replies or none, so the queue is emptied after each chunk.
        while (assembler.HasReply()) {
            const FtpReply reply = assembler.TakeReply();
            codes.push_back(reply.code);
            lineCounts.push_back(static_cast<int>(reply.lines.size()));
        }
    }
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(lineCounts, c.lineCounts);
}

// In the case split at every place, the first reply spans four chunks, with a CR LF pair cut in
// two. Its last chunk already brings "33", which must wait for "1 pw" to make 331. Incomplete data
// is no error: Feed succeeds and no reply appears.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyAssemblyTest,
    testing::Values(
        AssemblyCase{"single", {"220 ready\r\n"}, {220}, {1}},
        AssemblyCase{"code alone", {"200\r\n"}, {200}, {1}},
        AssemblyCase{"bare LF", {"250 ok\n"}, {250}, {1}},
        AssemblyCase{"multi-line greeting",
                     {"220-Welcome\r\n220-second line\r\n  free text\r\n220 ready\r\n"},
                     {220},
                     {4}},
        // Inside a multi-line reply, another code or the same code with a dash ends nothing.
        AssemblyCase{"multi-line with look-alikes",
                     {"211-Features\r\n230 not the end\r\n211-still open\r\n211 End\r\n"},
                     {211},
                     {4}},
        AssemblyCase{"several in one read",
                     {"150 Opening\r\n226 Done\r\n200 ok\r\n"},
                     {150, 226, 200},
                     {1, 1, 1}},
        AssemblyCase{"split at every place",
                     {"2", "20-a\r", "\n220", " b\r\n33", "1 pw\r\n"},
                     {220, 331},
                     {2, 1}},
        AssemblyCase{"incomplete stays pending", {"220 rea"}, {}, {}}),
    [](const testing::TestParamInfo<AssemblyCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "bare LF"
        // becomes "bare_LF". Labels must still differ after that, because test names have to be
        // unique.
        std::string name = info.param.label;
        for (char& c : name) {
            // The cast matters because isalnum has undefined behaviour for negative values, which
            // a plain char can hold.
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

// The lines lose their line ends but keep the code and its separator. Text() joins them with a
// bare LF and adds none at the end.
TEST(ReplyAssembler, KeepsTheLinesAsReceived) {
    FtpReplyAssembler assembler;
    ASSERT_TRUE(assembler.Feed("220-Welcome\r\n220 ready\r\n"));
    const FtpReply reply = assembler.TakeReply();
    EXPECT_EQ(reply.lines, QStringList({"220-Welcome", "220 ready"}));
    EXPECT_EQ(reply.Text(), "220-Welcome\n220 ready");
}

// A line that opens a reply needs a three-digit code within range, followed by a blank, a dash or
// the line end. "2201" fails on its fourth character.
TEST(ReplyAssembler, RefusesLinesThatStartNoReply) {
    for (const char* line : {"hello\r\n", "20 short\r\n", "600 out of range\r\n", "2x0 letters\r\n",
                             "2201 no separator\r\n"}) {
        FtpReplyAssembler assembler;
        EXPECT_FALSE(assembler.Feed(line)) << line;
        EXPECT_TRUE(assembler.ErrorString().startsWith("Malformed FTP reply line")) << line;
        // After an error the place where the next reply starts is no longer certain, so even a
        // well-formed line is refused.
        EXPECT_FALSE(assembler.Feed("200 ok\r\n")) << "a broken stream stays broken";
    }
}

// Line length without its CR LF, against the cap of 4096 bytes.
class ReplyLineCapTest : public testing::TestWithParam<std::pair<qsizetype, bool>> {};

// The length covers the four characters of "200 " too: 4096 means 4092 times "x", the longest line
// accepted. Feeding the line whole and byte by byte must give the same verdict, so the cap cannot
// depend on the size of a read.
TEST_P(ReplyLineCapTest, AcceptsLinesUpToTheCap) {
    const auto [length, accepted] = GetParam();
    const QByteArray line = "200 " + QByteArray(length - 4, 'x');
    for (const bool byteByByte : {false, true}) {
        FtpReplyAssembler assembler;
        bool intact = true;
        if (byteByByte) {
            for (char c : line + "\r\n") {
                // The && ends the feeding at the first refusal, so a later call cannot hide it.
                intact = intact && assembler.Feed(QByteArray(1, c));
            }
        } else {
            intact = assembler.Feed(line + "\r\n");
        }
        EXPECT_EQ(intact, accepted) << length;
        EXPECT_EQ(assembler.HasReply(), accepted) << length;
        if (!accepted) {
            EXPECT_EQ(assembler.ErrorString(), "FTP reply line longer than 4096 bytes");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ReplyLineCapTest,
                         testing::Values(std::pair<qsizetype, bool>{4095, true},
                                         std::pair<qsizetype, bool>{4096, true},
                                         std::pair<qsizetype, bool>{4097, false},
                                         std::pair<qsizetype, bool>{100000, false}));

// No line end ever comes here. The refusal has to follow from the 5000 pending bytes alone, or a
// server could make the buffer grow without bound.
TEST(ReplyAssembler, RefusesAnEndlessLineBeforeItEnds) {
    FtpReplyAssembler assembler;
    EXPECT_FALSE(assembler.Feed(QByteArray(5000, '2')));
}

// A multi-line reply that never closes is refused once it passes the cap, not held on.
TEST(ReplyAssembler, TakesAMultiLineReplyUpToTheCapOnly) {
    // Builds a reply of exactly count lines: the opening, count - 2 in the middle and the closing
    // one. For 1000 the loop runs from 2 to 999 and adds 998. The middle lines start with a blank,
    // so none of them can close the reply.
    const auto lines = [](qsizetype count) {
        QByteArray bytes = "220-first\r\n";
        for (qsizetype i = 2; i < count; ++i) bytes += " more\r\n";
        return bytes + "220 last\r\n";
    };
    FtpReplyAssembler atCap;
    ASSERT_TRUE(atCap.Feed(lines(FtpReplyAssembler::kMaxReplyLines)));
    ASSERT_TRUE(atCap.HasReply());
    EXPECT_EQ(atCap.TakeReply().lines.size(), FtpReplyAssembler::kMaxReplyLines);
    FtpReplyAssembler above;
    // The closing line arrives in the same call, yet the reply is refused, as it is one line over.
    EXPECT_FALSE(above.Feed(lines(FtpReplyAssembler::kMaxReplyLines + 1)));
    EXPECT_FALSE(above.HasReply());
    EXPECT_EQ(above.ErrorString(), "FTP reply longer than 1000 lines");
}

// The folder runs from the first quote to the next single one, and a doubled quote inside stands
// for one. After "/x" come five quotes: two pairs give two characters and the fifth closes. In
// "/ends with doubled" the final pair is a character of the name, so no closing quote is left and
// the reply is refused. An empty folder between quotes is a successful read.
TEST(PwdReply, ReadsTheQuotedFolder) {
    const struct {
        const char* reply;
        bool ok;
        const char* folder;
    } cases[] = {
        {"257 \"/Admin/Config\" is the current folder.", true, "/Admin/Config"},
        {"257 \"/a\"\"b\" is current", true, "/a\"b"},
        {"257 \"/x\"\"\"\"\"", true, "/x\"\""},
        {"257 \"\"", true, ""},
        {"257 \"/first\" and \"second\"", true, "/first"},
        {"257 \"/with blanks / ok \"", true, "/with blanks / ok "},
        {"257 \"/no closing quote", false, ""},
        {"257 \"/ends with doubled\"\"", false, ""},
        {"257 /no quotes at all", false, ""},
    };
    for (const auto& c : cases) {
        QString folder;
        EXPECT_EQ(ParsePwdReply(c.reply, &folder), c.ok) << c.reply;
        // The folder is compared only after success; what a refused reply leaves in it is not
        // settled here.
        if (c.ok) {
            EXPECT_EQ(folder, c.folder) << c.reply;
        }
    }
}

// The text after the code must be one whole number without a sign, though blanks around it are
// allowed. "12abc" gives -1, not 12, and so does a 22-digit number, which no qint64 can hold. Zero
// is a real size, which is why failure needs a negative value.
TEST(SizeReply, ReadsAWholeNumberOrGivesMinusOne) {
    const struct {
        int code;
        const char* line;
        qint64 size;
    } cases[] = {
        {213, "213 1234", 1234},
        {213, "213 0", 0},
        {213, "213 5000000000", 5000000000LL},
        {213, "213  77 ", 77},
        {213, "213 abc", -1},
        {213, "213 12abc", -1},
        {213, "213 -5", -1},
        {213, "213 1.5", -1},
        {213, "213 ", -1},
        {213, "213", -1},
        {213, "213 1234567890123456789012", -1},
        {550, "550 SIZE not allowed in ASCII mode.", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseSizeReply(FtpReply{c.code, {c.line}}), c.size) << c.line;
    }
}

// The count comes from the "(1234 bytes)" part of the text. A reply without it gives 0, unlike
// ParseSizeReply with its -1, so 0 here also stands for an unknown size.
TEST(PreliminaryReply, GivesTheAnnouncedByteCount) {
    EXPECT_EQ(ExpectedBytesOf(
                  FtpReply{150, {"150 Opening BINARY mode data connection for a (1234 bytes)."}}),
              1234);
    EXPECT_EQ(ExpectedBytesOf(FtpReply{150, {"150 File status okay."}}), 0);
}

}  // namespace
}  // namespace quorvel::ftp
