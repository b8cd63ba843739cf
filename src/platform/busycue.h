// Shows that a command waits on the controller: its controls disabled and a busy cursor over
// them for the cue's lifetime, each control given back the state it had. GUI thread.
#pragma once

#include <QPointer>
#include <QWidget>
#include <initializer_list>
#include <vector>

namespace quorvel::platform {

class BusyCue {
public:
    explicit BusyCue(std::initializer_list<QWidget*> controls);
    explicit BusyCue(const std::vector<QWidget*>& controls);
    ~BusyCue();
    BusyCue(const BusyCue&) = delete;
    BusyCue& operator=(const BusyCue&) = delete;

private:
    struct Held {
        QPointer<QWidget> control;  // may go before the cue does
        bool wasEnabled;
    };
    std::vector<Held> held_;
};

}  // namespace quorvel::platform
