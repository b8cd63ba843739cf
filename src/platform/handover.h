// Calls handed from any thread to the GUI thread without the caller's thread touching Qt: a
// queue under a std::mutex, and an eventfd that wakes the GUI thread's event loop through a
// socket notifier. Qt's own cross-thread posting runs under a lock that the thread sanitizer
// cannot see, so its checks of the program's hand-overs would be blind or false; this way
// every hand-over is ordered by locks and a file descriptor it follows.
#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QSocketNotifier;

namespace quorvel::platform {

class HandOver : public QObject {
public:
    HandOver();
    ~HandOver() override;
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

    // Any thread: `call` runs on the GUI thread's event loop, in the order of the posts.
    void Post(std::function<void()> call);

private:
    void Watch();  // GUI thread
    void RunPosted();

    int wake_ = -1;  // eventfd, counts the posts not yet run
    QSocketNotifier* notifier_ = nullptr;
    std::mutex mutex_;  // guards calls_
    std::deque<std::function<void()>> calls_;
};

// The process-wide hand-over to the GUI thread.
HandOver& GuiHandOver();

// An owner's side of its hand-overs: what its posters post runs on the GUI thread while the
// owner lives, and is dropped once it is gone. Made and destroyed on the GUI thread, with the
// owner.
class Recipient {
public:
    using Poster = std::function<void(std::function<void()>)>;
    // GUI thread. The poster may be kept and used by any thread.
    Poster MakePoster() const;

private:
    std::shared_ptr<int> alive_ = std::make_shared<int>();
};

}  // namespace quorvel::platform
