// The re-initialisation of slots ("Re-Init", " Re-Init All", the raster's "Initialisation X Y"):
// per slot GroupKill, GroupInitialize and GroupHomeSearch, each only once the one before has
// succeeded, slot after slot in the order asked for. Each slot's calls run as a task off the
// window's thread; the task's end starts the next slot. A stop ends it: no call starts after
// it, whatever was asked for before it is dropped.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/appstate.h"
#include "core/connectionpool.h"

namespace quorvel::motion {

class Reinitialisation : public QObject {
    Q_OBJECT
public:
    Reinitialisation(core::AppState& state, core::ConnectionPool& pool);
    // Closes and waits for the calls under way: by then closing has normally ended them.
    ~Reinitialisation() override;
    Reinitialisation(const Reinitialisation&) = delete;
    Reinitialisation& operator=(const Reinitialisation&) = delete;

    // Window's thread. Queues the slots behind those already asked for. A slot's turn clears its
    // JogModeEnabled first. In simulation mode each slot is done at once: JogModeEnabled cleared,
    // simulated position 0 and status 12. Nothing once closing has begun.
    void Start(const std::vector<int>& slotNumbers);
    // Any thread, returns at once: every slot asked for so far is dropped, and the slot under
    // way sends nothing after its current call.
    void Stop();
    // A slot's calls are under way. Window's thread.
    bool Running() const { return running_; }
    // Closing: nothing starts any more, the slot under way ends after its current call. Any
    // thread.
    void Close() { closing_.store(true); }
    // Close; `ended` runs on the window's thread once the slot under way has ended (at once when
    // none is).
    void EndAll(std::function<void()> ended);

signals:
    // The slot's calls start now.
    void Progress(int slot, const QString& group);
    // No slot is under way any more, and none waits.
    void Ended();

private:
    struct Request {
        int slot;
        int stopsWhenAsked;  // stops_ when it was asked for: a later stop drops it
    };

    void Simulate(int slot);
    // Starts the next request a stop has not dropped; Ended when there is none.
    void RunNext();
    // Task's thread: the slot's calls.
    void Send(const std::string& group, int stopsWhenAsked);
    bool Dropped(int stopsWhenAsked) const;

    core::AppState& state_;
    core::ConnectionPool& pool_;
    std::deque<Request> queue_;  // window's thread
    bool running_ = false;       // window's thread
    std::atomic<int> stops_{0};
    std::atomic<bool> closing_{false};
    std::atomic<bool> calling_{false};  // a task's calls use this object
};

}  // namespace quorvel::motion
