// Names on the FTP wire and the files the FTP window opens are any bytes a server sends: each
// comes back byte for byte through its text, a name through the kept-bytes form, a file through
// the encoding it was found in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ftp/textcodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel::ftp;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (EncodeKeepingBytes(DecodeKeepingBytes(bytes)) != bytes) std::abort();
    const TextEncoding encoding = DetectEncoding(bytes);
    QString error;
    const std::optional<QByteArray> back =
        EncodeText(DecodeText(bytes, encoding), encoding, &error);
    if (!back || *back != bytes) std::abort();
    return 0;
}
