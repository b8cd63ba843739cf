// STOP ALL's own line to the controller: KillAll over the connection the pool keeps for it, on
// a thread of its own, so a click never waits for a socket, for a busy controller or for the
// window's thread. Stops asked for while one is on its way are sent once more after it.
#pragma once

#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quorvel::core {

class StopLine {
public:
    // `failed` gets the text of a refused KillAll ("Kill all : " and the controller's text), on
    // the line's thread.
    explicit StopLine(std::function<void(const QString&)> failed);
    ~StopLine();  // the stop on its way is sent to its end first
    StopLine(const StopLine&) = delete;
    StopLine& operator=(const StopLine&) = delete;

    // Any thread; returns at once.
    void Stop();
    // Stops sent so far (for tests and the benchmark).
    int Sent() const;

private:
    void Serve();

    std::function<void(const QString&)> failed_;
    mutable std::mutex mutex_;  // guards pending_, quit_ and sent_
    std::condition_variable wake_;
    bool pending_ = false;  // a stop was asked for and not yet sent
    bool quit_ = false;
    int sent_ = 0;
    std::thread thread_;  // last: starts once the rest is there
};

}  // namespace quorvel::core
