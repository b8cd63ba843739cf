// Control-connection bytes are what an FTP server, or anything posing as one, sends the client.
// Any stream, cut into reads of any size, assembles into the same replies as in one read, each
// starting with its code, and the reply readers take any of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ftp/ftpreply.h"

namespace {

QList<quorvel::ftp::FtpReply> Assemble(QByteArrayView bytes, std::size_t step, bool* intact) {
    quorvel::ftp::FtpReplyAssembler assembler;
    QList<quorvel::ftp::FtpReply> replies;
    *intact = true;
    for (qsizetype at = 0; at < bytes.size() && *intact; at += static_cast<qsizetype>(step)) {
        *intact = assembler.Feed(bytes.sliced(at, std::min<qsizetype>(step, bytes.size() - at)));
        while (assembler.HasReply()) {
            replies << assembler.TakeReply();
        }
    }
    return replies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::ftp;
    if (size == 0) {
        return 0;
    }
    const std::size_t step = data[0] % 16 + 1;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1,
                               static_cast<qsizetype>(size - 1));
    bool wholeIntact = false;
    bool choppedIntact = false;
    const QList<FtpReply> whole =
        Assemble(bytes, std::max<std::size_t>(bytes.size(), 1), &wholeIntact);
    const QList<FtpReply> chopped = Assemble(bytes, step, &choppedIntact);
    if (wholeIntact != choppedIntact) {
        std::abort();
    }
    if (wholeIntact && (whole.size() != chopped.size())) {
        std::abort();
    }
    for (qsizetype i = 0; i < whole.size() && wholeIntact; ++i) {
        const FtpReply& reply = whole[i];
        if (reply.code < 100 || reply.code > 599 || reply.lines.isEmpty() ||
            reply.code != chopped[i].code || reply.lines != chopped[i].lines ||
            !reply.lines.first().startsWith(QString::number(reply.code))) {
            std::abort();
        }
        QString folder;
        ParsePwdReply(reply.lines.first(), &folder);
        if (ParseSizeReply(reply) < -1 || ExpectedBytesOf(reply) < 0) {
            std::abort();
        }
    }
    return 0;
}
