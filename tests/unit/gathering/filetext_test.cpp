// The viewer's text pane over a file's bytes: one row per line whatever its line end, the
// widest-line candidates, and the lines saved as the reference keeps them.
#include "gathering/filetext.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <string>

namespace quorvel::gathering {
namespace {

QStringList Rows(const FileTextModel& model) {
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.append(model.index(row).data().toString());
    return rows;
}

TEST(FileText, OneRowPerLineWhateverItsEnd) {
    const struct {
        QByteArray bytes;
        QStringList rows;
        QByteArray crLf;
    } cases[] = {
        {"a\nbb\n", {"a", "bb"}, "a\r\nbb\r\n"},
        {"a\r\nbb\r\n", {"a", "bb"}, "a\r\nbb\r\n"},
        {"a\n\nccc", {"a", "", "ccc"}, "a\r\n\r\nccc\r\n"},
        {"\n", {""}, "\r\n"},
        {"", {}, ""},
        {"\xC3\xA9t\xC3\xA9\t1\n",
         {QString::fromUtf8("\xC3\xA9t\xC3\xA9\t1")},
         "\xC3\xA9t\xC3\xA9\t1\r\n"},
    };
    for (const auto& c : cases) {
        FileTextModel model;
        model.SetText(std::make_shared<const FileText>(c.bytes));
        EXPECT_EQ(Rows(model), c.rows) << c.bytes.toStdString();
        EXPECT_EQ(model.Text()->CrLfLines(), c.crLf) << c.bytes.toStdString();
    }
}

// The rows a list sizes itself by: the two first lines and the one of the most bytes.
TEST(FileText, TheWidestCandidatesAreTheHeaderLinesAndTheLongest) {
    FileTextModel model;
    model.SetText(std::make_shared<const FileText>("0.1\nA\tB\t\n1\t2\t\n10.25\t-3\t\n4\t5\t\n"));
    EXPECT_EQ(model.WidestCandidates(), std::vector<int>({0, 1, 3}));
    model.SetText(std::make_shared<const FileText>());
    EXPECT_TRUE(model.WidestCandidates().empty());
}

// A text of several MB is indexed in pieces on several threads: every line is found in order.
TEST(FileText, ALongTextIsIndexedLineByLine) {
    constexpr int kLines = 200000;  // about 3 MB
    QByteArray bytes;
    for (int k = 0; k < kLines; ++k) bytes += QByteArray::number(k) + "\t0.000001\t\r\n";
    const FileText text(bytes);
    ASSERT_EQ(text.LineCount(), kLines);
    for (const int k : {0, 1, kLines / 3, kLines / 2, kLines - 1}) {
        EXPECT_EQ(text.Line(k), std::to_string(k) + "\t0.000001\t") << k;
    }
}

}  // namespace
}  // namespace quorvel::gathering
