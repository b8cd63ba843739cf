// The gathering viewer's window: what it shows at creation, a read of the controller's file,
// the reference saved and drawn over a later read, and the files it cannot chart.
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListView>
#include <QMenu>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "charts/chartmenu.h"
#include "tests/gui/gathering/viewerfixture.h"
#include "tests/support/ftpwaits.h"
#include "tests/support/testhelpers.h"

namespace quorvel::gathering::test {
namespace {

using quorvel::test::ReadFileBytes;
using quorvel::test::WriteFileBytes;

// The column names of kThreeColumns with each dot turned into an underscore, as the chart shows
// them.
const QStringList kThreeTitles = {"GROUP1_POS_SetpointPosition", "GROUP1_POS_CurrentPosition",
                                  "GROUP1_POS_FollowingError"};

QString TitleOf(QCustomPlot& chart) {
    // The title is expected in the top left cell of the plot's layout. If that cell holds
    // something else, such as the axis rectangle, the cast gives null and the result is an empty
    // string, which fails the comparison instead of crashing.
    auto* title = qobject_cast<QCPTextElement*>(chart.plotLayout()->element(0, 0));
    return title != nullptr ? title->text() : QString();
}

TEST_F(ViewerTest, WindowAsCreated) {
    EXPECT_EQ(viewer_->windowTitle(), "\"Gathring File\" viewer");
    EXPECT_EQ(viewer_->size(), QSize(800, 540));
    const struct {
        const char* name;
        const char* caption;
        bool enabled;
    } buttons[] = {
        {"Button1", "Read \"Gathering.dat\"", true},
        {"Button2", "Setup parameters", false},
        {"Button3", "Save current as reference", false},
        {"Button4", "Show reference values", false},
    };
    // Only the read button starts enabled; the other three need a file that has been read.
    for (const auto& b : buttons) {
        QPushButton& button = Viewer(b.name);
        EXPECT_EQ(button.text(), b.caption);
        EXPECT_EQ(button.isEnabled(), b.enabled) << b.name;
    }
    auto& text = Viewer<QListView>("RichEdit1");
    EXPECT_EQ(text.model()->rowCount(), 0);
    EXPECT_FALSE(text.wordWrap());
    EXPECT_FALSE(text.isWrapping());
    EXPECT_EQ(text.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(text.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(text.tabKeyNavigation());  // the Tab key stays in the pane
    EXPECT_FALSE(text.accessibleName().isEmpty());
    QCustomPlot& chart = viewer_->Chart();
    EXPECT_EQ(chart.objectName(), "Chart1");
    EXPECT_EQ(TitleOf(chart), "TChart");
    EXPECT_EQ(chart.accessibleName(), "TChart");
    EXPECT_TRUE(chart.legend->visible());
    EXPECT_EQ(chart.axisRect()->backgroundBrush().color(), QColor(Qt::white));
    // All ten series exist from the start. A read fills and shows the ones it needs; the rest stay
    // hidden and empty.
    EXPECT_EQ(chart.graphCount(), 10);
}

// The contrast ratio of two colours (1 to 21) by their relative luminance, as the web's
// accessibility guidelines define it; 3 is their least for lines and marks.
double Contrast(const QColor& a, const QColor& b) {
    const auto luminance = [](const QColor& c) {
        // Undoes the sRGB transfer curve, so that the weighted sum works on linear light.
        const auto linear = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. White on
    // black gives (1 + 0.05) / (0 + 0.05) = 21, and two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
constexpr double kLeastContrast = 3;

TEST_F(ViewerTest, TenSeriesWithTheirColoursAndMarks) {
    // The wall colour is read from the chart itself, so changing the background puts all ten
    // colours to the test again.
    const QColor wall = viewer_->Chart().axisRect()->backgroundBrush().color();
    const struct {
        QColor colour;
        QCPScatterStyle::ScatterShape mark;
        double size;
    } series[] = {
        {QColor(255, 0, 0), QCPScatterStyle::ssSquare, 2},
        {QColor(0, 128, 0), QCPScatterStyle::ssCircle, 2},
        {QColor(184, 134, 11), QCPScatterStyle::ssTriangle, 3},  // dark yellow: shows on white
        {QColor(0, 0, 255), QCPScatterStyle::ssTriangleInverted, 2},
        {QColor(0, 0, 0), QCPScatterStyle::ssPlus, 2},  // black: white is the wall's colour
        {QColor(128, 128, 128), QCPScatterStyle::ssCross, 2},
        {QColor(255, 0, 255), QCPScatterStyle::ssStar, 2},
        {QColor(0, 128, 128), QCPScatterStyle::ssDiamond, 2},
        {QColor(0, 0, 128), QCPScatterStyle::ssSquare, 2},
        {QColor(128, 0, 0), QCPScatterStyle::ssCircle, 2},
    };
    for (int j = 1; j <= 10; ++j) {
        // Series count from 1 and the table from 0.
        const auto& expected = series[j - 1];
        QCPGraph& graph = Series(j);
        EXPECT_EQ(graph.pen().color(), expected.colour) << "Series" << j;
        EXPECT_EQ(graph.scatterStyle().shape(), expected.mark) << "Series" << j;
        EXPECT_EQ(graph.scatterStyle().size(), expected.size) << "Series" << j;
        EXPECT_EQ(graph.scatterStyle().pen().color(), expected.colour) << "Series" << j;
        EXPECT_FALSE(graph.visible()) << "Series" << j;
        // Pure yellow would fail here: its luminance is about 0.93, which gives 1.05 / 0.98, or
        // roughly 1.07 on white.
        EXPECT_GE(Contrast(graph.pen().color(), wall), kLeastContrast) << "Series" << j;
    }
    // The outline of the second series' marks is dotted, although its mark is the same circle the
    // tenth series uses.
    EXPECT_EQ(Series(2).scatterStyle().pen().style(), Qt::DotLine);
}

// Long column names, all ten series shown: the legend, border included, is inside the chart.
TEST_F(ViewerTest, TheLegendStaysInsideTheChart) {
    // The first line holds only the sampling period here; other tests put a second number after
    // it.
    QByteArray file = "0.01\n";
    for (int j = 1; j <= 10; ++j)
        file += "GROUP" + QByteArray::number(j) + ".POSITIONER.SetpointPosition\t";
    file += "\n";
    // Every value is followed by a tab, the last one too, just as every column name is.
    for (int line = 0; line < 2; ++line) file += QByteArray("1\t").repeated(10) + "\n";
    PutGathering(file);
    Click("Button1");
    // The window must be shown for a resize to be passed on to the chart through its layout.
    viewer_->show();
    QCustomPlot& chart = viewer_->Chart();
    // The second size leaves much less room for the same long names, where a legend of fixed size
    // or position would run over the edge.
    for (const QSize size : {QSize(800, 540), QSize(600, 400)}) {
        viewer_->resize(size);
        // The legend gets its place during a replot, so measuring without one would use the old
        // size.
        chart.replot();
        // The border is drawn around the outer rectangle, on its right and bottom just beyond.
        const QRect legend = chart.legend->outerRect().adjusted(0, 0, 1, 1);
        EXPECT_TRUE(chart.rect().contains(legend))
            << "legend " << legend.left() << ".." << legend.right() << " in a chart "
            << chart.width() << " wide, window " << size.width();
    }
}

// A negative sampling period: each row of the saved data is one time with every column's
// value at it, in the order of the times.
TEST_F(ViewerTest, ANegativePeriodChartsAndSavesInTheOrderOfTheTimes) {
    // Row k is at k × -0.01, so the rows in the file run from time 0 down to -0.02.
    PutGathering(
        "-0.01\n"
        "A\tB\t\n"
        "1\t10\t\n"
        "2\t20\t\n"
        "3\t30\t\n");
    Click("Button1");
    // Times are kept ascending, which reverses the rows: the last one, 3 and 30, comes first.
    EXPECT_EQ(Times(Series(1)), QVector<double>({-0.02, -0.01, 0}));
    EXPECT_EQ(Values(Series(2)), QVector<double>({30, 20, 10}));
    const QString data = dir_.filePath("chart.csv");
    // The name must be queued before the action runs, because the action asks for it at once.
    dialogs_->QueueFileName(data);
    std::unique_ptr<QMenu> menu(charts::CreateChartMenu(&viewer_->Chart(), nullptr));
    // The second entry of the menu saves the data.
    menu->actions()[1]->trigger();
    // Only the two series in use get a column, and every row keeps the values that were recorded
    // together.
    EXPECT_EQ(ReadFileBytes(data), "Time,A,B\r\n-0.02,3,30\r\n-0.01,2,20\r\n0,1,10\r\n");
}

TEST_F(ViewerTest, ReadChartsEveryColumnAgainstTimeWithItsSetup) {
    // The settings must be in place before the read, which applies them as it charts. The first
    // column has no section and keeps multiplier 1, offset 0 and visible.
    SetSettings(
        "[GROUP1.POS.CurrentPosition]\nMULTI=1000\nOFFSET=0.5\n"
        "[GROUP1.POS.FollowingError]\nVISIBLE=0\n");
    const QByteArray file =
        "0.01\t2\n"
        "GROUP1.POS.SetpointPosition\tGROUP1.POS.CurrentPosition\tGROUP1.POS.FollowingError\t\n"
        "1.5\t0.002\t0.1\t\n"
        "2.5\t0.003\t0.2\t\n";
    PutGathering(file);
    Click("Button1");

    EXPECT_TRUE(dialogs_->Messages().isEmpty()) << dialogs_->Messages().join('|').toStdString();
    // The download is kept byte for byte in the local file.
    EXPECT_EQ(ReadFileBytes(TempFile("Gathering.dat")), file);
    // The line feed that ends the file does not appear as an extra empty line.
    EXPECT_EQ(ShownText(), QString::fromUtf8(file).chopped(1));
    // The transfer goes through the FTP window, whose listing therefore shows the file.
    EXPECT_TRUE(ftpWindow_->ListingLines().join('\n').contains("Gathering.dat"));
    for (int j = 1; j <= 3; ++j) {
        EXPECT_EQ(Series(j).name(), kThreeTitles[j - 1]);
        EXPECT_EQ(Series(j).pen().style(), Qt::SolidLine);
        EXPECT_EQ(Times(Series(j)), QVector<double>({0, 0.01}));
    }
    EXPECT_EQ(Values(Series(1)), QVector<double>({1.5, 2.5}));
    ASSERT_EQ(Values(Series(2)).size(), 2);
    EXPECT_DOUBLE_EQ(Values(Series(2))[0], 2.5);  // 0.002 × 1000 + 0.5
    EXPECT_DOUBLE_EQ(Values(Series(2))[1], 3.5);
    // VISIBLE=0 only hides the series; its data is still loaded.
    EXPECT_EQ(Values(Series(3)), QVector<double>({0.1, 0.2}));
    EXPECT_TRUE(Series(1).visible());
    EXPECT_TRUE(Series(2).visible());
    EXPECT_FALSE(Series(3).visible());
    for (int j = 4; j <= 10; ++j) {
        EXPECT_FALSE(Series(j).visible()) << j;
        EXPECT_TRUE(Series(j).data()->isEmpty()) << j;
    }
    // The third title is left out because its series is hidden.
    EXPECT_EQ(LegendNames(), kThreeTitles.mid(0, 2));
    for (const char* name : {"Button2", "Button3", "Button4"}) {
        EXPECT_TRUE(Viewer(name).isEnabled()) << name;
    }
    auto& list = Setup<QComboBox>("ComboBox1");
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.itemText(2), "GROUP1.POS.FollowingError");
    // The list shows the full column names with their dots; only the series titles have
    // underscores.
    EXPECT_EQ(list.currentText(), "GROUP1.POS.SetpointPosition");
    EXPECT_EQ(viewer_->Columns().columnCount, 3);
    EXPECT_EQ(viewer_->Columns().currentColumn, 1);
}

TEST_F(ViewerTest, TwoReadsGiveTheSameChartAndHideAReferenceShownBetween) {
    PutGathering(kThreeColumns);
    Click("Button1");
    // A copy of the values, as the second read replaces the data of the same series.
    const QVector<double> before = Values(Series(2));
    // Button3 writes the reference file and Button4 draws it; without the first there would be
    // nothing to draw.
    Click("Button3");
    Click("Button4");
    // The reference takes the series right after the current columns: with three columns, series 4
    // repeats series 1, hence j - 3, and its title is entry j - 4 of a list that starts at 0.
    for (int j = 4; j <= 6; ++j) {
        EXPECT_TRUE(Series(j).visible()) << j;
        EXPECT_EQ(Series(j).name(), kThreeTitles[j - 4] + "_ref");
        EXPECT_EQ(Series(j).pen().style(), Qt::DotLine);
        EXPECT_EQ(Values(Series(j)), Values(Series(j - 3)));
    }
    EXPECT_EQ(LegendNames().size(), 6);

    // A new read hides the reference and also empties its series, so no old samples stay behind.
    // It has to be asked for again with Button4.
    Click("Button1");
    EXPECT_EQ(Values(Series(2)), before);
    EXPECT_EQ(Series(2).name(), kThreeTitles[1]);
    for (int j = 4; j <= 10; ++j) {
        EXPECT_FALSE(Series(j).visible()) << j;
        EXPECT_TRUE(Series(j).data()->isEmpty()) << j;
    }
    EXPECT_EQ(LegendNames(), kThreeTitles);
    EXPECT_TRUE(dialogs_->Messages().isEmpty());
}

// A save killed before its rename leaves its temporary beside the reference; the next save
// removes it, and nothing else.
TEST_F(ViewerTest, SavingTheReferenceRemovesTheLeftoversOfACutShortSave) {
    // The first two names carry a six-character ending like that of a temporary file. "bak" has
    // three, so that file must survive.
    for (const char* name : {"Gathering.ref.AbCdEf", "Gathering.ref.zzzzzz", "Gathering.ref.bak"}) {
        ASSERT_TRUE(WriteFileBytes(TempFile(name), "cut"));
    }
    PutGathering(kThreeColumns);
    Click("Button1");
    Click("Button3");
    // The pattern catches every file whose name starts like the reference, and entryList sorts by
    // name, which makes the comparison below exact.
    const QStringList names =
        QDir(QFileInfo(TempFile("Gathering.ref")).path()).entryList({"Gathering.ref*"});
    EXPECT_EQ(names, QStringList({"Gathering.ref", "Gathering.ref.bak"}));
}

TEST_F(ViewerTest, ReferenceOfAnEarlierRecordingFollowsTheCurrentColumns) {
    PutGathering(kThreeColumns);
    Click("Button1");
    Click("Button3");
    // The reference is saved with "\r\n" line ends, although the downloaded file has bare line
    // feeds.
    EXPECT_EQ(ReadFileBytes(TempFile("Gathering.ref")),
              QByteArray(kThreeColumns).replace("\n", "\r\n"));
    // The new recording differs in column count, names, row count and period, so anything wrongly
    // shared with the reference shows up.
    PutGathering("0.5\nA.X\tB.Y\t\n7\t8\t\n9\t10\t\n11\t12\t\n");
    Click("Button1");
    // Moved off the first column so that the check below can tell whether showing the reference
    // resets it.
    viewer_->Columns().currentColumn = 2;
    Click("Button4");
    EXPECT_EQ(viewer_->Columns().columnCount, 2);
    EXPECT_EQ(viewer_->Columns().currentColumn, 2);
    EXPECT_EQ(Values(Series(1)), QVector<double>({7, 9, 11}));
    EXPECT_EQ(Times(Series(1)), QVector<double>({0, 0.5, 1}));
    // Two current columns put the reference in series 3 to 5. It is drawn with its own period of
    // 0.01 while the current recording uses 0.5, so the two have different times on one axis.
    for (int j = 3; j <= 5; ++j) {
        EXPECT_EQ(Series(j).name(), kThreeTitles[j - 3] + "_ref");
        EXPECT_EQ(Times(Series(j)), QVector<double>({0, 0.01}));
        EXPECT_EQ(Series(j).pen().style(), Qt::DotLine);
    }
    EXPECT_EQ(Values(Series(5)), QVector<double>({0.1, 0.2}));
    // 2 + 3 series are in use, so the sixth stays hidden.
    EXPECT_FALSE(Series(6).visible());
    // The reference columns are not offered for setup.
    EXPECT_EQ(Setup<QComboBox>("ComboBox1").count(), 2);
}

TEST_F(ViewerTest, ReferenceWithATooShortPeriodIsNotUsable) {
    PutGathering(kThreeColumns);
    Click("Button1");
    // Written directly to the file, as a reference saved from the current recording would have a
    // valid period. 0.00005 is refused, while the 0.0001 of the million-line test is accepted.
    ASSERT_TRUE(
        WriteFileBytes(TempFile("Gathering.ref"), "0.00005\t2\nA.X\tB.Y\t\n1\t2\t\n3\t4\t\n"));
    Click("Button4");
    EXPECT_EQ(dialogs_->Messages(), QStringList({"Gathering.ref file not usable"}));
    // The file is refused as a whole; the three current columns stay on the chart.
    for (int j = 4; j <= 10; ++j) EXPECT_FALSE(Series(j).visible()) << j;
    EXPECT_EQ(LegendNames().size(), 3);
}

TEST_F(ViewerTest, ShowReferenceWithoutReferenceFileDoesNothing) {
    PutGathering(kThreeColumns);
    // Button4 is enabled by the read whether or not a reference has been saved, so this click has
    // to cope with there being no file.
    Click("Button1");
    Click("Button4");
    EXPECT_TRUE(dialogs_->Messages().isEmpty());
    EXPECT_FALSE(Series(4).visible());
}

TEST_F(ViewerTest, FailedDownloadIsShownAndKeepsTheChart) {
    PutGathering(kThreeColumns);
    Click("Button1");
    const QString text = ShownText();
    // Deletes the file on the controller's side after a good read, so that the next read fails in
    // the transfer.
    ASSERT_TRUE(QFile::remove(dir_.filePath("xps/Admin/Public/Gathering.dat")));
    Click("Button1");
    ASSERT_EQ(dialogs_->Messages().size(), 1);
    EXPECT_TRUE(dialogs_->Messages()[0].contains("Gathering.dat"))
        << dialogs_->Messages()[0].toStdString();
    // Nothing is cleared before the new file has arrived: chart, text and local copy all stay as
    // the first read left them.
    EXPECT_EQ(Values(Series(1)), QVector<double>({1.5, 2.5}));
    EXPECT_EQ(ShownText(), text);
    EXPECT_EQ(ReadFileBytes(TempFile("Gathering.dat")), kThreeColumns);
    for (const char* name : {"Button1", "Button2", "Button3", "Button4"}) {
        // The buttons are switched off during a read, so a failed one has to switch them on again
        // too.
        EXPECT_TRUE(Viewer(name).isEnabled()) << name;
    }
}

TEST_F(ViewerTest, ButtonsAreOffWhileAReadRuns) {
    PutGathering(kThreeColumns);
    // Stays empty if the timer never fires, which tells "not observed" from "observed as
    // disabled".
    std::optional<bool> enabledDuringRead;
    // A timer of 0 ms fires the next time events are handled, which must happen inside the click
    // while the read is still running.
    QTimer::singleShot(0, viewer_.get(),
                       [&] { enabledDuringRead = Viewer("Button1").isEnabled(); });
    Click("Button1");
    // This has to be an ASSERT, as the value is dereferenced on the next line.
    ASSERT_TRUE(enabledDuringRead.has_value()) << "no event was handled during the read";
    EXPECT_FALSE(*enabledDuringRead);
    EXPECT_TRUE(Viewer("Button1").isEnabled());
    EXPECT_TRUE(Viewer("Button4").isEnabled());
}

TEST_F(ViewerTest, HeaderWithoutATabEndsTheReadWithNothingCharted) {
    // A good read comes first, so that there is a chart, a column list and enabled buttons to be
    // cleared.
    PutGathering(kThreeColumns);
    Click("Button1");
    // A column name counts only with the tab after it, so this header names none.
    PutGathering("0.01\nGROUP1.POS.SetpointPosition\n1.5\n");
    Click("Button1");
    EXPECT_EQ(dialogs_->Messages(),
              QStringList({"Gathering.dat names no column: nothing charted"}));
    // The text is shown even though nothing can be charted from it. Unlike a failed download, this
    // read does replace what was there before.
    EXPECT_EQ(ShownText(), "0.01\nGROUP1.POS.SetpointPosition\n1.5");
    for (int j = 1; j <= 10; ++j) {
        EXPECT_FALSE(Series(j).visible()) << j;
        EXPECT_TRUE(Series(j).data()->isEmpty()) << j;
    }
    for (const char* name : {"Button2", "Button3", "Button4"}) {
        // With no column there is nothing to set up, save or compare, so only the read button
        // stays on.
        EXPECT_FALSE(Viewer(name).isEnabled()) << name;
    }
    EXPECT_EQ(Setup<QComboBox>("ComboBox1").count(), 0);
}

TEST_F(ViewerTest, ColumnsBeyondTheTenthAreLeftOutWithOneMessage) {
    QByteArray header;
    QByteArray line;
    for (int i = 1; i <= 11; ++i) {
        header += "G.P" + QByteArray::number(i) + "\t";
        // Each value equals its column's number, so a series that took the wrong column would show
        // at once.
        line += QByteArray::number(i) + "\t";
    }
    PutGathering("0.1\n" + header + "\n" + line + "\n");
    Click("Button1");
    EXPECT_EQ(
        dialogs_->Messages(),
        QStringList({"Gathering.dat names 11 columns: 10 charted, the chart holds 10 series"}));
    // The tenth column is still charted; only the eleventh is dropped.
    EXPECT_EQ(Series(10).name(), "G_P10");
    EXPECT_EQ(Values(Series(10)), QVector<double>({10}));
    EXPECT_EQ(Setup<QComboBox>("ComboBox1").count(), 10);
    // The reference keeps the whole file, so the message that follows counts 11 columns and not
    // the 10 on the chart.
    Click("Button3");
    Click("Button4");  // no room left for the reference
    EXPECT_EQ(dialogs_->Messages().last(),
              "Gathering.ref names 11 columns: 0 charted, the chart holds 10 series");
    EXPECT_EQ(Series(10).name(), "G_P10");
}

TEST_F(ViewerTest, ChartMenuSavesTheImageAndTheData) {
    PutGathering(kThreeColumns);
    Click("Button1");
    QCustomPlot& chart = viewer_->Chart();
    std::unique_ptr<QMenu> menu(charts::CreateChartMenu(&chart, nullptr));
    const QList<QAction*> actions = menu->actions();
    // Asserted, because the entries are used by index from here on.
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Save image…");
    EXPECT_EQ(actions[1]->text(), "Save data…");

    const QString image = dir_.filePath("chart.png");
    const QString data = dir_.filePath("chart.csv");
    // Queued names are handed out in order, so the image's name must come before that of the data.
    dialogs_->QueueFileName(image);
    dialogs_->QueueFileName(data);
    actions[0]->trigger();
    actions[1]->trigger();
    // The picture is written at the chart's own size in pixels.
    EXPECT_EQ(QImage(image).size(), chart.size());
    // One time column, then one column per charted series under its title, with the line ends of a
    // CSV file.
    EXPECT_EQ(ReadFileBytes(data),
              "Time,GROUP1_POS_SetpointPosition,GROUP1_POS_CurrentPosition,"
              "GROUP1_POS_FollowingError\r\n"
              "0,1.5,1.4,0.1\r\n"
              "0.01,2.5,2.3,0.2\r\n");
    EXPECT_TRUE(dialogs_->Messages().isEmpty());
    // Cancelled: nothing written.
    actions[1]->trigger();
    EXPECT_TRUE(dialogs_->Messages().isEmpty());
}

// A million lines through the window offscreen: every line in the text pane, every sample on
// the chart, the last line's values at its time.
TEST_F(ViewerTest, AMillionLinesAreShownAndCharted) {
    constexpr int kLines = 1000000;
    constexpr double kPeriod = 0.0001;  // s
    QByteArray file = "0.0001\t1000000\nG.P.Setpoint\tG.P.Position\tG.P.Error\t\n";
    // The longest row, "999999", "999" and "-6.5" with three tabs and a line feed, is 17 bytes, so
    // 24 per row spares the array from growing again and again.
    file.reserve(kLines * 24);
    for (int k = 0; k < kLines; ++k) {
        // The three columns are k, k modulo 1000 and minus (k modulo 7) and a half. All can be
        // worked out from the row number, so the last sample can be checked without keeping the
        // data.
        file += QByteArray::number(k) + '\t' + QByteArray::number(k % 1000) + "\t-" +
                QByteArray::number(k % 7) + ".5\t\n";
    }
    PutGathering(file);
    // Clicked directly so that both waits can be given 60000, once for the transfer and once for
    // the viewer's own work on the file.
    Viewer("Button1").click();
    ASSERT_TRUE(quorvel::test::FtpSettled(ftp_, 60000));
    ASSERT_TRUE(AwaitViewer(60000));
    EXPECT_TRUE(dialogs_->Messages().isEmpty()) << dialogs_->Messages().join('|').toStdString();
    const double lastTime = (kLines - 1) * kPeriod;
    // For k = 999999 these are 999999, 999 and -0.5, as 999999 is a multiple of 7.
    const double lastValues[] = {kLines - 1, (kLines - 1) % 1000, -((kLines - 1) % 7) - 0.5};
    for (int j = 1; j <= 3; ++j) {
        ASSERT_EQ(Series(j).dataCount(), kLines) << j;
        // constEnd() points just past the data, so one step back is the last sample, the one with
        // the greatest time.
        const QCPGraphData& last = *(Series(j).data()->constEnd() - 1);
        EXPECT_DOUBLE_EQ(last.key, lastTime) << j;
        EXPECT_EQ(last.value, lastValues[j - 1]) << j;
    }
    QCustomPlot& chart = viewer_->Chart();
    // The time axis ends exactly at the last sample, 99.9999 s, with no margin.
    EXPECT_DOUBLE_EQ(chart.xAxis->range().upper, lastTime);
    // The first column rises to 999999, the greatest value of the three, and the value axis ends
    // there.
    EXPECT_EQ(chart.yAxis->range().upper, kLines - 1);
    const QAbstractItemModel& rows = *Viewer<QListView>("RichEdit1").model();
    // The period line and the header come on top of the samples; the final line feed adds no row.
    ASSERT_EQ(rows.rowCount(), kLines + 2);
    // Rows count from 0, so the last one is kLines + 1. Its closing tab is kept, which shows that
    // the line is not trimmed.
    EXPECT_EQ(rows.index(kLines + 1, 0).data().toString(), "999999\t999\t-0.5\t");
}

TEST_F(ViewerTest, ControlsAreNamedOnTheAccessibilityBus) {
    for (const char* name : {"Button1", "Button2", "Button3", "Button4"}) {
        QAccessibleInterface* item = QAccessible::queryAccessibleInterface(&Viewer(name));
        ASSERT_NE(item, nullptr);
        // A button's name has to follow its caption, so that what is announced matches what is on
        // screen.
        EXPECT_EQ(item->text(QAccessible::Name), Viewer(name).text());
    }
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(&viewer_->Chart());
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->text(QAccessible::Name), "TChart");
}

// The text pane's lines are its rows on the bus, each with the line's text.
TEST_F(ViewerTest, TheFileTextIsReadOnTheAccessibilityBus) {
    PutGathering(kThreeColumns);
    Click("Button1");
    auto& view = Viewer<QListView>("RichEdit1");
    QAccessibleInterface* pane = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->text(QAccessible::Name), view.accessibleName());
    QAccessibleTableInterface* table = pane->tableInterface();
    ASSERT_NE(table, nullptr);
    // The final line feed is cut off first; otherwise split would add an empty last line that the
    // pane does not have.
    const QStringList lines = QString::fromUtf8(kThreeColumns).chopped(1).split('\n');
    // The row count is asserted before the loop, since asking for a cell beyond the last row would
    // give null.
    ASSERT_EQ(table->rowCount(), lines.size());
    for (int row = 0; row < lines.size(); ++row) {
        QAccessibleInterface* cell = table->cellAt(row, 0);
        ASSERT_NE(cell, nullptr) << row;
        EXPECT_EQ(cell->text(QAccessible::Name), lines[row]) << row;
    }
}

}  // namespace
}  // namespace quorvel::gathering::test
