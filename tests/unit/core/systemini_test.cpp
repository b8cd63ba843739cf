// The reading of a controller's system.ini, the cases the controller's files rarely hold
// included, and the rewritten file, byte for byte.
#include "core/systemini.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/inifile.h"
#include "tests/support/testhelpers.h"

namespace quorvel::core {
namespace {

constexpr char kOtherListsEmpty[] = "XYInUse =\nXYZInUse =\nMultipleAxesInUse =\n";

QByteArray Groups(const QByteArray& lists) {
    return "[GROUPS]\n" + lists;
}

QByteArray Named(char letter, int length) {
    return QByteArray(length, letter);
}

struct AnalysisCase {
    const char* what;
    QByteArray file;
    QByteArrayList groups;
    QByteArrayList positioners;
    QByteArrayList rewrittenGroups;
    int axisCount;
    bool rewriteNeeded;
    QString note;  // a text the one note holds; empty: no note
};

std::vector<AnalysisCase> AnalysisCases() {
    const QByteArray longGroup = Named('L', 256);
    const QByteArray fitting = Named('F', 253);  // "F…F.A" is 255 characters
    QByteArray tenGroups = "SingleAxisInUse = ";
    QByteArray tenSections;
    for (int i = 1; i <= 10; ++i) {
        tenGroups += (i > 1 ? "," : "") + QByteArray("S") + QByteArray::number(i);
        tenSections += "[S" + QByteArray::number(i) + "]\nPositionerInUse = P\n";
    }
    const QByteArray xy1 = "[XY1]\nPositionerInUse = X,Y\n";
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
         {fitting},
         {fitting + ".A"},
         {fitting},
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
         Groups("SingleAxisInUse =\nXYInUse = " + Named('W', 250) +
                "\nXYZInUse =\nMultipleAxesInUse =\n") +
             "[" + Named('W', 250) + "]\nPositionerInUse = PPPPP,Q\n",
         {},
         {},
         {},
         0,
         false,
         "Name over 255 characters, left out: XWWW"},
        // A new group never takes a name the file gives: the group that would is left out.
        {"a new group named as a single-axis group",
         Groups("SingleAxisInUse = XXY1\nXYInUse = XY1\nXYZInUse =\nMultipleAxesInUse =\n") +
             "[XXY1]\nPositionerInUse = P\n" + xy1,
         {"XXY1"},
         {"XXY1.P"},
         {"XXY1"},
         1,
         false,
         "XYInUse group XY1: the new name XXY1 is already in the file: left out"},
        {"a new positioner section already in the file, in other case",
         Groups("SingleAxisInUse =\nXYInUse = XY1\nXYZInUse =\nMultipleAxesInUse =\n") + xy1 +
             "[yxy1.y]\nStageName = old\n",
         {},
         {},
         {},
         0,
         false,
         "the new name YXY1.Y is already in the file"},
        {"the same group twice: the second is left out",
         Groups("SingleAxisInUse =\nXYInUse = XY1, xy1\nXYZInUse =\nMultipleAxesInUse =\n") + xy1,
         {"XXY1", "YXY1"},
         {},
         {"XXY1", "YXY1"},
         2,
         true,
         "XYInUse group xy1: the new name Xxy1 is already in the file: left out"},
        {"a name that would end a section early is left out",
         Groups("SingleAxisInUse =\nXYInUse =\nXYZInUse =\nMultipleAxesInUse = G3\n") +
             "[G3]\nPositionerInUse = A],B\n",
         {},
         {},
         {},
         0,
         false,
         "MultipleAxesInUse group G3: a name with \"]\" cannot name a section: left out"},
    };
}

TEST(SystemIniAnalysis, ReadsTheGroupsAndLeavesOutWhatTheAxisTableCannotHold) {
    QTemporaryDir dir;
    for (const AnalysisCase& c : AnalysisCases()) {
        SCOPED_TRACE(c.what);
        const SystemIniAnalysis analysis = AnalyseSystemIni(c.file);
        EXPECT_EQ(analysis.groups, c.groups);
        EXPECT_EQ(analysis.positioners, c.positioners);
        EXPECT_EQ(analysis.rewrittenGroups, c.rewrittenGroups);
        EXPECT_EQ(analysis.axisCount, c.axisCount);
        EXPECT_EQ(analysis.rewriteNeeded, c.rewriteNeeded);
        if (c.note.isEmpty()) {
            EXPECT_TRUE(analysis.notes.isEmpty()) << analysis.notes.join('|').toStdString();
        } else {
            ASSERT_EQ(analysis.notes.size(), 1);
            EXPECT_TRUE(analysis.notes[0].contains(c.note)) << analysis.notes[0].toStdString();
        }
        if (!c.rewriteNeeded) {
            EXPECT_TRUE(analysis.rewrittenFile.isEmpty());
            continue;
        }
        // Every group the rewritten file lists has its section and positioner section, as
        // another reader of the file sees it.
        const QString path = dir.filePath(QString::fromLatin1(c.what) + ".ini");
        ASSERT_TRUE(test::WriteFileBytes(path, analysis.rewrittenFile));
        const platform::IniFile file(path, platform::IniFile::Mode::kReadOnly);
        const QString listed = file.ReadString("GROUPS", "SingleAxisInUse", "absent");
        EXPECT_EQ(listed.toLatin1(), c.rewrittenGroups.join(','));
        for (const QString& group : listed.split(',', Qt::SkipEmptyParts)) {
            const QString positioner = file.ReadString(group, "PositionerInUse", "");
            EXPECT_FALSE(positioner.isEmpty()) << group.toStdString();
            EXPECT_TRUE(file.SectionExists(group + "." + positioner)) << group.toStdString();
        }
        for (const char* key : {"XYInUse", "XYZInUse", "MultipleAxesInUse"}) {
            EXPECT_EQ(file.ReadString("GROUPS", key, "absent"), "") << key;
        }
    }
}

TEST(SystemIniAnalysis, SlotLabelsTakeThePlugNumbersOfTheSingleAxisGroups) {
    const SystemIniAnalysis analysis =
        AnalyseSystemIni(Groups("SingleAxisInUse = G1,G2,G3\nXYInUse = XY1\n") +
                         "[G1]\nPositionerInUse = A\n[G1.A]\nPlugnumber = 6\n"
                         "[G2]\nPositionerInUse = B\n[G2.B]\nPlugNumber = x\n"
                         "[G3]\nPositionerInUse = C\n[XY1]\nPositionerInUse =\n");
    // The missing XYZInUse and MultipleAxesInUse read "No stage": three more XYZ slots.
    EXPECT_EQ(analysis.axisCount, 8);
    EXPECT_EQ(analysis.plugNumbers[1], 6);
    EXPECT_EQ(analysis.plugNumbers[2], 0);
    EXPECT_EQ(analysis.plugNumbers[3], 0);
    for (int slot = 4; slot <= kSlotCount; ++slot) EXPECT_FALSE(analysis.plugNumbers[slot]);
}

// A controller file: its lines with a line end each, the last one's left out on request.
QByteArray FileOf(const QByteArrayList& lines, const QByteArray& end, bool finalEnd = true) {
    QByteArray bytes = lines.join(end);
    return finalEnd ? bytes + end : bytes;
}

struct BytesCase {
    const char* what;
    QByteArray end;         // the file's line end
    bool finalEnd;          // the file's last line has one
    QByteArray positioner;  // the first of the XY group
    QByteArray stage;       // the stage of that positioner
};

// Whatever the encoding and line ends: the lines the rewrite does not change keep their bytes,
// names and stages are carried as they are, and added lines take the file's line end.
TEST(SystemIniRewrite, KeepsTheFilesBytesAndLineEnds) {
    const std::vector<BytesCase> cases = {
        {"LF", "\n", true, "X", "S-X"},
        {"CR LF", "\r\n", true, "X", "S-X"},
        {"Latin-1 stage and positioner, CR LF", "\r\n", true, "X\xB0", "S-\xB0X"},
        {"U+00A0 and U+2028 in UTF-8", "\n", true, "X\xC2\xA0", "S-\xE2\x80\xA8X\xC2\xA0"},
        {"no final line end", "\r\n", false, "X", "S-X"},
    };
    for (const BytesCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArrayList kept = {
            "",
            "; r\xE9glage \xB0 ",
            "[G1]",
            "PositionerInUse = A",
            "[XY1]",
            "PositionerInUse = " + c.positioner + " , Y",
            "",
            "[XY1." + c.positioner + "]",
            "\tPlugnumber = 3\t",
            "Stagename = " + c.stage,
            "[XY1.Y]",
            "Stagename = S-Y",
        };
        const QByteArrayList oldGroups = {"[GROUPS]", "SingleAxisInUse=G1", "  XYInUse =  XY1",
                                          "XYZInUse =", "MultipleAxesInUse = "};
        const QByteArrayList newGroups = {"[GROUPS]", "SingleAxisInUse=G1,XXY1,YXY1",
                                          "  XYInUse =", "XYZInUse =", "MultipleAxesInUse ="};
        const QByteArrayList added = {
            "",
            "[XXY1]",
            "PositionerInUse = " + c.positioner,
            "",
            "[XXY1." + c.positioner + "]",
            "PlugNumber = 3",
            "StageName = " + c.stage,
            "",
            "[YXY1]",
            "PositionerInUse = Y",
            "",
            "[YXY1.Y]",
            "PlugNumber = 2",
            "StageName = S-Y",
        };
        const SystemIniAnalysis analysis =
            AnalyseSystemIni(FileOf(oldGroups + kept, c.end, c.finalEnd));
        ASSERT_TRUE(analysis.rewriteNeeded);
        EXPECT_EQ(analysis.rewrittenFile, FileOf(newGroups + kept + added, c.end))
            << analysis.rewrittenFile.toStdString();
    }
}

// Lists the file does not hold yet are added to GROUPS, after its last key; a file without
// GROUPS gets the section at its end, before the new groups.
TEST(SystemIniRewrite, AddsTheGroupListsTheFileLacks) {
    EXPECT_EQ(AnalyseSystemIni("[GROUPS]\nMultipleAxesInUse = M\n; end\n[M]\nPositionerInUse = A\n")
                  .rewrittenFile,
              "[GROUPS]\nMultipleAxesInUse =\nSingleAxisInUse = M1M\nXYInUse =\nXYZInUse =\n"
              "; end\n[M]\nPositionerInUse = A\n"
              "\n[M1M]\nPositionerInUse = A\n\n[M1M.A]\nPlugNumber = 2\nStageName =\n");

    // Every list reads "No stage", which names the one group of the file.
    const QByteArray withoutGroups = "[No stage]\nPositionerInUse = P, Q\n";
    const QByteArray rewritten = AnalyseSystemIni(withoutGroups).rewrittenFile;
    EXPECT_TRUE(rewritten.startsWith(withoutGroups +
                                     "[GROUPS]\nSingleAxisInUse = XNo stage,YNo stage,M1No stage,"
                                     "M2No stage\nXYInUse =\nXYZInUse =\nMultipleAxesInUse =\n"
                                     "\n[XNo stage]\n"))
        << rewritten.toStdString();
}

TEST(SystemIniAnalysis, ShowsNamesInTheirEncoding) {
    EXPECT_EQ(ShownName("S-\xC2\xB0X"), QString::fromUtf8("S-\u00B0X"));
    EXPECT_EQ(ShownName("S-\xB0X"), QString::fromUtf8("S-\u00B0X"));
}

}  // namespace
}  // namespace quorvel::core
