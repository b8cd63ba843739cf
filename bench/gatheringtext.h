// What the benchmarks that read gathering files share: a value as the emulator writes it.
#pragma once

#include <QByteArray>
#include <charconv>

namespace quorvel::bench {

// 9 decimals, ended by a tab.
inline void AppendSample(QByteArray& text, double value) {
    char buffer[32];
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 9);
    text.append(buffer, end.ptr - buffer);
    text.append('\t');
}

}  // namespace quorvel::bench
