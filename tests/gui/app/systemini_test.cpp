// The configuration check's reading of a controller's system.ini, the cases the controller's
// files rarely hold included, and the editor copy of the file that the check keeps.
#include <gtest/gtest.h>
#include <inifile.h>

#include <QTemporaryDir>

#include "configcheck.h"
#include "nclientftp.h"
#include "testhelpers.h"

namespace quorvel::app {
namespace {

// Leaves the three other lists present but empty. A list whose key is absent reads as "No stage"
// and adds placeholder groups, which would change the groups and axis count a case expects.
constexpr char kOtherListsEmpty[] = "XYInUse =\nXYZInUse =\nMultipleAxesInUse =\n";

// The text passed in must end with a line feed, because the cases append their group sections
// directly after it.
QByteArray Groups(const QByteArray& lists) {
    return "[GROUPS]\n" + lists;
}

// Builds names of an exact length, for the cases on either side of the 255-character limit.
QString Named(char letter, int length) {
    return QString(length, QLatin1Char(letter));
}

// One file and the whole analysis expected of it. `file` is also the expected content afterwards
// when `rewriteNeeded` is false.
struct AnalysisCase {
    const char* what;
    QByteArray file;
    QStringList groups;
    QStringList positioners;
    QStringList rewrittenGroups;
    // Not simply the size of `groups`: ten single-axis groups count as 8, an XY group without a
    // positioner still counts as 2, and a multiple-axes group counts as 0.
    int axisCount;
    bool rewriteNeeded;
    QString note;  // a text the one note holds; empty: no note
};

std::vector<AnalysisCase> AnalysisCases() {
    // One character over the limit by itself, so the group must go whatever its positioner is
    // called.
    const QByteArray longGroup = Named('L', 256).toLatin1();
    const QByteArray fitting = Named('F', 253).toLatin1();  // "F…F.A" is 255 characters
    QByteArray tenGroups = "SingleAxisInUse = ";
    QByteArray tenSections;
    for (int i = 1; i <= 10; ++i) {
        // The comma goes before each name but the first, giving "S1,S2,…,S10" with no blank entry
        // at the end. The explicit QByteArray is needed because two plain character pointers
        // cannot be added.
        tenGroups += (i > 1 ? "," : "") + QByteArray("S") + QByteArray::number(i);
        // All ten groups name the same positioner P; the group prefix keeps the full names apart,
        // S1.P to S10.P.
        tenSections += "[S" + QByteArray::number(i) + "]\nPositionerInUse = P\n";
    }
    // Two cases need arithmetic. With SingleAxisInUse absent, "No stage" takes 1 axis and XY1 and
    // XY2 take 2 each, hence 5. In the last case X, 250 times W, a dot and PPPPP make 257
    // characters; the Y name would fit with 253, yet the whole group is expected to go.
    return {
        {"blank entries are skipped",
         Groups("SingleAxisInUse = G1,, ,G2,\n") + kOtherListsEmpty +
             "[G1]\nPositionerInUse = A\n[G2]\nPositionerInUse = ,B, \n",
         {"G1", "G2"},
         {"G1.A", "G2.B"},
         {"G1", "G2"},
         2,
         false,
         ""},
        {"more than eight slots are cut to eight",
         Groups(tenGroups + "\n") + kOtherListsEmpty + tenSections,
         {"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8", "S9", "S10"},
         {"S1.P", "S2.P", "S3.P", "S4.P", "S5.P", "S6.P", "S7.P", "S8.P", "S9.P", "S10.P"},
         {"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8", "S9", "S10"},
         8,
         false,
         "holds 10 axes"},
        {"an over-long group name is left out, never cut",
         Groups("SingleAxisInUse = " + longGroup + ",G1\n") + kOtherListsEmpty + "[" + longGroup +
             "]\nPositionerInUse = A\n[G1]\nPositionerInUse = A\n",
         {"G1"},
         {"G1.A"},
         {"G1"},
         1,
         false,
         "Name over 255 characters, left out: LLLL"},
        {"a positioner name of 255 characters fits",
         Groups("SingleAxisInUse = " + fitting + "\n") + kOtherListsEmpty + "[" + fitting +
             "]\nPositionerInUse = A\n",
         {Named('F', 253)},
         {Named('F', 253) + ".A"},
         {Named('F', 253)},
         1,
         false,
         ""},
        {"a single-axis group of two positioners is left out",
         Groups("SingleAxisInUse = G1,G2\n") + kOtherListsEmpty +
             "[G1]\nPositionerInUse = A,B\n[G2]\nPositionerInUse = C\n",
         {"G2"},
         {"G2.C"},
         {"G2"},
         1,
         false,
         "SingleAxisInUse group G1 names 2 positioner(s) instead of 1: left out"},
        {"an XY group of three positioners is left out",
         Groups("SingleAxisInUse = G1\nXYInUse = XY1\nXYZInUse =\nMultipleAxesInUse =\n") +
             "[G1]\nPositionerInUse = A\n[XY1]\nPositionerInUse = X,Y,Z\n",
         {"G1"},
         {"G1.A"},
         {"G1"},
         1,
         false,
         "XYInUse group XY1 names 3 positioner(s) instead of 2"},
        {"an XYZ group of one positioner is left out",
         Groups("SingleAxisInUse =\nXYInUse =\nXYZInUse = T\nMultipleAxesInUse =\n") +
             "[T]\nPositionerInUse = A\n",
         {},
         {},
         {},
         0,
         false,
         "XYZInUse group T names 1 positioner(s) instead of 3"},
        {"a rewrite lists only groups with a positioner",
         Groups("XYInUse = XY1, XY2\nXYZInUse =\nMultipleAxesInUse =\n") +
             "[XY1]\nPositionerInUse =\n[XY2]\nPositionerInUse = P, Q\n",
         {"No stage", "XXY1", "YXY1", "XXY2", "YXY2"},
         {"No stage."},
         {"XXY2", "YXY2"},
         5,
         true,
         "Without a positioner, left out of the new configuration: No stage, XXY1, YXY1"},
        {"multiple-axes groups number the positioners they name",
         Groups("SingleAxisInUse =\nXYInUse =\nXYZInUse =\nMultipleAxesInUse = G3\n") +
             "[G3]\nPositionerInUse = A,,B\n",
         {"M1G3", "M2G3"},
         {},
         {"M1G3", "M2G3"},
         0,
         true,
         ""},
        {"an XY group whose new names would be over-long is left out",
         Groups("SingleAxisInUse =\nXYInUse = " + Named('W', 250).toLatin1() +
                "\nXYZInUse =\nMultipleAxesInUse =\n") +
             "[" + Named('W', 250).toLatin1() + "]\nPositionerInUse = PPPPP,Q\n",
         {},
         {},
         {},
         0,
         false,
         "Name over 255 characters, left out: XWWW"},
    };
}

TEST(SystemIniAnalysis, ReadsTheGroupsAndLeavesOutWhatTheAxisTableCannotHold) {
    QTemporaryDir dir;
    for (const AnalysisCase& c : AnalysisCases()) {
        // Names the case in every failure below it. An ASSERT that fails still ends the whole
        // test, so the cases after it do not run.
        SCOPED_TRACE(c.what);
        // The description doubles as the file name, so each one must be unique and hold no
        // character a file name cannot have.
        const QString path = dir.filePath(QString::fromLatin1(c.what) + ".ini");
        ASSERT_TRUE(test::WriteFileBytes(path, c.file));
        platform::IniFile file(path);
        const SystemIniAnalysis analysis = AnalyseSystemIni(file);
        EXPECT_EQ(analysis.groups, c.groups);
        EXPECT_EQ(analysis.positioners, c.positioners);
        EXPECT_EQ(analysis.rewrittenGroups, c.rewrittenGroups);
        EXPECT_EQ(analysis.axisCount, c.axisCount);
        EXPECT_EQ(analysis.rewriteNeeded, c.rewriteNeeded);
        // An empty `note` demands that there be no notes at all, not merely that some text be
        // absent.
        if (c.note.isEmpty()) {
            EXPECT_TRUE(analysis.notes.isEmpty()) << analysis.notes.join('|').toStdString();
        } else {
            // Exactly one note is allowed, and the size must be asserted before the first one is
            // read.
            ASSERT_EQ(analysis.notes.size(), 1);
            EXPECT_TRUE(analysis.notes[0].contains(c.note)) << analysis.notes[0].toStdString();
        }
        if (!c.rewriteNeeded) {
            // The analysis by itself must not touch the file: its bytes are compared with those
            // written above, line ends and spacing included.
            EXPECT_EQ(test::ReadFileBytes(path), c.file) << "written without a rewrite";
            continue;
        }
        // Every group the rewritten file lists has its section and positioner section.
        ASSERT_TRUE(RewriteGroupLists(file, analysis));
        // The default "absent" tells a key that was removed from one that is there but empty.
        const QString listed = file.ReadString("GROUPS", "SingleAxisInUse", "absent");
        EXPECT_EQ(listed, c.rewrittenGroups.join(","));
        for (const QString& group : listed.split(',', Qt::SkipEmptyParts)) {
            // After a rewrite each listed group is expected to be a single-axis one, so the value
            // is used whole as one positioner name.
            const QString positioner = file.ReadString(group, "PositionerInUse", "");
            EXPECT_FALSE(positioner.isEmpty()) << group.toStdString();
            EXPECT_TRUE(file.SectionExists(group + "." + positioner)) << group.toStdString();
        }
        // The other lists must stay in the file with an empty value. Were a key dropped, the next
        // analysis would read it as "No stage" and add groups.
        for (const char* key : {"XYInUse", "XYZInUse", "MultipleAxesInUse"}) {
            EXPECT_EQ(file.ReadString("GROUPS", key, "absent"), "") << key;
        }
    }
}

TEST(SystemIniAnalysis, SlotLabelsTakeThePlugNumbersOfTheSingleAxisGroups) {
    QTemporaryDir dir;
    const QString path = dir.filePath("system.ini");
    // Three different sources for a plug number: G1.A holds a number, G2.B holds text that is not
    // one, and G3.C has no section. The last two are both expected to give 0. The XY group has no
    // positioner but still takes its slots.
    ASSERT_TRUE(
        test::WriteFileBytes(path, Groups("SingleAxisInUse = G1,G2,G3\nXYInUse = XY1\n") +
                                       "[G1]\nPositionerInUse = A\n[G1.A]\nPlugnumber = 6\n"
                                       "[G2]\nPositionerInUse = B\n[G2.B]\nPlugNumber = x\n"
                                       "[G3]\nPositionerInUse = C\n[XY1]\nPositionerInUse =\n"));
    platform::IniFile file(path);
    // Slots are filled in list order: G1 to G3 take 1 to 3, XY1 takes 4 and 5, and the placeholder
    // XYZ group takes 6 to 8.
    const SystemIniAnalysis analysis = AnalyseSystemIni(file);
    // The missing XYZInUse and MultipleAxesInUse read "No stage": three more XYZ slots.
    EXPECT_EQ(analysis.axisCount, 8);
    // The array is indexed by slot number, counted from 1, so entry 1 belongs to G1.
    EXPECT_EQ(analysis.plugNumbers[1], 6);
    EXPECT_EQ(analysis.plugNumbers[2], 0);
    EXPECT_EQ(analysis.plugNumbers[3], 0);
    // Slots of XY and XYZ groups carry no plug number. The bound is inclusive because slots count
    // from 1, so the array needs kSlotCount + 1 entries.
    for (int slot = 4; slot <= core::kSlotCount; ++slot) EXPECT_FALSE(analysis.plugNumbers[slot]);
}

TEST(SystemIniAnalysis, TerminationMessagesBreakLinesWithLineFeedCarriageReturn) {
    // The pairs are line feed first, the reverse of the usual Windows order, so replacing them
    // with "\r\n" fails here.
    EXPECT_EQ(CheckTerminationMessage(),
              "In order to proceed, QUORVEL will be terminated\n\r\n\r"
              "XPS will then restart for changes to take effect\n\r"
              "This will take approximately 70 seconds\n\r\n\r"
              "After XPS beeps, relaunch QUORVEL");
    // Same opening as the message above, but it ends after one line break and does not ask for a
    // relaunch.
    EXPECT_EQ(RestoreTerminationMessage(),
              "In order to proceed, QUORVEL will be terminated\n\r\n\r"
              "XPS will then restart for changes to take effect\n\r"
              "This will take approximately 70 seconds\n\r");
}

// The editor copy of system.ini that the check saves as system.use.
TEST(SystemIniAnalysis, TheFtpWindowsEditorNormalisesTheSixLineFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("six.ini");
    // The input has spaces before the key, a tab after the value, two blank lines in a row and no
    // blank line before the first section, one flaw for each rule checked below.
    ASSERT_TRUE(test::WriteFileBytes(path, "[first]\n   Key = 1\t\n\n\n[second]\nLast = 2\n"));
    ftp::TFNClientFTP window;
    ASSERT_TRUE(window.LoadTextIntoEditor(path)) << window.errorString().toStdString();
    // A blank line is put before the first section, the two blank lines become one and the key
    // line is trimmed at both ends. One line is gained and one lost, so the count stays at six.
    EXPECT_EQ(window.EditorLines(),
              QStringList({"", "[first]", "Key = 1", "", "[second]", "Last = 2"}));
    ASSERT_TRUE(window.SaveEditorLines(dir.filePath("six.use")));
    // Saving ends every line with "\r\n", the last one included, although the file loaded had bare
    // line feeds.
    EXPECT_EQ(test::ReadFileBytes(dir.filePath("six.use")),
              "\r\n[first]\r\nKey = 1\r\n\r\n[second]\r\nLast = 2\r\n");
}

}  // namespace
}  // namespace quorvel::app
