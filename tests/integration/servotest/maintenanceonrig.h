// The maintenance window over a step-test rig whose controller runs a configuration file of the
// test's own; the window is never shown (Qt paints it on threads the thread sanitizer cannot
// follow), so a tab's handler runs as its showing would run it.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "core/thread_pos.h"
#include "maintenance/maintenance.h"
#include "tests/integration/servotest/steptestrig.h"
#include "tests/support/testhelpers.h"

namespace quorvel::test {

// The notch filters' fields of "Axis parameters", in the order "Change" sends them.
inline const QStringList kNotchFilterEdits = {"Edit_NotchFrequency1", "Edit_NotchBandwith1",
                                              "Edit_NotchGain1",      "Edit_NotchFrequency2",
                                              "Edit_NotchBandwith2",  "Edit_NotchGain2"};

class MaintenanceOnRigTest : public testing::Test {
protected:
    // The controller's tree holds `systemIni` alone; the window's test tab drives the rig.
    void StartWindow(const QByteArray& systemIni) {
        ASSERT_TRUE(QDir().mkpath(dir_.filePath("xps/Admin/Config")));
        ASSERT_TRUE(WriteFileBytes(dir_.filePath("xps/Admin/Config/system.ini"), systemIni));
        rig_.Start(dir_, dir_.filePath("xps"));
        if (HasFatalFailure()) return;
        window_ = std::make_unique<maintenance::TFMaintenance>(rig_.state, rig_.pool, polling_);
        window_->TestPage().Connect(&rig_.motion, &rig_.ftp, nullptr, nullptr);
    }

    void TearDown() override {
        window_.reset();
        rig_.Stop();
    }

    template <typename Widget = QWidget>
    Widget* Find(const QString& name) {
        return FindChild<Widget>(*window_, name);
    }
    QStringList Texts(const QStringList& edits) {
        QStringList texts;
        for (const QString& edit : edits) texts << Find<QLineEdit>(edit)->text();
        return texts;
    }

    QTemporaryDir dir_;
    StepTestRig rig_;
    core::PositionPolling polling_{rig_.state, rig_.pool};
    std::unique_ptr<maintenance::TFMaintenance> window_;
};

}  // namespace quorvel::test
