/*
 * Turns file bytes into text and back so that decoding and then encoding with the same
 * TextEncoding gives the same bytes. DetectEncoding chooses the encoding, DecodeText reads with it
 * and EncodeText writes with it. In UTF-8, a byte outside any valid sequence becomes a lone low
 * surrogate, which valid UTF-8 never yields, and encoding turns it back into that byte. Shown
 * replaces these with U+FFFD, after which the byte is lost.
 */
#include "ftp/textcodec.h"

#include <QStringDecoder>
#include <algorithm>

namespace quorvel::ftp {

namespace {

// Byte 0xE9 is kept as U+DCE9. Bytes below 0x80 are valid alone, so none of them needs keeping.
constexpr char16_t kKeptByteBase = 0xDC00;  // + the byte (0x80 to 0xFF)
constexpr char16_t kReplacement = 0xFFFD;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

bool IsKeptByte(QChar c) {
    return c.unicode() >= kKeptByteBase + 0x80 && c.unicode() <= kKeptByteBase + 0xFF;
}

// The length of the well-formed UTF-8 sequence at `at` (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0.
qsizetype SequenceLength(QByteArrayView bytes, qsizetype at) {
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[at + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    qsizetype length = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 9F BF would be U+07FF, which fits in two bytes; below, ED A0 80 would be the
        // surrogate U+D800.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length test comes first because byte(1) may lie past the end. A sequence cut off by the
    // end counts as invalid.
    if (at + length > bytes.size() || byte(1) < low || byte(1) > high) return 0;
    for (qsizetype i = 2; i < length; ++i) {
        if (!IsContinuation(byte(i))) return 0;
    }
    return length;
}

// Valid UTF-8 as it is: a byte-order mark at the start of a run is a character of the text too,
// which QString::fromUtf8 would drop.
QString DecodeUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

bool StartsWithMark(QByteArrayView bytes) {
    return bytes.startsWith(QByteArrayView(kByteOrderMark));
}

}  // namespace

QString DecodeKeepingBytes(QByteArrayView bytes) {
    QString text;
    text.reserve(bytes.size());
    qsizetype run = 0;  // start of the valid UTF-8 not yet decoded
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype length = SequenceLength(bytes, at);
        if (length > 0) {
            at += length;
            continue;
        }
        text += DecodeUtf8(bytes.sliced(run, at - run));
        // Only this one byte is skipped, so a valid sequence right after it is still found: E2 41
        // gives U+DCE2, then "A".
        text += QChar(kKeptByteBase + static_cast<unsigned char>(bytes[at]));
        run = ++at;
    }
    text += DecodeUtf8(bytes.sliced(run));
    return text;
}

QByteArray EncodeKeepingBytes(QStringView text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype run = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        // A low surrogate after a high one is half of a pair, not a kept byte.
        const bool paired = at > 0 && text[at - 1].isHighSurrogate();
        // U+1F480 is the pair D83D DC80, whose second half looks like kept byte 0x80; splitting
        // there would break the character. Kept bytes must stay out of toUtf8, which cannot write
        // a lone surrogate.
        if (!IsKeptByte(text[at]) || paired) continue;
        bytes += text.sliced(run, at - run).toUtf8();
        bytes += static_cast<char>(text[at].unicode() - kKeptByteBase);
        run = at + 1;
    }
    bytes += text.sliced(run).toUtf8();
    return bytes;
}

// Replaces one unit by one, so length and positions stay the same.
QString Shown(QString text) {
    for (qsizetype at = 0; at < text.size(); ++at) {
        const bool paired = at > 0 && text[at - 1].isHighSurrogate();
        if (IsKeptByte(text[at]) && !paired) text[at] = QChar(kReplacement);
    }
    return text;
}

// Latin-1 needs a stray byte and no multi-byte sequence: a lone E9 gives Latin-1, but C3 A9 beside
// it gives UTF-8, as do plain ASCII and empty input.
TextEncoding DetectEncoding(QByteArrayView bytes) {
    if (StartsWithMark(bytes)) return {TextEncoding::Kind::Utf8, true};
    bool stray = false;
    bool multiByte = false;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype length = SequenceLength(bytes, at);
        stray = stray || length == 0;
        multiByte = multiByte || length > 1;
        // A stray byte has length 0, so at least one is added to keep the loop moving.
        at += std::max<qsizetype>(length, 1);
    }
    return {stray && !multiByte ? TextEncoding::Kind::Latin1 : TextEncoding::Kind::Utf8, false};
}

QString DecodeText(QByteArrayView bytes, const TextEncoding& encoding) {
    if (encoding.byteOrderMark && StartsWithMark(bytes)) {
        // The array's size counts its closing zero, hence the minus one. Only one mark goes; a
        // second stays in the text.
        bytes = bytes.sliced(sizeof(kByteOrderMark) - 1);
    }
    return encoding.kind == TextEncoding::Kind::Latin1 ? QString::fromLatin1(bytes)
                                                       : DecodeKeepingBytes(bytes);
}

std::optional<QByteArray> EncodeText(QStringView text, const TextEncoding& encoding,
                                     QString* error) {
    if (encoding.kind == TextEncoding::Kind::Utf8) {
        const QByteArray mark = encoding.byteOrderMark ? QByteArray(kByteOrderMark) : QByteArray();
        return mark + EncodeKeepingBytes(text);
    }
    for (qsizetype at = 0; at < text.size(); ++at) {
        // Checked before toLatin1, which would silently substitute such characters. Kept bytes lie
        // above 0xFF too and are refused.
        if (text[at].unicode() > 0xFF) {
            const qsizetype line = text.first(at).count(QLatin1Char('\n')) + 1;
            *error = QStringLiteral("the file is in Latin-1, which cannot hold \"%1\" (line %2)")
                         .arg(Shown(text.sliced(at, text[at].isHighSurrogate() ? 2 : 1).toString()))
                         .arg(line);
            return std::nullopt;
        }
    }
    return text.toLatin1();
}

}  // namespace quorvel::ftp
