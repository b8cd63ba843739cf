// The raster window TFraster (unit raster, caption "Raster"): slot 1 as X and slot 2 as Y
// through a back-and-forth scan, the move to the scan's start position, the re-initialisation
// of both axes, a stop request and the kill of all groups. RasterScan holds the commands, so a
// test runs them without clicking and with waits of its own length.
#pragma once

#include <QDialog>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

class QLineEdit;
class QPushButton;

namespace quorvel::core {
class AppState;
class ConnectionPool;
}  // namespace quorvel::core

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

// How long the scan and the start position wait.
struct RasterTiming {
    std::chrono::milliseconds look{250};       // one look at a moving group
    std::chrono::milliseconds startGap{1000};  // from the X move to the Y move of the start
};

// The scan and the window's other commands, called on the window's thread; each returns at
// once. The scan is a state machine: a move's task or a look's timer ends, the next step starts,
// so a stop or a kill is handled while a scan runs.
class RasterScan {
public:
    static constexpr int kX = 1;  // the slot driven as X
    static constexpr int kY = 2;  // the slot driven as Y

    // The scan's moves take their sockets from `pool`.
    RasterScan(core::AppState& state, MotionCommands& motion, core::ConnectionPool& pool,
               RasterView& view, RasterTiming timing = {});

    // The re-initialisation of X, then of Y: X is homed before Y is touched.
    void InitialiseXY();
    // X to its start, and Y a second later whether or not X has arrived.
    void MoveToStart();
    // The passes: X by +length on odd passes and -length on even ones, then Y one step up,
    // each move followed by two waits for its group to stop moving. The values are read again
    // on every pass. A move that fails (said on the strip by the move) ends the scan there;
    // STOP ALL, from whichever window, stops it as "Kill all" does. A
    // request while a scan runs, also one winding down after a kill, has no effect: one scan at
    // a time, so no second scan clears the stop of the first.
    void Run();
    // Suppresses the moves of the rest of the scan; its waits still run.
    void Stop() { scanStop_ = true; }
    // Stop, then KillAll. Outside simulation mode the buttons go back to idle at once, while a
    // running scan winds down its remaining passes.
    void KillAll();

    bool Running() const { return running_; }
    bool ScanStop() const { return scanStop_; }

private:
    void StartPass();
    void AfterXMoved();
    void MoveY(const RasterValues& y);
    void EndPass();
    // The scan's relative move of the slot, then `next`; none once a stop was asked for. A
    // refused or unsent move ends the scan instead.
    void MoveUnlessStopped(int slot, double displacement, double speed, std::function<void()> next);
    // One look after a wait, then more while the slot's group status says it is moving.
    void WaitWhileMoving(int slot, std::function<void()> next);
    // A STOP ALL from any window stops a running scan as "Kill all" does.
    void StopOnStopAll();
    void EndScan();

    core::AppState& state_;
    MotionCommands& motion_;
    core::ConnectionPool& pool_;
    RasterView& view_;
    const RasterTiming timing_;
    QObject context_;  // of the scan's tasks: none ends into a scan that is gone
    QTimer look_;
    QTimer startGap_;
    RasterValues start_;  // of the last "position de départ"
    std::function<void()> afterLook_;
    int lookSlot_ = kX;
    int pass_ = 0;
    int passes_ = 0;
    bool scanStop_ = false;  // a stop was requested for the current scan
    bool running_ = false;   // a scan's passes are under way
};

class TFraster : public QDialog, public RasterView {
    Q_OBJECT
public:
    TFraster(core::AppState& state, MotionCommands& motion, core::ConnectionPool& pool,
             QWidget* parent = nullptr, RasterTiming timing = {});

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
    QPushButton* initialiseButton_ = nullptr;
    QPushButton* startPositionButton_ = nullptr;
    QLineEdit* startXEdit_ = nullptr;
    QLineEdit* startYEdit_ = nullptr;
    QLineEdit* lengthXEdit_ = nullptr;
    QLineEdit* speedXEdit_ = nullptr;
    QLineEdit* stepYEdit_ = nullptr;
    QLineEdit* speedYEdit_ = nullptr;
    QLineEdit* returnTripsEdit_ = nullptr;
    QPushButton* runButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QPushButton* killAllButton_ = nullptr;
};

}  // namespace quorvel::motion
