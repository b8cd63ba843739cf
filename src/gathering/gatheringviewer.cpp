#include "gathering/gatheringviewer.h"

#include <qcustomplot.h>

#include <QFileInfo>
#include <QHBoxLayout>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "charts/chartmenu.h"
#include "charts/columngraph.h"
#include "core/appstate.h"
#include "core/tasks.h"
#include "ftp/ftpservice.h"
#include "gathering/filetext.h"
#include "gathering/setupviewer.h"
#include "platform/dialogs.h"
#include "platform/screenfit.h"
#include "platform/wholefile.h"
#include "platform/widgetfactory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorvel::gathering {

// A series read and made into the chart's points off the window's thread.
struct ChartedSeries {
    int series = 0;  // 1 … kSeriesCount
    QString title;
    bool visible = false;
    bool dotted = false;
    QSharedPointer<QCPGraphDataContainer> points;
};

namespace {

const QString kGatheringFile = QStringLiteral("Gathering.dat");
const QString kReferenceFile = QStringLiteral("Gathering.ref");
constexpr int kWidth = 800;             // px
constexpr int kHeight = 540;            // px
constexpr int kButtonBandHeight = 130;  // px, the buttons and the file's text above the chart
constexpr double kLegendFontScale = 0.85;
constexpr int kRowsLaidOutAtOnce = 50000;  // the text pane's, between two passes of the events
constexpr int kLegendRightGap = 5;         // px between the legend and the chart's right edge

struct SeriesStyle {
    QColor colour;
    QCPScatterStyle::ScatterShape mark;
    double markSize;  // px
    Qt::PenStyle markOutline;
};

// Series1 … Series10. On the white wall a yellow line barely reads and a white one not at all:
// those two are dark yellow and black.
const std::array<SeriesStyle, kSeriesCount> kSeriesStyles = {{
    {QColor(0xFF, 0x00, 0x00), QCPScatterStyle::ssSquare, 2, Qt::SolidLine},
    {QColor(0x00, 0x80, 0x00), QCPScatterStyle::ssCircle, 2, Qt::DotLine},
    {QColor(0xB8, 0x86, 0x0B), QCPScatterStyle::ssTriangle, 3, Qt::SolidLine},
    {QColor(0x00, 0x00, 0xFF), QCPScatterStyle::ssTriangleInverted, 2, Qt::SolidLine},
    {QColor(0x00, 0x00, 0x00), QCPScatterStyle::ssPlus, 2, Qt::SolidLine},
    {QColor(0x80, 0x80, 0x80), QCPScatterStyle::ssCross, 2, Qt::SolidLine},
    {QColor(0xFF, 0x00, 0xFF), QCPScatterStyle::ssStar, 2, Qt::SolidLine},
    {QColor(0x00, 0x80, 0x80), QCPScatterStyle::ssDiamond, 2, Qt::SolidLine},
    {QColor(0x00, 0x00, 0x80), QCPScatterStyle::ssSquare, 2, Qt::SolidLine},
    {QColor(0x80, 0x00, 0x00), QCPScatterStyle::ssCircle, 2, Qt::SolidLine},
}};

constexpr std::array<bool, 4> kAllOff{false, false, false, false};
constexpr std::array<bool, 4> kOnlyRead{true, false, false, false};

QPushButton* Button(QWidget* parent, const char* name, const QString& caption, bool enabled) {
    QPushButton* button = platform::MakeButton(parent, QLatin1String(name), caption);
    button->setEnabled(enabled);
    button->setAutoDefault(false);
    return button;
}

// A file read whole on a task's thread, or why it could not be.
template <typename Content>
struct Loaded {
    std::optional<Content> content;
    QString error;
};

Loaded<QByteArray> ReadFile(const QString& path) {
    Loaded<QByteArray> read;
    read.content = ReadWholeFile(path, &read.error);
    return read;
}

Loaded<std::shared_ptr<const FileText>> ReadText(const QString& path) {
    Loaded<QByteArray> read = ReadFile(path);
    if (!read.content) return {std::nullopt, read.error};
    return {std::make_shared<const FileText>(std::move(*read.content)), QString()};
}

// The allocator keeps blocks below its mapping threshold once freed: a file's text and points,
// given back, would otherwise stay with the process beside the next file's.
void ReturnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

std::string_view View(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The chart's points of a series as they are; a negative period gives times falling, which
// the chart has sorted.
QSharedPointer<QCPGraphDataContainer> GraphData(const SeriesPoints& points) {
    const bool sorted = std::is_sorted(points.cbegin(), points.cend(),
                                       [](const auto& a, const auto& b) { return a.key < b.key; });
    auto container = QSharedPointer<QCPGraphDataContainer>::create();
    container->set(points, sorted);
    return container;
}

std::vector<ChartedSeries> Charted(std::vector<SeriesContent> series) {
    std::vector<ChartedSeries> charted;
    for (SeriesContent& content : series) {
        charted.push_back({content.series, content.title, content.visible, content.dotted,
                           GraphData(content.points)});
    }
    return charted;
}

}  // namespace

TFshowgathering::TFshowgathering(core::AppState& state, ftp::FtpService& ftp, TFsetupviewer& setup,
                                 QWidget* parent)
    : QDialog(parent),
      state_(state),
      ftp_(ftp),
      setup_(setup),
      readButton_(Button(this, "Button1", QStringLiteral("Read \"Gathering.dat\""), true)),
      setupButton_(Button(this, "Button2", QStringLiteral("Setup parameters"), false)),
      saveReferenceButton_(
          Button(this, "Button3", QStringLiteral("Save current as reference"), false)),
      showReferenceButton_(Button(this, "Button4", QStringLiteral("Show reference values"), false)),
      textModel_(new FileTextModel(this)),
      fileText_(new QListView(this)),
      chart_(new QCustomPlot(this)) {
    FormCreate();
    // Beside the main window, whose STOP ALL stays in view at the left.
    platform::FitToScreenWhenShown(this, platform::ScreenPlace::kRightEdge);
}

TFshowgathering::~TFshowgathering() = default;

ColumnTable& TFshowgathering::Columns() {
    return setup_.Columns();
}

void TFshowgathering::FormCreate() {
    setObjectName(QStringLiteral("TFshowgathering"));
    setWindowTitle(QStringLiteral("\"Gathring File\" viewer"));
    resize(kWidth, kHeight);
    connect(readButton_, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(setupButton_, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(saveReferenceButton_, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(showReferenceButton_, &QPushButton::clicked, this, [this] { Button4Click(); });
    SetUpText();
    SetUpChart();
    for (std::size_t i = 0; i < kSeriesStyles.size(); ++i) series_[i] = AddSeries(i);
    charts::InstallChartMenu(chart_);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : Buttons()) buttons->addWidget(button);
    buttons->addStretch();
    auto* band = new QHBoxLayout;
    band->addLayout(buttons);
    band->addWidget(fileText_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(band);
    layout->addWidget(chart_, 1);
    FitChart();
    chart_->replot();
}

// A list that lays out only the lines in sight, all as wide as the widest, each as the file
// has it; it takes the Tab key, as an editor that accepts tabs does.
void TFshowgathering::SetUpText() {
    platform::Named(fileText_, QStringLiteral("RichEdit1"), QStringLiteral("Gathering file text"));
    fileText_->setModel(textModel_);
    fileText_->setItemDelegate(new FileLineDelegate(*textModel_, fileText_));
    fileText_->setUniformItemSizes(true);
    // A million rows laid out in one go keep the window from repainting for tens of ms.
    fileText_->setLayoutMode(QListView::Batched);
    fileText_->setBatchSize(kRowsLaidOutAtOnce);
    fileText_->setWordWrap(false);
    fileText_->setTextElideMode(Qt::ElideNone);
    fileText_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fileText_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    fileText_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    fileText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    fileText_->setTabKeyNavigation(true);
    fileText_->setFixedHeight(kButtonBandHeight);
}

void TFshowgathering::SetUpChart() {
    platform::Named(chart_, QStringLiteral("Chart1"), QStringLiteral("TChart"));
    chart_->plotLayout()->insertRow(0);
    chart_->plotLayout()->addElement(0, 0, new QCPTextElement(chart_, QStringLiteral("TChart")));
    chart_->axisRect()->setBackground(Qt::white);
    chart_->legend->setVisible(true);
    // The legend beside the plot, as a column of its own, at the top of it: the long column
    // names would otherwise cover the curves.
    auto* legendColumn = new QCPLayoutGrid;
    // The legend's border is drawn just beyond its outer rectangle: room for it on the right.
    legendColumn->setMargins(QMargins(0, 0, kLegendRightGap, 0));
    chart_->plotLayout()->addElement(1, 1, legendColumn);
    chart_->plotLayout()->setColumnStretchFactor(1, 0.001);
    legendColumn->addElement(0, 0, chart_->legend);
    legendColumn->addElement(1, 0, new QCPLayoutElement(chart_));
    legendColumn->setRowStretchFactors({0.001, 1});
    QFont legendFont = chart_->legend->font();
    legendFont.setPointSizeF(legendFont.pointSizeF() * kLegendFontScale);
    chart_->legend->setFont(legendFont);
}

// Hidden until a read gives it a column; a million points draw as what each pixel column shows.
QCPGraph* TFshowgathering::AddSeries(std::size_t index) {
    const SeriesStyle& style = kSeriesStyles[index];
    QCPGraph* graph = new charts::ColumnGraph(chart_->xAxis, chart_->yAxis);
    graph->setName(QStringLiteral("Series%1").arg(index + 1));
    graph->setPen(QPen(style.colour));
    QPen outline(style.colour);
    outline.setStyle(style.markOutline);
    graph->setScatterStyle(QCPScatterStyle(style.mark, outline, Qt::NoBrush, style.markSize));
    graph->setVisible(false);
    return graph;
}

void TFshowgathering::Button1Click() {
    ReadGatheringFile();
}

void TFshowgathering::Button2Click() {
    OpenColumnSetup();
}

void TFshowgathering::Button3Click() {
    SaveCurrentAsReference();
}

void TFshowgathering::Button4Click() {
    ShowReferenceValues();
}

// The buttons are off while a click's work runs: the window stays live meanwhile, and a click
// then would chart into the middle of it.
void TFshowgathering::ReadGatheringFile() {
    const ButtonStates before = CurrentButtonStates();
    StartWork();
    const QString localPath = state_.TempFolder + kGatheringFile;
    Download(localPath, [this, before, localPath](bool arrived) {
        if (arrived) {
            ShowDownloaded(localPath);
        } else {
            EndWork(before);
        }
    });
}

void TFshowgathering::OpenColumnSetup() {
    platform::CurrentDialogs().ShowModal(&setup_);
    ReadGatheringFile();
}

void TFshowgathering::SaveCurrentAsReference() {
    const ButtonStates before = CurrentButtonStates();
    StartWork();
    const QString path = state_.TempFolder + kReferenceFile;
    core::CurrentTasks().Run<QString>(
        this,
        [path, text = textModel_->Text()] {
            QString reason;
            if (platform::WriteWholeFile(path, text->CrLfLines(), &reason)) return QString();
            return QStringLiteral("Cannot write %1: %2").arg(path, reason);
        },
        [this, before](const QString& error) {
            if (!error.isEmpty()) platform::CurrentDialogs().Message(error);
            EndWork(before);
        });
}

void TFshowgathering::ShowReferenceValues() {
    const QString path = state_.TempFolder + kReferenceFile;
    if (!QFileInfo::exists(path)) return;
    const ButtonStates before = CurrentButtonStates();
    StartWork();
    core::CurrentTasks().Run<Loaded<QByteArray>>(
        this, [path] { return ReadFile(path); },
        [this, before](const Loaded<QByteArray>& read) {
            if (read.content) {
                ChartReference(*read.content, before);
                return;
            }
            platform::CurrentDialogs().Message(read.error);
            EndWork(before);
        });
}

// A connection the controller dropped while it was away (a reboot, its FTP server restarted) is
// opened again first, as the controller is back by now.
void TFshowgathering::Download(const QString& localPath, std::function<void(bool)> arrived) {
    ftp_.ConnectIfClosed(this, [this, localPath, arrived = std::move(arrived)](
                                   const ftp::FtpOutcome& connected) mutable {
        if (!connected.done) {
            platform::CurrentDialogs().Message(connected.error);
            arrived(false);
            return;
        }
        Fetch(localPath, std::move(arrived));
    });
}

// Into the local copy, which is replaced only by a complete file; a failure is shown and
// leaves the chart as it was.
void TFshowgathering::Fetch(const QString& localPath, std::function<void(bool)> arrived) {
    ftp_.Run<ftp::FtpOutcome>(
        this,
        [localPath](ftp::FtpSession& session) {
            const ftp::FtpOutcome shown =
                session.ShowRemoteFolders({QStringLiteral("/Admin"), QStringLiteral("Public")});
            if (!shown.done) return shown;
            return session.Outcome(session.Connection().Download(kGatheringFile, localPath,
                                                                 ftp::kGatheringFileMaxBytes));
        },
        [arrived = std::move(arrived)](const ftp::FtpOutcome& downloaded) {
            if (!downloaded.done) platform::CurrentDialogs().Message(downloaded.error);
            arrived(downloaded.done);
        });
}

// The earlier text and points go first, so that a long file is never held twice.
void TFshowgathering::ShowDownloaded(const QString& localPath) {
    ClearShown();
    core::CurrentTasks().Run<Loaded<std::shared_ptr<const FileText>>>(
        this, [localPath] { return ReadText(localPath); },
        [this](const Loaded<std::shared_ptr<const FileText>>& read) {
            if (read.content) {
                textModel_->SetText(*read.content);
                ChartGathering(*read.content);
                return;
            }
            platform::CurrentDialogs().Message(read.error);
            EndWork(kOnlyRead);
        });
}

void TFshowgathering::ChartGathering(const std::shared_ptr<const FileText>& text) {
    ColumnTable& table = Columns();
    const PreparedRead read = PrepareGathering(text->View(), *state_.settingsFile, table);
    QStringList names;
    for (int j = 1; j <= table.columnCount; ++j) names.append(table.Entry(j).name);
    setup_.SetColumnNames(names);
    HideSeriesFrom(table.columnCount + 1);
    const bool usable = read.update.usable;
    ChartSeries(read, text->Bytes(), {true, usable, usable, usable});
}

void TFshowgathering::ChartReference(const QByteArray& bytes, const ButtonStates& before) {
    const PreparedRead read = PrepareReference(View(bytes), *state_.settingsFile, Columns());
    ChartSeries(read, bytes, before);
}

// `text` holds the bytes the read's samples are in until they have been read; the buttons
// take their states `after` once the series are shown.
void TFshowgathering::ChartSeries(const PreparedRead& read, const QByteArray& text,
                                  const ButtonStates& after) {
    core::CurrentTasks().Run<std::vector<ChartedSeries>>(
        this,
        [read, text] {
            return read.update.usable ? Charted(ReadSeries(read)) : std::vector<ChartedSeries>();
        },
        [this, message = read.update.message, after](const std::vector<ChartedSeries>& charted) {
            for (const ChartedSeries& series : charted) ShowSeries(series);
            FitChart();
            // Drawn in an event of its own: the window repaints in between.
            QTimer::singleShot(0, this, [this, message, after] {
                chart_->replot();
                if (!message.isEmpty()) platform::CurrentDialogs().Message(message);
                EndWork(after);
            });
        });
}

void TFshowgathering::ShowSeries(const ChartedSeries& series) {
    QCPGraph& graph = Series(series.series);
    graph.setName(series.title);
    QPen pen = graph.pen();
    pen.setStyle(series.dotted ? Qt::DotLine : Qt::SolidLine);
    graph.setPen(pen);
    graph.setData(series.points);
    graph.setVisible(series.visible);
}

// Freed on a thread of their own, which a million lines take tens of milliseconds for.
void TFshowgathering::ClearShown() {
    std::shared_ptr<const FileText> text = textModel_->Text();
    std::vector<QSharedPointer<QCPGraphDataContainer>> points;
    textModel_->SetText(std::make_shared<const FileText>());
    for (QCPGraph* graph : series_) {
        points.push_back(graph->data());
        graph->setData(QSharedPointer<QCPGraphDataContainer>::create());
    }
    chart_->replot();
    core::CurrentTasks().Run(nullptr,
                             [text = std::move(text), points = std::move(points)]() mutable {
                                 text.reset();
                                 points.clear();
                                 ReturnFreedMemory();
                             });
}

void TFshowgathering::HideSeriesFrom(int first) {
    for (int j = first; j <= kSeriesCount; ++j) {
        Series(j).setData(QSharedPointer<QCPGraphDataContainer>::create());
        Series(j).setVisible(false);
    }
}

// The legend lists the shown series in series order; the axes take in what is shown.
void TFshowgathering::FitChart() {
    chart_->legend->clearItems();
    for (QCPGraph* graph : series_) {
        if (graph->visible()) graph->addToLegend();
    }
    chart_->rescaleAxes(true);
}

void TFshowgathering::StartWork() {
    SetButtonStates(kAllOff);
    working_ = true;
}

void TFshowgathering::EndWork(const ButtonStates& states) {
    SetButtonStates(states);
    working_ = false;
}

TFshowgathering::ButtonStates TFshowgathering::CurrentButtonStates() const {
    ButtonStates states{};
    for (std::size_t i = 0; i < states.size(); ++i) states[i] = Buttons()[i]->isEnabled();
    return states;
}

void TFshowgathering::SetButtonStates(const ButtonStates& states) {
    for (std::size_t i = 0; i < states.size(); ++i) Buttons()[i]->setEnabled(states[i]);
}

}  // namespace quorvel::gathering
