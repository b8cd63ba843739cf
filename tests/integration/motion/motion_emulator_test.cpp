// Moves, jog, stop and re-initialisation from the main window's buttons against an in-process
// emulator: what reaches the controller (its journal and its state) and the messages shown.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <mutex>
#include <thread>

#include "app/main.h"
#include "core/appstate.h"
#include "core/connectionpool.h"
#include "core/controlnames.h"
#include "core/session.h"
#include "core/thread_pos.h"
#include "driver/xps_driver.h"
#include "emulator/controllermodel.h"
#include "emulator/emulator.h"
#include "motion/motioncommands.h"
#include "motion/move_absolut.h"
#include "motion/move_relative.h"
#include "motion/reinitialisation.h"
#include "platform/dialogs.h"
#include "platform/secretstore.h"
#include "platform/stallmeter.h"
#include "tests/support/emulatorrig.h"
#include "tests/support/scripteddialogs.h"
#include "tests/support/testhelpers.h"

// Readable texts in failure reports.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quorvel::app {
namespace {

constexpr int kGroups = 5;  // GROUP1 … GROUP5, one slot each
constexpr int kMoveDeadlineMs = 10000;
const char* const kNotAllowed = "Not allowed in the current group state";
constexpr int kNotAllowedCode = -8007;

std::string Group(int slot) {
    return "GROUP" + std::to_string(slot);
}

QByteArray FiveGroupSystemIni() {
    QByteArray ini = "[GROUPS]\nSingleAxisInUse = GROUP1,GROUP2,GROUP3,GROUP4,GROUP5\n";
    for (int slot = 1; slot <= kGroups; ++slot) {
        const QByteArray group = QByteArray::fromStdString(Group(slot));
        ini += "[" + group + "]\nPositionerInUse = POSITIONER\n[" + group +
               ".POSITIONER]\nPlugNumber = " + QByteArray::number(slot) + "\nStageName = QV-LIN\n";
    }
    return ini;
}

using Request = test::JournalRequest;

constexpr int kBoxDeadlineMs = 3000;  // the longest a held box waits for its condition
const char* const kOperatorsBox = "the answer to an action of the operator's own";

// Message boxes as an operator who has not pressed OK yet: the first box stays open, handling
// events as a modal box does, until `closeWhen` holds or the deadline has passed; boxes opened
// meanwhile are recorded and closed at once. Strip lines are recorded. Every other dialog is
// cancelled.
class HeldOpenBoxes final : public platform::Dialogs {
public:
    HeldOpenBoxes(std::function<void()> onOpen, std::function<bool()> closeWhen)
        : onOpen_(std::move(onOpen)), closeWhen_(std::move(closeWhen)) {}

    QStringList messages;
    bool opened = false;
    bool closed = false;
    bool conditionHeldWhileOpen = false;

    QStringList Notices() const {
        const std::lock_guard lock(mutex_);
        return notices_;
    }

protected:
    // Any thread.
    void DoNotify(const QString& text) override {
        const std::lock_guard lock(mutex_);
        notices_.append(text);
    }
    void DoMessage(const QString& text) override {
        messages.append(text);
        if (opened) return;
        opened = true;
        onOpen_();
        conditionHeldWhileOpen = test::WaitUntil(closeWhen_, kBoxDeadlineMs);
        closed = true;
    }
    bool DoConfirmOkCancel(const QString&) override { return false; }
    bool DoConfirmYesNo(const QString&) override { return false; }
    std::optional<QString> DoInputLine(const QString&, const QString&, const QString&) override {
        return std::nullopt;
    }
    QString DoOpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString DoSaveFileName(const QString&, const QString&, const QString&,
                           const QString&) override {
        return {};
    }
    int DoShowModal(QWidget*) override { return 0; }
    void DoDismissAll() override {}

private:
    std::function<void()> onOpen_;
    std::function<bool()> closeWhen_;
    mutable std::mutex mutex_;  // guards notices_
    QStringList notices_;
};

// Installs HeldOpenBoxes for its scope, then puts the dialogs before back.
class ScopedHeldOpenBoxes {
public:
    ScopedHeldOpenBoxes(std::function<void()> onOpen, std::function<bool()> closeWhen) {
        auto boxes = std::make_unique<HeldOpenBoxes>(std::move(onOpen), std::move(closeWhen));
        boxes_ = boxes.get();
        previous_ = platform::InstallDialogs(std::move(boxes));
    }
    ~ScopedHeldOpenBoxes() { platform::InstallDialogs(std::move(previous_)); }
    ScopedHeldOpenBoxes(const ScopedHeldOpenBoxes&) = delete;
    ScopedHeldOpenBoxes& operator=(const ScopedHeldOpenBoxes&) = delete;

    HeldOpenBoxes* operator->() const { return boxes_; }

private:
    HeldOpenBoxes* boxes_;
    std::unique_ptr<platform::Dialogs> previous_;
};

class MotionEmulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rig_.Start(dir_.path(), {.ftp = false, .onlySystemIni = FiveGroupSystemIni()}));

        ASSERT_TRUE(test::WriteFileBytes(dir_.filePath("XPS.INI"),
                                         "[TCP-IP]\nADR IP=127.0.0.1\nTIME OUT=2000\nPORT=" +
                                             QByteArray::number(rig_->Port()) + "\n"));
        state_.settingsPath = dir_.filePath("XPS.INI");
        state_.secrets = std::make_unique<platform::SecretStore>(dir_.filePath("XPS.key"));
        window_ = std::make_unique<TForm1>(state_, pool_, polling_);
        ASSERT_TRUE(core::OpenControllerSockets(state_, pool_));
        state_.simulationMode = false;
        test::NameGroups(state_, kGroups);
        state_.AxisCount = kGroups;
        Find<QLineEdit>("NumberofAxes")->setText(QString::number(kGroups));
        spareSocket_ = TCP_ConnectToServer("127.0.0.1", rig_->Port(), 2000);
        ASSERT_GE(spareSocket_, 0);
    }

    // The closing sequence ends the workers; every socket must be back in the pool after it.
    // What the motion commands have to say goes to the strip: none of them opens a box.
    void TearDown() override {
        FreeTheLastSocket();
        if (window_) CloseWindow();
        ExpectEverySocketFree();
        EXPECT_TRUE(dialogs_->Messages().isEmpty()) << dialogs_->Messages().join('|').toStdString();
        pool_.CloseControllerSockets();
        if (spareSocket_ >= 0) TCP_CloseSocket(spareSocket_);
    }

    // Closes the window and runs its closing sequence, but keeps the ten connections open: the
    // pool forgets its lent sockets when it closes them, and TearDown still counts them.
    void CloseWindow() {
        state_.ControllerSocketsOpen = false;
        ASSERT_TRUE(test::CloseWindow(*window_));
    }

    std::vector<core::SocketLease> LendSockets(int count) {
        std::vector<core::SocketLease> lent;
        lent.reserve(count);
        for (int i = 0; i < count; ++i) lent.emplace_back(pool_);
        return lent;
    }
    // The pool lends every connection but the stop's.
    static constexpr int kLendable = core::ConnectionPool::kStopSocket;

    // No command kept a socket: all nine the pool lends can be lent at once.
    void ExpectEverySocketFree() {
        const std::vector<core::SocketLease> all = LendSockets(kLendable);
        EXPECT_EQ(std::count_if(all.begin(), all.end(),
                                [](const core::SocketLease& lease) { return bool(lease); }),
                  kLendable)
            << "sockets still lent by the program";
    }

    // Holds up the next worker that takes a socket: eight sockets are lent, and the ninth,
    // still free in the pool, carries a long move of group 4 sent past the pool, so a call on
    // it waits behind that move until FreeTheLastSocket aborts the move.
    void HoldTheLastSocket() {
        HomeGroup(4);
        held_ = LendSockets(kLendable - 1);
        ASSERT_EQ(rig_->Model().SetSGamma("GROUP4.POSITIONER", {1, 80, 0.005, 0.05}), 0);
        longMove_ = std::thread([] {
            const double far = 20;
            GroupMoveRelative(kLendable - 1, "GROUP4", 1, &far);
        });
        ASSERT_TRUE(test::WaitUntil([&] { return Status(4) == 44; }));
    }
    void FreeTheLastSocket() {
        if (!longMove_.joinable()) return;
        EXPECT_EQ(GroupMoveAbort(spareSocket_, "GROUP4"), 0);
        longMove_.join();
        held_.clear();
    }

    QString JournalPath() const { return rig_.JournalPath(); }

    // The requests received so far, in order; `operation` keeps those of one operation only.
    std::vector<Request> Journal(const QString& operation = {}) const {
        return test::ReadJournal(JournalPath(), operation);
    }
    // The arguments of each request of the operation, joined by blanks.
    QStringList Sent(const QString& operation) const {
        return test::SentArguments(JournalPath(), operation);
    }

    template <typename Widget = QWidget>
    Widget* Find(const QString& name) {
        return test::FindChild<Widget>(*window_, name);
    }
    void Click(const QString& name) { QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton); }
    void Press(const QString& name) { QTest::mousePress(Find<QPushButton>(name), Qt::LeftButton); }
    void Release(const QString& name) {
        QTest::mouseRelease(Find<QPushButton>(name), Qt::LeftButton);
    }
    void Type(const QString& editName, const QString& text) {
        Find<QLineEdit>(editName)->setText(text);
    }

    motion::MotionCommands& Motion() { return window_->Motion(); }
    // Every move and jog worker has ended, no jog command waits for its turn and no
    // re-initialisation runs.
    bool WorkersDone() {
        return test::WaitUntil([&] { return Idle(); }, kMoveDeadlineMs);
    }
    bool Idle() {
        for (int slot = 1; slot <= core::kSlotCount; ++slot) {
            if (Motion().JogBusy(slot)) return false;
        }
        return Motion().Workers().Running() == 0 && !Motion().Reinits().Running();
    }
    // `count` stops have reached the controller.
    testing::AssertionResult StopSent(std::size_t count) {
        return test::WaitUntil([&] { return Journal("KillAll").size() == count; })
               << " (waited for " << count << " KillAll)";
    }

    void HomeGroup(int slot) {
        ASSERT_EQ(GroupInitialize(spareSocket_, Group(slot).c_str()), 0);
        ASSERT_EQ(GroupHomeSearch(spareSocket_, Group(slot).c_str()), 0);
    }
    int Status(int slot) {
        int status = -1;
        EXPECT_EQ(rig_->Model().GroupStatus(Group(slot), &status), 0);
        return status;
    }
    double Position(int slot) {
        std::vector<double> positions;
        EXPECT_EQ(rig_->Model().CurrentPositions(Group(slot), 1, &positions), 0);
        return positions.empty() ? NAN : positions.front();
    }
    emulator::SGammaParameters Profile(int slot) {
        emulator::SGammaParameters profile;
        EXPECT_EQ(rig_->Model().SGamma(Group(slot) + ".POSITIONER", &profile), 0);
        return profile;
    }

    // The window shown as the operator sees it, without continuous update.
    void ShowWindow() {
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        Find<QTimer>("Timer2")->stop();
    }

    // Jog mode with slot 3 homed and its speed at 0.3.
    void PrepareJog() {
        HomeGroup(3);
        Click("BitBtnJog");
        Type("Edit3V1", "0.3");
    }
    // A jog button event and the end of the worker it started.
    void JogEvent(const std::function<void()>& event) {
        event();
        ASSERT_TRUE(test::WaitUntil([&] { return !Motion().JogBusy(3); }));
    }
    // The group's jog velocity as the controller holds it.
    double JogVelocity(int slot) {
        std::vector<double> velocities;
        std::vector<double> accelerations;
        EXPECT_EQ(rig_->Model().JogParameters(Group(slot), 1, &velocities, &accelerations), 0);
        return velocities.empty() ? NAN : velocities.front();
    }
    // The journal's requests of these operations, each with its arguments.
    QStringList Calls(const QStringList& operations) const {
        QStringList calls;
        for (const Request& request : Journal()) {
            if (operations.contains(request.operation))
                calls.append(request.operation + " " + request.arguments.join(' '));
        }
        return calls;
    }

    QStringList Notices() const { return dialogs_->Notices(); }

    test::ScopedScriptedDialogs dialogs_;
    QTemporaryDir dir_;
    test::EmulatorRig rig_;
    core::AppState state_;
    core::ConnectionPool pool_;
    core::PositionPolling polling_{state_, pool_};
    std::unique_ptr<TForm1> window_;
    int spareSocket_ = -1;                 // the test's own connection, beside the program's ten
    std::vector<core::SocketLease> held_;  // HoldTheLastSocket's nine
    std::thread longMove_;                 // HoldTheLastSocket's move
};

// --- moves -------------------------------------------------------------------------------

TEST_F(MotionEmulatorTest, RelativeStepWritesTheSpeedKeepsTheRampAndMovesBothWays) {
    HomeGroup(2);
    const emulator::SGammaParameters before = Profile(2);
    Type("Edit2T1", "0.5");
    Type("Edit2V1", "2");
    Click("BitBtn2T1");
    ASSERT_TRUE(WorkersDone());
    const emulator::SGammaParameters after = Profile(2);
    EXPECT_EQ(after.velocity, 2);
    EXPECT_EQ(after.acceleration, before.acceleration);
    EXPECT_EQ(after.minimumJerkTime, before.minimumJerkTime);
    EXPECT_EQ(after.maximumJerkTime, before.maximumJerkTime);
    EXPECT_DOUBLE_EQ(Position(2), -0.5);

    Click("BitBtn2T2");
    ASSERT_TRUE(WorkersDone());
    EXPECT_DOUBLE_EQ(Position(2), 0);
    EXPECT_EQ(Sent("GroupMoveRelative"), (QStringList{"\"GROUP2\" 1 -0.5", "\"GROUP2\" 1 0.5"}));
    EXPECT_EQ(Status(2), 11);
    EXPECT_TRUE(Notices().isEmpty()) << Notices().join('|').toStdString();
}

TEST_F(MotionEmulatorTest, AbsoluteGoMovesToTheTargetAsTyped) {
    HomeGroup(1);
    Click("BitBtnAbs");
    Type("Edit1T1", "-4");
    Type("Edit1V1", "20");
    Click("BitBtn1T1");
    ASSERT_TRUE(WorkersDone());
    EXPECT_EQ(Sent("GroupMoveAbsolute"), QStringList{"\"GROUP1\" 1 -4.0"});
    EXPECT_DOUBLE_EQ(Position(1), -4);
    EXPECT_FALSE(Motion().AbsoluteMoveRunning.load());
    EXPECT_TRUE(Notices().isEmpty()) << Notices().join('|').toStdString();
}

TEST_F(MotionEmulatorTest, AnEmptyDisplacementSendsAMoveOfZero) {
    HomeGroup(1);
    Type("Edit1T1", "");
    Type("Edit1V1", "1");
    Click("BitBtn1T1");
    Click("BitBtn1T2");
    ASSERT_TRUE(WorkersDone());
    const std::vector<Request> moves = Journal("GroupMoveRelative");
    ASSERT_EQ(moves.size(), 2u);
    for (const Request& move : moves) EXPECT_EQ(move.arguments.last().toDouble(), 0);
    EXPECT_TRUE(Notices().isEmpty()) << Notices().join('|').toStdString();
}

// A profile that cannot be read is not written back: there are no values to keep.
TEST_F(MotionEmulatorTest, AProfileFailureIsShownAndTheMoveStillStarts) {
    struct Case {
        const char* failing;
        const char* message;
        int profileWrites;
    };
    const Case cases[] = {
        {"PositionerSGammaParametersGet", "Get Acc : Unknown positioner", 0},
        {"PositionerSGammaParametersSet", "Set speed : Unknown positioner", 1},
    };
    HomeGroup(1);
    Type("Edit1T1", "0.5");
    Type("Edit1V1", "2");
    int moves = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        const std::size_t writesBefore = Journal("PositionerSGammaParametersSet").size();
        const int messagesBefore = Notices().size();
        rig_->FailNextCall(c.failing, -8006);
        Click("BitBtn1T2");
        ASSERT_TRUE(WorkersDone());
        EXPECT_EQ(Notices().mid(messagesBefore), QStringList{c.message});
        EXPECT_EQ(Journal("PositionerSGammaParametersSet").size() - writesBefore,
                  static_cast<std::size_t>(c.profileWrites));
        EXPECT_EQ(Journal("GroupMoveRelative").size(), static_cast<std::size_t>(++moves));
    }
    EXPECT_DOUBLE_EQ(Position(1), 1);
}

TEST_F(MotionEmulatorTest, TheWorkerShowsAMoveTheControllerRefuses) {
    Motion().AbsoluteMoveRunning.store(true);
    Click("BitBtn3T1");  // group 3 is not initialised
    ASSERT_TRUE(dialogs_->WaitForNotices(1));
    Click("BitBtnAbs");
    Click("BitBtn3T1");
    ASSERT_TRUE(dialogs_->WaitForNotices(2));
    ASSERT_TRUE(WorkersDone());
    EXPECT_EQ(Notices(), (QStringList{QString("Move relative : ") + kNotAllowed,
                                      QString("Move absolute : ") + kNotAllowed}));
    EXPECT_FALSE(Motion().AbsoluteMoveRunning.load());
}

// --- jog ---------------------------------------------------------------------------------

TEST_F(MotionEmulatorTest, JogEntersJogModeOnceAndWritesSpeedAndRampThenRest) {
    PrepareJog();
    JogEvent([&] { Press("BitBtn3J2"); });
    EXPECT_EQ(Status(3), 47);
    EXPECT_TRUE(state_.JogModeEnabled[3].load());
    JogEvent([&] { Release("BitBtn3J2"); });
    JogEvent([&] { Press("BitBtn3J1"); });
    JogEvent([&] { Release("BitBtn3J1"); });
    EXPECT_EQ(Sent("GroupJogModeEnable"), QStringList{"\"GROUP3\""});
    EXPECT_EQ(Sent("GroupJogParametersSet"),
              (QStringList{"\"GROUP3\" 1 0.3 1.5", "\"GROUP3\" 1 0.0 1.5", "\"GROUP3\" 1 -0.3 1.5",
                           "\"GROUP3\" 1 0.0 1.5"}));
    EXPECT_TRUE(Notices().isEmpty()) << Notices().join('|').toStdString();
}

TEST_F(MotionEmulatorTest, ASpeedOfZeroKeepsTheAccelerationRead) {
    PrepareJog();
    Type("Edit3V1", "0");
    JogEvent([&] { Press("BitBtn3J2"); });
    // Just after entering jog mode the controller holds the profile's acceleration.
    EXPECT_EQ(Sent("GroupJogParametersSet"),
              QStringList{"\"GROUP3\" 1 0.0 " + QString::number(Profile(3).acceleration, 'f', 1)});
}

// A command that must wait for the worker of the one before is queued and the call returns at
// once; it goes out when that worker ends, even while a box handed over by another worker is
// still open.
TEST_F(MotionEmulatorTest, QueuedJogCommandsGoOutInOrderAsTheWorkersEndWhateverBoxIsOpen) {
    PrepareJog();
    JogEvent([&] { Press("BitBtn3J2"); });
    HoldTheLastSocket();
    Release("BitBtn3J2");
    ASSERT_TRUE(Motion().JogBusy(3));
    ScopedHeldOpenBoxes boxes([&] { FreeTheLastSocket(); },
                              [&] { return Sent("GroupJogParametersSet").size() == 4; });
    // Inside whatever wait the press may be held in: the release after it, and a box of the
    // operator's own that stays open.
    QTimer::singleShot(0, [&] {
        Release("BitBtn3J2");
        platform::CurrentDialogs().Message(kOperatorsBox);
    });
    Press("BitBtn3J2");
    EXPECT_EQ(Sent("GroupJogParametersSet").size(), 1) << "the press waited in its call";
    ASSERT_TRUE(test::WaitUntil([&] { return boxes->closed; }));
    ASSERT_TRUE(WorkersDone());

    EXPECT_TRUE(boxes->conditionHeldWhileOpen) << "the queued commands waited for the box";
    EXPECT_EQ(boxes->messages, QStringList{kOperatorsBox});
    EXPECT_EQ(Sent("GroupJogParametersSet"),
              (QStringList{"\"GROUP3\" 1 0.3 1.5", "\"GROUP3\" 1 0.0 1.5", "\"GROUP3\" 1 0.3 1.5",
                           "\"GROUP3\" 1 0.0 1.5"}));
    EXPECT_EQ(JogVelocity(3), 0);
}

// The release stops the group even when the controller refuses parts of it: without the read
// on the press's ramp, and without velocity 0 by leaving jog mode. Each refusal is shown once.
TEST_F(MotionEmulatorTest, AReleaseAlwaysBringsTheGroupToRest) {
    struct Case {
        const char* name;
        const char* speed;
        std::vector<const char*> failing;  // on the release
        QStringList messages;
        const char* write;  // the release's
        bool jogModeLeft;
    };
    const QString notAllowed = kNotAllowed;
    const Case cases[] = {
        {"ReadFails",
         "0.4",
         {"GroupJogParametersGet"},
         {"Get jog parameters : " + notAllowed},
         "\"GROUP3\" 1 0.0 2.0",
         false},
        {"WriteFails",
         "0.3",
         {"GroupJogParametersSet"},
         {"Parameter jog : " + notAllowed},
         "\"GROUP3\" 1 0.0 1.5",
         true},
        {"ReadAndWriteFail",
         "0.2",
         {"GroupJogParametersGet", "GroupJogParametersSet"},
         {"Get jog parameters : " + notAllowed, "Parameter jog : " + notAllowed},
         "\"GROUP3\" 1 0.0 1.0",
         true},
    };
    PrepareJog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Type("Edit3V1", c.speed);
        JogEvent([&] { Press("BitBtn3J2"); });
        ASSERT_EQ(Status(3), 47);
        const int writes = Sent("GroupJogParametersSet").size();
        const int disables = Sent("GroupJogModeDisable").size();
        const int before = Notices().size();
        for (const char* operation : c.failing) rig_->FailNextCall(operation, kNotAllowedCode);
        JogEvent([&] { Release("BitBtn3J2"); });
        ASSERT_TRUE(dialogs_->WaitForNotices(before + c.messages.size()));
        EXPECT_EQ(Notices().mid(before), c.messages);
        EXPECT_EQ(Sent("GroupJogParametersSet").mid(writes), QStringList{c.write});
        EXPECT_EQ(Sent("GroupJogModeDisable").size() - disables, c.jogModeLeft ? 1 : 0);
        EXPECT_EQ(state_.JogModeEnabled[3].load(), !c.jogModeLeft);
        EXPECT_EQ(Status(3), c.jogModeLeft ? 14 : 47);
        if (!c.jogModeLeft) {
            EXPECT_EQ(JogVelocity(3), 0);
        }
    }
    // The next press puts the group back into jog mode.
    EXPECT_EQ(Sent("GroupJogModeEnable").size(), 2);
}

// A release the controller never got, its connections dropped and then refused: it stays
// pending and goes out again, saying nothing more, once the controller answers, so the group
// comes to rest. The operator is told once that the axis may still be moving.
TEST_F(MotionEmulatorTest, AJogReleaseLostInAnOutageStopsTheGroupOnceTheControllerIsBack) {
    const QString warning =
        "GROUP3: the jog release did not reach the controller; the axis may still be moving";
    PrepareJog();
    JogEvent([&] { Press("BitBtn3J2"); });
    ASSERT_EQ(JogVelocity(3), 0.3);
    rig_->RefuseConnections(std::chrono::milliseconds(2000));
    rig_->DropConnections();
    JogEvent([&] { Release("BitBtn3J2"); });
    ASSERT_TRUE(test::WaitUntil([&] { return Notices().contains(warning); })) << "the warning";
    EXPECT_EQ(JogVelocity(3), 0.3) << "the release reached the controller during the outage";

    ASSERT_TRUE(test::WaitUntil([&] { return JogVelocity(3) == 0; }, kMoveDeadlineMs))
        << "GROUP3's jog velocity back to 0";
    ASSERT_TRUE(WorkersDone());
    EXPECT_EQ(Sent("GroupJogParametersSet").last(), "\"GROUP3\" 1 0.0 1.5");
    EXPECT_EQ(Status(3), 47);
    EXPECT_TRUE(state_.JogModeEnabled[3].load());
    // The release's own two failures, then the warning; the retries add nothing.
    const QStringList notices = Notices();
    ASSERT_EQ(notices.size(), 3) << notices.join('|').toStdString();
    EXPECT_TRUE(notices[0].startsWith("Get jog parameters : ")) << notices[0].toStdString();
    EXPECT_TRUE(notices[1].startsWith("Parameter jog : ")) << notices[1].toStdString();
    EXPECT_EQ(notices[2], warning);
}

TEST_F(MotionEmulatorTest, AMoveAfterAJogFirstLeavesJogMode) {
    PrepareJog();
    JogEvent([&] { Press("BitBtn3J2"); });
    JogEvent([&] { Release("BitBtn3J2"); });
    Click("BitBtnRel");
    Type("Edit3T1", "0.5");
    Click("BitBtn3T2");
    ASSERT_TRUE(WorkersDone());
    EXPECT_FALSE(state_.JogModeEnabled[3].load());
    QStringList order;
    for (const Request& request : Journal()) {
        if (request.operation.startsWith("GroupJogMode") ||
            request.operation.startsWith("PositionerSGamma") ||
            request.operation == "GroupMoveRelative") {
            order.append(request.operation);
        }
    }
    EXPECT_EQ(order, (QStringList{"GroupJogModeEnable", "GroupJogModeDisable",
                                  "PositionerSGammaParametersGet", "PositionerSGammaParametersSet",
                                  "GroupMoveRelative"}));
    EXPECT_EQ(Status(3), 11);
    EXPECT_TRUE(Notices().isEmpty()) << Notices().join('|').toStdString();
}

// Leaving jog mode fails: the flag stays, and the controller refuses the move in jog mode.
TEST_F(MotionEmulatorTest, AFailureToLeaveJogModeIsShownAndTheMoveStillSent) {
    struct Case {
        const char* button;
        bool absolute;
        QStringList messages;
    };
    const Case cases[] = {
        {"BitBtn1T2",
         false,
         {QString("Disable Jog : ") + kNotAllowed, "Move relative : Not allowed in jog mode"}},
        {"BitBtn1T1",
         true,
         {QString("Disable jog : ") + kNotAllowed, "Move absolute : Not allowed in jog mode"}},
    };
    HomeGroup(1);
    ASSERT_EQ(GroupJogModeEnable(spareSocket_, "GROUP1"), 0);
    state_.JogModeEnabled[1].store(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        if (c.absolute) Click("BitBtnAbs");
        const int before = Notices().size();
        rig_->FailNextCall("GroupJogModeDisable", kNotAllowedCode);
        Click(c.button);
        ASSERT_TRUE(dialogs_->WaitForNotices(before + 2));
        ASSERT_TRUE(WorkersDone());
        EXPECT_EQ(Notices().mid(before), c.messages);
        EXPECT_TRUE(state_.JogModeEnabled[1].load());
    }
}

TEST_F(MotionEmulatorTest, JogFailuresAreShownWithTheirOwnTexts) {
    struct Case {
        const char* name;
        int slot;
        const char* failing;  // nullptr: nothing injected
        QStringList messages;
        int parameterWrites;
        QStringList releaseMessages;
    };
    const QStringList enableRefused{QString("Enable Jog : ") + kNotAllowed,
                                    "Parameter jog : Group not in jog mode"};
    const Case cases[] = {
        // Group 4 is not ready, so the controller refuses jog mode; the worker still runs. The
        // release tries again, and its refused write takes nothing out of jog mode.
        {"EnableRefused", 4, nullptr, enableRefused, 1, enableRefused},
        {"ReadFails",
         3,
         "GroupJogParametersGet",
         {QString("Get jog parameters : ") + kNotAllowed},
         0,
         {}},
    };
    HomeGroup(3);
    Click("BitBtnJog");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t writes = Journal("GroupJogParametersSet").size();
        const int before = Notices().size();
        if (c.failing != nullptr) rig_->FailNextCall(c.failing, kNotAllowedCode);
        Type(core::SlotControlName("Edit", c.slot, "V1"), "0.3");
        Press(core::SlotControlName("BitBtn", c.slot, "J2"));
        ASSERT_TRUE(dialogs_->WaitForNotices(before + c.messages.size()));
        ASSERT_TRUE(WorkersDone());
        EXPECT_EQ(Notices().mid(before), c.messages);
        EXPECT_EQ(Journal("GroupJogParametersSet").size() - writes,
                  static_cast<std::size_t>(c.parameterWrites));
        EXPECT_FALSE(Motion().JogBusy(c.slot));
        const int released = Notices().size();
        Release(core::SlotControlName("BitBtn", c.slot, "J2"));
        ASSERT_TRUE(dialogs_->WaitForNotices(released + c.releaseMessages.size()));
        ASSERT_TRUE(WorkersDone());
        EXPECT_EQ(Notices().mid(released), c.releaseMessages);
    }
    EXPECT_FALSE(state_.JogModeEnabled[4].load());
}

// A held button whose press ends without a release event sends the release all the same, and
// the release event that may still come sends nothing more.
TEST_F(MotionEmulatorTest, AJogThatLosesItsPressIsReleasedOnce) {
    struct Case {
        const char* name;
        std::function<void()> losePress;
    };
    QWidget otherWindow;
    const Case cases[] = {
        {"WindowDeactivated",
         [&] {
             otherWindow.show();
             otherWindow.activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(&otherWindow));
         }},
        {"ButtonDisabled", [&] { Find<QPushButton>("BitBtn3J2")->setEnabled(false); }},
        {"ButtonHidden", [&] { Find<QCheckBox>("CheckBox3")->setChecked(false); }},
        {"ModeChanged", [&] { Click("BitBtnRel"); }},
    };
    ShowWindow();
    PrepareJog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        Click("BitBtnJog");
        Find<QCheckBox>("CheckBox3")->setChecked(true);
        Find<QPushButton>("BitBtn3J2")->setEnabled(true);
        const int writes = Sent("GroupJogParametersSet").size();
        JogEvent([&] { Press("BitBtn3J2"); });
        JogEvent(c.losePress);
        EXPECT_EQ(Sent("GroupJogParametersSet").mid(writes),
                  (QStringList{"\"GROUP3\" 1 0.3 1.5", "\"GROUP3\" 1 0.0 1.5"}));
        EXPECT_FALSE(Find<QPushButton>("BitBtn3J2")->isDown());
        Release("BitBtn3J2");
        EXPECT_FALSE(Motion().JogBusy(3));
        EXPECT_EQ(Motion().Workers().Running(), 0);
        EXPECT_EQ(Sent("GroupJogParametersSet").size(), writes + 2);
        otherWindow.hide();
    }
    EXPECT_TRUE(Notices().isEmpty()) << Notices().join('|').toStdString();
}

// A worker's message goes to the strip and the worker ends while a box of the operator's own is
// still open, on every path.
TEST_F(MotionEmulatorTest, WorkersSayWhatFailedOnTheStripAndEndWhileABoxIsOpen) {
    struct Case {
        const char* name;
        std::function<void()> command;
        QStringList messages;
    };
    const QString notAllowed = kNotAllowed;
    std::vector<core::SocketLease> lent;
    const Case cases[] = {
        {"MoveRelativeRefused", [&] { Click("BitBtn5T1"); }, {"Move relative : " + notAllowed}},
        {"MoveAbsoluteRefused",
         [&] {
             Click("BitBtnAbs");
             Click("BitBtn5T1");
         },
         {"Move absolute : " + notAllowed}},
        {"NoSocketForTheErrorText",
         [&] {
             Click("BitBtnRel");
             lent = LendSockets(kLendable - 1);
             Click("BitBtn5T1");
         },
         {"No Socket usable for \"ErrorStringGet\" function", "Move relative : "}},
        {"JogWithoutSocket",
         [&] {
             state_.JogModeEnabled[2].store(true);
             lent = LendSockets(kLendable);
             Motion().JogCommand(2, 0.3);
         },
         {"No socket usable for jog"}},
        {"JogReadRefused",
         [&] {
             rig_->FailNextCall("GroupJogParametersGet", kNotAllowedCode);
             Motion().JogCommand(3, 0.3);
         },
         {"Get jog parameters : " + notAllowed}},
        {"ReleaseRefused",
         [&] {
             rig_->FailNextCall("GroupJogParametersSet", kNotAllowedCode);
             Motion().JogCommand(3, 0);
         },
         {"Parameter jog : " + notAllowed}},
    };
    HomeGroup(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedHeldOpenBoxes boxes(
            [] {}, [&] { return boxes->Notices().size() == c.messages.size() && Idle(); });
        c.command();
        platform::CurrentDialogs().Message(kOperatorsBox);
        EXPECT_TRUE(boxes->conditionHeldWhileOpen) << "a worker waited for the box";
        EXPECT_EQ(boxes->messages, QStringList{kOperatorsBox});
        EXPECT_EQ(boxes->Notices(), c.messages);
        lent.clear();
        state_.JogModeEnabled[2].store(false);
    }
}

// --- stop and re-initialisation ----------------------------------------------------------

TEST_F(MotionEmulatorTest, StopAllWhileJoggingKeepsTheJogFlagUntilAReinit) {
    PrepareJog();
    JogEvent([&] { Press("BitBtn3J2"); });
    Click("BitBtnSTOP");
    ASSERT_TRUE(StopSent(1));
    ASSERT_TRUE(test::WaitUntil([&] { return Status(3) == 7; })) << "GROUP3 killed";
    EXPECT_TRUE(state_.JogModeEnabled[3].load());
    // The group is out of jog mode on the controller, which refuses the release's write.
    JogEvent([&] { Release("BitBtn3J2"); });
    EXPECT_EQ(Notices(), QStringList{"Parameter jog : Group not in jog mode"});
    EXPECT_EQ(Sent("GroupJogModeEnable").size(), 1);

    Click("BitBtn3");
    ASSERT_TRUE(WorkersDone());
    EXPECT_FALSE(state_.JogModeEnabled[3].load());
    EXPECT_EQ(Status(3), 12);
    JogEvent([&] { Press("BitBtn3J2"); });
    JogEvent([&] { Release("BitBtn3J2"); });
    EXPECT_EQ(Sent("GroupJogModeEnable").size(), 2);
    EXPECT_EQ(Notices().size(), 1);
}

TEST_F(MotionEmulatorTest, StopAllShowsARefusal) {
    rig_->FailNextCall("KillAll", kNotAllowedCode);
    Click("BitBtnSTOP");
    ASSERT_TRUE(dialogs_->WaitForNotices(1));
    EXPECT_EQ(Notices(), QStringList{QString("Kill all : ") + kNotAllowed});
    EXPECT_EQ(Journal("KillAll").size(), 1u);
}

// The stop has a connection of its own: with every one the pool lends in use it still goes out,
// and there is nothing to say.
TEST_F(MotionEmulatorTest, StopAllNeedsNoFreeSocket) {
    HomeGroup(1);
    const std::vector<core::SocketLease> lent = LendSockets(kLendable);
    Click("BitBtnSTOP");
    ASSERT_TRUE(StopSent(1));
    ASSERT_TRUE(test::WaitUntil([&] { return Status(1) == 7; })) << "GROUP1 killed";
    EXPECT_TRUE(Notices().isEmpty()) << Notices().join('|').toStdString();
}

// A stop during " Re-Init All" goes out at once and ends it: after the KillAll no group is
// killed, initialised or homed any more. Meanwhile the window handles its events, shows which
// group it re-initialises and offers no second re-initialisation.
TEST_F(MotionEmulatorTest, AStopDuringReinitAllGoesOutAtOnceAndEndsIt) {
    rig_->SetDelay("GroupHomeSearch", std::chrono::milliseconds(3000));
    QStringList progress;
    QObject::connect(&Motion().Reinits(), &motion::Reinitialisation::Progress,
                     [&](int, const QString& group) { progress.append(group); });
    const auto* caption = Find<QLabel>("LabelReinit");
    platform::StallMeter stalls;
    Click("BitBtn10");
    EXPECT_FALSE(Find("BitBtn10")->isEnabled());
    EXPECT_FALSE(Find("BitBtn4")->isEnabled());
    EXPECT_FALSE(caption->isHidden());
    EXPECT_EQ(caption->text(), QString::fromUtf8("Re-init GROUP1\u2026"));
    ASSERT_TRUE(test::WaitUntil([&] { return Journal("GroupHomeSearch").size() == 1; }))
        << "GROUP1's home search sent";
    QTest::qWait(1000);  // one second into the slow home search
    Click("BitBtnSTOP");
    ASSERT_TRUE(WorkersDone()) << "the re-initialisation ended";

    EXPECT_TRUE(test::StayedLive(stalls, 3000));
    EXPECT_EQ(Calls({"KillAll", "GroupKill", "GroupInitialize", "GroupHomeSearch"}),
              (QStringList{"GroupKill \"GROUP1\"", "GroupInitialize \"GROUP1\"",
                           "GroupHomeSearch \"GROUP1\"", "KillAll "}));
    EXPECT_EQ(progress, QStringList{"GROUP1"});
    EXPECT_TRUE(Find("BitBtn10")->isEnabled());
    EXPECT_TRUE(Find("BitBtn4")->isEnabled());
    EXPECT_TRUE(caption->isHidden());
    for (int slot = 1; slot <= kGroups; ++slot) EXPECT_EQ(Status(slot), 7) << slot;

    // The stop ended that sequence only: a re-initialisation asked for afterwards runs whole.
    rig_->SetDelay("GroupHomeSearch", std::chrono::milliseconds(0));
    Click("BitBtn2");
    ASSERT_TRUE(WorkersDone());
    EXPECT_EQ(Status(2), 12);
}

TEST_F(MotionEmulatorTest, ReinitStopsAtTheFirstRefusal) {
    struct Case {
        const char* failing;  // nullptr: none
        const char* message;
        QStringList sent;
        int status;  // the group's afterwards; a refused call is not carried out
    };
    const QStringList all{"GroupKill", "GroupInitialize", "GroupHomeSearch"};
    const Case cases[] = {
        {nullptr, nullptr, all, 12},
        {"GroupKill", "Kill Group Error : ", all.mid(0, 1), 12},
        {"GroupInitialize", "Initialisation Error : ", all.mid(0, 2), 7},
        {"GroupHomeSearch", "Home Search Error : ", all, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing ? c.failing : "none");
        const std::size_t before = Journal().size();
        const int messagesBefore = Notices().size();
        state_.JogModeEnabled[2].store(true);
        if (c.failing != nullptr) rig_->FailNextCall(c.failing, kNotAllowedCode);
        Click("BitBtn2");
        ASSERT_TRUE(WorkersDone());
        const std::vector<Request> journal = Journal();
        QStringList sent;
        for (auto request = journal.begin() + before; request != journal.end(); ++request) {
            if (all.contains(request->operation)) {
                sent.append(request->operation);
                EXPECT_EQ(request->arguments, QStringList{"\"GROUP2\""});
            }
        }
        EXPECT_EQ(sent, c.sent);
        const QStringList shown = Notices().mid(messagesBefore);
        EXPECT_EQ(shown, c.message ? QStringList{QString(c.message) + kNotAllowed} : QStringList{});
        EXPECT_FALSE(state_.JogModeEnabled[2].load());
        EXPECT_EQ(Status(2), c.status);
    }
}

TEST_F(MotionEmulatorTest, ReinitAllDoesEachConfiguredSlotWholeInOrder) {
    rig_->FailNextCall("GroupInitialize", kNotAllowedCode);  // slot 1's
    Click("BitBtn10");
    ASSERT_TRUE(WorkersDone());
    QStringList sent;
    for (const Request& request : Journal()) {
        if (request.operation.startsWith("Group")) {
            sent.append(request.operation + " " + request.arguments.join(' '));
        }
    }
    QStringList expected{"GroupKill \"GROUP1\"", "GroupInitialize \"GROUP1\""};
    for (int slot = 2; slot <= kGroups; ++slot) {
        for (const char* operation : {"GroupKill", "GroupInitialize", "GroupHomeSearch"}) {
            expected.append(
                QString("%1 \"%2\"").arg(operation).arg(QString::fromStdString(Group(slot))));
        }
    }
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(Notices(), QStringList{QString("Initialisation Error : ") + kNotAllowed});
    EXPECT_EQ(Status(1), 7);
    for (int slot = 2; slot <= kGroups; ++slot) EXPECT_EQ(Status(slot), 12) << slot;
}

// --- a slow controller -------------------------------------------------------------------

// Every motion command's calls wait on a slow controller off the window's thread, which goes on
// handling events, and they are still sent.
TEST_F(MotionEmulatorTest, NoMotionCommandWaitsOnTheWindowsThread) {
    struct Case {
        const char* name;
        const char* slow;  // the operation the controller takes its time over
        std::function<void()> command;
        const char* sent;  // the operation that comes last
    };
    const Case cases[] = {
        {"RelativeMove", "PositionerSGammaParametersGet", [&] { Click("BitBtn1T2"); },
         "GroupMoveRelative"},
        {"AbsoluteMove", "PositionerSGammaParametersSet",
         [&] {
             Click("BitBtnAbs");
             Click("BitBtn1T1");
             Click("BitBtnRel");
         },
         "GroupMoveAbsolute"},
        {"JogPressAndRelease", "GroupJogModeEnable",
         [&] {
             Motion().JogCommand(1, 0.3);
             Motion().JogCommand(1, 0);
         },
         "GroupJogParametersSet"},
        {"MoveLeavingJogMode", "GroupJogModeDisable", [&] { Click("BitBtn1T2"); },
         "GroupMoveRelative"},
        {"Reinit", "GroupKill", [&] { Click("BitBtn1"); }, "GroupHomeSearch"},
    };
    HomeGroup(1);
    Type("Edit1T1", "0.5");
    Type("Edit1V1", "20");
    platform::StallMeter stalls;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t sent = Journal(c.sent).size();
        rig_->SetDelay(c.slow, std::chrono::milliseconds(1000));
        stalls.Reset();
        c.command();
        ASSERT_TRUE(WorkersDone());
        rig_->SetDelay(c.slow, std::chrono::milliseconds(0));
        EXPECT_TRUE(test::StayedLive(stalls, 1000));
        EXPECT_GT(Journal(c.sent).size(), sent);
    }
    EXPECT_TRUE(Notices().isEmpty()) << Notices().join('|').toStdString();
}

// --- an empty pool -----------------------------------------------------------------------

TEST_F(MotionEmulatorTest, WithEverySocketLentEachCommandSaysSoAndSendsNothing) {
    struct Case {
        const char* name;
        std::function<void()> command;
        QStringList messages;
    };
    const QString relative = "No Socket usable for relative moving";
    const Case cases[] = {
        {"Minus", [&] { Click("BitBtn1T1"); }, {relative}},
        {"PlusInJogMode",
         [&] {
             state_.JogModeEnabled[1].store(true);
             Click("BitBtn1T2");
         },
         {relative, relative}},
        {"Go",
         [&] {
             Click("BitBtnAbs");
             Click("BitBtn1T1");
         },
         {"No Socket usable for absolute moving"}},
        // Leaving jog mode for an absolute move says nothing without a socket.
        {"GoInJogMode",
         [&] {
             state_.JogModeEnabled[1].store(true);
             Click("BitBtnAbs");
             Click("BitBtn1T1");
         },
         {"No Socket usable for absolute moving"}},
        {"JogPressAndRelease",
         [&] {
             Click("BitBtnJog");
             Press("BitBtn1J2");
             Release("BitBtn1J2");
         },
         {"No Socket usable for jog", "No socket usable for jog", "No Socket usable for jog",
          "No socket usable for jog"}},
        {"Reinit", [&] { Click("BitBtn1"); }, {"No Socket usable for re-init"}},
        {"RelativeWorker",
         [&] {
             Motion().Workers().Start(
                 std::make_unique<motion::Move_Relative>(state_, pool_, 1, 1.0));
         },
         {"No Socket usable for relative Moving"}},
        {"AbsoluteWorker",
         [&] {
             Motion().AbsoluteMoveRunning.store(true);
             Motion().Workers().Start(std::make_unique<motion::Move_absolut>(
                 state_, pool_, 1, 1.0, Motion().AbsoluteMoveRunning));
         },
         {"No Socket usable for absolute moving"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<core::SocketLease> lent = LendSockets(kLendable);
        const std::size_t requests = Journal().size();
        const int before = Notices().size();
        c.command();
        ASSERT_TRUE(dialogs_->WaitForNotices(before + c.messages.size()));
        ASSERT_TRUE(WorkersDone());
        // The window's own boxes and those its workers hand over may interleave either way.
        QStringList shown = Notices().mid(before);
        QStringList expected = c.messages;
        shown.sort();
        expected.sort();
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(Journal().size(), requests);
        EXPECT_FALSE(Motion().JogBusy(1));
        EXPECT_FALSE(Motion().AbsoluteMoveRunning.load());
        lent.clear();
        state_.JogModeEnabled[1].store(false);
        Click("BitBtnRel");
    }
}

// --- closing -----------------------------------------------------------------------------

TEST_F(MotionEmulatorTest, ClosingTakesAJoggedSlotOutOfJogMode) {
    PrepareJog();
    JogEvent([&] { Press("BitBtn3J2"); });
    JogEvent([&] { Release("BitBtn3J2"); });
    CloseWindow();
    EXPECT_EQ(Sent("GroupJogModeDisable"), QStringList{"\"GROUP3\""});
    EXPECT_FALSE(state_.JogModeEnabled[3].load());
    EXPECT_EQ(Status(3), 14);
    EXPECT_TRUE(Notices().isEmpty()) << Notices().join('|').toStdString();
}

// Closing while the button is still held: the release goes first, then jog mode is left.
TEST_F(MotionEmulatorTest, ClosingWhileAJogIsHeldReleasesItFirst) {
    PrepareJog();
    JogEvent([&] { Press("BitBtn3J2"); });
    CloseWindow();
    EXPECT_EQ(Calls({"GroupJogParametersSet", "GroupJogModeDisable"}),
              (QStringList{"GroupJogParametersSet \"GROUP3\" 1 0.3 1.5",
                           "GroupJogParametersSet \"GROUP3\" 1 0.0 1.5",
                           "GroupJogModeDisable \"GROUP3\""}));
    EXPECT_EQ(Status(3), 14);
}

// While closing waits for a move, "STOP ALL" still stops it, and nothing new reaches the
// controller: no profile, no move, no jog.
TEST_F(MotionEmulatorTest, WhileClosingWaitsStopAllStillWorksAndNoMoveJogOrReInitStarts) {
    HomeGroup(1);
    HomeGroup(2);
    // 8 units at 1 unit/s: far longer than the test lets it run.
    Motion().StartRelativeMove(2, 8, 1);
    ASSERT_TRUE(test::WaitUntil([&] { return Status(2) == 44; }));
    const std::size_t requests = Journal().size();
    bool acted = false;
    QTimer duringClosing;
    duringClosing.setInterval(0);
    QObject::connect(&duringClosing, &QTimer::timeout, [&] {
        if (!Motion().Closing()) return;
        duringClosing.stop();
        Click("BitBtn1T2");
        Motion().StartAbsoluteMove(1, 1, 1);
        Motion().JogCommand(1, 0.3);
        Click("BitBtn1");  // "Re-Init": a home search closing would wait for
        Click("BitBtnSTOP");
        acted = true;
    });
    duringClosing.start();
    CloseWindow();

    EXPECT_TRUE(acted);
    const std::vector<Request> journal = Journal();
    QStringList sent;
    for (auto request = journal.begin() + requests; request != journal.end(); ++request)
        sent.append(request->operation);
    EXPECT_EQ(sent, (QStringList{"KillAll", "ErrorStringGet"}));
    EXPECT_EQ(Status(2), 7);
    // The killed move's worker has handed its message over; it may come after closing.
    ASSERT_TRUE(dialogs_->WaitForNotices(1));
    EXPECT_EQ(Notices(), QStringList{"Move relative : Motion stopped by a kill or a reboot"});
    EXPECT_FALSE(state_.JogModeEnabled[1].load());
}

// Closing during " Re-Init All" lets the call on the wire finish, starts nothing after it, and
// waits for it before the connections close.
TEST_F(MotionEmulatorTest, ClosingDuringReinitAllEndsItAfterTheCallUnderWay) {
    rig_->SetDelay("GroupHomeSearch", std::chrono::milliseconds(1000));
    Click("BitBtn10");
    ASSERT_TRUE(test::WaitUntil([&] { return Journal("GroupHomeSearch").size() == 1; }))
        << "GROUP1's home search sent";
    CloseWindow();
    EXPECT_FALSE(Motion().Reinits().Running());
    EXPECT_EQ(Calls({"GroupKill", "GroupInitialize", "GroupHomeSearch"}),
              (QStringList{"GroupKill \"GROUP1\"", "GroupInitialize \"GROUP1\"",
                           "GroupHomeSearch \"GROUP1\""}));
    EXPECT_EQ(Status(1), 12);
    EXPECT_TRUE(Notices().isEmpty()) << Notices().join('|').toStdString();
}

// Closing with jog commands queued: they are dropped, and a slot whose last command sent was a
// press gets its release once that press's worker has ended, before jog mode is left.
struct QueuedJogCase {
    const char* name;
    bool pressHeld;  // else the release before it is held, and the press queued behind it
    QStringList writes;
};

void PrintTo(const QueuedJogCase& c, std::ostream* out) {
    *out << c.name;
}

class ClosingWithQueuedJog : public MotionEmulatorTest,
                             public ::testing::WithParamInterface<QueuedJogCase> {};

TEST_P(ClosingWithQueuedJog, DropsTheQueueAndReleasesAJoggingSlot) {
    PrepareJog();
    JogEvent([&] { Press("BitBtn3J2"); });
    if (GetParam().pressHeld) JogEvent([&] { Release("BitBtn3J2"); });
    HoldTheLastSocket();
    if (!GetParam().pressHeld) Release("BitBtn3J2");
    Press("BitBtn3J2");
    ASSERT_TRUE(Motion().JogBusy(3));
    QTimer duringClosing;
    duringClosing.setInterval(0);
    QObject::connect(&duringClosing, &QTimer::timeout, [&] {
        if (!Motion().Closing()) return;
        duringClosing.stop();
        FreeTheLastSocket();
    });
    duringClosing.start();
    CloseWindow();

    QStringList expected;
    for (const QString& write : GetParam().writes)
        expected.append("GroupJogParametersSet \"GROUP3\" 1 " + write);
    expected.append("GroupJogModeDisable \"GROUP3\"");
    EXPECT_EQ(Calls({"GroupJogParametersSet", "GroupJogModeDisable"}), expected);
    EXPECT_EQ(Status(3), 14);
    EXPECT_TRUE(Notices().isEmpty()) << Notices().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Closing, ClosingWithQueuedJog,
    ::testing::Values(QueuedJogCase{"PressQueuedBehindARelease", false, {"0.3 1.5", "0.0 1.5"}},
                      QueuedJogCase{"PressStillBeingWritten",
                                    true,
                                    {"0.3 1.5", "0.0 1.5", "0.3 1.5", "0.0 1.5"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::app
