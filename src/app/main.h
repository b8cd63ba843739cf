// The main window: one row per axis slot, the mode bar, the command columns, the axis display
// timer and the closing sequence.
#pragma once

#include <QColor>
#include <QMainWindow>
#include <functional>
#include <memory>

#include "app/configcheck.h"
#include "app/mainmenu.h"
#include "app/readablecolours.h"
#include "core/appstate.h"
#include "motion/motionpanel.h"

class QAbstractButton;
class QCheckBox;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace quorvel::ftp {
class FtpService;
}

namespace quorvel::motion {
class MotionCommands;
}  // namespace quorvel::motion

namespace quorvel::core {
class ConnectionPool;
class PositionPolling;
}  // namespace quorvel::core

namespace quorvel::app {

class MessageStrip;

inline const QColor kReadyColour = Qt::black;       // name and label text of a ready group
inline const QColor kNotReadyColour = Qt::red;      // name and label text of a group not ready
inline const QColor kMovingColour = Qt::darkGreen;  // label text of a moving group

class TForm1 : public QMainWindow, public AxisTableView {
    Q_OBJECT
public:
    // The controls of every slot, indexed by slot number 1 … 8.
    struct SlotTables {
        core::SlotArray<QFrame*> rowPanels;
        core::SlotArray<QLabel*> slotLabels;
        core::SlotArray<QLabel*> okIndicators;
        core::SlotArray<QLabel*> faultIndicators;
        core::SlotArray<QLabel*> plusIndicators;
        core::SlotArray<QLabel*> minusIndicators;
        core::SlotArray<QLineEdit*> nameEdits;
        core::SlotArray<QLineEdit*> positionEdits;
        core::SlotArray<QLineEdit*> speedEdits;
        core::SlotArray<QLineEdit*> displacementEdits;
        core::SlotArray<QPushButton*> minusButtons;     // "-" or "Go"
        core::SlotArray<QPushButton*> plusButtons;      // "+"
        core::SlotArray<QPushButton*> jogMinusButtons;  // "<<"
        core::SlotArray<QPushButton*> jogPlusButtons;   // ">>"
        core::SlotArray<QPushButton*> reinitButtons;
        core::SlotArray<QCheckBox*> selectionBoxes;
    };

    // Builds the controls and runs FormCreate, which opens the settings file of the state.
    TForm1(core::AppState& state, core::ConnectionPool& pool, core::PositionPolling& polling,
           QWidget* parent = nullptr);
    ~TForm1() override;

    const SlotTables& Tables() const { return tables_; }

    void FormShow();
    void FormActivate();
    void FormCloseQuery();
    void FormClose();
    void BitBtn9Click();
    void Button1Click() { ToggleContinuousUpdate(); }
    void ToggleContinuousUpdate();
    void Timer1Timer();
    void Timer2Timer();
    void NumberofAxesChange();
    // The click on a slot label; Label8 is slot 1, Label10 … Label16 slots 2 … 8.
    void SlotLabelClick(int slot);

    void ShowSimulationMode(bool simulation);

    // The main menu and the keys typed into the axis count box.
    void About1Click();
    void RestoreXPSSysteminifile1Click() { RestoreSystemIni(); }
    void RestoreSystemIni();
    void Timeout1Click();
    void Ipadress1Click();
    void Help1Click();
    void NumberofAxesKeyPress(QChar key);
    // The windows the menu and the keys open, handed over once they exist.
    void SetFtp(ftp::FtpService* ftp);
    void SetAboutBox(QDialog* window);
    void SetShortcutWindow(QChar key, QWidget* window, Showing showing = Showing::kModal);
    // The start check's view of the axis table.
    void ShowRestoreItem(bool shown) override;
    void ShowAxisCount(int axisCount) override;
    void ShowSlotName(int slot, const QString& name) override;
    void ShowSlotLabel(int slot, const QString& caption) override;
    void CloseWindow() override { close(); }

    // Sizes the window to its visible controls; after anything shows or hides a column or row.
    void FitToVisibleContent();
    // The closing sequence has begun; it ends with Closed.
    bool IsClosing() const { return closing_; }
    // The closing sequence has run.
    bool IsClosed() const { return closed_; }

    // Recomputes the visibility of the all-rows controls from the selection boxes.
    void Allbuttons();
    // The moves, jog, stop and re-initialisation, for the windows that command the axes too.
    motion::MotionCommands& Motion();
    // " Re-Init All", which the test tab's re-initialisation clicks.
    QAbstractButton* ReinitAllButton() const;

signals:
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildTopBar();
    void BuildModeBar();
    void PlaceReinitCaption(QLabel* caption);
    void BuildBanners();
    void BuildColumnHeaders();
    void BuildRow(int slot);
    void BuildCommandColumn();
    void BuildJogColumn();
    void BuildSecondTargetColumn();
    void FillMotionRows();
    void ConnectHandlers();

    void FormCreate();
    void ShowSlotValues(int slot);
    void ShowSlotRow(int slot, bool shown);
    void SaveRowTexts();
    void StartClosing();
    // Closing: `then` runs once no task runs any more.
    void WhenTasksEnded(std::function<void()> then);
    void LeaveJogModes();
    void FinishClosing();
    void LogClosingNotices();
    void ShowClosingWait(const QString& text);

    core::AppState& state_;
    core::ConnectionPool& pool_;
    core::PositionPolling& polling_;
    SlotTables tables_;
    motion::MotionControls motionControls_;

    QWidget* client_ = nullptr;
    QLineEdit* numberOfAxes_ = nullptr;
    QLabel* simulationLabel_ = nullptr;
    QLabel* closingLabel_ = nullptr;  // LabelClosing: what closing waits for
    MessageStrip* messageStrip_ = nullptr;
    QPushButton* quitButton_ = nullptr;
    QPushButton* updateButton_ = nullptr;
    QFrame* commandColumn_ = nullptr;       // PanelT1
    QFrame* secondTargetColumn_ = nullptr;  // PanelT2, never shown
    QFrame* jogColumn_ = nullptr;           // PanelJ1
    QTimer* displayTimer_ = nullptr;        // Timer1
    QTimer* startTimer_ = nullptr;          // Timer2
    QTimer* closeRetryTimer_ = nullptr;     // closing again once the FTP transfer has ended
    bool placed_ = false;                   // by its first showing, at the screen's left
    bool closing_ = false;                  // the closing sequence is running or has run
    QStringList closingNotices_;            // strip lines that came while closing
    bool closed_ = false;                   // the closing sequence has run
    MainMenuItems menu_;
    TextColours textColours_;
    WindowShortcuts shortcuts_;
    ftp::FtpService* ftp_ = nullptr;  // the program's FTP connection
    QDialog* aboutBox_ = nullptr;
    // The panel wires the motion controls to the commands: declared after them, it goes first.
    std::unique_ptr<motion::MotionCommands> motionCommands_;
    std::unique_ptr<motion::MotionPanel> motionPanel_;
};

}  // namespace quorvel::app
