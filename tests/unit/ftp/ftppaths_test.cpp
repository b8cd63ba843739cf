// Path resolution of the emulator's FTP server: nothing outside its root.
#include "emulator/ftp/ftppaths.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

namespace quorvel::emulator {
namespace {

// A backslash counts as a slash, and a leading one of either kind makes the argument replace the
// current folder. Empty and "." parts vanish, while ".." removes a part. Stepping above "/" gives
// nullopt instead of stopping at the root: "/a" with "b/../.." ends at "/", but "/" with ".." is
// refused.
TEST(ServerPaths, ResolvesFolderTexts) {
    const struct {
        const char* current;
        const char* argument;
        std::optional<std::string> resolved;
    } cases[] = {
        {"/", "Admin", "/Admin"},
        {"/Admin", "Public\\Scripts", "/Admin/Public/Scripts"},
        {"/Admin", "Config", "/Admin/Config"},
        {"/Admin/Config", "..", "/Admin"},
        {"/Admin", "/Admin", "/Admin"},
        {"/Admin", "\\Public", "/Public"},
        {"/Admin", "./Config//x/", "/Admin/Config/x"},
        {"/a", "b/../..", "/"},
        {"/", "", "/"},
        {"/", "..", std::nullopt},
        {"/Admin", "../../etc", std::nullopt},
        {"/Admin", "..\\..\\etc", std::nullopt},
        {"/", "/../x", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveFtpPath(c.current, c.argument), c.resolved)
            << c.current << " + " << c.argument;
    }
}

TEST(ServerPaths, FollowsLinksOnlyWithinTheRoot) {
    QTemporaryDir dir;
    // The temporary folder may itself be reached through a link on some systems. Without its real
    // path, the comparisons below could fail for that reason alone.
    const std::filesystem::path base = std::filesystem::canonical(dir.path().toStdString());
    const std::filesystem::path root = base / "root";
    std::filesystem::create_directories(root / "Admin");
    // The name begins with the root's own name, so a check that merely compares the start of the
    // path texts would take root2 for part of root.
    std::filesystem::create_directories(base / "root2");
    std::ofstream(base / "secret.txt") << "x";
    std::filesystem::create_symlink(base / "secret.txt", root / "out");
    std::filesystem::create_symlink(base / "root2", root / "sibling");
    std::filesystem::create_symlink(root / "Admin", root / "in");

    EXPECT_EQ(RealPathWithin(root, "/Admin"), root / "Admin");
    EXPECT_EQ(RealPathWithin(root, "/in"), root / "Admin");
    // The file does not exist yet, as with an upload; the existing folder is resolved and the new
    // name is added to it.
    EXPECT_EQ(RealPathWithin(root, "/Admin/new.txt"), root / "Admin" / "new.txt");
    EXPECT_EQ(RealPathWithin(root, "/out"), std::nullopt);
    EXPECT_EQ(RealPathWithin(root, "/sibling"), std::nullopt);
    EXPECT_EQ(RealPathWithin(root, "/sibling/new.txt"), std::nullopt);
}

// The surrounding quotes are not added here; the result is just the text to go between them.
TEST(ServerPaths, DoublesQuotesForPwd) {
    EXPECT_EQ(QuoteFtpPath("/Admin"), "/Admin");
    EXPECT_EQ(QuoteFtpPath("/a\"b"), "/a\"\"b");
}

}  // namespace
}  // namespace quorvel::emulator
