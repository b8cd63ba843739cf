// The main window's motion controls offscreen, through their buttons: the three modes, the row
// selection, and the commands in simulation mode, where they change the simulated values only.
#include "motion/motionpanel.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/main.h"
#include "core/appstate.h"
#include "core/connectionpool.h"
#include "core/controlnames.h"
#include "core/thread_pos.h"
#include "motion/motioncommands.h"
#include "platform/secretstore.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

namespace quorvel::app {
namespace {

// Each test gets a new window over its own state, never shown unless the test calls ShowWindow.
// The helpers reach controls by object name and send input to the widgets. Tests read the result
// from the widgets or from state_.
class MotionWindowTest : public ::testing::Test {
protected:
    MotionWindowTest() {
        // The files live in the fixture's temporary directory, and the state is filled in before
        // TForm1 is built on it, so the constructor already finds these values.
        state_.settingsPath = dir_.filePath("XPS.INI");
        state_.secrets = std::make_unique<platform::SecretStore>(dir_.filePath("XPS.key"));
        state_.AxisCount = core::kSlotCount;
        window_ = std::make_unique<TForm1>(state_, pool_, polling_);
    }

    template <typename Widget = QWidget>
    Widget* Find(const QString& name) {
        return test::FindChild<Widget>(*window_, name);
    }

    void Click(const QString& buttonName) {
        // The events go directly to the widget, so a click works without the window being on
        // screen. A disabled button still ignores it.
        QTest::mouseClick(Find<QPushButton>(buttonName), Qt::LeftButton);
    }
    void Press(const QString& buttonName) {
        QTest::mousePress(Find<QPushButton>(buttonName), Qt::LeftButton);
    }
    void Release(const QString& buttonName) {
        QTest::mouseRelease(Find<QPushButton>(buttonName), Qt::LeftButton);
    }
    void Type(const QString& editName, const QString& text) {
        // setText emits textChanged but not textEdited, so code listening only for typed edits
        // would not notice this.
        Find<QLineEdit>(editName)->setText(text);
    }
    // isHidden reads the widget's own hide flag. isVisible would be false for everything in a
    // window never shown. A button inside a hidden column therefore still counts as shown here.
    bool Shown(const QString& name) { return !Find(name)->isHidden(); }
    QString Caption(const QString& buttonName) { return Find<QPushButton>(buttonName)->text(); }
    // Slots are numbered from 1, matching the numbers in the control names. The loops run from 1
    // up to and including kSlotCount.
    double Simulated(int slot) const { return state_.SimulatedPosition[slot].load(); }

    // Shows the window as the operator sees it, without continuous update, which would
    // disable the rows of groups not ready.
    void ShowWindow() {
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        Find<QTimer>("Timer2")->stop();
    }

    test::ScopedScriptedDialogs dialogs_;
    QTemporaryDir dir_;
    core::AppState state_;  // simulation mode, as when the controller's FTP server did not answer
    core::ConnectionPool pool_;
    core::PositionPolling polling_{state_, pool_};
    // Declared last so that it is destroyed first: the window is built on state_, pool_ and
    // polling_, which must outlive it.
    std::unique_ptr<TForm1> window_;
};

// --- modes -------------------------------------------------------------------------------

struct ModeLook {
    const char* banner;  // the one banner shown
    // In each look, the button of the mode already entered is the disabled one and the other two
    // are enabled.
    bool absoluteEnabled, relativeEnabled, jogEnabled;
    // Exactly one of the two columns is shown in each look.
    bool commandColumn, jogColumn;
    const char* header;  // the command column's header shown
    const char* minusCaption;
    bool plusShown;
    const char* allCaptions;  // "All-/All+" or "Go/Go"
};

constexpr ModeLook kRelativeLook{"LabelRelative",     true, false, true,       true, false,
                                 "LabelDisplacement", "-",  true,  "All-/All+"};
constexpr ModeLook kAbsoluteLook{"LabelAbsolute", false,     true, true,  true,
                                 false,           "LabelT1", "Go", false, "Go/Go"};
// Jog mode leaves the command column's header and captions as the mode before set them.
constexpr ModeLook JogLookAfter(const ModeLook& before) {
    // For example, JogLookAfter(kAbsoluteLook) shows the jog banner and jog column and disables
    // the jog button, but still expects "LabelT1", "Go", no "+" and "Go/Go".
    return {"LabelJog",
            true,
            true,
            false,
            false,
            true,
            before.header,
            before.minusCaption,
            before.plusShown,
            before.allCaptions};
}

struct ModeCase {
    const char* name;
    // Buttons clicked in order on a new window. An empty list checks the look the window starts
    // with.
    std::vector<const char*> clicks;
    ModeLook look;
};

class ModeTable : public MotionWindowTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTable, ShowsTheLookOfTheModeEntered) {
    for (const char* button : GetParam().clicks) Click(button);
    const ModeLook& look = GetParam().look;
    for (const char* banner : {"LabelAbsolute", "LabelRelative", "LabelJog"}) {
        // Converting to QString compares the text. Comparing two const char* would compare
        // addresses. Checking all three banners also proves that the old mode's banner has gone.
        EXPECT_EQ(Shown(banner), QString(banner) == look.banner) << banner;
    }
    EXPECT_EQ(Find("BitBtnAbs")->isEnabled(), look.absoluteEnabled);
    EXPECT_EQ(Find("BitBtnRel")->isEnabled(), look.relativeEnabled);
    EXPECT_EQ(Find("BitBtnJog")->isEnabled(), look.jogEnabled);
    EXPECT_EQ(Shown("PanelT1"), look.commandColumn);
    EXPECT_EQ(Shown("PanelJ1"), look.jogColumn);
    // This column stays hidden in all the modes, so it has no field in ModeLook.
    EXPECT_FALSE(Shown("PanelT2"));
    for (const char* header : {"LabelT1", "LabelDisplacement"}) {
        EXPECT_EQ(Shown(header), QString(header) == look.header) << header;
    }
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(Caption(core::SlotControlName("BitBtn", slot, "T1")), look.minusCaption);
        EXPECT_EQ(Shown(core::SlotControlName("BitBtn", slot, "T2")), look.plusShown);
        // The caption must remain "+" even while absolute mode hides the button, because relative
        // mode shows the same button again.
        EXPECT_EQ(Caption(core::SlotControlName("BitBtn", slot, "T2")), "+");
    }
    EXPECT_EQ(Caption("BitBtnAllT1") + "/" + Caption("BitBtnAllT2"), look.allCaptions);
}

// Jog is entered from both other modes because part of its look depends on the mode before it. The
// longer paths check that nothing from an earlier mode is left behind.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModeTable,
    ::testing::Values(
        ModeCase{"AtStart", {}, kRelativeLook}, ModeCase{"Absolute", {"BitBtnAbs"}, kAbsoluteLook},
        ModeCase{"JogFromRelative", {"BitBtnJog"}, JogLookAfter(kRelativeLook)},
        ModeCase{"JogFromAbsolute", {"BitBtnAbs", "BitBtnJog"}, JogLookAfter(kAbsoluteLook)},
        ModeCase{"AbsoluteJogAbsolute", {"BitBtnAbs", "BitBtnJog", "BitBtnAbs"}, kAbsoluteLook},
        ModeCase{"RelativeAfterAbsolute", {"BitBtnAbs", "BitBtnRel"}, kRelativeLook},
        ModeCase{"RelativeAfterJog", {"BitBtnAbs", "BitBtnJog", "BitBtnRel"}, kRelativeLook}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MotionWindowTest, TheWindowFitsTheColumnOfEachMode) {
    ShowWindow();
    // Widths are compared with each other and not with fixed pixels. Coming back from jog mode
    // must restore exactly the starting width.
    const int relativeWidth = window_->centralWidget()->width();
    Click("BitBtnJog");
    EXPECT_LT(window_->centralWidget()->width(), relativeWidth);
    Click("BitBtnRel");
    EXPECT_EQ(window_->centralWidget()->width(), relativeWidth);
}

// The "-"/"Go" button reads the mode flag: jog mode leaves it as the mode before set it.
TEST_F(MotionWindowTest, MinusOrGoFollowsTheLastOfAbsoluteAndRelative) {
    Type("Edit1T1", "3");
    // Starting at 1 separates the two commands: an absolute move to 3 ends at 3, while a relative
    // minus would end at 1 - 3 = -2.
    state_.SimulatedPosition[1].store(1);
    Click("BitBtnAbs");
    Click("BitBtnJog");
    Click("BitBtn1T1");
    EXPECT_EQ(Simulated(1), 3);
    Click("BitBtnRel");
    Click("BitBtnJog");
    // The flag is now relative, so the same button subtracts: 3 - 3 = 0. An absolute move would
    // have left the position at 3.
    Click("BitBtn1T1");
    EXPECT_EQ(Simulated(1), 0);
}

// --- selection ---------------------------------------------------------------------------

const char* const kRowButtons[] = {"T1", "T2", "J1", "J2"};

TEST_F(MotionWindowTest, UntickingAllBoxesHidesTheRowButtonsAndTheAllRowsControls) {
    Click("BitBtnNone");
    EXPECT_TRUE(Shown("BitBtnAll"));
    EXPECT_FALSE(Shown("BitBtnNone"));
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        EXPECT_FALSE(Find<QCheckBox>(core::SlotControlName("CheckBox", slot))->isChecked());
        // The jog buttons J1 and J2 are checked too, although relative mode hides their column,
        // because a row's selection sets the flags of all four buttons.
        for (const char* button : kRowButtons)
            EXPECT_FALSE(Shown(core::SlotControlName("BitBtn", slot, button)));
    }
    for (const char* control : {"BitBtnAllT1", "BitBtnAllT2", "LabelAllT1"}) {
        EXPECT_FALSE(Shown(control)) << control;
    }

    // One ticked row is enough to bring back the all-rows controls. Row 5, still unticked, must
    // not come back with it.
    Find<QCheckBox>("CheckBox6")->setChecked(true);
    for (const char* control : {"BitBtnAllT1", "BitBtnAllT2", "LabelAllT1"}) {
        EXPECT_TRUE(Shown(control)) << control;
    }
    for (const char* button : kRowButtons)
        EXPECT_TRUE(Shown(core::SlotControlName("BitBtn", 6, button)));
    EXPECT_FALSE(Shown("BitBtn5T1"));
}

TEST_F(MotionWindowTest, UntickingOneBoxHidesOnlyThatRowsButtons) {
    // setChecked emits toggled just as a click does, so the row must follow the box's state and
    // not only mouse input.
    Find<QCheckBox>("CheckBox3")->setChecked(false);
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        for (const char* button : kRowButtons) {
            EXPECT_EQ(Shown(core::SlotControlName("BitBtn", slot, button)), slot != 3)
                << slot << button;
        }
    }
    EXPECT_TRUE(Shown("BitBtnAllT1"));
}

TEST_F(MotionWindowTest, ClickingABoxSetsItsRowButtonsToItsState) {
    QTest::mouseClick(Find<QCheckBox>("CheckBox2"), Qt::LeftButton);
    EXPECT_FALSE(Find<QCheckBox>("CheckBox2")->isChecked());
    EXPECT_FALSE(Shown("BitBtn2J2"));
    QTest::mouseClick(Find<QCheckBox>("CheckBox2"), Qt::LeftButton);
    EXPECT_TRUE(Shown("BitBtn2J2"));
}

TEST_F(MotionWindowTest, SelectAllTicksTheConfiguredRowsOnly) {
    Click("BitBtnNone");
    // The count comes from the edit's current text: with 5 typed, boxes 1 to 5 are ticked and the
    // rest stay clear, although AxisCount started at kSlotCount.
    Type("NumberofAxes", "5");
    Click("BitBtnAll");
    EXPECT_FALSE(Shown("BitBtnAll"));
    EXPECT_TRUE(Shown("BitBtnNone"));
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        EXPECT_EQ(Find<QCheckBox>(core::SlotControlName("CheckBox", slot))->isChecked(), slot <= 5)
            << slot;
    }
    EXPECT_TRUE(Shown("BitBtn5T2"));
    EXPECT_FALSE(Shown("BitBtn6T2"));
}

// --- commands in simulation mode ---------------------------------------------------------

TEST_F(MotionWindowTest, SimulatedMovesChangeTheSimulatedPositionOnly) {
    state_.SimulatedPosition[2].store(1);
    Type("Edit2T1", "0.25");
    Click("BitBtn2T1");
    // 1 - 0.25 = 0.75 has an exact binary form, so plain equality is enough here.
    EXPECT_EQ(Simulated(2), 0.75);
    Click("BitBtn2T2");
    EXPECT_EQ(Simulated(2), 1);
    // An empty displacement counts as 0, so the "+" click leaves the position at 1 and raises no
    // dialog.
    Type("Edit2T1", "");
    Click("BitBtn2T2");
    EXPECT_EQ(Simulated(2), 1);

    Click("BitBtnAbs");
    Type("Edit2T1", "3");
    // The text is now a target and not a step: from 1 the position becomes 3, where a relative
    // minus would give -2.
    Click("BitBtn2T1");
    EXPECT_EQ(Simulated(2), 3);
    Type("Edit2T1", "-4");
    Click("BitBtn2T1");
    EXPECT_EQ(Simulated(2), -4);
    // Not a number: counts as 0.
    Type("Edit2T1", "1,5");
    Click("BitBtn2T1");
    EXPECT_EQ(Simulated(2), 0);

    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        // A simulated move changes no status, not even that of the slot moved, and no other slot's
        // position.
        EXPECT_EQ(state_.SimulatedStatus[slot].load(), 0);
        if (slot != 2) {
            EXPECT_EQ(Simulated(slot), 0);
        }
    }
    EXPECT_TRUE(dialogs_->Interactions().empty());
}

TEST_F(MotionWindowTest, SimulatedJogMovesOncePerPressByTheSpeed) {
    Click("BitBtnJog");
    Type("Edit3V1", "0.3");
    Press("BitBtn3J2");
    // 0.3 has no exact binary form, so the jog checks use EXPECT_DOUBLE_EQ, which allows for small
    // rounding differences.
    EXPECT_DOUBLE_EQ(Simulated(3), 0.3);
    EXPECT_TRUE(Find<QPushButton>("BitBtn3J2")->isDown());
    Release("BitBtn3J2");
    // The release must add nothing: one press is one step, however long the button is held.
    EXPECT_DOUBLE_EQ(Simulated(3), 0.3);
    EXPECT_FALSE(Find<QPushButton>("BitBtn3J2")->isDown());
    Press("BitBtn3J1");
    Release("BitBtn3J1");
    EXPECT_DOUBLE_EQ(Simulated(3), 0);
    // Any mouse button counts.
    QTest::mousePress(Find<QPushButton>("BitBtn3J2"), Qt::RightButton);
    // A Qt button reacts by itself to the left mouse button only, so its pressed signal would miss
    // this press. The jog has to come from the mouse event itself.
    EXPECT_DOUBLE_EQ(Simulated(3), 0.3);
    QTest::mouseRelease(Find<QPushButton>("BitBtn3J2"), Qt::RightButton);
    EXPECT_TRUE(dialogs_->Interactions().empty());
}

TEST_F(MotionWindowTest, ADisabledJogButtonIgnoresThePress) {
    Click("BitBtnJog");
    // The speed must not be 0, or the position would stay at 0 even if the press were accepted.
    Type("Edit1V1", "2");
    Find<QPushButton>("BitBtn1J2")->setEnabled(false);
    Press("BitBtn1J2");
    Release("BitBtn1J2");
    EXPECT_EQ(Simulated(1), 0);
}

// The pointer stays with the pressed button: the release lands there wherever the pointer is.
TEST_F(MotionWindowTest, AReleaseAwayFromTheHeldButtonStillEndsTheHold) {
    ShowWindow();
    Click("BitBtnJog");
    auto* button = Find<QPushButton>("BitBtn2J2");
    QWindow* window = window_->windowHandle();
    const QPoint onButton = button->mapTo(window_.get(), button->rect().center());
    // Sent to the QWindow, the events take Qt's normal routing, which keeps the mouse with the
    // pressed widget. The fixture's Release would deliver to the button directly and prove nothing
    // about that.
    QTest::mousePress(window, Qt::LeftButton, {}, onButton);
    ASSERT_TRUE(button->isDown());
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(button->isDown());
}

TEST_F(MotionWindowTest, SimulatedReinitHomesTheSlotAndStopAllUnreadiesEverySlot) {
    state_.SimulatedPosition[3].store(4.2);
    // Slot 5 is the control: neither the re-initialisation of slot 3 nor the stop may change its
    // position.
    state_.SimulatedPosition[5].store(2);
    state_.JogModeEnabled[3].store(true);
    Click("BitBtn3");
    EXPECT_EQ(Simulated(3), 0);
    EXPECT_EQ(state_.SimulatedStatus[3].load(), 12);
    EXPECT_FALSE(state_.JogModeEnabled[3].load());

    Click("BitBtnSTOP");
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        // Stopping takes slot 3 from 12 back to 0. It changes statuses only and leaves positions
        // alone.
        EXPECT_EQ(state_.SimulatedStatus[slot].load(), 0);
    }
    EXPECT_EQ(Simulated(5), 2);
    EXPECT_TRUE(dialogs_->Interactions().empty());
}

TEST_F(MotionWindowTest, ReinitAllHomesTheConfiguredSlots) {
    Type("NumberofAxes", "5");
    // Each slot gets its own number as a nonzero position, so a homed slot (0) cannot be confused
    // with an untouched one: slots 1 to 5 go to 0 and slot 6 stays at 6.
    for (int slot = 1; slot <= core::kSlotCount; ++slot) state_.SimulatedPosition[slot].store(slot);
    Click("BitBtn10");
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        EXPECT_EQ(state_.SimulatedStatus[slot].load(), slot <= 5 ? 12 : 0) << slot;
        EXPECT_EQ(Simulated(slot), slot <= 5 ? 0 : slot) << slot;
    }
}

// --- the all-rows buttons ----------------------------------------------------------------

TEST_F(MotionWindowTest, AllRowsButtonsRunTheirCaptionsCommandOnEveryRowThatOffersIt) {
    Type("NumberofAxes", "4");
    // Every row gets a displacement, so a row that stays at 0 was left out and did not merely move
    // by nothing.
    for (int slot = 1; slot <= core::kSlotCount; ++slot)
        Type(core::SlotControlName("Edit", slot, "T1"), "1");
    Find<QCheckBox>("CheckBox3")->setChecked(false);    // not selected
    Find<QPushButton>("BitBtn4T1")->setEnabled(false);  // group not ready
    const auto positions = [&] {
        std::vector<double> all;
        for (int slot = 1; slot <= core::kSlotCount; ++slot) all.push_back(Simulated(slot));
        return all;
    };

    Click("BitBtnAllT2");
    // Only rows 1 and 2 move: 3 is unticked, 4 is disabled and the rest lie beyond the count of 4.
    // Row 4's "+" was never disabled, so its T1 button decides for both all-rows buttons.
    EXPECT_EQ(positions(), (std::vector<double>{1, 1, 0, 0, 0, 0, 0, 0}));
    Click("BitBtnAllT1");
    Click("BitBtnAllT1");
    // Two clicks take each row from 1 to 0 to -1.
    EXPECT_EQ(positions(), (std::vector<double>{-1, -1, 0, 0, 0, 0, 0, 0}));

    Click("BitBtnAbs");
    Type("Edit1T1", "5");
    Type("Edit2T1", "6");
    // In absolute mode both all-rows buttons say "Go", so this one sends the rows to their targets
    // although their own "+" buttons are hidden.
    Click("BitBtnAllT2");
    EXPECT_EQ(positions(), (std::vector<double>{5, 6, 0, 0, 0, 0, 0, 0}));
    Type("Edit1T1", "7");
    Click("BitBtnAllT1");
    EXPECT_EQ(positions(), (std::vector<double>{7, 6, 0, 0, 0, 0, 0, 0}));
}

// --- the rows shown again by the window ---------------------------------------------------

// The panel on controls of its own, so a test can do to the rows what the window does and then
// call what the window calls.
class PanelRig {
public:
    PanelRig() {
        auto button = [&](const char* text) { return new QPushButton(text, &window_); };
        auto label = [&] { return new QLabel(&window_); };
        auto frame = [&] { return new QFrame(&window_); };
        for (int slot = 1; slot <= core::kSlotCount; ++slot) {
            // The row is filled by position, so this order must match the members of Row. Swapping
            // the two edits, or two of the buttons, would still compile.
            controls_.rows[slot] = {frame(),
                                    new QCheckBox(&window_),
                                    new QLineEdit(&window_),
                                    new QLineEdit(&window_),
                                    button("-"),
                                    button("+"),
                                    button("<<"),
                                    button(">>"),
                                    button("Re-Init")};
            // The boxes are ticked before the panel is built, so it starts with every row
            // selected.
            controls_.rows[slot].box->setChecked(true);
        }
        auto& c = controls_;
        c.absoluteButton = button("Absolute");
        c.relativeButton = button("Relative");
        c.jogButton = button("Jog");
        c.absoluteBanner = label();
        c.relativeBanner = label();
        c.jogBanner = label();
        c.commandColumn = frame();
        c.secondTargetColumn = frame();
        c.jogColumn = frame();
        c.targetHeader = label();
        c.displacementHeader = label();
        c.allLabel = label();
        c.allMinusButton = button("All-");
        c.allPlusButton = button("All+");
        c.selectAll = button("All");
        c.selectNone = button("None");
        c.stopButton = button("STOP ALL");
        c.reinitAll = button(" Re-Init All");
        // Built last, once every control pointer is set. The rig needs nothing from the callback,
        // so it is empty.
        panel_ = std::make_unique<motion::MotionPanel>(window_, controls_, commands_, [] {});
    }

    const motion::MotionControls::Row& Row(int slot) const { return controls_.rows[slot]; }
    motion::MotionPanel& Panel() { return *panel_; }
    // As the window shows a configured row: the buttons of a selected one are shown.
    void ShowRowsAsTheWindowDoes() {
        for (int slot = 1; slot <= core::kSlotCount; ++slot) {
            // Only "+" is shown, because it is the row button whose visibility depends on the
            // mode.
            if (Row(slot).box->isChecked()) Row(slot).plus->show();
        }
    }

private:
    core::AppState state_;  // simulation mode
    core::ConnectionPool pool_;
    motion::MotionCommands commands_{state_, pool_};
    QWidget window_;
    motion::MotionControls controls_;
    // Declared after the window, controls and commands it works on, so it is destroyed before
    // them. The widgets belong to window_, and controls_ only points to them.
    std::unique_ptr<motion::MotionPanel> panel_;
};

using ModeClick = void (motion::MotionPanel::*)();

struct RowsShownCase {
    const char* name;
    // Handlers called directly on the panel, in order. An empty list leaves it in its starting
    // mode.
    std::vector<ModeClick> clicks;
    bool plusShown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RowsShownCase. Without it, failure reports would print the parameter as raw bytes.
void PrintTo(const RowsShownCase& c, std::ostream* out) {
    *out << c.name;
}

class RowsShownAgain : public ::testing::TestWithParam<RowsShownCase> {};

// Shown in absolute mode, "+" would step relatively by the absolute target.
TEST_P(RowsShownAgain, KeepTheModesPlusButtons) {
    PanelRig rig;
    for (ModeClick click : GetParam().clicks) (rig.Panel().*click)();
    rig.ShowRowsAsTheWindowDoes();
    // The call before this one has shown every "+". In absolute mode RowsShown must hide them
    // again, and in relative mode it must leave them shown.
    rig.Panel().RowsShown();
    for (int slot = 1; slot <= core::kSlotCount; ++slot) {
        EXPECT_EQ(!rig.Row(slot).plus->isHidden(), GetParam().plusShown) << slot;
    }
    // A box ticked again by program, as the window's activation does with the first one.
    rig.Row(1).box->setChecked(false);
    // The box has to be cleared first, because setChecked with the state it already has emits no
    // signal and the row would not be updated.
    rig.Row(1).box->setChecked(true);
    EXPECT_EQ(!rig.Row(1).plus->isHidden(), GetParam().plusShown);
    // The minus button also serves as "Go", so a selected row shows it in every mode.
    EXPECT_FALSE(rig.Row(1).minus->isHidden());
}

// The relative cases expect "+" to stay, so a RowsShown that hid it every time would fail.
// JogAfterAbsolute checks that jog keeps the choice of the mode before it.
INSTANTIATE_TEST_SUITE_P(
    Modes, RowsShownAgain,
    ::testing::Values(
        RowsShownCase{"Relative", {}, true},
        RowsShownCase{"Absolute", {&motion::MotionPanel::BitBtnAbsClick}, false},
        RowsShownCase{"JogAfterAbsolute",
                      {&motion::MotionPanel::BitBtnAbsClick, &motion::MotionPanel::BitBtnJogClick},
                      false},
        RowsShownCase{"RelativeAfterAbsolute",
                      {&motion::MotionPanel::BitBtnAbsClick, &motion::MotionPanel::BitBtnRelClick},
                      true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::app
