// FTP control-connection replies: assembling them from the byte stream (multi-line replies,
// several replies in one read, line-length cap) and reading the few reply texts the client
// needs (PWD folder, SIZE, the byte count of a 150 reply).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace quorvel::ftp {

struct FtpReply {
    int code = 0;       // three-digit reply code
    QStringList lines;  // every line as received, without its line end

    bool IsPreliminary() const { return code >= 100 && code < 200; }
    bool IsPositive() const { return code >= 200 && code < 400; }
    QString Text() const { return lines.join(QLatin1Char('\n')); }
};

// Splits the control stream into replies. Lines end with CR LF (a bare LF is accepted).
// A line longer than kMaxLineBytes, a reply longer than kMaxReplyLines or a line that cannot
// start a reply puts the assembler in a failed state for good: the stream can no longer be
// trusted to be in step.
class FtpReplyAssembler {
public:
    static constexpr qsizetype kMaxLineBytes = 4096;  // bytes of one line, line end excluded
    // Lines of one reply: a multi-line reply that never closes would hold them without end.
    static constexpr qsizetype kMaxReplyLines = 1000;

    // False once the stream is broken; ErrorString() says why.
    bool Feed(QByteArrayView bytes);
    bool HasReply() const { return !replies_.isEmpty(); }
    FtpReply TakeReply() { return replies_.takeFirst(); }
    bool Failed() const { return !error_.isEmpty(); }
    QString ErrorString() const { return error_; }

private:
    bool AddLine(QByteArrayView line);

    QByteArray partial_;       // bytes of the line not yet ended
    FtpReply pending_;         // multi-line reply still open (code 0 when none)
    QList<FtpReply> replies_;  // complete replies not yet taken
    QString error_;
};

// The folder named by a 257 reply text: the part between the first quote and the next single
// quote, doubled quotes standing for one. False without an opening or a closing quote.
bool ParsePwdReply(const QString& replyLine, QString* folder);

// The size of a 213 reply ("213 1234"); -1 when the text after the code is not a whole
// non-negative number.
qint64 ParseSizeReply(const FtpReply& reply);

// The byte count some servers put into their 150 reply ("(1234 bytes)"); 0 when absent.
qint64 ExpectedBytesOf(const FtpReply& reply);

}  // namespace quorvel::ftp
