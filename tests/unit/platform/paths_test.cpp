/*
 * Checks where the program keeps its settings, temporary files, notebook and key, and how the
 * temporary folder is made. Defaults come from environment variables, which ScopedEnv sets for one
 * scope; command-line options replace them, and FromArguments takes the accepted options out of
 * the list it is given. The folder tests call EnsureTempFolder inside a QTemporaryDir, so the
 * user's own folders stay untouched, and ModeOf reads the resulting permissions.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "tests/support/testhelpers.h"

namespace quorvel::platform {
namespace {

// Sets an environment variable for the scope and puts the old state back.
class ScopedEnv {
public:
    // The old state is read in the initializers, before the body overwrites it.
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        // An unset variable and an empty one both read as an empty QByteArray, so this flag
        // decides whether to restore the value or remove the variable.
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Gives only the permission bits, or 0 when the path cannot be read, so a missing folder fails the
// comparison with 0700.
unsigned ModeOf(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST(PathsTest, DefaultsFollowTheXdgVariables) {
    {
        const ScopedEnv config("XDG_CONFIG_HOME", "/cfg/");
        const ScopedEnv state("XDG_STATE_HOME", "/state");
        const ScopedEnv data("XDG_DATA_HOME", "/data/");
        EXPECT_EQ(Paths::DefaultSettingsFile(), "/cfg/quorvel/XPS.INI");
        EXPECT_EQ(Paths::DefaultTempFolder(), "/state/quorvel/");
        EXPECT_EQ(Paths::DefaultNotebookFolder(), "/data/quorvel/notebook");
    }
    // The block above has ended, so its values are already restored. An empty variable and a
    // relative path both count as not set, and the folders under the home directory are used.
    const ScopedEnv config("XDG_CONFIG_HOME", "");
    const ScopedEnv state("XDG_STATE_HOME", "relative/ignored");
    const ScopedEnv data("XDG_DATA_HOME", "");
    EXPECT_EQ(Paths::DefaultSettingsFile(), QDir::homePath() + "/.config/quorvel/XPS.INI");
    EXPECT_EQ(Paths::DefaultTempFolder(), QDir::homePath() + "/.local/state/quorvel/");
    EXPECT_EQ(Paths::DefaultNotebookFolder(), QDir::homePath() + "/.local/share/quorvel/notebook");
}

TEST(PathsTest, CommandLineOptionsAreTakenOutOfTheArguments) {
    struct Case {
        QStringList arguments;
        QString settings;  // empty: the default
        QString temp;      // empty: the default
        QStringList rest;
        bool error;
        // Stands last with a default value, so that cases without a notebook folder can leave it
        // out.
        QString notebook = {};  // empty: the default
    };
    // A value may follow as the next argument or after an equals sign. A missing or empty value is
    // an error and leaves the option in the list, while a longer name such as --settingsX is not
    // an option of this program and passes through. The temporary folder gains a closing slash and
    // the notebook folder loses one.
    const std::vector<Case> cases = {
        {{"quorvel"}, "", "", {"quorvel"}, false},
        {{"quorvel", "--settings", "/a/X.INI", "-x"}, "/a/X.INI", "", {"quorvel", "-x"}, false},
        {{"quorvel", "--temp-folder=/t", "--settings=/b/Y.INI"},
         "/b/Y.INI",
         "/t/",
         {"quorvel"},
         false},
        {{"quorvel", "--temp-folder", "/t/"}, "", "/t/", {"quorvel"}, false},
        {{"quorvel", "--settings"}, "", "", {"quorvel", "--settings"}, true},
        {{"quorvel", "--settings="}, "", "", {"quorvel", "--settings="}, true},
        {{"quorvel", "--settingsX", "v"}, "", "", {"quorvel", "--settingsX", "v"}, false},
        {{"quorvel", "--notebook-folder", "/n/b/", "-x"}, "", "", {"quorvel", "-x"}, false, "/n/b"},
        {{"quorvel", "--notebook-folder="}, "", "", {"quorvel", "--notebook-folder="}, true},
    };
    for (const auto& c : cases) {
        // FromArguments changes the list it receives, so it gets a copy and the case keeps the
        // original for the label.
        QStringList arguments = c.arguments;
        const Paths paths = Paths::FromArguments(arguments);
        const std::string label = c.arguments.join(' ').toStdString();
        EXPECT_EQ(paths.SettingsFile(),
                  c.settings.isEmpty() ? Paths::DefaultSettingsFile() : c.settings)
            << label;
        EXPECT_EQ(paths.TempFolder(), c.temp.isEmpty() ? Paths::DefaultTempFolder() : c.temp)
            << label;
        EXPECT_EQ(paths.NotebookFolder(),
                  c.notebook.isEmpty() ? Paths::DefaultNotebookFolder() : c.notebook)
            << label;
        EXPECT_EQ(arguments, c.rest) << label;
        EXPECT_EQ(!paths.error().isEmpty(), c.error) << label;
    }
}

TEST(PathsTest, KeyFileLivesBesideTheSettings) {
    QStringList arguments = {"quorvel", "--settings", "/home/u/cfg/XPS.INI"};
    EXPECT_EQ(Paths::FromArguments(arguments).KeyFile(), "/home/u/cfg/quorvel.key");
}

TEST(PathsTest, TempFolderIsCreatedPrivate) {
    QTemporaryDir dir;
    // Points the default folder into the temporary directory, at a path that does not exist yet,
    // so EnsureTempFolder has to create it.
    const ScopedEnv state("XDG_STATE_HOME", QFile::encodeName(dir.filePath("state")));
    QStringList arguments = {"quorvel"};
    Paths paths = Paths::FromArguments(arguments);
    ASSERT_TRUE(paths.EnsureTempFolder()) << paths.error().toStdString();
    EXPECT_EQ(ModeOf(paths.TempFolder()), 0700u);
    // The program's own folder is narrowed back when found wider.
    ASSERT_EQ(::chmod(QFile::encodeName(paths.TempFolder()).constData(), 0755), 0);
    ASSERT_TRUE(paths.EnsureTempFolder());
    EXPECT_EQ(ModeOf(paths.TempFolder()), 0700u);
}

// A folder named by the operator starts out as 0700, but a mode set on it later, here 0750, is
// kept; only the default folder is narrowed again.
TEST(PathsTest, GivenTempFolderIsCreatedButNotNarrowed) {
    QTemporaryDir dir;
    QStringList arguments = {"quorvel", "--temp-folder", dir.filePath("mine")};
    Paths paths = Paths::FromArguments(arguments);
    ASSERT_TRUE(paths.EnsureTempFolder());
    EXPECT_EQ(paths.TempFolder(), dir.filePath("mine") + "/");
    EXPECT_EQ(ModeOf(paths.TempFolder()), 0700u);
    ASSERT_EQ(::chmod(QFile::encodeName(paths.TempFolder()).constData(), 0750), 0);
    ASSERT_TRUE(paths.EnsureTempFolder());
    EXPECT_EQ(ModeOf(paths.TempFolder()), 0750u);
}

TEST(PathsTest, FileInTheWayOfTheTempFolderFails) {
    QTemporaryDir dir;
    // A plain file holds the name, so no folder can be made there, and the error must name the
    // path.
    ASSERT_TRUE(test::WriteFileBytes(dir.filePath("taken"), "x"));
    QStringList arguments = {"quorvel", "--temp-folder", dir.filePath("taken")};
    Paths paths = Paths::FromArguments(arguments);
    EXPECT_FALSE(paths.EnsureTempFolder());
    EXPECT_TRUE(paths.error().contains(dir.filePath("taken")));
}

}  // namespace
}  // namespace quorvel::platform
