#include "platform/logging.h"

namespace quorvel::platform {

// Info and above by default; debug only when the rules enable it.
Q_LOGGING_CATEGORY(LogDriver, "quorvel.driver", QtInfoMsg)
Q_LOGGING_CATEGORY(LogWire, "quorvel.wire", QtInfoMsg)
Q_LOGGING_CATEGORY(LogFtp, "quorvel.ftp", QtInfoMsg)
Q_LOGGING_CATEGORY(LogApp, "quorvel.app", QtInfoMsg)
Q_LOGGING_CATEGORY(LogMotion, "quorvel.motion", QtInfoMsg)
Q_LOGGING_CATEGORY(LogStall, "quorvel.stall", QtInfoMsg)

}  // namespace quorvel::platform
