// An in-process emulator over its default tree, with its FTP server, the connection pool open
// on it and the program's state pointing at both: the controller of the tests of the FTP window
// and of "XPS Goodies".
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <memory>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "emulator/emulator.h"

namespace quorvel::ftp::test {

class EmulatedController {
public:
    static constexpr int kAxes = 4;  // GROUP1 … GROUP4 of the default tree
    static constexpr char kPassword[] = "emulated-pw";

    ~EmulatedController();

    // The tree in <folder>/xps, the journal <folder>/journal.txt, the temp folder <folder>/.
    testing::AssertionResult Start(const QString& folder);

    emulator::Emulator& Emulator() { return *emulator_; }
    core::ConnectionPool& Pool() { return pool_; }
    core::AppState& State() { return state_; }
    // Every request of the operation received so far: its arguments as journaled.
    QStringList Sent(const QString& operation) const;

private:
    QString journal_;
    std::unique_ptr<emulator::Emulator> emulator_;
    core::ConnectionPool pool_;
    core::AppState state_;
};

}  // namespace quorvel::ftp::test
