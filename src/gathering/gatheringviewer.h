// The gathering viewer TFshowgathering ("Gathring File" viewer): downloads the controller's
// Gathering.dat, shows its text and charts every column against time with the setup of
// XPS.INI; keeps a copy as reference (Gathering.ref) and draws it dotted over a later one.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <optional>

#include "gathering/gatheringfile.h"

class QCPGraph;
class QCustomPlot;
class QPlainTextEdit;
class QPushButton;

namespace quorvel::core {
class AppState;
}
namespace quorvel::ftp {
class FtpService;
}

namespace quorvel::gathering {

class TFsetupviewer;

class TFshowgathering : public QDialog {
    Q_OBJECT
public:
    // The file comes through the FTP service; the setup dialog holds the column table.
    TFshowgathering(core::AppState& state, ftp::FtpService& ftp, TFsetupviewer& setup,
                    QWidget* parent = nullptr);

    void Button1Click();  // read "Gathering.dat"
    void Button2Click();  // "Setup parameters"
    void Button3Click();  // "Save current as reference"
    void Button4Click();  // "Show reference values"

    QCustomPlot& Chart() { return *chart1_; }
    QCPGraph& Series(int j) { return *series_[static_cast<std::size_t>(j - 1)]; }
    ColumnTable& Columns();

private:
    using ButtonStates = std::array<bool, 4>;  // enabled, Button1 … Button4

    void FormCreate();
    void SetUpText();
    void SetUpChart();
    QCPGraph* AddSeries(std::size_t index);
    std::optional<bool> ReadAndChart(const QString& localPath);
    // `arrived` on the window's thread once the download has ended, with whether it succeeded.
    void Download(const QString& localPath, std::function<void(bool)> arrived);
    void ShowSeries(const SeriesContent& content);
    void HideSeriesFrom(int first);
    void RefreshChart();
    void ShowText(const QByteArray& bytes);
    std::array<QPushButton*, 4> Buttons() const { return {button1_, button2_, button3_, button4_}; }
    ButtonStates CurrentButtonStates() const;
    void SetButtonStates(const ButtonStates& states);

    core::AppState& state_;
    ftp::FtpService& ftp_;
    TFsetupviewer& setup_;
    QPushButton* button1_;
    QPushButton* button2_;
    QPushButton* button3_;
    QPushButton* button4_;
    QPlainTextEdit* richEdit1_;
    QCustomPlot* chart1_;
    std::array<QCPGraph*, kSeriesCount> series_{};  // Series1 … Series10
};

}  // namespace quorvel::gathering
