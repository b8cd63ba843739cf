// The calling pattern every motion command follows: a socket lent by the pool for the calls,
// a message box for an empty pool, and the call site's prefix with the controller's text for a
// failed call. Any thread; a worker hands its message to the window's thread and goes on.
#pragma once

#include "core/connectionpool.h"
#include "platform/dialogs.h"

namespace quorvel::motion {

// Runs call(socketId) with a socket of the pool, given back after; when none is free, shows
// `noSocketText` (nullptr: nothing) instead and returns false.
template <typename Call>
bool WithSocket(core::ConnectionPool& pool, const char* noSocketText, Call call) {
    const core::SocketLease socket(pool);
    if (!socket) {
        if (noSocketText != nullptr) platform::CurrentDialogs().Notify(noSocketText);
        return false;
    }
    call(socket.Id());
    return true;
}

// True for 0; else shows the prefix followed by the controller's text for the result.
bool Succeeded(core::ConnectionPool& pool, int result, const char* prefix);

// The controller answered the call, accepting or refusing it: neither the connection was lost
// nor did the reply fail to come.
bool Answered(int result);

}  // namespace quorvel::motion
