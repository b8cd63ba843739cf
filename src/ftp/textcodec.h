// Text that must come back as the very bytes it came from: names on the FTP wire and the files
// the FTP window opens and stores back.
//
// Kept bytes: valid UTF-8 is decoded, and every byte that is not part of a valid UTF-8
// sequence becomes the lone surrogate U+DC80 + (byte - 0x80), which no valid UTF-8 decodes to,
// so encoding gives back each byte as it was.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <optional>

namespace quorvel::ftp {

QString DecodeKeepingBytes(QByteArrayView bytes);
QByteArray EncodeKeepingBytes(QStringView text);
// The text as a person reads it: each kept byte shown as U+FFFD.
QString Shown(QString text);

// How a file's bytes were read as text, so that they are written back the same way.
struct TextEncoding {
    enum class Kind {
        Utf8,   // stray bytes that are not UTF-8 kept as they are
        Latin1  // one byte per character
    };
    Kind kind = Kind::Utf8;
    bool byteOrderMark = false;  // the UTF-8 mark EF BB BF before the text
    bool operator==(const TextEncoding&) const = default;
};

// UTF-8 when the bytes are UTF-8, or hold at least one multi-byte UTF-8 sequence among stray
// bytes; Latin-1 when no byte beyond ASCII forms a UTF-8 sequence.
TextEncoding DetectEncoding(QByteArrayView bytes);
// The text, without its byte-order mark.
QString DecodeText(QByteArrayView bytes, const TextEncoding& encoding);
// Empty with *error when a character cannot be written in Latin-1.
std::optional<QByteArray> EncodeText(QStringView text, const TextEncoding& encoding,
                                     QString* error);

}  // namespace quorvel::ftp
