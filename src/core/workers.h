// The one worker lifetime of the program: a Worker runs one operation on a thread of its own
// and ends by itself; a WorkerSet keeps the workers of one owner so that closing can wait for
// them before the sockets close.
#pragma once

#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace quorvel::core {

class Worker : public QThread {
public:
    // Work has returned: the worker touches nothing shared any more.
    bool Ended() const { return ended_.load(std::memory_order_acquire); }
    // Waits until the thread has finished.
    void Join();

protected:
    Worker() = default;
    virtual void Work() = 0;

private:
    void run() final;

    // Set last by the worker; its acquire by the owner orders every earlier access of the
    // worker before the owner's next steps (closing the sockets, destroying the state).
    std::atomic<bool> ended_{false};
};

// Window's thread only. Workers are started and forgotten by their commands; the set only keeps
// them so that they can be waited for.
class WorkerSet {
public:
    WorkerSet() = default;
    // Closes and joins the workers still running: by then closing has normally ended them.
    ~WorkerSet();
    WorkerSet(const WorkerSet&) = delete;
    WorkerSet& operator=(const WorkerSet&) = delete;

    // Starts the worker; false, and the worker is dropped unstarted, once closing has begun.
    bool Start(std::unique_ptr<Worker> worker);
    // No worker starts any more from now on.
    void Close() { closing_ = true; }
    bool Closing() const { return closing_; }
    int Running() const;
    // Close, then `then` runs on the window's thread once every worker has ended, unless
    // `context` has been destroyed. The workers are waited for on a
    // task's thread, so the window's thread goes on handling its events meanwhile.
    void EndAll(QObject* context, std::function<void()> then);

private:
    void DropEnded();

    bool closing_ = false;
    // Shared with the task that waits for them at closing.
    std::vector<std::shared_ptr<Worker>> workers_;
};

}  // namespace quorvel::core
