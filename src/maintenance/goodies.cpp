/*
 * Builds a page of controller tools (versions, hardware status, motion-done settings, TCL scripts,
 * reboot and group commands) and makes the driver calls behind them. A command copies what it
 * needs from the widgets and the shared state, then gives link_ a task; the task talks to the
 * controller and returns a value, which a second callback shows in the widgets. ShowControllerInfo
 * fills the axis list that the axis commands choose from, then reads the versions, then lists the
 * scripts over FTP. The FTP service and the editor are optional and tested for null before use.
 */
#include "maintenance/goodies.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>
#include <string>

#include "core/appstate.h"
#include "driver/xps_driver.h"
#include "ftp/editorpane.h"
#include "ftp/ftpservice.h"
#include "maintenance/axislist.h"
#include "maintenance/consolelink.h"
#include "maintenance/controls.h"
#include "maintenance/elidedlabel.h"
#include "platform/busycue.h"
#include "platform/dialogs.h"
#include "platform/numbers.h"

namespace quorvel::maintenance {

namespace {

constexpr std::size_t kLongTextSize = 1001;  // firmware version and hardware list, NUL included
constexpr std::size_t kShortTextSize = 255;  // status text, NUL included
constexpr std::size_t kMaxNameLength = 254;  // names, task names and argument texts
constexpr int kRebootPauseMs = 100;          // the socket is given back after it
constexpr char kRebootQuestion[] =
    "Reboot the controller? Every axis stops and every connection to it is dropped until it "
    "has started again.";

// The motion-done edits in driver order: control name, label, line caption, refusal suffix.
struct MotionDoneField {
    const char* name;
    const char* label;
    const char* line;
    const char* suffix;
};
// The row number is the link between the parts: row i describes motionDone_[i] and the value v[i]
// that is read from or sent to the driver. Moving a row without the driver arguments would put,
// say, a time into the velocity window.
constexpr std::array<MotionDoneField, 5> kMotionDoneFields{{
    {"Edit1", "Position Window", "Position Window: ", " is not a valid value for Position window"},
    {"Edit2", "Position Velocity",
     "Velocity Window: ", " is not a valid value for Velocity window"},
    {"Edit3", "Checking Time", "Checking Time: ", " is not a valid value for Checking Time"},
    {"Edit4", "Mean Period", "Mean Period: ", " is not a valid value for Mean Period"},
    {"Edit5", "Time Out", "Time Out: ", " is not a valid value for Time Out"},
}};

using GroupCall = int (*)(int, const char*);
// One button and its driver function. The four functions share the signature (socket, group name),
// so GroupCommandClick can serve them all through the pointer.
struct GroupCommand {
    const char* name;
    const char* caption;
    const char* operation;
    GroupCall call;
};
// The position in this table is also the index into groupButtons_ and the number each button
// passes to GroupCommandClick: 1 is Button8, the home search.
constexpr std::array<GroupCommand, 4> kGroupCommands{{
    {"Button7", "Group Move Abort", "GroupMoveAbort", &GroupMoveAbort},
    {"Button8", "Group home search", "GroupHomeSearch", &GroupHomeSearch},
    {"Button9", "Motion Enable", "GroupMotionEnable", &GroupMotionEnable},
    {"Button10", "Motion Disable", "GroupMotionDisable", &GroupMotionDisable},
}};

// A text as the driver takes it: Latin-1, cut to the longest a name may be.
std::string DriverText(const QString& text) {
    std::string bytes = text.toLatin1().toStdString();
    // Latin-1 has one byte per character, so the cut cannot split one: a text of 300 characters
    // becomes its first 254.
    if (bytes.size() > kMaxNameLength) bytes.resize(kMaxNameLength);
    return bytes;
}

QString General(double value) {
    return QString::fromStdString(platform::FormatGeneral(value));
}

}  // namespace

std::optional<QString> ScriptNameOf(const QString& listingLine) {
    const qsizetype p = listingLine.indexOf(QLatin1String(".tcl"));
    if (p < 0) return std::nullopt;
    // The name runs from after the last space before ".tcl" to the end of the line: "-rw-r--r-- 1
    // 120 home.tcl" gives "home.tcl". With no space before it, lastIndexOf returns -1 and the + 1
    // makes the name start at the beginning of the line.
    return listingLine.mid(listingLine.lastIndexOf(QLatin1Char(' '), p) + 1);
}

void FillScriptList(QComboBox* list, const QStringList& listingLines) {
    list->clear();
    list->clearEditText();
    for (const QString& line : listingLines) {
        // Done before the line is examined, so any line after the first script selects that
        // script, even a line that names none. A listing of only "a.tcl" ends with nothing
        // selected; "a.tcl" followed by "b.tcl" ends with "a.tcl" selected.
        if (list->count() > 0) list->setCurrentIndex(0);
        const std::optional<QString> name = ScriptNameOf(line);
        if (!name) continue;
        const bool first = list->count() == 0;
        list->addItem(*name);
        // Qt selects the first entry added; the selection comes with the next line only.
        if (first) list->setCurrentIndex(-1);
    }
}

GoodiesPage::GoodiesPage(ConsoleLink& link, core::AppState& state, QWidget* parent)
    : QWidget(parent), link_(link), state_(state) {
    axisList_ = MakeAxisList(this, "ComboBox8");
    auto* axisLabel = new QLabel("Axis:", this);
    axisLabel->setBuddy(axisList_);
    auto* axisRow = new QHBoxLayout;
    axisRow->addWidget(axisLabel);
    axisRow->addWidget(axisList_, 1);

    auto* layout = new QGridLayout(this);
    layout->addLayout(axisRow, 0, 0);
    layout->addWidget(BuildVersions(), 1, 0);
    layout->addWidget(BuildStatus(), 2, 0);
    // Spans rows 0 and 1, so the motion-done box stands beside both the axis list and the
    // versions.
    layout->addWidget(BuildMotionDone(), 0, 1, 2, 1);
    layout->addWidget(BuildScripts(), 2, 1);
    layout->addWidget(BuildCommands(), 3, 0, 1, 2);
}

QWidget* GoodiesPage::BuildVersions() {
    auto* group = Named(new QGroupBox("Versions", this), "GroupBoxVersions");
    // The controller's texts may be long: they end in an ellipsis rather than widen the window.
    libraryVersion_ = Named(new ElidedLabel("Version DLL:", group), "Label1");
    firmware_ = Named(new ElidedLabel("Firmware:", group), "Label2");
    hardwareListCaption_ = Named(new QLabel("Hardware list:", group), "Label10");
    hardwareList_ = Named(new QPlainTextEdit(group), "RichEdit3");
    hardwareList_->setReadOnly(true);
    hardwareList_->setAccessibleName("Hardware list");
    auto* layout = new QVBoxLayout(group);
    for (QWidget* widget :
         {static_cast<QWidget*>(libraryVersion_), static_cast<QWidget*>(firmware_),
          static_cast<QWidget*>(hardwareListCaption_), static_cast<QWidget*>(hardwareList_)}) {
        layout->addWidget(widget);
    }
    return group;
}

QWidget* GoodiesPage::BuildStatus() {
    auto* panel = new QWidget(this);
    auto* status = MakeButton(panel, "Button1", "HardwareStatusGet");
    auto* motionDone =
        MakeButton(panel, "PositionerMotionDoneGetButton", "PositionerMotionDoneGet");
    statusButton_ = status;
    // Joined by Read and Change in BuildMotionDone; link_ gets all three buttons with each
    // motion-done task, whichever of them was clicked.
    motionDoneButtons_.push_back(motionDone);
    results_ = Named(new QPlainTextEdit(panel), "RichEdit2");
    results_->setReadOnly(true);
    results_->setAccessibleName("Results");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(status);
    buttons->addWidget(motionDone);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(buttons);
    layout->addWidget(results_);
    connect(status, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(motionDone, &QPushButton::clicked, this,
            [this] { PositionerMotionDoneGetButtonClick(); });
    return panel;
}

QWidget* GoodiesPage::BuildMotionDone() {
    auto* group = Named(new QGroupBox("PositionerMotionDoneSet", this), "GroupBoxMotionDone");
    auto* grid = new QGridLayout(group);
    for (std::size_t i = 0; i < kMotionDoneFields.size(); ++i) {
        const MotionDoneField& field = kMotionDoneFields[i];
        motionDone_[i] = MakeEdit(group, field.name, field.label);
        AddLabelledEdit(grid, static_cast<int>(i), 0, field.label, motionDone_[i]);
    }
    auto* read = MakeButton(group, "Button3", "Read");
    auto* change = MakeButton(group, "Button2", "Change");
    motionDoneButtons_.push_back(read);
    motionDoneButtons_.push_back(change);
    grid->addWidget(read, static_cast<int>(kMotionDoneFields.size()), 0);
    grid->addWidget(change, static_cast<int>(kMotionDoneFields.size()), 1);
    // The same handler as the PositionerMotionDoneGet button: one read fills both the results box
    // and the edits.
    connect(read, &QPushButton::clicked, this, [this] { PositionerMotionDoneGetButtonClick(); });
    connect(change, &QPushButton::clicked, this, [this] { Button2Click(); });
    return group;
}

QWidget* GoodiesPage::BuildScripts() {
    auto* group = Named(new QGroupBox("Scripts TCL", this), "GroupBoxScripts");
    auto* grid = new QGridLayout(group);
    scripts_ = MakeEditableList(group, "ComboBox9", "File name:");
    auto* fileLabel = new QLabel("File name:", group);
    fileLabel->setBuddy(scripts_);
    grid->addWidget(fileLabel, 0, 0);
    grid->addWidget(scripts_, 0, 1);
    taskName_ = MakeEdit(group, "Edit7", "Task name:");
    AddLabelledEdit(grid, 1, 0, "Task name:", taskName_);
    arguments_ = MakeEdit(group, "Edit8", "Arguments:");
    AddLabelledEdit(grid, 2, 0, "Arguments:", arguments_);
    auto* run = MakeButton(group, "Button4", "Run");
    auto* kill = MakeButton(group, "Button5", "Kill");
    scriptButtons_ = {run, kill};
    runningTask_ = Named(new ElidedLabel(group), "Label16");
    // Stays hidden until RunScript has a script accepted by the controller; KillScript hides it
    // again.
    runningTask_->hide();
    grid->addWidget(run, 3, 0);
    grid->addWidget(kill, 3, 1);
    grid->addWidget(runningTask_, 4, 0, 1, 2);
    connect(run, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(kill, &QPushButton::clicked, this, [this] { Button5Click(); });
    return group;
}

QWidget* GoodiesPage::BuildCommands() {
    auto* panel = new QWidget(this);
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* reboot = MakeButton(panel, "Button6", "REBOOT XPS");
    reboot->setStyleSheet("color: red; font-weight: bold;");
    rebootButton_ = reboot;
    layout->addWidget(reboot);
    connect(reboot, &QPushButton::clicked, this, [this] { Button6Click(); });
    for (int i = 0; i < static_cast<int>(kGroupCommands.size()); ++i) {
        auto* button = MakeButton(panel, kGroupCommands[i].name, kGroupCommands[i].caption);
        groupButtons_[static_cast<std::size_t>(i)] = button;
        layout->addWidget(button);
        // The index is captured by value, since the loop variable is gone by the time of a click.
        connect(button, &QPushButton::clicked, this, [this, i] { GroupCommandClick(i); });
    }
    return panel;
}

// The scripts are listed once the versions' task has ended, whatever it found: the FTP listing
// comes after those calls, as before.
void GoodiesPage::ShowControllerInfo() {
    FillAxisList(axisList_, state_);
    libraryVersion_->setText(QStringLiteral("DLL version: ") +
                             QString::fromLatin1(GetLibraryVersion()));
    // No widget is tied to this task. Without a value the labels keep their text, and the scripts
    // are listed all the same.
    link_.Run({}, ReadVersions, [this](const std::optional<Versions>& versions) {
        if (versions) ShowVersions(*versions);
        ListScripts();
    });
}

// A failed call leaves its text empty; the label is set all the same.
std::optional<GoodiesPage::Versions> GoodiesPage::ReadVersions(TaskLink& task) {
    std::optional<Versions> versions;
    // Both calls share one socket, and the second is made even if the first fails. The result is
    // set only in here, so an empty optional means that this function never ran, not that a call
    // failed.
    task.WithSocket("FirmwareVersionGet", [&](int socket) {
        // Zeroed, so the conversion to QString finds a terminator even if the call writes nothing.
        char firmware[kLongTextSize] = {};
        task.Check(FirmwareVersionGet(socket, firmware, sizeof firmware));
        char list[kLongTextSize] = {};
        task.Check(HardwareInternalListGet(socket, list, sizeof list));
        versions = Versions{QString::fromLatin1(firmware), QString::fromLatin1(list)};
    });
    return versions;
}

void GoodiesPage::ShowVersions(const Versions& versions) {
    firmware_->setText(QStringLiteral("Firmware: ") + versions.firmware);
    hardwareListCaption_->setText(QStringLiteral("Hardware list: "));
    // Added below what the box already holds, so a repeated call keeps the earlier list above the
    // new one.
    hardwareList_->appendPlainText(versions.hardwareList);
}

// As the FTP window's "TCL scripts" button: /Admin, the scripts folder, an empty editor. A
// connection that a reboot closed is opened again first, the controller being back by now.
void GoodiesPage::ListScripts() {
    if (ftp_ == nullptr) return;
    ftp_->ConnectIfClosed(this, [this](const ftp::FtpOutcome& connected) {
        if (!connected.done) {
            platform::CurrentDialogs().Message(connected.error);
            return;
        }
        ShowScripts();
    });
}

void GoodiesPage::ShowScripts() {
    ftp_->ShowRemoteFolders(this,
                            {QStringLiteral("/Admin"), QString::fromLatin1(ftp::kScriptsFolder)},
                            [this](const ftp::FtpOutcome& shown) {
                                // On failure the script list and the editor keep what they had;
                                // both are touched only after the folders have been shown.
                                if (!shown.done) {
                                    platform::CurrentDialogs().Message(shown.error);
                                    return;
                                }
                                if (editor_ != nullptr) editor_->ClearEditor();
                                FillScriptList(scripts_, ftp_->Folder().lines);
                            });
}

void GoodiesPage::Append(const QString& line) {
    results_->appendPlainText(line);
}

// A status that could not be read says so: the text of status 0 ("No hardware event") would tell
// the operator something untrue.
void GoodiesPage::ReadHardwareStatus() {
    // Both texts are taken now, so the result lines name the axis that was asked even if another
    // is chosen before the answer arrives. The shown name goes into those lines, the
    // length-limited one to the driver.
    const QString shownName = axisList_->currentText();
    const std::string name = AxisText(axisList_, kMaxNameLength);
    link_.RunWithSocket(
        "PositionerHardwareStatusGet", {statusButton_},
        [shownName, name](int socket, TaskLink& task) {
            QStringList lines;
            int status = 0;
            if (!task.Check(PositionerHardwareStatusGet(socket, name.c_str(), &status))) {
                lines.append(shownName + QStringLiteral(" status: not read"));
                return lines;
            }
            lines.append(shownName + QStringLiteral(" status: ") + QString::number(status));
            char text[kShortTextSize] = {};
            // The second call turns the number just read into words. If it fails, the line with
            // the number still stands, without a "---->" line below it.
            if (task.Check(PositionerHardwareStatusStringGet(socket, status, text, sizeof text))) {
                lines.append(QStringLiteral("---->") + QString::fromLatin1(text));
            }
            return lines;
        },
        [this](const QStringList& lines) {
            for (const QString& line : lines) Append(line);
        });
}

void GoodiesPage::ReadMotionDone() {
    const std::optional<int> slot = SelectedSlot(axisList_, state_, link_);
    if (!slot) return;
    // A copy of the name, so the task depends neither on the state nor on the selection while it
    // runs.
    const std::string positioner = state_.PositionerName[*slot].c_str();
    const QString shownName = axisList_->currentText();
    link_.RunWithSocket(
        "PositionerMotionDoneGet", motionDoneButtons_,
        [positioner](int socket, TaskLink& task) {
            std::array<double, 5> v{};
            const bool read = task.Check(PositionerMotionDoneGet(socket, positioner.c_str(), &v[0],
                                                                 &v[1], &v[2], &v[3], &v[4]));
            // An empty result makes the callback below return at once: after a failed read neither
            // the results box nor the edits change, so zeros are never shown as settings.
            return read ? std::optional(v) : std::nullopt;
        },
        [this, shownName](const std::optional<std::array<double, 5>>& v) {
            if (!v) return;
            // Sets this block apart from the lines above it.
            Append(QStringLiteral(" "));
            Append(shownName + QStringLiteral(":"));
            for (std::size_t i = 0; i < v->size(); ++i) {
                Append(QString::fromLatin1(kMotionDoneFields[i].line) + General((*v)[i]));
            }
            // The values also go into the edits, ready to be altered and sent back with Change.
            // The value at index 2, for example, is listed as "Checking Time: " and put into
            // Edit3.
            for (std::size_t i = 0; i < v->size(); ++i) ShowGeneral(motionDone_[i], (*v)[i]);
        });
}

void GoodiesPage::SendMotionDone() {
    std::array<double, 5> v{};
    // All five edits are checked before an axis is looked up or a socket used, so the controller
    // gets a complete set or nothing. The first bad text ends the attempt: "abc" in Edit2 shows
    // "abc is not a valid value for Velocity window".
    for (std::size_t i = 0; i < v.size(); ++i) {
        const QString text = motionDone_[i]->text();
        const std::optional<double> value = platform::ParseStrict(text.toStdString());
        if (!value) {
            platform::CurrentDialogs().Message(text +
                                               QString::fromLatin1(kMotionDoneFields[i].suffix));
            return;
        }
        v[i] = *value;
    }
    const std::optional<int> slot = SelectedSlot(axisList_, state_, link_);
    if (!slot) return;
    const std::string positioner = state_.PositionerName[*slot].c_str();
    // Nothing is read back afterwards; the edits keep what the operator typed, whether or not the
    // controller took it.
    link_.RunWithSocket(
        "PositionerMotionDoneSet", motionDoneButtons_,
        [positioner, v](int socket, TaskLink& task) {
            task.Check(
                PositionerMotionDoneSet(socket, positioner.c_str(), v[0], v[1], v[2], v[3], v[4]));
        },
        [] {});
}

void GoodiesPage::RunScript() {
    // The three texts are copied before the task starts, so typing in the edits meanwhile does not
    // change what is sent.
    const std::string file = DriverText(scripts_->currentText());
    const std::string task = DriverText(taskName_->text());
    const std::string arguments = DriverText(arguments_->text());
    link_.RunWithSocket(
        "TCLScriptExecute", scriptButtons_,
        [file, task, arguments](int socket, TaskLink& link) {
            return link.Check(
                TCLScriptExecute(socket, file.c_str(), task.c_str(), arguments.c_str()));
        },
        [this, task](bool started) {
            // A refused start leaves the label as it was. The name shown is the captured one, the
            // task that was really started, not what the edit may hold by now.
            if (!started) return;
            runningTask_->setText(QString::fromLatin1(task) + QStringLiteral(" running"));
            runningTask_->show();
        });
}

// Hidden at once, whatever the controller answers.
void GoodiesPage::KillScript() {
    runningTask_->hide();
    // The task to kill is the one named in the edit at this moment, which may differ from the name
    // the label showed.
    const std::string task = DriverText(taskName_->text());
    link_.RunWithSocket(
        "TCLScriptKill", scriptButtons_,
        [task](int socket, TaskLink& link) { link.Check(TCLScriptKill(socket, task.c_str())); },
        [] {});
}

// A reboot drops every axis and connection and sits beside the group commands: it is asked
// first. The FTP connection is closed before anything else, socket or not: the reboot starts
// once it is.
void GoodiesPage::RebootAfterAsking() {
    if (!platform::CurrentDialogs().ConfirmYesNo(kRebootQuestion)) return;
    // With no FTP service there is no connection to close, so the reboot starts directly.
    if (ftp_ == nullptr) return StartReboot();
    // The callback owns the busy cue through the shared pointer, so the cue lasts as long as the
    // callback does, past the end of this function and until the disconnect is over.
    ftp_->Disconnect(
        this, [this, busy = std::make_shared<platform::BusyCue>(
                         std::initializer_list<QWidget*>{rebootButton_})] { StartReboot(); });
}

// After a reboot the controller took, the socket is kept for the pause, the window free
// meanwhile.
void GoodiesPage::StartReboot() {
    // Tells three endings apart: no socket was free; the reboot call failed, with both members at
    // their defaults; or the controller took it and pausing holds the socket.
    struct Outcome {
        bool noSocket = false;
        std::shared_ptr<core::SocketLease> pausing;  // given back when the pause ends
    };
    // Run instead of RunWithSocket, because the socket has to outlive the task, which therefore
    // takes its own lease from the pool.
    link_.Run(
        {rebootButton_},
        [](TaskLink& task) {
            // Shared, so that the lease can leave the task inside the outcome. On the two early
            // returns this pointer is the only owner and the lease ends with the task.
            auto socket = std::make_shared<core::SocketLease>(task.Pool());
            if (!*socket) return Outcome{true, nullptr};
            if (!task.Check(Reboot(socket->Id()))) return Outcome{};
            return Outcome{false, socket};
        },
        [this](const Outcome& outcome) {
            if (outcome.noSocket) {
                platform::CurrentDialogs().Message("No socket free for rebooting...");
            } else if (outcome.pausing) {
                // The empty lambda matters for its capture alone: it keeps the lease until the
                // timer fires and the lambda is destroyed. With the page as context, the timer
                // does not call it once the page is gone.
                QTimer::singleShot(kRebootPauseMs, this, [socket = outcome.pausing] {});
            }
        });
}

void GoodiesPage::GroupCommandClick(int command) {
    // The command must be a valid index of the table, 0 to 3; the buttons pass their own loop
    // index. The table is constant, so the reference stays good throughout.
    const GroupCommand& group = kGroupCommands[static_cast<std::size_t>(command)];
    const std::optional<int> slot = SelectedSlot(axisList_, state_, link_);
    if (!slot) return;
    // The name of the group the selected axis belongs to, not of its positioner: the command acts
    // on the group as a whole, and thus on its other axes too.
    const std::string name = state_.GroupName[*slot].c_str();
    link_.RunWithSocket(
        group.operation, {groupButtons_[static_cast<std::size_t>(command)]},
        [call = group.call, name](int socket, TaskLink& task) {
            task.Check(call(socket, name.c_str()));
        },
        [] {});
}

}  // namespace quorvel::maintenance
