#include "platform/handover.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <cstdint>

namespace quorvel::platform {

HandOver::HandOver() : wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        Watch();
        return;
    }
    // Made off the GUI thread: the notifier must be made there, once; posts made before it
    // wake it as soon as it watches, since the eventfd still counts them.
    moveToThread(app->thread());
    QMetaObject::invokeMethod(
        this, [this] { Watch(); }, Qt::QueuedConnection);
}

HandOver::~HandOver() {
    delete notifier_;
    if (wake_ >= 0) close(wake_);
}

void HandOver::Watch() {
    notifier_ = new QSocketNotifier(wake_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { RunPosted(); });
}

void HandOver::Post(std::function<void()> call) {
    {
        const std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
}

// One call at a time off the front: a call that opens a box runs a nested event loop, in which
// this runs again and goes on with the calls after it, in order.
void HandOver::RunPosted() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(wake_, &count, sizeof count);
    for (;;) {
        std::function<void()> call;
        {
            const std::lock_guard lock(mutex_);
            if (calls_.empty()) return;
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        call();
    }
}

HandOver& GuiHandOver() {
    static HandOver* handOver = new HandOver;  // lives as long as the process
    return *handOver;
}

Recipient::Poster Recipient::MakePoster() const {
    return [alive = std::weak_ptr(alive_)](std::function<void()> call) {
        GuiHandOver().Post([alive, call = std::move(call)] {
            if (alive.lock()) call();
        });
    };
}

}  // namespace quorvel::platform
