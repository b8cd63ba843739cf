/*
 * Gives a viewer test a running FTP server on a temporary directory, a logged-in client and a
 * viewer built on that client. SetUp creates them in dependency order; a test then writes the
 * served file, clicks a button through Click, which waits for the transfer and the viewer's work,
 * and reads back the text pane, curves or legend. Served files lie under xps and local copies
 * under temp.
 */
#include "tests/gui/gathering/viewerfixture.h"

#include <QDir>
#include <QListView>

#include "tests/support/ftpwaits.h"
#include "tests/support/testhelpers.h"

// GoogleTest finds this by argument-dependent lookup, so it stands in the global namespace, beside
// QString.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quorvel::gathering::test {

using quorvel::test::ReadFileBytes;
using quorvel::test::WriteFileBytes;

// Each line below the first ends in a tab, so splitting at tabs gives a fourth, empty field. The
// third column is the first minus the second: 1.5 - 1.4 = 0.1.
const QByteArray kThreeColumns =
    "0.01\t2\n"
    "GROUP1.POS.SetpointPosition\tGROUP1.POS.CurrentPosition\tGROUP1.POS.FollowingError\t\n"
    "1.5\t1.4\t0.1\t\n"
    "2.5\t2.3\t0.2\t\n";

namespace {

const char* const kPassword = "viewer-test";

}  // namespace

ViewerTest::ViewerTest() = default;
ViewerTest::~ViewerTest() = default;

// A fatal failure here makes GoogleTest skip the test body, so tests can use viewer_ without a
// null check.
void ViewerTest::SetUp() {
    ASSERT_TRUE(QDir().mkpath(dir_.filePath("xps/Admin/Public")));
    ASSERT_TRUE(QDir().mkpath(dir_.filePath("temp")));
    emulator::FtpServerOptions options;
    // Port 0 lets the system pick a free port; the login below reads it back with Port().
    options.port = 0;
    options.root = dir_.filePath("xps").toStdString();
    options.password = kPassword;
    std::string error;
    ASSERT_TRUE(server_.Start(options, &error)) << error;

    // The trailing slash is needed: TempFile appends the name directly.
    state_.TempFolder = dir_.filePath("temp") + "/";
    state_.settingsPath = dir_.filePath("XPS.INI");
    state_.settingsFile = std::make_unique<platform::IniFile>(state_.settingsPath);
    ftpWindow_ = std::make_unique<ftp::TFNClientFTP>(ftp_);
    const auto connected = quorvel::test::ConnectFtp(
        ftp_, {"127.0.0.1", server_.Port(), "Administrator", kPassword, false});
    ASSERT_TRUE(connected && connected->done) << (connected ? connected->error.toStdString() : "");
    setup_ = std::make_unique<TFsetupviewer>(state_);
    viewer_ = std::make_unique<TFshowgathering>(state_, ftp_, *setup_);
}

void ViewerTest::Click(const char* viewerButton) const {
    Viewer(viewerButton).click();
    // The viewer is awaited second, so work begun during the transfer is covered too.
    EXPECT_TRUE(quorvel::test::FtpSettled(ftp_)) << viewerButton;
    EXPECT_TRUE(AwaitViewer()) << viewerButton;
}

testing::AssertionResult ViewerTest::AwaitViewer(int timeoutMs) const {
    testing::AssertionResult ended =
        quorvel::test::WaitUntil([this] { return !viewer_->Working(); }, timeoutMs);
    if (!ended) ended << "the viewer's work to end";
    return ended;
}

QString ViewerTest::ShownText() const {
    const QAbstractItemModel& rows = *Viewer<QListView>("RichEdit1").model();
    QStringList lines;
    for (int row = 0; row < rows.rowCount(); ++row)
        lines.append(rows.index(row, 0).data().toString());
    return lines.join('\n');
}

void ViewerTest::PutGathering(const QByteArray& bytes) {
    // A failed ASSERT leaves only this helper; the test records the failure and runs on.
    ASSERT_TRUE(WriteFileBytes(dir_.filePath("xps/Admin/Public/Gathering.dat"), bytes));
}

void ViewerTest::SetSettings(const QByteArray& text) {
    ASSERT_TRUE(WriteFileBytes(state_.settingsPath, text));
}

QString ViewerTest::SettingsText() const {
    return QString::fromUtf8(ReadFileBytes(state_.settingsPath));
}

QString ViewerTest::TempFile(const QString& name) const {
    return state_.TempFolder + name;
}

QVector<double> ViewerTest::Values(const QCPGraph& graph) {
    QVector<double> values;
    for (const QCPGraphData& point : *graph.data()) values.append(point.value);
    return values;
}

// Walks the same key-sorted points as Values, so equal indexes in both results belong to one
// point.
QVector<double> ViewerTest::Times(const QCPGraph& graph) {
    QVector<double> times;
    for (const QCPGraphData& point : *graph.data()) times.append(point.key);
    return times;
}

QStringList ViewerTest::LegendNames() const {
    QStringList names;
    QCPLegend& legend = *viewer_->Chart().legend;
    for (int i = 0; i < legend.itemCount(); ++i) {
        // Legend entries that stand for no plottable give null and are skipped.
        auto* item = qobject_cast<QCPPlottableLegendItem*>(legend.item(i));
        if (item != nullptr) names.append(item->plottable()->name());
    }
    return names;
}

}  // namespace quorvel::gathering::test
