// The loop measured from real step tests against the emulator, checked against the exact
// response of its stated equations: the closed and open loops, the figures, "not measured"
// outside the band, and the gains proposed for a bandwidth closing the loop they promise.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cmath>
#include <cstdio>

#include "core/connectionpool.h"
#include "driver/xps_driver.h"
#include "emulator/controllermodel.h"
#include "emulator/emulator.h"
#include "emulator/parameters.h"
#include "emulator/systemconfig.h"
#include "maintenance/correctortypes.h"
#include "servotest/gainsproposal.h"
#include "servotest/loopanalysis.h"
#include "servotest/notebook.h"
#include "servotest/testpid.h"
#include "tests/integration/servotest/exactloop.h"
#include "tests/integration/servotest/steptestrig.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

namespace quorvel::servotest {
namespace {

constexpr int kGroups = 4;

// The texts typed into the tab's fields. With the defaults a move of 0.01 at speed 2 lasts about 5
// ms, short enough to excite the loop well above its bandwidth, and 2 / 0.001 gives about 2000
// samples.
struct StepFields {
    const char* period = "0.001";
    const char* duration = "2";
    const char* speed = "2";
    const char* length = "0.01";
};

// What a run left in the notebook, and the loop measured from it.
struct MeasuredRun {
    NotebookRun run;
    TestSeries series;
    LoopResponse loop;
    LoopFigures figures;
};

// Runs step tests through the real tab against an emulator and sets the result beside ExactLoop.
// RunStep goes through widgets, driver and notebook, while Corrector, ScaleKp and Exact talk to
// the emulator's model directly, so the truth does not depend on the path under test.
class LoopEmulatorTest : public testing::Test {
protected:
    void SetUp() override { Start(QString(), kGroups); }

    // The emulator on `root` (its default tree when empty) with GROUP1 … GROUP`groups`.
    void Start(const QString& root, int groups) {
        rig_.Start(dir_, root);
        // A fatal assertion inside the rig's Start returns from that function alone, so the
        // failure has to be checked here before its pool is used.
        if (HasFatalFailure()) return;
        state_.AxisCount = groups;
        auto* list = new QComboBox;
        list->setObjectName("ComboBox5");
        list->setEditable(true);
        const core::SocketLease socket(rig_.pool);
        for (int g = 1; g <= groups; ++g) {
            const std::string group = "GROUP" + std::to_string(g);
            state_.GroupName[g].Assign(group.c_str());
            state_.PositionerName[g].Assign((group + ".POSITIONER").c_str());
            list->addItem(QString::fromStdString(group + ".POSITIONER"));
            // GROUP1 gets its names and its list entry like the others, but is not initialised or
            // homed by this loop.
            if (g == 1) continue;
            ASSERT_EQ(GroupInitialize(socket.Id(), group.c_str()), 0);
            ASSERT_EQ(GroupHomeSearch(socket.Id(), group.c_str()), 0);
        }
        list_ = list;
        // The page writes its log through these callbacks into log_, which RunStep prints when no
        // run was kept. They capture the fixture, so the page must not outlive it.
        Console console{[this](const QString& line) { log_ += line.split('\n'); },
                        [this] { log_.clear(); },
                        [](int code) { return QStringLiteral("error %1").arg(code); },
                        [](std::string_view) { return QStringLiteral("no socket"); }};
        page_ = std::make_unique<TestPidPage>(list, state_, rig_.pool, console, nullptr);
        page_->Connect(&rig_.motion, &rig_.ftp, nullptr, nullptr);
        page_->SetNotebookFolder(dir_.filePath("notebook"));
        // Reading and writing the corrector go through the same maintenance functions that
        // UseGains relies on, so settings kept with a run can be compared with those written.
        page_->SetCorrector(maintenance::ReadRunSettings, maintenance::WriteCorrector);
    }

    // The page goes first, because it was given the rig's state, pool, motion and FTP objects. Its
    // callbacks also write to log_, which is declared after page_ and would otherwise be destroyed
    // before it.
    void TearDown() override {
        page_.reset();
        rig_.Stop();
    }

    static std::string Positioner(int group) {
        return "GROUP" + std::to_string(group) + ".POSITIONER";
    }

    // The type is read first, since it selects the family that tells the model which corrector to
    // read. The type is also handed back, because both ScaleKp and Exact need it.
    emulator::CorrectorParameters Corrector(int group, std::string* type) {
        emulator::ControllerModel& model = rig_.emulator->Model();
        EXPECT_EQ(model.CorrectorType(Positioner(group), type), 0);
        emulator::CorrectorParameters values;
        EXPECT_EQ(model.Corrector(Positioner(group), Family(*type), &values), 0);
        return values;
    }
    static const emulator::CorrectorFamily& Family(const std::string& type) {
        for (const auto& family : emulator::CorrectorFamilies()) {
            if (type == family.type) return family;
        }
        // A reference result cannot say "none", so an unknown type throws, which ends the test
        // with the type's name.
        throw std::runtime_error("no corrector family " + type);
    }
    // Reads all values, changes KP and writes them back, so the other gains stay as they are. The
    // change is relative to the present KP: a factor of 0.3 is undone by a later call with 1 /
    // 0.3, up to rounding.
    void ScaleKp(int group, double factor) {
        std::string type;
        emulator::CorrectorParameters values = Corrector(group, &type);
        values.kp *= factor;
        ASSERT_EQ(rig_.emulator->Model().SetCorrector(Positioner(group), Family(type), values), 0);
    }

    // The emulator's loop of the positioner as it stands, from its parameters.
    test::ExactLoop Exact(int group) {
        test::ExactLoop exact;
        exact.corrector = Corrector(group, &exact.correctorType);
        emulator::ControllerModel& model = rig_.emulator->Model();
        EXPECT_EQ(model.Notch(Positioner(group), &exact.notch), 0);
        exact.resonance = ConfiguredResonance(group);
        return exact;
    }

    // The mode system.ini gives the positioner.
    emulator::Resonance ConfiguredResonance(int group) {
        std::string text, error;
        emulator::SystemConfig config;
        EXPECT_TRUE(emulator::ReadTextFile(emulator::SystemIniPath(rig_.emulator->Root()), &text));
        EXPECT_TRUE(emulator::ParseSystemConfig(text, &config, &error)) << error;
        for (const auto& g : config.groups) {
            if (g.name == "GROUP" + std::to_string(group)) return g.positioners.at(0).resonance;
        }
        ADD_FAILURE() << "no GROUP" << group << " in system.ini";
        return {};
    }

    void UseGains(int group, const RunSettings& settings);

    // Throws when the tab has no such widget, so a renamed field fails with its name and not as a
    // null pointer.
    template <typename Widget = QLineEdit>
    Widget& Find(const char* name) {
        auto* widget = page_->findChild<Widget*>(name);
        if (widget == nullptr) throw std::runtime_error(std::string("no ") + name);
        return *widget;
    }

    // A step test of the group's positioner through the tab; the run the notebook kept.
    MeasuredRun RunStep(int group, const StepFields& fields = {}) {
        // The list counts from 0 and the groups from 1, so GROUP4 is entry 3.
        list_->setCurrentIndex(group - 1);
        Find("Edit_startposition").setText("0");
        Find("Edit_period").setText(fields.period);
        Find("Edit_duration").setText(fields.duration);
        Find("Edit_speed").setText(fields.speed);
        Find("Edit_lenght").setText(fields.length);
        Find<QPushButton>("BitBtn2").click();
        MeasuredRun measured;
        // This function returns a value, so it cannot use ASSERT. It records the failure and
        // returns an empty MeasuredRun, whose figures the callers must check before they
        // dereference them.
        if (!test::RunEnds(Find<QPushButton>("BitBtn2"))) {
            ADD_FAILURE() << "the step test did not end";
            return measured;
        }
        // A second notebook on the page's folder reads back what was saved, so the loop is
        // measured from the stored run and not from the page's memory.
        Notebook notebook(dir_.filePath("notebook"), "127.0.0.1",
                          QString::fromStdString(Positioner(group)));
        const std::vector<NotebookRun> runs = notebook.List();
        if (runs.empty()) {
            ADD_FAILURE() << "no run kept: " << log_.join('\n').toStdString();
            return measured;
        }
        // Tests that step the same positioner several times depend on the list having its newest
        // run first.
        measured.run = runs.front();
        // A run without a readable series gives an empty one, and the caller's checks on the
        // measured loop then report it.
        measured.series = notebook.Series(measured.run).value_or(TestSeries{});
        measured.loop = MeasureLoop(transform_, measured.series, measured.run.samplePeriod,
                                    measured.run.settings);
        measured.figures = FiguresOf(measured.loop);
        return measured;
    }

    test::ScopedScriptedDialogs dialogs_;
    QTemporaryDir dir_;
    test::StepTestRig rig_;
    // Refers into rig_, so it has to stay declared after it: members are initialised in order of
    // declaration.
    core::AppState& state_ = rig_.state;
    QComboBox* list_ = nullptr;
    std::unique_ptr<TestPidPage> page_;
    SpectrumTransform transform_;
    QStringList log_;
};

// The exact response over the run's bins, and its figures over the same measured band.
struct ExactOverBins {
    std::vector<LoopComplex> closedLoop, sensitivity, openLoop;
    LoopFigures figures;
};
// Evaluates all bins, measured or not, so that index i means the same frequency in the exact and
// measured vectors. The figures use the run's own mask, so the truth is "not measured" in the same
// places and the two can be compared.
ExactOverBins ExactAt(const test::ExactLoop& exact, const LoopResponse& loop) {
    ExactOverBins out;
    for (double f : loop.frequency) {
        const test::ExactLoopPoint point = exact.At(f);
        out.closedLoop.push_back(point.closedLoop);
        out.sensitivity.push_back(point.sensitivity);
        out.openLoop.push_back(point.openLoop);
    }
    out.figures =
        FiguresOf(loop.frequency, loop.measured, out.closedLoop, out.sensitivity, out.openLoop);
    return out;
}

// Amplitude ratio in decibels: 10 gives 20 dB, 0.5 gives about -6 dB.
double Db(LoopComplex value) {
    return 20 * std::log10(std::abs(value));
}
// The angle of the quotient wraps correctly: phases of 179° and -179° differ by 2° here, where
// subtracting them would give 358°. The result lies between 0° and 180°.
double PhaseDifference(LoopComplex a, LoopComplex b) {
    return std::abs(std::arg(a / b)) * 180 / M_PI;
}

// Value and frequency to three digits: 45.678 at 19.04 Hz reads "45.7 @19". A figure without a
// frequency shows 0 after the sign.
std::string Shown(const LoopFigure& figure) {
    if (!figure.value) return "—";
    char text[64];
    std::snprintf(text, sizeof text, "%.3g @%.3g", *figure.value, figure.frequency.value_or(0));
    return text;
}

// Measured where the truth is, within `tolerance` of it.
void ExpectNear(const LoopFigure& measured, const LoopFigure& truth, double tolerance,
                const char* name) {
    // Both must have a value or both must lack one. The assertion returns before an empty measured
    // value could be dereferenced; it leaves this helper, not the calling test.
    ASSERT_EQ(measured.value.has_value(), truth.value.has_value()) << name;
    if (truth.value) {
        EXPECT_NEAR(*measured.value, *truth.value, tolerance) << name;
    }
}

// Twelve step tests, each of four positioners at three KP factors. Bins outside the measured band
// are left out of the worst-case errors.
TEST_F(LoopEmulatorTest, TheMeasuredLoopIsTheEmulatorsExactOne) {
    for (int group = 1; group <= kGroups; ++group) {
        for (double factor : {1.0, 0.3, 3.0}) {
            SCOPED_TRACE("GROUP" + std::to_string(group) + " KP x" + std::to_string(factor));
            ScaleKp(group, factor);
            // Order matters: the exact loop is read while the scaled KP is in use, and the KP is
            // restored right after the run. Without that the factors would multiply up, and 3.0
            // after 0.3 would test 0.9 times the original gain.
            const test::ExactLoop exact = Exact(group);
            const MeasuredRun measured = RunStep(group);
            ScaleKp(group, 1 / factor);
            const LoopResponse& loop = measured.loop;
            ASSERT_TRUE(loop.HasOpenLoop()) << loop.noCorrector.toStdString();
            const ExactOverBins truth = ExactAt(exact, loop);
            double worstDb = 0, worstDeg = 0;
            for (std::size_t i = 0; i < loop.frequency.size(); ++i) {
                if (!loop.measured[i]) continue;
                // The closed and open loops share one worst value, so a single bad bin in either
                // fails the limit below.
                worstDb =
                    std::max({worstDb, std::abs(Db(loop.closedLoop[i]) - Db(truth.closedLoop[i])),
                              std::abs(Db(loop.openLoop[i]) - Db(truth.openLoop[i]))});
                worstDeg =
                    std::max({worstDeg, PhaseDifference(loop.closedLoop[i], truth.closedLoop[i]),
                              PhaseDifference(loop.openLoop[i], truth.openLoop[i])});
            }
            const LoopFigures& f = measured.figures;
            const LoopFigures& t = truth.figures;
            // The table of the figures, measured / exact, when QUORVEL_LOOP_TABLE is set.
            if (qEnvironmentVariableIsSet("QUORVEL_LOOP_TABLE")) {
                std::printf(
                    "| GROUP%d | x%.1f | %.3g … %.3g | %s / %s | %s / %s | %s / %s | %s / %s | "
                    "%.2f dB, %.2f° |\n",
                    group, factor, f.bandLow, f.bandHigh, Shown(f.bandwidth).c_str(),
                    Shown(t.bandwidth).c_str(), Shown(f.peakSensitivity).c_str(),
                    Shown(t.peakSensitivity).c_str(), Shown(f.phaseMargin).c_str(),
                    Shown(t.phaseMargin).c_str(), Shown(f.gainMargin).c_str(),
                    Shown(t.gainMargin).c_str(), worstDb, worstDeg);
            }
            // 1 dB is about 12 % in amplitude.
            EXPECT_LE(worstDb, 1.0);
            EXPECT_LE(worstDeg, 5.0);
            // Bandwidth and peak sensitivity are allowed 5 % of the exact value, so 1 Hz at 20 Hz;
            // the margins have fixed limits in dB and degrees. A missing exact value makes the
            // tolerance 0, which is harmless because ExpectNear then compares no numbers.
            ExpectNear(f.bandwidth, t.bandwidth, 0.05 * t.bandwidth.value.value_or(0), "bandwidth");
            ExpectNear(f.peakSensitivity, t.peakSensitivity,
                       0.05 * t.peakSensitivity.value.value_or(0), "Ms");
            ExpectNear(f.gainMargin, t.gainMargin, 1.0, "gain margin");
            ExpectNear(f.phaseMargin, t.phaseMargin, 5.0, "phase margin");
        }
    }
}

// A PI corrector runs without the KD and feed-forward the positioner stores for other types, and
// the loop measured under it is the exact one.
class PiLoopEmulatorTest : public LoopEmulatorTest {
protected:
    // Replaces the base SetUp, because the tree must be on disk before the emulator starts on it.
    // KD and the velocity feed-forward are set to nonzero values, so a loop that applied them
    // would depart from ExactLoop, where InUse clears both for this type.
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(dir_.filePath("xps/Admin/Config")));
        ASSERT_TRUE(test::WriteFileBytes(
            dir_.filePath("xps/Admin/Config/system.ini"),
            "[GROUPS]\nSingleAxisInUse = GROUP1\n[GROUP1]\nPositionerInUse = POSITIONER\n"
            "[GROUP1.POSITIONER]\nPlugNumber = 1\nStageName = QV-LIN\n"
            "CorrectorType = PositionerCorrectorPIPosition\nKP = 3\nKI = 0.5\nKD = 0.05\n"
            "FeedForwardGainVelocity = 1\n"));
        // The written tree has a single group, so Start must not name or home any more.
        Start(dir_.filePath("xps"), 1);
    }
};

TEST_F(PiLoopEmulatorTest, APiLoopIsMeasuredWithoutTheValuesItLacks) {
    const test::ExactLoop exact = Exact(1);
    const MeasuredRun measured = RunStep(1);
    ASSERT_EQ(measured.run.settings.correctorValues.size(), 3u);
    ASSERT_TRUE(measured.loop.HasOpenLoop()) << measured.loop.noCorrector.toStdString();
    const ExactOverBins truth = ExactAt(exact, measured.loop);
    // Counts the bins compared, so that a run with hardly any measured bins cannot pass by
    // skipping them all.
    std::size_t compared = 0;
    for (std::size_t i = 0; i < measured.loop.frequency.size(); ++i) {
        if (!measured.loop.measured[i]) continue;
        ++compared;
        EXPECT_NEAR(Db(measured.loop.openLoop[i]), Db(truth.openLoop[i]), 1)
            << measured.loop.frequency[i] << " Hz";
        // The top bins of this loop's band (about 64 Hz) spread by up to 6.5° from run to run;
        // the 5° of the default positioners' table holds below them.
        EXPECT_LE(PhaseDifference(measured.loop.closedLoop[i], truth.closedLoop[i]),
                  measured.loop.frequency[i] < 60 ? 5 : 8)
            << measured.loop.frequency[i] << " Hz";
    }
    EXPECT_GT(compared, 10u);
    ExpectNear(measured.figures.phaseMargin, truth.figures.phaseMargin, 5, "phase margin");
}

// The proposal's gains written as "Change" on the "P.I.D." tab writes them.
void LoopEmulatorTest::UseGains(int group, const RunSettings& settings) {
    const core::SocketLease socket(rig_.pool);
    // Goes through the driver on a leased socket, unlike ScaleKp, which sets the model directly.
    ASSERT_EQ(maintenance::WriteCorrector(socket.Id(), Positioner(group), settings), 0);
}

// On a positioner without resonance the proposed gains, once in use, give the bandwidth asked
// for and the phase margin predicted.
TEST_F(LoopEmulatorTest, TheProposedGainsCloseTheLoopTheyPromise) {
    // One run with the original gains is the basis of all three proposals. Each round writes new
    // gains, but the next proposal still starts from this run and its settings, so the rounds do
    // not build on each other.
    const MeasuredRun present = RunStep(1);
    ASSERT_TRUE(present.figures.bandwidth.value);
    const double now = *present.figures.bandwidth.value;
    // The notebook kept the run's figures and lists them beside the step's.
    ASSERT_TRUE(present.run.loop.bandwidth.value);
    // The kept figures and those recomputed from the stored series may differ slightly, hence the
    // 1 %.
    EXPECT_NEAR(*present.run.loop.bandwidth.value, now, 0.01 * now);
    EXPECT_EQ(page_->Loop().Figures()->item(kRowBandwidth, kColumnPresent)->text(),
              FigureText(present.run.loop.bandwidth, "Hz", present.run.loop))
        << "the loop view shows the last run";
    const QTreeWidgetItem* row = page_->NotebookRuns().List()->topLevelItem(0);
    ASSERT_NE(row, nullptr);
    // The list shows four significant digits, so a bandwidth of 19.0456 must read "19.05".
    EXPECT_EQ(row->text(7), QString::number(*present.run.loop.bandwidth.value, 'g', 4));
    EXPECT_EQ(row->text(8), QString::number(*present.run.loop.phaseMargin.value, 'g', 4));
    EXPECT_EQ(row->text(9), "-") << "no phase crossover in the band";
    // A present bandwidth of 19 Hz gives targets of 9.5, 19 and 38 Hz.
    for (double factor : {0.5, 1.0, 2.0}) {
        const double target = factor * now;
        SCOPED_TRACE("target " + std::to_string(target) + " Hz");
        const ProposalResult result = ProposeGains(present.loop, present.run.settings, target);
        ASSERT_TRUE(result.proposal) << result.refusal.toStdString();
        SCOPED_TRACE(ProposalLine(target, result).toStdString());
        // Through the tab's loop view: "Use proposed gains" hands the same settings over.
        std::optional<RunSettings> offered;
        // The variable lives for one round, so the callback is set again in each round before the
        // button that triggers it. It stays empty if the view offers nothing, and the view's
        // reason is then printed.
        page_->SetGainsOffer([&](const QString&, const RunSettings& s) { offered = s; });
        // Seventeen significant digits carry a double through text unchanged, so the view works on
        // the same target as the direct call above.
        page_->Loop()
            .findChild<QLineEdit*>("LoopTarget")
            ->setText(QString::number(target, 'g', 17));
        // The proposal has to be made before it can be handed over.
        page_->Loop().ProposeClick();
        page_->Loop().UseGainsClick();
        ASSERT_TRUE(offered) << page_->Loop().Reason().text().toStdString();
        // The view measured the run as gathered, the proposal above its kept measures.
        EXPECT_NEAR(offered->correctorValues[0], result.proposal->kp, 0.02 * result.proposal->kp);
        UseGains(1, *offered);
        const MeasuredRun after = RunStep(1);
        ASSERT_TRUE(after.figures.bandwidth.value);
        ASSERT_TRUE(after.figures.phaseMargin.value);
        // The achieved bandwidth may miss the target by 10 %, and the phase margin its prediction
        // by 5°.
        EXPECT_NEAR(*after.figures.bandwidth.value, target, 0.1 * target);
        EXPECT_NEAR(*after.figures.phaseMargin.value, *result.proposal->predicted.phaseMargin.value,
                    5);
        // The settings kept with the new run must equal the offered ones exactly, which shows that
        // the step ran with them.
        EXPECT_EQ(after.run.settings.correctorValues, offered->correctorValues);
        if (qEnvironmentVariableIsSet("QUORVEL_LOOP_TABLE")) {
            std::printf("| %.3g Hz | %s | %s / %s |\n", target,
                        ProposalLine(target, result).toStdString().c_str(),
                        Shown(after.figures.bandwidth).c_str(),
                        Shown(after.figures.phaseMargin).c_str());
        }
    }
}

// On the 60 Hz mode of GROUP4 a proposal either keeps its predicted margins once in use or says
// why there is none.
TEST_F(LoopEmulatorTest, OnTheResonanceTheProposalHoldsOrSaysWhy) {
    // Both targets are proposed from this first run.
    const MeasuredRun present = RunStep(4);
    ASSERT_TRUE(present.figures.bandwidth.value);
    for (double factor : {1.0, 2.0}) {
        const double target = factor * *present.figures.bandwidth.value;
        SCOPED_TRACE("target " + std::to_string(target) + " Hz");
        const ProposalResult result = ProposeGains(present.loop, present.run.settings, target);
        SCOPED_TRACE(ProposalLine(target, result).toStdString());
        // A refusal is an accepted outcome here if it gives its reason. Nothing has been written
        // by then, so there are no gains to restore.
        if (!result.proposal) {
            EXPECT_TRUE(result.refusal.startsWith("no proposal: ")) << result.refusal.toStdString();
            continue;
        }
        UseGains(4, result.proposal->settings);
        const MeasuredRun after = RunStep(4);
        const LoopFigures& predicted = result.proposal->predicted;
        ASSERT_TRUE(after.figures.phaseMargin.value);
        EXPECT_NEAR(*after.figures.phaseMargin.value, *predicted.phaseMargin.value, 5);
        // A predicted gain margin may be absent, when the band holds no phase crossover; if it is
        // present, the new run must show one too.
        if (predicted.gainMargin.value) {
            ASSERT_TRUE(after.figures.gainMargin.value);
            EXPECT_NEAR(*after.figures.gainMargin.value, *predicted.gainMargin.value, 1);
            // At 0 dB the open loop would have gain 1 where its phase crosses -180°.
            EXPECT_GT(*after.figures.gainMargin.value, 0) << "stable";
        }
        // Puts the original gains back, so the next target starts from the state the first run
        // measured.
        UseGains(4, present.run.settings);
    }
}

// A slow step's setpoint does not reach the loop's band: its figures there are "not measured"
// and no gains are proposed for it.
TEST_F(LoopEmulatorTest, AStepThatDoesNotReachTheBandMeasuresNothingThere) {
    // A move of 1 at speed 0.5 takes about 2 s, against 5 ms for the default step, so its setpoint
    // holds little above a few Hz.
    StepFields slow;
    slow.period = "0.01";
    slow.duration = "4";
    slow.speed = "0.5";
    slow.length = "1";
    const MeasuredRun run = RunStep(1, slow);
    const LoopFigures& f = run.figures;
    // A band must exist, so that the missing figures below come from its limits and not from a run
    // that measured nothing.
    ASSERT_GT(f.bandHigh, 0);
    EXPECT_LT(f.bandHigh, 5) << "the band of a slow step";
    EXPECT_FALSE(f.bandwidth.value);
    EXPECT_FALSE(f.peakSensitivity.value);
    EXPECT_FALSE(f.phaseMargin.value);
    EXPECT_TRUE(FigureText(f.bandwidth, "Hz", f).startsWith("not measured (band "))
        << FigureText(f.bandwidth, "Hz", f).toStdString();
    // 19 Hz lies well above the 5 Hz that the band was just shown to stay under, so the refusal
    // must name the band.
    const ProposalResult result = ProposeGains(run.loop, run.run.settings, 19);
    EXPECT_FALSE(result.proposal);
    EXPECT_TRUE(result.refusal.contains("outside the measured band"))
        << result.refusal.toStdString();
    // Checks one direction: no bin above the band counts as measured. Bins inside it may still be
    // unmeasured.
    for (std::size_t i = 0; i < run.loop.frequency.size(); ++i) {
        if (run.loop.frequency[i] > f.bandHigh) {
            EXPECT_FALSE(run.loop.measured[i]) << i;
        }
    }
}

}  // namespace
}  // namespace quorvel::servotest
