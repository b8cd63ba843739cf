/*
 * Cuts the control connection's bytes into lines, groups the lines into replies, and reads numbers
 * and names out of the finished ones. Feed keeps an unfinished line in partial_ for the next call
 * and passes whole lines to AddLine, which holds an open multi-line reply in pending_ and queues
 * complete ones in replies_. Setting error_ is what breaks the assembler: Feed then refuses more
 * bytes, while replies queued before can still be taken. The parse functions at the end keep no
 * state between calls.
 */
#include "ftp/ftpreply.h"

#include <QRegularExpression>

#include "ftp/textcodec.h"

namespace quorvel::ftp {

namespace {

constexpr qsizetype kCodeLength = 3;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A line that opens a reply: three digits, the first 1 to 5, then a blank, a dash or nothing.
bool StartsReply(QByteArrayView line) {
    if (line.size() < kCodeLength || line[0] < '1' || line[0] > '5' || !IsDigit(line[1]) ||
        !IsDigit(line[2])) {
        return false;
    }
    return line.size() == kCodeLength || line[3] == ' ' || line[3] == '-';
}

// Needs a line that StartsReply has accepted, since it checks neither length nor digits.
int CodeOf(QByteArrayView line) {
    return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
}

// The line that closes a multi-line reply repeats the code followed by a blank (or nothing).
bool EndsMultiLine(QByteArrayView line, int code) {
    // Inside a reply opened by "226-", both "226-more" and "250 text" are ordinary lines; only
    // "226 text" or a bare "226" closes it.
    return StartsReply(line) && CodeOf(line) == code &&
           (line.size() == kCodeLength || line[3] == ' ');
}

}  // namespace

bool FtpReplyAssembler::Feed(QByteArrayView bytes) {
    if (Failed()) {
        return false;
    }
    partial_.append(bytes);
    qsizetype start = 0;
    for (qsizetype lf = partial_.indexOf('\n', start); lf >= 0;
         lf = partial_.indexOf('\n', start)) {
        // A view into partial_, so partial_ must not change inside the loop. The used bytes are
        // removed once, after it, which also saves moving the rest for each line.
        QByteArrayView line(partial_.constData() + start, lf - start);
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (!AddLine(line)) {
            return false;
        }
        start = lf + 1;
    }
    partial_.remove(0, start);
    // One more byte than the cap may be the CR of a line that is exactly at the cap.
    if (partial_.size() > kMaxLineBytes + 1) {
        error_ = QStringLiteral("FTP reply line longer than %1 bytes").arg(kMaxLineBytes);
        return false;
    }
    return true;
}

bool FtpReplyAssembler::AddLine(QByteArrayView line) {
    if (line.size() > kMaxLineBytes) {
        error_ = QStringLiteral("FTP reply line longer than %1 bytes").arg(kMaxLineBytes);
        return false;
    }
    const QString text = DecodeKeepingBytes(line);
    // While a reply is open its lines may hold free text, so their form is not checked; outside
    // one, a line that opens no reply is an error, a blank one too.
    if (pending_.code != 0) {
        if (pending_.lines.size() >= kMaxReplyLines) {
            error_ = QStringLiteral("FTP reply longer than %1 lines").arg(kMaxReplyLines);
            return false;
        }
        pending_.lines << text;
        if (EndsMultiLine(line, pending_.code)) {
            replies_ << pending_;
            pending_ = FtpReply{};
        }
        return true;
    }
    if (!StartsReply(line)) {
        error_ = QStringLiteral("Malformed FTP reply line: %1").arg(text.left(80));
        return false;
    }
    FtpReply reply{CodeOf(line), {text}};
    if (line.size() > kCodeLength && line[3] == '-') {
        pending_ = reply;
    } else {
        replies_ << reply;
    }
    return true;
}

bool ParsePwdReply(const QString& replyLine, QString* folder) {
    const qsizetype open = replyLine.indexOf(QLatin1Char('"'));
    if (open < 0) {
        return false;
    }
    QString name;
    // A doubled quote adds one quote and skips its twin: "/a""b" between its outer quotes gives
    // /a"b. *folder is set only when the closing quote is found.
    for (qsizetype i = open + 1; i < replyLine.size(); ++i) {
        if (replyLine[i] != QLatin1Char('"')) {
            name += replyLine[i];
        } else if (i + 1 < replyLine.size() && replyLine[i + 1] == QLatin1Char('"')) {
            name += QLatin1Char('"');
            ++i;
        } else {
            *folder = name;
            return true;
        }
    }
    return false;
}

qint64 ParseSizeReply(const FtpReply& reply) {
    if (reply.code != 213 || reply.lines.isEmpty()) {
        return -1;
    }
    // Takes the last line, which in a multi-line reply is the closing one, and skips the code and
    // the blank after it. A bare "213" leaves nothing, matches no digits and gives -1.
    const QString number = reply.lines.last().mid(kCodeLength + 1).trimmed();
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    return digits.match(number).hasMatch() ? number.toLongLong() : -1;
}

qint64 ExpectedBytesOf(const FtpReply& reply) {
    // Eighteen digits at most keep toLongLong from overflowing. An announced "(0 bytes)" gives the
    // same 0 as no count at all, so callers cannot tell the two apart.
    static const QRegularExpression count(QStringLiteral("\\(([0-9]{1,18}) bytes\\)"));
    const QRegularExpressionMatch match = count.match(reply.Text());
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

}  // namespace quorvel::ftp
