// How every tab of the maintenance window talks to the controller: a socket lent by the pool
// for the calls of one operation, and each failure as one line of the error log.
#pragma once

#include <connectionpool.h>

#include <QString>
#include <cstdint>
#include <string_view>

namespace quorvel::maintenance {

class ErrorLog;

// "No socket usable for "<operation>" function": the log line of an operation that found the
// pool empty and called nothing.
QString NoSocketLine(std::string_view operation);

// decripte_erreur: the controller's text for the code, asked over a socket of its own, without
// a prefix. When no socket is free or ErrorStringGet itself fails, a text of ours that names
// the code. Any thread.
QString DescribeError(core::ConnectionPool& pool, std::int32_t code);

// Window's thread only.
class ConsoleLink {
public:
    ConsoleLink(core::ConnectionPool& pool, ErrorLog& log) : pool_(pool), log_(log) {}

    core::ConnectionPool& Pool() { return pool_; }
    void Log(const QString& line);
    // True for 0; else logs the controller's text for the code.
    bool Check(int result);

    // Runs calls(socketId) with one socket, given back afterwards. Without a free socket nothing
    // is called and nothing given back: the operation's NoSocketLine is logged, and false.
    template <typename Calls>
    bool WithSocket(std::string_view operation, Calls&& calls) {
        const core::SocketLease socket(pool_);
        if (!socket) {
            Log(NoSocketLine(operation));
            return false;
        }
        calls(socket.Id());
        return true;
    }

private:
    core::ConnectionPool& pool_;
    ErrorLog& log_;
};

}  // namespace quorvel::maintenance
