/*
 * Carries SIGINT and SIGTERM out of the signal handler into the Qt event loop. The handler writes
 * a byte to a pipe, the notifier wakes on the other end, and Drain empties the pipe and emits
 * Requested. The write end is a file-level variable because a plain handler has no object to
 * reach, so two instances would overwrite each other's.
 */
#include "app/shutdownsignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/logging.h"

namespace quorvel::app {

namespace {

constexpr int kHandledSignals[] = {SIGINT, SIGTERM};

// Written once before the handlers are installed, read by them.
volatile std::sig_atomic_t writeEnd = -1;

extern "C" void OnShutdownSignal(int) {
    const char byte = 1;
    // write() may be called in a signal handler. A failure on a full pipe loses nothing, since the
    // waiting bytes already wake the notifier.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
}

void InstallHandler(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signalNumber, &action, nullptr);
}

}  // namespace

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent) {
    int ends[2];
    // Non-blocking ends keep the handler from stalling and let Drain's last read return. On
    // failure readEnd_ stays -1, and the destructor then has nothing to undo.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(platform::LogApp)
            << "SIGINT and SIGTERM keep their default action:" << std::strerror(errno);
        return;
    }
    readEnd_ = ends[0];
    writeEnd = ends[1];
    notifier_ = new QSocketNotifier(readEnd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ShutdownSignals::Drain);
    for (int signalNumber : kHandledSignals) InstallHandler(signalNumber, OnShutdownSignal);
}

ShutdownSignals::~ShutdownSignals() {
    if (readEnd_ < 0) return;
    // The handlers go before the pipe is closed, or a late signal would write to a closed
    // descriptor.
    for (int signalNumber : kHandledSignals) InstallHandler(signalNumber, SIG_DFL);
    ::close(writeEnd);
    writeEnd = -1;
    ::close(readEnd_);
}

void ShutdownSignals::Drain() {
    char bytes[16];
    // Signals that pile up become one request: 40 bytes are read as 16, 16 and 8, then Requested
    // is emitted once.
    while (::read(readEnd_, bytes, sizeof bytes) > 0) {
    }
    emit Requested();
}

}  // namespace quorvel::app
