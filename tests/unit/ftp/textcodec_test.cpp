/*
 * Checks that text conversion never loses a byte, even when the input is not valid UTF-8.
 * DecodeKeepingBytes turns each stray byte into a marker character that EncodeKeepingBytes turns
 * back, and Shown replaces those markers for display. For file contents, DetectEncoding picks an
 * encoding first, and the same value must then go to both DecodeText and EncodeText to get the
 * original bytes back.
 */
#include "ftp/textcodec.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

namespace quorvel::ftp {
namespace {

TEST(KeptBytes, EveryByteComesBackAsItWas) {
    // The case with a NUL states its length of 12, since the literal would otherwise end at the
    // NUL. The byte-order mark cases guard against a decoder that swallows the mark, which would
    // make a file name come back three bytes short.
    const QByteArray cases[] = {
        "",
        "plain ASCII\r\n",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",  // two-, three- and four-byte UTF-8
        "na\xefve.txt",                               // a Latin-1 name
        "\xc0\xaf",                                   // an overlong "/"
        "\xed\xa0\x80",                               // an encoded surrogate
        "\xe2\x82",                                   // a sequence cut at the end
        "\xf5\x80\x80\x80 \xff \x80",                 // beyond U+10FFFF, never UTF-8, a lone tail
        QByteArray("nul \0 inside", 12),
        "\xef\xbb\xbfname",  // a name that starts with a byte-order mark
        "\xf0\xef\xbb\xbf",  // one after a stray byte
    };
    for (const QByteArray& bytes : cases) {
        EXPECT_EQ(EncodeKeepingBytes(DecodeKeepingBytes(bytes)), bytes) << bytes.toHex().data();
    }
}

// Random bytes, weighted towards the lead and tail bytes of UTF-8 sequences, whatever the file.
TEST(KeptBytes, AnyBytesComeBackThroughTextAndThroughEachFileEncoding) {
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    QRandomGenerator random(21);
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes(random.bounded(12), Qt::Uninitialized);
        for (char& byte : bytes) {
            // Half of the draws come from 0x80 to 0xFF and the other half from the full range, so
            // about three in four bytes are not ASCII. Lengths run from 0 to 11, enough for whole
            // and cut sequences side by side.
            byte = static_cast<char>(random.bounded(2) == 0 ? random.bounded(0x80, 0x100)
                                                            : random.bounded(0x100));
        }
        ASSERT_EQ(EncodeKeepingBytes(DecodeKeepingBytes(bytes)), bytes) << bytes.toHex().data();
        const TextEncoding encoding = DetectEncoding(bytes);
        QString error;
        ASSERT_EQ(EncodeText(DecodeText(bytes, encoding), encoding, &error), bytes)
            << bytes.toHex().data();
    }
}

TEST(KeptBytes, ValidUtf8ReadsAsTextAndStrayBytesShowAsReplacements) {
    EXPECT_EQ(DecodeKeepingBytes("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"));
    const QString name = DecodeKeepingBytes("na\xefve.txt");
    // The stray byte takes exactly one character: two before it and six after it make nine.
    EXPECT_EQ(name.size(), 9);
    EXPECT_EQ(Shown(name), QStringLiteral("na\uFFFDve.txt"));
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");  // a surrogate pair: no kept byte
    EXPECT_EQ(Shown(emoji), emoji);
    EXPECT_EQ(EncodeKeepingBytes(emoji), "\xf0\x9f\x98\x80");
}

// One valid multi-byte sequence makes the file UTF-8 even beside a stray byte; with stray bytes
// alone it is Latin-1. In the mixed case, byte 0xB0 becomes 0xDC00 + 0xB0 = U+DCB0, a lone low
// surrogate that valid UTF-8 never yields. A leading byte-order mark moves from the text into the
// encoding's flag, so that EncodeText can put it back; a second mark stays in the text as U+FEFF.
TEST(FileEncoding, IsFoundAndEachFileComesBackWhole) {
    using Kind = TextEncoding::Kind;
    const struct {
        const char* what;
        QByteArray bytes;
        TextEncoding encoding;
        QString text;
    } cases[] = {
        {"ASCII", "k = 1\r\n", {Kind::Utf8, false}, "k = 1\r\n"},
        {"UTF-8", "caf\xc3\xa9\n", {Kind::Utf8, false}, QString::fromUtf8("caf\xc3\xa9\n")},
        {"Latin-1",
         "caf\xe9 cr\xe8me \xb0"
         "C\r\n",
         {Kind::Latin1, false},
         QString::fromLatin1("caf\xe9 cr\xe8me \xb0"
                             "C\r\n")},
        {"UTF-8 with one Latin-1 byte",
         "caf\xc3\xa9 \xb0"
         "C\n",
         {Kind::Utf8, false},
         QString::fromUtf8("caf\xc3\xa9 ") + QChar(0xDCB0) + "C\n"},
        {"UTF-8 with a byte-order mark", "\xef\xbb\xbf[a]\r\n", {Kind::Utf8, true}, "[a]\r\n"},
        {"UTF-8 with two byte-order marks",
         "\xef\xbb\xbf\xef\xbb\xbf[a]",
         {Kind::Utf8, true},
         QChar(0xFEFF) + QString("[a]")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TextEncoding found = DetectEncoding(c.bytes);
        EXPECT_EQ(found, c.encoding);
        EXPECT_EQ(DecodeText(c.bytes, found), c.text);
        QString error;
        EXPECT_EQ(EncodeText(DecodeText(c.bytes, found), found, &error), c.bytes);
    }
}

// The euro sign, U+20AC, lies above U+00FF, the last Latin-1 character. The conversion fails as a
// whole instead of writing a substitute, and the message counts lines from 1.
TEST(FileEncoding, Latin1RefusesWhatItCannotHold) {
    QString error;
    EXPECT_FALSE(EncodeText(QString::fromUtf8("a\nprice \xe2\x82\xac"),
                            {TextEncoding::Kind::Latin1}, &error));
    EXPECT_EQ(error, QString::fromUtf8(
                         "the file is in Latin-1, which cannot hold \"\xe2\x82\xac\" (line 2)"));
}

}  // namespace
}  // namespace quorvel::ftp
