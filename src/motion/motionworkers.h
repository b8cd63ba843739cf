// The worker threads of the motion commands: MotionWorker, the base of the move and jog workers,
// and MotionWorkers, which keeps every running worker so that closing can wait for them before
// the sockets close.
#pragma once

#include <appstate.h>
#include <connectionpool.h>

#include <QThread>
#include <atomic>
#include <memory>
#include <vector>

namespace quorvel::motion {

// One controller command of a slot on a thread of its own; runs once and ends by itself.
class MotionWorker : public QThread {
public:
    // Work has returned: the worker touches nothing shared any more.
    bool Ended() const { return ended_.load(std::memory_order_acquire); }
    // Waits until the thread has finished.
    void Join();

protected:
    // Keeps its own copy of the slot's group name.
    MotionWorker(const app::AppState& state, app::ConnectionPool& pool, int slot);
    virtual void Work() = 0;

    app::ConnectionPool& pool_;
    const app::AxisName group_;  // the slot's group

private:
    void run() final;

    // Set last by the worker; its acquire by the owner orders every earlier access of the
    // worker before the owner's next steps (closing the sockets, destroying the flags).
    std::atomic<bool> ended_{false};
};

// The motion workers of the run; window's thread only. Workers are started and forgotten by
// the commands; this only keeps them so that they can be waited for.
class MotionWorkers {
public:
    MotionWorkers() = default;
    ~MotionWorkers();  // EndAll
    MotionWorkers(const MotionWorkers&) = delete;
    MotionWorkers& operator=(const MotionWorkers&) = delete;

    // Starts the worker; false, and the worker is dropped unstarted, once closing has begun.
    bool Start(std::unique_ptr<MotionWorker> worker);
    // EndAll has begun: no worker starts any more.
    bool Closing() const { return closing_; }
    int Running() const;
    // Closing: no new worker from now on; handles messages until every worker has ended, since
    // a worker may be waiting for a message box of the window's thread.
    void EndAll();

private:
    void DropEnded();

    bool closing_ = false;
    std::vector<std::unique_ptr<MotionWorker>> workers_;
};

}  // namespace quorvel::motion
