// The "Test P.I.D." tab (TabSheet5) of the maintenance window: the test's fields, "Test",
// "Load", "Save", "Parameters", "Re-init", the mode switch, the five view buttons and the two
// charts. The maintenance window hands in its axis list ComboBox5 and its error log.
#pragma once

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "servotest/loopview.h"
#include "servotest/measuresfile.h"
#include "servotest/notchproposal.h"
#include "servotest/notebook.h"
#include "servotest/notebookpanel.h"
#include "servotest/spectrum.h"
#include "servotest/steptest.h"
#include "servotest/testcharts.h"
#include "servotest/testseries.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace quorvel::servotest {

class Tfparamfft;

class TestPidPage : public QWidget {
public:
    TestPidPage(QComboBox* axisList, core::AppState& state, core::ConnectionPool& pool,
                Console console, QWidget* parent);
    ~TestPidPage() override;

    // What the tab commands beyond the maintenance window: the moves, the FTP connection, the
    // FFT dialog and the main window's " Re-Init All".
    void Connect(motion::MotionCommands* motion, ftp::FtpService* ftp, Tfparamfft* parameters,
                 std::function<void()> reinitAll);

    // Every completed run is kept in the notebook under `root`, with the settings the reader
    // gives just before it, and so is every measures file loaded whole, without settings;
    // without a root nothing is kept.
    void SetNotebookFolder(QString root, int bound = kDefaultNotebookBound);
    // How the corrector, profile and notch filters are read and the corrector written back.
    void SetCorrector(SettingsReader reader, CorrectorWriter writer);
    NotebookPanel& NotebookRuns() { return *notebook_; }
    // Where a notch proposed after a run is offered, with the positioner's name.
    void SetNotchOffer(std::function<void(const QString&, const NotchProposal&)> offer) {
        offerNotch_ = std::move(offer);
    }

    // The loop view beside the step charts, and where its "Use proposed gains" hands the
    // proposal: the positioner and its settings with the proposed values.
    LoopView& Loop() { return *loop_; }
    void SetGainsOffer(std::function<void(const QString&, const RunSettings&)> offer) {
        loop_->SetGainsOffer(std::move(offer));
    }

    TestData& Data() { return data_; }
    TestCharts& Charts() { return *charts_; }

    void BitBtn2Click() { StartStepTest(); }         // "Test"
    void BitBtn5Click() { SaveMeasures(); }          // "Save"
    void BitBtn_loadClick() { LoadMeasures(); }      // "Load"
    void BitBtn4Click() { ShowFftParameters(); }     // "Parameters"
    void BitBtn7Click() { ReinitAllAxes(); }         // "Re-init"
    void ApplyViewToggles();                         // the five view buttons
    void RadioGroup1Click() { EnableStepFields(); }  // "Mode"

    // The six series charted, then their three spectra, offset by the start position's text;
    // the error's spectrum.
    SpectrumPoints ShowSeries(const TestSeries& series);

private:
    void StartStepTest();
    // The charted positions into a measures file the operator names.
    void SaveMeasures();
    // A measures file the operator names into the fields and charts, and the notebook when whole.
    void LoadMeasures();
    void ShowFftParameters();
    void ReinitAllAxes();  // as the main window's " Re-Init All"
    // The step's length and the speed are read in Simple mode only.
    void EnableStepFields();
    QWidget* BuildFields();
    QWidget* BuildMode();
    QWidget* BuildButtons();
    QWidget* BuildViewButtons();
    StepTestInputs Inputs() const;
    // "Test" and what feeds a run: off while one runs.
    std::vector<QWidget*> RunControls() const;
    SpectrumPoints ShowSeries(const TestSeries& series, double startPosition);
    SpectrumPoints ComputeSpectra(const TestSeries& series, double offset);
    // Charted, kept in the notebook and looked at for a notch: a run with the fields it read,
    // or a file loaded whole with the fields it gave.
    void ShowAndKeep(const TestSeries& series, const RunSettings& settings,
                     const MeasuresFields& fields, const QString& loadedFrom);
    void KeepRun(const TestSeries& series, const SpectrumPoints& errorSpectrum,
                 const RunSettings& settings, const MeasuresFields& fields,
                 const QString& loadedFrom);
    void ProposeNotchFor(const TestSeries& series, const SpectrumPoints& errorSpectrum,
                         const QString& positioner);
    std::optional<servotest::Notebook> NotebookOf(const QString& positioner) const;
    void ShowNotebook();
    void EndLoad();

    core::AppState& state_;
    core::ConnectionPool& pool_;
    Console console_;
    TestData data_;
    StepTest test_;
    SpectrumTransform transform_;
    std::unique_ptr<TestCharts> charts_;
    Tfparamfft* parameters_ = nullptr;
    std::function<void()> reinitAll_;
    QString notebookRoot_;                       // empty: runs are not kept
    int notebookBound_ = kDefaultNotebookBound;  // runs kept per positioner
    SettingsReader readSettings_;
    NotebookPanel* notebook_;
    LoopView* loop_;
    std::function<void(const QString&, const NotchProposal&)> offerNotch_;
    QComboBox* axisList_;  // ComboBox5
    QLineEdit* start_ = nullptr;
    QLineEdit* period_ = nullptr;
    QLineEdit* speed_ = nullptr;
    QLineEdit* duration_ = nullptr;
    QLineEdit* length_ = nullptr;
    QWidget* speedLabel_ = nullptr;   // Label_speed
    QWidget* lengthLabel_ = nullptr;  // Label_lenght
    QRadioButton* simple_ = nullptr;
    QRadioButton* complex_ = nullptr;
    QPushButton* testButton_ = nullptr;  // BitBtn2
    QPushButton* load_ = nullptr;        // BitBtn_load
    // "Theorical", "Measured", "Error", "FFT", "Speed".
    std::array<QPushButton*, 5> views_{};
};

}  // namespace quorvel::servotest
