/*
 * Builds the maintenance window and passes signals between its tabs, which do the controller work
 * themselves. The constructor goes in a fixed order: the log, then the console link that writes to
 * it, then the pages that take the link. Pages with a show handler are watched through an event
 * filter, so selecting their tab runs the matching TabSheet…Show. Results found on the test tab
 * reach the axis parameters and corrector pages through callbacks set here.
 */
#include "maintenance/maintenance.h"

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/appstate.h"
#include "core/thread_pos.h"
#include "maintenance/analogio.h"
#include "maintenance/axislist.h"
#include "maintenance/axisparameters.h"
#include "maintenance/consolelink.h"
#include "maintenance/controls.h"
#include "maintenance/corrector.h"
#include "maintenance/correctortypes.h"
#include "maintenance/digitalio.h"
#include "maintenance/errorlog.h"
#include "maintenance/goodies.h"
#include "platform/dialogs.h"
#include "platform/screenfit.h"
#include "platform/widgetfactory.h"
#include "servotest/testpid.h"

namespace quorvel::maintenance {

namespace {

constexpr int kWidth = 1100;    // px, at first
constexpr int kHeight = 640;    // px
constexpr int kLogWidth = 320;  // px, the error log's group
// The caption names what the next click does, so it reads "Stop Read" while polling runs.
const char* const kStopRead = "Stop Read";
const char* const kReadPositions = "Read positions";

}  // namespace

TFMaintenance::TFMaintenance(core::AppState& state, core::ConnectionPool& pool,
                             core::PositionPolling& polling, QWidget* parent)
    : QDialog(parent), state_(state), pool_(pool), polling_(polling) {
    setObjectName("FMaintenance");
    setWindowTitle("Maintenance");
    resize(kWidth, kHeight);
    platform::FitToScreenWhenShown(this, platform::ScreenPlace::kRightEdge);

    // Must come first: BuildLogGroup also creates log_, which the next line dereferences for the
    // console link.
    QWidget* logGroup = BuildLogGroup();
    link_ = std::make_unique<ConsoleLink>(pool_, *log_);

    tabs_ = Named(new QTabWidget(this), "PageControl1");
    axisParameters_ = new AxisParametersPage(*link_, tabs_);
    AddTab(axisParameters_, "TabSheet1", "Axis parameters", &TFMaintenance::TabSheet1Show);
    AddTab(new DigitalIoPage(*link_, tabs_), "TabSheet2", "digital I/O", nullptr);
    AddTab(new AnalogIoPage(*link_, tabs_), "TabSheet3", "Analog I/O", nullptr);
    corrector_ = new CorrectorPage(*link_, tabs_);
    AddTab(corrector_, "TabSheet4", "P.I.D.", &TFMaintenance::TabSheet4Show);
    testAxisList_ = MakeAxisList(tabs_, "ComboBox5");
    testPid_ = new servotest::TestPidPage(testAxisList_, state_, pool_, TestConsole(), tabs_);
    testPid_->SetCorrector(ReadRunSettings, WriteCorrector);
    // A notch offer leaves the current tab selected, unlike the gains offer below.
    testPid_->SetNotchOffer([this](const QString& positioner, const servotest::NotchProposal& n) {
        axisParameters_->OfferNotch(positioner, {n.frequency, n.bandwidth, n.gain});
    });
    testPid_->SetGainsOffer([this](const QString& positioner, const servotest::RunSettings& gains) {
        // Selecting the tab comes before the offer: in a visible window it runs TabSheet4Show at
        // once, so the axis list is refilled before OfferGains and not after it.
        tabs_->setCurrentWidget(corrector_);
        corrector_->OfferGains(positioner, gains.correctorValues);
    });
    AddTab(testPid_, "TabSheet5", "Test P.I.D.", &TFMaintenance::TabSheet5Show);
    goodies_ = new GoodiesPage(*link_, state_, tabs_);
    AddTab(goodies_, "TabSheet6", "XPS Goodies", &TFMaintenance::TabSheet6Show);
    // With six tabs this selects index 5, the goodies page, so the first opening of the window
    // runs TabSheet6Show.
    tabs_->setCurrentIndex(tabs_->count() - 1);

    auto* right = new QVBoxLayout;
    right->addWidget(logGroup, 1);
    right->addWidget(BuildButtonPanel());
    auto* layout = new QHBoxLayout(this);
    // The tabs take the width left by the fixed log group: at first at most 1100 - 320 = 780 px,
    // less margins and spacing.
    layout->addWidget(tabs_, 1);
    layout->addLayout(right);
}

// Defined here because the header only forward-declares ErrorLog and ConsoleLink, which the
// unique_ptr members need complete to delete. Members go in reverse order, so link_ ends before
// the log_ it refers to.
TFMaintenance::~TFMaintenance() = default;

QWidget* TFMaintenance::BuildLogGroup() {
    auto* group = Named(new QGroupBox("Error messages", this), "GroupBox1");
    group->setFixedWidth(kLogWidth);
    auto* box = Named(new QTextEdit(group), "RichEdit1");
    box->setReadOnly(true);
    box->setLineWrapMode(QTextEdit::NoWrap);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setAccessibleName("Error messages");
    log_ = std::make_unique<ErrorLog>(box);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(box);
    return group;
}

QWidget* TFMaintenance::BuildButtonPanel() {
    auto* panel = Named(new QWidget(this), "Panel1");
    auto* clear = MakeButton(panel, "Button16", "Clear");
    stopRead_ = MakeButton(panel, "Button32", kStopRead);
    auto* save = MakeButton(panel, "Button82", "Save");
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(clear);
    layout->addWidget(stopRead_);
    layout->addWidget(save);
    connect(clear, &QPushButton::clicked, this, [this] { Button16Click(); });
    connect(stopRead_, &QPushButton::clicked, this, [this] { Button32Click(); });
    connect(save, &QPushButton::clicked, this, [this] { Button82Click(); });
    return panel;
}

// A null `show` leaves the page unwatched. The handler is keyed by the page's address, which
// eventFilter receives as `watched`.
void TFMaintenance::AddTab(QWidget* page, const QString& name, const QString& caption,
                           void (TFMaintenance::*show)()) {
    page->setObjectName(name);
    tabs_->addTab(page, caption);
    if (show != nullptr) {
        showHandlers_[page] = show;
        page->installEventFilter(this);
    }
}

// A page is shown when its tab is selected and when the window opens with it selected.
bool TFMaintenance::eventFilter(QObject* watched, QEvent* event) {
    // Spontaneous show events come from the window system, as when a minimized window is restored;
    // skipping them keeps the handlers from running again then.
    if (event->type() == QEvent::Show && !event->spontaneous()) {
        const auto handler = showHandlers_.find(watched);
        if (handler != showHandlers_.end()) (this->*handler->second)();
    }
    // The event is passed on even after a handler ran, so the page still gets its own Show.
    return QDialog::eventFilter(watched, event);
}

// The callbacks capture this window, so the console must not be called after it is gone.
servotest::Console TFMaintenance::TestConsole() {
    return {[this](const QString& line) { log_->AddLine(line); }, [this] { log_->Clear(); },
            [this](int code) { return DescribeError(pool_, code); }, NoSocketLine};
}

void TFMaintenance::decripte_erreur(std::int32_t code, QString& text) {
    text = DescribeError(pool_, code);
}

void TFMaintenance::TabSheet1Show() {
    axisParameters_->RefillAxisList(state_);
}

void TFMaintenance::TabSheet4Show() {
    FillAxisList(corrector_->AxisList(), state_);
}

void TFMaintenance::TabSheet5Show() {
    FillAxisList(testAxisList_, state_);
}

void TFMaintenance::TabSheet6Show() {
    goodies_->TabSheet6Show();
}

void TFMaintenance::SetFtp(ftp::FtpService* service, ftp::EditorPane* editor) {
    goodies_->SetFtp(service, editor);
}

void TFMaintenance::ClearErrorLog() {
    log_->Clear();
}

void TFMaintenance::SaveErrorLog() {
    const QString path = platform::CurrentDialogs().SaveFileName("Save As", kMeasuresFilter,
                                                                 kMeasuresExtension, QString());
    // An empty path means the dialog was cancelled.
    if (path.isEmpty()) return;
    QString reason;
    if (!log_->SaveAs(path, &reason)) {
        platform::CurrentDialogs().Message(
            QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
    }
}

void TFMaintenance::TogglePositionPolling() {
    // The polling object's own state decides, not the caption.
    if (polling_.IsOn()) {
        polling_.TurnOff();
        platform::SetCaption(stopRead_, kReadPositions);
    } else {
        polling_.TurnOn();
        platform::SetCaption(stopRead_, kStopRead);
    }
}

}  // namespace quorvel::maintenance
