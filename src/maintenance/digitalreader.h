// The digital read pass of the "digital I/O" tab, and its continuous form: Timer1 every 100 ms
// starts a pass on a worker unless the previous one is still waiting for the controller, so a
// slow controller never has calls queued up behind it and the window stays responsive.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "core/workers.h"
#include "platform/handover.h"

class QTimer;

namespace quorvel::core {
class ConnectionPool;
}

namespace quorvel::maintenance {

inline constexpr std::array<const char*, 4> kDigitalInputs = {"GPIO1.DI", "GPIO2.DI", "GPIO3.DI",
                                                              "GPIO4.DI"};
inline constexpr std::array<const char*, 3> kDigitalOutputs = {"GPIO1.DO", "GPIO3.DO", "GPIO4.DO"};

// What one pass read: the low 8 bits of each I/O, none where its call failed, and the log lines
// of the failures in call order.
struct DigitalPass {
    std::array<std::optional<unsigned>, kDigitalInputs.size()> inputs;
    std::array<std::optional<unsigned>, kDigitalOutputs.size()> outputs;
    QStringList errors;
};

// The inputs with one socket, then the outputs with another; an empty pool ends the pass. Each
// failure's line also goes to `failed` as it comes. Any thread.
DigitalPass ReadDigitalPass(core::ConnectionPool& pool,
                            const std::function<void(const QString&)>& failed = {});

// The log lines of a continuous read: a failure is logged once for as long as it lasts, not at
// every tick; the first pass without failure after one says so in a line of its own.
class ErrorStreak {
public:
    QStringList Filter(const QStringList& errors);
    void Reset() { reported_.clear(); }

private:
    QSet<QString> reported_;  // lines logged since the last pass without failure
};

inline const QString kDigitalReadAgain = QStringLiteral("Digital I/O read again without error");

// Timer1 and the pass worker; window's thread.
class DigitalReader : public QObject {
public:
    // `done` runs on the window's thread with each pass the timer started.
    DigitalReader(core::ConnectionPool& pool, std::function<void(const DigitalPass&)> done,
                  QObject* parent = nullptr);
    ~DigitalReader() override;  // waits for a pass still running; its result is dropped

    void SetContinuous(bool on);
    bool IsContinuous() const;
    void Timer1Timer() { StartPassUnlessOneRuns(); }
    bool PassRunning() const { return worker_ != nullptr; }

private:
    class PassWorker;
    void StartPassUnlessOneRuns();
    void PassEnded(const DigitalPass& pass);

    core::ConnectionPool& pool_;
    std::function<void(const DigitalPass&)> done_;
    QTimer* timer_;                       // Timer1, 100 ms
    std::unique_ptr<PassWorker> worker_;  // the pass running now
    platform::Recipient passEnds_;        // the passes' results, dropped once the reader is gone
};

}  // namespace quorvel::maintenance
