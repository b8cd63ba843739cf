/*
 * Seals secrets into text with libsodium's secretbox, under one random key kept in a file.
 * Protect, Unprotect and Ready all go through LoadKey, which reads the key into key_ and, except
 * for Unprotect, has CreateKeyFile make a missing one. The sealed text is the prefix followed by
 * the Base64 of nonce, authentication tag and ciphertext. Failures leave their message in error_
 * through Fail.
 */
#include "platform/secretstore.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cerrno>
#include <cstring>

#include "platform/wholefile.h"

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
        // A write of 0 bytes counts as failure too; otherwise the loop could run forever.
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Six letters, as the other temporaries beside a file are named.
QString RandomLetters() {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QString letters;
    // 52 leaves out the array's closing null character.
    for (int i = 0; i < 6; ++i) letters += QLatin1Char(kLetters[randombytes_uniform(52)]);
    return letters;
}

// So that the new name survives a power cut as well as the file's bytes.
void SyncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure here is not reported: the key file already stands under its name.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

SecretStore::SecretStore(QString keyFilePath) : keyFilePath_(std::move(keyFilePath)) {}

SecretStore::~SecretStore() {
    // Unlike a plain memset, this is not optimised away when the object dies.
    sodium_memzero(key_.data(), key_.size());
}

bool SecretStore::IsProtected(const QString& stored) {
    return stored.startsWith(QLatin1String(kPrefix));
}

std::optional<QString> SecretStore::Protect(const QString& secret) {
    // Must come first, as LoadKey also starts libsodium before the random bytes are drawn.
    if (!LoadKey(true)) return std::nullopt;
    const QByteArray plain = secret.toUtf8();
    // 24 bytes of nonce and 16 of tag come before the text: a 10-byte secret makes 50 bytes, or 68
    // Base64 characters.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(),
                      Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // Drawn anew for each call, since a nonce must not repeat under one key. The same secret thus
    // gives a different text each time.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.constData()),
                          static_cast<unsigned long long>(plain.size()), nonce, key_.data());
    return QLatin1String(kPrefix) + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> SecretStore::Unprotect(const QString& stored) {
    // Text without the prefix passes through unchanged and needs no key.
    if (!IsProtected(stored)) return stored;
    const auto decoding = QByteArray::fromBase64Encoding(
        stored.mid(static_cast<qsizetype>(std::strlen(kPrefix))).toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    const QByteArray& sealed = decoding.decoded;
    // Keeps the size of `plain` below from going negative. An empty secret has exactly `overhead`
    // bytes and is accepted.
    if (!decoding || sealed.size() < overhead) {
        Fail(QStringLiteral("The protected password is damaged and cannot be read"));
        return std::nullopt;
    }
    // No key is created here, because a new one could not open a text sealed under another.
    if (!LoadKey(false)) return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    QByteArray plain(sealed.size() - overhead, Qt::Uninitialized);
    // Checks the tag before decrypting, so a wrong key or a changed byte gives an error, not a
    // garbled password.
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
    // After the first success the file is not read again, so a later change to it has no effect on
    // this object.
    if (keyLoaded_) return true;
    // A repeated start returns 1, so only a negative result is a failure.
    if (sodium_init() < 0) return Fail(QStringLiteral("The encryption library cannot start"));
    const QByteArray path = QFile::encodeName(keyFilePath_);
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // One byte more than a key, to tell a longer file from a good one.
        std::array<unsigned char, kKeyBytes + 1> buffer{};
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        ::close(fd);
        // A short file, a longer one and a failed read (-1) are all refused.
        const bool good = got == static_cast<ssize_t>(kKeyBytes);
        if (good) std::memcpy(key_.data(), buffer.data(), kKeyBytes);
        // Wiped before the check, so that neither outcome leaves key bytes on the stack.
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
    randombytes_buf(key_.data(), key_.size());
    // On success key_ may hold another instance's key instead of the one just drawn, when that
    // instance made the file first.
    if (!CreateKeyFile()) {
        sodium_memzero(key_.data(), key_.size());
        return false;
    }
    keyLoaded_ = true;
    return true;
}

// Written whole under a temporary name, synced, then linked to its name, so that a crash leaves
// no key file or a whole one; linking never replaces a key another instance made meanwhile.
bool SecretStore::CreateKeyFile() {
    RemoveWriteLeftovers(keyFilePath_);
    const QByteArray path = QFile::encodeName(keyFilePath_);
    const QByteArray temporary = QFile::encodeName(keyFilePath_ + '.' + RandomLetters());
    const int fd =
        ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kKeyFileMode);
    if (fd < 0) {
        return Fail(
            QStringLiteral("Cannot create the key file %1: %2").arg(keyFilePath_, SystemError()));
    }
    // The umask must not make it wider or narrower than owner read/write.
    const bool written = ::fchmod(fd, kKeyFileMode) == 0 &&
                         WriteAll(fd, key_.data(), key_.size()) && ::fsync(fd) == 0;
    // Taken before close, which may change errno.
    QString error = SystemError();
    ::close(fd);
    const bool linked = written && ::link(temporary.constData(), path.constData()) == 0;
    // errno still belongs to link here; the unlink below could overwrite it.
    const bool anotherWasQuicker = written && !linked && errno == EEXIST;
    if (written && !linked) error = SystemError();
    ::unlink(temporary.constData());
    // Replaces the key drawn here with the one in the file, so both instances seal with the same
    // key. Passing false keeps this from starting another creation.
    if (anotherWasQuicker) return LoadKey(false);
    if (!linked) {
        return Fail(QStringLiteral("Cannot write the key file %1: %2").arg(keyFilePath_, error));
    }
    SyncFolder(QFile::encodeName(QFileInfo(keyFilePath_).absolutePath()));
    return true;
}

bool SecretStore::Ready() {
    // Not a mere query: it creates the key file when there is none.
    return LoadKey(true);
}

bool SecretStore::Fail(const QString& error) {
    error_ = error;
    return false;
}

}  // namespace quorvel::platform
