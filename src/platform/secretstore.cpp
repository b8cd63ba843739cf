#include "secretstore.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace quorvel::platform {
namespace {

static_assert(SecretStore::kKeyBytes == crypto_secretbox_KEYBYTES);

constexpr mode_t kKeyFileMode = 0600;

QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Retries short writes; false with errno set on failure.
bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

SecretStore::SecretStore(QString keyFilePath) : keyFilePath_(std::move(keyFilePath)) {}

SecretStore::~SecretStore() {
    sodium_memzero(key_.data(), key_.size());
}

bool SecretStore::IsProtected(const QString& stored) {
    return stored.startsWith(QLatin1String(kPrefix));
}

std::optional<QString> SecretStore::Protect(const QString& secret) {
    if (!LoadKey(true)) return std::nullopt;
    const QByteArray plain = secret.toUtf8();
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                      Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce, key_.data());
    return QLatin1String(kPrefix) + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> SecretStore::Unprotect(const QString& stored) {
    if (!IsProtected(stored)) return stored;
    const auto decoding = QByteArray::fromBase64Encoding(
        stored.mid(static_cast<qsizetype>(std::strlen(kPrefix))).toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    const QByteArray& sealed = decoding.decoded;
    if (!decoding || sealed.size() < overhead) {
        Fail(QStringLiteral("The protected password is damaged and cannot be read"));
        return std::nullopt;
    }
    if (!LoadKey(false)) return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray plain(sealed.size() - overhead, Qt::Uninitialized);
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES), nonce,
            key_.data()) != 0) {
        Fail(QStringLiteral("The protected password cannot be opened with the key in %1 "
                            "(altered, or protected with another key)")
                 .arg(keyFilePath_));
        return std::nullopt;
    }
    return QString::fromUtf8(plain);
}

bool SecretStore::LoadKey(bool createIfMissing) {
    if (keyLoaded_) return true;
    if (sodium_init() < 0) return Fail(QStringLiteral("The encryption library cannot start"));
    const QByteArray path = QFile::encodeName(keyFilePath_);
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // One byte more than a key, to tell a longer file from a good one.
        std::array<unsigned char, kKeyBytes + 1> buffer{};
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        ::close(fd);
        const bool good = got == static_cast<ssize_t>(kKeyBytes);
        if (good) std::memcpy(key_.data(), buffer.data(), kKeyBytes);
        sodium_memzero(buffer.data(), buffer.size());
        if (!good) return Fail(QStringLiteral("The key file %1 is damaged").arg(keyFilePath_));
        keyLoaded_ = true;
        return true;
    }
    if (errno != ENOENT) {
        return Fail(
            QStringLiteral("Cannot read the key file %1: %2").arg(keyFilePath_, SystemError()));
    }
    if (!createIfMissing) {
        return Fail(QStringLiteral("The key file %1 is missing: the protected password "
                                   "cannot be read")
                        .arg(keyFilePath_));
    }
    QDir().mkpath(QFileInfo(keyFilePath_).absolutePath());
    fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kKeyFileMode);
    if (fd < 0 && errno == EEXIST) return LoadKey(false);  // another instance was quicker
    if (fd < 0) {
        return Fail(
            QStringLiteral("Cannot create the key file %1: %2").arg(keyFilePath_, SystemError()));
    }
    randombytes_buf(key_.data(), key_.size());
    // The umask must not make it wider or narrower than owner read/write.
    const bool written = ::fchmod(fd, kKeyFileMode) == 0 &&
                         WriteAll(fd, key_.data(), key_.size()) && ::fsync(fd) == 0;
    const QString error = SystemError();
    ::close(fd);
    if (!written) {
        ::unlink(path.constData());
        sodium_memzero(key_.data(), key_.size());
        return Fail(QStringLiteral("Cannot write the key file %1: %2").arg(keyFilePath_, error));
    }
    keyLoaded_ = true;
    return true;
}

bool SecretStore::Fail(const QString& error) {
    error_ = error;
    return false;
}

}  // namespace quorvel::platform
