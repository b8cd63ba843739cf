/*
 * Checks the text and name handling around files edited locally and exchanged over FTP. Lines are
 * read from disk whatever their ends or encoding, normalised for the editor, and written back with
 * CRLF. A separate test covers how a name from the server is turned into a local path or refused.
 * The file functions report failure through their return value and an error text.
 */
#include "ftp/ftpfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "tests/support/testhelpers.h"

namespace quorvel::ftp {
namespace {

TEST(EditorText, NormalisesTheSixLineFile) {
    // Six lines go in and six come out, but not the same six: one blank line is added before the
    // first header and the pair in the middle shrinks to one.
    const QStringList file = {"[first header]",  "   Key = 1\t", "", "",
                              "[second header]", "Last = 2"};
    EXPECT_EQ(NormaliseEditorLines(file),
              QStringList({"", "[first header]", "Key = 1", "", "[second header]", "Last = 2"}));
}

// Blank lines are dropped and then exactly one is placed before each header, even at the top or
// between two adjoining headers. Tabs within a line become blanks.
TEST(EditorText, KeepsOneBlankLineBeforeHeadersOnly) {
    const struct {
        QStringList file;
        QStringList editor;
    } cases[] = {
        {{}, {}},
        {{"", "  ", "\t"}, {}},
        {{"a", "", "", "b"}, {"a", "b"}},
        {{"", "", "[h]"}, {"", "[h]"}},
        {{"a", "\t", "[h]", "k", "", ""}, {"a", "", "[h]", "k"}},
        {{"key\t=\tvalue  "}, {"key = value"}},
        {{"[a]", "[b]"}, {"", "[a]", "[b]"}},
        // Only a bracket at the start makes a header.
        {{"a", "", "x [y]"}, {"a", "x [y]"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormaliseEditorLines(c.file), c.editor) << c.file.join('|').toStdString();
    }
}

TEST(EditorText, ReadsLinesWhateverTheLineEnds) {
    QTemporaryDir dir;
    const QString path = dir.filePath("t.txt");
    // A final line end adds no extra line, while a blank line in between is kept. The byte e9
    // before a newline isn't valid UTF-8, so that file is read as Latin-1 and gives the same
    // letter as the UTF-8 row.
    const struct {
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"caf\xc3\xa9\n", {QString::fromUtf8("caf\xc3\xa9")}},
        {"caf\xe9\n", {QString::fromLatin1("caf\xe9")}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(test::WriteFileBytes(path, c.bytes));
        QStringList lines;
        QString error;
        ASSERT_TRUE(ReadTextLines(path, &lines, &error)) << error.toStdString();
        EXPECT_EQ(lines, c.lines) << c.bytes.toStdString();
    }
    QStringList lines;
    QString error;
    EXPECT_FALSE(ReadTextLines(dir.filePath("missing.txt"), &lines, &error));
    EXPECT_TRUE(error.startsWith("Cannot open ")) << error.toStdString();
}

TEST(EditorText, WritesEachLineWithCrLf) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.txt");
    QString error;
    ASSERT_TRUE(WriteTextLines(path, {"", "[h]", "k = 1"}, &error));
    EXPECT_EQ(test::ReadFileBytes(path), "\r\n[h]\r\nk = 1\r\n");
    // The file still holds the previous text, so this also shows that writing replaces the old
    // content.
    ASSERT_TRUE(WriteTextLines(path, {}, &error));
    EXPECT_EQ(test::ReadFileBytes(path), "");
    // The parent path runs through out.txt, a regular file, so the write fails whatever rights the
    // user has.
    EXPECT_FALSE(WriteTextLines(path + "/below/a/file.txt", {"a"}, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(LocalCopy, AcceptsPlainFileNamesOnly) {
    // Ends with a slash because the expected path is this text followed directly by the name.
    const QString temp = "/tmp/quorvel-test/";
    // Three dots make an ordinary name; only one or two are special. A backslash is refused on
    // every platform. The last row passes its length, 3, since otherwise the string would end at
    // the null character and become a plain "x".
    const struct {
        QString name;
        bool accepted;
    } cases[] = {
        {"Gathering.dat", true},
        {"name with blanks.txt", true},
        {"...", true},
        {".hidden", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../x", false},
        {"a/b", false},
        {"/etc/passwd", false},
        {"a\\b", false},
        {"..\\x", false},
        {QString::fromLatin1("x\0y", 3), false},
    };
    for (const auto& c : cases) {
        QString error;
        const QString path = LocalCopyPath(temp, c.name, &error);
        if (c.accepted) {
            EXPECT_EQ(path, temp + c.name);
            EXPECT_TRUE(error.isEmpty());
        } else {
            EXPECT_TRUE(path.isEmpty()) << c.name.toStdString();
            EXPECT_TRUE(error.startsWith("Refused file name from the FTP server"))
                << error.toStdString();
        }
    }
}

}  // namespace
}  // namespace quorvel::ftp
