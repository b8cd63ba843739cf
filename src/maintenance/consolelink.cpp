#include "consolelink.h"

#include <xps_driver.h>

#include "errorlog.h"

namespace quorvel::maintenance {

QString NoSocketLine(std::string_view operation) {
    return QStringLiteral("No socket usable for \"%1\" function")
        .arg(QString::fromLatin1(operation.data(), static_cast<qsizetype>(operation.size())));
}

QString DescribeError(core::ConnectionPool& pool, std::int32_t code) {
    const core::SocketLease socket(pool);
    if (!socket) {
        return NoSocketLine("ErrorStringGet") + QStringLiteral(" (error code %1)").arg(code);
    }
    char buffer[kXpsTextSize] = {};
    const int result = ErrorStringGet(socket.Id(), code, buffer, sizeof buffer);
    if (result != 0) {
        return QStringLiteral("Error code %1 (no text: ErrorStringGet returned %2)")
            .arg(code)
            .arg(result);
    }
    return QString::fromLatin1(buffer);
}

void ConsoleLink::Log(const QString& line) {
    log_.AddLine(line);
}

bool ConsoleLink::Check(int result) {
    if (result == 0) return true;
    Log(DescribeError(pool_, result));
    return false;
}

}  // namespace quorvel::maintenance
