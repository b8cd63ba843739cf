// What the maintenance window's tests do with it: click a command and wait with a deadline
// until the commands it started, tasks off the window's thread, have ended.
#pragma once

#include <gtest/gtest.h>

#include <QPushButton>
#include <QString>

#include "maintenance/consolelink.h"
#include "maintenance/maintenance.h"
#include "tests/support/testhelpers.h"

namespace quorvel::test {

// Until the window's commands have ended, their outcome shown.
inline void SettleCommands(maintenance::TFMaintenance& window) {
    ASSERT_TRUE(WaitUntil([&] { return window.Link().Pending() == 0; }))
        << "the maintenance window's commands to end";
}

inline void ClickAndSettle(maintenance::TFMaintenance& window, const QString& button) {
    FindChild<QPushButton>(window, button)->click();
    SettleCommands(window);
}

}  // namespace quorvel::test
