// The raster window TFraster (unit raster, caption "Raster"): slot 1 as X and slot 2 as Y
// through a back-and-forth scan, the move to the scan's start position, the re-initialisation
// of both axes, a stop request and the kill of all groups. RasterScan holds the commands, so a
// test runs them without clicking and with a clock of its own.
#pragma once

#include <delays.h>

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace quorvel::core {
class AppState;
}

namespace quorvel::motion {

class MotionCommands;

// The window's edits as they read at the moment of asking, in the controller's units.
struct RasterValues {
    double xStart = 0;  // absolute start position of slot 1
    double yStart = 0;  // absolute start position of slot 2
    double xLength = 0;
    double xSpeed = 0;
    double yStep = 0;
    double ySpeed = 0;
    int passes = 0;  // number of back-and-forth passes
};

// What the scan needs of its window.
class RasterView {
public:
    virtual RasterValues Values() const = 0;
    // Scanning: start and close disabled, stop enabled; otherwise the other way round.
    virtual void ShowScanning(bool scanning) = 0;

protected:
    ~RasterView() = default;
};

// The scan and the window's other commands. Window's thread only: the scan's waits handle the
// window's messages, so a stop or a kill runs while Run is still looping.
class RasterScan {
public:
    static constexpr int kX = 1;  // the slot driven as X
    static constexpr int kY = 2;  // the slot driven as Y

    RasterScan(core::AppState& state, MotionCommands& motion, RasterView& view,
               platform::TickSource tick = platform::MonotonicMs);

    // ReinitAxis of X, then of Y: X is homed before Y is touched.
    void InitialiseXY();
    // X to its start, and Y one second later whether or not X has arrived; the window does
    // not respond during that second.
    void MoveToStart();
    // The passes: X by +length on odd passes and -length on even ones, then Y one step up,
    // each move followed by two waits for its group to stop moving. The values are read again
    // on every pass. A request while a scan runs, also one winding down after a kill, has no
    // effect: one loop at a time, so no second loop clears the stop of the first.
    void Run();
    // Suppresses the moves of the rest of the scan; its waits still run.
    void Stop() { scanStop_ = true; }
    // Stop, then KillAll. Outside simulation mode the buttons go back to idle at once, while a
    // running scan winds down its remaining passes.
    void KillAll();

    bool Running() const { return running_; }
    bool ScanStop() const { return scanStop_; }

private:
    void RunPass(int pass);
    // At least one delay, then more while the slot's group status says it is moving.
    void WaitWhileMoving(int slot);

    core::AppState& state_;
    MotionCommands& motion_;
    RasterView& view_;
    platform::TickSource tick_;
    bool scanStop_ = false;  // a stop was requested for the current scan
    bool running_ = false;   // Run is looping
};

class TFraster : public QDialog, public RasterView {
    Q_OBJECT
public:
    TFraster(core::AppState& state, MotionCommands& motion, QWidget* parent = nullptr,
             platform::TickSource tick = platform::MonotonicMs);

    RasterScan& Scan() { return scan_; }

    void Button1Click() { scan_.InitialiseXY(); }
    void Button2Click() { scan_.MoveToStart(); }
    void BitBtn1Click() { scan_.Run(); }
    void BitBtn2Click() { scan_.Stop(); }
    void BitBtn3Click() { close(); }
    void BitBtn4Click() { scan_.KillAll(); }

    RasterValues Values() const override;
    void ShowScanning(bool scanning) override;

public slots:
    // Escape and the window manager close the window only when the close button could.
    void reject() override;

private:
    void BuildControls();
    void ConnectHandlers();

    RasterScan scan_;
    QPushButton* button1_ = nullptr;
    QPushButton* button2_ = nullptr;
    QLineEdit* edit1_ = nullptr;
    QLineEdit* edit2_ = nullptr;
    QLineEdit* edit3_ = nullptr;
    QLineEdit* edit4_ = nullptr;
    QLineEdit* edit5_ = nullptr;
    QLineEdit* edit6_ = nullptr;
    QLineEdit* edit7_ = nullptr;
    QPushButton* bitBtn1_ = nullptr;
    QPushButton* bitBtn2_ = nullptr;
    QPushButton* bitBtn3_ = nullptr;
    QPushButton* bitBtn4_ = nullptr;
};

}  // namespace quorvel::motion
