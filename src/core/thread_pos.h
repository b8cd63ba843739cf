// Position polling: the Positions worker reads position, group status and hardware status of
// every shown slot in a loop while the position-polling switch is on; PositionPolling starts
// workers and ends them at closing.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "core/workers.h"

namespace quorvel::core {

class AppState;
class ConnectionPool;

class Positions : public Worker {
public:
    Positions(AppState& state, ConnectionPool& pool);

protected:
    // Polls until the switch is off; in simulation mode done at once.
    void Work() override;

private:
    // Passes over the shown slots until the switch is off.
    void Poll();
    void PollSlot(int slot);
    // True for 0; else reports the prefix and the error text, unless the pass has reported a
    // failure already.
    bool Succeeded(int result, const char* prefix);
    // A line on the message strip; the pass goes on at once.
    void Report(const QString& text);

    AppState& state_;
    ConnectionPool& pool_;
    // The worker's own thread only.
    bool reportedThisPass_ = false;
    QString outageText_;  // the first failure since the last clean pass
};

// Owns the polling workers of the run; window thread only.
class PositionPolling {
public:
    PositionPolling(AppState& state, ConnectionPool& pool);
    ~PositionPolling();  // switches off; the workers are joined
    PositionPolling(const PositionPolling&) = delete;
    PositionPolling& operator=(const PositionPolling&) = delete;

    bool IsOn() const;
    // Switch on and start a new worker at once; one still finishing its pass keeps running.
    // Does nothing once EndAll has begun.
    void TurnOn();
    // Switch off; each worker ends after its current pass.
    void TurnOff();
    int RunningWorkers() const;
    // Closing: switch off for good; after 500 ms, then once every worker has ended, `then` runs
    // on the window's thread unless `context` has been destroyed. The window's thread handles
    // its events meanwhile.
    void EndAll(QObject* context, std::function<void()> then);

private:
    AppState& state_;
    ConnectionPool& pool_;
    WorkerSet workers_;
};

}  // namespace quorvel::core
