/*
 * Checks that secrets are sealed with a key kept in a file and can be read back only with that
 * key. Protect makes the key file when there is none, while Unprotect passes plain values through
 * and does not make one. A failed call gives an empty optional and leaves its reason in
 * errorString. Key files that are too short are refused and stay as they are.
 */
#include "platform/secretstore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "tests/support/testhelpers.h"

namespace quorvel::platform {
namespace {

class SecretStoreTest : public testing::Test {
protected:
    // The settings folder does not exist at first, so a test that needs a file in it beforehand
    // has to create the folder.
    QString KeyPath() const { return dir_.filePath("settings/quorvel.key"); }

    QTemporaryDir dir_;
};

TEST_F(SecretStoreTest, ProtectedSecretsComeBack) {
    SecretStore store(KeyPath());
    // Covers an empty secret, text beyond ASCII with characters that have a meaning in settings
    // files, and one longer than a short password.
    const std::vector<QString> secrets = {"", "Administrator", "p\xC3\xA4ss w=rd;[x]",
                                          QString(500, 'k')};
    for (const auto& secret : secrets) {
        const auto stored = store.Protect(secret);
        ASSERT_TRUE(stored.has_value()) << store.errorString().toStdString();
        EXPECT_TRUE(SecretStore::IsProtected(*stored));
        // Every string contains the empty string, so this check would fail for the empty secret.
        if (!secret.isEmpty()) {
            EXPECT_FALSE(stored->contains(secret));
        }
        // A later run: a new store reading the same key file.
        EXPECT_EQ(SecretStore(KeyPath()).Unprotect(*stored), secret);
    }
}

TEST_F(SecretStoreTest, SameSecretIsSealedDifferentlyEachTime) {
    SecretStore store(KeyPath());
    // Compares two optionals: if both calls failed they would be equal, so the test would fail
    // then too.
    EXPECT_NE(store.Protect("Administrator"), store.Protect("Administrator"));
}

TEST_F(SecretStoreTest, PlainValueIsAcceptedUnchanged) {
    SecretStore store(KeyPath());
    EXPECT_EQ(store.Unprotect("Administrator"), "Administrator");
    EXPECT_EQ(store.Unprotect(""), "");
    EXPECT_FALSE(QFile::exists(KeyPath()));  // reading plain values makes no key
}

TEST_F(SecretStoreTest, KeyFileIsPrivateToTheUser) {
    SecretStore store(KeyPath());
    // The key file is made by this first use, so it must come before the file is examined.
    ASSERT_TRUE(store.Protect("x").has_value());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(KeyPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, static_cast<off_t>(SecretStore::kKeyBytes));
}

TEST_F(SecretStoreTest, DamagedValuesGiveNothingAndSayWhy) {
    SecretStore store(KeyPath());
    const QString stored = *store.Protect("Administrator");
    QString flipped = stored;
    // Base64 ends in at most two padding characters, so the third from the end is not padding.
    // Choosing between A and B makes sure that the character really changes.
    const qsizetype last = flipped.size() - 3;
    flipped[last] = flipped[last] == 'A' ? 'B' : 'A';
    const std::vector<QString> damaged = {
        flipped,
        stored.left(stored.size() - 8),
        QString(SecretStore::kPrefix) + "not base64 !",
        QString(SecretStore::kPrefix),
        *SecretStore(dir_.filePath("other.key")).Protect("Administrator"),  // another key
    };
    for (const auto& value : damaged) {
        // A new reader for each value, so that an error text left by the previous value cannot
        // satisfy the checks.
        SecretStore reader(KeyPath());
        EXPECT_EQ(reader.Unprotect(value), std::nullopt) << value.toStdString();
        EXPECT_FALSE(reader.errorString().isEmpty());
        EXPECT_FALSE(reader.errorString().contains("Administrator"));
    }
}

TEST_F(SecretStoreTest, ProtectedValueWithoutKeyFileFails) {
    const QString stored = *SecretStore(KeyPath()).Protect("Administrator");
    ASSERT_TRUE(QFile::remove(KeyPath()));
    SecretStore store(KeyPath());
    EXPECT_EQ(store.Unprotect(stored), std::nullopt);
    EXPECT_TRUE(store.errorString().contains(KeyPath()));
    // A newly made key could not open the old value, so the failed read must not leave one behind.
    EXPECT_FALSE(QFile::exists(KeyPath()));
}

TEST_F(SecretStoreTest, ShortKeyFileIsRefused) {
    ASSERT_TRUE(test::WriteFileBytes(dir_.filePath("short.key"), "abc"));
    SecretStore store(dir_.filePath("short.key"));
    EXPECT_EQ(store.Protect("x"), std::nullopt);
    EXPECT_FALSE(store.errorString().isEmpty());
    // The refused file keeps its bytes; Protect must not replace it with a new key.
    EXPECT_EQ(test::ReadFileBytes(dir_.filePath("short.key")), "abc");
}

// A start killed while making the key leaves its temporary beside it, never a key file of
// fewer bytes; the next start removes it and makes a whole key.
TEST_F(SecretStoreTest, KeyIsMadeWholeAndACutShortOneLeavesNothingBehind) {
    ASSERT_TRUE(QDir().mkpath(dir_.filePath("settings")));
    ASSERT_TRUE(test::WriteFileBytes(KeyPath() + ".AbCdEf", ""));
    SecretStore store(KeyPath());
    ASSERT_TRUE(store.Ready()) << store.errorString().toStdString();
    EXPECT_EQ(QDir(dir_.filePath("settings")).entryList(QDir::Files), QStringList{"quorvel.key"});
    EXPECT_EQ(test::ReadFileBytes(KeyPath()).size(),
              static_cast<qsizetype>(SecretStore::kKeyBytes));
}

// A file of no bytes counts as a damaged key, not as a missing one, so neither Ready nor Protect
// may write a new key over it.
TEST_F(SecretStoreTest, AnEmptyKeyFileIsUnusableAndKeptAsItIs) {
    ASSERT_TRUE(QDir().mkpath(dir_.filePath("settings")));
    ASSERT_TRUE(test::WriteFileBytes(KeyPath(), ""));
    SecretStore store(KeyPath());
    EXPECT_FALSE(store.Ready());
    EXPECT_EQ(store.errorString(), "The key file " + KeyPath() + " is damaged");
    EXPECT_EQ(store.Protect("x"), std::nullopt);
    EXPECT_EQ(test::ReadFileBytes(KeyPath()), "");
}

}  // namespace
}  // namespace quorvel::platform
