// The tuning notebook: the sidecar read back exactly, the runs of loaded files, damaged entries
// skipped, the bound, the folder names, and the summary figures of step responses.
#include "servotest/notebook.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>

#include "platform/inifile.h"

namespace quorvel::servotest {
namespace {

// Drives the tuning notebook through real files: runs go in by Add to a temporary folder, and come
// back by List and Series, often after the sidecar on disk was damaged in between. SampleRun,
// SampleSeries and LoadedRun build the same records on demand, so an expected run is made afresh
// instead of taken from the one given to Add, which Add fills in. EditSidecar does the damage, and
// a second Notebook on the same folder plays the program started again. The last tests need no
// folder: they check the CSV texts, the short gains and the summary figures of step responses.
NotebookRun SampleRun(const QDateTime& date, double kp) {
    NotebookRun run;
    run.date = date;
    run.settings.correctorType = "PositionerCorrectorPIDFFVelocity";
    run.settings.closedLoopStatus = 1;
    // -3.3333333333333335 takes 17 significant digits and 1e-300 an exponent to come back equal,
    // so a sidecar written with fewer digits would fail the exact comparison of the settings.
    run.settings.correctorValues = {kp, 0.1, -3.3333333333333335, 1e-300, 5, 6, 7, 8, 9, 10, 11};
    run.settings.profile = {20, 80.5, 0.005, 0.05};
    run.settings.notch = {120.25, 10, 0.3, 0, 0, 0};
    run.test = {"G1.P1", "0.000000", "0.0005", "1.000000", "1.2", "0.5"};
    run.samplePeriod = 0.0005;
    run.measureCount = 3;
    run.summary = {0.0123, 0.00456, 12.5, 0.0375, 51.25, 0.000789};
    return run;
}

// Three points 0.5 ms apart, in step with the measureCount and samplePeriod of SampleRun; a change
// here has to be made there too.
TestSeries SampleSeries() {
    TestSeries series;
    for (int i = 0; i < 3; ++i) series.Add(i * 0.0005, 0.5 * i, 0.5 * i - 0.001, 0.001, 0.0005);
    return series;
}

// The milliseconds are not zero, so a date cut to whole seconds on its way through the sidecar
// would not compare equal.
const QDateTime kStart(QDate(2026, 3, 4), QTime(5, 6, 7, 891), Qt::UTC);

TEST(Notebook, EverySidecarValueReadsBackExactly) {
    QTemporaryDir root;
    Notebook notebook(root.path(), "127.0.0.1", "G1.P1");
    NotebookRun run = SampleRun(kStart, 1234.5678901234567);
    ASSERT_TRUE(notebook.Add(run, SampleSeries())) << notebook.errorString().toStdString();
    run.summary.settlingTime.reset();
    // An absent settling time has to come back absent and not as 0, which would read as a step
    // that settled at once.
    NotebookRun unsettled = SampleRun(kStart.addSecs(1), 2);
    unsettled.summary.settlingTime.reset();
    ASSERT_TRUE(notebook.Add(unsettled, SampleSeries()));

    QStringList skipped;
    const std::vector<NotebookRun> runs = notebook.List(&skipped);
    EXPECT_TRUE(skipped.isEmpty()) << skipped.join('\n').toStdString();
    ASSERT_EQ(runs.size(), 2u);
    const NotebookRun& back = runs[1];  // newest first
    // The run given to Add is no reference for the comparison: Add writes the id into it and the
    // lines above change its summary. A fresh SampleRun with the same arguments is.
    const NotebookRun expected = SampleRun(kStart, 1234.5678901234567);
    EXPECT_EQ(back.id, run.id);
    EXPECT_EQ(back.date, expected.date);
    EXPECT_EQ(back.controller, "127.0.0.1");
    EXPECT_EQ(back.positioner, "G1.P1");
    EXPECT_EQ(back.settings, expected.settings);
    EXPECT_EQ(back.test.axis, expected.test.axis);
    EXPECT_EQ(back.test.period, expected.test.period);
    EXPECT_EQ(back.test.length, expected.test.length);
    EXPECT_EQ(back.samplePeriod, expected.samplePeriod);
    EXPECT_EQ(back.measureCount, expected.measureCount);
    EXPECT_EQ(back.summary, expected.summary);
    EXPECT_FALSE(runs[0].summary.settlingTime.has_value());

    // The points come from the measures file, not from the sidecar. The sample values have no more
    // than three decimals, so the six decimals of that file lose nothing and the vectors compare
    // equal.
    const std::optional<TestSeries> series = notebook.Series(back);
    ASSERT_TRUE(series.has_value());
    EXPECT_EQ(series->measured.y, SampleSeries().measured.y);
}

QString SidecarPath(const Notebook& notebook, const NotebookRun& run) {
    return notebook.folder() + '/' + run.id + ".ini";
}

// A file that cannot be opened gives an empty text; EditSidecar then finds no match and fails,
// instead of passing over the missing sidecar.
QString ReadText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The first match of `pattern` in the run's sidecar replaced.
testing::AssertionResult EditSidecar(const Notebook& notebook, const NotebookRun& run,
                                     const QString& pattern, const QString& replacement) {
    // A pattern that matches nothing is a failure, so a test of damage cannot pass on a sidecar
    // that was left whole after its format changed.
    QString text = ReadText(SidecarPath(notebook, run));
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(text);
    if (!match.hasMatch()) return testing::AssertionFailure() << "no " << pattern.toStdString();
    // Just the matched span is replaced, and later matches stay as they are: with Count=0 three
    // times in a loaded run's sidecar, the first one alone changes.
    text.replace(match.capturedStart(), match.capturedLength(), replacement);
    // The file object closes when the function returns, so the new text is on disk before the
    // caller lists the notebook.
    QFile file(SidecarPath(notebook, run));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0) {
        return testing::AssertionFailure() << "cannot write " << file.fileName().toStdString();
    }
    return testing::AssertionSuccess();
}

// A step of 0.01 over 20 ms, every 1 ms for 1 s, followed by a first-order lag of 20 Hz.
TestSeries LaggingStep() {
    constexpr double kPeriod = 0.001;
    // The part of the remaining distance covered in one period by a 20 Hz lag: 1 - exp(-2π * 20 *
    // 0.001), about 0.118.
    const double share = 1 - std::exp(-2 * M_PI * 20 * kPeriod);
    TestSeries series;
    double y = 0;
    for (int k = 0; k < 1000; ++k) {
        // The setpoint climbs 0.0005 a point and reaches 0.01 at k = 20, then holds for the rest
        // of the second.
        const double r = 0.01 * std::min(1.0, k / 20.0);
        series.Add(k * kPeriod, r, y, r - y, kPeriod);
        // The output moves after its point was stored, so the value at k answers to setpoints up
        // to k - 1, a delay of one sample as in a sampled loop.
        y += share * (r - y);
    }
    return series;
}

// The loop's figures are measured as a run is added and read back as kept; a figure not
// measured stays absent, and a sidecar kept before the loop was measured reads without figures.
TEST(Notebook, TheLoopsFiguresAreKeptWithTheRun) {
    QTemporaryDir root;
    Notebook notebook(root.path(), "127.0.0.1", "G1.P1");
    NotebookRun run = SampleRun(kStart, 1.5);
    // The period and count of SampleRun belong to its three-point series and are replaced by those
    // of LaggingStep, 1000 points at 1 ms.
    run.samplePeriod = 0.001;
    run.measureCount = 1000;
    ASSERT_TRUE(notebook.Add(run, LaggingStep()));
    // Add takes the run by reference and puts the measured loop figures into it; before the call
    // they were at their defaults.
    ASSERT_TRUE(run.loop.bandwidth.value);
    EXPECT_NEAR(*run.loop.bandwidth.value, 20, 1);
    // The measured band has to reach past 20 Hz, or the fall through -3 dB could not be found
    // inside it.
    EXPECT_GT(run.loop.bandHigh, 20);
    EXPECT_FALSE(run.loop.gainMargin.value) << "a first-order loop has no phase crossover";
    std::vector<NotebookRun> runs = notebook.List();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].loop, run.loop);

    // The pattern takes the section's header and what follows up to the next opening bracket, so
    // the whole section goes and the others stay.
    ASSERT_TRUE(EditSidecar(notebook, run, "\\[Loop\\][^\\[]*", ""));
    runs = notebook.List();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].loop, LoopFigures{});
}

TEST(Notebook, DamagedEntriesAreSkippedWithTheirReason) {
    QTemporaryDir root;
    Notebook notebook(root.path(), "127.0.0.1", "G1.P1");
    std::vector<NotebookRun> runs;
    for (int i = 0; i < 3; ++i) {
        runs.push_back(SampleRun(kStart.addSecs(i), i));
        ASSERT_TRUE(notebook.Add(runs.back(), SampleSeries()));
    }
    // One kind of damage to each of two runs: a value that is no number in the first, a sidecar
    // without its measures in the second. The third stays whole and has to be listed despite its
    // neighbours.
    ASSERT_TRUE(EditSidecar(notebook, runs[0], "SamplePeriod=[^\n]*", "SamplePeriod=fast"));
    QFile::remove(notebook.folder() + '/' + runs[1].id + ".MES");

    QStringList skipped;
    const std::vector<NotebookRun> listed = notebook.List(&skipped);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, runs[2].id);
    // The reasons come oldest entry first, the reverse of the order of the listed runs.
    ASSERT_EQ(skipped.size(), 2);
    EXPECT_EQ(skipped[0],
              QStringLiteral("Notebook: %1/%2.ini skipped: [Run] SamplePeriod not a number")
                  .arg(notebook.folder(), runs[0].id));
    EXPECT_EQ(skipped[1], QStringLiteral("Notebook: %1/%2.ini skipped: no measures file")
                              .arg(notebook.folder(), runs[1].id));
}

// A run holding a number no reading takes back is refused whole: neither file is left.
TEST(Notebook, ARunWithANonFiniteNumberIsNotKept) {
    QTemporaryDir root;
    Notebook notebook(root.path(), "127.0.0.1", "G1.P1");
    TestSeries series = SampleSeries();
    // Index 1 is the second point, and the error is the fourth column of the measures file, hence
    // measure 2, field 4 in the message.
    series.error.y[1] = std::nan("");
    NotebookRun run = SampleRun(kStart, 1);
    EXPECT_FALSE(notebook.Add(run, series));
    EXPECT_EQ(notebook.errorString(),
              "Cannot keep the run: Measure 2: field 4 is not a finite number");
    NotebookRun badSummary = SampleRun(kStart, 1);
    // Here the measures are fine and the sidecar is what cannot be written, so this case shows
    // that no measures file is left behind without one.
    badSummary.summary.rmsError = INFINITY;
    EXPECT_FALSE(notebook.Add(badSummary, SampleSeries()));
    EXPECT_EQ(notebook.errorString(),
              "Cannot keep the run: [Summary] RmsError is not a finite number");
    EXPECT_TRUE(QDir(notebook.folder()).entryList(QDir::Files).isEmpty())
        << QDir(notebook.folder()).entryList(QDir::Files).join(' ').toStdString();
}

TEST(Notebook, ADamagedEntryIsGivenAndCanBeRemoved) {
    QTemporaryDir root;
    Notebook notebook(root.path(), "127.0.0.1", "G1.P1");
    NotebookRun run = SampleRun(kStart, 1);
    ASSERT_TRUE(notebook.Add(run, SampleSeries()));
    ASSERT_TRUE(EditSidecar(notebook, run, "PeakError=[^\n]*", "PeakError=inf"));
    std::vector<DamagedEntry> damaged;
    EXPECT_TRUE(notebook.List(nullptr, &damaged).empty());
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_EQ(damaged[0].id, run.id);
    // The text is compared up to "not a", so the test accepts inf being called either not a number
    // or not a finite number.
    EXPECT_TRUE(damaged[0].reason.startsWith("[Summary] PeakError not a"))
        << damaged[0].reason.toStdString();
    // The entry from the list is enough to delete by; no readable run is needed. Both files have
    // to go, since the .MES alone would be a leftover.
    EXPECT_TRUE(notebook.Remove(damaged[0]));
    EXPECT_TRUE(QDir(notebook.folder()).entryList(QDir::Files).isEmpty());
}

// What an Add killed midway leaves (its measures without a sidecar, the sidecar under its
// temporary name, the temporaries of the writes) goes at the next Add of the program started
// again; whole runs stay.
TEST(Notebook, TheLeftoversOfACutShortAddAreRemoved) {
    QTemporaryDir root;
    Notebook notebook(root.path(), "127.0.0.1", "G1.P1");
    NotebookRun kept = SampleRun(kStart, 1);
    ASSERT_TRUE(notebook.Add(kept, SampleSeries()));
    // An id between the two whole runs: 05:06:08.000 comes after the kept run at 05:06:07.891 and
    // before the next one five seconds later. Nothing else in the folder bears it.
    const QString cut = "20260304-050608-000";
    // The last name is a temporary of the run that is kept: the sweep has to go by the whole file
    // name, as removing whatever starts with that id would take the good run as well.
    for (const QString& name :
         {cut + ".MES", cut + ".ini.part", cut + ".ini.part.AbCdEf", cut + ".MES.QwErTy",
          cut + ".ini.ZxCvBn", kept.id + ".MES.XyZabc"}) {
        // Opening for writing creates the file empty, which is enough, since these leftovers are
        // to be known by their names and not by their contents.
        ASSERT_TRUE(QFile(notebook.folder() + '/' + name).open(QIODevice::WriteOnly))
            << name.toStdString();
    }
    Notebook restarted(root.path(), "127.0.0.1", "G1.P1");
    NotebookRun next = SampleRun(kStart.addSecs(5), 2);
    ASSERT_TRUE(restarted.Add(next, SampleSeries()));
    QStringList expected = {kept.id + ".MES", kept.id + ".ini", next.id + ".MES", next.id + ".ini"};
    expected.sort();
    EXPECT_EQ(QDir(notebook.folder()).entryList(QDir::Files, QDir::Name), expected);
}

// The run of a loaded file: its fields and figures, no settings, the file it came from.
NotebookRun LoadedRun(const QDateTime& date) {
    NotebookRun run = SampleRun(date, 0);
    // Clearing the settings also drops the gain handed to SampleRun, so the 0 there has no effect.
    run.settings = {};
    run.loadedFrom = "/home/op/tests/step 1.MES";
    return run;
}

TEST(Notebook, ALoadedFileIsKeptWithItsOriginAndNoSettings) {
    QTemporaryDir root;
    Notebook notebook(root.path(), "127.0.0.1", "G1.P1");
    NotebookRun tested = SampleRun(kStart, 1);
    NotebookRun loaded = LoadedRun(kStart.addSecs(1));
    ASSERT_TRUE(notebook.Add(tested, SampleSeries()));
    ASSERT_TRUE(notebook.Add(loaded, SampleSeries()));
    const QString sidecar = ReadText(SidecarPath(notebook, loaded));
    EXPECT_TRUE(sidecar.contains("LoadedFrom=/home/op/tests/step 1.MES")) << sidecar.toStdString();
    EXPECT_FALSE(sidecar.contains("Type=")) << sidecar.toStdString();
    // The three value lists of the settings are written even when empty, each with a count of 0. A
    // missing count is damage, not an empty list, as the SidecarDamage cases show.
    EXPECT_EQ(sidecar.count("Count=0"), 3) << sidecar.toStdString();
    // The key is left out of a tested run, not written empty: its presence is what tells the
    // reader that a missing corrector type is in order.
    EXPECT_FALSE(ReadText(SidecarPath(notebook, tested)).contains("LoadedFrom"));

    QStringList skipped;
    const std::vector<NotebookRun> runs = notebook.List(&skipped);
    EXPECT_TRUE(skipped.isEmpty()) << skipped.join('\n').toStdString();
    ASSERT_EQ(runs.size(), 2u);
    const NotebookRun expected = LoadedRun(kStart.addSecs(1));
    // The loaded run is one second later than the tested one, so it is listed first.
    EXPECT_EQ(runs[0].loadedFrom, expected.loadedFrom);
    EXPECT_FALSE(runs[0].HoldsGains());
    EXPECT_EQ(runs[0].settings, RunSettings{});
    EXPECT_EQ(runs[0].date, expected.date);
    EXPECT_EQ(runs[0].test.axis, expected.test.axis);
    EXPECT_EQ(runs[0].test.duration, expected.test.duration);
    EXPECT_EQ(runs[0].samplePeriod, expected.samplePeriod);
    EXPECT_EQ(runs[0].measureCount, expected.measureCount);
    EXPECT_EQ(runs[0].summary, expected.summary);
    EXPECT_TRUE(runs[1].HoldsGains());
    EXPECT_EQ(runs[1].settings, SampleRun(kStart, 1).settings);
    ASSERT_TRUE(notebook.Series(runs[0]).has_value());
    EXPECT_EQ(notebook.Series(runs[0])->error.y, SampleSeries().error.y);
}

// One edit to an otherwise whole sidecar, with the reason List must give. The flag loaded picks
// the kind of run, since the same missing key is damage in one kind and normal in the other.
struct DamageCase {
    const char* name;
    bool loaded;
    const char* pattern;  // its first match is replaced
    const char* replacement;
    const char* reason;
};

class SidecarDamage : public testing::TestWithParam<DamageCase> {};

// Only the origin key spares a run its corrector; a loaded run's value lists stay strict.
TEST_P(SidecarDamage, IsSkippedWithTheKeyAtFault) {
    const DamageCase& c = GetParam();
    QTemporaryDir root;
    Notebook notebook(root.path(), "127.0.0.1", "G1.P1");
    NotebookRun run = c.loaded ? LoadedRun(kStart) : SampleRun(kStart, 1);
    ASSERT_TRUE(notebook.Add(run, SampleSeries()));
    ASSERT_TRUE(EditSidecar(notebook, run, c.pattern, c.replacement));
    QStringList skipped;
    EXPECT_TRUE(notebook.List(&skipped).empty());
    // The whole list is compared, so one damaged entry has to yield exactly one reason, with the
    // sidecar's path in it.
    EXPECT_EQ(
        skipped,
        QStringList{
            QStringLiteral("Notebook: %1 skipped: %2").arg(SidecarPath(notebook, run), c.reason)});
}

// Taking the origin key from a loaded run turns it into a tested run without a corrector, so its
// reason is the same as in the first case. Count=2 over an empty list goes wrong at the first
// value looked for, Value1.
INSTANTIATE_TEST_SUITE_P(
    Entries, SidecarDamage,
    testing::Values(
        DamageCase{"testWithoutType", false, "Type=[^\n]*\n", "", "[Corrector] Type missing"},
        DamageCase{"loadedWithoutOrigin", true, "LoadedFrom=[^\n]*\n", "",
                   "[Corrector] Type missing"},
        DamageCase{"loadedValueMissing", true, "Count=0", "Count=2", "[Corrector] Value1 missing"},
        DamageCase{"loadedWithoutCount", true, "Count=0[^\n]*\n", "", "[Corrector] Count missing"},
        DamageCase{"loadedBadSummary", true, "RmsError=[^\n]*", "RmsError=low",
                   "[Summary] RmsError not a number"}),
    [](const testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

TEST(Notebook, TheBoundDropsTheOldestRunsFirst) {
    QTemporaryDir root;
    Notebook notebook(root.path(), "127.0.0.1", "G1.P1", 3);
    // Added out of date order: the bound goes by the runs' dates.
    for (int second : {4, 1, 3, 0, 2}) {
        NotebookRun run = SampleRun(kStart.addSecs(second), second);
        ASSERT_TRUE(notebook.Add(run, SampleSeries()));
    }
    std::vector<double> kps;
    // The gain of each run equals its second, so the gains tell which runs are left: of seconds 0
    // to 4 with a bound of 3, the two oldest, 0 and 1, are gone.
    for (const NotebookRun& run : notebook.List()) kps.push_back(run.settings.correctorValues[0]);
    EXPECT_EQ(kps, (std::vector<double>{4, 3, 2}));
    // Three runs with two files each: a dropped run takes its measures file along with its
    // sidecar.
    EXPECT_EQ(QDir(notebook.folder()).entryList(QDir::Files).size(), 6);
}

// A damaged entry is no run: it does not count against the bound and stays until deleted.
TEST(Notebook, TheBoundCountsRunsNotDamagedEntries) {
    QTemporaryDir root;
    Notebook notebook(root.path(), "127.0.0.1", "G1.P1", 2);
    NotebookRun oldest = SampleRun(kStart, 0);
    NotebookRun damaged = SampleRun(kStart.addSecs(1), 1);
    ASSERT_TRUE(notebook.Add(oldest, SampleSeries()));
    ASSERT_TRUE(notebook.Add(damaged, SampleSeries()));
    ASSERT_TRUE(EditSidecar(notebook, damaged, "SamplePeriod=[^\n]*", "SamplePeriod=fast"));
    Notebook restarted(root.path(), "127.0.0.1", "G1.P1", 2);
    std::vector<QString> dropped;
    for (int second : {2, 3}) {
        NotebookRun run = SampleRun(kStart.addSecs(second), second);
        // Second 2 makes two whole runs with the oldest, which the bound of 2 allows, so nothing
        // goes. Second 3 makes three, and the oldest is dropped. Were the damaged entry counted,
        // the oldest would already go at second 2 and another run would follow.
        ASSERT_TRUE(restarted.Add(run, SampleSeries(), &dropped));
    }
    EXPECT_EQ(dropped, std::vector<QString>{oldest.id});
    std::vector<DamagedEntry> entries;
    EXPECT_EQ(restarted.List(nullptr, &entries).size(), 2u);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].id, damaged.id);
}

TEST(Notebook, TheBoundIsASettingOfOneOrMoreRuns) {
    QTemporaryDir dir;
    const QString path = dir.filePath("XPS.INI");
    // One is the lowest bound taken. Zero, a negative number, a word and a missing key all give
    // the default, so a mistyped setting cannot empty the notebook.
    const std::vector<std::pair<const char*, int>> cases = {
        {"", kDefaultNotebookBound},
        {"[NOTEBOOK]\nRUNS KEPT=20\n", 20},
        {"[NOTEBOOK]\nRUNS KEPT=1\n", 1},
        {"[NOTEBOOK]\nRUNS KEPT=0\n", kDefaultNotebookBound},
        {"[NOTEBOOK]\nRUNS KEPT=-3\n", kDefaultNotebookBound},
        {"[NOTEBOOK]\nRUNS KEPT=many\n", kDefaultNotebookBound},
    };
    for (const auto& [text, bound] : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // Closing flushes the text to disk; the IniFile opened next would otherwise find the file
        // still empty.
        file.close();
        EXPECT_EQ(ReadNotebookBound(platform::IniFile(path, platform::IniFile::Mode::kReadOnly)),
                  bound)
            << text;
    }
}

TEST(Notebook, RunsOfTheSameMillisecondAreKeptApart) {
    QTemporaryDir root;
    Notebook notebook(root.path(), "127.0.0.1", "G1.P1");
    NotebookRun first = SampleRun(kStart, 1);
    NotebookRun second = SampleRun(kStart, 2);
    ASSERT_TRUE(notebook.Add(first, SampleSeries()));
    ASSERT_TRUE(notebook.Add(second, SampleSeries()));
    // The id names both files of a run, so two runs sharing one would write over each other.
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(notebook.List().size(), 2u);
}

TEST(Notebook, FolderNamesCannotLeaveTheRoot) {
    // Separators and the blank become underscores. Dots may stay inside a longer name, as in .._x,
    // but a bare .. would mean the parent folder and gets an underscore in front. An empty name
    // becomes an underscore, so that the path keeps its level.
    const std::vector<std::pair<QString, QString>> cases = {
        {"G1.P1", "G1.P1"}, {"../x", ".._x"}, {"..", "_.."}, {"a/b\\c d", "a_b_c_d"}, {"", "_"}};
    for (const auto& [text, name] : cases) {
        EXPECT_EQ(SafeFolderName(text), name) << text.toStdString();
    }
    // Controller and positioner are cleaned one by one and then joined, so the result is always
    // two levels below the root, whatever separators the names hold.
    EXPECT_EQ(Notebook("/r", "..", "../../etc").folder(), "/r/_../.._.._etc");
}

TEST(NotebookCsv, OneColumnPerSeriesAndOneLinePerRun) {
    TestSeries longer;
    longer.Add(0, 0, 0.5, -0.5, 1);
    longer.Add(1, 1, 0.75, 0.25, 1);
    // The shorter series has one point against two, so its four cells on the second line are empty
    // and the columns stay aligned. The quotes in its label test the doubling that CSV asks for
    // inside a quoted cell.
    TestSeries shorter;
    shorter.Add(0, 2, 2, 0, 1);
    EXPECT_EQ(SeriesCsv({{"A", &longer}, {"B \"2\"", &shorter}}),
              "\"A time\",\"A setpoint\",\"A measured\",\"A error\",\"B \"\"2\"\" time\","
              "\"B \"\"2\"\" setpoint\",\"B \"\"2\"\" measured\",\"B \"\"2\"\" error\"\r\n"
              "0,0,0.5,-0.5,0,2,2,0\r\n"
              "1,1,0.75,0.25,,,,\r\n");

    // A run with gaps: the settling time, the peak sensitivity and both margins are absent. They
    // have to show as empty cells between the commas, since a cell left out would shift the later
    // figures under the wrong headings.
    NotebookRun run = SampleRun(kStart, 1500);
    run.summary.settlingTime.reset();
    run.loop.bandLow = 0.5;
    run.loop.bandHigh = 40;
    run.loop.bandwidth = {20, 20};
    EXPECT_EQ(SummaryCsv({run}),
              "date,corrector,gains,peak error,rms error,overshoot %,settling s,error peak Hz,"
              "error peak magnitude,band low Hz,band high Hz,bandwidth Hz,Ms,phase margin °,"
              "gain margin dB\r\n"
              "2026-03-04T05:06:07.891Z,\"PositionerCorrectorPIDFFVelocity\","
              "\"KP=1500 KI=0.1 KD=-3.33333\",0.0123,0.00456,12.5,,51.25,0.000789,0.5,40,20,,"
              ",\r\n");

    // No cell holds "nan" or "inf": an empty one says there is no value.
    TestSeries odd;
    // The time is finite and stays, while the three cells after it are empty, so the row is 0 and
    // three commas.
    odd.Add(0, std::nan(""), INFINITY, -INFINITY, 1);
    EXPECT_EQ(SeriesCsv({{"A", &odd}}).split('\n').value(1), "0,,,\r");
    run.summary.peakError = std::nan("");
    EXPECT_TRUE(SummaryCsv({run}).contains(",\"KP=1500 KI=0.1 KD=-3.33333\",,0.00456,"));
}

TEST(ShortGains, TheFirstThreeValues) {
    RunSettings settings;
    // The fourth value, 7, must not show. 2e-5 comes out as 2e-05, the short form of the number
    // and not a run of zeros.
    settings.correctorValues = {1500, 0.5, 2e-5, 7};
    EXPECT_EQ(ShortGains(settings), "KP=1500 KI=0.5 KD=2e-05");
}

// The overshoot is in percent of the step, not of the final position. An absent settling time
// means that there was no step or that the response did not settle within the record.
struct StepCase {
    const char* name;
    std::vector<double> setpoint;
    std::vector<double> measured;
    double overshoot;                    // %
    std::optional<double> settlingTime;  // s
};

class StepSummary : public testing::TestWithParam<StepCase> {};

// Points every 0.5 s, so that the times are exact.
TEST_P(StepSummary, OvershootAndSettlingTime) {
    const StepCase& c = GetParam();
    TestSeries series;
    for (std::size_t i = 0; i < c.setpoint.size(); ++i) {
        series.Add(0.5 * i, c.setpoint[i], c.measured[i], c.setpoint[i] - c.measured[i], 0.5);
    }
    // The empty spectrum stands for a run without one; the step figures come from the series
    // alone.
    const RunSummary summary = Summarize(series, {});
    EXPECT_DOUBLE_EQ(summary.overshoot, c.overshoot);
    EXPECT_EQ(summary.settlingTime, c.settlingTime);
}

// In the first case the setpoint arrives at 1.0 s, the peak of 1.25 over a step of 1 is 25 %, and
// the response is in for good from 1.005 at 2.5 s: 1.5 s. Downwards, 0.25 beyond a step of 2 is
// 12.5 %, and -2.01 at 2.0 s settles after 1.0 s. An end value 2 % short, 0.98, does not count as
// settled, while 0.5 % off does.
INSTANTIATE_TEST_SUITE_P(
    Responses, StepSummary,
    testing::Values(
        StepCase{
            "overshoot", {0, 0, 1, 1, 1, 1, 1, 1}, {0, 0, 0.5, 1.25, 0.9, 1.005, 1, 1}, 25, 1.5},
        StepCase{"never settles", {0, 0, 1, 1, 1, 1}, {0, 0, 0.5, 0.8, 0.9, 0.98}, 0, std::nullopt},
        StepCase{"downwards", {0, 0, -2, -2, -2, -2}, {0, 0, -1, -2.25, -2.01, -2}, 12.5, 1.0},
        StepCase{"no step", {3, 3, 3}, {3, 3.1, 3}, 0, std::nullopt}),
    [](const testing::TestParamInfo<StepCase>& info) {
        // gtest takes letters, digits and underscores in the name of a parameterised test, so the
        // blanks of the case names are replaced.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(Summarize, ErrorFiguresAndTheSpectrumPeakAboveZeroHertz) {
    TestSeries series;
    series.Add(0, 0, 0, 3, 1);
    series.Add(1, 0, 0, -4, 1);
    // The largest amplitude, 9, is at 0 Hz, where it is a constant offset and no oscillation. The
    // peak has to be the 2 at 2 Hz.
    const SpectrumPoints spectrum{{0, 1, 2, 3}, {9, 0.5, 2, 1}};
    const RunSummary summary = Summarize(series, spectrum);
    // The peak goes by magnitude, so -4 outweighs 3 and is given as 4. The RMS is the root of (9 +
    // 16) / 2 = 12.5, with the mean error not taken off first.
    EXPECT_EQ(summary.peakError, 4);
    EXPECT_DOUBLE_EQ(summary.rmsError, std::sqrt(12.5));
    EXPECT_EQ(summary.peakFrequency, 2);
    EXPECT_EQ(summary.peakMagnitude, 2);
}

}  // namespace
}  // namespace quorvel::servotest
