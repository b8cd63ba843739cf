// What the raster window's tests share: its controls found by name, and steps run while a scan
// runs.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "motion/raster.h"
#include "tests/support/testhelpers.h"

namespace quorvel::test {

// Runs `step` each time events are handled, until it returns true.
class DuringScan {
public:
    explicit DuringScan(std::function<bool()> step) : step_(std::move(step)) {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (step_()) timer_.stop();
        });
        timer_.start();
    }
    // The step has returned true.
    bool Done() const { return !timer_.isActive(); }

private:
    std::function<bool()> step_;
    QTimer timer_;
};

// The window's controls by object name, used as the operator uses them.
class RasterControls {
public:
    explicit RasterControls(motion::TFraster& window) : window_(window) {}

    template <typename Widget = QWidget>
    Widget* Find(const QString& name) const {
        return test::FindChild<Widget>(window_, name);
    }
    void Click(const QString& name) const {
        QTest::mouseClick(Find<QPushButton>(name), Qt::LeftButton);
    }
    void Type(const QString& editName, const QString& text) const {
        Find<QLineEdit>(editName)->setText(text);
    }
    bool Enabled(const QString& name) const { return Find(name)->isEnabled(); }

private:
    motion::TFraster& window_;
};

}  // namespace quorvel::test
