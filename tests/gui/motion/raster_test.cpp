// The raster window offscreen in simulation mode, through its buttons and with short waits: the
// scan's passes and waits, stop, kill all, one scan at a time, the start position, the
// re-initialisation, the look and the names on the accessibility bus.
#include "motion/raster.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <vector>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "motion/motioncommands.h"
#include "tests/gui/motion/rastertesting.h"
#include "tests/support/scripteddialogs.h"

// Readable texts in failure reports.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quorvel::motion {
namespace {

using std::chrono::milliseconds;

// Short waits, so that a scan of ten passes lasts well under a second.
constexpr RasterTiming kTiming{milliseconds(10), milliseconds(100)};
constexpr int kLookMs = 10;

class RasterWindowTest : public ::testing::Test, public test::RasterControls {
protected:
    RasterWindowTest() : RasterControls(window_) {}

    // The buttons of the state table: "Lancer le scan", "stopper le scan", close.
    QString Look() {
        const bool start = Enabled("BitBtn1");
        const bool stop = Enabled("BitBtn2");
        const bool close = Enabled("BitBtn3");
        if (start && !stop && close) return "idle";
        if (!start && stop && !close) return "scanning";
        return "mixed";
    }
    double X() const { return state_.SimulatedPosition[RasterScan::kX].load(); }
    double Y() const { return state_.SimulatedPosition[RasterScan::kY].load(); }

    // "Lancer le scan", then the scan's end.
    void Scan() {
        Click("BitBtn1");
        ASSERT_TRUE(test::WaitUntil([this] { return !window_.Scan().Running(); }))
            << "the scan's end";
    }

    // Small lengths that keep the positions exact.
    void TypeScan(const QString& passes) {
        Type("Edit3", "4");
        Type("Edit5", "0.5");
        Type("Edit7", passes);
    }

    test::ScopedScriptedDialogs dialogs_;
    core::AppState state_;  // simulation mode, as when the controller's FTP server did not answer
    core::ConnectionPool pool_;
    MotionCommands motion_{state_, pool_};
    TFraster window_{state_, motion_, pool_, nullptr, kTiming};
};

// Each move of X or Y that the scan makes, as the position it leads to ("X 4"), in order; looked
// for whenever events are handled, which they are after every move.
class MoveLog {
public:
    explicit MoveLog(const core::AppState& state) : state_(state) {}
    QStringList moves;

private:
    double Position(int slot) const { return state_.SimulatedPosition[slot].load(); }
    void Look(const char* axis, int slot, double& last) {
        if (Position(slot) == last) return;
        last = Position(slot);
        moves.append(axis + QString(" ") + QString::number(last));
    }

    const core::AppState& state_;
    double lastX_ = Position(RasterScan::kX);
    double lastY_ = Position(RasterScan::kY);
    test::DuringScan probe_{[this] {
        Look("X", RasterScan::kX, lastX_);
        Look("Y", RasterScan::kY, lastY_);
        return false;
    }};
};

// --- the window --------------------------------------------------------------------------

TEST_F(RasterWindowTest, FrameLabelsAndInitialTexts) {
    EXPECT_EQ(window_.windowTitle(), "Raster");
    EXPECT_EQ(window_.size(), QSize(489, 376));
    EXPECT_EQ(window_.minimumSize(), window_.maximumSize());
    const Qt::WindowFlags flags = window_.windowFlags();
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowSystemMenuHint));

    struct Edit {
        const char* name;
        const char* label;
        const char* text;
    };
    const Edit edits[] = {
        {"Edit1", "X", "5"},
        {"Edit2", "Y", "5"},
        {"Edit3", "Longueur en  X", "25"},
        {"Edit4", "Vitesse en  X", "2"},
        {"Edit5", "pas en  Y", "1"},
        {"Edit6", "Vitesse en  Y", "2"},
        {"Edit7", "Nombre d'A/R", "10"},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        auto* box = Find<QLineEdit>(edit.name);
        EXPECT_EQ(box->text(), edit.text);
        // The label beside the edit is its buddy and its text the edit's spoken name.
        const auto labels = window_.findChildren<QLabel*>();
        const auto beside = std::find_if(labels.begin(), labels.end(),
                                         [&](QLabel* label) { return label->buddy() == box; });
        ASSERT_NE(beside, labels.end());
        EXPECT_EQ((*beside)->text(), QString::fromUtf8(edit.label));
        EXPECT_EQ(box->accessibleName(), QString::fromUtf8(edit.label));
    }

    struct Button {
        const char* name;
        const char* caption;
    };
    const Button buttons[] = {
        {"Button1", "Initialisation X Y"},
        {"Button2", "position de départ"},
        {"BitBtn1", "Lancer le scan"},
        {"BitBtn2", "stopper le scan"},
        {"BitBtn3", "&Close"},
        {"BitBtn4", "Kill all"},
    };
    for (const Button& button : buttons) {
        EXPECT_EQ(Find<QPushButton>(button.name)->text(), QString::fromUtf8(button.caption));
    }
    EXPECT_EQ(Find<QGroupBox>("GroupBox1")->title(), QString::fromUtf8("Position de départ"));
    EXPECT_EQ(Find<QLineEdit>("Edit1")->parentWidget(), Find("GroupBox1"));
    EXPECT_EQ(Look(), "idle");
    EXPECT_TRUE(Enabled("Button1") && Enabled("Button2") && Enabled("BitBtn4"));
}

// Every control a person reads or uses has a name of its own on the accessibility bus.
TEST_F(RasterWindowTest, EveryControlHasItsCaptionAsSpokenName) {
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    QStringList spoken;
    for (QWidget* widget : window_.findChildren<QWidget*>()) {
        if (!qobject_cast<QLineEdit*>(widget) && !qobject_cast<QPushButton*>(widget) &&
            !qobject_cast<QGroupBox*>(widget)) {
            continue;
        }
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(item, nullptr) << widget->objectName().toStdString();
        spoken.append(widget->objectName() + "=" + item->text(QAccessible::Name));
    }
    spoken.sort();
    EXPECT_EQ(spoken,
              (QStringList{"BitBtn1=Lancer le scan", "BitBtn2=stopper le scan", "BitBtn3=Close",
                           "BitBtn4=Kill all", "Button1=Initialisation X Y",
                           QString::fromUtf8("Button2=position de départ"), "Edit1=X", "Edit2=Y",
                           "Edit3=Longueur en  X", "Edit4=Vitesse en  X", "Edit5=pas en  Y",
                           "Edit6=Vitesse en  Y", "Edit7=Nombre d'A/R",
                           QString::fromUtf8("GroupBox1=Position de départ")}));
}

// --- the scan ----------------------------------------------------------------------------

// Five moves of +25 and five of -25, ten steps of +1, and four waits per pass. While the scan
// runs the window handles events, and neither the close button nor Escape closes it.
TEST_F(RasterWindowTest, TenPassesWithTheDefaultsBringXBackAndYTenHigher) {
    state_.SimulatedPosition[RasterScan::kX].store(3);
    state_.SimulatedPosition[RasterScan::kY].store(-2);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    QString lookWhileScanning;
    bool shownAfterEscape = false;
    test::DuringScan probe([&] {
        if (!window_.Scan().Running()) return false;
        lookWhileScanning = Look();
        QTest::keyClick(&window_, Qt::Key_Escape);
        Click("BitBtn3");
        shownAfterEscape = window_.isVisible();
        return true;
    });
    MoveLog log(state_);
    QElapsedTimer clock;
    clock.start();
    Scan();
    EXPECT_TRUE(probe.Done());
    EXPECT_EQ(lookWhileScanning, "scanning");
    EXPECT_TRUE(shownAfterEscape);
    EXPECT_EQ(X(), 3);
    EXPECT_EQ(Y(), 8);
    EXPECT_EQ(log.moves.size(), 20);
    EXPECT_GE(clock.elapsed(), 10 * 4 * kLookMs);
    EXPECT_EQ(Look(), "idle");
    QTest::keyClick(&window_, Qt::Key_Escape);
    EXPECT_FALSE(window_.isVisible()) << "Escape closes the idle window";
    EXPECT_TRUE(dialogs_->Interactions().empty());
}

// The pass count is the text's leading whole number; none, or one below 1, runs no pass and
// gives the buttons back at once.
TEST_F(RasterWindowTest, PassCountTextsGiveTheMovesOfTheirPasses) {
    struct Case {
        const char* passes;
        QStringList moves;
    };
    const QStringList three{"X 4", "Y 0.5", "X 0", "Y 1", "X 4", "Y 1.5"};
    const Case cases[] = {
        {"3", three},
        {" 3", three},
        {"3 A/R", three},
        {"2.9", three.mid(0, 4)},
        {"+1", {"X 4", "Y 0.5"}},
        {"0", {}},
        {"-2", {}},
        {"", {}},
        {"trois", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passes);
        state_.SimulatedPosition[RasterScan::kX].store(0);
        state_.SimulatedPosition[RasterScan::kY].store(0);
        TypeScan(c.passes);
        MoveLog log(state_);
        Click("BitBtn1");
        if (c.moves.isEmpty()) {
            EXPECT_EQ(Look(), "idle") << "at once";
        }
        ASSERT_TRUE(test::WaitUntil([this] { return !window_.Scan().Running(); }));
        EXPECT_EQ(log.moves, c.moves);
        EXPECT_EQ(Look(), "idle");
    }
}

// The length and speeds are read on every pass, the Y step after the first wait for X.
TEST_F(RasterWindowTest, EditsMadeDuringAPassApplyFromTheirNextReading) {
    TypeScan("2");
    test::DuringScan edit([&] {
        if (X() != 4) return false;
        Type("Edit3", "1");
        Type("Edit5", "2");
        return true;
    });
    MoveLog log(state_);
    Scan();
    EXPECT_EQ(log.moves, (QStringList{"X 4", "Y 2", "X 3", "Y 4"}));
}

// A group seen moving holds the scan, however long, until its status changes.
TEST_F(RasterWindowTest, TheScanWaitsWhileTheGroupStatusSaysMoving) {
    TypeScan("1");
    state_.SimulatedStatus[RasterScan::kX].store(44);
    QElapsedTimer held;
    qint64 heldFor = 0;
    test::DuringScan release([&] {
        if (!held.isValid()) held.start();
        if (Y() != 0) return true;  // moved too early: seen below
        heldFor = held.elapsed();
        if (heldFor < 20 * kLookMs) return false;
        state_.SimulatedStatus[RasterScan::kX].store(12);
        return true;
    });
    MoveLog log(state_);
    Scan();
    EXPECT_GE(heldFor, 20 * kLookMs);
    EXPECT_EQ(log.moves, (QStringList{"X 4", "Y 0.5"}));
}

// Stop during pass 2, after its X move: no further move, and the remaining waits still run
// before the buttons come back. The next scan starts afresh.
TEST_F(RasterWindowTest, AStopDuringPassTwoSendsNoFurtherMoveAndWaitsOutThePasses) {
    TypeScan("10");
    QElapsedTimer sinceStop;
    QStringList looks;
    test::DuringScan stop([&] {
        if (!window_.Scan().Running()) return sinceStop.isValid();
        if (!sinceStop.isValid()) {
            if (X() != 0 || Y() != 0.5) return false;  // pass 2's X move not made yet
            Click("BitBtn2");
            sinceStop.start();
        }
        looks.append(Look());
        return false;
    });
    MoveLog log(state_);
    Scan();
    ASSERT_TRUE(sinceStop.isValid());
    EXPECT_EQ(log.moves, (QStringList{"X 4", "Y 0.5", "X 0"}));
    EXPECT_EQ(looks.count("scanning"), looks.size()) << looks.join(' ').toStdString();
    EXPECT_GE(sinceStop.elapsed(), (3 + 8 * 4) * kLookMs);
    EXPECT_TRUE(window_.Scan().ScanStop());
    EXPECT_EQ(Look(), "idle");

    Type("Edit7", "1");
    Scan();
    EXPECT_EQ(log.moves, (QStringList{"X 4", "Y 0.5", "X 0", "X 4", "Y 1"}));
    EXPECT_FALSE(window_.Scan().ScanStop());
}

// In simulation mode "Kill all" sets every simulated status to 0 and leaves the buttons to the
// scan, which winds down without moves. A start request meanwhile has no effect.
TEST_F(RasterWindowTest, KillAllInSimulationModeStopsTheMovesAndLeavesTheButtons) {
    for (int slot = 1; slot <= core::kSlotCount; ++slot) state_.SimulatedStatus[slot].store(12);
    TypeScan("4");
    QString lookAfterKill;
    test::DuringScan kill([&] {
        if (X() != 4) return false;
        Click("BitBtn4");
        lookAfterKill = Look();
        window_.BitBtn1Click();  // as if the button were pressed
        return true;
    });
    MoveLog log(state_);
    QElapsedTimer clock;
    clock.start();
    Scan();
    ASSERT_TRUE(kill.Done());
    EXPECT_EQ(lookAfterKill, "scanning");
    EXPECT_EQ(log.moves, QStringList{"X 4"});
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        EXPECT_EQ(state_.SimulatedStatus[slot].load(), 0) << slot;
    }
    // The remaining passes still ran their waits; a second scan would have cleared the stop.
    EXPECT_GE(clock.elapsed(), 4 * 4 * kLookMs);
    EXPECT_TRUE(window_.Scan().ScanStop());
    EXPECT_EQ(Look(), "idle");
}

// --- start position and re-initialisation -------------------------------------------------

// X goes first; Y follows after the gap, during which the window handles events.
TEST_F(RasterWindowTest, StartPositionMovesXThenYAfterTheGap) {
    Type("Edit1", "-2.5");
    Type("Edit2", "7");
    int ticksDuringGap = 0;
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, [&] { ticksDuringGap += Y() == 0 ? 1 : 0; });
    tick.start();
    QElapsedTimer clock;
    clock.start();
    window_.Button2Click();
    EXPECT_EQ(X(), -2.5) << "X moves at once";
    EXPECT_EQ(Y(), 0);
    ASSERT_TRUE(test::WaitUntil([this] { return Y() == 7; })) << "Y's move";
    EXPECT_GE(clock.elapsed(), kTiming.startGap.count());
    EXPECT_GT(ticksDuringGap, 0) << "no event handled during the gap";
}

TEST_F(RasterWindowTest, InitialisationReinitialisesXAndYOnly) {
    for (int slot = 1; slot <= 3; ++slot) {
        state_.SimulatedPosition[slot].store(4.2);
        state_.JogModeEnabled[slot].store(true);
    }
    Click("Button1");
    for (int slot = 1; slot <= 2; ++slot) {
        EXPECT_EQ(state_.SimulatedPosition[slot].load(), 0) << slot;
        EXPECT_EQ(state_.SimulatedStatus[slot].load(), 12) << slot;
        EXPECT_FALSE(state_.JogModeEnabled[slot].load()) << slot;
    }
    EXPECT_EQ(state_.SimulatedPosition[3].load(), 4.2);
    EXPECT_EQ(state_.SimulatedStatus[3].load(), 0);
    EXPECT_TRUE(state_.JogModeEnabled[3].load());
}

}  // namespace
}  // namespace quorvel::motion
