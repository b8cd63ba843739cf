/*
 * Tests reading and writing INI settings on real files in a temporary folder: lookups, byte-exact
 * edits, the opening modes and writes that the disk refuses. Most tests put known bytes on disk,
 * work through an IniFile, and compare both its answers and the file's bytes. The two tests of a
 * refusing disk share a pair of fixture helpers that must run in order on a file holding kBefore:
 * the first leaves values held in memory, the second expects Flush to write those same values.
 */
#include "platform/inifile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <vector>

#include "tests/support/testhelpers.h"

namespace quorvel::platform {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;

// GoogleTest builds a new fixture for each test, so each has an empty folder of its own, removed
// with dir_ at the end.
class IniFileTest : public testing::Test {
protected:
    QString PathOf(const QString& name) const { return dir_.filePath(name); }

    // A file with the given bytes, opened read-write.
    IniFile Make(const QByteArray& bytes, const QString& name = "XPS.INI") const {
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
        EXPECT_TRUE(WriteFileBytes(PathOf(name), bytes));
        return IniFile(PathOf(name));
    }

    // Files and folders in the test's folder, by name.
    QStringList Entries() const {
        // Hidden entries are listed too, so a temporary file with a dot name could not go
        // unnoticed.
        return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    static constexpr char kBefore[] = "[A]\nx=1\n";
    // Long enough to break the 64-byte limit of the cut-short test: with it the file takes 4 + 2 +
    // 200 + 1 = 207 bytes.
    const QString kLong = QString(200, 'v');

    // Two writes while the disk refuses them: each fails naming the file and `reason`; the file
    // stays as it was, with nothing left beside it; reads give the values held in memory.
    void ExpectWritesHeld(IniFile& ini, const QString& reason) const {
        EXPECT_FALSE(ini.WriteString("A", "x", kLong));
        EXPECT_TRUE(ini.errorString().contains(ini.path()) && ini.errorString().contains(reason))
            << ini.errorString().toStdString();
        // With x=1 this write would give only 16 bytes and fit under a 64-byte limit; it fails
        // there because the long value still held for x has to be written with it.
        EXPECT_FALSE(ini.WriteInteger("B", "y", 2));
        EXPECT_TRUE(ini.HasUnwrittenValues());
        EXPECT_FALSE(ini.Flush());
        EXPECT_EQ(ini.ReadString("A", "x", ""), kLong);
        EXPECT_EQ(ini.ReadInteger("B", "y", 0), 2);
        EXPECT_EQ(ini.SectionKeys("B"), QStringList({"y"}));
        EXPECT_EQ(ReadFileBytes(ini.path()), kBefore);
        EXPECT_EQ(Entries(), QStringList({"XPS.INI"}));
    }

    // Once the disk takes writes again, Flush writes the held values.
    void ExpectHeldValuesWrittenByFlush(IniFile& ini) const {
        EXPECT_TRUE(ini.Flush()) << ini.errorString().toStdString();
        EXPECT_FALSE(ini.HasUnwrittenValues());
        // The held values land as ordinary writes would: x replaced on its own line, the new
        // section B added at the end.
        EXPECT_EQ(ReadFileBytes(ini.path()), "[A]\nx=" + kLong.toUtf8() + "\n[B]\ny=2\n");
    }

    QTemporaryDir dir_;
};

// Sets a file's or folder's permissions for the scope.
class ScopedPermissions {
public:
    ScopedPermissions(QString path, QFile::Permissions permissions)
        : path_(std::move(path)), previous_(QFile::permissions(path_)) {
        // Uses path_ because the parameter has been moved from by now.
        EXPECT_TRUE(QFile::setPermissions(path_, permissions));
    }
    // Without this the folder would stay read-only, and neither a later Flush nor the removal of
    // the temporary folder could work.
    ~ScopedPermissions() { QFile::setPermissions(path_, previous_); }
    ScopedPermissions(const ScopedPermissions&) = delete;
    ScopedPermissions& operator=(const ScopedPermissions&) = delete;

private:
    // Must stay declared before previous_, which is initialised by reading the permissions of
    // path_.
    QString path_;
    QFile::Permissions previous_;
};

// What a write killed between making its temporary file and renaming it over the settings
// leaves: the temporary file, named by QSaveFile's template "XPS.INI.XXXXXX".
QString LeftoverOfAKilledWrite(const QString& settingsPath) {
    QTemporaryFile file(settingsPath + ".XXXXXX");
    // The destructor would otherwise delete the file on return, and there would be no leftover to
    // find.
    file.setAutoRemove(false);
    EXPECT_TRUE(file.open());
    file.write("[A]\nx=2\n");
    // The bare name, without its folder, so that it compares directly with the names Entries()
    // gives.
    return QFileInfo(file.fileName()).fileName();
}

// Holds repeats and bad values on purpose: TCP-IP comes twice in different case, LOG twice with
// different values, and big exceeds the int maximum of 2147483647.
const QByteArray kSample =
    "; settings\n"
    "[TCP-IP]\n"
    "ADR IP =  192.168.0.254  \n"
    "time out=300\n"
    "junk line without equals\n"
    "\n"
    "[Testpid]\n"
    "DELAY=abc\n"
    "LOG=0\n"
    "LOG=1\n"
    "big=99999999999\n"
    "neg= -12\n"
    "plus=+7\n"
    "float=0.25\n"
    "comma=0,25\n"
    ";commented=5\n"
    "[tcp-ip]\n"
    "TIME OUT=999\n";

TEST_F(IniFileTest, ReadsNamesWithoutCaseAndValuesTrimmed) {
    const IniFile ini = Make(kSample);
    struct Case {
        QString section, key, defaultValue, expected;
    };
    // The default "none" is not a value in the sample, so a lookup that finds nothing cannot be
    // mistaken for one that does.
    const std::vector<Case> cases = {
        {"TCP-IP", "ADR IP", "none", "192.168.0.254"},
        {"tcp-ip", "adr ip", "none", "192.168.0.254"},
        {" TCP-IP ", " Time Out ", "none", "300"},  // first of repeated sections
        {"TESTPID", "LOG", "none", "0"},            // first of repeated keys
        {"TESTPID", "commented", "none", "none"},   // a comment is not a key
        {"TCP-IP", "junk line without equals", "none", "none"},
        {"TCP-IP", "DELAY", "none", "none"},  // keys belong to their section
        {"MISSING", "X", "none", "none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ini.ReadString(c.section, c.key, c.defaultValue), c.expected)
            << c.section.toStdString() << "/" << c.key.toStdString();
    }
}

TEST_F(IniFileTest, ReadsIntegersBooleansAndFloatsWithDefaults) {
    const IniFile ini = Make(kSample);
    EXPECT_EQ(ini.ReadInteger("TCP-IP", "TIME OUT", 200), 300);
    EXPECT_EQ(ini.ReadInteger("TESTPID", "DELAY", 50), 50);  // not a number
    EXPECT_EQ(ini.ReadInteger("TESTPID", "big", 50), 50);    // beyond int
    EXPECT_EQ(ini.ReadInteger("TESTPID", "neg", 0), -12);
    EXPECT_EQ(ini.ReadInteger("TESTPID", "plus", 0), 7);
    // 0.25 is not cut down to 0: text that is not a whole number gives the default.
    EXPECT_EQ(ini.ReadInteger("TESTPID", "float", 4), 4);
    EXPECT_EQ(ini.ReadInteger("TESTPID", "absent", 4), 4);
    // The default is the opposite of the stored 0, so false can only come from the file.
    EXPECT_FALSE(ini.ReadBool("TESTPID", "LOG", true));
    EXPECT_TRUE(ini.ReadBool("TESTPID", "neg", false));   // any non-zero integer
    EXPECT_TRUE(ini.ReadBool("TESTPID", "DELAY", true));  // not a number: the default
    EXPECT_FALSE(ini.ReadBool("TESTPID", "DELAY", false));
    EXPECT_TRUE(ini.ReadBool("TESTPID", "absent", true));
    EXPECT_EQ(ini.ReadFloat("TESTPID", "float", 1), 0.25);
    // A decimal comma makes the text no number at all; reading it up to the comma would give 0
    // instead of the default 1.
    EXPECT_EQ(ini.ReadFloat("TESTPID", "comma", 1), 1);
    EXPECT_EQ(ini.ReadFloat("TESTPID", "absent", 1), 1);
}

TEST_F(IniFileTest, SectionQueries) {
    const IniFile ini = Make(kSample);
    EXPECT_TRUE(ini.SectionExists("testPID"));
    EXPECT_FALSE(ini.SectionExists("GROUPS"));
    // Keys come in file order and in the file's spelling. The line without an equals sign is left
    // out, and the second [tcp-ip] adds nothing.
    EXPECT_EQ(ini.SectionKeys("TCP-IP"), QStringList({"ADR IP", "time out"}));
    EXPECT_TRUE(ini.SectionKeys("GROUPS").isEmpty());
}

// Lines every reader must take the same way, whichever the mode.
const QByteArray kTricky =
    "orphan=before any section\r\n"
    "; comment\r\n"
    "[Run]\r\n"
    "  Date =  2026-01-01 \r\n"
    "url=a=b=c\r\n"
    "=empty key\r\n"
    " \t \r\n"
    ";Hidden=1\r\n"
    "[unclosed=1\r\n"  // neither a header nor a key: the section goes on
    "Count=3\r\n"
    "COUNT=4\r\n"
    "empty=\r\n"
    "Name=caf\xE9\r\n"
    "\xFF\xFE=bytes\r\n"
    "[ Corrector ]  trailing\r\n"
    "Type=PID\r\n"
    "[run]\r\n"
    "Date=later\r\n"
    "Extra=1\r\n"
    "[]\r\n"
    "k=v\r\n"
    "[Last]]=x\n"
    "final=no line end";

TEST_F(IniFileTest, EveryModeReadsTrickyLinesAlike) {
    ASSERT_TRUE(WriteFileBytes(PathOf("XPS.INI"), kTricky));
    struct Lookup {
        QString section, key, expected;
    };
    // A header ends at its first closing bracket and its name is trimmed, so "[Last]]=x" opens
    // Last and "[ Corrector ]  trailing" opens Corrector; "[]" opens a section with an empty name.
    // A key ends at the first equals sign, so url keeps "a=b=c". Bytes that are not valid UTF-8
    // are expected as QString::fromUtf8 decodes them.
    const std::vector<Lookup> lookups = {
        {"Run", "orphan", "absent"},
        {"Run", "Date", "2026-01-01"},  // the first of repeated sections
        {"run", "Extra", "absent"},
        {"Run", "url", "a=b=c"},
        {"Run", "", "absent"},
        {"Run", ";Hidden", "absent"},
        {"Run", "[unclosed", "absent"},
        {"unclosed=1", "Count", "absent"},
        {"rUN", "count", "3"},  // the first of repeated keys
        {"Run", "empty", ""},
        {"Run", "Name", QString::fromUtf8("caf\xE9")},
        {"Run", QString::fromUtf8("\xFF\xFE"), "bytes"},
        {"Corrector", "Type", "PID"},
        {"", "k", "v"},
        {"Last", "final", "no line end"},
        {"Last]", "final", "absent"},
    };
    struct Section {
        QString name;
        bool exists;
        QStringList keys;
    };
    // SectionKeys lists both Count and COUNT, although a lookup of either only finds the first.
    // The keys of the second [run] do not appear.
    const std::vector<Section> sections = {
        {"RUN",
         true,
         {"Date", "url", "Count", "COUNT", "empty", "Name", QString::fromUtf8("\xFF\xFE")}},
        {"corrector", true, {"Type"}},
        {"", true, {"k"}},
        {"Last", true, {"final"}},
        {"unclosed", false, {}},
        {"Corrector ]  trailing", false, {}},
    };
    for (const auto mode :
         {IniFile::Mode::kReadOnly, IniFile::Mode::kSnapshot, IniFile::Mode::kReadWrite}) {
        const IniFile ini(PathOf("XPS.INI"), mode);
        // Printed with each failure, since the same checks run once for every mode in the list.
        const int modeNumber = static_cast<int>(mode);
        for (const auto& l : lookups) {
            EXPECT_EQ(ini.ReadString(l.section, l.key, "absent"), l.expected)
                << "mode " << modeNumber << ": [" << l.section.toStdString() << "] "
                << l.key.toStdString();
        }
        for (const auto& s : sections) {
            EXPECT_EQ(ini.SectionExists(s.name), s.exists)
                << "mode " << modeNumber << ": [" << s.name.toStdString() << "]";
            EXPECT_EQ(ini.SectionKeys(s.name), s.keys)
                << "mode " << modeNumber << ": [" << s.name.toStdString() << "]";
        }
        EXPECT_EQ(ini.ReadInteger("Run", "Count", 0), 3) << "mode " << modeNumber;
    }
    // Opening and reading must not tidy the file, not even in read-write mode: mixed line ends and
    // the missing last one stay.
    EXPECT_EQ(ReadFileBytes(PathOf("XPS.INI")), kTricky);
}

TEST_F(IniFileTest, WritesKeepEveryOtherLineByteForByte) {
    // Latin-1 bytes, odd spacing, a comment and a last line without line end.
    IniFile ini = Make(
        "; caf\xE9 system\n[GROUPS]\n  SingleAxisInUse =  G1 ,G2\nXYInUse=XY1\n\n"
        "[XY1]\nPositionerInUse=X,Y\n; end");
    // Found without regard to case, and the line keeps the file's own spelling: XYInUse=XY1
    // becomes XYInUse= and not xyinuse=.
    ASSERT_TRUE(ini.WriteString("groups", "xyinuse", ""));
    // A new key goes right after the section's last key, before the blank line that parts it from
    // [XY1].
    ASSERT_TRUE(ini.WriteString("GROUPS", "MultipleAxesInUse", ""));
    // XXY1 contains XY1 but is another section, so it is added at the end. The last line "; end"
    // first gets a line end, or the new header would run on behind the comment.
    ASSERT_TRUE(ini.WriteString("XXY1", "PositionerInUse", "X"));
    // Goes after PositionerInUse and before the comment, although the comment belongs to the same
    // section.
    ASSERT_TRUE(ini.WriteInteger("XY1", "Count", 2));
    EXPECT_EQ(ReadFileBytes(ini.path()),
              QByteArray("; caf\xE9 system\n[GROUPS]\n  SingleAxisInUse =  G1 ,G2\nXYInUse=\n"
                         "MultipleAxesInUse=\n\n[XY1]\nPositionerInUse=X,Y\nCount=2\n; end\n"
                         "[XXY1]\nPositionerInUse=X\n"));
}

TEST_F(IniFileTest, WritingAKeyWithBlanksAroundItReplacesItsLine) {
    struct Case {
        QByteArray before;
        QString key;
        QByteArray after;
    };
    // The replaced line loses the blanks around its key, equals sign and value but keeps its own
    // line end: CRLF stays CRLF, and a last line without one stays without. The spelling comes
    // from the file, so writing "time out" still gives TIME OUT=300.
    const std::vector<Case> cases = {
        {"[TCP-IP]\n TIME OUT = 200\nADR IP=x\n", "TIME OUT", "[TCP-IP]\nTIME OUT=300\nADR IP=x\n"},
        {"[TCP-IP]\nTIME OUT=200\n", " TIME OUT ", "[TCP-IP]\nTIME OUT=300\n"},
        {"[TCP-IP]\r\n\tTIME OUT\t= 200\r\n", "time out", "[TCP-IP]\r\nTIME OUT=300\r\n"},
        {"[TCP-IP]\n  TIME OUT =200", " TIME OUT", "[TCP-IP]\nTIME OUT=300"},
    };
    for (const auto& c : cases) {
        IniFile ini = Make(c.before);
        ASSERT_TRUE(ini.WriteInteger("TCP-IP", c.key, 300)) << ini.errorString().toStdString();
        EXPECT_EQ(ReadFileBytes(ini.path()), c.after) << c.before.toStdString();
    }
}

TEST_F(IniFileTest, NewLinesFollowTheFilesLineEnds) {
    IniFile ini = Make("[A]\r\nx=1\r\n");
    ASSERT_TRUE(ini.WriteString("A", "y", "2"));
    // The header of a new section takes the file's CRLF as well, not only its keys.
    ASSERT_TRUE(ini.WriteString("B", "z", "3"));
    EXPECT_EQ(ReadFileBytes(ini.path()), QByteArray("[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n"));
}

TEST_F(IniFileTest, MissingFileReadsDefaultsAndFirstWriteCreatesIt) {
    IniFile ini(PathOf("new/folder/XPS.INI"));
    EXPECT_EQ(ini.ReadString("FTP LOGIN", "USER", "Administrator"), "Administrator");
    EXPECT_EQ(ini.ReadInteger("TCP-IP", "TIME OUT", 200), 200);
    // Reading defaults must not create the file or its folders.
    EXPECT_FALSE(QFile::exists(ini.path()));
    // The value equals the default read above and is still stored; the write also makes both
    // missing folders.
    ASSERT_TRUE(ini.WriteString("FTP LOGIN", "USER", "Administrator"))
        << ini.errorString().toStdString();
    ASSERT_TRUE(ini.WriteInteger("TCP-IP", "TIME OUT", 200));
    EXPECT_EQ(ReadFileBytes(ini.path()),
              QByteArray("[FTP LOGIN]\nUSER=Administrator\n[TCP-IP]\nTIME OUT=200\n"));
}

TEST_F(IniFileTest, WritesReachTheDiskAtOnceForEveryInstance) {
    IniFile first(PathOf("XPS.INI"));
    IniFile second(PathOf("XPS.INI"));
    ASSERT_TRUE(first.WriteString("DEPL REL", "1", "0.1001"));
    // This instance was opened before the file existed, so the answer can only come from reading
    // the disk again.
    EXPECT_EQ(second.ReadString("DEPL REL", "1", ""), "0.1001");
    ASSERT_TRUE(second.WriteString("DEPL REL", "1", "Pos. 1.1 \xE2\x82\xAC"));  // UTF-8 text
    EXPECT_EQ(first.ReadString("DEPL REL", "1", ""), QString::fromUtf8("Pos. 1.1 \xE2\x82\xAC"));
    // A third instance, opened now, has no memory of the writes and shows that the text really is
    // in the file.
    EXPECT_EQ(IniFile(PathOf("XPS.INI")).ReadString("depl rel", "1", ""),
              QString::fromUtf8("Pos. 1.1 \xE2\x82\xAC"));
}

TEST_F(IniFileTest, FloatsAndBooleansRoundTripUnderACommaLocale) {
    test::ScopedLocale comma("de_DE.UTF-8");
    if (!comma.Available()) GTEST_SKIP() << "locale de_DE.UTF-8 missing (run scripts/setup)";
    IniFile ini(PathOf("XPS.INI"));
    // Compared for exact equality below, so the written text needs enough digits to give back the
    // same double, 1/3 and 1e-300 included.
    const std::vector<double> values = {0.1, 1.0 / 3, -2.5e17, 1e-300, 123.456, 1000, 0};
    for (double value : values) {
        ASSERT_TRUE(ini.WriteFloat("COL", "MULTI", value));
        // The default -1 is none of the values, so a failed read cannot pass.
        EXPECT_EQ(IniFile(ini.path()).ReadFloat("COL", "MULTI", -1), value) << value;
        EXPECT_FALSE(ini.ReadString("COL", "MULTI", "").contains(',')) << value;
    }
    ASSERT_TRUE(ini.WriteBool("COL", "VISIBLE", false));
    EXPECT_EQ(ini.ReadString("COL", "VISIBLE", ""), "0");
    EXPECT_FALSE(ini.ReadBool("COL", "VISIBLE", true));
    ASSERT_TRUE(ini.WriteBool("COL", "VISIBLE", true));
    EXPECT_EQ(ini.ReadString("COL", "VISIBLE", ""), "1");
}

TEST_F(IniFileTest, ASnapshotReadsTheFileAsOpenedAndRefusesWrites) {
    IniFile ini = Make("[A]\nx=1\n");
    // Must be opened before the two writes below, since it is expected to keep the content of this
    // moment.
    IniFile snapshot(ini.path(), IniFile::Mode::kSnapshot);
    ASSERT_TRUE(ini.WriteString("A", "x", "2"));
    ASSERT_TRUE(ini.WriteString("B", "y", "3"));
    EXPECT_EQ(snapshot.ReadString("A", "x", ""), "1");
    EXPECT_FALSE(snapshot.SectionExists("B"));
    EXPECT_FALSE(snapshot.WriteString("A", "x", "4"));
    EXPECT_EQ(snapshot.errorString(), ini.path() + " is open read-only");
    // 2 is what the other instance wrote: the refused 4 did not reach the file.
    EXPECT_EQ(IniFile(ini.path()).ReadString("A", "x", ""), "2");
    EXPECT_EQ(IniFile(PathOf("absent.ini"), IniFile::Mode::kSnapshot).ReadString("A", "x", "d"),
              "d");
}

// A batch writes nothing before Flush, then the same bytes as the writes one at a time, and
// leaves the leftovers of other writes to the folder's owner.
TEST_F(IniFileTest, ABatchIsWrittenWholeByFlush) {
    const QString leftover = LeftoverOfAKilledWrite(PathOf("batch.ini"));
    IniFile single(PathOf("single.ini"));
    IniFile batch(PathOf("batch.ini"), IniFile::Mode::kBatch);
    // Run is written, then Summary, then Run again, so the batch must also put MeasureCount back
    // into the earlier section to match the single writes.
    for (IniFile* ini : {&single, &batch}) {
        ASSERT_TRUE(ini->WriteString("Run", "Date", "2026-03-04T05:06:07.891Z"));
        ASSERT_TRUE(ini->WriteFloat("Summary", "RmsError", 0.1));
        ASSERT_TRUE(ini->WriteInteger("Run", "MeasureCount", 3));
    }
    EXPECT_FALSE(QFile::exists(batch.path()));
    EXPECT_EQ(batch.ReadInteger("Run", "MeasureCount", 0), 3);
    EXPECT_FALSE(batch.WriteString("Run", "From", "a\nb"));
    // The result reports the refused value, yet the accepted ones are still written, as the next
    // comparison shows.
    EXPECT_FALSE(batch.Flush()) << "a refused write since the last Flush";
    EXPECT_EQ(ReadFileBytes(batch.path()), ReadFileBytes(single.path()));
    // Opening read-write would have removed this file; a batch leaves it alone.
    EXPECT_TRUE(QFile::exists(PathOf(leftover)));
}

TEST_F(IniFileTest, RefusedWritesLeaveTheFileAsItWas) {
    const QByteArray before = "[A]\nx=1\n";
    IniFile ini = Make(before);
    IniFile readOnly(ini.path(), IniFile::Mode::kReadOnly);
    struct Case {
        IniFile* file;
        QString section, key, value;
    };
    // Each refused text would read back as something else: "2\n[B]" would start a section, "A]"
    // would end its header early, "x=y" would become key x with value "y=2", ";x" would be a
    // comment, and a blank key would have no name.
    const std::vector<Case> cases = {
        {&readOnly, "A", "x", "2"}, {&ini, "A", "x", "2\n[B]"}, {&ini, "A", "x", "2\r"},
        {&ini, "A]", "x", "2"},     {&ini, "A", "x=y", "2"},    {&ini, "A", ";x", "2"},
        {&ini, "A", " ", "2"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(c.file->WriteString(c.section, c.key, c.value)) << c.key.toStdString();
        EXPECT_FALSE(c.file->errorString().isEmpty());
        EXPECT_EQ(ReadFileBytes(ini.path()), before) << c.key.toStdString();
    }
    EXPECT_EQ(readOnly.ReadString("A", "x", ""), "1");
}

TEST_F(IniFileTest, FolderThatCannotBeMadeFailsWithItsName) {
    // A plain file stands where the settings need a folder, so the folder cannot be made until it
    // is removed.
    ASSERT_TRUE(WriteFileBytes(PathOf("plain-file"), "x"));
    IniFile ini(PathOf("plain-file/XPS.INI"));
    EXPECT_FALSE(ini.WriteString("A", "x", "1"));
    EXPECT_TRUE(ini.errorString().contains(ini.path())) << ini.errorString().toStdString();
    EXPECT_FALSE(ini.Flush());
    // A failed Flush must not drop the value, or this second one would have nothing to write and
    // succeed.
    EXPECT_FALSE(ini.Flush());  // the value is still held
    ASSERT_TRUE(QFile::remove(PathOf("plain-file")));
    EXPECT_TRUE(ini.Flush()) << ini.errorString().toStdString();
    EXPECT_EQ(ReadFileBytes(ini.path()), "[A]\nx=1\n");
}

TEST_F(IniFileTest, UnwritableFolderKeepsTheFileWholeAndTheValuesInMemory) {
    IniFile ini = Make(kBefore);
    {
        const test::ScopedPermissionChecks checks;
        if (!checks.Available()) GTEST_SKIP() << "permissions cannot be made to hold for root";
        // Without the write permission the file can still be found and read, but no new file can
        // be made beside it. The permissions return at the end of this block, before the held
        // values are flushed.
        const ScopedPermissions readOnly(dir_.path(), QFile::ReadOwner | QFile::ExeOwner);
        ExpectWritesHeld(ini, "Permission denied");
    }
    ExpectHeldValuesWrittenByFlush(ini);
}

TEST_F(IniFileTest, WriteCutShortKeepsTheFileWholeAndTheValuesInMemory) {
    IniFile ini = Make(kBefore);
    {
        // The original 8 bytes fit under this limit and the 207 with kLong do not, so the write
        // starts and then breaks off.
        const test::ScopedFileSizeLimit limit(64);
        ExpectWritesHeld(ini, "File too large");
    }
    ExpectHeldValuesWrittenByFlush(ini);
}

TEST_F(IniFileTest, OpeningRemovesWhatKilledWritesLeftBesideTheFile) {
    ASSERT_TRUE(WriteFileBytes(PathOf("XPS.INI"), kBefore));
    const QStringList leftovers = {LeftoverOfAKilledWrite(PathOf("XPS.INI")),
                                   LeftoverOfAKilledWrite(PathOf("XPS.INI"))};
    // Near names that are not ours.
    const QStringList others = {"XPS.INI.bak",      "XPS.INI.AbCdE",  "XPS.INI.AbCdEfG",
                                "XPS.INI.AbCd3f",   "xps.ini.AbCdEf", "OTHER.INI.AbCdEf",
                                "XPS.INI.AbCdEf.1", "XPS.INI.AbCdEf~"};
    // Each name misses the pattern of XPS.INI, a dot and six letters: five or seven letters, a
    // digit, another case or base name, or something added at the end.
    for (const QString& name : others) ASSERT_TRUE(WriteFileBytes(PathOf(name), "x"));
    // The name fits the pattern, but a folder is no leftover of a write and must stay.
    ASSERT_TRUE(QDir(dir_.path()).mkdir("XPS.INI.FoLdEr"));
    const QStringList before = Entries();
    // The four more are XPS.INI, its two leftovers and the folder.
    ASSERT_EQ(before.size(), others.size() + 4);

    const IniFile reader(PathOf("XPS.INI"), IniFile::Mode::kReadOnly);
    // Opening read-only changes nothing in the folder; the leftovers go only with the read-write
    // opening that follows.
    EXPECT_EQ(Entries(), before);
    const IniFile ini(PathOf("XPS.INI"));
    QStringList kept = before;
    for (const QString& leftover : leftovers) kept.removeOne(leftover);
    EXPECT_EQ(Entries(), kept);
    EXPECT_EQ(ini.ReadString("A", "x", ""), "1");
}

}  // namespace
}  // namespace quorvel::platform
