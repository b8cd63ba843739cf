// The viewer and its setup dialog over the FTP service, logged in to the emulator's FTP server,
// whose Gathering.dat each test writes; scripted dialogs; a settings file of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QPushButton>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/appstate.h"
#include "emulator/ftp/ftpserver.h"
#include "ftp/ftpservice.h"
#include "ftp/nclientftp.h"
#include "gathering/gatheringviewer.h"
#include "gathering/setupviewer.h"
#include "platform/inifile.h"
#include "tests/support/scripteddialogs.h"

// Readable texts in failure reports.
void PrintTo(const QString& text, std::ostream* out);

namespace quorvel::gathering::test {

// The three-column file of the controller, two samples, period 0.01 s.
extern const QByteArray kThreeColumns;

class ViewerTest : public testing::Test {
protected:
    ViewerTest();
    ~ViewerTest() override;

    void SetUp() override;

    // The controller's Gathering.dat from now on.
    void PutGathering(const QByteArray& bytes);
    void SetSettings(const QByteArray& text);
    QString SettingsText() const;
    QString TempFile(const QString& name) const;

    // A control of the viewer, or of the setup dialog.
    template <typename Widget = QPushButton>
    Widget& Viewer(const char* name) const {
        return Find<Widget>(*viewer_, name);
    }
    template <typename Widget = QPushButton>
    Widget& Setup(const char* name) const {
        return Find<Widget>(*setup_, name);
    }
    // The click, and the FTP operation and the work it started, ended.
    void Click(const char* viewerButton) const;
    testing::AssertionResult AwaitViewer(int timeoutMs = 10000) const;
    // The text pane's rows as it shows them, joined by line feeds.
    QString ShownText() const;
    QCPGraph& Series(int j) { return viewer_->Series(j); }
    // The y values of a series, in x order.
    static QVector<double> Values(const QCPGraph& graph);
    static QVector<double> Times(const QCPGraph& graph);
    // Names of the series in the legend, in its order.
    QStringList LegendNames() const;

    template <typename Widget>
    static Widget& Find(QWidget& window, const char* name) {
        auto* widget = window.findChild<Widget*>(name);
        // GoogleTest reports the exception as the test's failure and goes on with the next.
        if (widget == nullptr) {
            throw std::runtime_error(std::string("no ") + name + " in " +
                                     window.objectName().toStdString());
        }
        return *widget;
    }

    quorvel::test::ScopedScriptedDialogs dialogs_;
    QTemporaryDir dir_;
    emulator::FtpServer server_;
    core::AppState state_;
    ftp::FtpService ftp_;
    std::unique_ptr<ftp::TFNClientFTP> ftpWindow_;  // lists what the viewer's read changes to
    std::unique_ptr<TFsetupviewer> setup_;
    std::unique_ptr<TFshowgathering> viewer_;
};

}  // namespace quorvel::gathering::test
