// The in-process emulator of the tests: commands and FTP on free ports of the loopback address,
// its file tree and its journal in a folder of the test; and, once connected, the connection
// pool open on it and the program's state aimed at it.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "emulator/emulator.h"

namespace quorvel::test {

// XPS.INI aimed at the two ports, with the FTP log-in in the clear as an operator may type it.
QByteArray SettingsFor(int commandPort, int ftpPort, const QString& ftpPassword);

// The command-line options that keep a run of the program in the test's folder: its XPS.INI
// there, its temp folder and its notebook below it.
QStringList ProgramOptions(const QString& folder);

// GROUP1 … GROUP<groups> and their positioners GROUPn.POSITIONER in the axis table.
void NameGroups(core::AppState& state, int groups);

struct RigOptions {
    // Replaces the default tree's configuration file once started: the FTP server serves it
    // and a reboot loads it.
    QByteArray systemIni{};
    double rebootSeconds = 0;  // s
    bool ftp = true;
    // Instead of the default tree: a tree of this configuration file alone, loaded at start.
    QByteArray onlySystemIni{};
    // The tree's folder when not <folder>/xps; its default tree in a private folder when "-".
    QString root{};
};

class EmulatorRig {
public:
    static constexpr int kAxes = 4;  // GROUP1 … GROUP4 of the default tree

    EmulatorRig();
    // Started at once; a failure to start fails the test.
    explicit EmulatorRig(const QString& folder, const RigOptions& options = {});
    ~EmulatorRig();  // closes the pool first

    // The tree in <folder>/xps, the journal <folder>/journal.txt.
    testing::AssertionResult Start(const QString& folder, const RigOptions& options = {});
    // The pool open on it; the state's temp folder <folder>/, its FTP log-in and address, and the
    // default tree's groups.
    testing::AssertionResult Connect();
    // A pool of the test's own opened on it.
    testing::AssertionResult OpenPool(core::ConnectionPool& pool, int timeOutMs = 2000) const;

    emulator::Emulator& operator*() { return *emulator_; }
    emulator::Emulator* operator->() { return emulator_.get(); }
    core::ConnectionPool& Pool() { return pool_; }
    core::AppState& State() { return state_; }
    // The FTP password, made for this emulator.
    const QString& Password() const { return password_; }

    QByteArray Settings() const;
    // A file of its tree, e.g. "Admin/Config/system.ini"; empty when absent.
    QByteArray File(const QString& relativePath) const;
    QString PathOf(const QString& relativePath) const;
    QString JournalPath() const;
    // Requests received so far, one line each.
    QStringList Journal() const;
    // Every request of the operation received so far: its arguments as journaled.
    QStringList Sent(const QString& operation) const;
    // Handles events until the command port accepts a connection again after a reboot.
    bool WaitUntilBack() const;

private:
    QString folder_;
    QString root_;
    QString password_;
    std::unique_ptr<emulator::Emulator> emulator_;
    core::ConnectionPool pool_;
    core::AppState state_;
};

}  // namespace quorvel::test
