// The gathering viewer TFshowgathering ("Gathring File" viewer): downloads the controller's
// Gathering.dat, shows its text and charts every column against time with the setup of
// XPS.INI; keeps a copy as reference (Gathering.ref) and draws it dotted over a later one.
// Files are read, parsed and written on threads of their own: the window keeps repainting
// through the read of a million lines.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <memory>

#include "gathering/gatheringfile.h"

class QCPGraph;
class QCustomPlot;
class QListView;
class QPushButton;

namespace quorvel::core {
class AppState;
}
namespace quorvel::ftp {
class FtpService;
}

namespace quorvel::gathering {

class FileText;
class FileTextModel;
class TFsetupviewer;
struct ChartedSeries;

class TFshowgathering : public QDialog {
    Q_OBJECT
public:
    // The file comes through the FTP service; the setup dialog holds the column table.
    TFshowgathering(core::AppState& state, ftp::FtpService& ftp, TFsetupviewer& setup,
                    QWidget* parent = nullptr);
    ~TFshowgathering() override;

    void Button1Click();  // read "Gathering.dat"
    void Button2Click();  // "Setup parameters"
    void Button3Click();  // "Save current as reference"
    void Button4Click();  // "Show reference values"

    QCustomPlot& Chart() { return *chart_; }
    QCPGraph& Series(int j) { return *series_[static_cast<std::size_t>(j - 1)]; }
    ColumnTable& Columns();
    // A click's work is under way: a download, a read, a reference saved or shown.
    bool Working() const { return working_; }

private:
    using ButtonStates = std::array<bool, 4>;  // enabled, Button1 … Button4

    void FormCreate();
    void SetUpText();
    void SetUpChart();
    QCPGraph* AddSeries(std::size_t index);

    void ReadGatheringFile();
    void OpenColumnSetup();
    void SaveCurrentAsReference();
    void ShowReferenceValues();

    // `arrived` on the window's thread once the download has ended, with whether it succeeded.
    void Download(const QString& localPath, std::function<void(bool)> arrived);
    void Fetch(const QString& localPath, std::function<void(bool)> arrived);
    void ShowDownloaded(const QString& localPath);
    void ChartGathering(const std::shared_ptr<const FileText>& text);
    void ChartReference(const QByteArray& bytes, const ButtonStates& before);
    // Reads the prepared series off the window's thread, then shows them.
    void ChartSeries(const PreparedRead& read, const QByteArray& text, const ButtonStates& after);
    void ShowSeries(const ChartedSeries& series);
    void ClearShown();
    void HideSeriesFrom(int first);
    void FitChart();
    void StartWork();
    void EndWork(const ButtonStates& states);

    std::array<QPushButton*, 4> Buttons() const {
        return {readButton_, setupButton_, saveReferenceButton_, showReferenceButton_};
    }
    ButtonStates CurrentButtonStates() const;
    void SetButtonStates(const ButtonStates& states);

    core::AppState& state_;
    ftp::FtpService& ftp_;
    TFsetupviewer& setup_;
    QPushButton* readButton_;
    QPushButton* setupButton_;
    QPushButton* saveReferenceButton_;
    QPushButton* showReferenceButton_;
    FileTextModel* textModel_;
    QListView* fileText_;
    QCustomPlot* chart_;
    std::array<QCPGraph*, kSeriesCount> series_{};  // Series1 … Series10
    bool working_ = false;
};

}  // namespace quorvel::gathering
