// What a step test against an in-process emulator stands on: the emulator with its FTP server
// and journal, the program's state for its GROUP1.POSITIONER, the connection pool, the moves'
// workers and the FTP service logged in.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "emulator/emulator.h"
#include "ftp/ftpservice.h"
#include "motion/motioncommands.h"
#include "tests/support/emulatorrig.h"

namespace quorvel::test {

inline constexpr char kStepTestPositioner[] = "GROUP1.POSITIONER";

// Handles events until the run's "Test" button is enabled again: the run and its calls ended.
testing::AssertionResult RunEnds(const QAbstractButton& testButton);

class StepTestRig {
public:
    // The emulator on `root` (its default tree in a private folder when empty), files under
    // `dir`; GROUP1 initialised and homed. Fails the test when a step fails.
    void Start(const QTemporaryDir& dir, const QString& root = {});
    // Moves ended and sockets closed; the windows that use them go first.
    void Stop();

    // The arguments of each request of the operation received so far, joined by blanks.
    QStringList Sent(const QString& operation) const;

    EmulatorRig controller;
    emulator::Emulator* emulator = nullptr;
    core::AppState state;
    core::ConnectionPool pool;
    motion::MotionCommands motion{state, pool};
    ftp::FtpService ftp;
};

}  // namespace quorvel::test
