// STOP ALL's key: F12 stops every group from every window of the program, boxes included. It is
// caught for the whole application before any window, box or shortcut sees it.
#pragma once

#include <QObject>
#include <functional>

namespace quorvel::app {

class StopKey : public QObject {
public:
    static constexpr Qt::Key kKey = Qt::Key_F12;

    // Installs itself on the application; `stop` runs on each press of the key (not on its
    // repeats while held) and must return at once.
    explicit StopKey(std::function<void()> stop);
    ~StopKey() override;
    StopKey(const StopKey&) = delete;
    StopKey& operator=(const StopKey&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> stop_;
};

}  // namespace quorvel::app
