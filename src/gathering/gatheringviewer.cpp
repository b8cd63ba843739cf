#include "gathering/gatheringviewer.h"

#include <qcustomplot.h>

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "charts/chartmenu.h"
#include "core/appstate.h"
#include "ftp/ftpfiles.h"
#include "ftp/ftpservice.h"
#include "gathering/setupviewer.h"
#include "platform/delays.h"
#include "platform/dialogs.h"
#include "platform/wholefile.h"

namespace quorvel::gathering {

namespace {

const QString kGatheringFile = QStringLiteral("Gathering.dat");
const QString kReferenceFile = QStringLiteral("Gathering.ref");
constexpr int kWidth = 800;             // px
constexpr int kHeight = 540;            // px
constexpr int kButtonBandHeight = 130;  // px, the buttons and the file's text above the chart
// Characters of the file's text put into the editor between two passes of the event loop.
constexpr qsizetype kTextPieceChars = 1 << 20;
constexpr double kLegendFontScale = 0.85;
constexpr int kLegendRightGap = 5;  // px between the legend and the chart's right edge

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

QPushButton* Button(const QString& caption, const char* name, bool enabled, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAccessibleName(caption);
    button->setEnabled(enabled);
    button->setAutoDefault(false);
    return button;
}

bool ReadFile(const QString& path, QByteArray* bytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        platform::CurrentDialogs().Message(
            QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return false;
    }
    *bytes = file.readAll();
    return true;
}

std::string_view View(const QByteArray& bytes) {
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A negative period gives times falling from -0; the first is charted and saved as 0.
QVector<double> TimesFrom(QVector<double> times) {
    for (double& time : times) time += 0.0;
    return times;
}

}  // namespace

TFshowgathering::TFshowgathering(core::AppState& state, ftp::FtpService& ftp, TFsetupviewer& setup,
                                 QWidget* parent)
    : QDialog(parent),
      state_(state),
      ftp_(ftp),
      setup_(setup),
      button1_(Button(QStringLiteral("Read \"Gathering.dat\""), "Button1", true, this)),
      button2_(Button(QStringLiteral("Setup parameters"), "Button2", false, this)),
      button3_(Button(QStringLiteral("Save current as reference"), "Button3", false, this)),
      button4_(Button(QStringLiteral("Show reference values"), "Button4", false, this)),
      richEdit1_(new QPlainTextEdit(this)),
      chart1_(new QCustomPlot(this)) {
    FormCreate();
}

ColumnTable& TFshowgathering::Columns() {
    return setup_.Columns();
}

void TFshowgathering::FormCreate() {
    setObjectName(QStringLiteral("TFshowgathering"));
    setWindowTitle(QStringLiteral("\"Gathring File\" viewer"));
    resize(kWidth, kHeight);
    connect(button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(button2_, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(button3_, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(button4_, &QPushButton::clicked, this, [this] { Button4Click(); });
    SetUpText();
    SetUpChart();
    for (std::size_t i = 0; i < kSeriesStyles.size(); ++i) series_[i] = AddSeries(i);
    charts::InstallChartMenu(chart1_);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : Buttons()) buttons->addWidget(button);
    buttons->addStretch();
    auto* band = new QHBoxLayout;
    band->addLayout(buttons);
    band->addWidget(richEdit1_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(band);
    layout->addWidget(chart1_, 1);
    RefreshChart();
}

void TFshowgathering::SetUpText() {
    richEdit1_->setObjectName(QStringLiteral("RichEdit1"));
    richEdit1_->setAccessibleName(QStringLiteral("Gathering file text"));
    richEdit1_->setLineWrapMode(QPlainTextEdit::NoWrap);
    richEdit1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    richEdit1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    richEdit1_->setTabChangesFocus(false);
    richEdit1_->setFixedHeight(kButtonBandHeight);
}

void TFshowgathering::SetUpChart() {
    chart1_->setObjectName(QStringLiteral("Chart1"));
    chart1_->setAccessibleName(QStringLiteral("TChart"));
    chart1_->plotLayout()->insertRow(0);
    chart1_->plotLayout()->addElement(0, 0, new QCPTextElement(chart1_, QStringLiteral("TChart")));
    chart1_->axisRect()->setBackground(Qt::white);
    chart1_->legend->setVisible(true);
    // The legend beside the plot, as a column of its own, at the top of it: the long column
    // names would otherwise cover the curves.
    auto* legendColumn = new QCPLayoutGrid;
    // The legend's border is drawn just beyond its outer rectangle: room for it on the right.
    legendColumn->setMargins(QMargins(0, 0, kLegendRightGap, 0));
    chart1_->plotLayout()->addElement(1, 1, legendColumn);
    chart1_->plotLayout()->setColumnStretchFactor(1, 0.001);
    legendColumn->addElement(0, 0, chart1_->legend);
    legendColumn->addElement(1, 0, new QCPLayoutElement(chart1_));
    legendColumn->setRowStretchFactors({0.001, 1});
    QFont legendFont = chart1_->legend->font();
    legendFont.setPointSizeF(legendFont.pointSizeF() * kLegendFontScale);
    chart1_->legend->setFont(legendFont);
}

// Hidden until a read gives it a column.
QCPGraph* TFshowgathering::AddSeries(std::size_t index) {
    const SeriesStyle& style = kSeriesStyles[index];
    QCPGraph* graph = chart1_->addGraph();
    graph->setName(QStringLiteral("Series%1").arg(index + 1));
    graph->setPen(QPen(style.colour));
    QPen outline(style.colour);
    outline.setStyle(style.markOutline);
    graph->setScatterStyle(QCPScatterStyle(style.mark, outline, Qt::NoBrush, style.markSize));
    graph->setVisible(false);
    return graph;
}

// The buttons are off while a read runs: the window stays live during its download and its
// text, and a click then would chart into the middle of it.
void TFshowgathering::Button1Click() {
    const ButtonStates before = CurrentButtonStates();
    SetButtonStates({false, false, false, false});
    const QString localPath = state_.TempFolder + kGatheringFile;
    Download(localPath, [this, before, localPath](bool arrived) {
        const std::optional<bool> usable =
            arrived ? ReadAndChart(localPath) : std::optional<bool>();
        SetButtonStates(usable ? ButtonStates{true, *usable, *usable, *usable} : before);
    });
}

// Nothing when the file cannot be read; else whether it could be charted.
std::optional<bool> TFshowgathering::ReadAndChart(const QString& localPath) {
    QByteArray bytes;
    if (!ReadFile(localPath, &bytes)) return std::nullopt;
    ShowText(bytes);
    ColumnTable& table = Columns();
    const ChartUpdate update = ReadGathering(View(bytes), *state_.settingsFile, table);
    platform::PumpOneMessage();
    QStringList names;
    for (int j = 1; j <= table.columnCount; ++j) names.append(table.Entry(j).name);
    setup_.SetColumnNames(names);
    for (const SeriesContent& content : update.series) ShowSeries(content);
    HideSeriesFrom(table.columnCount + 1);
    RefreshChart();
    if (!update.message.isEmpty()) platform::CurrentDialogs().Message(update.message);
    return update.usable;
}

void TFshowgathering::Button2Click() {
    platform::CurrentDialogs().ShowModal(&setup_);
    Button1Click();
}

void TFshowgathering::Button3Click() {
    const QString text = richEdit1_->toPlainText();
    const QStringList lines = text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    QString error;
    platform::RemoveWriteLeftovers(state_.TempFolder + kReferenceFile);
    if (!ftp::WriteTextLines(state_.TempFolder + kReferenceFile, lines, &error)) {
        platform::CurrentDialogs().Message(error);
    }
}

void TFshowgathering::Button4Click() {
    const QString path = state_.TempFolder + kReferenceFile;
    QByteArray bytes;
    if (!QFileInfo::exists(path) || !ReadFile(path, &bytes)) return;
    const ChartUpdate update = ReadReference(View(bytes), *state_.settingsFile, Columns());
    for (const SeriesContent& content : update.series) ShowSeries(content);
    RefreshChart();
    if (!update.message.isEmpty()) platform::CurrentDialogs().Message(update.message);
}

// Into the local copy, which is replaced only by a complete file; a failure is shown and
// leaves the chart as it was.
void TFshowgathering::Download(const QString& localPath, std::function<void(bool)> arrived) {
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

void TFshowgathering::ShowSeries(const SeriesContent& content) {
    QCPGraph& graph = Series(content.series);
    graph.setName(content.title);
    QPen pen = graph.pen();
    pen.setStyle(content.dotted ? Qt::DotLine : Qt::SolidLine);
    graph.setPen(pen);
    graph.setData(TimesFrom(content.points.x), content.points.y);  // sorted by x
    graph.setVisible(content.visible);
}

void TFshowgathering::HideSeriesFrom(int first) {
    for (int j = first; j <= kSeriesCount; ++j) {
        Series(j).data()->clear();
        Series(j).setVisible(false);
    }
}

// The legend lists the shown series in series order; the axes take in what is shown.
void TFshowgathering::RefreshChart() {
    chart1_->legend->clearItems();
    for (QCPGraph* graph : series_) {
        if (graph->visible()) graph->addToLegend();
    }
    chart1_->rescaleAxes(true);
    chart1_->replot();
}

// One editor line per file line: the file's last line end starts no empty line. A long file
// goes in by pieces with the window's events handled in between, so that it keeps repainting.
void TFshowgathering::ShowText(const QByteArray& bytes) {
    QString text = QString::fromUtf8(bytes);
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    QTextDocument& document = *richEdit1_->document();
    document.clear();
    document.setUndoRedoEnabled(false);
    QTextCursor cursor(&document);
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), start + kTextPieceChars);
        const qsizetype end = lineEnd < 0 ? text.size() : lineEnd + 1;
        cursor.insertText(text.sliced(start, end - start));
        start = end;
        platform::PumpOneMessage();
    }
    document.setUndoRedoEnabled(true);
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
