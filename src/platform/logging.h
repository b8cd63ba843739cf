// One logging category per subsystem, plus one for the raw wire traffic. Debug output is off
// unless QT_LOGGING_RULES turns it on, e.g. QT_LOGGING_RULES="quorvel.wire.debug=true".
#pragma once

#include <QLoggingCategory>

namespace quorvel::platform {

Q_DECLARE_LOGGING_CATEGORY(LogDriver)  // quorvel.driver
Q_DECLARE_LOGGING_CATEGORY(LogWire)    // quorvel.wire: every request and reply line
Q_DECLARE_LOGGING_CATEGORY(LogFtp)     // quorvel.ftp
Q_DECLARE_LOGGING_CATEGORY(LogApp)     // quorvel.app
Q_DECLARE_LOGGING_CATEGORY(LogMotion)  // quorvel.motion
Q_DECLARE_LOGGING_CATEGORY(LogStall)   // quorvel.stall: the window's thread did not handle events

}  // namespace quorvel::platform
