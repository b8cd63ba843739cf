/*
 * Reads the controller's digital inputs and outputs in passes, called directly or started by a
 * timer. A tick starts a worker thread, which makes the driver calls and posts the finished pass
 * to the window's thread; there PassEnded joins and frees the worker, then hands the pass on. The
 * worker pointer is also the busy flag, so one pass runs at a time. ErrorStreak keeps its own
 * state and thins out the error lines of successive passes.
 */
#include "maintenance/digitalreader.h"

#include <QTimer>

#include "core/connectionpool.h"
#include "driver/xps_driver.h"
#include "maintenance/consolelink.h"

namespace quorvel::maintenance {

namespace {

constexpr int kPeriodMs = 100;       // Timer1
constexpr unsigned kLowBits = 0xFF;  // only the low 8 bits of a digital value are used

// False when the pool had no free socket.
template <std::size_t N>
bool ReadGroup(core::ConnectionPool& pool, const std::array<const char*, N>& names,
               std::array<std::optional<unsigned>, N>& values,
               const std::function<void(const QString&)>& fail) {
    // Held until this function returns, so the inputs' socket is given back before the outputs ask
    // for theirs.
    const core::SocketLease socket(pool);
    if (!socket) {
        fail(NoSocketLine("GPIODigitalGet"));
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        unsigned short value = 0;
        const int result = GPIODigitalGet(socket.Id(), names[i], &value);
        if (result == 0) {
            // A value of 0x0103 is kept as 0x03; a failed call leaves its entry empty and the loop
            // goes on.
            values[i] = value & kLowBits;
        } else {
            fail(DescribeError(pool, result));
        }
    }
    return true;
}

}  // namespace

DigitalPass ReadDigitalPass(core::ConnectionPool& pool,
                            const std::function<void(const QString&)>& failed) {
    DigitalPass pass;
    const auto fail = [&](const QString& line) {
        pass.errors.append(line);
        if (failed) failed(line);
    };
    if (ReadGroup(pool, kDigitalInputs, pass.inputs, fail)) {
        ReadGroup(pool, kDigitalOutputs, pass.outputs, fail);
    }
    return pass;
}

QStringList ErrorStreak::Filter(const QStringList& errors) {
    QStringList lines;
    if (errors.isEmpty()) {
        // Passes with the errors {A}, {A}, {A, B}, {} yield A, nothing, B, then the read-again
        // line; a further error-free pass yields nothing.
        if (!reported_.isEmpty()) lines.append(kDigitalReadAgain);
        reported_.clear();
        return lines;
    }
    for (const QString& error : errors) {
        if (!reported_.contains(error)) {
            reported_.insert(error);
            lines.append(error);
        }
    }
    return lines;
}

class DigitalReader::PassWorker : public core::Worker {
public:
    PassWorker(core::ConnectionPool& pool, DigitalReader* owner, platform::Recipient::Poster post)
        : pool_(pool), owner_(owner), post_(std::move(post)) {}

protected:
    // The result goes to the window's thread through the hand-over the thread sanitizer can
    // follow; dropped there if the reader is gone.
    void Work() override {
        DigitalPass pass = ReadDigitalPass(pool_);
        post_([owner = owner_, pass = std::move(pass)] { owner->PassEnded(pass); });
    }

private:
    core::ConnectionPool& pool_;
    DigitalReader* owner_;
    const platform::Recipient::Poster post_;
};

DigitalReader::DigitalReader(core::ConnectionPool& pool,
                             std::function<void(const DigitalPass&)> done, QObject* parent)
    : QObject(parent), pool_(pool), done_(std::move(done)), timer_(new QTimer(this)) {
    timer_->setObjectName("Timer1");
    timer_->setInterval(kPeriodMs);
    connect(timer_, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

DigitalReader::~DigitalReader() {
    timer_->stop();
    if (worker_) worker_->Join();
}

void DigitalReader::SetContinuous(bool on) {
    if (on) {
        timer_->start();
    } else {
        timer_->stop();
    }
}

bool DigitalReader::IsContinuous() const {
    return timer_->isActive();
}

void DigitalReader::StartPassUnlessOneRuns() {
    if (worker_) return;
    worker_ = std::make_unique<PassWorker>(pool_, this, passEnds_.MakePoster());
    worker_->start();
}

void DigitalReader::PassEnded(const DigitalPass& pass) {
    // The result is posted from inside Work, so the thread may still be finishing: it is joined
    // before it is destroyed. Freeing it before done_ lets that callback see PassRunning() as
    // false.
    worker_->Join();
    worker_.reset();
    done_(pass);
}

}  // namespace quorvel::maintenance
