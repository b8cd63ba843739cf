// Keeps a per-user secret (the FTP password) out of the settings file in the clear: the stored
// form is "enc1:" + base64(nonce || secretbox ciphertext), sealed with a random key kept in a
// key file of mode 0600 that only this user can read. The key file is made by the first Protect,
// whole or not at all.
//
// Not thread-safe: one thread uses an instance.
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <optional>

namespace quorvel::platform {

class SecretStore {
public:
    static constexpr char kPrefix[] = "enc1:";
    static constexpr std::size_t kKeyBytes = 32;

    explicit SecretStore(QString keyFilePath);
    ~SecretStore();
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;

    // The protected form of `secret`; an empty secret gets one too. nullopt when the key file
    // cannot be made or read (see errorString()).
    std::optional<QString> Protect(const QString& secret);

    // The secret of a protected value; a value without the prefix is a plain secret and comes
    // back unchanged. nullopt when a protected value cannot be opened (altered, other key, no
    // key file).
    std::optional<QString> Unprotect(const QString& stored);

    // Loads the key, making the key file when there is none; false (see errorString()) when the
    // key is unusable: nothing can be protected then.
    bool Ready();

    static bool IsProtected(const QString& stored);

    const QString& errorString() const { return error_; }

private:
    bool LoadKey(bool createIfMissing);
    bool CreateKeyFile();
    bool Fail(const QString& error);

    QString keyFilePath_;
    std::array<unsigned char, kKeyBytes> key_{};  // wiped on destruction
    bool keyLoaded_ = false;
    QString error_;  // last failure; never holds the secret
};

}  // namespace quorvel::platform
