// Waits on the FTP service in tests, each with a deadline: its operations end on the window's
// thread, so a test handles events until they have.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <optional>

#include "ftp/ftpservice.h"
#include "tests/support/testhelpers.h"

namespace quorvel::test {

inline constexpr int kFtpWaitMs = 10000;

// Every operation started so far has ended and its continuation has run.
inline testing::AssertionResult FtpSettled(const ftp::FtpService& ftp, int timeoutMs = kFtpWaitMs) {
    testing::AssertionResult settled = WaitUntil([&] { return !ftp.IsBusy(); }, timeoutMs);
    if (!settled) settled << "the FTP service's operations to end";
    return settled;
}

// Logs in with `logIn` and waits for the answer; nullopt when the wait ran out.
inline std::optional<ftp::FtpOutcome> ConnectFtp(ftp::FtpService& ftp, const ftp::FtpLogIn& logIn) {
    ftp.SetLogIn(logIn);
    std::optional<ftp::FtpOutcome> outcome;
    ftp.Connect(nullptr, [&outcome](const ftp::FtpOutcome& connected) { outcome = connected; });
    if (!FtpSettled(ftp)) return std::nullopt;
    return outcome;
}

// Changes to each folder in turn and waits; nullopt when the wait ran out.
inline std::optional<ftp::FtpOutcome> ShowFtpFolders(ftp::FtpService& ftp,
                                                     const QStringList& folders) {
    std::optional<ftp::FtpOutcome> outcome;
    ftp.ShowRemoteFolders(nullptr, folders,
                          [&outcome](const ftp::FtpOutcome& shown) { outcome = shown; });
    if (!FtpSettled(ftp)) return std::nullopt;
    return outcome;
}

}  // namespace quorvel::test
