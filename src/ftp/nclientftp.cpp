/*
 * Builds the FTP dialog and turns its clicks into operations queued on the shared FTP service,
 * whose results come back as continuations on the window's thread. Clicking a listed file
 * downloads it to the temp folder and reads it into the editor; the editor's text goes back
 * through a temporary file that is uploaded. The service's signals drive the log, the bar, the
 * listing and the connect button. The buttons' FTP operations share one busy cue, and closing
 * waits until its last holder lets go. Attach must come before downloads, uploads and TCL scripts,
 * which otherwise end with a message.
 */
#include "ftp/nclientftp.h"

#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "core/appstate.h"
#include "core/connectionpool.h"
#include "core/settings.h"
#include "core/tasks.h"
#include "driver/xps_driver.h"
#include "ftp/ftpfiles.h"
#include "ftp/listingdelegate.h"
#include "ftp/readlimits.h"
#include "ftp/transferlog.h"
#include "platform/busycue.h"
#include "platform/dialogs.h"
#include "platform/inifile.h"
#include "platform/screenfit.h"
#include "platform/widgetfactory.h"

namespace quorvel::ftp {

namespace {

using platform::MakeButton;
using platform::Named;

constexpr int kMinSectionWidth = 10;    // px
constexpr int kTabBlanks = 6;           // what Tab inserts in the editor
constexpr int kMaxTclTextLength = 255;  // characters of a TCL prompt's answer
constexpr QSize kDesignSize(900, 700);  // px, bounded by the screen when shown

struct Section {
    const char* caption;
    int width;  // px
};
constexpr int kCaptionPadding = 12;  // px beside a section's caption, as the style draws it
constexpr std::array<Section, 7> kSections{{{"Name", 150},
                                            {"Size", 100},
                                            {"Type", 100},
                                            {"Modify", 100},
                                            {"Group", 100},
                                            {"user", 100},
                                            {"Attributes", 50}}};

// A button of the window and its handler.
struct Command {
    const char* name;
    QString caption;
    void (TFNClientFTP::*handler)();
};

const QString kConnected = QStringLiteral("Connected");
const QString kDisconnected = QStringLiteral("Disconnected");
const QString kDisconnect = QStringLiteral("Disconnect");  // the form's first caption
const QString kTclCaption = QStringLiteral("TCL Script execution");

// RichEdit1KeyPress: Tab inserts blanks at the caret instead of a tab.
class TabAsBlanks : public QObject {
public:
    using QObject::QObject;

protected:
    // The cast holds because the filter is installed on the editor itself and nothing else.
    // Returning true swallows the key, so the editor does not add its own tab after the blanks;
    // Shift+Tab arrives as Key_Backtab and passes through.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
            static_cast<QPlainTextEdit*>(watched)->insertPlainText(
                QString(kTabBlanks, QLatin1Char(' ')));
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Each button added to `layout`, its click calling its handler.
std::vector<QPushButton*> AddButtons(TFNClientFTP* window, QBoxLayout* layout,
                                     std::initializer_list<Command> commands) {
    // The buttons come back in the order of the commands, which BuildCommands relies on when it
    // picks one by index. The layout must already belong to a widget, since that widget becomes
    // the buttons' parent.
    std::vector<QPushButton*> buttons;
    for (const Command& command : commands) {
        QPushButton* button =
            MakeButton(layout->parentWidget(), QLatin1String(command.name), command.caption);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, window, command.handler);
        buttons.push_back(button);
    }
    return buttons;
}

}  // namespace

TFNClientFTP::TFNClientFTP(FtpService& service, QWidget* parent)
    : QDialog(parent), service_(service) {
    setObjectName(QStringLiteral("TFNClientFTP"));
    setWindowTitle(QStringLiteral("FTP Client"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setModal(true);

    auto* loginGroup = Named(new QGroupBox(QStringLiteral("\"LOGIN\""), this), "GroupBox1",
                             QStringLiteral("\"LOGIN\""));
    auto* login = new QGridLayout(loginGroup);
    BuildLogIn(login);

    auto* top = new QHBoxLayout;
    top->addWidget(loginGroup);
    top->addWidget(BuildFolderButtons());
    top->addWidget(BuildLog(), 1);

    transferBar_ = Named(new QProgressBar(this), "ProgressBar1", QStringLiteral("Transfer"));
    transferBar_->setRange(0, 100);
    transferBar_->setValue(0);
    transferBar_->setTextVisible(false);

    editor_ = Named(new QPlainTextEdit(this), "RichEdit1", QStringLiteral("File text"));
    editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    editor_->setTabChangesFocus(false);
    // The filter is a child of the editor and goes with it, so no pointer to it is kept.
    editor_->installEventFilter(new TabAsBlanks(editor_));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(transferBar_);
    layout->addWidget(BuildFiles(), 1);
    layout->addWidget(editor_, 1);
    layout->addWidget(BuildCommands());
    // Must follow the building of the widgets: the connections and ShowFolder use the log, the
    // bar, the listing and the connect button. ShowFolder then fills in what the service already
    // holds, as no signal repeats a folder change that came before this window.
    ConnectEvents();
    ShowFolder();
    resize(kDesignSize);
    // Beside the main window, whose STOP ALL stays in view at the left.
    platform::FitToScreenWhenShown(this, platform::ScreenPlace::kRightEdge);
}

void TFNClientFTP::BuildLogIn(QGridLayout* grid) {
    QWidget* group = grid->parentWidget();
    userEdit_ = platform::MakeEdit(group, QStringLiteral("UserTxt"), QStringLiteral("User"));
    passwordEdit_ =
        platform::MakeEdit(group, QStringLiteral("PassTxt"), QStringLiteral("Password"));
    passwordEdit_->setEchoMode(QLineEdit::Password);
    auto* userLabel = new QLabel(QStringLiteral("User"), group);
    userLabel->setBuddy(userEdit_);
    auto* passLabel = new QLabel(QStringLiteral("Password"), group);
    passLabel->setBuddy(passwordEdit_);
    connectButton_ = MakeButton(group, QStringLiteral("BitBtn1"), kDisconnect);
    grid->addWidget(userLabel, 0, 0);
    grid->addWidget(userEdit_, 0, 1);
    grid->addWidget(passLabel, 1, 0);
    grid->addWidget(passwordEdit_, 1, 1);
    grid->addWidget(connectButton_, 2, 0, 1, 2);
    // ftpCommands_ is gathered while the window is built and handed to the busy cue as a whole, so
    // a new control that starts an FTP operation has to be added to it too.
    ftpCommands_.push_back(connectButton_);
    connect(connectButton_, &QPushButton::clicked, this, &TFNClientFTP::BitBtn1Click);
}

QWidget* TFNClientFTP::BuildFolderButtons() {
    auto* panel = new QWidget(this);
    const std::vector<QPushButton*> buttons =
        AddButtons(this, new QVBoxLayout(panel),
                   {{"BitBtn2", QStringLiteral("Config files"), &TFNClientFTP::BitBtn2Click},
                    {"BitBtn8", QStringLiteral("Mesures && Log"), &TFNClientFTP::BitBtn8Click},
                    {"BitBtn5", QStringLiteral("Trajectories"), &TFNClientFTP::BitBtn5Click},
                    {"BitBtn6", QStringLiteral("TCL scripts"), &TFNClientFTP::BitBtn6Click}});
    ftpCommands_.insert(ftpCommands_.end(), buttons.begin(), buttons.end());
    return panel;
}

QWidget* TFNClientFTP::BuildLog() {
    const QString caption = QStringLiteral("Etat du serveur");
    auto* group = Named(new QGroupBox(caption, this), "GroupBox3", caption);
    serverLog_ = Named(new QPlainTextEdit(group), "RichEdit3", caption);
    serverLog_->setReadOnly(true);
    serverLog_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    autoWash_ = Named(new QCheckBox(QStringLiteral("Automatic washing"), group), "CheckBox1",
                      QStringLiteral("Automatic washing"));
    autoWash_->setChecked(true);
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(serverLog_);
    layout->addWidget(autoWash_);
    return group;
}

QWidget* TFNClientFTP::BuildFiles() {
    const QString caption = QStringLiteral("Files");
    auto* group = Named(new QGroupBox(caption, this), "GroupBox2", caption);
    folderLabel_ = Named(new QLabel(QStringLiteral("Label3"), group), "Label3",
                         QStringLiteral("Current folder"));
    // The model has no rows; it exists only to give the header its seven sections and their
    // captions.
    auto* sections = new QStandardItemModel(0, static_cast<int>(kSections.size()), group);
    columns_ =
        Named(new QHeaderView(Qt::Horizontal, group), "HeaderControl1", QStringLiteral("Columns"));
    columns_->setModel(sections);
    columns_->setSectionsMovable(false);
    columns_->setMinimumSectionSize(kMinSectionWidth);
    columns_->setStretchLastSection(false);
    columns_->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 0; c < static_cast<int>(kSections.size()); ++c) {
        sections->setHeaderData(c, Qt::Horizontal, QString::fromLatin1(kSections[c].caption));
        // No narrower than its caption: "Attributes" does not fit its 50 px.
        const int captionWidth =
            columns_->fontMetrics().horizontalAdvance(QString::fromLatin1(kSections[c].caption));
        columns_->resizeSection(c, std::max(kSections[c].width, captionWidth + kCaptionPadding));
    }
    columns_->setFixedHeight(columns_->sizeHint().height());
    listing_ = Named(new QListWidget(group), "ListBox1", QStringLiteral("Files"));
    ftpCommands_.push_back(listing_);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(kListingItemHeight - 3);  // a date and time fit the 100 px of "Modify"
    listing_->setFont(fixed);
    listing_->setUniformItemSizes(true);
    // Folder() returns a reference to the service's own member, which stays the same object from
    // one listing to the next, so the delegate needs no telling when the folder changes.
    listing_->setItemDelegate(new ListingDelegate(service_.Folder(), *columns_, listing_));
    // HeaderControl1SectionResize: the whole list again.
    connect(columns_, &QHeaderView::sectionResized, listing_->viewport(),
            qOverload<>(&QWidget::update));
    connect(listing_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ListBox1Click(listing_->row(item)); });
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(folderLabel_);
    layout->addWidget(columns_);
    layout->addWidget(listing_);
    return group;
}

QWidget* TFNClientFTP::BuildCommands() {
    auto* panel = new QWidget(this);
    auto* layout = new QHBoxLayout(panel);
    const std::vector<QPushButton*> buttons =
        AddButtons(this, layout,
                   {{"BitBtn7", QStringLiteral("Read from PC"), &TFNClientFTP::BitBtn7Click},
                    {"BitBtn4", QStringLiteral("Save to PC"), &TFNClientFTP::BitBtn4Click},
                    {"BitBtn3", QStringLiteral("Save in XPS"), &TFNClientFTP::BitBtn3Click},
                    {"SpeedButton1", kTclCaption, &TFNClientFTP::SpeedButton1Click}});
    closingLabel_ = Named(new QLabel(panel), "ClosingLabel", QStringLiteral("Closing"));
    closingLabel_->hide();
    layout->addWidget(closingLabel_);
    // Index 2 is this button's place in the list above and must move with it. The other three stay
    // out of the FTP cue, as none of them uses the FTP connection: they can be clicked during a
    // transfer.
    ftpCommands_.push_back(buttons[2]);  // "Save in XPS" stores over FTP
    return panel;
}

// Each connection has this window or one of its widgets as receiver, so Qt drops it with the
// receiver and the service can outlive the window.
void TFNClientFTP::ConnectEvents() {
    connect(&service_, &FtpService::statusChanged, this, &TFNClientFTP::AddLogLine);
    connect(&service_, &FtpService::transferBegin, this, &TFNClientFTP::OnTransferBegin);
    connect(&service_, &FtpService::transferProgress, this, &TFNClientFTP::OnTransferProgress);
    connect(&service_, &FtpService::transferEnd, this, &TFNClientFTP::OnTransferEnd);
    connect(&service_, &FtpService::disconnected, this,
            [this] { AddLogLine(QStringLiteral("Déconnecté")); });
    // Empty while the server answers: a click meanwhile finds no row of a listing now gone.
    connect(&service_, &FtpService::listingCleared, listing_, &QListWidget::clear);
    connect(&service_, &FtpService::folderChanged, this, &TFNClientFTP::ShowFolder);
    connect(&service_, &FtpService::stateChanged, this, &TFNClientFTP::ShowConnectCaption);
    connect(&service_, &FtpService::protocolLine, this, [this](bool sent, const QString& line) {
        AddLogLine((sent ? QStringLiteral("->> ") : QStringLiteral("<<- ")) + line);
    });
}

// Only pointers are kept, so both objects must outlive their use here. The service gets its log-in
// now; what the user types later reaches it in ToggleConnection.
void TFNClientFTP::Attach(core::AppState& state, core::ConnectionPool& pool) {
    state_ = &state;
    pool_ = &pool;
    userEdit_->setText(state.settings.user);
    passwordEdit_->setText(state.settings.password);
    service_.SetLogIn(LogInOf(state.settings));
}

// `done` does not run if the window is gone by then. No busy cue is taken here, so a close does
// not wait for this operation unless the caller's `done` holds one.
void TFNClientFTP::ShowRemoteFolder(const QString& folder, std::function<void(FtpOutcome)> done) {
    service_.ShowRemoteFolders(this, {folder}, std::move(done));
}

// The editor is emptied before the read, so a file that cannot be read leaves it empty with the
// default encoding. The reason stays in error_ for the caller to show. Unlike ShowOpenedFile, this
// path sends the lines through NormaliseEditorLines.
bool TFNClientFTP::LoadTextIntoEditor(const QString& path) {
    ClearEditor();
    QStringList lines;
    TextEncoding encoding;
    QString error;
    if (!ReadTextLines(path, &lines, &error, &encoding)) {
        return Fail(error);
    }
    ShowText(NormaliseEditorLines(lines), encoding);
    return true;
}

bool TFNClientFTP::SaveEditorLines(const QString& path) {
    QString error;
    // The text is written in the encoding its file was read with, or the default one after
    // ClearEditor. Fail is reached only when the write returned false, and itself returns false.
    return WriteTextLines(path, EditorLines(), &error, editorEncoding_) || Fail(error);
}

// Text and encoding are reset together; otherwise new text would be saved in the encoding of a
// file no longer shown.
void TFNClientFTP::ClearEditor() {
    editor_->clear();
    editorEncoding_ = {};
}

void TFNClientFTP::ShowText(const QStringList& lines, const TextEncoding& encoding) {
    editor_->setPlainText(lines.join(QLatin1Char('\n')));
    editorEncoding_ = encoding;
}

// A final line break ends the last line; it does not start another one.
QStringList TFNClientFTP::EditorLines() const {
    // "a\nb\n" splits into "a", "b" and "", and the last is dropped: two lines. "a\n\n" keeps one
    // of its blank lines. An empty editor splits into a single empty string, so last() has
    // something to read and the result is an empty list.
    QStringList lines = editor_->toPlainText().split(QLatin1Char('\n'));
    if (lines.last().isEmpty()) lines.removeLast();
    return lines;
}

void TFNClientFTP::BitBtn1Click() {
    ToggleConnection();
}

// The service's state decides: a connection up is closed by the next click, any other opened.
void TFNClientFTP::ToggleConnection() {
    // Starts from the service's current log-in so that host, port and passive mode stay as they
    // are; only user and password come from the fields.
    FtpLogIn logIn = service_.LogIn();
    logIn.user = userEdit_->text();
    logIn.password = passwordEdit_->text();
    service_.SetLogIn(logIn);
    auto busy = FtpCommandsBusy();
    if (service_.IsConnected()) {
        // The continuation has nothing to do but hold the cue: its copy of `busy` keeps the cue
        // alive until the connection is closed.
        service_.Disconnect(this, [busy] {});
        return;
    }
    service_.Connect(this, [this, busy](const FtpOutcome& connected) {
        if (!connected.done) {
            platform::CurrentDialogs().Message(connected.error);
            return;
        }
        // The flag changes without a state signal of its own, so the caption is worked out again
        // by hand. A caption set by the service's signal before this point was chosen with the
        // flag still false.
        connectedHere_ = true;
        ShowConnectCaption(service_.State());
    });
}

// The caption names what the next click brings about: "Connected" while closed; while open,
// the form's first caption "Disconnect" for the start-up's connection, "Disconnected" for one
// this button made. Between operations it stays.
void TFNClientFTP::ShowConnectCaption(FtpState state) {
    // Cleared before the caption is chosen: a connection opened later by something other than this
    // button must not pass for one made here.
    if (state == FtpState::Disconnected) connectedHere_ = false;
    if (state != FtpState::Connected && state != FtpState::Disconnected) return;
    const QString caption = state == FtpState::Disconnected ? kConnected
                            : connectedHere_                ? kDisconnected
                                                            : kDisconnect;
    platform::SetCaption(connectButton_, caption);
}

// One cue for all operations under way: each would give back the state the one before it set.
// Its end lets a close that waited for them go on.
std::shared_ptr<platform::BusyCue> TFNClientFTP::FtpCommandsBusy() {
    // ftpBusy_ is a weak pointer, so the window does not keep the cue alive itself; the waiting
    // continuations do. If a folder change and a download are queued together, both hold the same
    // cue and it ends with the later one.
    std::shared_ptr<platform::BusyCue> busy = ftpBusy_.lock();
    if (!busy) {
        // The deleter runs wherever the last copy is dropped, which can be after the window has
        // gone, hence the QPointer. The call is queued because CloseIfWaiting may close the
        // window, and that must not happen while the continuation that held the cue is still being
        // torn down.
        busy.reset(new platform::BusyCue(ftpCommands_),
                   [window = QPointer<TFNClientFTP>(this)](platform::BusyCue* ended) {
                       delete ended;
                       if (window != nullptr) {
                           QMetaObject::invokeMethod(window, &TFNClientFTP::CloseIfWaiting,
                                                     Qt::QueuedConnection);
                       }
                   });
        ftpBusy_ = busy;
    }
    return busy;
}

void TFNClientFTP::BitBtn2Click() {
    ShowControllerFolder(QStringLiteral("Config"));
}

void TFNClientFTP::BitBtn8Click() {
    ShowControllerFolder(QStringLiteral("Public"));
}

void TFNClientFTP::BitBtn5Click() {
    ShowControllerFolder(QStringLiteral("Public\\Trajectories"));
}

void TFNClientFTP::BitBtn6Click() {
    ShowControllerFolder(QString::fromLatin1(kScriptsFolder));
}

void TFNClientFTP::ShowControllerFolder(const QString& folder) {
    // The first step is absolute, the second relative to it, so the result does not depend on the
    // folder shown before. If /Admin cannot be shown, the second step is not tried.
    service_.ShowRemoteFolders(this, {QStringLiteral("/Admin"), folder}, EmptyEditorOnceShown());
}

std::function<void(FtpOutcome)> TFNClientFTP::EmptyEditorOnceShown() {
    // The cue is taken when this function is called, that is as the operation is queued, not when
    // its result arrives. The bare `this` holds only because the callers pass the window as the
    // operation's context. On failure the editor keeps its text.
    return [this, busy = FtpCommandsBusy()](const FtpOutcome& shown) {
        if (!shown.done) {
            platform::CurrentDialogs().Message(shown.error);
            return;
        }
        ClearEditor();
    };
}

void TFNClientFTP::ListBox1Click(int row) {
    OpenListedEntry(row);
}

void TFNClientFTP::OpenListedEntry(int row) {
    const QList<FtpListEntry>& entries = service_.Folder().entries;
    // The row comes from the list's items and is checked against the entries, as the two need not
    // agree in number; QListWidget gives -1 for an item it no longer holds.
    if (!service_.IsConnected() || row < 0 || row >= entries.size()) return;
    // A copy, because `entries` refers to the service's folder, which the next listing replaces.
    const FtpListEntry entry = entries[row];
    entry.kind == EntryKind::Directory ? OpenFolder(entry.name) : OpenFile(entry);
}

// A listed name goes to the server as it came, whatever it holds.
void TFNClientFTP::OpenFolder(const QString& name) {
    service_.Run<FtpOutcome>(
        this,
        [name](FtpSession& session) { return session.Outcome(session.ShowRemoteFolder(name)); },
        EmptyEditorOnceShown());
}

// The file as it is into the temp folder, and its lines unchanged into the editor. The size
// asked first reaches the window before the transfer's first event, for the bar.
void TFNClientFTP::OpenFile(const FtpListEntry& entry) {
    QString error;
    // Two forms of the name are in use: Shown() makes the one for the local copy, while the server
    // is asked for the name as listed. An empty path covers both a window without Attach and a
    // name LocalCopyPath turned down.
    const QString local = state_ != nullptr
                              ? LocalCopyPath(state_->TempFolder, Shown(entry.name), &error)
                              : QString();
    if (local.isEmpty()) {
        platform::CurrentDialogs().Message(
            state_ != nullptr ? error : QStringLiteral("No temp folder for the local copy"));
        return;
    }
    service_.Run<FtpOutcome>(
        this,
        [name = entry.name, local, window = QPointer<TFNClientFTP>(this)](FtpSession& session) {
            FtpConnection& ftp = session.Connection();
            // Needed before each file transfer, as showing a folder leaves the connection in text
            // type; image type moves the bytes unchanged.
            if (!ftp.SetTransferType(TransferType::Image)) return session.Outcome(false);
            const qint64 size = ftp.Size(name);
            // expectedSize_ belongs to the window's thread, so it is set there and not from this
            // work. The QPointer is tested on that thread too, since OnWindowThread does not check
            // for the window.
            session.OnWindowThread([window, size] {
                if (window != nullptr) window->expectedSize_ = size;
            });
            return session.Outcome(ftp.Download(name, local, kEditorFileMaxBytes));
        },
        [this, local, busy = FtpCommandsBusy()](const FtpOutcome& downloaded) {
            ShowOpenedFile(local, downloaded);
        });
}

void TFNClientFTP::ShowOpenedFile(const QString& local, const FtpOutcome& downloaded) {
    // A failed download leaves the editor as it was. Past this point it is emptied first, so a
    // local copy that cannot be read leaves it empty.
    if (!downloaded.done) {
        platform::CurrentDialogs().Message(downloaded.error);
        return;
    }
    ClearEditor();
    QStringList lines;
    TextEncoding encoding;
    QString error;
    if (!ReadTextLines(local, &lines, &error, &encoding)) {
        platform::CurrentDialogs().Message(error);
        return;
    }
    ShowText(lines, encoding);
}

void TFNClientFTP::BitBtn7Click() {
    ReadFromPc();
}

void TFNClientFTP::ReadFromPc() {
    const QString path = platform::CurrentDialogs().OpenFileName(
        QStringLiteral("Open"),
        QStringLiteral("INI files (*.INI);;Measures (*.MES);;All (*.*);;Trajectory (*.TRJ)"),
        state_ != nullptr ? state_->TempFolder : QString());
    if (path.isEmpty()) return;
    // Checked before anything is read or cleared, so a file that is too large leaves the editor's
    // text alone; one of exactly the limit passes. A file that does not exist has size 0 here and
    // is reported by the read instead.
    if (QFileInfo(path).size() > kEditorFileMaxBytes) {
        platform::CurrentDialogs().Message(
            QStringLiteral("%1 is larger than %2, the most the editor opens: nothing is loaded")
                .arg(path, LimitText(kEditorFileMaxBytes)));
        return;
    }
    if (!LoadTextIntoEditor(path)) platform::CurrentDialogs().Message(error_);
}

void TFNClientFTP::BitBtn4Click() {
    SaveToPc();
}

void TFNClientFTP::SaveToPc() {
    const QString path =
        platform::CurrentDialogs().SaveFileName(QStringLiteral("Save As"), {}, {}, {});
    if (path.isEmpty()) return;
    if (!SaveEditorLines(path)) platform::CurrentDialogs().Message(error_);
}

void TFNClientFTP::BitBtn3Click() {
    SaveInController();
}

void TFNClientFTP::SaveInController() {
    if (state_ == nullptr) {
        platform::CurrentDialogs().Message(QStringLiteral("No temp folder for the file to store"));
        return;
    }
    // The two parts are joined as they are, so TempFolder has to end with a separator.
    const QString local = state_->TempFolder + QStringLiteral("empty.txt");
    // Written before the name is asked for, so a disk error shows up before the user types
    // anything. Cancelling the name leaves this file in the temp folder.
    if (!SaveEditorLines(local)) {
        platform::CurrentDialogs().Message(error_);
        return;
    }
    const std::optional<QString> name = platform::CurrentDialogs().InputLine(
        QStringLiteral("Load File in XPS"), QStringLiteral("Name of file?"), QString());
    // No value means the question was cancelled and ends quietly; an empty answer was given on
    // purpose and gets a message.
    if (!name) return;
    if (name->isEmpty()) {
        platform::CurrentDialogs().Message(
            QStringLiteral("No file name given: nothing is stored in the controller"));
        return;
    }
    StoreInController(local, *name);
}

// The upload, then the listing emptied and the current folder listed again, as one operation.
// The editor is emptied once the file is stored: until then its text is the only whole copy.
void TFNClientFTP::StoreInController(const QString& local, const QString& name) {
    // Two outcomes, because a failed listing after a good upload must not look like a failed
    // store: the editor is still emptied then, and only the listing's error is shown.
    struct Stored {
        FtpOutcome upload;
        FtpOutcome listing;
    };
    service_.Run<Stored>(
        this,
        [local, name](FtpSession& session) -> Stored {
            FtpConnection& ftp = session.Connection();
            if (!ftp.SetTransferType(TransferType::Image) || !ftp.Upload(local, name)) {
                // The empty second part is a default FtpOutcome, whose `done` is true, so a failed
                // upload brings one message and not two.
                return {session.Outcome(false), {}};
            }
            session.ClearListing();
            QString current;
            return {
                {},
                session.Outcome(ftp.CurrentFolder(&current) && session.ShowRemoteFolder(current))};
        },
        [this, busy = FtpCommandsBusy()](const Stored& stored) {
            if (!stored.upload.done) {
                platform::CurrentDialogs().Message(stored.upload.error);
                return;
            }
            ClearEditor();
            if (!stored.listing.done) platform::CurrentDialogs().Message(stored.listing.error);
        });
}

void TFNClientFTP::SpeedButton1Click() {
    AskForTclScript();
}

void TFNClientFTP::AskForTclScript() {
    platform::Dialogs& dialogs = platform::CurrentDialogs();
    const std::optional<QString> file =
        dialogs.InputLine(kTclCaption, QStringLiteral("Filename ?"), QString());
    if (!file) return;
    const std::optional<QString> task =
        dialogs.InputLine(kTclCaption, QStringLiteral("Task name ?"), QStringLiteral("ScriptTCL"));
    if (!task) return;
    // Both answers are checked before anything is sent: 255 characters pass, 256 do not.
    if (file->size() > kMaxTclTextLength || task->size() > kMaxTclTextLength) {
        dialogs.Message(QStringLiteral("TCL script : names longer than %1 characters are refused; "
                                       "nothing is sent")
                            .arg(kMaxTclTextLength));
        return;
    }
    RunTclScript(*file, *task);
}

// The script runs as a task: the window stays live while the controller carries it out, and
// what the controller says of it goes to the message strip.
void TFNClientFTP::RunTclScript(const QString& fileName, const QString& taskName) {
    if (pool_ == nullptr) {
        platform::CurrentDialogs().Message(
            QStringLiteral("TCL script : no controller connection; nothing is sent"));
        return;
    }
    // A cue of its own for this one button, apart from the shared FTP cue: FTP commands stay
    // usable while a script runs, and done() does not wait for it. The button is found by the
    // object name given in BuildCommands.
    auto busy = std::make_shared<platform::BusyCue>(
        std::initializer_list<QWidget*>{findChild<QPushButton*>("SpeedButton1")});
    core::CurrentTasks().Run<QString>(
        this,
        [pool = pool_, file = fileName.toLatin1(), task = taskName.toLatin1()]() -> QString {
            // The lease lives until the lambda returns, so it covers the script's whole run and
            // the look-up of the error text.
            const core::SocketLease socket(*pool);
            if (!socket) {
                return QStringLiteral("TCL script : no controller socket is free; nothing is sent");
            }
            const int result =
                TCLScriptExecute(socket.Id(), file.constData(), task.constData(), "  ");
            // Zero is success and gives an empty string, on which the continuation below stays
            // silent.
            return result == 0 ? QString()
                               : QStringLiteral("TCL script : ") + pool->ErrorText(result);
        },
        [busy](const QString& failure) {
            if (!failure.isEmpty()) platform::CurrentDialogs().Notify(failure);
        });
}

void TFNClientFTP::controle_auto_wash() {
    // blockCount() is 1 even for an empty document, hence the separate case for 0. AddLogLine
    // calls this before it appends, so the log fills up to kAutoWashLines and the next line then
    // starts it afresh. With the box unticked it keeps growing until the first line after it is
    // ticked again.
    const int lines = serverLog_->document()->isEmpty() ? 0 : serverLog_->blockCount();
    if (lines >= kAutoWashLines && autoWash_->isChecked()) serverLog_->clear();
}

void TFNClientFTP::AddLogLine(const QString& line) {
    controle_auto_wash();
    serverLog_->appendPlainText(Shown(line));
}

void TFNClientFTP::OnTransferBegin(TransferDirection /*direction*/, qint64 expectedBytes) {
    AddLogLine(QStringLiteral("début de transfert de données"));
    transferStart_ = now_();
    speed_ = 0;
    // The count that comes with the event wins if it is at least 1, otherwise the size OpenFile
    // asked for. With 0 and 2048 the bar runs to 2048; with 0 and 0 its range becomes 0 to 0,
    // which Qt draws as a moving busy bar.
    const qint64 maximum = expectedBytes >= 1 ? expectedBytes : expectedSize_;
    // Without a size the bar shows activity rather than a made-up share.
    transferBar_->setRange(0,
                           maximum >= 1 ? static_cast<int>(std::min<qint64>(maximum, INT_MAX)) : 0);
}

void TFNClientFTP::OnTransferProgress(TransferDirection direction, qint64 bytesSoFar) {
    // Milliseconds to seconds: 1500 gives 1.5. speed_ is passed by address so that SpeedLine can
    // carry its value from one progress event to the next; it goes back to 0 at both ends of a
    // transfer.
    const double elapsed = static_cast<double>(transferStart_.msecsTo(now_())) / 1000.0;
    AddLogLine(SpeedLine(direction, bytesSoFar, transferBar_->maximum(), elapsed, &speed_));
    // QProgressBar ignores values beyond its range, so without the min a transfer longer than
    // announced would leave the bar short of full. With the range 0 to 0 the value simply stays 0.
    transferBar_->setValue(static_cast<int>(std::min<qint64>(bytesSoFar, transferBar_->maximum())));
}

void TFNClientFTP::OnTransferEnd() {
    AddLogLine(QStringLiteral("Transfer complete."));
    // Forgotten here so that a following transfer without a size, such as an upload, does not
    // inherit this one's.
    expectedSize_ = 0;
    // Takes the bar out of its busy look; a range with a real maximum can stay until the next
    // transfer sets its own.
    if (transferBar_->maximum() == 0) transferBar_->setRange(0, 100);
    transferBar_->setValue(0);
    speed_ = 0;
}

// Closing under one of the window's transfers would carry it on out of sight, so the window
// closes once its operations have ended.
void TFNClientFTP::done(int result) {
    // QDialog sends accept(), reject() and the title bar's close button through done(), so this
    // one test covers them. Closing again while waiting only replaces the remembered result.
    if (!ftpBusy_.expired()) {
        closeResult_ = result;
        closingLabel_->setText(QStringLiteral("Closing after the transfer ends"));
        closingLabel_->show();
        return;
    }
    // Forgotten before the real close, so that a CloseIfWaiting still in the event queue finds
    // nothing to do.
    closeResult_.reset();
    closingLabel_->hide();
    FormClose();
    QDialog::done(result);
}

void TFNClientFTP::CloseIfWaiting() {
    // Reached through the event queue, so another operation may have started since the cue ended;
    // the second test then leaves the close waiting, and the end of that operation's cue calls
    // here again.
    if (closeResult_ && ftpBusy_.expired()) done(*closeResult_);
}

// USER and PASS of "FTP LOGIN"; a new password replaces one that could not be read.
void TFNClientFTP::FormClose() {
    if (state_ == nullptr || !state_->settingsFile || !state_->secrets) return;
    core::ConnectionSettings& settings = state_->settings;
    // Has to come before settings.password is overwritten below, or the two would be equal. An
    // unchanged field keeps unreadablePassword as it is.
    if (passwordEdit_->text() != settings.password) settings.unreadablePassword.reset();
    settings.user = userEdit_->text();
    settings.password = passwordEdit_->text();
    core::WriteConnectionSettings(*state_->settingsFile, *state_->secrets, settings);
    core::SaveSettingsOrSay(*state_->settingsFile);
}

bool TFNClientFTP::Fail(const QString& text) {
    // Returns false so that a caller can record the text and report failure in one expression.
    error_ = text;
    return false;
}

void TFNClientFTP::ShowFolder() {
    const RemoteFolder& folder = service_.Folder();
    // Until the server has named a folder the label keeps the text it had, so a cleared listing
    // does not blank it.
    if (!folder.folder.isEmpty()) {
        folderLabel_->setText(Shown(folder.folder));
    }
    listing_->clear();
    // One item for each line, in the lines' order: the row number is all that ties an item to its
    // entry, both when it is painted and when it is clicked. Sorting or filtering the items here
    // would open the wrong file.
    for (const QString& line : folder.lines) listing_->addItem(Shown(line));
}

}  // namespace quorvel::ftp
