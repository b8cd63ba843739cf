// What the POSIX and Winsock sides of the socket layer share. Included by those two only, after
// their platform's socket headers, which declare sockaddr_in and the byte-order functions.
#pragma once

#include <algorithm>
#include <chrono>
#include <climits>

#include "driver/sockets.h"

namespace quorvel::sockets::shared {

inline sockaddr_in ToAddress(Endpoint endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(endpoint.port);
    address.sin_addr.s_addr = htonl(endpoint.address);
    return address;
}

inline Endpoint FromAddress(const sockaddr_in& address) {
    return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// Milliseconds left for a poll: -1 without a deadline, never negative with one.
inline int PollTimeout(Deadline deadline) {
    if (!deadline) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

}  // namespace quorvel::sockets::shared
